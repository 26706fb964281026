// File reading: a file's bytes into lines of current_buffer.
//
// The file is read in chunks (65536 bytes, halved while memory is short)
// into one line buffer:
//
//   data: [ consumed lines | partial line ............ | room for a chunk ]
//         0                start         scan          end                cap
//
// UTF-16 files are converted chunk by chunk (the odd byte or half a surrogate
// pair at a chunk's end waits in unit_carry); every other encoding is
// converted line by line after the split, which never cuts a character
// because the line-end bytes never occur inside one. The whole lines of a
// chunk found plain at once (nothing to convert, no NUL) go into the line
// tree as one run (ml_append_lines).
//
// Invariants:
//   1. data[start..scan) holds no line end; NUL bytes there are already LF
//      (a LF inside a buffer line stands for a NUL).
//   2. Before the next chunk is read the partial line is moved to the front
//      only when lines were taken from this chunk (start > 0), so at most one
//      chunk is moved per read; a line longer than a chunk is never copied
//      again and the buffer grows by doubling: reading stays linear.
//   3. A CR at `end` (with foption 0x100) is undecided until the next byte
//      or the end of the file shows whether a LF follows.
//   4. In the hexadecimal view a line is made only when 17 bytes are there
//      (or the file ended), so a double-byte character at a line's end is
//      completed from the next line.
#include "buffers/fileread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "mime/mime.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

enum { CHUNK_SIZE = 65536, CHUNK_MIN = 20, MESSAGE_NAME_MAX = 1024 };

struct ReadState {
    Buffer *buf;
    int fd;
    const KanjiOptions *opts;
    char letter;            // upper-case encoding of the file
    int text;               // split into lines (else the hexadecimal view)
    int cr_ends;            // foption 0x100: a lone CR ends a line
    int crlf;               // text mode: the CR before a LF is dropped
    int new_file;
    LineNumber lnum;        // last line inserted
    LineNumber skip;        // lines still to drop
    LineNumber count;       // lines wanted
    LineNumber added;       // lines inserted
    int error;              // read, memory or line-tree error
    int count_reached;
    int64_t chars;          // character total of the message (a file may pass 2 GiB)
    char *data;             // line buffer (see the design above)
    size_t cap, start, scan, end;
    size_t plain_end;       // data[start..plain_end) is whole lines found plain
    int plain_no_nul;       // and holds no NUL (the lines may be stored as a run)
    size_t chunk;           // bytes asked for per read
    char *raw;              // UTF-16 chunk before its conversion
    char *conv;             // one converted line
    size_t conv_cap;
    ConversionCarry line_carry; // line conversions: bad count, UTF-8 mark
    ConversionCarry unit_carry; // UTF-16 chunks
    LineNumber hex_index;   // next line of the hexadecimal view
    int hex_state;
};

static char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

static char system_letter()
{
    return opt_jmask && std::strlen(opt_jmask) >= 3 ? upper(opt_jmask[2]) : 'S';
}

/* ---- messages ---- */

void file_message(const char *name, const char *text)
{
    char abbr[MESSAGE_NAME_MAX + 1];
    home_abbreviate(name ? name : "", abbr, (int)sizeof abbr);
    char line[MESSAGE_NAME_MAX + 256];
    std::snprintf(line, sizeof line, "\"%s\" %s", abbr, text);
    msg_show(line);
}

// The line-end note of the read message: the form that is not the system's
// normal one is named (LF files on Windows, CR LF files elsewhere).
static const char *line_end_note(int crlf)
{
#if defined(KOB_WINDOWS)
    return crlf ? "" : "[notextmode] ";
#else
    return crlf ? "[textmode] " : "";
#endif
}

// The final message of a read.
static void read_message(const ReadState *rs, const char *name, int incomplete, long bad)
{
    char abbr[MESSAGE_NAME_MAX + 1];
    home_abbreviate(name, abbr, (int)sizeof abbr);
    char note[64] = "";
    if (bad > 0)
        std::snprintf(note, sizeof note, "[%ld character%s not converted] ", bad, plural_suffix(bad));
    char line[MESSAGE_NAME_MAX + 256];
    std::snprintf(line, sizeof line, "\"%s\" %s%s%s%s%s%ld line%s, %lld character%s [%c]", abbr,
                  rs->buf->readonly ? "[readonly] " : "", incomplete ? "[Incomplete last line] " : "",
                  note, rs->error ? "[READ ERRORS] " : "", line_end_note(rs->crlf),
                  (long)rs->added, plural_suffix(rs->added), (long long)rs->chars, plural_suffix(rs->chars == 1 ? 1 : 2),
                  rs->letter);
    msg_show(line);
}

