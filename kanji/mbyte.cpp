// Character classes of the internal code: byte classes, display widths, word
// classes, line-breaking rules, case and kana change, folding comparison.
//
// Tables:
//   lead_byte_table      256 bytes, MB_SINGLE / MB_LEAD / MB_HALF_KANA.
//   jis_class_table      128 entries indexed by a 7-bit JIS byte: the class of
//                        a row byte, the class of a cell byte in row 0x21, the
//                        line-breaking and case flags, and the partner symbol.
//   half_kana_table      full-width Shift JIS form of each half-width katakana.
//   ascii_to_wide_table  full-width forms of ASCII symbols (folding only).
//
// Invariants:
//   1. Every byte is read as unsigned char.
//   2. A lead byte followed by NUL is never taken as a pair.
#include "kanji/mbyte.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// ---- Byte classes ----

static constexpr uint8_t lead_class_of(int b)
{
    if (b >= 0x81 && b <= 0x9F) return MB_LEAD;
    if (b >= 0xA1 && b <= 0xDF) return MB_HALF_KANA;
    if (b >= 0xE0 && b <= 0xFC) return MB_LEAD;
    return MB_SINGLE;
}

struct LeadTable {
    uint8_t v[256];
};

static constexpr LeadTable make_lead_table()
{
    LeadTable t{};
    for (int b = 0; b < 256; b++) t.v[b] = lead_class_of(b);
    return t;
}

static constexpr LeadTable lead_table_value = make_lead_table();
const uint8_t lead_byte_table[256] = {
#define R4(i) lead_table_value.v[i], lead_table_value.v[i + 1], lead_table_value.v[i + 2], lead_table_value.v[i + 3]
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
};

int mb_byte_role(const char *text, int n)
{
    const unsigned char *t = (const unsigned char *)text;
    int role = MB_ROLE_SINGLE;
    for (int i = 0; i < n; i++) {
        int c = t[i];
        if (c == 0) return MB_ROLE_SINGLE; // at or past the end: no character
        if (role == MB_ROLE_FIRST) role = MB_ROLE_SECOND;
        else role = mb_is_lead(c) ? MB_ROLE_FIRST : MB_ROLE_SINGLE;
    }
    return role;
}

int mb_byte_role_at(const char *start, const char *p)
{
    return mb_byte_role(start, (int)(p - start) + 1);
}

// ---- Whole-range validation ----

// Class masks of 64 bytes: bit j describes b[j].
struct ClassMasks {
    uint64_t lead, trail, kana;
};

#if defined(__SSE2__)
static uint64_t in_range16(__m128i x, int lo, int hi)
{
    __m128i off = _mm_sub_epi8(x, _mm_set1_epi8((char)lo));
    __m128i over = _mm_subs_epu8(off, _mm_set1_epi8((char)(hi - lo)));
    return (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()));
}

// Lead bytes 0x81-0x9F and 0xE0-0xFC are, with bit 5 flipped, the one range
// 0xA1-0xDC; second bytes are 0x40-0xFC but 0x7F. The katakana mask is made
// only when asked for.
static ClassMasks class_masks(const unsigned char *b, int kana)
{
    ClassMasks m = {0, 0, 0};
    const __m128i flip = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    for (int k = 0; k < 4; k++) {
        __m128i x = _mm_loadu_si128((const __m128i *)(b + 16 * k));
        m.lead |= in_range16(_mm_xor_si128(x, flip), 0xA1, 0xDC) << (16 * k);
        uint64_t not_del = (uint64_t)(uint32_t)(~_mm_movemask_epi8(_mm_cmpeq_epi8(x, del)) & 0xFFFF);
        m.trail |= (in_range16(x, 0x40, 0xFC) & not_del) << (16 * k);
        if (kana)
            m.kana |= in_range16(x, 0xA1, 0xDF) << (16 * k);
    }
    return m;
}
#else
static ClassMasks class_masks(const unsigned char *b, int)
{
    ClassMasks m = {0, 0, 0};
    for (int j = 0; j < 64; j++) {
        m.lead |= (uint64_t)(mb_is_lead(b[j]) != 0) << j;
        m.trail |= (uint64_t)(mb_is_trail(b[j]) != 0) << j;
        m.kana |= (uint64_t)(mb_is_half_kana(b[j]) != 0) << j;
    }
    return m;
}
#endif

