// Shell, filter, move and copy commands.
//
// A filter runs as one command line of the command interpreter:
//     command-head < INPUT command-tail > OUTPUT
// where the head is the command up to its first '|' (so that the input
// redirection applies to the first command of a pipeline); the POSIX shell
// runs "(command) < INPUT > OUTPUT" instead, a group. INPUT and OUTPUT
// are temporary files made by platform/tempfile.h ("vi" and "vo" prefixes)
// in the `directory` option's folder or the system's temporary folder, both
// created exclusively before the command is built, quoted when their names
// need it, and removed on every path out of filter_lines.
// Invariants:
//   1. The buffer's jcode letter is the system letter (lower case: no
//      detection) only while the temporary files are written and read, and
//      its own letter is back before filter_lines returns.
//   2. A replacing filter (input and output) deletes the original lines only
//      after the command succeeded and its output was read; otherwise the
//      text is as before.
//   3. Writing the input file makes no backup, no patchmode copy and no MIME
//      encoding (options saved and restored around the write), so nothing
//      but the two temporary files is created.
#include "excmd/shellcmd.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/fileread.h"
#include "buffers/filewrite.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/typeahead.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/tempfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

char *last_bang_command;
int32_t make_running;

enum { BANG_MAX = 1024, TEMP_NAME_SIZE = 1024 };

static const char msg_move_into_themselves[] = "Move lines into themselves";

// Refuses while commands of a start-up file of the current directory run.
static int secure_refused()
{
    if (!secure_state)
        return 0;
    secure_state = 2;
    msg_error(em_not_allowed_here);
    return 1;
}

static char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

// Third letter of jmask: the encoding of the system interfaces.
static char system_letter()
{
    return opt_jmask && std::strlen(opt_jmask) >= 3 ? upper(opt_jmask[2]) : 'S';
}

// text converted to the system encoding (a new alloc_memory string), or null
// after "Out of memory!". UTF-16 is no command-line encoding: Shift JIS then.
static char *to_system(const char *text)
{
    char letter = system_letter();
    return kanji_from_internal(text, letter == 'U' ? 'S' : letter);
}

/* ---- quoting ---- */

// Characters the command interpreter takes literally inside a word.
#if defined(KOB_WINDOWS)
static const char PLAIN_PUNCTUATION[] = "/\\._-+,:@=~";
#else
static const char PLAIN_PUNCTUATION[] = "/._-+,:@=";
#endif

static int plain_name_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr(PLAIN_PUNCTUATION, c) != nullptr) || c >= 0x80;
}

int shell_quote_name(const char *name, char *out, int size)
{
    const unsigned char *p = (const unsigned char *)name;
    int plain = *p != 0;
    for (; *p; p++)
        if (!plain_name_char(*p))
            plain = 0;
#if defined(KOB_WINDOWS)
    if (std::strchr(name, '"') || std::strchr(name, '%'))
        return 0; // cmd expands or ends a quoted word there; no safe quoting
    const char *quote = plain ? "" : "\"";
    int n = std::snprintf(out, (size_t)size, "%s%s%s", quote, name, quote);
    return n >= 0 && n < size;
#else
    if (plain) {
        int n = std::snprintf(out, (size_t)size, "%s", name);
        return n >= 0 && n < size;
    }
    // Single quotes; a quote inside becomes '\'' .
    int o = 0;
    if (o + 1 >= size)
        return 0;
    out[o++] = '\'';
    for (p = (const unsigned char *)name; *p; p++) {
        const char *piece = *p == '\'' ? "'\\''" : nullptr;
        int len = piece ? 4 : 1;
        if (o + len + 2 > size)
            return 0;
        if (piece)
            std::memcpy(out + o, piece, 4);
        else
            out[o] = (char)*p;
        o += len;
    }
    out[o++] = '\'';
    out[o] = 0;
    return 1;
#endif
}

/* ---- the "!" command ---- */

// Appends n bytes of s to dst (length *len, BANG_MAX + 1 bytes); 0 when the
// result would be BANG_MAX bytes or more.
static int bang_append(char *dst, int *len, const char *s, size_t n)
{
    if ((size_t)*len + n > BANG_MAX)
        return 0;
    std::memcpy(dst + *len, s, n);
    *len += (int)n;
    dst[*len] = 0;
    return 1;
}

