// The cursor's place on the screen: moving the top line so that the cursor
// is shown (scrolljump), horizontal scrolling (sidescroll), and the cursor's
// window row and screen column.
#include "core/records.h"
#include "display/screen.h"
#include "display/screen_int.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "storage/memline.h"

// Sets bottom_line to the first line that does not fit whole below top_line, so it is exclusive:
// with top_line 1, height 24 and one-row lines it becomes 25, or line_count + 1 when the buffer
// ends sooner.
void win_compute_botline(Window *w)
{
    int rows = 0;
    LineNumber line = w->top_line;
    for (; line <= w->buffer->line_count; line++) {
        int r = line_rows(w, line);
        if (rows + r > w->height)
            break;
        rows += r;
    }
    if (line == w->top_line && line <= w->buffer->line_count)
        line++;  // a top line taller than the window still counts as shown
    w->bottom_line = line;
    w->filler_rows = line > w->buffer->line_count ? w->height - rows : 0;
}

void win_compute_botline_all()
{
    for (Window *w = first_window; w; w = w->next)
        win_compute_botline(w);
}

// Puts the cursor line about half a window from the top.
static void scroll_cursor_halfway(Window *w)
{
    LineNumber top = w->cursor.line;
    int cursor_rows = line_rows(w, top), above = 0, half = w->height / 2;
    while (top > 1) {
        int r = line_rows(w, top - 1);
        if (above + r > half || above + r + cursor_rows > w->height)
            break;
        above += r;
        top--;
    }
    w->top_line = top;
}

// Any n is clamped to the buffer, so an oversized count stops with the last line on top.
// bottom_line is recomputed here, which lets cursor_below test it straight afterwards.
void top_line_forward(int n)
{
    Window *w = current_window;
    LineNumber last = w->buffer->line_count;
    w->top_line += n;
    if (w->top_line > last)
        w->top_line = last;
    if (w->top_line < 1)
        w->top_line = 1;
    if (w->cursor.line < w->top_line)
        w->cursor.line = w->top_line;  // the caller sets the column (wanted column)
    win_compute_botline(w);
}

void top_line_back(int n)
{
    Window *w = current_window;
    w->top_line -= n;
    if (w->top_line < 1)
        w->top_line = 1;
    win_compute_botline(w);
    // Needs the bottom_line just computed. The second condition keeps the cursor from being put
    // above top_line.
    if (w->cursor.line >= w->bottom_line && w->bottom_line > w->top_line)
        w->cursor.line = w->bottom_line - 1;
}

// The cursor is above the top line.
static void cursor_above(Window *w)
{
    // The distance is counted in lines, not rows: height 24 gives 11, and small windows give 2.
    // From that distance on, the cursor line is placed mid-window instead of scrolled to.
    int half = w->height / 2 > 2 ? w->height / 2 - 1 : 2;
    if (w->top_line - w->cursor.line >= half) {
        scroll_cursor_halfway(w);
    } else if (opt_scrolljump > 1) {
        int rows = 0;
        while (rows < opt_scrolljump && w->top_line > 1)
            rows += line_rows(w, --w->top_line);
        // The jump may stop short of the cursor, for instance 5 rows when it is 8 lines up; the
        // cursor line then becomes the top.
        if (w->top_line > w->cursor.line)
            w->top_line = w->cursor.line;
    } else {
        w->top_line = w->cursor.line;
    }
}

// The cursor is at or below the bottom line.
static void cursor_below(Window *w)
{
    LineNumber cur = w->cursor.line;
    if (cur - w->bottom_line > w->height + 1) {
        scroll_cursor_halfway(w);
        return;
    }
    int needed = -w->filler_rows;
    for (LineNumber l = w->bottom_line; l <= cur; l++)
        needed += line_rows(w, l);
    int want = needed > opt_scrolljump ? needed : opt_scrolljump;
    int lines = 0, rows = 0;
    // Counts how many whole lines must leave the top to free at least want rows; one tall wrapped
    // line may free more than asked.
    for (LineNumber l = w->top_line; rows < want; l++, lines++) {
        if (l >= cur || lines > w->height) {  // the window cannot supply that
            // A count this large fails the test below for ordinary window heights and scrolljump
            // values, so the halfway placement is used.
            lines = 9999;
            break;
        }
        rows += line_rows(w, l);
    }
    if (lines < w->height / 2 || opt_scrolljump >= lines)
        top_line_forward(lines);
    else
        scroll_cursor_halfway(w);
    if (w->cursor.line >= w->bottom_line)
        scroll_cursor_halfway(w);  // lines taller than expected
}

