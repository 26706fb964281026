// Cursor motions and text objects on current_window / current_buffer.
//
// All text is Shift JIS. Invariants:
//   1. A column handed out by this file is on the first byte of a character.
//   2. Stepping back finds the start of the previous character without
//      scanning the line from its start: every byte in the lead range that
//      precedes the position is counted back to the nearest byte outside
//      that range (which always ends a character); an odd count means the
//      byte before the position is a second byte (see second_byte_at).
//   3. Word classes: 0 blank or line end, 1 word characters, 2 other single
//      bytes, 3-7 the classes of double-byte characters, 8 half-width kana;
//      big_word and whichwrap 32/64 merge classes (word_class_at).
#include "normal/motion.h"

#include <cstring>

#include "buffers/mark.h"
#include "core/records.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "normal/normal.h"
#include "platform/platform.h"
#include "storage/memline.h"

// Moves the cursor of current_window, or a Position, through Shift JIS text by characters, display
// columns, pages, words, sentences, paragraphs and matching brackets. Word, sentence, bracket and
// comment motions are built on pos_inc and pos_dec, whose STEP_ results tell a step inside a line
// from one that reaches a line end or the buffer's edge. Word motions step the live cursor, while
// the character, sentence, paragraph and match searches work on a copy, so a failed search leaves
// the cursor where it was. State is kept between calls: big_word must be set before word_class_at
// is used, the last character search is remembered for repeats, and a match is handed out through
// one static Position.
int32_t big_word;

static inline unsigned char byte_at(const char *s, int i) { return (unsigned char)s[i]; }

// Whether byte col of line is the second byte of a double-byte character
// (invariant 2).
static int second_byte_at(const char *line, int col)
{
    // For the bytes 'a' 0x82 0x82, column 2 has one lead-range byte before it, which is odd, so it
    // is a second byte. Column 3 has two, which form a whole character, so a new character starts
    // there.
    int j = col - 1;
    while (j >= 0 && mb_is_lead(byte_at(line, j)))
        j--;
    return ((col - 1 - j) & 1) != 0;
}

static int char_len_at(const char *line, int col)
{
    // A length of 0 becomes 1, so that loops adding this result to a column move on at each pass.
    int n = mb_char_len(line + col);
    return n ? n : 1;
}

static int last_char_col(const char *line)
{
    int len = (int)std::strlen(line);
    if (len == 0)
        return 0;
    // Starts at the last byte and backs up one if that byte is the second half of a character: 'a'
    // plus one double-byte character has length 3 and gives column 1.
    int col = len - 1;
    if (col > 0 && second_byte_at(line, col))
        col--;
    return col;
}

static const char *cursor_line_text()
{
    return ml_get_line(current_window->cursor.line);
}

/* ---- position stepping ---- */

int pos_inc(Position *pos)
{
    const char *line = ml_get_line(pos->line);
    // A line end is met in two steps, both reported as STEP_LINE_END. In "ab", a step from column
    // 1 lands on the terminating zero at column 2, and the next one goes to column 0 of the
    // following line. Callers tell the two apart by the column. At the end of the last line the
    // position is left unchanged.
    if (line[pos->col]) {
        pos->col += char_len_at(line, pos->col);
        return line[pos->col] ? STEP_IN_LINE : STEP_LINE_END;
    }
    if (pos->line >= current_buffer->line_count)
        return STEP_FAIL;
    pos->line++;
    pos->col = 0;
    return STEP_LINE_END;
}

int pos_inc_skip_eol(Position *pos)
{
    // A line end with a non-zero column means the position is on the terminating zero, so one more
    // step reaches the next line. On the last line that step fails and the position stays on the
    // zero. An empty line is still a stop, since its column is 0.
    int r = pos_inc(pos);
    if (r == STEP_LINE_END && pos->col != 0)
        r = pos_inc(pos);
    return r;
}

int pos_dec(Position *pos)
{
    if (pos->col > 0) {
        const char *line = ml_get_line(pos->line);
        // One byte back is the last byte of the previous character; a second step is needed when
        // that character is double-byte.
        pos->col--;
        if (pos->col > 0 && second_byte_at(line, pos->col))
            pos->col--;
        return STEP_IN_LINE;
    }
    if (pos->line <= 1)
        return STEP_FAIL;
    pos->line--;
    // Lands on the terminating zero of the previous line, not on its last character, mirroring
    // pos_inc.
    pos->col = (ColumnNumber)std::strlen(ml_get_line(pos->line));
    return STEP_LINE_END;
}

