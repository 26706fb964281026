// Messages and prompts.
//
// Messages are drawn into the screen image from (command_row, 0). Writing past
// the last row scrolls the whole screen up one line, so the bottom-right cell
// is never written (a terminal would scroll by itself there). While no screen
// image exists all text goes to standard error verbatim.
//
// Invariants:
//   1. more_lines_left is -1 except between msg_begin and msg_finish.
//   2. hit_return_suppressed and msg_stack_mode are raised and lowered in pairs
//      by their users; when the outermost user ends with hit_return_pending set,
//      it calls msg_hit_return.
//   3. Formatting into io_buffer is bounded by IO_BUFFER_SIZE; longer text is cut.
#include "core/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/platform_env.h"

// Draws message text cell by cell into the screen image, or sends it to standard error while there
// is no screen, and runs the prompts that hold output until a key comes. msg_show goes through
// msg_begin, msg_put_visible, msg_clear_rest and msg_finish, and the text ends up in msg_put_text,
// which wraps and scrolls. message_row and message_col are the shared write position; command_row
// and lines_scrolled follow how far output has pushed the screen up, which msg_finish uses to
// decide whether msg_hit_return must wait. Drawing, keys and redraws are reached through
// message_hooks.
int32_t message_row, message_col;
int32_t command_row;
int32_t lines_scrolled;
// Scrolls left before "-- more --" appears. Only a positive value counts down, so both 0 and -1
// mean no prompt.
int32_t more_lines_left = -1;
int32_t msg_started;
int32_t msg_highlight_pending;
int32_t msg_stack_mode;
int32_t hit_return_suppressed;
int32_t hit_return_pending;
int32_t msg_global_busy;

const char em_no_such_abbreviation[] = "No such abbreviation";
const char em_command_aborted[] = "Command aborted";
const char em_ambiguous_mapping[] = "Ambiguous mapping";
const char em_argument_required[] = "Argument required";
const char em_backslash_needs[] = "\\ should be followed by /, ? or &";
const char em_not_allowed_here[] = "Command not allowed from from .exrc/.kobrc in current dir";
const char em_no_errorfile_name[] = "No errorfile name";
const char em_file_exists[] = "File exists (use ! to override)";
const char em_command_failed[] = "Command failed";
const char em_internal_error[] = "Internal error";
const char em_interrupted[] = "Interrupted";
const char em_invalid_address[] = "Invalid address";
const char em_invalid_argument[] = "Invalid argument";
const char em_invalid_range[] = "Invalid range";
const char em_invalid_command[] = "Invalid command";
const char em_invalid_search_string[] = "Invalid search string";
const char em_nested_too_deep[] = "Scripts nested too deep";
const char em_no_alternate_file[] = "No alternate file";
const char em_no_previous_cmdline[] = "No previous command line";
const char em_no_such_mapping[] = "No such mapping";
const char em_no_match[] = "No match";
const char em_no_more_files[] = "No more files to edit";
const char em_no_file_name[] = "No file name";
const char em_no_previous_substitute[] = "No previous substitute";
const char em_no_previous_command[] = "No previous command";
const char em_no_previous_regexp[] = "No previous regexp";
const char em_no_range_allowed[] = "No range allowed";
const char em_not_enough_room[] = "Not enough room";
// Texts holding %s have to go through msg_errorf; msg_error shows its text as it stands and would
// print the %s.
const char em_cant_create_file[] = "Can't create file %s";
const char em_cant_get_temp_name[] = "Can't get temp file name";
const char em_cant_open_file[] = "Can't open file %s";
const char em_cant_read_file[] = "Can't read file %s";
const char em_no_write_since_change[] = "No write since last change (use ! to override)";
const char em_null_argument[] = "Null argument";
const char em_number_expected[] = "Number expected";
const char em_cant_open_errorfile[] = "Can't open errorfile %s";
const char em_out_of_memory[] = "Out of memory!";
const char em_pattern_not_found[] = "Pattern not found";
const char em_argument_not_positive[] = "Argument must be positive";
const char em_no_errorfile[] = "No errorfile; use :cf";
const char em_damaged_match_string[] = "Damaged match string";
const char em_corrupted_regexp[] = "Corrupted regexp program";
const char em_file_readonly[] = "File is readonly";
const char em_errorfile_read_error[] = "Error while reading errorfile";
const char em_invalid_scroll_size[] = "Invalid scroll size";
const char em_command_too_complex[] = "Command too complex";
const char em_too_many_open_parens[] = "Too many (";
const char em_too_many_close_parens[] = "Too many )";
const char em_too_many_open_brackets[] = "Too many [";
const char em_command_too_long[] = "Command too long";
const char em_too_many_file_names[] = "Too many file names";
const char em_trailing_characters[] = "Trailing characters";
const char em_unknown_mark[] = "Unknown mark";
const char em_unknown[] = "Unknown";
const char em_write_error[] = "Error while writing";
const char em_zero_count[] = "Zero count";

