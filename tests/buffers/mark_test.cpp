// Marks and the jump list: setting and getting marks, the context marks,
// the 30-entry jump list with CTRL-O / CTRL-I, mark adjustment when lines
// are inserted or deleted, and the listings.
#include <gtest/gtest.h>

#include <string>

#include "list_fixture.h"

namespace {

using list_fixture::ListFixture;

struct MarkTest : ListFixture {
    void SetUp() override
    {
        ListFixture::SetUp();
        std::vector<std::string> text;
        for (int i = 1; i <= 60; i++)
            text.push_back("line " + std::to_string(i));
        set_lines(text);
    }

    static void jump_from(LineNumber line)
    {
        current_window->cursor = {line, 0};
        context_mark_set();
    }
};

TEST_F(MarkTest, SetAndGetMarks)
{
    current_window->cursor = {5, 3};
    EXPECT_EQ(mark_set('b'), 1);
    EXPECT_EQ(mark_set('Q'), 1);
    EXPECT_EQ(mark_set('1'), 0);
    EXPECT_EQ(mark_set('['), 0);
    Position *p = mark_get('b', 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 5);
    EXPECT_EQ(p->col, 3);
    EXPECT_EQ(file_marks['Q' - 'A'].buffer_number, current_buffer->buffer_number);
    p = mark_get('Q', 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 5);
    EXPECT_EQ(mark_get('%', 0), nullptr);
    // "[" and "]" count as unset beyond the last line.
    current_buffer->change_start = {61, 0};
    current_buffer->change_end = {60, 2};
    EXPECT_EQ(mark_get('[', 0), nullptr);
    ASSERT_NE(mark_get(']', 0), nullptr);
    EXPECT_EQ(mark_get(']', 0)->col, 2);
    marks_clear(current_buffer);
    EXPECT_EQ(mark_get('b', 0), nullptr);
    EXPECT_EQ(mark_get(']', 0), nullptr);
    EXPECT_EQ(mark_get('Z', 1), nullptr);
}

// Deleting the line of a mark makes the mark fail; a file mark of another
// buffer is not a place in this one.
TEST_F(MarkTest, UnsetAndForeignMarksGiveNull)
{
    current_window->cursor = {12, 0};
    mark_set('a');
    marks_adjust(12, 12, MARK_LINES_DELETED);
    EXPECT_EQ(mark_get('a', 0), nullptr);
    Buffer *other = hidden_buffer("foreign.txt");
    file_marks['F' - 'A'] = {3, 0, other->buffer_number};
    EXPECT_EQ(mark_get('F', 0), nullptr);
    current_window->context_mark.line = 0;
    EXPECT_EQ(mark_get('\'', 0), nullptr);
}

TEST_F(MarkTest, JumpingTwiceFromOneLineAddsOneEntry)
{
    jump_from(10);
    current_window->cursor.col = 4;
    context_mark_set();
    EXPECT_EQ(current_window->jump_count, 1);
    EXPECT_EQ(current_window->jump_index, 1);
    EXPECT_EQ(current_window->context_mark.col, 4);
    EXPECT_EQ(current_window->previous_context_mark.line, 10);
}

TEST_F(MarkTest, ThirtyFirstJumpDropsTheOldest)
{
    for (LineNumber l = 1; l <= 31; l++)
        jump_from(l);
    Window *w = current_window;
    EXPECT_EQ(w->jump_count, JUMP_LIST_SIZE);
    EXPECT_EQ(w->jump_index, JUMP_LIST_SIZE);
    EXPECT_EQ(w->jump_list[0].line, 2);
    EXPECT_EQ(w->jump_list[29].line, 31);
}

TEST_F(MarkTest, CtrlOAtTheEndRemembersTheCurrentPlaceForCtrlI)
{
    jump_from(10);
    jump_from(20);
    current_window->cursor = {35, 1};
    Position *p = jump_go(-1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 20);
    EXPECT_EQ(current_window->jump_count, 3); // 35 was added
    current_window->cursor = *p;
    p = jump_go(-1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 10);
    EXPECT_EQ(jump_go(-1), nullptr); // nothing older
    p = jump_go(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 35);
    EXPECT_EQ(p->col, 1);
    EXPECT_EQ(jump_go(1), nullptr);
}

TEST_F(MarkTest, JumpListOnlyEntryOnTheCursorLine)
{
    jump_from(10);
    // CTRL-O from line 10 itself: the entry is the place we are at, nothing older.
    EXPECT_EQ(jump_go(-1), nullptr);
    EXPECT_EQ(current_window->jump_count, 1);
}

TEST_F(MarkTest, PreviousContextMarkSwapsWhenOnTheCursorLine)
{
    EXPECT_EQ(context_mark_previous(), nullptr); // no previous context mark yet
    jump_from(10);
    jump_from(20);
    current_window->cursor = {20, 0}; // on the context mark
    Position *p = context_mark_previous();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 10);
    EXPECT_EQ(current_window->context_mark.line, 10);
    EXPECT_EQ(current_window->previous_context_mark.line, 0);
    EXPECT_EQ(context_mark_previous(), nullptr);
}