// Start of the second word of cmd (after the first word and its blanks).
static const char *second_word(const char *cmd)
{
    const char *p = cmd;
    while (*p == ' ' || *p == '\t')
        p++;
    while (*p && *p != ' ' && *p != '\t')
        p += mb_char_len(p);
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// Builds the command of "!" into out (BANG_MAX + 1 bytes); 0 after the message.
static int bang_build(const char *arg, int force, char *out)
{
    int len = 0;
    out[0] = 0;
    const char *word = second_word(arg);
    int needs_previous = force || *word == '!';
    if (needs_previous && !last_bang_command) {
        msg_error(em_no_previous_command);
        return 0;
    }
    int ok = 1;
    if (force)
        ok = bang_append(out, &len, last_bang_command, std::strlen(last_bang_command));
    if (*word == '!') {
        ok = ok && bang_append(out, &len, arg, (size_t)(word - arg));
        ok = ok && bang_append(out, &len, last_bang_command, std::strlen(last_bang_command));
        ok = ok && bang_append(out, &len, word + 1, std::strlen(word + 1));
    } else {
        ok = ok && bang_append(out, &len, arg, std::strlen(arg));
    }
    if (!ok) {
        msg_error(em_command_too_long);
        return 0;
    }
    return 1;
}

// Shows ":[line1,line2]!command" on the message line.
static void bang_echo(int addr_count, LineNumber line1, LineNumber line2, const char *cmd)
{
    msg_begin();
    msg_put_char(':');
    if (addr_count > 0) {
        msg_put_number(line1);
        msg_put_char(',');
        msg_put_number(line2);
    }
    msg_put_char('!');
    msg_put_visible(cmd, -1);
    msg_clear_rest();
    out_flush_buffer();
}

void bang_command(int addr_count, LineNumber line1, LineNumber line2, int force, char *argument)
{
    int for_redo = bang_redo_pending;
    bang_redo_pending = 0;
    if (secure_refused())
        return;
    autowrite_every_buffer();
    char cmd[BANG_MAX + 1];
    if (!bang_build(argument ? argument : "", force, cmd))
        return;
    char *keep = string_save(cmd);
    if (!keep)
        return;
    std::free(last_bang_command);
    last_bang_command = keep;
    if (for_redo) {
        redo_append_text(cmd);
        redo_append_char('\n');
    }
    bang_echo(addr_count, line1, line2, cmd);
    if (addr_count == 0)
        shell_command(cmd);
    else
        filter_lines(line1, line2, cmd, 1, 1);
}

/* ---- shell, suspend, make ---- */

static int any_buffer_changed()
{
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->changed)
            return 1;
    return 0;
}

// After a command's output: the prompt that follows starts on a fresh last
// row (the output may have ended anywhere; the image's last row is made
// blank to match the terminal).
static void prompt_on_fresh_line()
{
    out_text("\r\n");
    screen_cursor_unknown();
    if (screen_ready())
        screen_fill_rect(screen_rows - 1, screen_rows, 0, screen_columns, ' ', ' ');
    msg_move_to(screen_rows - 1, 0);
}

void shell_command(const char *command)
{
    if (secure_refused()) {
        msg_finish();
        return;
    }
    char *sys = nullptr;
    if (command && !(sys = to_system(command)))
        return;
    term_stop();
    out_text("\n");
    if (opt_warn && any_buffer_changed())
        out_text("[No write since last change]\n");
    cursor_goto(screen_rows - 1, 0);
    cursor_show();
    out_flush_buffer();
    shell_run(sys, 0, 1);
    std::free(sys);
    prompt_on_fresh_line();
    msg_hit_return(1);
}

void suspend_command(int force)
{
    if (!force)
        autowrite_every_buffer();
    cursor_goto(screen_rows - 1, 0);
    out_text("\n");
    out_flush_buffer();
    term_stop();
    out_flush_buffer();
#if defined(KOB_WINDOWS)
    shell_start_message();  // no job control: an interactive interpreter instead
#else
    platform_suspend();
#endif
    term_start();
    if (term_strings[TS_CVV] && *term_strings[TS_CVV]) {
        out_cap(term_strings[TS_CVV]);
        out_cap(term_strings[TS_CV]);
    }
    screen_redraw_later(REDRAW_CLEAR);
}

