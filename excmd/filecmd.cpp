// File and buffer ex commands: edit, write, the quitting commands, read, the
// argument list, cd and pwd, and the guards that keep changes from being
// lost (modified buffers, read-only files, more files to edit).
//
// Invariants:
//   1. A refused command leaves buffers, windows and the argument index as
//      they were, and clears exit_in_progress (the terminal goes back to raw
//      mode, which a write during a quit may have left).
//   2. exit_in_progress is set only while a command that may end the editor
//      checks and writes.
//   3. Argument-list entries are kept in the system encoding, as the start-up
//      stores them; they are converted when a file is edited.
//   4. A buffer's changed state is cleared only by a write to its own file.
#include "excmd/filecmd.h"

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
#include "buffers/window.h"
#include "core/message.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/excmd.h"
#include "excmd/excmd_int.h"
#include "excmd/option_vars.h"
#include "excmd/shellcmd.h"
#include "kanji/kconv.h"
#include "normal/motion.h"
#include "normal/typeahead.h"
#include "efs/expand.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

// Carries out the ex commands that edit, write, read and quit, step through the argument list and
// change directory. Handlers take their parsed input from shared globals such as ex_arg, ex_line1,
// ex_line2, ex_addr_count and ex_force, and mostly funnel into a few common routines:
// write_file_cmd for writing, edit_file for changing the text in the window, edit_argument for
// moving in the list and quit_current for leaving. Guards run before anything is altered; the
// unsaved, read-only and file-name guards return 1 to refuse, while check_more_files returns 1 to
// allow. Names are converted to the system encoding for file system calls and back for display.
static int is_blank(int c) { return c == ' ' || c == '\t'; }

// Absolute form of name into out; 0 when it cannot be had.
static int full_name_of(const char *name, char *out, size_t size)
{
    const char *full = file_name_full(name);
    // The terminator must fit as well: with a size of 10, a name of 9 bytes is accepted and one of
    // 10 is refused, not cut short.
    if (!full || std::strlen(full) >= size)
        return 0;
    std::memcpy(out, full, std::strlen(full) + 1);
    return 1;
}

// Whether a file of that name exists (archive members included).
static int file_exists(const char *name)
{
    const char *system = file_name_to_system(name, opt_kanji_options());
    EfsStat st;
    // A directory does not count as an existing file. If the name cannot be converted, it is tried
    // as given.
    return efs_stat(system ? system : name, &st) == 0 && (st.mode & EFS_S_IFMT) != EFS_S_IFDIR;
}

/* ---- guards ---- */

int autowrite_buffer(Buffer *buf)
{
    // Nonzero means the buffer was written. A read-only buffer is written only under ex_force, and
    // a buffer without a name cannot be written here.
    if (!opt_autowrite || (buf->readonly && !ex_force) || !buf->full_name)
        return 0;
    // Tested last because it shows a message, which should appear only when a write would
    // otherwise take place.
    if (ex_secure_refused())
        return 0;
    return file_write(buf, buf->full_name, buf->short_name, 1, buf->line_count, 0, 0, 1);
}

// Unlike autowrite_buffer this ignores ex_force, so read-only buffers are skipped even for a
// forced command. Results of the writes are not reported to the caller.
void autowrite_every_buffer()
{
    if (!opt_autowrite)
        return;
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->changed && !b->readonly && b->full_name && !ex_secure_refused())
            file_write(b, b->full_name, b->short_name, 1, b->line_count, 0, 0, 1);
}

// Returns 1, with the message shown, when the command must stop. With several_windows 0, a buffer
// shown in more than one window passes, because its changes stay in view elsewhere. Re-reading a
// file passes 1, since that replaces the text for all its windows.
int guard_unsaved(Buffer *buf, int try_autowrite, int several_windows)
{
    if (ex_force || !buf->changed)
        return 0;
    if (!several_windows && buf->window_count > 1)
        return 0;
    // A successful autowrite settles the matter; if it is switched off or fails, the error below
    // is shown.
    if (try_autowrite && autowrite_buffer(buf))
        return 0;
    msg_error(em_no_write_since_change);
    return 1;
}

