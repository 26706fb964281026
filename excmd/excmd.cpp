// Ex command parser: command lines split at '|', ranges and addresses, the
// command-table lookup and flag handling, and command files.
//
// A command line lives in a buffer of EX_BUFFER_SIZE bytes and is parsed in
// place. ex_do_one_cmd fills the ex_* record and calls the handler of the
// table entry; the text after an unescaped '|' is the next command.
// Invariants:
//   1. Every command line handed to the parser fits its buffer (at most
//      EX_LINE_MAX bytes); longer text is refused with "Command too long".
//   2. ex_arg points either into the line buffer or into arg_buffer (after
//      file-name expansion), so expanding never overwrites the next command.
//   3. Nesting of command lines (":@", "+cmd", :global, sourcing) is bounded
//      by EX_NEST_MAX and of command files by SOURCE_NEST_MAX.
//   4. Line numbers computed from addresses, offsets and counts saturate and
//      never wrap; EX_NO_ADDRESS is never produced by arithmetic.
#include "excmd/excmd.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "efs/efs.h"
#include "efs/ftp.h"
#include "excmd/cmdline.h"
#include "excmd/excmd_int.h"
#include "excmd/option_vars.h"
#include "excmd/shellcmd.h"
#include "excmd/substitute.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "excmd/search.h"
#include "efs/expand.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/memline.h"

LineNumber ex_line1, ex_line2;
int32_t ex_addr_count;
int32_t ex_force;
int32_t ex_regname;
int32_t ex_amount;
int32_t ex_append;
int32_t ex_shellcmd;
char *ex_arg;
char *ex_next;
int32_t ex_cmd_index;
int32_t quit_more_count;

enum { EX_NEST_MAX = 40, SOURCE_NEST_MAX = 15, SOURCE_LINE_MAX = 1025 };
enum { CTRL_V = 0x16 };

static int execute_depth;          // ex_execute_line calls active
static int source_depth;           // command files open
static char arg_buffer[EX_BUFFER_SIZE]; // the argument after file-name expansion

static int is_blank(int c) { return c == ' ' || c == '\t'; }
static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

static void skip_white(char **p)
{
    while (is_blank((unsigned char)**p))
        (*p)++;
}

// Clamps a 64-bit line computation into the range a LineNumber may take.
static LineNumber saturate_line(int64_t n)
{
    if (n > (int64_t)EX_NO_ADDRESS - 1)
        return EX_NO_ADDRESS - 1;
    if (n < -(int64_t)INT32_MAX)
        return -INT32_MAX;
    return (LineNumber)n;
}

// Decimal digits at *p, saturating; *p ends after them.
static int64_t read_number(char **p)
{
    int64_t n = 0;
    while (is_digit((unsigned char)**p)) {
        if (n < (int64_t)INT32_MAX)
            n = n * 10 + (**p - '0');
        (*p)++;
    }
    return n > INT32_MAX ? INT32_MAX : n;
}

/* ---- addresses ---- */

// End of a pattern delimited by delim starting at p (at the delimiter or the
// end of the text); backslashes protect the next character.
static char *pattern_end(char *p, int delim)
{
    while (*p && *p != delim) {
        if (*p == '\\' && p[1])
            p++;
        else if (mb_is_lead((unsigned char)*p) && p[1])
            p++;
        p++;
    }
    return p;
}

// Searches pattern forward ('/') or backward ('?') from the line after (or
// before) `from` without moving the cursor; the line of the match, or 0.
static LineNumber search_address(int dir, const char *pattern, LineNumber from)
{
    Position saved = current_window->cursor;
    if (from < 1)
        from = 1;
    if (from > current_buffer->line_count)
        from = current_buffer->line_count;
    current_window->cursor.line = from;
    // Forward: from the end of the line, so the next line's first column counts.
    current_window->cursor.col = dir == '/' ? (ColumnNumber)std::strlen(ml_get_line(from)) : 0;
    int found = search_command(dir, pattern, 0, 1, 0, 1);
    LineNumber line = found ? current_window->cursor.line : 0;
    current_window->cursor = saved;
    return line;
}

