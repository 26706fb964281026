// Register store: 36 registers ('0'-'9', 'a'-'z'), the clipboard register
// '@', and the read-only names '.', ':' and '%' that read the last insert,
// the last command line and the file name.
//
// Invariants:
//   1. A register is empty exactly when register_lines is null; its lines
//      are owned NUL-terminated strings.
//   2. previous_register is null or points into registers or at
//      clipboard_register.
//   3. A yank or append that runs out of memory leaves the register as it was.
#include "normal/register.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/insert.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/typeahead.h"
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/undo.h"

// Holds the text that yanks, deletes and recordings leave behind and gives it back by putting it
// into the buffer, running it as commands or stuffing it as typed input. reg_select turns
// register_name into current_register and reg_append_mode, which the storing and reading code then
// works on, so it has to run first; for a delete the caller has done that before reg_yank. Callers
// that take a name as a parameter swap it into register_name just for that call. The clipboard
// register is refilled from the system when selected for reading and sent back after a yank.
char *previous_cmdline;

// Slots 0-9 are the digit registers and 10-35 the letters, so 'c' is at 10 + 2 = 12. Slot 0 also
// serves every name that reg_get does not know, including no name at all.
static Register registers[36];
static Register clipboard_register;
// Never null: it starts at register 0 and reg_select moves it only to an existing register, so
// users test register_lines for emptiness and not this pointer.
static Register *current_register = &registers[0];
static Register *previous_register;
// Belongs to the latest reg_select call and is stale after the next one. Reading an upper-case
// name sets it too, but only the storing functions look at it.
static int reg_append_mode;
static int last_executed_register;

// Works on a register that is already empty and on one that is only partly filled, as long as its
// unfilled slots are null, because free accepts null.
static void free_lines(Register *r)
{
    for (int i = 0; i < r->register_line_count; i++)
        std::free(r->register_lines ? r->register_lines[i] : nullptr);
    std::free(r->register_lines);
    r->register_lines = nullptr;
    r->register_line_count = 0;
    r->register_type = REG_CHARWISE;
}

// Frees the lines of current_register, reporting progress on long lists.
static void reg_free()
{
    Register *r = current_register;
    long n = r->register_line_count;
    // i counts the lines still to be freed while the index n - i runs upwards. With 2500 lines the
    // message appears at 2000 and at 1000.
    for (long i = n; i > 0; i--) {
        if (i % 1000 == 0)
            msg_showf("freeing %ld lines", i);
        std::free(r->register_lines[n - i]);
    }
    if (n >= 1000)
        msg_show("");
    std::free(r->register_lines);
    r->register_lines = nullptr;
    r->register_line_count = 0;
    r->register_type = REG_CHARWISE;
}

// Both pointers are reset along with the contents, so an unnamed read after this finds register 0
// until something is written.
void reg_init()
{
    for (Register &r : registers)
        free_lines(&r);
    free_lines(&clipboard_register);
    current_register = &registers[0];
    previous_register = nullptr;
}

int reg_valid(int name, int writing)
{
    // The range test comes first because isalnum is undefined for negative values other than EOF
    // and for values beyond unsigned char. Name 0 is refused here, so callers that accept an
    // unnamed register test for it themselves.
    if (name > 0 && name < 128 && (std::isalnum(name) || name == '"' || name == '@'))
        return 1;
    return !writing && (name == '.' || name == '%' || name == ':');
}

Register *reg_get(int name)
{
    if (name >= '0' && name <= '9')
        return &registers[name - '0'];
    if (name >= 'a' && name <= 'z')
        return &registers[10 + name - 'a'];
    // Upper and lower case share one slot; the difference, append or replace, is kept in
    // reg_append_mode and not in the register.
    if (name >= 'A' && name <= 'Z')
        return &registers[10 + name - 'A'];
    if (name == '@')
        return &clipboard_register;
    return &registers[0];
}

// Only a write moves previous_register, so reading "a does not change what a later unnamed put
// brings back. An unnamed write goes to register 0, whereas '"' goes to the register last written,
// if there is one.
void reg_select(int writing)
{
    int name = register_name;
    reg_append_mode = 0;
    if (((name == 0 && !writing) || name == '"') && previous_register) {
        current_register = previous_register;
        return;
    }
    if (name >= 'A' && name <= 'Z')
        reg_append_mode = 1;
    // The refresh precedes the lookup so that the caller sees the current clipboard text. A write
    // skips it, so appending is not an issue of the system's text but of what the register holds.
    if (name == '@' && !writing)
        clipboard_fetch();
    current_register = reg_get(name);
    if (writing)
        previous_register = current_register;
}