// Checks the whole buffer list, hidden buffers included, and does not look at window counts, since
// this guards the end of the editor. It stops at the first buffer that would lose changes and
// names it.
int guard_unsaved_any(int try_autowrite)
{
    if (ex_force)
        return 0;
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (!b->changed || (try_autowrite && autowrite_buffer(b)))
            continue;
        msg_errorf("No write since last change for buffer \"%s\"",
                   b->short_name ? b->short_name : "No File");
        return 1;
    }
    return 0;
}

int guard_readonly()
{
    if (!ex_force && current_buffer->readonly) {
        msg_error(em_file_readonly);
        return 1;
    }
    return 0;
}

int check_file_name()
{
    if (!current_buffer->full_name) {
        msg_error(em_no_file_name);
        return 1;
    }
    return 0;
}

// Returns 1 when leaving is allowed: forced, more than one window open, at the last argument, or
// quit_more_count still nonzero from an earlier warning. With 3 arguments and index 0, the message
// counts 3 - 1 - 0 = 2 more files.
int check_more_files(int with_message)
{
    int index = current_window->argument_index;
    if (ex_force || window_count_all() > 1 || index >= argument_count - 1 || quit_more_count)
        return 1;
    if (with_message) {
        msg_showf("%ld more files to edit", (long)(argument_count - 1 - index));
        // Set only together with the message, so a repeated quit can pass the test above while the
        // count is still nonzero.
        quit_more_count = 2;
    }
    return 0;
}

/* ---- leaving ---- */

[[noreturn]] static void leave_editor()
{
    // Moves to the bottom row and starts a new line so that later terminal output comes below the
    // text. The flush must come before editor_end, which does not return here.
    cursor_goto(screen_rows - 1, 0);
    out_text("\r\n");
    out_flush_buffer();
    editor_end(0);
}

static void quit_refused()
{
    exit_in_progress = 0;
    term_set_raw(1);
}

// The common end of quit, wq, exit and xit.
static void quit_current()
{
    int one = window_count_all() == 1;
    // The tests stop at the first refusal, so only one message appears. The other buffers matter
    // only when this is the last window; otherwise the editor goes on and they remain loaded.
    if (guard_unsaved(current_buffer, 0, 0) || !check_more_files(1)
        || (one && guard_unsaved_any(0))) {
        quit_refused();
        return;
    }
    if (one)
        leave_editor();
    // Reached only with several windows, where mark_exit_if_last did not set exit_in_progress, so
    // there is no flag to clear.
    window_close(1);
}

// exit_in_progress for a command that would end the editor.
static void mark_exit_if_last()
{
    // Must pass 0: with a message, this call would set quit_more_count to 2, and the check in
    // quit_current would then let the very first quit through.
    if (window_count_all() == 1 && check_more_files(0))
        exit_in_progress = 1;
}

void ex_cmd_quit(int)
{
    mark_exit_if_last();
    quit_current();
}

void ex_cmd_qall(int)
{
    // Does not ask about remaining arguments; only unsaved buffers can hold it back.
    exit_in_progress = 1;
    if (!guard_unsaved_any(0))
        leave_editor();
    quit_refused();
}

void ex_cmd_wq(int cmd)
{
    mark_exit_if_last();
    Buffer *b = current_buffer;
    // The wq command writes in any case. The others write only a changed buffer that no other
    // window shows; an unchanged one goes straight to quit_current.
    int write = cmd == CX_wq || (b->changed && b->window_count <= 1);
    // The read-only test applies even when ex_arg names another file. After a write to another
    // name the buffer can still be marked changed, and then quit_current refuses to leave.
    if (write && (guard_readonly() || !write_file_cmd(ex_arg, 0))) {
        quit_refused();
        return;
    }
    quit_current();
}