// Lead bytes that start characters among the lead-class bytes `lead` of a
// block whose byte 0 is a second byte when `carry`: in each run of
// lead-class bytes the 1st, 3rd, 5th ... start characters. The subtraction
// turns runs starting on even bits into 1s and on odd bits into 0s; the xor
// with the odd bits then leaves every other bit of each run from its start.
static uint64_t starting_leads(uint64_t lead, uint64_t carry)
{
    const uint64_t odd = 0xAAAAAAAAAAAAAAAAull;
    uint64_t candidates = lead & ~carry;
    uint64_t code = (((candidates << 1) | odd) - candidates) ^ odd;
    return code & candidates;
}

// One 64-byte step of the check: the masks of the block, the lead byte
// carried from the block before (in and out), the faults found so far.
static inline void sjis_step(const ClassMasks &m, uint64_t kana_mask, uint64_t &carry, uint64_t &bad)
{
    uint64_t leads = starting_leads(m.lead, carry);
    uint64_t seconds = (leads << 1) | carry;
    bad |= (seconds & ~m.trail) | (m.kana & ~seconds & kana_mask);
    carry = leads >> 63;
}

// The check of mb_sjis_plain for a block of ASCII only.
static inline void sjis_ascii_step(const unsigned char *b, uint64_t &carry, uint64_t &bad)
{
    if (carry && !mb_is_trail(b[0]))
        bad = 1;
    carry = 0;
}

// The 64 bytes of p[0..len) from `at` on; the last block is copied to
// `tail` and padded with NULs (never second bytes).
static inline const unsigned char *sjis_block(const unsigned char *p, size_t at, size_t len, unsigned char *tail)
{
    if (len - at >= 64)
        return p + at;
    memset(tail, 0, 64);
    memcpy(tail, p + at, len - at);
    return tail;
}

static int sjis_plain_narrow(const char *bytes, size_t len, int kana_conv)
{
    const unsigned char *p = (const unsigned char *)bytes;
    uint64_t carry = 0, bad = 0, kana_mask = kana_conv ? ~0ull : 0;
    unsigned char tail[64];
    for (size_t at = 0; at < len; at += 64) {
        const unsigned char *b = sjis_block(p, at, len, tail);
        uint64_t w[8];
        memcpy(w, b, sizeof w);
        if (!((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ull))
            sjis_ascii_step(b, carry, bad);
        else
            sjis_step(class_masks(b, kana_conv), kana_mask, carry, bad);
    }
    return !bad && !carry;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Bit j of the result: byte j of x lies in lo..lo + span.
[[gnu::target("avx2")]] static inline uint64_t in_range32(__m256i x, __m256i lo, __m256i span)
{
    __m256i over = _mm256_subs_epu8(_mm256_sub_epi8(x, lo), span);
    return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(over, _mm256_setzero_si256()));
}

// The same check 32 bytes at a time, for processors that have the wider
// registers (chosen once at run time).
[[gnu::target("avx2")]] static int sjis_plain_wide(const char *bytes, size_t len, int kana_conv)
{
    const unsigned char *p = (const unsigned char *)bytes;
    uint64_t carry = 0, bad = 0, kana_mask = kana_conv ? ~0ull : 0;
    const __m256i flip = _mm256_set1_epi8(0x20), del = _mm256_set1_epi8(0x7F);
    const __m256i lead_lo = _mm256_set1_epi8((char)0xA1), lead_span = _mm256_set1_epi8(0xDC - 0xA1);
    const __m256i trail_lo = _mm256_set1_epi8(0x40), trail_span = _mm256_set1_epi8((char)(0xFC - 0x40));
    const __m256i kana_lo = _mm256_set1_epi8((char)0xA1), kana_span = _mm256_set1_epi8(0xDF - 0xA1);
    unsigned char tail[64];
    for (size_t at = 0; at < len; at += 64) {
        const unsigned char *b = sjis_block(p, at, len, tail);
        __m256i x0 = _mm256_loadu_si256((const __m256i *)b), x1 = _mm256_loadu_si256((const __m256i *)(b + 32));
        if (!_mm256_movemask_epi8(_mm256_or_si256(x0, x1))) {
            sjis_ascii_step(b, carry, bad);
            continue;
        }
        ClassMasks m;
        m.lead = in_range32(_mm256_xor_si256(x0, flip), lead_lo, lead_span) |
                 in_range32(_mm256_xor_si256(x1, flip), lead_lo, lead_span) << 32;
        uint64_t del_mask = (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, del)) |
                            (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, del)) << 32;
        m.trail = (in_range32(x0, trail_lo, trail_span) | in_range32(x1, trail_lo, trail_span) << 32) & ~del_mask;
        m.kana = kana_conv ? in_range32(x0, kana_lo, kana_span) | in_range32(x1, kana_lo, kana_span) << 32 : 0;
        sjis_step(m, kana_mask, carry, bad);
    }
    return !bad && !carry;
}