// One address at *p. 1 with *out set (EX_NO_ADDRESS when none was written),
// 0 after an error message.
static int parse_address(char **pp, LineNumber *out)
{
    char *p = *pp;
    int64_t line = EX_NO_ADDRESS;
    skip_white(&p);
    LineNumber cursor = current_window->cursor.line;
    int c = (unsigned char)*p;
    if (c == '$') {
        line = current_buffer->line_count;
        p++;
    } else if (c == '.') {
        line = cursor;
        p++;
    } else if (is_digit(c)) {
        line = saturate_line(read_number(&p));
    } else if (c == '\'') {
        if (!p[1]) {
            msg_error(em_unknown_mark);
            return 0;
        }
        Position saved = current_window->cursor;
        const Position *m = mark_get((unsigned char)p[1], 0);
        current_window->cursor = saved;
        if (!m || m == &mark_other_file || m->line == 0) {
            msg_error(em_unknown_mark);
            return 0;
        }
        line = m->line;
        p += 2;
    } else if (c == '/' || c == '?') {
        LineNumber from = cursor;
        while (*p == '/' || *p == '?') {
            int dir = (unsigned char)*p;
            char *start = p + 1;
            char *end = pattern_end(start, dir);
            char pattern[EX_BUFFER_SIZE];
            size_t n = (size_t)(end - start);
            if (n >= sizeof pattern)
                n = sizeof pattern - 1;
            std::memcpy(pattern, start, n);
            pattern[n] = 0;
            p = *end ? end + 1 : end;
            LineNumber found = search_address(dir, pattern, from);
            if (found == 0)
                return 0; // the search showed its message
            line = found;
            from = found; // "/a//b/": b after the line of a
        }
    }
    // Offsets; without a component they apply to the cursor line.
    while (*p == '+' || *p == '-') {
        int sign = *p++ == '+' ? 1 : -1;
        int64_t n = is_digit((unsigned char)*p) ? read_number(&p) : 1;
        if (line == EX_NO_ADDRESS)
            line = cursor;
        line = saturate_line(line + sign * n);
    }
    *out = line == EX_NO_ADDRESS ? EX_NO_ADDRESS : saturate_line(line);
    *pp = p;
    return 1;
}

LineNumber ex_get_address(char **p)
{
    LineNumber line;
    return parse_address(p, &line) ? line : EX_NO_ADDRESS;
}

// The range at *pp into ex_line1/ex_line2/ex_addr_count. 0 after an error.
static int parse_range(char **pp)
{
    char *p = *pp;
    LineNumber cursor = current_window->cursor.line;
    ex_line1 = ex_line2 = cursor;
    ex_addr_count = 0;
    for (;;) {
        ex_line1 = ex_line2;
        ex_line2 = current_window->cursor.line;
        skip_white(&p);
        LineNumber a;
        if (!parse_address(&p, &a))
            return 0;
        if (a != EX_NO_ADDRESS) {
            ex_line2 = a;
            ex_addr_count++;
        } else if (*p == '%') {
            p++;
            ex_line1 = 1;
            ex_line2 = current_buffer->line_count;
            ex_addr_count += 2;
        }
        if (*p == ';' && ex_line2 != EX_NO_ADDRESS) {
            LineNumber to = ex_line2 < 1 ? 1 : ex_line2;
            if (to > current_buffer->line_count)
                to = current_buffer->line_count;
            current_window->cursor.line = to;
        }
        if (*p != ',' && *p != ';')
            break;
        p++;
    }
    if (ex_addr_count == 1)
        ex_line1 = ex_line2;
    else if (ex_addr_count == 0)
        ex_line1 = ex_line2 = cursor;
    *pp = p;
    return 1;
}

/* ---- the argument ---- */

// Step 9 of parsing: for commands that see '|': CTRL-V quoting, the next
// command, comments, escaped separators, trailing blanks.
static void split_bar(char *arg, uint16_t flags)
{
    char *s = arg, *d = arg;
    int keep_quote = (flags & CMD_KEEP_QUOTE) != 0;
    while (*s) {
        unsigned char c = (unsigned char)*s;
        if (c == CTRL_V) {
            if (flags & CMD_KEEP_CTRLV)
                *d++ = *s;
            s++;
            if (*s) {
                if (mb_is_lead((unsigned char)*s) && s[1])
                    *d++ = *s++;
                *d++ = *s++;
            }
            continue;
        }
        if (c == '\\' && (s[1] == '|' || s[1] == '\n' || (!keep_quote && s[1] == '"'))) {
            s++;
            *d++ = *s++;
            continue;
        }
        if (c == '|' || c == '\n') {
            ex_next = s + 1;
            break;
        }
        if (c == '"' && !keep_quote)
            break;
        if (mb_is_lead(c) && s[1])
            *d++ = *s++;
        *d++ = *s++;
    }
    *d = 0;
    if (!keep_quote)
        while (d > arg && is_blank((unsigned char)d[-1])
               && !(d - arg >= 2 && (unsigned char)d[-2] == CTRL_V))
            *--d = 0;
}

