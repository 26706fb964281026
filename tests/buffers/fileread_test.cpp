// File reading: lines, encodings, chunk boundaries, the hexadecimal view,
// the read message and modelines, on real files.
#include "file_fixture.h"

using file_fixture::FileFixture;
using namespace file_fixture;

namespace {

struct ReadCase {
    const char *what;
    const char *jcode;
    std::string bytes;
    std::vector<std::string> lines;
    char detected;
};

TEST_F(FileFixture, ReadsLinesOfEveryEncoding)
{
    const ReadCase cases[] = {
        {"shift jis", "S", "abc\n" + SJIS_TEXT + "\n", {"abc", SJIS_TEXT}, 'S'},
        {"euc detected", "S", "abc\n" + EUC_TEXT + "\n", {"abc", SJIS_TEXT}, 'E'},
        {"utf-8 detected", "S", "abc\n" + UTF8_TEXT + "\n", {"abc", SJIS_TEXT}, 'T'},
        {"jis detected", "S", "abc\n" + JIS_TEXT + "\n", {"abc", SJIS_TEXT}, 'J'},
        {"utf-16 with mark", "S", std::string("\xff\xfe" "a\0\n\0", 6) + UTF16_TEXT + std::string("\n\0", 2),
         {"a", SJIS_TEXT}, 'U'},
        {"lower case: no detection", "e", EUC_TEXT + "\n", {SJIS_TEXT}, 'e'},
        {"nul becomes line feed", "S", std::string("a\0b\n", 4), {"a\nb"}, 'S'},
        {"final ctrl-z dropped", "S", "a\n\x1a", {"a"}, 'S'},
        {"empty file", "S", "", {}, 'S'},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        buffer_free_all();
        while (first_window)
            window_free(first_window);
        ListFixture::SetUp();
        FileFixture::set_jcode(c.jcode);
        make("f.txt", c.bytes);
        ASSERT_EQ(read_new("f.txt"), 1);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(current_buffer->jcode[0], c.detected);
        EXPECT_EQ(current_buffer->readonly, 0);
    }
}

TEST_F(FileFixture, ReadMessageAndTextMode)
{
    make("f.txt", "ab\r\ncd\r\n");
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(current_buffer->textmode, 1);
#if defined(KOB_WINDOWS)
    EXPECT_TRUE(screen_has("\"f.txt\" 2 lines, 8 characters [S]")) << screen_row(23);
#else
    EXPECT_TRUE(screen_has("\"f.txt\" [textmode] 2 lines, 8 characters [S]")) << screen_row(23);
#endif
}

TEST_F(FileFixture, IncompleteLastLineAndNoTextMode)
{
    current_buffer->textmode = 1;
    make("f.txt", "ab\ncd");
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(current_buffer->textmode, 0);
    EXPECT_EQ(current_buffer->endofline, 1); // kept for a text buffer
#if defined(KOB_WINDOWS)
    const char *message = "\"f.txt\" [Incomplete last line] [notextmode] 2 lines, 5 characters [S]";
#else
    const char *message = "\"f.txt\" [Incomplete last line] 2 lines, 5 characters [S]"; // LF: nothing said
#endif
    EXPECT_TRUE(screen_has(message)) << screen_row(23);
}

TEST_F(FileFixture, MissingFileAndDirectory)
{
    EXPECT_EQ(read_new("none.txt"), 0);
    EXPECT_TRUE(screen_has("\"none.txt\" [New File]"));
    EXPECT_TRUE(lines().empty());
    clear_screen_image();
    std::filesystem::create_directory(path("d"));
    EXPECT_EQ(file_read(path("d").c_str(), "d", 0, 0, 0, INT32_MAX), 0);
    EXPECT_TRUE(screen_has("\"d\" is a directory"));
}

TEST_F(FileFixture, InsertingReadMarksChangedAndMovesMarks)
{
    set_lines({"one", "two"});
    current_buffer->marks[0] = {2, 0};
    make("r.txt", "x\ny\n");
    ASSERT_EQ(file_read(path("r.txt").c_str(), "r.txt", 1, 0, 0, INT32_MAX), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"one", "x", "y", "two"}));
    EXPECT_EQ(current_buffer->changed, 1);
    EXPECT_EQ(current_buffer->marks[0].line, 4);
    EXPECT_EQ(current_window->cursor.line, 2);
}

TEST_F(FileFixture, SkipAndCount)
{
    make("f.txt", "1\n2\n3\n4\n5\n");
    ASSERT_EQ(file_read(path("f.txt").c_str(), "f.txt", 0, 1, 1, 2), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"2", "3"}));
}

