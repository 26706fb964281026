// Encoding detection and conversion: tables of cases per function, every
// Shift JIS pair and every BMP unit through each encoding and back, and
// conversions split into chunks at every position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kanji/kconv.h"
#include "kanji/mbyte.h"

using std::string;

static const KanjiOptions KANA_OFF = {0, 0, 'S'};
static const KanjiOptions KANA_ON = {1, 0, 'S'};

struct Converted {
    string text;
    int bad;
    int bom;
};

// Whole-text conversion without carry.
static Converted to_int(const string &in, char letter, const KanjiOptions &o = KANA_OFF)
{
    std::vector<char> dst(kanji_dst_size((int)in.size()));
    ConversionCarry carry = {};
    int n = kanji_to_internal(in.data(), (int)in.size(), dst.data(), (int)dst.size(), &carry, letter, nullptr, &o);
    EXPECT_GE(n, 0);
    int m = kanji_flush(dst.data() + n, (int)dst.size() - n, &carry, letter, &o);
    EXPECT_GE(m, 0);
    return {string(dst.data(), n + m), carry.bad_count, carry.bom_found};
}

// Conversion in chunks of the given sizes (the last size repeats).
static Converted to_int_chunks(const string &in, char letter, const std::vector<int> &sizes, const KanjiOptions &o)
{
    ConversionCarry carry = {};
    string out;
    size_t pos = 0, k = 0;
    while (pos < in.size()) {
        int len = sizes[k < sizes.size() ? k : sizes.size() - 1];
        k++;
        if (pos + len > in.size()) len = (int)(in.size() - pos);
        std::vector<char> dst(kanji_dst_size(len));
        int n = kanji_to_internal(in.data() + pos, len, dst.data(), (int)dst.size(), &carry, letter, nullptr, &o);
        if (n < 0) return {"<overflow>", 0, 0};
        out.append(dst.data(), n);
        pos += len;
    }
    char tail[64];
    int m = kanji_flush(tail, sizeof tail, &carry, letter, &o);
    out.append(tail, m > 0 ? m : 0);
    return {out, carry.bad_count, carry.bom_found};
}

static string from_int(const string &text, char letter, int *bad = nullptr)
{
    int len = 0, b = 0;
    char *s = kanji_from_internal(text.c_str(), letter, &len, &b);
    EXPECT_NE(s, nullptr);
    string r(s, len);
    free(s);
    if (bad) *bad = b;
    return r;
}

// ---- Detection ----

static char detect(const string &data, char fallback, const KanjiOptions &o = KANA_OFF)
{
    char letter = fallback;
    char r = kanji_detect(&letter, (const unsigned char *)data.data(), (int)data.size(), &o);
    EXPECT_EQ(letter, r);
    return r;
}

TEST(Detect, Table)
{
    const string euc_lines = "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF\xA1\xA3\n\xC6\xFC\xCB\xDC\xB8\xEC\xA1\xA3\n";
    const string sjis_lines = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42\n";
    const string utf8_lines = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x82\n";
    struct { string data; char fallback; char expect; } cases[] = {
        {"\xFF\xFE" "a\0", 'S', 'U'},
        {"\xFE\xFF\0a", 'E', 'U'},
        {"\xEF\xBB\xBF" "abc\n", 'S', 'T'},
        {"plain ascii\n", 'S', 'S'},
        {"plain ascii\n", 'E', 'E'},
        {"plain ascii\n", 'U', 'S'},
        {"", 'T', 'T'},
        {"\033$B$3$s\033(B\n", 'S', 'J'},
        {euc_lines, 'S', 'E'},
        {sjis_lines, 'E', 'S'},
        {utf8_lines, 'S', 'T'},
        // Shift JIS whose bytes look like EUC, until the full stop ends the line.
        {"\xE4\xA4\xE4\xA5\xE4\xA4\x81\x42\n", 'E', 'S'},
        {"\x8E\xB1\x8E\xB2\x8E\xB3\n", 'S', 'E'}, // EUC half-width katakana
        {"\x8E\x41", 'E', 'S'},
    };
    for (auto &c : cases) EXPECT_EQ(detect(c.data, c.fallback), c.expect) << c.data;
}

