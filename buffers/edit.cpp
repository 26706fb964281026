// Editing primitives (see buffers/edit.h).
//
// Every change rebuilds the cursor line as a new alloc_memory text and hands
// it to the line tree with ml_set_line (ownership passes to the tree), so a
// text returned by ml_get is never changed in place here.
//
// Invariants kept:
//   1. The cursor column always ends on the first byte of a character.
//   2. No scan reads past a line's NUL: a lead byte followed by NUL is one
//      single byte (mb_char_len).
//   3. Numbers scanned or counted saturate at the 32-bit limits.
#include "buffers/edit.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

// Shared with insert mode, so these outlive each call. open_new_line reads indent_from_ai for the
// line it leaves before setting it again for the line it opens.
int32_t indent_from_ai, si_indent_added, si_can_back, indent_to_restore, replace_filler;

// Upper end of a marks_adjust range that must reach through the end of the buffer.
enum : LineNumber { LAST_LINE_NUMBER = INT32_MAX };

static const char *const smart_indent_words[] = {"if", "else", "while", "for", "do"};

// Only raises pending_redraw, so a stronger redraw already asked for is not lost to a weaker one.
static void redraw_at_least(int kind)
{
    if (pending_redraw < kind)
        pending_redraw = kind;
}

// A bit test, unlike the exact comparison with STATE_REPLACE in cursor_insert_char.
static int in_insert_family()
{
    return (editor_state & STATE_INSERT) != 0;
}

// The result is a divisor in indent_of_text and indent_set, so a zero or negative option must not
// get through; it counts as 8.
static int tabstop_of(const Buffer *b)
{
    return b->tabstop > 0 ? b->tabstop : 8;
}

// Full-width space (0x81 0x40) at p.
static int is_wide_space(const unsigned char *p)
{
    // p[1] is looked at only after p[0] matched, so a p that points at the NUL is not read past.
    return p[0] == 0x81 && p[1] == 0x40;
}

static int is_blank(int c)
{
    return c == ' ' || c == '\t';
}

int edit_line_refused = 0;

// len leaves out the NUL; join_text adds that byte itself when it allocates.
int edit_length_ok(size_t len)
{
    if (len <= EDIT_LINE_MAX)
        return 1;
    // Set on each refusal, also when the message below is held back, so a caller that repeats an
    // insertion can still stop on it.
    edit_line_refused = 1;
    // The message is shown only while out_of_memory_reported is clear, which keeps a repeated
    // insertion from reporting the same thing again and again.
    if (!out_of_memory_reported) {
        out_of_memory_reported = 1;
        msg_error(em_out_of_memory);
    }
    return 0;
}

// New alloc_memory text: head[0..head_len) + mid + tail; null when refused.
static char *join_text(const char *head, size_t head_len, const char *mid, size_t mid_len,
                       const char *tail)
{
    // The result is a separate buffer, so head, mid and tail may all point into the old line. That
    // line must stay in place until the copying is done, which is why callers call ml_set_line
    // afterwards.
    size_t tail_len = std::strlen(tail);
    if (!edit_length_ok(head_len + mid_len + tail_len))
        return nullptr;
    char *text = (char *)alloc_memory(head_len + mid_len + tail_len + 1, 1);
    if (!text)
        return nullptr;
    std::memcpy(text, head, head_len);
    std::memcpy(text + head_len, mid, mid_len);
    // The extra byte carries the NUL of tail over and so ends the new text.
    std::memcpy(text + head_len + mid_len, tail, tail_len + 1);
    return text;
}

// Copy of line n of current_buffer (alloc_memory); null when refused.
static char *copy_line(LineNumber n)
{
    // open_new_line shortens this copy in place, which must not be done to the text ml_get
    // returns.
    const char *line = ml_get(current_buffer, n, 0);
    size_t len = std::strlen(line) + 1;
    char *copy = (char *)alloc_memory(len, 1);
    if (copy)
        std::memcpy(copy, line, len);
    return copy;
}

// Start of the character that contains byte `col` of text (invariant 1).
static ColumnNumber char_start(const char *text, ColumnNumber col)
{
    // Walks from the start because a second byte can't be recognised by itself. With a single byte
    // at 0 and a double at 1..2, col 2 gives 1, since 1 + 2 > 2 stops the loop. A col beyond the
    // end gives the length of the text.
    ColumnNumber c = 0;
    while (c < col && text[c]) {
        int step = mb_char_len(text + c);
        if (c + step > col)
            break;
        c += step;
    }
    return c;
}

