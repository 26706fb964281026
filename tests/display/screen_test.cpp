// Screen update in-process: line drawing, window ends, scrolling by line
// insertion/deletion, the cursor position, status line and ruler, and the
// bytes sent for small changes. Each test also checks that what the model
// terminal shows equals the screen image.
#include "screen_fixture.h"

#include "normal/normal.h"

using screen_fixture::ScreenTest;

namespace {

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

TEST_F(ScreenTest, ShortBufferEndsInTildeRows)
{
    set_lines({"one", "two"});
    redraw();
    EXPECT_EQ(image_row(0), pad("one"));
    EXPECT_EQ(image_row(1), pad("two"));
    for (int r = 2; r < 9; r++)
        EXPECT_EQ(image_row(r), pad("~")) << r;
    EXPECT_EQ(win->bottom_line, 3);
    EXPECT_EQ(win->filler_rows, 7);
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, LineForms)
{
    // Tabs, control bytes, unprintable high bytes, katakana, list, number, crmark.
    struct Case {
        std::string line;
        int list, number, crmark;
        std::string row;
    } cases[] = {
        {"a\tb", 0, 0, 0, "a       b"},
        {"a\tb", 1, 0, 0, "a^Ib$"},
        {"", 1, 0, 0, "$"},
        {"x\x01y\x7F", 0, 0, 0, "x^Ay^?"},
        {"\x80\xB1", 0, 0, 0, "[80]\xB1"},
        {"abc", 0, 1, 0, "      1 abc"},
        {"abc", 0, 0, 1, "abc!"},
        {"abc", 1, 0, 1, "abc$"},  // list wins over crmark
        {"\x88", 0, 0, 0, "[88]"}, // a lone first byte is shown in hex
    };
    for (const Case &c : cases) {
        set_lines({c.line});
        win->list = c.list, win->number = c.number, win->crmark = c.crmark;
        redraw();
        EXPECT_EQ(image_row(0), pad(c.row)) << c.line;
        expect_terminal_matches_image();
    }
}

TEST_F(ScreenTest, LongLinesWithAndWithoutWrap)
{
    std::string line = repeat("0123456789", 9);  // 90 cells in 40 columns
    set_lines({line, "next"});
    redraw();
    EXPECT_EQ(image_row(0), line.substr(0, 40));
    EXPECT_EQ(image_row(1), line.substr(40, 40));
    EXPECT_EQ(image_row(2), pad(line.substr(80)));
    EXPECT_EQ(image_row(3), pad("next"));
    EXPECT_EQ(win->row_sizes[0], 3);
    expect_terminal_matches_image();

    win->wrap = 0;
    redraw();
    EXPECT_EQ(image_row(0), line.substr(0, 40));
    EXPECT_EQ(image_row(1), pad("next"));
    win->left_column = 45;
    redraw();
    EXPECT_EQ(image_row(0), pad(line.substr(45, 40)));
    EXPECT_EQ(image_row(1), pad(""));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, TwoByteCharacterAtTheRightMargin)
{
    std::string kanji = "\x88\x9F";
    set_lines({std::string(39, 'a') + kanji + "b"});
    redraw();
    EXPECT_EQ(image_row(0), std::string(39, 'a') + "\\");
    EXPECT_EQ(image_row(1), pad(kanji + "b"));
    expect_terminal_matches_image();
    // Without wrap the '\' ends the row.
    win->wrap = 0;
    redraw();
    EXPECT_EQ(image_row(0), std::string(39, 'a') + "\\");
    EXPECT_EQ(image_row(1), pad("~"));
    // Scrolled so that the character straddles the left column: a blank.
    win->left_column = 40;
    redraw();
    EXPECT_EQ(image_row(0), pad(" b"));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, LinesThatDoNotFitShowAtRows)
{
    open_screen(6, 10);  // a window of 5 rows
    set_lines({repeat("x", 80)});
    redraw();
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(image_row(r), repeat("x", 10)) << r;
    EXPECT_EQ(image_row(4), repeat("@", 10));
    EXPECT_EQ(win->bottom_line, 2);
    expect_terminal_matches_image();

    set_lines({"a", "b", "c", repeat("y", 30)});
    win->top_line = 1;
    redraw();
    EXPECT_EQ(image_row(2), pad("c"));
    EXPECT_EQ(image_row(3), pad("@"));
    EXPECT_EQ(image_row(4), pad("@"));
    EXPECT_EQ(win->bottom_line, 4);
    expect_terminal_matches_image();
}

// Lines "line 1" .. "line n".
std::vector<std::string> numbered(int n)
{
    std::vector<std::string> v;
    for (int i = 1; i <= n; i++)
        v.push_back("line " + std::to_string(i));
    return v;
}

TEST_F(ScreenTest, ScrollingUsesLineDeletionAndInsertion)
{
    set_lines(numbered(50));
    redraw();
    // CTRL-E: one line deleted at the top inside the scroll region, one drawn.
    top_line_forward(1);
    std::string out = redraw(REDRAW_VALID);
    EXPECT_NE(out.find("\033|M"), std::string::npos) << out;
    EXPECT_LT(out.size(), 60u) << out;
    EXPECT_EQ(image_row(0), pad("line 2"));
    EXPECT_EQ(image_row(8), pad("line 10"));
    expect_terminal_matches_image();
    // Two more lines forward, then CTRL-Y twice: two lines deleted, inserted.
    top_line_forward(2);
    out = redraw(REDRAW_VALID);
    EXPECT_NE(out.find("\033|2M"), std::string::npos) << out;
    EXPECT_EQ(image_row(0), pad("line 4"));
    top_line_back(2);
    out = redraw(REDRAW_VALID);
    EXPECT_NE(out.find("\033|2L"), std::string::npos) << out;
    EXPECT_EQ(image_row(0), pad("line 2"));
    EXPECT_EQ(image_row(8), pad("line 10"));
    expect_terminal_matches_image();
    // A jump of more than the height - 2 lines redraws everything.
    win->top_line = 30;
    out = redraw(REDRAW_VALID);
    EXPECT_EQ(out.find("\033|M"), std::string::npos);
    EXPECT_EQ(image_row(0), pad("line 30"));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, ScrollingWithoutScrollRegionKeepsCommandLine)
{
    term_strings[TS_CS] = nullptr;
    term_check_caps(0);
    ASSERT_EQ(scroll_region_ok, 0);
    set_lines(numbered(50));
    redraw();
    screen_put_text("message", 9, 0);
    top_line_forward(1);
    std::string out = redraw(REDRAW_VALID);
    EXPECT_NE(out.find("\033|M"), std::string::npos) << out;
    EXPECT_EQ(image_row(0), pad("line 2"));
    EXPECT_EQ(image_row(8), pad("line 10"));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, NothingChangedSendsNothing)
{
    set_lines(numbered(5));
    redraw();
    EXPECT_EQ(redraw(REDRAW_VALID), "");
    EXPECT_EQ(redraw(REDRAW_NOT_VALID), "");  // everything equal to the image
    std::string out = redraw(REDRAW_CLEAR);
    EXPECT_EQ(out.substr(0, 3), "\033|J");
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, TypingOneCharacterSendsLittle)
{
    set_lines({"hello world", "second"});
    redraw();
    cursor_update();
    flush();
    // Insert 'X' at column 5, as insert mode does, then update the line.
    ml_set_line(1, (char *)"helloX world", 1);
    win->cursor.col = 6;
    screen_update_line();
    std::string out = flush();
    EXPECT_EQ(out, "\033|1;6HX world");
    EXPECT_LE(out.size(), 16u);
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, CursorLineGrowingInsertsRows)
{
    set_lines({"short", "below 1", "below 2"});
    redraw();
    cursor_update();
    ml_set_line(1, (char *)repeat("z", 45).c_str(), 1);
    screen_update_line();
    EXPECT_EQ(image_row(0), repeat("z", 40));
    EXPECT_EQ(image_row(1), pad("zzzzz"));
    EXPECT_EQ(image_row(2), pad("below 1"));
    EXPECT_EQ(image_row(3), pad("below 2"));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, CursorPositions)
{
    set_lines({"\tab\x88\x9F" "c", std::string(39, 'a') + "\x88\x9F" "d"});
    redraw();
    struct Case {
        LineNumber line;
        ColumnNumber col;
        int number, state;
        int row, screen_col, vcol;
    } cases[] = {
        {1, 0, 0, STATE_NORMAL, 0, 7, 7},  // Normal mode: last cell of the tab
        {1, 0, 0, STATE_INSERT, 0, 0, 0},  // insert mode: its first cell
        {1, 3, 0, STATE_NORMAL, 0, 10, 10},
        {1, 5, 1, STATE_NORMAL, 0, 20, 12}, // number adds 8
        {2, 39, 0, STATE_NORMAL, 1, 0, 39}, // moved to the next row
        {2, 41, 0, STATE_NORMAL, 1, 2, 41},
    };
    for (const Case &c : cases) {
        win->cursor = {c.line, c.col};
        win->number = c.number;
        editor_state = c.state;
        redraw();
        cursor_update();
        EXPECT_EQ(win->cursor_row, c.row + (c.line == 2 ? 1 : 0)) << c.line << "," << c.col;
        EXPECT_EQ(win->cursor_screen_col, c.screen_col) << c.line << "," << c.col;
        EXPECT_EQ(win->cursor_virtual_col, c.vcol) << c.line << "," << c.col;
    }
    editor_state = STATE_NORMAL;
}

TEST_F(ScreenTest, ScrolljumpAndHalfWindow)
{
    set_lines(numbered(100));
    redraw();
    win->cursor.line = 10;  // one below the window
    cursor_update();
    EXPECT_EQ(win->top_line, 2);
    opt_scrolljump = 5;
    win->cursor.line = 11;
    cursor_update();
    EXPECT_EQ(win->top_line, 7);
    EXPECT_EQ(image_row(0), pad("line 7"));
    win->cursor.line = 60;  // far away: about half a window from the top
    cursor_update();
    EXPECT_EQ(win->top_line, 56);
    EXPECT_EQ(win->cursor_row, 4);
    win->cursor.line = 55;  // just above the window, with scrolljump
    cursor_update();
    EXPECT_EQ(win->top_line, 51);
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, SideScroll)
{
    set_lines({repeat("0123456789", 10)});
    win->wrap = 0;
    redraw();
    win->cursor.col = 40;  // one past the right edge
    cursor_update();
    EXPECT_EQ(win->left_column, 20);  // recentred: cursor column - Columns / 2
    EXPECT_EQ(win->cursor_screen_col, 20);
    EXPECT_EQ(image_row(0), pad(repeat("0123456789", 10).substr(20, 40)));
    opt_sidescroll = 5;
    win->cursor.col = 60;
    cursor_update();
    EXPECT_EQ(win->left_column, 25);
    EXPECT_EQ(win->cursor_screen_col, 35);
    win->cursor.col = 0;
    cursor_update();
    EXPECT_EQ(win->left_column, 0);
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, StatusLineAndRuler)
{
    opt_ruler = 1;
    columns_compute();
    win->height = 8;
    win->status_height = 1;
    static char name[] = "file.txt";
    buf.working_name = name;
    set_lines({"abc\tx"});
    win->cursor = {1, 3};
    cursor_update();
    redraw();
    EXPECT_EQ(ruler_col, 22);
    EXPECT_EQ(image_row(8).substr(0, 22), "file.txt" + std::string(14, ' '));
    EXPECT_EQ(image_row(8).substr(22, 6), "1,4-8 ");
    EXPECT_EQ(image_attrs(8), std::string(40, '*'));  // standout exists
    buf.changed = 1;
    static char long_name[] = "/a/very/long/directory/name/file.txt";
    buf.working_name = long_name;
    status_line_draw(win);
    std::string row = image_row(8);
    EXPECT_EQ(row[0], '<');
    EXPECT_EQ(row.substr(1, 20), std::string(long_name + 20) + " [+]");
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, ColumnsOfRulerAndShownCommand)
{
    struct Case {
        int ruler, showcmd, laststatus;
        int ruler_col, showcmd_col;
    } cases[] = {
        {0, 0, 1, 40, 40}, {1, 0, 1, 22, 22}, {1, 1, 1, 22, 12},
        {0, 1, 1, 40, 29}, {1, 1, 2, 22, 29},
    };
    for (const Case &c : cases) {
        opt_ruler = c.ruler, opt_showcmd = c.showcmd, opt_laststatus = c.laststatus;
        columns_compute();
        EXPECT_EQ(ruler_col, c.ruler_col);
        EXPECT_EQ(showcmd_col, c.showcmd_col);
    }
}

TEST_F(ScreenTest, ModeMessage)
{
    opt_showmode = 1;
    editor_state = STATE_INSERT;
    cmdline_needs_redraw = 1;
    showmode_draw();
    EXPECT_EQ(image_row(9), pad("-- INSERT --"));
    editor_state = STATE_REPLACE;
    showmode_draw();
    EXPECT_EQ(image_row(9), pad("-- REPLACE --"));
    editor_state = STATE_NORMAL;
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, VisualHighlighting)
{
    set_lines({"abcdef", "", "ghijkl"});
    redraw();
    visual_start = {1, 2};
    win->cursor = {3, 1};
    redraw(REDRAW_INVERTED);
    EXPECT_EQ(image_attrs(0), "..****" + std::string(34, '.'));
    EXPECT_EQ(image_attrs(1), "*" + std::string(39, '.'));  // empty line: one cell
    EXPECT_EQ(image_attrs(2), "**" + std::string(38, '.'));
    expect_terminal_matches_image();
    // Moving the cursor redraws only what changed.
    win->cursor = {1, 4};
    redraw(REDRAW_INVERTED);
    EXPECT_EQ(image_attrs(0), "..***" + std::string(35, '.'));
    EXPECT_EQ(image_attrs(1), std::string(40, '.'));
    EXPECT_EQ(image_attrs(2), std::string(40, '.'));
    // Linewise.
    visual_start = {2, INT32_MAX};
    win->cursor = {3, 0};
    redraw(REDRAW_INVERTED);
    EXPECT_EQ(image_attrs(0), std::string(40, '.'));
    EXPECT_EQ(image_attrs(2), "******" + std::string(34, '.'));
    expect_terminal_matches_image();
    visual_start.line = 0;
    redraw();
    EXPECT_EQ(image_attrs(2), std::string(40, '.'));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, ScrolledMessagesForceClear)
{
    set_lines(numbered(20));
    redraw();
    lines_scrolled = 6;  // more than Rows - 5
    std::string out = redraw(REDRAW_VALID);
    EXPECT_EQ(out.substr(0, 3), "\033|J");
    EXPECT_EQ(lines_scrolled, 0);
    // A few lines: the windows are moved back by line insertion.
    lines_scrolled = 2;
    screen_delete_rows(0, 0, 2, screen_rows);
    out = redraw(REDRAW_VALID);
    EXPECT_EQ(out.find("\033|J"), std::string::npos);
    EXPECT_EQ(image_row(0), pad("line 1"));
    expect_terminal_matches_image();
}

TEST_F(ScreenTest, FillAndPutText)
{
    screen_fill_rect(2, 4, 5, 40, 'x', '-');
    EXPECT_EQ(image_row(2), "     x" + std::string(34, '-'));
    screen_put_text("\x88\x9F" "ab", 2, 39);  // the character does not fit
    EXPECT_EQ(image_row(2).substr(38), "--");
    screen_put_text("\x88\x9F", 3, 6);
    screen_put_text("Z", 3, 7);  // overwrites the second half: first half blanked
    EXPECT_EQ(image_row(3).substr(5, 4), "x Z-");
    screen_put_text("A\x88", 5, 0);  // a lone first byte is never sent
    EXPECT_EQ(image_row(5).substr(0, 3), "A? ");
    expect_terminal_matches_image();
    screen_fill_rect(0, 10, 0, 40, ' ', ' ');
    for (int r = 0; r < 10; r++)
        EXPECT_EQ(image_row(r), pad(""));
    expect_terminal_matches_image();
}

} // namespace