static int has_wide_registers()
{
    static const int wide = __builtin_cpu_supports("avx2") ? 1 : 0;
    return wide;
}
#endif

static int wide_allowed = 1;

void mb_sjis_plain_wide(int allow)
{
    wide_allowed = allow;
}

int mb_sjis_plain(const char *bytes, size_t len, int kana_conv)
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (wide_allowed && has_wide_registers())
        return sjis_plain_wide(bytes, len, kana_conv);
#endif
    return sjis_plain_narrow(bytes, len, kana_conv);
}

int mb_ascii_only(const char *bytes, size_t len)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, bytes + i, 8);
        any |= w;
    }
    for (; i < len; i++)
        any |= (unsigned char)bytes[i];
    return !(any & 0x8080808080808080ull);
}

// ---- Display widths ----

struct DisplayForms {
    char form[256][5];
};

static DisplayForms make_display_forms()
{
    static const char hex[] = "0123456789ABCDEF";
    DisplayForms d{};
    for (int c = 0; c < 256; c++) {
        char *f = d.form[c];
        if (c < 32 || c == 127) {
            f[0] = '^';
            f[1] = (char)(c == '\n' ? '@' : (c ^ 0x40));
        } else if (c < 128 || lead_byte_table[c] != MB_SINGLE) {
            f[0] = (char)c;
        } else {
            f[0] = '[';
            f[1] = hex[c >> 4];
            f[2] = hex[c & 15];
            f[3] = ']';
        }
    }
    return d;
}

const char *char_display_form(int c)
{
    static const DisplayForms forms = make_display_forms();
    return forms.form[c & 0xFF];
}

int char_cells(int c)
{
    c &= 0xFF;
    if (c < 32 || c == 127) return 2;
    if (c >= 128 && lead_byte_table[c] == MB_SINGLE) return 4;
    return 1;
}

int text_cells(const char *s)
{
    const unsigned char *u = (const unsigned char *)s;
    int n = 0;
    while (*u) {
        if (mb_is_lead(u[0]) && u[1] != 0) { // a double-byte character: 2 cells, whatever its second byte
            n += 2;
            u += 2;
        } else {
            n += char_cells(*u++);
        }
    }
    return n;
}

int char_cells_tab(int c, int col, int list, int tabstop)
{
    if ((c & 0xFF) != '\t') return char_cells(c);
    if (list) return 2;
    if (tabstop < 1) tabstop = 8;
    if (col < 0) col = 0;
    return tabstop - col % tabstop;
}

