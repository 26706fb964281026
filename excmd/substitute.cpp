// Substitute and global.
//
// A substitution works line by line on a private copy of the line: every
// match position refers to the copy, and the new text is built in a growing
// buffer from the copy's unmatched parts and the expanded replacements. The
// finished text replaces the line once (saved for undo first).
// Invariants:
//   1. `done` (the bytes of the copy already taken into the new text or
//      replaced) only grows and stays on a character boundary.
//   2. An empty match where the previous match ended is never substituted;
//      the search goes on one whole character further, so every line ends.
//   3. A carriage return of an expansion (not preceded by CTRL-V) ends the
//      new text there: the part before it is inserted as a line of its own
//      before the current line, which moves down by one, as does the end of
//      the range. When that insertion cannot be saved for undo the carriage
//      return stays in the text.
// :global marks the lines first (mark bits of the line tree), then takes the
// lowest marked line, clears its mark and runs the command there, until no
// mark is left, an interrupt, or a nested :global raised global_running.
#include "excmd/substitute.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/excmd.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "normal/motion.h"
#include "normal/typeahead.h"
#include "pattern/regexp.h"
#include "excmd/search.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

int32_t global_running;

static char *previous_replacement; // the last replacement as typed (owned)
static int32_t subst_all;          // 'g' in effect (kept for edcompatible)
static int32_t subst_confirm;      // 'c' in effect (kept for edcompatible)

enum { CTRL_C = 3, CR = 13, CTRL_V = 22, ESC = 27 };

static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/* ---- parsing ---- */

// The parsed command.
struct SubstArgs {
    const char *pattern;  // "" = the remembered one chosen by selector
    int selector;         // 0 last search, 1 last substitute, 2 last used pattern
};

// Delimiter form "\/", "\?" or "\&" at *p (after the backslash): sets the
// selector and the delimiter of the replacement. 0 after the message.
static int backslash_delimiter(char **p, SubstArgs *a, int *delim)
{
    int c = (unsigned char)**p;
    if (c == '/' || c == '?')
        a->selector = 0;
    else if (c == '&')
        a->selector = 1;
    else {
        msg_error(em_backslash_needs);
        return 0;
    }
    *delim = c;
    (*p)++;
    a->pattern = "";
    return 1;
}

// Pattern and replacement at *p; the replacement becomes previous_replacement.
// 0 after the message.
static int parse_pattern_and_replacement(char **p, SubstArgs *a)
{
    char *s = *p;
    int delim = (unsigned char)*s++;
    if (is_letter(delim)) {
        msg_error(em_invalid_argument);
        return 0;
    }
    if (delim == '\\') {
        if (!backslash_delimiter(&s, a, &delim))
            return 0;
    } else {
        a->pattern = s;
        s = pattern_skip(s, delim);
        if ((unsigned char)*s == delim)
            *s++ = 0;
    }
    char *sub = s;
    while (*s) {
        if ((unsigned char)*s == delim) {
            *s++ = 0;
            break;
        }
        if (s[0] == '\\' && s[1])
            s++;                      // a backslash protects the next character
        s += mb_char_len(s);
    }
    char *keep = string_save(sub);
    if (!keep)
        return 0;
    std::free(previous_replacement);
    previous_replacement = keep;
    *p = s;
    return 1;
}

// Flags, count and what follows. 0 after the message.
static int parse_flags(char **p, SubstArgs *a, LineNumber *line1, LineNumber *line2,
                       char **next_command)
{
    char *s = *p;
    if (!opt_edcompatible) {
        subst_all = opt_gdefault;
        subst_confirm = 0;
    }
    for (;; s++) {
        if (*s == 'g')
            subst_all = !subst_all;
        else if (*s == 'c')
            subst_confirm = !subst_confirm;
        else if (*s == 'r')
            a->selector = 2;
        else
            break;
    }
    skip_blanks(&s);
    if (is_digit((unsigned char)*s)) {
        long n = get_digits(&s);
        s++;                          // get_digits stops on the last digit
        if (n <= 0) {
            msg_error(em_zero_count);
            return 0;
        }
        *line1 = *line2;
        long last = (long)*line2 + n - 1;
        if (last > current_buffer->line_count)
            last = current_buffer->line_count;
        *line2 = (LineNumber)last;
        skip_blanks(&s);
    }
    if (*s && *s != '"') {
        if (*s != '|' && *s != '\n') {
            msg_error(em_trailing_characters);
            return 0;
        }
        if (next_command)
            *next_command = s + 1;
    }
    *p = s;
    return 1;
}