void reg_shift_numbered()
{
    free_lines(&registers[9]);
    // Runs downwards so that each slot is copied before it is overwritten. Only the pointers move:
    // after the copy, register i owns the lines that register i - 1 had. Register 0 takes no part.
    for (int i = 9; i > 1; i--)
        registers[i] = registers[i - 1];
    // Overwritten without freeing, because its old lines now belong to register 2; free_lines here
    // would leave that register with dangling pointers.
    registers[1] = Register{nullptr, 0, REG_CHARWISE};
}

/* ---- the system clipboard ---- */

// The clipboard's text replaces the register: lines split at each CR LF (a
// final CR LF gives an empty last line and makes it linewise). NUL bytes,
// which no line can hold, are left out. Without a clipboard (or on any
// failure) the register keeps what it has.
static void clipboard_fetch_body()
{
    std::string raw;
    if (!platform_clipboard_get(&raw))
        return;
    std::string text;
    if (!raw.empty()) {
        // The buffer is sized for the largest converted result first and cut to the n bytes
        // actually produced afterwards.
        text.resize((size_t)kanji_dst_size((int)raw.size()));
        int n = kanji_to_internal(raw.data(), (int)raw.size(), &text[0], (int)text.size(),
                                  nullptr, platform_clipboard_letter());
        if (n < 0)
            return;
        text.resize((size_t)n);
    }
    // Starting with one line means that empty text still gives a register with one empty line, not
    // an empty register. "a\r\nb" gives "a" and "b"; a CR or LF outside a CR LF pair stays in its
    // line as a byte.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.emplace_back();
            i++;
        } else if (text[i] != 0) {
            lines.back() += text[i];
        }
    }
    // The whole new list is built before the old one is freed, so a failure at any line can drop
    // the partial copy and leave the register untouched.
    char **copy = (char **)alloc_clear(lines.size(), sizeof(char *), 1);
    if (!copy)
        return;
    for (size_t i = 0; i < lines.size(); i++)
        if (!(copy[i] = string_save(lines[i].c_str()))) {
            for (size_t k = 0; k < i; k++)
                std::free(copy[k]);
            std::free(copy);
            return;
        }
    free_lines(&clipboard_register);
    clipboard_register.register_lines = copy;
    clipboard_register.register_line_count = (int32_t)lines.size();
    clipboard_register.register_type = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0
        ? REG_LINEWISE : REG_CHARWISE;
}

// The texts may fail to grow: the register then keeps what it has.
void clipboard_fetch()
{
    memory_guard_void([&] { clipboard_fetch_body(); });
}

// The register's lines, each followed by CR LF (not the last of a
// characterwise register), become the clipboard's text.
static void clipboard_store_body()
{
    Register *r = &clipboard_register;
    if (!r->register_lines)
        return;
    std::string text;
    for (int i = 0; i < r->register_line_count; i++) {
        text += r->register_lines[i] ? r->register_lines[i] : "";
        // The lines "a" and "b" become "a\r\nb" when characterwise and "a\r\nb\r\n" when linewise
        // or blockwise; the final CR LF is what marks the text as linewise when it is read back.
        if (r->register_type != REG_CHARWISE || i + 1 < r->register_line_count)
            text += "\r\n";
    }
    int len = 0;
    std::unique_ptr<char, void (*)(void *)> converted(     // freed also when the copy throws
        kanji_from_internal(text.c_str(), platform_clipboard_letter(), &len), std::free);
    if (!converted)
        return;
    platform_clipboard_set(std::string(converted.get(), (size_t)len));
}

// The text may fail to grow: the clipboard then keeps what it has.
void clipboard_store()
{
    memory_guard_void([&] { clipboard_store_body(); });
}

/* ---- yanking ---- */

static char *spaces_around(int before, const char *s, size_t n, int after)
{
    // Takes exactly n bytes of s, which may be the middle of a line, and returns a string the
    // caller must free. With before 1, "ab" and after 2 the result is one space, "ab" and two
    // spaces: 5 bytes and the NUL.
    size_t total = (size_t)before + n + (size_t)after;
    char *p = (char *)alloc_memory(total + 1, 1);
    if (!p)
        return nullptr;
    std::memset(p, ' ', (size_t)before);
    std::memcpy(p + before, s, n);
    std::memset(p + before + n, ' ', (size_t)after);
    p[total] = 0;
    return p;
}

