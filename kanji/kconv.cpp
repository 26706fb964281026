// Encoding detection and conversion to and from the internal code.
//
// Input conversion is a loop of steps over the bytes of a chunk. A step
// converts one character and returns the bytes it consumed, or 0 when the
// character continues beyond the chunk (only while more input may follow).
// Those bytes wait in ConversionCarry.pending and are completed first on the
// next call, through a small buffer holding the pending bytes and the head of
// the new chunk.
//
// Code page 932 (T and U) is built in (kanji/cp932_table.cpp): the answers of
// platform/cp932.h turned into two tables under the round-trip rule, checked
// against the system on each target by a test. Another code page chosen with
// kanji_set_codepage is built from the system when chosen, by its own lead
// bytes:
//   1. to_ucs[c] is kept only when from_ucs of that unit gives a character
//      whose unit is the same again (no best fit, one meaning per unit);
//   2. from_ucs[u] is kept only when to_ucs of the result is u;
//   3. only the Shift JIS repertoire counts: bytes 0x00-0x7F and 0xA1-0xDF,
//      and pairs of a lead byte and a second byte 0x40-0x7E, 0x80-0xFC
//      (another code page: bytes that convert alone, and pairs of one of its
//      lead bytes with a second byte from 0x40; its bytes 0x01-0x7F must be
//      ASCII, or the code page is refused).
// Code page 932 is thus the same on both targets; another one agrees
// wherever the two systems agree on a round trip.
//
// Invariants:
//   1. A character that cannot be converted becomes "?" and is counted.
//   2. A byte that cannot continue a sequence is never consumed with it: it
//      is converted on its own.
//   3. No input or output is read or written out of bounds; no text is read
//      past its NUL.
#include "kanji/kconv.h"

#include <cstdlib>
#include <cstring>

#include "kanji/cp932_int.h"
#include "kanji/mbyte.h"
#include "platform/cp932.h"
#include "platform/memory.h"

KanjiOptions kanji_settings = {0, 0, 'S'};

// ---- Code-page tables ----

// Characters that count in code page cp (raw: the system's answers).
static int in_repertoire(const Cp932Tables *t, const uint16_t *raw_to, int code)
{
    if (t->codepage == 932) {
        if (code < 0x100) return code < 0x80 || (code >= 0xA1 && code <= 0xDF);
        return mb_is_lead(code >> 8) && mb_is_trail(code & 0xFF);
    }
    if (code < 0x100) return !t->lead[code] && raw_to[code] != CP932_NONE;
    return t->lead[code >> 8] && (code & 0xFF) >= 0x40 && raw_to[code] != CP932_NONE;
}

// Lead bytes of a code page other than 932: bytes that mean nothing alone
// but begin pairs that convert.
static void find_lead_bytes(Cp932Tables *t, const uint16_t *raw_to)
{
    for (int b = 0; b < 256; b++) {
        if (t->codepage == 932) {
            t->lead[b] = (uint8_t)mb_is_lead(b);
            continue;
        }
        t->lead[b] = 0;
        if (b < 0x81 || raw_to[b] != CP932_NONE) continue;
        for (int trail = 0x40; trail <= 0xFF && !t->lead[b]; trail++)
            t->lead[b] = raw_to[(b << 8) | trail] != CP932_NONE;
    }
}

// ASCII must mean ASCII: the editor's commands and file formats rely on it.
static int ascii_compatible(const uint16_t *raw_to, const uint16_t *raw_from)
{
    for (int b = 1; b < 0x80; b++)
        if (raw_to[b] != b || raw_from[b] != b) return 0;
    return 1;
}

// Builds t for code page cp under the round-trip rule; 0 when the system has
// no such code page (t is then all CP932_NONE).
static int build_tables(Cp932Tables *t, int cp)
{
    memset(t, 0xFF, sizeof t->to_ucs + sizeof t->from_ucs);
    t->codepage = cp;
    // The system's raw answers are needed only while the tables are built.
    uint16_t *raw_to = (uint16_t *)alloc_memory(2 * 0x10000 * sizeof(uint16_t), 1);
    if (!raw_to) return 0; // no memory: no character converts (each one counted)
    uint16_t *raw_from = raw_to + 0x10000;
    int ok = codepage_system_tables(cp, raw_to, raw_from);
    if (ok && cp != 932) ok = ascii_compatible(raw_to, raw_from);
    find_lead_bytes(t, raw_to);
    for (int c = 0; ok && c < 0x10000; c++) {
        int u = raw_to[c];
        if (u == CP932_NONE || !in_repertoire(t, raw_to, c)) continue;
        int back = raw_from[u];
        if (back != CP932_NONE && in_repertoire(t, raw_to, back) && raw_to[back] == u) t->to_ucs[c] = (uint16_t)u;
    }
    for (int u = 0; ok && u < 0x10000; u++) {
        int c = raw_from[u];
        if (c != CP932_NONE && in_repertoire(t, raw_to, c) && raw_to[c] == u) t->from_ucs[u] = (uint16_t)c;
    }
    free(raw_to);
    return ok;
}

