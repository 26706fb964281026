// Cursor motions on a small buffer: word classes of Japanese text, word,
// sentence and paragraph motions, character search, matching, stepping back
// over Shift JIS, vertical motions and paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "tests/buffers/edit_fixture.h"

namespace {

// Shift JIS characters used below.
#define KAN "\x8A\xBF"   // kanji
#define JI "\x8E\x9A"    // kanji
#define KA "\x82\xA9"    // hiragana
#define NA "\x82\xC8"    // hiragana
#define KATA "\x83\x4A"  // katakana
#define MARU "\x81\x42"  // full stop
#define ZEN_A "\x82\x60" // full-width A
#define ZEN_SP "\x81\x40" // full-width space
#define NIJU "\x81\x9D"  // a symbol whose second byte is in the lead range

struct MotionTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        opt_whichwrap = 3;
        static char paragraphs[] = "IPLPPPQPP LIpplpipbp";
        static char sections[] = "SHNHH HUnhsh";
        opt_paragraphs = paragraphs;
        opt_sections = sections;
        motion_inclusive = motion_linewise = 0;
        screen_columns = 80;
    }
    void at(LineNumber l, ColumnNumber c)
    {
        win.cursor = {l, c};
        win.wanted_col_stale = 1;
    }
    Position cur() const { return win.cursor; }
};

#define EXPECT_CURSOR(l, c)              \
    do {                                 \
        EXPECT_EQ(win.cursor.line, (l)); \
        EXPECT_EQ(win.cursor.col, (c));  \
    } while (0)

TEST_F(MotionTest, WordClassesOfSingleAndDoubleByteCharacters)
{
    struct Case {
        const char *text;
        int big, whichwrap, cls;
    } cases[] = {
        {"", 0, 3, 0},       {" ", 0, 3, 0},      {"\t", 0, 3, 0},    {"a", 0, 3, 1},
        {"_", 0, 3, 1},      {".", 0, 3, 2},      {".", 1, 3, 1},     {ZEN_SP, 0, 3, 0},
        {ZEN_A, 0, 3, 3},    {KA, 0, 3, 4},       {KATA, 0, 3, 5},    {MARU, 0, 3, 6},
        {KAN, 0, 3, 7},      {"\xB6", 0, 3, 8},   {KAN, 1, 3, 4},     {KATA, 1, 3, 4},
        {MARU, 1, 3, 6},     {KAN, 1, 64, 1},     {MARU, 1, 32, 4},   {"\xB6", 1, 64, 1},
        {"\xB6", 1, 32, 4},  {"\xB6", 1, 3, 8},
    };
    for (const Case &c : cases) {
        big_word = c.big;
        opt_whichwrap = c.whichwrap;
        EXPECT_EQ(word_class_at(c.text), c.cls) << "big " << c.big << " ww " << c.whichwrap;
    }
    big_word = 0;
}

TEST_F(MotionTest, WordMotionsStopAtJapaneseClassBoundaries)
{
    set_lines({"abc" KAN JI KA NA});
    // w: a -> kanji -> hiragana
    at(1, 0);
    EXPECT_EQ(word_forward(1, 0, 0), 0);
    EXPECT_CURSOR(1, 3);
    EXPECT_EQ(word_forward(1, 0, 0), 0);
    EXPECT_CURSOR(1, 7);
    // W: one boundary between ASCII and Japanese, then the end of the text.
    at(1, 0);
    word_forward(1, 1, 0);
    EXPECT_CURSOR(1, 3);
    EXPECT_EQ(word_forward(1, 1, 0), 0);
    EXPECT_CURSOR(1, 11); // end of the last line
    // whichwrap 64: Japanese text belongs to ASCII words for W.
    opt_whichwrap = 3 + 64;
    at(1, 0);
    word_forward(1, 1, 0);
    EXPECT_CURSOR(1, 11);
    opt_whichwrap = 3;
    // b and e over the same text.
    at(1, 9);
    word_backward(1, 0);
    EXPECT_CURSOR(1, 7);
    word_backward(1, 0);
    EXPECT_CURSOR(1, 3);
    word_backward(1, 0);
    EXPECT_CURSOR(1, 0);
    EXPECT_EQ(word_backward(1, 0), 1); // buffer start
    at(1, 0);
    word_end(1, 0, 0);
    EXPECT_CURSOR(1, 2);
    word_end(1, 0, 0);
    EXPECT_CURSOR(1, 5);
    word_end(2, 0, 0);
    EXPECT_EQ(word_end(1, 0, 0), 1);
}

