// Decoding MIME, uuencode and Base64 text of the current buffer in place.
//
// One decode of a range runs in three steps:
//   detect  find the encoded block: an encoded word (RFC 2047) on one line,
//           a "begin"/"begin-base64" block, or a header block (RFC 2045)
//           naming a transfer encoding; this fixes the lines to replace
//           (start..end) and where the data begin;
//   write   decode the data into a temporary file of our own (created
//           exclusively, owner-only; an attachment's name only lends its
//           archive extension), unpack it when it is an archive the
//           extended file system lists;
//   replace read the file back below the block and delete the block, as
//           one undoable change.
// Invariants:
//   1. The buffer changes only after the decoded file was written completely;
//      every failure before that removes the temporary files and leaves the
//      text as it was.
//   2. No name taken from the text is ever used as a path.
//   3. The boundaries of a multipart message found by one search stay known
//      for the parts that the repeated searches of the same call find; the
//      boundaries of nested multiparts are all kept (RFC 2046), so that a
//      part ends at the delimiter of any of them.
#include "mime/mime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "efs/efs.h"
#include "efs/expand.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "mime/mime_env.h"
#include "mime/mime_int.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/tempfile.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

int32_t mime_decode_running;
MimeHooks mime_hooks;

enum { KIND_NONE, KIND_BASE64, KIND_UUENCODE, KIND_QP };
enum { NAME_MAX_BYTES = 1024, BOUNDARY_MAX = 80, BOUNDARIES = 4, TEMP_NAME_SIZE = 1100, SINK_SIZE = 16384 };

static const char msg_temp_name[] = "temporary name make error.";
static const char msg_temp_open[] = "temporary file open error.";
static const char msg_no_begin_end[] = "No begin/end line";
static const char msg_short_file[] = "Short file";

// Encoded-word prefixes; Q for the first, B for the others.
static const char *const word_prefixes[] = {"=?ISO-8859-1?Q?", "=?ISO-2022-JP?B?", "=?shift_jis?B?",
                                            "=?shift-jis?B?"};
enum { WORD_PREFIXES = 4, WORD_Q = 0 };

// Archive extensions an attachment's name may end in (the longest match wins,
// so that "x.tar.gz" is a tar archive).
static const char *const archive_extensions[] = {".lzh", ".gz", ".tar", ".taZ", ".taz", ".tar.gz",
                                                 ".tar.Z", ".tar.bz2", ".bz2", ".cab", ".zip"};

struct Decode {
    int kind;                           // KIND_*
    int word;                           // encoded-word prefix index; -1 none
    char name[NAME_MAX_BYTES + 1];      // attachment name (only its extension is used)
    char boundary[BOUNDARIES][BOUNDARY_MAX + 1]; // multipart boundaries, newest first; "" none (invariant 3)
    const char *archive;                // archive extension of the decoded file, or null
    int keep;                           // leave the decoded file, do not read it back
    int dump;                           // ".dmp" added to the file's name
    int check_end;                      // uuencode: "end" must follow the data
    int base64_block;                   // data began after "begin-base64"
    int silent;                         // no messages
    LineNumber start, data, end;        // lines replaced start..end; first data line
};

/* ---- text helpers ---- */

static int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

static int starts_with_ci(const char *s, const char *prefix)
{
    for (; *prefix; s++, prefix++)
        if (lower((unsigned char)*s) != lower((unsigned char)*prefix))
            return 0;
    return 1;
}

static const char *find_ci(const char *s, const char *needle)
{
    for (; *s; s++)
        if (starts_with_ci(s, needle))
            return s;
    return nullptr;
}

// The text ends in suffix, trailing blanks ignored, letter case ignored.
static int ends_with_ci(const char *s, const char *suffix)
{
    size_t n = std::strlen(s), k = std::strlen(suffix);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r'))
        n--;
    return n >= k && starts_with_ci(s + n - k, suffix);
}

static char *line_text(LineNumber l)
{
    return ml_get(current_buffer, l, 0);
}

static LineNumber buffer_last_line()
{
    Buffer *b = current_buffer;
    return (b->tree_flags & TREE_EMPTY) ? 0 : b->line_count;
}

static void fail(const Decode *d, const char *text)
{
    if (!d->silent)
        mime_hooks.error(text);
}