// For the file commands without '|' handling of their own (edit, next,
// ...): an unescaped '|' or newline ends the file argument and starts the
// next command; trailing blanks go.
static void split_file_bar(char *arg)
{
    char *s = arg, *d = arg;
    while (*s) {
        unsigned char c = (unsigned char)*s;
        if (c == '\\' && (s[1] == '|' || s[1] == '\n')) {
            s++;
            *d++ = *s++;
            continue;
        }
        if (c == '|' || c == '\n') {
            ex_next = s + 1;
            break;
        }
        if (mb_is_lead(c) && s[1])
            *d++ = *s++;
        *d++ = *s++;
    }
    *d = 0;
    while (d > arg && is_blank((unsigned char)d[-1]))
        *--d = 0;
}

static int splits_file_bar(int cmd)
{
    return cmd == CX_edit || cmd == CX_ex || cmd == CX_visual || cmd == CX_new
        || cmd == CX_split || cmd == CX_next || cmd == CX_snext || cmd == CX_args;
}

// Appends n bytes to the expansion in arg_buffer; 0 when it would not fit.
static int put_bytes(int *len, const char *s, size_t n)
{
    if ((size_t)*len + n >= sizeof arg_buffer)
        return 0;
    std::memcpy(arg_buffer + *len, s, n);
    *len += (int)n;
    arg_buffer[*len] = 0;
    return 1;
}

// The name a '%' or '#' special stands for; null after the message.
static const char *special_name(char **pp)
{
    char *p = *pp;
    Buffer *b;
    if (*p == '%') {
        b = current_buffer;
        p++;
        if (!b->working_name) {
            msg_error(em_no_file_name);
            return nullptr;
        }
        *pp = p;
        return b->working_name;
    }
    p++; // '#'
    int number = 0;
    if (is_digit((unsigned char)*p))
        number = (int)read_number(&p);
    b = buffer_find_by_number(number);
    if (!b || !b->working_name) {
        msg_error(em_no_alternate_file);
        return nullptr;
    }
    *pp = p;
    return b->working_name;
}

// Extra specials of option bit 0x1: '@' the tail of the full name, '&' its
// directory. Into out (size bytes); 0 when there is no name.
static int extra_special(int c, char *out, size_t size)
{
    const char *full = current_buffer->full_name;
    if (!full) {
        msg_error(em_no_file_name);
        return 0;
    }
    const char *tail = path_tail(full);
    if (c == '@') {
        std::snprintf(out, size, "%s", tail);
    } else {
        size_t n = (size_t)(tail - full);
        if (n > 1)
            n--; // no trailing separator, but keep a lone root
        if (n >= size)
            n = size - 1;
        std::memcpy(out, full, n);
        out[n] = 0;
    }
    return 1;
}

// Step 14: '%', '#' (and '@', '&') expanded into arg_buffer; ex_arg then
// points there. For a shell command a name is quoted for the shell, so that
// a file name can never add commands of its own. 0 after a message.
static int expand_specials(int for_shell)
{
    char *s = ex_arg;
    int len = 0;
    int quoted = 0;
    int extra = (opt_option & 1) != 0;
    arg_buffer[0] = 0;
    while (*s) {
        unsigned char c = (unsigned char)*s;
        int special = c == '%' || c == '#' || (extra && (c == '@' || c == '&'));
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && s[1] && (s[1] == '%' || s[1] == '#' || s[1] == '"'
                                         || (extra && (s[1] == '@' || s[1] == '&')))) {
            s++; // the backslash goes, the special stays literal
        } else if (special && !quoted) {
            char extra_name[NAME_BUFFER_SIZE];
            const char *name;
            if (c == '@' || c == '&') {
                if (!extra_special(c, extra_name, sizeof extra_name))
                    return 0;
                name = extra_name;
                s++;
            } else if (!(name = special_name(&s))) {
                return 0;
            }
            size_t n = std::strlen(name);
            if (*s == '<') { // without its extension
                s++;
                const char *tail = path_tail(name);
                const char *dot = std::strrchr(tail, '.');
                if (dot)
                    n = (size_t)(dot - name);
            }
            char quoted_name[NAME_BUFFER_SIZE + 16];
            if (for_shell) {
                char bare[NAME_BUFFER_SIZE];
                std::snprintf(bare, sizeof bare, "%.*s", (int)n, name);
                if (!shell_quote_name(bare, quoted_name, (int)sizeof quoted_name)) {
                    msg_error(em_invalid_argument);
                    return 0;
                }
                name = quoted_name;
                n = std::strlen(quoted_name);
            }
            if (!put_bytes(&len, name, n)) {
                msg_error(em_command_too_long);
                return 0;
            }
            continue;
        }
        size_t n = mb_is_lead(c) && s[1] ? 2 : 1;
        if (!put_bytes(&len, s, n)) {
            msg_error(em_command_too_long);
            return 0;
        }
        s += n;
    }
    ex_arg = arg_buffer;
    return 1;
}

