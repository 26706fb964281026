// Ex command parser: addresses and ranges, the error checks of the parser,
// '|' chains, mappings through the dispatcher, aligning, command files and
// the commands secure mode refuses. Commands run in process on a ten-line
// buffer; "=" shows the last line of a range, so it reads addresses back.
#include "../buffers/edit_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "buffers/mark.h"
#include "excmd/excmd.h"
#include "excmd/excmd_int.h"
#include "normal/typeahead.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// The break check reads pending key input and ends the editor at the end of
// input; the tests give it a standard input that stays open and empty.
struct OpenInput : ::testing::Environment {
    void SetUp() override
    {
#if !defined(_WIN32)
        int fds[2];
        if (pipe(fds) == 0)
            dup2(fds[0], 0); // fds[1] stays open, so no end of input is seen
#endif
    }
};
const ::testing::Environment *const open_input = ::testing::AddGlobalTestEnvironment(new OpenInput);

struct ExTest : edit_fixture::TextFixture {
    std::filesystem::path dir;

    void SetUp() override
    {
        TextFixture::SetUp();
        // The shared scratch buffers the start-up allocates.
        static char names[NAME_BUFFER_SIZE], io[IO_BUFFER_SIZE];
        name_buffer = names;
        io_buffer = io;
        set_lines({"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"});
        win.cursor = {3, 0};
        secure_state = 0;
        const char *tmp = std::getenv("KOB_TEST_TMP");
        dir = (tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path())
              / "excmd-test";
        std::filesystem::create_directories(dir);
        showcmd_col = COLUMNS - 11;
        clear_screen();
    }

    void TearDown() override
    {
        ta_reset_all();
        secure_state = 0;
        std::filesystem::remove_all(dir);
        TextFixture::TearDown();
    }

    void clear_screen()
    {
        screen_fill_rect(0, ROWS, 0, COLUMNS, ' ', ' ');
        command_row = ROWS - 1;
        lines_scrolled = 0;
        hit_return_pending = 0;
    }

    // The lowest row with text (an error in stack mode is followed by a
    // newline, so it sits above the last row); the screen is cleared.
    std::string shown()
    {
        std::string text;
        for (int r = ROWS - 1; r >= 0 && text.empty(); r--) {
            text.assign((const char *)screen_image_rows[r], (size_t)COLUMNS);
            text.erase(text.find_last_not_of(' ') + 1);
        }
        clear_screen();
        return text;
    }

    std::string run(const std::string &line)
    {
        clear_screen();
        ex_execute_line(line.c_str());
        return shown();
    }

    // Occurrences of text on the whole screen image.
    int count_on_screen(const std::string &text)
    {
        std::string all;
        for (int r = 0; r < ROWS; r++)
            all.append((const char *)screen_image_rows[r], (size_t)COLUMNS).append("\n");
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            n++;
        return n;
    }

    std::string file(const char *name, const std::string &text)
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ExTest, AddressesAndRanges)
{
    win.cursor = {5, 0};
    mark_set('a');
    struct Case {
        const char *line;
        const char *shown;
    } cases[] = {
        {"=", "line 10"},            // no address: the line count
        {".=", "line 3"},
        {"$=", "line 10"},
        {"$-2=", "line 8"},
        {".+2=", "line 5"},
        {"+=", "line 4"},            // offsets alone apply to the cursor line
        {"--=", "line 1"},
        {"-+3=", "line 5"},
        {"'a=", "line 5"},
        {"'a+1=", "line 6"},
        {"2;+3=", "line 5"},         // ';' moves the cursor before the next address
        {"2,+3=", "line 6"},
        {"%=", "line 10"},
        {"1,2,7=", "line 7"},        // three addresses: the last two count
        {"0=", "line 1"},            // line 0 becomes 1 without the zero flag
        {"$+5=", "Invalid range"},
        {"99999999999999999999=", "Invalid range"}, // saturates, never wraps
        {"'z=", "Unknown mark"},
    };
    for (const Case &c : cases) {
        win.cursor = {3, 0};
        EXPECT_EQ(run(c.line), c.shown) << c.line;
    }
}

TEST_F(ExTest, RangeAloneMovesTheCursor)
{
    struct Case {
        const char *line;
        LineNumber to;
    } cases[] = {{"7", 7}, {"%", 10}, {"50", 10}, {"0", 1}, {"2;+2", 4}, {"  :: 6", 6}};
    for (const Case &c : cases) {
        win.cursor = {3, 1};
        run(c.line);
        EXPECT_EQ(win.cursor.line, c.to) << c.line;
        EXPECT_EQ(win.cursor.col, 0) << c.line;
    }
}