// Polled in the loops over data lines: a typed CTRL-C ends the decode as a
// failure (nothing changes).
static int stopped(LineNumber l)
{
    if ((l & 1023) == 0)
        platform_break_check();
    return interrupted != 0;
}

/* ---- detection ---- */

// Index of the encoded-word prefix at p, or -1.
static int prefix_at(const char *p)
{
    for (int i = 0; i < WORD_PREFIXES; i++)
        if (starts_with_ci(p, word_prefixes[i]))
            return i;
    return -1;
}

// The first encoded word of line: its start, the prefix index in *index and
// the "?=" that closes it in *close; null when there is none.
static const char *find_word(const char *line, int *index, const char **close)
{
    for (const char *p = std::strstr(line, "=?"); p; p = std::strstr(p + 1, "=?")) {
        int i = prefix_at(p);
        if (i < 0)
            continue;
        const char *q = std::strstr(p + std::strlen(word_prefixes[i]), "?=");
        if (q) {
            *index = i;
            *close = q;
            return p;
        }
    }
    return nullptr;
}

// A "begin-base64 MODE NAME" or "begin MODE NAME" line: 1 (Base64) or 2
// (uuencode) with the name copied, 0 otherwise.
static int begin_line(const char *line, char *name)
{
    int kind = std::strncmp(line, "begin-base64 ", 13) == 0 ? KIND_BASE64
               : std::strncmp(line, "begin ", 6) == 0   ? KIND_UUENCODE
                                                          : KIND_NONE;
    if (!kind)
        return 0;
    const char *p = line + (kind == KIND_BASE64 ? 13 : 6);
    while (*p == ' ')
        p++;
    if (*p < '0' || *p > '7')
        return 0;
    while (*p >= '0' && *p <= '7')
        p++;
    if (*p != ' ' && *p != '\t')
        return 0;
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p)
        return 0;
    std::snprintf(name, NAME_MAX_BYTES + 1, "%s", p);
    return kind;
}

// The value of a header parameter at p (after "="): quoted, or a token.
static void parameter_value(const char *p, char *out, size_t size)
{
    size_t n = 0;
    if (*p == '"') {
        for (p++; *p && *p != '"' && n + 1 < size; p++)
            out[n++] = *p;
    } else {
        for (; *p && *p != ';' && *p != ' ' && *p != '\t' && n + 1 < size; p++)
            out[n++] = *p;
    }
    out[n] = 0;
}

// A "name=" or "filename=" parameter of a Content- header or of a
// continuation line gives the attachment name.
static void header_name(Decode *d, const char *line)
{
    if (*d->name || !(starts_with_ci(line, "Content-") || *line == ' ' || *line == '\t'))
        return;
    for (const char *p = find_ci(line, "name="); p; p = find_ci(p + 1, "name=")) {
        const char *start = p >= line + 4 && starts_with_ci(p - 4, "file") ? p - 4 : p;
        int before = start > line ? (unsigned char)start[-1] : ' ';
        if (before == ';' || before == ' ' || before == '\t') {
            parameter_value(p + 5, d->name, sizeof d->name);
            return;
        }
    }
}

static void header_boundary(Decode *d, const char *line)
{
    const char *p = find_ci(line, "boundary=");
    if (!p || !(find_ci(line, "multipart") || *line == ' ' || *line == '\t'))
        return;
    char value[BOUNDARY_MAX + 1];
    parameter_value(p + 9, value, sizeof value);
    if (!*value)
        return;
    int i = 0;
    while (i < BOUNDARIES - 1 && *d->boundary[i] && std::strcmp(d->boundary[i], value))
        i++;
    std::memmove(d->boundary[1], d->boundary[0], (size_t)i * sizeof d->boundary[0]); // the oldest may go
    std::memcpy(d->boundary[0], value, sizeof value);
}

static int header_transfer(const char *line, int kind)
{
    if (!starts_with_ci(line, "Content-Transfer-Encoding:"))
        return kind;
    if (ends_with_ci(line, "base64"))
        return KIND_BASE64;
    if (ends_with_ci(line, "X-uuencode"))
        return KIND_UUENCODE;
    if (ends_with_ci(line, "quoted-printable"))
        return KIND_QP;
    return kind;
}

