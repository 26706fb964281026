// The ex commands the dispatcher runs itself (printing, =, aligning, source,
// mkexrc, version, winsize, mode, sleep, swapname, digraphs, cq, @, marks,
// file) and the hand-over of the parsed command to the modules that
// implement the others (mappings, buffers, operators, windows, error list,
// tags, substitute, shell).
//
// Every handler reads the parsed command from the ex_* record of
// excmd/excmd.h; cmd is its table index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/mark.h"
#include "buffers/window.h"
#include "core/message.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/excmd.h"
#include "excmd/excmd_int.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "excmd/shellcmd.h"
#include "excmd/substitute.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

extern const char VERSION_BANNER[] = "KOB 3.0";
extern const char JAPANESE_BANNER[] = "Japanese edition 3.0";

// Takes the byte as an int, so callers convert from char to unsigned char first; bytes above 0x7F,
// as in kanji text, then stay positive and fail the test.
static int is_digit(int c) { return c >= '0' && c <= '9'; }

void ex_cmd_invalid(int) { msg_error(em_invalid_command); }

/* ---- printing, =, aligning ---- */

void ex_print_lines(LineNumber line1, LineNumber line2, int with_numbers, int list_mode)
{
    msg_begin();
    msg_clear_rest();
    cursor_hide();
    // Remembered so that the end of the function can tell whether this listing scrolled the
    // screen.
    int scrolled_before = lines_scrolled;
    // The window's own list setting is only borrowed: list_mode switches it on for the loop, and
    // it has to be put back afterwards or the window would go on displaying in list mode.
    int saved_list = current_window->list;
    if (list_mode)
        current_window->list = 1;
    for (LineNumber n = line1; n <= line2 && !interrupted; n++) {
        if (with_numbers || current_window->number) {
            char number[24];
            std::snprintf(number, sizeof number, "%7ld ", (long)n);
            msg_put_text(number);
        }
        msg_put_line(ml_get_line(n));
        // The newline goes between lines and not after the last, so a single printed line can stay
        // on the message line. Flushing and checking for a break at each step shows output as it
        // comes and lets the loop stop early.
        if (n < line2) {
            msg_put_char('\n');
            out_flush_buffer();
            platform_break_check();
        }
    }
    current_window->list = saved_list;
    // Scrolled text would be lost at the next redraw, so the user is asked for RETURN first. Under
    // a global command the wait comes even for one line, since each matching line prints
    // separately.
    if (lines_scrolled != scrolled_before || global_running) {
        msg_put_char('\n');
        msg_hit_return(0);
    }
}

void ex_cmd_print(int cmd)
{
    ex_print_lines(ex_line1, ex_line2, cmd == CX_number || cmd == CX_hash, cmd == CX_list);
}

void ex_cmd_equal(int)
{
    // With no address the answer is the number of the last line, not the cursor line.
    msg_showf("line %ld", (long)(ex_addr_count ? ex_line2 : current_buffer->line_count));
}

// Display width of a whole line.
static int line_width(const char *text)
{
    int width = 0;
    // A tabstop of zero or less would break the modulo below, so 8 stands in for it.
    int ts = current_buffer->tabstop > 0 ? current_buffer->tabstop : 8;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        // A tab runs to the next multiple of ts: at width 3 with ts 8 it adds 5, at width 8 it
        // adds a full 8.
        if (*p == '\t')
            width += ts - width % ts;
        else if (mb_is_lead(*p) && p[1]) {
            // A two-byte character takes two columns, and the extra step skips its second byte,
            // which could otherwise be counted as a character of its own. A lead byte that ends
            // the line has no partner and counts as one column. Control characters count as two.
            width += 2;
            p++;
        } else
            width += *p < 0x20 || *p == 0x7F ? 2 : 1;
    }
    return width;
}

// Width of the text after the leading blanks.
static int text_width(const char *text)
{
    // The old indent is left out of the measure because aligning replaces it.
    while (*text == ' ' || *text == '\t')
        text++;
    return line_width(text);
}