// Copies the operator's region into r (empty on entry); 0 on failure.
static int yank_region(Register *r)
{
    Buffer *b = current_buffer;
    Position s = b->change_start, e = b->change_end;
    int linewise = motion_linewise, inclusive = motion_inclusive;
    long lines = op_line_count;
    if (!visual_block && !linewise && s.col == 0 && e.col == 0 && lines > 1) {
        linewise = 1;
        if (!inclusive) {
            lines--;
            e.line--;
        }
    }
    r->register_type = visual_block ? REG_BLOCKWISE : linewise ? REG_LINEWISE : REG_CHARWISE;
    r->register_lines = (char **)alloc_clear((size_t)lines, sizeof(char *), 1);
    if (!r->register_lines)
        return 0;
    // The count is set before the slots are filled, so that free_lines can clean up after a
    // failure part way. This relies on the array starting out zeroed.
    r->register_line_count = (int32_t)lines;
    for (long i = 0; i < lines; i++) {
        LineNumber ln = s.line + (LineNumber)i;
        const char *t = ml_get_line(ln);
        size_t len = std::strlen(t);
        char *copy;
        if (visual_block) {
            // Sets the block_* globals for this one line, so it must run for each line before they
            // are read.
            block_range(ln, 0);
            copy = spaces_around(block_startspaces, t + block_textcol, (size_t)block_textlen,
                                 block_endspaces);
        } else if (linewise) {
            copy = string_save_len(t, len);
        } else {
            // The first line starts at the region's column and the others at 0; only the last one
            // ends early. An inclusive end adds the full length of the character there, so a
            // double-byte character is not cut in half.
            size_t from = i == 0 ? (size_t)s.col : 0, to = len;
            if (i == lines - 1) {
                to = (size_t)e.col;
                if (inclusive && to < len)
                    to += mb_char_len(t + to);
            }
            // Columns past the end of the line are pulled back to its length, and an inverted
            // range becomes an empty string, so the size passed on cannot wrap around.
            if (from > len)
                from = len;
            if (to > len)
                to = len;
            copy = string_save_len(t + from, to > from ? to - from : 0);
        }
        if (!copy) {
            free_lines(r);
            return 0;
        }
        r->register_lines[i] = copy;
    }
    return 1;
}

// Appends the lines of add (consumed) to r.
static int append_register(Register *r, Register *add)
{
    // Two texts that are not linewise run on in the same line, so one line fewer is needed: "ab",
    // "cd" plus "ef", "gh" gives "ab", "cdef", "gh", which is 2 + 2 - 1 = 3 lines. If either side
    // rules that out, the new lines simply follow. r must hold at least one line.
    int join = r->register_type == REG_CHARWISE && add->register_type != REG_LINEWISE;
    long n = r->register_line_count + add->register_line_count - (join ? 1 : 0);
    char **lines = (char **)alloc_clear((size_t)n, sizeof(char *), 1);
    char *joined = nullptr;
    if (lines && join) {
        const char *a = r->register_lines[r->register_line_count - 1];
        const char *c = add->register_lines[0];
        size_t la = std::strlen(a), lc = std::strlen(c);
        joined = (char *)alloc_memory(la + lc + 1, 1);
        if (joined) {
            std::memcpy(joined, a, la);
            std::memcpy(joined + la, c, lc + 1);
        }
    }
    // Everything that can fail has been tried by now and r is still unchanged; add is freed even
    // on failure because the caller has given it up.
    if (!lines || (join && !joined)) {
        std::free(lines);
        free_lines(add);
        return 0;
    }
    long k = 0;
    for (int i = 0; i < r->register_line_count; i++)
        lines[k++] = r->register_lines[i];
    int first = 0;
    if (join) {
        // The joined string holds copies of both halves, so r's old last line and add's first line
        // are freed here; all other strings move over by pointer.
        std::free(lines[k - 1]);
        lines[k - 1] = joined;
        std::free(add->register_lines[0]);
        first = 1;
    }
    for (int i = first; i < add->register_line_count; i++)
        lines[k++] = add->register_lines[i];
    // Only the two arrays go, since their strings now belong to lines. add still points at freed
    // memory afterwards and must not be used again.
    std::free(r->register_lines);
    std::free(add->register_lines);
    r->register_lines = lines;
    r->register_line_count = (int32_t)n;
    // Adding whole lines makes the entire register linewise; in all other cases r keeps its kind.
    if (add->register_type == REG_LINEWISE)
        r->register_type = REG_LINEWISE;
    return 1;
}

