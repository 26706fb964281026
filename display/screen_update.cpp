// The main update: which windows and lines to draw, scrolling by line
// insertion and deletion, the end of a window ('~' and '@' rows).
//
// window_redraw first scrolls the terminal so that cache entries still shown
// move to their new rows, then draws every line from top_line down against
// the screen image: cells that already show the right text send nothing.
#include <climits>
#include <cstring>

#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/screen_int.h"
#include "display/term.h"
#include "storage/memline.h"

void screen_redraw_later(int kind)
{
    if (pending_redraw < kind)
        pending_redraw = kind;
}

void win_redraw_later(Window *first)
{
    for (Window *w = first; w; w = w->next) {
        w->rows_valid = 0;
        w->redraw_kind = REDRAW_NOT_VALID;
        w->status_redraw = 1;
    }
    cmdline_needs_redraw = 1;
}

void screen_redraw_all()
{
    for (Window *w = first_window; w; w = w->next)
        w->status_redraw = 1;
    screen_update(REDRAW_NOT_VALID);
}

// What one window pass keeps: the cache entries still shown after the
// terminal was scrolled, and the lines whose Visual highlighting changed.
struct DrawPlan {
    int keep_from, keep_to;         // cache entries still shown at their rows
    LineNumber force_from, force_to; // lines whose highlighting changed (Visual)
};

// Leading cache entries whose lines were drawn whole (a last line that did
// not fit shows '@' rows instead and cannot be kept).
static int fully_shown(const Window *w)
{
    int rows = 0, i = 0;
    for (; i < w->rows_valid; i++) {
        rows += w->row_sizes[i];
        if (rows > w->height)
            break;
    }
    return i;
}

// Shifts the cache down by n entries for n new lines at the top.
static void cache_shift_down(Window *w, int n)
{
    int count = w->rows_valid;
    if (count + n > w->height)
        count = w->height - n;
    if (count < 0)
        count = 0;
    memmove(w->row_lines + n, w->row_lines, sizeof(LineNumber) * (size_t)count);
    memmove(w->row_sizes + n, w->row_sizes, (size_t)count);
    w->rows_valid = count + n;
}

// Moves cache entries from..rows_valid to the front.
static void cache_shift_up(Window *w, int from)
{
    int count = w->rows_valid - from;
    memmove(w->row_lines, w->row_lines + from, sizeof(LineNumber) * (size_t)count);
    memmove(w->row_sizes, w->row_sizes + from, (size_t)count);
    w->rows_valid = count;
}

static int rows_of_lines(Window *w, LineNumber from, LineNumber to)
{
    int sum = 0;
    for (LineNumber l = from; l < to && sum < INT_MAX / 2; l++)
        sum += line_rows(w, l);
    return sum;
}

// Whole window: one window on the screen clears it first (cheaper).
static void plan_whole(Window *w, DrawPlan *plan)
{
    if (first_window == last_window && w->height >= screen_rows - 2 && !screen_is_blank())
        screen_clear(); // one clear per command: not again after a REDRAW_CLEAR
    w->rows_valid = 0;
    plan->keep_from = plan->keep_to = 0;
}

// The top line moved above the first cached line: insert rows for the new
// lines when that is cheaper than drawing.
static void plan_scroll_down(Window *w, DrawPlan *plan)
{
    LineNumber first = w->row_lines[0];
    int lines = first - w->top_line;
    if (lines >= w->height - 2) {
        plan_whole(w, plan);
        return;
    }
    int rows = rows_of_lines(w, w->top_line, first);
    if (rows >= w->height - 2 || !window_insert_rows(w, 0, rows, 0, w == first_window)) {
        plan_whole(w, plan);
        return;
    }
    int whole = fully_shown(w);
    cache_shift_down(w, lines);
    plan->keep_from = lines;
    plan->keep_to = lines + whole < w->rows_valid ? lines + whole : w->rows_valid;
}

// The top line is the first cached line or below it: delete the rows of
// the lines that left the window.
static void plan_scroll_up(Window *w, DrawPlan *plan)
{
    int j = 0, rows = 0;
    while (j < w->rows_valid && w->row_lines[j] != w->top_line)
        rows += w->row_sizes[j++];
    if (j == w->rows_valid) {
        plan_whole(w, plan);
        return;
    }
    if (rows > 0 && !window_delete_rows(w, 0, rows, 0, w == first_window)) {
        plan_whole(w, plan);
        return;
    }
    int whole = fully_shown(w);
    cache_shift_up(w, j);
    plan->keep_from = 0;
    plan->keep_to = whole > j ? whole - j : 0;
}