// Width for center and right when none was given: textwidth wins, then the screen less wrapmargin
// (80 columns with a margin of 8 give 72). A margin as wide as the screen is passed over and 80 is
// used.
static int default_width()
{
    if (current_buffer->textwidth > 0)
        return current_buffer->textwidth;
    if (current_buffer->wrapmargin > 0 && screen_columns > current_buffer->wrapmargin)
        return screen_columns - current_buffer->wrapmargin;
    return 80;
}

// Replaces the indent of each line in the range. For 'l' width is the indent itself, and 0 is
// meaningful; for 'c' and 'r' it is the width to align within, so 0 or less selects the default.
void ex_align_lines(LineNumber line1, LineNumber line2, int width, int how)
{
    if (width <= 0 && how != 'l')
        width = default_width();
    if (width < 0)
        width = 0;
    // The arguments are the lines just outside the range. This must come before the first
    // indent_set, and a refused save leaves the text unchanged.
    if (!undo_save(line1 - 1, line2 + 1))
        return;
    Position saved = current_window->cursor;
    for (LineNumber n = line1; n <= line2 && !interrupted; n++) {
        // indent_set takes no line number; it works at the cursor, which therefore visits each
        // line and is restored after the loop.
        current_window->cursor.line = n;
        current_window->cursor.col = 0;
        int indent = how == 'l' ? width : 0;
        if (how != 'l') {
            int w = text_width(ml_get_line(n));
            // With width 80, a text of 20 columns gets an indent of 30 when centred and 60 when
            // set right. A text that fills the width or exceeds it gets 0, never a negative
            // indent.
            if (w < width)
                indent = how == 'c' ? (width - w) / 2 : width - w;
        }
        indent_set(indent, 1);
    }
    current_window->cursor = saved;
    if (current_window->cursor.line > current_buffer->line_count)
        current_window->cursor.line = current_buffer->line_count;
    // The old column may no longer fit the line once its indent has changed.
    current_window->cursor.col = 0;
    buffer_changed();
    screen_redraw_later(REDRAW_NOT_VALID);
}

void ex_cmd_align(int cmd)
{
    int width = -1;
    const char *a = ex_arg;
    if (is_digit((unsigned char)*a)) {
        long n = 0;
        // The bound is tested before each digit is added, so the value ends at 999999 at most and
        // cannot overflow however many digits follow.
        while (is_digit((unsigned char)*a) && n < 100000)
            n = n * 10 + (*a++ - '0');
        width = (int)n;
    }
    // A bare left means indent 0. For center and right -1 is passed on, and ex_align_lines picks
    // the default width.
    if (cmd == CX_left && width < 0)
        width = 0;
    ex_align_lines(ex_line1, ex_line2, width, cmd == CX_center ? 'c' : cmd == CX_left ? 'l' : 'r');
}

/* ---- source, mkexrc ---- */

void ex_cmd_source(int)
{
    if (ex_force) {
        if (ex_secure_refused())
            return;
        script_open(ex_arg);
        return;
    }
    // A counter rather than a flag, because a command file may source another. With two files
    // nested it goes to 2, drops to 1 after the inner one, and only the outer call, back at 0,
    // shows the pending RETURN prompt, once for all the files.
    hit_return_suppressed++;
    int opened = ex_source_file(ex_arg);
    hit_return_suppressed--;
    if (!opened)
        msg_errorf(em_cant_open_file, ex_arg);
    if (hit_return_suppressed == 0 && hit_return_pending) {
        hit_return_pending = 0;
        msg_hit_return(0);
    }
}