TEST(Detect, JisEscapeDecidesAtOnceWithOptionBit)
{
    const string mixed = "\033$B$3\033(B\x82\xA0\n";
    EXPECT_EQ(detect(mixed, 'E'), 'S');
    KanjiOptions decide = {0, 1, 'S'};
    EXPECT_EQ(detect(mixed, 'E', decide), 'J');
}

// One line of UTF-8 prose (first lines of Japanese manual pages) is UTF-8
// whatever the fall-back, and the same line in EUC-JP and Shift JIS keeps
// being read as such: the strict UTF-8 reading decides only for text that is
// wholly well-formed UTF-8.
TEST(Detect, ShortLinesOfRealText)
{
    const char *lines[] = {
        "man-db \\- マニュアルページの名前と要約文を検索する\n",
        "du \\- ファイルのディスク使用量を推定する\n",
        "merge \\- 3 つのファイル併合\n",
        "faillog \\- ログイン失敗を記録するファイル\n",
        "は英文字の出現頻度に関する統計を用いてシーザー式暗号法の解読を行なう\n",
        "credentials \\- 認証に用いられるプロセスの識別子\n",
        "bootparam \\- Linux カーネル起動時パラメーターの解説\n",
        "名前\n",
    };
    for (const char *utf8 : lines) {
        Converted internal = to_int(utf8, 'T');
        ASSERT_EQ(internal.bad, 0) << utf8;
        string euc = from_int(internal.text, 'E'), sjis = from_int(internal.text, 'S');
        for (char fallback : {'S', 'E', 'T'}) {
            EXPECT_EQ(detect(utf8, fallback), 'T') << utf8 << " fallback " << fallback;
            EXPECT_EQ(detect(sjis, fallback), 'S') << utf8 << " fallback " << fallback;
        }
        // Very short EUC-JP (one or two kanji) has no statistics to go on and
        // stays with the fall-back; longer lines are recognised.
        EXPECT_EQ(detect(euc, 'E'), 'E') << utf8;
        if (strlen(utf8) > 12) {
            EXPECT_EQ(detect(euc, 'S'), 'E') << utf8;
        }
    }
    // Two EUC-JP kanji that also read as two 2-byte UTF-8 sequences (U+01BF,
    // U+033E) are left to the statistics: the fall-back E holds.
    EXPECT_EQ(detect("\xC6\xBF\xCC\xBE\n", 'E'), 'E');
}

// The strict reading: shortest forms, no surrogates, at most U+10FFFF; only
// the sample's end may cut a sequence. Anything else goes to the statistics
// (here: Shift JIS text after the broken sequence decides).
TEST(Detect, StrictUtf8Forms)
{
    const string kana = "\xE3\x81\x82\xE3\x81\x84"; // two hiragana
    struct { string data; char expect; } cases[] = {
        {kana + "\xE3\x81", 'T'},                        // cut at the end of the sample
        {kana + "\xF0\x9F\x98\x80\n", 'T'},              // a 4-byte character
        {"\xE3\x81\x82\n", 'T'},                          // a single character
        {"caf\xC3\xA9\n", 'T'},                            // Latin-1 letter
        {"\xC0\xAF" + kana + "\x82\xA0\x81\x42\n", 'S'},  // overlong 2-byte form
        {"\xE0\x80\xAF" + kana + "\x82\xA0\x81\x42\n", 'S'},
        {"\xED\xA0\x80" + kana + "\x82\xA0\x81\x42\n", 'S'}, // surrogate
        {"\xF4\x90\x80\x80" + kana + "\x82\xA0\x81\x42\n", 'S'},
        {"\xE3\x81\n" + kana + "\x82\xA0\x81\x42\n", 'S'}, // cut inside the sample
    };
    for (auto &c : cases) EXPECT_EQ(detect(c.data, 'E'), c.expect) << c.data;
}

// ---- Input conversion ----