// For kind 30: entries from the cursor line on are drawn again.
static void plan_stop_at_cursor(Window *w, DrawPlan *plan)
{
    for (int i = plan->keep_from; i < plan->keep_to; i++)
        if (w->row_lines[i] >= w->cursor.line) {
            plan->keep_to = i;
            break;
        }
}

// Cursor at the last Visual redraw.
static LineNumber visual_prev_line;
static ColumnNumber visual_prev_col;
static int32_t visual_prev_want;

static int visual_unchanged(const Window *w)
{
    return w->cursor.line == visual_prev_line && w->cursor.col == visual_prev_col
           && w->wanted_col == visual_prev_want;
}

// Lines whose Visual highlighting may have changed: for kind 20 only these
// are drawn. The cursor is remembered when they are drawn (kind 20, or the
// whole window).
static void plan_visual(Window *w, DrawPlan *plan, int kind)
{
    if (w != current_window || visual_start.line == 0)
        return;
    LineNumber a = w->cursor.line, b = visual_prev_line;
    LineNumber first = a < b ? a : b, last = a < b ? b : a;
    if (visual_block) {
        if (visual_start.line < first) first = visual_start.line;
        if (visual_start.line > last) last = visual_start.line;
    }
    if (first < w->top_line)
        first = w->top_line;
    if (kind == REDRAW_INVERTED) {
        plan->force_from = first;
        plan->force_to = last;
    }
    if (kind == REDRAW_INVERTED || kind >= REDRAW_NOT_VALID) {
        visual_prev_line = w->cursor.line;
        visual_prev_col = w->cursor.col;
        visual_prev_want = w->wanted_col;
    }
}


// Fills rows from..height of w: c1 in the first column, c2 after it.
static void fill_window_rows(Window *w, int from, int c1, int c2)
{
    set_attr(0);
    screen_fill_rect(w->first_row + from, w->first_row + w->height, 0, screen_columns, c1, c2);
}

static void window_redraw(Window *w)
{
    int kind = w->redraw_kind;
    w->drawn_changes = w->buffer->text_changes;
    DrawPlan plan = {0, 0, 1, 0};
    if (kind >= REDRAW_NOT_VALID) {
        w->rows_valid = 0;
        w->status_redraw = 1;
    }
    if ((kind == REDRAW_VALID || kind == REDRAW_VALID_TO_CURSOR || kind == REDRAW_INVERTED)
        && w->rows_valid > 0) {
        if (w->top_line < w->row_lines[0])
            plan_scroll_down(w, &plan);
        else
            plan_scroll_up(w, &plan);
        if (kind == REDRAW_VALID_TO_CURSOR)
            plan_stop_at_cursor(w, &plan);
    }
    plan_visual(w, &plan, kind);
    LineNumber count = w->buffer->line_count, line = w->top_line;
    int row = 0, idx = 0;
    for (; line <= count && row < w->height; line++, idx++) {
        // Every line is drawn: a trusted line whose cells all agree with the
        // image sends nothing, and one that changed behind the cache's back
        // (an edit above the cursor, another window on the same buffer, keys
        // handled before the last update) is mended here.
        int rows = line_rows(w, line);
        w->row_lines[idx] = line;
        w->row_sizes[idx] = (uint8_t)rows;
        if (row + rows <= w->height || idx == 0)
            win_draw_line(w, line, row, w->height);
        if (idx >= w->rows_valid)
            w->rows_valid = idx + 1;
        if (row + rows > w->height) {  // the line does not fit
            w->rows_valid = idx + 1;
            if (idx == 0) {
                fill_window_rows(w, w->height - 1, '@', '@');
                w->bottom_line = line + 1;
            } else {
                fill_window_rows(w, row, '@', ' ');
                w->bottom_line = line;
            }
            w->filler_rows = 0;
            w->redraw_kind = 0;
            return;
        }
        row += rows;
    }
    w->rows_valid = idx;
    if (line > count) {
        fill_window_rows(w, row, '~', ' ');
        w->filler_rows = w->height - row;
        w->bottom_line = count + 1;
    } else {
        w->filler_rows = 0;
        w->bottom_line = line;
    }
    w->redraw_kind = 0;
}