// Until the editor fills the hooks there is no screen (all text goes to
// standard error), no terminal output and no keyboard: every prompt reads 'n'.
static int no_screen() { return 0; }
static void put_nothing(const char *, int, int) {}
static void clear_nothing(int, int, int, int) {}
static void nothing() {}
static int no_highlight(int) { return 0; }
static int column_one() { return 1; }
static void nothing_int(int) {}
static void nothing_text(const char *) {}
// Must be 'y' or 'n': ask_yes_no repeats its question until it gets one of them, so another key
// here would make it loop forever.
static int key_n() { return 'n'; }

// Filled by position, so the entries must keep the field order of MessageHooks, as must the list
// in editor_install_hooks. The second no_screen serves as visual_bell: its 0 says the terminal
// gave no flash.
MessageHooks message_hooks = {
    no_screen, put_nothing, clear_nothing, nothing, nothing, nothing, no_highlight, nothing,
    nothing, column_one, nothing, nothing, nothing_int, nothing_int, nothing, nothing_int,
    nothing_text, nothing, no_screen, nothing, key_n, nothing_int, nothing_int};

static const char text_hit_return[] = "Press RETURN or enter command to continue";
static const char text_interrupt[] = "Interrupt: ";
static const char text_more[] = "-- more --";
static const char text_readonly_warning[] = "Warning: Changing a readonly file";

// Cuts text at max bytes so that it never ends on the first half of a
// two-byte character.
static void trim_partial(char *text, int max)
{
    int i = 0;
    while (i < max && text[i]) {
        int step = mb_is_lead((unsigned char)text[i]) && text[i + 1] ? 2 : 1;
        if (i + step > max)
            break;
        i += step;
    }
    text[i] = '\0';
}

static char fallback_io_buffer[IO_BUFFER_SIZE]; // before io_buffer is allocated

// One buffer serves all the formatting here, so a result lasts only until the next formatted
// message, and arguments to be formatted must not point into it.
static char *format_buffer()
{
    return io_buffer ? io_buffer : fallback_io_buffer;
}

// Formats into io_buffer; text that does not fit is cut.
static char *format_bounded(const char *fmt, va_list ap)
{
    char *buf = format_buffer();
    int n = std::vsnprintf(buf, IO_BUFFER_SIZE, fmt, ap);
    // vsnprintf returns the length the whole text would need, so a result of IO_BUFFER_SIZE or
    // more means it was cut. A negative result is a formatting error, shown as an empty text.
    if (n < 0)
        buf[0] = '\0';
    else if (n >= IO_BUFFER_SIZE)
        trim_partial(buf, IO_BUFFER_SIZE - 1); // never end on half a character
    return buf;
}

