// Internals shared by the files of the screen updater.
#pragma once

#include "core/records.h"

// Puts the terminal into attribute letter (0 normal); highlight_active
// follows.
void set_attr(int letter);
// Writes n cells at (row, col), skipping unchanged ones; ch holds a lead
// byte and its second byte in adjacent cells.
void put_cells(int row, int col, const unsigned char *ch, const unsigned char *at, int n);
// Screen rows line takes in w (uncapped, at most 255).
int line_rows(Window *w, LineNumber line);
// Draws line at window row start_row; stops at end_row. Returns the row
// after the last row used.
int win_draw_line(Window *w, LineNumber line, int start_row, int end_row);
// Text columns with `number`.
inline int number_width(const Window *w) { return w->number ? 8 : 0; }
// Mode letter for an occasion of the `highlight` option, 0 when that
// highlight cannot be shown; unlike highlight_select it leaves the chosen
// highlight alone (a message may be about to use it).
int highlight_available(int occasion);
// Offset of the cursor cell for pos in the cell stream of its line (number
// column and '\' cells included); wrap on.
int stream_col_of(Window *w, const Position *pos);
// 1 when a window other than the current one shows a buffer whose text
// changed since that window was drawn.
int other_windows_behind();