int pos_dec_skip_eol(Position *pos)
{
    // Moves from the terminating zero on to the last character. The second step cannot fail
    // because the column is above 0, and an empty line remains a stop.
    int r = pos_dec(pos);
    if (r == STEP_LINE_END && pos->col != 0)
        r = pos_dec(pos);
    return r;
}

int cursor_inc() { return pos_inc(&current_window->cursor); }
int cursor_dec() { return pos_dec(&current_window->cursor); }

int cursor_one_right()
{
    Window *w = current_window;
    const char *line = cursor_line_text();
    if (!line[w->cursor.col])
        return 0;
    int next = w->cursor.col + char_len_at(line, w->cursor.col);
    // Refuses to step onto the terminating zero, so the cursor stays on the last character
    // whatever the editor state.
    if (!line[next])
        return 0;
    w->cursor.col = next;
    w->wanted_col_stale = 1;
    return 1;
}

int cursor_one_left()
{
    Window *w = current_window;
    if (w->cursor.col == 0)
        return 0;
    // With the column above 0, pos_dec stays in the line, so copying the column alone is enough.
    Position p = w->cursor;
    pos_dec(&p);
    w->cursor.col = p.col;
    w->wanted_col_stale = 1;
    return 1;
}

void cursor_line_start(int skip_blanks)
{
    Window *w = current_window;
    w->cursor.col = 0;
    if (skip_blanks) {
        const char *line = cursor_line_text();
        // On a line of blanks only, this ends on the terminating zero; page_scroll clamps the
        // cursor afterwards for that reason.
        while (line[w->cursor.col] == ' ' || line[w->cursor.col] == '\t')
            w->cursor.col++;
    }
    w->wanted_col_stale = 1;
}

void cursor_first_nonblank() { cursor_line_start(1); }

/* ---- columns ---- */

// Cells of the character at col when it starts at display column vcol.
static int cells_at(const char *line, int col, int vcol)
{
    int c = byte_at(line, col);
    // A lead byte with nothing after it is not a full character and is measured as a single byte.
    if (mb_is_lead(c) && line[col + 1])
        return 2;
    return char_cells_tab(c, vcol, current_window->list, current_buffer->tabstop);
}

int motion_vcol(const char *line, int col)
{
    // Widths must be added from the line start because the width of a character may depend on the
    // column where it begins, which is why cells_at is given v.
    int v = 0;
    for (int i = 0; i < col && line[i]; i += char_len_at(line, i))
        v += cells_at(line, i, v);
    return v;
}

void cursor_to_vcol(int vcol)
{
    Window *w = current_window;
    const char *line = cursor_line_text();
    int col = 0, v = 0, last = 0;
    while (line[col]) {
        int width = cells_at(line, col, v);
        // Stops on the character that covers vcol, not just one that starts there. With
        // double-byte characters of 2 cells each, vcol 2 and vcol 3 both give byte column 2.
        if (v + width > vcol)
            break;
        v += width;
        last = col;
        col += char_len_at(line, col);
    }
    // vcol lies beyond the text: insert mode may stay on the terminating zero, other states go
    // back to the last character.
    if (!line[col] && !(editor_state & STATE_INSERT))
        col = col > 0 ? last_char_col(line) : 0;
    (void)last;
    w->cursor.col = col;
}

// The column may stay just past the last character when end_ok is set.
static void clamp_cursor(int end_ok)
{
    Window *w = current_window;
    // The line is brought into range first, because the column checks read that line's text.
    if (w->cursor.line < 1)
        w->cursor.line = 1;
    if (w->cursor.line > current_buffer->line_count)
        w->cursor.line = current_buffer->line_count;
    const char *line = cursor_line_text();
    int len = (int)std::strlen(line);
    if (w->cursor.col < 0)
        w->cursor.col = 0;
    if (end_ok && w->cursor.col >= len)
        w->cursor.col = len;
    else if (w->cursor.col >= len)
        w->cursor.col = last_char_col(line);
    else if (w->cursor.col > 0 && second_byte_at(line, w->cursor.col))
        w->cursor.col--;
}

void cursor_clamp()
{
    clamp_cursor(0);
}

void cursor_clamp_in_state()
{
    clamp_cursor((editor_state & STATE_INSERT) != 0);
}