static int has_wildcards(const char *s)
{
    for (; *s; s++)
        if (std::strchr("*?[{~$", *s))
            return 1;
    return 0;
}

// Step 15: the argument replaced by its single expansion. 0 when there was
// none or several (after the message).
static int expand_one_file()
{
    // A leading "+cmd" is kept as it is; only the file name is expanded.
    char plus[EX_BUFFER_SIZE] = "";
    char *file = ex_arg;
    if (*file == '+') {
        while (*file && !is_blank((unsigned char)*file))
            file++;
        while (is_blank((unsigned char)*file))
            file++;
        std::snprintf(plus, sizeof plus, "%.*s", (int)(file - ex_arg), ex_arg);
        if (!has_wildcards(file))
            return 1;
    }
    const char *system = file_name_to_system(file, opt_kanji_options());
    if (!system) {
        msg_error(em_invalid_argument);
        return 0;
    }
    char name[EX_BUFFER_SIZE];
    std::snprintf(name, sizeof name, "%s", system);
    char *names[1] = {name};
    int count = 0;
    char **list = nullptr;
    if (!expand_file_args(1, names, &count, &list, 0, 0))
        return 0;
    int ok = 0;
    if (count == 0) {
        msg_error(em_no_match);
    } else if (count > 1) {
        msg_error(em_too_many_file_names);
    } else {
        const char *back = file_name_from_system(list[0], opt_kanji_options());
        if (!back)
            back = list[0];
        if (std::strlen(plus) + std::strlen(back) > 1021)
            msg_error(em_command_too_long);
        else {
            char joined[EX_BUFFER_SIZE]; // both fit: checked above
            size_t plus_len = std::strlen(plus);
            std::memcpy(joined, plus, plus_len);
            std::memcpy(joined + plus_len, back, std::strlen(back) + 1);
            std::memcpy(arg_buffer, joined, std::strlen(joined) + 1);
            ex_arg = arg_buffer;
            ok = 1;
        }
    }
    for (int i = 0; i < count; i++)
        std::free(list[i]);
    std::free(list);
    return ok;
}

/* ---- one command ---- */

// The command name at *pp (step 4); -1 after "Invalid command".
static int parse_name(char **pp)
{
    char *p = *pp;
    int index;
    if (*p == 'k' && p[1]) {
        index = CX_k; // "ka": mark a
        p++;
    } else if (*p == 's' && p[1] && std::strchr("cgr", p[1]) && std::strncmp(p, "sre", 3) != 0) {
        index = CX_substitute;
        p++;
    } else {
        char *start = p;
        while (is_alpha((unsigned char)*p))
            p++;
        if (p == start && *p && std::strchr("@!=><&~#", *p))
            p++;
        index = ex_find_command(start, (int)(p - start));
    }
    if (index < 0) {
        msg_error(em_invalid_command);
        return -1;
    }
    *pp = p;
    return index;
}

// Step 3: a range without a command.
static char *range_only(char *p)
{
    if (ex_addr_count > 0 && *p == '|') {
        ex_print_lines(ex_line1, ex_line2, 0, 0);
    } else if (ex_addr_count > 0) {
        LineNumber to = ex_line2 < 1 ? 1 : ex_line2;
        if (to > current_buffer->line_count)
            to = current_buffer->line_count;
        current_window->cursor.line = to;
        current_window->cursor.col = 0;
        current_window->wanted_col_stale = 1;
    }
    if (*p == '|' || *p == '\n')
        return p[1] ? p + 1 : nullptr;
    return nullptr;
}