// ---- Word and file-name characters ----

static int is_ascii_alnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

static int is_ascii_punct(int c)
{
    return c > 32 && c < 127 && !is_ascii_alnum(c);
}

static int is_word_high(int c)
{
    return (c >= 128 && c <= 167) || (c >= 224 && c <= 235);
}

int is_word_char(int c)
{
    if ((unsigned)c >= 256) return 0;
    return is_ascii_alnum(c) || c == '_' || is_word_high(c) || lead_byte_table[c] != MB_SINGLE;
}

int is_file_name_char(int c)
{
    if ((unsigned)c >= 256) return 0;
    return is_ascii_alnum(c) || is_ascii_punct(c) || is_word_high(c);
}

// ---- Code points ----

int sjis_to_jis(int b1, int b2)
{
    b1 &= 0xFF;
    b2 &= 0xFF;
    int t = b2 >= 0x80 ? b2 - 1 : b2;
    int first = (2 * b1 - (b1 < 0xA0 ? 0xE1 : 0x161)) & 0xFF;
    if (t < 0x9E) return (first << 8) | ((t - 0x1F) & 0xFF);
    return (((first + 1) & 0xFF) << 8) | ((t - 0x7D) & 0xFF);
}

int jis_to_sjis(int j1, int j2)
{
    j1 &= 0xFF;
    j2 &= 0xFF;
    int t = j2 + ((j1 & 1) ? 0x1F : 0x7D);
    if (t > 0x7E) t++;
    int first = (((j1 - 0x21) >> 1) + 0x81) & 0xFF;
    if (j1 >= 0x5F) first = (first + 0x40) & 0xFF;
    return (first << 8) | (t & 0xFF);
}

int sjis_to_euc(int b1, int b2)
{
    return sjis_to_jis(b1, b2) | 0x8080;
}

int euc_to_sjis(int e1, int e2)
{
    return jis_to_sjis(e1 & 0x7F, e2 & 0x7F);
}

// ---- JIS class table ----

// Flag bits of jis_class_table entries.
enum {
    JF_NO_START = 0x01,       // row-0x21 symbol may not begin a line
    JF_KANA_NO_START = 0x02,  // small kana may not begin a line
    JF_ASCII_NO_START = 0x04,
    JF_NO_END = 0x08,         // row-0x21 symbol may not end a line
    JF_ASCII_NO_END = 0x10,
    JF_SENTENCE_END = 0x20,
    JF_LOWER_PARTNER = 0x40,
    JF_UPPER_PARTNER = 0x80
};

struct JisClass {
    int8_t row_class;   // class of a character with this row byte (6: see cell)
    uint8_t cell_class; // class of a row-0x21 symbol with this cell byte
    uint32_t flags;     // JF_* bits
    uint8_t partner;    // EUC cell byte of the partner symbol in row 0x21
};