int reg_yank(int for_delete)
{
    if (register_name && !reg_valid(register_name, 1)) {
        ring_bell();
        return 0;
    }
    if (!for_delete)
        reg_select(1);
    Register *r = current_register;
    Register fresh = {nullptr, 0, REG_CHARWISE};
    // An upper-case name on an empty register is an ordinary yank. A real append first yanks into
    // fresh, so that a failed copy does not touch the text already there.
    int append = reg_append_mode && r->register_lines;
    if (!append)
        reg_free();
    if (!yank_region(append ? &fresh : r))
        return 0;
    if (append && !append_register(r, &fresh))
        return 0;
    if (r == &clipboard_register)
        clipboard_store();
    if (!for_delete) {
        // A characterwise region counts the line breaks it spans rather than its lines: one that
        // reaches over 3 lines counts as 2, while a linewise one counts as 3. The message appears
        // only above opt_report.
        long n = op_line_count;
        if (!motion_linewise && !visual_block)
            n--;
        if (n > opt_report) {
            screen_update_line();
            msg_showf("%ld line%s yanked", n, plural_suffix(n));
        }
    }
    return 1;
}

/* ---- putting ---- */

// Special registers are put by typing them in insert mode.
static void put_special(int name, int dir, long count)
{
    // Picks the insert command that opens the right place: count -1 asks for a line of its own
    // ('O' above, 'o' below), otherwise 'i' puts before the cursor and 'a' after it.
    int cmd = dir < 0 ? (count == -1 ? 'O' : 'i') : (count == -1 ? 'o' : 'a');
    if (name == '.') {
        insert_last_text(cmd, count < 1 ? 1 : count, 0);
        return;
    }
    const char *text = nullptr;
    if (name == '%') {
        text = current_buffer->working_name;
        if (!text) {
            msg_error(em_no_file_name);
            return;
        }
    } else {
        text = previous_cmdline;
        if (!text) {
            msg_error(em_no_previous_cmdline);
            return;
        }
    }
    // The order is that of typing: the command, the text, then Escape (27) to leave insert mode.
    // The text goes in once whatever the count; only the '.' register repeats.
    stuff_char(cmd);
    stuff_text(text);
    stuff_char(27);
}

static int leading_indent(const char *s) { return indent_of_text(s); }

// Blockwise put of r at the cursor.
static void put_block(Register *r, int dir, long count)
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    const char *cur = ml_get_line(w->cursor.line);
    int ts = b->tabstop > 0 ? b->tabstop : 8;
    int target;
    // target is the screen column where the block's left edge goes. Putting after the cursor means
    // the column behind the whole cursor character; an empty line has no such character and uses
    // the cursor column itself.
    if (dir > 0 && *cur) {
        int cl = mb_char_len(cur + w->cursor.col);
        target = motion_vcol(cur, w->cursor.col + (cl ? cl : 0));
    } else {
        target = motion_vcol(cur, w->cursor.col);
    }
    LineNumber first = w->cursor.line;
    // A line text that cannot grow ends the loop; the lines changed so far stay.
    try {
        for (int i = 0; i < r->register_line_count; i++) {
            LineNumber ln = first + i;
            // The block may reach below the last line; an empty line is then added, with its own
            // undo entry, and padded out further down.
            if (ln > b->line_count) {
                if (!undo_save_insert(ln) || !ml_insert_line(ln - 1, "", 0, 0))
                    break;
            }
            std::string t = ml_get_line(ln);
            int vcol = 0;
            size_t p = 0;
            // Walks by cells rather than bytes until the target column, since a Tab's width
            // depends on where it starts and a double-byte character takes 2 cells.
            while (p < t.size() && vcol < target) {
                unsigned char c = (unsigned char)t[p];
                int clen = mb_char_len(t.c_str() + p);
                int cells = clen == 2 ? 2 : char_cells_tab(c, vcol, 0, ts);
                if (vcol + cells > target) {
                    if (clen == 2) { // the text goes after a straddling wide character
                        vcol += cells;
                        p += 2;
                        break;
                    }
                    // A Tab across the target is split into spaces. With tabstop 8, a Tab at
                    // column 0 and target 3, before is 3 and after is 5, so the Tab becomes 8
                    // spaces and the block goes in after the third.
                    int before = target - vcol, after = vcol + cells - target;
                    t.replace(p, 1, std::string((size_t)before + (size_t)after, ' '));
                    p += (size_t)before;
                    vcol = target;
                    break;
                }
                vcol += cells;
                p += (size_t)clen;
            }
            int pad = 0;
            // A line that ends short of the target is filled up: "ab" with target 5 gets 3 spaces.
            // After a straddling wide character vcol is already past the target, so nothing is
            // added.
            if (vcol < target) {
                pad = target - vcol;
                t.insert(p, (size_t)pad, ' ');
                p += (size_t)pad;
            }
            size_t piece = std::strlen(r->register_lines[i]);
            // Compares by division so that piece times count cannot overflow. If the product would
            // exceed EDIT_LINE_MAX, a length one above that limit stands for it in the check.
            if (piece && !edit_length_ok((size_t)count > EDIT_LINE_MAX / piece ? (size_t)EDIT_LINE_MAX + 1
                                                                                : t.size() + piece * (size_t)count))
                return;
            std::string ins;
            for (long k = 0; k < count; k++)
                ins += r->register_lines[i];
            t.insert(p, ins);
            ml_set_line(ln, (char *)t.c_str(), 1);
            // Set anew for each line, so it ends up at the last inserted byte of the lowest line
            // changed; the test keeps the column from going below 0 when nothing was inserted at
            // the line's start.
            b->change_end = {ln, (ColumnNumber)(p + ins.size() > 0 ? p + ins.size() - 1 : 0)};
        }
    } catch (const std::exception &) {
        alloc_report_failure();
    }
    w->cursor.line = first;
    const char *now = ml_get_line(first);
    int len = (int)std::strlen(now);
    // the cursor goes to the first inserted byte
    int vc = 0, c = 0;
    // The line is walked again because the byte offset of the target column may have changed: a
    // split Tab or added padding makes it longer.
    while (now[c] && vc < target) {
        int cl = mb_char_len(now + c);
        vc += cl == 2 ? 2 : char_cells_tab((unsigned char)now[c], vc, 0, ts);
        c += cl;
    }
    w->cursor.col = c > len ? len : c;
    screen_redraw_later(REDRAW_VALID_TO_CURSOR);
}