TEST_F(MotionTest, WordMotionsAcrossLines)
{
    set_lines({"foo bar", "", "  baz qux", "end"});
    at(1, 4);
    word_forward(1, 0, 1); // with an operator: stop at the line's end
    EXPECT_CURSOR(1, 7);
    at(1, 4);
    word_forward(1, 0, 0); // plain w stops on the empty line
    EXPECT_CURSOR(2, 0);
    word_forward(1, 0, 0);
    EXPECT_CURSOR(3, 2);
    word_forward(3, 0, 0);
    EXPECT_CURSOR(4, 3);
    EXPECT_EQ(word_forward(1, 0, 0), 1);
    at(3, 2);
    word_backward(1, 0);
    EXPECT_CURSOR(2, 0);
    word_backward(1, 0);
    EXPECT_CURSOR(1, 4);
    // cw on the last character of a word: the end stays where it is.
    at(1, 2);
    word_end(1, 0, 1);
    EXPECT_CURSOR(1, 2);
    at(1, 2);
    word_end(1, 0, 0);
    EXPECT_CURSOR(1, 6);
}

TEST_F(MotionTest, SteppingBackOverShiftJisFindsCharacterStarts)
{
    // NIJU's second byte lies in the lead range, so only counting back to a
    // byte outside that range tells the pairs apart.
    set_lines({NIJU NIJU "a" KAN});
    struct {
        int from, to;
    } steps[] = {{7, 5}, {5, 4}, {4, 2}, {2, 0}};
    for (auto s : steps) {
        Position p = {1, s.from};
        EXPECT_EQ(pos_dec(&p), 0);
        EXPECT_EQ(p.col, s.to) << "from " << s.from;
    }
    Position p = {1, 0};
    EXPECT_EQ(pos_dec(&p), -1);
    p = {1, 4};
    EXPECT_EQ(pos_inc(&p), 0);
    EXPECT_EQ(p.col, 5);
    EXPECT_EQ(pos_inc(&p), 1);
    EXPECT_EQ(pos_inc(&p), -1);
    // cursor_clamp never leaves the cursor on a second byte or past the end.
    at(1, 3);
    cursor_clamp();
    EXPECT_CURSOR(1, 2);
    at(1, 40);
    cursor_clamp();
    EXPECT_CURSOR(1, 5);
    // In insert state the end of the line is a place of its own.
    int saved_state = editor_state;
    editor_state = STATE_INSERT;
    at(1, 40);
    cursor_clamp_in_state();
    EXPECT_CURSOR(1, 7);
    at(1, 3);
    cursor_clamp_in_state();
    EXPECT_CURSOR(1, 2);
    editor_state = STATE_NORMAL;
    at(1, 7);
    cursor_clamp_in_state();
    EXPECT_CURSOR(1, 5);
    editor_state = saved_state;
}

