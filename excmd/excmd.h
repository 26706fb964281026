// Ex command parser and dispatcher: command lines, ranges, the command table
// and command files.
#pragma once

// Executes a command line (at most 1022 bytes, else "Command too long");
// with text null one line is read from the command-line editor. Commands
// separated by '|' run in turn. 1 on success.
int ex_execute_line(const char *text);
// Executes a command file; 0 when it cannot be opened.
int ex_source_file(const char *name);
