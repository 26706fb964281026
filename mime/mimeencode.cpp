// The encoder of the file writer: everything the writer passes for one file
// is collected in an accumulation buffer; the final call turns it into one
// MIME attachment (Base64, or uuencode inside "begin 644"/"end") with its
// two header lines, using the writer's line end.
//
// States: idle -> collecting (mime_encode_begin) -> idle (mime_encode_finish,
// which also releases the buffer after a failed mime_encode_add).
// Invariant: nothing reaches the file before mime_encode_finish, so a failure
// while collecting leaves the file as it was.
#include "mime/mime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mime/mime_int.h"
#include "storage/blockfile.h"

enum {
    B64_GROUPS_PER_LINE = 18, // 72 characters
    UU_BYTES_PER_LINE = 45,   // 15 groups
    FIRST_SIZE = 65536,
    NAME_MAX_BYTES = 1024
};

struct Encoder {
    int kind;                    // 'b' Base64, else uuencode
    char name[NAME_MAX_BYTES];   // the file's tail
    const char *eol;             // the writer's line end
    unsigned char *data;         // accumulation buffer (alloc_memory)
    size_t len, cap;
    int failed;                  // a growth failed: the encoding is lost
};

static Encoder enc;

int mime_encode_begin(int kind, const char *name, int line_mode)
{
    std::free(enc.data);
    enc = {};
    enc.kind = kind == 'b' ? 'b' : 'u';
    std::snprintf(enc.name, sizeof enc.name, "%s", name ? name : "");
    enc.eol = line_mode == 2 ? "\r" : line_mode == 1 ? "\r\n" : "\n";
    return 1;
}

int mime_encode_add(const char *data, int len)
{
    if (enc.failed)
        return 0;
    if (len <= 0)
        return 1;
    if (enc.len + (size_t)len > enc.cap) {
        size_t cap = enc.cap ? enc.cap : (size_t)FIRST_SIZE;
        while (cap < enc.len + (size_t)len)
            cap *= 2;
        unsigned char *grown = (unsigned char *)alloc_memory(cap, 0);
        if (!grown) {
            enc.failed = 1;
            return 0;
        }
        if (enc.len)
            std::memcpy(grown, enc.data, enc.len);
        std::free(enc.data);
        enc.data = grown;
        enc.cap = cap;
    }
    std::memcpy(enc.data + enc.len, data, (size_t)len);
    enc.len += (size_t)len;
    return 1;
}

// Appends text to the output at *o.
static void put(char **o, const char *text)
{
    size_t n = std::strlen(text);
    std::memcpy(*o, text, n);
    *o += n;
}

static void put_headers(char **o, const char *transfer)
{
    put(o, "Content-Type: application/octet-stream; name=\"");
    put(o, enc.name);
    put(o, "\"");
    put(o, enc.eol);
    put(o, "Content-Transfer-Encoding: ");
    put(o, transfer);
    put(o, enc.eol);
    put(o, enc.eol);
}

// Base64 body: 18 groups to a line; the last line ends like the others.
static void put_base64(char **o)
{
    size_t groups = 0;
    for (size_t i = 0; i < enc.len; i += 3) {
        size_t n = enc.len - i < 3 ? enc.len - i : 3;
        b64_encode_group(enc.data + i, (int)n, *o);
        *o += 4;
        if (++groups % B64_GROUPS_PER_LINE == 0)
            put(o, enc.eol);
    }
    if (groups % B64_GROUPS_PER_LINE)
        put(o, enc.eol);
}

// Uuencode body: lines of up to 45 bytes; a final partial group writes only
// the characters its bytes need.
static void put_uuencode(char **o)
{
    put(o, "begin 644 ");
    put(o, enc.name);
    put(o, enc.eol);
    for (size_t i = 0; i < enc.len; i += UU_BYTES_PER_LINE) {
        size_t line = enc.len - i < (size_t)UU_BYTES_PER_LINE ? enc.len - i : (size_t)UU_BYTES_PER_LINE;
        *(*o)++ = uu_char((unsigned)line);
        for (size_t k = 0; k < line; k += 3) {
            const unsigned char *b = enc.data + i + k;
            size_t n = line - k < 3 ? line - k : 3;
            unsigned bits = (unsigned)b[0] << 16 | (n > 1 ? (unsigned)b[1] << 8 : 0) | (n > 2 ? b[2] : 0);
            for (size_t c = 0; c < n + 1; c++)
                *(*o)++ = uu_char(bits >> (18 - 6 * c));
        }
        put(o, enc.eol);
    }
    put(o, "`");
    put(o, enc.eol);
    put(o, "end");
    put(o, enc.eol);
}

char *mime_encode_finish(int *len)
{
    *len = 0;
    char *text = nullptr;
    if (!enc.failed) {
        size_t lines = enc.len / 45 + 8;          // enough for either form
        size_t size = std::strlen(enc.name) * 2 + 200 + enc.len / 3 * 4 + 8 + lines * 2 * 2;
        if (size < (size_t)0x7FFFFFF0 && (text = (char *)alloc_memory(size, 0)) != nullptr) {
            char *o = text;
            put_headers(&o, enc.kind == 'b' ? "base64" : "X-uuencode");
            if (enc.kind == 'b')
                put_base64(&o);
            else
                put_uuencode(&o);
            *len = (int)(o - text);
        }
    }
    std::free(enc.data);
    enc = {};
    return text;
}

const char *mime_info_text()
{
    return "            Support MIME Type : ISO-8859-1 / ISO-2022-JP / shift_jis / shift-jis\r\n"
           "            Content-Transfer-Encoding : base64\r\n"
           "            Content-Transfer-Encoding : X-uuencode\r\n"
           "            Content-Transfer-Encoding : quoted-printable\r\n";
}
