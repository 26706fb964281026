// Searching in buffers: the pattern-end scanner, parsing compound searches,
// forward and backward searches with their start rules, joined lines over
// two-byte text, offsets and the remembered state, wrap messages.
#include "../buffers/edit_fixture.h"

#include <string>

#include "excmd/option_vars.h"
#include "normal/normal.h"
#include "excmd/search.h"

namespace {

struct SearchTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        static char io[IO_BUFFER_SIZE];
        io_buffer = io;
        opt_magic = 1;
        opt_ignorecase = opt_jignorecase = 0;
        opt_wrapscan = 1;
        opt_terse = 0;
        search_free_all();
        last_search_dir = '/';
        search_off_line = search_off_end = 0;
        search_off = 0;
        keep_search_state = no_jump_mark = 0;
    }
    void TearDown() override
    {
        search_free_all();
        kept_message = nullptr;
        TextFixture::TearDown();
    }

    // The lowest row with text (an error in stack mode is followed by a
    // newline); the screen is cleared.
    std::string shown()
    {
        std::string text;
        for (int r = ROWS - 1; r >= 0 && text.empty(); r--) {
            text.assign((const char *)screen_image_rows[r], (size_t)COLUMNS);
            text.erase(text.find_last_not_of(' ') + 1);
        }
        screen_fill_rect(0, ROWS, 0, COLUMNS, ' ', ' ');
        command_row = ROWS - 1;
        lines_scrolled = 0;
        hit_return_pending = 0;
        return text;
    }

    // Cursor after search_command, as "line:col", or "fail".
    std::string search(int dir, const char *text, long count = 1, int reverse = 0)
    {
        int r = search_command(dir, text, reverse, count, 1, 1);
        if (!r)
            return "fail";
        return std::to_string(win.cursor.line) + ":" + std::to_string(win.cursor.col) +
               (r == 2 ? " linewise" : "");
    }
};

TEST_F(SearchTest, PatternSkip)
{
    struct { const char *text; int delim; int magic; int end; } rows[] = {
        {"abc/def", '/', 1, 3},
        {"a\\/b/c", '/', 1, 4},
        {"[/]x/y", '/', 1, 4},
        {"[^]/]/y", '/', 1, 5},
        {"[/]x/y", '/', 0, 1},     // '[' is plain without magic
        {"\\[/]x/y", '/', 0, 5},
        {"\x81/x/", '/', 1, 3},    // a two-byte character is skipped whole
        {"abc", '/', 1, 3},
        {"a?b", '?', 1, 1},
    };
    for (const auto &r : rows) {
        opt_magic = r.magic;
        EXPECT_EQ(pattern_skip(r.text, r.delim) - r.text, r.end) << r.text;
    }
}

TEST_F(SearchTest, ParseCompoundAndFlags)
{
    char text[] = "a/&&~/b/||/c/iwl3/e";
    char *after = search_parse_pattern(text, '/');
    EXPECT_STREQ(after, "/e");
    EXPECT_STREQ(text, "a");
    ASSERT_EQ(search_node_count, 3);
    EXPECT_EQ(search_nodes[0].and_next, 1);
    EXPECT_EQ(search_nodes[1].negate, 1);
    EXPECT_EQ(search_nodes[1].or_next, 2);
    EXPECT_STREQ(search_nodes[2].text, "c");
    EXPECT_EQ(search_lines, 3);
    EXPECT_EQ(search_ignore_case, 1);
    EXPECT_NE(search_nodes[2].program, nullptr);

    char simple[] = "x/+1";
    EXPECT_STREQ(search_parse_pattern(simple, '/'), "+1");
    EXPECT_EQ(search_lines, 0); // a plain pattern is a simple search again
    EXPECT_EQ(search_node_count, 1);
}

