// Insert and replace mode.
#pragma once

// Starts insert mode: cmd ('i', 'a', 'A', 'I', 'o', 'O', 'R', or 0 for the
// change operator), col0 for o and O, count repetitions.
void insert_start(int cmd, int col0, long count);

// pending: indent flags of insert mode, read and set by the editing
// primitives (buffers/edit) when a line is opened or a character replaced.
#include <cstdint>
extern int32_t indent_from_ai;     // the line's indent came from autoindent
extern int32_t si_indent_added;    // smart indent added a level (line ended in '{')
extern int32_t si_can_back;        // a '}' or '#' typed first may still change the indent
extern int32_t indent_to_restore;  // indent kept by "^" CTRL-D or '#' for the next line
extern int32_t replace_filler;     // a double-byte character was replaced by one byte and a filler space