// Characters that do not convert are counted in the message, and the new
// edit becomes read-only so that writing it back needs "!".
TEST_F(FileFixture, UnconvertedCharactersMakeTheEditReadOnly)
{
    set_jcode("e");
    make("f.txt", "a\x8f\xa1\xa1z\n"); // JIS X 0212 has no internal form
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a?z"}));
    EXPECT_TRUE(screen_has("[1 character not converted] ")) << screen_row(23);
    EXPECT_EQ(current_buffer->readonly, 1);
}

// Shift JIS lines are stored as they are unless a lead byte lacks its
// second byte: then that byte is one character that did not convert.
TEST_F(FileFixture, BrokenShiftJisIsCounted)
{
    struct {
        std::string line, stored;
        long bad;
    } cases[] = {
        {"\x8c\xea \x93\xfa\x8c\xea\x8c\xea 1", "\x8c\xea \x93\xfa\x8c\xea\x8c\xea 1", 0}, // trails in lead range
        {"abcdefghijklmnop\x93\xfa\x96\x7b", "abcdefghijklmnop\x93\xfa\x96\x7b", 0},
        {"a\x93 b", "a? b", 1},                                  // lead, then a blank
        {"\x8c\xea\x8c \x93\xfa", "\x8c\xea? \x93\xfa", 1},    // odd run before the blank
        {"\x93\xfa\x8c", "\x93\xfa?", 1},                       // lead byte at the end
        {"\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\x7f", "\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0?\x7f", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        while (!(current_buffer->tree_flags & TREE_EMPTY))
            ml_remove_line(1);
        clear_screen_image();
        make("s.txt", c.line + "\n");
        set_jcode("s");
        ASSERT_EQ(read_new("s.txt"), 1);
        EXPECT_EQ(lines(), (std::vector<std::string>{c.stored}));
        EXPECT_EQ(screen_has("not converted"), c.bad > 0);
    }
}

/* ---- chunk boundaries ---- */

TEST_F(FileFixture, DoubleByteCharacterAcrossTheChunkEdge)
{
    std::string pad(65535, 'a');
    make("f.txt", pad + SJIS_TEXT + "\nend\n");
    ASSERT_EQ(read_new("f.txt"), 1);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], pad + SJIS_TEXT);
    EXPECT_EQ(lines()[1], "end");
}

TEST_F(FileFixture, Utf16SurrogatePairAcrossTheChunkEdge)
{
    std::string f("\xff\xfe", 2);
    while (f.size() < 65534)
        f += std::string("b\0", 2);
    f += std::string("\x3d\xd8\x00\xde", 4); // one pair, split 2 + 2 by the chunk
    f += std::string("c\0\n\0", 4);
    make("f.txt", f);
    ASSERT_EQ(read_new("f.txt"), 1);
    ASSERT_EQ(lines().size(), 1u);
    std::string line = lines()[0];
    EXPECT_EQ(line.substr(line.size() - 2), "?c"); // one character, one "?"
    EXPECT_EQ(line.size(), (65534 - 2) / 2 + 2);
    EXPECT_TRUE(screen_has("[1 character not converted] "));
}