TEST_F(ExTest, ParserErrors)
{
    struct Case {
        const char *line;
        const char *shown;
    } cases[] = {
        {"xyz", "Invalid command"},
        {"append", "Invalid command"},      // reserved name without a handler
        {"3version", "No range allowed"},
        {"version foo", "Trailing characters"},
        {"source", "Argument required"},
        {"source | version", "Argument required"},
        {"d 0", "Zero count"},
        {"w >x", "Use w or w>>"},
        {"e #", "No alternate file"},
        {"-5=", "Invalid range"},
    };
    for (const Case &c : cases) {
        win.cursor = {3, 0};
        EXPECT_EQ(run(c.line), c.shown) << c.line;
    }
    EXPECT_EQ(buf.line_count, 10);
}

TEST_F(ExTest, CommandNamesByPrefix)
{
    struct Case {
        const char *typed;
        int index;
    } cases[] = {
        {"s", CX_substitute}, {"n", CX_next}, {"e", CX_edit}, {"N", CX_Next},
        {"sre", CX_srewind}, {"w", CX_write}, {"q", CX_quit}, {"x", CX_xit},
        {"r", CX_read}, {"so", CX_source}, {"bN", CX_bNext}, {"#", CX_hash},
        {"zz", -1}, {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ex_find_command(c.typed, (int)std::strlen(c.typed)), c.index) << c.typed;
}

TEST_F(ExTest, TooLongLineIsRefusedWhole)
{
    std::string line(1100, ' ');
    line += "7";
    EXPECT_EQ(ex_execute_line(line.c_str()), 0);
    EXPECT_EQ(shown(), "Command too long");
    EXPECT_EQ(win.cursor.line, 3);
}

TEST_F(ExTest, BackwardsRangeAsksBeforeSwapping)
{
    stuff_text("n");
    ex_execute_line("5,3=");
    EXPECT_EQ(shown().find("line"), std::string::npos); // abandoned
    stuff_text("y");
    ex_execute_line("5,3=");
    EXPECT_EQ(shown(), "line 5");
}

TEST_F(ExTest, BarSeparatesCommands)
{
    run("2|6");
    EXPECT_EQ(win.cursor.line, 6);
    EXPECT_EQ(run("version|4="), "line 4");
    EXPECT_EQ(run("= \" a comment"), "line 10");
    // After an error the rest of the line is dropped.
    win.cursor = {3, 0};
    EXPECT_EQ(run("xyz|8"), "Invalid command");
    EXPECT_EQ(win.cursor.line, 3);
}

TEST_F(ExTest, MarkCommandsDoNotMoveTheCursor)
{
    run("4ka");
    run("6mark b");
    EXPECT_EQ(win.cursor.line, 3);
    EXPECT_EQ(run("'a="), "line 4");
    EXPECT_EQ(run("'b,'b="), "line 6");
    EXPECT_EQ(run("'a,'b="), "line 6");
}

TEST_F(ExTest, MappingCommandsSplitAtBar)
{
    run("map a b|map c d");
    int found = 0;
    for (MapEntry *m = map_list; m; m = m->next)
        if ((std::string(m->lhs) == "a" && std::string(m->rhs) == "b")
            || (std::string(m->lhs) == "c" && std::string(m->rhs) == "d"))
            found++;
    EXPECT_EQ(found, 2);
    // CTRL-V quotes the '|': it belongs to the first mapping.
    run("map x y\x16|z");
    MapEntry *x = nullptr;
    for (MapEntry *m = map_list; m; m = m->next)
        if (std::string(m->lhs) == "x")
            x = m;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(x->rhs), "y|z");
    EXPECT_EQ(run("unmap nothing"), "No such mapping");
}

TEST_F(ExTest, AlignLines)
{
    buf.expandtab = 1;
    set_lines({"abc", "  de", "long enough line"});
    run("1,2center 11");
    EXPECT_EQ(lines(), (std::vector<std::string>{"    abc", "    de", "long enough line"}));
    run("%right 10");
    EXPECT_EQ(lines(), (std::vector<std::string>{"       abc", "        de", "long enough line"}));
    run("%left 2");
    EXPECT_EQ(lines(), (std::vector<std::string>{"  abc", "  de", "  long enough line"}));
    EXPECT_TRUE(buf.changed);
    undo_command(1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "  de", "long enough line"}));
}