// Start of the last character of text, 0 for an empty text.
static ColumnNumber last_char_start(const char *text)
{
    // Remembers the start of each character before stepping over it; stepping back one byte from
    // the end could land inside a double-byte character.
    ColumnNumber c = 0, last = 0;
    while (text[c]) {
        last = c;
        c += mb_char_len(text + c);
    }
    return last;
}

/* ---- changed state ---- */

void status_redraw_for(Buffer *b)
{
    // A buffer shown in no window with a status line leaves pending_redraw as it was.
    int any = 0;
    for (Window *w = first_window; w; w = w->next)
        if (w->buffer == b && w->status_height) {
            w->status_redraw = 1;
            any = 1;
        }
    if (any)
        redraw_at_least(REDRAW_NOT_VALID);
}

void buffer_changed()
{
    // Works only on the change from unchanged to changed. Later calls return at once, so
    // primitives can call this after every edit without repeating the warning or the status
    // redraw.
    Buffer *b = current_buffer;
    if (b->changed)
        return;
    warn_readonly_change();
    b->changed = 1;
    status_redraw_for(b);
}

void buffer_unchanged(Buffer *b)
{
    if (!b->changed)
        return;
    b->changed = 0;
    status_redraw_for(b);
}

/* ---- indent ---- */

int indent_of_text(const char *text)
{
    // A TAB fills up to the next stop: with a tabstop of 8 and a width of 3 it adds 8 - 3 % 8 = 5
    // and reaches 8. Full-width spaces end the indent, because is_blank knows only space and TAB.
    int ts = tabstop_of(current_buffer);
    int width = 0;
    for (const char *p = text; is_blank((unsigned char)*p); p++) {
        if (*p == '\t')
            width += ts - width % ts;
        else
            width++;
        if (width < 0)
            return INT_MAX;
    }
    return width;
}

int indent_get()
{
    return indent_of_text(ml_get_line(current_window->cursor.line));
}

// Builds the blanks first, then joins them with the old text, so a failed allocation or a refused
// length leaves both the line and the cursor untouched.
void indent_set(int width, int replace_existing)
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    if (width < 0)
        width = 0;
    const char *line = ml_get_line(w->cursor.line);
    size_t skip = 0;
    // Without replace_existing skip stays 0, and the old leading blanks remain behind the new
    // indent.
    if (replace_existing)
        while (is_blank((unsigned char)line[skip]))
            skip++;
    int ts = tabstop_of(b);
    // Width 20 with tabstop 8 gives 2 TABs and 4 spaces, so n is 6 bytes; with expandtab it is 20
    // spaces.
    size_t tabs = b->expandtab ? 0 : (size_t)(width / ts);
    size_t spaces = (size_t)width - tabs * ts;
    size_t n = tabs + spaces;
    // The blanks get no NUL of their own, since join_text takes their length.
    char *indent = (char *)alloc_memory(n + 1, 1);
    if (!indent)
        return;
    std::memset(indent, '\t', tabs);
    std::memset(indent + tabs, ' ', spaces);
    char *text = join_text(indent, n, "", 0, line + skip);
    std::free(indent);
    if (!text)
        return;
    ml_set_line(w->cursor.line, text, 0);
    // The column counts bytes, not screen cells: 6 for the width of 20 above.
    w->cursor.col = (ColumnNumber)n;
    buffer_changed();
}

/* ---- opening a line ---- */

// Smart indent below `line`: its last non-blank is "{" (*brace set), or its
// first word is one of the keywords.
static int smart_indent_below(const char *line, int *brace)
{
    *brace = 0;
    // Trailing blanks don't count, so "{" followed by spaces still matches. A double-byte
    // character is stored as -1, because its second byte may have the value of "{".
    int last = 0;
    for (const char *p = line; *p; p += mb_char_len(p))
        if (!is_blank((unsigned char)*p))
            last = mb_char_len(p) == 1 ? (unsigned char)*p : -1;
    if (last == '{') {
        *brace = 1;
        return 1;
    }
    const char *p = line;
    while (is_blank((unsigned char)*p))
        p++;
    const char *word = p;
    while (*p >= 'a' && *p <= 'z')
        p++;
    // "for(" gives the word "for" and matches, while "format" is read as six letters and equals no
    // keyword. The is_word_char test rejects a word that goes on with word characters outside a-z.
    size_t len = (size_t)(p - word);
    if (len == 0 || is_word_char((unsigned char)*p))
        return 0;
    for (const char *kw : smart_indent_words)
        if (std::strlen(kw) == len && std::memcmp(kw, word, len) == 0)
            return 1;
    return 0;
}