void ex_cmd_wall(int cmd)
{
    int failed = 0;
    // Comes before exit_in_progress is set, so this return has nothing to undo.
    if (ex_secure_refused())
        return;
    if (cmd != CX_wall)
        exit_in_progress = 1;
    // One failure does not stop the loop: the remaining buffers are still written. The count only
    // decides afterwards whether the editor may end.
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (!b->changed)
            continue;
        if (!b->full_name) {
            msg_error(em_no_file_name);
            failed++;
        } else if (b->readonly && !ex_force) {
            msg_errorf("\"%s\" is readonly, use ! to write anyway",
                       b->short_name ? b->short_name : b->full_name);
            failed++;
        } else if (!file_write(b, b->full_name, b->short_name, 1, b->line_count, 0, ex_force, 1)) {
            failed++;
        }
    }
    // The plain form stays in the editor whatever failed, and it never set exit_in_progress.
    if (cmd == CX_wall)
        return;
    if (!failed)
        leave_editor();
    quit_refused();
}

/* ---- writing ---- */

int write_file_cmd(const char *name, int append)
{
    Buffer *b = current_buffer;
    if (ex_secure_refused())
        return 0;
    // An empty or null name means the buffer's own file. The steps below differ by this flag: the
    // read-only and missing-name guards apply only to the own file.
    int other = name && *name && buffer_is_other_file(name);
    char full[NAME_BUFFER_SIZE];
    const char *short_name;
    if (other) {
        if (!full_name_of(name, full, sizeof full)) {
            msg_error(em_invalid_argument);
            return 0;
        }
        short_name = name;
        // A buffer that already has a name keeps it, and the name written to is recorded as the
        // alternate.
        if (b->full_name)
            buffer_add_alternate(full, name, 0);
    } else {
        if (guard_readonly() || check_file_name())
            return 0;
        std::snprintf(full, sizeof full, "%s", b->full_name);
        short_name = b->short_name;
    }
    // Protects an existing file that this buffer was not read from: another name, or an own name
    // marked not_edited. Appending, ex_force and the writeany option each lift the check.
    if ((other || b->not_edited) && !ex_force && !append && !opt_writeany && file_exists(full)) {
        msg_error(em_file_exists);
        return 0;
    }
    // Only a write of the whole text to the buffer's own file (or the first
    // name it gets) may mark it unchanged.
    int whole = !append && (!other || !b->full_name);
    return file_write(b, full, short_name, ex_line1, ex_line2, append, ex_force, whole);
}

void ex_cmd_write(int)
{
    if (ex_shellcmd) {
        // The shell form does not pass through write_file_cmd, so it needs its own secure-mode
        // test.
        if (!ex_secure_refused())
            filter_lines(ex_line1, ex_line2, ex_arg, 1, 0);
        return;
    }
    write_file_cmd(ex_arg, ex_append);
}

/* ---- editing ---- */

char *get_plus_command(char **argument)
{
    // A lone plus stands for the last line. The returned pointer leads either here or into the
    // caller's text, so it must be neither freed nor kept beyond that text.
    static char last_line[] = "$";
    char *a = *argument;
    if (*a != '+')
        return nullptr;
    a++;
    char *cmd;
    if (*a == 0 || is_blank((unsigned char)*a)) {
        cmd = last_line;
    } else {
        cmd = a;
        while (*a && !is_blank((unsigned char)*a))
            a++;
        // Cuts the text in place. For "+12 notes" the command becomes "12" and the argument moves
        // on to "notes"; for "+ notes" the command is "$". The command itself therefore cannot
        // contain blanks.
        if (*a)
            *a++ = 0;
    }
    while (is_blank((unsigned char)*a))
        a++;
    *argument = a;
    return cmd;
}