static void wanted_col_update()
{
    Window *w = current_window;
    // Horizontal moves only mark the wanted column stale, and it is measured here when a vertical
    // move first needs it. Vertical moves leave it alone, so going from display column 10 through
    // a line of 3 cells to a long line returns to column 10.
    if (w->wanted_col_stale) {
        w->wanted_col = motion_vcol(cursor_line_text(), w->cursor.col);
        w->wanted_col_stale = 0;
    }
}

static int cursor_vertical(long n)
{
    Window *w = current_window;
    // Has to run before the line changes, since it measures the cursor in the line being left.
    wanted_col_update();
    long line = (long)w->cursor.line + n;
    if (line < 1)
        line = 1;
    if (line > current_buffer->line_count)
        line = current_buffer->line_count;
    w->cursor.line = (LineNumber)line;
    cursor_to_vcol(w->wanted_col);
    return 1;
}

int cursor_up(long n)
{
    if (n > 0 && current_window->cursor.line <= 1)
        return 0;
    return cursor_vertical(-n);
}

int cursor_down(long n)
{
    if (n > 0 && current_window->cursor.line >= current_buffer->line_count)
        return 0;
    return cursor_vertical(n);
}

/* ---- paging ---- */

// Screen rows line takes in w (consistent with a wrapping display).
static int line_rows(Window *w, LineNumber line)
{
    if (!w->wrap || screen_columns <= 0)
        return 1;
    // The line number display takes 8 columns of each row in this estimate.
    int cols = screen_columns - (w->number ? 8 : 0);
    if (cols <= 0)
        return 1;
    const char *text = ml_get_line(line);
    int v = motion_vcol(text, (int)std::strlen(text));
    if (w->list)
        v++;
    // Rounds up, and an empty line still takes one row. With 72 usable columns, 73 cells give (73
    // + 71) / 72 = 2 rows.
    int rows = v == 0 ? 1 : (v + cols - 1) / cols;
    return rows;
}

// First line below the window when top_line is shown first.
static LineNumber compute_bottom(Window *w)
{
    int used = 0;
    LineNumber l = w->top_line;
    while (l <= current_buffer->line_count) {
        int r = line_rows(w, l);
        // A line that fits only in part is not counted as shown. If the top line alone is taller
        // than the window, the result is top_line itself; if the rest of the buffer fits, it is
        // line_count + 1.
        if (used + r > w->height)
            break;
        used += r;
        l++;
    }
    return l;
}

int page_scroll(int dir, long count)
{
    Window *w = current_window;
    LineNumber last = current_buffer->line_count;
    if (last <= 1)
        return 0;
    for (; count > 0; count--) {
        w->bottom_line = compute_bottom(w);
        if (dir > 0) {
            if (w->top_line >= last - 1)
                return 0;
            if (w->bottom_line > last)
                w->top_line = last;
            else if (line_rows(w, w->bottom_line) < w->height - 2 && w->bottom_line - w->top_line > 3)
                w->top_line = w->bottom_line - 2;
            else
                w->top_line = w->bottom_line;
            w->cursor.line = w->top_line;
        } else {
            if (w->top_line <= 1)
                return 0;
            // i becomes the lowest line of the new page. It is usually one below the old top, to
            // give an overlap, but one above it when the old top line fills more than half the
            // window.
            LineNumber i = w->top_line;
            if (line_rows(w, i) > w->height / 2)
                i--;
            else if (i < last && line_rows(w, i) + line_rows(w, i + 1) < w->height / 2)
                i++;
            if (i < 1)
                i = 1;
            w->cursor.line = i;
            int used = 0;
            LineNumber l = i;
            while (l >= 1) {
                int r = line_rows(w, l);
                if (used + r > w->height)
                    break;
                used += r;
                l--;
            }
            if (l < 1) {
                w->top_line = 1;
            } else if (l < w->top_line - 2) {
                w->top_line = l + 2;
            } else {
                // The upward fill gained too little because of tall lines, so the top moves by
                // exactly one line to make sure the page still advances.
                w->top_line = w->top_line - 1;
                w->bottom_line = compute_bottom(w);
                w->cursor.line = w->bottom_line - 1 > w->top_line ? w->bottom_line - 1 : w->top_line;
            }
            if (w->top_line < 1)
                w->top_line = 1;
        }
    }
    w->bottom_line = compute_bottom(w);
    if (w->cursor.line > last)
        w->cursor.line = last;
    cursor_line_start(1);
    cursor_clamp();
    screen_redraw_later(REDRAW_VALID);
    return 1;
}

