// The ntconsole-to-ANSI translator: mapping table, cursor tracking, control
// bytes, character widths and sequences split between writes.
#include <gtest/gtest.h>

#include <string>

#include "platform/ttyout.h"

static std::string run(const std::string &in, char enc = 'T', int rows = 24, int cols = 80,
                       TtyOut *state = nullptr)
{
    TtyOut local;
    TtyOut *t = state ? state : &local;
    if (!state)
        tty_out_init(t, rows, cols, enc);
    std::string out;
    tty_out(t, (const uint8_t *)in.data(), (int)in.size(), out);
    return out;
}

TEST(TtyOut, MappingTable)
{
    struct { const char *in, *want; } cases[] = {
        {"\x1b|5;10H", "\x1b[5;10H"},
        {"\x1b|K", "\x1b[K"},
        {"\x1b|J", "\x1b[H\x1b[2J"},
        {"\x1b|3;1H\x1b|L", "\x1b[3;1H\x1b[1L\x1b[3;1H"},
        {"\x1b|3;1H\x1b|4L", "\x1b[3;1H\x1b[4L\x1b[3;1H"},
        {"\x1b|7;2H\x1b|2M", "\x1b[7;2H\x1b[2M\x1b[7;2H"},
        {"\x1b|2;3H\x1b|0;10S", "\x1b[2;3H\x1b[1;11r\x1b[2;3H"},
        {"\x1b|v\x1b|V", "\x1b[?25l\x1b[?25h"},
        {"\x1b|0m", "\x1b[0m"},
        {"\a", "\a"},
        {"ab\r\ncd", "ab\r\r\ncd"},
        // Scroll region that is empty or reversed is not sent.
        {"\x1b|5;5S", ""},
        // Unknown or malformed sequences: the ESC becomes '?', the rest is text.
        {"\x1b|5X", "?|5X"},
        {"\x1b|5;H", "?|5;H"},
        {"\x1bx", "?x"},
    };
    for (auto &c : cases)
        EXPECT_EQ(run(c.in), c.want) << c.in + 1;
}

TEST(TtyOut, HighlightColours)
{
    // Console colour bits (blue 1, green 2, red 4, intensity 8) to ANSI.
    EXPECT_EQ(tty_sgr(63), "\x1b[0;97;46m");   // reverse: white on cyan
    EXPECT_EQ(tty_sgr(207), "\x1b[0;97;101m"); // bold: white on bright red
    EXPECT_EQ(tty_sgr(121), "\x1b[0;94;47m");  // standout: bright blue on grey
    EXPECT_EQ(tty_sgr(0x14), "\x1b[0;31;44m"); // red on blue
    EXPECT_EQ(tty_sgr(0x07), "\x1b[0;37;40m");
    EXPECT_EQ(run("\x1b|207m"), "\x1b[0;97;101m");
    // Clearing the screen uses the normal attribute, then restores the current one.
    EXPECT_EQ(run("\x1b|63m\x1b|J"), "\x1b[0;97;46m\x1b[0m\x1b[H\x1b[2J\x1b[0;97;46m");
}

TEST(TtyOut, ControlBytesNeverPassRaw)
{
    std::string all;
    for (int c = 0; c < 0x20; c++)
        if (c != '\r' && c != '\n' && c != 7 && c != 8 && c != 0x1b)
            all += (char)c;
    all += '\x7f';
    std::string out = run(all);
    EXPECT_EQ(out, std::string(all.size(), '?'));
    // C1 controls and invalid UTF-8 become one '?' each.
    EXPECT_EQ(run("\xc2\x9b" "a\xff" "b\xc3"  "c"), "?a?b?c");
    // Backspace is an absolute move, never a raw byte.
    EXPECT_EQ(run("ab\b"), "ab\x1b[1;2H");
}

TEST(TtyOut, CursorTrackingAndWrap)
{
    TtyOut t;
    tty_out_init(&t, 3, 4, 'T');
    run("\x1b|1;3Hxy", 'T', 0, 0, &t);
    EXPECT_EQ(t.row, 0);
    EXPECT_EQ(t.col, 4);                   // wrap pending after the last column
    EXPECT_EQ(run("z", 'T', 0, 0, &t), "\r\nz");
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(t.col, 1);
    // A line feed on the bottom row stays there (the terminal scrolls).
    run("\x1b|3;1H\n", 'T', 0, 0, &t);
    EXPECT_EQ(t.row, 2);
    // Line insertion puts the cursor back where it was.
    EXPECT_EQ(run("\x1b|2;2H\x1b|L", 'T', 0, 0, &t), "\x1b[2;2H\x1b[1L\x1b[2;2H");
    // Out-of-range positions are clamped to the screen.
    run("\x1b|99;99H", 'T', 0, 0, &t);
    EXPECT_EQ(t.row, 2);
    EXPECT_EQ(t.col, 3);
}

