// MIME, uuencode and Base64: decoding a range of lines in place and the
// encoder the file writer sends its output through.
#pragma once

#include <cstdint>

#include "core/records.h"

// pending: set while a decode runs (it reads its decoded file itself).
extern int32_t mime_decode_running;
// pending: decodes encoded text found in lines first..last of current_buffer;
// silent after a file read (no message when nothing is found). 1 when
// something was decoded.
int mime_decode_range(LineNumber first, LineNumber last, int silent);
// pending: starts collecting a file's output for encoding: kind 'b' Base64,
// else uuencode; name is the file's tail; line_mode 2 CR, 1 CR LF, 0 LF.
// 0 (with a message) when encoding is not possible.
int mime_encode_begin(int kind, const char *name, int line_mode);
// pending: appends len bytes of output; 0 when the buffer cannot grow.
int mime_encode_add(const char *data, int len);
// pending: the encoded text of everything collected (an alloc_memory block
// the caller frees, length in *len), or null on failure; ends the encoding.
char *mime_encode_finish(int *len);
