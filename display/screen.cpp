// Screen update: keeps an image of the terminal and sends only what differs.
//
// Image: one allocation of Rows * Columns * 2 bytes; screen_image_rows[r]
// points at Columns character bytes followed by Columns attribute bytes.
// Invariants:
//   1. A cell whose byte is a lead byte (mb_is_lead) is the first of a
//      two-byte character whose second byte is the next cell; a two-byte
//      character never starts in the last column.
//   2. An attribute is 0 (normal) or the highlight letter the cell was
//      written with, plus ATTR_SECOND on the second cell of a two-byte
//      character (so that a half is found without scanning the row); the
//      terminal shows exactly the image.
//   3. Line insertion and deletion rotate the row pointers, never the rows.
//   4. The bottom-right cell is never written (the terminal would scroll).
//
// Window cache: row_lines[i] / row_sizes[i] (i < rows_valid) are the lines
// shown from top_line on and the rows each takes; their row sums give the
// screen row of every cached line. Drawing keeps the cached entries whose
// rows are still right on the screen and draws the others.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/screen_int.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "storage/blockfile.h"
#include "storage/memline.h"

unsigned char **screen_image_rows;
int32_t term_cursor_row, term_cursor_col = 9999;
int32_t cmdline_needs_clear;
int32_t cursor_line_row, cursor_line_rows;
int32_t ruler_col = 1, showcmd_col = 1;
int32_t highlight_active;

static unsigned char *image_cells;
static int image_rows, image_cols;       // size the image was made for
static const char *highlight_start_seq, *highlight_end_seq;
static int highlight_letter;

enum { UNKNOWN_COL = 9999, NUMBER_WIDTH = 8, MAX_COLS = 256 };

enum { ATTR_SECOND = 0x80 };

static unsigned char *cell_attrs(int row)
{
    return screen_image_rows[row] + screen_columns;
}

// ---- Highlight ----

static void sequences_for(int letter, const char **start, const char **end)
{
    char **s = term_strings;
    switch (letter) {
    case 'b': *start = s[TS_TB]; *end = s[TS_TP]; break;
    case 's': *start = s[TS_SO]; *end = s[TS_SE]; break;
    case 'n': *start = *end = nullptr; break;
    default: *start = s[TS_TI]; *end = s[TS_TP]; break;
    }
}

// Mode letter of the `highlight` option for an occasion, or 0 when its
// start or end sequence is missing.
static int highlight_lookup(int occasion, const char **start, const char **end)
{
    int mode = 'i';
    const char *h = opt_highlight ? opt_highlight : "";
    for (size_t i = 0; h[i] && h[i + 1]; i += 3) {
        if (h[i] == occasion) {
            mode = (unsigned char)h[i + 1];
            break;
        }
        if (!h[i + 2])
            break;
    }
    sequences_for(mode, start, end);
    if (!*start || !**start || !*end || !**end)
        return 0;
    return mode;
}

int highlight_available(int occasion)
{
    const char *start, *end;
    return highlight_lookup(occasion, &start, &end);
}

int highlight_select(int occasion)
{
    const char *start, *end;
    int mode = highlight_lookup(occasion, &start, &end);
    if (!mode) {
        highlight_start_seq = nullptr;
        return 0;
    }
    highlight_start_seq = start;
    highlight_end_seq = end;
    highlight_letter = mode;
    return 1;
}

void highlight_on()
{
    if (!highlight_start_seq)
        return;
    out_cap(highlight_start_seq);
    highlight_active = highlight_letter;
}

void highlight_off()
{
    if (!highlight_active)
        return;
    const char *start, *end;
    sequences_for(highlight_active, &start, &end);
    out_cap(end);
    highlight_active = 0;
}

// Puts the terminal into attribute letter (0 normal).
void set_attr(int letter)
{
    if (highlight_active == letter)
        return;
    highlight_off();
    if (!letter)
        return;
    const char *start, *end;
    sequences_for(letter, &start, &end);
    out_cap(start);
    highlight_active = letter;
}

// ---- Cell output ----

void screen_cursor_unknown()
{
    term_cursor_col = UNKNOWN_COL;
}