int kanji_system_tables(int cp, uint16_t *to_ucs, uint16_t *from_ucs)
{
    Cp932Tables *t = (Cp932Tables *)malloc(sizeof *t);
    if (!t) return 0;
    int ok = build_tables(t, cp);
    memcpy(to_ucs, t->to_ucs, sizeof t->to_ucs);
    memcpy(from_ucs, t->from_ucs, sizeof t->from_ucs);
    free(t);
    return ok;
}

// The tables of a code page other than 932 while one is selected.
static Cp932Tables *other_tables;

static const Cp932Tables *tables()
{
    return other_tables ? other_tables : &cp932_builtin;
}

int kanji_set_codepage(int cp)
{
    if (cp == 932) {
        free(other_tables);
        other_tables = nullptr;
        return 1;
    }
    if (other_tables && other_tables->codepage == cp) return 1;
    if (cp <= 0 || cp > 65535) return 0;
    Cp932Tables *t = (Cp932Tables *)alloc_memory(sizeof *t, 1);
    if (!t) return 0;
    if (!build_tables(t, cp)) {
        free(t);
        return 0;
    }
    free(other_tables);
    other_tables = t;
    return 1;
}

int kanji_codepage()
{
    return tables()->codepage;
}

int kanji_char_to_ucs(int code)
{
    if (code < 0 || code > 0xFFFF) return -1;
    int u = tables()->to_ucs[code];
    return u == CP932_NONE ? -1 : u;
}

int kanji_ucs_to_char(int unit)
{
    if (unit < 0 || unit > 0xFFFF) return -1;
    int c = tables()->from_ucs[unit];
    return c == CP932_NONE ? -1 : c;
}

// ---- Input conversion state ----

struct Conv {
    const uint8_t *p, *end;   // input still to convert
    uint8_t *out, *out_end;   // output
    const uint16_t *from_ucs; // T and U
    int final;                // no input follows end
    int mode;                 // JIS_* shift state
    int esc_ok;               // escape sequences are interpreted
    int kana_conv;
    int letter;
    int at_start;             // the stream's first character is next
    int big_endian;
    int bom_found;
    int bad;
    int overflow;
};

static inline void put1(Conv *c, int b)
{
    if (c->out < c->out_end) *c->out++ = (uint8_t)b;
    else c->overflow = 1;
}

static inline void put2(Conv *c, int code)
{
    if (c->out_end - c->out >= 2) {
        c->out[0] = (uint8_t)(code >> 8);
        c->out[1] = (uint8_t)code;
        c->out += 2;
    } else {
        c->overflow = 1;
    }
}

// One character that cannot be converted: "?", counted; consumes n bytes.
static inline int bad(Conv *c, int n)
{
    c->bad++;
    put1(c, '?');
    return n;
}

static inline int avail(const Conv *c)
{
    return (int)(c->end - c->p);
}

static inline int is_cont(int b)
{
    return b >= 0x80 && b <= 0xBF;
}

static inline int kana_takes_mark(int b)
{
    return b == 0xB3 || (b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE);
}

// Half-width katakana b, its full width when kana_conv; mark is the following
// sound mark (0xDE, 0xDF) or 0. Returns 1 when the mark was taken.
static int put_kana(Conv *c, int b, int mark)
{
    if (!c->kana_conv) {
        put1(c, b);
        return 0;
    }
    char f, s;
    int used = half_kana_to_full(b, mark, &f, &s);
    if (s == 0) put1(c, (uint8_t)f);
    else put2(c, ((uint8_t)f << 8) | (uint8_t)s);
    return used;
}

static void put_unit(Conv *c, int u)
{
    int code = c->from_ucs[u];
    if (code == CP932_NONE) bad(c, 0);
    else if (code < 0x100) put1(c, code);
    else put2(c, code);
}

// ---- Steps (consumed bytes; 0 = continues beyond the chunk) ----

struct EscapeSeq {
    char text[3];
    int mode;
};
static const EscapeSeq escapes[] = {
    {"(B", JIS_ASCII}, {"(H", JIS_ASCII}, {"(J", JIS_ASCII},
    {"(I", JIS_KANA}, {"$@", JIS_KANJI}, {"$B", JIS_KANJI},
};

static int step_escape(Conv *c)
{
    const uint8_t *p = c->p;
    int n = avail(c);
    for (const EscapeSeq &e : escapes) {
        if (n >= 3 && p[1] == (uint8_t)e.text[0] && p[2] == (uint8_t)e.text[1]) {
            c->mode = e.mode;
            return 3;
        }
    }
    int prefix = n < 3 && (n == 1 || p[1] == '(' || p[1] == '$');
    if (prefix && !c->final && c->letter == 'J') return 0;
    put1(c, 0x1B); // not a shift: the escape stays text
    return 1;
}