TEST_F(SearchTest, ForwardAndBackwardStartRules)
{
    set_lines({"foo foo", "", "xfoo", "foo"});
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "foo"), "1:4");      // not the match under the cursor
    EXPECT_EQ(search('/', "^foo"), "4:0");     // '^' only at the line start
    EXPECT_EQ(search('?', "foo"), "3:1");
    win.cursor = {1, 6};
    EXPECT_EQ(search('?', "foo"), "1:4");      // nearest before the cursor
    win.cursor = {1, 4};
    EXPECT_EQ(search('?', "\\<foo"), "1:0");   // word start checked mid-line
    win.cursor = {3, 0};
    EXPECT_EQ(search('?', "^$"), "2:0");
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "foo", 3), "4:0");   // count
    EXPECT_EQ(search(0, "", 1, 1), "3:1");     // N goes the other way
}

TEST_F(SearchTest, WrapAndNotFound)
{
    set_lines({"target", "b", "c"});
    win.cursor = {3, 0};
    EXPECT_EQ(search('/', "target"), "1:0");
    EXPECT_STREQ(kept_message, "search hit BOTTOM, continuing at TOP");
    kept_message = nullptr;
    opt_terse = 1;
    win.cursor = {3, 0};
    EXPECT_EQ(search('/', "target"), "1:0");
    EXPECT_EQ(kept_message, nullptr);
    opt_wrapscan = 0;
    win.cursor = {3, 0};
    EXPECT_EQ(search('/', "target"), "fail");
    EXPECT_EQ(shown(), "search hit BOTTOM without match");
    EXPECT_EQ(win.cursor.line, 3); // a failed search leaves the cursor alone
    opt_wrapscan = 1;
    EXPECT_EQ(search('/', "nothing"), "fail");
    EXPECT_EQ(shown(), "Pattern not found");
    EXPECT_EQ(search('/', "a\\("), "fail");
    EXPECT_EQ(shown(), "Too many (");
}

// The literal of the pattern is looked for in the blocks' text over many
// blocks: its bytes found across two characters (the second byte of one)
// are no match, a changed line not yet written back is seen, and the wrap
// stops at the start line in either direction.
TEST_F(SearchTest, LiteralFoundInTheBlocksText)
{
    std::vector<std::string> text(5000, "\x93\xfa\x96\x7b\x8c\xea abc \x82\xa0\x82\xa2");
    text[999] = "\x82\x78\x82\xa0";          // "x" + the first byte of the next character: no match
    text[2999] = "abcx\x82\xa0" "def";
    text[3001] = "x\x82\xa0";                    // two lines on, in the same block
    text[4499] = "x\x82\xa0";
    set_lines(text);
    const char *pattern = "x\x82\xa0";
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', pattern), "3000:3");
    EXPECT_EQ(search(0, ""), "3002:0");
    EXPECT_EQ(search(0, ""), "4500:0");
    EXPECT_EQ(search(0, ""), "3000:3");              // wrapped round
    win.cursor = {4000, 0};
    EXPECT_EQ(search('?', pattern), "3002:0");
    EXPECT_EQ(search(0, ""), "3000:3");
    win.cursor = {2000, 0};
    EXPECT_EQ(search('?', pattern), "4500:0");       // wrapped round backward
    win.cursor = {3000, 4};
    EXPECT_EQ(search('/', pattern), "3002:0");
    ml_set_line(2000, (char *)"yx\x82\xa0", 1);    // the cached line, changed
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', pattern), "2000:1");
    set_lines({"x\x82\xa0 x\x82\xa0", "b"});
    win.cursor = {1, 4};
    EXPECT_EQ(search('/', pattern), "1:0");          // only the start line, before the cursor
    EXPECT_EQ(search('?', pattern), "1:4");
    EXPECT_EQ(search('/', "x\x82\xa0z"), "fail");
}

