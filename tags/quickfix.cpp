// Error list: the error file parsed with errorformat, and the jumps to its
// entries.
//
// errorformat is turned into a scanning format: %f and %m read up to the
// character that follows them in the format (to the line end when last),
// %l the line, %c the column, %n the number, %t the type letter, "%%" a
// percent sign and "%*x" a skipped conversion. Every text conversion has a
// width, so no line can overrun the fields. Several formats may be given,
// separated by commas ("\\," is a comma inside a format); a line takes the
// first format that it matches whole.
// Invariants:
//  1. error_first is null exactly when error_count is 0.
//  2. error_current is one of the entries and error_index its 1-based place.

#include "tags/quickfix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/mark.h"
#include "core/message.h"
#include "core/records.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "normal/motion.h"
#include "platform/memory.h"
#include "platform/platform.h"

int32_t error_count;
int32_t error_index;
ErrorEntry *error_current;
ErrorEntry *error_first;
int32_t error_none_valid;

enum { ERROR_LINE_MAX = 1024, ERROR_FIELD_MAX = 1024, ERROR_CONVERSIONS = 6, ERROR_FORMATS = 8 };
// Bit of option "option": lines that do not match are skipped.
enum { OPTION_SKIP_NONMATCHING = 32 };

void error_list_free()
{
    ErrorEntry *e = error_first;
    while (e) {
        ErrorEntry *next = e->next == e ? nullptr : e->next;
        std::free(e->message);
        std::free(e);
        e = next;
    }
    error_first = error_current = nullptr;
    error_count = error_index = 0;
    error_none_valid = 0;
}

/* ---- the scanning format ---- */

struct ScanFormat {
    char text[1024];
    char kinds[ERROR_CONVERSIONS]; // 'f', 'm', 'l', 'c', 'n', 't' in order
    int count;
};

// Builds the scanning format from one format of errorformat; 0 after the
// message.
static int error_format_build(const char *efm, ScanFormat *sf)
{
    size_t cap = std::strlen(efm) + 25 + ERROR_CONVERSIONS * 8;
    if (cap > sizeof sf->text)
        cap = sizeof sf->text;
    size_t n = 0;
    sf->count = 0;
    auto put = [&](const char *s) {
        size_t len = std::strlen(s);
        if (n + len + 6 > cap)
            return 0;
        std::memcpy(sf->text + n, s, len);
        n += len;
        return 1;
    };
    for (const char *p = efm; *p; p++) {
        char piece[32] = {*p, 0};
        if (*p == '%') {
            int c = (unsigned char)p[1];
            if (c == '%' || (c == '*' && p[2] && std::strchr("dscux", p[2]))) {
                std::snprintf(piece, sizeof piece, c == '%' ? "%%%%" : "%%*%c", p[2]);
                p += c == '%' ? 1 : 2;
            } else if (c && std::strchr("cflmnt", c)) {
                if (sf->count == ERROR_CONVERSIONS) {
                    msg_error("too many % in format string");
                    return 0;
                }
                sf->kinds[sf->count++] = (char)c;
                if (c == 'f' || c == 'm') {
                    int stop = p[2] ? (unsigned char)p[2] : '\r';
                    std::snprintf(piece, sizeof piece, "%%%d[^%c]", ERROR_FIELD_MAX - 1, stop);
                } else {
                    std::snprintf(piece, sizeof piece, "%s",
                                  c == 'l' ? "%ld" : c == 't' ? "%c" : "%d");
                }
                p++;
            } else {
                msg_error("invalid % in format string");
                return 0;
            }
        }
        if (!put(piece)) {
            msg_error("invalid format string");
            return 0;
        }
    }
    sf->text[n] = 0;
    return 1;
}

// The formats of errorformat, split at commas; the count, 0 after a message.
static int error_formats_build_body(const char *efm, ScanFormat *sf)
{
    int count = 0;
    std::string one;
    for (const char *p = efm;; p++) {
        if (*p == '\\' && p[1] == ',') {
            one += *++p;
            continue;
        }
        if (*p && *p != ',') {
            one += *p;
            continue;
        }
        if (!one.empty() || count == 0) {
            if (count == ERROR_FORMATS) {
                msg_error("invalid format string");
                return 0;
            }
            if (!error_format_build(one.c_str(), &sf[count++]))
                return 0;
        }
        one.clear();
        if (!*p)
            return count;
    }
}