/* ---- words ---- */

int word_class_at(const char *p)
{
    int c = (unsigned char)p[0];
    // The terminating zero counts as blank, so a word ends at its line end and blank skipping
    // carries on into the next line.
    if (c == 0 || c == ' ' || c == '\t')
        return 0;
    int ww = opt_whichwrap;
    if (mb_is_lead(c) && p[1]) {
        int k = mb_word_class(c, (unsigned char)p[1]);
        // Without big_word the double-byte classes stay apart, so a change of class inside
        // unspaced text is a word boundary. With big_word, bit 64 merges them with ordinary words,
        // bit 32 merges them into class 4, and with neither bit class 6 alone stays separate.
        if (k <= 0 || !big_word)
            return k < 0 ? 2 : k; // the full-width space stays a blank
        if (ww & 64)
            return 1;
        if (ww & 32)
            return 4;
        return k == 6 ? 6 : 4;
    }
    if (mb_is_half_kana(c)) {
        if (big_word && (ww & 64))
            return 1;
        if (big_word && (ww & 32))
            return 4;
        return 8;
    }
    if (is_word_char(c))
        return 1;
    // With big_word, punctuation joins the word: "foo.bar" is one run of class 1, where otherwise
    // the dot is a run of class 2 between two words.
    return big_word ? 1 : 2;
}

static int class_at_cursor()
{
    const Window *w = current_window;
    return word_class_at(cursor_line_text() + w->cursor.col);
}

// Steps in dir while the class under the cursor is c; 1 when the buffer edge
// stopped it.
static int skip_class(int c, int dir)
{
    // Leaves the cursor one character beyond the run in direction dir, so callers that want the
    // run's edge must step back once. When the result is 1 the cursor stayed at the buffer edge
    // and needs no such step.
    while (class_at_cursor() == c)
        if ((dir > 0 ? cursor_inc() : cursor_dec()) == STEP_FAIL)
            return 1;
    return 0;
}

static int cursor_on_empty_line()
{
    return current_window->cursor.col == 0 && cursor_line_text()[0] == 0;
}

int word_forward(long count, int big, int stop)
{
    // Set here because word_class_at reads it; word_backward and word_end do the same.
    big_word = big;
    while (--count >= 0) {
        // stop affects only the last repetition: that one may end at the line end, while earlier
        // ones go on to the next line.
        int last = count == 0;
        int c = class_at_cursor();
        int i = cursor_inc();
        // Failure is reported only when a repetition cannot move at all. Reaching the buffer's end
        // later in a repetition returns 0 with the cursor on the final terminating zero.
        if (i == STEP_FAIL)
            return 1;
        if (i == STEP_LINE_END && last && stop)
            return 0;
        if (c != 0) {
            while (class_at_cursor() == c) {
                i = cursor_inc();
                if (i == STEP_FAIL || (i == STEP_LINE_END && last && stop))
                    return 0;
            }
        }
        while (class_at_cursor() == 0) {
            // An empty line counts as a word, so skipping blanks ends there.
            if (cursor_on_empty_line())
                break;
            i = cursor_inc();
            if (i == STEP_FAIL || (i == STEP_LINE_END && last && stop))
                return 0;
        }
    }
    return 0;
}

int word_backward(long count, int big)
{
    big_word = big;
    while (--count >= 0) {
        int c = class_at_cursor();
        if (cursor_dec() == STEP_FAIL)
            return 1;
        // The cursor was inside a word, so the target is that word's own start. Otherwise the loop
        // below first crosses blanks to the word before.
        if (c != 0 && class_at_cursor() == c) {
            if (skip_class(c, -1))
                return 0;
            // skip_class went one character too far, so step forward onto the word's first
            // character.
            cursor_inc();
            continue;
        }
        for (;;) {
            int k = class_at_cursor();
            if (k != 0) {
                if (skip_class(k, -1))
                    return 0;
                cursor_inc();
                break;
            }
            if (cursor_on_empty_line())
                break;
            if (cursor_dec() == STEP_FAIL)
                return 0;
        }
    }
    return 0;
}