void make_command(char *argument)
{
    if (!opt_errorfile || !*opt_errorfile) {
        msg_error("errorfile option not set");
        return;
    }
    if (current_buffer->changed)
        autowrite_buffer(current_buffer);
    const char *sys_err = file_name_to_system(opt_errorfile, opt_kanji_options());
    char quoted[TEMP_NAME_SIZE];
    if (!sys_err || !shell_quote_name(opt_errorfile, quoted, (int)sizeof quoted)) {
        msg_errorf(em_cant_open_errorfile, opt_errorfile);
        return;
    }
    std::remove(sys_err);
    msg_begin();
    msg_put_char(':');
    msg_put_visible(argument, -1);
    msg_clear_rest();
    out_flush_buffer();
    char cmd[BANG_MAX + TEMP_NAME_SIZE + 64];
    int n = std::snprintf(cmd, sizeof cmd, "%s %s %s", argument,
                          opt_shellpipe ? opt_shellpipe : "", quoted);
    if (n < 0 || n >= (int)sizeof cmd) {
        msg_error(em_command_too_long);
        return;
    }
    make_running = 1;
    shell_command(cmd);
    make_running = 0;
    buffers_hooks.error_list_read();
    sys_err = file_name_to_system(opt_errorfile, opt_kanji_options());
    if (sys_err)
        std::remove(sys_err);
}

/* ---- filtering ---- */

// Where the temporary files go: the directory option ('>' form and
// variables expanded) in the system encoding, or null for the system's own.
static const char *temp_directory(char *buf, int size)
{
    const char *d = opt_directory ? opt_directory : "";
    if (*d == '>')
        d++;
    char expanded[TEMP_NAME_SIZE];
    env_expand(d, expanded, (int)sizeof expanded);
    if (!*expanded || expanded[0] == '$')
        return nullptr;
    const char *sys = file_name_to_system(expanded, opt_kanji_options());
    if (!sys || (int)std::strlen(sys) >= size)
        return nullptr;
    std::snprintf(buf, (size_t)size, "%s", sys);
    return buf;
}

// One temporary file: its system name and its internal-code name (owned).
struct TempFile {
    char sys[TEMP_NAME_SIZE];
    char *name;  // internal code, malloc'd; null when not made
};

static int temp_make(TempFile *t, const char *prefix)
{
    char dir[TEMP_NAME_SIZE];
    const char *d = temp_directory(dir, (int)sizeof dir);
    if (!temp_file_create(d, prefix, t->sys, (int)sizeof t->sys) &&
        (!d || !temp_file_create(nullptr, prefix, t->sys, (int)sizeof t->sys)))
        return 0;
    const char *internal = file_name_from_system(t->sys, opt_kanji_options());
    t->name = internal ? string_save(internal) : nullptr;
    if (!t->name) {
        temp_file_remove(t->sys);
        return 0;
    }
    return 1;
}

static void temp_drop(TempFile *t)
{
    if (t->name) {
        temp_file_remove(t->sys);
        std::free(t->name);
        t->name = nullptr;
    }
}

// Writes lines first..last of the current buffer to the input file without
// backups, patchmode copies or MIME encoding (invariant 3).
static int write_input(const TempFile *in, LineNumber first, LineNumber last)
{
    Buffer *b = current_buffer;
    int32_t backup = opt_backup, writebackup = opt_writebackup;
    char *patchmode = opt_patchmode, *encode = b->encode;
    opt_backup = opt_writebackup = 0;
    opt_patchmode = nullptr;
    b->encode = nullptr;
    int ok = file_write(b, in->name, in->name, first, last, 0, 1, 0);
    opt_backup = backup;
    opt_writebackup = writebackup;
    opt_patchmode = patchmode;
    b->encode = encode;
    return ok;
}

// Reads the output file below line after; the buffer keeps having no name
// when it had none. 1 on success.
static int read_output(const TempFile *out, LineNumber after)
{
    Buffer *b = current_buffer;
    int had_name = b->full_name != nullptr;
    int32_t not_edited = b->not_edited;
    int ok = file_read(out->name, out->name, after, 0, 0, INT32_MAX);
    if (!had_name && b->full_name) {
        buffer_set_name(nullptr, nullptr, 0);
        b->not_edited = not_edited;
    }
    return ok;
}

#if defined(KOB_WINDOWS)
// Position of the first '|' of cmd (two-byte characters skipped whole), or
// the end.
static const char *first_bar(const char *cmd)
{
    const char *p = cmd;
    while (*p && *p != '|')
        p += mb_char_len(p);
    return p;
}
#endif

