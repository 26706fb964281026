// Insert mode in process: literal input, line breaking that finds no legal
// break point, text bytes that look like key codes, and CTRL-W/CTRL-U limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "excmd/option_vars.h"
#include "normal/insert.h"
#include "normal/normal.h"
#include "normal/typeahead.h"
#include "tests/buffers/edit_fixture.h"

namespace {

int no_typing(char *, int, int) { return 0; }

struct InsertTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        win.height = ROWS - 2;
        if (!win.row_lines) {
            win.row_lines = (LineNumber *)std::calloc(ROWS, sizeof(LineNumber));
            win.row_sizes = (uint8_t *)std::calloc(ROWS, 1);
        }
        ta_reset_all();
        ta_read_hook = no_typing;
        opt_backspace = 2;
        opt_showmode = 0;
        opt_smarttab = 0;
        buf.textwidth = 0;
        buf.autoindent = 0;
    }
    void TearDown() override
    {
        ta_reset_all();
        ta_read_hook = nullptr;
        editor_state = STATE_NORMAL;
        TextFixture::TearDown();
    }
    // Types keys (queue form) in insert mode started with cmd at the cursor.
    void type(int cmd, const char *keys)
    {
        stuff_keys(keys);
        insert_start(cmd, 0, 1);
    }
};

struct LiteralCase {
    const char *keys;
    int result, next, second;
};

TEST_F(InsertTest, ReadLiteral)
{
    const LiteralCase cases[] = {
        {"065", 'A', -1, 0},
        {"65x", 'A', 'x', 0},
        {"300", 44, -1, 0},   // codes of 256 and more modulo 128
        {"000", '\n', -1, 0}, // NUL is kept as LF in a line
        {"\x8A\xBF", 0x8A, -1, 0xBF},
        {"\t", '\t', -1, 0},
    };
    for (const LiteralCase &c : cases) {
        SCOPED_TRACE(c.keys);
        stuff_keys(c.keys);
        int next = 0, second = 0;
        EXPECT_EQ(read_literal(&next, &second), c.result);
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(second, c.second);
        ta_flush(1);
    }
}

TEST_F(InsertTest, TextwidthWithoutBreakPointLeavesLineWhole)
{
    buf.textwidth = 4;
    buf.autoindent = 1;
    set_lines({"      "});
    win.cursor = {1, 6};
    type('A', "abcdefgh\x1B");
    EXPECT_EQ(lines(), (std::vector<std::string>{"      abcdefgh"}));
    // a blank after the indent is a legal break
    set_lines({"  ab"});
    win.cursor = {1, 4};
    type('A', " cd\x1B");
    EXPECT_EQ(lines(), (std::vector<std::string>{"  ab", "  cd"}));
}

TEST_F(InsertTest, EscapedTextBytesAreInserted)
{
    // register text and CTRL-R arrive escaped: 0xA0 is a byte, not a NUL key
    set_lines({""});
    stuff_text("a\xA0" "b");
    stuff_keys("\x1B");
    insert_start('i', 0, 1);
    EXPECT_EQ(line(1), "a\xA0" "b");
}

TEST_F(InsertTest, CtrlWAndCtrlUStopAtInsertStartBelowBackspace2)
{
    opt_backspace = 1;
    set_lines({"foo bar"});
    win.cursor = {1, 7};
    type('A', " baz\x17\x17x\x1B"); // the second CTRL-W stops at the start
    EXPECT_EQ(line(1), "foo barx");
    set_lines({"keep"});
    win.cursor = {1, 4};
    type('A', "abc\x15y\x1B");
    EXPECT_EQ(line(1), "keepy");
}

} // namespace
