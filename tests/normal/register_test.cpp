// Registers in process: appending to named registers, the numbered shift of
// deletions, recordings, the order of @ keys, and the empty-register error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "excmd/option_vars.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "platform/memory.h"
#include "tests/buffers/edit_fixture.h"

namespace {

// Tests call the register functions directly instead of dispatching keys. A test sets
// register_name, describes a region through one of the fixture's helpers, runs a yank, delete, put
// or execute, and then reads the result from the register, the buffer, the typeahead or the screen
// rows. Register, region and typeahead state is global, so the fixture resets it around each test
// and the name and region must be set before the operation that uses them. Outside Windows, a
// derived fixture also puts a shell script on PATH to exchange text with register '@'.
int no_typing(char *, int, int) { return 0; }

// Supplies an operator's inputs without a motion: the region helpers fill the same globals a
// motion would, and the read-back helpers turn registers and queued keys into plain values to
// compare.
struct RegisterTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        win.height = ROWS - 2;
        // The row arrays outlive a single test, so they are allocated only when still missing;
        // both need one entry for each screen row.
        if (!win.row_lines) {
            win.row_lines = (LineNumber *)std::calloc(ROWS, sizeof(LineNumber));
            win.row_sizes = (uint8_t *)std::calloc(ROWS, 1);
        }
        ta_reset_all();
        // The hook delivers no keys, so the only input a test sees is what it queued itself.
        ta_read_hook = no_typing;
        reg_init();
        operator_pending = register_name = visual_block = 0;
    }
    void TearDown() override
    {
        ta_reset_all();
        ta_read_hook = nullptr;
        reg_init();
        register_name = operator_pending = 0;
        TextFixture::TearDown();
    }
    // Region of whole lines a..b.
    void lines_region(LineNumber a, LineNumber b)
    {
        // The columns are 0 because motion_linewise makes the region whole lines. The line count
        // includes both ends: a = 1 and b = 2 give 2 - 1 + 1 = 2.
        buf.change_start = {a, 0};
        buf.change_end = {b, 0};
        win.cursor = buf.change_start;
        motion_linewise = 1;
        motion_inclusive = 0;
        op_line_count = b - a + 1;
    }
    // Characterwise region on line l, columns a..b inclusive.
    void chars_region(LineNumber l, int a, int b)
    {
        // Column b belongs to the region because motion_inclusive is set: 0 to 2 on "one two"
        // covers "one", and 4 to 6 covers "two".
        buf.change_start = {l, a};
        buf.change_end = {l, b};
        win.cursor = buf.change_start;
        motion_linewise = 0;
        motion_inclusive = 1;
        op_line_count = 1;
    }
    // Copies the lines out, so the result stays valid when the register is changed afterwards. An
    // empty register gives an empty vector.
    static std::vector<std::string> contents(int name)
    {
        Register *r = reg_get(name);
        std::vector<std::string> out;
        for (int i = 0; i < r->register_line_count; i++)
            out.push_back(r->register_lines[i]);
        return out;
    }
    // The keys now at the front of the typeahead (n of them).
    static std::string typeahead(int n)
    {
        std::string s;
        // Reading stops once nothing is queued, so a queue that is too short shows up as a shorter
        // string in the comparison. The keys read are consumed.
        for (int i = 0; i < n && ta_length() > 0; i++)
            s += (char)ta_get_key();
        return s;
    }
};