int word_end(long count, int big, int stop)
{
    big_word = big;
    while (--count >= 0) {
        int c = class_at_cursor();
        if (cursor_inc() == STEP_FAIL)
            return 1;
        // Inside a word the target is its own end. On a word's last character, stop keeps the
        // first repetition there; otherwise blanks and the next word are crossed. In "ab cd" from
        // 'b', stop set stays on column 1 and stop clear reaches column 4.
        if (c != 0 && class_at_cursor() == c) {
            if (skip_class(c, 1))
                return 1;
        } else if (!stop || c == 0) {
            if (skip_class(0, 1))
                return 1;
            if (skip_class(class_at_cursor(), 1))
                return 1;
        }
        // The cursor is just past the word here, possibly on the terminating zero; one step back
        // puts it on the last character.
        cursor_dec();
        // Only the first repetition may stay in place, or larger counts would not advance.
        stop = 0;
    }
    return 0;
}

/* ---- character search ---- */

static int search_c1, search_c2, search_dir, search_till;

int char_search(int c, int c2, int dir, int till, long count)
{
    if (c) {
        search_c1 = c;
        search_c2 = mb_is_lead(c) ? c2 : 0;
        search_dir = dir;
        search_till = till;
    } else {
        if (!search_c1)
            return 0;
        // In a repeat, a non-zero dir means the reverse of the remembered direction, which itself
        // is not changed.
        dir = dir ? -search_dir : search_dir;
        till = search_till;
    }
    c = search_c1;
    c2 = search_c2;
    Window *w = current_window;
    const char *line = cursor_line_text();
    int len = (int)std::strlen(line);
    int col = w->cursor.col;
    for (; count > 0; count--) {
        for (;;) {
            if (dir > 0) {
                // Steps before comparing, so the character under the cursor is not a match.
                col += char_len_at(line, col);
                if (col >= len)
                    return 0;
            } else {
                if (col == 0)
                    return 0;
                col--;
                if (col > 0 && second_byte_at(line, col))
                    col--;
            }
            // Only first bytes of characters are compared, so a backslash (0x5C) is not found in
            // the second half of a double-byte character such as 0x83 0x5C.
            if (mb_is_lead(c) ? (byte_at(line, col) == c && byte_at(line, col + 1) == c2)
                              : byte_at(line, col) == c)
                break;
        }
    }
    // Stops one character short of the match, on the side the search came from.
    if (till) {
        if (dir > 0) {
            col--;
            if (col > 0 && second_byte_at(line, col))
                col--;
        } else {
            col += char_len_at(line, col);
        }
    }
    w->cursor.col = col;
    return 1;
}

/* ---- sentences ---- */

static int char_at(const Position *p) { return byte_at(ml_get_line(p->line), p->col); }

static int is_sentence_end_at(const Position *p)
{
    const char *s = ml_get_line(p->line) + p->col;
    int c = (unsigned char)*s;
    if (c == '.' || c == '!' || c == '?')
        return 1;
    return mb_is_lead(c) && s[1] && mb_is_sentence_end(s);
}

static int is_blank(int c) { return c == ' ' || c == '\t'; }