// Empties the current buffer for reading its file again.
static void drop_text(Buffer *b)
{
    // The undo information and the line tree belong to the old text, so both go before the fields
    // are reset. An empty buffer still counts one line, and TREE_EMPTY tells it from a buffer with
    // one real line.
    undo_clear_all(b);
    if (b->block_file)
        line_tree_close(b);
    b->line_count = 1;
    b->changed = 0;
    b->tree_flags = TREE_EMPTY;
    b->cached_line_number = 0;
    b->change_start = {0, 0};
    b->change_end = {0, 0};
}

// Reads the current buffer's own file again ("!": with the encoding letter
// as it is, not detected, and without extension start-up files).
static int reread_current(int forced)
{
    Buffer *b = current_buffer;
    // Both settings are saved because a forced read changes them only for its own duration.
    char saved_letter = b->jcode ? b->jcode[0] : 0;
    int saved_fexrc = opt_fexrc;
    drop_text(b);
    if (forced) {
        opt_fexrc = 0;
        // Only an upper-case letter is changed, for example 'E' to 'e'; a lower-case one already
        // has the wanted form.
        if (b->jcode && b->jcode[0] >= 'A' && b->jcode[0] <= 'Z')
            b->jcode[0] = (char)(b->jcode[0] - 'A' + 'a');
    }
    int ok = buffer_open();
    opt_fexrc = saved_fexrc;
    // Opening may leave another buffer current or no jcode at all, so both are tested before the
    // letter is put back.
    if (forced && current_buffer == b && b->jcode && saved_letter)
        b->jcode[0] = saved_letter;
    return ok;
}

// Another file (or a new unnamed buffer) into the current window.
static int enter_other(const char *name, const char *short_name, int hide, LineNumber line)
{
    Buffer *old = current_buffer;
    buffer_remember_cursor();
    Buffer *nb = buffer_new(name, short_name, line, 1);
    if (!nb)
        return 0;
    // The new buffer is entered before the old one is closed, so the window always has a buffer.
    // The old number is noted first as the alternate.
    if (nb != old) {
        current_window->alternate_buffer = old->buffer_number;
        buffer_enter(nb);
        buffer_close(old, !hide, 0);
    } else {
        // buffer_new may hand back the same buffer. It must not be closed then; its window count
        // restarts at 0 before it is entered again.
        old->window_count = 0;
        buffer_enter(nb);
    }
    return current_buffer == nb;
}

// Null for name opens an unnamed buffer, an empty string reads the own file again, and anything
// else is made absolute and compared with the current full name. Returns 1 on success and 0 when
// refused or failed. With hide set, the old buffer may keep unsaved changes.
int edit_file(const char *name, const char *short_name, const char *command, int hide,
              LineNumber line)
{
    Buffer *old = current_buffer;
    char full[NAME_BUFFER_SIZE];
    int other = 1;
    if (name && !*name) {
        other = 0; // the buffer's own file
    } else if (name) {
        if (!full_name_of(name, full, sizeof full)) {
            msg_error(em_invalid_argument);
            return 0;
        }
        other = !old->full_name || std::strcmp(full, old->full_name) != 0;
    }
    // Leaving a buffer needs the guard only if no other window shows it and it will not be hidden.
    // Reading the own file again always needs it, as the text is thrown away.
    if ((other && old->window_count <= 1 && !hide) || !other) {
        if (guard_unsaved(old, 0, !other)) {
            // Even when refused, the name is recorded as the alternate. The test for name matters
            // because full is not filled in for an unnamed buffer.
            if (other && name)
                buffer_add_alternate(full, short_name ? short_name : name, 0);
            return 0;
        }
    }
    int ok;
    // Must be balanced by the decrement below, so the branches in between set ok instead of
    // returning.
    redraw_blocked++;
    if (other) {
        ok = enter_other(name ? full : nullptr, name ? (short_name ? short_name : name) : nullptr,
                         hide, line);
    } else if (check_file_name()) {
        ok = 0;
    } else {
        // Taken before the text is dropped, so a plain re-read returns to the line the cursor was
        // on.
        if (line == 0)
            line = current_window->cursor.line;
        ok = reread_current(ex_force);
        if (ok && line > 0)
            current_window->cursor = {line, 0};
    }
    redraw_blocked--;
    if (!ok)
        return 0;
    window_title_update();
    // A command decides the position itself, so the line is applied only without one. The clamp
    // follows because the text may be shorter than the requested line.
    if (line > 0 && !command)
        current_window->cursor = {line, 0};
    cursor_clamp();
    if (command)
        ex_execute_line(command);
    screen_redraw_later(REDRAW_CURSOR_UPDATE);
    if (opt_insertmode)
        stuff_char('i');
    return 1;
}