/* ---- the UTF-8 byte-order mark of buffers ---- */

// Buffers whose file began with a UTF-8 byte-order mark (number and address,
// so that a freed buffer's entry never applies to a new one for long: every
// new edit sets or clears its entry).
enum { BOM_LIST_SIZE = 64 };
struct BomEntry {
    const Buffer *buffer;
    int32_t number;
};
static BomEntry bom_list[BOM_LIST_SIZE];

static BomEntry *bom_find(const Buffer *b)
{
    for (BomEntry &e : bom_list)
        if (e.buffer == b && e.number == b->buffer_number)
            return &e;
    return nullptr;
}

int file_has_bom(const Buffer *b)
{
    return b && bom_find(b) != nullptr;
}

void file_bom_set(const Buffer *b, int bom)
{
    BomEntry *e = bom_find(b);
    if (!bom) {
        if (e)
            e->buffer = nullptr;
        return;
    }
    if (e)
        return;
    static int next;
    for (BomEntry &f : bom_list)
        if (!f.buffer) {
            f = {b, b->buffer_number};
            return;
        }
    bom_list[next] = {b, b->buffer_number}; // full: the oldest slot is reused
    next = (next + 1) % BOM_LIST_SIZE;
}

/* ---- storing lines ---- */

static int conv_room(ReadState *rs, size_t need)
{
    if (need <= rs->conv_cap)
        return 1;
    size_t cap = rs->conv_cap * 2 > need ? rs->conv_cap * 2 : need;
    char *p = (char *)alloc_memory(cap, 1);
    if (!p)
        return 0;
    std::free(rs->conv);
    rs->conv = p;
    rs->conv_cap = cap;
    return 1;
}

static void line_stored(ReadState *rs)
{
    rs->lnum++;
    rs->added++;
    if (rs->added >= rs->count)
        rs->count_reached = 1;
}

// Appends one line (already converted when `converted`) after rs->lnum.
// text[len] must be writable: a line that needs no conversion is stored
// from where it lies, with a NUL put there for the moment.
static void insert_line(ReadState *rs, char *text, size_t len, int converted)
{
    if (rs->skip > 0) {
        rs->skip--;
        return;
    }
    if (!converted && (rs->letter == 'S' || rs->letter == 'E' || rs->letter == 'T')) {
        // The common case: nothing to convert (plain Shift JIS, or ASCII in
        // any of the three).
        int in_checked = text >= rs->data && text + len < rs->data + rs->plain_end;
        converted = in_checked || (rs->letter == 'S' ? mb_sjis_plain(text, len, rs->opts->kana_conv)
                                                     : kanji_ascii_same(text, len));
        if (converted && len > 0)
            rs->line_carry.started = 1; // a later U+FEFF is text, not a byte-order mark
    }
    // A line beyond what the tree (or one conversion) takes is a read error,
    // never a line cut short.
    if (len > (converted ? (size_t)INT32_MAX - 16 : KANJI_CONVERT_MAX)) {
        rs->error = 1;
        return;
    }
    if (converted) {
        char keep = text[len];
        text[len] = '\0';
        int ok = ml_insert_line(rs->lnum, text, (int)len + 1, rs->new_file);
        text[len] = keep;
        if (!ok)
            rs->error = 1;
        else
            line_stored(rs);
        return;
    }
    if (!conv_room(rs, kanji_dst_size(len) + 1)) {
        rs->error = 1;
        return;
    }
    int n;
    {
        rs->line_carry.mode = JIS_ASCII; // the line end left any JIS shift
        int room = rs->conv_cap - 1 < (size_t)INT32_MAX ? (int)(rs->conv_cap - 1) : INT32_MAX;
        n = kanji_to_internal(text, (int)len, rs->conv, room, &rs->line_carry, rs->letter, nullptr, rs->opts);
        if (n >= 0 && rs->line_carry.pending_count > 0) {
            int m = kanji_flush(rs->conv + n, room - n, &rs->line_carry, rs->letter, rs->opts);
            n = m < 0 ? -1 : n + m;
        }
        if (n < 0) { // cannot happen: the room is that of the worst case
            rs->error = 1;
            return;
        }
    }
    rs->conv[n] = '\0';
    if (!ml_insert_line(rs->lnum, rs->conv, n + 1, rs->new_file)) {
        rs->error = 1;
        return;
    }
    line_stored(rs);
}