/* ---- building the new text of a line ---- */

// Text under construction: len bytes and a NUL; an alloc_memory block.
struct NewText {
    char *text;
    size_t len, size;
};

static int text_reserve(NewText *t, size_t more)
{
    if (t->len + more + 1 <= t->size)
        return 1;
    size_t size = t->size ? t->size * 2 : 128;
    while (size < t->len + more + 1)
        size *= 2;
    char *n = (char *)alloc_memory(size, 1);
    if (!n)
        return 0;
    if (t->text)
        std::memcpy(n, t->text, t->len + 1);
    else
        n[0] = 0;
    std::free(t->text);
    t->text = n;
    t->size = size;
    return 1;
}

static int text_append(NewText *t, const char *s, size_t n)
{
    if (!text_reserve(t, n))
        return 0;
    std::memcpy(t->text + t->len, s, n);
    t->len += n;
    t->text[t->len] = 0;
    return 1;
}

// State of one substitute command.
struct SubstRun {
    RegProgram *prog;
    const char *sub;       // replacement with '~' expanded
    size_t plain_sub;      // strlen(sub) + 1 when sub stands for itself (no '\\', no magic '&'), else 0
    LineNumber lnum;       // line being worked on
    LineNumber line2;      // end of the range (grows with split lines)
    long count;            // substitutions made
    long lines;            // lines changed
    int changed_buffer;    // buffer_changed() was called
    int quit;              // 'q' at the confirmation, or a failure
    int no_split;          // a split could not be saved for undo
};

static void first_change(SubstRun *r)
{
    if (!r->changed_buffer) {
        buffer_changed();
        r->changed_buffer = 1;
    }
}

// Inserts t->text[0..cr) as a new line before the current one and keeps
// the rest (invariant 3). 0 when it could not be done.
static int split_line(SubstRun *r, NewText *t, size_t cr)
{
    if (!undo_save(r->lnum - 1, r->lnum))
        return 0;
    first_change(r);
    t->text[cr] = 0;
    if (!ml_insert_line(r->lnum - 1, t->text, 0, 0)) {
        t->text[cr] = CR;
        return 0;
    }
    marks_adjust(r->lnum, INT32_MAX, 1);
    std::memmove(t->text, t->text + cr + 1, t->len - cr);
    t->len -= cr + 1;
    r->lnum++;
    r->line2++;
    return 1;
}

// Carriage returns of the expansion that starts at `from`.
static void expansion_returns(SubstRun *r, NewText *t, size_t from)
{
    size_t p = from;
    while (p < t->len) {
        unsigned char c = (unsigned char)t->text[p];
        if (c == CTRL_V && t->text[p + 1] == CR) {  // CTRL-V CR: a literal CR
            std::memmove(t->text + p, t->text + p + 1, t->len - p);
            t->len--;
            p++;
        } else if (c == CR && !r->no_split) {
            if (split_line(r, t, p))
                p = 0;
            else {
                r->no_split = 1;
                p++;
            }
        } else {
            p++;
        }
    }
}

// "replace by %s (y/n/q)?" until a valid answer: 'y', 'n' or 'q' (also for
// ESC and CTRL-C).
static int ask_replace(const char *sub)
{
    for (;;) {
        screen_update(REDRAW_CURSOR_UPDATE);
        msg_highlight_pending = highlight_select('r');
        msg_showf("replace by %s (y/n/q)?", sub);
        ruler_draw_current(1);
        cursor_to_window();
        out_flush_buffer();
        int c = ta_get_key();
        if (c == 'y' || c == 'n' || c == 'q')
            return c;
        if (c == ESC || c == CTRL_C) {
            interrupted = 0;
            return 'q';
        }
    }
}