// flags and partner for bytes 0x21..0x7E.
static constexpr uint8_t jis_flag_partner[94][2] = {
    {0x26, 0xa1}, {0x41, 0xa4}, {0x63, 0xa5}, {0x81, 0xa2}, {0xa3, 0xa3}, {0x40, 0xbe}, {0x03, 0xa7}, {0x11, 0xa8},
    {0x27, 0xa9}, {0x21, 0xaa}, {0x01, 0xab}, {0x05, 0xac}, {0x45, 0xae}, {0x8c, 0xad}, {0x00, 0xaf}, {0x00, 0xb0},
    {0x40, 0xb2}, {0x80, 0xb1}, {0x41, 0xb5}, {0x41, 0xb6}, {0x81, 0xb3}, {0x81, 0xb4}, {0x41, 0xb9}, {0x01, 0xb8},
    {0x81, 0xb7}, {0x05, 0xba}, {0x04, 0xbb}, {0x51, 0xdd}, {0x00, 0xbd}, {0x84, 0xa6}, {0x44, 0xc0}, {0x90, 0xbf},
    {0x00, 0xc1}, {0x80, 0xc3}, {0x42, 0xc2}, {0x41, 0xc5}, {0x81, 0xc4}, {0x48, 0xc7}, {0x81, 0xc6}, {0x48, 0xc9},
    {0x81, 0xc8}, {0x48, 0xd2}, {0x41, 0xd3}, {0x88, 0xd0}, {0x81, 0xd1}, {0x08, 0xce}, {0x01, 0xcf}, {0x48, 0xcc},
    {0x41, 0xcd}, {0x88, 0xca}, {0x81, 0xcb}, {0x08, 0xd4}, {0x01, 0xd5}, {0x48, 0xd8}, {0x41, 0xd9}, {0x88, 0xd6},
    {0x81, 0xd7}, {0x08, 0xda}, {0x11, 0xdb}, {0x40, 0xde}, {0x85, 0xbc}, {0x80, 0xdc}, {0x80, 0xf6}, {0x90, 0xf3},
    {0x40, 0xe2}, {0x80, 0xe1}, {0x42, 0xe5}, {0x40, 0xe6}, {0x82, 0xe3}, {0x80, 0xe4}, {0x02, 0xe7}, {0x00, 0xe8},
    {0x40, 0xea}, {0x80, 0xe9}, {0x41, 0xee}, {0x01, 0xec}, {0x01, 0xed}, {0x83, 0xeb}, {0x48, 0xf0}, {0x88, 0xef},
    {0x08, 0xf1}, {0x08, 0xf2}, {0x40, 0xe0}, {0x00, 0xf4}, {0x00, 0xf5}, {0x40, 0xdf}, {0x00, 0xf7}, {0x08, 0xf8},
    {0x40, 0xfa}, {0x80, 0xf9}, {0x50, 0xfc}, {0x80, 0xfb}, {0x04, 0xfd}, {0x00, 0xfe},
};

static constexpr int8_t row_class_of(int b)
{
    if (b < 0x21 || b > 0x7E) return -1;
    switch (b) {
    case 0x21: return 6;
    case 0x22: return 9;
    case 0x23: return 3;
    case 0x24: return 4;
    case 0x25: return 5;
    default: return 7;
    }
}

static constexpr uint8_t cell_class_of(int b)
{
    if (b == 0x21) return 0;
    if (b >= 0x33 && b <= 0x36) return 4;
    if (b >= 0x37 && b <= 0x3A) return 7;
    if (b == 0x3C || b == 0x5D) return 5;
    return 6;
}

struct JisClassTable {
    JisClass e[128];
};

static constexpr JisClassTable make_jis_class()
{
    JisClassTable t{};
    for (int b = 0; b < 128; b++) {
        t.e[b].row_class = row_class_of(b);
        t.e[b].cell_class = (b >= 0x21 && b <= 0x7E) ? cell_class_of(b) : 0;
        if (b >= 0x21 && b <= 0x7E) {
            t.e[b].flags = jis_flag_partner[b - 0x21][0];
            t.e[b].partner = jis_flag_partner[b - 0x21][1];
        }
    }
    return t;
}

static constexpr JisClassTable jis_class_table = make_jis_class();

// JIS row and cell of a double-byte character; 0 when outside the table.
static int jis_row_cell(int b1, int b2, int *row, int *cell)
{
    int j = sjis_to_jis(b1, b2);
    *row = j >> 8;
    *cell = j & 0xFF;
    return *row >= 0x21 && *row <= 0x7E && *cell >= 0x21 && *cell <= 0x7E;
}

