// MIME, uuencode and Base64: decoding a range of lines in place and the
// encoder the file writer sends its output through.
#pragma once

#include <cstdint>

#include "core/records.h"

// Set while a decode runs (it reads its decoded file itself, and a read
// must not start another decode).
extern int32_t mime_decode_running;
// Decodes the encoded text found in lines first..last of current_buffer
// (option decode chooses how): the encoded lines are replaced by the
// decoded text as part of the current undo step; with "+" or "*" the decoded
// file is kept instead. silent (after a file read): no messages. 1 when
// something was decoded; a failed decode leaves the buffer as it was.
int mime_decode_range(LineNumber first, LineNumber last, int silent);
// Starts collecting a file's output for encoding: kind 'b' Base64, else
// uuencode; name is the file's tail (put in the headers); line_mode 2 CR,
// 1 CR LF, 0 LF. 1 when encoding can start (0 with a message otherwise).
int mime_encode_begin(int kind, const char *name, int line_mode);
// Appends len bytes of output; 0 (no message) when the accumulation buffer
// cannot grow: the encoding is then lost and mime_encode_finish fails.
int mime_encode_add(const char *data, int len);
// The encoded text of everything collected (an alloc_memory block the
// caller frees, length in *len), or null (no message) when memory is short
// or an add failed; ends the encoding either way.
char *mime_encode_finish(int *len);
// The decoder's supported types for the About text: lines indented by
// twelve spaces, each ending in CR LF.
const char *mime_info_text();