// A byte < 0x80, with the JIS shift state.
static int step_ascii(Conv *c)
{
    const uint8_t *p = c->p;
    int b = p[0];
    if (b == 0x1B && c->esc_ok) return step_escape(c);
    if (c->mode != JIS_ASCII && (b == 0 || b == '\n' || b == '\r')) {
        c->mode = JIS_ASCII; // a line end leaves any shift
        put1(c, b);
        return 1;
    }
    if (c->mode == JIS_KANJI && b > 0x20 && b < 0x7F) {
        if (avail(c) < 2) return c->final ? bad(c, 1) : 0;
        if (p[1] <= 0x20 || p[1] >= 0x7F) return bad(c, 1);
        put2(c, jis_to_sjis(b, p[1]));
        return 2;
    }
    if (c->mode == JIS_KANA && b > 0x20 && b < 0x7F) {
        if (b >= 0x60) return bad(c, 1); // would be a lead byte
        int kana = b | 0x80;
        if (c->kana_conv && kana_takes_mark(kana) && avail(c) < 2 && !c->final) return 0;
        int mark = (avail(c) >= 2 && (p[1] == 0x5E || p[1] == 0x5F)) ? (p[1] | 0x80) : 0;
        return 1 + put_kana(c, kana, mark);
    }
    put1(c, b);
    return 1;
}

// Shift JIS high byte (also high bytes in J text).
static int step_sjis(Conv *c)
{
    const uint8_t *p = c->p;
    int b = p[0];
    if (mb_is_lead(b)) {
        if (avail(c) < 2) return c->final ? bad(c, 1) : 0;
        if (!mb_is_trail(p[1])) return bad(c, 1);
        put2(c, (b << 8) | p[1]);
        return 2;
    }
    if (mb_is_half_kana(b)) {
        if (c->kana_conv && kana_takes_mark(b) && avail(c) < 2 && !c->final) return 0;
        int mark = avail(c) >= 2 && (p[1] == 0xDE || p[1] == 0xDF) ? p[1] : 0;
        return 1 + put_kana(c, b, mark);
    }
    put1(c, b); // 0x80, 0xA0, 0xFD-0xFF stand for themselves
    return 1;
}

static inline int is_euc_byte(int b)
{
    return b >= 0xA1 && b <= 0xFE;
}

static int step_euc_kana(Conv *c)
{
    const uint8_t *p = c->p;
    int n = avail(c);
    if (n < 2) return c->final ? bad(c, 1) : 0;
    int k = p[1];
    if (k < 0xA1 || k > 0xDF) return bad(c, 1);
    if (c->kana_conv && kana_takes_mark(k) && !c->final && (n == 2 || (n == 3 && p[2] == 0x8E))) return 0;
    int mark = (n >= 4 && p[2] == 0x8E && (p[3] == 0xDE || p[3] == 0xDF)) ? p[3] : 0;
    return 2 + 2 * put_kana(c, k, mark);
}

static int step_euc(Conv *c)
{
    const uint8_t *p = c->p;
    int b = p[0], n = avail(c);
    if (is_euc_byte(b)) {
        if (n < 2) return c->final ? bad(c, 1) : 0;
        if (!is_euc_byte(p[1])) return bad(c, 1);
        put2(c, euc_to_sjis(b, p[1]));
        return 2;
    }
    if (b == 0x8E) return step_euc_kana(c);
    if (b == 0x8F) { // JIS X 0212: no internal form
        if (n < 3 && !c->final && (n == 1 || is_euc_byte(p[1]))) return 0;
        if (n >= 3 && is_euc_byte(p[1]) && is_euc_byte(p[2])) return bad(c, 3);
        return bad(c, 1);
    }
    if (b == 0x80 || b == 0xA0 || b == 0xFF) {
        put1(c, b);
        return 1;
    }
    return bad(c, 1); // would be a Shift JIS lead byte
}

// Bytes of a UTF-8 sequence from its lead; 0 for a byte that cannot lead.
static inline int utf8_length(int b)
{
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xF8 && b <= 0xFB) return 5;
    if (b >= 0xFC && b <= 0xFD) return 6;
    return 0;
}

static int step_utf8(Conv *c)
{
    const uint8_t *p = c->p;
    int len = utf8_length(p[0]), n = avail(c);
    if (len == 0) return bad(c, 1); // stray continuation, overlong lead, FE, FF
    int have = 1;
    while (have < len && have < n && is_cont(p[have])) have++;
    if (have < len) {
        if (have == n && !c->final) return 0;
        return bad(c, have); // cut sequence: its bytes are one character
    }
    if (len > 3) return bad(c, len); // outside the BMP
    int u = len == 2 ? ((p[0] & 0x1F) << 6) | (p[1] & 0x3F)
                     : ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if ((len == 3 && u < 0x800) || (u >= 0xD800 && u <= 0xDFFF)) return bad(c, len);
    if (u == 0xFEFF && c->at_start) {
        c->bom_found = 1;
        return len;
    }
    put_unit(c, u);
    return len;
}

static int step_utf16(Conv *c)
{
    const uint8_t *p = c->p;
    int n = avail(c);
    if (n < 2) return c->final ? bad(c, 1) : 0;
    if (c->at_start) {
        if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)) {
            c->big_endian = p[0] == 0xFE;
            c->bom_found = 1;
            return 2;
        }
        c->big_endian = 0;
    }
    int u = c->big_endian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
    if (u >= 0xDC00 && u <= 0xDFFF) return bad(c, 2);
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (n < 4) return c->final ? bad(c, n >= 2 ? 2 : n) : 0;
        int v = c->big_endian ? (p[2] << 8) | p[3] : p[2] | (p[3] << 8);
        return bad(c, (v >= 0xDC00 && v <= 0xDFFF) ? 4 : 2);
    }
    put_unit(c, u);
    return 2;
}

