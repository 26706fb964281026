// File writing: lines of a buffer, converted into the file's encoding, to a
// file, with a backup of the old file while (or after) it is written.
//
// States of one write:
//   start -> [backup made] -> file open -> lines written -> closed -> done
// The backup is made by one of two means:
//   rename  the old file moves to the backup name and a new file is created
//           with the old file's permissions (the old text is never touched);
//   copy    the old file is copied (and flushed) to the backup name and then
//           overwritten in place, so that a symbolic link, hard links, the
//           owner and the group stay with the file (efs_must_overwrite).
// Invariants:
//   1. While the write is under way the old text exists under the backup
//      name (when one was made); a failure to open, write, flush or close
//      puts it back under the file's name (rename: moved back; copy: copied
//      back, the backup kept), so a failed write never loses the old file.
//   2. The new file is flushed to the disk before the backup is deleted.
//   3. The buffer is marked unchanged only when every line was written and
//      every character converted.
//   4. A line of the hexadecimal view stands for its bytes alone: no line
//      separator is written after it.
//   5. With MIME encoding the whole output is encoded in memory before the
//      backup and the open, so a failure to encode changes nothing on disk.
#include "buffers/filewrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/fileread.h"
#include "core/message.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "mime/mime.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

enum { WRITE_BUFFER_SIZE = 8192, COPY_CHUNK = 65536, TAIL_MAX = 250, SHORT_TAIL_MAX = 8 };

static const char msg_cant_backup[] = "Can't make backup file (use ! to override)";
static const char msg_cant_open[] = "Can't open file for writing";
static const char msg_close_failed[] = "Close failed";
static const char msg_write_error[] = "write error (file system full?)";

static int mime_active; // output goes through the MIME encoder (one write)

struct Backup {
    char *name;  // system name of the backup; null = none
    int copied;  // made by copying (the file is overwritten in place)
    int moved;   // the old file is not under its own name any more
};

struct WriteState {
    Buffer *buf;
    int fd;
    char letter;        // upper-case encoding
    int hex;            // lines are the hexadecimal view
    int failed;         // a write failed
    long bytes;         // bytes written
    long bad;           // characters that could not be converted
    char *out;          // write buffer
    int out_size, out_len;
    char local[256];    // write buffer when none can be allocated
    char *encoded;      // MIME-encoded output waiting for the file (owned)
    int encoded_len;
};

static char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

// file_name_to_system into a new malloc'd string (its buffers are shared).
static char *system_copy(const char *name)
{
    const char *s = name ? file_name_to_system(name, opt_kanji_options()) : nullptr;
    return s ? string_save(s) : nullptr;
}

/* ---- backup names ---- */

static int names_equal(const char *a, const char *b)
{
#if defined(KOB_WINDOWS)
    for (; *a && *b; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y)
            return 0;
    }
    return *a == *b;
#else
    return std::strcmp(a, b) == 0;
#endif
}

char *backup_name(Buffer *buf, const char *name, const char *extension)
{
    char base[NAME_BUFFER_SIZE];
    if (!*name) { // the current directory with a separator
        if (!efs_fullpath(base, "x", (int)sizeof base))
            return nullptr;
        *path_tail(base) = '\0';
    } else if ((int)std::strlen(name) < NAME_BUFFER_SIZE) {
        std::strcpy(base, name);
    } else {
        return nullptr;
    }
    int shortname = buf && buf->shortname;
    char *tail = path_tail(base);
    size_t head = (size_t)(tail - base);
    size_t ext_len = std::strlen(extension);
    size_t max = shortname ? SHORT_TAIL_MAX : TAIL_MAX;
    char out[NAME_BUFFER_SIZE];
    size_t tail_len = std::strlen(tail);
    if (head + (tail_len < max ? tail_len : max) + ext_len + 1 > sizeof out)
        return nullptr;
    std::memcpy(out, base, head);
    size_t t = 0;
    for (const char *p = tail; *p;) {
        int step = mb_char_len(p);
        if (t + (size_t)step > max)
            break;
        for (int i = 0; i < step; i++)
            out[head + t + i] = (shortname && step == 1 && *p == '.') ? '_' : p[i];
        t += (size_t)step;
        p += step;
    }
    std::memcpy(out + head + t, extension, ext_len + 1);
    if (names_equal(out, name)) {
        size_t i = t;
        while (i > 0 && out[head + i - 1] == '_')
            i--;
        if (i > 0)
            out[head + i - 1] = '_';
        else if (t > 0)
            out[head] = 'v';
    }
    return string_save(out);
}