static void to_stderr(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

/* ---- the core writer ---- */

// A size change that came while "-- more --" waited: applied at the wait
// for RETURN that ends the output.
static int size_change_deferred;

// Reads one key of the "-- more --" prompt and sets the count-down. A size
// change meanwhile does not redraw the windows over the output and the prompt.
static void more_prompt()
{
    message_hooks.put_text(text_more, screen_rows - 1, 0);
    message_hooks.out_flush();
    int saved_state = editor_state;
    // The state doubles as a signal: a size change during the key wait shows up as STATE_SETSIZE,
    // so it has to be tested before the saved state is put back.
    editor_state = STATE_HIT_RETURN;
    int c = message_hooks.get_key();
    if (editor_state == STATE_SETSIZE)
        size_change_deferred = 1;
    editor_state = saved_state;
    // RETURN lets one more line through, another key a screenful (24 on a 25-row screen). q or
    // CTRL-C sets interrupted and turns the prompt off, but msg_put_text does not test
    // interrupted, so the text in hand is still written; code that prints many lines must check
    // the flag itself.
    if (c == '\r' || c == '\n')
        more_lines_left = 1;
    else if (c == 'q' || c == 3) {
        interrupted = 1;
        more_lines_left = -1;
    } else
        more_lines_left = screen_rows - 1;
    // Ten blanks cover the ten characters of the prompt. They go straight to the terminal and not
    // through put_text, so the cursor position has to be declared unknown afterwards.
    message_hooks.out_text("\r          ");
    message_hooks.cursor_unknown();
}

// Scrolls the whole screen up one line before a character goes to the last row.
static void scroll_for_message()
{
    // The old last row is now the one above it, and writing goes on there. With 25 rows and 80
    // columns, a character due at (24, 79) lands at (23, 79), and advance then wraps to (24, 0).
    message_hooks.scroll_up();
    message_row = screen_rows - 2;
    if (message_col > screen_columns - 1)
        message_col = screen_columns - 1;
    // A nonzero count makes msg_needs_wait ask for a key. command_row moves up with the text it
    // belongs to, but never above row 0.
    lines_scrolled++;
    if (command_row > 0)
        command_row--;
    if (opt_more && more_lines_left > 0 && --more_lines_left == 0)
        more_prompt();
    message_hooks.cursor_unknown();
}

static void advance(int cells)
{
    message_col += cells;
    if (message_col >= screen_columns) {
        message_col = 0;
        message_row++;
    }
}

void msg_put_text(const char *text)
{
    if (!message_hooks.screen_ready()) {
        to_stderr(text);
        return;
    }
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        int c = *p;
        int two = mb_is_lead(c) && p[1] != 0;
        // Scrolls before anything that would leave the last row or fill its last cell: a newline,
        // one cell at column 79 of 80, or a two-cell character at column 78.
        if (message_row >= screen_rows - 1
            && (c == '\n' || message_col >= screen_columns - 1
                || (message_col == screen_columns - 2 && two)))
            scroll_for_message();
        if (c == '\n') {
            message_col = 0;
            if (message_row < screen_rows - 1)
                message_row++;
            p++;
            continue;
        }
        // A two-cell character cannot straddle rows, so the last column gets a blank. p stays put,
        // and the next pass repeats the scroll test for the new row.
        if (two && message_col == screen_columns - 1) {
            message_hooks.put_text(" ", message_row, message_col);
            advance(1);
            continue; // the character starts the next row
        }
        char unit[3] = {(char)c, two ? (char)p[1] : '\0', '\0'};
        message_hooks.put_text(unit, message_row, message_col);
        advance(two ? 2 : 1);
        p += two ? 2 : 1;
    }
}

void msg_put_char(int c)
{
    // Takes one byte. The halves of a two-byte character sent one by one would each be drawn as a
    // single cell, so such characters need msg_put_text.
    char s[2] = {(char)c, '\0'};
    msg_put_text(s);
}

