// Insert and replace mode.
#pragma once

#include <cstdint>

#include "buffers/edit.h"

// Starts insert mode: cmd ('i', 'a', 'A', 'I', 'o', 'O', 'R', or 0 for the
// change operator), col0 for o and O, count repetitions.
void insert_start(int cmd, int col0, long count);
// Ends the current piece of typing as a cursor key does; the window calls it
// before it moves the cursor with the mouse while inserting.
void insert_cursor_moved();
// Stuffs cmd (when non-zero) and the last inserted text count times, without
// its final ESC when strip_esc. "No inserted text yet" and 0 when none.
int insert_last_text(int cmd, long count, int strip_esc);
// The last inserted text in queue form (ending with ESC), or null.
const char *insert_last_inserted();
// The line breaker of typing, run on the cursor line as when formatting:
// splits it at textwidth until the rest fits.
void insert_format_line();
// CTRL-V: reads a literal key (decimal codes, a double-byte character whole).
// *next receives a key read after the digits that must be used next (-1
// none); *second the second byte of a double-byte character.
int read_literal(int *next, int *second);

// The indent flags of insert mode are buffers/edit.h's (the editing
// primitives read and set them when a line is opened or a character replaced).