// Step 6: the range checks. 0 when the command must not run.
static int check_range(uint16_t flags)
{
    if (ex_addr_count > 0 && !(flags & CMD_RANGE)) {
        msg_error(em_no_range_allowed);
        return 0;
    }
    if (ex_line1 > ex_line2) {
        if (!global_running && ask_yes_no("Backwards range given, OK to swap") != 'y')
            return 0;
        LineNumber t = ex_line1;
        ex_line1 = ex_line2;
        ex_line2 = t;
    }
    if (ex_line1 < 0 || ex_line2 < 0 || ex_line1 > ex_line2
        || ((flags & CMD_RANGE) && !(flags & CMD_NOT_ADDRESS)
            && ex_line2 > current_buffer->line_count)) {
        msg_error(em_invalid_range);
        return 0;
    }
    if ((flags & CMD_NOT_ADDRESS) && ex_addr_count == 0)
        ex_line1 = ex_line2 = 1;
    if (!(flags & CMD_ZERO_OK)) {
        if (ex_line1 == 0)
            ex_line1 = 1;
        if (ex_line2 == 0)
            ex_line2 = 1;
    }
    return 1;
}

// Step 7: "makeprg argument" in place of the argument. 0 when too long.
static int make_argument(char *line, char *arg)
{
    char built[EX_BUFFER_SIZE];
    int n = std::snprintf(built, sizeof built, "%s %s", opt_makeprg ? opt_makeprg : "", arg);
    if (n < 0 || (size_t)(arg - line) + (size_t)n > EX_BUFFER_SIZE - 1) {
        msg_error(em_command_too_long);
        return 0;
    }
    std::memcpy(arg, built, (size_t)n + 1);
    return 1;
}

// Steps 11 and 12: register name and count.
static int register_and_count(uint16_t flags)
{
    char *a = ex_arg;
    if ((flags & CMD_REGISTER) && *a && !((flags & CMD_COUNT) && is_digit((unsigned char)*a))
        && reg_valid((unsigned char)*a, ex_cmd_index != CX_put)) {
        ex_regname = (unsigned char)*a++;
        skip_white(&a);
    }
    if ((flags & CMD_COUNT) && is_digit((unsigned char)*a)) {
        int64_t n = read_number(&a);
        skip_white(&a);
        if (n < 1) {
            msg_error(em_zero_count);
            return 0;
        }
        if (flags & CMD_NOT_ADDRESS) {
            ex_line2 = (LineNumber)n;
            if (ex_addr_count == 0)
                ex_addr_count = 1;
        } else {
            ex_line1 = ex_line2;
            int64_t last = (int64_t)ex_line2 + n - 1;
            if (last > current_buffer->line_count)
                last = current_buffer->line_count;
            ex_line2 = (LineNumber)last;
        }
    }
    ex_arg = a;
    return 1;
}

// Steps 8 to 15 for the argument of the command. 0 when it must not run.
static int parse_argument(char *line, char *p, uint16_t flags)
{
    int cmd = ex_cmd_index;
    if (cmd == CX_lshift || cmd == CX_rshift) {
        ex_amount = 1;
        while (*p == ex_commands[cmd].name[0]) {
            ex_amount++;
            p++;
        }
    }
    skip_white(&p);
    if (cmd == CX_make && !make_argument(line, p))
        return 0;
    if (cmd == CX_write) {
        if (*p == '>') {
            if (p[1] != '>') {
                msg_error("Use w or w>>");
                return 0;
            }
            ex_append = 1;
            p += 2;
            skip_white(&p);
        } else if (*p == '!') {
            ex_shellcmd = 1;
            p++;
        }
    } else if (cmd == CX_read) {
        ex_shellcmd = ex_force;
        if (*p == '!') {
            ex_shellcmd = 1;
            p++;
        }
    }
    ex_arg = p;
    if ((flags & CMD_BAR_ENDS) && !ex_shellcmd)
        split_bar(ex_arg, flags);
    else if (splits_file_bar(cmd))
        split_file_bar(ex_arg);
    if ((flags & CMD_NEED_ARG) && *ex_arg == 0) {
        msg_error(em_argument_required);
        return 0;
    }
    if ((flags & CMD_WHOLE_FILE) && ex_addr_count == 0) {
        ex_line1 = 1;
        ex_line2 = current_buffer->line_count;
    }
    if (!register_and_count(flags))
        return 0;
    if (!(flags & CMD_ARGUMENT) && *ex_arg && *ex_arg != '|' && *ex_arg != '"') {
        msg_error(em_trailing_characters);
        return 0;
    }
    if ((flags & CMD_FILES) && !expand_specials(ex_shellcmd || cmd == CX_bang || cmd == CX_make))
        return 0;
    // A login typed into an FTP name is never used (nor kept): the name goes
    // on without it, the login is asked for where it belongs.
    if ((flags & CMD_FILES) && !ex_shellcmd && cmd != CX_bang && cmd != CX_make && ftp_strip_logins(ex_arg))
        msg_error(ftp_login_hint());
    if (!ex_shellcmd && (flags & CMD_ONE_FILE) && has_wildcards(ex_arg) && !expand_one_file())
        return 0;
    return 1;
}

