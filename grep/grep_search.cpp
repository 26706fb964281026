// Searching one file: the reader, the window of lines, the expression chain
// and the output format.
//
// Reader: one read buffer (64 KiB, halved on allocation failure down to
// 2048 bytes) shared by every file. Lines end at LF or NUL; a CR just before
// the LF is dropped; the last line needs no LF. UTF-16 input is turned into
// internal bytes chunk by chunk before lines are cut, so its line ends are
// found like any other; every other encoding is converted line by line, the
// JIS shift state carried from line to line. With the raw-byte prefilter on,
// the lines of the read buffer before the first one holding the literal are
// only counted (reader_skip).
//
// Window: `win` holds before_lines + max(after_lines, window_lines) slots;
// win[before_lines] is the current line. A slot with line_number 0 is empty
// (before the first line, after the last). Advancing takes the first slot,
// shifts the others left and refills the taken one at the end.
//
// Invariants: 1. every slot text is NUL-terminated in the internal encoding;
// 2. last_printed only grows within a file, so overlapping contexts print
// each line once and in order.
#include "grep/grep.h"
#include "efs/efs.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "pattern/regexp.h"
#include "platform/memory.h"
#include "platform/sysinfo.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct LineSlot {
    int line_number; // 0: empty
    int length;
    int capacity;
    char *text;
};

struct Reader {
    int fd;                 // -1 when none; 0 standard input
    char letter;            // encoding of the open file
    unsigned char *raw;     // read buffer
    size_t raw_size;
    char *conv;             // UTF-16 input converted to internal bytes
    const unsigned char *pos;
    size_t left;            // bytes left at pos
    int eof;
    int error;
    int jis_mode;
    ConversionCarry ucarry; // UTF-16 stream state
    char *line;             // the raw line being assembled
    size_t line_len, line_cap;
};

static Reader rd = {-1, 'S', nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, {}, nullptr, 0, 0};
static LineSlot **win;
static int win_size;
static char *joined;
static size_t joined_cap;

void grep_close_current()
{
    if (rd.fd > 0)
        efs_close(rd.fd);
    rd.fd = -1;
}

static void reader_alloc()
{
    if (rd.raw)
        return;
    for (size_t size = 65536; size >= 2048; size /= 2) {
        rd.raw = (unsigned char *)alloc_memory(size, 0);
        if (rd.raw) {
            rd.raw_size = size;
            return;
        }
    }
    grep_out_of_memory();
}

// Reads the next chunk; UTF-16 is converted at once. 0 at end of file or
// on a read error (rd.error set).
static int reader_fill()
{
    if (rd.eof)
        return 0;
    long n = efs_read(rd.fd, rd.raw, (long)rd.raw_size);
    if (n < 0) {
        rd.error = 1;
        rd.eof = 1;
        return 0;
    }
    int unicode = std::toupper((unsigned char)rd.letter) == 'U';
    if (n == 0) {
        rd.eof = 1;
        if (unicode && rd.ucarry.pending_count) {
            int got = kanji_flush(rd.conv, (int)kanji_dst_size(rd.raw_size), &rd.ucarry, 'U');
            if (got > 0) {
                rd.pos = (const unsigned char *)rd.conv;
                rd.left = (size_t)got;
                return 1;
            }
        }
        return 0;
    }
    if (unicode) {
        if (!rd.conv)
            rd.conv = (char *)grep_alloc(kanji_dst_size(rd.raw_size));
        int got = unicode_to_internal((const char *)rd.raw, (int)n, rd.conv,
                                      (int)kanji_dst_size(rd.raw_size), &rd.ucarry);
        rd.pos = (const unsigned char *)rd.conv;
        rd.left = got > 0 ? (size_t)got : 0;
    } else {
        rd.pos = rd.raw;
        rd.left = (size_t)n;
    }
    return 1;
}