// Substitutes the matches of one line whose copy `copy` was just matched.
// Answers whether the line got new text.
static int subst_line(SubstRun *r, char *copy)
{
    RegProgram *prog = r->prog;
    NewText t = {};
    size_t done = 0;        // invariant 1
    long prev_end = -1;     // where the previous substituted match ended
    int took = 0;
    for (;;) {
        size_t ms = (size_t)(prog->start[0] - copy), me = (size_t)(prog->end[0] - copy);
        if (ms == me && (long)ms == prev_end) {  // invariant 2
            if (!copy[ms] || !re_exec_at(prog, copy, (int)(ms + mb_char_len(copy + ms))))
                break;
            continue;
        }
        current_window->cursor.line = r->lnum;
        current_window->cursor.col = (ColumnNumber)ms;
        int answer = subst_confirm ? ask_replace(r->sub) : 'y';
        if (answer == 'q') {
            r->quit = 1;
            break;
        }
        if (answer == 'y') {
            // A replacement that stands for itself is copied, once the
            // first match has made it the previous result.
            int plain = r->plain_sub && r->count > 0;
            int size = plain ? (int)r->plain_sub : re_substitute(prog, r->sub, nullptr, 0, opt_magic);
            if (size <= 0 || !text_append(&t, copy + done, ms - done) || !text_reserve(&t, (size_t)size)) {
                r->quit = 1;
                break;
            }
            if (plain)
                std::memcpy(t.text + t.len, r->sub, (size_t)size);
            else
                re_substitute(prog, r->sub, t.text + t.len, 1, opt_magic);
            size_t from = t.len;
            t.len += (size_t)size - 1;
            done = me;
            took = 1;
            if (++r->count % 16 == 0)
                platform_break_check();
            expansion_returns(r, &t, from);
        }
        prev_end = (long)me;
        if (!subst_all || !copy[me] || interrupted || !re_exec_at(prog, copy, (int)me))
            break;
    }
    int changed = 0;
    if (took && text_append(&t, copy + done, std::strlen(copy + done)) && undo_save_replace(r->lnum)) {
        first_change(r);
        ml_set_line(r->lnum, t.text, 0);  // the tree owns the text now
        t.text = nullptr;
        changed = 1;
    } else if (took) {
        r->quit = 1;
    }
    std::free(t.text);
    return changed;
}

// The report after the command.
static void subst_report(const SubstRun *r, int got_match)
{
    if (r->count > 0) {
        cursor_first_nonblank();
        if (global_running)
            screen_redraw_later(REDRAW_CURSOR_UPDATE);
        else
            screen_update(REDRAW_CURSOR_UPDATE);
        if (r->count > opt_report)
            msg_showf("%s%ld substitution%s on %ld line%s", interrupted ? "(Interrupted) " : "",
                      r->count, plural_suffix(r->count), r->lines, plural_suffix(r->lines));
        else if (interrupted)
            msg_error(em_interrupted);
        else if (subst_confirm)
            msg_show("");
    } else if (interrupted) {
        msg_error(em_interrupted);
    } else if (got_match) {
        msg_show("");
    } else {
        msg_error(em_no_match);
    }
}

// Runs the substitution over line1..line2.
static void subst_range(SubstRun *r, LineNumber line1)
{
    int got_match = 0;
    for (r->lnum = line1; r->lnum <= r->line2 && !r->quit && !interrupted; r->lnum++) {
        if (((r->lnum - line1) & 15) == 15)
            platform_break_check();
        const char *line = ml_get_line(r->lnum);
        if (!re_exec(r->prog, line, 1)) {
            if (re_interrupted)
                break; // interrupted or too complex: reported, the rest is left alone
            continue;
        }
        char *copy = string_save(line);  // positions refer to the copy: the match is moved there
        if (!copy)
            break;
        for (int i = 0; i < RE_SUBEXP; i++) {
            if (r->prog->start[i])
                r->prog->start[i] = copy + (r->prog->start[i] - line);
            if (r->prog->end[i])
                r->prog->end[i] = copy + (r->prog->end[i] - line);
        }
        {
            if (!got_match)
                context_mark_set();
            got_match = 1;
            if (subst_line(r, copy))
                r->lines++;
        }
        std::free(copy);
    }
    subst_report(r, got_match);
}

