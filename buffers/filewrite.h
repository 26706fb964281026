// File writing: a range of a buffer's lines to a file, with backups,
// patchmode, the encodings, the line separators and the write message.
#pragma once

#include "core/records.h"

// Writes lines first..last (cut at line_count) of buf to full_name (shown as
// short_name); append adds to the end of the file; force is the "!" of the
// command; whole_buffer clears buf's changed state when all of it was
// written. 1 on success, 0 on failure (the message is shown here).
int file_write(Buffer *buf, const char *full_name, const char *short_name, LineNumber first,
               LineNumber last, int append, int force, int whole_buffer);

// A new malloc'd name: name (or, when empty, the current directory) with
// extension added to its tail, the tail cut to 250 bytes (8 and '.' made '_'
// with buf's shortname) and changed when the result would be name itself.
// Null when it cannot be made. Also the swap-file and patchmode names.
char *backup_name(Buffer *buf, const char *name, const char *extension);

// Writes len bytes to fd (through the MIME encoder while it is on; data
// null and len 0 then flushes it). 1 when all were written.
int write_bytes(int fd, const char *data, int *len);

// foption filters of one line: wide_spaces turns full-width spaces into two
// spaces, expand_tabs turns TABs into spaces up to the next multiple of
// tabstop, strip_trailing cuts trailing spaces, TABs and full-width spaces.
// line is a malloc'd string; the result is line itself or a new malloc'd
// string (line is then freed); null when memory is short (line freed).
char *write_filter_line(char *line, int expand_tabs, int strip_trailing, int wide_spaces, int tabstop);

// The bytes a line of the hexadecimal view stands for, in a new malloc'd
// block (*len bytes); null when memory is short.
char *hex_view_parse(char letter, const char *line, int *len);
