// Error list: reading compiler output and going to its errors.
#pragma once

// Reads the error file and goes to the first error; 1 on success.
int error_list_read();

#include <cstdint>
// pending: lines first..last of current_buffer moved by amount (INT32_MAX:
// deleted); error-list entries there follow.
void error_lines_adjust(int32_t first, int32_t last, long amount);
// pending: :cc (kind 0), :cn (1), :cp (-1) with count n.
void error_jump(int kind, long n);
// pending: the ":cl" listing.
void error_list_show();