// Indent for line k of a ]p/[p put: the first non-'#' line gets base, the
// others keep their difference to that line.
struct FixIndent {
    // base and the indents are in columns. first_orig means something only once first_seen is set.
    // One instance serves the whole put, so repeated copies are all measured against the same
    // first line.
    int active, base, first_seen, first_orig;
};

static std::string fix_line_indent(FixIndent *f, const char *text)
{
    if (!f->active)
        return text;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    int want;
    // With smartindent, a line starting with '#' goes to column 0 and does not count as the first
    // line, so the reference indent comes from a later one.
    if (*p == '#' && current_buffer->smartindent) {
        want = 0;
    } else {
        int orig = leading_indent(text);
        if (!f->first_seen) {
            f->first_seen = 1;
            f->first_orig = orig;
            want = f->base;
        } else {
            // With base 8 and a first line indented by 4, a line indented by 6 gets 8 + 6 - 4 = 10
            // and one without indent gets 4. A line that would end up left of column 0 stays at 0.
            want = f->base + orig - f->first_orig;
            if (want < 0)
                want = 0;
        }
    }
    std::string s;
    if (!current_buffer->expandtab) {
        int ts = current_buffer->tabstop > 0 ? current_buffer->tabstop : 8;
        // An indent of 10 with tabstop 8 becomes one Tab and two spaces.
        s.append((size_t)(want / ts), '\t');
        s.append((size_t)(want % ts), ' ');
    } else {
        s.append((size_t)want, ' ');
    }
    s += p;
    return s;
}

