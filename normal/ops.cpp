// Operators: delete, change, shift, case, join, internal format, the block
// column computation and CTRL-A/CTRL-X.
//
// Every worker saves the lines it changes for undo first and does nothing
// when that fails. Each changed line is rebuilt once: deletions, case
// changes and joins of many lines work on the whole range in one pass, so
// that large counts stay linear.
#include "normal/ops.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "normal/insert.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/register.h"
#include "platform/memory.h"
#include "storage/memline.h"
#include "storage/undo.h"

// Result of block_range for one line: the byte offset and length of the text inside the block, and
// the spaces that stand for characters cut by its left and right edges. The next call overwrites
// all four, so a caller uses them before moving on to another line.
int32_t block_textcol, block_textlen, block_startspaces, block_endspaces;
// Letter case for writing hex numbers. number_add_body updates it from the last hex letter it
// replaces and otherwise leaves it alone, so a number without letters, such as 0x9 going to ten,
// follows the case met most recently.
static int hex_upper;

static int blank(int c) { return c == ' ' || c == '\t'; }

// Values of zero or less fall back to 8, so the width calculation gets a positive tab size.
static int tabstop() { return current_buffer->tabstop > 0 ? current_buffer->tabstop : 8; }

// Width of the character at byte p when it starts in display column vcol. The column matters for a
// tab, which reaches to the next stop: with a tabstop of 8, a tab starting in column 1 takes 7
// cells.
static int cells_at(const char *t, int p, int vcol)
{
    if (mb_char_len(t + p) == 2)
        return 2;
    return char_cells_tab((unsigned char)t[p], vcol, 0, tabstop());
}

void block_range(LineNumber line, int for_delete)
{
    // Walks the line to the left edge, settles how a character crossing that edge counts, then
    // walks on to the right edge. With for_delete, a cut single-byte character belongs to the text
    // and the spaces replace its cells outside the block; without it, the character is left out
    // and the spaces replace its cells inside.
    const char *t = ml_get_line(line);
    int start = block_start_vcol, end = block_end_vcol;
    int width = end - start + 1;
    block_textcol = block_textlen = block_startspaces = block_endspaces = 0;
    int vcol = 0, p = 0, prev_v = 0, prev_p = 0;
    while (t[p] && vcol < start) {
        int c = cells_at(t, p, vcol);
        // A double-byte character cannot be split, so one lying across the left edge is taken
        // whole. Stopping before it leaves vcol below start, which leads to the plain case further
        // down.
        if (mb_char_len(t + p) == 2 && vcol + c > start)
            break;
        prev_v = vcol;
        prev_p = p;
        vcol += c;
        p += mb_char_len(t + p);
    }
    // Example with tabstop 8, the text a, tab, b and block columns 3 to 5: the tab covers columns
    // 1 to 7, so vcol is 8 and prev_v is 1. A delete replaces the tab by 7 - 3 = 4 spaces, moving
    // b from column 8 to 5. Otherwise no text is taken and the block piece is 3 spaces.
    if (vcol > start) { // a single-byte character crosses the start edge
        if (vcol > end + 1) { // ... and the end edge
            if (for_delete) {
                block_textcol = prev_p;
                block_textlen = 1;
                block_startspaces = (vcol - prev_v) - width;
            } else {
                block_textcol = p;
                block_startspaces = width;
            }
            return;
        }
        if (for_delete) {
            // The cells of the cut character left of the block stay as spaces. With columns 3 to 9
            // and a tab over columns 1 to 7, that is 3 - 1 = 2 spaces.
            block_startspaces = start - prev_v;
            p = prev_p;
            vcol = prev_v;
            // walk again from the cut character: it is covered
            block_textcol = p;
            vcol += cells_at(t, p, vcol);
            p++;
        } else {
            block_startspaces = vcol - start;
            block_textcol = p;
        }
    } else if (!t[p]) {
        // The line ends at or before the left edge. A delete then gets length 0 and no spaces,
        // which makes delete_region_body skip the line; other callers get a full block width of
        // padding.
        block_textcol = p;
        if (!for_delete)
            block_endspaces = width;
        return;
    } else {
        block_textcol = p;
    }
    int q = p;
    while (t[q]) {
        int c = cells_at(t, q, vcol);
        int len = mb_char_len(t + q);
        if (vcol + c <= end + 1) {
            vcol += c;
            q += len;
            continue;
        }
        // The last character ended exactly at the right edge, so nothing is cut and no spaces are
        // needed.
        if (vcol > end)
            break;
        // crosses the end edge
        if (for_delete) {
            // The cells beyond the right edge survive as spaces. For columns 0 to 3 and a tab
            // covering 2 to 7, this gives 2 + 6 - 4 = 4, and the text after the tab moves left by
            // exactly the block width of 4.
            block_endspaces = vcol + c - (end + 1);
            q += len;
        } else if (len == 2) {
            q += len;
        } else {
            block_endspaces = end + 1 - vcol;
        }
        block_textlen = q - block_textcol;
        return;
    }
    block_textlen = q - block_textcol;
    if (!t[q] && !for_delete && vcol < end + 1)
        block_endspaces = end + 1 - vcol;
}