// A line ends at data[at]; the line is data[start..at), its end marker
// `marker_len` bytes long.
static void line_end(ReadState *rs, size_t at, size_t marker_len)
{
    size_t len = at - rs->start;
    if (rs->crlf && marker_len == 1 && rs->data[at] == '\n' && len > 0 && rs->data[at - 1] == '\r')
        len--;
    insert_line(rs, rs->data + rs->start, len, rs->letter == 'U');
    rs->start = at + marker_len;
}

// Marks the whole lines of data[start..end) plain when they all are (Shift
// JIS needing no change; ASCII only in EUC-JP and UTF-8), so that insert_line
// need not test them one by one.
static void check_plain(ReadState *rs)
{
    size_t last = rs->end;
    while (last > rs->start && rs->data[last - 1] != '\n')
        last--;
    const char *from = rs->data + rs->start;
    size_t n = last - rs->start;
    if (n > 0 && (rs->letter == 'S' ? mb_sjis_plain(from, n, rs->opts->kana_conv) : kanji_ascii_same(from, n))) {
        rs->plain_end = last;
        rs->plain_no_nul = !std::memchr(from, 0, n);
    }
}

// Stores the plain whole lines data[start..plain_end) as one run when they
// hold no NUL and neither skip nor count applies; 0 when they do not qualify
// (they are then stored one by one).
static int store_plain_run(ReadState *rs)
{
    size_t from = rs->start, to = rs->plain_end;
    if (!rs->plain_no_nul || to <= from || rs->skip > 0 ||
        (size_t)(rs->count - rs->added) <= to - from)
        return 0;
    if (!rs->line_carry.started) { // a later U+FEFF is text once a line had some
        for (size_t i = from; i < to && !rs->line_carry.started; i++)
            if (rs->data[i] != '\n' && !(rs->crlf && rs->data[i] == '\r' && rs->data[i + 1] == '\n'))
                rs->line_carry.started = 1;
    }
    LineNumber stored = 0;
    if (!ml_append_lines(rs->buf, rs->lnum, rs->data + from, to - from, rs->crlf, rs->new_file, &stored))
        rs->error = 1;
    rs->lnum += stored;
    rs->added += stored;
    rs->start = to;
    return 1;
}

// Stores the complete lines of data[start..end); at_eof: nothing follows end.
static void split_lines(ReadState *rs, int at_eof)
{
    if (rs->letter == 'S' || rs->letter == 'E' || rs->letter == 'T')
        check_plain(rs);
    unsigned char *d = (unsigned char *)rs->data;
    size_t i = rs->scan, end = rs->end;
    if (!rs->cr_ends) { // only LF ends lines: search it, then the NULs before it
        while (i < end && !rs->error && !rs->count_reached) {
            if (i == rs->start && i < rs->plain_end && rs->text && store_plain_run(rs)) {
                i = rs->start;
                continue;
            }
            unsigned char *lf = (unsigned char *)std::memchr(d + i, '\n', end - i);
            size_t stop = lf ? (size_t)(lf - d) : end;
            for (unsigned char *z; (z = (unsigned char *)std::memchr(d + i, 0, stop - i)) != nullptr;)
                *z = '\n', i = (size_t)(z - d) + 1;
            i = stop;
            if (!lf)
                break;
            line_end(rs, i, 1);
            i++;
        }
        rs->scan = i;
        rs->plain_end = 0; // the next chunk may move the data
        return;
    }
    while (i < end && !rs->error && !rs->count_reached) {
        unsigned c = d[i];
        if (c > '\r') {
            i++;
        } else if (c == '\n') {
            line_end(rs, i, 1);
            i++;
        } else if (c == 0) {
            d[i++] = '\n';
        } else if (c == '\r' && rs->cr_ends) {
            if (i + 1 == end && !at_eof)
                break; // invariant 3
            if (i + 1 < end && d[i + 1] == '\n') {
                i++;   // CR LF: the LF ends the line
                continue;
            }
            line_end(rs, i, 1);
            i++;
        } else {
            i++;
        }
    }
    rs->scan = i;
    rs->plain_end = 0;
}

