// Substitute and global in process: what the command leaves behind beyond
// the text (the next command after '|', marks around split lines, the range
// growing with splits, undo of a split as one step, the confirmation keys),
// and :global's state after it stopped early (flags, line marks).
#include "../buffers/edit_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buffers/mark.h"
#include "excmd/excmd.h"
#include "excmd/substitute.h"
#include "normal/typeahead.h"
#include "pattern/regexp.h"
#include "excmd/search.h"

namespace {

// Keys for the confirmation come from this text, one per read.
const char *pending_keys = "";
int read_keys(char *buf, int maxlen, int)
{
    if (!*pending_keys || maxlen < 1)
        return 0;
    buf[0] = *pending_keys++;
    return 1;
}

struct SubstTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        static char names[NAME_BUFFER_SIZE], io[IO_BUFFER_SIZE];
        name_buffer = names;
        io_buffer = io;
        opt_magic = 1;
        opt_ignorecase = opt_jignorecase = 0;
        opt_gdefault = opt_edcompatible = 0;
        opt_report = 2;
        showcmd_col = COLUMNS - 11;
        search_free_all();
        re_forget_previous();
        ta_read_hook = read_keys;
        pending_keys = "";
        // The command updates the screen: a window of its own rows above
        // the rows the messages use.
        win.height = WINDOW_ROWS;
        if (!win.row_lines) {
            win.row_lines = (LineNumber *)std::calloc(ROWS, sizeof(LineNumber));
            win.row_sizes = (uint8_t *)std::calloc(ROWS, 1);
        }
        win.rows_valid = 0;
    }
    enum { WINDOW_ROWS = 4 };
    void TearDown() override
    {
        ta_read_hook = nullptr;
        ta_reset_all();
        search_free_all();
        re_forget_previous();
        TextFixture::TearDown();
    }

    // Runs ":s" with the argument (a private copy, changed in place) on
    // line1..line2; answers the next command text or "".
    std::string subst(LineNumber line1, LineNumber line2, const char *arg, int which = 0)
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s", arg);
        char *next = nullptr;
        subst_command(line1, line2, text, &next, which);
        return next ? std::string(next) : std::string();
    }

    bool on_screen(const char *text)
    {
        for (int r = WINDOW_ROWS; r < ROWS; r++)
            if (std::string((const char *)screen_image_rows[r], (size_t)COLUMNS).find(text) !=
                std::string::npos)
                return true;
        return false;
    }

    // The lowest row with text; the screen is cleared.
    std::string shown()
    {
        std::string text;
        for (int r = ROWS - 1; r >= WINDOW_ROWS && text.empty(); r--) {
            text.assign((const char *)screen_image_rows[r], (size_t)COLUMNS);
            text.erase(text.find_last_not_of(' ') + 1);
        }
        screen_fill_rect(0, ROWS, 0, COLUMNS, ' ', ' ');
        command_row = ROWS - 1;
        lines_scrolled = 0;
        hit_return_pending = 0;
        return text;
    }
};

TEST_F(SubstTest, WhatFollowsTheFlags)
{
    set_lines({"a", "a", "a"});
    struct Case {
        const char *arg;
        const char *next;     // text of the next command
        const char *message;  // "" when the command ran quietly
    } cases[] = {
        {"/a/b/|2d", "2d", ""},
        {"/a/b/g\n3d", "3d", ""},
        {"/a/b/ \"comment", "", ""},
        {"/a/b/x", "", "Trailing characters"},
        {"/a/b/ 2 |p", "p", ""},
        {"/a/b/&", "", "Trailing characters"},
    };
    for (const Case &c : cases) {
        set_lines({"a", "a", "a"});
        shown();
        EXPECT_EQ(subst(1, 1, c.arg), c.next) << c.arg;
        EXPECT_EQ(shown(), c.message) << c.arg;
    }
}

TEST_F(SubstTest, CountClampedToTheBuffer)
{
    set_lines({"a", "a", "a"});
    subst(2, 2, "/a/b/ 99");
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "b"}));
}

TEST_F(SubstTest, SplitMovesMarksAndGrowsTheRange)
{
    set_lines({"aXb", "cXd", "e"});
    win.cursor = {2, 0};
    ASSERT_TRUE(mark_set('a'));  // on "cXd"
    win.cursor = {3, 0};
    ASSERT_TRUE(mark_set('b'));  // on "e"
    subst(1, 2, "/X/\r/");
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Each mark stays with the rest of its line, which moved down.
    EXPECT_EQ(mark_get('a', 0)->line, 4);
    EXPECT_EQ(mark_get('b', 0)->line, 5);
    EXPECT_EQ(shown(), "");
    undo_sync();
    undo_command(1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"aXb", "cXd", "e"}));
}