void subst_command(LineNumber line1, LineNumber line2, char *argument, char **next_command, int which)
{
    SubstArgs a = {"", which == 2 ? 2 : 1};
    char *p = argument ? argument : (char *)"";
    int c = (unsigned char)*p;
    if (which == 0 && c && !is_digit(c) && !std::strchr("gcr|\"", c)) {
        if (!parse_pattern_and_replacement(&p, &a))
            return;
    } else if (!previous_replacement) {
        msg_error(em_no_previous_substitute);
        return;
    }
    if (!parse_flags(&p, &a, &line1, &line2, next_command))
        return;
    RegProgram *prog = search_compile(a.pattern, 1, a.selector);
    if (!prog) {
        msg_error(em_invalid_command);
        return;
    }
    const char *expanded = re_tilde(previous_replacement, opt_magic);
    char *sub = expanded ? string_save(expanded) : nullptr;
    if (!sub) {                // re_tilde or the copy reported why
        re_free(prog);
        return;
    }
    SubstRun r = {};
    r.prog = prog;
    r.sub = sub;
    if (!std::strchr(sub, '\\') && !(opt_magic && std::strchr(sub, '&')))
        r.plain_sub = std::strlen(sub) + 1;
    r.line2 = line2;
    subst_range(&r, line1);
    std::free(sub);
    re_free(prog);
}

/* ---- global ---- */

// Pattern of :g / :v at *p, compiled and stored as the search and the
// substitute pattern; *p moves to the command. Null after the message.
static RegProgram *global_pattern(char **p)
{
    char *s = *p;
    const char *pattern = "";
    int which = 2;
    if (*s == '\\') {
        s++;
        if (*s == '/' || *s == '?')
            which = 0;
        else if (*s == '&')
            which = 1;
        else {
            msg_error(em_backslash_needs);
            return nullptr;
        }
        s++;
    } else if (*s) {
        int delim = (unsigned char)*s++;
        if (is_letter(delim)) {
            msg_error(em_invalid_argument);
            return nullptr;
        }
        pattern = s;
        s = pattern_skip(s, delim);
        if ((unsigned char)*s == delim)
            *s++ = 0;
    }
    RegProgram *prog = search_compile(pattern, 2, which);
    if (!prog)
        msg_error(em_invalid_command);
    *p = s;
    return prog;
}

// First pass: marks the lines to work on; the number marked, -1 after an
// interrupt.
static long global_mark(RegProgram *prog, int kind, LineNumber line1, LineNumber line2)
{
    lowest_marked_line = 1;  // clears any mark a stopped :global left behind
    ml_unmark_all();
    long marked = 0;
    for (LineNumber l = line1; l <= line2 && !interrupted; l++) {
        if (((l - line1) & 15) == 15)
            platform_break_check();
        int match = re_exec(prog, ml_get_line(l), 1);
        if (re_interrupted) {
            ml_unmark_all();
            return -1;
        }
        if (match == (kind == 'g')) {
            ml_mark_line(l);
            marked++;
        }
    }
    return interrupted ? -1 : marked;
}

// Second pass: the command on every marked line.
static void global_execute(const char *command)
{
    Buffer *b = current_buffer;
    LineNumber old_count = b->line_count;
    global_running = 1;
    msg_global_busy = 1;
    msg_stack_mode++;
    hit_return_suppressed++;
    hit_return_pending = 0;
    redraw_blocked++;
    if (!*command || *command == '\n')
        command = "p";
    msg_started = 0;
    LineNumber l;
    while (!interrupted && global_running == 1 && current_buffer == b && (l = ml_take_first_marked()) != 0) {
        current_window->cursor.line = l;
        current_window->cursor.col = 0;
        ex_execute_line(command);
        if (msg_started) {  // the next output goes below this one
            if (message_col > 0)
                msg_put_char('\n');
            command_row = message_row;
            msg_started = 0;
        }
        platform_break_check();
    }
    global_running = 0;
    msg_global_busy = 0;
    msg_stack_mode--;
    hit_return_suppressed--;
    redraw_blocked--;
    if (hit_return_pending && hit_return_suppressed == 0)
        msg_hit_return(0);
    screen_clear();
    screen_update(REDRAW_CURSOR_UPDATE);
    if (current_buffer == b)
        report_line_delta((long)b->line_count - old_count);
}

void global_command(int kind, LineNumber line1, LineNumber line2, char *argument)
{
    if (global_running) {
        msg_error("Cannot do :global recursive");
        global_running++;
        return;
    }
    char *p = argument ? argument : (char *)"";
    RegProgram *prog = global_pattern(&p);
    if (!prog)
        return;
    msg_show("");
    long marked = global_mark(prog, kind, line1, line2);
    re_free(prog);
    if (marked < 0) {
        if (interrupted)
            msg_show(em_interrupted); // else the engine said why it stopped
    }
    else if (marked == 0)
        msg_show(em_no_match);
    else
        global_execute(p);
    ml_unmark_all();
}
