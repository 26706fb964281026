// Command-line editor: the editing keys, literal input, abandoning, the
// history with prefix browsing and its size, completion of command, option
// and file names (the suffixes rule), the completion contexts, the length
// limit and two-byte characters at the last column.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../display/screen_fixture.h"
#include "excmd/cmdline.h"
#include "excmd/options.h"
#include "normal/typeahead.h"

extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

namespace {

using screen_fixture::ScreenTest;
using screen_fixture::sent;

std::string typed_keys; // what the keyboard still has to deliver
std::vector<std::string> file_names; // what the file-name expansion finds

int no_input(char *, int, int)
{
    return 0;
}

int keyboard(char *buf, int maxlen, int)
{
    if (typed_keys.empty()) {
        buf[0] = 3; // a test that reads too far ends the line
        return 1;
    }
    int n = (int)typed_keys.size() < maxlen ? (int)typed_keys.size() : maxlen;
    std::memcpy(buf, typed_keys.data(), (size_t)n);
    typed_keys.erase(0, (size_t)n);
    return n;
}

int expand_hook(const char *pattern, int *count, char ***list)
{
    std::string prefix(pattern);
    if (!prefix.empty() && prefix.back() == '*')
        prefix.pop_back();
    char **out = (char **)std::calloc(file_names.size() + 1, sizeof(char *));
    int n = 0;
    for (const std::string &f : file_names)
        if (f.compare(0, prefix.size(), prefix) == 0)
            out[n++] = strdup(f.c_str());
    *count = n;
    *list = out;
    return 1;
}

// Key codes of the console terminal.
const std::string UP = "\xFDH", DOWN = "\xFDP", LEFT = "\xFDK", RIGHT = "\xFDM",
                  S_UP = "\xFDI", S_LEFT = "\xFDs", S_RIGHT = "\xFDt";

struct CmdlineTest : ScreenTest {
    void SetUp() override
    {
        ScreenTest::SetUp();
        ta_read_hook = no_input;
        ta_flush(1);
        ta_read_hook = keyboard;
        cmdline_expand_hook = expand_hook;
        opt_history = 20;
        opt_option = 0;
        opt_wildchar = 9;
        opt_timeout = 0; // a key-code prefix waits for the rest, never times out
        file_names.clear();
        typed_keys.clear();
    }
    void TearDown() override
    {
        ta_read_hook = nullptr;
        cmdline_expand_hook = nullptr;
        opt_timeout = 1;
        ScreenTest::TearDown();
    }
    // Reads one ':' line from keys; the text in *text.
    int line(const std::string &keys, std::string *text, int first = ':')
    {
        typed_keys = keys;
        char buffer[CMDLINE_BUFFER];
        std::memset(buffer, 'X', sizeof buffer);
        sent().clear();
        int r = cmdline_get(first, buffer);
        *text = buffer;
        EXPECT_TRUE(typed_keys.empty()) << "keys left over: " << typed_keys.size();
        return r;
    }
    std::string accepted(const std::string &keys, int first = ':')
    {
        std::string text;
        EXPECT_EQ(line(keys, &text, first), 1) << keys;
        return text;
    }
};

TEST_F(CmdlineTest, EditingKeys)
{
    struct Case {
        std::string keys, expected;
    } cases[] = {
        {"abc\b\r", "ab"},
        {"abc" + LEFT + LEFT + "\x7f\r", "ac"},             // DEL under the cursor
        {"abc\x7f\r", "ab"},                                // DEL at the end: like BS
        {"abc\x02X\x05Y\r", "XabcY"},                       // CTRL-B, CTRL-E
        {"ab" + LEFT + RIGHT + "c\r", "abc"},
        {"ab cd ef" + S_LEFT + S_LEFT + "X\r", "ab Xcd ef"},
        {"ab cd ef\x02" + S_RIGHT + "X\r", "abX cd ef"},
        {"e foo/bar\x17\r", "e foo/"},                      // CTRL-W: keyword run
        {"e foo/bar\x17\x17\r", "e foo"},                   // then the '/'
        {"e foo/bar\x17\x17\x17\r", "e "},                  // then "foo"
        {"one two\x15x\r", "x"},                            // CTRL-U
        {"a\x16\x01\r", "a\x01"},                           // CTRL-V: a control key
        {"\x16" "065\r", "A"},                              // CTRL-V: three digits
        {"\x16" "65x\r", "Ax"},                             // a non-digit ends the code
        {"x\x93\xfa\b\r", "x"},                             // BS deletes both bytes
        {"\x93\xfa\x96\x7b" + LEFT + "a\r", "\x93\xfa" "a\x96\x7b"},
        {"a\xA0\r", "a\n"},                                 // a typed NUL
    };
    for (const Case &c : cases)
        EXPECT_EQ(accepted(c.keys), c.expected) << c.keys;
}

TEST_F(CmdlineTest, AbandoningAndEnding)
{
    std::string text;
    EXPECT_EQ(line("\b", &text), 0); // BS on an empty line
    EXPECT_EQ(image_row(command_row).substr(0, 1), " ");
    EXPECT_EQ(line("abc\x1b", &text), 0); // a typed ESC
    EXPECT_EQ(line("abc\x03", &text), 0);
    // ESC from a mapping or script executes the line.
    ASSERT_EQ(ta_insert("abc\x1b", 1), 1);
    EXPECT_EQ(line("", &text), 1);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(line("w\n", &text), 1);
    ASSERT_NE(pending_cmdline, nullptr);
    EXPECT_STREQ(pending_cmdline, "w");
}

TEST_F(CmdlineTest, HistoryBrowsing)
{
    opt_history = 0; // empty the history first
    accepted("x\r");
    opt_history = 20;
    accepted("one\r");
    accepted("two\r");
    accepted("two\r"); // equal to the newest: not added again
    accepted("se x\r");
    EXPECT_EQ(accepted(UP + "\r"), "se x");
    EXPECT_EQ(accepted(UP + UP + "\r"), "two");
    EXPECT_EQ(accepted(UP + UP + UP + UP + UP + "\r"), "one"); // stops at the oldest
    EXPECT_EQ(accepted(UP + DOWN + "\r"), "");                 // past the newest: empty
    EXPECT_EQ(accepted("o" + S_UP + "\r"), "one");             // prefix browsing
    EXPECT_EQ(accepted("zz" + S_UP + "\r"), "zz");             // no match: unchanged
    // A smaller history keeps the newest entries.
    opt_history = 2;
    EXPECT_EQ(accepted(UP + UP + UP + "\r"), "one"); // "one", "zz" are left
    EXPECT_EQ(accepted(UP + "\r"), "one");
    std::string text;
    EXPECT_EQ(line("gone\x1b", &text), 0);
    EXPECT_EQ(accepted(UP + "\r"), "one"); // abandoned lines are not kept
    opt_option = 0x10;
    EXPECT_EQ(line("kept\x1b", &text), 0);
    EXPECT_EQ(accepted(UP + "\r"), "kept");
}

TEST_F(CmdlineTest, CommandAndOptionCompletion)
{
    EXPECT_EQ(accepted("set shiftw\t\r"), "set shiftwidth");
    EXPECT_EQ(accepted("set nowrapsc\t\r"), "set nowrapscan");
    EXPECT_EQ(accepted("vers\t\r"), "version");
    flush();
    EXPECT_EQ(accepted("setk\t\r"), "setkeymap");
    EXPECT_EQ(accepted("se\t\r"), "set"); // several matches: the first, with a bell
    EXPECT_NE(sent().find('\a'), std::string::npos);
    EXPECT_EQ(accepted("se\t\t\r"), "setkeymap");
    EXPECT_EQ(accepted("se\x01\r"), "set setkeymap");
    EXPECT_EQ(accepted("set wra\x0c\r"), "set wrap"); // CTRL-L: longest common beginning
    EXPECT_EQ(accepted("set ai\t\r"), "set autoindent"); // found by its short name
    EXPECT_EQ(accepted("set nowrite\x01\r"), "set nowriteany writebackup");
}

TEST_F(CmdlineTest, FileCompletionPrefersUnlistedSuffixes)
{
    file_names = {"foo.c", "foo.o", "foo.swp"};
    EXPECT_EQ(accepted("e foo\t\r"), "e foo.c");
    EXPECT_EQ(sent().find('\a'), std::string::npos);
    file_names = {"foo.c", "foo.h"};
    EXPECT_EQ(accepted("e foo\t\r"), "e foo.c");
    file_names = {"foo.c", "foo.d"};
    EXPECT_EQ(accepted("e foo\t\r"), "e foo.c");
    EXPECT_NE(sent().find('\a'), std::string::npos);
    EXPECT_EQ(accepted("e foo\t\t\r"), "e foo.d");
    EXPECT_EQ(accepted("e foo\t\t\t\r"), "e foo.c"); // wraps
    file_names = {"dir/", "dira.txt"};
    EXPECT_EQ(accepted("cd di\t\r"), "cd dir/"); // directories only
    // Nothing to complete: the key is inserted as typed.
    EXPECT_EQ(accepted("s/a\t\r"), "s/a\t");
    EXPECT_EQ(accepted("abc\t\r", '/'), "abc\t");
}

TEST_F(CmdlineTest, CompletionContexts)
{
    struct Case {
        const char *text;
        int context;
        const char *word;
    } cases[] = {
        {"e fo", CTX_FILE, "fo"},
        {"10,$wri", CTX_COMMAND, "wri"},
        {"set ts=4 nowr", CTX_BOOL_OPTION, "wr"},
        {"set ts=", CTX_NONE, nullptr},
        {"cd /us", CTX_DIRECTORY, "/us"},
        {"zzz x", CTX_BEEP, nullptr},
        {"g/x/e fo", CTX_FILE, "fo"},
        {"s/a/b/ | e f", CTX_FILE, "f"},
        {"e a|se", CTX_COMMAND, "se"},
        {"w >> fo", CTX_FILE, "fo"},
        {"\"comment", CTX_NONE, nullptr},
        {"set ts=4 \" note", CTX_NONE, nullptr},
        {"e x \" y", CTX_FILE, "y"}, // '"' is no comment after edit
        {"tag ma", CTX_TAG, "ma"},
        {"'a,'bd", CTX_COMMAND, "d"},
    };
    for (const Case &c : cases) {
        const char *start = nullptr;
        EXPECT_EQ(cmdline_set_context(':', c.text, &start), c.context) << c.text;
        if (c.word) {
            EXPECT_STREQ(start, c.word) << c.text;
        }
    }
    const char *start;
    EXPECT_EQ(cmdline_set_context('/', "e fo", &start), CTX_NONE);
}

TEST_F(CmdlineTest, ListingMatches)
{
    std::string text;
    typed_keys = "set nowrap\x04\r";
    char buffer[CMDLINE_BUFFER];
    ASSERT_EQ(cmdline_get(':', buffer), 1);
    EXPECT_STREQ(buffer, "set nowrap"); // CTRL-D changes nothing
    std::string screen;
    for (int r = 0; r < screen_rows; r++)
        screen += image_row(r);
    EXPECT_NE(screen.find("wrap  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("wrapscan"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("wrapmargin"), std::string::npos) << screen; // not a boolean
}

TEST_F(CmdlineTest, LengthLimit)
{
    std::string text;
    EXPECT_EQ(line(std::string(1100, 'a') + "\r", &text), 1);
    EXPECT_EQ(text.size(), (size_t)CMDLINE_TYPED_MAX);
}

TEST_F(CmdlineTest, TwoByteCharacterAtTheLastColumnStartsTheNextRow)
{
    // ':' and 38 letters leave only the last column free.
    std::string text;
    typed_keys = std::string(38, 'a') + "\x93\xfa";
    typed_keys += "\r";
    char buffer[CMDLINE_BUFFER];
    ASSERT_EQ(cmdline_get(':', buffer), 1);
    int row = command_row; // the line scrolled up by one
    EXPECT_EQ(image_row(row).substr(0, 39), ":" + std::string(38, 'a'));
    EXPECT_EQ(image_row(row)[39], ' ');
    EXPECT_EQ(image_row(row + 1).substr(0, 2), "\x93\xfa");
}

} // namespace
