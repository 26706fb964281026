// Track mode arithmetic: locating display columns in text with two-byte
// characters and TABs, the order of the glyph sets, and writing a glyph over
// characters it cuts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kanji/track.h"

namespace {

TEST(ColumnInText, KindsOverWideCharactersAndTabs)
{
    // "a", a two-byte character at columns 1-2, a TAB at 3-7 (tabstop 8), "b" at 8.
    const char *text = "a\x8a\xbf\tb";
    struct Case { int col, kind, result; };
    const Case cases[] = {
        {1, 1, 1},  {2, 1, -1}, {2, 2, 3},  {2, 3, 1},  {2, -1, 1}, {2, -2, 0},
        {1, -2, 1}, {5, 3, 3},  {5, -1, 2}, {5, -2, 2}, {8, 1, 4},  {9, 2, -1},
        {9, 3, -1}, {9, -1, 0}, {12, -1, 3}, {12, -2, 0}, {0, 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(column_in_text(text, c.col, c.kind, 0, 8), c.result) << c.col << " kind " << c.kind;
    // With list a TAB is two cells: "b" starts at column 5.
    EXPECT_EQ(column_in_text(text, 5, 1, 1, 8), 4);
}

TEST(TrackSets, NextAndPreviousWrapAround)
{
    EXPECT_STREQ(track_set_next("as"), "jp");
    EXPECT_STREQ(track_set_next("hj"), "as");
    EXPECT_STREQ(track_set_previous("as"), "hj");
    EXPECT_STREQ(track_set_previous("bj"), "jp");
    EXPECT_STREQ(current_track_set->name, "jp");
    EXPECT_EQ(track_set_find("zz"), -1);
    current_track_set = &track_sets[0];
}

TEST(TrackLine, GlyphOverCutCharactersKeepsColumns)
{
    current_track_set = &track_sets[1]; // "jp", two columns
    struct Case { const char *text; int col, append_x; std::string result; int glyph_byte; };
    const Case cases[] = {
        {"", 3, 1, "   \x84\x9fX", 3},                         // short line: padded, "X" after
        {"\x8a\xbf\x8e\x9a", 1, 0, " \x84\x9f ", 1},             // cuts two wide characters
        {"a\tb", 2, 0, "a \x84\x9f    b", 2},                     // inside a TAB
        {"abcd", 1, 1, "a\x84\x9f" "d", 1},                       // something follows: no "X"
    };
    for (const Case &c : cases) {
        int at = -1;
        char *line = track_line_with_glyph(c.text, c.col, 12, c.append_x, 0, 8, &at);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line), c.result) << c.text;
        EXPECT_EQ(at, c.glyph_byte) << c.text;
        std::free(line);
    }
    current_track_set = &track_sets[0];
}

} // namespace
