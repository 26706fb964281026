// Operators in process: the block columns of one line for yank and delete,
// CTRL-A/CTRL-X arithmetic and number forms, and joins of many lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "excmd/option_vars.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "tests/buffers/edit_fixture.h"

namespace {

#define KAN "\x8A\xBF"

struct OpsTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        win.height = ROWS - 2;
        if (!win.row_lines) { // the screen image of an earlier test is kept
            win.row_lines = (LineNumber *)std::calloc(ROWS, sizeof(LineNumber));
            win.row_sizes = (uint8_t *)std::calloc(ROWS, 1);
        }
        operator_pending = register_name = 0;
        visual_block = 0;
        opt_joinspaces = 0;
        reg_init();
    }
    void TearDown() override
    {
        reg_init();
        TextFixture::TearDown();
    }
};

struct BlockCase {
    const char *text;
    int from, to, for_delete;
    int textcol, textlen, startspaces, endspaces;
};

TEST_F(OpsTest, BlockRangeEdges)
{
    const BlockCase cases[] = {
        // text inside the block
        {"abcdef", 1, 2, 0, 1, 2, 0, 0},
        // line covers only the first two of four block columns: padded
        {"abcd", 2, 5, 0, 2, 2, 0, 2},
        // line ends before the block
        {"ab", 4, 7, 0, 2, 0, 0, 4},
        {"ab", 4, 7, 1, 2, 0, 0, 0},
        // tab (columns 2-7) crossing the start edge
        {"ab\tX", 4, 8, 0, 3, 1, 4, 0},
        {"ab\tX", 4, 8, 1, 2, 2, 2, 0},
        // block ends inside the same tab
        {"ab\tX", 4, 5, 0, 3, 0, 2, 0},
        {"ab\tX", 4, 5, 1, 2, 1, 4, 0},
        // tab crossing the end edge
        {"a\tX", 0, 3, 0, 0, 1, 0, 3},
        {"a\tX", 0, 3, 1, 0, 2, 0, 4},
        // double-byte character crossing the start edge is covered whole
        {"a" KAN "b", 2, 3, 0, 1, 3, 0, 0},
        // ... and the end edge: whole for a yank, spaces after for a delete
        {"a" KAN "b", 0, 1, 0, 0, 3, 0, 0},
        {"a" KAN "b", 0, 1, 1, 0, 3, 0, 1},
    };
    for (const BlockCase &c : cases) {
        set_lines({c.text});
        block_start_vcol = c.from;
        block_end_vcol = c.to;
        block_range(1, c.for_delete);
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.from) + "-" + std::to_string(c.to) +
                     (c.for_delete ? " delete" : " yank"));
        EXPECT_EQ(block_textcol, c.textcol);
        EXPECT_EQ(block_textlen, c.textlen);
        EXPECT_EQ(block_startspaces, c.startspaces);
        EXPECT_EQ(block_endspaces, c.endspaces);
    }
}

struct NumberCase {
    const char *before;
    int col, key;
    long count;
    const char *after;
    int cursor;
};

TEST_F(OpsTest, NumberAddForms)
{
    const NumberCase cases[] = {
        {"0x0f", 0, 1, 1, "0x10", 3},
        {"0X0F", 0, 1, 1, "0X10", 3},
        {"0x0f", 3, 1, 1, "0x10", 3},
        {"007", 0, 1, 1, "010", 2},
        {"-1", 0, 1, 1, "0", 0},
        {"x9y", 0, 1, 1, "x10y", 2},
        {"a 3 b", 0, 24, 5, "a -2 b", 3},
        // 32-bit two's complement on every target
        {"2147483647", 0, 1, 1, "-2147483648", 10},
        {"-2147483648", 0, 24, 1, "2147483647", 9},
        {"0xffffffff", 0, 1, 1, "0x0", 2},
        {"0", 0, 24, 1, "-1", 1},
        // digits beyond 32 bits are read modulo 2^32, never overflowing
        {"99999999999999999999", 0, 1, 1, "1661992960", 9},
        {"037777777777", 0, 1, 1, "00", 1},
    };
    for (const NumberCase &c : cases) {
        set_lines({c.before});
        win.cursor = {1, c.col};
        SCOPED_TRACE(c.before);
        ASSERT_EQ(number_add(c.key, c.count), 1);
        EXPECT_EQ(line(1), c.after);
        EXPECT_EQ(win.cursor.col, c.cursor);
        undo_sync();
    }
}

TEST_F(OpsTest, NumberAddHexCaseCarriesOverAndNoDigitFails)
{
    set_lines({"0xAB 0x19"});
    ASSERT_EQ(number_add(1, 1), 1);
    EXPECT_EQ(line(1), "0xAC 0x19");
    win.cursor.col = 7;
    ASSERT_EQ(number_add(1, 1), 1); // no letters: the case of the last one
    EXPECT_EQ(line(1), "0xAC 0x1A");
    set_lines({"abc"});
    EXPECT_EQ(number_add(1, 1), 0);
    EXPECT_EQ(line(1), "abc");
}

TEST_F(OpsTest, JoinManyLinesInOnePass)
{
    std::vector<std::string> text;
    std::string want;
    for (int i = 0; i < 2000; i++) {
        text.push_back(i % 2 ? "  w" : "w");
        want += i ? " w" : "w";
    }
    set_lines(text);
    join_lines(2000, 1, 0);
    ASSERT_EQ(buf.line_count, 1);
    EXPECT_EQ(line(1), want);
    EXPECT_EQ(win.cursor.col, (int)want.size() - 2); // on the space of the last joint
    undo_sync();
    undo_command(1);
    EXPECT_EQ(buf.line_count, 2000);
    EXPECT_EQ(line(2), "  w");
}

TEST_F(OpsTest, JoinFailsOnLastLineAndKeepsJapaneseTogether)
{
    set_lines({KAN, KAN, "x"});
    win.cursor = {3, 0};
    EXPECT_EQ(join_two_lines(1, 0), 0);
    win.cursor = {1, 0};
    EXPECT_EQ(join_two_lines(1, 0), 1);
    EXPECT_EQ(line(1), KAN KAN);
    EXPECT_EQ(win.cursor.col, 2);
    // without inserted spaces the next line's blanks stay
    set_lines({"a", "  b"});
    EXPECT_EQ(join_two_lines(0, 0), 1);
    EXPECT_EQ(line(1), "a  b");
}

TEST_F(OpsTest, ShiftAndRound)
{
    buf.shiftwidth = 4;
    buf.expandtab = 1;
    set_lines({"  a", "    b", ""});
    op_line_count = 3;
    oper_shift(OP_SHIFT_RIGHT, 1, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"      a", "        b", ""}));
    set_lines({"   a"});
    op_line_count = 1;
    opt_shiftround = 1;
    oper_shift(OP_SHIFT_LEFT, 1, 1);
    EXPECT_EQ(line(1), "a");
    set_lines({"  a"});
    oper_shift(OP_SHIFT_RIGHT, 1, 1);
    EXPECT_EQ(line(1), "    a");
    opt_shiftround = 0;
}

} // namespace