/* ---- output ---- */

int write_bytes(int fd, const char *data, int *len)
{
    if (mime_active) {
        if (data)
            return mime_encode_add(data, *len);
        int n = 0;
        char *text = mime_encode_finish(&n);
        if (!text)
            return 0;
        long w = efs_write(fd, text, n);
        std::free(text);
        *len = n;
        return w == n;
    }
    if (*len <= 0)
        return 1;
    return efs_write(fd, data, *len) == *len;
}

static void out_flush(WriteState *ws)
{
    if (ws->out_len == 0 || ws->failed)
        return;
    int n = ws->out_len;
    if (!write_bytes(ws->fd, ws->out, &n))
        ws->failed = 1;
    ws->out_len = 0;
}

static void out_put(WriteState *ws, const char *data, long n)
{
    ws->bytes += n;
    while (n > 0 && !ws->failed) {
        int room = ws->out_size - ws->out_len;
        int k = n < room ? (int)n : room;
        std::memcpy(ws->out + ws->out_len, data, (size_t)k);
        ws->out_len += k;
        data += k;
        n -= k;
        if (ws->out_len == ws->out_size)
            out_flush(ws);
    }
}

/* ---- line filters and the hexadecimal view ---- */

static int is_wide_space(const unsigned char *p)
{
    return p[0] == 0x81 && p[1] == 0x40;
}

char *write_filter_line(char *line, int expand_tabs, int strip_trailing, int wide_spaces, int tabstop)
{
    if (!line)
        return nullptr;
    if (wide_spaces)
        for (char *p = line; *p; p += mb_char_len(p))
            if (is_wide_space((unsigned char *)p))
                p[0] = p[1] = ' ';
    size_t len = std::strlen(line), tabs = 0;
    if (expand_tabs && tabstop > 0)
        for (char *p = line; *p; p++)
            tabs += *p == '\t';
    char *out = line;
    if (tabs) {
        out = (char *)alloc_memory(len + tabs * (size_t)tabstop + 1, 1);
        if (!out) {
            std::free(line);
            return nullptr;
        }
    }
    size_t o = 0, blank_from = 0;
    int col = 0;
    for (const char *p = line; *p;) {
        int step = mb_char_len(p);
        int blank = *p == ' ' || *p == '\t' || (step == 2 && is_wide_space((const unsigned char *)p));
        if (!blank)
            blank_from = o + (size_t)step;
        if (*p == '\t' && tabs) {
            int n = tabstop - col % tabstop;
            std::memset(out + o, ' ', (size_t)n);
            o += (size_t)n;
            col += n;
        } else {
            std::memmove(out + o, p, (size_t)step);
            o += (size_t)step;
            col += step;
        }
        p += step;
    }
    out[strip_trailing ? blank_from : o] = '\0';
    if (out != line)
        std::free(line);
    return out;
}

