// Insert and replace mode: the key loop, line breaking at textwidth with
// the Japanese line-breaking rules, indenting keys, backspacing, literal
// input, register insertion, counts and CTRL-O.
//
// State:
//   insert_start_pos  where typing began (backspace limit below backspace=2)
//   arrow_used        a cursor key ended the current piece of typing; the
//                     next change starts a new one ("1i" in the redo buffer)
//   replace stack     in Replace mode, the line as it was before each typed
//                     character or line break, so that backspace restores it
// Every multi-character backspace (CTRL-W, CTRL-U) rebuilds the line once.
#include "normal/insert.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/undo.h"


enum {
    C_A = 1, C_B = 2, C_C = 3, C_D = 4, C_E = 5, C_H = 8, C_TAB = 9, C_LF = 10, C_L = 12,
    C_CR = 13, C_N = 14, C_O = 15, C_P = 16, C_R = 18, C_S = 19, C_T = 20, C_U = 21, C_V = 22,
    C_W = 23, C_Y = 25, C_ESC = 27, C_DEL = 127
};
enum {
    K_CUR_UP = 0x141, K_CUR_DOWN = 0x142, K_CUR_LEFT = 0x143, K_CUR_RIGHT = 0x144,
    K_CUR_S_UP = 0x145, K_CUR_S_DOWN = 0x146, K_CUR_S_LEFT = 0x147, K_CUR_S_RIGHT = 0x148
};

static Position insert_start_pos;
static int arrow_used;
static char *last_inserted_text;
static size_t last_inserted_offset;
static LineNumber resume_line;
static int resume_at_eol;
static int pending_key = -1;
static size_t piece_offset;   // where the text of the current piece begins in the redo buffer

struct ReplaceSave {
    LineNumber line;
    ColumnNumber col;   // cursor before the change
    std::string text;   // the line before the change
    int newline;        // a line break: text is the line before it was split
};
static std::vector<ReplaceSave> replace_stack;

static int blank(int c) { return c == ' ' || c == '\t'; }
static int replacing() { return editor_state == STATE_REPLACE; }
static Window *win() { return current_window; }
static const char *cur_text() { return ml_get_line(win()->cursor.line); }

static int first_nonblank(const char *s)
{
    int i = 0;
    while (blank((unsigned char)s[i]))
        i++;
    return i;
}

static void clear_indent_flags()
{
    indent_from_ai = si_indent_added = si_can_back = 0;
}

/* ---- last inserted text ---- */

const char *insert_last_inserted()
{
    return last_inserted_text ? last_inserted_text + last_inserted_offset : nullptr;
}

static int insert_last_text_body(int cmd, long count, int strip_esc)
{
    const char *t = insert_last_inserted();
    if (!t) {
        msg_error("No inserted text yet");
        return 0;
    }
    std::string s = t;
    if (strip_esc && !s.empty() && s.back() == C_ESC)
        s.pop_back();
    if (cmd)
        stuff_char(cmd);
    for (long i = 0; i < count; i++)
        stuff_keys(s.c_str());
    return 1;
}

// The copy of the text may fail to grow: then nothing is stuffed.
int insert_last_text(int cmd, long count, int strip_esc)
{
    return memory_guard(0, [&] { return insert_last_text_body(cmd, count, strip_esc); });
}

/* ---- pieces of typing ---- */

static void insert_finish_piece();

void insert_cursor_moved()
{
    if (arrow_used)
        return;
    redo_append_char(C_ESC);
    arrow_used = 1;
    insert_finish_piece();
}

static void insert_resume_typing()
{
    if (!arrow_used)
        return;
    undo_sync();
    undo_save_cursor_line();
    insert_start_pos = win()->cursor;
    redo_clear();
    redo_append_number(1);
    redo_append_char('i');
    arrow_used = 0;
    replace_stack.clear();
    char *r = redo_get_text();
    piece_offset = r ? std::strlen(r) : 0;
    std::free(r);
}

/* ---- line breaking ---- */

static int break_width()
{
    Buffer *b = current_buffer;
    if (b->textwidth > 0)
        return b->textwidth;
    if (b->wrapmargin > 0) {
        int w = screen_columns - b->wrapmargin;
        return w > 0 ? w : 0;
    }
    return 0;
}

static int no_start(const char *p)
{
    if (mb_char_len(p) == 2)
        return mb_no_break_double((unsigned char)p[0], (unsigned char)p[1], 1);
    return *p && sb_no_break_single((unsigned char)*p, 1);
}

static int no_end(const char *p)
{
    if (mb_char_len(p) == 2)
        return mb_no_break_double((unsigned char)p[0], (unsigned char)p[1], 0);
    return *p && sb_no_break_single((unsigned char)*p, 0);
}