// The window's cached rows from the cursor line on are no longer valid.
static void invalidate_rows_from_cursor(Window *w)
{
    for (int i = 0; i < w->rows_valid; i++)
        if (w->row_lines && w->row_lines[i] >= w->cursor.line) {
            w->rows_valid = i;
            break;
        }
}

// Works in a fixed order: copy the old line, work out the indent, insert the new line, shift the
// marks, shorten the old line, then move the cursor and indent. Each step relies on the ones
// before it.
int open_new_line(int direction, int redraw, int skip_blanks_moved)
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    LineNumber line = w->cursor.line;
    char *saved = copy_line(line);
    // The buffer has not been touched yet, so failing here needs no undoing.
    if (!saved)
        return 0;
    undo_line_clear();
    si_indent_added = 0;
    // Kept because indent_from_ai is about to describe the new line, while the old line's flag is
    // still needed for smart indent and for blanking that line.
    int ai_before = indent_from_ai;
    int newindent = 0, brace = 0;

    if (b->autoindent || b->smartindent) {
        newindent = indent_of_text(saved);
        // The kept indent is used when the line itself has none, and cleared so that it serves one
        // new line only.
        if (newindent == 0) {
            newindent = indent_to_restore;
            indent_to_restore = 0;
        }
        if (b->smartindent) {
            // A line whose indent is still purely automatic does not start another level.
            if (direction > 0 && !ai_before)
                si_indent_added = smart_indent_below(saved, &brace);
            else if (direction < 0) {
                // A line opened above one that starts with "}" belongs inside the block, so it
                // goes one level deeper than the brace.
                const char *p = saved;
                while (is_blank((unsigned char)*p))
                    p++;
                si_indent_added = *p == '}';
            }
        }
        indent_from_ai = 1;
        if (b->smartindent)
            si_can_back = 1;
    }

    // Moved to a character start so that cutting here can't split a double-byte character between
    // the two lines.
    ColumnNumber col = char_start(saved, w->cursor.col);
    // Outside Insert and Replace mode nothing moves, and the new line starts empty.
    const char *moved = "";
    int cut = 0;
    if (in_insert_family()) {
        moved = saved + col;
        if (b->autoindent && skip_blanks_moved)
            while (is_blank((unsigned char)*moved))
                moved++;
        // The new line now holds real text, so leaving it later must not blank it as an automatic
        // indent.
        if (*moved)
            indent_from_ai = 0;
        cut = 1;
    }

    LineNumber after = direction > 0 ? line : line - 1;
    // moved points into saved, so this must come before saved is cut at col below; after the cut,
    // moved would be an empty text.
    if (!ml_insert_line(after, moved, 0, 0)) {
        std::free(saved);
        return 0;
    }
    LineNumber new_line = after + 1;
    marks_adjust(new_line, LAST_LINE_NUMBER, 1); // old lines from here on moved down

    if (direction > 0) {
        if (cut)
            saved[col] = '\0';
        const char *rest = saved;
        while (is_blank((unsigned char)*rest))
            rest++;
        if (ai_before && *rest == '\0')
            saved[0] = '\0';        // the old line held only its automatic indent
        // The old line is written back only when it was cut or is empty. saved is still freed here
        // afterwards, unlike texts handed over with a last argument of 0.
        if (cut || saved[0] == '\0')
            ml_set_line(line, saved, 1);
    }
    std::free(saved);

    // indent_set works on the cursor line, so the cursor must be on the new line first.
    w->cursor.line = new_line;
    w->cursor.col = 0;
    if (newindent || si_indent_added) {
        if (si_indent_added) {
            int sw = b->shiftwidth > 0 ? b->shiftwidth : 8;
            // With shiftwidth 8 an indent of 10 is first rounded down to 8 and then becomes 16;
            // without shiftround it becomes 18.
            if (opt_shiftround)
                newindent -= newindent % sw;
            newindent += sw;
        }
        // Existing blanks are kept, so blanks that moved along with the text stay behind the new
        // indent.
        indent_set(newindent, 0);
        // After "{" the flag is dropped although the level was added. It stays set only for a
        // level that came from a keyword or from opening above a "}".
        if (brace)
            si_indent_added = 0;
    }
    if (redraw) {
        invalidate_rows_from_cursor(w);
        redraw_at_least(REDRAW_VALID_TO_CURSOR);
    }
    // The column was set here and not by a vertical move, so the remembered one no longer applies.
    w->wanted_col_stale = 1;
    buffer_changed();
    return 1;
}

/* ---- inserting and replacing characters ---- */