static int hex_digit(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Quoted text of a hexadecimal-view line at *pp (after the quote) into out.
static size_t hex_quoted(char letter, const char **pp, char *out)
{
    const char *p = *pp;
    size_t len = std::strlen(p);
    char *text = (char *)alloc_memory(len + 1, 1);
    size_t t = 0, n = 0;
    if (!text)
        return 0;
    while (*p && *p != '"') {
        if (*p == '\\' && p[1] == '"')
            p++;
        text[t++] = *p++;
    }
    if (*p == '"')
        p++;
    text[t] = '\0';
    *pp = p;
    char *conv = letter == 'J' ? nullptr : kanji_from_internal(text, letter, nullptr, nullptr);
    const char *src = conv ? conv : text;
    size_t m = conv ? std::strlen(conv) : t;
    if (conv && letter == 'U') { // units up to the terminating zero unit
        m = 0;
        while (conv[m] || conv[m + 1])
            m += 2;
    }
    std::memcpy(out, src, m);
    n = m;
    std::free(conv);
    std::free(text);
    return n;
}

char *hex_view_parse(char letter, const char *line, int *len)
{
    letter = upper(letter);
    const char *colon = std::strchr(line, ':');
    const char *quote = std::strchr(line, '"');
    const char *p = (colon && (!quote || quote > colon)) ? colon + 1 : line;
    char *out = (char *)alloc_memory(std::strlen(p) * 2 + 8, 1); // quoted UTF-16 doubles at most
    if (!out)
        return nullptr;
    size_t n = 0;
    while (*p && *p != ';') {
        int d = hex_digit((unsigned char)*p);
        if (d >= 0) {
            int e = hex_digit((unsigned char)p[1]);
            out[n++] = (char)(e >= 0 ? d * 16 + e : d);
            p += e >= 0 ? 2 : 1;
        } else if (*p == '"') {
            p++;
            n += hex_quoted(letter, &p, out + n);
        } else {
            p++;
        }
    }
    *len = (int)n;
    return out;
}

/* ---- lines ---- */

static void write_line(WriteState *ws, const char *text)
{
    if (ws->hex) {
        int n = 0;
        char *bytes = hex_view_parse(ws->letter, text, &n);
        if (!bytes) {
            ws->failed = 1;
            return;
        }
        out_put(ws, bytes, n);
        std::free(bytes);
        return;
    }
    uint32_t fo = ws->buf->foption;
    char *filtered = nullptr;
    if (fo & 0x07) {
        filtered = write_filter_line(string_save(text), (fo & 0x02) && ws->buf->tabstop > 0, fo & 0x01,
                                     fo & 0x04, ws->buf->tabstop);
        if (!filtered) {
            ws->failed = 1;
            return;
        }
        text = filtered;
    }
    // The internal code itself, or ASCII (the same bytes in EUC-JP and
    // UTF-8): only NULs to restore.
    if (ws->letter == 'S' || ((ws->letter == 'E' || ws->letter == 'T') && kanji_ascii_same(text, std::strlen(text)))) {
        for (const char *p = text;;) {
            const char *lf = std::strchr(p, '\n');
            out_put(ws, p, lf ? lf - p : (long)std::strlen(p));
            if (!lf)
                break;
            out_put(ws, "", 1);
            p = lf + 1;
        }
        std::free(filtered);
        return;
    }
    int len = 0, bad = 0;
    char *conv = kanji_from_internal(text, ws->letter, &len, &bad);
    std::free(filtered);
    if (!conv) {               // the allocator reported it
        ws->failed = 1;
        return;
    }
    ws->bad += bad;
    if (ws->letter == 'U') {
        for (int i = 0; i + 1 < len; i += 2)
            if (conv[i] == '\n' && conv[i + 1] == 0)
                conv[i] = 0; // a LF in a line stands for NUL
    } else {
        for (char *p = (char *)std::memchr(conv, '\n', (size_t)len); p;
             p = (char *)std::memchr(p + 1, '\n', (size_t)(len - (p + 1 - conv))))
            *p = 0;
    }
    out_put(ws, conv, len);
    std::free(conv);
}

static void write_separator(WriteState *ws, int last_of_buffer)
{
    Buffer *b = ws->buf;
    if (ws->hex || (last_of_buffer && b->binary && !b->endofline))
        return;
    const char *sep = (b->foption & 0x100) ? "\r" : b->textmode ? "\r\n" : "\n";
    if (ws->letter != 'U') {
        out_put(ws, sep, (long)std::strlen(sep));
        return;
    }
    for (const char *p = sep; *p; p++) {
        char unit[2] = {*p, 0};
        out_put(ws, unit, 2);
    }
}

/* ---- backups ---- */

// Copies file src to a new file dst with permissions perm, flushed to the
// disk. 1 on success; on failure nothing is left under dst.
static int copy_file(const char *src, const char *dst, int perm, int create)
{
    int in = efs_open(src, EFS_O_RDONLY, 0);
    if (in < 0)
        return 0;
    int flags = EFS_O_WRONLY | EFS_O_TRUNC | (create ? EFS_O_CREAT | EFS_O_EXCL : 0);
    int out = efs_open(dst, flags, perm & 0777);
    if (out < 0) {
        efs_close(in);
        return 0;
    }
    char *chunk = (char *)alloc_memory(COPY_CHUNK, 1);
    int ok = chunk != nullptr;
    for (long n; ok && (n = efs_read(in, chunk, COPY_CHUNK)) != 0;)
        ok = n > 0 && efs_write(out, chunk, n) == n;
    std::free(chunk);
    ok = ok && efs_sync(out) == 0;
    ok = (efs_close(out) == 0) && ok;
    efs_close(in);
    if (!ok && create)
        efs_remove(dst);
    if (ok && create)
        efs_chmod(dst, perm);
    return ok;
}

// Directory part of a system name, for the file-system test.
static void directory_of(const char *name, char *dir, size_t size)
{
    std::snprintf(dir, size, "%s", name);
    char *tail = path_tail(dir);
    if (tail == dir)
        std::snprintf(dir, size, ".");
    else if (tail - dir > 1)
        tail[-1] = '\0';
    else
        *tail = '\0';
}

// backup_name with ".bak" of the file's tail in directory dir.
static char *name_in_directory(Buffer *buf, const char *dir, const char *file)
{
    char expanded[NAME_BUFFER_SIZE], joined[NAME_BUFFER_SIZE];
    env_expand(dir, expanded, (int)sizeof expanded);
    size_t len = std::strlen(expanded);
    int sep = len > 0 && path_is_separator((unsigned char)expanded[len - 1]);
    int n;
    if (sep)
        n = std::snprintf(joined, sizeof joined, "%s%s", expanded, path_tail(file));
    else
        n = std::snprintf(joined, sizeof joined, "%s%c%s", expanded, (char)PATH_SEPARATOR, path_tail(file));
    if (n < 0 || n >= (int)sizeof joined)
        return nullptr;
    return backup_name(buf, joined, ".bak");
}

// Tries one backup name; 1 when the backup was made there.
static int backup_at(const char *candidate, const char *sys_file, int perm, Backup *bk)
{
    char *sys = system_copy(candidate);
    if (!sys)
        return 0;
    char dir[NAME_BUFFER_SIZE];
    directory_of(sys, dir, sizeof dir);
    int copy = efs_must_overwrite(sys_file, dir);
    efs_remove(sys);
    int ok = copy ? copy_file(sys_file, sys, perm, 1) : efs_rename(sys_file, sys) == 0;
    if (!ok) {
        std::free(sys);
        return 0;
    }
    bk->name = sys;
    bk->copied = copy;
    bk->moved = !copy;
    return 1;
}

// Makes the backup of an existing file. 0 (with *err) when the write must
// not go on.
static int backup_make(Buffer *buf, const char *file, const char *sys_file, int perm, int force, Backup *bk,
                       const char **err)
{
    const char *dir = opt_backupdir ? opt_backupdir : "";
    char *candidates[2] = {nullptr, nullptr};
    if (*dir && *dir != '>') {
        candidates[0] = backup_name(buf, file, ".bak");
        candidates[1] = name_in_directory(buf, dir, file);
    } else if (*dir) {
        candidates[0] = name_in_directory(buf, dir + 1, file);
    } else {
        candidates[0] = backup_name(buf, file, ".bak");
    }
    // A backup name inside a compressed single file (".gz") is that file
    // itself, and deleting the backup would delete it: such a name is passed
    // over. The file needs no backup there, as it is replaced only by a
    // complete new one.
    int inside = 0;
    for (char *c : candidates) {
        if (!c || bk->name)
            continue;
        char *sys = system_copy(c);
        if (sys && efs_is_whole_file_member(sys))
            inside = 1;
        else
            backup_at(c, sys_file, perm, bk);
        std::free(sys);
    }
    std::free(candidates[0]);
    std::free(candidates[1]);
    if (bk->name || force || inside)
        return 1;
    *err = msg_cant_backup;
    return 0;
}

// After a failed open, write, flush or close: the old text goes back under
// the file's name (invariant 1).
static void backup_restore(Backup *bk, const char *sys_file, int perm)
{
    if (!bk->name)
        return;
    if (bk->moved) {
        if (efs_rename(bk->name, sys_file) == 0) {
            std::free(bk->name);
            bk->name = nullptr;
        }
    } else {
        copy_file(bk->name, sys_file, perm, 0); // the backup stays in any case
    }
}

/* ---- file_write ---- */

struct WriteJob {
    Buffer *buf;
    const char *file;      // internal name
    char *sys;             // system name (owned)
    LineNumber first, last;
    int append, force, whole_buffer, whole, own_file;
    int exists, perm;
    Backup bk;
    int close_failed;
};

// Opens the file for writing; removing the file and retrying happens only
// when a backup holds the old text.
static int open_for_writing(WriteJob *job)
{
    int flags = EFS_O_WRONLY | (job->append ? EFS_O_APPEND | (job->force ? EFS_O_CREAT : 0)
                                            : EFS_O_CREAT | EFS_O_TRUNC);
    int mode = job->exists ? (job->perm & 0777) : 0666;
    int fd = efs_open(job->sys, flags, mode);
    if (fd < 0 && job->force && !job->append && job->bk.name) {
        if (efs_remove(job->sys) == 0)
            job->bk.moved = 1;
        fd = efs_open(job->sys, flags, mode);
    }
    return fd;
}

// Puts the byte-order mark and the lines of the range through the output.
static void put_lines(WriteJob *job, WriteState *ws)
{
    Buffer *buf = job->buf;
    if (!job->append && !ws->hex) {
        if (ws->letter == 'U')
            out_put(ws, "\xFF\xFE", 2);
        else if (ws->letter == 'T' && file_has_bom(buf))
            out_put(ws, "\xEF\xBB\xBF", 3);
    }
    for (LineNumber l = job->first; l <= job->last && !ws->failed; l++) {
        write_line(ws, ml_get(buf, l, 0));
        write_separator(ws, l == buf->line_count);
    }
    out_flush(ws);
}

static int mime_wanted(const Buffer *buf)
{
    return buf->encode && (std::strchr(buf->encode, 'b') || std::strchr(buf->encode, 'u'));
}

// MIME encoding collects the whole output before the file is touched, so
// that running out of memory fails the write with the old file intact.
// null when the encoded text is in ws->encoded, else the message ("" when
// shown already).
static const char *encode_lines(WriteJob *job, WriteState *ws)
{
    Buffer *buf = job->buf;
    int line_mode = (buf->foption & 0x100) ? 2 : buf->textmode ? 1 : 0;
    if (!mime_encode_begin(buf->encode[0] == 'b' ? 'b' : 'u', path_tail(job->file), line_mode))
        return "";
    mime_active = 1;
    put_lines(job, ws);
    mime_active = 0;
    int n = 0;
    char *text = mime_encode_finish(&n);
    if (!text || ws->failed) {
        std::free(text);
        ws->failed = 0;
        return em_out_of_memory;
    }
    ws->encoded = text;
    ws->encoded_len = n;
    return nullptr;
}

// Writes the lines (or their encoded text); null on success, else the
// failure message.
static const char *write_lines(WriteJob *job, WriteState *ws)
{
    if (ws->encoded) {
        if (efs_write(ws->fd, ws->encoded, ws->encoded_len) != ws->encoded_len)
            ws->failed = 1;
        ws->bytes = ws->encoded_len;
    } else {
        put_lines(job, ws);
    }
    return ws->failed ? msg_write_error : nullptr;
}

// Steps from the file test to the close. null on success, else the message.
static const char *write_file(WriteJob *job, WriteState *ws)
{
    EfsStat st;
    job->exists = efs_stat(job->sys, &st) == 0;
    if (job->exists && (st.mode & EFS_S_IFMT) == EFS_S_IFDIR)
        return "is a directory";
    job->perm = job->exists ? (int)(st.mode & 07777) : 0666;
    const char *err = mime_wanted(job->buf) ? encode_lines(job, ws) : nullptr;
    if (err)
        return err;
    if (!job->append && job->exists && (opt_writebackup || opt_backup || (opt_patchmode && *opt_patchmode)) &&
        !backup_make(job->buf, job->file, job->sys, job->perm, job->force, &job->bk, &err))
        return err;
    if (job->whole_buffer && job->exists && job->own_file && !(exit_in_progress && job->bk.name))
        swap_preserve(job->buf, 0);
    ws->fd = open_for_writing(job);
    if (ws->fd < 0) {
        backup_restore(&job->bk, job->sys, job->perm);
        return msg_cant_open;
    }
    err = write_lines(job, ws);
    if (!err && job->bk.name && efs_sync(ws->fd) != 0)
        err = msg_write_error; // invariant 2: flushed before the backup goes
    if (efs_close(ws->fd) != 0 && !err) {
        err = msg_close_failed;
        job->close_failed = 1;
    }
    if (err) {
        backup_restore(&job->bk, job->sys, job->perm);
        // A file this write created and left empty is not left behind.
        EfsStat now;
        if (!job->exists && !job->append && efs_stat(job->sys, &now) == 0 && now.size == 0)
            efs_remove(job->sys);
        return err;
    }
    if (job->exists)
        efs_chmod(job->sys, job->perm);
    return nullptr;
}

static void write_message(const WriteJob *job, const WriteState *ws, const char *name, long lines)
{
    char abbr[1025];
    home_abbreviate(name, abbr, (int)sizeof abbr);
    char note[64] = "";
    if (ws->bad > 0)
        std::snprintf(note, sizeof note, " [%ld character%s not converted]", ws->bad, plural_suffix(ws->bad));
    char line[1300];
#if defined(KOB_WINDOWS)
    const char *state = job->exists ? " " : " [New File]", *ends = job->buf->textmode ? "" : "[notextmode]";
#else
    // LF is the normal line end here: only a CR LF file is named.
    const char *state = job->exists ? "" : " [New File]", *ends = job->buf->textmode ? " [textmode]" : "";
#endif
    std::snprintf(line, sizeof line, "\"%s\"%s%s %ld line%s, %ld character%s [%c]%s", abbr, state, ends, lines,
                  plural_suffix(lines), ws->bytes, plural_suffix(ws->bytes), ws->letter, note);
    msg_show(line);
}

// patchmode: the oldest version of the file is kept under the extension.
static void patchmode_apply(WriteJob *job, const char *name)
{
    char *patch = backup_name(job->buf, job->file, opt_patchmode);
    char *sys = patch ? system_copy(patch) : nullptr;
    std::free(patch);
    EfsStat st;
    if (job->bk.name) {
        if (!sys)
            file_message(name, "patchmode: can't save original file");
        else if (efs_stat(sys, &st) != 0 && efs_rename(job->bk.name, sys) == 0) {
            std::free(job->bk.name);
            job->bk.name = nullptr;
        }
    } else if (!job->exists) { // a new file: its original was empty
        int fd = sys ? efs_open(sys, EFS_O_WRONLY | EFS_O_CREAT | EFS_O_EXCL, 0666) : -1;
        if (fd < 0 || efs_close(fd) != 0)
            file_message(name, "patchmode: can't touch empty original file");
    }
    if (sys)
        efs_chmod(sys, job->perm & 0777);
    std::free(sys);
}

int file_write(Buffer *buf, const char *full_name, const char *short_name, LineNumber first, LineNumber last,
               int append, int force, int whole_buffer)
{
    if (!full_name || !*full_name)
        return 0;
    LineNumber count = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
    if (last > count)
        last = count;
    if (first < 1)
        first = 1;
    int whole = first == 1 && last == count;
    if (whole_buffer && whole && buf == current_buffer && !buf->full_name &&
        buffer_set_name(full_name, short_name, 0))
        buf->not_edited = 1;
    const char *name = (short_name && *short_name && !directory_changed) ? short_name : full_name;
    if (secure_state) {
        secure_state = 2;
        msg_error("Command not allowed from from .exrc/.kobrc in current dir");
        return 0;
    }
    if (exit_in_progress)
        buffers_hooks.term_set_raw(0);
    hit_return_suppressed++;
    file_message(name, "");

    WriteJob job = {};
    job.buf = buf;
    job.file = full_name;
    job.sys = system_copy(full_name);
    job.first = first;
    job.last = last;
    job.append = append;
    job.force = force;
    job.whole_buffer = whole_buffer;
    job.whole = whole;
    job.own_file = buf->full_name && same_file(full_name, buf->full_name);
    WriteState ws = {};
    ws.buf = buf;
    ws.fd = -1;
    ws.letter = upper(buf->jcode && buf->jcode[0] ? buf->jcode[0] : 'S');
    ws.hex = buf->binary && !(opt_option & 0x80);
    ws.out = (char *)alloc_memory(WRITE_BUFFER_SIZE, 0);
    ws.out_size = ws.out ? WRITE_BUFFER_SIZE : (int)sizeof ws.local;
    if (!ws.out)
        ws.out = ws.local;

    const char *err = job.sys ? write_file(&job, &ws) : msg_cant_open;
    if (ws.out != ws.local)
        std::free(ws.out);
    std::free(ws.encoded);
    hit_return_suppressed--;
    if (err) {
        if (err == msg_write_error || err == msg_close_failed)
            buffers_hooks.screen_clear();
        if (*err)
            file_message(name, err);
        std::free(job.bk.name);
        std::free(job.sys);
        return 0;
    }

    if (!exit_in_progress)
        buffers_hooks.screen_clear();
    write_message(&job, &ws, name, last >= first ? last - first + 1 : 0);
    if (whole_buffer && whole && ws.bad == 0) {
        buffer_unchanged(buf);
        Buffer *keep = current_buffer;
        current_buffer = buf;
        undo_mark_all_changed();
        current_buffer = keep;
        if (!exit_in_progress && job.own_file) {
            ml_timestamp(buf);
            buf->not_edited = 0;
        }
    }
    if (job.own_file)
        buf->file_time = file_time_of(full_name);
    if (opt_patchmode && *opt_patchmode)
        patchmode_apply(&job, name);
    if (job.bk.name && !opt_backup && efs_remove(job.bk.name) != 0)
        file_message(name, "Can't delete backup file");
    std::free(job.bk.name);
    std::free(job.sys);
    return 1;
}
