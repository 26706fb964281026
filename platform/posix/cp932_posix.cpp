// Code pages through iconv ("CP<n>"): two descriptors opened once for the
// whole table build, one conversion per character, each started from the
// initial state. A result counts only when the input was consumed completely
// and produced exactly one character.
#include "platform/cp932.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

// Converts in[0..in_len) through cd; the number of output bytes, or -1.
static int convert_one(iconv_t cd, const unsigned char *in, size_t in_len, unsigned char *out, size_t out_size)
{
    char *ip = (char *)in, *op = (char *)out;
    size_t il = in_len, ol = out_size;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return -1;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return -1; // flush a pending shift
    return (int)(out_size - ol);
}

// Possible lead bytes and second bytes of code page cp.
static int may_lead(int cp, int b)
{
    if (cp == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

static int last_trail(int cp)
{
    return cp == 932 ? 0xFC : 0xFE;
}

static void fill_to_unicode(iconv_t cd, int cp, uint16_t *to_unicode)
{
    unsigned char in[2], out[8];
    for (int b = 0; b < 256; b++) {
        in[0] = (unsigned char)b;
        int alone = convert_one(cd, in, 1, out, sizeof out) == 2;
        if (alone)
            to_unicode[b] = (uint16_t)(out[0] | (out[1] << 8));
        if (!may_lead(cp, b) || (alone && cp != 932)) continue; // a character by itself: no lead byte
        for (int t = 0x40; t <= last_trail(cp); t++) {
            in[1] = (unsigned char)t;
            if (convert_one(cd, in, 2, out, sizeof out) == 2)
                to_unicode[(b << 8) | t] = (uint16_t)(out[0] | (out[1] << 8));
        }
    }
}

static void fill_from_unicode(iconv_t cd, uint16_t *from_unicode)
{
    unsigned char in[2], out[8];
    for (int u = 0; u < 0x10000; u++) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        in[0] = (unsigned char)(u & 0xFF);
        in[1] = (unsigned char)(u >> 8);
        int n = convert_one(cd, in, 2, out, sizeof out);
        if (n == 1) from_unicode[u] = out[0];
        else if (n == 2) from_unicode[u] = (uint16_t)((out[0] << 8) | out[1]);
    }
}

int codepage_system_tables(int cp, uint16_t *to_unicode, uint16_t *from_unicode)
{
    for (int i = 0; i < 0x10000; i++) to_unicode[i] = from_unicode[i] = CP932_NONE;
    char name[16];
    std::snprintf(name, sizeof name, "CP%d", cp);
    iconv_t to = iconv_open("UTF-16LE", name);
    if (to == (iconv_t)-1) return 0;
    iconv_t from = iconv_open(name, "UTF-16LE");
    if (from == (iconv_t)-1) {
        iconv_close(to);
        return 0;
    }
    fill_to_unicode(to, cp, to_unicode);
    fill_from_unicode(from, from_unicode);
    iconv_close(to);
    iconv_close(from);
    return 1;
}