// Bytes replaced at col and the filler needed, for character c (clen bytes)
// typed over text in Replace mode.
static void replace_span(const char *text, ColumnNumber col, int clen, size_t *remove,
                         int *filler_after)
{
    // The caller makes sure col is before the end of the line, so there is a character here to
    // measure.
    const unsigned char *u = (const unsigned char *)text + col;
    int olen = mb_char_len(text + col);
    *filler_after = 0;
    if (!opt_jreplace || olen == clen) {
        *remove = (size_t)olen;     // by character
        return;
    }
    // The bytes taken equal the bytes put in, so the text behind keeps its screen column.
    if (clen == 1) {                // single over double: its second byte becomes a space
        *remove = 2;
        *filler_after = 1;
        return;
    }
    // double over single: take this byte and the next one
    if (u[1] == 0) {
        *remove = 1;
        return;
    }
    *remove = 2;
    // Typed over a single byte that is followed by a double, the new character needs two bytes but
    // would leave half of that double. Three bytes go out, and two plus a space come in.
    if (mb_char_len(text + col + 1) == 2) { // the next started a double: blank its second byte
        *remove = 3;
        *filler_after = 1;
    }
}

// Moves the real cursor to the match for a moment, so each path that changes it must put it back
// before returning.
static void show_match_briefly(int c)
{
    Window *w = current_window;
    const Position *match = buffers_hooks.find_match(c);
    if (!match) {
        ring_bell();
        return;
    }
    // A match above the window is not shown, as the window is not scrolled for it.
    if (match->line < w->top_line)
        return;
    Position back = w->cursor;
    // Draws the character just typed before the cursor leaves it.
    buffers_hooks.screen_update(REDRAW_VALID_TO_CURSOR);
    w->cursor = *match;
    buffers_hooks.cursor_update();
    buffers_hooks.cursor_to_window();
    buffers_hooks.out_flush();
    platform_delay(500);
    w->cursor = back;
    buffers_hooks.cursor_update();
}

// Inserting and replacing share one path: remove is 0 for an insertion, and the line is rebuilt
// from the part before col, the new bytes and what follows the removed ones.
void cursor_insert_char(int c, int second)
{
    Window *w = current_window;
    LineNumber lnum = w->cursor.line;
    const char *line = ml_get_line(lnum);
    ColumnNumber len = (ColumnNumber)std::strlen(line);
    // A cursor beyond the end appends; otherwise it is moved to the start of its character.
    ColumnNumber col = w->cursor.col > len ? len : char_start(line, w->cursor.col);
    char ch[4];
    int clen = 1;
    ch[0] = (char)c;
    // A lead byte without a second byte goes in as one single byte, which is also how mb_char_len
    // will read it back.
    if (mb_is_lead(c & 0xFF) && second) {
        ch[1] = (char)second;
        clen = 2;
    }
    int replace = editor_state == STATE_REPLACE;
    size_t remove = 0;
    int filler = 0;
    // At the end of the line there is nothing to overwrite, so Replace mode appends.
    if (replace && col < len)
        replace_span(line, col, clen, &remove, &filler);
    if (filler) {
        ch[clen] = ' ';
        // Set only when a single byte replaced a double. The filler left by a double over a single
        // is not recorded.
        if (clen == 1)
            replace_filler = 1;
    }
    int revins_lead = replace && opt_revins && col == 0;
    char mid[6];
    int mid_len = 0;
    if (revins_lead)
        mid[mid_len++] = ' ';
    // At most four bytes are used: the leading space, two bytes of the character and one filler.
    std::memcpy(mid + mid_len, ch, (size_t)clen + filler);
    mid_len += clen + filler;
    char *text = join_text(line, (size_t)col, mid, (size_t)mid_len, line + col + remove);
    if (!text)
        return;
    // From here on line must not be used; the text is fetched again below where it is needed.
    ml_set_line(lnum, text, 0);
    if (revins_lead)
        replace_filler = 1;

    // The filler is not counted, so the cursor stands on it and the next character typed goes
    // there.
    if (!opt_revins)
        w->cursor.col = col + clen;
    else if (replace && col > 0)    // back onto the character before, found by walking
        w->cursor.col = char_start(ml_get_line(lnum), col - 1);
    else
        w->cursor.col = col;
    buffer_changed();
    if (opt_showmatch && !replace && in_insert_family() && (c == ')' || c == ']' || c == '}'))
        show_match_briefly(c);
}

