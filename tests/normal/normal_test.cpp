// The normal-mode dispatcher in process: keys are stuffed, normal_dispatch
// runs one command at a time, and the cursor, the bell, the redo buffer and
// the keys a command queues (filter ranges, expansions, searches) are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/records.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/typeahead.h"
#include "tests/buffers/edit_fixture.h"

namespace {

#define KAN "\x8A\xBF"
#define JI "\x8E\x9A"
#define KA "\x82\xA9"

int no_typing(char *, int, int) { return 0; }

struct NormalTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        ta_reset_all();
        ta_read_hook = no_typing;
        static char paragraphs[] = "IPLPPPQPP LIpplpipbp";
        static char sections[] = "SHNHH HUnhsh";
        static char keywordprg[] = "man";
        opt_paragraphs = paragraphs;
        opt_sections = sections;
        opt_keywordprg = keywordprg;
        opt_whichwrap = 3;
        opt_showcmd = 0;
        opt_tildeop = 0;
        opt_yankendofline = 0;
        opt_timeout = 1;
        operator_pending = register_name = command_count = operator_count = 0;
        visual_start.line = 0;
        screen_columns = 80;
    }
    void TearDown() override
    {
        ta_reset_all();
        ta_read_hook = nullptr;
        operator_pending = 0;
        visual_start.line = 0;
        TextFixture::TearDown();
    }
    // Runs the commands of keys (each normal_dispatch reads one command).
    void run(const char *keys, int commands)
    {
        stuff_text(keys);
        for (int i = 0; i < commands; i++)
            normal_dispatch();
    }
    // Everything the commands queued, read back.
    static std::string queued()
    {
        std::string out;
        while (!stuff_is_empty())
            out += (char)ta_get_key();
        return out;
    }
    void at(LineNumber l, ColumnNumber c)
    {
        win.cursor = {l, c};
        win.wanted_col_stale = 1;
    }
};

TEST_F(NormalTest, CountsAndMotions)
{
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; i++)
        ten.push_back("  line " + std::to_string(i));
    struct Case {
        std::vector<std::string> text;
        LineNumber l;
        ColumnNumber c;
        const char *keys;
        int commands;
        LineNumber el;
        ColumnNumber ec;
    } cases[] = {
        {{"abcdef"}, 1, 0, "3l", 1, 1, 3},
        {{"abcdef"}, 1, 0, "$", 1, 1, 5},
        {{"abcdef"}, 1, 0, "5|", 1, 1, 4},
        {{"one two three"}, 1, 0, "2w", 1, 1, 8},
        {{"one two three"}, 1, 12, "2b", 1, 1, 4},
        {{"one two three"}, 1, 0, "e", 1, 1, 2},
        {{"  x y"}, 1, 4, "^", 1, 1, 2},
        {{"  x y"}, 1, 4, "0", 1, 1, 0},
        {ten, 1, 0, "5G", 1, 5, 2},
        {ten, 1, 0, "G", 1, 10, 2},
        {ten, 1, 0, "50%", 1, 5, 2},
        {ten, 1, 4, "2j", 1, 3, 4},
        {ten, 9, 0, "3-", 1, 6, 2},
        {ten, 2, 0, "+", 1, 3, 2},
        {{"a" KAN "b" KAN "c"}, 1, 0, "f" KAN ";", 2, 1, 4},
        {{"a" KAN "b" KAN "c"}, 1, 7, "2F" KAN, 1, 1, 1},
        {{"a", "b", "", "c"}, 1, 0, "}", 1, 3, 0},
        {{"f(a, (b))"}, 1, 0, "%", 1, 1, 8},
        {{"abc" KAN JI KA}, 1, 0, "ww", 2, 1, 7},
        // A count that overflows is taken as 999999999 and clamped.
        {ten, 1, 0, "99999999999G", 1, 10, 2},
    };
    for (const Case &c : cases) {
        set_lines(c.text);
        at(c.l, c.c);
        run(c.keys, c.commands);
        EXPECT_EQ(win.cursor.line, c.el) << c.keys;
        EXPECT_EQ(win.cursor.col, c.ec) << c.keys;
        EXPECT_EQ(operator_pending, 0) << c.keys;
        bell_rang();
    }
}

TEST_F(NormalTest, ScreenLineMotions)
{
    std::vector<std::string> text(40, "x");
    set_lines(text);
    win.top_line = 5;
    win.bottom_line = 25;
    win.height = 20;
    at(10, 0);
    run("H", 1);
    EXPECT_EQ(win.cursor.line, 5);
    run("2H", 1);
    EXPECT_EQ(win.cursor.line, 7);
    run("L", 1);
    EXPECT_EQ(win.cursor.line, 24);
    run("M", 1);
    EXPECT_EQ(win.cursor.line, 15);
}