// Opens name (null: standard input), reads the first chunk and settles the
// encoding. 0 when the file cannot be opened.
static int reader_open(const char *name)
{
    reader_alloc();
    rd.fd = name ? efs_open(name, EFS_O_RDONLY, 0) : 0;
    if (rd.fd < 0)
        return 0;
    rd.eof = rd.error = 0;
    rd.jis_mode = JIS_ASCII;
    rd.ucarry = ConversionCarry{};
    rd.left = 0;
    rd.letter = grep_opt.kanji_codes[0];
    long n = efs_read(rd.fd, rd.raw, (long)rd.raw_size);
    if (n < 0) {
        rd.error = rd.eof = 1;
        return 1;
    }
    if (std::isupper((unsigned char)rd.letter))
        kanji_detect(&rd.letter, rd.raw, (int)n);
    if (n == 0) {
        rd.eof = 1;
        return 1;
    }
    if (std::toupper((unsigned char)rd.letter) == 'U') {
        if (!rd.conv)
            rd.conv = (char *)grep_alloc(kanji_dst_size(rd.raw_size));
        int got = unicode_to_internal((const char *)rd.raw, (int)n, rd.conv,
                                      (int)kanji_dst_size(rd.raw_size), &rd.ucarry);
        rd.pos = (const unsigned char *)rd.conv;
        rd.left = got > 0 ? (size_t)got : 0;
    } else {
        rd.pos = rd.raw;
        rd.left = (size_t)n;
    }
    return 1;
}

static void line_add(const unsigned char *p, size_t n)
{
    if (rd.line_len + n + 1 > rd.line_cap) {
        size_t cap = rd.line_cap ? rd.line_cap : 256;
        while (cap < rd.line_len + n + 1)
            cap *= 2;
        rd.line = (char *)grep_realloc(rd.line, cap);
        rd.line_cap = cap;
    }
    std::memcpy(rd.line + rd.line_len, p, n);
    rd.line_len += n;
}

/* ---- the raw-byte prefilter ---- */

// When the search can only select a line that holds the expression's literal
// (one expression, no context, no inversion, exact case), a raw line of a
// Shift JIS or EUC-JP file without the literal's bytes in that encoding, and
// without ESC (which may start a JIS shift), cannot match: it is not
// converted and stands as an empty line that is never printed. Every byte of
// the literal is then ASCII other than '?' (the mark of an unconvertible
// byte) or part of a double-byte character, whose only source is the same
// pair (Shift JIS) or its EUC-JP pair.
static char raw_literal[256];
static int raw_literal_len; // 0: every line is converted

static void prefilter_setup()
{
    raw_literal_len = 0;
    char letter = (char)std::toupper((unsigned char)rd.letter);
    if (grep_node_count != 1 || grep_nodes[0].or_next || grep_nodes[0].and_next || grep_opt.invert ||
        grep_opt.join_window || grep_opt.window_lines != 1 || grep_opt.before_lines != 0 ||
        grep_opt.after_lines > 1 || grep_opt.ignore_case || grep_opt.ignore_japanese_case ||
        kanji_settings.kana_conv || (letter != 'S' && letter != 'E'))
        return;
    int len = 0;
    const unsigned char *lit = (const unsigned char *)re_literal(grep_nodes[0].program, &len);
    if (!lit || len <= 0 || len > (int)sizeof raw_literal / 2)
        return;
    int n = 0;
    for (int i = 0; i < len; i++) {
        int c = lit[i];
        if (c < 0x80 && c != '?' && c != 0x1B && c != '\n' && c != 0) {
            raw_literal[n++] = (char)c;
        } else if (mb_is_lead(c) && i + 1 < len && mb_is_trail(lit[i + 1])) {
            int e = letter == 'E' ? sjis_to_euc(c, lit[i + 1]) : (c << 8) | lit[i + 1];
            if (letter == 'E' && ((e >> 8) < 0xA1 || (e >> 8) > 0xFE || (e & 0xFF) < 0xA1 || (e & 0xFF) > 0xFE))
                return;
            raw_literal[n++] = (char)(e >> 8);
            raw_literal[n++] = (char)e;
            i++;
        } else {
            return; // half-width katakana or a byte of its own: no prefilter
        }
    }
    raw_literal_len = n;
}


// Line ends (LF or NUL) in p[0..n), eight bytes at a time.
static long count_line_ends(const unsigned char *p, size_t n)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, lf = 0x0A0A0A0A0A0A0A0Aull;
    long count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        uint64_t x = w ^ lf; // a zero byte of w or of x is a line end
        uint64_t zw = ~(((w & low7) + low7) | w | low7), zx = ~(((x & low7) + low7) | x | low7);
        count += (long)((((zw >> 7) + (zx >> 7)) * 0x0101010101010101ull) >> 56); // bytes summed
    }
    for (; i < n; i++)
        count += p[i] == '\n' || p[i] == 0;
    return count;
}

