// Ex command parser and dispatcher: command lines, ranges, the command table
// and command files.
#pragma once

#include <cstdint>

#include "core/records.h"

// Value of ex_get_address when no address was written.
enum : LineNumber { EX_NO_ADDRESS = 0x7FFFFFFF };
// Bytes of a command-line buffer (text of at most EX_LINE_MAX bytes).
enum { EX_BUFFER_SIZE = 1024, EX_LINE_MAX = 1022 };

// The parsed command, filled by the parser and read by the handlers.
extern LineNumber ex_line1, ex_line2; // first and last line of the range
extern int32_t ex_addr_count;  // addresses given ('%' counts two, a count one more)
extern int32_t ex_force;       // '!' followed the command name
extern int32_t ex_regname;     // register name after the command; 0 none
extern int32_t ex_amount;      // '<' and '>': number of signs
extern int32_t ex_append;      // write: the ">>" form
extern int32_t ex_shellcmd;    // write/read: the argument is a shell command
extern char *ex_arg;           // the argument (after blanks), inside the line buffer
extern char *ex_next;          // next command after '|' or newline, or null
extern int32_t ex_cmd_index;   // index in the command table
// Lowered by one at each ex command; a quit refused for more files sets it to 2.
extern int32_t quit_more_count;

// The two version banners (":version" and the window's About box).
extern const char VERSION_BANNER[];
extern const char JAPANESE_BANNER[];

// Executes a command line (at most 1022 bytes, else "Command too long");
// with text null one line is read from the command-line editor. Commands
// separated by '|' run in turn. 1 on success, 0 when the line was too long,
// abandoned, or nested too deep.
int ex_execute_line(const char *text);
// Parses and executes one command of line (a buffer of EX_BUFFER_SIZE bytes,
// changed in place); the start of the next command, or null.
char *ex_do_one_cmd(char *line);
// One address with its offsets at *p (advanced past it); EX_NO_ADDRESS when
// none was written or it was bad (the message is shown then).
LineNumber ex_get_address(char **p);
// Executes a command file; 0 when it cannot be opened.
int ex_source_file(const char *name);
// The file ex_source_file(name) would read (a "_kobrc" name tries its
// variants) into `used` (NAME_BUFFER_SIZE bytes); 0 when none can be opened.
int ex_source_name(const char *name, char *used);
// print, list, number and #: lines line1..line2 on the message line.
void ex_print_lines(LineNumber line1, LineNumber line2, int with_numbers, int list_mode);
// center ('c'), left ('l'), right ('r') of lines line1..line2; width is the
// width (center, right) or indent (left); -1 for the default.
void ex_align_lines(LineNumber line1, LineNumber line2, int width, int how);