// Lines of the hexadecimal view from data[start..end).
static void hex_lines(ReadState *rs, int at_eof)
{
    char line[HEX_LINE_SIZE];
    while (!rs->error && !rs->count_reached && (rs->end - rs->start > 16 || (at_eof && rs->end > rs->start))) {
        size_t n = rs->end - rs->start;
        int len = hex_view_line(rs->hex_index, rs->letter, &rs->hex_state,
                                (const unsigned char *)rs->data + rs->start, (int)n, line);
        rs->hex_index++;
        rs->start += n < 16 ? n : 16;
        insert_line(rs, line, (size_t)len, 1);
    }
    rs->scan = rs->start;
}

/* ---- chunks ---- */

// Makes room for the next chunk behind the partial line (invariant 2).
// 0 after "Out of memory!".
static int make_room(ReadState *rs)
{
    if (rs->start > 0) {
        std::memmove(rs->data, rs->data + rs->start, rs->end - rs->start);
        rs->end -= rs->start;
        rs->scan -= rs->start;
        rs->start = 0;
    }
    for (size_t chunk = rs->chunk;; chunk /= 2) {
        size_t factor = rs->letter == 'U' && rs->text ? 2 : 1;
        size_t need = rs->end + chunk * factor + 4 * CARRY_MAX + 1;
        if (need <= rs->cap) {
            rs->chunk = chunk;
            return 1;
        }
        size_t cap = rs->cap * 2 > need ? rs->cap * 2 : need;
        char *p = (char *)alloc_memory(cap, 0);
        if (!p && cap > need)
            p = (char *)alloc_memory(cap = need, 0);
        if (p) {
            if (rs->data)
                std::memcpy(p, rs->data, rs->end);
            std::free(rs->data);
            rs->data = p;
            rs->cap = cap;
            rs->chunk = chunk;
            return 1;
        }
        if (chunk < CHUNK_MIN) {
            msg_error(em_out_of_memory);
            return 0;
        }
    }
}

// Detection and text-mode test on the first chunk.
static void first_chunk(ReadState *rs, size_t converted_from)
{
    if (!opt_textauto)
        return;
    const char *d = rs->data + converted_from;
    const char *lf = (const char *)std::memchr(d, '\n', rs->end - converted_from);
    int found = lf && lf > rs->data && lf[-1] == '\r';
    rs->crlf = found;
    if (rs->new_file && found != rs->buf->textmode) {
        rs->buf->textmode = found;
        buffers_hooks.opt_mark_set("textmode");
    }
}

// Reads one chunk and stores its lines. 0 at the end of the file, on an
// error or when the wanted lines were read.
static int read_chunk(ReadState *rs, int first)
{
    if (!make_room(rs)) {
        rs->error = 1;
        return 0;
    }
    int unicode_text = rs->text && rs->letter == 'U';
    char *target = unicode_text ? rs->raw : rs->data + rs->end;
    long n = efs_read(rs->fd, target, (long)rs->chunk);
    if (n < 0)
        rs->error = 1;
    if (n <= 0)
        return 0;
    if (first && rs->buf->jcode && rs->buf->jcode[0] >= 'A' && rs->buf->jcode[0] <= 'Z') {
        char l = rs->buf->jcode[0];
        rs->letter = kanji_detect(&l, (const unsigned char *)target, (int)n, rs->opts);
        rs->buf->jcode[0] = rs->letter;
        if (rs->letter == 'U' && rs->text && !unicode_text) {
            // Detected only now: the chunk moves to the UTF-16 path.
            std::memcpy(rs->raw, target, (size_t)n);
            unicode_text = 1;
            if (!make_room(rs)) {
                rs->error = 1;
                return 0;
            }
        }
    }
    size_t from = rs->end;
    if (unicode_text) {
        int room = (int)(rs->cap - rs->end - 1);
        int m = unicode_to_internal(rs->raw, (int)n, rs->data + rs->end, room, &rs->unit_carry);
        if (m < 0) { // cannot happen: make_room left twice the chunk
            rs->error = 1;
            return 0;
        }
        n = m;
    }
    rs->end += (size_t)n;
    rs->chars += n;
    if (first)
        first_chunk(rs, from);
    if (rs->text)
        split_lines(rs, 0);
    else
        hex_lines(rs, 0);
    platform_break_check();
    return !rs->error && !rs->count_reached;
}