TEST(ToInternal, Table)
{
    struct { char letter; string in; int kana; string out; int bad; } cases[] = {
        // EUC
        {'E', "a\xA4\xA2z", 0, "a\x82\xA0z", 0},
        {'E', "\x8E\xB6\x8E\xDE", 1, "\x83\x4B", 0},
        {'E', "\x8E\xB6\x8E\xDE", 0, "\xB6\xDE", 0},
        {'E', "\x8E\xB0", 1, "\x81\x5B", 0},
        {'E', "\x8F\xB0\xA1x", 0, "?x", 1},      // JIS X 0212
        {'E', "\x8F" "ab", 0, "?ab", 1},
        {'E', "\xB0\x41", 0, "?A", 1},           // follower out of range is kept
        {'E', "\xB0", 0, "?", 1},                // lone lead at the end
        {'E', "\x8E\x41", 0, "?A", 1},
        {'E', "\x8E", 0, "?", 1},
        {'E', "\x80\xA0\xFF", 0, "\x80\xA0\xFF", 0},
        {'E', "\x85\x9F", 0, "??", 2},           // would be Shift JIS leads
        {'E', string("\xB0\0z", 3), 0, string("?\0z", 3), 1},
        // Shift JIS
        {'S', "\x82\xA0\x88\x9F", 0, "\x82\xA0\x88\x9F", 0},
        {'S', "\x82 ", 0, "? ", 1},
        {'S', string("\x82\0", 2), 0, string("?\0", 2), 1},
        {'S', "\xB6\xDE\xB1", 1, "\x83\x4B\x83\x41", 0},
        {'S', "\xB6\xDE", 0, "\xB6\xDE", 0},
        {'S', "\xB0", 1, "\x81\x5B", 0},
        {'S', "\xB6^", 1, "\x83\x4A^", 0},       // 0x5E is no sound mark here
        {'S', "\xFD\x80", 0, "\xFD\x80", 0},
        // JIS
        {'J', "\033$B0!\033(Ba", 0, "\x88\x9F" "a", 0},
        {'J', "\033$@0!\033(Ja", 0, "\x88\x9F" "a", 0},
        {'J', "\033(I6^\033(B", 1, "\x83\x4B", 0},
        {'J', "\033(I6^\033(B", 0, "\xB6\xDE", 0},
        {'J', "\033(I`\033(B", 0, "?", 1},
        {'J', "\033$B0!\nab", 0, "\x88\x9F\nab", 0},   // a line end leaves the shift
        {'J', "\033$B0", 0, "?", 1},
        {'J', "\033x", 0, "\033x", 0},
        {'J', "\033$", 0, "\033$", 0},
        // UTF-8
        {'T', "\xE3\x81\x82" "a", 0, "\x82\xA0" "a", 0},
        {'T', "\xEF\xBD\xB1", 0, "\xB1", 0},
        {'T', "\xC2\xA5", 0, "?", 1},                  // yen sign: no best fit
        {'T', "\xF0\x9F\x98\x80!", 0, "?!", 1},        // outside the BMP
        {'T', "\x80", 0, "?", 1},
        {'T', "\xE3\x81" "A", 0, "?A", 1},
        {'T', "\xE3\x81", 0, "?", 1},
        {'T', "\xED\xA0\x80", 0, "?", 1},              // encoded surrogate
        {'T', "\xE0\x81\x81", 0, "?", 1},              // overlong
        {'T', "\xC0\xAF", 0, "??", 2},
        {'T', "\xFE\xFF", 0, "??", 2},
        // UTF-16
        {'U', string("\xFF\xFE\x42\x30", 4), 0, "\x82\xA0", 0},
        {'U', string("\xFE\xFF\x30\x42", 4), 0, "\x82\xA0", 0},
        {'U', string("A\0B\0", 4), 0, "AB", 0},        // no mark: little-endian, first unit kept
        {'U', string("\x3D\xD8\x00\xDE" "a\0", 6), 0, "?a", 1},
        {'U', string("\x00\xDC" "a\0", 4), 0, "?a", 1},
        {'U', string("\x3D\xD8" "a\0", 4), 0, "?a", 1},
        {'U', string("a\0b", 3), 0, "a?", 1},
        // Other letters copy.
        {'X', "\x82\xA0", 0, "\x82\xA0", 0},
    };
    for (auto &c : cases) {
        Converted r = to_int(c.in, c.letter, c.kana ? KANA_ON : KANA_OFF);
        EXPECT_EQ(r.text, c.out) << c.letter << " " << c.in;
        EXPECT_EQ(r.bad, c.bad) << c.letter << " " << c.in;
    }
}