TEST_F(FileFixture, CarriageReturnEndingAChunk)
{
    current_buffer->foption = 0x100;
    // CR LF split between the chunks: one line end, not two.
    std::string first = "a\r\n" + std::string(65536 - 3 - 1, 'x') + "\r";
    make("f.txt", first + "\nnext\r\n");
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", std::string(65532, 'x'), "next"}));
    // Lone CRs end lines, also at the chunk edge and at the end of the file.
    buffer_free_all();
    while (first_window)
        window_free(first_window);
    ListFixture::SetUp();
    current_buffer->foption = 0x100;
    set_jcode("S");
    make("g.txt", std::string(65535, 'y') + "\rz\rw\r");
    ASSERT_EQ(read_new("g.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(65535, 'y'), "z", "w"}));
}

// Chunks of whole plain lines are stored as one run: CR LF split by the chunk
// edge, empty lines, lines shorter and longer than 64 bytes, and chunks that are not plain (a NUL, a broken pair)
// stored line by line in between; the same lines read into the middle of a
// buffer.
TEST_F(FileFixture, RunsOfPlainLinesAcrossChunks)
{
    std::vector<std::string> want;
    std::string f;
    auto add = [&](const std::string &line) {
        want.push_back(line);
        f += line + "\r\n";
    };
    for (int i = 0; f.size() < 65000; i++) // lines of 0 to 250 bytes, at every offset of 64
        add(i % 7 == 0 ? "" : i % 5 == 0 ? std::string((size_t)(i * 37 % 240), 'x') + SJIS_TEXT : SJIS_TEXT + std::to_string(i));
    add(std::string(65536 - 2 - f.size() + 1, 'c')); // its CR is the chunk's last byte
    for (int i = 0; f.size() < 3 * 65536; i++)
        add(i == 500 ? std::string("nul\0here", 8) : i == 1500 ? "\x93 broken" : SJIS_TEXT + std::to_string(i));
    ASSERT_EQ(f[65535], '\r');
    ASSERT_EQ(f[65536], '\n');
    for (std::string &w : want) { // as stored: NUL is LF, the lone lead byte a "?"
        if (w == std::string("nul\0here", 8))
            w = "nul\nhere";
        if (w == "\x93 broken")
            w = "? broken";
    }
    make("f.txt", f);
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(current_buffer->textmode, 1);
    EXPECT_TRUE(lines() == want) << lines().size() << " lines, want " << want.size();

    std::vector<std::string> both = {want[0]};
    both.insert(both.end(), want.begin(), want.end());
    both.insert(both.end(), want.begin() + 1, want.end());
    ASSERT_EQ(file_read(path("f.txt").c_str(), "f.txt", 1, 0, 0, INT32_MAX), 1);
    EXPECT_TRUE(lines() == both) << lines().size() << " lines, want " << both.size();
}

TEST_F(FileFixture, LineLongerThanManyChunks)
{
    std::string big(3 * 65536 + 123, 'q');
    make("f.txt", "s\n" + big + "\nt");
    ASSERT_EQ(read_new("f.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"s", big, "t"}));
}

/* ---- hexadecimal view ---- */

TEST_F(FileFixture, BinaryBufferShowsTheHexadecimalView)
{
    current_buffer->binary = 1;
    make("f.bin", std::string("0123456789abcdef\x00\x01\x02\x03", 20));
    ASSERT_EQ(read_new("f.bin"), 1);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], "00000000: 3031 3233 3435 3637 3839 6162 6364 6566 ;0123456789abcdef");
    EXPECT_EQ(lines()[1], "00000010: 0001 0203                               ;....");
}

TEST(HexViewLine, DoubleByteCharacterCompletedFromTheNextLine)
{
    unsigned char bytes[18];
    std::memset(bytes, 'a', sizeof bytes);
    bytes[15] = 0x93; // a Shift JIS pair split by the line edge
    bytes[16] = 0xfa;
    char out[HEX_LINE_SIZE];
    int state = 0;
    hex_view_line(0, 'S', &state, bytes, 18, out);
    EXPECT_STREQ(out + 51, "aaaaaaaaaaaaaaa\x93\xfa");
    EXPECT_EQ(state, 1);
    hex_view_line(1, 'S', &state, bytes + 16, 2, out);
    EXPECT_STREQ(out + 51, "a"); // the second byte is not shown again
    EXPECT_EQ(state, 0);
    // EUC pairs show as their Shift JIS character, half-width kana after ".".
    unsigned char euc[] = {0xc6, 0xfc, 0x8e, 0xb1, 0x41};
    state = 0;
    hex_view_line(0, 'E', &state, euc, 5, out);
    EXPECT_STREQ(out + 51, "\x93\xfa.\xb1" "A");
    EXPECT_EQ((int)std::strlen(out), 51 + 5);
}

/* ---- modelines ---- */

TEST_F(FileFixture, Modelines)
{
    opt_modelines = 5;
    struct {
        const char *line;
        int tabstop, shiftwidth;
    } cases[] = {
        {"/* kob: set ts=4 sw=2: */", 4, 2},
        {"vi:ts=3:sw=6", 3, 6},
        {"x vi:ts=5", 5, 8},
        {"xvi:ts=4 sw=4", 8, 8},  // marker glued to a word: ignored
        {"ex: ts=7:", 7, 8},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        current_buffer->tabstop = current_buffer->shiftwidth = 8;
        make("m.txt", std::string("first\n") + c.line + "\nlast\n");
        while (!(current_buffer->tree_flags & TREE_EMPTY))
            ml_remove_line(1);
        ASSERT_EQ(read_new("m.txt"), 1);
        EXPECT_EQ(current_buffer->tabstop, c.tabstop);
        EXPECT_EQ(current_buffer->shiftwidth, c.shiftwidth);
    }
}

} // namespace