// The first place of the raw literal in p[0..n), or null.
static const unsigned char *find_raw_literal(const unsigned char *p, size_t n)
{
    size_t len = (size_t)raw_literal_len;
    const unsigned char *end = p + n;
    while ((size_t)(end - p) >= len) {
        p = (const unsigned char *)std::memchr(p, (unsigned char)raw_literal[0], (size_t)(end - p) - len + 1);
        if (!p)
            return nullptr;
        if (std::memcmp(p, raw_literal, len) == 0)
            return p;
        p++;
    }
    return nullptr;
}

// Whether the raw line may match (see above).
static int raw_line_may_match(const char *line, size_t len)
{
    if (std::memchr(line, 0x1B, len) || rd.jis_mode != JIS_ASCII)
        return 1;
    return find_raw_literal((const unsigned char *)line, len) != nullptr;
}

// With the prefilter on, passes over the whole lines of the read buffer
// that cannot match (no literal, no ESC, no open JIS shift) without
// assembling them; answers how many. The line that may match, or one cut by
// the buffer's end, is left for reader_line, so a literal split between two
// reads is seen in the assembled line. The prefilter keeps the window at one
// line, so the lines passed over are never printed.
static long reader_skip()
{
    long skipped = 0;
    for (;;) {
        if (rd.left == 0 && !reader_fill())
            return skipped;
        if (rd.jis_mode != JIS_ASCII)
            return skipped;
        const unsigned char *p = rd.pos, *end = p + rd.left;
        const unsigned char *stop = find_raw_literal(p, rd.left);
        if (const void *esc = std::memchr(p, 0x1B, (size_t)((stop ? stop : end) - p)))
            stop = (const unsigned char *)esc;
        if (!stop)
            stop = end;
        const unsigned char *cut = stop;
        while (cut > p && cut[-1] != '\n' && cut[-1] != 0)
            cut--;
        skipped += count_line_ends(p, (size_t)(cut - p));
        rd.left -= (size_t)(cut - p);
        rd.pos = cut;
        if (stop < end || rd.left > 0)
            return skipped;
    }
}


// Reads the next line into slot (converted, numbered number). 0 at end of
// file or after a read error.
static int reader_line(LineSlot *slot, int number)
{
    if (raw_literal_len)
        number += reader_skip();
    rd.line_len = 0;
    int got_any = 0;
    for (;;) {
        if (rd.left == 0 && !reader_fill()) {
            if (rd.error || !got_any)
                return 0;
            break;
        }
        got_any = 1;
        const unsigned char *stop = rd.pos + rd.left;
        const unsigned char *end = (const unsigned char *)std::memchr(rd.pos, '\n', rd.left);
        if (!end)
            end = stop;
        if (const void *nul = std::memchr(rd.pos, 0, (size_t)(end - rd.pos)))
            end = (const unsigned char *)nul;
        line_add(rd.pos, (size_t)(end - rd.pos));
        if (end < stop) {
            int lf = *end == '\n';
            rd.left -= (size_t)(end + 1 - rd.pos);
            rd.pos = end + 1;
            if (lf && rd.line_len > 0 && rd.line[rd.line_len - 1] == '\r')
                rd.line_len--;
            break;
        }
        rd.left = 0;
    }
    char letter = std::toupper((unsigned char)rd.letter) == 'U' ? 'S' : rd.letter;
    if (rd.line_len > KANJI_CONVERT_MAX) {
        rd.error = 1; // reported as a read error of the file: the line is not cut silently
        return 0;
    }
    int need = (int)kanji_dst_size(rd.line_len) + 1;
    if (raw_literal_len && !raw_line_may_match(rd.line, rd.line_len))
        need = 1; // stands as an empty line
    if (slot->capacity < need) {
        slot->text = (char *)grep_realloc(slot->text, need);
        slot->capacity = need;
    }
    int n = need == 1 ? 0
                      : kanji_to_internal(rd.line, (int)rd.line_len, slot->text, need - 1, nullptr, letter,
                                          &rd.jis_mode);
    if (n < 0)
        n = 0;
    slot->text[n] = 0;
    slot->length = n;
    slot->line_number = number;
    return 1;
}