int mb_word_class(int b1, int b2)
{
    b1 &= 0xFF;
    b2 &= 0xFF;
    if (b1 == 0 || b1 == '\t' || b1 == ' ') return 0;
    if (!mb_is_lead(b1) || b2 == 0) return is_word_char(b1) ? 1 : -1;
    int row, cell;
    if (!jis_row_cell(b1, b2, &row, &cell)) return 7; // user-defined and unassigned rows: "others"
    int c = jis_class_table.e[row].row_class;
    if (c == 6) c = jis_class_table.e[cell].cell_class;
    return c == 9 ? 6 : c;
}

int mb_no_break_double(int b1, int b2, int at_line_start)
{
    int row, cell;
    if (!mb_is_lead(b1 & 0xFF) || !jis_row_cell(b1, b2, &row, &cell)) return 0;
    uint32_t f = jis_class_table.e[cell].flags;
    if (row == 0x24 || row == 0x25) return at_line_start ? (f & JF_KANA_NO_START) != 0 : 0;
    if (row == 0x21) return (f & (at_line_start ? JF_NO_START : JF_NO_END)) != 0;
    return 0;
}

int sb_no_break_single(int c, int at_line_start)
{
    if ((unsigned)c >= 128) return 0;
    return (jis_class_table.e[c].flags & (at_line_start ? JF_ASCII_NO_START : JF_ASCII_NO_END)) != 0;
}

int mb_is_sentence_end(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    int row, cell;
    if (!mb_is_lead(u[0]) || u[1] == 0 || !jis_row_cell(u[0], u[1], &row, &cell)) return 0;
    return row == 0x21 && (jis_class_table.e[cell].flags & JF_SENTENCE_END) != 0;
}

// ---- Case and kana change ----

void mb_change_case(char *first, char *second, int how)
{
    int b1 = (unsigned char)*first, b2 = (unsigned char)*second;
    if (!mb_is_lead(b1) || !mb_is_trail(b2)) return;
    int euc = sjis_to_euc(b1, b2);
    int row = (euc >> 8) & 0x7F, cell = euc & 0x7F;
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return;
    int new_row = row, new_cell = cell;
    if (row == 0x23) {
        if (cell >= 'a' && cell <= 'z' && how != CASE_LOWER) new_cell = cell - 0x20;
        else if (cell >= 'A' && cell <= 'Z' && how != CASE_UPPER) new_cell = cell + 0x20;
    } else if (row == 0x24) {
        if (how != CASE_KEEP_HIRAGANA) new_row = 0x25;
    } else if (row == 0x25) {
        // Katakana cells above 0x73 (small ka, small ke, vu) have no hiragana.
        if (how != CASE_KEEP_KATAKANA && cell <= 0x73) new_row = 0x24;
    } else if (row == 0x21) {
        uint32_t f = jis_class_table.e[cell].flags;
        if (((f & JF_UPPER_PARTNER) && how != CASE_LOWER) || ((f & JF_LOWER_PARTNER) && how != CASE_UPPER))
            new_cell = jis_class_table.e[cell].partner & 0x7F;
    }
    if (new_row == row && new_cell == cell) return;
    int s = jis_to_sjis(new_row, new_cell);
    *first = (char)(s >> 8);
    *second = (char)(s & 0xFF);
}