/* ---- delete and change ---- */

static int only_blanks(const char *s)
{
    // An empty string counts as blank too.
    while (blank((unsigned char)*s))
        s++;
    return *s == 0;
}

// For a line of nothing but blanks this is the length of the line, not -1.
static int first_nonblank(const char *s)
{
    int i = 0;
    while (blank((unsigned char)s[i]))
        i++;
    return i;
}

// Deletes the bytes from..to (exclusive) of the cursor line in one rebuild.
static void delete_span_body(LineNumber line, int from, int to)
{
    // Both offsets are cut back to the text length, so callers may pass an end beyond the line. An
    // empty span returns before the buffer is marked as changed.
    std::string t = ml_get_line(line);
    if (from > (int)t.size())
        from = (int)t.size();
    if (to > (int)t.size())
        to = (int)t.size();
    if (to <= from)
        return;
    t.erase((size_t)from, (size_t)(to - from));
    ml_set_line(line, (char *)t.c_str(), 1);
    buffer_changed();
}

// The line copy may fail to grow: nothing is deleted.
static void delete_span(LineNumber line, int from, int to)
{
    memory_guard_void([&] { delete_span_body(line, from, to); });
}

// Puts the region into the registers; 0 when the user refuses to delete
// text that could not be saved.
static int yank_for_delete()
{
    // A named register is filled first, then the text is yanked a second time into a numbered one.
    // Register 1 is used, after shifting the numbered registers, when a register was named, the
    // motion is linewise or several lines are covered; a smaller delete goes to 0. register_name
    // is borrowed for this and put back before the question is asked.
    int ok = 1;
    if (register_name) {
        reg_select(1);
        ok = reg_yank(1);
    }
    int saved = register_name;
    if (register_name || motion_linewise || op_line_count > 1) {
        reg_shift_numbered();
        register_name = '1';
    } else {
        register_name = '0';
    }
    reg_select(1);
    int ok2 = reg_yank(1);
    register_name = saved;
    if (ok && ok2)
        return 1;
    if (ask_yes_no("cannot yank; delete anyway") != 'y') {
        msg_error(em_command_aborted);
        return 0;
    }
    return 1;
}

