// Editing primitives: Insert and Replace mode with double-byte characters,
// opening lines with autoindent and smartindent, deleting bytes and lines,
// indents, screen rows of a line, the scanners, the changed state and the
// file-name helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers/edit.h"
#include "normal/insert.h"
#include "tests/buffers/edit_fixture.h"
#include "tests/test_env.h"

using edit_fixture::TextFixture;
using Lines = std::vector<std::string>;

namespace {

// Shift JIS characters used below.
#define A_HIRA "\x82\xa0"   // hiragana a
#define I_HIRA "\x82\xa2"   // hiragana i
// The second byte 0x41 is what makes this character a useful probe: code that looks at single
// bytes would take it for the letter 'A'.
#define KATA_A "\x83\x41"   // katakana a: its second byte is 'A'

struct EditTest : TextFixture {};

// One character typed on one line. Both col and cursor are zero-based byte offsets, so a
// double-byte character moves the cursor by two: inserting KATA_A at 2 leaves it at 4.
struct CharCase {
    const char *name;
    int state;                  // STATE_INSERT or STATE_REPLACE
    int jreplace;
    const char *line;
    ColumnNumber col;
    const char *typed;          // one character, one or two bytes
    const char *result;
    ColumnNumber cursor;
    // Defaults to 0, so that rows which leave it out run with reverse insert off.
    int revins = 0;
};

class InsertChar : public EditTest, public ::testing::WithParamInterface<CharCase> {};

TEST_P(InsertChar, Result)
{
    const CharCase &c = GetParam();
    set_lines({c.line});
    editor_state = c.state;
    opt_jreplace = c.jreplace;
    win.cursor.col = c.col;
    opt_revins = c.revins;
    // Bytes from 0x80 up would be negative where plain char is signed; the unsigned view passes
    // 0x82 as 0x82.
    const unsigned char *t = (const unsigned char *)c.typed;
    // For a one-byte character t[1] is the string's terminating NUL, so a second byte of 0 stands
    // for "single byte".
    cursor_insert_char(t[0], t[1]);
    EXPECT_EQ(line(1), c.result);
    EXPECT_EQ(win.cursor.col, c.cursor);
    EXPECT_EQ(buf.changed, 1);
}

// With jreplace 1 the columns behind the typed character must not shift. "x" over A_HIRA leaves
// "x" and a blank, and A_HIRA over "a" I_HIRA "z" also covers the first half of I_HIRA, whose
// other half becomes a blank: A_HIRA " z", four bytes as before. With jreplace 0 one character
// replaces one character and the line may grow or shrink: "abc" becomes A_HIRA "bc". Reverse
// replace at column 0 has no place to step back to, so a blank is put in front and the cursor
// rests on it.
INSTANTIATE_TEST_SUITE_P(
    Modes, InsertChar,
    ::testing::Values(
        CharCase{"InsertSingle", STATE_INSERT, 1, "ac", 1, "b", "abc", 2},
        CharCase{"InsertDoubleBetweenDoubles", STATE_INSERT, 1, A_HIRA I_HIRA, 2, KATA_A,
                 A_HIRA KATA_A I_HIRA, 4},
        CharCase{"InsertAtEnd", STATE_INSERT, 1, "ab", 2, A_HIRA, "ab" A_HIRA, 4},
        // Replace mode keeping columns
        CharCase{"SingleOverDoubleLeavesFiller", STATE_REPLACE, 1, A_HIRA I_HIRA, 0, "x",
                 "x " I_HIRA, 1},
        CharCase{"DoubleOverTwoSingles", STATE_REPLACE, 1, "abc", 0, A_HIRA, A_HIRA "c", 2},
        CharCase{"DoubleOverSingleThenDouble", STATE_REPLACE, 1, "a" I_HIRA "z", 0, A_HIRA,
                 A_HIRA " z", 2},
        CharCase{"DoubleOverDouble", STATE_REPLACE, 1, A_HIRA I_HIRA, 2, KATA_A,
                 A_HIRA KATA_A, 4},
        CharCase{"DoubleOverLastSingle", STATE_REPLACE, 1, "ab", 1, A_HIRA, "a" A_HIRA, 3},
        CharCase{"ReplaceAtEndAppends", STATE_REPLACE, 1, "ab", 2, "c", "abc", 3},
        // Replace mode by character
        CharCase{"ByCharSingleOverDouble", STATE_REPLACE, 0, A_HIRA I_HIRA, 0, "x",
                 "x" I_HIRA, 1},
        CharCase{"ByCharDoubleOverSingle", STATE_REPLACE, 0, "abc", 0, A_HIRA,
                 A_HIRA "bc", 2},
        // reverse insert: the cursor stays, or in Replace mode steps back
        CharCase{"RevinsInsertStays", STATE_INSERT, 1, "ab", 1, "x", "axb", 1, 1},
        CharCase{"RevinsReplaceStepsBack", STATE_REPLACE, 1, "abc", 2, "x", "abx", 1, 1},
        CharCase{"RevinsReplaceStepsOverADouble", STATE_REPLACE, 1, "a" A_HIRA "b", 3, "x",
                 "a" A_HIRA "x", 1, 1},
        CharCase{"RevinsReplaceAtColumnZero", STATE_REPLACE, 1, "abc", 0, "x", " xbc", 0, 1}),
    [](const testing::TestParamInfo<CharCase> &info) { return info.param.name; });

TEST_F(EditTest, ReplaceFillerIsRemembered)
{
    set_lines({A_HIRA});
    editor_state = STATE_REPLACE;
    // Cleared first, so the 1 checked below can only come from this call, which puts "x" and a
    // filler blank over the two bytes of A_HIRA.
    replace_filler = 0;
    cursor_insert_char('x', 0);
    EXPECT_EQ(replace_filler, 1);
}

TEST_F(EditTest, InsertTextMovesTheCursorBehindIt)
{
    set_lines({"ad"});
    win.cursor.col = 1;
    cursor_insert_text("b" A_HIRA "c");
    EXPECT_EQ(line(1), "ab" A_HIRA "cd");
    // Counted in bytes: start 1, plus 1 for "b", 2 for A_HIRA and 1 for "c".
    EXPECT_EQ(win.cursor.col, 5);
}

TEST_F(EditTest, DeleteByteFixesTheCursorOntoTheLastCharacter)
{
    set_lines({"a" A_HIRA "b"});
    win.cursor.col = 3;
    // The line shrinks from four bytes to three, which leaves column 3 behind its end. Stepping
    // back one byte would give column 2, the second half of A_HIRA, so the cursor must go on to
    // column 1.
    EXPECT_EQ(cursor_delete_byte(1), 1);
    EXPECT_EQ(line(1), "a" A_HIRA);
    EXPECT_EQ(win.cursor.col, 1); // on the first byte of the double-byte character
    win.cursor.col = 3;
    EXPECT_EQ(cursor_delete_byte(0), 0); // beyond the end
}

TEST_F(EditTest, DeleteLinesStopsAtTheEndOfTheBuffer)
{
    set_lines({"1", "2", "3", "4"});
    win.cursor = {3, 1};
    delete_lines(5, 0, 0);
    EXPECT_EQ(lines(), (Lines{"1", "2"}));
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 0);
    // A count of zero must leave the buffer as it is.
    delete_lines(0, 0, 0);
    EXPECT_EQ(lines(), (Lines{"1", "2"}));
}