// Whether the cells from col_from to col_to of row can be re-sent to move
// the cursor: whole characters in the current attribute.
static int can_resend(int row, int col_from, int col_to)
{
    const unsigned char *at = cell_attrs(row);
    if (at[col_from] & ATTR_SECOND)
        return 0;  // the cursor is on the second half of a character
    int i = col_from;
    for (; i < col_to; i += (at[i + 1] & ATTR_SECOND) ? 2 : 1)
        if (at[i] != highlight_active || ((at[i + 1] & ATTR_SECOND) && i + 1 >= col_to))
            return 0;
    return i == col_to;
}

static void move_to(int row, int col)
{
    if (term_cursor_row == row && term_cursor_col == col)
        return;
    int saved = 0;
    if (highlight_active && (!term_strings[TS_MS] || !*term_strings[TS_MS]) && !opt_weirdinvert) {
        saved = highlight_active;
        highlight_off();
    }
    int limit = saved ? 11 : 4;
    int cur = term_cursor_col;
    if (term_cursor_row == row && cur != UNKNOWN_COL && col > cur && col - cur <= limit
        && can_resend(row, cur, col)) {
        const unsigned char *ch = screen_image_rows[row];
        for (int i = cur; i < col; i++)
            out_byte(ch[i]);
    } else if (term_cursor_row == row && cur != UNKNOWN_COL && col > cur && term_strings[TS_CRI]) {
        out_cap(cap_expand(term_strings[TS_CRI], 0, col - cur));
    } else {
        cursor_goto(row, col);
    }
    term_cursor_row = row;
    term_cursor_col = col;
    if (saved)
        set_attr(saved);
}

// Writes one character (c2 != 0: two bytes) with attribute attr at (row,
// col) to the terminal and the image.
static void out_cell(int row, int col, int c1, int c2, int attr)
{
    int width = c2 ? 2 : 1;
    if (row == screen_rows - 1 && col + width >= screen_columns)
        return;  // invariant 4
    move_to(row, col);
    set_attr(attr);
    if (opt_weirdinvert) {
        const char *start, *end;
        sequences_for(highlight_active ? highlight_active : 'i', &start, &end);
        out_cap(highlight_active ? start : end);
    }
    unsigned char *ch = screen_image_rows[row], *at = cell_attrs(row);
    ch[col] = (unsigned char)c1;
    at[col] = (unsigned char)attr;
    if (c2) {
        out_byte2(c1, c2);
        ch[col + 1] = (unsigned char)c2;
        at[col + 1] = (unsigned char)(attr | ATTR_SECOND);
    } else {
        out_byte(c1);
    }
    term_cursor_col += width;
    if (term_cursor_col >= screen_columns)
        term_cursor_col = UNKNOWN_COL;  // terminals differ at the right margin
}

// The cell holds exactly this character and attribute.
static int cell_same(int row, int col, int c1, int c2, int attr)
{
    const unsigned char *ch = screen_image_rows[row], *at = cell_attrs(row);
    if (ch[col] != c1 || at[col] != attr)
        return 0;
    return !c2 || (ch[col + 1] == c2 && at[col + 1] == (attr | ATTR_SECOND));
}

// Before width cells at col are written: a two-byte character of the image
// that the write would cut in half loses its other half, which becomes a
// blank on the terminal too (invariant 1).
// With next_written the caller writes the cell at end right after this one:
// a cut character there is then only marked unknown in the image (NUL, which
// no cell holds, so that cell is sent whatever goes there), saving the blank
// and the cursor move back.
static void split_neighbours(int row, int col, int width, int next_written)
{
    unsigned char *at = cell_attrs(row);
    int end = col + width, attr = highlight_active;
    if (col > 0 && (at[col] & ATTR_SECOND))
        out_cell(row, col - 1, ' ', 0, attr);  // its second half is at col
    if (end < screen_columns && (at[end] & ATTR_SECOND)) {
        if (next_written) {
            screen_image_rows[row][end] = 0;
            at[end] = 0;
        } else {
            out_cell(row, end, ' ', 0, attr);  // its first half is at end - 1
        }
    }
}

// Whether a character of `width` cells at col is sent by out_cell (it fits
// the row and is not the last row's last cell).
static int cell_fits(int row, int col, int width)
{
    return col + width <= screen_columns && !(row == screen_rows - 1 && col + width >= screen_columns);
}