// Reads every line of name for -f.
int grep_read_lines(const char *name, void (*fn)(void *ctx, const char *line, int len), void *ctx)
{
    if (!reader_open(name))
        return 0;
    LineSlot slot = {0, 0, 0, nullptr};
    while (reader_line(&slot, 1))
        fn(ctx, slot.text, slot.length);
    int ok = !rd.error;
    std::free(slot.text);
    grep_close_current();
    return ok;
}

void grep_window_init()
{
    int ahead = grep_opt.after_lines > grep_opt.window_lines ? grep_opt.after_lines : grep_opt.window_lines;
    win_size = grep_opt.before_lines + ahead;
    win = (LineSlot **)grep_alloc((size_t)win_size * sizeof *win);
    for (int i = 0; i < win_size; i++) {
        win[i] = (LineSlot *)grep_alloc(sizeof(LineSlot));
        *win[i] = LineSlot{0, 0, 0, nullptr};
    }
}

/* ---- matching ---- */

static int is_ideographic_space(const char *p)
{
    return (unsigned char)p[0] == 0x81 && (unsigned char)p[1] == 0x40;
}

// Room for n bytes and the NUL in `joined`.
static void joined_reserve(size_t n)
{
    if (n + 1 > joined_cap) {
        size_t cap = joined_cap ? joined_cap : 256;
        while (cap < n + 1)
            cap *= 2;
        joined = (char *)grep_realloc(joined, cap);
        joined_cap = cap;
    }
}

// Joins the window lines for -J into `joined`: leading blanks of the later
// lines and trailing blanks of all are dropped (blanks: space, tab and the
// ideographic space); lines are separated by one space unless both sides of
// the seam are two-byte characters. *current_len: bytes of the current line.
static void join_window(size_t *current_len)
{
    size_t len = 0;
    int prev_double = 0;
    *current_len = 0;
    for (int i = 0; i < grep_opt.window_lines; i++) {
        LineSlot *s = win[grep_opt.before_lines + i];
        if (!s->line_number)
            break;
        const char *p = s->text, *e = s->text + s->length;
        if (i > 0)
            while (p < e && (*p == ' ' || *p == '\t' || (e - p >= 2 && is_ideographic_space(p))))
                p += (*p == ' ' || *p == '\t') ? 1 : 2;
        // Trailing blanks: walk by characters so a trail byte is never taken for a lead.
        const char *last_end = p;
        int last_double = 0;
        for (const char *q = p; q < e;) {
            int n = mb_is_lead((unsigned char)*q) && q + 1 < e ? 2 : 1;
            int blank = n == 1 ? (*q == ' ' || *q == '\t') : is_ideographic_space(q);
            q += n;
            if (!blank) {
                last_end = q;
                last_double = n == 2;
            }
        }
        int first_double = p < last_end && mb_is_lead((unsigned char)*p) && p + 1 < last_end;
        int sep = i > 0 && !(prev_double && first_double);
        size_t part = (size_t)(last_end - p);
        joined_reserve(len + (size_t)sep + part);
        if (sep)
            joined[len++] = ' ';
        std::memcpy(joined + len, p, part);
        len += part;
        if (i == 0)
            *current_len = len;
        prev_double = last_double;
    }
    joined_reserve(len);
    joined[len] = 0;
}

struct MatchState {
    int current_matched;
    int joined_ready;
    size_t current_len;
};

static int node_holds(ExpressionNode *node, MatchState *ms)
{
    if (grep_opt.join_window) {
        if (!ms->joined_ready) {
            join_window(&ms->current_len);
            ms->joined_ready = 1;
        }
        if (!re_exec(node->program, joined, 1))
            return 0;
        size_t at = (size_t)(node->program->start[0] - joined);
        if (at == 0 || at < ms->current_len)
            ms->current_matched = 1;
        return 1;
    }
    for (int i = 0; i < grep_opt.window_lines; i++) {
        LineSlot *s = win[grep_opt.before_lines + i];
        if (!s->line_number)
            break;
        if (re_exec(node->program, s->text, 1)) {
            if (i == 0)
                ms->current_matched = 1;
            return 1;
        }
    }
    return 0;
}

