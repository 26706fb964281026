// Error list: reading compiler output and going to its errors.
#pragma once

// Reads the error file and goes to the first error; 1 on success.
int error_list_read();

#include <cstdint>
// pending: lines first..last of current_buffer moved by amount (INT32_MAX:
// deleted); error-list entries there follow.
void error_lines_adjust(int32_t first, int32_t last, long amount);
