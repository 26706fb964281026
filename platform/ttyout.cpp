// Translation of the "ntconsole" protocol into ANSI sequences (see ttyout.h).
#include "platform/ttyout.h"

#include <cstdio>

#include "platform/ntproto.h"

// Code points every terminal draws two cells wide (East Asian Wide and
// Fullwidth blocks that Shift JIS reaches).
static const uint32_t wide_ranges[][2] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

int tty_utf8_cells(uint32_t cp, int *ambiguous)
{
    *ambiguous = 0;
    if (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) // ASCII, half-width kana
        return 1;
    for (auto &r : wide_ranges)
        if (cp >= r[0] && cp <= r[1])
            return 2;
    *ambiguous = 1;  // any other non-ASCII came from a two-byte character
    return 2;
}

void tty_out_init(TtyOut *t, int rows, int cols, char encoding)
{
    *t = TtyOut{};
    t->encoding = encoding;
    tty_out_resize(t, rows, cols);
}

void tty_out_resize(TtyOut *t, int rows, int cols)
{
    t->rows = rows < 1 ? 1 : rows;
    t->cols = cols < 1 ? 1 : cols;
    t->top = 0;
    t->bottom = t->rows - 1;
    if (t->row >= t->rows)
        t->row = t->rows - 1;
    if (t->col > t->cols)
        t->col = t->cols;
}

static void put_cup(TtyOut *t, std::string &out)
{
    int col = t->col < t->cols ? t->col : t->cols - 1;
    char b[32];
    std::snprintf(b, sizeof b, "\x1b[%d;%dH", t->row + 1, col + 1);
    out += b;
}

// Line feed: next row at column 0; at the region's bottom the terminal scrolls.
static void line_feed(TtyOut *t, std::string &out)
{
    out += "\r\n";
    t->col = 0;
    if (t->row != t->bottom && t->row < t->rows - 1)
        t->row++;
}