// The format texts may fail to grow: then no format (reported).
static int error_formats_build(const char *efm, ScanFormat *sf)
{
    return memory_guard(0, [&] { return error_formats_build_body(efm, sf); });
}

/* ---- reading ---- */

// Reads one line without its line end into buf (ERROR_LINE_MAX bytes); the
// rest of a longer line is dropped. 0 at the end of the file.
static int error_read_line(FILE *f, char *buf)
{
    if (!std::fgets(buf, ERROR_LINE_MAX, f))
        return 0;
    size_t len = std::strlen(buf);
    if (len && buf[len - 1] != '\n' && !std::feof(f)) {
        int c;
        while ((c = std::getc(f)) != EOF && c != '\n')
            ;
    }
    while (len && (buf[len - 1] == '\n' || buf[len - 1] == '\r'))
        buf[--len] = 0;
    return 1;
}

static void error_append(ErrorEntry *e)
{
    if (!error_first) {
        error_first = e;
        e->prev = e->next = e;
    } else {
        ErrorEntry *last = error_first->prev;
        // the first entry's prev tracks the last entry while reading
        last->next = e;
        e->prev = last;
        e->next = e;
        error_first->prev = e;
    }
    error_count++;
}

// Scans one converted line into a new entry; null when it is skipped.
static ErrorEntry *error_scan(const char *line, const ScanFormat *formats, int format_count)
{
    static char fname[ERROR_FIELD_MAX], message[ERROR_FIELD_MAX];
    long lnum = 0;
    int col = 0, nr = -1;
    char type = 0;
    int valid = 0;
    for (int k = 0; k < format_count && !valid; k++) {
        const ScanFormat *sf = &formats[k];
        lnum = 0, col = 0, nr = -1, type = 0;
        fname[0] = message[0] = 0;
        void *args[ERROR_CONVERSIONS] = {};
        for (int i = 0; i < sf->count; i++) {
            switch (sf->kinds[i]) {
            case 'f': args[i] = fname; break;
            case 'm': args[i] = message; break;
            case 'l': args[i] = &lnum; break;
            case 'c': args[i] = &col; break;
            case 'n': args[i] = &nr; break;
            default: args[i] = &type; break;
            }
        }
        int got = std::sscanf(line, sf->text, args[0], args[1], args[2], args[3], args[4], args[5]);
        valid = got == sf->count;
    }
    if (!valid) {
        if (opt_option & OPTION_SKIP_NONMATCHING)
            return nullptr;
        fname[0] = 0;
        lnum = col = 0;
        nr = -1;
        type = 0;
    }
    ErrorEntry *e = (ErrorEntry *)alloc_clear(1, sizeof *e, 1);
    char *text = string_save(valid ? message : line);
    if (!e || !text) {
        std::free(e);
        std::free(text);
        return nullptr;
    }
    e->buffer = fname[0] ? buffer_add(fname) : 0;
    e->line = lnum;
    e->col = col;
    e->nr = nr;
    e->type = (unsigned char)type;
    e->valid = valid;
    e->message = text;
    return e;
}

// Converts a line from the system's kanji code into the internal one.
static void error_convert(const char *raw, char *out, int size)
{
    const KanjiOptions *k = opt_kanji_options();
    int n = kanji_to_internal(raw, (int)std::strlen(raw), out, size - 1, nullptr,
                              k ? k->system_code : 'S', nullptr, k);
    if (n < 0)
        n = std::snprintf(out, (size_t)size, "%s", raw) < 0 ? 0 : (int)std::strlen(out);
    out[n] = 0;
}

