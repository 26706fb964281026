// Interpretation of the "ntconsole" output onto the window's cell grid (see
// gui_grid.h for the design and the invariants).
#include "gui/gui_grid.h"

#include <cstring>

static int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void gui_grid_resize(GuiGrid *g, int rows, int cols)
{
    g->rows = rows < 1 ? 1 : rows;
    g->cols = cols < 1 ? 1 : cols;
    g->region_end = g->rows;
    g->cursor_row = clamp(g->cursor_row, 0, g->rows - 1);
    g->cursor_col = clamp(g->cursor_col, 0, g->cols - 1);
}

static void mark(const GuiGridOps *ops, int row, int col, int count)
{
    if (ops->mark && count > 0)
        ops->mark(ops->context, row, col, count);
}

static void move_rows(const GuiGridOps *ops, int top, int end, int n)
{
    if (ops->move_rows && top < end && n != 0)
        ops->move_rows(ops->context, top, end, n);
}

// Byte 10, or text passing the last row: the next row, scrolling the whole
// grid up by one row on the last one.
static void next_row(GuiGrid *g, const GuiGridOps *ops)
{
    g->cursor_col = 0;
    if (g->cursor_row + 1 < g->rows)
        g->cursor_row++;
    else
        move_rows(ops, 0, g->rows, -1);
}

static void sequence(GuiGrid *g, const NtSeq &s, const GuiGridOps *ops, int redraw_blocked)
{
    int n = s.p1 == NT_NONE || s.p1 < 1 ? 1 : s.p1;
    switch (s.final) {
    case 'H': {
        int row = clamp(s.p1 - 1, 0, g->rows - 1);
        int d = row - g->cursor_row;
        if (!redraw_blocked && (d > 1 || d < -1) && ops->paint_pending)
            ops->paint_pending(ops->context);
        g->cursor_row = row;
        g->cursor_col = clamp(s.p2 - 1, 0, g->cols - 1);
        break;
    }
    case 'S':
        g->region_end = clamp(s.p2 + 1, 1, g->rows);
        break;
    case 'L':
    case 'M': {
        int end = g->region_end > g->cursor_row ? g->region_end : g->rows;
        if (n > end - g->cursor_row)
            n = end - g->cursor_row;
        move_rows(ops, g->cursor_row, end, s.final == 'L' ? n : -n);
        break;
    }
    case 'J':
        for (int r = 0; r < g->rows; r++)
            mark(ops, r, 0, g->cols);
        break;
    case 'K':
        mark(ops, g->cursor_row, g->cursor_col, g->cols - g->cursor_col);
        break;
    case 'V':
        g->caret_wanted = 1;
        if (ops->caret)
            ops->caret(ops->context, 1);
        break;
    case 'v':
        g->caret_wanted = 0;
        if (ops->caret)
            ops->caret(ops->context, 0);
        break;
    default:       // 'm': attributes come from the screen image
        break;
    }
}

static int is_control(uint8_t c)
{
    return c == 10 || c == 13 || c == 7 || c == 8 || c == 27;
}

// A run of text at the cursor: up to the next control byte, not past the
// row's end; returns the bytes taken (at least one).
static int text_run(GuiGrid *g, const uint8_t *p, int n, const GuiGridOps *ops)
{
    int room = g->cols - g->cursor_col, len = 0;
    while (len < n && len < room && (len == 0 || !is_control(p[len])))
        len++;
    mark(ops, g->cursor_row, g->cursor_col, len);
    g->cursor_col += len;
    if (g->cursor_col >= g->cols)
        next_row(g, ops);
    return len;
}

// Interprets bytes that hold no partial sequence at their start; returns how
// many were taken (the rest begins a sequence that continues later).
static int interpret(GuiGrid *g, const uint8_t *p, int n, const GuiGridOps *ops,
                     int redraw_blocked)
{
    int i = 0;
    while (i < n) {
        uint8_t c = p[i];
        if (c == 27) {
            NtSeq s;
            int k = nt_parse(p + i, n - i, &s);
            if (k == 0)
                return i;
            if (k < 0) {
                i++;              // the ESC is dropped, what follows is text
                continue;
            }
            sequence(g, s, ops, redraw_blocked);
            i += k;
        } else if (c == 10) {
            next_row(g, ops);
            i++;
        } else if (c == 13) {
            g->cursor_col = 0;
            i++;
        } else if (c == 8) {
            if (g->cursor_col > 0)
                g->cursor_col--;
            i++;
        } else if (c == 7) {
            if (ops->bell)
                ops->bell(ops->context);
            i++;
        } else {
            i += text_run(g, p + i, n - i, ops);
        }
    }
    return n;
}

void gui_grid_write(GuiGrid *g, const uint8_t *bytes, int n, const GuiGridOps *ops,
                    int redraw_blocked)
{
    if (g->rows < 1 || g->cols < 1)
        gui_grid_resize(g, g->rows, g->cols);
    // Finish a sequence held from the last write a byte at a time.
    while (g->hold_len > 0 && n > 0) {
        g->hold[g->hold_len++] = *bytes++;
        n--;
        NtSeq s;
        int k = nt_parse(g->hold, g->hold_len, &s);
        if (k != 0 || g->hold_len >= NT_SEQ_MAX) {
            int held = g->hold_len;
            g->hold_len = 0;
            int taken = interpret(g, g->hold, held, ops, redraw_blocked);
            if (taken < held) {   // cannot happen for a full hold; kept safe
                std::memmove(g->hold, g->hold + taken, (size_t)(held - taken));
                g->hold_len = held - taken;
            }
        }
    }
    if (n <= 0)
        return;
    int taken = interpret(g, bytes, n, ops, redraw_blocked);
    for (int i = taken; i < n && g->hold_len < NT_SEQ_MAX; i++)
        g->hold[g->hold_len++] = bytes[i];
}