// s is copied before the old line is replaced. It goes in as it is, without the overwriting or
// filler handling of cursor_insert_char.
void cursor_insert_text(const char *s)
{
    Window *w = current_window;
    const char *line = ml_get_line(w->cursor.line);
    ColumnNumber len = (ColumnNumber)std::strlen(line);
    ColumnNumber col = w->cursor.col > len ? len : char_start(line, w->cursor.col);
    size_t n = std::strlen(s);
    char *text = join_text(line, (size_t)col, s, n, line + col);
    if (!text)
        return;
    ml_set_line(w->cursor.line, text, 0);
    long end = (long)col + (long)n;
    w->cursor.col = end > INT32_MAX ? INT32_MAX : (ColumnNumber)end;
    buffer_changed();
}

/* ---- deleting ---- */

int cursor_delete_byte(int fix_cursor)
{
    // Removes exactly one byte, so a double-byte character takes two calls with the cursor staying
    // on the same column in between.
    Window *w = current_window;
    const char *line = ml_get_line(w->cursor.line);
    ColumnNumber len = (ColumnNumber)std::strlen(line);
    ColumnNumber col = w->cursor.col;
    if (col < 0 || col >= len)
        return 0;
    char *text = join_text(line, (size_t)col, "", 0, line + col + 1);
    if (!text)
        return 0;
    ml_set_line(w->cursor.line, text, 0);
    // len is the length before the deletion, so len - 1 is the new end. With a single byte
    // followed by a double and the cursor at 1, the first call keeps column 1 (1 < 2); the second
    // sees len 2 and goes back to 0.
    if (fix_cursor && col > 0 && col >= len - 1) {
        const char *now = ml_get_line(w->cursor.line);
        w->cursor.col = last_char_start(now);
    }
    buffer_changed();
    return 1;
}

void delete_lines(long count, int redraw, int save_undo)
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    LineNumber first = w->cursor.line;
    if (count <= 0 || first < 1 || first > b->line_count)
        return;
    long avail = (long)b->line_count - first + 1;
    if (count > avail)              // clamp before saving: no missing lines are saved
        count = avail;
    // Must run while the lines still exist; when saving fails nothing has been changed.
    if (save_undo && !undo_save_delete(first, count))
        return;
    LineNumber last = first + (LineNumber)count - 1;
    marks_adjust(first, last, MARK_LINES_DELETED);
    marks_adjust(last + 1, LAST_LINE_NUMBER, -count);
    // The line remembered for undo is forgotten when it is among the deleted lines and moves up
    // with its text when it lies below them.
    if (b->undo_line_number >= first && b->undo_line_number <= last)
        undo_line_clear();
    else if (b->undo_line_number > last)
        b->undo_line_number -= (LineNumber)count;
    // The number stays first throughout, because each removal moves the next line up into its
    // place.
    for (long i = 0; i < count; i++) {
        if (b->tree_flags & TREE_EMPTY)
            break;
        if (!ml_remove_line(first))
            break;
    }
    // Needed when the deletion reached the end of the buffer, where no following line moved up.
    if (w->cursor.line > b->line_count)
        w->cursor.line = b->line_count;
    w->cursor.col = 0;
    w->wanted_col_stale = 1;
    if (redraw) {
        // Comes after the cursor line was corrected, since the rows are dropped from that line on.
        invalidate_rows_from_cursor(w);
        redraw_at_least(REDRAW_VALID_TO_CURSOR);
    }
    buffer_changed();
}

/* ---- screen rows ---- */

int line_screen_rows(Window *w, LineNumber line)
{
    if (!w->wrap)
        return 1;
    const char *text = ml_get(w->buffer, line, 0);
    if (!*text)
        return 1;
    // Used as a divisor below, so it is kept at 1 or more.
    long cols = screen_columns > 0 ? screen_columns : 1;
    int ts = tabstop_of(w->buffer);
    // The line number column takes 8 cells in front of the text.
    long cells = w->number ? 8 : 0;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (mb_is_lead(*p) && p[1]) {
            // A double-byte character is not split across rows. With 80 columns and 79 cells used,
            // the last cell stays empty: 79 becomes 80, then 82.
            if (cells % cols == cols - 1)
                cells++;            // the character starts the next row
            cells += 2;
            p += 2;
        } else {
            // The column is reduced so that it fits an int however long the line is.
            cells += char_cells_tab(*p, (int)(cells % (1L << 30)), w->list, ts);
            p++;
        }
    }
    // The end of the line takes one more cell when list or crmark is on.
    if (w->list || w->crmark)
        cells++;
    // Rounds up: 161 cells in 80 columns give (161 + 79) / 80 = 3 rows.
    long rows = (cells + cols - 1) / cols;
    if (w->height > 0 && rows > w->height)
        rows = w->height;
    return rows < 1 ? 1 : (int)rows;
}

