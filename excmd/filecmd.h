// File and buffer ex commands: editing, writing, the argument list, quitting
// and the guards that keep changes from being lost.
#pragma once

#include "core/records.h"

// Edits a file in the current window; name null means a new unnamed buffer;
// command is a "+cmd" to run afterwards; line (non-zero) positions the
// cursor; hide keeps the old buffer loaded. 1 on success.
int edit_file(const char *name, const char *short_name, const char *command, int hide,
              LineNumber line);
// Edits a file for tags, the error list and marks: 0 same file (cursor moved
// to line), -1 other file edited, 1 edit failed, 2 refused because of
// changes. set_mark sets the previous-context mark first.
int edit_file_at(const char *name, const char *short_name, int set_mark, LineNumber line);
// The write logic for ex_line1..ex_line2 of the current buffer: name null or
// empty writes to the buffer's own file. 1 when written.
int write_file_cmd(const char *name, int append);
// Writes buf when autowrite is on and allowed; 1 when written.
int autowrite_buffer(Buffer *buf);
// Writes every modified buffer that is not read-only when autowrite is on.
void autowrite_every_buffer();
// 1 (with the message) when buf may not be abandoned: modified, no '!', and
// shown in at most one window (always with several_windows), unless
// try_autowrite and it was written.
int guard_unsaved(Buffer *buf, int try_autowrite, int several_windows);
// 1 (with the message) when any buffer is modified (not autowritten).
int guard_unsaved_any(int try_autowrite);
// "File is readonly" without '!': 1 when refused.
int guard_readonly();
// "No file name" for an unnamed current buffer: 1 when refused.
int check_file_name();
// 0 (with the message when with_message) when more files of the argument
// list remain to be edited.
int check_more_files(int with_message);
// Replaces the argument list by the expanded names in text; 1 on success.
int set_argument_list(char *text);
// The same for n names given one by one (internal text; no splitting, so a
// name's blanks, quotes and bars stay part of it).
int set_argument_names(int n, char **names);
// Replaces the argument list by the names and edits the first, as ":args"
// with names does; 1 on success.
int edit_argument_names(int n, char **names);
// Makes name (system encoding) the current directory as ":cd" does (every
// buffer keeps its full name from the first change on); 1 on success, 0
// without a message when it cannot be changed.
int change_directory(const char *system_name);
// Splits a leading "+cmd" off *argument (advanced past it and blanks); the
// command text ("$" for a lone '+'), or null. The text is cut in place.
char *get_plus_command(char **argument);