void ex_cmd_mkexrc(int cmd)
{
    if (ex_secure_refused())
        return;
    const char *name = *ex_arg ? ex_arg : cmd == CX_mkexrc ? "_exrc" : "_kobrc";
    // Messages keep the name as the user wrote it; the file calls use the converted one.
    const char *system = file_name_to_system(name, opt_kanji_options());
    if (!system) {
        msg_errorf("Cannot open \"%s\" for writing", name);
        return;
    }
    char path[NAME_BUFFER_SIZE];
    std::snprintf(path, sizeof path, "%s", system);
    // Opening with "wb" empties an existing file, so the check has to come before the open.
    if (!ex_force) {
        if (path_exists(path)) {
            msg_errorf("\"%s\" exists (use ! to override)", name);
            return;
        }
    }
    FILE *f = efs_fopen(path, "wb");
    if (!f) {
        msg_errorf("Cannot open \"%s\" for writing", name);
        return;
    }
    int ok = makemap(f);
    ok = ok && opt_write_all(f);
    // The file is closed whether or not the writes succeeded, and the result of the close counts
    // too, since buffered data may fail to reach the disk only then.
    if (efs_fclose(f) != 0)
        ok = 0;
    if (!ok)
        msg_error("Error while writing");
}

/* ---- small commands ---- */

void ex_cmd_version(int) { msg_showf("%s / %s", VERSION_BANNER, JAPANESE_BANNER); }

void ex_cmd_digraphs(int) { msg_error("No digraphs in this version"); }

void ex_cmd_winsize(int)
{
    char *a = ex_arg;
    // get_digits stops on the last digit, not after it. For "80 25" the pointer is left on the
    // '0', so the step below moves past it; otherwise that '0' would be read as the height.
    long w = get_digits(&a);
    if (is_digit((unsigned char)*a))
        a++;
    skip_blanks(&a);
    long h = get_digits(&a);
    if (w <= 0 || h <= 0) {
        msg_error(em_invalid_argument);
        return;
    }
    screen_set_size((int)w, (int)h, 1);
    char value[48];
    // The option is set from screen_columns and screen_rows, the size now in effect, rather than
    // from the numbers asked for.
    std::snprintf(value, sizeof value, "window=%d,%d", (int)screen_columns, (int)screen_rows);
    opt_set(value);
}

void ex_cmd_mode(int)
{
    if (*ex_arg)
        msg_error("Screen mode setting not supported");
    // Runs even after the message above: an argument is refused, but the screen size is still set
    // anew.
    screen_set_size(0, 0, 0);
}

void ex_cmd_sleep(int)
{
    long seconds = ex_line2 > 0 ? ex_line2 : 1;
    // Pending output has to appear before the pause, not after it.
    out_flush_buffer();
    // Waiting in steps of one second lets an interrupt end a long sleep early. A count below 1
    // sleeps one second.
    for (long i = 0; i < seconds && !interrupted; i++) {
        platform_delay(1000);
        platform_break_check();
    }
}

void ex_cmd_swapname(int)
{
    BlockFile *bf = current_buffer->block_file;
    if (bf && bf->name)
        msg_show(bf->full_name ? bf->full_name : bf->name);
    else
        msg_show("No swap file");
}

void ex_cmd_cq(int)
{
    cursor_goto(screen_rows - 1, 0);
    out_text("\r\n");
    out_flush_buffer();
    editor_end(1);
}

void ex_cmd_at(int)
{
    int c = (unsigned char)*ex_arg;
    LineNumber to = ex_line2 < 1 ? 1 : ex_line2;
    current_window->cursor.line = to;
    current_window->cursor.col = 0;
    if (!reg_execute(c)) {
        ring_bell();
        return;
    }
    // With null text the line comes through the command-line editor, which is how the text
    // supplied by reg_execute gets run as an ex command.
    ex_execute_line(nullptr);
}

void ex_cmd_mark(int)
{
    // mark_set marks the cursor position, so the cursor is lent to the addressed line and put back
    // before any error is shown.
    Position saved = current_window->cursor;
    current_window->cursor.line = ex_line2;
    current_window->cursor.col = 0;
    int ok = mark_set((unsigned char)*ex_arg);
    current_window->cursor = saved;
    if (!ok)
        msg_error(em_invalid_argument);
}

void ex_cmd_file(int)
{
    if (*ex_arg) {
        if (!buffer_set_name(ex_arg, ex_arg, 1))
            return;
        current_buffer->not_edited = 1;
        window_title_update();
    }
    file_info(directory_changed);
}