// A delimiter line of a multipart boundary: "--" and the boundary at the
// start of the line (RFC 2046).
static int boundary_line(const Decode *d, const char *line)
{
    if (line[0] != '-' || line[1] != '-')
        return 0;
    for (const char *b : d->boundary)
        if (*b && std::strncmp(line + 2, b, std::strlen(b)) == 0)
            return 1;
    return 0;
}

// After the empty line ending a uuencode header block: the "begin" line.
// 1 with d->data set; 0 after "No begin/end line".
static int find_begin(Decode *d, LineNumber l)
{
    char name[NAME_MAX_BYTES + 1];
    for (LineNumber last = buffer_last_line(); l <= last; l++) {
        const char *line = line_text(l);
        if (boundary_line(d, line))
            break;
        if (begin_line(line, name) == KIND_UUENCODE) {
            if (!*d->name)
                std::snprintf(d->name, sizeof d->name, "%s", name);
            d->data = l + 1;
            return 1;
        }
    }
    fail(d, msg_no_begin_end);
    return 0;
}

// Reads the header block starting at line l. 1: found (kind, start, data
// set); 0: the block names no encoding, scanning goes on at *next; -1: the
// range ended first (nothing found); -2: failed after the message.
static int header_block(Decode *d, LineNumber l, LineNumber last, LineNumber *next)
{
    int kind = KIND_NONE;
    LineNumber start = l;
    for (; l <= last; l++) {
        const char *line = line_text(l);
        if (!*line)
            break;
        int index;
        const char *close;
        if (!kind && find_word(line, &index, &close)) {
            d->kind = KIND_BASE64;
            d->word = index;
            d->start = d->data = d->end = l;
            return 1;
        }
        kind = header_transfer(line, kind);
        header_boundary(d, line);
        header_name(d, line);
    }
    if (l > last)
        return -1;
    if (!kind) {
        *next = l + 1;
        return 0;
    }
    d->kind = kind;
    d->start = start;
    if (kind == KIND_UUENCODE)
        return find_begin(d, l + 1) ? 1 : -2;
    LineNumber data = l + 1, end = buffer_last_line();
    while (data <= end && !*line_text(data))
        data++;
    d->data = data;
    return 1;
}

// Scans first..last for an encoded block. 1 found, 0 nothing, -1 failed.
static int detect_auto(Decode *d, LineNumber first, LineNumber last)
{
    for (LineNumber l = first; l <= last; l++) {
        const char *line = line_text(l);
        int index;
        const char *close;
        if (std::strstr(line, "=?") && std::strstr(line, "?=") && find_word(line, &index, &close)) {
            d->kind = KIND_BASE64;
            d->word = index;
            d->start = d->data = d->end = l;
            return 1;
        }
        if (int kind = begin_line(line, d->name)) {
            d->kind = kind;
            d->base64_block = kind == KIND_BASE64;
            d->start = l;
            d->data = l + 1;
            return 1;
        }
        if (starts_with_ci(line, "Content-")) {
            LineNumber next = 0;
            int r = header_block(d, l, last, &next);
            if (r != 0)
                return r == 1 ? 1 : r == -1 ? 0 : -1;
            *d->name = 0; // a block without an encoding names nothing for the next
            l = next - 1;
        }
    }
    return 0;
}

// Without "a": the letters name the kind; the data are the range itself.
static int detect_by_letters(Decode *d, const char *letters, LineNumber first)
{
    d->kind = std::strchr(letters, 'b') ? KIND_BASE64
              : std::strchr(letters, 'u') ? KIND_UUENCODE
              : std::strchr(letters, 'q') ? KIND_QP
                                            : KIND_NONE;
    if (!d->kind)
        return 0;
    d->start = d->data = first;
    char name[NAME_MAX_BYTES + 1];
    if (begin_line(line_text(first), name) == d->kind) { // a leading "begin" line is skipped
        d->data = first + 1;
        d->base64_block = d->kind == KIND_BASE64;
    }
    return 1;
}