// One line opened next to a given line. A direction of 1 opens below and -1 above; cursor is the
// byte column expected on the new line.
struct OpenCase {
    const char *name;
    int autoindent, smartindent, expandtab;
    const char *line;
    int direction;
    const char *new_line;
    ColumnNumber cursor;
};

class OpenLine : public EditTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenLine, Indent)
{
    const OpenCase &c = GetParam();
    set_lines({"first", c.line, "last"});
    buf.autoindent = c.autoindent;
    buf.smartindent = c.smartindent;
    buf.expandtab = c.expandtab;
    buf.shiftwidth = 4;
    // These two live outside the fixture's window and buffer and influence how a line is opened,
    // so each case starts them at zero.
    indent_from_ai = 0;
    indent_to_restore = 0;
    win.cursor = {2, 0};
    ASSERT_EQ(open_new_line(c.direction, 0, 0), 1);
    LineNumber expect_line = c.direction > 0 ? 3 : 2;
    EXPECT_EQ(buf.line_count, 4);
    EXPECT_EQ(win.cursor.line, expect_line);
    EXPECT_EQ(line(expect_line), c.new_line);
    EXPECT_EQ(win.cursor.col, c.cursor);
    EXPECT_EQ(line(c.direction > 0 ? 2 : 3), c.line);
}