// After the special names are sent off, there are three ways to put: a block, a single
// characterwise line inserted into the cursor line, and everything that adds lines. All three save
// for undo before the first change, and a put that gets through meets again at the end to fix the
// cursor and report the lines gained.
static void reg_put_body(int dir, long count, int fix_indent)
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    int name = register_name;
    if (name == '.' || name == '%' || name == ':') {
        put_special(name, dir, count);
        return;
    }
    // The indent is measured before anything is inserted, while the cursor is still on the line
    // the new text is to match.
    FixIndent fi = {fix_indent, fix_indent ? indent_get() : 0, 0, 0};
    reg_select(0);
    Register *r = current_register;
    int type = r->register_type;
    // Tested before the count is raised to 1 below; it makes even a characterwise or blockwise
    // register go in as whole lines.
    if (count == -1) {
        type = REG_LINEWISE;
        count = 1;
    }
    if (!r->register_lines) {
        char nm[3] = {(char)(name ? name : '"'), 0, 0};
        msg_errorf("Nothing in register %s", nm);
        return;
    }
    if (count < 1)
        count = 1;
    const char *cur = ml_get_line(w->cursor.line);
    b->change_start = w->cursor;
    // This column is also the insertion point for the characterwise cases below, so it moves past
    // the entire cursor character.
    if (dir > 0 && *cur)
        b->change_start.col += mb_char_len(cur + w->cursor.col);
    long old_count = b->line_count;
    if (type == REG_BLOCKWISE) {
        LineNumber top = w->cursor.line - 1;
        long bot = (long)w->cursor.line + r->register_line_count + 1;
        // undo_save takes the lines around the range, so line_count + 1 is the largest allowed
        // end. Lines that the block adds below the buffer are saved by put_block as it creates
        // them.
        if (bot > (long)b->line_count + 1)
            bot = b->line_count + 1;
        if (!undo_save(top, (LineNumber)bot))
            return;
        put_block(r, dir, count);
    } else if (type == REG_CHARWISE && r->register_line_count == 1) {
        if (!undo_save_cursor_line())
            return;
        std::string t = ml_get_line(w->cursor.line);
        size_t col = (size_t)b->change_start.col;
        if (col > t.size())
            col = t.size();
        size_t piece = std::strlen(r->register_lines[0]);
        if (piece && !edit_length_ok((size_t)count > EDIT_LINE_MAX / piece ? (size_t)EDIT_LINE_MAX + 1
                                                                            : t.size() + piece * (size_t)count))
            return;
        std::string ins;
        for (long k = 0; k < count; k++)
            ins += r->register_lines[0];
        t.insert(col, ins);
        ml_set_line(w->cursor.line, (char *)t.c_str(), 1);
        size_t endcol = col + ins.size();
        // Inserting "xyz" at column 2 gives endcol 5, and the cursor and change_end both land on
        // column 4. pos_dec looks at the buffer text, so the new line must be stored before it is
        // called.
        if (!ins.empty()) {
            // back onto the first byte of the last inserted character
            Position p = {w->cursor.line, (ColumnNumber)endcol};
            pos_dec(&p);
            w->cursor.col = p.col;
        } else {
            w->cursor.col = (ColumnNumber)col;
        }
        b->change_end = {w->cursor.line, (ColumnNumber)(endcol ? endcol - 1 : 0)};
        buffer_changed();
        screen_update_line();
    } else {
        LineNumber line = w->cursor.line;
        int linewise = type == REG_LINEWISE;
        int n = r->register_line_count;
        // New lines go in below line number after: the cursor line itself, or the one above it
        // when putting whole lines before the cursor.
        LineNumber after = linewise ? (dir > 0 ? line : line - 1) : line;
        // one undo entry covers the changed line and every line added after it
        if (!(linewise ? undo_save(after, after + 1) : undo_save_cursor_line()))
            return;
        size_t col = (size_t)b->change_start.col;
        std::string head, tail;
        if (!linewise) {
            std::string t = ml_get_line(line);
            if (col > t.size())
                col = t.size();
            head = t.substr(0, col);
            tail = t.substr(col);
        }
        LineNumber last_added = after;
        long added = 0;
        int ok = 1;
        buffer_changed(); // before the loop: a hang-up inside it must keep the swap file
        // A line text that cannot grow ends the loop; the lines added so far are counted.
        try {
            for (long k = 0; k < count && ok; k++) {
                if ((k & 255) == 255) {
                    platform_break_check(); // a huge count runs long: CTRL-C stops it
                    if (interrupted)
                        break;
                }
                // Checked before each copy, so the n lines of the coming copy can no longer push
                // the line count past the 32-bit range.
                if ((long)b->line_count + n >= INT32_MAX) {
                    msg_error(em_out_of_memory); // no more line numbers
                    break;
                }
                if (!linewise) {
                    // first register line joins the text before the column, the
                    // last one goes in front of the text after it
                    std::string first = head + r->register_lines[0];
                    // Each further copy goes on in the line that ended the previous one, with head
                    // as that line without the tail. Putting "x", "y" twice between "a" and "b"
                    // gives "ax", "yb" after the first round; the second rewrites "yb" as "yx" and
                    // adds "yb" again, leaving "ax", "yx", "yb".
                    ml_set_line(last_added, (char *)first.c_str(), 1);
                    for (int i = 1; i < n && ok; i++) {
                        std::string t = r->register_lines[i];
                        if (i == n - 1) {
                            head = t;
                            t += tail;
                        }
                        ok = ml_insert_line(last_added, t.c_str(), 0, 0);
                        // Only lines that really went in are counted, so the marks and change_end
                        // are right even when the loop stops early.
                        if (ok) {
                            last_added++;
                            added++;
                        }
                    }
                } else {
                    for (int i = 0; i < n && ok; i++) {
                        std::string t = fix_line_indent(&fi, r->register_lines[i]);
                        ok = ml_insert_line(last_added, t.c_str(), 0, 0);
                        if (ok) {
                            last_added++;
                            added++;
                        }
                    }
                }
            }
        } catch (const std::exception &) {
            alloc_report_failure();
        }
        // One adjustment for all copies together moves the marks below the insertion point down by
        // the lines added.
        if (added)
            marks_adjust(after + 1, INT32_MAX, added);
        // marks_adjust moved nothing of the new lines' own: they are new
        b->change_end = {last_added, 0};
        if (linewise) {
            w->cursor = {after + 1, 0};
            if (w->cursor.line > b->line_count)
                w->cursor.line = b->line_count;
            b->change_start = {after + 1, 0};
            cursor_first_nonblank();
        } else {
            // The column of the last byte that came from the register, leaving out the tail behind
            // it: a last line of 5 bytes gives 4, one of 0 or 1 byte gives 0.
            int lastlen = (int)std::strlen(r->register_lines[n - 1]);
            b->change_end.col = lastlen < 2 ? 0 : lastlen - 1;
            w->cursor = {line, (ColumnNumber)col};
        }
        buffer_changed();
        screen_redraw_later(REDRAW_CURSOR_UPDATE);
    }
    // The branches may leave the cursor just past the last character, for example after an empty
    // insertion at the end of a line.
    cursor_clamp();
    report_line_delta((long)b->line_count - old_count);
    w->wanted_col_stale = 1;
}