void msg_put_number(long n)
{
    // Enough for a 64-bit long: 19 digits, a sign and the terminator make 21 bytes.
    char s[24];
    std::snprintf(s, sizeof s, "%ld", n);
    msg_put_text(s);
}

int msg_put_visible(const char *text, int len)
{
    const unsigned char *p = (const unsigned char *)text;
    int cells = 0;
    // A negative len means up to the terminator. A lead byte whose second half lies beyond len is
    // shown alone in its display form, so the byte after the range is never drawn.
    for (int i = 0; p[i] && (len < 0 || i < len); i++) {
        if (mb_is_lead(p[i]) && p[i + 1] && (len < 0 || i + 1 < len)) {
            char unit[3] = {(char)p[i], (char)p[i + 1], '\0'};
            msg_put_text(unit);
            cells += 2;
            i++;
            continue;
        }
        const char *form = char_display_form(p[i]);
        // One byte may be shown as several characters, so the cells returned can exceed the bytes
        // read.
        cells += (int)std::strlen(form);
        msg_put_text(form);
    }
    return cells;
}

void msg_put_line(const char *text)
{
    const unsigned char *p = (const unsigned char *)text;
    int list = current_window && current_window->list;
    // The fallback of 8 also keeps a zero tabstop away from the remainder taken below.
    int ts = current_buffer && current_buffer->tabstop > 0 ? current_buffer->tabstop : 8;
    int col = 0;
    for (; *p; p++) {
        if (mb_is_lead(*p) && p[1]) {
            char unit[3] = {(char)p[0], (char)p[1], '\0'};
            msg_put_text(unit);
            col += 2;
            p++;
        } else if (*p == '\t' && !list) {
            // Columns count from the start of the text, not of the screen row. With a tabstop of
            // 8, a tab at column 5 gives three blanks and one at column 8 gives eight, since at
            // least one is always written.
            do {
                msg_put_char(' ');
                col++;
            } while (col % ts != 0);
        } else {
            const char *form = char_display_form(*p);
            col += (int)std::strlen(form);
            msg_put_text(form);
        }
    }
    if (list)
        msg_put_char('$');
}

/* ---- beginning and ending messages ---- */

void msg_begin()
{
    msg_started = 1;
    kept_message = nullptr;
    msg_move_to(command_row, 0);
    message_hooks.cursor_hide();
    // As many scrolls as there are rows above the message: starting at row 24, its first line
    // reaches row 0 after 24 scrolls, and the prompt comes before it is lost.
    more_lines_left = command_row;
}

void msg_move_to(int row, int col)
{
    // A negative row or column leaves that coordinate as it is.
    if (row >= 0)
        message_row = row;
    if (col >= 0)
        message_col = col;
    message_hooks.cursor_unknown();
}

void msg_clear_rest()
{
    if (!message_hooks.screen_ready())
        return;
    // End rows and columns are exclusive. Two calls are needed because the current row is cleared
    // from message_col but the rows below it from column 0.
    message_hooks.clear_rect(message_row, message_row + 1, message_col, screen_columns);
    if (message_row + 1 < screen_rows)
        message_hooks.clear_rect(message_row + 1, screen_rows, 0, screen_columns);
}

int msg_needs_wait()
{
    more_lines_left = -1;
    // No wait is needed if nothing scrolled and the text ended above the last row, or on it left
    // of the showcmd column. Otherwise the windows are marked as covered, a side effect
    // msg_hit_return also relies on.
    if (lines_scrolled == 0
        && (message_row < screen_rows - 1 || message_col < message_hooks.showcmd_column()))
        return 0;
    message_hooks.windows_covered();
    return 1;
}

int msg_finish()
{
    more_lines_left = -1;
    // The order matters: while exiting or editing a command line, msg_needs_wait is not called and
    // the windows are not marked as covered. That is why the count-down is reset separately above.
    if (exit_in_progress || editor_state == STATE_CMDLINE || !msg_needs_wait()) {
        message_hooks.out_flush();
        return 1;
    }
    msg_put_char('\n');
    msg_hit_return(0);
    return 0;
}