// The cursor counts bytes, not cells: a tab and two blanks give column 3. Smart indent adds one
// shiftwidth of 4 to the indent of the given line, so "  while (x) {" yields 2 + 4 = 6 blanks and
// a line opened above "}" yields 4. "ifx" shows that a keyword counts only as a whole word.
INSTANTIATE_TEST_SUITE_P(
    Indents, OpenLine,
    ::testing::Values(
        OpenCase{"NoIndent", 0, 0, 0, "    text", 1, "", 0},
        OpenCase{"AutoindentBelow", 1, 0, 1, "    text", 1, "    ", 4},
        OpenCase{"AutoindentUsesTabs", 1, 0, 0, "\t  text", 1, "\t  ", 3},
        OpenCase{"SmartIndentAfterIf", 0, 1, 1, "if (x)", 1, "    ", 4},
        OpenCase{"SmartIndentAfterBrace", 0, 1, 1, "  while (x) {", 1, "      ", 6},
        OpenCase{"NoSmartIndentForIfx", 0, 1, 1, "ifx", 1, "", 0},
        OpenCase{"SmartIndentAboveClosingBrace", 0, 1, 1, "}", -1, "    ", 4},
        OpenCase{"AutoindentAbove", 1, 0, 1, "  x", -1, "  ", 2}),
    [](const testing::TestParamInfo<OpenCase> &info) { return info.param.name; });

TEST_F(EditTest, OpenLineInInsertModeMovesTheRestOfTheLine)
{
    set_lines({"  abc def"});
    buf.autoindent = 1;
    buf.expandtab = 1;
    editor_state = STATE_INSERT;
    // Column 5 is the blank behind "abc", so " def" is what moves down. Its own leading blank is
    // dropped in favour of the two blanks of autoindent; otherwise the new line would hold three.
    win.cursor = {1, 5};
    ASSERT_EQ(open_new_line(1, 0, 1), 1);
    EXPECT_EQ(lines(), (Lines{"  abc", "  def"}));
    EXPECT_EQ(win.cursor.line, 2);
    EXPECT_EQ(win.cursor.col, 2);
    EXPECT_EQ(indent_from_ai, 0); // text followed the indent
}

TEST_F(EditTest, OpenLineEmptiesALineHoldingOnlyItsAutomaticIndent)
{
    set_lines({"    "});
    buf.autoindent = 1;
    buf.expandtab = 1;
    // Says that the blanks on the current line were put there by autoindent. With nothing typed
    // behind them they are taken away from the old line, while the new line still gets an indent
    // of four.
    indent_from_ai = 1;
    win.cursor = {1, 4};
    ASSERT_EQ(open_new_line(1, 0, 0), 1);
    EXPECT_EQ(lines(), (Lines{"", "    "}));
}

TEST_F(EditTest, OpenLineMovesMarksBelow)
{
    set_lines({"a", "b", "c"});
    buf.marks[0] = {1, 0};
    buf.marks[1] = {2, 0};
    win.cursor = {1, 0};
    ASSERT_EQ(open_new_line(1, 0, 0), 1);
    EXPECT_EQ(buf.marks[0].line, 1);
    EXPECT_EQ(buf.marks[1].line, 3);
}

TEST_F(EditTest, IndentGetAndSet)
{
    set_lines({"\t  x"});
    // Measured in cells: the tab reaches 8 and two blanks make 10.
    EXPECT_EQ(indent_get(), 10);
    buf.expandtab = 0;
    // 17 cells are two tabs (16) and one blank. The cursor lands on the first byte behind the
    // indent, column 3.
    indent_set(17, 1);
    EXPECT_EQ(line(1), "\t\t x");
    EXPECT_EQ(win.cursor.col, 3);
    buf.expandtab = 1;
    indent_set(3, 1);
    EXPECT_EQ(line(1), "   x");
    // A second argument of 0 keeps the present indent and puts the new one in front of it: 2 + 3 =
    // 5 blanks.
    indent_set(2, 0);
    EXPECT_EQ(line(1), "     x");
}

// One line and the number of rows it needs in a window ten cells wide and three rows high.
struct RowsCase {
    const char *name;
    const char *line;
    int wrap, number, list;
    int rows;
};

class ScreenRows : public EditTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(ScreenRows, Count)
{
    const RowsCase &c = GetParam();
    set_lines({c.line});
    screen_columns = 10;
    win.wrap = c.wrap;
    win.number = c.number;
    win.list = c.list;
    // Caps the result: "LimitedToTheWindow" has 40 cells, which would fill four rows, but three
    // are reported.
    win.height = 3;
    EXPECT_EQ(line_screen_rows(&win, 1), c.rows);
}

