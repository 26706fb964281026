// Drawing one buffer line, its height and virtual columns.
//
// A line is a stream of cells: the line number ("%7ld ", 8 cells) with
// `number`, then each character's display form (a tab as blanks up to the
// next tab stop, or "^I" with `list`; control and unprintable bytes in their
// printable form; a two-byte character as two cells), then the end mark ("$"
// with `list`, else "!" with `crmark`). With `wrap` the stream continues on
// the next row; a two-byte character that would start in the last column
// leaves '\' there and moves to the next row.
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/records.h"
#include "display/screen.h"
#include "display/screen_int.h"
#include "display/term.h"
#include "kanji/mbyte.h"
#include "storage/memline.h"

struct CharForm {
    int len;           // bytes of the character in the line
    int cells;         // display cells
    int two;           // a two-byte character
    int tab;           // a tab shown as blanks
    const char *form;  // display form for one-byte characters
};

// Display form of the character at p (not at the NUL), vcol its first cell.
static void char_form(const unsigned char *p, int vcol, const Window *w, CharForm *f)
{
    f->len = 1;
    f->two = f->tab = 0;
    f->form = nullptr;
    if (mb_is_lead(p[0]) && p[1]) {
        f->len = f->cells = 2;
        f->two = 1;
        return;
    }
    if (p[0] == '\t' && !w->list) {
        int ts = w->buffer && w->buffer->tabstop > 0 ? w->buffer->tabstop : 8;
        f->cells = ts - vcol % ts;
        f->tab = 1;
        return;
    }
    static char lone[8];
    if (mb_is_lead(p[0])) {  // a lead byte without its second byte
        snprintf(lone, sizeof lone, "[%02X]", p[0]);
        f->form = lone;
    } else {
        f->form = char_display_form(p[0]);
    }
    f->cells = (int)strlen(f->form);
}

int line_rows(Window *w, LineNumber line)
{
    if (!w->wrap)
        return 1;
    const unsigned char *p = (const unsigned char *)ml_get(w->buffer, line, 0);
    int cols = screen_columns, col = number_width(w), vcol = 0;
    CharForm f;
    for (; *p; p += f.len) {
        char_form(p, vcol, w, &f);
        if (f.two && col % cols == cols - 1)
            col++;  // the '\' cell
        col += f.cells;
        vcol += f.cells;
    }
    if (w->list || w->crmark)
        col++;
    int rows = col == 0 ? 1 : (col + cols - 1) / cols;
    return rows > 255 ? 255 : rows;
}

int vcol_of(Window *w, const Position *pos, int kind)
{
    if (pos->line < 1 || pos->line > w->buffer->line_count)
        return 0;  // a mark left behind by a deletion
    const unsigned char *text = (const unsigned char *)ml_get(w->buffer, pos->line, 0);
    const unsigned char *p = text;
    int vcol = 0;
    CharForm f;
    while (*p && p - text < pos->col) {
        char_form(p, vcol, w, &f);
        vcol += f.cells;
        p += f.len;
    }
    if (!*p)
        return vcol;
    char_form(p, vcol, w, &f);
    if (kind == 3 || (kind == 1 && f.tab && (editor_state & STATE_NORMAL)))
        return vcol + f.cells - 1;
    return vcol;
}

int stream_col_of(Window *w, const Position *pos)
{
    const unsigned char *text = (const unsigned char *)ml_get(w->buffer, pos->line, 0);
    const unsigned char *p = text;
    int cols = screen_columns, col = number_width(w), vcol = 0;
    CharForm f;
    for (; *p; p += f.len) {
        char_form(p, vcol, w, &f);
        if (f.two && col % cols == cols - 1)
            col++;  // the '\' cell
        if (p - text >= pos->col)
            break;
        col += f.cells;
        vcol += f.cells;
    }
    if (*p && f.tab && (editor_state & STATE_NORMAL))
        col += f.cells - 1;  // Normal mode shows the cursor on a tab's last cell
    return col;
}

// ---- Visual area of one line ----

struct VisualSpan {
    int from, to;   // highlighted virtual columns [from, to); from >= to: none
    int block;      // a block: characters overlapping the span are whole
    int skip_col;   // byte column left unhighlighted (the cursor), or -1
    int letter;     // highlight mode of the Visual area
};

static int pos_before(const Position *a, const Position *b)
{
    return a->line < b->line || (a->line == b->line && a->col < b->col);
}

static void visual_span(Window *w, LineNumber line, VisualSpan *v)
{
    v->from = v->to = 0;
    v->block = 0;
    v->skip_col = -1;
    v->letter = 0;
    if (w != current_window || visual_start.line == 0)
        return;
    Position start = visual_start, cur = w->cursor;
    int linewise = start.col == INT32_MAX;
    const Position *top = &start, *bot = &cur;
    if (linewise ? cur.line < start.line : pos_before(&cur, &start))
        top = &cur, bot = &start;
    if (line < top->line || line > bot->line)
        return;
    v->to = INT_MAX;
    if (linewise) {
    } else if (visual_block) {
        int a = vcol_of(w, &start, 2), b = vcol_of(w, &cur, 2);
        int c = vcol_of(w, &start, 3), d = vcol_of(w, &cur, 3);
        v->from = a < b ? a : b;
        v->to = (w->wanted_col == WANTED_COL_END) ? INT_MAX : (c > d ? c : d) + 1;
        v->block = 1;
    } else {
        if (line == top->line)
            v->from = vcol_of(w, top, 2);
        if (line == bot->line)
            v->to = vcol_of(w, bot, 3) + 1;
    }
    if (line == cur.line && (!term_strings[TS_CI] || !*term_strings[TS_CI]))
        v->skip_col = cur.col;
    v->letter = highlight_available('v');
    if (!v->letter)
        v->from = v->to = 0;
}