// The end of the file: the bytes still waiting become lines. Returns 1 when
// the last line was incomplete.
static int finish_read(ReadState *rs)
{
    if (rs->text && rs->letter == 'U' && rs->unit_carry.pending_count > 0) {
        int m = kanji_flush(rs->data + rs->end, (int)(rs->cap - rs->end - 1), &rs->unit_carry, 'U');
        if (m > 0) {
            rs->end += (size_t)m;
            rs->chars += m;
        }
    }
    if (!rs->text) {
        hex_lines(rs, 1);
        return 0;
    }
    split_lines(rs, 1);
    size_t len = rs->end - rs->start;
    if (rs->error || rs->count_reached || len == 0)
        return 0;
    if (len == 1 && rs->data[rs->start] == 26 && !rs->buf->binary)
        return 0; // a final CTRL-Z is dropped
    if (interrupted)
        return 0;
    if (rs->new_file && rs->buf->binary)
        rs->buf->endofline = 0;
    insert_line(rs, rs->data + rs->start, len, rs->letter == 'U');
    rs->start = rs->end;
    return 1;
}

/* ---- file_read ---- */

uint32_t file_time_of(const char *name)
{
    const char *sys = name && *name ? file_name_to_system(name, opt_kanji_options()) : nullptr;
    EfsStat st;
    if (!sys || efs_stat(sys, &st) != 0)
        return 0;
    return (uint32_t)(uint64_t)st.mtime; // the low 32 bits
}

char file_detect_letter(const char *name, char letter)
{
    if (letter < 'A' || letter > 'Z')
        return letter;
    const char *sys = name && *name ? file_name_to_system(name, opt_kanji_options()) : nullptr;
    EfsStat st;
    if (!sys || efs_stat(sys, &st) != 0 || (st.mode & EFS_S_IFMT) == EFS_S_IFDIR)
        return letter;
    int fd = efs_open(sys, EFS_O_RDONLY, 0);
    if (fd < 0)
        return letter;
    unsigned char *chunk = (unsigned char *)alloc_memory(CHUNK_SIZE, 0);
    long n = chunk ? efs_read(fd, (char *)chunk, CHUNK_SIZE) : -1;
    efs_close(fd);
    if (n > 0)
        kanji_detect(&letter, chunk, (int)n, opt_kanji_options());
    std::free(chunk);
    return letter;
}

// The file cannot be opened (steps of a failed open). Returns 0.
static int open_failed(Buffer *buf, const char *name, const char *sys, int new_file)
{
    buffers_hooks.screen_clear();
    EfsStat st;
    // A file that could not be reached (a failed FTP login) may well exist:
    // it is treated like one that could not be read.
    int exists = sys && (efs_stat(sys, &st) == 0 || efs_last_unreachable);
    if (exists && !efs_last_unreachable && (st.mode & EFS_S_IFMT) == EFS_S_IFDIR) {
        file_message(name, "is a directory");
    } else if (exists) {
        // Not a new file: a write must not replace what could not be read.
        file_message(name, "[Permission Denied]");
        if (new_file) {
            buf->readonly = 1;
            buf->not_edited = 1;
        }
    } else if (!sys) {
        file_message(name, "[Illegal file name]");
    } else if (new_file) {
        file_message(name, "[New File]");
    }
    if (buf->jcode && buf->jcode[0])
        buf->jcode[0] = system_letter();
    if (new_file)
        file_bom_set(buf, 0);
    return 0;
}