// Moves the windows back down after messages scrolled the screen.
static int undo_message_scroll(int kind)
{
    cmdline_needs_clear = 1;
    if (lines_scrolled > screen_rows - 5) {
        kind = REDRAW_CLEAR;
    } else if (kind != REDRAW_CLEAR) {
        if (!screen_insert_rows(0, 0, lines_scrolled, screen_rows))
            kind = REDRAW_CLEAR;
        win_redraw_later(first_window);
    }
    lines_scrolled = 0;
    return kind;
}

static int window_behind(const Window *w)
{
    return w != current_window && w->buffer && w->buffer->text_changes != w->drawn_changes;
}

int other_windows_behind()
{
    for (Window *w = first_window; w; w = w->next)
        if (window_behind(w))
            return 1;
    return 0;
}

static int anything_owed()
{
    for (Window *w = first_window; w; w = w->next)
        if (w->redraw_kind || w->status_redraw)
            return 1;
    return cmdline_needs_redraw;
}

void screen_update(int kind)
{
    if (!screen_ready())
        return;
    if (kind < pending_redraw)
        kind = pending_redraw;
    pending_redraw = 0;
    Window *cw = current_window;
    if (!cw)
        return;
    if (kind == REDRAW_CURSOR_UPDATE) {
        cw->rows_valid = 0;
        cursor_update();
        return;
    }
    if (cw->rows_valid == 0 && kind != REDRAW_CLEAR && kind < REDRAW_NOT_VALID)
        kind = REDRAW_NOT_VALID;
    if (redraw_blocked) {
        pending_redraw = kind;
        return;
    }
    if (lines_scrolled)
        kind = undo_message_scroll(kind);
    cmdline_row_compute();
    if (kind == REDRAW_CLEAR) {
        screen_clear();
        kind = REDRAW_NOT_VALID;
    }
    if (cmdline_needs_clear) {
        set_attr(0);
        screen_fill_rect(command_row, screen_rows, 0, screen_columns, ' ', ' ');
        cmdline_needs_clear = 0;
    }
    // Other windows on a buffer whose text changed since they were drawn are
    // drawn whole (against the image, so only changed cells are sent).
    for (Window *w = first_window; w; w = w->next)
        if (window_behind(w) && w->redraw_kind < REDRAW_NOT_VALID)
            w->redraw_kind = REDRAW_NOT_VALID;
    if (kind == REDRAW_VALID && cw->rows_valid > 0 && cw->top_line == cw->row_lines[0]
        && !anything_owed())
        return;
    if (kind == REDRAW_INVERTED && visual_unchanged(cw) && !anything_owed())
        return;
    if (cw->redraw_kind < kind)
        cw->redraw_kind = kind;
    cursor_hide();
    for (Window *w = first_window; w; w = w->next) {
        if (w->redraw_kind && w->buffer)
            window_redraw(w);
        if (w->status_redraw)
            status_line_draw(w);
    }
    if (cmdline_needs_redraw)
        showmode_draw();
}

// ---- Only the cursor line ----

void screen_update_line()
{
    Window *w = current_window;
    if (pending_redraw || !w || !screen_ready()) {
        screen_update(pending_redraw);
        return;
    }
    if (redraw_blocked)
        return;
    // The cursor line's row comes from the cache, not from the last
    // cursor_update: keys that arrive together are handled without one.
    int idx = 0, row = 0;
    while (idx < w->rows_valid && w->row_lines[idx] != w->cursor.line)
        row += w->row_sizes[idx++];
    int rows = line_rows(w, w->cursor.line);
    if (idx == w->rows_valid || w->row_lines[0] != w->top_line || row + rows > w->height) {
        screen_update(REDRAW_VALID_TO_CURSOR);
        return;
    }
    cursor_line_row = row;
    int old = w->row_sizes[idx];
    if (rows > old)
        window_insert_rows(w, cursor_line_row + old, rows - old, 0, 0);
    else if (rows < old)
        window_delete_rows(w, cursor_line_row + rows, old - rows, 0, 0);
    win_draw_line(w, w->cursor.line, cursor_line_row, w->height);
    w->row_sizes[idx] = (uint8_t)rows;
    cursor_line_rows = rows;
    if (rows != old)
        screen_update(REDRAW_VALID_TO_CURSOR);
    else if (other_windows_behind())
        screen_update(REDRAW_VALID);
}