static char *last_message;   // the text msg_show showed last (alloc_memory), or null

// Keeps a copy of text for msg_show_last. Silent when memory is short (a
// message is being shown): then there is nothing to show again.
static void remember_message(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = (char *)alloc_memory(n, 0);
    if (copy)
        std::memcpy(copy, text, n);
    std::free(last_message);
    last_message = copy;
}

int msg_show_last()
{
    char *text = last_message;   // msg_show files a new copy
    // Detached first, because remember_message frees last_message and would otherwise release the
    // text being shown.
    last_message = nullptr;
    int shown = msg_show(text ? text : "");
    std::free(text);
    return shown;
}

int msg_show(const char *text)
{
    // Compares pointers, not contents: filing last_message itself again would free the text before
    // it is drawn.
    if (text != last_message)
        remember_message(text);
    if (!message_hooks.screen_ready()) {
        to_stderr(text);
        // The test for an empty text keeps the index from reaching before its start.
        if (*text && text[std::strlen(text) - 1] != '\n')
            to_stderr("\n");
        return 1;
    }
    msg_begin();
    if (msg_highlight_pending)
        message_hooks.highlight_on();
    msg_put_visible(text, -1);
    if (msg_highlight_pending)
        message_hooks.highlight_off();
    msg_highlight_pending = 0;
    // Has to precede msg_finish, which may draw the RETURN prompt below the text.
    msg_clear_rest();
    return msg_finish();
}

int msg_showf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *buf = format_bounded(fmt, ap);
    va_end(ap);
    return msg_show(buf);
}

int msg_error(const char *text)
{
    // Typeahead is dropped either way, since ring_bell flushes it too.
    if (opt_errorbells)
        ring_bell();
    else
        message_hooks.flush_typeahead(0);
    msg_highlight_pending = message_hooks.highlight_select('e');
    // 0 means msg_finish already went to the RETURN prompt, so neither stacking nor a pause is
    // needed.
    if (!msg_show(text))
        return 0;
    if (msg_stack_mode) {
        // Moving command_row below this text makes the next message start under it instead of over
        // it; the pending flag leaves the wait to the outermost user.
        msg_put_char('\n');
        command_row = message_row;
        hit_return_pending = 1;
    } else {
        // Also before the screen exists: a start-up error on standard error
        // stays readable for a moment before the first screen covers it.
        message_hooks.out_flush();
        // The flush has to come first, or the text might not be visible during the pause.
        platform_delay(500);
        platform_delay(500);
    }
    return 1;
}

int msg_errorf(const char *fmt, const char *arg)
{
    // fmt may hold one %s and no other conversion, as only arg is passed; a null arg is shown as
    // empty text.
    char *buf = format_buffer();
    std::snprintf(buf, IO_BUFFER_SIZE, fmt, arg ? arg : "");
    trim_partial(buf, IO_BUFFER_SIZE - 1);
    return msg_error(buf);
}

/* ---- prompts ---- */

