// The editor's side of the hooks the lower layers offer: the platform layer's
// hook record (idle, resize, hang-up, terminal output around programs), the
// editor folders' (the orderly end, the tag, error-list and help commands,
// the ex commands, options, command line and searches, the stuff buffer and
// the matching bracket, the screen), the
// messages' (the screen image, terminal output and typeahead they use), the
// storage layer's (messages, the buffer's changed state and marks after an
// undo, file names and times), the decoder's (messages, reading its output
// into the buffer) and the pattern engine's error and interrupt hooks. editor_install_hooks fills
// them before anything else runs (editor_main, the editor's test programs).
#include "core/startup.h"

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
#include "efs/efs.h"
#include "excmd/cmdline.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"
#include "excmd/options.h"
#include "excmd/search.h"
#include "mime/mime_env.h"
#include "normal/motion.h"
#include "normal/typeahead.h"
#include "pattern/pattern_env.h"
#include "platform/platform.h"
#include "platform/platform_env.h"
#include "storage/storage_env.h"
#include "tags/help.h"
#include "tags/quickfix.h"
#include "tags/tags.h"

static void idle() { ta_count_typed(0); }
static void resized() { screen_set_size(0, 0, 0); }
static void console_mode_changed(int raw)
{
    // The console's own scrolling replaces a scroll region.
    if (!is_ntconsole)
        return;
    scroll_region_ok = 0;
    if (raw)
        out_cap(term_strings[TS_TP]);
}
static void screen_overwritten() { screen_redraw_later(REDRAW_VALID); }
static void program_done(int result)
{
    if (result != 0)
        msg_showf("%d returned", result);
    screen_redraw_later(REDRAW_VALID);
    window_title_update();
}

static void message_clear_rect(int row_from, int row_to, int col_from, int col_to)
{
    screen_fill_rect(row_from, row_to, col_from, col_to, ' ', ' ');
}
static void message_scroll_up() { screen_delete_rows(0, 0, 1, screen_rows); }
static int message_showcmd_column() { return showcmd_col; }
static void message_windows_covered()
{
    screen_redraw_later(REDRAW_NOT_VALID);
    cmdline_needs_redraw = 1;
}
static void message_size_changed() { screen_set_size(0, 0, 0); }
static int message_visual_bell()
{
    const char *vb = term_strings[TS_VB];
    if (!vb || !*vb)
        return 0;
    out_cap(vb);
    return 1;
}

static void out_of_memory() { msg_error(em_out_of_memory); }

static int mime_read_lines(const char *name, LineNumber after)
{
    hit_return_suppressed++;
    int ok = file_read(name, name, after, 0, 0, INT32_MAX);
    if (--hit_return_suppressed == 0)
        hit_return_pending = 0;
    return ok;
}
static void drop_buffer_name() { buffer_set_name(nullptr, nullptr, 0); }

static void re_error(const char *text) { msg_error(text); }
static int re_interrupt()
{
    platform_break_check();
    return interrupted != 0;
}

void editor_install_hooks()
{
    platform_hooks.idle = idle;
    platform_hooks.resized = resized;
    platform_hooks.hang_up = editor_exit_hangup;
    platform_hooks.console_started = efs_init;
    platform_hooks.break_requested = efs_break_check;
    platform_hooks.size_from_terminal_entry = term_size_from_termcap;
    platform_hooks.output_flush = out_flush_buffer;
    platform_hooks.output_text = out_cap;
    platform_hooks.terminal_raw = term_set_raw;
    platform_hooks.console_mode_changed = console_mode_changed;
    platform_hooks.screen_overwritten = screen_overwritten;
    platform_hooks.program_done = program_done;
    buffers_hooks = {editor_exit,  error_lines_adjust, error_list_read, error_jump,
                     error_list_show, tag_command,     tag_list,        tag_names_matching,
                     help_show,       help_page_draw,  edit_file,       edit_file_at,
                     ex_source_file,  ex_execute_line, opt_set,         opt_mark_set,
                     opt_clear_terminal, cmdline_get,  cmdline_redraw_all, search_command,
                     stuff_text,      stuff_char,      stuff_number,    find_match,
                     screen_update,   screen_redraw_later, screen_clear, screen_fill_rect,
                     cursor_update,   cursor_to_window, vcol_of,        out_flush_buffer,
                     term_set_raw};
    message_hooks = {screen_ready, screen_put_text, message_clear_rect, message_scroll_up,
                     screen_cursor_unknown, cursor_hide, highlight_select, highlight_on,
                     highlight_off, message_showcmd_column, showmode_draw,
                     message_windows_covered, screen_redraw_later, screen_update,
                     message_size_changed, out_byte, out_text, out_flush_buffer,
                     message_visual_bell, term_start, ta_get_key, ta_flush, stuff_char};
    storage_hooks = {msg_error, msg_errorf, msg_show, msg_showf, out_of_memory, ask_yes_no,
                     report_line_delta, ring_bell, buffer_changed, buffer_unchanged, marks_adjust,
                     backup_name, path_tail, file_time_of, plural_suffix};
    mime_hooks = {msg_error, msg_errorf, msg_showf, em_cant_read_file, em_write_error,
                  em_out_of_memory, mime_read_lines, drop_buffer_name, delete_lines, file_message};
    pattern_env.report_error = re_error;
    pattern_env.poll_interrupt = re_interrupt;
}