int error_list_read()
{
    if (!opt_errorfile || !*opt_errorfile) {
        msg_error(em_no_errorfile_name);
        return 0;
    }
    char name[NAME_BUFFER_SIZE];
    env_expand(opt_errorfile, name, (int)sizeof name);
    const char *sys = file_name_to_system(name, opt_kanji_options());
    FILE *f = sys ? efs_fopen(sys, "rb") : nullptr;
    if (!f) {
        msg_errorf(em_cant_open_errorfile, name);
        return 0;
    }
    error_list_free();
    static ScanFormat formats[ERROR_FORMATS];
    int format_count = error_formats_build(opt_errorformat ? opt_errorformat : "", formats);
    if (!format_count) {
        efs_fclose(f);
        return 0;
    }
    char raw[ERROR_LINE_MAX], line[2 * ERROR_LINE_MAX + 16];
    while (!interrupted && error_read_line(f, raw)) {
        error_convert(raw, line, (int)sizeof line);
        ErrorEntry *e = error_scan(line, formats, format_count);
        if (!e)
            continue;
        error_append(e);
        if (e->valid && !error_current) {
            error_current = e;
            error_index = error_count;
        }
        platform_break_check();
    }
    int failed = std::ferror(f);
    efs_fclose(f);
    if (error_first) // the list is complete: the first entry's prev points to itself
        error_first->prev = error_first;
    if (failed) {
        error_list_free();
        msg_error(em_errorfile_read_error);
        return 0;
    }
    if (!error_current && error_first) {
        error_current = error_first;
        error_index = 1;
        error_none_valid = 1;
    }
    error_jump(0, 0);
    return 1;
}

/* ---- jumping ---- */

const char *error_type_text(int type, int nr)
{
    static char text[32];
    const char *word = type == 'W' || type == 'w'                ? "Warning"
                       : type == 'E' || type == 'e' || nr > 0 ? "  Error"
                                                               : "";
    if (nr > 0)
        std::snprintf(text, sizeof text, "%s %3d", word, nr);
    else
        std::snprintf(text, sizeof text, "%s", word);
    return text;
}

static int error_counts(const ErrorEntry *e) { return e->valid || error_none_valid; }

// Moves error_current count entries on in direction (+1 / -1), stopping at
// the last one that counts.
static void error_step(int direction, long count)
{
    while (count-- > 0) {
        ErrorEntry *p = error_current;
        int idx = error_index;
        for (;;) {
            ErrorEntry *q = direction > 0 ? p->next : p->prev;
            if (q == p)
                return;
            p = q;
            idx += direction;
            if (error_counts(p))
                break;
        }
        error_current = p;
        error_index = idx;
    }
}

void error_jump(int direction, long n)
{
    if (!error_count || !error_current) {
        msg_error(em_no_errorfile);
        return;
    }
    if (direction)
        error_step(direction, n);
    else if (n > 0) {
        if (n > error_count)
            n = error_count;
        error_current = error_first;
        error_index = 1;
        while (error_index < n) {
            error_current = error_current->next;
            error_index++;
        }
    }
    ErrorEntry *e = error_current;
    if (e->buffer && !buffer_edit_alternate(e->buffer, 1, 1))
        return;
    if (e->line > 0) {
        LineNumber last = current_buffer->line_count;
        current_window->cursor.line = e->line < last ? (LineNumber)e->line : last;
    }
    current_window->cursor.col = e->col > 0 ? e->col - 1 : 0;
    cursor_clamp();
    current_window->wanted_col_stale = 1;
    msg_showf("(%d of %d) %s%s: %s", error_index, error_count, e->deleted ? "(line deleted) " : "",
              error_type_text(e->type, e->nr), e->message);
}

void error_list_show()
{
    if (!error_count) {
        msg_error(em_no_errorfile);
        return;
    }
    char line[IO_BUFFER_SIZE];
    int i = 1;
    for (ErrorEntry *e = error_first; e && !interrupted; e = e->next == e ? nullptr : e->next, i++) {
        std::snprintf(line, sizeof line, "%2d line %3ld col %2d %s: %s", i, e->line, e->col,
                      error_type_text(e->type, e->nr), e->message);
        msg_put_char('\n');
        msg_put_text(line);
        platform_break_check();
    }
}

void error_lines_adjust(int32_t first, int32_t last, long amount)
{
    if (!current_buffer)
        return;
    int32_t number = current_buffer->buffer_number;
    for (ErrorEntry *e = error_first; e; e = e->next == e ? nullptr : e->next) {
        if (e->buffer != number || e->line < first || e->line > last)
            continue;
        if (amount == (long)MARK_LINES_DELETED)
            e->deleted = 1;
        else
            e->line += amount;
    }
}