// Full-width Shift JIS form of 0xA0 (two spaces) and 0xA1..0xDF.
static const uint16_t half_kana_table[64] = {
    0x2020, 0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

int half_kana_to_full(int b, int next, char *first_out, char *second_out)
{
    b &= 0xFF;
    next &= 0xFF;
    if (b < 0xA0 || b > 0xDF) {
        *first_out = (char)b;
        *second_out = 0;
        return 0;
    }
    int f = half_kana_table[b - 0xA0];
    int hi = f >> 8, lo = f & 0xFF;
    if (!mb_is_lead(hi)) {
        *first_out = (char)hi;
        *second_out = 0;
        return 0;
    }
    int used = 0;
    if (next == HALF_SEMI_VOICED_MARK && b >= 0xCA && b <= 0xCE) {
        lo += 2;
        used = 1;
    } else if (next == HALF_VOICED_MARK && ((b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE))) {
        lo += 1;
        used = 1;
    } else if (next == HALF_VOICED_MARK && b == 0xB3) {
        lo = 0x94; // vu
        used = 1;
    }
    *first_out = (char)hi;
    *second_out = (char)lo;
    return used;
}

// ---- Folding comparison ----

static const struct {
    uint8_t ascii;
    uint16_t wide;
} ascii_to_wide_table[] = {
    {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195},
    {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'-', 0x817C}, {'=', 0x8181}, {'^', 0x814F},
    {'~', 0x8150}, {'\\', 0x818F}, {'|', 0x8162}, {'@', 0x8197}, {'`', 0x8165}, {'[', 0x816D},
    {'{', 0x816F}, {';', 0x8147}, {'+', 0x817B}, {':', 0x8146}, {'*', 0x8196}, {']', 0x816E},
    {'}', 0x8170}, {',', 0x8143}, {'<', 0x8183}, {'.', 0x8144}, {'>', 0x8184}, {'/', 0x815E},
    {'?', 0x8148}, {' ', 0x8140}, {'\t', 0x8140},
};

static int ascii_upper(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

// Folds the character at p into a two-byte form; returns the bytes consumed
// (0 at the NUL).
static int fold_char(const unsigned char *p, int *form)
{
    int c = p[0], n = 1;
    if (c == 0) return 0;
    if (mb_is_lead(c) && p[1] != 0) {
        *form = (c << 8) | p[1];
        n = 2;
    } else if (mb_is_half_kana(c)) {
        char f, s;
        if (c == 0xB0) {
            f = (char)0x81, s = 0x7C; // the folding treats the long mark as a minus
        } else {
            n += half_kana_to_full(c, p[1], &f, &s);
        }
        *form = ((unsigned char)f << 8) | (unsigned char)s;
    } else if (is_ascii_alnum(c)) {
        *form = (0x82 << 8) | (ascii_upper(c) + 0x1F);
    } else {
        *form = c << 8;
        for (const auto &w : ascii_to_wide_table)
            if (w.ascii == c) *form = w.wide;
    }
    int hi = *form >> 8, lo = *form & 0xFF;
    if (lo != 0) {
        int k = mb_word_class(hi, lo);
        if (k == 3 || k == 4) {
            char f = (char)hi, s = (char)lo;
            mb_change_case(&f, &s, CASE_UPPER);
            *form = ((unsigned char)f << 8) | (unsigned char)s;
        }
    }
    return n;
}

// Byte-wise test: TAB equals space, ASCII letters compare upper-cased, second
// bytes of double-byte characters compare exactly. The matched length, or -1.
static int quick_compare(const unsigned char *t, const unsigned char *p, int len)
{
    int second = 0, i = 0;
    for (; i < len && p[i] != 0; i++) {
        int a = t[i], b = p[i];
        if (a != b) {
            if (second || a == 0) return -1;
            int blank_a = a == ' ' || a == '\t', blank_b = b == ' ' || b == '\t';
            if (!(blank_a && blank_b) && !(a < 128 && b < 128 && ascii_upper(a) == ascii_upper(b)))
                return -1;
        }
        second = !second && mb_is_lead(b);
    }
    return i;
}

int mb_compare_folded(const char *text, const char *pattern, int len)
{
    const unsigned char *t = (const unsigned char *)text;
    const unsigned char *p = (const unsigned char *)pattern;
    int quick = quick_compare(t, p, len);
    if (quick >= 0) return quick;
    int result = 0, used = 0;
    while (used < len) {
        if (p[used] == 0) return result;
        int ft, fp;
        int nt = fold_char(t, &ft);
        if (nt == 0) return 0;
        int np = fold_char(p + used, &fp);
        if (ft != fp) return 0;
        t += nt;
        result += nt;
        used += np;
    }
    return result;
}