long lines_screen_rows(Window *w, LineNumber from, LineNumber to)
{
    // Both ends are clamped to the buffer, and a range that is empty after that gives 0.
    if (from < 1)
        from = 1;
    if (to > w->buffer->line_count)
        to = w->buffer->line_count;
    long sum = 0;
    for (LineNumber n = from; n <= to; n++)
        sum += line_screen_rows(w, n);
    return sum;
}

long cur_lines_screen_rows(LineNumber from, LineNumber to)
{
    return lines_screen_rows(current_window, from, to);
}

/* ---- scanning ---- */

int char_at(const Position *p)
{
    // Walks up to the column byte by byte, so a column beyond the end finds the NUL and returns 0
    // without reading behind it.
    const char *text = ml_get(current_buffer, p->line, 0);
    if (p->col < 0)
        return 0;
    for (ColumnNumber i = 0; i < p->col; i++)
        if (!text[i])
            return 0;
    // Unsigned, so bytes from 0x80 up don't come out negative.
    return (unsigned char)text[p->col];
}

int cursor_in_indent()
{
    const char *text = ml_get_line(current_window->cursor.line);
    // Also true on an empty line and for a cursor beyond the end of a line of blanks. A full-width
    // space counts as text here, unlike in skip_blanks.
    for (ColumnNumber i = 0; i < current_window->cursor.col && text[i]; i++)
        if (!is_blank((unsigned char)text[i]))
            return 0;
    return 1;
}

void skip_blanks(const char **pp)
{
    const unsigned char *p = (const unsigned char *)*pp;
    for (;;) {
        if (is_blank(*p))
            p++;
        else if (is_wide_space(p))
            p += 2;
        else
            break;
    }
    *pp = (const char *)p;
}

void skip_blanks(char **pp)
{
    // A char ** does not convert to const char **, so the work is done on a const copy of the
    // pointer and the result is written back.
    const char *p = *pp;
    skip_blanks(&p);
    *pp = const_cast<char *>(p);
}

void skip_to_blank(const char **pp)
{
    const char *p = *pp;
    // Steps by whole characters, because a second byte of 0x81 followed by "@" (0x40) would
    // otherwise look like a full-width space.
    while (*p && !is_blank((unsigned char)*p) && !is_wide_space((const unsigned char *)p))
        p += mb_char_len(p);
    *pp = p;
}

void skip_to_blank(char **pp)
{
    const char *p = *pp;
    skip_to_blank(&p);
    *pp = const_cast<char *>(p);
}

// A result of 0 can mean the number zero or no number at all; in the second case *pp still points
// at something that is not a digit.
long get_digits(const char **pp)
{
    const char *p = *pp;
    int negative = 0;
    // A "-" counts only with a digit right behind it; otherwise the pointer stays on it and the
    // result is 0.
    if (*p == '-' && p[1] >= '0' && p[1] <= '9') {
        negative = 1;
        p++;
    }
    if (*p < '0' || *p > '9')
        return 0;
    int64_t n = 0;
    // The negative side reaches one further: 2147483648 against 2147483647.
    const int64_t limit = negative ? -(int64_t)INT32_MIN : INT32_MAX;
    for (;; p++) {
        // n is cut back to the limit after each digit, so the next multiplication by ten stays
        // well inside 64 bits for any number of digits.
        n = n * 10 + (*p - '0');
        if (n > limit)
            n = limit;              // saturate, never wrap
        // Looks one byte ahead so that p ends on the last digit: for "42x" it stays on the "2",
        // and the caller steps over it.
        if (p[1] < '0' || p[1] > '9')
            break;
    }
    *pp = p;
    return (long)(negative ? -n : n);
}

long get_digits(char **pp)
{
    const char *p = *pp;
    long n = get_digits(&p);
    *pp = const_cast<char *>(p);
    return n;
}

const char *plural_suffix(long n)
{
    return n == 1 ? "" : "s";
}

/* ---- file names ---- */

char *path_tail(const char *name)
{
    // The result points into name itself and is empty when name ends in a separator.
    const char *tail = name;
    for (const char *p = name; *p;) {
        int step = mb_char_len(p);
        // A backslash can be the second byte of a double-byte character, so only single bytes are
        // tested as separators.
        if (step == 1 && path_is_separator((unsigned char)*p))
            tail = p + 1;
        p += step;
    }
    return const_cast<char *>(tail);
}

// Copies src into dst (size bytes) without splitting a double-byte character.
static void copy_bounded(const char *src, char *dst, int size)
{
    if (size <= 0)
        return;
    int i = 0;
    while (src[i]) {
        int step = mb_char_len(src + i);
        // One byte is kept for the NUL. With size 4, two single bytes and then a double, the
        // double would need 2 + 2 > 3 and is left out whole.
        if (i + step > size - 1)
            break;
        std::memcpy(dst + i, src + i, (size_t)step);
        i += step;
    }
    dst[i] = '\0';
}