// The chain from node i: a failing node is replaced by its alternative
// chain; a holding one passes on to its next condition.
static int chain_holds(int i, MatchState *ms)
{
    if (grep_node_count == 0) // an -f file without expressions: nothing matches
        return 0;
    for (;;) {
        ExpressionNode *node = &grep_nodes[i];
        if (!node_holds(node, ms)) {
            if (!node->or_next)
                return 0;
            if (!node->and_next) { // the alternative decides alone
                i = node->or_next;
                continue;
            }
            if (!chain_holds(node->or_next, ms))
                return 0;
        }
        if (!node->and_next)
            return 1;
        i = node->and_next;
    }
}

/* ---- output ---- */

// A name that ends in, or contains, ":digits:" could be taken for a line
// number, so it is printed in double quotes.
static int name_needs_quotes(const char *name)
{
    for (const char *p = std::strchr(name, ':'); p; p = std::strchr(p + 1, ':')) {
        const char *q = p + 1;
        if (!std::isdigit((unsigned char)*q))
            continue;
        while (std::isdigit((unsigned char)*q))
            q++;
        if (*q == 0 || *q == ':')
            return 1;
    }
    return 0;
}

static void print_name_prefix(const char *name)
{
    if (!grep_opt.several_files || !name)
        return;
    if (name_needs_quotes(name))
        std::printf("\"%s\":", name);
    else
        std::printf("%s:", name);
}

static void print_line(const char *name, LineSlot *s)
{
    print_name_prefix(name);
    if (grep_opt.line_numbers)
        std::printf("%d:", s->line_number);
    char display = grep_opt.kanji_codes[1];
    if (display == 'S') {
        // A console is written in wide characters: its code page may not be
        // the one of the text.
        if (!platform_console_write_sjis(s->text, s->length))
            std::fwrite(s->text, 1, (size_t)s->length, stdout);
    } else {
        int len = 0;
        char *out = kanji_from_internal(s->text, display, &len);
        if (!out)
            grep_out_of_memory();
        std::fwrite(out, 1, (size_t)len, stdout);
        std::free(out);
    }
    std::putchar('\n');
}

/* ---- one file ---- */

static int lines_read; // lines of the open file read so far

static void advance()
{
    LineSlot *taken = win[0];
    std::memmove(win, win + 1, (size_t)(win_size - 1) * sizeof *win);
    win[win_size - 1] = taken;
    taken->line_number = 0;
    if (!rd.error && reader_line(taken, lines_read + 1))
        lines_read = taken->line_number;
}

int grep_search_file(const char *name)
{
    if (!reader_open(name)) {
        if (!grep_opt.quiet && !grep_opt.using_dirs)
            std::fprintf(stderr, "file open error <%s>.\n", name);
        return 0;
    }
    re_ignore_case = grep_opt.ignore_case;
    re_loose_japanese = grep_opt.ignore_japanese_case;
    prefilter_setup();
    int before = grep_opt.before_lines;
    for (int i = 0; i < win_size; i++)
        win[i]->line_number = 0;
    lines_read = 0;
    for (int i = before; i < win_size; i++) {
        if (!reader_line(win[i], lines_read + 1))
            break;
        lines_read = win[i]->line_number;
    }

    int count = 0, last_printed = 0, selected_any = 0;
    int span = (before == 0 && grep_opt.after_lines == 1) ? grep_opt.window_lines
                                                        : before + grep_opt.after_lines;
    if (span > win_size)
        span = win_size;
    while (win[before]->line_number && !rd.error) {
        MatchState ms = {0, 0, 0};
        int chain = chain_holds(0, &ms);
        int selected = (chain && ms.current_matched) ? !grep_opt.invert
                                                     : (grep_opt.invert && !ms.current_matched);
        if (selected) {
            selected_any = 1;
            if (grep_opt.files_only) {
                if (!grep_opt.suppress)
                    std::printf("%s\n", name ? name : "(standard input)");
                break;
            }
            if (grep_opt.suppress)
                break;
            count++;
            if (!grep_opt.count_only) {
                for (int i = 0; i < span; i++) {
                    LineSlot *s = win[i];
                    if (s->line_number && s->line_number > last_printed) {
                        print_line(name, s);
                        last_printed = s->line_number;
                    }
                }
            }
        }
        advance();
    }
    int failed = rd.error;
    raw_literal_len = 0; // -f files and the next file start without it
    grep_close_current();
    if (failed) {
        grep_error("file read error.\n");
        return selected_any;
    }
    if (grep_opt.count_only) {
        print_name_prefix(name);
        std::printf("%d\n", count);
    }
    return selected_any;
}