char *ex_do_one_cmd(char *line)
{
    ex_force = ex_regname = ex_amount = ex_append = ex_shellcmd = 0;
    ex_next = nullptr;
    ex_arg = nullptr;
    if (quit_more_count > 0)
        quit_more_count--;
    char *p = line;
    while (is_blank((unsigned char)*p) || *p == ':' || *p == '|')
        p++;
    if (*p == 0 || *p == '"')
        return nullptr;
    if (!parse_range(&p))
        return nullptr;
    skip_white(&p);
    if (*p == 0 || *p == '"' || *p == '|' || *p == '\n')
        return range_only(p);
    int index = parse_name(&p);
    if (index < 0)
        return nullptr;
    ex_cmd_index = index;
    uint16_t flags = ex_commands[index].flags;
    if (*p == '!') {
        ex_force = 1;
        p++;
    }
    if (!check_range(flags) || !parse_argument(line, p, flags))
        return nullptr;
    // Handlers may run nested command lines ("+cmd", :@), which overwrite
    // the ex_* record; the next command is kept here. Only the substitute
    // commands find it themselves (after their flags).
    char *next = ex_next;
    ex_commands[index].handler(index);
    ex_force = 0;
    if (index == CX_substitute || index == CX_amp || index == CX_tilde)
        next = ex_next;
    return next && *next ? next : nullptr;
}

/* ---- command lines ---- */

// After a typed line has run, it becomes the previous command line.
static void keep_typed_line()
{
    if (!pending_cmdline)
        return;
    std::free(previous_cmdline);
    previous_cmdline = pending_cmdline;
    pending_cmdline = nullptr;
}

int ex_execute_line(const char *text)
{
    char buffer[EX_BUFFER_SIZE];
    int typed = text == nullptr;
    if (execute_depth >= EX_NEST_MAX) {
        msg_error(em_command_too_complex);
        ta_flush(0); // what is left of a runaway register would run as keys
        return 0;
    }
    if (typed) {
        if (!cmdline_get(':', buffer))
            return 0;
    } else {
        size_t n = std::strlen(text);
        if (n > EX_LINE_MAX) {
            msg_error(em_command_too_long);
            return 0;
        }
        std::memcpy(buffer, text, n + 1);
    }
    execute_depth++;
    char *next = ex_do_one_cmd(buffer);
    while (next && !interrupted) {
        std::memmove(buffer, next, std::strlen(next) + 1);
        next = ex_do_one_cmd(buffer);
    }
    execute_depth--;
    if (typed)
        keep_typed_line();
    return 1;
}

/* ---- command files ---- */

// The names tried for `name`: the variants of a "_kobrc" tail first.
static int source_candidates(const char *name, char out[4][NAME_BUFFER_SIZE])
{
    const char *tail = path_tail(name);
    size_t head = (size_t)(tail - name);
    if (std::strcmp(tail, "_kobrc") != 0 && std::strncmp(tail, "_kobrc.", 7) != 0) {
        std::snprintf(out[0], NAME_BUFFER_SIZE, "%s", name);
        return 1;
    }
    int h = (int)head;
    std::snprintf(out[0], NAME_BUFFER_SIZE, "%.*s_j%s", h, name, tail + 1);
    std::snprintf(out[1], NAME_BUFFER_SIZE, "%.*s.j%s", h, name, tail + 1);
    std::snprintf(out[2], NAME_BUFFER_SIZE, "%s", name);
    std::snprintf(out[3], NAME_BUFFER_SIZE, "%.*s.%s", h, name, tail + 1);
    return 4;
}