int file_read(const char *full_name, const char *short_name, LineNumber after, int new_file,
              LineNumber skip, LineNumber count)
{
    Buffer *buf = current_buffer;
    if (!buf->full_name && buffer_set_name(full_name, short_name, 0))
        buf->not_edited = 1;
    const char *name = (short_name && !directory_changed) ? short_name : full_name;
    if (new_file) {
        if (!view_only_mode)
            buf->readonly = 0;
        buf->file_time = file_time_of(full_name);
    } else {
        buf->file_time = 0;
    }

    const char *sys = file_name_to_system(full_name, opt_kanji_options());
    EfsStat st;
    int fd = -1;
    if (sys && !(efs_stat(sys, &st) == 0 && (st.mode & EFS_S_IFMT) == EFS_S_IFDIR))
        fd = efs_open(sys, EFS_O_RDONLY, 0);
    if (fd < 0)
        return open_failed(buf, name, sys, new_file);
    if (new_file) {
        if (!view_only_mode && efs_is_readonly(sys))
            buf->readonly = 1;
        buf->endofline = 1;
    }

    hit_return_suppressed++;
    if (!recover_on_start)
        file_message(name, "");

    ReadState rs = {};
    rs.buf = buf;
    rs.fd = fd;
    rs.opts = opt_kanji_options();
    rs.letter = upper(buf->jcode && buf->jcode[0] ? buf->jcode[0] : system_letter());
    rs.text = !buf->binary || (opt_option & 0x80);
    rs.cr_ends = (buf->foption & 0x100) != 0;
    rs.crlf = buf->textmode;
    rs.new_file = new_file;
    rs.lnum = after;
    rs.skip = skip;
    rs.count = count;
    rs.chunk = CHUNK_SIZE;
    rs.raw = (char *)alloc_memory(CHUNK_SIZE, 0);
    if (!rs.raw) {
        msg_error(em_out_of_memory);
        rs.error = 1;
    }

    int first = 1;
    while (!rs.error && !interrupted && read_chunk(&rs, first))
        first = 0;
    int incomplete = rs.error ? 0 : finish_read(&rs);
    long bad = rs.line_carry.bad_count + rs.unit_carry.bad_count;

    if (!new_file && rs.added > 0)
        buffer_changed();
    efs_close(fd);
    std::free(rs.data);
    std::free(rs.raw);
    std::free(rs.conv);
    hit_return_suppressed--;
    if (recover_on_start)
        return !rs.error;

    buffers_hooks.screen_clear();
    if (opt_decode && std::strchr(opt_decode, 'a') && std::strchr(opt_decode, 'r') && !mime_decode_running &&
        rs.added > 0)
        mime_decode_range(after + 1, after + rs.added, 1);
    if (!new_file && rs.added > 0)
        marks_adjust(after + 1, INT32_MAX, rs.added);
    if (interrupted) {
        file_message(name, "Interrupted");
        return 1;
    }
    read_message(&rs, name, incomplete, bad);
    if (new_file) {
        file_bom_set(buf, rs.letter == 'T' && rs.line_carry.bom_found);
        if (rs.error || bad > 0) { // writing back would lose what was not read
            buf->readonly = 1;
            buffers_hooks.opt_mark_set("readonly");
        }
    }
    undo_line_clear();
    if (new_file)
        modelines_apply();
    if (after + 1 <= buf->line_count && !(buf->tree_flags & TREE_EMPTY)) {
        current_window->cursor.line = after + 1;
        current_window->cursor.col = 0;
    }
    return 1;
}

/* ---- the hexadecimal view ---- */

static int printable(int b)
{
    return b >= 32 && b <= 126;
}

// The character column for one unit or character at bytes[i]; returns the
// bytes it took (may reach past `shown` into the next line).
static int hex_char(char letter, const unsigned char *b, int i, int avail, char **out)
{
    char *o = *out;
    int c = b[i];
    int c2 = i + 1 < avail ? b[i + 1] : -1;
    int took = 1;
    if (letter == 'E' && c >= 0xA1 && c <= 0xFE && c2 >= 0xA1 && c2 <= 0xFE) {
        int s = euc_to_sjis(c, c2);
        *o++ = (char)(s >> 8);
        *o++ = (char)s;
        took = 2;
    } else if (letter == 'E' && c == 0x8E && c2 >= 0xA1 && c2 <= 0xDF) {
        *o++ = '.';
        *o++ = (char)c2;
        took = 2;
    } else if (letter == 'S' && mb_is_lead(c) && c2 >= 0 && mb_is_trail(c2)) {
        *o++ = (char)c;
        *o++ = (char)c2;
        took = 2;
    } else {
        *o++ = printable(c) ? (char)c : '.';
    }
    *out = o;
    return took;
}