TEST_F(SubstTest, ReturnsAndCtrlVInOneReplacement)
{
    set_lines({"1X2"});
    subst(1, 1, "/X/a\rb\x16\rc\rd/");
    EXPECT_EQ(lines(), (std::vector<std::string>{"1a", "b\rc", "d2"}));
}

// A replacement that stands for itself is copied for every match after the
// first; the previous result is still the replacement, and "&" or a
// backslash still take the full expansion.
TEST_F(SubstTest, PlainReplacementOnEveryMatch)
{
    set_lines({"1X2X3", "X"});
    subst(1, 2, "/X/a\rb/g");
    EXPECT_EQ(lines(), (std::vector<std::string>{"1a", "b2a", "b3", "a", "b"}));
    EXPECT_STREQ(re_previous_result(), "a\rb");
    set_lines({"xax", "a"});
    subst(1, 2, "/a/[&\\u&]/g");
    EXPECT_EQ(lines(), (std::vector<std::string>{"x[aA]x", "[aA]"}));
    EXPECT_STREQ(re_previous_result(), "[aA]");
}

TEST_F(SubstTest, EmptyMatchesAroundDoubleByteCharacters)
{
    // 0x82 0x78 is a double-byte character whose second byte is 'x'.
    set_lines({"\x82\x78x\x82\x78"});
    subst(1, 1, "/x*/-/g");
    EXPECT_EQ(line(1), "-\x82\x78-\x82\x78-");
    // 0x83 0x5C ends in a backslash: it does not protect the delimiter.
    set_lines({"a"});
    subst(1, 1, "/a/\x83\x5c/");
    EXPECT_EQ(line(1), "\x83\x5c");
}

TEST_F(SubstTest, ConfirmationKeys)
{
    struct Case {
        const char *keys;
        const char *result;
    } cases[] = {
        {"yny", "bab"},
        {"nnn", "aaa"},
        {"yq", "baa"},
        {"y\x1b", "baa"},      // ESC stops like 'q'
        {"zy\x03", "baa"},     // another key asks again; CTRL-C stops
    };
    for (const Case &c : cases) {
        set_lines({"aaa"});
        pending_keys = c.keys;
        subst(1, 1, "/a/b/gc");
        EXPECT_EQ(line(1), c.result) << c.keys;
        EXPECT_EQ(interrupted, 0) << c.keys;
    }
    set_lines({"aaa"});
    pending_keys = "nnn";
    subst(1, 1, "/a/b/gc");
    EXPECT_EQ(shown(), "");  // matches found, all declined: no "No match"
}

TEST_F(SubstTest, PreviousPatternAndReplacement)
{
    set_lines({"ab", "ab"});
    EXPECT_EQ(subst(1, 1, "", 1), "");  // no substitute pattern remembered
    EXPECT_TRUE(on_screen("No previous substitute"));
    EXPECT_EQ(shown(), "Invalid command");
    subst(1, 1, "/a/x/");
    subst(2, 2, "", 1);  // :&
    EXPECT_EQ(lines(), (std::vector<std::string>{"xb", "xb"}));
    set_lines({"ab", "ab"});
    RegProgram *p = search_compile("b", 0, 0);  // now the last used pattern
    re_free(p);
    subst(1, 1, "", 2);  // :~ uses it with the previous replacement
    subst(2, 2, "", 1);  // :& still the last substitute pattern
    EXPECT_EQ(lines(), (std::vector<std::string>{"ax", "xb"}));
}

TEST_F(SubstTest, NestedGlobalStopsAndLeavesNoMarks)
{
    set_lines({"a1", "a2", "b", "a3"});
    char cmd[] = "/a/g/b/d";
    pending_keys = "\r";  // the error asks for RETURN at the end
    global_command('g', 1, 4, cmd);
    EXPECT_EQ(*pending_keys, 0);
    EXPECT_EQ(global_running, 0);
    EXPECT_EQ(msg_global_busy, 0);
    EXPECT_EQ(redraw_blocked, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a1", "a2", "b", "a3"}));
    EXPECT_EQ(ml_take_first_marked(), 0);
    // The next :global works on its own lines only.
    char del[] = "/b/d";
    global_command('g', 1, 4, del);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST_F(SubstTest, GlobalSubstituteSplitsEveryLine)
{
    set_lines({"aXb", "c", "dXe"});
    char cmd[] = "/X/s//\r/";
    global_command('g', 1, 3, cmd);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(SubstTest, GlobalMessages)
{
    set_lines({"a", "b"});
    struct Case {
        int kind;
        const char *arg;
        const char *message;
    } cases[] = {
        {'g', "/q/d", "No match"},
        {'v', "/./d", "No match"},
        {'g', "xax", "Invalid argument"},
        {'g', "\\x", "\\ should be followed by /, ? or &"},
    };
    for (const Case &c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.arg);
        global_command(c.kind, 1, 2, text);
        EXPECT_EQ(shown(), c.message) << c.arg;
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
}

} // namespace