// Writes a run of cells (row buffer form: a lead byte is followed by its
// second byte) at (row, col), skipping cells that are unchanged.
void put_cells(int row, int col, const unsigned char *ch, const unsigned char *at, int n)
{
    for (int i = 0; i < n && col + i < screen_columns;) {
        int two = mb_is_lead(ch[i]) && i + 1 < n;
        int c2 = two ? ch[i + 1] : 0;
        if (two && col + i + 1 >= screen_columns)
            break;
        if (!cell_same(row, col + i, ch[i], c2, at[i])) {
            int w = two ? 2 : 1, j = i + w;
            int next_w = j < n ? ((mb_is_lead(ch[j]) && j + 1 < n) ? 2 : 1) : 0;
            split_neighbours(row, col + i, w, next_w && cell_fits(row, col + j, next_w));
            out_cell(row, col + i, ch[i], c2, at[i]);
        }
        i += two ? 2 : 1;
    }
}

void screen_put_text(const char *text, int row, int col)
{
    if (!screen_image_rows || row < 0 || row >= screen_rows || col < 0)
        return;
    const unsigned char *p = (const unsigned char *)text;
    int attr = highlight_active;
    while (*p && col < screen_columns) {
        int two = mb_is_lead(p[0]) && p[1];
        if (two && col + 1 >= screen_columns)
            break;
        int c1 = (!two && mb_is_lead(p[0])) ? '?' : p[0];  // a lone first byte would pair up
        int c2 = two ? p[1] : 0;
        int blank_attr = c1 == ' ' && (cell_attrs(row)[col] & ~ATTR_SECOND) != 0;
        if (!cell_same(row, col, c1, c2, attr) || blank_attr) {
            const unsigned char *q = p + (two ? 2 : 1);
            int next_w = !*q ? 0 : (mb_is_lead(q[0]) && q[1]) ? 2 : 1;
            split_neighbours(row, col, two ? 2 : 1, next_w && cell_fits(row, col + (two ? 2 : 1), next_w));
            out_cell(row, col, c1, c2, attr);
        }
        p += two ? 2 : 1;
        col += two ? 2 : 1;
    }
}

void screen_put_char(int c, int row, int col)
{
    char s[2] = {(char)c, 0};
    screen_put_text(s, row, col);
}

// Clears (row, col) to the end of the row with t_el, in the image too.
static void clear_to_eol(int row, int col)
{
    move_to(row, col);
    set_attr(0);
    out_cap(term_strings[TS_EL]);
    memset(screen_image_rows[row] + col, ' ', (size_t)(screen_columns - col));
    memset(cell_attrs(row) + col, 0, (size_t)(screen_columns - col));
}

void screen_fill_rect(int row_from, int row_to, int col_from, int col_to, int c1, int c2)
{
    if (!screen_image_rows)
        return;
    if (row_to > screen_rows) row_to = screen_rows;
    if (col_to > screen_columns) col_to = screen_columns;
    int attr = highlight_active;
    for (int row = row_from; row < row_to; row++) {
        int col = col_from;
        if (c2 == ' ' && !attr && col_to == screen_columns && term_strings[TS_EL]
            && *term_strings[TS_EL]) {
            int start = col_from + (c1 != ' ' ? 1 : 0);
            const unsigned char *ch = screen_image_rows[row], *at = cell_attrs(row);
            int first = start;
            while (first < screen_columns && ch[first] == ' ' && at[first] == 0)
                first++;
            if (first < screen_columns) {
                split_neighbours(row, first, screen_columns - first, 0);
                clear_to_eol(row, first);
            }
        }
        for (; col < col_to; col++) {
            int c = col == col_from ? c1 : c2;
            if (!cell_same(row, col, c, 0, attr)) {
                split_neighbours(row, col, 1, 0);
                out_cell(row, col, c, 0, attr);
            }
        }
        if (row == screen_rows - 1) {
            cmdline_needs_redraw = 1;
            if (c1 == ' ' && c2 == ' ' && !attr)
                cmdline_needs_clear = 0;
        }
    }
}

// ---- Image allocation ----