// One break of the cursor line for character c about to be typed (0 when
// formatting); 0 when no break was made.
static int break_line_once_body(int c, int c2)
{
    Window *w = win();
    std::string t = cur_text();
    int width = break_width();
    int cur = w->cursor.col > (int)t.size() ? (int)t.size() : w->cursor.col;
    if (!width || motion_vcol(t.c_str(), cur) < width)
        return 0;
    // character starts up to the cursor
    std::vector<int> starts;
    for (int i = 0; i < cur;) {
        starts.push_back(i);
        int l = mb_char_len(t.c_str() + i);
        i += l ? l : 1;
    }
    starts.push_back(cur);
    int ind = first_nonblank(t.c_str());
    int limit = 0;
    for (int s : starts) {
        if (motion_vcol(t.c_str(), s) > width)
            break;
        limit = s;
    }
    // scan back for a break position: never in column 0 or inside the indent,
    // so that a line without a legal break is left alone
    int brk = -1, k = -1;
    for (int i = (int)starts.size() - 1; i >= 1; i--) {
        int p = starts[i], q = starts[i - 1];
        if (p <= ind)
            break;
        if (p > limit)
            continue;
        const char *at = t.c_str() + p, *before = t.c_str() + q;
        int bl = mb_char_len(before);
        int ok = 0;
        if (p < cur && blank((unsigned char)*at) && !blank((unsigned char)*before))
            ok = 1;
        else if (bl == 2)
            ok = 1;
        else if (!blank((unsigned char)*before) && (p < cur ? mb_char_len(at) == 2
                                                             : c2 && mb_is_lead(c)))
            ok = 1;
        if (ok) {
            brk = p;
            k = i;
            break;
        }
    }
    if (brk < 0)
        return 0;
    char cbuf[3] = {(char)c, (char)c2, 0};
    if (brk == cur) {
        if (c == 0 || no_start(cbuf))
            return 0;
    } else if (no_start(t.c_str() + brk) && !blank((unsigned char)t[brk])) {
        k++;
        brk = starts[k];
    }
    if (k >= 1 && brk > ind) {
        const char *before = t.c_str() + starts[k - 1];
        int dbl = mb_char_len(before) == 2;
        if (no_end(before) && ((dbl && (brk == limit || !current_buffer->autoindent)) ||
                               (!dbl && brk == limit))) {
            k--;
            brk = starts[k];
        }
    }
    if (brk <= ind || brk <= 0)
        return 0;
    // split: the blanks at the break go, the cursor keeps its place in the
    // moved text
    int skip = 0;
    while (brk + skip < (int)t.size() && blank((unsigned char)t[brk + skip]))
        skip++;
    int rel = cur - (brk + skip);
    if (rel < 0)
        rel = 0;
    int head = brk;
    while (head > ind && blank((unsigned char)t[head - 1]))
        head--;
    std::string nt = t.substr(0, head) + t.substr((size_t)(brk + skip));
    if (!undo_save_cursor_line())
        return 0;
    ml_set_line(w->cursor.line, (char *)nt.c_str(), 1);
    w->cursor.col = head;
    if (!open_new_line(1, 1, 0))
        return 0;
    w->cursor.col += rel;
    w->wanted_col_stale = 1;
    screen_redraw_later(REDRAW_CURSOR_UPDATE);
    return 1;
}

// The line texts are containers: when they cannot grow no break is made.
static int break_line_once(int c, int c2)
{
    return memory_guard(0, [&] { return break_line_once_body(c, c2); });
}

static void break_lines(int c, int c2)
{
    // each break moves text to a new, shorter line; the guard in
    // break_line_once (never at or before the indent) ends the loop
    for (int n = 0; n < 100000 && break_line_once(c, c2); n++) {
    }
}

void insert_format_line() { break_lines(0, 0); }

static void append_redo_text(int c, int c2)
{
    char s[3] = {(char)c, (char)c2, 0};
    redo_append_text(s);
}

static void insert_char_body(int c, int c2)
{
    insert_resume_typing();
    const char *t = cur_text();
    int under = t[win()->cursor.col] != 0;
    if ((c == 0 || !blank(c)) && !(replacing() && under))
        break_lines(c, c2);
    clear_indent_flags();
    if (c == 0)
        return;
    if (replacing())
        replace_stack.push_back({win()->cursor.line, win()->cursor.col, cur_text(), 0});
    cursor_insert_char(c, mb_is_lead(c) ? c2 : 0);
    append_redo_text(c, mb_is_lead(c) ? c2 : 0);
    screen_update_line();
}

// The replace stack may fail to grow: the character is then not typed.
static void insert_char(int c, int c2)
{
    memory_guard_void([&] { insert_char_body(c, c2); });
}

/* ---- literal ---- */