std::string tty_sgr(int attr)
{
    attr &= 0xFF;
    if (attr == 0)
        return "\x1b[0m";
    auto ansi = [](int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
    int fg = attr & 15, bg = attr >> 4;
    char b[32];
    std::snprintf(b, sizeof b, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + ansi(fg),
                  (bg & 8 ? 100 : 40) + ansi(bg));
    return b;
}

// Writes one character of the given bytes and cells at the cursor.
static void put_char(TtyOut *t, const uint8_t *p, int len, int cells, int ambiguous,
                     std::string &out)
{
    if (t->col + cells > t->cols && t->col > 0)
        line_feed(t, out);
    if (ambiguous && t->col + 1 < t->cols) {
        t->col++;                  // blank the second cell first
        put_cup(t, out);
        out += ' ';
        t->col--;
        put_cup(t, out);
    }
    out.append((const char *)p, len);
    t->col += cells;
    if (t->col > t->cols)
        t->col = t->cols;
    if (ambiguous && t->col < t->cols)
        put_cup(t, out);
}

static void put_substitute(TtyOut *t, std::string &out)
{
    static const uint8_t q = '?';
    put_char(t, &q, 1, 1, 0, out);
}

// Length of the UTF-8 sequence led by c, 0 when c cannot lead one.
static int utf8_length(uint8_t c)
{
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

// Decodes one non-ASCII character at p. Returns the bytes it takes, 0 when
// incomplete, -1 when invalid (one substitute for the lead byte).
static int text_char(TtyOut *t, const uint8_t *p, int n, std::string &out)
{
    uint8_t c = p[0];
    int len = 0, cells = 2, ambiguous = 0;
    if (t->encoding == 'E') {
        if (c == 0x8E) { len = 2; cells = 1; }
        else if (c == 0x8F) len = 3;
        else if (c >= 0xA1 && c <= 0xFE) len = 2;
        else return -1;
        for (int i = 1; i < len; i++)
            if (i < n && (p[i] < 0xA1 || p[i] == 0xFF))
                return -1;
    } else if (t->encoding == 'S') {
        if (c >= 0xA1 && c <= 0xDF) { len = 1; cells = 1; }
        else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            len = 2;
            if (n > 1 && (p[1] < 0x40 || p[1] == 0x7F || p[1] > 0xFC))
                return -1;
        } else return -1;
    } else {
        len = utf8_length(c);
        if (len == 0)
            return -1;
        for (int i = 1; i < len && i < n; i++)
            if ((p[i] & 0xC0) != 0x80)
                return -1;
        if (n >= len) {
            uint32_t cp = c & (0x3F >> (len - 1));
            for (int i = 1; i < len; i++)
                cp = (cp << 6) | (p[i] & 0x3F);
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
                || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;        // overlong or surrogate
            if (cp <= 0x9F) {     // a C1 control: one substitute for all of it
                put_substitute(t, out);
                return len;
            }
            cells = tty_utf8_cells(cp, &ambiguous);
        }
    }
    if (n < len)
        return 0;
    put_char(t, p, len, cells, ambiguous, out);
    return len;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void do_sequence(TtyOut *t, const NtSeq &s, std::string &out)
{
    char b[48];
    int n = s.p1 == NT_NONE ? 1 : clamp(s.p1, 1, t->rows);
    switch (s.final) {
    case 'H':
        t->row = clamp(s.p1, 1, t->rows) - 1;
        t->col = clamp(s.p2, 1, t->cols) - 1;
        put_cup(t, out);
        break;
    case 'm':
        t->attr = s.p1 == NT_NONE ? 0 : s.p1 & 0xFF;
        out += tty_sgr(t->attr);
        break;
    case 'L': case 'M':
        std::snprintf(b, sizeof b, "\x1b[%d%c", n, s.final);
        out += b;
        put_cup(t, out);
        break;
    case 'S': {
        int top = clamp(s.p1, 0, t->rows - 1), bottom = clamp(s.p2, 0, t->rows - 1);
        if (top >= bottom)
            break;                 // not a region the terminal would take
        t->top = top;
        t->bottom = bottom;
        std::snprintf(b, sizeof b, "\x1b[%d;%dr", top + 1, bottom + 1);
        out += b;
        put_cup(t, out);           // setting a region homes the cursor
        break;
    }
    case 'J':
        if (t->attr != 0)
            out += "\x1b[0m";
        out += "\x1b[H\x1b[2J";
        if (t->attr != 0)
            out += tty_sgr(t->attr);
        t->row = t->col = 0;
        break;
    case 'K': out += "\x1b[K"; break;
    case 'v': out += "\x1b[?25l"; break;
    case 'V': out += "\x1b[?25h"; break;
    }
}

// ESC in the 'J' display encoding: the shift sequences pass through.
// Returns the bytes taken, 0 when incomplete, -1 when not a shift sequence.
static int jis_shift(TtyOut *t, const uint8_t *p, int n, std::string &out)
{
    if (n < 3)
        return (n == 2 && p[1] != '$' && p[1] != '(') ? -1 : 0;
    if (p[1] == '$' && (p[2] == '@' || p[2] == 'B'))
        t->jis_kanji = 1;
    else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J' || p[2] == 'I'))
        t->jis_kanji = 0;
    else
        return -1;
    out.append((const char *)p, 3);
    return 3;
}

// Handles the element at p; returns the bytes taken, 0 when incomplete.
static int one_element(TtyOut *t, const uint8_t *p, int n, std::string &out)
{
    uint8_t c = p[0];
    if (c == 0x1B) {
        NtSeq s;
        int k = nt_parse(p, n, &s);
        if (k > 0) { do_sequence(t, s, out); return k; }
        if (k < 0 && t->encoding == 'J')
            k = jis_shift(t, p, n, out);
        if (k == 0)
            return 0;
        if (k < 0)
            put_substitute(t, out);  // the ESC; the rest is text
        return k < 0 ? 1 : k;
    }
    if (c == '\n') { line_feed(t, out); return 1; }
    if (c == '\r') { out += '\r'; t->col = 0; return 1; }
    if (c == 7) {
        if (!t->visual_bell) { out += '\a'; return 1; }
        out += "\x1b[?5h";
        if (t->flash_pause)
            t->flash_pause(out);
        out += "\x1b[?5l";
        return 1;
    }
    if (c == 8) {
        t->col = t->col > 0 ? (t->col < t->cols ? t->col : t->cols) - 1 : 0;
        put_cup(t, out);
        return 1;
    }
    if (c < 0x20 || c == 0x7F) { put_substitute(t, out); return 1; }
    if (t->encoding == 'J' && t->jis_kanji) {
        if (n < 2)
            return 0;
        if (p[1] < 0x21 || p[1] > 0x7E) { put_substitute(t, out); return 1; }
        put_char(t, p, 2, 2, 0, out);
        return 2;
    }
    if (c < 0x80) {
        if (t->col >= t->cols)
            line_feed(t, out);
        out += (char)c;
        t->col++;
        return 1;
    }
    if (t->encoding == 'J') { put_substitute(t, out); return 1; }
    int k = text_char(t, p, n, out);
    if (k < 0) { put_substitute(t, out); return 1; }
    return k;
}

void tty_out(TtyOut *t, const uint8_t *bytes, int n, std::string &out)
{
    // Finish the held bytes first, taking new input one byte at a time.
    int used = 0;
    while (t->hold_len > 0) {
        int k = one_element(t, t->hold, t->hold_len, out);
        if (k == 0 && t->hold_len == TTY_HOLD_MAX) {
            put_substitute(t, out);          // cannot grow: give up on it
            k = 1;
        }
        if (k == 0) {
            if (used == n)
                return;                      // still incomplete
            t->hold[t->hold_len++] = bytes[used++];
            continue;
        }
        t->hold_len -= k;
        for (int i = 0; i < t->hold_len; i++)
            t->hold[i] = t->hold[i + k];
    }
    const uint8_t *p = bytes + used;
    int left = n - used;
    while (left > 0) {
        int k = one_element(t, p, left, out);
        if (k == 0) {
            for (int i = 0; i < left && i < TTY_HOLD_MAX; i++)
                t->hold[i] = p[i];
            t->hold_len = left < TTY_HOLD_MAX ? left : TTY_HOLD_MAX;
            return;
        }
        p += k;
        left -= k;
    }
}

void tty_out_reset(TtyOut *t, std::string &out)
{
    out += "\x1b[r\x1b[0m\x1b[?25h";
    t->top = 0;
    t->bottom = t->rows - 1;
    t->attr = 0;
    put_cup(t, out);
}

void tty_out_region_reset(TtyOut *t, std::string &out)
{
    out += "\x1b[r";
    t->top = 0;
    t->bottom = t->rows - 1;
    put_cup(t, out);
}