TEST(ToInternal, LowerCaseLetterAndNoCarry)
{
    char dst[16];
    int n = kanji_to_internal("\xA4\xA2\xB0", 3, dst, sizeof dst, nullptr, 'e', nullptr, &KANA_OFF);
    EXPECT_EQ(string(dst, n), "\x82\xA0?");
    // The JIS state lives in mode between calls.
    int mode = JIS_ASCII;
    n = kanji_to_internal("\033$B", 3, dst, sizeof dst, nullptr, 'J', &mode, &KANA_OFF);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(mode, JIS_KANJI);
    n = kanji_to_internal("0!", 2, dst, sizeof dst, nullptr, 'J', &mode, &KANA_OFF);
    EXPECT_EQ(string(dst, n), "\x88\x9F");
}

TEST(ToInternal, EscapesOnlyInJisWithOptionBit)
{
    KanjiOptions only_jis = {0, 1, 'S'};
    EXPECT_EQ(to_int("\033$B0!", 'E', KANA_OFF).text, "\x88\x9F");
    EXPECT_EQ(to_int("\033$B0!", 'E', only_jis).text, "\033$B0!");
    EXPECT_EQ(to_int("\033$B0!", 'J', only_jis).text, "\x88\x9F");
}

TEST(ToInternal, ByteOrderMarks)
{
    Converted t = to_int("\xEF\xBB\xBFok", 'T');
    EXPECT_EQ(t.text, "ok");
    EXPECT_EQ(t.bom, 1);
    EXPECT_EQ(t.bad, 0);
    // Only at the start of the stream.
    Converted later = to_int("ok\xEF\xBB\xBF", 'T');
    EXPECT_EQ(later.text, "ok?");
    EXPECT_EQ(later.bad, 1);
    Converted split = to_int_chunks("\xEF\xBB\xBFok", 'T', {1}, KANA_OFF);
    EXPECT_EQ(split.text, "ok");
    EXPECT_EQ(split.bom, 1);
    Converted u = to_int(string("\xFF\xFE" "a\0", 4), 'U');
    EXPECT_EQ(u.bom, 1);
    Converted none = to_int(string("a\0", 2), 'U');
    EXPECT_EQ(none.bom, 0);
}

TEST(ToInternal, OverflowLeavesCarryUnchanged)
{
    ConversionCarry carry = {};
    char dst[3];
    EXPECT_EQ(kanji_to_internal("\xA4\xA2\xA4\xA2", 4, dst, sizeof dst, &carry, 'E', nullptr, &KANA_OFF), -1);
    EXPECT_EQ(carry.pending_count, 0);
    EXPECT_EQ(kanji_to_internal("\xA4", 1, dst, sizeof dst, &carry, 'E', nullptr, &KANA_OFF), 0);
    EXPECT_EQ(carry.pending_count, 1);
    ConversionCarry before = carry;
    EXPECT_EQ(kanji_to_internal("\xA2\xA4\xA2", 3, dst, 1, &carry, 'E', nullptr, &KANA_OFF), -1);
    EXPECT_EQ(memcmp(&before, &carry, sizeof carry), 0);
    EXPECT_EQ(kanji_to_internal("\xA2", 1, dst, sizeof dst, &carry, 'E', nullptr, &KANA_OFF), 2);
    EXPECT_EQ(string(dst, 2), "\x82\xA0");
}

// A text with every kind of sequence, in the internal code.
static const string SAMPLE = string("ab\x82\xA0\x88\x9F\xB6\xDE\xCA\xDF\xB1 \x81\x42\nx\x83\x94\xB0\x81\x5B"
                                    "\xEA\xA4\x87\x40\xED\x40\xB3\xDEz\n");

TEST(Chunks, EverySplitGivesTheWholeResult)
{
    struct { char letter; int kana; } cases[] = {{'E', 0}, {'E', 1}, {'J', 0}, {'J', 1}, {'S', 0}, {'S', 1}, {'T', 0}, {'U', 0}};
    for (auto &c : cases) {
        const KanjiOptions &o = c.kana ? KANA_ON : KANA_OFF;
        string encoded = from_int(SAMPLE, c.letter);
        if (c.letter == 'T') encoded = "\xEF\xBB\xBF" + encoded + "\xF0\x9F\x98\x80\xE3\x81";
        if (c.letter == 'U') encoded = string("\xFF\xFE", 2) + encoded + string("\x3D\xD8\x00\xDE\x3D", 5);
        if (c.letter == 'E') encoded += "\x8F\xB0\xA1\x8E";
        Converted whole = to_int(encoded, c.letter, o);
        for (size_t cut = 1; cut < encoded.size(); cut++) {
            Converted two = to_int_chunks(encoded, c.letter, {(int)cut, (int)encoded.size()}, o);
            ASSERT_EQ(two.text, whole.text) << c.letter << c.kana << " cut at " << cut;
            ASSERT_EQ(two.bad, whole.bad) << c.letter << c.kana << " cut at " << cut;
        }
        Converted bytes = to_int_chunks(encoded, c.letter, {1}, o);
        EXPECT_EQ(bytes.text, whole.text) << c.letter << c.kana;
        EXPECT_EQ(bytes.bad, whole.bad) << c.letter << c.kana;
        if (c.kana == 0 && c.letter != 'U' && c.letter != 'T') {
            EXPECT_EQ(whole.text, SAMPLE + (c.letter == 'E' ? "??" : "")) << c.letter;
        }
    }
}