int read_literal(int *next, int *second)
{
    int saved = editor_state;
    editor_state = STATE_CHAR_ARG;
    *next = -1;
    *second = 0;
    int code = 0, digits = 0, result = -1;
    for (;;) {
        int k = ta_get_key();
        if (interrupted) {
            result = C_C;
            break;
        }
        if (k >= '0' && k <= '9' && digits < 3) {
            code = code * 10 + (k - '0');
            if (++digits == 3) {
                result = code;
                break;
            }
            continue;
        }
        if (digits) {
            result = code;
            *next = k;
            break;
        }
        if (k == K_NUL) {
            result = C_LF;
        } else if (k == K_TEXT_A0) {
            result = 0xA0;
        } else {
            result = k;
            if (k < 256 && mb_is_lead(k))
                *second = ta_get_key();
        }
        break;
    }
    if (digits) {
        if (result == 0)
            result = C_LF;
        if (result >= 256)
            result %= 128;
    }
    editor_state = saved;
    interrupted = 0;
    return result;
}

/* ---- backspace ---- */

enum { BS_CHAR, BS_WORD, BS_LINE };

static void backspace_body(int mode, int key)
{
    Buffer *b = current_buffer;
    Window *w = win();
    Position &c = w->cursor;
    if ((b->tree_flags & TREE_EMPTY) || (!opt_revins && c.line == 1 && c.col == 0)) {
        ring_bell();
        return;
    }
    if (opt_backspace < 2 &&
        (arrow_used || (c.line == insert_start_pos.line && c.col <= insert_start_pos.col) ||
         (opt_backspace == 0 && c.col == 0))) {
        ring_bell();
        return;
    }
    insert_resume_typing();
    if (c.col == 0) {
        LineNumber line = c.line;
        if (replacing()) {
            if (replace_stack.empty() || !replace_stack.back().newline ||
                replace_stack.back().line != line - 1) {
                cursor_one_left();
                return;
            }
            ReplaceSave s = std::move(replace_stack.back());   // no copy: nothing to allocate
            replace_stack.pop_back();
            if (!undo_save(line - 2, line + 1))
                return;
            c.line = line;
            delete_lines(1, 1, 0);
            ml_set_line(line - 1, (char *)s.text.c_str(), 1);
            c = {line - 1, s.col};
        } else {
            if (!undo_save(line - 2, line + 1))
                return;
            if (insert_start_pos.line == line)
                insert_start_pos = {line - 1, 0};
            c.line = line - 1;
            int len = (int)std::strlen(cur_text());
            join_two_lines(0, 1);
            c.col = len;
        }
        screen_redraw_later(REDRAW_VALID_TO_CURSOR);
    } else {
        std::string t = cur_text();
        int col = c.col > (int)t.size() ? (int)t.size() : c.col;
        int lim = (opt_backspace < 2 && c.line == insert_start_pos.line) ? insert_start_pos.col : 0;
        auto prev = [&](int p) {
            Position q = {c.line, p};
            pos_dec(&q);
            return q.col;
        };
        int target = col;
        if (mode == BS_CHAR) {
            target = prev(col);
        } else if (mode == BS_LINE) {
            int fnb = first_nonblank(t.c_str());
            target = (b->autoindent && col > fnb) ? fnb : 0;
        } else {
            while (target > lim && blank((unsigned char)t[prev(target)]))
                target = prev(target);
            if (target > lim) {
                int cls = is_word_char((unsigned char)t[prev(target)]) != 0;
                while (target > lim && !blank((unsigned char)t[prev(target)]) &&
                       (is_word_char((unsigned char)t[prev(target)]) != 0) == cls)
                    target = prev(target);
            }
        }
        if (target < lim)
            target = lim;
        if (replacing()) {
            // restore the line as it was before the characters typed since
            const std::string *restore = nullptr;
            while (!replace_stack.empty() && replace_stack.back().line == c.line &&
                   !replace_stack.back().newline && replace_stack.back().col >= target) {
                static std::string keep;
                keep = std::move(replace_stack.back().text);
                restore = &keep;
                replace_stack.pop_back();
            }
            if (restore)
                ml_set_line(c.line, (char *)restore->c_str(), 1);
            c.col = target;
        } else if (target < col) {
            t.erase((size_t)target, (size_t)(col - target));
            ml_set_line(c.line, (char *)t.c_str(), 1);
            c.col = target;
            buffer_changed();
        }
        screen_update_line();
    }
    si_indent_added = si_can_back = 0;
    if (c.col < 2)
        indent_from_ai = 0;
    redo_append_char(key);
}

// The replace stack and the line copy may fail to grow: nothing is deleted.
static void backspace(int mode, int key)
{
    memory_guard_void([&] { backspace_body(mode, key); });
}

/* ---- indent keys ---- */

