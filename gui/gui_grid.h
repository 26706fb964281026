// The window's cell grid: how the "ntconsole" output protocol moves the
// window's cursor and which cells it marks for repainting.
//
// The grid never stores text. The editor keeps its screen image (rows of
// character bytes followed by attribute bytes) and the window paints marked
// cells from that image, so the output bytes only say where the cursor goes,
// which cells changed, and which rows move.
//
// Invariants:
//   1. 0 <= cursor_row < rows and 0 <= cursor_col < cols after every call.
//   2. region_end (first row below the scroll region) is within 1 .. rows.
//   3. An escape sequence cut at the end of one write is kept in hold and
//      finished by the next write; it is never taken as text.
#pragma once

#include <cstdint>

#include "platform/ntproto.h"

// What the grid asks of the window. Every callback may be null.
struct GuiGridOps {
    void *context;
    // Cells row, col .. col + count - 1 must be painted from the image.
    void (*mark)(void *context, int row, int col, int count);
    // Rows top .. end - 1 move by n rows (n > 0 down, n < 0 up); the rows
    // they uncover must be painted from the image.
    void (*move_rows)(void *context, int top, int end, int n);
    // The cursor moves more than one row: paint what is marked first.
    void (*paint_pending)(void *context);
    // Show (1) or hide (0) the caret.
    void (*caret)(void *context, int show);
    // The bell (byte 7).
    void (*bell)(void *context);
};

struct GuiGrid {
    int rows, cols;                // cell counts of the client area
    int cursor_row, cursor_col;    // where the next byte goes (invariant 1)
    int region_end;                // first row below the scroll region (invariant 2)
    int caret_wanted;              // "\e|V" seen and not yet undone by "\e|v"
    uint8_t hold[NT_SEQ_MAX];      // invariant 3
    int hold_len;
};

// Sets the cell counts (at least 1 x 1); the scroll region becomes the whole
// grid and the cursor is kept inside.
void gui_grid_resize(GuiGrid *g, int rows, int cols);
// Interprets n output bytes. redraw_blocked: the editor is not drawing, so a
// far cursor move does not paint first.
void gui_grid_write(GuiGrid *g, const uint8_t *bytes, int n, const GuiGridOps *ops,
                    int redraw_blocked);
