// File reading: a file into current_buffer, as its whole text or after a line.
#pragma once

#include "core/records.h"

// Reads file full_name (shown as short_name) into current_buffer after line
// `after`; new_file for the buffer's own file (a new edit); the first `skip`
// lines are dropped and at most `count` read (INT32_MAX for all). 1 on
// success (also after an interrupt), 0 when the file could not be opened.
int file_read(const char *full_name, const char *short_name, LineNumber after,
              int new_file, LineNumber skip, LineNumber count);