// The archive extension of the decoded file: from the attachment name, else
// from the letters c, g, l, z.
static const char *archive_extension(const char *name, const char *letters)
{
    const char *best = nullptr;
    for (const char *ext : archive_extensions)
        if (ends_with_ci(name, ext) && (!best || std::strlen(ext) > std::strlen(best)))
            best = ext;
    if (best)
        return best;
    static const char letter_ext[][6] = {"c.cab", "g.gz", "l.lzh", "z.zip"};
    for (const char *e : letter_ext)
        if (std::strchr(letters, e[0]))
            return e + 1;
    return nullptr;
}

/* ---- the decoded file ---- */

// Output to one of our temporary files. They are plain files written with
// the plain-file layer, never through the extended file system, which could
// take a name ending in an archive extension for an archive to write into.
struct Sink {
    int fd;
    int64_t offset;  // bytes written so far
    unsigned char buf[SINK_SIZE];
    size_t n;
    int failed;      // a write failed
};

static int write_plain(int fd, int64_t *offset, const void *data, size_t n)
{
    if (n && fileio_write_at(fd, data, n, *offset) != (long)n)
        return 0;
    *offset += (int64_t)n;
    return 1;
}

static void sink_flush(Sink *s)
{
    if (s->n && !s->failed && !write_plain(s->fd, &s->offset, s->buf, s->n))
        s->failed = 1;
    s->n = 0;
}

static void sink_put(Sink *s, const void *data, size_t n)
{
    const unsigned char *p = (const unsigned char *)data;
    while (n > 0) {
        size_t k = SINK_SIZE - s->n < n ? SINK_SIZE - s->n : n;
        std::memcpy(s->buf + s->n, p, k);
        s->n += k;
        p += k;
        n -= k;
        if (s->n == SINK_SIZE)
            sink_flush(s);
    }
}

// Room for decoding one line (released at the end of each decode call).
static unsigned char *scratch_buf;
static size_t scratch_size;

static unsigned char *scratch(size_t len)
{
    if (len + 64 > scratch_size) {
        std::free(scratch_buf);
        scratch_size = len + 64 > 4096 ? len + 64 : 4096;
        scratch_buf = (unsigned char *)alloc_memory(scratch_size, 1);
        if (!scratch_buf)
            scratch_size = 0;
    }
    return scratch_buf;
}

// The line of encoded words at d->data: words decoded (the blanks between
// two adjacent words dropped), the rest copied.
static int decode_words(Decode *d, Sink *s)
{
    const char *line = line_text(d->data);
    unsigned char *out = scratch(std::strlen(line));
    if (!out)
        return 0;
    line = line_text(d->data); // the allocation may have released blocks
    const char *p = line, *after_word = nullptr;
    int index;
    const char *close;
    for (const char *w; (w = find_word(p, &index, &close)) != nullptr; p = close + 2) {
        const char *gap = p;
        while (after_word && gap < w && (*gap == ' ' || *gap == '\t'))
            gap++;
        if (!(after_word && gap == w))
            sink_put(s, p, (size_t)(w - p));
        const char *text = w + std::strlen(word_prefixes[index]);
        size_t len = (size_t)(close - text);
        long n;
        int flag;
        if (index == WORD_Q)
            n = (long)qp_decode_line(text, len, out, 1, &flag);
        else if ((n = b64_decode_line(text, len / 4 * 4, out, &flag)) < 0)
            n = 0; // a damaged word decodes to nothing
        sink_put(s, out, (size_t)n);
        after_word = close + 2;
    }
    sink_put(s, p, std::strlen(p));
    sink_put(s, "\r\n", 2);
    d->end = d->data;
    return 1;
}

static int only_base64(const char *line, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        int c = (unsigned char)line[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/' || c == '='))
            return 0;
    }
    return 1;
}

// Base64 lines from d->data; the block ends at an empty line, a delimiter
// line or a line that is not Base64 (those stay), at "====" (replaced), or
// after a line shorter than the first or a group ending in "=".
static int decode_base64(Decode *d, Sink *s)
{
    if (d->word >= 0)
        return decode_words(d, s);
    LineNumber l = d->data, end = buffer_last_line();
    if (l > end) {
        fail(d, msg_short_file);
        return 0;
    }
    size_t first_len = 0;
    d->end = l - 1;
    for (; l <= end; l++) {
        if (stopped(l))
            return 0;
        const char *line = line_text(l);
        size_t len = std::strlen(line);
        if (std::strncmp(line, "====", 4) == 0) {
            d->end = l;
            return 1;
        }
        if (len == 0 || len % 4 || boundary_line(d, line) || !only_base64(line, len))
            break;
        unsigned char *out = scratch(len);
        if (!out)
            return 0;
        line = line_text(l);
        int padded;
        long n = b64_decode_line(line, len, out, &padded);
        sink_put(s, out, (size_t)n);
        d->end = l;
        if (padded || (first_len && len < first_len))
            break;
        if (!first_len)
            first_len = len;
    }
    if (d->base64_block && d->end < end && std::strncmp(line_text(d->end + 1), "====", 4) == 0)
        d->end++;
    return 1;
}