TEST_F(ExTest, SourceRunsEachLine)
{
    // CR LF lines; a CTRL-V at the end joins the next line with a newline.
    std::string path = file("cmds", "2ka\r\n5\x16\r\n=\r\n");
    EXPECT_EQ(ex_source_file(path.c_str()), 1);
    EXPECT_EQ(win.cursor.line, 5);
    EXPECT_EQ(shown(), "line 10");
    EXPECT_EQ(run("'a="), "line 2");
    EXPECT_EQ(ex_source_file((dir / "missing").string().c_str()), 0);
}

TEST_F(ExTest, SourceWarnsOnceAboutLineFeedsAndStillRuns)
{
    std::string path = file("lf", "4\n6\n");
    EXPECT_EQ(ex_source_file(path.c_str()), 1);
    EXPECT_EQ(win.cursor.line, 6);
    EXPECT_EQ(count_on_screen("Wrong line separator"), 1);
}

TEST_F(ExTest, SourceSkipsAnOverlongLineWhole)
{
    // A tail of the long line must not run as a command of its own.
    std::string longline = "\"" + std::string(1500, 'x') + "|7";
    std::string path = file("long", longline + "\r\n4\r\n");
    EXPECT_EQ(ex_source_file(path.c_str()), 1);
    EXPECT_EQ(win.cursor.line, 4);
}

TEST_F(ExTest, SourceNestingIsBounded)
{
    std::string path = (dir / "self").string();
    file("self", "source " + path + "\r\n");
    hit_return_suppressed = 1; // the collected errors would wait for RETURN
    EXPECT_EQ(ex_source_file(path.c_str()), 1); // returns instead of overflowing the stack
    hit_return_suppressed = 0;
    EXPECT_EQ(count_on_screen("Scripts nested too deep"), 1);
}

TEST_F(ExTest, KobrcVariantsAreTried)
{
    std::string base = (dir / "_kobrc").string();
    file(".kobrc", "8\r\n");
    EXPECT_EQ(ex_source_file(base.c_str()), 1);
    EXPECT_EQ(win.cursor.line, 8);
    file("_jkobrc", "2\r\n");
    EXPECT_EQ(ex_source_file(base.c_str()), 1); // the Japanese-edition name wins
    EXPECT_EQ(win.cursor.line, 2);
}

TEST_F(ExTest, SecureModeRefusesCommands)
{
    std::string target = (dir / "made").string();
    const std::string commands[] = {
        "mkexrc " + target, "mkkobrc! " + target, "source! " + target, "suspend", "stop",
        "!ls", "shell", "r !ls", "w !ls", "make x", "w " + target, "wall",
    };
    for (const std::string &c : commands) {
        secure_state = 1;
        buf.changed = 1;
        buf.full_name = nullptr;
        EXPECT_EQ(run(c), em_not_allowed_here) << c;
        EXPECT_EQ(secure_state, 2) << c;
    }
    buf.changed = 0;
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A mapping from an untrusted file would run later with full rights: every
// defining or removing form is refused there; listing is not.
TEST_F(ExTest, SecureModeRefusesMappings)
{
    run("map Q dd");
    for (const char *c : {"map q dd", "noremap q dd", "map! q dd", "imap q dd", "cnoremap q dd",
                          "abbreviate q dd", "iabbrev q dd", "unmap Q"}) {
        secure_state = 1;
        EXPECT_EQ(run(c), em_not_allowed_here) << c;
        EXPECT_EQ(secure_state, 2) << c;
    }
    bool lower = false, upper = false;
    for (MapEntry *m = map_list; m; m = m->next) {
        lower = lower || std::string(m->lhs) == "q";
        upper = upper || std::string(m->lhs) == "Q";
    }
    EXPECT_FALSE(lower);
    EXPECT_TRUE(upper); // the unmap was refused too
    secure_state = 1;
    EXPECT_NE(run("map"), em_not_allowed_here);
    EXPECT_EQ(secure_state, 1);
    secure_state = 0;
    run("unmap Q");
}

TEST_F(ExTest, FileNameSpecials)
{
    std::string full = (dir / "name.txt").string();
    buf.full_name = const_cast<char *>(full.c_str());
    buf.short_name = buf.full_name;
    buf.working_name = buf.full_name;
    run("mkexrc %<.rc");
    run("mkexrc " + dir.string() + "/\\%x");
    buf.full_name = buf.short_name = buf.working_name = nullptr;
    EXPECT_TRUE(std::filesystem::exists(dir / "name.rc"));
    EXPECT_TRUE(std::filesystem::exists(dir / "%x"));
    EXPECT_EQ(run("mkexrc %"), "No file name");
}

} // namespace
