// Tests of the harness itself: the table notation, the scenario runner
// against a stand-in program, and the pseudo-terminal screen reader.
#include "notation.h"
#include "proc.h"
#include "screen.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Calls the nt_ functions in process and compares their results byte for byte, runs the scenario
// tool as a child process on tables written by the tests, and drives /bin/sh sessions on a small
// screen. The rows of the decoding test pair a field and a mode with the bytes expected. The
// Runner tests share a fixture that makes a new directory with a fake editor for each test, and
// judge the tool by its exit code and combined output. A screen test starts a session, waits for
// output before it looks at cells, and ends the session last.
struct DecodeCase {
    const char *field;
    NtKeyMode mode;
    std::string bytes;
};

TEST(Notation, DecodesEscapesNamesAndKeys)
{
    // Expected bytes that hold a NUL need the explicit length, since a plain literal would stop
    // there: i, ESC, ESC, 0x17 and NUL make 5. Literals such as "\xfd" "D" are split because D is
    // a hex digit and would otherwise join the escape.
    const DecodeCase cases[] = {
        {"dw:wq<CR>", NT_SCRIPT, "dw:wq\r"},
        {"i<esc>^[<C-w><c-@>", NT_SCRIPT, std::string("i\x1b\x1b\x17\0", 5)},
        {"a\\tb\\n\\e\\x41\\\\\\|", NT_TEXT, "a\tb\n\x1b" "A\\|"},
        {"<Up><F10><S-F1>", NT_SCRIPT, "\xfdH\xfd" "D\xfdT"},
        {"<Up><Del>", NT_TERMINAL, "\x1b[A\x1b[3~"},
        {"<Up><Del>", NT_TEXT, "<Up>\x7f"},          // keys are no text
        {":g/^a/d^M", NT_SCRIPT, ":g/^a/d\r"},        // caret: upper case only
        {"^A", NT_TEXT, "^A"},                        // and only in keys
        {"<html> <lt>b>", NT_TEXT, "<html> <b>"},     // unknown names stay
        {"\"  two  \"", NT_TEXT, "  two  "},
        {"<Nul>x<xA0>", NT_TEXT, std::string("\0x\xa0", 3)},
    };
    for (const DecodeCase &c : cases) {
        std::string out, err;
        // A failed decode ends the whole test, as there are no bytes to compare; wrong bytes only
        // fail their own row and the loop goes on.
        ASSERT_TRUE(nt_decode(c.field, c.mode, &out, &err)) << c.field << ": " << err;
        EXPECT_EQ(out, c.bytes) << c.field;
    }
}