void ex_cmd_set(int) { opt_set(ex_arg); }

/* ---- mappings ---- */

void ex_cmd_map(int cmd)
{
    // Mode and kind are read from the spelling of the command's name in the table, so renaming an
    // entry changes what it does. For "cnoremap" the 'c' selects command-line mode and is skipped,
    // and the 'n' then selects the noremap kind.
    const char *name = ex_commands[cmd].name;
    int abbreviation = std::strstr(name, "abbrev") != nullptr;
    int modes;
    if (name[0] == 'c') {
        modes = MAP_CMDLINE;
        name++;
    } else if (name[0] == 'i') {
        modes = MAP_INSERT;
        name++;
    } else {
        // Without a prefix letter, abbreviations and the '!' form cover both insert and
        // command-line mode; a plain map covers normal mode.
        modes = abbreviation || ex_force ? MAP_CMDLINE | MAP_INSERT : MAP_NORMAL;
    }
    if (abbreviation)
        modes |= MAP_ABBREVIATION;
    int kind = name[0] == 'n' ? MAP_KIND_NOREMAP : name[0] == 'u' ? MAP_KIND_UNMAP : MAP_KIND_MAP;
    // A mapping defined by an untrusted file would run later with full
    // rights: refused there (listing is harmless).
    if (*ex_arg && ex_secure_refused())
        return;
    switch (map_define(kind, ex_arg, modes)) {
    case MAP_INVALID: msg_error(em_invalid_argument); break;
    case MAP_NOT_FOUND: msg_error(em_no_such_mapping); break;
    case MAP_AMBIGUOUS: msg_error(em_ambiguous_mapping); break;
    default: break;
    }
}

/* ---- buffers and windows ---- */

static int is_split_form(int cmd)
{
    // Relies on the split commands standing together in the table: an entry placed between sbuffer
    // and sblast would be taken for one of them.
    return cmd >= CX_sbuffer && cmd <= CX_sblast;
}

void ex_cmd_buffer(int cmd)
{
    int action = is_split_form(cmd) ? BUF_SPLIT : BUF_GOTO;
    int count = ex_line2;
    switch (cmd) {
    case CX_buffer:
    case CX_sbuffer:
        // A given number names a buffer, counted from the first; without one the action applies to
        // the current buffer.
        if (ex_addr_count > 0)
            buffer_command(action, BUF_START_FIRST, 1, count, ex_force);
        else
            buffer_command(action, BUF_START_CURRENT, 1, 0, ex_force);
        break;
    case CX_bnext:
    case CX_sbnext:
        buffer_command(action, BUF_START_CURRENT, 1, count, ex_force);
        break;
    case CX_bNext:
    case CX_bprevious:
    case CX_sbNext:
    case CX_sbprevious:
        buffer_command(action, BUF_START_CURRENT, -1, count, ex_force);
        break;
    case CX_brewind:
    case CX_sbrewind:
        buffer_command(action, BUF_START_FIRST, 1, 0, ex_force);
        break;
    case CX_blast:
    case CX_sblast:
        buffer_command(action, BUF_START_LAST, 1, 0, ex_force);
        break;
    default: // bmodified, sbmodified
        buffer_command(action, BUF_START_MODIFIED, 1, count, ex_force);
        break;
    }
}

// One buffer of :bdelete/:bunload; the current buffer is kept for the end.
static void unload_one(int action, int number, int *current_seen)
{
    // The current buffer is only noted here, and ex_cmd_bdelete handles it after the others. With
    // buffer 3 current, a range of 2 to 4 takes 2, then 4, then 3.
    if (current_buffer && number == current_buffer->buffer_number) {
        *current_seen = 1;
        return;
    }
    buffer_command(action, BUF_START_FIRST, 1, number, ex_force);
}

