// Messages and prompts (see core/message.h).
#include "core/message.h"

#include <cstdarg>
#include <cstdio>

#include "core/records.h"

int32_t message_row, message_col;
int32_t command_row;
int32_t lines_scrolled;
int32_t more_lines_left = -1;
int32_t msg_started;
int32_t msg_highlight_pending;
int32_t msg_stack_mode;
int32_t hit_return_suppressed;
int32_t hit_return_pending;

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

// Until the screen exists every message goes to standard error.
int msg_show(const char *text)
{
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return 1;
}

int msg_showf(const char *fmt, ...)
{
    static char local[IO_BUFFER_SIZE];
    char *buf = io_buffer ? io_buffer : local;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, IO_BUFFER_SIZE, fmt, ap);
    va_end(ap);
    return msg_show(buf);
}

int msg_error(const char *text) { return msg_show(text); }

int msg_errorf(const char *fmt, const char *arg) { return msg_showf(fmt, arg); }