// A double-byte character is never split over two rows: behind nine cells it moves to row two as a
// whole, behind eight it just fits. The end mark of list mode takes a cell, 10 + 1 = 11. The
// number column takes eight, so "ab" fills the row exactly and "abc" runs over. Five control bytes
// at two cells each leave no room for the "x".
INSTANTIATE_TEST_SUITE_P(
    Lines, ScreenRows,
    ::testing::Values(
        RowsCase{"Empty", "", 1, 0, 0, 1},
        RowsCase{"TenCellsFit", "0123456789", 1, 0, 0, 1},
        RowsCase{"DoubleStraddlingTheEdgeStartsRowTwo", "012345678" A_HIRA, 1, 0, 0, 2},
        RowsCase{"DoubleEndingAtTheEdge", "01234567" A_HIRA, 1, 0, 0, 1},
        RowsCase{"ListAddsTheEndMark", "0123456789", 1, 0, 1, 2},
        RowsCase{"NumberColumn", "ab", 1, 1, 0, 1},
        RowsCase{"NumberColumnPushesOver", "abc", 1, 1, 0, 2},
        RowsCase{"TabToNextStop", "\t\tx", 1, 0, 0, 2},
        RowsCase{"ControlBytesTakeTwo", "\x01\x01\x01\x01\x01x", 1, 0, 0, 2},
        RowsCase{"LimitedToTheWindow", "0123456789012345678901234567890123456789", 1, 0, 0, 3},
        RowsCase{"NoWrap", "0123456789012345678901234567890123456789", 0, 0, 0, 1}),
    [](const testing::TestParamInfo<RowsCase> &info) { return info.param.name; });

TEST_F(EditTest, ScreenRowsOfARange)
{
    set_lines({"0123456789abc", "x", "0123456789"});
    screen_columns = 10;
    // 13 cells need two rows, the other two lines one each: 2 + 1 + 1 = 4.
    EXPECT_EQ(lines_screen_rows(&win, 1, 3), 4);
    EXPECT_EQ(cur_lines_screen_rows(2, 9), 2); // clamped to the last line
}

TEST_F(EditTest, CharAtAndIndentTest)
{
    set_lines({"  ab"});
    Position p = {1, 3};
    EXPECT_EQ(char_at(&p), 'b');
    // Column 4 is the terminating NUL. Column 40 lies far behind it and must also give 0 instead
    // of whatever follows the line in memory.
    p.col = 4;
    EXPECT_EQ(char_at(&p), 0);
    p.col = 40;
    EXPECT_EQ(char_at(&p), 0);
    win.cursor.col = 2;
    // Column 2 is already the "a", but only blanks stand before it, which is what counts; at
    // column 3 the "a" itself is in front.
    EXPECT_TRUE(cursor_in_indent());
    win.cursor.col = 3;
    EXPECT_FALSE(cursor_in_indent());
}

TEST_F(EditTest, Scanners)
{
    // The bytes 0x81 0x40 are the double-byte blank of Shift JIS; the scanners treat it like a
    // blank or a tab.
    const char *p = " \t\x81\x40x y";
    skip_blanks(&p);
    EXPECT_EQ(*p, 'x');
    const char *q = "a" A_HIRA "b\x81\x40z";
    skip_to_blank(&q);
    EXPECT_EQ(std::string(q), "\x81\x40z");
    // a lead byte with NUL behind it is never stepped over
    const char *lone = "ab\x82";
    // The lone lead byte is passed as a single byte. Taken for a pair, it would carry the pointer
    // over the NUL and out of the string.
    skip_to_blank(&lone);
    EXPECT_EQ(*lone, '\0');
}

struct DigitsCase {
    const char *text;
    long value;
    int last_digit;             // offset *p is left at
};

// The pointer stays on the last digit, not behind it: "123x" leaves it at offset 2, and the caller
// has to step on by itself. "7" and "x12" both leave it at 0, so the pointer alone does not tell
// whether there was a number. Values out of range are held at the 32-bit limits, even where long
// is wider, but their digits are still consumed to the end.
TEST_F(EditTest, GetDigitsSaturatesAndStopsOnTheLastDigit)
{
    const DigitsCase cases[] = {
        {"123x", 123, 2},
        {"7", 7, 0},
        {"-45,", -45, 2},
        {"2147483647", INT32_MAX, 9},
        {"99999999999999999999", INT32_MAX, 19},
        {"-99999999999", INT32_MIN, 11},
        {"x12", 0, 0},
    };
    for (const DigitsCase &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(get_digits(&p), c.value) << c.text;
        EXPECT_EQ(p - c.text, c.last_digit) << c.text;
    }
    EXPECT_STREQ(plural_suffix(1), "");
    EXPECT_STREQ(plural_suffix(0), "s");
    EXPECT_STREQ(plural_suffix(2), "s");
}