// Expands only at the very start of src. An unset variable leaves value null, and src is then
// copied as it stands. src and dst must not overlap.
void env_expand(const char *src, char *dst, int size)
{
    if (size <= 0)
        return;
    const char *value = nullptr;
    const char *rest = src;
    if (src[0] == '$' && src[1] && is_word_char((unsigned char)src[1])) {
        char name[256];
        size_t n = 0;
        rest = src + 1;
        while (*rest && is_word_char((unsigned char)*rest) && n < sizeof(name) - 1)
            name[n++] = *rest++;
        name[n] = '\0';
        // "~name" is not expanded: the "~" must be followed by a slash, a blank, a newline or the
        // end.
        value = std::getenv(name);
    } else if (src[0] == '~' && (src[1] == '/' || src[1] == ' ' || src[1] == '\t' ||
                                 src[1] == '\n' || src[1] == '\0')) {
        value = std::getenv("HOME");
        rest = src + 1;
    }
    if (value) {
        size_t vlen = std::strlen(value);
        // Keeps a value ending in a backslash from doubling the one that follows it.
        if (vlen > 0 && value[vlen - 1] == '\\' && rest[0] == '\\')
            rest++;
        size_t rlen = std::strlen(rest);
        // Strictly less leaves room for the NUL. When the expanded name does not fit, src is
        // copied unexpanded rather than cutting the expansion.
        if (vlen + rlen < (size_t)size) {
            std::memcpy(dst, value, vlen);
            std::memcpy(dst + vlen, rest, rlen + 1);
            return;
        }
    }
    copy_bounded(src, dst, size);
}

// Length of home matched at the start of p (0 when it does not match);
// case is ignored on systems whose file names ignore it.
static size_t home_prefix(const char *p, const char *home, size_t hlen)
{
#if defined(KOB_WINDOWS)
    // Double-byte characters are compared exactly, since folding a second byte that looks like a
    // letter would make different characters equal. An earlier end of p shows up as a mismatch, so
    // p is not read past its NUL.
    for (size_t i = 0; i < hlen;) {
        int step = mb_char_len(home + i);
        if (step == 2) {
            if (p[i] != home[i] || p[i + 1] != home[i + 1])
                return 0;
        } else {
            int a = (unsigned char)p[i], h = (unsigned char)home[i];
            if (a >= 'A' && a <= 'Z') a += 32;
            if (h >= 'A' && h <= 'Z') h += 32;
            if (a != h)
                return 0;
        }
        i += (size_t)step;
    }
    return hlen;
#else
    return std::strncmp(p, home, hlen) == 0 ? hlen : 0;
#endif
}

void home_abbreviate(const char *src, char *dst, int size)
{
    if (size <= 0)
        return;
    const char *home = std::getenv("HOME");
    size_t hlen = home ? std::strlen(home) : 0;
    // The separator behind a drive colon stays, because without it the name would no longer mean
    // the root of the drive.
    while (hlen > 1 && path_is_separator((unsigned char)home[hlen - 1]) && home[hlen - 2] != ':')
        hlen--;                     // "/home/al/" abbreviates like "/home/al"
    // An unset or empty HOME, or one that is just "/", is too short to abbreviate, so src is
    // copied as it is.
    if (hlen <= 1) {
        copy_bounded(src, dst, size);
        return;
    }
    int out = 0;
    const char *p = src;
    // Writes n bytes completely or not at all, always leaving room for the NUL, so a double-byte
    // character is not cut in half.
    auto put = [&](const char *s, int n) {
        if (out + n > size - 1)
            return 0;
        std::memcpy(dst + out, s, (size_t)n);
        out += n;
        return 1;
    };
    while (*p == ' ')
        p++;                        // leading blanks are dropped
    while (*p) {
        size_t m = home_prefix(p, home, hlen);
        // The byte behind the match decides: with HOME "/home/al", "/home/al/x" becomes "~/x", but
        // "/home/alan" stays.
        int after = m ? (unsigned char)p[m] : 0;
        if (m && (after == 0 || after == ' ' || path_is_separator(after))) {
            if (!put("~", 1))
                break;
            p += m;
        }
        // Copying up to the next blank means that HOME is looked for only at the start of each
        // word.
        while (*p && *p != ' ') {   // rest of the word
            int step = mb_char_len(p);
            if (!put(p, step))
                goto done;
            p += step;
        }
        while (*p == ' ') {
            if (!put(p, 1))
                goto done;
            p++;
        }
    }
done:
    dst[out] = '\0';
}

