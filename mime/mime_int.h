// Byte codecs shared by the decoder and the encoder of the mime module:
// Base64 (RFC 2045 alphabet, "=" fill), uuencode ("`" or space for zero,
// then "!" to "_") and quoted-printable. They work on one line of text at a
// time and know nothing of buffers or files.
#pragma once

#include <cstddef>

// Decodes a line of Base64 groups (len a multiple of 4) into out (room for
// len / 4 * 3 bytes). *padded is set when a group ended in "=", after which
// the rest of the line is ignored. The bytes made, or -1 when the line holds
// a character outside the alphabet (nothing is then trusted).
long b64_decode_line(const char *line, size_t len, unsigned char *out, int *padded);

// Decodes one uuencoded line into out (room for 63 bytes): the first
// character gives the count; missing characters count as zero (trailing
// blanks are often stripped in transit). The count; 0 for the terminating
// line (count character zero, or an empty line).
int uu_decode_line(const char *line, unsigned char *out);

// Decodes one quoted-printable line (trailing blanks already dropped) into
// out (room for len bytes): "=" and two hexadecimal digits is one byte, any
// other "=" is kept as it is; with underscore_space "_" is a space (encoded
// words). *soft is set when the line ends in "=" (the line end is not part
// of the data). The bytes made.
size_t qp_decode_line(const char *line, size_t len, unsigned char *out, int underscore_space, int *soft);

// Base64 of n (1..3) bytes into out[0..3], padded with "=".
void b64_encode_group(const unsigned char *in, int n, char *out);
// The uuencode character of a six-bit value ("`" for zero).
char uu_char(unsigned v);