static void shift_indent_body(int right, int prev_key)
{
    Window *w = win();
    insert_resume_typing();
    redo_append_char(right ? C_T : C_D);
    const char *t = cur_text();
    int col = w->cursor.col;
    if (!right && (prev_key == '0' || prev_key == '^') && col > 0 && t[col - 1] == prev_key) {
        std::string s = t;
        s.erase((size_t)col - 1, 1);
        ml_set_line(w->cursor.line, (char *)s.c_str(), 1);
        w->cursor.col = --col;
        int rel = col - first_nonblank(s.c_str());
        if (prev_key == '^')
            indent_to_restore = indent_get();
        indent_set(0, 1);
        w->cursor.col = rel > 0 ? w->cursor.col + rel : w->cursor.col;
    } else {
        int rel = col - first_nonblank(t);
        int i = indent_get();
        int sw = current_buffer->shiftwidth > 0 ? current_buffer->shiftwidth : 8;
        if (right)
            i = (i / sw + 1) * sw;
        else
            i = i % sw ? i / sw * sw : (i - sw < 0 ? 0 : i - sw);
        indent_set(i, 1);
        if (rel > 0)
            w->cursor.col += rel;
    }
    clear_indent_flags();
    screen_update_line();
}

// The line copy may fail to grow: the indent stays.
static void shift_indent(int right, int prev_key)
{
    memory_guard_void([&] { shift_indent_body(right, prev_key); });
}

/* ---- keyword completion ---- */

// One CTRL-N/CTRL-P cycle: the prefix before the cursor, where the last match
// was, the first match of the cycle and the words inserted.
struct Completion {
    int active;
    std::string prefix;
    Position own;        // start of the word being completed (never a match)
    Position last;       // position of the last match (search continues there)
    Position first;      // first match of the cycle; line 0 none yet
    std::string word;    // inserted last
    std::string before;  // inserted before that
};
static Completion comp;

static int comp_word_char(const char *p)
{
    return mb_char_len(p) == 2 || (*p && is_word_char((unsigned char)*p));
}

// Word starts of line l that begin with the prefix (an identifier letter
// when there is none).
static std::vector<int> comp_matches(LineNumber l)
{
    std::vector<int> out;
    const char *t = ml_get_line(l);
    int prev_word = 0;
    for (int i = 0; t[i];) {
        int len = mb_char_len(t + i);
        int wc = comp_word_char(t + i);
        if (wc && !prev_word) {
            if (comp.prefix.empty() ? (std::isalpha((unsigned char)t[i]) || t[i] == '_')
                                    : std::strncmp(t + i, comp.prefix.c_str(), comp.prefix.size()) == 0)
                if (!(l == comp.own.line && i == comp.own.col))
                    out.push_back(i);
        }
        prev_word = wc;
        i += len;
    }
    return out;
}

// Next match from comp.last in direction dir, wrapping at the buffer ends;
// 0 when there is none.
static int comp_search(int dir, Position *found)
{
    LineNumber n = current_buffer->line_count;
    Position from = comp.last;
    for (LineNumber k = 0; k <= n; k++) {
        LineNumber l = from.line + dir * k;
        while (l > n)
            l -= n;
        while (l < 1)
            l += n;
        std::vector<int> m = comp_matches(l);
        if (dir > 0) {
            for (int c : m)
                if (k > 0 || c > from.col) {
                    *found = {l, c};
                    return 1;
                }
        } else {
            for (size_t i = m.size(); i-- > 0;)
                if (k > 0 || m[i] < from.col) {
                    *found = {l, m[i]};
                    return 1;
                }
        }
    }
    return 0;
}

static void complete_word_body(int dir)
{
    Window *w = win();
    insert_resume_typing();
    if (!comp.active) {
        const char *t = cur_text();
        int col = w->cursor.col, start = -1;
        // the run of word characters before the cursor
        for (int i = 0; i < col;) {
            int len = mb_char_len(t + i);
            if (!comp_word_char(t + i))
                start = -1;
            else if (start < 0)
                start = i;
            i += len ? len : 1;
        }
        if (start < 0)
            start = col;
        comp = Completion{};
        comp.active = 1;
        comp.prefix.assign(t + start, (size_t)(col - start));
        comp.own = {w->cursor.line, start};
        comp.last = comp.own;
    } else if (!comp.word.empty()) {
        // remove the word inserted last
        std::string t = cur_text();
        int col = w->cursor.col - (int)comp.word.size();
        t.erase((size_t)col, comp.word.size());
        ml_set_line(w->cursor.line, (char *)t.c_str(), 1);
        w->cursor.col = col;
        comp.before = std::move(comp.word);
        comp.word.clear();
    }
    for (;;) {
        Position p;
        if (!comp_search(dir, &p))
            return;
        comp.last = p;
        const char *t = ml_get_line(p.line);
        int from = p.col + (int)comp.prefix.size();
        int to = from;
        while (t[to] && comp_word_char(t + to))
            to += mb_char_len(t + to);
        std::string cand(t + from, (size_t)(to - from));
        if (comp.first.line == p.line && comp.first.col == p.col) {
            msg_error(cand.empty() ? "Exact match only" : "No other matches");
            comp.active = 0;
            return;
        }
        if (!comp.first.line)
            comp.first = p;
        if (cand.empty() || cand == comp.before)
            continue;
        cursor_insert_text(cand.c_str());
        comp.word = std::move(cand);   // no copy once the text is in
        screen_update_line();
        return;
    }
}