// Marks follow lines: {mark line, line1, line2, amount, expected line}.
TEST_F(MarkTest, AdjustTable)
{
    const long DEL = MARK_LINES_DELETED;
    struct Case {
        LineNumber mark, line1, line2;
        long amount;
        LineNumber expected;
    } cases[] = {
        {10, 5, INT32_MAX, 3, 13},  // lines inserted above
        {10, 11, INT32_MAX, 3, 10}, // inserted below
        {10, 10, 12, DEL, 0},       // its line deleted
        {10, 8, 9, DEL, 10},        // deleted above: moved by the second call
        {10, 10, INT32_MAX, -2, 8}, // lines deleted above it moved it up
        {0, 0, INT32_MAX, 5, 0},    // an unset mark stays unset
    };
    for (const Case &c : cases) {
        current_buffer->marks[0] = {c.mark, 1};
        current_buffer->change_start = {c.mark, 0};
        marks_adjust(c.line1, c.line2, c.amount);
        EXPECT_EQ(current_buffer->marks[0].line, c.expected) << c.mark << " " << c.line1;
        EXPECT_EQ(current_buffer->marks[0].col, 1);
        EXPECT_EQ(current_buffer->change_start.line, c.mark); // never adjusted
    }
}

TEST_F(MarkTest, AdjustReachesFileMarksContextMarksAndJumpLists)
{
    Buffer *other = hidden_buffer("other.txt");
    current_window->cursor = {30, 0};
    mark_set('A');
    file_marks['B' - 'A'] = {30, 0, other->buffer_number};
    jump_from(30);
    jump_from(40);
    current_window->jump_list[2] = {30, 0, other->buffer_number}; // another buffer's entry
    current_window->jump_count = 3;
    marks_adjust(25, INT32_MAX, 5);
    EXPECT_EQ(file_marks[0].line, 35);
    EXPECT_EQ(file_marks[1].line, 30); // another buffer's mark stays
    EXPECT_EQ(current_window->jump_list[0].line, 35);
    EXPECT_EQ(current_window->jump_list[1].line, 45);
    EXPECT_EQ(current_window->jump_list[2].line, 30);
    EXPECT_EQ(current_window->context_mark.line, 45);
    EXPECT_EQ(current_window->previous_context_mark.line, 35);
    marks_adjust(35, 35, MARK_LINES_DELETED);
    EXPECT_EQ(file_marks[0].line, 0);
    EXPECT_EQ(current_window->jump_list[0].line, 0);
    EXPECT_EQ(current_window->previous_context_mark.line, 0);
}

TEST_F(MarkTest, JumpsOverEntriesWhoseLinesWereDeleted)
{
    jump_from(10);
    jump_from(20);
    jump_from(30);
    marks_adjust(20, 20, MARK_LINES_DELETED);
    current_window->cursor = {50, 0};
    Position *p = jump_go(-1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 30);
    current_window->cursor = *p;
    p = jump_go(-1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->line, 10);
}

TEST_F(MarkTest, OtherWindowsOnTheBufferFollowTheText)
{
    ASSERT_EQ(window_split(0, 0), 1);
    Window *other = last_window;
    ASSERT_NE(other, current_window);
    other->top_line = 20;
    other->cursor = {25, 4};
    marks_adjust(10, INT32_MAX, 2);
    EXPECT_EQ(other->top_line, 22);
    EXPECT_EQ(other->cursor.line, 27);
    EXPECT_EQ(other->cursor.col, 4);
    marks_adjust(20, 30, MARK_LINES_DELETED);
    EXPECT_EQ(other->top_line, 20);
    EXPECT_EQ(other->cursor.line, 20);
    EXPECT_EQ(other->cursor.col, 0);
    // Deleting through the last line leaves the cursor on the line that
    // will be last, never past the end.
    other->cursor = {58, 2};
    marks_adjust(55, 60, MARK_LINES_DELETED);
    EXPECT_EQ(other->cursor.line, 54);
}

TEST_F(MarkTest, ListingsNameTheFilesOfOtherBuffers)
{
    Buffer *other = hidden_buffer("elsewhere.txt");
    current_window->cursor = {7, 0};
    mark_set('c');
    mark_set('C');
    file_marks['D' - 'A'] = {12, 0, other->buffer_number};
    marks_show();
    EXPECT_TRUE(screen_has("mark line  file"));
    EXPECT_TRUE(screen_has(" c     7"));
    EXPECT_TRUE(screen_has(" C     7  -current-"));
    EXPECT_TRUE(screen_has(" D    12  "));
    EXPECT_TRUE(screen_has("elsewhere.txt"));

    clear_screen_image();
    jump_from(3);
    jump_from(9);
    jumps_show();
    EXPECT_TRUE(screen_has(" jump line  file"));
    EXPECT_TRUE(screen_has("   1     3  -current-"));
    EXPECT_TRUE(screen_has("   2     9  -current-"));
    EXPECT_TRUE(screen_has(">"));
}

} // namespace