// UTF-16 units of the character column; `first` is the file's first line.
static void hex_units(const unsigned char *b, int shown, int first, char **out)
{
    char *o = *out;
    for (int i = 0; i < shown; i += 2) {
        if (i + 1 >= shown) {
            *o++ = printable(b[i]) ? (char)b[i] : '.';
            break;
        }
        int u = b[i] | (b[i + 1] << 8);
        if (first && i == 0 && u == 0xFEFF)
            continue; // the byte-order mark
        int code = u >= 0x20 && u < 0x7F ? u : kanji_ucs_to_char(u);
        if (code >= 0x100) {
            *o++ = (char)(code >> 8);
            *o++ = (char)code;
        } else if (code >= 0x20 && code != 0x7F && (code < 0x80 || (code >= 0xA1 && code <= 0xDF))) {
            *o++ = (char)code;
        } else {
            *o++ = '.';
        }
    }
    *out = o;
}

int hex_view_line(LineNumber index, char letter, int *state, const unsigned char *bytes, int n, char *out)
{
    letter = upper(letter);
    int shown = n < 16 ? (n < 0 ? 0 : n) : 16;
    char *o = out;
    o += std::snprintf(o, 11, "%08x: ", (unsigned)index * 16u);
    for (int i = 0; i < 16; i++) {
        if (i < shown)
            o += std::snprintf(o, 3, "%02x", bytes[i]);
        else {
            *o++ = ' ';
            *o++ = ' ';
        }
        if (i % 2 == 1)
            *o++ = ' ';
    }
    *o++ = ';';
    if (letter == 'U') {
        hex_units(bytes, shown, index == 0, &o);
        *state = 0;
    } else {
        int i = *state < shown ? *state : shown;
        while (i < shown)
            i += hex_char(letter, bytes, i, n, &o);
        *state = i - shown; // second byte shown here, skipped on the next line
    }
    *o = '\0';
    return (int)(o - out);
}

/* ---- modelines ---- */

// Passes the settings after a marker's colon to the option setter.
static void modeline_settings(char *s)
{
    while (*s) {
        while (*s == ' ' || *s == '\t')
            s++;
        char *part = s, *w = s;
        while (*s && *s != ':') {
            if (*s == '\\' && s[1] == ':')
                s++;
            *w++ = *s++;
        }
        int more = *s == ':' && s[1];
        if (*s)
            s++;
        *w = '\0';
        if (std::strncmp(part, "set ", 4) == 0) {
            buffers_hooks.opt_set(part + 4);
            return;
        }
        if (!*part)
            continue;
        if (!buffers_hooks.opt_set(part) || !more)
            return;
    }
}

static const char *const modeline_markers[] = {"vi:", "ex:", "kob:"};

static void modeline_check(LineNumber lnum)
{
    char line[1024];
    std::snprintf(line, sizeof line, "%s", ml_get(current_buffer, lnum, 0));
    for (char *p = line; *p; p++) {
        if (p != line && p[-1] != ' ' && p[-1] != '\t')
            continue;
        for (const char *m : modeline_markers) {
            size_t len = std::strlen(m);
            if (std::strncmp(p, m, len) == 0) {
                modeline_settings(p + len);
                return;
            }
        }
    }
}

void modelines_apply()
{
    Buffer *buf = current_buffer;
    if (opt_modelines <= 0 || !buf->modeline || (buf->binary && !(opt_option & 0x80)))
        return;
    if (buf->tree_flags & TREE_EMPTY)
        return;
    opt_modeline_active++;
    LineNumber n = buf->line_count;
    LineNumber top = opt_modelines < n ? opt_modelines : n; // lines checked from the start
    for (LineNumber l = 1; l <= top; l++)
        modeline_check(l);
    for (LineNumber l = n; l > top && l > n - opt_modelines; l--)
        modeline_check(l);
    opt_modeline_active--;
}
