// Screen update: the image of what the terminal shows, drawing of windows,
// status lines, ruler and mode message, the cursor's screen position, and
// scrolling by line insertion and deletion.
//
// All output goes through display/term.h. Coordinates are 0-based screen
// rows and columns; Rows and Columns are screen_rows and screen_columns.
#pragma once

#include <cstdint>

#include "core/records.h"

struct Window;
struct Position;

// Redraw kinds (REDRAW_*): core/records.h.

// Screen image: screen_image_rows[r] points at Columns character bytes
// followed by Columns attribute bytes (0 or the highlight letter).
extern unsigned char **screen_image_rows;
extern int32_t term_cursor_row, term_cursor_col; // col 9999 = unknown

extern int32_t cmdline_needs_clear;   // command line must be cleared first
extern int32_t cursor_line_row;       // window row where the cursor line starts
extern int32_t cursor_line_rows;      // rows the cursor line takes
extern int32_t ruler_col;             // column where the ruler starts
extern int32_t showcmd_col;           // column where the shown command starts
extern int32_t highlight_active;      // 0, or the letter while highlighting

// Main entry: brings the terminal up to date for kind (REDRAW_*), combined
// with pending_redraw.
void screen_update(int kind);
// pending_redraw = max(pending_redraw, kind).
void screen_redraw_later(int kind);
// Status lines of every window and kind 40.
void screen_redraw_all();
// From w to the last window: cache invalid, kind 40, status redraw.
void win_redraw_later(Window *first);
// Redraws only the cursor line after a small change (insert mode).
void screen_update_line();
// Makes the cursor visible in the current window (moving top_line), then
// computes its screen position; draws what is owed.
void cursor_update();
// Cursor screen column and row; may_scroll lets a non-wrapping window move
// its left column.
void cursor_columns(int may_scroll);
// Virtual column of pos in w: kind 1 cursor cell, 2 first cell, 3 last cell.
int vcol_of(Window *w, const Position *pos, int kind);
// Move the top line by n lines (CTRL-Y / CTRL-E), keeping the cursor inside.
void top_line_back(int n);
void top_line_forward(int n);
void win_compute_botline(Window *w);
void win_compute_botline_all();

// Image allocation; clear_after clears the screen once allocated.
void screen_image_alloc(int clear_after);
// Releases the image (messages then go to standard error).
void screen_image_free();
// Sends t_ed, blanks the image, marks every window for redraw.
void screen_clear();
// True when every cell of the screen image is a blank without attributes
// (just cleared): clearing again would send nothing new.
int screen_is_blank();
// Allocates the image if needed; 1 when an image exists.
int screen_ready();

// Write into image and terminal, skipping unchanged cells. text is Shift JIS;
// a two-byte character is written as one unit.
void screen_put_text(const char *text, int row, int col);
void screen_put_char(int c, int row, int col);
// Rows row_from..row_to-1, columns col_from..col_to-1: first cell c1, rest c2.
void screen_fill_rect(int row_from, int row_to, int col_from, int col_to, int c1, int c2);
// Insert/delete n terminal lines at row inside rows offset..offset+end.
// 1 done, 0 not possible with this terminal.
int screen_insert_rows(int offset, int row, int n, int end);
int screen_delete_rows(int offset, int row, int n, int end);
// Window-level versions keeping the windows below in place; 1 when done by
// line insertion/deletion, 0 when the caller must draw.
int window_insert_rows(Window *w, int row, int n, int invalidate, int may_clear);
int window_delete_rows(Window *w, int row, int n, int invalidate, int may_clear);

void status_line_draw(Window *w);
void ruler_draw(Window *w, int always);
void ruler_draw_current(int always);
void showmode_draw();
void show_recording();

// Highlight for an occasion letter of the `highlight` option; 1 if available.
int highlight_select(int occasion);
void highlight_on();
void highlight_off();

void screen_cursor_unknown();
void cmdline_row_compute();
void columns_compute();