static int step(Conv *c)
{
    int b = c->p[0];
    if (c->letter == 'U') return step_utf16(c);
    if (b < 0x80) return step_ascii(c);
    switch (c->letter) {
    case 'E': return step_euc(c);
    case 'T': return step_utf8(c);
    default: return step_sjis(c); // S and J
    }
}

// ---- The chunk driver ----

// Converts c->p .. c->end; stops early when a step needs more input, leaving
// c->p at that character. Returns 0 on overflow.
static int run(Conv *c)
{
    while (c->p < c->end) {
        int b = c->p[0];
        if (b < 0x80 && b != 0x1B && c->mode == JIS_ASCII && c->letter != 'U') {
            if (c->out >= c->out_end) return 0;
            *c->out++ = (uint8_t)b; // plain ASCII, the common case
            c->p++;
            c->at_start = 0;
            continue;
        }
        int k = step(c);
        if (c->overflow) return 0;
        if (k == 0) break;
        c->p += k;
        c->at_start = 0;
    }
    return 1;
}

static char upper_letter(char letter)
{
    return (letter >= 'a' && letter <= 'z') ? (char)(letter - 0x20) : letter;
}

static int known_letter(char letter)
{
    return letter == 'E' || letter == 'J' || letter == 'S' || letter == 'T' || letter == 'U';
}

static void conv_init(Conv *c, char letter, const KanjiOptions *opts, const ConversionCarry *carry, char *dst, int dst_size)
{
    memset(c, 0, sizeof *c);
    if (!opts) opts = &kanji_settings;
    c->letter = letter;
    c->out = (uint8_t *)dst;
    c->out_end = (uint8_t *)dst + (dst_size > 0 ? dst_size : 0);
    c->kana_conv = opts->kana_conv;
    c->esc_ok = letter == 'J' || !opts->jis_escapes_only;
    if (letter == 'T' || letter == 'U') c->from_ucs = tables()->from_ucs;
    c->at_start = carry ? !carry->started : 1;
    c->mode = carry ? carry->mode : JIS_ASCII;
    c->big_endian = carry ? carry->big_endian : 0;
    c->final = carry == nullptr;
}

static void conv_commit(const Conv *c, ConversionCarry *carry)
{
    if (!carry) return;
    carry->mode = c->mode;
    carry->big_endian = c->big_endian;
    carry->bad_count += c->bad;
    if (c->bom_found) carry->bom_found = 1;
    if (!c->at_start) carry->started = 1;
}

// Completes the pending bytes of *pc with the head of src. Advances *src and
// *len past the bytes used; a still incomplete rest goes back to *pc.
// Returns 0 on overflow.
static int complete_pending(Conv *c, ConversionCarry *pc, const uint8_t **src, int *len)
{
    uint8_t tmp[CARRY_MAX + 16]; // 16 bytes complete any sequence
    int n = pc->pending_count;
    int m = *len < 16 ? *len : 16;
    memcpy(tmp, pc->pending, n);
    memcpy(tmp + n, *src, m);
    c->p = tmp;
    c->end = tmp + n + m;
    int final = c->final;
    while (c->p < tmp + n) {
        int k = step(c);
        if (c->overflow) return 0;
        if (k == 0 && m < *len) { // cannot happen (16 bytes complete any sequence); never lose input
            c->final = 1;
            continue;
        }
        if (k == 0) { // still incomplete, so all of src is in tmp
            pc->pending_count = (int)(c->end - c->p);
            memmove(pc->pending, c->p, pc->pending_count);
            *src += m;
            *len -= m;
            return 1;
        }
        c->p += k;
        c->at_start = 0;
    }
    c->final = final;
    int used = (int)(c->p - (tmp + n));
    pc->pending_count = 0;
    *src += used;
    *len -= used;
    return 1;
}

int kanji_ascii_same(const char *text, size_t len)
{
    return mb_ascii_only(text, len) && !memchr(text, 0x1B, len);
}

int kanji_to_internal(const char *src, int len, char *dst, int dst_size, ConversionCarry *carry,
                      char letter, int *mode, const KanjiOptions *opts)
{
    letter = upper_letter(letter);
    if (len < 0) len = 0;
    if (!known_letter(letter)) {
        if (len > dst_size) return -1;
        memcpy(dst, src, len);
        return len;
    }
    ConversionCarry work = carry ? *carry : ConversionCarry{};
    Conv c;
    conv_init(&c, letter, opts, carry, dst, dst_size);
    if (mode) c.mode = *mode;
    const uint8_t *s = (const uint8_t *)src;
    if (carry && work.pending_count > 0 && !complete_pending(&c, &work, &s, &len)) return -1;
    if (work.pending_count == 0) {
        c.p = s;
        c.end = s + len;
        if (!run(&c)) return -1;
        int rest = (int)(c.end - c.p);
        if (rest > CARRY_MAX) return -1; // cannot happen: no sequence is that long
        memcpy(work.pending, c.p, rest);
        work.pending_count = rest;
    }
    conv_commit(&c, &work);
    if (carry) *carry = work;
    if (mode) *mode = c.mode;
    return (int)(c.out - (uint8_t *)dst);
}