TEST(Notation, RejectsMalformedEscapes)
{
    // In order: a backslash with nothing after it, an unknown letter, one hex digit where two are
    // needed, and two characters that are not hex digits.
    for (const char *bad : {"ab\\", "\\q", "\\x4", "\\xZZ"}) {
        // Both strings are new for each input, so a message left by an earlier one cannot satisfy
        // the check on err.
        std::string out, err;
        EXPECT_FALSE(nt_decode(bad, NT_TEXT, &out, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

TEST(Notation, SplitsFieldsAndArguments)
{
    // A bar inside quotes or after a backslash does not split, and the blank text after the last
    // bar counts as a fourth, empty field. Quotes and backslashes stay in the fields here;
    // decoding them is a separate step.
    std::vector<std::string> f = nt_split_fields(" a | \"b | c\" |d\\|e|  ");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1], "\"b | c\"");
    EXPECT_EQ(f[2], "d\\|e");
    EXPECT_EQ(f[3], "");

    std::vector<std::string> args;
    std::string err;
    // Unlike field splitting, this also removes the quotes and decodes escapes, so x\ty comes back
    // with a real tab. The two blanks in a row give no empty argument.
    ASSERT_TRUE(nt_split_args("-c \"set ts=4\"  x\\ty", &args, &err));
    EXPECT_EQ(args, (std::vector<std::string>{"-c", "set ts=4", "x\ty"}));
    EXPECT_FALSE(nt_split_args("-c \"open", &args, &err));
}

TEST(Notation, SplicesDataFilesIntoContent)
{
    std::string dir = proc_make_temp_dir("harness-data"), out, err;
    ASSERT_TRUE(proc_write_file(dir + "/d.txt", "raw\\n<Esc>"));
    // The quotes keep the outer blanks, and the \n and \t around the file reference become a line
    // feed and a tab.
    ASSERT_TRUE(nt_decode_content("\" a\\n<@d.txt>\\t \"", dir + "/", &out, &err)) << err;
    EXPECT_EQ(out, " a\nraw\\n<Esc>\t "); // data bytes are taken as they are
    EXPECT_FALSE(nt_decode_content("<@missing.txt>", dir + "/", &out, &err));
    proc_remove_tree(dir);
}

TEST(Notation, ShowsBytesReadably)
{
    // The last three bytes form one valid UTF-8 character and pass through; 0xFD cannot occur in
    // UTF-8 and is shown in hex.
    EXPECT_EQ(nt_show("a\n\x1b\x01\xfd" "\xe6\x97\xa5"), "a\\n\\e\\x01\\xFD\xe6\x97\xa5");
}

// The scenario runner against a stand-in for the editor: a shell script that
// copies its key file to out.txt and misbehaves on request.
class Runner : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = proc_make_temp_dir("harness-runner");
        ASSERT_FALSE(dir.empty());
        // After the optional -s pair is shifted away, $1 is the first argument from the table's
        // args cell. "hang" uses exec so that the sleep takes over the shell's process and a kill
        // reaches it directly. "err" exits before in.txt is appended, while "home" goes on to the
        // common end when its check holds.
        ASSERT_TRUE(proc_write_file(dir + "/fake", "#!/bin/sh\n"
                                                   "if [ \"$1\" = -s ]; then cat \"$2\" > out.txt; shift 2; fi\n"
                                                   "case \"$1\" in\n"
                                                   "hang) exec sleep 60;;\n"
                                                   "err) printf 'oops\\n' >&2; exit 3;;\n"
                                                   "home) [ \"$HOME\" = \"${PWD%/work}/home\" ] && [ -d \"$HOME\" ] || exit 9;;\n"
                                                   "esac\n"
                                                   "cat in.txt >> out.txt 2>/dev/null; exit 0\n"));
        // The tool is given this script as the editor to run, which needs the execute bit.
        chmod((dir + "/fake").c_str(), 0755);
    }
    void TearDown() override { proc_remove_tree(dir); }

    // Runs the runner on a table; returns its exit code and output.
    int run(const std::string &table, std::string *out)
    {
        const char *tool = getenv("KOB_SCENARIO");
        // ASSERT macros return without a value and so cannot be used in a function returning int.
        // The failure is recorded here, and "false" stands in for the tool below.
        if (!tool)
            ADD_FAILURE() << "KOB_SCENARIO is not set";
        proc_write_file(dir + "/t.scn", table);
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "KOB_TEST_TMP=" + dir};
        ProcResult r = proc_run({tool ? tool : "false", "--kob", dir + "/fake", dir + "/t.scn"}, env, dir, "", 30000);
        *out = r.out + r.err;
        // -1 stands for a tool that did not exit normally; it matches none of the codes the tests
        // expect: 0 for success, 1 for failed rows, 2 for a malformed table.
        return r.exited ? r.code : -1;
    }
};

TEST_F(Runner, PassingRowsPass)
{
    std::string out;
    // In the first row the keys reach out.txt as ab\r and in.txt adds x\n, which gives ab\rx\n.
    // The "later" row counts as pending, not as a failure, although its program would hang.
    EXPECT_EQ(run("columns name | on | args | keys | <in.txt | >out.txt | exit | stderr\n"
                  "copy | both |       | ab<CR> | x\\n | ab\\rx\\n | 0 | \"\"\n"
                  "fails | both | err  |        |     |          | 3 | oops\\n\n"
                  "private-home | both | home | | | | 0 |\n"
                  "not-yet | later | hang | | | | 0 |\n",
                  &out), 0) << out;
    EXPECT_NE(out.find("3 passed, 0 failed, 1 pending"), std::string::npos) << out;
}

TEST_F(Runner, EachKindOfMismatchFails)
{
    // Each row is wrong in one respect: "err" really exits with 3 and prints oops, for example, so
    // wrong-exit asks for 0 and wrong-stderr asks for other text.
    const char *rows[] = {
        "wrong-file | | | ab | | >ab\\n | 0 |\n",
        "missing-file | | | | | | 0 | \n",
        "wrong-exit | | err | | | | 0 |\n",
        "wrong-stderr | | err | | | | 3 | other\\n\n",
        "must-not-exist | | | ab | | - | 0 |\n",
    };
    for (const char *row : rows) {
        std::string table = std::string("columns name | on | args | keys | <in.txt | >out.txt | exit | stderr\n") + row;
        // This row only marks a case that needs other columns: the table is replaced by one
        // expecting nothing.txt, which the fake editor does not write.
        if (std::string(row).rfind("missing-file", 0) == 0)
            table = "columns name | >nothing.txt\nmissing-file | x\n";
        std::string out;
        EXPECT_EQ(run(table, &out), 1) << row << out;
        EXPECT_NE(out.find("FAIL"), std::string::npos) << row << out;
    }
}