// The completion texts may fail to grow: nothing is completed.
static void complete_word(int dir)
{
    memory_guard_void([&] { complete_word_body(dir); });
}

/* ---- ending ---- */

// Ends a piece of typing: records it as the last inserted text.
static void insert_finish_piece()
{
    char *r = redo_get_text();
    if (r && !redo_blocked) {
        std::free(last_inserted_text);
        last_inserted_text = r;
        last_inserted_offset = piece_offset <= std::strlen(r) ? piece_offset : 0;
    } else {
        std::free(r);
    }
    current_buffer->change_end = win()->cursor;
}

static void insert_end(int after_ctrl_o)
{
    Window *w = win();
    insert_finish_piece();
    if (indent_from_ai && !arrow_used) {
        const char *t = cur_text();
        if (*t && t[first_nonblank(t)] == 0) {
            ml_set_line(w->cursor.line, (char *)"", 1);
            w->cursor.col = 0;
        }
    }
    clear_indent_flags();
    if (!after_ctrl_o)
        w->wanted_col_stale = 1;
    if (!opt_revins) {
        const char *t = cur_text();
        int at_end = t[w->cursor.col] == 0;
        if (w->cursor.col > 0 && (!after_ctrl_o || at_end))
            cursor_one_left();
    }
    replace_filler = 0;
    replace_stack.clear();
    editor_state = STATE_NORMAL;
    if (rec_active)
        msg_show("recording");
    else if (opt_showmode)
        msg_show("");
}

/* ---- repeating for a count ---- */

// The text typed in this insert (after its count and command letter), when
// typing it again would put exactly these bytes in: printable characters and
// line breaks only, and no option that reacts to typing (line breaking,
// indenting, abbreviations, tab expansion, replace or reverse insert).
static int plain_repeat_text(std::string *text, int *open_line)
{
    char *r = redo_get_text();
    if (!r)
        return 0;
    std::string keys = r;
    std::free(r);
    size_t i = 0;
    while (i < keys.size() && std::isdigit((unsigned char)keys[i]))
        i++;
    if (i >= keys.size() || !std::strchr("aAiIoO", keys[i]))
        return 0;
    *open_line = keys[i] == 'o' || keys[i] == 'O';
    if (keys.empty() || (unsigned char)keys.back() != C_ESC)
        return 0;
    std::string typed = keys.substr(i + 1, keys.size() - i - 2);
    Buffer *b = current_buffer;
    if (replacing() || opt_revins || break_width() > 0 || !no_abbreviations)
        return 0;
    int breaks = *open_line;
    text->clear();
    for (size_t k = 0; k < typed.size(); k++) {
        unsigned char c = (unsigned char)typed[k];
        if (c == C_V && k + 1 < typed.size()) {
            // CTRL-V and a character that is not a digit: that character
            // (both bytes of a pair); a literal line feed would read as a break
            unsigned char l = (unsigned char)typed[k + 1];
            if (std::isdigit(l) || l == '\n' || l == K_SPECIAL)
                return 0;
            size_t n = mb_is_lead(l) && k + 2 < typed.size() ? 2 : 1;
            text->append(typed, k + 1, n);
            k += n;
            continue;
        }
        if (c == '\n')
            breaks = 1;
        else if (c == C_TAB ? (b->expandtab || opt_smarttab) : (c < ' ' || c == 0x7F || c == K_SPECIAL))
            return 0;
        text->push_back((char)c);
    }
    return !(breaks && (b->autoindent || b->smartindent));
}