// Quoted-printable lines from d->data to the delimiter line (excluded) or
// the end of the range; soft line breaks join lines, other line ends are
// CR LF.
static int decode_qp(Decode *d, Sink *s, LineNumber last)
{
    LineNumber l = d->data;
    if (l > buffer_last_line()) {
        fail(d, msg_short_file);
        return 0;
    }
    if (last < l) // a range that ends in the header: the part runs to its end
        last = buffer_last_line();
    d->end = l - 1;
    for (; l <= last; l++) {
        if (stopped(l))
            return 0;
        const char *line = line_text(l);
        if (boundary_line(d, line))
            break;
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t'))
            len--; // trailing blanks are not part of the data
        unsigned char *out = scratch(len);
        if (!out)
            return 0;
        line = line_text(l);
        int soft;
        sink_put(s, out, qp_decode_line(line, len, out, 0, &soft));
        if (!soft)
            sink_put(s, "\r\n", 2);
        d->end = l;
    }
    return 1;
}

// Uuencoded lines from d->data up to the line of count zero, which must be
// followed by "end" when d->check_end (that line is then replaced too).
static int decode_uuencode(Decode *d, Sink *s)
{
    LineNumber l = d->data, end = buffer_last_line();
    unsigned char out[64];
    for (;; l++) {
        if (stopped(l))
            return 0;
        if (l > end) {
            fail(d, msg_short_file);
            return 0;
        }
        int n = uu_decode_line(line_text(l), out);
        if (n == 0)
            break;
        sink_put(s, out, (size_t)n);
    }
    d->end = l;
    if (!d->check_end)
        return 1;
    if (l + 1 > end || std::strncmp(line_text(l + 1), "end", 3) != 0) {
        fail(d, msg_no_begin_end);
        return 0;
    }
    d->end = l + 1;
    return 1;
}

// A new temporary file of our own: "ef", unique characters and suffix,
// created exclusively and owner-only (invariant 2). The descriptor (its
// system name in sys), or -1 after the message.
static int create_temp(const Decode *d, const char *suffix, char *sys, int size)
{
    char base[TEMP_NAME_SIZE];
    if (!temp_file_create(nullptr, "ef", base, (int)sizeof base)) {
        fail(d, msg_temp_name);
        return -1;
    }
    int n = std::snprintf(sys, (size_t)size, "%s%s", base, suffix);
    if (n < 0 || n >= size) {
        temp_file_remove(base);
        fail(d, msg_temp_name);
        return -1;
    }
    if (!*suffix) // made anew exclusively: no one can have put a link there
        temp_file_remove(base);
    int fd = fileio_create(sys);
    if (*suffix)
        temp_file_remove(base);
    if (fd < 0)
        fail(d, msg_temp_open);
    return fd;
}

// Decodes the data into a new temporary file, its system name in sys: the
// archive extension and ".dmp" are added when asked for. 1 when the file
// was written completely; else nothing is left behind (invariant 1).
static int write_decoded(Decode *d, LineNumber last, char *sys, int size)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%s%s", d->archive ? d->archive : "", d->dump ? ".dmp" : "");
    Sink *s = (Sink *)alloc_memory(sizeof(Sink), 1);
    if (!s)
        return 0;
    s->n = 0;
    s->offset = 0;
    s->failed = 0;
    s->fd = create_temp(d, suffix, sys, size);
    if (s->fd < 0) {
        std::free(s);
        return 0;
    }
    int ok = d->kind == KIND_BASE64 ? decode_base64(d, s)
             : d->kind == KIND_QP   ? decode_qp(d, s, last)
                                    : decode_uuencode(d, s);
    sink_flush(s);
    if (ok && s->failed)
        fail(d, mime_hooks.text_write_error);
    ok = ok && !s->failed;
    if (!fileio_close(s->fd) && ok) {
        fail(d, mime_hooks.text_write_error);
        ok = 0;
    }
    std::free(s);
    if (!ok)
        temp_file_remove(sys);
    return ok;
}