TEST_F(EditTest, ChangedStateRedrawsStatusLines)
{
    set_lines({"a"});
    win.status_height = 1;
    buffer_changed();
    EXPECT_EQ(buf.changed, 1);
    EXPECT_EQ(win.status_redraw, 1);
    EXPECT_GE(pending_redraw, 40);
    // Reset by hand, so that a second redraw request would show up. Only the step from unchanged
    // to changed asks for one.
    win.status_redraw = 0;
    buffer_changed();           // already changed: nothing to redraw
    EXPECT_EQ(win.status_redraw, 0);
    buffer_unchanged(&buf);
    EXPECT_EQ(buf.changed, 0);
    EXPECT_EQ(win.status_redraw, 1);
}

/* ---- file names ---- */

// Sets an environment variable for one test and restores it afterwards.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one set to an empty string; old is empty in both cases.
    bool had;
    EnvGuard(const char *n, const char *value) : name(n)
    {
        // The old value is copied before the variable is set, because the pointer from getenv may
        // no longer be valid afterwards.
        const char *o = std::getenv(n);
        had = o != nullptr;
        if (o)
            old = o;
        test_set_env(n, value);
    }
    // A null value stands for "not set", both here and in the constructor.
    ~EnvGuard() { test_set_env(name.c_str(), had ? old.c_str() : nullptr); }
};

TEST(EnvExpand, VariablesAndHome)
{
    EnvGuard home("HOME", "/home/u");
    EnvGuard var("KOB_TEST_DIR", "/srv/data");
    EnvGuard none("KOB_TEST_UNDEFINED", nullptr);
    const struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"~/x", "/home/u/x"},
        {"~", "/home/u"},
        {"~x", "~x"},
        {"$KOB_TEST_DIR/f", "/srv/data/f"},
        {"$KOB_TEST_UNDEFINED/f", "$KOB_TEST_UNDEFINED/f"},
        {"plain", "plain"},
    };
    char out[64];
    for (const auto &c : cases) {
        env_expand(c.src, out, sizeof(out));
        EXPECT_STREQ(out, c.expect) << c.src;
    }
    // Six bytes hold five characters and the NUL. The expanded name needs fourteen characters, so
    // the source is copied unexpanded and cut.
    env_expand("~/abcdef", out, 6); // does not fit: copied, cut to the size
    EXPECT_STREQ(out, "~/abc");
}

TEST(EnvExpand, BackslashJoinsOnce)
{
    EnvGuard var("KOB_TEST_DIR", "c:\\dir\\");
    char out[64];
    // The value ends in a backslash and the rest begins with one; only one of them may remain in
    // the joined name.
    env_expand("$KOB_TEST_DIR\\f", out, sizeof(out));
    EXPECT_STREQ(out, "c:\\dir\\f");
}

// A match must start a name and end at a separator, a blank or the end of the text: "/home/alice"
// goes on with "ice" and "/tmp/home/al" starts too early. Leading blanks are dropped, and later
// names in the same text are shortened too.
TEST(HomeAbbreviate, OnlyWholeDirectoryNames)
{
    EnvGuard home("HOME", "/home/al");
    const struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"/home/al/x", "~/x"},
        {"/home/al", "~"},
        {"/home/alice", "/home/alice"},
        {"/home/alice/x /home/al/y", "/home/alice/x ~/y"},
        {"  /home/al/a b", "~/a b"},
        {"/tmp/home/al", "/tmp/home/al"},
    };
    char out[64];
    for (const auto &c : cases) {
        home_abbreviate(c.src, out, sizeof(out));
        EXPECT_STREQ(out, c.expect) << c.src;
    }
    // The size includes the NUL, so "~/abcdef" is cut to four characters.
    home_abbreviate("/home/al/abcdef", out, 5);
    EXPECT_STREQ(out, "~/ab");
}

TEST(HomeAbbreviate, ShortHomeIsNotUsed)
{
    // With a home of "/", replacing it would turn "/etc" into "~etc", which no longer names the
    // same file.
    EnvGuard home("HOME", "/");
    char out[64];
    home_abbreviate("/etc", out, sizeof(out));
    EXPECT_STREQ(out, "/etc");
}

