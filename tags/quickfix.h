// Error list: reading compiler output and going to its errors.
#pragma once

// Reads the error file and goes to the first error; 1 on success.
int error_list_read();