// Inserts the text of this insert `times` more times in one change, as typing
// it again would (a count on o/O also opens a line each time). 0 when the
// text is not plain (see above) and must be typed again instead.
static int repeat_at_once_body(long times)
{
    std::string piece;
    int open_line;
    if (!plain_repeat_text(&piece, &open_line))
        return 0;
    if (open_line)
        piece.insert(piece.begin(), '\n');
    if (piece.empty())
        return 1;
    if (!edit_length_ok((size_t)times > EDIT_LINE_MAX / piece.size() ? (size_t)EDIT_LINE_MAX + 1
                                                                       : piece.size() * (size_t)times))
        return 1; // refused: "Out of memory!" was shown, the first copy stays
    Window *w = win();
    std::string line = cur_text();
    size_t col = (size_t)w->cursor.col < line.size() ? (size_t)w->cursor.col : line.size();
    std::string all;
    all.reserve(col + piece.size() * (size_t)times);
    all.assign(line, 0, col);
    for (long n = 0; n < times; n++)
        all += piece;
    size_t last_break = all.rfind('\n');
    size_t end_col = last_break == std::string::npos ? all.size() : all.size() - last_break - 1;
    all.append(line, col, std::string::npos);
    // No saving for undo here: the lines this insert changes were saved when
    // it began, and the copies belong to the same change (one "u" removes
    // the whole insert, as when they are typed again).
    LineNumber at = w->cursor.line;
    long added = 0;
    size_t from = 0;
    for (;;) {
        size_t nl = all.find('\n', from);
        if (nl != std::string::npos)
            all[nl] = '\0';        // the line ends there: nothing allocated once lines change
        char *part = &all[from];
        if (from == 0)
            ml_set_line(at, part, 1);
        else if (ml_insert_line(at + added, part, 0, 0))
            added++;
        else
            break;
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    if (added)
        marks_adjust(at + 1, INT32_MAX, added);
    w->cursor.line = at + added;
    w->cursor.col = (ColumnNumber)end_col;
    buffer_changed();
    screen_redraw_later(REDRAW_NOT_VALID);
    return 1;
}

// The texts may fail to grow before a line changes: the first copy stays.
static int repeat_at_once(long times)
{
    return memory_guard(1, [&] { return repeat_at_once_body(times); });
}

/* ---- the loop ---- */

static int next_key(int *second)
{
    *second = 0;
    int k;
    if (pending_key >= 0) {
        k = pending_key;
        pending_key = -1;
    } else {
        k = ta_get_key();
    }
    if (k < 256 && mb_is_lead(k)) {
        *second = ta_get_key();
        if (*second < 0x40 || *second >= 0x100) {
            // no second byte of a pair: the lead byte goes in alone and the
            // key is read for itself (a control key is never swallowed)
            pending_key = *second;
            *second = 0;
        }
    }
    return k;
}

static void refresh_screen()
{
    if (ta_peek_key() || !stuff_is_empty())
        return;
    cursor_update();
    if (pending_redraw)
        screen_update(pending_redraw);
    ruler_draw_current(0);
    cursor_to_window();
    cursor_show();
}

static int insert_abbr_check(int c)
{
    if (opt_paste || no_abbreviations)
        return 0;
    Window *w = win();
    int min = w->cursor.line == insert_start_pos.line ? insert_start_pos.col : 0;
    return abbr_check(c, cur_text(), w->cursor.col, min);
}

// Inserts the character of the line below (dir 1) or above at the cursor's
// display column.
static void copy_from_line_body(int dir)
{
    Window *w = win();
    LineNumber l = w->cursor.line + dir;
    if (l < 1 || l > current_buffer->line_count) {
        ring_bell();
        return;
    }
    int vcol = motion_vcol(cur_text(), w->cursor.col);
    std::string t = ml_get_line(l);
    int ts = current_buffer->tabstop > 0 ? current_buffer->tabstop : 8;
    int v = 0;
    size_t p = 0;
    while (p < t.size()) {
        int len = mb_char_len(t.c_str() + p);
        int cells = len == 2 ? 2 : char_cells_tab((unsigned char)t[p], v, 0, ts);
        if (v + cells > vcol)
            break;
        v += cells;
        p += (size_t)len;
    }
    if (p >= t.size()) {
        ring_bell();
        return;
    }
    int c = (unsigned char)t[p];
    insert_char(c, mb_char_len(t.c_str() + p) == 2 ? (unsigned char)t[p + 1] : 0);
}

// The line copy may fail to grow: nothing is copied.
static void copy_from_line(int dir)
{
    memory_guard_void([&] { copy_from_line_body(dir); });
}

static void new_line_key_body()
{
    Window *w = win();
    insert_resume_typing();
    if (!undo_save_cursor_line())
        return;
    std::string before = cur_text();
    if (replacing())
        replace_stack.reserve(replace_stack.size() + 1);   // the push below cannot throw
    if (replacing() && before[(size_t)w->cursor.col < before.size() ? w->cursor.col : before.size()]) {
        // the character under the cursor goes; backspace puts it back
        std::string t = before;
        int len = mb_char_len(t.c_str() + w->cursor.col);
        t.erase((size_t)w->cursor.col, (size_t)len);
        ml_set_line(w->cursor.line, (char *)t.c_str(), 1);
    }
    if (replacing())
        replace_stack.push_back({w->cursor.line, w->cursor.col, std::move(before), 1});
    if (current_buffer->autoindent || current_buffer->smartindent) {
        std::string t = cur_text();
        size_t e = (size_t)w->cursor.col, k = e;
        while (k < t.size() && blank((unsigned char)t[k]))
            k++;
        if (k > e) {
            t.erase(e, k - e);
            ml_set_line(w->cursor.line, (char *)t.c_str(), 1);
        }
    }
    redo_append_char(C_LF);
    if (!open_new_line(1, 1, 1))
        return;
    screen_redraw_later(REDRAW_VALID_TO_CURSOR);
}

// The replace stack may fail to grow: no line is opened.
static void new_line_key()
{
    memory_guard_void([&] { new_line_key_body(); });
}

static void cursor_key(int k)
{
    Window *w = win();
    int ok = 1;
    insert_cursor_moved();
    switch (k) {
    case K_CUR_UP: ok = cursor_up(1); break;
    case K_CUR_DOWN: ok = cursor_down(1); break;
    case K_CUR_S_UP: ok = page_scroll(-1, 1); break;
    case K_CUR_S_DOWN: ok = page_scroll(1, 1); break;
    case K_CUR_LEFT:
        if (w->cursor.col > 0) {
            cursor_one_left();
        } else if ((opt_whichwrap & 16) && w->cursor.line > 1) {
            w->cursor.line--;
            w->cursor.col = (ColumnNumber)std::strlen(cur_text());
            w->wanted_col = WANTED_COL_END;
            w->wanted_col_stale = 0;
        } else {
            ok = 0;
        }
        break;
    case K_CUR_RIGHT:
        if (cur_text()[w->cursor.col]) {
            w->cursor.col += mb_char_len(cur_text() + w->cursor.col);
        } else if ((opt_whichwrap & 16) && w->cursor.line < current_buffer->line_count) {
            w->cursor = {w->cursor.line + 1, 0};
        } else {
            ok = 0;
        }
        w->wanted_col_stale = 1;
        break;
    case K_CUR_S_LEFT: ok = !word_backward(1, 0); break;
    case K_CUR_S_RIGHT: ok = !word_forward(1, 0, 0); break;
    }
    if (!ok)
        ring_bell();
    replace_stack.clear();
}

static void insert_mode(long count)
{
    Window *w = win();
    int after_ctrl_o = 0;
    if (insert_restart_command) {
        insert_restart_command = 0;
        arrow_used = 1;
        if (w->cursor.line == resume_line && resume_at_eol)
            w->cursor.col = (ColumnNumber)std::strlen(cur_text());
    } else {
        arrow_used = 0;
        const char *m = current_buffer->jinsertmode;
        if (current_buffer->fepctrl && m) {
            if (*m == 'A' || *m == 'a')
                ime_close();
            else if (*m == 'J' || *m == 'j')
                ime_open();
        }
    }
    char *r = redo_get_text();
    if (!redo_blocked)
        piece_offset = r ? std::strlen(r) : 0;
    std::free(r);
    replace_stack.clear();
    int blocked_here = 0;
    int prev = 0;
    for (;;) {
        if (!arrow_used)
            w->wanted_col_stale = 1;
        refresh_screen();
        int c2;
        int c = next_key(&c2);
        if (c == 17 || c == 29)
            c = console_key_emulation(c, &c2);
        if (current_buffer->fepctrl && opt_jiauto && current_buffer->jinsertmode &&
            std::isupper((unsigned char)current_buffer->jinsertmode[0]) && key_typed) {
            int &n = current_buffer->jiauto_count;
            if (c < 256 && mb_is_lead(c)) {
                if (n > opt_jiauto)
                    current_buffer->jinsertmode[0] = 'J';
                else
                    n++;
            } else if (c > ' ' && c < 256) {
                if (n < -opt_jiauto)
                    current_buffer->jinsertmode[0] = 'A';
                else
                    n--;
            }
        }
        if (c == C_C)
            interrupted = 0;
        if (current_buffer->fepctrl && opt_fepkey && key_typed &&
            ((c <= ' ' && c != C_ESC) || c == K_NUL)) {
            // a control key listed in fepkey toggles the input method
            int letter = c == K_NUL ? '@' : c + 64;
            if (letter != ' ' + 64 && std::strchr(opt_fepkey, letter)) {
                if (ime_is_open())
                    ime_close();
                else
                    ime_open();
                continue;
            }
        }
        int key = c;
        if ((prev == C_N || prev == C_P) && c != C_N && c != C_P && comp.active) {
            // the completed word becomes part of the typed text
            comp.active = 0;
            if (opt_showmode)
                showmode_draw();
            redo_append_text(comp.word.c_str());
        }
        switch (c) {
        case C_ESC:
        case C_C:
        case C_O:
            if (c != C_C && insert_abbr_check(256 + c))
                break;
            if (c == C_O) {
                insert_restart_command = replacing() ? 'R' : 'I';
                resume_line = w->cursor.line;
                resume_at_eol = cur_text()[w->cursor.col] == 0;
                after_ctrl_o = 1;
                count = 1;
            }
            if (!arrow_used) {
                redo_append_char(C_ESC);
                if (count >= 2 && c != C_O)
                    platform_break_check(); // typing the text again may run long
                if (count >= 2 && c != C_O && (interrupted || edit_line_refused))
                    count = 1; // a repetition that was stopped or refused ends here
                if (count >= 2 && c != C_O && repeat_at_once(count - 1))
                    count = 1;
                if (count >= 2 && c != C_O) {
                    if (redo_start_insert()) {
                        blocked_here = 1;
                        count--;
                        break;
                    }
                }
            }
            insert_end(after_ctrl_o);
            if (blocked_here)
                redo_unblock();
            return;
        case C_CR:
        case C_LF:
            if (insert_abbr_check(256 + c))
                break;
            new_line_key();
            break;
        case C_A:
            insert_last_text(0, 1, 1);
            break;
        case K_NUL:
            insert_last_text(0, 1, 0);
            break;
        case C_B:
            opt_revins = !opt_revins;
            if (opt_showmode)
                showmode_draw();
            break;
        case C_D:
        case C_T:
            if (replacing()) {
                ring_bell();
                break;
            }
            shift_indent(c == C_T, prev);
            break;
        case C_E:
            copy_from_line(1);
            break;
        case C_Y:
            copy_from_line(-1);
            break;
        case C_H:
        case C_DEL:
            backspace(BS_CHAR, c);
            break;
        case C_W:
            backspace(BS_WORD, c);
            break;
        case C_U:
            backspace(BS_LINE, c);
            break;
        case C_TAB: {
            if (insert_abbr_check(c))
                break;
            Buffer *b = current_buffer;
            int in_indent = cursor_in_indent();
            if (b->expandtab || (opt_smarttab && in_indent && !(opt_revins && replacing()))) {
                if (!b->expandtab) {
                    shift_indent(1, 0);
                    break;
                }
                insert_resume_typing();
                int n = (opt_smarttab && in_indent) ? b->shiftwidth : b->tabstop;
                if (n <= 0)
                    n = 8;
                int spaces = n - w->cursor.col % n;
                for (int i = 0; i < spaces; i++)
                    insert_char(' ', 0);
                break;
            }
            insert_char(C_TAB, 0);
            break;
        }
        case C_L:
            screen_redraw_later(REDRAW_CLEAR);
            break;
        case C_N:
        case C_P:
            complete_word(c == C_N ? 1 : -1);
            break;
        case C_R: {
            int name = ta_get_key();
            if (name >= 256 || !reg_stuff(name))
                ring_bell();
            break;
        }
        case C_V:
        case C_S: {
            if (c == C_S && !window_mode) {
                insert_char(c, 0);
                break;
            }
            insert_resume_typing(); // before the CTRL-V goes into the redo text, not after
            redo_append_char(C_V);
            int next, second;
            int lit = read_literal(&next, &second);
            if (next >= 0)
                pending_key = next;
            if (lit < 256)
                insert_char(lit == 0xA0 ? 0xA0 : lit, second);
            break;
        }
        case K_CUR_UP:
        case K_CUR_DOWN:
        case K_CUR_LEFT:
        case K_CUR_RIGHT:
        case K_CUR_S_UP:
        case K_CUR_S_DOWN:
        case K_CUR_S_LEFT:
        case K_CUR_S_RIGHT:
            cursor_key(c);
            count = 1; // typing after a cursor key is not repeated
            break;
        default: {
            if (c >= 256 && c != K_TEXT_A0)
                break; // other special keys put nothing into the text
            if (c == K_TEXT_A0)
                c = 0xA0;
            const char *t = cur_text();
            if (w->cursor.col > 0) {
                if (c == '}' && si_can_back) {
                    int rel = w->cursor.col - first_nonblank(t); // before find_match reads other lines
                    const Position *m = find_match('{');
                    int i;
                    if (m) {
                        i = indent_of_text(ml_get_line(m->line));
                    } else {
                        int sw = current_buffer->shiftwidth > 0 ? current_buffer->shiftwidth : 8;
                        i = indent_get() - sw;
                    }
                    indent_set(i < 0 ? 0 : i, 1);
                    w->cursor.col += rel > 0 ? rel : 0;
                } else if (c == '{' && si_indent_added) {
                    int sw = current_buffer->shiftwidth > 0 ? current_buffer->shiftwidth : 8;
                    int i = indent_get() - sw;
                    indent_set(i < 0 ? 0 : i, 1);
                } else if (c == '#' && si_can_back) {
                    indent_to_restore = indent_get();
                    indent_set(0, 1);
                }
            }
            if (!is_word_char(c) && insert_abbr_check(c))
                break;
            insert_char(c, c2);
            break;
        }
        }
        prev = key;
    }
}

void insert_start(int cmd, int col0, long count)
{
    Window *w = win();
    insert_start_pos = w->cursor;
    if (col0)
        insert_start_pos.col = 0;
    if (cmd && !insert_restart_command) {
        redo_clear();
        if (count > 1)
            redo_append_number(count);
        redo_append_char(cmd);
    }
    current_buffer->change_start = w->cursor;
    edit_line_refused = 0;
    editor_state = cmd == 'R' ? STATE_REPLACE : STATE_INSERT;
    if (opt_showmode)
        showmode_draw();
    warn_readonly_change();
    if (current_buffer->fepctrl && current_buffer->fep_state)
        ime_open();
    insert_mode(count);
    if (current_buffer->fepctrl) {
        current_buffer->fep_state = ime_is_open();
        ime_close();
    }
}