TEST(PathTail, SeparatorsAndDoubleBytes)
{
    // The system's separators only: on POSIX '\\' and ':' are name bytes.
#if defined(KOB_WINDOWS)
    EXPECT_STREQ(path_tail("a/b\\c:d"), "d");
    EXPECT_STREQ(path_tail("c:name"), "name");
#else
    EXPECT_STREQ(path_tail("a/b\\c:d"), "b\\c:d");
    EXPECT_STREQ(path_tail("a.lzh:doc/x.c"), "x.c");
#endif
    EXPECT_STREQ(path_tail("name"), "name");
    // A trailing separator leaves an empty tail: a pointer to the terminating NUL, not null.
    EXPECT_STREQ(path_tail("dir/"), "");
    // 0x5C as the second byte of a double-byte character is no separator
    EXPECT_STREQ(path_tail("d/\x95\x5c" "x"), "\x95\x5c" "x");
}

// Looks up names in a real directory, made for each test and removed after it.
struct FileNameTest : EditTest {
    std::filesystem::path dir;
    std::string saved_path;
    void SetUp() override
    {
        EditTest::SetUp();
        const char *tmp = std::getenv("KOB_TEST_TMP");
        dir = std::filesystem::path(tmp ? tmp : "/tmp") /
              ("edit_names_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // "Abc.txt" is a decoy: if KATA_A were split, its second byte 'A' joined to "bc.txt" would
        // name an existing file.
        for (const char *n : {"bc.txt", "Abc.txt", "plain.c"})
            std::fclose(std::fopen((dir / n).string().c_str(), "w"));
    }
    void TearDown() override
    {
        // The option points into path_option, which dies with this object, so the pointer is
        // dropped first.
        opt_path = nullptr;
        std::filesystem::remove_all(dir);
        EditTest::TearDown();
    }
    std::string path_option;
    // Puts the text into the buffer and the cursor at the byte column, then returns the file found
    // or "(none)". The returned name belongs to the caller: it is copied, then freed, and free
    // accepts the null of a failed search.
    std::string found(const char *text, ColumnNumber col)
    {
        set_lines({text});
        win.cursor.col = col;
        // Set again on every call, since assigning to path_option may move its characters.
        opt_path = const_cast<char *>(path_option.c_str());
        char *name = file_name_at_cursor();
        std::string s = name ? name : "(none)";
        std::free(name);
        return s;
    }
};

TEST_F(FileNameTest, NameAtOrAfterTheCursorAlongThePath)
{
    // The entries are separated by blanks, with extra ones at the start. "." comes first and does
    // not hold the files, so the search has to go on to the second entry.
    path_option = " . " + dir.string();
    std::string d = dir.string() + "/";
    // Column 3 is the blank in front of the name, so the search goes forward; column 6 is inside
    // it, so the search goes back to its start.
    EXPECT_EQ(found("see plain.c here", 3), d + "plain.c");
    EXPECT_EQ(found("see plain.c here", 6), d + "plain.c");
    EXPECT_EQ(found("see plain.c here", 0), "(none)"); // "see" is the name there
    EXPECT_EQ(found("see missing.c", 4), "(none)");
    EXPECT_EQ(found("tail   ", 5), "(none)");
    EXPECT_EQ(found((d + "bc.txt").c_str(), 3), d + "bc.txt");
}

TEST_F(FileNameTest, DoubleByteCharacterIsNeverSplit)
{
    path_option = dir.string();
    std::string d = dir.string() + "/";
    // katakana a ends in 0x41 ('A'): the name is "bc.txt", not "Abc.txt"
    EXPECT_EQ(found(KATA_A "bc.txt", 0), d + "bc.txt");
    // Going back from "c" must stop at column 2, since the byte before it belongs to KATA_A.
    EXPECT_EQ(found(KATA_A "bc.txt", 3), d + "bc.txt");
}

TEST(SameFile, ComparesAbsoluteNames)
{
    EnvGuard var("KOB_TEST_DIR", "/tmp");
    // Variables are expanded before the names are compared, and "/./" is resolved as well. Neither
    // file has to exist.
    EXPECT_EQ(same_file("/tmp/x", "$KOB_TEST_DIR/x"), 1);
    EXPECT_EQ(same_file("/tmp/./x", "/tmp/x"), 1);
    EXPECT_EQ(same_file("/tmp/x", "/tmp/y"), 0);
    EXPECT_EQ(same_file("", "/tmp/x"), 0); // no absolute name: not the same
}

} // namespace