namespace {

// Two windows on one buffer: rows 0-7 and status 8, rows 9-17 and status 18.
struct TwoWindows : ScreenTest {
    Window *lower = nullptr;
    void SetUp() override
    {
        open_screen(20, 40);
        opt_laststatus = 1;
        lower = window_alloc(win);
        ASSERT_NE(lower, nullptr);
        window_init(lower);
        lower->buffer = &buf;
        lower->wrap = 1;
        win->height = 8, win->status_height = 1;
        lower->first_row = 9, lower->height = 9, lower->status_height = 1;
        command_row = 19;
        columns_compute();
        set_lines(numbered(60));
        lower->top_line = 30;
        screen_redraw_all();
        flush();
    }
};

TEST_F(TwoWindows, ScrollingOneWindowKeepsTheOther)
{
    for (int with_region = 1; with_region >= 0; with_region--) {
        SCOPED_TRACE(with_region ? "scroll region" : "whole-screen lines");
        if (!with_region) {
            term_strings[TS_CS] = nullptr;
            term_check_caps(0);
        }
        win->top_line = 1;
        lower->top_line = 30;
        win_redraw_later(first_window);
        screen_update(REDRAW_NOT_VALID);
        flush();
        current_window = win;
        top_line_forward(2);
        std::string out = redraw(REDRAW_VALID);
        EXPECT_NE(out.find("\033|2M"), std::string::npos) << out;
        EXPECT_EQ(image_row(0), pad("line 3"));
        EXPECT_EQ(image_row(7), pad("line 10"));
        EXPECT_EQ(image_row(8).substr(0, 9), "[No File]");
        EXPECT_EQ(image_row(9), pad("line 30"));
        EXPECT_EQ(image_row(17), pad("line 38"));
        expect_terminal_matches_image();
        // The lower window scrolls back by line insertion.
        current_window = lower;
        top_line_back(3);
        out = redraw(REDRAW_VALID);
        EXPECT_NE(out.find("\033|3L"), std::string::npos) << out;
        EXPECT_EQ(image_row(9), pad("line 27"));
        EXPECT_EQ(image_row(17), pad("line 35"));
        EXPECT_EQ(image_row(7), pad("line 10"));
        expect_terminal_matches_image();
        current_window = win;
    }
}

TEST_F(TwoWindows, FastTerminalDrawsInsteadOfMovingOthers)
{
    term_strings[TS_CS] = nullptr;
    term_check_caps(0);
    opt_ttyfast = 1;
    top_line_forward(1);
    std::string out = redraw(REDRAW_VALID);
    EXPECT_EQ(out.find("\033|M"), std::string::npos) << out;
    EXPECT_EQ(image_row(0), pad("line 2"));
    EXPECT_EQ(image_row(9), pad("line 30"));
    expect_terminal_matches_image();
}

} // namespace

