// Pattern engine: matches (extent and groups) in both magic modes, two-byte
// text, case rules, compile errors, the substitute part, and the faults the
// shortcuts and look-behind used to have.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pattern/pattern_env.h"
#include "pattern/regexp.h"

static std::string last_error;
static long polls_until_stop = -1; // < 0: never stop

static void report_error(const char *text) { last_error = text; }
static int poll_interrupt()
{
    if (polls_until_stop < 0)
        return 0;
    return polls_until_stop-- == 0;
}
static const bool hooks_set = (pattern_env = {report_error, poll_interrupt}, true);

namespace {

struct Switches {
    int magic = 1, ic = 0, loose = 0;
};

void apply(const Switches &s)
{
    re_magic = s.magic;
    re_ignore_case = s.ic;
    re_loose_japanese = s.loose;
}

// "no" when there is no match, else "start,end" and for each set group
// " n:start,end", as byte offsets into subject.
std::string run(const char *pattern, const char *subject, Switches sw = {})
{
    apply(sw);
    last_error.clear();
    RegProgram *p = re_compile(pattern);
    if (!p)
        return "error " + last_error;
    std::string out;
    if (!re_exec(p, subject, 1)) {
        out = "no";
    } else {
        char part[64];
        std::snprintf(part, sizeof part, "%d,%d", (int)(p->start[0] - subject),
                      (int)(p->end[0] - subject));
        out = part;
        for (int i = 1; i < RE_SUBEXP; i++) {
            if (!p->start[i] || !p->end[i])
                continue;
            std::snprintf(part, sizeof part, " %d:%d,%d", i, (int)(p->start[i] - subject),
                          (int)(p->end[i] - subject));
            out += part;
        }
    }
    re_free(p);
    return out;
}

struct Row {
    const char *pattern, *subject, *expect;
    Switches sw = {};
};

const Switches NOMAGIC{0, 0, 0}, IC{1, 1, 0}, LOOSE{1, 0, 1};

// Two-byte characters used below (Shift JIS).
#define A_KANA "\x83\x41"    // katakana A
#define A_HIRA "\x82\xA0"    // hiragana a
#define KAN1 "\x8A\xBF"      // a kanji
#define KAN2 "\x8E\x9A"      // another kanji
#define FW_A "\x82\x60"      // full-width A
#define FW_b "\x82\x82"      // full-width b
#define SMALL "\x83\x83"     // katakana small ya: trail byte 0x83

const Row rows[] = {
    // literals, repetition, alternation
    {"abc", "xxabcxx", "2,5"},
    {"a*", "aaab", "0,3"},
    {"ab*", "abbbc", "0,4"},
    {"ab*", "ac", "0,1"},
    {"ab\\+", "ac abb", "3,6"},
    {"ab\\=c", "ac abc", "0,2"},
    {"\\(ab\\)*c", "ababc", "0,5 1:2,4"},
    {"\\(ab\\)\\+", "xababab", "1,7 1:5,7"},
    {"\\(a\\|b\\)*c", "abbac", "0,5 1:3,4"},
    {"x\\|", "abc", "0,0"},
    {"foo\\|bar", "a bar foo", "2,5"},
    {"a.c", "abc", "0,3"},
    {"a.*c", "abcabc", "0,6"},
    {"a.\\{-}", "a.{-}", "0,5"},
    // anchors: '^' and '$' only at the ends are special
    {"^ab", "ab", "0,2"},
    {"^ab", "cab", "no"},
    {"a^b", "a^b", "0,3"},
    {"b$", "abb", "2,3"},
    {"a$b", "a$b", "0,3"},
    {"a$\\|c", "ca", "0,1"},
    // groups and back references
    {"\\(a\\)\\1", "xaa", "1,3 1:1,2"},
    {"\\(a*\\)b\\1", "aabaa", "0,5 1:0,2"},
    {"\\([ab]\\)\\(c\\)\\2\\1", "acca", "0,4 1:0,1 2:1,2"},
    // classes
    {"[]a]*", "]a]b", "0,3"},
    {"[b-a]", "ab", "no"},
    {"[^a-c]", "abcd", "3,4"},
    {"[-x]", "a-", "1,2"},
    {"[a\\]]", "]", "0,1"},
    {"x[", "x[", "error Too many ["},
    // word boundaries
    {"\\<is\\>", "this is", "5,7"},
    {"\\<a", "_a a", "3,4"},
    {"t\\>", "at_ at", "5,6"},
    // magic off: only backslashed specials
    {"a.c", "abc a.c", "4,7", NOMAGIC},
    {"a\\.c", "abc", "0,3", NOMAGIC},
    {"a*", "a*", "0,2", NOMAGIC},
    {"a\\*", "aaa", "0,3", NOMAGIC},
    {"[a]", "a [a]", "2,5", NOMAGIC},
    {"\\[a]", "a", "0,1", NOMAGIC},
    {"\\(b\\)\\1", "abb", "1,3 1:1,2", NOMAGIC},
    // two-byte characters are single characters
    {KAN1 "*", KAN1 KAN1 "x", "0,4"},
    {"." KAN2, "a" KAN1 KAN2, "1,5"},
    {"[" KAN1 "-" KAN2 "]\\+", "a" KAN1 KAN2 "b", "1,5"},
    {"[^" KAN1 "]", KAN1 "a", "2,3"},
    {"[a-" KAN1 "]", "", "error Invalid range"},
    {"A", SMALL "A", "2,3"},           // a trail byte in the lead range
    {"A", "\x83\x41", "no"},           // second byte 0x41 is not "A"
    {"\\<" KAN1, A_HIRA KAN1, "2,4"},  // kanji after hiragana starts a word
    {"\\<" KAN1, KAN2 KAN1, "no"},     // after another kanji it does not
    {KAN1 "\\>", KAN1 A_HIRA, "0,2"},
    {"\\<x", KAN1 "x", "2,3"},
    {KAN1 "\\<", KAN1 " x", "no"},     // a blank after a kanji starts no word
    {"x \\>", "x " KAN1, "no"},        // nor does a blank before one end a word
    // ignorecase: only one-byte letters fold, and never inside a two-byte char
    {"abc", "xABC", "1,4", IC},
    {"[a-c]\\+", "CaB", "0,3", IC},
    {"\\(a\\)\\1", "aA", "0,2 1:0,1", IC},
    {"\x83\x61", "\x83\x41", "no", IC},
    {"a", "\x83\x41" "A", "2,3", IC},
    // jignorecase: width, case and kana
    {"ab", FW_A FW_b, "0,4", LOOSE},
    {A_KANA, "x" A_HIRA, "1,3", LOOSE},
    {"\xB1", A_KANA, "0,2", LOOSE},
    {"[" A_KANA "]", A_HIRA, "0,2", LOOSE},
    {"x" A_HIRA "*y", "x" A_KANA A_HIRA "y", "0,6", LOOSE},
    // compile errors
    {"\\(a", "", "error Too many ("},
    {"a\\)", "", "error Too many )"},
    {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", "", "error Too many ("},
    {"\\(a*\\)*", "", "error *+ operand could be empty"},
    {"\\<*", "", "error *+ operand could be empty"},
    {"\\(\\<\\)\\=", "x", "0,0 1:0,0"},
    {"a**", "", "error Nested *=+"},
    {"*a", "", "error =+* follows nothing"},
    {"\\(a\\)\\2", "", "error Illegal back reference"},
    {"\\(a\\1\\)", "", "error Illegal back reference"},
    {"[c-a]", "", "error Invalid range"},
    {"~", "", "error No previous substitute"},
};

TEST(Regexp, MatchTable)
{
    for (const Row &r : rows)
        EXPECT_EQ(run(r.pattern, r.subject, r.sw), r.expect)
            << "pattern \"" << r.pattern << "\" subject \"" << r.subject << "\"";
}

TEST(Regexp, NullArgumentsAndCorruption)
{
    apply({});
    last_error.clear();
    EXPECT_EQ(re_compile(nullptr), nullptr);
    EXPECT_EQ(last_error, "Null argument");
    RegProgram *p = re_compile("a");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(re_exec(p, nullptr, 1), 0);
    EXPECT_EQ(last_error, "Null argument");
    p->program[0] = 0;
    EXPECT_EQ(re_exec(p, "a", 1), 0);
    EXPECT_EQ(last_error, "Corrupted regexp program");
    re_free(p);
    std::string big(40000, 'a');
    EXPECT_EQ(re_compile(big.c_str()), nullptr);
    EXPECT_EQ(last_error, "Command too long");
}

// Word starts and '^' see the whole line when matching starts in its middle.
TEST(Regexp, LookBehindSeesTheLineStart)
{
    apply({});
    const char *line = "foobar bar";
    RegProgram *p = re_compile("\\<bar");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(re_exec_at(p, line, 3));
    EXPECT_EQ(p->start[0] - line, 7); // not at column 3, inside "foobar"
    re_free(p);
    p = re_compile("^b");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(re_exec_at(p, "ab", 1));
    EXPECT_TRUE(re_exec_at(p, "b", 0));
    re_free(p);
    // A two-byte character before the column: its second byte is not seen
    // as a one-byte character of its own.
    const char *kana = KAN1 "x " KAN1 "x";
    p = re_compile("\\<" KAN1);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(re_exec_at(p, kana, 2));
    EXPECT_EQ(p->start[0] - kana, 4);
    re_free(p);
}

// The required-text and first-byte shortcuts only look at character starts.
TEST(Regexp, ShortcutsAtCharacterStarts)
{
    apply({});
    EXPECT_EQ(run("\\<A", "\x83\x41"), "no");
    EXPECT_EQ(run("x*A", "\x83\x41"), "no");
    EXPECT_EQ(run("x*A", "\x83\x41" "A"), "2,3");
    EXPECT_EQ(run("AB", "\x83\x41" "B"), "no");
    EXPECT_EQ(run("AB", "\x83\x41" "B" "AB"), "3,5");
    EXPECT_EQ(run("[AZ]B", "\x83\x41" "B"), "no");
    EXPECT_EQ(run("\\(A\\|Z\\)B", "\x83\x41" "B" "\x83\x83" "AB"), "5,7 1:5,6");
    // With jignorecase the literal may match other bytes.
    EXPECT_EQ(run("x*ab", FW_A FW_b, LOOSE), "0,4");
    EXPECT_EQ(run("ab", "\x82\x81\x82\x82", LOOSE), "0,4");
}

TEST(Regexp, PreviousSubstituteString)
{
    apply({});
    re_forget_previous();
    EXPECT_STREQ(re_tilde("foo", 1), "foo");
    EXPECT_EQ(run("~bar", "xfoobar"), "1,7");
    EXPECT_STREQ(re_tilde("a~b\\~", 1), "afoob\\~");
    EXPECT_STREQ(re_tilde("[\\~]~", 0), "[afoob\\~]~");
    EXPECT_EQ(run("a\\~", "aa[afoob\\~]~", NOMAGIC), "1,12");
    re_forget_previous();
    EXPECT_STREQ(re_tilde("x~y", 1), "xy");
}

std::string substitute(const char *pattern, const char *subject, const char *replacement,
                       int magic = 1)
{
    apply({magic, 0, 0});
    RegProgram *p = re_compile(pattern);
    if (!p || !re_exec(p, subject, 1)) {
        re_free(p);
        return "no match";
    }
    int size = re_substitute(p, replacement, nullptr, 0, magic);
    std::string out(size, '?');
    int written = re_substitute(p, replacement, out.data(), 1, magic);
    re_free(p);
    if (written != size || out.back() != 0)
        return "size mismatch";
    out.pop_back();
    return out;
}

TEST(Regexp, SubstitutePart)
{
    struct { const char *pattern, *subject, *replacement, *expect; int magic; } cases[] = {
        {"b\\(c\\)d", "abcde", "[&|\\0|\\1|\\2]", "[bcd|bcd|c|]", 1},
        {"bcd", "abcde", "x&\\&", "xbcd&", 1},
        {"bcd", "abcde", "x&\\&", "x&bcd", 0},
        {"hello world", "hello world", "\\U&", "HELLO WORLD", 1},
        {"hello world", "hello world", "\\u&x", "Hello worldx", 1},
        {"ABC", "ABC", "\\L&\\E!\\l&", "abc!aBC", 1},
        {"ab", "ab", "\\Ux\\ey", "Xy", 1},
        {"a\\(" KAN1 "\\)", "a" KAN1, "\\U\\1a", KAN1 "A", 1},
        {"a", "a", "\\n\\\\x\\", "n\\x\\", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(substitute(c.pattern, c.subject, c.replacement, c.magic), c.expect)
            << c.replacement;
    EXPECT_STREQ(re_previous_result(), "n\\x\\");
}

// A catastrophic pattern on a long line is stopped by the interrupt poll
// and runs on the heap stack (no recursion per character).
TEST(Regexp, CatastrophicPatternIsInterrupted)
{
    apply({});
    std::string subject(100000, 'a');
    RegProgram *p = re_compile("\\(a\\|aa\\)*[bc]");
    ASSERT_NE(p, nullptr);
    polls_until_stop = 5;
    EXPECT_EQ(re_exec(p, subject.c_str(), 1), 0);
    EXPECT_EQ(re_interrupted, 1);
    polls_until_stop = -1;
    // A deep but finite loop completes without stack overflow.
    RegProgram *q = re_compile("\\(a\\|b\\)*c");
    ASSERT_NE(q, nullptr);
    subject += "c";
    EXPECT_EQ(re_exec(q, subject.c_str(), 1), 1);
    EXPECT_EQ(q->end[0] - q->start[0], 100001);
    EXPECT_EQ(re_interrupted, 0);
    re_free(p);
    re_free(q);
}

// Exponential back-tracking from one position is cut short with "Pattern
// too complex", without any interrupt; work in proportion to the subject
// (a long line, a long repetition) is never mistaken for it.
TEST(Regexp, BacktrackingIsBounded)
{
    apply({});
    struct Case { const char *pattern; std::string subject; int match; bool too_complex; };
    const Case cases[] = {
        {"\\(a\\|aa\\)\\+c", std::string(40, 'a') + "bc", 0, true},
        {"\\(.\\+\\)\\+x", "x" + std::string(60, 'a'), 0, true},
        {"\\(a\\|aa\\)\\+c", "aac", 1, false},
        {"\\(a\\|b\\)*c", std::string(300000, 'a') + "c", 1, false},
    };
    for (const Case &c : cases) {
        RegProgram *p = re_compile(c.pattern);
        ASSERT_NE(p, nullptr) << c.pattern;
        last_error.clear();
        EXPECT_EQ(re_exec(p, c.subject.c_str(), 1), c.match) << c.pattern;
        EXPECT_EQ(re_interrupted, c.too_complex ? 1 : 0) << c.pattern;
        EXPECT_EQ(last_error == "Pattern too complex", c.too_complex) << c.pattern << ": " << last_error;
        re_free(p);
    }
}

} // namespace