// ---- Output conversion ----

TEST(FromInternal, Table)
{
    struct { char letter; string in; string out; int bad; } cases[] = {
        {'J', "abc", "abc", 0},
        {'J', "\x88\x9F" "a", "\033$B0!\033(Ba", 0},
        {'J', "\x88\x9F", "\033$B0!\033(B", 0},
        {'J', "\xB1\xB2" "a", "\033(I12\033(Ba", 0},
        {'J', "\x88\x9F\xB1", "\033$B0!\033(I1\033(B", 0},
        {'J', "\xF0\x40", "?", 1},                   // user-defined area
        {'J', "\x80", "?", 1},
        {'E', "\x82\xA0\xB1z", "\xA4\xA2\x8E\xB1z", 0},
        {'E', "\xF0\x40\xFC\xFC", "??", 2},
        {'E', "a\x82", "a?", 1},                     // lone lead byte, the NUL is not taken
        {'E', "\x82 ", "? ", 1},
        {'E', "\xFD\x80", "?\x80", 1},
        {'S', "a\x82\xA0\x82", "a\x82\xA0\x82", 0},
        {'T', "\x82\xA0\xB1" "a", "\xE3\x81\x82\xEF\xBD\xB1" "a", 0},
        {'T', "\x80", "?", 1},
        {'T', "\x82\x40", "?", 1},                   // unassigned pair
        {'U', "a\x82\xA0", string("a\0\x42\x30", 4), 0},
        {'U', "\xA0", string("?\0", 2), 1},
        {'x', "abc", "abc", 0},
    };
    for (auto &c : cases) {
        int bad = 0;
        EXPECT_EQ(from_int(c.in, c.letter, &bad), c.out) << c.letter << " " << c.in;
        EXPECT_EQ(bad, c.bad) << c.letter << " " << c.in;
    }
    // U ends in a zero unit.
    int len = 0;
    char *u = kanji_from_internal("a", 'U', &len, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(u[2], 0);
    EXPECT_EQ(u[3], 0);
    free(u);
}

TEST(FromInternal, JisShiftAndCodes)
{
    int state = JIS_ASCII;
    EXPECT_STREQ(jis_shift(&state, JIS_ASCII, 'J'), "");
    EXPECT_STREQ(jis_shift(&state, JIS_KANJI, 'J'), "\033$B");
    EXPECT_EQ(state, JIS_KANJI);
    EXPECT_STREQ(jis_shift(&state, JIS_KANJI, 'J'), "");
    EXPECT_STREQ(jis_shift(&state, JIS_KANA, 'J'), "\033(I");
    EXPECT_STREQ(jis_shift(&state, JIS_ASCII, 'E'), "");
    EXPECT_EQ(state, JIS_KANA);
    EXPECT_STREQ(jis_shift(&state, JIS_ASCII, 'j'), "\033(B");

    EXPECT_EQ(char_code_double(0x88, 0x9F, 'E'), 0xB0A1);
    EXPECT_EQ(char_code_double(0x88, 0x9F, 'J'), 0x3021);
    EXPECT_EQ(char_code_double(0x88, 0x9F, 'T'), 0x4E9C);
    EXPECT_EQ(char_code_double(0x88, 0x9F, 'U'), 0x4E9C);
    EXPECT_EQ(char_code_double(0x88, 0x9F, 'S'), 0x889F);
    EXPECT_EQ(char_code_double(0x82, 0x40, 'T'), -1);
    EXPECT_EQ(char_code_single(0xB1, 'E'), 0x8EB1);
    EXPECT_EQ(char_code_single(0xB1, 'J'), 0x31);
    EXPECT_EQ(char_code_single(0xB1, 'T'), 0xFF71);
    EXPECT_EQ(char_code_single(0xB1, 'S'), 0xB1);

    char f = (char)0x82, s = (char)0xA0;
    EXPECT_EQ(char_to_unicode(&f, &s, 2), 1);
    EXPECT_EQ((unsigned char)f, 0x42);
    EXPECT_EQ((unsigned char)s, 0x30);
    f = (char)0x80;
    EXPECT_EQ(char_to_unicode(&f, &s, 1), 0);
    EXPECT_EQ(f, '?');
    EXPECT_EQ(s, 0);
}

// ---- Every character through every encoding ----

TEST(RoundTrip, EveryShiftJisPair)
{
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (!mb_is_lead(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            if (!mb_is_trail(trail)) continue;
            const char ch[3] = {(char)lead, (char)trail, 0};
            for (char letter : {'E', 'J'}) {
                int bad = 0;
                string enc = from_int(ch, letter, &bad);
                if (lead >= 0xF0) {
                    ASSERT_EQ(enc, "?");
                    ASSERT_EQ(bad, 1);
                    continue;
                }
                Converted back = to_int(enc, letter);
                ASSERT_EQ(back.text, string(ch, 2)) << letter << std::hex << lead << " " << trail;
                ASSERT_EQ(back.bad, 0);
            }
            int u = kanji_char_to_ucs((lead << 8) | trail);
            for (char letter : {'T', 'U'}) {
                int bad = 0;
                string enc = from_int(ch, letter, &bad);
                if (u < 0) {
                    ASSERT_EQ(bad, 1) << std::hex << lead << " " << trail;
                    continue;
                }
                Converted back = to_int(enc, letter);
                int canon = kanji_ucs_to_char(u); // the code page's one form of duplicates
                string expect{(char)(canon >> 8), (char)canon};
                ASSERT_EQ(back.text, expect) << letter << std::hex << lead << " " << trail;
                ASSERT_EQ(back.bad, 0);
            }
        }
    }
}

TEST(RoundTrip, EveryBmpUnit)
{
    int mapped = 0;
    for (int u = 1; u < 0x10000; u++) {
        string utf16{(char)(u & 0xFF), (char)(u >> 8)};
        string utf8;
        if (u < 0x80) utf8 = string(1, (char)u);
        else if (u < 0x800) utf8 = string{(char)(0xC0 | (u >> 6)), (char)(0x80 | (u & 0x3F))};
        else utf8 = string{(char)(0xE0 | (u >> 12)), (char)(0x80 | ((u >> 6) & 0x3F)), (char)(0x80 | (u & 0x3F))};
        int c = kanji_ucs_to_char(u);
        Converted a = to_int(utf16, 'U'), b = to_int(utf8, 'T');
        if (u == 0xFEFF || u == 0xFFFE) continue; // byte-order marks at the start of a stream
        if (c < 0) {
            ASSERT_EQ(a.text, "?") << std::hex << u;
            ASSERT_EQ(a.bad, 1);
            ASSERT_EQ(b.text, "?") << std::hex << u;
            ASSERT_EQ(b.bad, 1);
            continue;
        }
        mapped++;
        string internal = c < 0x100 ? string(1, (char)c) : string{(char)(c >> 8), (char)c};
        ASSERT_EQ(a.text, internal) << std::hex << u;
        ASSERT_EQ(b.text, internal) << std::hex << u;
        ASSERT_EQ(from_int(internal, 'U'), utf16) << std::hex << u;
        ASSERT_EQ(from_int(internal, 'T'), utf8) << std::hex << u;
    }
    EXPECT_GT(mapped, 9000);
}

// ---- File names ----

TEST(FileNames, ConvertAndRefuse)
{
    KanjiOptions euc = {1, 0, 'E'};
    const char *sys = file_name_to_system("dir/\x95\x5C.txt", &euc);
    ASSERT_NE(sys, nullptr);
    EXPECT_STREQ(sys, "dir/\xC9\xBD.txt");
    const char *back = file_name_from_system(sys, &euc);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "dir/\x95\x5C.txt");
    // Half-width katakana in a name stay half width coming from the system.
    EXPECT_STREQ(file_name_from_system("\x8E\xB6\x8E\xDE", &euc), "\xB6\xDE");
    // Two names live at once.
    const char *one = file_name_to_system("a", &euc);
    const char *two = file_name_to_system("b", &euc);
    EXPECT_STREQ(one, "a");
    EXPECT_STREQ(two, "b");
    // Not convertible, or not back to itself: refused, never cut.
    EXPECT_EQ(file_name_to_system("\xF0\x40", &euc), nullptr);
    EXPECT_EQ(file_name_from_system("\xB0", &euc), nullptr);
    KanjiOptions utf8 = {0, 0, 'T'};
    EXPECT_EQ(file_name_from_system("\xC2\xA5", &utf8), nullptr);
    EXPECT_STREQ(file_name_from_system("\xE3\x81\x82", &utf8), "\x82\xA0");
    string long_name(KANJI_NAME_SIZE, 'x');
    EXPECT_EQ(file_name_to_system(long_name.c_str(), &euc), nullptr);
    string fits(KANJI_NAME_SIZE - 1, 'x');
    EXPECT_NE(file_name_to_system(fits.c_str(), &euc), nullptr);
    string grows(KANJI_NAME_SIZE / 3 + 1, '\xB1'); // each becomes 3 bytes of UTF-8
    EXPECT_EQ(file_name_to_system(grows.c_str(), &utf8), nullptr);
}