// Returns 0 when the file is already current, -1 when another file was opened, 1 when opening
// failed and 2 when unsaved changes prevented it.
int edit_file_at(const char *name, const char *short_name, int set_mark, LineNumber line)
{
    int other = buffer_is_other_file(name);
    Buffer *b = current_buffer;
    // Autowrite has to be tried here, because the guard inside edit_file is called without it.
    if (other && !ex_force && b->window_count <= 1 && !opt_hidden && b->changed
        && !autowrite_buffer(b)) {
        msg_error(em_no_write_since_change);
        return 2;
    }
    // Set after the refusal test and before any move, so a refused jump leaves the mark alone and
    // a successful one records the old position.
    if (set_mark)
        context_mark_set();
    if (other)
        return edit_file(name, short_name, nullptr, opt_hidden, line) ? -1 : 1;
    if (line > 0) {
        current_window->cursor = {line, 0};
        cursor_clamp();
    }
    return 0;
}

// The line of the alternate buffer when the argument names it.
static LineNumber alternate_line(const char *arg)
{
    Buffer *alt = buffer_find_by_number(0);
    if (alt && alt->working_name && std::strcmp(alt->working_name, arg) == 0)
        return buffer_recall_line(alt);
    return 0;
}

// "+cmd" and the file argument, then edit_file.
static void edit_argument_text(char *arg, int hide)
{
    // Must run first: it moves arg past the plus command, and the lines below need the bare file
    // name.
    char *plus = get_plus_command(&arg);
    edit_file(arg, arg, plus, hide, *arg ? alternate_line(arg) : 0);
}

void ex_cmd_edit(int) { edit_argument_text(ex_arg, 0); }

// Without an address the size is 0, leaving the choice to window_split.
static int split_size() { return ex_addr_count > 0 ? ex_line2 : 0; }

void ex_cmd_new(int)
{
    if (!window_split(split_size(), 1))
        return;
    // The split already made a second window, so a failed edit leaves that window in place.
    // Without an argument, hide is 1 so that the previous buffer is not guarded or unloaded.
    if (*ex_arg)
        edit_argument_text(ex_arg, 0);
    else
        edit_file(nullptr, nullptr, nullptr, 1, 1);
}

void ex_cmd_split(int)
{
    if (!window_split(split_size(), 1))
        return;
    if (*ex_arg)
        edit_argument_text(ex_arg, 0);
    else
        screen_redraw_later(REDRAW_NOT_VALID);
}

/* ---- reading ---- */