// Opens the first candidate for name that exists; its name goes to `used`
// (NAME_BUFFER_SIZE bytes) when given.
static FILE *source_open(const char *name, char *used)
{
    char expanded[NAME_BUFFER_SIZE];
    env_expand(name, expanded, sizeof expanded);
    static char names[4][NAME_BUFFER_SIZE];
    int n = source_candidates(expanded, names);
    for (int i = 0; i < n; i++) {
        const char *system = file_name_to_system(names[i], opt_kanji_options());
        if (!system)
            continue;
        if (FILE *f = efs_fopen(system, "rb")) {
            if (used) {
                size_t n = strnlen(names[i], NAME_BUFFER_SIZE - 1);
                std::memcpy(used, names[i], n);
                used[n] = '\0';
            }
            return f;
        }
    }
    return nullptr;
}

int ex_source_name(const char *name, char *used)
{
    FILE *f = source_open(name, used);
    if (!f)
        return 0;
    efs_fclose(f);
    return 1;
}

// One physical line of f into buf (at most size - 1 bytes kept; the rest of a
// longer line is read away and *too_long set). Returns the length, or -1 at
// the end of the file. *lf_only: the line ended in a bare line feed.
static int read_file_line(FILE *f, char *buf, int size, int *too_long, int *lf_only)
{
    int len = 0, c;
    *lf_only = 0;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (len > 0 && buf[len - 1] == '\r' && !*too_long)
                len--;
            else
                *lf_only = 1;
            buf[len] = 0;
            return len;
        }
        if (len < size - 1)
            buf[len++] = (char)c;
        else
            *too_long = 1;
    }
    buf[len] = 0;
    return len > 0 || *too_long ? len : -1;
}

// Converts a command-file line from the system encoding and executes it.
static void source_execute(char *line, int len)
{
    if (len < 2) {
        ex_execute_line(line);
        return;
    }
    const KanjiOptions *opts = opt_kanji_options();
    char letter = opt_jmask && opt_jmask[0] && opt_jmask[1] ? opt_jmask[2] : 'S';
    int size = kanji_dst_size(len) + 1;
    char *converted = (char *)alloc_memory((size_t)size, 1);
    int n = converted ? kanji_to_internal(line, len, converted, size - 1, nullptr, letter,
                                          nullptr, opts)
                      : -1;
    if (n < 0) {
        std::free(converted);
        ex_execute_line(line);
        return;
    }
    converted[n] = 0;
    ex_execute_line(converted);
    std::free(converted);
}

// Runs the lines of f; CTRL-V at the end of a line joins the next one.
static void source_lines(FILE *f)
{
    char line[SOURCE_LINE_MAX + 1];
    int warned = 0;
    while (!interrupted) {
        int too_long = 0, lf_only = 0;
        int len = read_file_line(f, line, sizeof line, &too_long, &lf_only);
        if (len < 0)
            break;
        if (lf_only && !warned) {
            warned = 1;
            msg_error("Warning: Wrong line separator, ^M may be missing");
        }
        while (!too_long && len > 0 && (unsigned char)line[len - 1] == CTRL_V) {
            line[len - 1] = '\n';
            int more = read_file_line(f, line + len, (int)sizeof line - len, &too_long, &lf_only);
            if (more < 0)
                break;
            len += more;
        }
        platform_break_check();
        if (too_long) {
            msg_error(em_command_too_long); // never run a line in pieces
            continue;
        }
        source_execute(line, len);
    }
}

int ex_source_file(const char *name)
{
    if (source_depth >= SOURCE_NEST_MAX) {
        msg_error(em_nested_too_deep);
        return 1; // it was found; running it again is what is refused
    }
    FILE *f = source_open(name, nullptr);
    if (!f)
        return 0;
    source_depth++;
    msg_stack_mode++;
    source_lines(f);
    efs_fclose(f);
    if (interrupted)
        msg_error(em_interrupted);
    msg_stack_mode--;
    source_depth--;
    return 1;
}

int ex_secure_refused()
{
    if (!secure_state)
        return 0;
    secure_state = 2;
    msg_error(em_not_allowed_here);
    return 1;
}
