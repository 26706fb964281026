// Message writer: wrapping, scrolling, the bottom-right cell, two-byte
// characters at the last column, the pager keys and the line-count report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "normal/typeahead.h"
#include "platform/platform.h"

// Test hook of the typeahead: replaces the terminal as the source of keys.
extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

namespace {

std::string terminal_output;

// No key ever arrives from outside; keys come only from ta_insert.
int no_input(char *, int, int)
{
    return 0;
}

void capture(const char *bytes, int length)
{
    terminal_output.append(bytes, (size_t)length);
}

// A small screen on the builtin console description, output captured.
struct MessageTest : ::testing::Test {
    void SetUp() override { make_screen(5, 10); }
    void make_screen(int rows, int columns)
    {
        term_write_hook = capture;
        ta_read_hook = no_input;
        not_a_console = 1; // pauses sleep instead of reading keys
        start_up_in_progress = 0;
        static int terminal_ready;
        if (!terminal_ready++)
            term_init("builtin_ntconsole");
        screen_rows = rows;
        screen_columns = columns;
        screen_image_alloc(0);
        ASSERT_TRUE(screen_ready());
        screen_fill_rect(0, screen_rows, 0, screen_columns, ' ', ' ');
        columns_compute();
        command_row = screen_rows - 1;
        lines_scrolled = 0;
        opt_more = 1;
        interrupted = 0;
        ta_flush(1);
        terminal_output.clear();
    }
    void TearDown() override { term_write_hook = nullptr; }

    static std::string row(int r)
    {
        return std::string((const char *)screen_image_rows[r], (size_t)screen_columns);
    }
};

TEST_F(MessageTest, FullWidthMessageOnLastRowScrollsAndSparesTheCorner)
{
    screen_put_text("top", 0, 0);
    screen_put_text("second", 1, 0);
    msg_move_to(screen_rows - 1, 0);
    more_lines_left = -1;
    msg_put_text("0123456789");
    // Before the last character the screen moved up one line: the first nine
    // characters and the tenth sit on the row that moved up.
    EXPECT_EQ(row(3), "0123456789");
    EXPECT_EQ(row(0), "second    ");
    EXPECT_EQ(message_row, screen_rows - 1);
    EXPECT_EQ(message_col, 0);
    EXPECT_EQ(lines_scrolled, 1);
    EXPECT_EQ(row(4), std::string(10, ' ')); // the corner cell was never written
}

TEST_F(MessageTest, TwoByteCharacterAtLastColumnStartsTheNextRow)
{
    msg_move_to(1, 9);
    msg_put_text("\x82\xA0");
    EXPECT_EQ(screen_image_rows[1][9], ' ');
    EXPECT_EQ(screen_image_rows[2][0], 0x82);
    EXPECT_EQ(screen_image_rows[2][1], 0xA0);
    EXPECT_EQ(message_row, 2);
    EXPECT_EQ(message_col, 2);
}

TEST_F(MessageTest, NewlineAndWrapWithinTheScreen)
{
    msg_move_to(0, 0);
    msg_put_text("abcdefghijkl\nxy");
    EXPECT_EQ(row(0), "abcdefghij");
    EXPECT_EQ(row(1).substr(0, 2), "kl");
    EXPECT_EQ(row(2).substr(0, 2), "xy");
    EXPECT_EQ(lines_scrolled, 0);
}

TEST_F(MessageTest, PrintableFormsOfControlAndHighBytes)
{
    msg_move_to(0, 0);
    int cells = msg_put_visible("a\x01\x80", -1);
    EXPECT_EQ(cells, 1 + 2 + 4);
    EXPECT_EQ(row(0).substr(0, 7), "a^A[80]");
}

// Writes enough lines to reach the pager with the given key queued.
static int lines_before_stop(const char *key)
{
    ta_insert(key, 1);
    msg_begin();
    int written = 0;
    for (int i = 0; i < 20 && !interrupted; i++) {
        msg_put_text("line\n");
        written++;
    }
    more_lines_left = -1; // end the message without the wait for RETURN
    return written;
}

TEST_F(MessageTest, PagerQuitStopsListing)
{
    int written = lines_before_stop("q");
    EXPECT_TRUE(interrupted);
    EXPECT_LT(written, 20);
    interrupted = 0;
}

TEST_F(MessageTest, PagerOtherKeyShowsAPage)
{
    EXPECT_EQ(lines_before_stop("          "), 20); // one blank per page
    EXPECT_FALSE(interrupted);
    EXPECT_NE(terminal_output.find("-- more -"), std::string::npos); // the corner cell stays empty
}

TEST_F(MessageTest, PagerOffNeverPrompts)
{
    opt_more = 0;
    EXPECT_EQ(lines_before_stop("q"), 20);
    EXPECT_FALSE(interrupted);
    EXPECT_EQ(terminal_output.find("-- more -"), std::string::npos);
    ta_flush(1);
}

TEST_F(MessageTest, LineCountReportThreshold)
{
    struct {
        long delta;
        const char *shown; // null: silent
    } cases[] = {
        {2, nullptr},
        {-2, nullptr},
        {3, "3 more lines "},
        {-5, "5 fewer lines "},
    };
    opt_report = 2;
    for (auto &c : cases) {
        make_screen(5, 40);
        msg_move_to(screen_rows - 1, 0);
        report_line_delta(c.delta);
        std::string last = row(screen_rows - 1);
        if (c.shown)
            EXPECT_EQ(last.substr(0, std::string(c.shown).size()), c.shown) << c.delta;
        else
            EXPECT_EQ(last, std::string((size_t)screen_columns, ' ')) << c.delta;
    }
}

TEST_F(MessageTest, LongTextIsCutNotOverflowed)
{
    std::string name(5000, 'n');
    static char buffer[IO_BUFFER_SIZE + 16];
    std::memset(buffer, 'X', sizeof buffer);
    io_buffer = buffer;
    opt_more = 0;         // no pager
    exit_in_progress = 1; // no wait for RETURN after the long message
    msg_stack_mode = 1;   // and no pause after the error
    msg_errorf("Can't open file %s", name.c_str());
    EXPECT_EQ(buffer[IO_BUFFER_SIZE], 'X'); // nothing written past the buffer
    EXPECT_EQ(std::strlen(buffer), (size_t)IO_BUFFER_SIZE - 1);
    EXPECT_EQ(std::string(buffer, 15), "Can't open file");
    msg_showf("%s and %s", name.c_str(), name.c_str());
    EXPECT_EQ(buffer[IO_BUFFER_SIZE], 'X');
    exit_in_progress = 0;
    msg_stack_mode = 0;
    hit_return_pending = 0;
    io_buffer = nullptr;
}

} // namespace