void ex_cmd_read(int)
{
    if (ex_shellcmd) {
        if (!ex_secure_refused())
            filter_lines(ex_line2, ex_line2, ex_arg, 0, 1);
        return;
    }
    Buffer *b = current_buffer;
    char full[NAME_BUFFER_SIZE];
    const char *shown;
    if (*ex_arg) {
        if (!full_name_of(ex_arg, full, sizeof full)) {
            msg_errorf(em_cant_open_file, ex_arg);
            return;
        }
        shown = ex_arg;
    } else {
        if (check_file_name())
            return;
        // Name and display name are copied so that they do not depend on storage that reading
        // might change.
        std::snprintf(full, sizeof full, "%s", b->full_name);
        shown = b->short_name ? b->short_name : b->full_name;
    }
    char shown_copy[NAME_BUFFER_SIZE];
    std::snprintf(shown_copy, sizeof shown_copy, "%s", shown);
    // Must precede the read, while the lines on both sides of the insertion point are still as
    // they were; without it the command stops.
    if (!undo_save(ex_line2, ex_line2 + 1))
        return;
    // Reading may set the buffer's encoding from the inserted file. The copy is put back even when
    // the read fails, so the buffer keeps its own encoding for later writes.
    char *kept_jcode = b->jcode ? string_save(b->jcode) : nullptr;
    LineNumber before = b->line_count;
    int empty = (b->tree_flags & TREE_EMPTY) != 0;
    int ok = file_read(full, shown_copy, ex_line2, 0, 0, INT32_MAX);
    if (kept_jcode) {
        std::free(b->jcode);
        b->jcode = kept_jcode;
    }
    if (!ok) {
        msg_errorf(em_cant_open_file, shown_copy);
        return;
    }
    // The line count alone is not enough: an empty buffer already counts 1 line, so a one-line
    // file can leave the count at 1 while only TREE_EMPTY changes.
    if (b->line_count != before || empty != ((b->tree_flags & TREE_EMPTY) != 0))
        buffer_changed();
    screen_redraw_later(REDRAW_NOT_VALID);
}

/* ---- the argument list ---- */

// Argument i in the internal encoding (valid until the next conversion).
static const char *argument_name(int i)
{
    const char *converted = file_name_from_system(argument_files[i], opt_kanji_options());
    return converted ? converted : argument_files[i];
}

// The common tail of the argument commands: edit argument `index`.
static void edit_argument(long index, int split, const char *plus)
{
    // Valid indices run from 0 to argument_count - 1. An empty list fails here for any index and
    // gets the same message as a list of one.
    if (index < 0 || index >= argument_count) {
        if (argument_count <= 1)
            msg_error("There is only one file to edit");
        else if (index < 0)
            msg_error("Cannot go before first file");
        else {
            char text[80];
            std::snprintf(text, sizeof text, "No more than %ld files to edit", (long)argument_count);
            msg_error(text);
        }
        return;
    }
    char name[NAME_BUFFER_SIZE];
    // Copied because argument_name returns a shared conversion buffer, which later conversions
    // overwrite.
    std::snprintf(name, sizeof name, "%s", argument_name((int)index));
    if (split) {
        if (!window_split(0, 1))
            return;
    } else if (!(opt_hidden && buffer_is_other_file(name)) && guard_unsaved(current_buffer, 1, 0)) {
        return;
    }
    int previous = current_window->argument_index;
    // Set before editing so that anything run while the file opens sees the new position. If the
    // edit fails without a split, the previous index returns.
    current_window->argument_index = (int32_t)index;
    if (!edit_file(name, name, plus, opt_hidden, 0) && !split)
        current_window->argument_index = previous;
}

// Splits a quoted, blank-separated list into words in place; the count.
static int split_words(char *text, char **words, int max)
{
    int n = 0;
    char *s = text;
    // Words beyond max stay unread. The words point into text, which must outlive them.
    while (*s && n < max) {
        while (is_blank((unsigned char)*s))
            s++;
        if (!*s)
            break;
        char *d = s;
        words[n++] = d;
        int quoted = 0;
        while (*s && (quoted || !is_blank((unsigned char)*s))) {
            if (*s == '\\' && (is_blank((unsigned char)s[1]) || s[1] == '"')) {
                s++;
                *d++ = *s++;
            } else if (*s == '"') {
                quoted = !quoted;
                s++;
            } else {
                *d++ = *s++;
            }
        }
        // Step over the blank before the terminator is written: with nothing removed from the
        // word, d stands on that blank, and a zero there would end the outer loop early.
        if (*s)
            s++;
        *d = 0;
    }
    return n;
}