int sentence_move(int dir, long count)
{
    Position pos = current_window->cursor;
    // These steps skip the terminating zero of lines with text, so a zero met during the scan
    // belongs to an empty line.
    int (*step)(Position *) = dir > 0 ? pos_inc_skip_eol : pos_dec_skip_eol;
    int noskip = 0;
    while (count-- > 0) {
        Position was = pos;
        noskip = 0;
        int go_found = 0;
        if (char_at(&pos) == 0) {
            do
                if (step(&pos) == STEP_FAIL)
                    break;
            while (char_at(&pos) == 0);
            // Going forward, the first text after empty lines starts a sentence, so no sentence
            // end has to be searched for.
            if (dir > 0)
                go_found = 1;
        } else if (dir > 0 && pos.col == 0 && is_para_start(pos.line, 0, 0)) {
            if (pos.line == current_buffer->line_count)
                return 0;
            pos.line++;
            go_found = 1;
        } else if (dir < 0) {
            // Leaves the current character first, so that a cursor at a sentence start goes to the
            // sentence before.
            pos_dec_skip_eol(&pos);
        }
        if (!go_found) {
            // Back to the previous non-blank (and, backward, over the
            // punctuation that ends the sentence before).
            for (;;) {
                // Forward, this lets a cursor in the gap between sentences find the end just
                // before it. Backward, it passes that end so it is not found again: in "One. Two."
                // from column 5, it goes back to the 'e' at column 2, and the scan then runs to
                // column 0.
                int c = char_at(&pos);
                const char *s = ml_get_line(pos.line) + pos.col;
                int skip = is_blank(c) ||
                           (dir < 0 && c && (std::strchr(".!?)]\"'", c) ||
                                             (mb_is_lead(c) && s[1] && mb_is_sentence_end(s))));
                if (!skip || pos_dec_skip_eol(&pos) == STEP_FAIL)
                    break;
            }
            LineNumber start_line = pos.line;
            for (;;) {
                int c = char_at(&pos);
                if (c == 0 || (pos.col == 0 && is_para_start(pos.line, 0, 0))) {
                    // Going backward, an empty line or paragraph start above bounds the sentence,
                    // which therefore begins on the line after it.
                    if (dir < 0 && pos.line != start_line) {
                        pos.line++;
                        pos.col = 0;
                    }
                    break;
                }
                if (is_sentence_end_at(&pos)) {
                    // Punctuation ends a sentence only if, after any closing brackets or quotes, a
                    // line end, a blank or a double-byte character follows; the dot in "3.5" does
                    // not. The test of tc in the loop is needed because strchr also finds the
                    // terminating zero.
                    Position t = pos;
                    int r;
                    int tc;
                    do {
                        r = pos_inc(&t);
                        tc = r == STEP_FAIL ? -1 : char_at(&t);
                    } while (r != STEP_FAIL && tc && std::strchr(")}\"'", tc));
                    if (r == STEP_FAIL || tc == 0 || is_blank(tc) || mb_is_lead(tc)) {
                        pos = t;
                        if (char_at(&pos) == 0)
                            pos_inc(&pos);
                        break;
                    }
                }
                if (step(&pos) == STEP_FAIL) {
                    // count holds the repetitions still to do. With some left the whole motion
                    // fails; on the last one the buffer's edge is the result, and blanks there are
                    // not skipped.
                    if (count)
                        return 0;
                    noskip = 1;
                    break;
                }
            }
        }
        while (!noskip && is_blank(char_at(&pos)))
            if (pos_inc_skip_eol(&pos) == STEP_FAIL)
                break;
        if (pos.line == was.line && pos.col == was.col)
            break; // at the buffer's edge: further counts change nothing
    }
    // Set while the cursor is still at its old place, and only once the motion has succeeded.
    context_mark_set();
    current_window->cursor = pos;
    return 1;
}

/* ---- paragraphs and sections ---- */

// Whether text (after a '.') names a macro of option opt (pairs of characters).
static int is_macro_line(const char *opt, const char *text)
{
    if (!opt)
        return 0;
    for (; opt[0]; opt += 2) {
        // A one-letter macro may be padded with a space or end the option, and matches a space or
        // line end in the text: the pair "H " matches ".H" but not ".HX".
        if (opt[0] == text[0] &&
            (opt[1] == text[1] ||
             ((opt[1] == ' ' || opt[1] == 0) && (text[1] == ' ' || text[1] == 0))))
            return 1;
        // An option of odd length ends inside a pair; stepping on by two would pass its
        // terminating zero.
        if (!opt[1])
            break;
    }
    return 0;
}

int is_para_start(LineNumber line, int what, int both)
{
    const char *s = ml_get_line(line);
    // With what 0 the first test matches an empty line, since its first byte is the terminating
    // zero. Section macros count for any what, paragraph macros only when it is 0.
    if (byte_at(s, 0) == what || s[0] == '\f' || (both && s[0] == '}'))
        return 1;
    if (s[0] == '.' && (is_macro_line(opt_sections, s + 1) ||
                        (!what && is_macro_line(opt_paragraphs, s + 1))))
        return 1;
    return 0;
}