TEST_F(NormalTest, MarksAndTheContextMark)
{
    set_lines({"one", "  two", "three", "four"});
    at(2, 4);
    run("ma", 1);
    at(4, 1);
    run("'a", 1); // the line of the mark, first non-blank
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 2);
    EXPECT_TRUE(motion_linewise);
    at(4, 1);
    run("`a", 1); // the exact position
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 4);
    EXPECT_FALSE(motion_linewise);
    run("G", 1);
    EXPECT_EQ(win.cursor.line, 4);
    run("``", 1); // back to where G jumped from
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 4);
    bell_rang();
    run("'z", 1); // an unset mark
    EXPECT_TRUE(bell_rang());
}

TEST_F(NormalTest, ScrollingCommands)
{
    std::vector<std::string> text(40, "  x");
    set_lines(text);
    win.height = 20;
    win.top_line = 1;
    at(30, 0);
    run("zt", 1);
    EXPECT_EQ(win.top_line, 30);
    run("z.", 1);
    EXPECT_EQ(win.top_line, 21); // (1 + 20) / 2 rows up to the cursor line
    EXPECT_EQ(win.cursor.col, 2);
    run("z-", 1);
    EXPECT_EQ(win.top_line, 11);
    run("15zt", 1);
    EXPECT_EQ(win.cursor.line, 15);
    EXPECT_EQ(win.top_line, 15);
    win.top_line = 1;
    at(1, 0);
    run("5\x04", 1); // CTRL-D with a count sets the scroll amount
    EXPECT_EQ(win.scroll, 5);
    EXPECT_EQ(win.top_line, 6);
    EXPECT_EQ(win.cursor.line, 6);
    run("\x15", 1); // CTRL-U
    EXPECT_EQ(win.top_line, 1);
    EXPECT_EQ(win.cursor.line, 1);
    bell_rang();
    run("\x15", 1); // already on the first line
    EXPECT_TRUE(bell_rang());
}

TEST_F(NormalTest, OpenLineIsOneUndoableChange)
{
    set_lines({"first", "last"});
    at(1, 2);
    run("o\x1b", 1);
    ta_flush(1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "", "last"}));
    EXPECT_EQ(win.cursor.line, 2);
    undo_sync(); // typed keys end a step; stuffed ones do not
    at(1, 0);
    run("O\x1b", 1);
    ta_flush(1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"", "first", "", "last"}));
    undo_sync();
    run("u", 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "", "last"}));
    run("u", 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "last"}));
}

TEST_F(NormalTest, QWhileARegisterRunsDoesNothing)
{
    set_lines({"abc"});
    register_executing = 1;
    ASSERT_TRUE(ta_insert("qa", 0)); // inserted keys: the register is still running
    bell_rang();
    normal_dispatch();
    EXPECT_FALSE(rec_active);
    EXPECT_FALSE(bell_rang());
    EXPECT_EQ(ta_get_key(), 'a'); // q read no register name
}

TEST_F(NormalTest, FailuresRingTheBellAndCancelTheOperator)
{
    set_lines({"abc", "def"});
    struct Case {
        ColumnNumber col;
        const char *keys;
        int commands;
        bool bell;
    } cases[] = {
        {0, "\x1b", 1, true},       // nothing to cancel
        {0, "d2\x1b", 2, false},    // cancels the operator quietly
        {0, "2\x1b", 1, false},     // cancels the count
        {0, "dh", 2, true},         // column 0: nothing to delete
        {1, "!3h", 2, true},        // stops with the bell; the operator still applies
        {0, "h", 1, true},
        {2, "3l", 1, true},
        {0, "101%", 1, true},
        {0, "gq", 1, true},         // unknown g command
        {0, "fz", 1, true},
        {0, "dp", 2, true},         // a put while an operator is pending
    };
    for (const Case &c : cases) {
        at(1, c.col);
        bell_rang();
        run(c.keys, c.commands);
        EXPECT_EQ(bell_rang(), c.bell) << c.keys;
        EXPECT_EQ(operator_pending, 0) << c.keys;
        ta_flush(1);
    }
    at(1, 1);
    run("!3h", 2);
    EXPECT_EQ(queued(), ":1,1!");
}