// The command line of the filter in the system encoding (malloc'd), or null
// after the message.
static char *filter_command_line(const char *command, const TempFile *in, const TempFile *out)
{
    char qin[TEMP_NAME_SIZE + 8] = "", qout[TEMP_NAME_SIZE + 8] = "";
    if ((in && !shell_quote_name(in->sys, qin, (int)sizeof qin)) ||
        (out && !shell_quote_name(out->sys, qout, (int)sizeof qout))) {
        msg_error(em_cant_get_temp_name);
        return nullptr;
    }
#if defined(KOB_WINDOWS)
    const char *bar = in ? first_bar(command) : command + std::strlen(command);
#else
    // The POSIX shell groups the whole command line, so that the redirections
    // apply to all of "a; b" or "a | b"; the newline ends a trailing comment.
    char *grouped = (char *)alloc_memory(std::strlen(command) + 4, 1);
    if (!grouped)
        return nullptr;
    std::snprintf(grouped, std::strlen(command) + 4, "(%s\n)", command);
    command = grouped;
    const char *bar = command + std::strlen(command);
#endif
    char *head_text = string_save_len(command, (size_t)(bar - command));
    char *head = head_text ? to_system(head_text) : nullptr;
    char *tail = to_system(bar);
    std::free(head_text);
    char *line = nullptr;
    if (head && tail) {
        size_t n = std::strlen(head) + std::strlen(tail) + std::strlen(qin) + std::strlen(qout) + 8;
        line = (char *)alloc_memory(n, 1);
        if (line)
            std::snprintf(line, n, "%s%s%s%s%s%s", head, in ? " < " : "", qin, tail,
                          out ? " > " : "", qout);
    }
    std::free(head);
    std::free(tail);
#if !defined(KOB_WINDOWS)
    std::free(grouped);
#endif
    return line;
}

// Steps after the command has run with do_out: reads its output and, for a
// replacing filter, deletes the original lines. Answers the lines read, or
// -1 when nothing was read.
static long filter_read_back(const TempFile *out, LineNumber line1, LineNumber line2, int do_in)
{
    Buffer *b = current_buffer;
    if (!undo_save(line2, line2 + 1))
        return -1;  // the caller waits for RETURN
    LineNumber before = b->line_count;
    if (!read_output(out, line2)) {
        msg_put_char('\n');
        msg_errorf(em_cant_read_file, out->name);
        return -1;  // the caller waits for RETURN
    }
    long read = (long)b->line_count - before;
    Window *w = current_window;
    w->cursor.col = 0;
    if (do_in) {  // the new lines follow the old ones: delete those
        w->cursor.line = line1;
        delete_lines((long)line2 - line1 + 1, 0, 1);
    } else {      // on the last line read
        w->cursor.line = line2 + (read > 0 ? (LineNumber)read : 0);
    }
    if (w->cursor.line < 1)
        w->cursor.line = 1;
    if (w->cursor.line > b->line_count)
        w->cursor.line = b->line_count;
    cursor_first_nonblank();
    return read;
}

// Makes the temporary files the filter needs; 0 after the message.
static int filter_temp_files(TempFile *in, TempFile *out, int do_in, int do_out)
{
    if ((do_in && !temp_make(in, "vi")) || (do_out && !temp_make(out, "vo"))) {
        temp_drop(in);
        msg_error(em_cant_get_temp_name);
        return 0;
    }
    return 1;
}

void filter_lines(LineNumber line1, LineNumber line2, const char *command, int do_in, int do_out)
{
    if (secure_refused())
        return;
    if (!command || !*command)
        return;
    Buffer *b = current_buffer;
    if (line1 < 1)
        line1 = 1;  // ":0r !cmd" reads above line 1: no line goes in
    if (line2 < line1 - 1)
        line2 = line1 - 1;
    current_window->cursor.line = line1 > b->line_count ? b->line_count : line1;
    current_window->cursor.col = 0;

    TempFile in = {}, out = {};
    if (!filter_temp_files(&in, &out, do_in, do_out))
        return;
    char *own_jcode = b->jcode;
    char system_jcode[2] = {(char)(system_letter() | 0x20), 0};
    b->jcode = string_save(system_jcode);  // invariant 1
    if (!b->jcode) {
        b->jcode = own_jcode;
        temp_drop(&in);
        temp_drop(&out);
        return;
    }
    screen_redraw_later(REDRAW_CLEAR);
    hit_return_suppressed++;
    int suppressed = 1;
    long result_lines = -1;
    int rc = 0, ran = 0;

    if (do_in && !write_input(&in, line1, line2)) {
        msg_put_char('\n');
        msg_errorf(em_cant_create_file, in.name);
    } else {
        if (!do_out)
            out_text("\n");
        char *line = filter_command_line(command, do_in ? &in : nullptr, do_out ? &out : nullptr);
        if (line) {
            cursor_goto(screen_rows - 1, 0);
            cursor_show();
            out_flush_buffer();
            // ":w !cmd" writes to the terminal: cooked mode, as for ":!cmd"
            rc = shell_run(line, 1, do_out ? 0 : 1);
            ran = 1;
            std::free(line);
            if (!do_out) {
                hit_return_suppressed--;
                suppressed = 0;
                prompt_on_fresh_line();
                msg_hit_return(0);
            } else if (do_in && rc != 0) {
                // invariant 2: a failed filter leaves the lines as they were
            } else {
                result_lines = filter_read_back(&out, line1, line2, do_in);
            }
        }
    }

    std::free(b->jcode);
    b->jcode = own_jcode;
    if (suppressed) {
        // The messages of writing and reading the temporary files are not
        // worth a wait (the screen is redrawn next); a failure to read is.
        hit_return_suppressed--;
        if (hit_return_suppressed == 0) {
            hit_return_pending = 0;
            if (ran && do_out && result_lines < 0 && !(do_in && rc != 0))
                msg_hit_return(0);
        }
    }
    temp_drop(&in);
    temp_drop(&out);
    if (!ran)
        return;
    screen_clear();
    screen_update(REDRAW_CURSOR_UPDATE);
    long involved = (long)line2 - line1 + 1;
    if (do_in && do_out && rc != 0)
        msg_showf("%d returned; lines not filtered", rc);
    else if (do_in && (do_out ? result_lines >= 0 : 1) && involved > opt_report)
        msg_showf("%ld lines filtered", involved);
    else if (!do_in && result_lines >= 0)
        report_line_delta(result_lines);
}