// Catches what the put's own try blocks do not cover. Those handle a failure inside the loops
// themselves, so that the lines already added still get their marks, cursor and redraw.
void reg_put(int dir, long count, int fix_indent)
{
    memory_guard_void([&] { reg_put_body(dir, count, fix_indent); });
}

/* ---- executing and stuffing ---- */

static int reg_execute_body(int name)
{
    // '@' stands for the last register executed, not for the clipboard. Before the first execution
    // that is 0, which reg_valid refuses.
    if (name == '@')
        name = last_executed_register;
    if (!reg_valid(name, 0))
        return 0;
    last_executed_register = name;
    if (name == ':') {
        if (!previous_cmdline) {
            msg_error(em_no_previous_cmdline);
            return 0;
        }
        // typed as a command line again: the colon goes in front
        std::string s = ":";
        s += previous_cmdline;
        s += '\n';
        if (!ta_insert(s.c_str(), 0))
            return 0;
        register_executing = 1;
        return 1;
    }
    // reg_select reads the global name, so it is replaced just for the call and put back, leaving
    // the user's pending register choice alone.
    int saved = register_name;
    register_name = name;
    reg_select(0);
    register_name = saved;
    Register *r = current_register;
    if (!r->register_lines)
        return 0;
    // each insertion goes to the front: insert the last line first
    for (int i = r->register_line_count - 1; i >= 0; i--) {
        std::string s = r->register_lines[i];
        // Each line but the last ends in a newline, and the last one too when linewise: "a", "b"
        // linewise is inserted as "b\n" and then "a\n", which reads as "a\nb\n".
        if (r->register_type == REG_LINEWISE || i < r->register_line_count - 1)
            s += "\n";
        if (!ta_insert_text(s.c_str(), 0))
            return 0;
    }
    register_executing = 1;
    return 1;
}

// The texts may fail to grow: then nothing is executed.
int reg_execute(int name)
{
    return memory_guard(0, [&] { return reg_execute_body(name); });
}

// Stuffs s as typed text in which control characters other than Tab come
// with a CTRL-V first, so that they go into the line as they are and are
// never read again as commands (a register holding CTRL-R a, for instance).
static void stuff_as_text_body(const char *s)
{
    std::string out;
    // Read as unsigned bytes so that the bytes of double-byte characters, 0x80 and above, are not
    // negative and taken for control characters. An Escape goes out as 0x16 0x1B.
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if ((*p < ' ' && *p != '\t') || *p == 0x7F)
            out.push_back(0x16);
        out.push_back((char)*p);
    }
    stuff_text(out.c_str());
}

static void stuff_as_text(const char *s)
{
    memory_guard_void([&] { stuff_as_text_body(s); });
}

int reg_stuff(int name)
{
    if (interrupted || !reg_valid(name, 0))
        return 0;
    if (name == '.')
        return insert_last_text(0, 1, 1);
    if (name == '%') {
        if (!current_buffer->working_name)
            return 0;
        stuff_as_text(current_buffer->working_name);
        return 1;
    }
    if (name == ':') {
        if (!previous_cmdline) {
            msg_error(em_no_previous_cmdline);
            return 0;
        }
        stuff_as_text(previous_cmdline);
        return 1;
    }
    int saved = register_name;
    register_name = name;
    reg_select(0);
    register_name = saved;
    Register *r = current_register;
    if (!r->register_lines)
        return 0;
    for (int i = 0; i < r->register_line_count; i++) {
        stuff_as_text(r->register_lines[i]);
        // The line break goes through stuff_text directly; the escaping function would put a
        // CTRL-V before it and it would no longer act as a typed line end.
        if (r->register_type == REG_LINEWISE || i < r->register_line_count - 1)
            stuff_text("\n");
    }
    return 1;
}

