// File reading: a file into current_buffer, as its whole text or after a line;
// the read message, the hexadecimal view of binary files and modelines.
#pragma once

#include <cstdint>

#include "core/records.h"

// Reads file full_name (shown as short_name) into current_buffer after line
// `after`; new_file for the buffer's own file (a new edit); the first `skip`
// lines are dropped and at most `count` read (INT32_MAX for all). 1 on
// success (also after an interrupt), 0 when the file could not be opened.
int file_read(const char *full_name, const char *short_name, LineNumber after,
              int new_file, LineNumber skip, LineNumber count);

// Shows '"', name (home directory abbreviated), '" ' and text on the message
// line at once; nothing while messages are suppressed.
void file_message(const char *name, const char *text);

// Applies the modelines of current_buffer (option modelines, buffer option
// modeline; not for a binary buffer shown in the hexadecimal view).
void modelines_apply();

// Room hex_view_line needs for one line of the hexadecimal view.
enum { HEX_LINE_SIZE = 81 };
// Formats line `index` of the hexadecimal view of bytes[0..min(n,16)) in
// encoding letter into out (HEX_LINE_SIZE bytes, NUL-terminated): offset,
// 16 byte positions, ';' and one character per byte. bytes may run on past
// the 16 (n > 16) so that a double-byte character at the end is completed;
// *state carries over the bytes of the next line already shown (start at 0).
// Returns the length of out.
int hex_view_line(LineNumber index, char letter, int *state, const unsigned char *bytes, int n,
                  char *out);

// Modification time of a file as file_time keeps it: the low 32 bits of the
// seconds, 0 when the file cannot be examined. Every comparison with
// file_time uses this. name is in the internal code.
uint32_t file_time_of(const char *name);

// The encoding letter a read of `name` would settle on for a buffer whose
// letter is `letter`: when that is upper case (found by detection), the
// letter detected from the file's first chunk as file_read detects it;
// otherwise, or when the file cannot be read, `letter` itself. name is in
// the internal code.
char file_detect_letter(const char *name, char letter);

// The file last read as b's own text began with a UTF-8 byte-order mark;
// the writer puts it back. file_bom_set records it (on a new edit).
int file_has_bom(const Buffer *b);
void file_bom_set(const Buffer *b, int bom);
