// Windows: allocating and linking windows, splitting, closing, exchanging,
// rotating and sizing them, keeping their screen rows consistent when the
// screen, cmdheight or laststatus change, and the CTRL-W commands.
#pragma once

#include <cstdint>

#include "core/records.h"

// Set by CTRL-W ]: the next tag jump splits the window first.
extern int32_t tag_split_window;

// Zero-filled window linked after `after` (at the head when null), with row
// tables of screen_rows entries, top line 1 and cursor line 1; null on failure.
Window *window_alloc(Window *after);
// Redraw kind 40, cursor (1, 0), wanted column 0, context mark line 1,
// previous context mark cleared, top line 1, bottom line 2.
void window_init(Window *w);
// Unlinks and frees w with its tables and tag names (previous_window cleared
// when it is w). The buffer is not touched.
void window_free(Window *w);
void window_link_after(Window *after, Window *w);
void window_unlink(Window *w);
// Reallocates every window's row tables for screen_rows entries (after a size
// change); 1 on success.
int window_rows_realloc_all();
// Number of windows in the list.
int window_count_all();

// Splits current_window; size 0 = half. The new window becomes current.
// 1 on success, 0 ("Not enough room", or allocation failure).
int window_split(int size, int redraw);
// Makes up to count windows out of the current one; the number of windows made
// (counting the current one).
int window_make_several(int count);
// Makes w current (sync_undo: leaving another buffer ends its undo step).
void window_enter(Window *w, int sync_undo);
// Closes current_window (unloading its buffer when unload); 1 when closed.
int window_close(int unload);
// Closes all windows but the current one.
void window_only(int redraw);
void window_exchange(int count);
void window_rotate(int upwards, int count);
// All windows equal; keep (if any) gets at least winheight rows.
void window_equalize(Window *keep, int redraw);
// Height of current_window, taking or giving rows from/to the others.
void window_set_height(int height);
// Recomputes every first_row from the top, marking moved windows for redraw;
// the row below the last window.
int window_positions();
// After screen_rows changed.
void window_fit_screen();
void window_cmdheight_changed();
void window_laststatus_changed();
// The command after CTRL-W; count 0 = none.
void window_command(int key, int count);
