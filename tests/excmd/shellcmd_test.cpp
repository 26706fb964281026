// Shell and filter commands in process: quoting of names for the command
// interpreter, exclusive temporary files, filters through a temporary
// folder whose name needs quoting (and nothing left in it afterwards, also
// when the command fails), the "!" command's checks, secure mode, and line
// moves that carry the :global marks along.
#include "../buffers/edit_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "excmd/option_vars.h"
#include "excmd/shellcmd.h"
#include "platform/tempfile.h"
#include "storage/memline.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Fixture that points the directory option at a folder of its own, whose name holds a space and
// quotes, so a filter works only if the temporary names are quoted for the shell. The options and
// screen state it changes are process-wide globals: the saved pointers are put back in TearDown,
// and secure_state is cleared there as well.
struct ShellTest : edit_fixture::TextFixture {
    fs::path dir;
    char *saved_directory = nullptr;
    char *saved_shell = nullptr;

    void SetUp() override
    {
        TextFixture::SetUp();
        // Static, because name_buffer and io_buffer still point here after the fixture object of
        // one test is gone.
        static char names[NAME_BUFFER_SIZE], io[IO_BUFFER_SIZE];
        name_buffer = names;
        io_buffer = io;
        const char *tmp = std::getenv("KOB_TEST_TMP");
        std::error_code ec;
        // The error_code form reports a missing folder through ec instead of throwing, which lets
        // the next line fall back.
        fs::path base = tmp ? fs::path(tmp) : fs::temp_directory_path(ec);
        if (!tmp && ec)
            base = fs::current_path();  // TMPDIR may name a folder another test removed
        dir = base / "shell test 'q'";
        // Leftovers of an aborted run would spoil the counts from files_in_dir, so the folder
        // starts out empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved_directory = opt_directory;
        saved_shell = opt_shell;
        opt_shell = (char *)"/bin/sh";  // other tests leave names of their own here
        dir_text = dir.string();
        // The option points into dir_text without a copy, so that string must stay unchanged while
        // the option is in use.
        opt_directory = dir_text.data();
        opt_backup = opt_writebackup = 0;
        opt_autowrite = 0;
        secure_state = 0;
        showcmd_col = COLUMNS - 11;
        // The filters redraw the screen: a window of a few rows.
        win.height = 4;
        // Allocated only when the window has no row arrays yet; a second allocation would lose the
        // first.
        if (!win.row_lines) {
            win.row_lines = (LineNumber *)std::calloc(ROWS, sizeof(LineNumber));
            win.row_sizes = (uint8_t *)std::calloc(ROWS, 1);
        }
        win.rows_valid = 0;
    }
    void TearDown() override
    {
        // Restored while dir_text still exists, so the option is not left pointing into a
        // destroyed member.
        opt_directory = saved_directory;
        opt_shell = saved_shell;
        secure_state = 0;
        fs::remove_all(dir);
        TextFixture::TearDown();
    }
    std::string dir_text;

    // A default-constructed iterator marks the end. Entries are counted one level deep, and a
    // missing folder throws.
    size_t files_in_dir() { return (size_t)std::distance(fs::directory_iterator(dir), {}); }