static int delete_region_body()
{
    // Returns 1 once the region is gone and 0 when the delete was refused or could not be saved.
    // The cursor has to be on the first line of the region already: the linewise branch deletes
    // from the cursor, and the one-line branches save the cursor line for undo.
    Buffer *b = current_buffer;
    Window *w = current_window;
    Position s = b->change_start, e = b->change_end;
    // A characterwise delete over several lines turns linewise when only blanks would remain:
    // nothing but blanks after its end, and a start no further right than the first non-blank of
    // its first line. This must be settled before yank_for_delete, which picks the register by
    // motion_linewise. A change is exempt.
    if (operator_pending == OP_DELETE && !motion_linewise && !visual_block && op_line_count > 1) {
        const char *el = ml_get_line(e.line);
        int after = e.col + (motion_inclusive && el[e.col] ? mb_char_len(el + e.col) : 0);
        if ((size_t)after > std::strlen(el))
            after = (int)std::strlen(el);
        if (only_blanks(el + after) && s.col <= first_nonblank(ml_get_line(s.line)))
            motion_linewise = 1;
    }
    if (register_name && !reg_valid(register_name, 1)) {
        ring_bell();
        return 0;
    }
    if (!yank_for_delete())
        return 0;
    long old_count = b->line_count;
    if (visual_block) {
        // The arguments to undo_save are the line above and the line below the range, so both
        // bounds are exclusive.
        if (!undo_save(s.line - 1, e.line + 1))
            return 0;
        // A line text that cannot grow ends the loop; the lines changed so far
        // stay and mark the buffer changed.
        try {
            for (LineNumber l = s.line; l <= e.line; l++) {
                block_range(l, 1);
                if (block_textlen == 0)
                    continue;
                // The covered text is swapped for the spaces that keep the uncut parts of edge
                // characters in place, so the rest of the line moves left by the block width.
                std::string t = ml_get_line(l);
                t.replace((size_t)block_textcol, (size_t)block_textlen,
                          std::string((size_t)(block_startspaces + block_endspaces), ' '));
                ml_set_line(l, (char *)t.c_str(), 1);
            }
        } catch (const std::exception &) {
            alloc_report_failure();
        }
        buffer_changed();
        w->cursor.line = s.line;
        cursor_to_vcol(block_start_vcol);
        cursor_clamp();
        screen_redraw_later(REDRAW_VALID_TO_CURSOR);
        b->change_end = {s.line, w->cursor.col};
        b->change_start = b->change_end;
        return 1;
    }
    if (motion_linewise) {
        // A linewise change keeps one line to type in: the other lines are deleted first, then the
        // text of the one that is left is removed from col on.
        if (operator_pending == OP_CHANGE) {
            int col = w->cursor.col;
            if (op_line_count > 1) {
                delete_lines(op_line_count - 1, 1, 1);
                col = 0;
            }
            if (!undo_save_cursor_line())
                return 0;
            const char *t = ml_get_line(w->cursor.line);
            int fnb = first_nonblank(t);
            // With autoindent the leading blanks survive: for a line with 4 blanks, only the text
            // from offset 4 on is deleted and insertion begins there.
            if (b->autoindent) {
                col = fnb;
                indent_from_ai = 1;
            } else if (op_line_count == 1 && fnb < col) {
                col = fnb;
            }
            delete_span(w->cursor.line, col, (int)std::strlen(t));
            w->cursor.col = col;
        } else {
            delete_lines(op_line_count, 1, 1);
            undo_line_clear();
            cursor_first_nonblank();
        }
    } else if (op_line_count == 1) {
        if (!undo_save_cursor_line())
            return 0;
        const char *t = ml_get_line(s.line);
        int to = e.col + (motion_inclusive && t[e.col] ? mb_char_len(t + e.col) : 0);
        delete_span(s.line, s.col, to);
        w->cursor = s;
        screen_update_line();
    } else {
        if (!undo_save(s.line - 1, e.line + 1))
            return 0;
        // The start of the first line and the rest of the last line become one line, and the lines
        // after the first are then deleted. Cutting "hello world" at offset 6 and "bar baz" after
        // its third byte leaves "hello  baz".
        std::string first = ml_get_line(s.line);
        if ((size_t)s.col < first.size())
            first.resize((size_t)s.col);
        const char *last = ml_get_line(e.line);
        int to = e.col + (motion_inclusive && last[e.col] ? mb_char_len(last + e.col) : 0);
        if ((size_t)to > std::strlen(last))
            to = (int)std::strlen(last);
        first += last + to;
        ml_set_line(s.line, (char *)first.c_str(), 1);
        // delete_lines works from the cursor, so the cursor moves below the merged line for the
        // call and returns to the start of the region afterwards.
        w->cursor.line = s.line + 1;
        delete_lines(e.line - s.line, 0, 0);
        w->cursor = s;
        buffer_changed();
    }
    if (!(op_line_count == 1 && !motion_linewise) && operator_pending != OP_CHANGE)
        screen_redraw_later(REDRAW_CURSOR_UPDATE);
    else
        screen_update_line();
    report_line_delta((long)b->line_count - old_count);
    // The deleted region has no extent any more, so both ends of the change collapse onto the
    // cursor.
    b->change_end = b->change_start = w->cursor;
    return 1;
}