int set_argument_list(char *text)
{
    enum { MAX_WORDS = 256 };
    char *words[MAX_WORDS];
    int n = split_words(text, words, MAX_WORDS);
    return set_argument_names(n, words);
}

// Replaces the list only after conversion and expansion have succeeded, so a failure keeps the old
// one. It does not touch argument_index; ex_cmd_next and edit_argument_names follow it with
// edit_argument(0).
int set_argument_names(int n, char **words)
{
    // One extra slot keeps the request above zero bytes when n is 0.
    char **system = (char **)alloc_memory(sizeof(char *) * (size_t)(n + 1), 1);
    if (!system)
        return 0;
    int made = 0;
    for (int i = 0; i < n; i++) {
        const char *s = file_name_to_system(words[i], opt_kanji_options());
        if (!(system[made] = string_save(s ? s : words[i])))
            break;
        // Counts the copies actually made, so after a failed allocation the cleanup frees exactly
        // those.
        made++;
    }
    int count = 0;
    char **list = nullptr;
    int ok = made == n && expand_file_args(made, system, &count, &list, 0, 0);
    for (int i = 0; i < made; i++)
        std::free(system[i]);
    std::free(system);
    if (!ok)
        return 0;
    if (count == 0) {
        std::free(list);
        msg_error(em_no_match);
        return 0;
    }
    // Only a list built here is freed entry by entry. The start-up list is never freed, and its
    // address is kept in the static pointer.
    if (argument_list_owned) {
        for (int i = 0; i < argument_count; i++)
            std::free(argument_files[i]);
        std::free(argument_files);
    } else {
        static char **startup_list; // not ours to free; names in it stay in use
        if (!startup_list)
            startup_list = argument_files;
    }
    argument_files = list;
    argument_count = count;
    argument_list_owned = 1;
    for (int i = 0; i < count; i++) {
        char name[NAME_BUFFER_SIZE]; // the converted name lives in a shared buffer
        std::snprintf(name, sizeof name, "%s", argument_name(i));
        buffer_add(name);
    }
    return 1;
}

// The count of an argument command (U: the last line, 1 when none).
static long arg_count() { return ex_line2 > 0 ? ex_line2 : 1; }

static int is_split_command(int cmd)
{
    return cmd == CX_snext || cmd == CX_sNext || cmd == CX_sprevious || cmd == CX_sargument
        || cmd == CX_srewind || cmd == CX_slast;
}

void ex_cmd_next(int cmd)
{
    long count = arg_count();
    int split = is_split_command(cmd);
    // Guarded before the list is replaced, so a refusal keeps the old arguments. A split needs no
    // guard because the old window goes on showing the buffer.
    if (!opt_hidden && !split && guard_unsaved(current_buffer, 1, 0))
        return;
    char *a = ex_arg;
    char *plus = get_plus_command(&a);
    if (*a) {
        // The list is split in place, so a copy is used and ex_arg stays whole. The plus command
        // points into ex_arg and gets its own copy too.
        char list[EX_BUFFER_SIZE];
        std::snprintf(list, sizeof list, "%s", a);
        char plus_copy[EX_BUFFER_SIZE];
        if (plus)
            std::snprintf(plus_copy, sizeof plus_copy, "%s", plus);
        if (!set_argument_list(list))
            return;
        edit_argument(0, split, plus ? plus_copy : nullptr);
        return;
    }
    // From index 2 with a count of 3 this asks for index 5; edit_argument reports it if the list
    // is shorter.
    edit_argument(current_window->argument_index + count, split, plus);
}

int edit_argument_names(int n, char **names)
{
    if (!set_argument_names(n, names))
        return 0;
    edit_argument(0, 0, nullptr);
    return 1;
}