int paragraph_move(int dir, long count, int what, int both)
{
    LineNumber cur = current_window->cursor.line;
    LineNumber last = current_buffer->line_count;
    while (count-- > 0) {
        int did_skip = 0;
        for (int first = 1;; first = 0) {
            if (*ml_get_line(cur))
                did_skip = 1;
            if (!first && did_skip && is_para_start(cur, what, both))
                break;
            cur += dir;
            if (cur < 1 || cur > last) {
                // Running off the buffer fails while repetitions remain; on the last one the edge
                // line is the destination.
                if (count)
                    return 0;
                cur -= dir;
                break;
            }
        }
    }
    context_mark_set();
    if (both && *ml_get_line(cur) == '}' && cur < last)
        cur++;
    Window *w = current_window;
    w->cursor.line = cur;
    w->cursor.col = 0;
    // On the last line there is no following line to stop at, so the cursor goes to its last
    // character and the motion is made inclusive to let an operator take that character too.
    if (cur == last) {
        const char *s = ml_get_line(cur);
        if (*s) {
            w->cursor.col = last_char_col(s);
            motion_inclusive = 1;
        }
    }
    return 1;
}

/* ---- matching ---- */

static Position match_result;

// Opening brackets have even indexes and each partner is the neighbour: '}' is at 5, so its
// partner is '{' at 4.
static const char BRACKETS[] = "()[]{}<>";

static int line_ends_with_backslash(const char *s)
{
    size_t n = std::strlen(s);
    return n > 0 && s[n - 1] == '\\';
}

// Whether double-quoted strings are tracked in line: an odd number of
// unescaped double quotes (not in double-byte characters, not '"'), or a
// backslash continuation into or out of the line.
static int quotes_tracked(LineNumber line)
{
    const char *s = ml_get_line(line);
    if (line_ends_with_backslash(s))
        return 1;
    int count = 0;
    for (int i = 0; s[i]; i += char_len_at(s, i)) {
        if (s[i] != '"')
            continue;
        if (i > 0 && s[i - 1] == '\\')
            continue;
        if (i > 0 && s[i - 1] == '\'' && s[i + 1] == '\'')
            continue;
        count++;
    }
    if (count & 1)
        return 1;
    return line > 1 && line_ends_with_backslash(ml_get_line(line - 1));
}

static int bracket_scan(Position pos, int startc, int findc, int dir)
{
    // startc opens a nested pair and findc closes one; findc at level 0 is the match. In "(a(b)c)"
    // from column 0, the level rises at column 2, falls at column 4, and column 6 matches. The
    // starting position itself is not examined.
    int level = 0, in_string = 0;
    int track = quotes_tracked(pos.line);
    LineNumber cur_line = pos.line;
    for (;;) {
        int r = dir > 0 ? pos_inc(&pos) : pos_dec(&pos);
        if (r == STEP_FAIL)
            return 0;
        if (pos.line != cur_line) {
            cur_line = pos.line;
            // String state does not carry over to another line; each line decides afresh whether
            // quotes are tracked.
            in_string = 0;
            track = quotes_tracked(cur_line);
            // Polls for an interrupt on every sixteenth line number, so a long scan can be broken
            // off without checking at each line.
            if (cur_line % 16 == 0) {
                platform_break_check();
                if (interrupted)
                    return 0;
            }
        }
        const char *s = ml_get_line(pos.line);
        // Positions are on first bytes, so a second byte with the value of a bracket, which Shift
        // JIS allows, is not seen here.
        int c = byte_at(s, pos.col);
        if (c == 0)
            continue;
        if (track && c == '"' && (pos.col == 0 || s[pos.col - 1] != '\\')) {
            in_string = !in_string;
            continue;
        }
        if (in_string)
            continue;
        if (c == '\'') {
            // Character constants 'x' and '\x' are stepped over.
            if (dir > 0) {
                if (s[pos.col + 1] == '\\' && s[pos.col + 2] && s[pos.col + 3] == '\'')
                    pos.col += 3;
                else if (s[pos.col + 1] && s[pos.col + 2] == '\'')
                    pos.col += 2;
            } else {
                if (pos.col >= 3 && s[pos.col - 3] == '\'' && s[pos.col - 2] == '\\')
                    pos.col -= 3;
                else if (pos.col >= 2 && s[pos.col - 2] == '\'')
                    pos.col -= 2;
            }
            continue;
        }
        if (c == startc) {
            level++;
        } else if (c == findc) {
            if (level == 0) {
                match_result = pos;
                return 1;
            }
            level--;
        }
    }
}

static int directive_is(const char *s, const char *word)
{
    while (*s == ' ' || *s == '\t')
        s++;
    // Compares only a prefix, so "if" also accepts ifdef and ifndef, and "el" accepts both else
    // and elif.
    return std::strncmp(s, word, std::strlen(word)) == 0;
}