void msg_hit_return(int redraw)
{
    // While waits are suppressed, only the need for one is noted, and command_row moves down so
    // that later output continues below.
    if (hit_return_suppressed) {
        hit_return_pending = 1;
        command_row = message_row;
        message_hooks.terminal_start();
        return;
    }
    int saved_state = editor_state;
    hit_return_pending = 0;
    more_lines_left = -1;
    editor_state = STATE_HIT_RETURN;
    if (interrupted)
        msg_put_text(text_interrupt);
    int hl = message_hooks.highlight_select('r');
    if (hl)
        message_hooks.highlight_on();
    msg_put_text(text_hit_return);
    if (hl)
        message_hooks.highlight_off();
    msg_clear_rest();
    message_hooks.out_flush();

    int c;
    // CTRL-C does not end the wait, and clearing interrupted each time keeps it from stopping what
    // comes next.
    do {
        c = message_hooks.get_key();
        interrupted = 0;
    } while (c == 3);
    platform_break_check();
    // Any key but RETURN, newline or space is put back, to be read again as the start of a
    // command.
    if (c != '\r' && c != '\n' && c != ' ')
        message_hooks.stuff_char(c);
    if (c == ':')
        command_row = message_row;
    message_hooks.terminal_start();
    // Covers a change during this wait, seen in editor_state before it is restored, and one noted
    // earlier by more_prompt. A size change takes precedence over the redraw argument.
    int size_changed = editor_state == STATE_SETSIZE || size_change_deferred;
    size_change_deferred = 0;
    editor_state = saved_state;
    int scrolled = lines_scrolled > 0;
    // Called for its marking of the covered windows; the answer is not used.
    msg_needs_wait();
    // redraw 1 asks for a full redraw, 0 for one only if the output scrolled, -1 for none. After
    // ':' nothing is drawn at once, so the output stays visible while the command is typed.
    if (size_changed)
        message_hooks.size_changed();
    else if (redraw == 1) {
        if (c == ':')
            message_hooks.redraw_later(REDRAW_CLEAR);
        else
            message_hooks.redraw_now(REDRAW_CLEAR);
    } else if (scrolled && c != ':' && redraw != -1)
        message_hooks.redraw_now(REDRAW_VALID);
    if (c == ':')
        redraw_skip_once = 1;
}

int ask_yes_no(const char *question)
{
    for (;;) {
        // Selected anew in each round, because msg_show clears the pending highlight.
        msg_highlight_pending = message_hooks.highlight_select('r');
        char *buf = format_buffer();
        std::snprintf(buf, IO_BUFFER_SIZE, "%s (y/n)?", question);
        trim_partial(buf, IO_BUFFER_SIZE - 1);
        msg_show(buf);
        int c = message_hooks.get_key();
        if (c == 3)
            c = 'n';
        // Key codes that do not fit in a byte are not echoed. Any answer but y, n or CTRL-C, which
        // counts as n, asks again.
        if (c > 0 && c < 256)
            msg_put_char(c);
        message_hooks.out_flush();
        if (c == 'y' || c == 'n')
            return c;
    }
}

void report_line_delta(long n)
{
    if (msg_global_busy)
        return;
    long magnitude = n < 0 ? -n : n;
    // With a report value of 2, two added lines stay silent, while three give "3 more lines" and
    // minus three "3 fewer lines".
    if (magnitude <= opt_report)
        return;
    msg_showf("%ld %s line%s %s", magnitude, n > 0 ? "more" : "fewer",
              magnitude == 1 ? "" : "s", interrupted ? "(Interrupted)" : "");
}

void ring_bell()
{
    message_hooks.flush_typeahead(0);
    if (!opt_visualbell) {
        message_hooks.out_byte(7);
        return;
    }
    if (message_hooks.visual_bell())
        return;
    // Each frame overwrites the one before on the last row: the trailing blank of the third wipes
    // the G left in column 6 by the second, and the last frame blanks all seven cells. show_mode
    // then redraws what the frames covered.
    static const char *const frames[] = {"    ^G", "     ^G", "    ^G ", "     ^G", "       "};
    for (const char *f : frames) {
        message_hooks.put_text(f, screen_rows - 1, 0);
        message_hooks.out_flush();
    }
    message_hooks.show_mode();
}

void warn_readonly_change()
{
    Buffer *b = current_buffer;
    // Warns once per buffer and only while it is still unchanged, so the call has to come before
    // the change sets the changed flag.
    if (!b || !b->readonly || b->changed || b->readonly_warned)
        return;
    b->readonly_warned = 1;
    msg_show(text_readonly_warning);
    message_hooks.out_flush();
    platform_delay(1000);
}