void ex_cmd_args(int cmd)
{
    // With names given, this command behaves as ex_cmd_next and replaces the list.
    if (*ex_arg) {
        ex_cmd_next(cmd);
        return;
    }
    if (argument_count == 0) {
        msg_showf("[%s]", current_buffer->working_name ? current_buffer->working_name : "No File");
        return;
    }
    msg_begin();
    for (int i = 0; i < argument_count; i++) {
        int here = i == current_window->argument_index;
        if (here)
            msg_put_char('[');
        msg_put_text(argument_name(i));
        if (here)
            msg_put_char(']');
        msg_put_char(' ');
    }
    msg_clear_rest();
    msg_finish();
}

void ex_cmd_previous(int cmd)
{
    char *a = ex_arg;
    char *plus = get_plus_command(&a);
    edit_argument(current_window->argument_index - arg_count(), is_split_command(cmd), plus);
}

void ex_cmd_argument(int cmd)
{
    char *a = ex_arg;
    char *plus = get_plus_command(&a);
    // Addresses count from 1, so address 3 selects index 2. Without one, the current argument is
    // edited again.
    long index = ex_addr_count > 0 ? ex_line2 - 1 : current_window->argument_index;
    edit_argument(index, is_split_command(cmd), plus);
}

void ex_cmd_rewind(int cmd)
{
    char *a = ex_arg;
    char *plus = get_plus_command(&a);
    // For the last-file commands an empty list yields -1, which edit_argument turns into a
    // message.
    long index = cmd == CX_rewind || cmd == CX_srewind ? 0 : argument_count - 1;
    edit_argument(index, is_split_command(cmd), plus);
}

void ex_cmd_wnext(int cmd)
{
    long count = arg_count();
    ex_line1 = 1;
    ex_line2 = current_buffer->line_count;
    if (!write_file_cmd(ex_arg, 0))
        return;
    long step = cmd == CX_wnext ? count : -count;
    edit_argument(current_window->argument_index + step, 0, nullptr);
}

/* ---- directories ---- */

void ex_cmd_pwd(int)
{
    char dir[NAME_BUFFER_SIZE];
    if (!path_absolute(".", dir, sizeof dir)) {
        msg_show("Unknown");
        return;
    }
    const char *shown = file_name_from_system(dir, opt_kanji_options());
    msg_show(shown ? shown : dir);
}

// Before the first change of directory every buffer keeps its full name.
static void use_full_names()
{
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (b->full_name) {
            char *copy = string_save(b->full_name);
            if (copy) {
                std::free(b->short_name);
                // The short name may be relative to the old directory, so it becomes a copy of the
                // full one. If the copy cannot be made, the old short name stays.
                b->short_name = copy;
            }
            // Shares the storage of full_name, so it must not be freed separately.
            b->working_name = b->full_name;
        }
        if (b->block_file)
            bf_use_full_name(b->block_file);
    }
    screen_redraw_later(REDRAW_CLEAR);
}

// Takes a name already in the system encoding and shows no message; the caller reports a 0.
int change_directory(const char *system_name)
{
    // Names are made full before the move, while relative ones still hold. If the move fails,
    // directory_changed stays 0 and the next attempt repeats this step.
    if (!directory_changed)
        use_full_names();
    if (!platform_change_dir(system_name))
        return 0;
    directory_changed = 1;
    return 1;
}

void ex_cmd_cd(int)
{
    char target[NAME_BUFFER_SIZE];
    if (!*ex_arg) {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            // Without a usable HOME, the command only shows the current directory.
            ex_cmd_pwd(0);
            return;
        }
        std::snprintf(target, sizeof target, "%s", home);
    } else {
        env_expand(ex_arg, target, sizeof target);
    }
    if (!directory_changed)
        use_full_names();
    const char *system = file_name_to_system(target, opt_kanji_options());
    if (!system || !platform_change_dir(system)) {
        msg_error(em_command_failed);
        return;
    }
    directory_changed = 1;
}
