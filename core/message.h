// Messages and prompts: every user-visible message of the editor.
//
// Messages are written into the screen image starting at command_row, scroll
// the whole screen up when they pass the last row, and go to standard error
// verbatim while no screen image exists (start-up). Functions that detect a
// failure show the message themselves; callers never show a second one.
//
// The module lies below the editor folders that report errors (ARCHITECTURE.md):
// it reaches the screen image, the terminal output and the typeahead above it
// only through message_hooks, which the editor fills at start-up
// (core/hooks.cpp). Until then no screen exists and all text goes to
// standard error.
#pragma once

#include <cstdint>

// What the messages need from the screen, the terminal and the typeahead.
struct MessageHooks {
    // 1 when a screen image exists (it is made when needed); 0 sends all
    // text to standard error.
    int (*screen_ready)();
    // Writes text (Shift JIS) into the image at row, col.
    void (*put_text)(const char *text, int row, int col);
    // Blanks rows row_from..row_to-1, columns col_from..col_to-1.
    void (*clear_rect)(int row_from, int row_to, int col_from, int col_to);
    // Scrolls the whole screen up one row.
    void (*scroll_up)();
    // The terminal cursor's place is no longer known / hides the cursor.
    void (*cursor_unknown)();
    void (*cursor_hide)();
    // Chooses the highlight of an occasion letter of the `highlight`
    // option (1 if there is one); switches it on and off.
    int (*highlight_select)(int occasion);
    void (*highlight_on)();
    void (*highlight_off)();
    // The column where the shown command starts on the last row.
    int (*showcmd_column)();
    // Draws the mode message again.
    void (*show_mode)();
    // The message covered the windows: redraw them and the command line.
    void (*windows_covered)();
    // A redraw of kind (REDRAW_*) later / at once; the screen size read again.
    void (*redraw_later)(int kind);
    void (*redraw_now)(int kind);
    void (*size_changed)();
    // Terminal output: a byte, a string, the buffer written out, the
    // terminal's visual bell (0 when it has none), the terminal put back
    // into the editor's mode after a prompt.
    void (*out_byte)(int c);
    void (*out_text)(const char *text);
    void (*out_flush)();
    int (*visual_bell)();
    void (*terminal_start)();
    // Typeahead: the next key (waiting for it), typeahead dropped (all: also
    // what mappings put there), a key given back to be read next.
    int (*get_key)();
    void (*flush_typeahead)(int all);
    void (*stuff_char)(int c);
};
extern MessageHooks message_hooks;

// Message state.
extern int32_t message_row, message_col;  // where the next character goes
extern int32_t command_row;               // row where the command line begins
extern int32_t lines_scrolled;            // whole-screen scrolls since the last full redraw
extern int32_t more_lines_left;           // lines until "-- more --"; -1 never
extern int32_t msg_started;               // a message began since last cleared
extern int32_t msg_highlight_pending;     // next msg_show uses the chosen highlight
extern int32_t msg_stack_mode;            // counter: errors stack up, wait for RETURN at the end
extern int32_t hit_return_suppressed;     // counter: msg_hit_return only records a wait
extern int32_t hit_return_pending;        // a wait was owed while suppressed
extern int32_t msg_global_busy;           // :global is running: no line-count reports

// Fixed error texts shared by every module (defined in core/message.cpp).
extern const char em_no_such_abbreviation[];
extern const char em_command_aborted[];
extern const char em_ambiguous_mapping[];
extern const char em_argument_required[];
extern const char em_backslash_needs[];
extern const char em_not_allowed_here[];
extern const char em_no_errorfile_name[];
extern const char em_file_exists[];
extern const char em_command_failed[];
extern const char em_internal_error[];
extern const char em_interrupted[];
extern const char em_invalid_address[];
extern const char em_invalid_argument[];
extern const char em_invalid_range[];
extern const char em_invalid_command[];
extern const char em_invalid_search_string[];
extern const char em_nested_too_deep[];
extern const char em_no_alternate_file[];
extern const char em_no_previous_cmdline[];
extern const char em_no_such_mapping[];
extern const char em_no_match[];
extern const char em_no_more_files[];
extern const char em_no_file_name[];
extern const char em_no_previous_substitute[];
extern const char em_no_previous_command[];
extern const char em_no_previous_regexp[];
extern const char em_no_range_allowed[];
extern const char em_not_enough_room[];
extern const char em_cant_create_file[];
extern const char em_cant_get_temp_name[];
extern const char em_cant_open_file[];
extern const char em_cant_read_file[];
extern const char em_no_write_since_change[];
extern const char em_null_argument[];
extern const char em_number_expected[];
extern const char em_cant_open_errorfile[];
extern const char em_out_of_memory[];
extern const char em_pattern_not_found[];
extern const char em_argument_not_positive[];
extern const char em_no_errorfile[];
extern const char em_damaged_match_string[];
extern const char em_corrupted_regexp[];
extern const char em_file_readonly[];
extern const char em_errorfile_read_error[];
extern const char em_invalid_scroll_size[];
extern const char em_command_too_complex[];
extern const char em_too_many_open_parens[];
extern const char em_too_many_close_parens[];
extern const char em_too_many_open_brackets[];
extern const char em_command_too_long[];
extern const char em_too_many_file_names[];
extern const char em_trailing_characters[];
extern const char em_unknown_mark[];
extern const char em_unknown[];
extern const char em_write_error[];
extern const char em_zero_count[];

// Shows a plain message; 1 when it fitted (or went to stderr), 0 when the user
// had to press RETURN.
int msg_show(const char *text);
// The text of the last msg_show (empty before the first); msg_show_last shows
// it again (after start-up has drawn the text a waiting message belongs to).
int msg_show_last();
// Formats into io_buffer (bounded, cut at its size), then msg_show.
int msg_showf(const char *fmt, ...);
// Error message: bell or typeahead flush, highlight 'e', msg_show, then a
// pause or (in msg_stack_mode) a pending wait. 0 if RETURN had to be pressed.
int msg_error(const char *text);
// Formats fmt with one string argument into io_buffer (bounded), then msg_error.
int msg_errorf(const char *fmt, const char *arg);
// The hit-return prompt; redraw: 1 clear and redraw, 0 redraw what scrolled, -1 none.
void msg_hit_return(int redraw);
void msg_begin();
// Moves the message position; a negative value keeps that coordinate.
void msg_move_to(int row, int col);
void msg_put_char(int c);
void msg_put_number(long n);
// Writes text (len -1 = all) in printable form; returns the cells used.
int msg_put_visible(const char *text, int len);
// Writes a buffer line as :print shows it, honouring list.
void msg_put_line(const char *text);
// The core writer: scrolls, wraps and runs the "-- more --" pager.
void msg_put_text(const char *text);
void msg_clear_rest();
// Ends a message; waits for RETURN if it scrolled. 1 when no wait happened.
int msg_finish();
int msg_needs_wait();
// "%s (y/n)?" until 'y' or 'n'; CTRL-C counts as 'n'.
int ask_yes_no(const char *question);
// "%ld %s line%s %s" when |n| exceeds the report option.
void report_line_delta(long n);
void ring_bell();
void warn_readonly_change();