/* ---- archives ---- */

// Appends the bytes of an archive member (read through the extended file
// system) to the plain file out.
static int copy_member(int out, int64_t *offset, const char *member)
{
    int in = efs_open(member, EFS_O_RDONLY, 0);
    if (in < 0)
        return 0;
    static char buf[SINK_SIZE];
    long n;
    int ok = 1;
    while (ok && (n = efs_read(in, buf, (long)sizeof buf)) > 0)
        ok = write_plain(out, offset, buf, (size_t)n);
    efs_close(in);
    return ok && n == 0;
}

// Where the member part of a listed name begins: after the archive's own
// file name and ':' (the listing may spell the folder differently); null
// when the name is not one of the archive's members.
static const char *member_part(const char *listed, const char *tail)
{
    size_t n = std::strlen(tail);
    for (const char *p = listed; *p; p++)
        if (starts_with_ci(p, tail) && p[n] == ':' && p[n + 1])
            return p + n + 1;
    return nullptr;
}

// The members of the decoded archive (not folders), as names the extended
// file system opens; null when it lists none.
static char **archive_members(const char *archive, const char *tail, int *count)
{
    char pattern[TEMP_NAME_SIZE + 4];
    std::snprintf(pattern, sizeof pattern, "%s:*", archive);
    char **list = efs_expand_names(pattern, 0);
    *count = 0;
    if (!list)
        return nullptr;
    int kept = 0;
    for (int i = 0; list[i]; i++) {
        const char *member = member_part(list[i], tail);
        if (!member || std::strchr(member, '*') || efs_is_directory(list[i]))
            std::free(list[i]);
        else
            list[kept++] = list[i];
    }
    list[kept] = nullptr;
    *count = kept;
    if (kept)
        return list;
    name_vector_free(list);
    return nullptr;
}

// Replaces the decoded archive (sys) by the concatenation of its members,
// with a "[n: name]" line before each when there are several. 1 on success
// (also when there is nothing to unpack), 0 after the message (sys removed).
static int unpack_archive(const Decode *d, char *sys, int size)
{
    if (!efs_is_archive(sys, 0))
        return 1;
    const char *tail = sys + std::strlen(sys);
    while (tail > sys && tail[-1] != '/' && tail[-1] != '\\')
        tail--;
    int count;
    char **members = archive_members(sys, tail, &count);
    if (!members)
        return 1;
    char joined[TEMP_NAME_SIZE];
    int fd = create_temp(d, "", joined, (int)sizeof joined);
    if (fd < 0) {
        name_vector_free(members);
        temp_file_remove(sys);
        return 0;
    }
    int64_t offset = 0;
    int ok = 1;
    for (int i = 0; ok && i < count; i++) {
        if (count > 1) {
            char head[TEMP_NAME_SIZE + 32];
            int n = std::snprintf(head, sizeof head, "[%d: %s]\r\n", i + 1, member_part(members[i], tail));
            ok = n > 0 && n < (int)sizeof head && write_plain(fd, &offset, head, (size_t)n);
        }
        if (ok && !copy_member(fd, &offset, members[i])) {
            ok = 0;
            if (!d->silent)
                mime_hooks.errorf(mime_hooks.text_cant_read_file, members[i]);
        }
    }
    if (!fileio_close(fd) && ok) {
        ok = 0;
        fail(d, mime_hooks.text_write_error);
    }
    name_vector_free(members);
    temp_file_remove(sys);
    if (!ok) {
        temp_file_remove(joined);
        return 0;
    }
    std::snprintf(sys, (size_t)size, "%s", joined);
    return 1;
}

/* ---- replacing the lines ---- */