static void blank_row(unsigned char *row)
{
    memset(row, ' ', (size_t)screen_columns);
    memset(row + screen_columns, 0, (size_t)screen_columns);
}

void screen_image_free()
{
    free(image_cells);
    free(screen_image_rows);
    image_cells = nullptr;
    screen_image_rows = nullptr;
    image_rows = image_cols = 0;
}

void screen_image_alloc(int clear_after)
{
    if (screen_image_rows && image_rows == screen_rows && image_cols == screen_columns) {
        if (clear_after)
            screen_clear();
        return;
    }
    screen_image_free();
    size_t cells = (size_t)screen_rows * (size_t)screen_columns * 2;
    unsigned char *mem = (unsigned char *)alloc_memory(cells, 1);
    unsigned char **rows = (unsigned char **)alloc_memory(sizeof(char *) * (size_t)screen_rows, 1);
    if (!mem || !rows) {
        free(mem);
        free(rows);
        return;
    }
    image_cells = mem;
    screen_image_rows = rows;
    image_rows = screen_rows;
    image_cols = screen_columns;
    for (int r = 0; r < screen_rows; r++) {
        rows[r] = mem + (size_t)r * (size_t)screen_columns * 2;
        blank_row(rows[r]);
    }
    window_rows_realloc_all();
    for (Window *w = first_window; w; w = w->next)
        w->rows_valid = 0;
    screen_cursor_unknown();
    if (clear_after)
        screen_clear();
}

int screen_ready()
{
    // During start-up the image is made only on request (messages go to
    // standard error until then); afterwards it follows the screen size.
    if (!screen_image_rows && !start_up_in_progress)
        screen_image_alloc(0);
    else if (screen_image_rows && (image_rows != screen_rows || image_cols != screen_columns))
        screen_image_alloc(1);  // the terminal shows the old layout: clear it
    return screen_image_rows != nullptr;
}

int screen_is_blank()
{
    if (!screen_image_rows)
        return 0;
    for (int r = 0; r < screen_rows; r++) {
        const unsigned char *row = screen_image_rows[r];
        for (int c = 0; c < screen_columns; c++)
            if (row[c] != ' ' || row[screen_columns + c] != 0)
                return 0;
    }
    return 1;
}

void screen_clear()
{
    if (start_up_in_progress || !screen_image_rows)
        return;
    set_attr(0);
    out_cap(term_strings[TS_ED]);
    for (int r = 0; r < screen_rows; r++)
        blank_row(screen_image_rows[r]);
    term_cursor_row = 0;
    term_cursor_col = 0;
    for (Window *w = first_window; w; w = w->next) {
        w->redraw_kind = REDRAW_NOT_VALID;
        w->status_redraw = 1;
        w->rows_valid = 0;
    }
    cmdline_needs_clear = 0;
    cmdline_needs_redraw = 1;
    if (pending_redraw == REDRAW_CLEAR)
        pending_redraw = REDRAW_NOT_VALID;
}

// ---- Line insertion and deletion ----

// Rotates the image rows top..bot-1 by n: down (n > 0) or up (n < 0); the
// rows that come free are blanked.
static void rotate_rows(int top, int bot, int n)
{
    unsigned char **r = screen_image_rows;
    int count = n > 0 ? n : -n, size = bot - top;
    if (count > size)
        count = size;
    if (n > 0) {
        std::rotate(r + top, r + bot - count, r + bot);
        for (int i = 0; i < count; i++)
            blank_row(r[top + i]);
    } else {
        std::rotate(r + top, r + top + count, r + bot);
        for (int i = 0; i < count; i++)
            blank_row(r[bot - count + i]);
    }
}

static int has(int slot)
{
    return term_strings[slot] && *term_strings[slot];
}

// Cursor row for line insertion/deletion: relative to the scroll region
// when t_csc says so.
static void goto_region_row(int offset, int row)
{
    cursor_goto(has(TS_CSC) ? row : offset + row, 0);
}