TEST(FileNames, DriveAndBackslashes)
{
    KanjiOptions s = {0, 0, 'S'};
#if defined(KOB_WINDOWS)
    EXPECT_STREQ(file_name_to_system("//c/dir/f", &s), "c:/dir/f");
    EXPECT_STREQ(file_name_to_system("a\\\\b", &s), "a\\b");
    EXPECT_STREQ(file_name_to_system("\\\\srv\\x", &s), "\\\\srv\\x");
    EXPECT_STREQ(file_name_to_system("//c/a\\b", &s), "c:/ab");
    EXPECT_STREQ(file_name_to_system("\x95\x5C\\\\x", &s), "\x95\x5C\\x"); // a second byte 0x5C stays
    EXPECT_STREQ(file_name_from_system("//d/x", &s), "d:/x");
#else
    EXPECT_STREQ(file_name_to_system("//c/dir/f", &s), "//c/dir/f");
    EXPECT_STREQ(file_name_to_system("a\\\\b", &s), "a\\\\b");
    EXPECT_STREQ(file_name_from_system("//d/x", &s), "//d/x");
#endif
}

// ---- Arbitrary bytes ----

// Random input, biased towards the bytes that start or continue sequences.
static string random_bytes(unsigned *seed, int len)
{
    static const unsigned char interesting[] = {0x1B, '$', '(', 'B', 'I', 0x8E, 0x8F, 0xA4, 0xB6, 0xDE, 0xDF, 0x82,
                                                0xE3, 0x81, 0xF0, 0xFF, 0xFE, 0xEF, 0xBB, 0xBF, 0xD8, 0xDC, 0, '\n'};
    string s;
    for (int i = 0; i < len; i++) {
        *seed = *seed * 1103515245u + 12345u;
        unsigned r = *seed >> 8;
        s += (r & 1) ? (char)interesting[(r >> 1) % sizeof interesting] : (char)(r >> 4);
    }
    return s;
}