int kanji_flush(char *dst, int dst_size, ConversionCarry *carry, char letter, const KanjiOptions *opts)
{
    if (!carry || carry->pending_count == 0) return 0;
    letter = upper_letter(letter);
    if (!known_letter(letter)) {
        if (carry->pending_count > dst_size) return -1;
        memcpy(dst, carry->pending, carry->pending_count);
        int n = carry->pending_count;
        carry->pending_count = 0;
        return n;
    }
    ConversionCarry work = *carry;
    Conv c;
    conv_init(&c, letter, opts, carry, dst, dst_size);
    c.final = 1;
    c.p = work.pending;
    c.end = work.pending + work.pending_count;
    if (!run(&c)) return -1;
    work.pending_count = 0;
    conv_commit(&c, &work);
    *carry = work;
    return (int)(c.out - (uint8_t *)dst);
}

int unicode_to_internal(const char *src, int len, char *dst, int dst_size, ConversionCarry *carry)
{
    return kanji_to_internal(src, len, dst, dst_size, carry, 'U', nullptr, nullptr);
}

// ---- Output conversion ----

// Writer that only counts when out is null.
struct Out {
    uint8_t *out;
    int len;
    int bad;
};

static inline void emit(Out *o, int b)
{
    if (o->out) o->out[o->len] = (uint8_t)b;
    o->len++;
}

static void emit_text(Out *o, const char *s)
{
    while (*s) emit(o, (uint8_t)*s++);
}

static void emit_bad(Out *o, char letter)
{
    o->bad++;
    emit(o, '?');
    if (letter == 'U') emit(o, 0);
}

// Internal character at t (len 1 or 2) as its UTF-16 unit, or -1.
static int unit_of(const uint8_t *t, int len)
{
    int code = len == 2 ? (t[0] << 8) | t[1] : t[0];
    int u = tables()->to_ucs[code];
    return u == CP932_NONE ? -1 : u;
}

static void emit_utf8(Out *o, int u)
{
    if (u < 0x80) {
        emit(o, u);
    } else if (u < 0x800) {
        emit(o, 0xC0 | (u >> 6));
        emit(o, 0x80 | (u & 0x3F));
    } else {
        emit(o, 0xE0 | (u >> 12));
        emit(o, 0x80 | ((u >> 6) & 0x3F));
        emit(o, 0x80 | (u & 0x3F));
    }
}

// Length of the character at t: 2 for a lead byte with a valid second byte.
static inline int char_len(const uint8_t *t)
{
    return (mb_is_lead(t[0]) && mb_is_trail(t[1])) ? 2 : 1;
}

// The same by the lead bytes of the code page of the T and U conversions.
static inline int codepage_char_len(const uint8_t *t)
{
    return tables()->lead[t[0]] && t[1] >= 0x40 ? 2 : 1;
}

static void from_euc(Out *o, const uint8_t *t)
{
    while (*t) {
        int b = t[0], n = char_len(t);
        if (n == 2 && b < 0xF0) {
            int e = sjis_to_euc(b, t[1]);
            emit(o, e >> 8);
            emit(o, e & 0xFF);
        } else if (mb_is_half_kana(b)) {
            emit(o, 0x8E);
            emit(o, b);
        } else if (b < 0x80 || b == 0x80 || b == 0xA0 || b == 0xFF) {
            emit(o, b);
        } else {
            emit_bad(o, 'E'); // user-defined area, lone lead byte, 0xFD, 0xFE
        }
        t += n;
    }
}

static void from_jis(Out *o, const uint8_t *t)
{
    int state = JIS_ASCII;
    while (*t) {
        int b = t[0], n = char_len(t);
        if (n == 2 && b < 0xF0) {
            emit_text(o, jis_shift(&state, JIS_KANJI, 'J'));
            int j = sjis_to_jis(b, t[1]);
            emit(o, j >> 8);
            emit(o, j & 0xFF);
        } else if (mb_is_half_kana(b)) {
            emit_text(o, jis_shift(&state, JIS_KANA, 'J'));
            emit(o, b & 0x7F);
        } else {
            emit_text(o, jis_shift(&state, JIS_ASCII, 'J'));
            if (b < 0x80) emit(o, b);
            else emit_bad(o, 'J');
        }
        t += n;
    }
    emit_text(o, jis_shift(&state, JIS_ASCII, 'J'));
}

static void from_unicode(Out *o, const uint8_t *t, char letter)
{
    while (*t) {
        int n = codepage_char_len(t);
        int u = unit_of(t, n);
        t += n;
        if (u < 0) {
            emit_bad(o, letter);
        } else if (letter == 'T') {
            emit_utf8(o, u);
        } else {
            emit(o, u & 0xFF);
            emit(o, u >> 8);
        }
    }
}

static void from_internal(Out *o, const uint8_t *t, char letter)
{
    switch (letter) {
    case 'E': from_euc(o, t); break;
    case 'J': from_jis(o, t); break;
    case 'T':
    case 'U': from_unicode(o, t, letter); break;
    default:
        while (*t) emit(o, *t++);
        break;
    }
}