TEST_F(NormalTest, OperatorRegionsAndCounts)
{
    // The filter operator queues the line range it was applied to, which
    // shows the region the dispatcher computed.
    struct Case {
        std::vector<std::string> text;
        LineNumber l;
        ColumnNumber c;
        const char *keys;
        int commands;
        const char *range;
        int linewise;
    } cases[] = {
        {{"a", "  bcd", "", "e"}, 2, 3, "!}", 2, ":2,2!", 0},  // ends in column 0: moved back
        {{"a", "  bcd", "", "e"}, 2, 2, "!}", 2, ":2,2!", 1},  // from the first non-blank: whole line
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, 1, 0, "3!!", 2, ":1,3!", 1},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, 1, 0, "2!3j", 2, ":1,7!", 1},
        {{"a", "b", "c", "d"}, 3, 0, "!gg", 2, "", 0}, // gg is no motion here: nothing queued
        {{"a", "b", "c", "d"}, 2, 0, "!G", 2, ":2,4!", 1},
        {{"a", "b", "c", "d"}, 3, 0, "Vk!", 3, ":2,3!", 1},
        {{"one two", "x"}, 1, 4, "vl!", 3, ":1,1!", 0},
    };
    for (const Case &c : cases) {
        set_lines(c.text);
        at(c.l, c.c);
        run(c.keys, c.commands);
        EXPECT_EQ(queued(), c.range) << c.keys;
        if (*c.range) {
            EXPECT_EQ(motion_linewise, c.linewise) << c.keys;
        }
        EXPECT_EQ(visual_start.line, 0) << c.keys;
        EXPECT_EQ(operator_pending, 0) << c.keys;
        ta_flush(1);
        bell_rang();
    }
}

TEST_F(NormalTest, CharacterwiseRegionEnds)
{
    // The filter operator leaves the region it was given in change_start /
    // change_end, so the ends the dispatcher computed can be read back.
    struct Case {
        const char *text;
        ColumnNumber col;
        const char *keys;
        ColumnNumber start, end;
        int inclusive;
    } cases[] = {
        {"one two", 0, "!w", 0, 4, 0},
        {"one two", 0, "!e", 0, 2, 1},
        {"one two", 0, "!$", 0, 6, 1},
        {"one two", 4, "!b", 0, 4, 0},      // the ends are ordered
        {"ab" KAN "c", 0, "!f" KAN, 0, 4, 0}, // an inclusive double-byte end becomes exclusive
    };
    for (const Case &c : cases) {
        set_lines({c.text, "next"});
        at(1, c.col);
        run(c.keys, 2);
        EXPECT_EQ(queued(), ":1,1!") << c.keys;
        EXPECT_EQ(buf.change_start.col, c.start) << c.keys;
        EXPECT_EQ(buf.change_end.col, c.end) << c.keys;
        EXPECT_EQ(motion_inclusive, c.inclusive) << c.keys;
        EXPECT_FALSE(motion_linewise) << c.keys;
    }
    // An exclusive region ending in column 0 of a later line ends on the
    // last character of the line before, inclusively.
    set_lines({"ab cd", "", "x"});
    at(1, 3);
    run("!}", 2);
    queued();
    EXPECT_EQ(buf.change_end.line, 1);
    EXPECT_EQ(buf.change_end.col, 4);
    EXPECT_TRUE(motion_inclusive);
}

TEST_F(NormalTest, RedoRecordsTheCommandWithItsCount)
{
    set_lines({"a", "b", "c", "d", "e", "f", "g", "h"});
    at(1, 0);
    run("2!3j", 2);
    queued();
    char *r = redo_get_text();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "6!j");
    std::free(r);
    // "." repeats it; a count replaces the old one.
    run("3.", 1);
    EXPECT_EQ(queued(), "3!j");
    // A Visual filter is no longer a line-count command: it repeats as "v!".
    at(2, 0);
    run("Vj!", 3);
    queued();
    r = redo_get_text();
    EXPECT_STREQ(r, "v!");
    std::free(r);
}

TEST_F(NormalTest, ExpandedCommandsQueueTheirExpansion)
{
    set_lines({"abc def"});
    struct Case {
        const char *keys;
        int yank_eol;
        const char *expansion;
    } cases[] = {
        {"3x", 0, "3dl"}, {"X", 0, "dh"}, {"D", 0, "d$"}, {"C", 0, "c$"}, {"s", 0, "cl"},
        {"2S", 0, "2cc"}, {"Y", 0, "yy"}, {"Y", 1, "y$"}, {"&", 0, ":s\r"}, {"ZZ", 0, ":x\n"},
    };
    for (const Case &c : cases) {
        opt_yankendofline = c.yank_eol;
        at(1, 0);
        run(c.keys, 1);
        EXPECT_EQ(queued(), c.expansion) << c.keys;
    }
}