TEST(ArbitraryBytes, SplitsAgreeAndOutputIsWellFormed)
{
    unsigned seed = 12345;
    for (char letter : {'E', 'J', 'S', 'T', 'U'}) {
        for (int round = 0; round < 300; round++) {
            const KanjiOptions &o = (round & 1) ? KANA_ON : KANA_OFF;
            string in = random_bytes(&seed, 1 + (int)(seed % 40));
            Converted whole = to_int(in, letter, o);
            int cut = 1 + (int)(seed % in.size());
            Converted split = to_int_chunks(in, letter, {cut, 1 + (int)((seed >> 4) % 5)}, o);
            ASSERT_EQ(split.text, whole.text) << letter;
            ASSERT_EQ(split.bad, whole.bad) << letter;
            ASSERT_LE(whole.text.size(), (size_t)kanji_dst_size((int)in.size()));
            // The result never holds a lead byte without a valid second byte.
            const string &t = whole.text;
            for (size_t i = 0; i < t.size(); i++) {
                if (!mb_is_lead((unsigned char)t[i])) continue;
                ASSERT_TRUE(i + 1 < t.size() && mb_is_trail((unsigned char)t[i + 1])) << letter << " at " << i;
                i++;
            }
            // And it converts out again without reading past its end.
            for (char out : {'E', 'J', 'S', 'T', 'U'}) from_int(t, out);
            mb_compare_folded(t.c_str(), in.c_str(), (int)strlen(in.c_str()));
            char d = letter;
            kanji_detect(&d, (const unsigned char *)in.data(), (int)in.size());
        }
    }
}