TEST_F(MotionTest, CharacterSearchRepeatsAndTill)
{
    set_lines({"aXbXcX " KAN "d" KAN});
    at(1, 0);
    ASSERT_TRUE(char_search('X', 0, 1, 0, 1));
    EXPECT_CURSOR(1, 1);
    ASSERT_TRUE(char_search(0, 0, 0, 0, 1)); // ;
    EXPECT_CURSOR(1, 3);
    ASSERT_TRUE(char_search(0, 0, 1, 0, 1)); // ,
    EXPECT_CURSOR(1, 1);
    EXPECT_FALSE(char_search('Z', 0, 1, 0, 1));
    EXPECT_CURSOR(1, 1);
    // tX then ; finds the same X again and leaves the cursor.
    at(1, 0);
    ASSERT_TRUE(char_search('X', 0, 1, 1, 2));
    EXPECT_CURSOR(1, 2);
    ASSERT_TRUE(char_search(0, 0, 0, 0, 1));
    EXPECT_CURSOR(1, 2);
    // A double-byte character; T backward ends just after it.
    at(1, 0);
    ASSERT_TRUE(char_search(0x8A, 0xBF, 1, 0, 2));
    EXPECT_CURSOR(1, 10);
    ASSERT_TRUE(char_search(0x8A, 0xBF, -1, 1, 1));
    EXPECT_CURSOR(1, 9);
}

TEST_F(MotionTest, SentencesEndAtPunctuationIncludingTheFullWidthStop)
{
    set_lines({"One two.  Three (four!) Five", KA KA MARU KAN JI "x"});
    at(1, 0);
    ASSERT_TRUE(sentence_move(1, 1));
    EXPECT_CURSOR(1, 10);
    ASSERT_TRUE(sentence_move(1, 1));
    EXPECT_CURSOR(1, 24);
    // A line end does not end a sentence; the full-width stop does.
    ASSERT_TRUE(sentence_move(1, 1));
    EXPECT_CURSOR(2, 6);
    ASSERT_TRUE(sentence_move(1, 1)); // the last sentence: to the buffer's end
    EXPECT_CURSOR(2, 11);
    ASSERT_TRUE(sentence_move(-1, 1));
    EXPECT_CURSOR(2, 6);
    ASSERT_TRUE(sentence_move(-1, 1));
    EXPECT_CURSOR(1, 24);
    ASSERT_TRUE(sentence_move(-1, 2));
    EXPECT_CURSOR(1, 0);
}

TEST_F(MotionTest, ParagraphsAndSections)
{
    set_lines({"a", "b", "", "c", ".PP", "d", "{", "e", "}", "f"});
    at(1, 0);
    ASSERT_TRUE(paragraph_move(1, 1, 0, 0));
    EXPECT_CURSOR(3, 0);
    ASSERT_TRUE(paragraph_move(1, 1, 0, 0));
    EXPECT_CURSOR(5, 0); // the nroff paragraph macro
    ASSERT_TRUE(paragraph_move(-1, 1, 0, 0));
    EXPECT_CURSOR(3, 0);
    // Sections: '{' lines, and '}' lines for [] and ][.
    at(1, 0);
    ASSERT_TRUE(paragraph_move(1, 1, '{', 0));
    EXPECT_CURSOR(7, 0);
    ASSERT_TRUE(paragraph_move(1, 1, '}', 0));
    EXPECT_CURSOR(9, 0);
    at(8, 0);
    ASSERT_TRUE(paragraph_move(1, 1, '{', 1)); // with both: one line past '}'
    EXPECT_CURSOR(10, 0);
    // } at the end of the buffer: last character, inclusive.
    at(6, 0);
    motion_inclusive = 0;
    ASSERT_TRUE(paragraph_move(1, 1, 0, 0));
    EXPECT_CURSOR(10, 0);
    EXPECT_TRUE(motion_inclusive);
    EXPECT_FALSE(paragraph_move(1, 2, 0, 0));
}