char *kanji_from_internal(const char *text, char letter, int *out_len, int *bad_count)
{
    letter = upper_letter(letter);
    Out count = {nullptr, 0, 0};
    from_internal(&count, (const uint8_t *)text, letter);
    int term = letter == 'U' ? 2 : 1;
    char *result = (char *)alloc_memory((size_t)count.len + term, 1);
    if (!result) return nullptr;
    Out o = {(uint8_t *)result, 0, 0};
    from_internal(&o, (const uint8_t *)text, letter);
    result[o.len] = 0;
    if (term == 2) result[o.len + 1] = 0;
    if (out_len) *out_len = o.len;
    if (bad_count) *bad_count += o.bad;
    return result;
}

const char *jis_shift(int *state, int mode, char letter)
{
    static const char *const sequences[] = {"\033(B", "\033$B", "\033(I"};
    if (upper_letter(letter) != 'J' || *state == mode || mode < 0 || mode > 2) return "";
    *state = mode;
    return sequences[mode];
}

int char_to_unicode(char *first, char *second, int len)
{
    uint8_t t[2] = {(uint8_t)*first, (uint8_t)(len == 2 ? *second : 0)};
    int u = len == 2 && tables()->lead[t[0]] && t[1] >= 0x40 ? unit_of(t, 2)
            : len == 1                                        ? unit_of(t, 1)
                                                              : -1;
    int ok = u >= 0;
    if (!ok) u = '?';
    *first = (char)(u & 0xFF);
    *second = (char)(u >> 8);
    return ok;
}

int char_code_double(int first, int second, char letter)
{
    first &= 0xFF;
    second &= 0xFF;
    switch (upper_letter(letter)) {
    case 'E': return sjis_to_euc(first, second);
    case 'J': return sjis_to_jis(first, second);
    case 'T':
    case 'U': return kanji_char_to_ucs((first << 8) | second);
    default: return (first << 8) | second;
    }
}

int char_code_single(int byte, char letter)
{
    byte &= 0xFF;
    switch (upper_letter(letter)) {
    case 'E': return 0x8E00 | byte;
    case 'J': return byte & 0x7F;
    case 'T':
    case 'U': return kanji_char_to_ucs(byte);
    default: return byte;
    }
}

// ---- Detection ----

static inline int in_range(int b, int lo, int hi)
{
    return b >= lo && b <= hi;
}

static inline int is_sjis_lead_byte(int b)
{
    return in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC);
}

// Bytes that an EUC or Shift JIS reading would also accept as a pair.
static int plausible_pair(int a, int b)
{
    if (is_euc_byte(a) && is_euc_byte(b)) return 1;
    if (a == 0x8E && in_range(b, 0xA1, 0xDF)) return 1;
    if ((in_range(a, 0x81, 0x9F) || in_range(a, 0xE0, 0xEF)) && (in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFC)))
        return 1;
    return in_range(a, 0xA1, 0xDF);
}

static int valid_pair(int a, int b)
{
    if (is_euc_byte(a) && is_euc_byte(b)) return 1;
    if (a == 0x8E && in_range(b, 0xA1, 0xDF)) return 1;
    return is_sjis_lead_byte(a) && mb_is_trail(b);
}