// The line texts may fail to grow: the delete then fails.
static int delete_region()
{
    return memory_guard(0, [&] { return delete_region_body(); });
}

void oper_delete() { delete_region(); }

void oper_change()
{
    // An empty region has nothing to delete and goes straight to insert mode. If the delete fails
    // or the user refuses it, insert mode is not entered.
    int ok = 1;
    int linewise = motion_linewise;
    if (!op_empty)
        ok = delete_region();
    if (!ok)
        return;
    (void)linewise;
    visual_block = 0;
    insert_start(0, 0, 1);
}

/* ---- shift ---- */

void shift_line(int left, int round, int amount)
{
    // Works on the cursor line. With a shiftwidth of 8 and an indent of 10, rounding gives 16 to
    // the right and 8 to the left, while plain shifting gives 18 and 2. An indent never goes below
    // 0.
    int i = indent_get();
    int sw = current_buffer->shiftwidth > 0 ? current_buffer->shiftwidth : 8;
    if (round) {
        if (left) {
            // Dropping to the lower multiple already uses up one shift: 10 / 8 = 1 with amount
            // reduced from 1 to 0 gives 8. Without this the indent would fall to 0.
            if (i % sw)
                amount--;
            i = i / sw - amount;
            if (i < 0)
                i = 0;
            i *= sw;
        } else {
            i = (i / sw + amount) * sw;
        }
    } else {
        i = left ? i - amount * sw : i + amount * sw;
        if (i < 0)
            i = 0;
    }
    indent_set(i, 1);
}

// Shifts op_line_count lines from the cursor on, cut off at the end of the buffer. The cursor
// visits each line because shift_line acts on the cursor line.
void oper_shift(int op, int cursor_to_first, int amount)
{
    Window *w = current_window;
    LineNumber first = w->cursor.line;
    LineNumber last = first + op_line_count - 1;
    if (last > current_buffer->line_count)
        last = current_buffer->line_count;
    if (!undo_save(first - 1, last + 1))
        return;
    for (LineNumber l = first; l <= last; l++) {
        const char *t = ml_get_line(l);
        // Empty lines stay empty instead of gaining an indent, and with smartindent a line
        // starting with # keeps its place. Lines holding only blanks are shifted.
        if (!*t || (*t == '#' && current_buffer->smartindent))
            continue;
        w->cursor.line = l;
        shift_line(op == OP_SHIFT_LEFT, opt_shiftround, amount);
    }
    w->cursor.line = cursor_to_first ? first : last;
    cursor_first_nonblank();
    w->wanted_col_stale = 1;
    screen_redraw_later(REDRAW_CURSOR_UPDATE);
    if (op_line_count > opt_report)
        msg_showf("%ld line%s %ced", (long)op_line_count, plural_suffix(op_line_count),
                  op == OP_SHIFT_LEFT ? '<' : '>');
}

/* ---- case ---- */

// Switches the character at t[col] in place; its length.
static int switch_case_text(char *t, int col)
{
    // operator_pending selects the direction: OP_UPPER and OP_LOWER go one way, and any other
    // value toggles. Double-byte letters change only when opt_jtilde is set, and single bytes from
    // 128 up are left as they are.
    unsigned char c = (unsigned char)t[col];
    int len = mb_char_len(t + col);
    int op = operator_pending;
    if (len == 2) {
        if (opt_jtilde) {
            int how = op == OP_UPPER ? CASE_UPPER : op == OP_LOWER ? CASE_LOWER : CASE_TOGGLE;
            mb_change_case(t + col, t + col + 1, how);
        }
        return 2;
    }
    if (c < 128 && std::islower(c) && op != OP_LOWER)
        t[col] = (char)std::toupper(c);
    else if (c < 128 && std::isupper(c) && op != OP_UPPER)
        t[col] = (char)std::tolower(c);
    // The result is the step for the loop in oper_case; a length of 0 would keep that loop on the
    // same byte for ever.
    return len ? len : 1;
}

