// The BDF reader: header and cell size, glyph bitmaps, the lazy scan, the
// replacement glyphs, damaged files (none may be read outside its data),
// and two real fonts converted from Debian's packages by the test fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/bdf.h"

namespace {

struct TestGlyph {
    int code, width, height;
    std::vector<std::string> rows;
};

// A font of cell w x h (box offset 0, -2) with the given glyphs.
std::string make_font(int w, int h, const std::vector<TestGlyph> &glyphs, const char *props =
                      "STARTPROPERTIES 2\nFONT_ASCENT 14\nFONT_DESCENT 2\nENDPROPERTIES\n")
{
    std::string s = "STARTFONT 2.1\nFONT test\nSIZE 16 75 75\n";
    s += "FONTBOUNDINGBOX " + std::to_string(w) + " " + std::to_string(h) + " 0 -2\n\n";
    s += props;
    s += "CHARS " + std::to_string(glyphs.size()) + "\n";
    for (const TestGlyph &g : glyphs) {
        s += "STARTCHAR c\nENCODING " + std::to_string(g.code) + "\nSWIDTH 500 0\nDWIDTH "
           + std::to_string(g.width) + " 0\nBBX " + std::to_string(g.width) + " "
           + std::to_string(g.height) + " 0 -2\nBITMAP\n";
        for (const std::string &r : g.rows)
            s += r + "\n";
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

BdfFont *open_text(const std::string &text, const char **error = nullptr)
{
    const char *e = nullptr;
    BdfFont *f = bdf_open_memory(text.data(), text.size(), "test.bdf", &e);
    if (error)
        *error = e;
    return f;
}

// A glyph whose rows are all `row`.
TestGlyph filled(int code, int w, int h, const std::string &row)
{
    return {code, w, h, std::vector<std::string>((size_t)h, row)};
}

struct Glyph {
    BdfGlyph g;
    std::vector<uint8_t> buf;
    int ok;
};

Glyph glyph_of(BdfFont *f, long code)
{
    Glyph r;
    r.buf.resize(bdf_work_size(f));
    r.ok = bdf_glyph(f, code, &r.g, r.buf.data(), r.buf.size());
    return r;
}

TEST(Bdf, HeaderPropertiesAndCellSizes)
{
    BdfFont *a = open_text(make_font(8, 16, {filled('A', 8, 16, "18")}));
    ASSERT_TRUE(a);
    EXPECT_EQ(0, a->left);
    EXPECT_EQ(8, a->right);
    EXPECT_EQ(14, a->top);
    EXPECT_EQ(-2, a->bottom);
    bdf_close(a);
    // Without properties the box gives top and bottom.
    BdfFont *b = open_text(make_font(8, 13, {}, "STARTPROPERTIES 1\nPIXEL_SIZE 13\nENDPROPERTIES\n"));
    ASSERT_TRUE(b);
    EXPECT_EQ(11, b->top);
    EXPECT_EQ(-2, b->bottom);
    bdf_close(b);

    struct {
        int ascii_w, ascii_h, japanese_w, japanese_h, cell_w, cell_h, exact;
    } cases[] = {
        {8, 16, 16, 16, 8, 16, 1},
        {6, 12, 16, 16, 8, 16, 0},   // a narrow ASCII font takes half the Japanese width
        {10, 20, 16, 16, 10, 20, 0}, // a wide one keeps its own; the taller height wins
        {8, 16, 0, 0, 8, 16, 0},     // ASCII alone
        {0, 0, 16, 18, 8, 18, 0},    // Japanese alone
    };
    for (auto &c : cases) {
        const char *box_only = "STARTPROPERTIES 0\nENDPROPERTIES\n";
        BdfFont *fa = c.ascii_w ? open_text(make_font(c.ascii_w, c.ascii_h, {}, box_only)) : nullptr;
        BdfFont *fj = c.japanese_w ? open_text(make_font(c.japanese_w, c.japanese_h, {}, box_only))
                                   : nullptr;
        BdfCells cells = bdf_cell_size(fa, fj);
        EXPECT_EQ(c.cell_w, cells.width) << c.ascii_w << "/" << c.japanese_w;
        EXPECT_EQ(c.cell_h, cells.height) << c.ascii_w << "/" << c.japanese_w;
        EXPECT_EQ(c.exact, cells.double_width_exact) << c.ascii_w << "/" << c.japanese_w;
        bdf_close(fa);
        bdf_close(fj);
    }
}

TEST(Bdf, GlyphRowsAreComplementedAndPaddedToEvenLength)
{
    BdfFont *f = open_text(make_font(24, 16, {{'a', 12, 2, {"F0F0", "0ff0"}},
                                              {'b', 17, 1, {"80C0ff"}},
                                              {'c', 8, 1, {"a5"}}}));
    ASSERT_TRUE(f);
    Glyph a = glyph_of(f, 'a');
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(12, a.g.advance);
    EXPECT_EQ(2, a.g.stride);
    EXPECT_EQ(0x0F, a.g.bits[0]);
    EXPECT_EQ(0x0F, a.g.bits[1]);
    EXPECT_EQ(0xF0, a.g.bits[2]);
    EXPECT_EQ(0x0F, a.g.bits[3]);
    Glyph b = glyph_of(f, 'b');
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(4, b.g.stride);
    std::vector<uint8_t> want = {0x7F, 0x3F, 0x00, 0xFF};
    EXPECT_EQ(want, std::vector<uint8_t>(b.g.bits, b.g.bits + 4));
    Glyph c = glyph_of(f, 'c');
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(2, c.g.stride);
    EXPECT_EQ(0x5A, c.g.bits[0]);
    EXPECT_EQ(0xFF, c.g.bits[1]);
    // The metrics alone need no buffer.
    BdfGlyph g;
    EXPECT_TRUE(bdf_glyph(f, 'b', &g, nullptr, 0));
    EXPECT_EQ(17, g.width);
    bdf_close(f);
}

TEST(Bdf, ScanStopsAtTheWantedCodeAndRunsOnceToTheEnd)
{
    std::vector<TestGlyph> glyphs;
    for (int c = 0x21; c < 0x7F; c++)
        glyphs.push_back(filled(c, 8, 16, "01"));
    BdfFont *f = open_text(make_font(8, 16, glyphs));
    ASSERT_TRUE(f);
    EXPECT_TRUE(glyph_of(f, 0x30).ok);
    EXPECT_FALSE(f->scan_done);
    size_t stopped = f->scan_at;
    EXPECT_LT(stopped, f->size);
    EXPECT_TRUE(glyph_of(f, 0x22).ok);      // already indexed: the scan stays
    EXPECT_EQ(stopped, f->scan_at);
    EXPECT_FALSE(glyph_of(f, 0x2126).ok);   // beyond the last ENCODING
    EXPECT_TRUE(f->scan_done);
    EXPECT_TRUE(glyph_of(f, 0x7E).ok);      // recorded by that scan
    EXPECT_FALSE(glyph_of(f, 0x3000).ok);
    EXPECT_FALSE(glyph_of(f, 0x10000).ok);
    EXPECT_FALSE(glyph_of(f, -1).ok);
    bdf_close(f);
}

// Paints bytes with the two fonts into a canvas and returns it.
std::vector<uint32_t> render(BdfFont *a, BdfFont *j, const std::string &bytes, int w, int h)
{
    std::vector<uint32_t> px((size_t)(w * h), 7);
    BdfCanvas c = {px.data(), w, h};
    bdf_render_run(&c, 0, 0, a, j, (const uint8_t *)bytes.data(), (int)bytes.size(), 1, 0);
    return px;
}

TEST(Bdf, RunsOfShiftJisUseBothFontsAndTheReplacementGlyphs)
{
    // The Japanese font has 0x2422 (Shift JIS 82 A0) and the replacement 0x2126.
    BdfFont *j = open_text(make_font(16, 4, {filled(0x2422, 16, 4, "8001"),
                                             filled(0x2126, 16, 4, "0180")}));
    BdfFont *a = open_text(make_font(8, 4, {filled('A', 8, 4, "F0"), filled('@', 8, 4, "0F")}));
    ASSERT_TRUE(j && a);
    // "A", the hiragana, a kanji absent from the font, "Z" absent from ASCII.
    std::string run = "A\x82\xA0\x88\x9F" "Z";
    std::vector<uint32_t> px = render(a, j, run, 48, 4);
    auto at = [&](int x, int y) { return px[(size_t)(y * 48 + x)]; };
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(x < 4 ? 1u : 0u, at(x, y)) << "A " << x;
        for (int x = 0; x < 16; x++) {
            EXPECT_EQ(x == 0 || x == 15 ? 1u : 0u, at(8 + x, y)) << "hiragana " << x;
            EXPECT_EQ(x == 7 || x == 8 ? 1u : 0u, at(24 + x, y)) << "0x2126 " << x;
        }
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(x >= 4 ? 1u : 0u, at(40 + x, y)) << "@ " << x;
    }
    // A lone lead byte at the end of a run is an ASCII character ('@' here).
    std::vector<uint32_t> lone = render(a, j, "\x82", 8, 4);
    EXPECT_EQ(1u, lone[4]);
    EXPECT_EQ(0u, lone[0]);
    bdf_close(a);
    bdf_close(j);
}

TEST(Bdf, NarrowAsciiCellsAreFilledBeforeEachGlyph)
{
    BdfFont *j = open_text(make_font(16, 4, {filled(0x2126, 16, 4, "FFFF")}));
    BdfFont *a = open_text(make_font(6, 4, {filled('A', 6, 4, "FC")}));
    ASSERT_TRUE(j && a);
    std::vector<uint32_t> px = render(a, j, "AA", 20, 4);
    // Cells are 8 wide: the glyph's 6 pixels of ink, then 2 of background.
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(x < 16 ? (x % 8 < 6 ? 1u : 0u) : 7u, px[(size_t)x]) << x;
    // With exact double width nothing is filled: a glyph's box alone is drawn.
    BdfFont *a8 = open_text(make_font(8, 4, {filled('A', 6, 4, "FC")}));
    std::vector<uint32_t> exact = render(a8, j, "A", 10, 4);
    EXPECT_EQ(1u, exact[5]);
    EXPECT_EQ(7u, exact[6]);
    bdf_close(a);
    bdf_close(a8);
    bdf_close(j);
}

TEST(Bdf, DamagedHeadersAreRefusedWithAMessage)
{
    std::string good = make_font(8, 16, {filled('A', 8, 16, "18")});
    struct {
        std::string text;
        const char *why;
    } cases[] = {
        {"STARTFONT 2.1\nCHARS 0\n", "no FONTBOUNDINGBOX"},
        {"FONTBOUNDINGBOX 8 16 0\n", "three numbers"},
        {"FONTBOUNDINGBOX 99999999999999999999 16 0 -2\nSTARTPROPERTIES 0\nENDPROPERTIES\nCHARS 0\n",
         "huge width"},
        {"FONTBOUNDINGBOX -8 16 0 -2\n", "negative width"},
        {"FONTBOUNDINGBOX 8x 16 0 -2\n", "not a number"},
        {"FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 1\nFONT_ASCENT 2147483648\nENDPROPERTIES\nCHARS 0\n",
         "huge ascent"},
        {"FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 1\nFONT_ASCENT 14\n", "no ENDPROPERTIES"},
        {"FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 0\nENDPROPERTIES\nSTARTCHAR A\n", "no CHARS"},
        {"FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 0\nENDPROPERTIES\nCHARSET x\nCHARS\n", "CHARS without count"},
        {"FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 1\nFONT_DESCENT -20\nENDPROPERTIES\nCHARS 0\n",
         "no height"},
    };
    for (auto &c : cases) {
        const char *error = nullptr;
        BdfFont *f = open_text(c.text, &error);
        EXPECT_FALSE(f) << c.why;
        EXPECT_TRUE(error && *error) << c.why;
        bdf_close(f);
    }
    const char *error = "unset";
    BdfFont *f = open_text(good, &error);
    EXPECT_TRUE(f);
    EXPECT_EQ(nullptr, error);
    bdf_close(f);
    // No STARTPROPERTIES: accepted, but no glyph is known.
    f = open_text("FONTBOUNDINGBOX 8 16 0 -2\nCHARS 1\nENCODING 65\nDWIDTH 8 0\nBBX 8 1 0 0\nBITMAP\nFF\n");
    ASSERT_TRUE(f);
    EXPECT_FALSE(glyph_of(f, 'A').ok);
    bdf_close(f);
}

TEST(Bdf, DamagedGlyphsAreMissingAndTruncatedFilesStayInside)
{
    struct {
        std::string record;
        const char *why;
    } cases[] = {
        {"ENCODING 65\nDWIDTH 8 0\nBBX 8 2 0 -2\nBITMAP\n18\nENDCHAR\n", "too few rows"},
        {"ENCODING 65\nDWIDTH 8 0\nBBX 8 1 0 -2\nBITMAP\n1\n", "short row"},
        {"ENCODING 65\nDWIDTH 8 0\nBBX 8 1 0 -2\nBITMAP\nzz\n", "not hex"},
        {"ENCODING 65\nDWIDTH 8 0\nBBX 100000 1 0 -2\nBITMAP\nFF\n", "huge box"},
        {"ENCODING 65\nDWIDTH 8 0\nBBX 64 64 0 -2\nBITMAP\n", "larger than the work buffer"},
        {"ENCODING 65\nDWIDTH 8 0\nBITMAP\nFF\n", "no BBX"},
        {"ENCODING 65\nBBX 8 1 0 -2\nBITMAP\nFF\n", "no DWIDTH"},
        {"ENCODING 65\nDWIDTH 8 0\nBBX 8 1 0 -2\nENDCHAR\nSTARTCHAR B\nBITMAP\nFF\n", "no BITMAP in its record"},
        {"ENCODING 70000\nDWIDTH 8 0\nBBX 8 1 0 -2\nBITMAP\nFF\n", "code out of range"},
    };
    std::string head = "FONTBOUNDINGBOX 8 16 0 -2\nSTARTPROPERTIES 0\nENDPROPERTIES\nCHARS 1\n";
    for (auto &c : cases) {
        BdfFont *f = open_text(head + c.record);
        ASSERT_TRUE(f) << c.why;
        EXPECT_FALSE(glyph_of(f, 'A').ok) << c.why;
        EXPECT_FALSE(glyph_of(f, 70000 & 0xFFFF).ok) << c.why;
        bdf_close(f);
    }
    // Every prefix of a good font: opened or refused, glyphs found or not,
    // never a read past the data (the sanitizer build checks each byte).
    std::string good = make_font(16, 16, {filled(0x2126, 16, 16, "F00F"), filled(0x2422, 16, 16, "0ff0")});
    int opened = 0;
    for (size_t n = 0; n <= good.size(); n++) {
        std::vector<char> exact(good.begin(), good.begin() + (long)n);
        const char *error = nullptr;
        BdfFont *f = bdf_open_memory(exact.data(), n, "cut.bdf", &error);
        EXPECT_TRUE(f || error) << n;
        if (f) {
            opened++;
            glyph_of(f, 0x2422);
            glyph_of(f, 0x2126);
        }
        bdf_close(f);
    }
    EXPECT_GT(opened, 0);
}

// The fixture's directory of converted fonts.
std::string fonts_dir()
{
    const char *d = std::getenv("KOB_BDF_FONTS");
    std::string dir = d ? d : "";
#ifdef _WIN32
    if (!dir.empty() && dir[0] == '/')
        dir = "Z:" + dir;                // Wine's drive for the Unix root
#endif
    return dir;
}

TEST(Bdf, DebianFontsJiskan16And8x16)
{
    std::string dir = fonts_dir();
    if (dir.empty())
        GTEST_SKIP() << "KOB_BDF_FONTS not set (the ctest fixture converts the fonts)";
    const char *error = nullptr;
    BdfFont *j = bdf_open((dir + "/jiskan16.bdf").c_str(), &error);
    ASSERT_TRUE(j) << (error ? error : "");
    BdfFont *a = bdf_open((dir + "/8x16.bdf").c_str(), &error);
    ASSERT_TRUE(a) << (error ? error : "");
    EXPECT_EQ(16, j->right);
    EXPECT_EQ(14, j->top);
    EXPECT_EQ(-2, j->bottom);
    BdfCells cells = bdf_cell_size(a, j);
    EXPECT_EQ(8, cells.width);
    EXPECT_EQ(16, cells.height);
    EXPECT_TRUE(cells.double_width_exact);
    // The last kanji of the font is found, then a code beyond the last one.
    Glyph last = glyph_of(j, 0x7424);
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(16, last.g.advance);
    EXPECT_FALSE(glyph_of(j, 0x7E7E).ok);
    EXPECT_TRUE(j->scan_done);
    // "日本" and "A": ink in every glyph, each in its own cells.
    std::string text = "\x93\xfa\x96\x7b" "A";
    std::vector<uint32_t> px = render(a, j, text, 40, 16);
    int ink[3] = {0, 0, 0};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 40; x++)
            if (px[(size_t)(y * 40 + x)] == 1)
                ink[x < 16 ? 0 : x < 32 ? 1 : 2]++;
    EXPECT_GT(ink[0], 20);
    EXPECT_GT(ink[1], 20);
    EXPECT_GT(ink[2], 10);
    bdf_close(a);
    bdf_close(j);
}

} // namespace