void ex_cmd_bdelete(int cmd)
{
    int action = cmd == CX_bdelete ? BUF_DELETE : BUF_UNLOAD;
    int current_seen = 0;
    if (ex_addr_count == 0) {
        buffer_command(action, BUF_START_CURRENT, 1, 0, ex_force);
        return;
    }
    if (ex_addr_count >= 2) {
        for (LineNumber n = ex_line1; n <= ex_line2 && !interrupted; n++)
            unload_one(action, n, &current_seen);
    } else {
        // A single address or count gives the first buffer, and the argument may list more
        // numbers. A word that is not a number ends the list, but the buffers before it have
        // already been handled.
        unload_one(action, ex_line2, &current_seen);
        char *a = ex_arg;
        while (*a && !interrupted) {
            skip_blanks(&a);
            if (!*a)
                break;
            if (!is_digit((unsigned char)*a)) {
                msg_error(em_trailing_characters);
                break;
            }
            long n = get_digits(&a);
            a++; // get_digits stops on the last digit
            unload_one(action, (int)n, &current_seen);
        }
    }
    if (current_seen && !interrupted)
        buffer_command(action, BUF_START_CURRENT, 1, 0, ex_force);
}

// A listing like ":display": the pager counts from its first line, and a
// listing that scrolled the screen waits for RETURN before the redraw.
static void listing(void (*show)())
{
    msg_begin();
    show();
    if (!msg_needs_wait()) {
        out_flush_buffer();
        return;
    }
    if (message_col != 0) // some listings end their last line themselves
        msg_put_char('\n');
    msg_hit_return(0);
}

void ex_cmd_buffers(int) { listing(buffer_list_show); }

void ex_cmd_windows(int cmd)
{
    if (cmd == CX_all || cmd == CX_sall)
        windows_for_arguments();
    else
        windows_for_buffers(cmd == CX_ball || cmd == CX_sball);
}

void ex_cmd_windowcmd(int cmd)
{
    if (cmd == CX_close) {
        window_close(0);
    } else if (cmd == CX_only) {
        window_only(1);
    } else { // resize
        char *a = ex_arg;
        int sign = *a == '+' ? 1 : *a == '-' ? -1 : 0;
        if (sign)
            a++;
        // A sign makes the number relative: from height 10, "+3" gives 13 and "-3" gives 7, while
        // a sign alone changes nothing. No number, or 0, asks for 9999 lines, meaning as tall as
        // possible.
        long n = is_digit((unsigned char)*a) ? get_digits(&a) : 0;
        if (sign)
            window_set_height(current_window->height + (int)(sign * n));
        else
            window_set_height(n > 0 ? (int)n : 9999);
    }
}

/* ---- operators ---- */

// The operator's region: lines ex_line1..ex_line2, linewise.
static void operator_region()
{
    register_name = ex_regname;
    current_buffer->change_start = {ex_line1, 0};
    current_buffer->change_end = {ex_line2, 0};
    motion_linewise = 1;
    op_line_count = ex_line2 - ex_line1 + 1;
    current_window->cursor = {ex_line1, 0};
}

void ex_cmd_operator(int cmd)
{
    operator_region();
    if (cmd == CX_delete) {
        oper_delete();
    } else if (cmd == CX_yank) {
        reg_yank(0);
        current_window->cursor = {ex_line2, 0};
    } else {
        oper_shift(cmd == CX_lshift ? OP_SHIFT_LEFT : OP_SHIFT_RIGHT, 0, ex_amount);
    }
    // Cleared so that the register named here does not carry over to a later command.
    register_name = 0;
}

void ex_cmd_join(int)
{
    current_window->cursor = {ex_line1, 0};
    if (ex_line1 == ex_line2) {
        if (ex_addr_count >= 2)
            return;
        if (ex_line2 >= current_buffer->line_count) {
            ring_bell();
            return;
        }
        ex_line2++;
    }
    join_lines(ex_line2 - ex_line1 + 1, !ex_force, 1);
}

void ex_cmd_put(int)
{
    register_name = ex_regname;
    current_window->cursor = {ex_line2, 0};
    reg_put(ex_force ? -1 : 1, -1, 0);
    register_name = 0;
}

void ex_cmd_display(int) { reg_list(); }

void ex_cmd_undo(int cmd)
{
    if (cmd == CX_undo)
        undo_command(1);
    else
        redo_command(1);
}