void switch_case_at(Position *pos)
{
    // Edits the text directly through the pointer, so no ml_set_line follows. The line is not
    // saved for undo here; that is up to the caller.
    char *t = ml_get(current_buffer, pos->line, 1);
    if (!t[pos->col])
        return;
    switch_case_text(t, pos->col);
    buffer_changed();
}

void oper_case()
{
    Buffer *b = current_buffer;
    Position s = b->change_start, e = b->change_end;
    // Picks a byte range for each line and changes it in place. In a characterwise region the
    // first line starts at s.col, the last ends at e.col and the lines between are covered whole.
    if (!undo_save(s.line - 1, e.line + 1))
        return;
    for (LineNumber l = s.line; l <= e.line; l++) {
        char *t = ml_get(b, l, 1);
        int len = (int)std::strlen(t);
        int from = 0, to = len;
        if (visual_block) {
            block_range(l, 0);
            from = block_textcol;
            to = block_textcol + block_textlen;
        } else if (!motion_linewise) {
            if (l == s.line)
                from = s.col;
            if (l == e.line)
                to = e.col + (motion_inclusive && e.col < len ? mb_char_len(t + e.col) : 0);
        }
        if (to > len)
            to = len;
        for (int c = from; c < to;)
            c += switch_case_text(t, c);
    }
    buffer_changed();
    if (motion_linewise || visual_block || s.line != e.line)
        screen_redraw_later(REDRAW_CURSOR_UPDATE);
    else
        screen_update_line();
    if (op_line_count > opt_report)
        msg_showf("%ld line%s ~ed", (long)op_line_count, plural_suffix(op_line_count));
}

/* ---- join ---- */

// Offset of the first byte of the last character of s (-1 when empty).
static long last_char_offset(const char *s)
{
    // The text has to be walked from its start, as the length of a character is found from its
    // first byte.
    long last = -1;
    for (long i = 0; s[i];) {
        last = i;
        i += mb_char_len(s + i);
    }
    return last;
}

// Spaces to put between text t (its last character at offset last) and the
// next line n (after its leading blanks).
static int join_spaces(const std::string &t, long last, const char *n)
{
    // One space is the normal case, none after a blank, before a closing parenthesis or when t is
    // empty. With opt_joinspaces, "End." followed by "Next" gets two. Between two double-byte
    // characters there is none, whatever the earlier rules chose.
    if (*n == ')' || t.empty())
        return 0;
    unsigned char endc = (unsigned char)t.back();
    int spaces = blank(endc) ? 0 : 1;
    if (opt_joinspaces) {
        size_t i = t.size();
        if (blank(endc) && i > 1)
            i--;
        unsigned char lastc = (unsigned char)t[i - 1];
        if (lastc == '.' || lastc == '!' || lastc == '?')
            spaces = 2;
    }
    if (mb_char_len(n) == 2 && last >= 0 && mb_char_len(t.c_str() + last) == 2)
        spaces = 0;
    return spaces;
}