TEST_F(RegisterTest, AppendLinesAndWords)
{
    set_lines({"one two", "three"});
    register_name = 'a';
    lines_region(1, 1);
    ASSERT_EQ(reg_yank(0), 1);
    // The capital letter names the same register but appends. A linewise append adds a new entry,
    // so 'a' ends up with two lines.
    register_name = 'A';
    lines_region(2, 2);
    ASSERT_EQ(reg_yank(0), 1);
    EXPECT_EQ(contents('a'), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(reg_get('a')->register_type, REG_LINEWISE);

    register_name = 'b';
    chars_region(1, 0, 2);
    ASSERT_EQ(reg_yank(0), 1);
    register_name = 'B';
    // A characterwise append continues the last line instead of starting another: "one" followed
    // by "two" becomes the single entry "onetwo".
    chars_region(1, 4, 6);
    ASSERT_EQ(reg_yank(0), 1);
    EXPECT_EQ(contents('b'), (std::vector<std::string>{"onetwo"}));
    EXPECT_EQ(reg_get('b')->register_type, REG_CHARWISE);
}

TEST_F(RegisterTest, DeletionsShiftNumberedRegisters)
{
    set_lines({"a", "b", "c w"});
    for (int i = 0; i < 2; i++) {
        lines_region(1, 1);
        operator_pending = OP_DELETE;
        oper_delete();
    }
    EXPECT_EQ(contents('1'), (std::vector<std::string>{"b"}));
    EXPECT_EQ(contents('2'), (std::vector<std::string>{"a"}));
    // a small delete goes to register 0 and leaves 1-9 alone
    chars_region(1, 0, 0);
    oper_delete();
    EXPECT_EQ(contents('0'), (std::vector<std::string>{"c"}));
    EXPECT_EQ(contents('1'), (std::vector<std::string>{"b"}));
    // with a register named even a small delete shifts
    register_name = 'x';
    // The earlier small delete left " w", so column 0 is now the space. It goes to 'x' and also to
    // register 1, moving "b" to 2 and "a" to 3.
    chars_region(1, 0, 0);
    oper_delete();
    EXPECT_EQ(contents('x'), (std::vector<std::string>{" "}));
    EXPECT_EQ(contents('1'), (std::vector<std::string>{" "}));
    EXPECT_EQ(contents('2'), (std::vector<std::string>{"b"}));
    EXPECT_EQ(contents('3'), (std::vector<std::string>{"a"}));
    operator_pending = 0;
}

TEST_F(RegisterTest, RecordingsAndExecution)
{
    ASSERT_EQ(reg_store_text('q', "dd"), 1);
    // Recorded text follows the same capital-letter rule as a yank: "dd" plus "x" is kept as one
    // line, "ddx".
    ASSERT_EQ(reg_store_text('Q', "x"), 1);
    EXPECT_EQ(contents('q'), (std::vector<std::string>{"ddx"}));
    EXPECT_EQ(reg_store_text('.', "x"), 0); // read-only name

    set_lines({"l1", "l2"});
    register_name = 'm';
    lines_region(1, 2);
    ASSERT_EQ(reg_yank(0), 1);
    register_name = 0;
    ASSERT_EQ(reg_execute('m'), 1);
    // Two lines of two characters, each followed by a newline, make 2 * (2 + 1) = 6 keys.
    EXPECT_EQ(ta_length(), 6);
    EXPECT_EQ(typeahead(6), "l1\nl2\n"); // in order, linewise: each line ends
    ASSERT_EQ(reg_execute('@'), 1);      // @@: the same register again
    EXPECT_EQ(typeahead(6), "l1\nl2\n");
    EXPECT_EQ(reg_execute('z'), 0);   // empty
}

TEST_F(RegisterTest, PutFromEmptyRegisterFails)
{
    set_lines({"a"});
    register_name = 'k';
    reg_put(1, 1, 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a"}));
    // errors stack up in this fixture: the message is the row above the last
    std::string row((const char *)screen_image_rows[ROWS - 2], (size_t)COLUMNS);
    // Searching backwards from position 0 can match only at the start of the row, so this checks
    // that the row begins with the message, whatever padding follows.
    EXPECT_EQ(row.rfind("Nothing in register k", 0), 0u) << row;
}

// Allocations that once went straight to the system now meet the
// allocator's refusal hook: each operation fails with "Out of memory!" and
// leaves the register and the text as they were.
TEST_F(RegisterTest, RefusedAllocationsReportAndKeepTheRegister)
{
    struct Case {
        const char *what;
        std::function<int()> run;   // the operation, under refusal
    };
    // Looks through every row, so a case does not depend on where the message lands. Rows are read
    // by their fixed width and need no terminator.
    auto screen_has = [](const char *text) {
        for (int r = 0; r < ROWS; r++)
            if (std::string((const char *)screen_image_rows[r], (size_t)COLUMNS).find(text) !=
                std::string::npos)
                return true;
        return false;
    };
    const Case cases[] = {
        {"linewise append to a named register (line array)", [this] {
             register_name = 'A';
             lines_region(2, 2);
             return reg_yank(0);
         }},
        {"characterwise append (joined line)", [this] {
             register_name = 'A';
             chars_region(2, 0, 1);
             return reg_yank(0);
         }},
        {"appended recording (grown text)", [] { return reg_store_text('A', "typed"); }},
    };
    // Each case first yanks "one" into 'a' with the lowercase name, which replaces the contents,
    // so no case depends on what the one before it left there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_lines({"one", "two"});
        register_name = 'a';
        lines_region(1, 1);
        ASSERT_EQ(reg_yank(0), 1);
        // Blanks the screen so that a message found later must come from this case and not from an
        // earlier one.
        for (int r = 0; r < ROWS; r++)
            std::memset(screen_image_rows[r], ' ', (size_t)COLUMNS);
        out_of_memory_reported = 0;
        // Refuses every request made through the hook, whatever its size. It is in force only
        // around the operation, because the setup of the next case has to allocate again.
        alloc_test_refuse = [](size_t) { return 1; };
        int result = c.run();
        alloc_test_refuse = nullptr;
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(screen_has("Out of memory!"));
        EXPECT_EQ(contents('a'), (std::vector<std::string>{"one"}));
        // The type is checked too: the characterwise and recorded appends must not turn the
        // linewise register into another type when they fail.
        EXPECT_EQ(reg_get('a')->register_type, REG_LINEWISE);
        EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two"}));
        out_of_memory_reported = 0;
    }
}

} // namespace