TEST_F(Runner, HangingProgramIsKilledAtTheTimeOut)
{
    std::string out;
    long long start = proc_now_ms();
    EXPECT_EQ(run("columns name | args | timeout\nhangs | hang | 1\n", &out), 1) << out;
    // The limit is far below the 60 seconds the script would sleep, yet leaves a slow machine
    // ample time.
    EXPECT_LT(proc_now_ms() - start, 10000);
    EXPECT_NE(out.find("timed out"), std::string::npos) << out;
}

TEST_F(Runner, MalformedTablesAreRejected)
{
    std::string out;
    // The three tables have, in turn, no columns line, the same row name twice, and more cells
    // than columns.
    EXPECT_EQ(run("nocolumns | x\n", &out), 2) << out;
    EXPECT_EQ(run("columns name | exit\na | 0\na | 0\n", &out), 2) << out;
    EXPECT_EQ(run("columns name\nonly-later | x | y\n", &out), 2) << out;
}

// The screen reader with a small shell program in a pseudo-terminal.
TEST(Screen, ReadsTextAttributesCursorAndExit)
{
    ScrSession s;
    std::string err;
    ASSERT_TRUE(scr_start(&s, 5, 20,
                          {"/bin/sh", "-c",
                           "printf '\\033[1mB\\033[0m \\033[7;31mR\\033[0m \\343\\201\\202x\\n'; "
                           "read line; printf 'got %s' \"$line\"; exit 4"},
                          {"PATH=/usr/bin:/bin", "TERM=xterm"}, "", &err))
        << err;
    // The shell writes on its own schedule, so the cells may be read only once its output has
    // settled.
    ASSERT_TRUE(scr_wait_quiet(&s, 200, 5000, 1));
    EXPECT_EQ(scr_row(&s, 0), "B R \xe3\x81\x82x");
    // B is in column 0, R in column 2, and the wide character fills columns 4 and 5, which puts x
    // in column 6.
    ScrCell b = scr_cell(&s, 0, 0), r = scr_cell(&s, 0, 2), wide = scr_cell(&s, 0, 4);
    EXPECT_TRUE(b.bold);
    EXPECT_FALSE(b.reverse);
    EXPECT_TRUE(r.reverse);
    // Escape code 31 selects colour 1, and reverse is reported as a flag without swapping the
    // colours; -1 means no colour was set.
    EXPECT_EQ(r.fg, 1);
    EXPECT_EQ(b.fg, -1);
    EXPECT_EQ(wide.width, 2);
    EXPECT_EQ(scr_cell(&s, 0, 6).text, "x");
    int row, col;
    scr_cursor(&s, &row, &col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);
    ASSERT_TRUE(scr_send(&s, "hi\r"));
    // The terminal may echo the typed "hi" by itself, so the wait is for "got hi", which the shell
    // prints only after its read has returned.
    EXPECT_TRUE(scr_wait_text(&s, "got hi", 5000)) << scr_dump(&s);
    ASSERT_TRUE(scr_wait_exit(&s, 5000));
    // The status is in the form wait() gives, so it has to be taken apart with the W macros.
    EXPECT_TRUE(WIFEXITED(s.status));
    EXPECT_EQ(WEXITSTATUS(s.status), 4);
    scr_end(&s);
}

TEST(Screen, WaitsGiveUpAtTheirTimeOut)
{
    ScrSession s;
    std::string err;
    ASSERT_TRUE(scr_start(&s, 5, 20, {"/bin/sh", "-c", "while :; do echo busy; sleep 0.05; done"},
                          {"PATH=/usr/bin:/bin"}, "", &err));
    long long start = proc_now_ms();
    // Output comes about every 50 ms, so 300 ms of quiet never occurs. The three waits may use
    // 1000, 500 and 300 ms, 1800 in all, well under the limit of 4000.
    EXPECT_FALSE(scr_wait_quiet(&s, 300, 1000, 1));
    EXPECT_FALSE(scr_wait_text(&s, "never", 500));
    EXPECT_FALSE(scr_wait_exit(&s, 300));
    EXPECT_LT(proc_now_ms() - start, 4000);
    scr_end(&s);
}
