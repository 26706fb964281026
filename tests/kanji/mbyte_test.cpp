// Character classes of the internal code: tables of cases per function.
#include <gtest/gtest.h>

#include <string>

#include "kanji/mbyte.h"

static int code(const char *s)
{
    return ((unsigned char)s[0] << 8) | (unsigned char)s[1];
}

TEST(ByteClass, TableBoundaries)
{
    struct { int byte, cls; } cases[] = {
        {0x00, 0}, {0x41, 0}, {0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0}, {0xA1, 2},
        {0xDF, 2}, {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0}, {0x181, 0}, {-1, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(mb_class(c.byte), c.cls) << std::hex << c.byte;
        EXPECT_EQ(mb_is_lead(c.byte) != 0, c.cls == 1) << std::hex << c.byte;
        EXPECT_EQ(mb_is_half_kana(c.byte) != 0, c.cls == 2) << std::hex << c.byte;
    }
    // Signed char input must not index out of the table.
    char high = (char)0x82;
    EXPECT_TRUE(mb_is_lead((unsigned char)high));
}

TEST(ByteRole, ScansFromTheStart)
{
    const char *t = "\x82\xA0\x41\xB1\x88\x9F";
    int expect[] = {0, 1, 2, 0, 0, 1, 2, 0};
    for (int n = 0; n <= 7; n++) EXPECT_EQ(mb_byte_role(t, n), expect[n]) << n;
    EXPECT_EQ(mb_byte_role("", 1), 0);
    EXPECT_EQ(mb_byte_role_at(t, t + 1), 2);
    // A lone lead byte at the end: role 1, and the NUL after it is no second byte.
    EXPECT_EQ(mb_byte_role("a\x82", 2), 1);
    EXPECT_EQ(mb_byte_role("a\x82", 3), 0);
    EXPECT_EQ(mb_char_len("\x82"), 1);
    EXPECT_EQ(mb_char_len("\x82\xA0"), 2);
    EXPECT_EQ(mb_char_len(""), 0);
}

TEST(DisplayWidth, FormsAndCells)
{
    struct { int c; const char *form; int cells; } cases[] = {
        {0x80, "[80]", 4}, {0xA0, "[A0]", 4}, {0xFF, "[FF]", 4}, {0xB1, "\xB1", 1},
        {0x82, "\x82", 1}, {10, "^@", 2}, {1, "^A", 2}, {127, "^?", 2}, {'a', "a", 1}, {0, "^@", 2},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(char_display_form(c.c), c.form) << c.c;
        EXPECT_EQ(char_cells(c.c), c.cells) << c.c;
    }
    EXPECT_EQ(text_cells("a\x01\x82\xA0\x80"), 1 + 2 + 2 + 4);
    EXPECT_EQ(char_cells_tab('\t', 3, 0, 8), 5);
    EXPECT_EQ(char_cells_tab('\t', 8, 0, 8), 8);
    EXPECT_EQ(char_cells_tab('\t', 3, 1, 8), 2);
    EXPECT_EQ(char_cells_tab('\t', 3, 0, 0), 5); // a broken tabstop never divides by zero
    EXPECT_EQ(char_cells_tab('x', 3, 0, 8), 1);
}

TEST(WordChars, Classes)
{
    struct { int c, word, file; } cases[] = {
        {'a', 1, 1}, {'Z', 1, 1}, {'5', 1, 1}, {'_', 1, 1}, {'.', 0, 1}, {'/', 0, 1},
        {' ', 0, 0}, {'\t', 0, 0}, {0x80, 1, 1}, {0xA7, 1, 1}, {0xB1, 1, 0}, {0xE0, 1, 1},
        {0xEB, 1, 1}, {0xEC, 1, 0}, {0xFD, 0, 0}, {0x100, 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(is_word_char(c.c) != 0, c.word != 0) << std::hex << c.c;
        EXPECT_EQ(is_file_name_char(c.c) != 0, c.file != 0) << std::hex << c.c;
    }
}

TEST(CodePoints, ArithmeticAndRoundTrip)
{
    EXPECT_EQ(sjis_to_jis(0x88, 0x9F), 0x3021);
    EXPECT_EQ(jis_to_sjis(0x30, 0x21), 0x889F);
    EXPECT_EQ(sjis_to_jis(0x81, 0x40), 0x2121);
    EXPECT_EQ(sjis_to_euc(0x82, 0xA0), 0xA4A2);
    EXPECT_EQ(euc_to_sjis(0xA4, 0xA2), 0x82A0);
    EXPECT_EQ(sjis_to_jis(0xEF, 0xFC), 0x7E7E);
    // Every pair of the JIS X 0208 lead range maps into 0x21-0x7E and back.
    for (int b1 = 0x81; b1 < 0xF0; b1++) {
        if (!mb_is_lead(b1)) continue;
        for (int b2 = 0x40; b2 <= 0xFC; b2++) {
            if (!mb_is_trail(b2)) continue;
            int j = sjis_to_jis(b1, b2);
            ASSERT_TRUE((j >> 8) >= 0x21 && (j >> 8) <= 0x7E && (j & 0xFF) >= 0x21 && (j & 0xFF) <= 0x7E)
                << std::hex << b1 << " " << b2;
            ASSERT_EQ(jis_to_sjis(j >> 8, j & 0xFF), (b1 << 8) | b2);
            ASSERT_EQ(euc_to_sjis(sjis_to_euc(b1, b2) >> 8, sjis_to_euc(b1, b2) & 0xFF), (b1 << 8) | b2);
        }
    }
}

TEST(WordClass, Table)
{
    struct { const char *ch; int cls; } cases[] = {
        {" ", 0}, {"\t", 0}, {"", 0}, {"a", 1}, {"_", 1}, {"!", -1}, {"\xB1", 1},
        {"\x81\x40", 0},  // full-width space
        {"\x81\x5B", 5},  // prolonged sound mark
        {"\x81\x58", 7},  // kanji iteration mark
        {"\x81\x52", 4},  // katakana iteration mark (cell 0x33)
        {"\x81\x42", 6},  // full stop
        {"\x81\x9F", 6},  // row 0x22 symbol
        {"\x82\x60", 3}, {"\x82\x4F", 3}, {"\x82\xA0", 4}, {"\x83\x41", 5},
        {"\x83\x9F", 7},  // Greek
        {"\x88\x9F", 7}, {"\xF0\x40", 7},
    };
    for (auto &c : cases) {
        int b1 = (unsigned char)c.ch[0];
        int b2 = b1 ? (unsigned char)c.ch[1] : 0;
        EXPECT_EQ(mb_word_class(b1, b2), c.cls) << std::hex << b1 << " " << b2;
    }
}

TEST(LineBreaking, Rules)
{
    struct { const char *ch; int no_start, no_end; } cases[] = {
        {"\x81\x42", 1, 0}, // full stop
        {"\x81\x41", 1, 0}, // comma
        {"\x81\x75", 0, 1}, // opening corner bracket
        {"\x81\x76", 1, 0}, // closing corner bracket
        {"\x82\x9F", 1, 0}, // small a (hiragana)
        {"\x83\x40", 1, 0}, // small a (katakana)
        {"\x82\xA0", 0, 0}, {"\x83\x41", 0, 0}, {"\x88\x9F", 0, 0},
    };
    for (auto &c : cases) {
        int b1 = (unsigned char)c.ch[0], b2 = (unsigned char)c.ch[1];
        EXPECT_EQ(mb_no_break_double(b1, b2, 1) != 0, c.no_start != 0) << std::hex << code(c.ch);
        EXPECT_EQ(mb_no_break_double(b1, b2, 0) != 0, c.no_end != 0) << std::hex << code(c.ch);
    }
    EXPECT_TRUE(sb_no_break_single(')', 1));
    EXPECT_FALSE(sb_no_break_single(')', 0));
    EXPECT_TRUE(sb_no_break_single('(', 0));
    EXPECT_FALSE(sb_no_break_single('a', 1));
    EXPECT_FALSE(sb_no_break_single(0xB1, 1));
}

TEST(SentenceEnd, FullWidthMarks)
{
    for (const char *s : {"\x81\x40", "\x81\x42", "\x81\x44", "\x81\x48", "\x81\x49"})
        EXPECT_TRUE(mb_is_sentence_end(s)) << std::hex << code(s);
    for (const char *s : {"\x81\x41", "\x82\xA0", ".", "\x81", ""})
        EXPECT_FALSE(mb_is_sentence_end(s));
}

static std::string changed(const char *ch, int how)
{
    char a = ch[0], b = ch[1];
    mb_change_case(&a, &b, how);
    return std::string{a, b};
}

TEST(ChangeCase, LettersKanaAndPartners)
{
    struct { const char *in; int how; const char *out; } cases[] = {
        {"\x82\xA0", CASE_TOGGLE, "\x83\x41"},        // hiragana a -> katakana
        {"\x83\x41", CASE_TOGGLE, "\x82\xA0"},        // and back
        {"\x82\x81", CASE_TOGGLE, "\x82\x60"},        // full-width a -> A
        {"\x82\x60", CASE_TOGGLE, "\x82\x81"},
        {"\x82\x60", CASE_UPPER, "\x82\x60"},
        {"\x82\x81", CASE_LOWER, "\x82\x81"},
        {"\x82\x81", CASE_UPPER, "\x82\x60"},
        {"\x82\x60", CASE_LOWER, "\x82\x81"},
        {"\x82\xA0", CASE_KEEP_HIRAGANA, "\x82\xA0"},
        {"\x83\x41", CASE_KEEP_KATAKANA, "\x83\x41"},
        {"\x83\x94", CASE_TOGGLE, "\x83\x94"},        // vu has no hiragana
        {"\x83\x96", CASE_TOGGLE, "\x83\x96"},        // small ke neither
        {"\x82\x4F", CASE_TOGGLE, "\x82\x4F"},        // digit zero
        {"\x88\x9F", CASE_TOGGLE, "\x88\x9F"},        // kanji
    };
    for (auto &c : cases) EXPECT_EQ(changed(c.in, c.how), std::string(c.out, 2)) << std::hex << code(c.in);
    // Paired symbols of row 0x21 swap with their partner and back.
    int swapped = 0;
    for (int cell = 0x21; cell <= 0x7E; cell++) {
        int s = jis_to_sjis(0x21, cell);
        char ch[2] = {(char)(s >> 8), (char)s};
        std::string once = changed(ch, CASE_TOGGLE);
        if (once == std::string(ch, 2)) continue;
        swapped++;
        EXPECT_EQ(changed(once.data(), CASE_TOGGLE), std::string(ch, 2)) << std::hex << cell;
    }
    EXPECT_GT(swapped, 20);
}

TEST(HalfKana, FullWidthAndMarks)
{
    struct { int b, next; int full, used; } cases[] = {
        {0xB1, 0, 0x8341, 0}, {0xA1, 0, 0x8142, 0}, {0xDE, 0, 0x814A, 0}, {0xDF, 0, 0x814B, 0},
        {0xB6, 0xDE, 0x834B, 1}, {0xC4, 0xDE, 0x8368, 1}, {0xCA, 0xDE, 0x836F, 1}, {0xCA, 0xDF, 0x8370, 1},
        {0xCE, 0xDF, 0x837C, 1}, {0xB3, 0xDE, 0x8394, 1}, {0xB1, 0xDE, 0x8341, 0}, {0xB6, 0xDF, 0x834A, 0},
        {0xB0, 0, 0x815B, 0},    // prolonged sound mark, not the minus
        {0xB6, 0x5E, 0x834A, 0}, // 0x5E is no mark in 8-bit text
        {0xCA, 0x5F, 0x836E, 0}, {0xDD, 0, 0x8393, 0}, {0xA6, 0, 0x8392, 0},
    };
    for (auto &c : cases) {
        char f, s;
        EXPECT_EQ(half_kana_to_full(c.b, c.next, &f, &s), c.used) << std::hex << c.b;
        EXPECT_EQ((((unsigned char)f) << 8) | (unsigned char)s, c.full) << std::hex << c.b;
    }
    char f, s;
    EXPECT_EQ(half_kana_to_full(0xA0, 0, &f, &s), 0);
    EXPECT_EQ(f, ' ');
    EXPECT_EQ(s, 0);
}

TEST(FoldedCompare, Table)
{
    struct { const char *text, *pattern; int len, result; } cases[] = {
        {"\x82\x60\x82\x61", "ab", 2, 4},             // full-width letters, pattern lower case
        {"\x82\x81\x82\x82", "AB", 2, 4},
        {"\x82\x81\x82\x82", "\x82\x60\x82\x61", 4, 4},
        {"\x83\x41\x83\x43", "\xB1\xB2", 2, 4},       // katakana against half width
        {"\x83\x4B", "\xB6\xDE", 2, 2},               // voiced: two pattern bytes, two text bytes
        {"\x82\xAA", "\xB6\xDE", 2, 2},               // hiragana ga
        {"\x82\xA0", "\x83\x41", 2, 2},               // hiragana against katakana
        {"abcx", "ABC", 3, 3},
        {"a\tb", "a b", 3, 3},
        {"\x81\x40", " ", 1, 2},                      // full-width space against space
        {"\x81\x69", "(", 1, 2},
        {"\x82\x4F", "0", 1, 2},
        {"\x83\x61", "\x83\x41", 2, 0},               // second bytes never fold case
        {"ab", "abc", 3, 0},                          // text ends first
        {"x", "y", 1, 0},
        {"\x81\x7C", "\xB0", 1, 2},                   // half-width long mark folds to minus
        {"abc", "ab\0", 3, 2},                        // pattern ends
    };
    for (auto &c : cases)
        EXPECT_EQ(mb_compare_folded(c.text, c.pattern, c.len), c.result) << c.text << " / " << c.pattern;
}

// The byte-at-a-time reading of "plain": every lead byte has its second byte
// inside the range, and (with kana_conv) no half-width katakana of its own.
static int plain_by_bytes(const std::string &s, int kana_conv)
{
    for (size_t i = 0; i < s.size(); i++) {
        int c = (unsigned char)s[i];
        if (mb_is_lead(c)) {
            if (i + 1 >= s.size() || !mb_is_trail((unsigned char)s[i + 1]))
                return 0;
            i++;
        } else if (kana_conv && mb_is_half_kana(c)) {
            return 0;
        }
    }
    return 1;
}

static void sjis_plain_cases()
{
    struct { std::string text; int plain, plain_kana; } cases[] = {
        {"", 1, 1},
        {"ascii only, longer than one block of sixty-four bytes .......... end", 1, 1},
        {"\x93\xfa\x96\x7b\x8c\xea", 1, 1},        // three pairs
        {"abc\x93", 0, 0},                         // a lead byte ends the range
        {"\x93\n\xfa", 0, 0},                      // a line end is never a second byte
        {"\xb1\xb2", 1, 0},                        // half-width katakana
        {"\x81\xb1", 1, 1},                        // katakana byte as a second byte
        {"\x81\x81\x81", 0, 0},                    // odd run of lead bytes at the end
        {"\x81\x81\x81\x81", 1, 1},
        {std::string(63, 'a') + "\x93\xfa", 1, 1}, // a pair across two blocks
        {std::string(63, 'a') + "\x93\n", 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(mb_sjis_plain(c.text.data(), c.text.size(), 0), c.plain) << c.text;
        EXPECT_EQ(mb_sjis_plain(c.text.data(), c.text.size(), 1), c.plain_kana) << c.text;
    }
    // Random texts made mostly of lead bytes, second bytes, katakana, ASCII
    // and line ends, of every length around the block size.
    const unsigned char pool[] = {0x81, 0x9F, 0xE0, 0xFC, 0x40, 0x7E, 0x7F, 0x80, 0xA1, 0xDF, 0xFD, 'a', '\n', 0};
    unsigned seed = 12345;
    int plain_seen = 0;
    for (int round = 0; round < 20000; round++) {
        seed = seed * 1103515245u + 12345u;
        size_t len = (seed >> 8) % 200;
        std::string s;
        for (size_t i = 0; i < len; i++) {
            seed = seed * 1103515245u + 12345u;
            unsigned r = seed >> 16;
            // Mostly pairs so that long valid runs occur.
            if (r % 4 == 0 && i + 1 < len) {
                s += (char)pool[r / 4 % 4];
                s += (char)pool[4 + r / 16 % 6];
                i++;
            } else {
                s += (char)pool[r / 4 % sizeof pool];
            }
        }
        for (int kana = 0; kana < 2; kana++) {
            int want = plain_by_bytes(s, kana);
            plain_seen += want;
            ASSERT_EQ(mb_sjis_plain(s.data(), s.size(), kana), want) << "round " << round << " kana " << kana;
        }
    }
    EXPECT_GT(plain_seen, 100); // the random texts reach both answers
}

// Both forms of the check: 32 bytes at a step (where the processor has it)
// and 16.
TEST(SjisPlain, AgreesWithTheByteWalk)
{
    for (int wide : {1, 0}) {
        SCOPED_TRACE(wide ? "32-byte steps" : "16-byte steps");
        mb_sjis_plain_wide(wide);
        sjis_plain_cases();
    }
    mb_sjis_plain_wide(1);
}
