// Status lines, the ruler, the mode message and the columns they use on
// the last row.
#include <cstdio>
#include <cstring>

#include "buffers/edit.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/screen_int.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"

// Works out where the command row, the ruler and the showcmd text go, and paints them together
// with the status lines and the mode message. Drawing reads ruler_col and command_row, so
// columns_compute and cmdline_row_compute have to run before it. status_line_draw fills its row
// only up to ruler_col and leaves the rest to ruler_draw. A window without a status line sets
// cmdline_needs_redraw instead, which leads screen_update to call showmode_draw.
static LineNumber ruler_last_line;
static int ruler_last_vcol = -1, ruler_last_col = -1;

void cmdline_row_compute()
{
    if (last_window)
        command_row = last_window->first_row + last_window->height + last_window->status_height;
}

// With opt_laststatus at 1, a single window gets no status line; a second window brings it.
static int last_has_status()
{
    return opt_laststatus == 2 || (opt_laststatus == 1 && first_window != last_window);
}

// With 80 columns, ruler and showcmd on and no last status line, ruler_col is 62 and showcmd_col
// is 80 - 28 = 52. With a last status line the ruler leaves the last row, so showcmd_col is 80 -
// 11 = 69.
void columns_compute()
{
    int reserved = 0, ruler_on_last_row = 0;
    if (opt_ruler) {
        ruler_col = screen_columns - 18;
        if (!last_has_status()) {
            reserved = 18;
            ruler_on_last_row = 1;
        }
    } else {
        ruler_col = screen_columns;
    }
    if (opt_showcmd)
        reserved += ruler_on_last_row ? 10 : 11;
    showcmd_col = screen_columns - reserved;
    if (ruler_col < 1)
        ruler_col = 1;
    if (showcmd_col < 1)
        showcmd_col = 1;
}

// Fill character of status lines: a highlighted blank, or '='.
static int status_fill(int *letter)
{
    *letter = highlight_available('s');
    return *letter ? ' ' : '=';
}

// Start of the tail of name that is at most width bytes, on a character start.
static const char *name_tail(const char *name, int width)
{
    const char *p = name;
    // Steps by whole characters, so the tail can be shorter than width; a length of 0 counts as 1,
    // or the loop would not end.
    while ((int)strlen(p) > width)
        p += mb_char_len(p) ? mb_char_len(p) : 1;
    return p;
}

void status_line_draw(Window *w)
{
    if (!w->status_height) {
        cmdline_needs_redraw = 1;
        return;
    }
    if (!screen_ready())
        return;
    int row = w->first_row + w->height, hl;
    int fill = status_fill(&hl);
    char text[NAME_BUFFER_SIZE + 8];
    const char *name = w->buffer ? w->buffer->working_name : nullptr;
    if (name && *name)
        home_abbreviate(name, text, NAME_BUFFER_SIZE);
    else
        snprintf(text, sizeof text, "[No File]");
    if (w->buffer && w->buffer->changed)
        strcat(text, " [+]");
    set_attr(hl);
    int col = 0;
    // With ruler_col 62, a text of up to 61 bytes fits; a longer one becomes '<' plus at most 60
    // bytes, still ending before the ruler.
    if ((int)strlen(text) > ruler_col - 1) {
        screen_put_text("<", row, 0);
        col = 1;
        const char *tail = name_tail(text, ruler_col - 2 > 0 ? ruler_col - 2 : 0);
        // The tail points into text itself, so the two ranges overlap.
        memmove(text, tail, strlen(tail) + 1);
    }
    screen_put_text(text, row, col);
    col += (int)strlen(text);
    if (col < ruler_col)
        screen_fill_rect(row, row + 1, col, ruler_col, fill, fill);
    set_attr(0);
    w->status_redraw = 0;
    ruler_draw(w, 1);
}

void ruler_draw(Window *w, int always)
{
    if (!opt_ruler || !w || !screen_ready())
        return;
    int vcol = w->cursor_virtual_col, col = w->cursor.col;
    // Only the current window's position is remembered, so the shortcut applies to that window
    // alone.
    if (w == current_window && !always && !cmdline_needs_redraw && w->cursor.line == ruler_last_line
        && vcol == ruler_last_vcol && col == ruler_last_col)
        return;
    int row, fill = ' ', hl = 0;
    if (w->status_height) {
        row = w->first_row + w->height;
        fill = status_fill(&hl);
    } else if (w == last_window) {
        row = screen_rows - 1;
    } else {
        return;
    }
    char text[48];
    int n = snprintf(text, sizeof text, "%ld,%d", (long)w->cursor.line, col + 1);
    if (vcol != col)
        snprintf(text + n, sizeof text - (size_t)n, "-%d", vcol + 1);
    set_attr(hl);
    screen_put_text(text, row, ruler_col);
    int end = ruler_col + (int)strlen(text), owed = cmdline_needs_redraw;
    if (end < screen_columns) {
        if (row == screen_rows - 1 && !hl)
            screen_fill_rect(row, row + 1, end, screen_columns, ' ', ' ');
        else
            screen_fill_rect(row, row + 1, end, screen_columns, fill, fill);
    }
    set_attr(0);
    cmdline_needs_redraw = owed;  // the ruler is no reason to redraw the mode line
    if (w == current_window) {
        ruler_last_line = w->cursor.line;
        ruler_last_vcol = vcol;
        ruler_last_col = col;
    }
}

void ruler_draw_current(int always)
{
    ruler_draw(current_window, always);
}

// Writes text at the message position of the last row; the column after it.
static int mode_text(const char *text, int col)
{
    screen_put_text(text, command_row, col);
    return col + (int)strlen(text);
}

void showmode_draw()
{
    if (!screen_ready())
        return;
    int insert = opt_showmode && (editor_state & STATE_INSERT);
    if (insert || rec_active) {
        // An owed clear blanks everything from command_row down before the text, so the fill after
        // the text is then skipped.
        int cleared = cmdline_needs_clear;
        set_attr(0);
        if (cleared) {
            screen_fill_rect(command_row, screen_rows, 0, screen_columns, ' ', ' ');
            cmdline_needs_clear = 0;
        }
        int col = 0;
        if (insert) {
            col = mode_text("-- ", col);
            if (opt_revins)
                col = mode_text("REVERSE ", col);
            col = mode_text(editor_state == STATE_INSERT ? "INSERT --" : "REPLACE --", col);
        }
        if (rec_active)
            col = mode_text(insert ? " recording" : "recording", col);
        if (!cleared && col < screen_columns)
            screen_fill_rect(command_row, command_row + 1, col, screen_columns, ' ', ' ');
    }
    // Comes after the fills, which may have blanked the ruler's cells on this row.
    ruler_draw(last_window, 1);
    cmdline_needs_redraw = 0;
}

void show_recording()
{
    if (!screen_ready())
        return;
    set_attr(0);
    // Blanking first also removes the message once recording has ended.
    screen_fill_rect(command_row, command_row + 1, 0, screen_columns, ' ', ' ');
    if (rec_active)
        screen_put_text("recording", command_row, 0);
    ruler_draw(last_window, 1);
}