TEST(TtyOut, WidthsKeepTheGridAligned)
{
    TtyOut t;
    tty_out_init(&t, 24, 80, 'T');
    // A kanji is two cells and needs no extra move.
    EXPECT_EQ(run("\xe6\xbc\xa2" "a", 'T', 0, 0, &t), "\xe6\xbc\xa2" "a");
    EXPECT_EQ(t.col, 3);
    // Half-width katakana is one cell.
    run("\xef\xbd\xb1", 'T', 0, 0, &t);
    EXPECT_EQ(t.col, 4);
    // A box-drawing line (ambiguous width): blank second cell, the glyph,
    // then an absolute move past both cells.
    EXPECT_EQ(run("\xe2\x94\x80", 'T', 0, 0, &t),
              "\x1b[1;6H \x1b[1;5H\xe2\x94\x80\x1b[1;7H");
    EXPECT_EQ(t.col, 6);
    // Greek and Cyrillic from the two-byte set are ambiguous as well.
    int amb = 0;
    EXPECT_EQ(tty_utf8_cells(0x03B1, &amb), 2);
    EXPECT_EQ(amb, 1);
    EXPECT_EQ(tty_utf8_cells(0x0416, &amb), 2);
    EXPECT_EQ(amb, 1);
    EXPECT_EQ(tty_utf8_cells(0x3042, &amb), 2);
    EXPECT_EQ(amb, 0);
    EXPECT_EQ(tty_utf8_cells(0xFF5E, &amb), 2);   // full-width tilde
    EXPECT_EQ(amb, 0);
}

TEST(TtyOut, OtherDisplayEncodings)
{
    TtyOut t;
    tty_out_init(&t, 24, 80, 'E');
    run("\xb4\xc1" "\x8e\xb1" "\x8f\xb0\xa1" "x", 'E', 0, 0, &t);
    EXPECT_EQ(t.col, 2 + 1 + 2 + 1);
    tty_out_init(&t, 24, 80, 'S');
    EXPECT_EQ(run("\x8a\xbf" "\xb1" "\x81\x0a", 'S', 0, 0, &t), "\x8a\xbf\xb1?\r\n");
    tty_out_init(&t, 24, 80, 'J');
    EXPECT_EQ(run("a\x1b$B\x34\x41\x1b(Bb", 'J', 0, 0, &t), "a\x1b$B\x34\x41\x1b(Bb");
    EXPECT_EQ(t.col, 4);
}

TEST(TtyOut, PiecesSplitBetweenWrites)
{
    // Feeding one byte at a time gives the same bytes as one write.
    std::string in = "\x1b|12;34H\xe6\xbc\xa2\x1b|63mx\xe2\x94\x80\x1b|0m\x1b|2;5S";
    std::string whole = run(in);
    TtyOut t;
    tty_out_init(&t, 24, 80, 'T');
    std::string pieces;
    for (char c : in)
        tty_out(&t, (const uint8_t *)&c, 1, pieces);
    EXPECT_EQ(pieces, whole);
    // An ESC '|' that never ends is given up at the hold size, not kept for ever.
    tty_out_init(&t, 24, 80, 'T');
    std::string out;
    std::string endless = "\x1b|" + std::string(30, '1') + "H";
    tty_out(&t, (const uint8_t *)endless.data(), (int)endless.size(), out);
    EXPECT_EQ(out[0], '?');
    EXPECT_EQ(t.hold_len, 0);
}

static void pause_marker(std::string &out) { out += "<pause>"; }

TEST(TtyOut, VisualBellAndReset)
{
    TtyOut t;
    tty_out_init(&t, 24, 80, 'T');
    t.visual_bell = 1;
    t.flash_pause = pause_marker;
    EXPECT_EQ(run("\a", 'T', 0, 0, &t), "\x1b[?5h<pause>\x1b[?5l");
    run("\x1b|0;9S\x1b|4;2H", 'T', 0, 0, &t);
    std::string out;
    tty_out_reset(&t, out);
    EXPECT_EQ(out, "\x1b[r\x1b[0m\x1b[?25h\x1b[4;2H");
    EXPECT_EQ(t.bottom, 23);
    run("\x1b|0;9S\x1b|4;2H", 'T', 0, 0, &t);
    out.clear();
    tty_out_region_reset(&t, out);
    EXPECT_EQ(out, "\x1b[r\x1b[4;2H");
    EXPECT_EQ(t.bottom, 23);
}
