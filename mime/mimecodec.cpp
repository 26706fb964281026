// Line codecs of Base64, uuencode and quoted-printable (see mime_int.h).
#include "mime/mime_int.h"

// Converts single lines or groups between bytes and their text encodings, keeping no state between
// calls. The decoders fill a buffer the caller has sized and return the number of bytes written.
// Padding and soft line breaks are reported through a flag, so the caller decides whether the data
// go on. Encoding works on one group or one character, which leaves the line layout to the caller.
static const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of a Base64 character; -1 for "=", -2 for anything else.
static int b64_value(int c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return c == '=' ? -1 : -2;
}

// Up to three characters after the last full group are ignored, so callers check or round the
// length. On -1, out may already hold earlier groups.
long b64_decode_line(const char *line, size_t len, unsigned char *out, int *padded)
{
    long n = 0;
    *padded = 0;
    for (size_t i = 0; i + 4 <= len; i += 4) {
        int v[4];
        for (int k = 0; k < 4; k++)
            if ((v[k] = b64_value((unsigned char)line[i + k])) == -2)
                return -1;
        if (v[0] < 0 || v[1] < 0) { // "=" may only fill the last two places
            *padded = 1;
            return n;
        }
        unsigned bits = (unsigned)v[0] << 18 | (unsigned)v[1] << 12 | (unsigned)(v[2] < 0 ? 0 : v[2]) << 6 |
                        (unsigned)(v[3] < 0 ? 0 : v[3]);
        out[n++] = (unsigned char)(bits >> 16);
        // "QQ==" gives bits 0x410000 and the one byte 0x41; "QUI=" gives 0x41 0x42.
        if (v[2] >= 0)
            out[n++] = (unsigned char)(bits >> 8);
        if (v[2] >= 0 && v[3] >= 0) {
            out[n++] = (unsigned char)bits;
        } else {
            *padded = 1;
            return n;
        }
    }
    return n;
}

static unsigned uu_value(const char *line, int i, int len)
{
    // Places past the end count as zero, so a line that lost its trailing blanks still decodes in
    // full.
    return i < len ? ((unsigned)(unsigned char)line[i] - 32) & 63 : 0;
}

// The count is at most 63, which bounds out; an empty line returns 0 like a line of count zero.
int uu_decode_line(const char *line, unsigned char *out)
{
    int len = 0;
    while (line[len])
        len++;
    if (len == 0)
        return 0;
    int count = (int)uu_value(line, 0, len);
    int n = 0;
    for (int i = 1; n < count; i += 4) {
        unsigned bits = uu_value(line, i, len) << 18 | uu_value(line, i + 1, len) << 12 |
                        uu_value(line, i + 2, len) << 6 | uu_value(line, i + 3, len);
        for (int k = 0; k < 3 && n < count; k++)
            out[n++] = (unsigned char)(bits >> (16 - 8 * k));
    }
    return count;
}

static int hex_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

size_t qp_decode_line(const char *line, size_t len, unsigned char *out, int underscore_space, int *soft)
{
    size_t n = 0;
    *soft = 0;
    for (size_t i = 0; i < len; i++) {
        int c = (unsigned char)line[i];
        if (c == '=' && i + 1 == len) {
            *soft = 1;
            break;
        }
        // A malformed escape such as "=4G" is copied unchanged, starting with its "=".
        int hi = c == '=' && i + 1 < len ? hex_value((unsigned char)line[i + 1]) : -1;
        int lo = hi >= 0 && i + 2 < len ? hex_value((unsigned char)line[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out[n++] = (unsigned char)(hi * 16 + lo);
            i += 2;
        } else {
            out[n++] = (unsigned char)(underscore_space && c == '_' ? ' ' : c);
        }
    }
    return n;
}

// Writes exactly four characters and no terminating null.
void b64_encode_group(const unsigned char *in, int n, char *out)
{
    unsigned bits = (unsigned)in[0] << 16 | (n > 1 ? (unsigned)in[1] << 8 : 0) | (n > 2 ? in[2] : 0);
    out[0] = b64_alphabet[bits >> 18 & 63];
    out[1] = b64_alphabet[bits >> 12 & 63];
    out[2] = n > 1 ? b64_alphabet[bits >> 6 & 63] : '=';
    out[3] = n > 2 ? b64_alphabet[bits & 63] : '=';
}

char uu_char(unsigned v)
{
    v &= 63;
    // Zero becomes '`' instead of a blank; uu_value masks both to 0.
    return v ? (char)(v + 32) : '`';
}