int reg_store_text(int name, const char *text)
{
    if (name && !reg_valid(name, 1))
        return 0;
    int saved = register_name;
    register_name = name;
    reg_select(1);
    register_name = saved;
    Register *r = current_register;
    // Appending extends the last line and adds no new one: "dd" followed by "p" becomes "ddp". The
    // register keeps its kind, and *last is replaced only once the larger string exists.
    if (reg_append_mode && r->register_lines) {
        char **last = &r->register_lines[r->register_line_count - 1];
        size_t a = std::strlen(*last), n = std::strlen(text);
        char *p = (char *)realloc_memory(*last, a + n + 1, 1);
        if (!p)
            return 0;
        std::memcpy(p + a, text, n + 1);
        *last = p;
        return 1;
    }
    // Both allocations are made before reg_free, so running out of memory leaves the old contents
    // in place.
    char *copy = string_save_len(text, std::strlen(text));
    char **lines = (char **)alloc_memory(sizeof(char *), 1);
    if (!copy || !lines) {
        std::free(copy);
        std::free(lines);
        return 0;
    }
    reg_free();
    lines[0] = copy;
    r->register_lines = lines;
    r->register_line_count = 1;
    r->register_type = REG_CHARWISE;
    return 1;
}

/* ---- listing ---- */

// Visible form of s, cut so that it takes at most max cells.
static std::string visible_cut(const std::string &s, int max)
{
    std::string out;
    int cells = 0;
    for (size_t i = 0; i < s.size();) {
        int clen = mb_char_len(s.c_str() + i);
        // A zero length would keep i from advancing, so it ends the loop.
        if (clen == 0)
            break;
        std::string piece = clen == 2 ? s.substr(i, 2) : std::string(char_display_form((unsigned char)s[i]));
        int w = clen == 2 ? 2 : (int)piece.size();
        // A character is shown whole or not at all: a double-byte one with a single cell left ends
        // the text.
        if (cells + w > max)
            break;
        out += piece;
        cells += w;
        i += (size_t)clen;
    }
    return out;
}

static void list_entry(const char *label, const std::string &text)
{
    msg_put_text("\n");
    msg_put_text(label);
    msg_put_text("   ");
    // The label takes 2 cells and the gap 3; the sixth keeps the last screen column free. Very
    // narrow screens give 0 and not a negative width.
    int max = screen_columns - 6;
    msg_put_text(visible_cut(text, max < 0 ? 0 : max).c_str());
}

static void reg_list_body()
{
    msg_begin();
    msg_put_text("\n--- Registers ---");
    // Brings the '@' entry up to date, since the listing reads the register directly and not
    // through reg_select.
    clipboard_fetch();
    // -1 stands for the unnamed register, 0-35 for the slots and 36 for the clipboard. The
    // register last written is therefore listed twice, first as "" and again under its own name.
    for (int i = -1; i <= 36 && !interrupted; i++) {
        Register *r;
        char label[3] = {'"', 0, 0};
        if (i == -1) {
            r = previous_register ? previous_register : &registers[0];
            label[1] = '"';
        } else if (i == 36) {
            r = &clipboard_register;
            label[1] = '@';
        } else {
            r = &registers[i];
            label[1] = (char)(i < 10 ? '0' + i : 'a' + i - 10);
        }
        if (!r->register_lines)
            continue;
        std::string text;
        for (int k = 0; k < r->register_line_count; k++) {
            if (k)
                text += "^J";
            text += r->register_lines[k];
        }
        list_entry(label, text);
    }
    const char *ins = insert_last_inserted();
    if (ins) {
        std::string t = ins;
        // The saved insert may end with the Escape that finished it, which is not part of the text
        // to show.
        if (!t.empty() && t.back() == 27)
            t.pop_back();
        list_entry("\".", t);
    }
    if (previous_cmdline)
        list_entry("\":", previous_cmdline);
    if (current_buffer->working_name)
        list_entry("\"%", current_buffer->working_name);
    msg_finish();
}

// The listing's texts may fail to grow: the listing then ends.
void reg_list()
{
    memory_guard_void([&] { reg_list_body(); });
}