// Another code page for T and U: its own lead bytes tell its double-byte
// characters apart (GBK 0xD6 0xD0 would be two half-width katakana in Shift
// JIS); a code page the system lacks, or one that is not ASCII-compatible,
// is refused and the previous one stays; 932 comes back.
TEST(CodePage, OtherCodePagesRoundTrip)
{
    ASSERT_EQ(kanji_codepage(), 932);
    struct Restore { ~Restore() { kanji_set_codepage(932); } } restore; // for the tests after a failure
    struct Case { int cp; string utf8, internal; };
    const Case cases[] = {
        {936, "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95" "a", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4" "a"}, // 中文测试
        {949, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xC7\xD1\xB1\xB9\xBE\xEE"},                        // 한국어
        {1252, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},                                          // café €
    };
    for (const Case &c : cases) {
        ASSERT_EQ(kanji_set_codepage(c.cp), 1) << c.cp;
        EXPECT_EQ(kanji_codepage(), c.cp);
        Converted in = to_int(c.utf8, 'T');
        EXPECT_EQ(in.text, c.internal) << c.cp;
        EXPECT_EQ(in.bad, 0) << c.cp;
        int bad = 0;
        char *out = kanji_from_internal(c.internal.c_str(), 'T', nullptr, &bad);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(string(out), c.utf8) << c.cp;
        EXPECT_EQ(bad, 0);
        std::free(out);
    }
    EXPECT_EQ(kanji_set_codepage(99999), 0);
    EXPECT_EQ(kanji_set_codepage(37), 0); // EBCDIC: letters are not ASCII
    EXPECT_EQ(kanji_codepage(), 1252);
    ASSERT_EQ(kanji_set_codepage(932), 1);
    EXPECT_EQ(kanji_codepage(), 932);
    // Simplified Chinese has no place in code page 932: each such character is "?".
    Converted back = to_int(cases[0].utf8, 'T');
    EXPECT_EQ(back.text, "\x92\x86\x95\xB6??" "a");
    EXPECT_EQ(back.bad, 2);
}

// Reading and writing skip the conversion of ASCII-only lines in EUC-JP and
// UTF-8: that holds only while every ASCII byte converts to itself both ways.
TEST(AsciiOnly, SameBytesInEucAndUtf8)
{
    string all;
    for (int c = 1; c < 0x80; c++)
        all += (char)c;
    for (char letter : {'E', 'T'}) {
        ConversionCarry carry = {};
        std::vector<char> out(4 * all.size() + 16);
        int n = kanji_to_internal(all.data(), (int)all.size(), out.data(), (int)out.size(), &carry, letter, nullptr,
                                  nullptr);
        EXPECT_EQ(string(out.data(), n < 0 ? 0 : (size_t)n), all) << letter;
        int len = 0, bad = 0;
        char *back = kanji_from_internal(all.c_str(), letter, &len, &bad);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(string(back, (size_t)len), all) << letter;
        EXPECT_EQ(bad, 0);
        std::free(back);
    }
    struct { const char *text; int ascii; } cases[] = {
        {"", 1}, {"plain line of ASCII text", 1}, {"tail \x80", 0}, {"\xff", 0}, {"0123456\xe3", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(mb_ascii_only(c.text, std::strlen(c.text)), c.ascii) << c.text;
    // ESC may start a JIS shift in EUC-JP text: such a line is converted.
    const char *shifted = "\x1b$B0!\x1b(B";
    ConversionCarry carry = {};
    char out[16];
    int n = kanji_to_internal(shifted, 8, out, sizeof out, &carry, 'E', nullptr, nullptr);
    EXPECT_NE(string(out, n < 0 ? 0 : (size_t)n), shifted);
    EXPECT_EQ(kanji_ascii_same(shifted, 8), 0);
    EXPECT_EQ(kanji_ascii_same("plain", 5), 1);
}