// Joins n lines from line in one pass (each line is scanned once); the
// cursor goes to the last joint.
static int join_range_body(LineNumber line, long n, int insert_space, int redraw)
{
    // Builds the joined text in t, stores it in the first line and then deletes the other n - 1
    // lines. Returns 0 without touching the buffer when n is below 2 or the range runs past the
    // last line. Undo is not saved here, so callers must have saved the whole range.
    Buffer *b = current_buffer;
    Window *w = current_window;
    if (n < 2 || line + n - 1 > b->line_count)
        return 0;
    std::string t = ml_get_line(line);
    long last = last_char_offset(t.c_str());
    size_t cursor = 0;
    for (long i = 1; i < n; i++) {
        const char *next = ml_get_line(line + (LineNumber)i);
        if (insert_space)
            while (blank((unsigned char)*next))
                next++;
        int sp = insert_space ? join_spaces(t, last, next) : 0;
        // one character right of the old last character
        cursor = last < 0 ? 0 : (size_t)last + (size_t)mb_char_len(t.c_str() + last);
        if (sp) {
            t.append((size_t)sp, ' ');
            last = (long)t.size() - 1;
        }
        // Keeps last current without rescanning t: the offset within the added line is moved by
        // the length before it. An empty next line leaves last as it was.
        long off = (long)t.size();
        long tail = last_char_offset(next);
        t += next;
        if (tail >= 0)
            last = off + tail;
    }
    ml_set_line(line, (char *)t.c_str(), 1);
    w->cursor.line = line + 1;
    delete_lines(n - 1, 0, 0);
    w->cursor.line = line;
    // When nothing followed the last joint, its offset equals the text length, and the cursor goes
    // to the last character instead, or to 0 in an empty line.
    w->cursor.col = (ColumnNumber)(cursor < t.size() ? cursor : (last < 0 ? 0 : (size_t)last));
    w->wanted_col_stale = 1;
    buffer_changed();
    if (redraw)
        screen_redraw_later(REDRAW_VALID_TO_CURSOR);
    return 1;
}

// The joined text may fail to grow before any line changes: nothing is joined.
static int join_range(LineNumber line, long n, int insert_space, int redraw)
{
    return memory_guard(0, [&] { return join_range_body(line, n, insert_space, redraw); });
}

int join_two_lines(int insert_space, int redraw)
{
    // Saves nothing for undo itself; both lines must be saved before the call.
    return join_range(current_window->cursor.line, 2, insert_space, redraw);
}

void join_lines(long count, int insert_space, int redraw)
{
    LineNumber line = current_window->cursor.line;
    long avail = (long)current_buffer->line_count - line + 1;
    long n = count < avail ? count : avail;
    if (!undo_save(line - 1, (LineNumber)(line + n)))
        return;
    if (n < count || !join_range(line, n, insert_space, redraw)) {
        if (n >= 2)
            join_range(line, n, insert_space, redraw);
        ring_bell();
    }
}

/* ---- format ---- */

void oper_format()
{
    // Turns the region into one long line and lets insert_format_line break it again. Undo is
    // saved before the join, because join_range does not do it.
    Window *w = current_window;
    if (op_line_count > 1) {
        LineNumber line = w->cursor.line;
        if (!undo_save(line - 1, line + op_line_count))
            return;
        join_range(line, op_line_count, 1, 0);
    } else if (!undo_save_cursor_line()) {
        return;
    }
    const char *t = ml_get_line(w->cursor.line);
    int len = (int)std::strlen(t);
    while (len > 0 && blank((unsigned char)t[len - 1]))
        len--;
    // This column is one past the last non-blank, where typing would continue. The state is
    // switched to insert only around the formatting call, and cursor_clamp then brings the cursor
    // back to a valid column.
    w->cursor.col = len;
    w->wanted_col_stale = 1;
    editor_state = STATE_INSERT;
    insert_format_line();
    editor_state = STATE_NORMAL;
    cursor_clamp();
    screen_redraw_later(REDRAW_NOT_VALID);
}

/* ---- numbers ---- */

static int is_hex(int c) { return c < 128 && std::isxdigit(c); }
static int is_dec(int c) { return c >= '0' && c <= '9'; }