int same_file(const char *a, const char *b)
{
    // Static buffers, so each call overwrites those of the one before and two calls must not
    // overlap.
    static char ea[NAME_BUFFER_SIZE], eb[NAME_BUFFER_SIZE], sa[NAME_BUFFER_SIZE];
    env_expand(a, ea, (int)sizeof ea);
    env_expand(b, eb, (int)sizeof eb);
    // file_name_to_system answers in one buffer of its own: keep the first.
    const char *sys = file_name_to_system(ea, opt_kanji_options());
    // The length is checked before the strcpy below; a name that doesn't fit counts as not the
    // same file.
    if (!sys || std::strlen(sys) >= sizeof sa)
        return 0;
    std::strcpy(sa, sys);
    sys = file_name_to_system(eb, opt_kanji_options());
    return sys && path_same_file(sa, sys);
}

static int is_name_char(int c)
{
    // The test for 0 is needed because strchr also finds the NUL that ends its string.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("/.-_+,$\\:", c) != nullptr);
}

static int file_exists(const char *name)
{
    // An empty name is answered as not existing without asking the file system, and a directory
    // does not count as a file.
    const char *sys = *name ? file_name_to_system(name, opt_kanji_options()) : nullptr;
    EfsStat st; // archive members count as files
    return sys && efs_stat(sys, &st) == 0 && (st.mode & EFS_S_IFMT) == EFS_S_IFREG;
}

// Looks name up along option `path`; the first existing candidate, or null.
static char *find_along_path(const char *name)
{
    // Tries the entries from left to right. The buffer is reused for each one, so a hit is
    // returned as a new string from string_save.
    static char candidate[NAME_BUFFER_SIZE];
    const char *p = opt_path ? opt_path : "";
    for (;;) {
        skip_blanks(&p);
        if (!*p)
            return nullptr;
        const char *start = p;
        while (*p && *p != ' ')
            p += mb_char_len(p);
        size_t elen = (size_t)(p - start);
        size_t nlen = std::strlen(name);
        // The entry "." tries the name unchanged, relative to the current directory.
        if (elen == 1 && *start == '.') {
            if (file_exists(name))
                return string_save(name);
        } else if (elen + 1 + nlen < sizeof(candidate)) {
            std::memcpy(candidate, start, elen);
            candidate[elen] = '/';
            std::memcpy(candidate + elen + 1, name, nlen + 1);
            if (file_exists(candidate))
                return string_save(candidate);
        }
    }
}

char *file_name_at_cursor()
{
    const char *line = ml_get_line(current_window->cursor.line);
    ColumnNumber len = (ColumnNumber)std::strlen(line);
    ColumnNumber col = current_window->cursor.col;
    if (col > len)
        col = len;
    // Walk by characters from the line start so a second byte that looks like
    // a name character is never taken for one.
    ColumnNumber start = 0, c = 0;
    // start follows the last byte that can't be in a name. In "#include <a/b.h>" with the cursor
    // on "b" (12), the "<" at 9 sets start to 10 and the loop stops at 12. On the "<" itself it
    // goes on to 10 and finds the same name.
    for (;;) {
        if (!line[c])
            return nullptr;
        int step = mb_char_len(line + c);
        int name = step == 1 && is_name_char((unsigned char)line[c]);
        if (!name)
            start = c + step;
        else if (c >= col)
            break;
        c += step;
    }
    // c is on a name character at or after the cursor; from there the name is followed to its end,
    // which gives 15 and "a/b.h" in the example.
    ColumnNumber end = c;
    while (line[end] && mb_char_len(line + end) == 1 && is_name_char((unsigned char)line[end]))
        end++;
    // A buffer apart from name, because env_expand must not read and write the same one.
    static char raw[NAME_BUFFER_SIZE];
    size_t n = (size_t)(end - start);
    if (n >= sizeof(raw))
        return nullptr;
    std::memcpy(raw, line + start, n);
    raw[n] = '\0';
    // Uses the shared name_buffer when there is one and a buffer of its own otherwise.
    char *name = name_buffer;
    static char fallback[NAME_BUFFER_SIZE];
    if (!name)
        name = fallback;
    env_expand(raw, name, NAME_BUFFER_SIZE);
    // Tested after the expansion, so a name starting with a variable can turn out absolute; such a
    // name is not searched along the path.
    if (path_is_absolute(name))
        return file_exists(name) ? string_save(name) : nullptr;
    return find_along_path(name);
}
