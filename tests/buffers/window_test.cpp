// Window layout: splitting, closing, sizing and the CTRL-W commands on a
// 24-row screen (23 rows for windows, the command line below). Every test
// checks the layout invariant: rows follow each other from row 0, every
// window has a text row, all but the last have a status line, the last has
// one as laststatus asks, and command_row is the row after the last window.
#include <gtest/gtest.h>

#include <vector>

#include "list_fixture.h"

namespace {

using list_fixture::ListFixture;

struct WindowTest : ListFixture {
    // Heights and status heights from the top, as {h, s, h, s, ...}.
    static std::vector<int> layout()
    {
        std::vector<int> v;
        for (Window *w = first_window; w; w = w->next) {
            v.push_back(w->height);
            v.push_back(w->status_height);
        }
        return v;
    }

    static void expect_consistent()
    {
        int row = 0, n = window_count_all();
        for (Window *w = first_window; w; w = w->next) {
            EXPECT_EQ(w->first_row, row);
            EXPECT_GE(w->height, 1);
            int want = w->next || opt_laststatus == 2 || (opt_laststatus == 1 && n > 1);
            EXPECT_EQ(w->status_height, want);
            row += w->height + w->status_height;
            EXPECT_EQ(w->next ? w->next->prev : last_window, w);
        }
        EXPECT_EQ(row, screen_rows - opt_cmdheight);
        EXPECT_EQ(command_row, row);
        EXPECT_EQ(current_window->buffer, current_buffer);
    }
};

TEST_F(WindowTest, FirstSplitAddsStatusLineAndHalvesTheWindow)
{
    set_lines({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    current_window->cursor.line = 9;
    Window *old = current_window;
    ASSERT_EQ(window_split(0, 0), 1);
    EXPECT_NE(current_window, old);
    EXPECT_EQ(current_window, first_window); // above the old one
    EXPECT_EQ(layout(), (std::vector<int>{11, 1, 10, 1}));
    EXPECT_EQ(current_buffer->window_count, 2);
    EXPECT_EQ(current_window->cursor.line, 9);
    // Both start at a top line that shows the cursor within half the height.
    EXPECT_EQ(current_window->top_line, old->top_line);
    EXPECT_EQ(current_window->top_line, 4);
    EXPECT_EQ(previous_window, old);
    expect_consistent();

    // Closing back to one window gives the rows back and drops the status line.
    ASSERT_EQ(window_close(0), 1);
    EXPECT_EQ(current_window, old);
    EXPECT_EQ(previous_window, nullptr);
    EXPECT_EQ(layout(), (std::vector<int>{23, 0}));
    EXPECT_EQ(current_buffer->window_count, 1);
    expect_consistent();
}

TEST_F(WindowTest, SplitSizesWithoutEqualAlways)
{
    opt_equalalways = 0;
    ASSERT_EQ(window_split(5, 0), 1);
    EXPECT_EQ(layout(), (std::vector<int>{5, 1, 16, 1}));
    ASSERT_EQ(window_split(100, 0), 1); // at most the height less 2
    EXPECT_EQ(layout(), (std::vector<int>{3, 1, 1, 1, 16, 1}));
    expect_consistent();
}

TEST_F(WindowTest, SplitBelowPutsTheNewWindowUnderTheCurrentOne)
{
    opt_splitbelow = 1;
    Window *old = current_window;
    ASSERT_EQ(window_split(0, 0), 1);
    EXPECT_EQ(old, first_window);
    EXPECT_EQ(current_window, last_window);
    EXPECT_EQ(current_window->first_row, old->height + 1);
    expect_consistent();
}

TEST_F(WindowTest, NotEnoughRoom)
{
    opt_equalalways = 0;
    opt_laststatus = 0;
    current_window->height = 2;
    opt_cmdheight = 22;
    command_row = 2;
    EXPECT_EQ(window_split(0, 0), 0);
    EXPECT_TRUE(screen_has("Not enough room"));
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(current_window->height, 2);
}

TEST_F(WindowTest, MakeSeveralStopsAtWhatFits)
{
    EXPECT_EQ(window_make_several(100), 11); // (23 + 0) / 2
    EXPECT_EQ(window_count(), 11);
    EXPECT_EQ(current_window, first_window);
    expect_consistent();
    EXPECT_EQ(window_split(0, 0), 0); // nothing left
    expect_consistent();
}

TEST_F(WindowTest, MakeSeveralGivesEqualShares)
{
    opt_equalalways = 0;
    EXPECT_EQ(window_make_several(3), 3);
    EXPECT_EQ(layout(), (std::vector<int>{7, 1, 7, 1, 6, 1}));
    expect_consistent();
}

TEST_F(WindowTest, WinheightMakesTheEnteredWindowTaller)
{
    opt_equalalways = 0;
    window_make_several(4);
    Window *small = nth_window(3);
    ASSERT_LT(small->height, 10);
    opt_winheight = 10;
    window_enter(small, 0);
    EXPECT_EQ(small->height, 10);
    expect_consistent();
}

TEST_F(WindowTest, EqualizeKeepsWinheightForTheKeptWindow)
{
    opt_equalalways = 0;
    window_make_several(3);
    opt_winheight = 12;
    window_equalize(nth_window(2), 0);
    EXPECT_EQ(nth_window(2)->height, 12);
    expect_consistent();
    opt_winheight = 0;
    window_equalize(nullptr, 0);
    EXPECT_EQ(layout(), (std::vector<int>{7, 1, 7, 1, 6, 1}));
    for (Window *w = first_window; w; w = w->next)
        EXPECT_EQ(w->scroll, w->height / 2);
}

TEST_F(WindowTest, SetHeightTakesFromBelowThenAbove)
{
    opt_equalalways = 0;
    window_make_several(3); // 7, 7, 6
    window_enter(nth_window(2), 0);
    window_set_height(15);
    EXPECT_EQ(layout(), (std::vector<int>{4, 1, 15, 1, 1, 1}));
    expect_consistent();
    window_set_height(9999); // as high as possible
    EXPECT_EQ(layout(), (std::vector<int>{1, 1, 18, 1, 1, 1}));
    window_set_height(2); // the freed rows go to the window below
    EXPECT_EQ(layout(), (std::vector<int>{1, 1, 2, 1, 17, 1}));
    window_enter(last_window, 0);
    window_set_height(5); // the last window gives to the one above
    EXPECT_EQ(layout(), (std::vector<int>{1, 1, 14, 1, 5, 1}));
    expect_consistent();
}

// A single window that shrinks leaves free rows above the command line,
// blanked; growing again takes them back first.
TEST_F(WindowTest, SingleWindowShrinksAndGrowsIntoFreeRows)
{
    std::memset(screen_image_rows[10], 'x', (size_t)screen_columns);
    window_set_height(5);
    EXPECT_EQ(layout(), (std::vector<int>{5, 0}));
    EXPECT_EQ(command_row, 5);
    EXPECT_EQ(screen_row(10), "");
    window_set_height(30);
    EXPECT_EQ(layout(), (std::vector<int>{23, 0}));
    expect_consistent();
}

TEST_F(WindowTest, OnlyKeepsTheCurrentWindow)
{
    window_make_several(4);
    Window *keep = nth_window(3);
    window_enter(keep, 0);
    window_only(0);
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(first_window, keep);
    EXPECT_EQ(layout(), (std::vector<int>{23, 0}));
    EXPECT_EQ(current_buffer->window_count, 1);
    expect_consistent();
    clear_screen_image();
    window_only(1);
    EXPECT_TRUE(screen_has("Already only one window"));
    clear_screen_image();
    EXPECT_EQ(window_close(0), 0);
    EXPECT_TRUE(screen_has("Cannot close last window"));
}

TEST_F(WindowTest, ClosingTheTopWindowGivesRowsToTheOneBelow)
{
    opt_equalalways = 0;
    window_make_several(3); // 7, 7, 6; current is the top one
    Window *second = nth_window(2);
    window_close(0);
    EXPECT_EQ(first_window, second);
    EXPECT_EQ(current_window, second);
    EXPECT_EQ(layout(), (std::vector<int>{15, 1, 6, 1}));
    expect_consistent();
}

TEST_F(WindowTest, ExchangeSwapsPlacesAndStatusLines)
{
    opt_laststatus = 0;
    opt_equalalways = 0;
    window_make_several(3); // 7/1, 7/1, 7/0 with laststatus 0
    Window *top = first_window, *mid = nth_window(2), *bottom = last_window;
    window_enter(mid, 0);
    window_exchange(0); // with the next one
    EXPECT_EQ(nth_window(2), bottom);
    EXPECT_EQ(last_window, mid);
    EXPECT_EQ(current_window, bottom); // the cursor stays at the old place
    EXPECT_EQ(mid->status_height, 0);
    expect_consistent();
    window_exchange(1); // with the first
    EXPECT_EQ(first_window, bottom);
    EXPECT_EQ(nth_window(2), top);
    EXPECT_EQ(current_window, top);
    expect_consistent();
    EXPECT_EQ(pending_redraw, REDRAW_CLEAR);
}

TEST_F(WindowTest, RotateMovesWindowsRound)
{
    opt_laststatus = 0;
    window_make_several(3);
    Window *a = nth_window(1), *b = nth_window(2), *c = nth_window(3);
    window_rotate(0, 1);
    EXPECT_EQ(nth_window(1), c);
    EXPECT_EQ(nth_window(2), a);
    EXPECT_EQ(nth_window(3), b);
    expect_consistent();
    window_rotate(1, 2);
    EXPECT_EQ(nth_window(1), b);
    EXPECT_EQ(nth_window(2), c);
    EXPECT_EQ(nth_window(3), a);
    expect_consistent();
}

TEST_F(WindowTest, MovingBetweenWindowsWithCtrlW)
{
    window_make_several(4);
    Window *first = first_window;
    window_command('j', 2);
    EXPECT_EQ(current_window, nth_window(3));
    window_command('j', 9);
    EXPECT_EQ(current_window, last_window);
    window_command(0x141, 0); // cursor up
    EXPECT_EQ(current_window, nth_window(3));
    window_command('w', 0);
    EXPECT_EQ(current_window, last_window);
    window_command('w', 0); // from the last to the first
    EXPECT_EQ(current_window, first);
    window_command('w', 99); // a count past the end goes to the last
    EXPECT_EQ(current_window, last_window);
    window_command('p', 0);
    EXPECT_EQ(current_window, first);
    window_command('k', 0);
    EXPECT_EQ(current_window, first);
}

TEST_F(WindowTest, CtrlWCommandsThatQueueExCommands)
{
    struct Case {
        int key, count;
        const char *queued;
    } cases[] = {
        {'n', 0, ":new\n"}, {'n', 5, ":5new\n"}, {'o', 0, ":only\n"},
        {'q', 0, ":quit\n"}, {'c', 3, ":close\n"}, {0x1d, 0, "\x1d"},
    };
    for (const Case &c : cases) {
        window_command(c.key, c.count);
        EXPECT_EQ(stuffed(), c.queued) << c.key;
    }
}

TEST_F(WindowTest, CtrlWEndsVisualModeExceptForHeightCommands)
{
    window_make_several(2);
    visual_start = {1, 0};
    window_command('+', 1);
    EXPECT_EQ(visual_start.line, 1);
    window_command('j', 0);
    EXPECT_EQ(visual_start.line, 0);
}

TEST_F(WindowTest, LaststatusAndCmdheightChanges)
{
    opt_laststatus = 2;
    window_laststatus_changed();
    EXPECT_EQ(layout(), (std::vector<int>{22, 1}));
    expect_consistent();
    opt_laststatus = 0;
    window_laststatus_changed();
    EXPECT_EQ(layout(), (std::vector<int>{23, 0}));

    opt_cmdheight = 3;
    window_cmdheight_changed();
    EXPECT_EQ(layout(), (std::vector<int>{21, 0}));
    expect_consistent();
    opt_cmdheight = 30; // more than the screen: the last window keeps one row
    window_cmdheight_changed();
    EXPECT_TRUE(screen_has("Not enough room"));
    EXPECT_EQ(layout(), (std::vector<int>{1, 0}));
    EXPECT_EQ(opt_cmdheight, 23); // the window and 23 command rows fill the screen
}

TEST_F(WindowTest, ScreenSizeChangesResizeTheLastWindows)
{
    opt_equalalways = 0;
    window_make_several(3); // 7, 7, 6
    screen_rows = 30;
    window_fit_screen();
    EXPECT_EQ(layout(), (std::vector<int>{7, 1, 7, 1, 12, 1}));
    expect_consistent();
    screen_rows = 12;
    window_fit_screen();
    EXPECT_EQ(layout(), (std::vector<int>{6, 1, 1, 1, 1, 1}));
    expect_consistent();
    // Too small for three windows: the lowest ones are closed.
    screen_rows = 4;
    window_fit_screen();
    EXPECT_EQ(window_count(), 1);
    expect_consistent();
    EXPECT_EQ(current_buffer->window_count, 1);
}

} // namespace