// Key 1 adds count and other keys subtract it. The number is found from the cursor, read,
// recalculated and written back in the same notation. Returns 1 when the line was changed.
static int number_add_body(int key, long count)
{
    Window *w = current_window;
    const char *t = ml_get_line(w->cursor.line);
    int len = (int)std::strlen(t);
    int col = w->cursor.col < len ? w->cursor.col : len;
    int hex = 0;
    int s = col;
    // Goes back over hex digits to see whether the cursor is inside a 0x number. If not, the
    // search runs forward to the first decimal digit and then back to the start of its run, so a
    // cursor in the middle of a number still gets all of it.
    while (s > 0 && is_hex((unsigned char)t[s]))
        s--;
    if ((t[s] == 'x' || t[s] == 'X') && s > 0 && t[s - 1] == '0' && is_hex((unsigned char)t[s + 1])) {
        s--;
        hex = 1;
    } else {
        s = col;
        while (t[s] && !is_dec((unsigned char)t[s]))
            s++;
        while (s > 0 && is_dec((unsigned char)t[s - 1]))
            s--;
    }
    if (!is_dec((unsigned char)t[s]) || !undo_save_cursor_line()) {
        ring_bell();
        return 0;
    }
    // The text is fetched again so that no pointer from before the undo save is used. The hex test
    // is repeated for a cursor that stood on the 0 of 0x or before it, where the backward search
    // finds no x.
    t = ml_get_line(w->cursor.line);
    if (t[s] == '0' && (t[s + 1] == 'x' || t[s + 1] == 'X') && is_hex((unsigned char)t[s + 2]))
        hex = 1;
    // A 0 followed by another digit means octal, while a single 0 is decimal. Only decimal numbers
    // take a sign, and a minus directly before the digits always counts as one: adding 1 to
    // "item-5" gives "item-4".
    int octal = !hex && t[s] == '0' && is_dec((unsigned char)t[s + 1]);
    int neg = !hex && !octal && s > 0 && t[s - 1] == '-';
    int start = neg ? s - 1 : s;
    // value modulo 2^32, read from at most 29 bytes
    uint32_t v = 0;
    int p = hex ? s + 2 : s;
    int limit = start + 29;
    for (; t[p] && p < limit; p++) {
        int c = (unsigned char)t[p];
        if (hex && is_hex(c))
            v = v * 16u + (uint32_t)(is_dec(c) ? c - '0' : (std::tolower(c) - 'a' + 10));
        else if (octal && c >= '0' && c <= '7')
            v = v * 8u + (uint32_t)(c - '0');
        else if (!hex && !octal && is_dec(c))
            v = v * 10u + (uint32_t)(c - '0');
        else
            break;
    }
    // the digits to replace: all of the run
    int del_from = hex ? s + 2 : start;
    // For a hex number the 0x stays and only the digits after it are replaced; for a negative one
    // the minus goes too. Leading zeros are not kept, so 0x00ff plus 1 becomes 0x100.
    int del_to = hex ? s + 2 : s;
    int letters_upper = -1;
    while (t[del_to] && (hex ? is_hex((unsigned char)t[del_to]) : is_dec((unsigned char)t[del_to]))) {
        int c = (unsigned char)t[del_to];
        if (hex && !is_dec(c))
            letters_upper = std::isupper(c) ? 1 : 0;
        del_to++;
    }
    if (letters_upper >= 0)
        hex_upper = letters_upper;
    if (neg)
        v = 0u - v;
    // Unsigned arithmetic wraps modulo 2^32. Decimal results are printed as signed 32-bit values,
    // so 5 minus 10 gives -5 and 2147483647 plus 1 gives -2147483648, while hex 0x0 minus 1 gives
    // 0xffffffff.
    uint32_t n = (uint32_t)(unsigned long)count;
    v = key == 1 ? v + n : v - n;
    char buf[40];
    if (hex)
        std::snprintf(buf, sizeof buf, hex_upper ? "%lX" : "%lx", (unsigned long)v);
    else if (octal)
        std::snprintf(buf, sizeof buf, "0%lo", (unsigned long)v);
    else
        std::snprintf(buf, sizeof buf, "%ld", (long)(int32_t)v);
    std::string line = t;
    line.replace((size_t)del_from, (size_t)(del_to - del_from), buf);
    ml_set_line(w->cursor.line, (char *)line.c_str(), 1);
    // The cursor ends on the last digit of the new number, so a repeated command finds the same
    // number again.
    w->cursor.col = del_from + (int)std::strlen(buf) - 1;
    w->wanted_col_stale = 1;
    buffer_changed();
    screen_update_line();
    return 1;
}

// The line copy may fail to grow: the number stays.
int number_add(int key, long count)
{
    return memory_guard(0, [&] { return number_add_body(key, count); });
}