// Reads the decoded file below d->end and deletes d->start..d->end, as part
// of the current undo step. The decoded text ends its lines in CR LF, so it
// is read as in text mode whatever the buffer's own mode. The lines read, or
// -1 when nothing changed.
static long replace_lines(const Decode *d, const char *sys)
{
    Buffer *b = current_buffer;
    const char *internal = file_name_from_system(sys, opt_kanji_options());
    size_t size = internal ? std::strlen(internal) + 1 : 0;
    char *name = internal ? (char *)alloc_memory(size, 0) : nullptr;   // fail() reports
    if (name)
        std::memcpy(name, internal, size);
    if (!name) {
        fail(d, mime_hooks.text_out_of_memory);
        return -1;
    }
    if (!undo_save(d->end, d->end + 1)) {
        std::free(name);
        return -1;
    }
    LineNumber before = b->line_count;
    int had_name = b->full_name != nullptr;
    int32_t not_edited = b->not_edited, textmode = b->textmode;
    b->textmode = 1;
    int ok = mime_hooks.read_lines(name, d->end); // its messages (the temporary name) never wait
    b->textmode = textmode;
    if (!had_name && b->full_name) {
        mime_hooks.drop_buffer_name();
        b->not_edited = not_edited;
    }
    if (!ok) {
        if (!d->silent)
            mime_hooks.errorf(mime_hooks.text_cant_read_file, name);
        std::free(name);
        return -1;
    }
    std::free(name);
    long added = (long)b->line_count - before;
    current_window->cursor.line = d->start;
    current_window->cursor.col = 0;
    mime_hooks.delete_lines((long)d->end - d->start + 1, 0, 1);
    current_window->cursor.line = d->start <= b->line_count ? d->start : b->line_count;
    return added;
}

// One decode: detection in first..last, the decoded file, the replacement.
// The lines read in (0 when the file was kept), or -1 when nothing was done.
static long decode_once(Decode *d, LineNumber first, LineNumber last)
{
    const char *letters = opt_decode;
    int found = std::strchr(letters, 'a') ? detect_auto(d, first, last) : detect_by_letters(d, letters, first);
    if (found <= 0)
        return -1;
    d->check_end = std::strchr(letters, 'a') != nullptr;
    d->archive = d->word >= 0 ? nullptr : archive_extension(d->name, letters);
    d->dump = std::strchr(letters, '*') != nullptr;
    d->keep = d->dump || std::strchr(letters, '+');
    char sys[TEMP_NAME_SIZE];
    if (!write_decoded(d, last, sys, (int)sizeof sys))
        return -1;
    if (d->keep) {
        if (!d->silent) {
            const char *internal = file_name_from_system(sys, opt_kanji_options());
            mime_hooks.file_message(internal ? internal : sys, "");
        }
        return 0;
    }
    if (d->archive && !unpack_archive(d, sys, (int)sizeof sys))
        return -1;
    long added = replace_lines(d, sys);
    temp_file_remove(sys);
    return added;
}

int mime_decode_range(LineNumber first, LineNumber last, int silent)
{
    if (last > buffer_last_line())
        last = buffer_last_line();
    if (!opt_decode || !*opt_decode || first < 1 || first > last)
        return 0;
    mime_decode_running++;
    char boundary[BOUNDARIES][BOUNDARY_MAX + 1] = {};
    long total = 0;
    int any = 0, quiet = silent;
    for (;;) {
        Decode *d = (Decode *)alloc_memory(sizeof(Decode), 1);
        if (!d)
            break;
        std::memset(d, 0, sizeof *d);
        d->word = -1;
        d->silent = quiet;
        std::memcpy(d->boundary, boundary, sizeof boundary);
        long added = decode_once(d, first, last);
        std::memcpy(boundary, d->boundary, sizeof boundary);
        LineNumber start = d->start, replaced = d->end - d->start + 1;
        int keep = d->keep;
        std::free(d);
        if (added < 0)
            break;
        any = 1;
        total += added;
        if (!std::strchr(opt_decode, 'a'))
            break;
        long delta = keep ? 0 : added - replaced;
        first = (LineNumber)(start + (keep ? replaced : added));
        last = (LineNumber)(last + delta);
        quiet = 1;
        if (first > last || first > buffer_last_line())
            break;
    }
    mime_decode_running--;
    if (!mime_decode_running) {
        std::free(scratch_buf);
        scratch_buf = nullptr;
        scratch_size = 0;
    }
    if (!silent && any && total > opt_report)
        mime_hooks.showf("%ld lines filtered decoding file.", total);
    return any;
}
