// The window front end's logic that needs no window: the grid's reading of
// the output protocol, the input queue, the scroll bar, the title rule, the
// picture arithmetic, bitmap checks, the hand-off block and key bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/gui_grid.h"
#include "gui/gui_logic.h"

namespace {

// Records what the grid asks of the window as text, one event a line.
struct Recorder {
    std::string log;
};

void rec_mark(void *c, int row, int col, int count)
{
    ((Recorder *)c)->log += "mark " + std::to_string(row) + "," + std::to_string(col) + "+"
                          + std::to_string(count) + "\n";
}

void rec_move(void *c, int top, int end, int n)
{
    ((Recorder *)c)->log += "move " + std::to_string(top) + ".." + std::to_string(end) + " by "
                          + std::to_string(n) + "\n";
}

void rec_paint(void *c) { ((Recorder *)c)->log += "paint\n"; }
void rec_caret(void *c, int show) { ((Recorder *)c)->log += show ? "caret on\n" : "caret off\n"; }
void rec_bell(void *c) { ((Recorder *)c)->log += "bell\n"; }

struct GridRun {
    Recorder rec;
    GuiGrid grid{};
    GuiGridOps ops{};
    GridRun(int rows, int cols)
    {
        ops = {&rec, rec_mark, rec_move, rec_paint, rec_caret, rec_bell};
        gui_grid_resize(&grid, rows, cols);
    }
    std::string write(const std::string &bytes, int blocked = 0)
    {
        rec.log.clear();
        gui_grid_write(&grid, (const uint8_t *)bytes.data(), (int)bytes.size(), &ops, blocked);
        return rec.log;
    }
};

TEST(GuiGrid, ProtocolMovesTheCursorAndMarksCells)
{
    struct Case {
        const char *bytes;
        const char *events;
        int row, col;
    };
    const Case cases[] = {
        {"abc", "mark 0,0+3\n", 0, 3},
        {"\x1b|3;5Habc", "paint\nmark 2,4+3\n", 2, 7},
        {"\x1b|2;1Hx", "mark 1,0+1\n", 1, 1},                 // one row away: no paint first
        {"ab\rc", "mark 0,0+2\nmark 0,0+1\n", 0, 1},
        {"ab\bc", "mark 0,0+2\nmark 0,1+1\n", 0, 2},
        {"\x07", "bell\n", 0, 0},
        {"\x1b|K", "mark 0,0+10\n", 0, 0},
        {"\x1b|V\x1b|v", "caret on\ncaret off\n", 0, 0},
        {"\x1b|12m", "", 0, 0},                                // attributes come from the image
        {"\x1b|Zab", "mark 0,0+4\n", 0, 4},                    // unknown: ESC dropped, rest is text
        {"0123456789ab", "mark 0,0+10\nmark 1,0+2\n", 1, 2},    // the run stops at the row's end
    };
    for (const Case &c : cases) {
        GridRun g(4, 10);
        EXPECT_EQ(g.write(c.bytes), c.events) << c.bytes;
        EXPECT_EQ(g.grid.cursor_row, c.row) << c.bytes;
        EXPECT_EQ(g.grid.cursor_col, c.col) << c.bytes;
    }
}

TEST(GuiGrid, NewlineOnTheLastRowScrollsTheWholeGrid)
{
    GridRun g(4, 10);
    g.write("\x1b|4;1H");
    EXPECT_EQ(g.write("\n"), "move 0..4 by -1\n");
    EXPECT_EQ(g.grid.cursor_row, 3);
    // Text filling the last row scrolls as well.
    EXPECT_EQ(g.write("0123456789"), "mark 3,0+10\nmove 0..4 by -1\n");
    EXPECT_EQ(g.grid.cursor_col, 0);
}

TEST(GuiGrid, InsertAndDeleteLinesMoveTheScrollRegion)
{
    GridRun g(10, 20);
    g.write("\x1b|0;5S\x1b|3;1H");
    EXPECT_EQ(g.grid.region_end, 6);
    EXPECT_EQ(g.write("\x1b|2L"), "move 2..6 by 2\n");
    EXPECT_EQ(g.write("\x1b|M"), "move 2..6 by -1\n");
    // More lines than the region holds move only what is there.
    EXPECT_EQ(g.write("\x1b|99M"), "move 2..6 by -4\n");
    g.write("\x1b|0;9S");
    EXPECT_EQ(g.write("\x1b|J"), std::string("mark 0,0+20\nmark 1,0+20\nmark 2,0+20\n"
                                             "mark 3,0+20\nmark 4,0+20\nmark 5,0+20\n"
                                             "mark 6,0+20\nmark 7,0+20\nmark 8,0+20\n"
                                             "mark 9,0+20\n"));
}

TEST(GuiGrid, SequenceCutBetweenWritesIsFinishedLater)
{
    GridRun g(24, 80);
    EXPECT_EQ(g.write("x\x1b|1"), "mark 0,0+1\n");
    EXPECT_EQ(g.write("0;"), "");
    EXPECT_EQ(g.write("20Hy"), "paint\nmark 9,19+1\n");
    // Far moves paint first only while the editor draws.
    EXPECT_EQ(g.write("\x1b|1;1H", 1), "");
    // Out-of-range positions stay on the grid.
    g.write("\x1b|99;999H");
    EXPECT_EQ(g.grid.cursor_row, 23);
    EXPECT_EQ(g.grid.cursor_col, 79);
}

TEST(InputQueue, GrowsInStepsOf128AndRunsEmptyToTheStart)
{
    InputQueue q;
    iq_init(&q);
    std::vector<uint8_t> bytes(300, 'a');
    ASSERT_TRUE(iq_put(&q, bytes.data(), 100));
    EXPECT_EQ(q.capacity, 128);
    ASSERT_TRUE(iq_put(&q, bytes.data(), 100));       // 100 + (100/128 + 1) * 128
    EXPECT_EQ(q.capacity, 228);
    ASSERT_TRUE(iq_put(&q, bytes.data(), 300));       // 200 + 3 * 128
    EXPECT_EQ(q.capacity, 584);
    EXPECT_EQ(iq_count(&q), 500);
    for (int i = 0; i < 500; i++)
        iq_take(&q);
    EXPECT_EQ(q.read_index, 0);
    EXPECT_EQ(q.write_index, 0);
    iq_free(&q);
    EXPECT_EQ(q.capacity, 128);
}

TEST(InputQueue, PastedBlockEndsAtItsLastByteAndRepeatsAreCut)
{
    InputQueue q;
    iq_init(&q);
    iq_put(&q, (const uint8_t *)"abcxyz", 6);
    q.paste_end = 3;
    iq_take(&q);
    iq_take(&q);
    EXPECT_EQ(q.paste_end, 3);
    iq_take(&q);
    EXPECT_EQ(q.paste_end, -1);
    iq_free(&q);

    iq_init(&q);
    iq_put(&q, (const uint8_t *)"xjjjj", 5);
    iq_take(&q);
    iq_cut_repeats(&q);                               // keeps up to the first 'j'
    EXPECT_EQ(iq_count(&q), 1);
    EXPECT_EQ(iq_take(&q), 'j');
    iq_free(&q);
}

TEST(ScrollBar, RangeHalvesBelow2048)
{
    int shift = 0;
    // 100000 lines shown from the first: range 0 .. 1561.
    ScrollInfo s = gui_scroll_info(100000, 0, 1, 24, &shift);
    EXPECT_EQ(shift, 6);
    EXPECT_EQ(s.max, 1561);
    EXPECT_EQ(s.pos, 0);
    EXPECT_EQ(s.page, 1);
    s = gui_scroll_info(100000, 0, 64001, 64024, &shift);
    EXPECT_EQ(s.pos, 999);
    // The end is shown: the page reaches the end of the range.
    s = gui_scroll_info(1000, 0, 990, 1001, &shift);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(s.page, 1000 - s.pos);
    // All of a short buffer shown from line 1: nothing to scroll.
    s = gui_scroll_info(10, 14, 1, 11, &shift);
    EXPECT_EQ(s.max, 0);
    // The thumb maps back onto the lines, never outside them.
    EXPECT_EQ(gui_scroll_thumb_line(0, 1562, 100000, 23, 100000), 1);
    EXPECT_EQ(gui_scroll_thumb_line(1561, 1562, 100000, 23, 100000), 100000);
    EXPECT_EQ(gui_scroll_thumb_line(5, 10, 10, 23, 10), 6);      // range below the window
}

TEST(Title, LongTitlesKeepTheirStartAndFileName)
{
    char out[600];
    gui_title_text("kob - a.txt", nullptr, out, sizeof out);
    EXPECT_STREQ(out, "kob - a.txt");
    std::string long_title = "kob - C:\\" + std::string(80, 'd') + "\\file.txt";
    gui_title_text(long_title.c_str(), nullptr, out, sizeof out);
    EXPECT_STREQ(out, "kob - file.txt");
    gui_title_text(long_title.c_str(), "icon", out, sizeof out);
    EXPECT_STREQ(out, "icon");
    gui_title_text(nullptr, "icon", out, sizeof out);
    EXPECT_STREQ(out, "icon");
    gui_title_text(nullptr, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(Picture, FitsOneSideAndTints)
{
    // A 1600 x 1200 picture in 800 x 500: the height limits, centred.
    PictureFit f = gui_picture_fit(1600, 1200, 800, 500);
    EXPECT_EQ(f.height, 500);
    EXPECT_EQ(f.width, 666);
    EXPECT_EQ(f.x, 67);
    EXPECT_EQ(f.y, 0);
    f = gui_picture_fit(100, 10, 800, 500);
    EXPECT_EQ(f.width, 800);
    EXPECT_EQ(f.height, 80);
    EXPECT_EQ(f.y, 210);

    uint8_t px[6] = {100, 100, 100, 250, 10, 128};
    // Mix 150 counts as 100; background white: +127 on each byte.
    gui_picture_tint(px, sizeof px, 150, 0xFFFFFF);
    const uint8_t want[6] = {227, 227, 227, 255, 137, 255};
    EXPECT_EQ(std::memcmp(px, want, 6), 0);
    uint8_t dark[3] = {100, 100, 100};
    gui_picture_tint(dark, 3, 50, 0x000000);          // 50 * -128 / 100 = -64
    EXPECT_EQ(dark[0], 36);
}

// A bitmap file of w x h pixels at bits per pixel, written by the test.
std::vector<uint8_t> bitmap(int w, int h, int bits)
{
    int row = ((w * bits + 31) / 32) * 4, palette = bits <= 8 ? (1 << bits) * 4 : 0;
    std::vector<uint8_t> f(54 + palette + (size_t)row * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, (uint32_t)f.size());
    put32(10, 54 + palette);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    f[26] = 1;
    f[28] = (uint8_t)bits;
    return f;
}

TEST(Bitmap, HeaderFieldsAreCheckedAgainstTheFile)
{
    BitmapFacts facts;
    std::vector<uint8_t> good = bitmap(3, 2, 24);
    ASSERT_TRUE(gui_bitmap_check(good.data(), good.size(), &facts));
    EXPECT_EQ(facts.row_bytes, 12u);
    EXPECT_EQ(facts.pixel_offset, 54u);
    std::vector<uint8_t> pal = bitmap(5, 5, 8);
    ASSERT_TRUE(gui_bitmap_check(pal.data(), pal.size(), &facts));
    EXPECT_EQ(facts.palette_entries, 256);

    struct Damage {
        const char *what;
        size_t at;
        uint32_t value;
    };
    const Damage damage[] = {
        {"height past the file", 22, 3},
        {"huge width", 18, 0x7FFFFFFF},
        {"width times bits overflowing", 18, 0x40000000},
        {"pixels before the header", 10, 20},
        {"pixels past the end", 10, 0xFFFFFF00},
        {"unknown bit count", 28, 7},
        {"compressed", 30, 1},
        {"header size past the file", 14, 0xFFFFFFF0},
    };
    for (const Damage &d : damage) {
        std::vector<uint8_t> f = good;
        for (int i = 0; i < 4; i++)
            f[d.at + i] = (uint8_t)(d.value >> (8 * i));
        EXPECT_FALSE(gui_bitmap_check(f.data(), f.size(), &facts)) << d.what;
    }
    EXPECT_FALSE(gui_bitmap_check(good.data(), good.size() - 1, &facts)) << "truncated";
    std::vector<uint8_t> many = bitmap(2, 2, 8);
    for (int i = 0; i < 4; i++)
        many[46 + i] = (uint8_t)(300 >> (8 * i));     // more colours than 8 bits allow
    EXPECT_FALSE(gui_bitmap_check(many.data(), many.size(), &facts));
}

TEST(Handoff, BlockRoundTripsAndForeignTextIsRefused)
{
    char a[] = "a b.txt", b[] = "c:\\x|y";
    char *args[] = {a, b};
    size_t size = 0;
    uint32_t word = 0;
    uint8_t *block = gui_handoff_build("C:\\work", 2, args, &size, &word);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 8 + (7 + 3) + (6 + 3) + 7 + 1u);
    EXPECT_EQ(word, 8u);
    EXPECT_STREQ((const char *)block + word, ":args \"a b.txt\" \"c:\\x|y\"");
    char *storage = nullptr;
    const char *dir = nullptr, *names[8];
    ASSERT_EQ(gui_handoff_parse(block, size, word, &storage, &dir, names, 8), 2);
    EXPECT_STREQ(dir, "C:\\work");
    EXPECT_STREQ(names[0], "a b.txt");
    EXPECT_STREQ(names[1], "c:\\x|y");
    std::free(storage);
    std::free(block);

    // No arguments: all zeros and data word 0, which the receiver refuses.
    block = gui_handoff_build("C:\\work", 0, nullptr, &size, &word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(gui_handoff_parse(block, size, word, &storage, &dir, names, 8), -1);
    std::free(block);

    struct Bad {
        const char *what;
        std::string bytes;
        uint32_t word;
    };
    const std::string d = std::string("C:\\w") + '\0';
    const Bad bad[] = {
        {"a command", d + ":!del x" + '\0', 5},
        {"a second command", d + ":args \"a\"|!del x" + '\0', 5},
        {"no closing quote", d + ":args \"a" + '\0', 5},
        {"unquoted name", d + ":args a" + '\0', 5},
        {"no NUL in the block", d + ":args \"a\"", 5},
        {"word not after the directory", d + ":args \"a\"" + '\0', 3},
        {"word past the block", d + ":args \"a\"" + '\0', 400},
        {"control byte in a name", d + ":args \"a\nb\"" + '\0', 5},
        {"empty name", d + ":args \"\"" + '\0', 5},
    };
    for (const Bad &x : bad) {
        EXPECT_EQ(gui_handoff_parse((const uint8_t *)x.bytes.data(), x.bytes.size(), x.word,
                                    &storage, &dir, names, 8), -1) << x.what;
        EXPECT_EQ(storage, nullptr) << x.what;
    }
}

TEST(Keys, KeyPressesGiveTheTerminalBytes)
{
    struct Case {
        int vk, shift, ctrl;
        const char *bytes;
        int brk;
    };
    const Case cases[] = {
        {GK_UP, 0, 0, "\xfdH", 0},     {GK_DOWN, 0, 0, "\xfdP", 0},
        {GK_LEFT, 0, 0, "\xfdK", 0},   {GK_RIGHT, 0, 0, "\xfdM", 0},
        {GK_PRIOR, 0, 0, "\xfdI", 0},  {GK_NEXT, 0, 0, "\xfdQ", 0},
        {GK_F1, 0, 0, "\xfd;", 0},     {GK_F10, 0, 0, "\xfd" "D", 0},
        {GK_F1, 1, 0, "\xfdT", 0},     {GK_F10, 1, 0, "\xfd]", 0},
        {GK_LEFT, 1, 0, "\xfds", 0},   {GK_RIGHT, 0, 1, "\xfdt", 0},
        {GK_DELETE, 0, 0, "\x7f", 0},  {243, 0, 0, "\x1b", 0},
        {'6', 0, 1, "\x1e", 0},        {GK_OEM_AT, 0, 1, "\xa0", 0},
        {'C', 0, 1, "", 1},            {GK_UP, 1, 0, "", 0},
        {0x24, 0, 0, "", 0},           {0x7A, 0, 0, "", 0},    // Home, F11: nothing
        {'A', 0, 0, "", 0},                                   // letters come as characters
    };
    for (const Case &c : cases) {
        uint8_t out[2];
        int brk = -1;
        int n = gui_key_down_bytes(c.vk, c.shift, c.ctrl, out, &brk);
        EXPECT_EQ(std::string((const char *)out, (size_t)n), c.bytes) << c.vk;
        EXPECT_EQ(brk, c.brk) << c.vk;
    }
}

TEST(WindowPosition, OffScreenPositionsAreTheDefaultAtStartAndZeroOnASwitch)
{
    const int32_t D = (int32_t)0x80000000;
    struct Case {
        int32_t x, y, w, h;
        int first;
        int32_t want_x, want_y;
    } cases[] = {
        {3000, 10, D, D, 1, D, 10},        // beyond the width: the default at start
        {3000, 10, D, D, 0, 0, 10},        // ... and 0 on a switch
        {10, 768, D, D, 1, 10, D},         // the height counts as well
        {10, 5000, D, D, 0, 10, 0},
        {-2000, 20, D, D, 0, 0, 20},       // far off to the left
        {1023, 767, D, D, 1, 1023, 767},   // the last pixel is still on the screen
        {-100, 0, D, D, 1, -100, 0},       // partly visible stays
        {D, D, D, D, 0, D, D},             // the system's default stays
        {200, 100, 1200, D, 1, 0, 100},    // wider than the screen: to 0
        {200, 100, 800, 900, 0, 200, 0},   // higher than the screen
        {3000, 3000, 2000, 2000, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t x = c.x, y = c.y;
        gui_position_check(&x, &y, c.w, c.h, 1024, 768, c.first);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " first " << c.first;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y << " first " << c.first;
    }
}

TEST(SystemVersion, OlderSystemsTakeTheirOwnPaths)
{
    // The wheel setting of the system from 98's successors and NT 4 on.
    EXPECT_FALSE(gui_system_wheel_setting({4, 10, 0}));   // 98: the old driver
    EXPECT_FALSE(gui_system_wheel_setting({4, 0, 0}));    // 95
    EXPECT_FALSE(gui_system_wheel_setting({3, 51, 1}));   // NT 3.51
    EXPECT_TRUE(gui_system_wheel_setting({4, 0, 1}));     // NT 4
    EXPECT_TRUE(gui_system_wheel_setting({10, 0, 1}));
    EXPECT_TRUE(gui_system_nt3({3, 51, 1}));
    EXPECT_FALSE(gui_system_nt3({3, 51, 0}));
    EXPECT_FALSE(gui_system_nt3({4, 0, 1}));
    EXPECT_TRUE(gui_system_win98({4, 10, 0}));
    EXPECT_FALSE(gui_system_win98({4, 90, 0}));           // Me
    EXPECT_FALSE(gui_system_win98({4, 10, 1}));
}

} // namespace