// UTF-8 pass: the points of sequences that no other reading explains; sets
// *candidate to 'T' when a sequence names a character of code page 932.
static int utf8_points(const uint8_t *d, int count, char *candidate)
{
    int points = 0;
    for (int i = 0; i < count;) {
        int b = d[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        int need = in_range(b, 0xC0, 0xDF) ? 1 : in_range(b, 0xE0, 0xEF) ? 2 : in_range(b, 0xF0, 0xF7) ? 3
                 : in_range(b, 0xF8, 0xFB) ? 4 : in_range(b, 0xFC, 0xFD) ? 5 : 0;
        if (need == 0) return 0;
        if (i + need >= count) break; // cut by the end of the chunk
        for (int k = 1; k <= need; k++)
            if (!is_cont(d[i + k])) return 0;
        if (need <= 2) {
            int u = need == 1 ? ((b & 0x1F) << 6) | (d[i + 1] & 0x3F)
                              : ((b & 0x0F) << 12) | ((d[i + 1] & 0x3F) << 6) | (d[i + 2] & 0x3F);
            int code = tables()->from_ucs[u];
            int overlong = u < (need == 1 ? 0x80 : 0x800); // ASCII in disguise: not UTF-8 text
            if (code != CP932_NONE && !overlong) *candidate = 'T';
            if (!plausible_pair(d[i + need - 1], d[i + need])) points++;
        }
        i += need + 1;
    }
    return points;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF;
// a sequence may be cut only by the end of the sample. Answers 1 when the
// whole sample reads so and holds a multi-byte sequence that EUC-JP does not
// explain as well: one of 3 or 4 bytes, a Latin-1 letter (lead 0xC2-0xC3),
// or 2 bytes that are not both 0xA1-0xFE. Real
// EUC-JP and Shift JIS text almost never passes (their hiragana and katakana
// begin with bytes that UTF-8 uses only for continuations), so a short file
// of UTF-8 prose is not left to the statistics below; two kanji in EUC-JP
// that happen to read as two 2-byte sequences still are.
static int strict_utf8(const uint8_t *d, int count)
{
    int multi = 0;
    for (int i = 0; i < count;) {
        int b = d[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        int need, lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (in_range(b, 0xC2, 0xDF)) need = 1;
        else if (in_range(b, 0xE0, 0xEF)) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;       // overlong
            else if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (in_range(b, 0xF0, 0xF4)) {
            need = 3;
            if (b == 0xF0) lo = 0x90;       // overlong
            else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else
            return 0;
        for (int k = 1; k <= need; k++) {
            if (i + k >= count) return multi; // cut by the end of the sample
            int c = d[i + k];
            if (k == 1 ? !in_range(c, lo, hi) : !is_cont(c)) return 0;
        }
        if (need > 1 || b <= 0xC3 || !is_euc_byte(d[i + 1])) multi = 1;
        i += need + 1;
    }
    return multi;
}

static inline int stray_high(int b)
{
    return is_cont(b) || b >= 0xF0;
}

struct Scores {
    int sjis, euc, utf8;
    char candidate;
};

// At a control byte: the two bytes before it.
static void score_line_end(Scores *s, const uint8_t *d, int i)
{
    int x = d[i - 2], y = d[i - 1];
    if (x == 0x81 && in_range(y, 0x41, 0x49)) {
        s->candidate = 'S';
        s->sjis += 100;
    } else if (x == 0xA1 && in_range(y, 0xA2, 0xAA)) {
        s->candidate = 'E';
        s->euc += 100;
    } else if (x == 0x82 && y >= 0xA0) {
        s->sjis += 40;
    } else if (x == 0xA4 && y >= 0xA0) {
        s->euc += 40;
    } else if (!valid_pair(x, y)) {
        if (i >= 3 && in_range(d[i - 3], 0xE0, 0xEF) && is_cont(x) && is_cont(y)) {
            s->candidate = 'T';
            s->utf8 += 30;
        } else if (in_range(x, 0xC0, 0xDF) && is_cont(y)) {
            s->candidate = 'T';
            s->utf8 += 10;
        }
    }
}

// Escape at i: 'J' as candidate for a JIS shift (or at once with
// jis_escapes_only, returned), with the 3 bytes skipped through *i.
static char score_escape(Scores *s, const uint8_t *d, int count, int *i, int decide)
{
    if (*i + 2 >= count) return 0;
    int a = d[*i + 1], b = d[*i + 2];
    int shift = (a == '$' && (b == 'B' || b == '@')) || (a == '(' && (b == 'B' || b == 'J'));
    int kana = (a == '(' || a == ')') && b == 'I';
    if (!shift && !kana) return 0;
    if (shift && decide) return 'J';
    s->candidate = 'J';
    *i += 2;
    return 0;
}

static char detect(char fallback, const uint8_t *d, int count, const KanjiOptions *opts);

char kanji_detect(char *letter, const unsigned char *data, int count, const KanjiOptions *opts)
{
    char fallback = upper_letter(letter && *letter ? *letter : 'S');
    if (!opts) opts = &kanji_settings;
    char found = detect(fallback, data, count < 0 ? 0 : count, opts);
    if (letter) *letter = found;
    return found;
}

static char detect(char fallback, const uint8_t *d, int count, const KanjiOptions *opts)
{
    if (fallback == 'U') fallback = 'S';
    if (count >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) return 'U';
    if (count >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) return 'T';
    if (strict_utf8(d, count)) return 'T';
    Scores s = {0, 0, 0, 0};
    s.utf8 = utf8_points(d, count, &s.candidate);
    if (s.utf8 >= 2) return 'T';
    int decide = opts->jis_escapes_only;
    int skip = 0, in_double = 0, first = 0, kana_count = 0;
    for (int i = 0; i < count; i++) {
        int b = d[i];
        if (b == 0x1B) {
            in_double = 0;
            skip = 0;
            kana_count = 0;
            if (score_escape(&s, d, count, &i, decide)) return 'J';
            continue;
        }
        if (b < 0x20) {
            in_double = 0;
            skip = 0;
            kana_count = 0;
            if (i >= 2) score_line_end(&s, d, i);
            continue;
        }
        if (i + 1 < count) {
            int n = d[i + 1];
            if ((b == 0x82 && n >= 0xA0) || (b == 0x83 && in_range(n, 0x40, 0x9F))) s.sjis++;
            if ((b == 0xA4 || b == 0xA5) && n >= 0xA0) s.euc++;
        }
        if (skip) {
            skip--;
            continue;
        }
        if (in_double) { // second byte of a double-byte character
            in_double = 0;
            if (in_range(first, 0xE0, 0xFC) && in_range(b, 0x40, 0xA0)) return 'S';
            if ((in_range(b, 0xFD, 0xFE) && is_euc_byte(first)) || (is_euc_byte(b) && in_range(first, 0xFD, 0xFE)))
                return 'E';
            if (b < 0x80) return 'S';
            if (b == 0x8E || in_range(b, 0xA1, 0xA6) || in_range(b, 0xE0, 0xFE)) s.euc++;
            continue;
        }
        if (b < 0x80) continue;
        if (in_range(b, 0xE0, 0xEF) && i + 3 < count && is_cont(d[i + 1]) && is_cont(d[i + 2]) &&
            !stray_high(d[i + 3]) && !(is_euc_byte(b) && is_euc_byte(d[i + 1]) && is_euc_byte(d[i + 2]))) {
            s.utf8++;
            skip = 2;
            kana_count = 0;
            continue;
        }
        if (in_range(b, 0xC0, 0xDF) && i + 2 < count && is_cont(d[i + 1]) && !stray_high(d[i + 2]) &&
            !(is_euc_byte(b) && is_euc_byte(d[i + 1]))) {
            s.utf8++;
            skip = 1;
            kana_count = 0;
            continue;
        }
        if (in_range(b, 0x81, 0x9F) && b != 0x8E) return 'S';
        if (in_range(b, 0xFD, 0xFE)) return 'E';
        if (b == 0x8E) {
            if (i + 1 >= count) continue;
            if (!in_range(d[i + 1], 0xA1, 0xDF)) return 'S';
            i++;
            if (++kana_count == 2) s.euc += 100;
            continue;
        }
        kana_count = 0;
        in_double = 1;
        first = b;
    }
    if (s.candidate) return s.candidate;
    if (s.sjis >= s.utf8 || s.euc >= s.utf8) {
        if (s.sjis > s.euc) return 'S';
        if (s.euc > s.sjis) return 'E';
        return fallback;
    }
    return 'T';
}

// ---- File names ----

// Windows names: "//c/..." becomes "c:/...", doubled backslashes (except at
// the start) become one, and with the drive form found backslashes go.
// Second bytes of double-byte characters are never taken as backslashes.
static void normalise_name(char *name)
{
#if defined(KOB_WINDOWS)
    unsigned char *s = (unsigned char *)name;
    int drive = 0;
    if (s[0] == '/' && s[1] == '/' && ((s[2] | 0x20) >= 'a' && (s[2] | 0x20) <= 'z') && s[3] == '/') {
        s[0] = s[2];
        s[1] = ':';
        memmove(s + 2, s + 3, strlen((char *)s + 3) + 1);
        drive = 1;
    }
    unsigned char *r = s, *w = s;
    while (*r) {
        int n = mb_char_len((const char *)r);
        if (n == 1 && *r == '\\' && (drive || (r > s && r[1] == '\\'))) {
            r++;
            continue;
        }
        for (int k = 0; k < n; k++) *w++ = *r++;
    }
    *w = 0;
#else
    (void)name; // '/' names: nothing to normalise
#endif
}

// Converts name from one code to the other into buf; 1 when it fits and
// converts back to itself.
static int convert_name(const char *name, char *buf, int to_system, const KanjiOptions *opts)
{
    if (!opts) opts = &kanji_settings;
    char system = upper_letter(opts->system_code ? opts->system_code : 'S');
    int len = (int)strlen(name);
    if (len >= KANJI_NAME_SIZE) return 0;
    if (system == 'S' || !known_letter(system) || system == 'U') {
        memcpy(buf, name, len + 1);
        return 1;
    }
    KanjiOptions plain = {0, opts->jis_escapes_only, system};
    char tmp[KANJI_NAME_SIZE * 2 + 2 * CARRY_MAX];
    if (to_system) {
        int bad = 0, n = 0;
        char *s = kanji_from_internal(name, system, &n, &bad);
        if (!s) return 0;
        int back = bad == 0 && n < KANJI_NAME_SIZE ? kanji_to_internal(s, n, tmp, sizeof tmp, nullptr, system, nullptr, &plain) : -1;
        int ok = back == len && memcmp(tmp, name, len) == 0;
        if (ok) memcpy(buf, s, n + 1);
        free(s);
        return ok;
    }
    ConversionCarry carry = {};
    int n = kanji_to_internal(name, len, tmp, sizeof tmp, &carry, system, nullptr, &plain);
    int m = n >= 0 ? kanji_flush(tmp + n, (int)sizeof tmp - n, &carry, system, &plain) : -1;
    if (m < 0 || n + m >= KANJI_NAME_SIZE || carry.bad_count != 0) return 0;
    tmp[n + m] = 0;
    int blen = 0;
    char *s = kanji_from_internal(tmp, system, &blen, nullptr);
    int ok = s && blen == len && memcmp(s, name, len) == 0;
    free(s);
    if (ok) memcpy(buf, tmp, n + m + 1);
    return ok;
}

const char *file_name_to_system(const char *name, const KanjiOptions *opts)
{
    static char buffers[2][KANJI_NAME_SIZE];
    static int next;
    char norm[KANJI_NAME_SIZE];
    if (!name || strlen(name) >= KANJI_NAME_SIZE) return nullptr;
    strcpy(norm, name);
    normalise_name(norm);
    char *buf = buffers[next];
    if (!convert_name(norm, buf, 1, opts)) return nullptr;
    next ^= 1;
    return buf;
}

const char *file_name_from_system(const char *name, const KanjiOptions *opts)
{
    static char buffers[2][KANJI_NAME_SIZE];
    static int next;
    if (!name) return nullptr;
    char *buf = buffers[next];
    if (!convert_name(name, buf, 0, opts)) return nullptr;
    normalise_name(buf);
    next ^= 1;
    return buf;
}