// ---- Drawing ----

struct RowBuilder {
    Window *w;
    int row, end_row;   // window row being built; rows available end here
    int n;              // cells in the row buffer
    int stopped;        // no more rows (wrap off or window end)
    int skip;           // cells still to drop for the left column
    unsigned char ch[256], at[256];
};

// Sends the row buffer and clears the rest of the row.
static void flush_row(RowBuilder *b)
{
    int srow = b->w->first_row + b->row;
    if (srow >= screen_rows)
        return;
    put_cells(srow, 0, b->ch, b->at, b->n);
    set_attr(0);
    if (b->n < screen_columns)
        screen_fill_rect(srow, srow + 1, b->n, screen_columns, ' ', ' ');
}

// Moves to the next row; 0 when there is none.
static int next_row(RowBuilder *b)
{
    flush_row(b);
    b->n = 0;
    if (!b->w->wrap || b->row + 1 >= b->end_row) {
        b->stopped = 1;
        return 0;
    }
    b->row++;
    return 1;
}

static void emit(RowBuilder *b, int c, int attr)
{
    if (b->stopped)
        return;
    if (b->skip > 0) {
        b->skip--;
        return;
    }
    if (b->n >= screen_columns && !next_row(b))
        return;
    b->ch[b->n] = (unsigned char)c;
    b->at[b->n++] = (unsigned char)attr;
}

// A two-byte character: both cells in one row.
static void emit2(RowBuilder *b, int c1, int c2, int attr)
{
    if (b->stopped)
        return;
    if (b->skip > 0) {  // straddling the left column: the shown cell is blank
        if (b->skip == 1) {
            b->skip = 0;
            emit(b, ' ', attr);
        } else {
            b->skip -= 2;
        }
        return;
    }
    if (b->n >= screen_columns && !next_row(b))
        return;
    if (b->n == screen_columns - 1) {
        b->ch[b->n] = '\\';
        b->at[b->n++] = 0;
        if (!next_row(b))
            return;
    }
    b->ch[b->n] = (unsigned char)c1;
    b->at[b->n++] = (unsigned char)attr;
    b->ch[b->n] = (unsigned char)c2;
    b->at[b->n++] = (unsigned char)attr;
}

int win_draw_line(Window *w, LineNumber line, int start_row, int end_row)
{
    VisualSpan v;
    visual_span(w, line, &v);
    int letter = v.from < v.to ? v.letter : 0;
    const unsigned char *text = (const unsigned char *)ml_get(w->buffer, line, 0);
    RowBuilder b;
    b.w = w;
    b.row = start_row;
    b.end_row = end_row;
    b.n = b.stopped = 0;
    b.skip = 0;
    if (w->number) {
        char num[32];
        snprintf(num, sizeof num, "%7ld ", (long)line);
        for (int i = 0; i < 8 && num[i]; i++)
            emit(&b, num[i], 0);
    }
    b.skip = w->wrap ? 0 : w->left_column;
    int vcol = 0;
    CharForm f;
    for (const unsigned char *p = text; *p && !b.stopped; p += f.len) {
        char_form(p, vcol, w, &f);
        int col = (int)(p - text);
        int shown = letter && col != v.skip_col;
        // A block takes whole characters (tabs cell by cell); otherwise the
        // span is on character boundaries and each cell is tested.
        int whole = v.block && !f.tab;
        int whole_attr = shown && whole && vcol < v.to && vcol + f.cells > v.from ? letter : 0;
        if (f.two) {
            int a = whole ? whole_attr : (shown && vcol >= v.from && vcol < v.to ? letter : 0);
            emit2(&b, p[0], p[1], a);
        } else {
            int straddle = b.skip > 0 && b.skip < f.cells;
            for (int i = 0; i < f.cells; i++) {
                int c = (f.tab || straddle) ? ' ' : (unsigned char)f.form[i];
                int a = whole ? whole_attr
                              : (shown && vcol + i >= v.from && vcol + i < v.to ? letter : 0);
                emit(&b, c, a);
            }
        }
        vcol += f.cells;
    }
    if (!b.stopped) {
        int a = (letter && vcol >= v.from && vcol < v.to) ? letter : 0;
        if (w->list)
            emit(&b, '$', 0);
        else if (w->crmark)
            emit(&b, '!', 0);
        else if (!*text && letter && v.skip_col != 0 && a)
            emit(&b, ' ', letter);  // an empty line inside the Visual area
    }
    if (!b.stopped)
        flush_row(&b);
    set_attr(0);
    return b.row + 1;
}