namespace {

TEST_F(ScreenTest, SizeChange)
{
    set_lines(numbered(40));
    redraw();
    // At the hit-return prompt the change waits for the prompt to end.
    editor_state = STATE_HIT_RETURN;
    screen_set_size(60, 12, 1);
    EXPECT_EQ(editor_state, STATE_SETSIZE);
    EXPECT_EQ(screen_columns, 40);
    // Otherwise the screen takes the size and everything is drawn again.
    editor_state = STATE_NORMAL;
    screen_fixture::model().reset(12, 60);
    screen_set_size(60, 12, 1);
    EXPECT_EQ(screen_columns, 60);
    EXPECT_EQ(screen_rows, 12);
    EXPECT_EQ(win->height, 11);
    EXPECT_EQ(image_row(0), pad("line 1"));
    EXPECT_EQ(image_row(10), pad("line 11"));
    expect_terminal_matches_image();
    // Sizes out of range are clamped.
    screen_set_size(2, 1, 1);
    EXPECT_EQ(screen_columns, 5);
    EXPECT_EQ(screen_rows, 2);
}

} // namespace

namespace {

TEST_F(ScreenTest, RedrawFromTheCursorLineAndForTheCursor)
{
    set_lines(numbered(30));
    redraw();
    // "dd" on line 5: kind 30 draws from the cursor line down only.
    win->cursor = {5, 0};
    ml_remove_line(5);
    std::string out = redraw(REDRAW_VALID_TO_CURSOR);
    EXPECT_EQ(out.find("line 1"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 6), "\033|5;6H") << out;  // only "6" .. differs in row 4
    EXPECT_EQ(image_row(3), pad("line 4"));
    EXPECT_EQ(image_row(4), pad("line 6"));
    EXPECT_EQ(image_row(8), pad("line 10"));
    expect_terminal_matches_image();
    // Kind 50: the top line follows the cursor first.
    win->cursor = {25, 0};
    redraw(REDRAW_CURSOR_UPDATE);
    EXPECT_LE(win->top_line, 25);
    EXPECT_GT(win->bottom_line, 25);
    EXPECT_EQ(image_row(25 - win->top_line), pad("line 26"));  // line 5 was deleted
    expect_terminal_matches_image();
}

} // namespace