void ex_cmd_lists(int cmd)
{
    switch (cmd) {
    case CX_jumps: listing(jumps_show); break;
    case CX_marks: listing(marks_show); break;
    case CX_help: buffers_hooks.help_show(); break;
    case CX_mfstat: bf_statistics(); break;
    default: swap_preserve(current_buffer, 1); break; // preserve
    }
}

/* ---- error list, tags ---- */

static long count_or(long absent)
{
    char *a = ex_arg;
    // Reads through a local pointer, so ex_arg itself stays at the start of the argument.
    return is_digit((unsigned char)*a) ? get_digits(&a) : absent;
}

void ex_cmd_errors(int cmd)
{
    switch (cmd) {
    case CX_cc: buffers_hooks.error_jump(0, count_or(0)); break;
    case CX_cn: buffers_hooks.error_jump(1, count_or(1)); break;
    case CX_cp: buffers_hooks.error_jump(-1, count_or(1)); break;
    case CX_cl: listing(buffers_hooks.error_list_show); break;
    default: { // cf
        if (*ex_arg) {
            char setting[EX_BUFFER_SIZE];
            int n = std::snprintf(setting, sizeof setting, "ef=%s", ex_arg);
            // "ef=" and the closing null leave room for a name of 1020 bytes; a longer one is
            // refused rather than cut, as a cut name could mean another file.
            if (n < 0 || n >= (int)sizeof setting) {
                msg_error(em_command_too_long);
                return;
            }
            // The option must be accepted before the list is read, or the errors would come from
            // the file set earlier.
            if (!opt_set(setting))
                return;
        }
        buffers_hooks.error_list_read();
        break;
    }
    }
}

void ex_cmd_tag(int cmd)
{
    if (cmd == CX_tags)
        listing(buffers_hooks.tag_list);
    else if (cmd == CX_pop)
        buffers_hooks.tag_command("", 1, ex_line2);
    else
        buffers_hooks.tag_command(ex_arg, 0, ex_line2);
}

/* ---- substitute, global, shell, move and copy ---- */

void ex_cmd_substitute(int cmd)
{
    int which = cmd == CX_amp ? 1 : cmd == CX_tilde ? 2 : 0;
    // ex_next goes by address, so subst_command can change where the next command starts.
    subst_command(ex_line1, ex_line2, ex_arg, &ex_next, which);
}

void ex_cmd_global(int cmd)
{
    // The '!' form of global is the same as vglobal; adding '!' to vglobal does not turn it back.
    int kind = cmd == CX_vglobal || ex_force ? 'v' : 'g';
    global_command(kind, ex_line1, ex_line2, ex_arg);
}

void ex_cmd_bang(int)
{
    if (ex_secure_refused())
        return;
    bang_command(ex_addr_count, ex_line1, ex_line2, ex_force, ex_arg);
}

void ex_cmd_shell(int cmd)
{
    if (ex_secure_refused())
        return;
    if (cmd == CX_shell)
        shell_command(nullptr);
    else
        suspend_command(ex_force);
}

void ex_cmd_make(int)
{
    if (ex_secure_refused())
        return;
    make_command(ex_arg);
}

void ex_cmd_copymove(int cmd)
{
    char *a = ex_arg;
    LineNumber dest = ex_get_address(&a);
    // Destination 0 is valid and means above the first line, so a buffer of 10 lines accepts 0 to
    // 10. A missing address is an error here, with no default to the cursor line.
    if (dest == EX_NO_ADDRESS || dest < 0 || dest > current_buffer->line_count) {
        msg_error(em_invalid_address);
        return;
    }
    if (cmd != CX_move) {
        copy_lines(ex_line1, ex_line2, dest);
        return;
    }
    if (move_lines(ex_line1, ex_line2, dest)) {
        // Lines have changed places, so what was kept for undoing changes within one line no
        // longer applies.
        undo_line_clear();
        current_window->cursor.col = 0;
        screen_redraw_later(REDRAW_NOT_VALID);
    }
}