static int preproc_match(LineNumber line)
{
    const char *s = ml_get_line(line) + 1;
    int dir;
    if (directive_is(s, "if") || directive_is(s, "el"))
        dir = 1;
    else if (directive_is(s, "endif"))
        dir = -1;
    else
        return 0;
    // Set as soon as the line is known to be a conditional directive, even if no partner is found.
    motion_linewise = 1;
    int level = 0;
    for (LineNumber l = line + dir; l >= 1 && l <= current_buffer->line_count; l += dir) {
        const char *t = ml_get_line(l);
        if (t[0] != '#')
            continue;
        t++;
        // Forward, the next else, elif or endif of the same level matches, so repeated use walks
        // through the branches. Backward from endif, the else lines are ignored and the search
        // goes straight to the opening if.
        if (dir > 0) {
            if (directive_is(t, "if"))
                level++;
            else if (directive_is(t, "el") && level == 0)
                return match_result = {l, 0}, 1;
            else if (directive_is(t, "endif")) {
                if (level == 0)
                    return match_result = {l, 0}, 1;
                level--;
            }
        } else {
            if (directive_is(t, "endif"))
                level++;
            else if (directive_is(t, "if")) {
                if (level == 0)
                    return match_result = {l, 0}, 1;
                level--;
            }
        }
    }
    return 0;
}

// "/*" forward to "*/" (dir 1) or "*/" back to "/*" (dir -1); the result is
// the position of the '/'.
static int comment_match(Position pos, int dir)
{
    for (;;) {
        // Steps before testing, and takes the first delimiter found, as comments do not nest.
        int r = dir > 0 ? pos_inc(&pos) : pos_dec(&pos);
        if (r == STEP_FAIL)
            return 0;
        const char *s = ml_get_line(pos.line);
        if (dir > 0 && s[pos.col] == '*' && s[pos.col + 1] == '/') {
            match_result = {pos.line, pos.col + 1};
            return 1;
        }
        if (dir < 0 && s[pos.col] == '/' && s[pos.col + 1] == '*') {
            match_result = pos;
            return 1;
        }
    }
}

const Position *find_match(int c)
{
    Position pos = current_window->cursor;
    const char *s = ml_get_line(pos.line);
    int col = pos.col;
    if (c) {
        const char *b = std::strchr(BRACKETS, c);
        if (!b || !c)
            return nullptr;
        // A given c asks for the unmatched bracket c that encloses the cursor. For '(' the scan
        // goes backward and each ')' raises the level, so complete pairs on the way are skipped.
        int idx = (int)(b - BRACKETS);
        int opening = (idx & 1) == 0;
        int partner = opening ? BRACKETS[idx + 1] : BRACKETS[idx - 1];
        return bracket_scan(pos, partner, c, opening ? -1 : 1) ? &match_result : nullptr;
    }
    if ((s[col] == '/' && s[col + 1] == '*') || (s[col] == '*' && col > 0 && s[col - 1] == '/')) {
        Position start = {pos.line, s[col] == '/' ? col + 1 : col};
        return comment_match(start, 1) ? &match_result : nullptr;
    }
    if ((s[col] == '*' && s[col + 1] == '/') || (s[col] == '/' && col > 0 && s[col - 1] == '*')) {
        Position start = {pos.line, s[col] == '*' ? col : col - 1};
        return comment_match(start, -1) ? &match_result : nullptr;
    }
    // In column 0 the directive takes precedence over brackets in the line; farther right, it is
    // tried only when no bracket follows the cursor.
    if (s[0] == '#' && col == 0)
        return preproc_match(pos.line) ? &match_result : nullptr;
    // Uses the first bracket at or after the cursor. If that one has no partner the search fails,
    // without trying later brackets.
    for (int i = col; s[i]; i += char_len_at(s, i)) {
        if (mb_is_lead(byte_at(s, i)) && s[i + 1])
            continue;
        const char *b = std::strchr(BRACKETS, s[i]);
        if (!b)
            continue;
        int idx = (int)(b - BRACKETS);
        int opening = (idx & 1) == 0;
        int partner = opening ? BRACKETS[idx + 1] : BRACKETS[idx - 1];
        Position at = {pos.line, i};
        return bracket_scan(at, s[i], partner, opening ? 1 : -1) ? &match_result : nullptr;
    }
    if (s[0] == '#')
        return preproc_match(pos.line) ? &match_result : nullptr;
    return nullptr;
}