/* ---- move and copy ---- */

// Mark adjustment of a move of lines first..first+count-1 below dest:
// the moved marks are parked past the end first, so that the shift of the
// lines between cannot catch them.
static void move_marks(LineNumber first, LineNumber count, LineNumber dest)
{
    LineNumber last = first + count - 1;
    long park = (long)current_buffer->line_count + 1;
    marks_adjust(first, last, park);
    long final_amount;
    if (dest >= last) {
        marks_adjust(last + 1, dest, -(long)count);
        final_amount = (long)dest - last;
    } else {
        marks_adjust(dest + 1, first - 1, count);
        final_amount = -((long)first - dest - 1);
    }
    marks_adjust((LineNumber)(first + park), (LineNumber)(last + park), final_amount - park);
}

// Copy of line n of the current buffer, its :global mark in *marked; null
// after "Out of memory!".
static char *line_copy(LineNumber n, int *marked)
{
    if (marked)
        *marked = ml_is_marked(n);
    return string_save(ml_get_line(n));
}

int move_lines(LineNumber line1, LineNumber line2, LineNumber dest)
{
    if (dest >= line1 && dest < line2) {
        msg_error(msg_move_into_themselves);
        return 0;
    }
    LineNumber num = line2 - line1 + 1;
    if (!undo_save(dest, dest + 1))
        return 0;
    buffer_changed();
    int above = dest < line1;  // the copies go in above the originals
    LineNumber done = 0;
    for (; done < num; done++) {
        int marked = 0;
        char *t = line_copy(line1 + done + (above ? done : 0), &marked);
        if (!t || !ml_insert_line(dest + done, t, 0, 0)) {
            std::free(t);
            break;
        }
        std::free(t);
        if (marked)
            ml_mark_line(dest + done + 1);
    }
    if (done > 0) {
        LineNumber first = above ? line1 + done : line1;
        if (undo_save(first - 1, first + done))
            for (LineNumber i = 0; i < done; i++)
                ml_remove_line(first);
        move_marks(line1, done, dest);
    }
    current_window->cursor.line = dest >= line2 ? dest : dest + done;
    if (current_window->cursor.line < 1)
        current_window->cursor.line = 1;
    screen_redraw_later(REDRAW_NOT_VALID);
    return done == num;
}

void copy_lines(LineNumber line1, LineNumber line2, LineNumber dest)
{
    if (!undo_save(dest, dest + 1))
        return;
    buffer_changed();
    Window *w = current_window;
    LineNumber cursor = dest;  // line of the newest copy
    long inserted = 0;
    while (line1 <= line2) {
        char *t = line_copy(line1, nullptr);
        if (!t || !ml_insert_line(cursor, t, 0, 0)) {
            std::free(t);
            break;
        }
        std::free(t);
        inserted++;
        if (line1 == dest)  // the copies made so far are not copied again
            line1 = cursor;
        line1++;
        if (cursor < line1)
            line1++;
        if (cursor < line2)
            line2++;
        cursor++;
    }
    if (inserted > 0) {
        marks_adjust(dest + 1, INT32_MAX, inserted);
        w->cursor.line = cursor;
        w->cursor.col = 0;
    }
    screen_redraw_later(REDRAW_NOT_VALID);
    report_line_delta(inserted);
}
