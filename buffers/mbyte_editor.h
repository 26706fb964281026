// Character functions that read editor state: byte roles on lines of the
// current buffer, TAB widths from the current window and buffer, the width
// walk of a buffer line (the kanji settings taken from the options are
// kanji_sync_settings of excmd/option_vars.h).
//
// Header-only, and kept out of kanji/: the kanji library is linked into grep
// and launcher without the editor, so it may not call the line tree or read
// options. Only editor modules include this file.
#pragma once

#include "core/records.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "storage/memline.h"

// Role (MB_ROLE_*) of the byte at col of line in current_buffer.
inline int mb_line_byte_role(LineNumber line, ColumnNumber col)
{
    return mb_byte_role(ml_get(current_buffer, line, 0), col + 1);
}

// Role of the byte under the cursor of current_window.
inline int mb_cursor_byte_role()
{
    return mb_line_byte_role(current_window->cursor.line, current_window->cursor.col);
}

inline int mb_position_byte_role(const Position *pos)
{
    return mb_line_byte_role(pos->line, pos->col);
}

// char_cells with the TAB rule of the current window (list) and buffer (tabstop).
inline int char_cells_at(int c, int col)
{
    return char_cells_tab(c, col, current_window->list, current_buffer->tabstop);
}

// Leading bytes of line (of w's buffer) whose display width fits in width; with
// out_len, that number plus one when the character that did not fit is double-byte.
inline int mb_bytes_in_width(Window *w, LineNumber line, int width, int *out_len)
{
    const unsigned char *p = (const unsigned char *)ml_get(w->buffer, line, 0);
    int bytes = 0, cells = 0, extra = 0;
    while (p[bytes]) {
        int two = mb_is_lead(p[bytes]) && p[bytes + 1] != 0;
        int c = two ? 2 : char_cells_tab(p[bytes], cells, w->list, w->buffer->tabstop);
        if (cells + c > width) {
            extra = two;
            break;
        }
        cells += c;
        bytes += two ? 2 : 1;
    }
    if (out_len) *out_len = bytes + extra;
    return bytes;
}