namespace {

TEST_F(ScreenTest, VisualBlock)
{
    set_lines({"abcdefgh", "ab", "a\tbcdef", "\x88\x9F\x88\x9F" "xy"});
    redraw();
    visual_block = 1;
    visual_start = {1, 1};
    win->cursor = {4, 2};  // the second two-byte character: cells 2-3
    redraw(REDRAW_INVERTED);
    EXPECT_EQ(image_attrs(0).substr(0, 6), ".***..");
    EXPECT_EQ(image_attrs(1).substr(0, 4), ".*..");
    EXPECT_EQ(image_attrs(2).substr(0, 6), ".***..");  // the tab cell by cell
    EXPECT_EQ(image_attrs(3).substr(0, 6), "****..");  // whole characters
    expect_terminal_matches_image();
    // After '$' the block reaches the end of every line.
    win->wanted_col = WANTED_COL_END;
    redraw(REDRAW_NOT_VALID);
    EXPECT_EQ(image_attrs(0).substr(0, 9), ".*******.");
    visual_block = 0;
    visual_start.line = 0;
    win->wanted_col = 0;
    redraw();
    EXPECT_EQ(image_attrs(0), std::string(40, '.'));
    expect_terminal_matches_image();
}

} // namespace

namespace {

// Random scrolls and line changes, each followed by the update its caller
// would ask for. After every step a full redraw must leave the image as it
// is and (without status lines) find nothing to send: the incremental
// update left exactly what a whole redraw draws.
TEST_F(ScreenTest, IncrementalUpdatesEqualAFullRedraw)
{
    for (int variant = 0; variant < 4; variant++) {
        int region = variant & 1, two_windows = variant >> 1;
        for (unsigned seed = 1; seed <= 4; seed++) {
            SCOPED_TRACE("region " + std::to_string(region) + " windows " +
                         std::to_string(1 + two_windows) + " seed " + std::to_string(seed));
            open_screen(16, 30);
            if (!region) {
                term_strings[TS_CS] = nullptr;
                term_check_caps(0);
            }
            if (two_windows) {  // rows 0-8 and status 9, rows 10-13 and status 14
                Window *lower = window_alloc(win);
                ASSERT_NE(lower, nullptr);
                window_init(lower);
                lower->buffer = &buf;
                lower->wrap = 1;
                win->height = 9, win->status_height = 1;
                lower->first_row = 10, lower->height = 4, lower->status_height = 1;
                command_row = 15;
                columns_compute();
            }
            std::vector<std::string> lines;
            unsigned r = seed;
            auto next = [&r](unsigned n) { r = r * 1103515245u + 12345u; return (r >> 16) % n; };
            for (int i = 0; i < 60; i++) {
                std::string line = "l";
                line += std::to_string(i + 1);
                line.append(next(3) ? next(8) : next(70), '.');
                lines.push_back(line);
            }
            set_lines(lines);
            win_redraw_later(first_window);
            redraw();
            for (int step = 0; step < 120; step++) {
                unsigned op = next(5);
                int kind = REDRAW_VALID;
                if (op == 0) {
                    top_line_forward(1 + (int)next(4));
                } else if (op == 1) {
                    top_line_back(1 + (int)next(4));
                } else if (op == 3) {
                    // Typing on the cursor line: only that line is updated.
                    win->cursor.line = win->top_line + (LineNumber)next(3);
                    if (win->cursor.line > buf.line_count)
                        win->cursor.line = buf.line_count;
                    win->cursor.col = 0;
                    cursor_update();
                    std::string t = "t" + std::to_string(step) + std::string(next(2) ? next(10) : next(65), '+');
                    ml_set_line(win->cursor.line, (char *)t.c_str(), 1);
                    for (Window *o = win->next; o; o = o->next) {  // as the changer does
                        o->redraw_kind = REDRAW_NOT_VALID;
                        screen_redraw_later(REDRAW_VALID_TO_CURSOR);
                    }
                    screen_update_line();
                    kind = 0;
                } else {
                    // Change a shown line; kind 30 from it (the cursor is there).
                    LineNumber l = win->top_line + (LineNumber)next(3);
                    if (l > buf.line_count)
                        l = buf.line_count;
                    std::string t = "c" + std::to_string(step) + std::string(next(2) ? next(10) : next(65), '#');
                    ml_set_line(l, (char *)t.c_str(), 1);
                    win->cursor.line = l;
                    kind = REDRAW_VALID_TO_CURSOR;
                    for (Window *o = win->next; o; o = o->next)  // as the changer does
                        o->redraw_kind = REDRAW_NOT_VALID;
                }
                if (win->cursor.line < win->top_line)
                    win->cursor.line = win->top_line;
                if (kind)
                    screen_update(kind);
                expect_terminal_matches_image();
                std::vector<std::string> before;
                for (int row = 0; row < screen_rows; row++)
                    before.push_back(image_row(row) + image_attrs(row));
                win_redraw_later(first_window);
                std::string again = redraw(REDRAW_NOT_VALID);
                for (int row = 0; row < screen_rows; row++) {
                    ASSERT_EQ(image_row(row) + image_attrs(row), before[row])
                        << "step " << step << " op " << op << " row " << row;
                }
                // Only highlighted blanks are always sent again (status lines).
                if (!two_windows) {
                    ASSERT_EQ(again, "") << "step " << step << " op " << op;
                }
                if (HasFailure())
                    return;
            }
        }
    }
}

} // namespace