#if !defined(_WIN32)
// The register '@' through a stand-in for the desktop's clipboard tool on
// PATH: xclip reading writes its input to a file, writing prints that file.
struct ClipboardToolTest : RegisterTest {
    // The environment is process-wide, so the old values are held here for TearDown to put back.
    // The store file holds whatever the script was last given.
    std::string dir, saved_path, store;
    const char *saved_display = nullptr, *saved_wayland = nullptr;
    void SetUp() override
    {
        RegisterTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char templ[] = "/tmp/kob-clip-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        store = dir + "/store";
        std::string script = dir + "/xclip";
        FILE *f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The script accepts only "-selection clipboard" followed by -i or -o and exits with 3 or
        // 4 otherwise, so a call with other arguments leaves the store untouched.
        std::fprintf(f, "#!/bin/sh\n[ \"$1 $2\" = \"-selection clipboard\" ] || exit 3\n"
                        "case \"$3\" in -i) cat > '%s';; -o) cat '%s';; *) exit 4;; esac\n",
                     store.c_str(), store.c_str());
        std::fclose(f);
        chmod(script.c_str(), 0755);
        // A std::string cannot be built from a null pointer, so an unset PATH is held as an empty
        // string.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        saved_display = std::getenv("DISPLAY");
        saved_wayland = std::getenv("WAYLAND_DISPLAY");
        // The temporary directory comes first so that the script is found before an installed
        // xclip; the system directories stay because the script runs cat.
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
        setenv("DISPLAY", ":77", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        if (saved_display)
            setenv("DISPLAY", saved_display, 1);
        else
            unsetenv("DISPLAY");
        if (saved_wayland)
            setenv("WAYLAND_DISPLAY", saved_wayland, 1);
        // rmdir removes only an empty directory, so both files go first. The store may not exist
        // if nothing was yanked to the clipboard, and the result of remove is ignored.
        std::remove(store.c_str());
        std::remove((dir + "/xclip").c_str());
        rmdir(dir.c_str());
        RegisterTest::TearDown();
    }
    // A store that was never written reads as an empty string, the same as an empty one. The bytes
    // are read in binary mode and compared unchanged.
    std::string stored()
    {
        std::string s;
        if (FILE *f = std::fopen(store.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                s += (char)c;
            std::fclose(f);
        }
        return s;
    }
};

TEST_F(ClipboardToolTest, YankGoesOutAsUtf8AndComesBackAsShiftJis)
{
    set_lines({"\x93\xfa\x96\x7b one", "two"});   // "日本 one" in Shift JIS
    register_name = '@';
    lines_region(1, 2);
    ASSERT_EQ(reg_yank(0), 1);
    EXPECT_EQ(stored(), "\xe6\x97\xa5\xe6\x9c\xac one\ntwo\n");   // linewise: ends with LF

    // Replaces the store behind the editor's back, as another program copying text would. There is
    // no final LF this time, so the two lines come back as a characterwise register.
    FILE *f = std::fopen(store.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\xe8\xaa\x9e a\nb", f);                           // "語 a", "b"
    std::fclose(f);
    register_name = '@';
    // Selecting '@' fetches the clipboard text, so the lines yanked above are replaced and the
    // UTF-8 bytes arrive converted.
    reg_select(0);
    EXPECT_EQ(contents('@'), (std::vector<std::string>{"\x8c\xea a", "b"}));
    EXPECT_EQ(reg_get('@')->register_type, REG_CHARWISE);
}

TEST_F(ClipboardToolTest, WithoutAToolTheRegisterKeepsItsText)
{
    set_lines({"kept"});
    // SetUp has already unset WAYLAND_DISPLAY, so neither display variable is left. The yank must
    // still succeed, and selecting the register must not empty it.
    unsetenv("DISPLAY");                                          // xclip has no display to use
    register_name = '@';
    chars_region(1, 0, 3);
    ASSERT_EQ(reg_yank(0), 1);
    EXPECT_EQ(stored(), "");
    register_name = '@';
    reg_select(0);
    EXPECT_EQ(contents('@'), (std::vector<std::string>{"kept"}));
}
#endif