int screen_insert_rows(int offset, int row, int n, int end)
{
    if (!screen_image_rows || n <= 0)
        return 0;
    if (!has(TS_CIL) && !has(TS_IL) && (!has(TS_SR) || row != 0))
        return 0;
    if (n > end - row)
        n = end - row;
    set_attr(0);
    if (has(TS_CIL)) {
        goto_region_row(offset, row);
        out_cap(n == 1 && has(TS_IL) ? term_strings[TS_IL] : cap_expand(term_strings[TS_CIL], 0, n));
    } else {
        for (int i = 0; i < n; i++) {
            if (i == 0 || has(TS_CSC))
                goto_region_row(offset, row);
            out_cap(has(TS_IL) ? term_strings[TS_IL] : term_strings[TS_SR]);
        }
    }
    screen_cursor_unknown();
    rotate_rows(offset + row, offset + end, n);
    return 1;
}

int screen_delete_rows(int offset, int row, int n, int end)
{
    if (!screen_image_rows || n <= 0)
        return 0;
    if (!has(TS_DL) && !has(TS_CDL) && row != 0)
        return 0;
    if (n > end - row)
        n = end - row;
    set_attr(0);
    if (has(TS_CDL)) {
        goto_region_row(offset, row);
        out_cap(n == 1 && has(TS_DL) ? term_strings[TS_DL] : cap_expand(term_strings[TS_CDL], 0, n));
    } else if (row != 0) {
        for (int i = 0; i < n; i++) {
            if (i == 0 || has(TS_CSC))
                goto_region_row(offset, row);
            out_cap(term_strings[TS_DL]);
        }
    } else {
        goto_region_row(offset, end - 1);
        for (int i = 0; i < n; i++)
            out_byte('\n');  // the terminal scrolls the range up
    }
    screen_cursor_unknown();
    rotate_rows(offset + row, offset + end, -n);
    return 1;
}

static void mark_windows_below(Window *w)
{
    if (w->next)
        win_redraw_later(w->next);
}

// Common refusals of window_insert_rows / window_delete_rows; the n to use,
// or 0 when nothing is to be done.
static int window_rows_check(Window *w, int row, int n, int may_clear)
{
    if (redraw_blocked || n <= 0 || !screen_image_rows)
        return 0;
    if (n > w->height - row)
        n = w->height - row;
    if (may_clear && screen_rows - n < 5) {
        screen_clear();
        return 0;
    }
    if (n >= w->height)
        return 0;
    return n;
}

int window_insert_rows(Window *w, int row, int n, int invalidate, int may_clear)
{
    if (w->height <= 4 || !(n = window_rows_check(w, row, n, may_clear)))
        return 0;
    if (invalidate)
        w->rows_valid = 0;
    if (scroll_region_ok) {
        scroll_region_set(w);
        int ok = screen_insert_rows(w->first_row, row, n, w->height);
        scroll_region_reset();
        return ok;
    }
    if (w->next && opt_ttyfast)
        return 0;
    int deleted = 0;
    if (w->next || w->status_height) {
        deleted = screen_delete_rows(0, w->first_row + w->height - n, n, screen_rows);
        if (!deleted && w->next)
            return 0;
    }
    if (!deleted) {
        w->status_redraw = 1;
        cmdline_needs_redraw = 1;
        int from = w->first_row + w->height + w->status_height - n;
        screen_fill_rect(from, w->first_row + w->height + w->status_height, 0, screen_columns, ' ', ' ');
    }
    if (!screen_insert_rows(0, w->first_row + row, n, screen_rows)) {
        if (deleted)
            mark_windows_below(w);
        return 0;
    }
    return 1;
}

int window_delete_rows(Window *w, int row, int n, int invalidate, int may_clear)
{
    if (!(n = window_rows_check(w, row, n, may_clear)))
        return 0;
    if (invalidate)
        w->rows_valid = 0;
    if (scroll_region_ok) {
        scroll_region_set(w);
        int ok = screen_delete_rows(w->first_row, row, n, w->height);
        scroll_region_reset();
        return ok;
    }
    if (w->next && opt_ttyfast)
        return 0;
    if (!screen_delete_rows(0, w->first_row + row, n, screen_rows))
        return 0;
    if (!w->next && !w->status_height && command_row == screen_rows - 1) {
        cmdline_needs_redraw = 1;
        return 1;
    }
    if (!screen_insert_rows(0, w->first_row + w->height - n, n, screen_rows))
        mark_windows_below(w);
    return 1;
}