TEST_F(SearchTest, OffsetsAreRemembered)
{
    set_lines({"xfooyz foo", "a", "b", "c"});
    win.cursor = {1, 0};
    ASSERT_EQ(search_command('/', "foo/e+1", 0, 1, 1, 1), 1);
    EXPECT_EQ(win.cursor.col, 4); // one after the match's last character
    EXPECT_EQ(motion_inclusive, 1);
    EXPECT_EQ(search_cmd_len, 7);
    motion_inclusive = 0;
    win.cursor = {1, 0};
    ASSERT_EQ(search_command(0, "", 0, 1, 1, 1), 1); // n keeps the offset
    EXPECT_EQ(win.cursor.col, 4);
    EXPECT_EQ(search('/', "foo/+2"), "3:0 linewise");
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "foo/-5"), "1:0 linewise"); // clamped at line 1
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "yz/s-9"), "1:0");          // not before column 0
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "yz/s+20"), "1:9");         // not past the last character
    EXPECT_STREQ(last_search_pattern, "yz");
}

TEST_F(SearchTest, KeepSearchStateLeavesTheRememberedSearch)
{
    set_lines({"one two", "two", "one"});
    EXPECT_EQ(search('/', "two/e"), "1:6");
    keep_search_state = 1;
    win.cursor = {1, 0};
    EXPECT_EQ(search('?', "one"), "3:0");
    keep_search_state = 0;
    EXPECT_STREQ(last_search_pattern, "two");
    EXPECT_EQ(last_search_dir, '/');
    EXPECT_EQ(search_off_end, 1);
    // The compound chain survives a search made on a caller's behalf.
    win.cursor = {3, 0};
    EXPECT_EQ(search('/', "two/&&~/one/"), "2:0");
    keep_search_state = 1;
    EXPECT_EQ(search('/', "one"), "3:0");
    keep_search_state = 0;
    win.cursor = {3, 0};
    EXPECT_EQ(search(0, ""), "2:0");
}

TEST_F(SearchTest, CompoundSearches)
{
    set_lines({"alpha", "beta", "alpha beta", "gamma"});
    EXPECT_EQ(search('/', "alpha/&&/beta/"), "3:0");
    EXPECT_EQ(search('/', "alpha/&&~/beta/"), "1:0");
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "gamma/||/beta/"), "2:0");
    EXPECT_EQ(search(0, ""), "3:6");  // n reuses the chain
    win.cursor = {4, 0};
    EXPECT_EQ(search('/', "alpha/&&/beta/l2"), "1:0"); // beta on the next line counts
}

#define IDEO_SPACE "\x81\x40"
#define KAN1 "\x8A\xBF"
#define KAN2 "\x8E\x9A"

// Offsets over two-byte characters land on their first bytes.
TEST_F(SearchTest, OffsetsOverTwoByteCharacters)
{
    set_lines({"a" KAN1 KAN2 "b" KAN1});
    EXPECT_EQ(search('/', KAN1 KAN2 "/e"), "1:3");
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', KAN1 "/s+1"), "1:3");
    EXPECT_EQ(search('/', "b/s-2"), "1:1");
    EXPECT_EQ(search('?', KAN2 "?e"), "1:3"); // wraps to the same line
}

TEST_F(SearchTest, JoinedLines)
{
    set_lines({"x", "the foo  ", "  bar", "a" KAN1, IDEO_SPACE KAN2 "b"});
    EXPECT_EQ(search('/', "foo bar/J"), "2:4");
    // No blank between two-byte characters at the join; leading ideographic
    // spaces are dropped.
    EXPECT_EQ(search('/', KAN1 KAN2 "/J"), "4:1");
    // A match that starts in the next line's part belongs to that line.
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "bar/J"), "3:2");
}

TEST_F(SearchTest, WholeWordsAndCaseFlags)
{
    set_lines({"words", "Word", "word"});
    EXPECT_EQ(search('/', "word/w"), "3:0");
    win.cursor = {1, 0};
    EXPECT_EQ(search('/', "word/wi"), "2:0");
    opt_jignorecase = 0;
    set_lines({"x", "\x82\x76\x82\x8F\x82\x92\x82\x84"}); // full-width "Word"
    EXPECT_EQ(search('/', "word/j"), "2:0");
}

} // namespace