TEST_F(MotionTest, MatchingBracketsCommentsAndConditionals)
{
    set_lines({"f(a[1], \"x\") /* c", " more */ g(')') \\",
               "h(\")\")",
               "#ifdef A", "#if B", "#endif", "#else", "#endif", "k(\x8A(x)"});
    struct Case {
        LineNumber l;
        ColumnNumber c;
        LineNumber ml;
        ColumnNumber mc;
    } cases[] = {
        {1, 0, 1, 11},  // the first bracket at or after the cursor
        {1, 3, 1, 5},   // [ ]
        {1, 11, 1, 1},  // back from )
        {1, 13, 2, 7},  // /* ... */ across lines
        {2, 6, 1, 13},  // */ back to /*
        {2, 10, 2, 14}, // ')' as a character constant is not counted
        {3, 1, 3, 5},   // previous line continues: string tracked
        {4, 0, 7, 0},   // #ifdef -> #else at the same level
        {7, 0, 8, 0},   // #else -> #endif
        {8, 0, 4, 0},   // #endif -> #ifdef
        {6, 0, 5, 0},
    };
    for (const Case &c : cases) {
        at(c.l, c.c);
        const Position *m = find_match(0);
        ASSERT_NE(m, nullptr) << c.l << ":" << c.c;
        EXPECT_EQ(m->line, c.ml) << c.l << ":" << c.c;
        EXPECT_EQ(m->col, c.mc) << c.l << ":" << c.c;
    }
    // The '(' after a lead byte belongs to that character: no bracket.
    at(9, 2);
    const Position *m = find_match(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 1);
    at(9, 4);
    m = find_match('(');
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 1);
    at(1, 5);
    m = find_match('(');
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 1);
}

TEST_F(MotionTest, QuotesAreTrackedOnlyOnLinesWithAnOddCount)
{
    set_lines({"f(\")\")", "g(\")\", \"\")", "x"});
    at(1, 1); // two quotes: not tracked, the ')' inside counts
    const Position *m = find_match(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 3);
    at(2, 1); // four quotes on the line: not tracked either
    m = find_match(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 3);
    set_lines({"f(\")\"\"\") \"", "x"});
    at(1, 1); // five quotes: tracked, the ')' in the string is skipped
    m = find_match(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->col, 7);
}

TEST_F(MotionTest, VerticalMotionsKeepTheWantedColumn)
{
    set_lines({"abcdef", "ab", "\tx", KAN JI "yz", "abcdefghijkl"});
    at(1, 4);
    ASSERT_TRUE(cursor_down(1));
    EXPECT_CURSOR(2, 1);
    ASSERT_TRUE(cursor_down(1));
    EXPECT_CURSOR(3, 0); // inside the tab
    ASSERT_TRUE(cursor_down(1));
    EXPECT_CURSOR(4, 4); // display column 4 is 'y'
    ASSERT_TRUE(cursor_down(1));
    EXPECT_CURSOR(5, 4);
    EXPECT_FALSE(cursor_down(1));
    at(4, 2); // JI, display column 2
    ASSERT_TRUE(cursor_up(3));
    EXPECT_CURSOR(1, 2);
    EXPECT_FALSE(cursor_up(1));
    win.wanted_col = WANTED_COL_END;
    win.wanted_col_stale = 0;
    ASSERT_TRUE(cursor_down(4));
    EXPECT_CURSOR(5, 11);
}

TEST_F(MotionTest, PagingFailsOnTheFirstAndLastScreens)
{
    std::vector<std::string> text;
    for (int i = 1; i <= 100; i++)
        text.push_back("line " + std::to_string(i));
    set_lines(text);
    win.height = 20;
    win.top_line = 1;
    EXPECT_FALSE(page_scroll(-1, 1));
    ASSERT_TRUE(page_scroll(1, 1));
    EXPECT_EQ(win.top_line, 19);
    EXPECT_CURSOR(19, 0);
    ASSERT_TRUE(page_scroll(-1, 1));
    EXPECT_LT(win.top_line, 19);
    // Back from line 60: the new screen keeps two lines of the old one.
    win.top_line = 60;
    ASSERT_TRUE(page_scroll(-1, 1));
    EXPECT_EQ(win.top_line, 43);
    EXPECT_CURSOR(61, 0);
    win.top_line = 99;
    EXPECT_FALSE(page_scroll(1, 1));
    set_lines({"only"});
    EXPECT_FALSE(page_scroll(1, 1));
}

} // namespace