TEST_F(NormalTest, WordUnderTheCursorForSearchesAndLookups)
{
    struct Case {
        const char *line;
        ColumnNumber col;
        const char *keys;
        const char *queued;
    } cases[] = {
        {"  foo.bar", 0, "*", "/\\<foo\\>\n"},
        {"x = foo_bar(1)", 6, "#", "?\\<foo_bar\\>\n"},
        {"+++ -", 0, "*", "/+++\n"},              // no word character: the punctuation run
        {"abc" KAN JI KA, 3, "*", "/\\<" KAN JI "\\>\n"}, // a run of one class
        {"abc" KAN JI KA, 1, "2*", "2/\\<abc\\>\n"},
        {"see printf", 5, "K", ":! man printf\n"},
        {"call func", 5, "\x1d", ":ta func\n"},
    };
    for (const Case &c : cases) {
        set_lines({c.line});
        at(1, c.col);
        run(c.keys, 1);
        EXPECT_EQ(queued(), c.queued) << c.line;
    }
    set_lines({"   "});
    at(1, 0);
    bell_rang();
    run("K", 1);
    EXPECT_TRUE(bell_rang());
}

TEST_F(NormalTest, ReplaceCharacters)
{
    set_lines({"abcdef"});
    at(1, 1);
    run("3rx", 1);
    EXPECT_EQ(line(1), "axxxef");
    EXPECT_EQ(win.cursor.col, 3);
    char *r = redo_get_text();
    EXPECT_STREQ(r, "3rx");
    std::free(r);
    bell_rang();
    run("9ry", 1); // fewer than 9 characters left: nothing changes
    EXPECT_TRUE(bell_rang());
    EXPECT_EQ(line(1), "axxxef");
    at(1, 0);
    run("r\x16" "065x", 1); // CTRL-V with a decimal code; the x that follows is kept
    EXPECT_EQ(line(1), "Axxxef");
    EXPECT_EQ(queued(), "x");
    run("r\x16" "98l", 1); // the key that ends the digits is stuffed back
    EXPECT_EQ(line(1), "bxxxef");
    EXPECT_EQ(queued(), "l");
    at(1, 0);
    run("r\x1b", 1); // ESC as the argument cancels quietly
    EXPECT_FALSE(bell_rang());
    EXPECT_EQ(line(1), "bxxxef");
}

TEST_F(NormalTest, KeysWithACharacterArgumentReadItWithTheKey)
{
    // ESC as the argument cancels the command quietly: the key and its
    // argument make one command, and the key after them is still waiting.
    set_lines({"abc"});
    for (const char *k = "@zZtTfF[]mg'`\"qr"; *k; k++) {
        at(1, 1);
        const char keys[] = {*k, '\x1b', '!', 0};
        bell_rang();
        run(keys, 1);
        EXPECT_EQ(ta_peek_key(), '!') << *k;
        EXPECT_FALSE(bell_rang()) << *k;
        EXPECT_EQ(operator_pending, 0) << *k;
        ta_flush(1);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc"}));

    // q that stops a recording and r in Visual mode read no argument.
    ASSERT_TRUE(rec_toggle('a'));
    run("q!", 1);
    EXPECT_FALSE(rec_active);
    EXPECT_EQ(ta_peek_key(), '!');
    ta_flush(1);
    at(1, 0);
    run("vlrX\x1b", 3); // r acts as c on "ab"
    EXPECT_EQ(lines(), (std::vector<std::string>{"Xc"}));
    EXPECT_EQ(visual_start.line, 0);
}

TEST_F(NormalTest, VisualModeStartsEndsAndSwapsEnds)
{
    set_lines({"abc", "def"});
    at(1, 1);
    run("v", 1);
    EXPECT_EQ(visual_start.line, 1);
    EXPECT_EQ(visual_start.col, 1);
    run("jl", 2);
    run("o", 1); // the cursor and the start exchange places
    EXPECT_EQ(win.cursor.line, 1);
    EXPECT_EQ(win.cursor.col, 1);
    EXPECT_EQ(visual_start.line, 2);
    EXPECT_EQ(visual_start.col, 2);
    run("\x1b", 1);
    EXPECT_EQ(visual_start.line, 0);
    run("V", 1);
    EXPECT_EQ(visual_start.col, WANTED_COL_END);
    run("V", 1);
    EXPECT_EQ(visual_start.line, 0);
}

} // namespace