// Order matters: the cursor and top_line are first forced into the buffer, then the window is
// scrolled and drawn, and only then is the cursor's row summed from the lines above it.
void cursor_update()
{
    Window *w = current_window;
    if (!w || !w->buffer)
        return;
    Buffer *b = w->buffer;
    if (w->cursor.line > b->line_count)
        w->cursor.line = b->line_count;
    if (w->cursor.line < 1)
        w->cursor.line = 1;
    if (b->tree_flags & TREE_EMPTY) {
        w->top_line = 1;
        w->cursor.line = 1;
        w->cursor.col = 0;
    }
    if (w->top_line < 1 || w->top_line > b->line_count)
        w->top_line = w->cursor.line;
    // The bottom line was found at the last drawing; lines added at the end
    // of the buffer since then may still fit in the '~' rows.
    if (w->rows_valid == 0 || w->cursor.line >= w->bottom_line)
        win_compute_botline(w);
    if (w->cursor.line < w->top_line) {
        cursor_above(w);
        screen_update(REDRAW_VALID);
    } else if (w->cursor.line >= w->bottom_line) {
        cursor_below(w);
        screen_update(REDRAW_VALID);
    } else if (w->rows_valid == 0) {
        screen_update(REDRAW_NOT_VALID);
    }
    int row = 0, idx = 0;
    LineNumber line = w->top_line;
    // A cached row size is used only while its slot still belongs to this line and redrawing is
    // not blocked; otherwise the line is measured again.
    for (; line < w->cursor.line; line++, idx++)
        row += (!redraw_blocked && idx < w->rows_valid && w->row_lines[idx] == line)
                   ? w->row_sizes[idx] : line_rows(w, line);
    cursor_line_row = row;
    cursor_line_rows = line_rows(w, w->cursor.line);
    // Reads cursor_line_row, so it comes after the row sum. It can also raise pending_redraw by
    // scrolling sideways, which is why that is tested next.
    cursor_columns(1);
    if (pending_redraw)
        screen_update(pending_redraw);
    else if (other_windows_behind())
        screen_update(REDRAW_VALID);
    if (w->wanted_col_stale) {
        w->wanted_col = w->cursor_virtual_col;
        w->wanted_col_stale = 0;
    }
}

static void side_scroll(Window *w, int vcol)
{
    if (w->cursor.col == 0) {
        if (w->left_column != 0)
            pending_redraw = pending_redraw > REDRAW_NOT_VALID ? pending_redraw : REDRAW_NOT_VALID;
        w->left_column = 0;
        return;
    }
    int width = screen_columns - number_width(w), left = w->left_column, d = 0;
    if (vcol < left)
        d = left - vcol;
    else if (vcol >= left + width)
        d = vcol - (left + width - 1);
    if (d == 0)
        return;
    // With 80 columns, no number column, left 0 and vcol 85, d is 6: sidescroll 1 moves left to 6,
    // sidescroll 10 moves it to 10, and sidescroll 0 centres the cursor with left 45.
    if (opt_sidescroll && d < screen_columns / 2) {
        int step = d > opt_sidescroll ? d : opt_sidescroll;
        left += vcol < left ? -step : step;
    } else {
        left = vcol - screen_columns / 2;
    }
    if (left < 0)
        left = 0;
    if (left != w->left_column) {
        w->left_column = left;
        if (pending_redraw < REDRAW_NOT_VALID)
            pending_redraw = REDRAW_NOT_VALID;
    }
}

void cursor_columns(int may_scroll)
{
    Window *w = current_window;
    int vcol = vcol_of(w, &w->cursor, 1);
    w->cursor_virtual_col = vcol;
    int row = cursor_line_row;
    if (w->wrap) {
        // The offset counts cells from the start of the line across its wrapped rows: 170 with 80
        // columns is two rows down, column 10.
        int col = stream_col_of(w, &w->cursor);
        row += col / screen_columns;
        w->cursor_screen_col = col % screen_columns;
    } else {
        if (may_scroll)
            side_scroll(w, vcol);
        // side_scroll may just have changed left_column, so this must follow it. Without scrolling
        // the cursor can lie outside the shown columns, hence the clamps.
        w->cursor_screen_col = vcol + number_width(w) - w->left_column;
        if (w->cursor_screen_col >= screen_columns)
            w->cursor_screen_col = screen_columns - 1;
        if (w->cursor_screen_col < 0)
            w->cursor_screen_col = 0;
    }
    // A cursor line taller than the window can put the cursor's row past the end; it is held on
    // the last row.
    if (row > w->height - 1)
        row = w->height - 1;
    w->cursor_row = row;
}