    // Rows are compared one at a time with an explicit length, so text that wraps onto the next
    // row is not found.
    bool on_screen(const char *text)
    {
        for (int r = 0; r < ROWS; r++)
            if (std::string((const char *)screen_image_rows[r], (size_t)COLUMNS).find(text) !=
                std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ShellTest, QuotingNamesForTheInterpreter)
{
    struct Case {
        const char *name;
        const char *word;  // null: cannot be given
    } cases[] = {
#if defined(_WIN32)
        {"C:\\tmp\\vi123", "C:\\tmp\\vi123"},
        {"C:\\my dir\\vi1", "\"C:\\my dir\\vi1\""},
        {"a&b", "\"a&b\""},
        {"100%", nullptr},
#else
        {"/tmp/vi123", "/tmp/vi123"},
        {"/tmp/my dir/vi1", "'/tmp/my dir/vi1'"},
        {"it's", "'it'\\''s'"},
        {"$(rm x)", "'$(rm x)'"},
        {"a;b|c`d`", "'a;b|c`d`'"},
        {"~/x", "'~/x'"},
        {"a\\b", "'a\\b'"},
#endif
        {"", ""},
    };
    for (const Case &c : cases) {
        char out[64];
        int ok = shell_quote_name(c.name, out, (int)sizeof out);
        // A null word means the quoting must report failure; the contents of out are then not
        // looked at.
        if (!c.word) {
            EXPECT_EQ(ok, 0) << c.name;
        } else if (!*c.name) {
            ASSERT_EQ(ok, 1);
            EXPECT_STRNE(out, "");  // an empty name is still one word
        } else {
            ASSERT_EQ(ok, 1) << c.name;
            EXPECT_STREQ(out, c.word);
        }
    }
    char small[8];
    // The name has 12 characters and needs 13 bytes with its terminator, so 8 bytes must give a
    // refusal and not a shortened name.
    EXPECT_EQ(shell_quote_name("/a/long/name", small, (int)sizeof small), 0);
}

TEST_F(ShellTest, TemporaryFilesAreNewAndPrivate)
{
    char a[1024], b[1024];
    ASSERT_EQ(temp_file_create(dir_text.c_str(), "vi", a, (int)sizeof a), 1);
    ASSERT_EQ(temp_file_create(dir_text.c_str(), "vi", b, (int)sizeof b), 1);
    // Both files exist at this point, so the second call had to pick another name.
    EXPECT_STRNE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), dir);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(fs::path(a).filename().string().rfind("vi", 0), 0u);
    EXPECT_EQ(fs::file_size(a), 0u);
#if !defined(_WIN32)
    struct stat st;
    ASSERT_EQ(stat(a, &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(temp_file_remove(a), 1);
    EXPECT_EQ(temp_file_remove(b), 1);
    EXPECT_EQ(files_in_dir(), 0u);
    char c[1024];
    EXPECT_EQ(temp_file_create((dir / "missing").string().c_str(), "vo", c, (int)sizeof c), 0);
    EXPECT_EQ(temp_file_create(dir_text.c_str(), "vo", c, 8), 0);  // name does not fit
}

#if !defined(_WIN32)
TEST_F(ShellTest, FilterThroughAQuotedFolderLeavesNothingBehind)
{
    set_lines({"c", "b", "a", "z"});
    filter_lines(1, 3, "sort", 1, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c", "z"}));
    EXPECT_TRUE(buf.changed);
    EXPECT_EQ(buf.full_name, nullptr);  // reading the output did not name the buffer
    EXPECT_EQ(buf.jcode, nullptr);      // the buffer's own letter is back
    EXPECT_EQ(files_in_dir(), 0u);
    EXPECT_TRUE(on_screen("3 lines filtered"));
}

TEST_F(ShellTest, FailingFilterKeepsTheLines)
{
    // The first command prints a line before it fails, so output already produced must be thrown
    // away. The second gives 127, the shell's status for a command it cannot find.
    struct Case {
        const char *command;
        const char *message;
    } cases[] = {
        {"(printf 'partial\\n'; exit 2)", "2 returned; lines not filtered"},
        {"no-such-command-anywhere 2>/dev/null", "127 returned; lines not filtered"},
    };
    for (const Case &c : cases) {
        set_lines({"keep 1", "keep 2"});
        filter_lines(1, 2, c.command, 1, 1);
        EXPECT_EQ(lines(), (std::vector<std::string>{"keep 1", "keep 2"})) << c.command;
        EXPECT_FALSE(buf.changed) << c.command;
        EXPECT_TRUE(on_screen(c.message)) << c.command;
        EXPECT_EQ(files_in_dir(), 0u) << c.command;
    }
}

TEST_F(ShellTest, ReadingOutputOnlyNeedsNoInputFile)
{
    set_lines({"a", "b"});
    filter_lines(1, 1, "printf 'x\\ny\\n'", 0, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "x", "y", "b"}));
    EXPECT_EQ(win.cursor.line, 3);  // on the last line read
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(ShellTest, MissingFolderFallsBackToTheSystemOne)
{
    std::string missing = (dir / "gone").string();
    // The option now points into a local string, so the filter has to run before this test body
    // ends.
    opt_directory = missing.data();
    set_lines({"2", "1"});
    filter_lines(1, 2, "sort", 1, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"1", "2"}));
}
#endif

TEST_F(ShellTest, BangChecksBeforeRunning)
{
    // The remembered command is heap memory released with free, which is why the test later
    // installs its own with strdup.
    std::free(last_bang_command);
    last_bang_command = nullptr;
    char arg[] = "echo";
    bang_command(0, 1, 1, 1, arg);  // "!!" with nothing before it
    EXPECT_TRUE(on_screen("No previous command"));
    EXPECT_EQ(last_bang_command, nullptr);

    std::string previous(1000, 'x');
    last_bang_command = strdup(previous.c_str());
    std::string more(25, 'y');  // 1000 + 25 = 1025 bytes: too long
    bang_command(0, 1, 1, 1, more.data());
    EXPECT_TRUE(on_screen("Command too long"));
    // A refused command must leave the remembered one as it was.
    EXPECT_EQ(std::string(last_bang_command), previous);
    std::free(last_bang_command);
    last_bang_command = nullptr;
}

TEST_F(ShellTest, SecureModeRefusesFilters)
{
    set_lines({"b", "a"});
    secure_state = 1;
    filter_lines(1, 2, "sort", 1, 1);
    // The refused attempt is recorded by raising the state from 1 to 2.
    EXPECT_EQ(secure_state, 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(on_screen("Command not allowed from from .exrc/.kobrc in current dir"));
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(ShellTest, MovedLinesKeepTheirGlobalMarks)
{
    set_lines({"1", "2", "3", "4"});
    ml_mark_line(2);
    ASSERT_EQ(move_lines(1, 2, 4), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"3", "4", "1", "2"}));
    EXPECT_EQ(ml_take_first_marked(), 4);
    // Taking a mark also clears it, so the second call finds none and gives 0.
    EXPECT_EQ(ml_take_first_marked(), 0);
    ml_mark_line(4);                      // "2" again, now moved to the top
    ASSERT_EQ(move_lines(3, 4, 0), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(ml_take_first_marked(), 2);
    // Destination 2 lies inside the range 1 to 3, so the move is refused with 0.
    EXPECT_EQ(move_lines(1, 3, 2), 0);    // into themselves
    EXPECT_TRUE(on_screen("Move lines into themselves"));
}

} // namespace
