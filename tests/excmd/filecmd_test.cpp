// File commands in process: the guards against losing changes, the count of
// files still to edit, "+cmd" splitting, the argument-list parser, the first
// change of directory and edit_file_at on the current file.
#include "../buffers/edit_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "buffers/buflist.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"

namespace {

// Each test runs in process on the inherited buffer and window, starting from three lines of text
// and an empty scratch directory. The command globals outlive a test, so SetUp puts those the
// guards read back to known values. Tests check a command by its return value, the state it leaves
// and the message that shown() reads off the screen image.
struct FileCmdTest : edit_fixture::TextFixture {
    std::filesystem::path dir;
    std::string full;

    void SetUp() override
    {
        TextFixture::SetUp();
        // The shared scratch buffers the start-up allocates.
        static char names[NAME_BUFFER_SIZE], io[IO_BUFFER_SIZE];
        // The arrays are static because the global pointers still refer to them after SetUp has
        // returned.
        name_buffer = names;
        io_buffer = io;
        set_lines({"one", "two", "three"});
        const char *tmp = std::getenv("KOB_TEST_TMP");
        dir = (tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path())
              / "filecmd-test";
        std::filesystem::create_directories(dir);
        // canonical() needs an existing path, so the directory is created first. Resolving links
        // matters where current_path() is compared with dir / "sub": the system reports the
        // resolved name.
        dir = std::filesystem::canonical(dir);
        full = (dir / "f.txt").string();
        ex_force = 0;
        // A count left over from an earlier test could make the first check_more_files call accept
        // at once.
        quit_more_count = 0;
        opt_autowrite = 0;
        opt_writebackup = 0;
        opt_backup = 0;
        showcmd_col = COLUMNS - 11;
    }

    void TearDown() override
    {
        // Buffers the commands added to the list behind the fixture's own.
        while (buf.next) {
            Buffer *b = buf.next;
            // The loop ends only because closing a buffer takes it out of the list, which moves
            // buf.next on to the one after it.
            buffer_close(b, 1, 1);
        }
        // The names may point into a std::string of the test, so they are dropped before the base
        // class tears the buffer down.
        buf.full_name = buf.short_name = buf.working_name = nullptr;
        opt_autowrite = 0;
        std::filesystem::remove_all(dir);
        TextFixture::TearDown();
    }

    // The lowest row with text; the screen is cleared.
    std::string shown()
    {
        std::string text;
        for (int r = ROWS - 1; r >= 0 && text.empty(); r--) {
            text.assign((const char *)screen_image_rows[r], (size_t)COLUMNS);
            // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
            // erased and the loop goes on to the row above.
            text.erase(text.find_last_not_of(' ') + 1);
        }
        // Without this reset the next call could find the old message again, or a pending prompt
        // could affect the next command.
        screen_fill_rect(0, ROWS, 0, COLUMNS, ' ', ' ');
        command_row = ROWS - 1;
        lines_scrolled = 0;
        hit_return_pending = 0;
        return text;
    }

    // Only the pointer is stored, so the string passed in must live as long as the buffer uses it;
    // the tests pass the fixture's own member.
    void name_buffer_as(const std::string &name)
    {
        buf.full_name = const_cast<char *>(name.c_str());
        buf.short_name = buf.full_name;
        buf.working_name = buf.full_name;
    }
};

TEST_F(FileCmdTest, GuardUnsaved)
{
    struct Case {
        int changed, force, windows, several;
        int refused;
    } cases[] = {
        {0, 0, 1, 0, 0}, // nothing to lose
        {1, 0, 1, 0, 1},
        {1, 1, 1, 0, 0}, // '!' overrides
        {1, 0, 2, 0, 0}, // still shown in another window
        {1, 0, 2, 1, 1}, // ... unless every window counts
    };
    for (const Case &c : cases) {
        buf.changed = c.changed;
        buf.window_count = c.windows;
        ex_force = c.force;
        // Autowrite is off from SetUp, so a changed buffer can only be refused or let through
        // here, not saved.
        EXPECT_EQ(guard_unsaved(&buf, 0, c.several), c.refused)
            << c.changed << c.force << c.windows << c.several;
        EXPECT_EQ(shown(), c.refused ? em_no_write_since_change : "");
    }
    buf.window_count = 1;
    ex_force = 0;
}

TEST_F(FileCmdTest, AutowriteSavesInsteadOfRefusing)
{
    name_buffer_as(full);
    buf.changed = 1;
    opt_autowrite = 1;
    // 0 means the caller may go on: the guard wrote the file and cleared the changed flag rather
    // than print a refusal.
    EXPECT_EQ(guard_unsaved(&buf, 1, 0), 0);
    EXPECT_EQ(buf.changed, 0);
    // Binary mode keeps line ends untranslated, so the comparison sees the exact bytes, including
    // the newline after the last line.
    std::ifstream in(full, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one\ntwo\nthree\n");
    // A read-only buffer is not written behind the user's back.
    buf.changed = 1;
    buf.readonly = 1;
    EXPECT_EQ(guard_unsaved(&buf, 1, 0), 1);
    buf.readonly = 0;
    buf.changed = 0;
}

TEST_F(FileCmdTest, GuardUnsavedAnyNamesTheBuffer)
{
    buf.changed = 1;
    EXPECT_EQ(guard_unsaved_any(0), 1);
    // The fixture's buffer has no name in this test, hence the "No File" in the message.
    EXPECT_EQ(shown(), "No write since last change for buffer \"No File\"");
    ex_force = 1;
    EXPECT_EQ(guard_unsaved_any(0), 0);
    ex_force = 0;
    buf.changed = 0;
    EXPECT_EQ(guard_unsaved_any(0), 0);
}

TEST_F(FileCmdTest, QuitAcceptedRightAfterMoreFilesMessage)
{
    char a[] = "a", b[] = "b";
    char *names[] = {a, b};
    argument_files = names;
    argument_count = 2;
    win.argument_index = 0;
    // With two names and index 0, 2 - 0 - 1 = 1 file is left, so the first quit is refused and the
    // question is remembered.
    EXPECT_EQ(check_more_files(1), 0);
    EXPECT_EQ(shown(), "1 more files to edit");
    // A comment line does nothing itself but counts as one executed command, just as the repeated
    // quit would.
    ex_execute_line("\" the quit typed next");
    EXPECT_EQ(check_more_files(1), 1);
    // With another command in between the question is asked again.
    ex_execute_line("\"");
    EXPECT_EQ(check_more_files(1), 0);
    win.argument_index = 1; // at the last file nothing remains
    // Clearing the count shows that acceptance now comes from the index alone: 2 - 1 - 1 = 0 files
    // are left.
    quit_more_count = 0;
    EXPECT_EQ(check_more_files(1), 1);
    // The names are local arrays, so the global must not keep pointing at them after the test.
    argument_files = nullptr;
    argument_count = 0;
    win.argument_index = 0;
}

TEST_F(FileCmdTest, PlusCommand)
{
    struct Case {
        const char *arg;
        const char *command; // null: none
        const char *rest;
    } cases[] = {
        {"+/pat file", "/pat", "file"},
        {"+ file", "$", "file"},
        {"+", "$", ""},
        {"+10  x y", "10", "x y"},
        {"file", nullptr, "file"},
    };
    for (const Case &c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.arg);
        char *a = text;
        // The parser gets a writable copy and moves a past the command and the blanks behind it.
        // For "+10  x y" it returns "10" and leaves a at "x y", whose inner blank stays. A bare
        // "+" gives "$", the last line.
        char *cmd = get_plus_command(&a);
        if (c.command)
            EXPECT_STREQ(cmd, c.command) << c.arg;
        else
            EXPECT_EQ(cmd, nullptr) << c.arg;
        EXPECT_STREQ(a, c.rest) << c.arg;
    }
}

TEST_F(FileCmdTest, ArgumentListWords)
{
    // One separator rule per word: an escaped blank stays in the name, quotes hold "c d" together,
    // and a tab divides words like a blank.
    char text[] = "a\\ b \"c d\"\tplain";
    ASSERT_EQ(set_argument_list(text), 1);
    ASSERT_EQ(argument_count, 3);
    EXPECT_STREQ(argument_files[0], "a b");
    EXPECT_STREQ(argument_files[1], "c d");
    EXPECT_STREQ(argument_files[2], "plain");
    int named = 0;
    for (Buffer *b = buf.next; b; b = b->next)
        named += b->short_name != nullptr;
    EXPECT_EQ(named, 3); // every name is in the buffer list
    // The names and the array are heap memory that the test releases itself; clearing the owned
    // flag afterwards tells later code there is no list left to free.
    for (int i = 0; i < argument_count; i++)
        std::free(argument_files[i]);
    std::free(argument_files);
    argument_files = nullptr;
    argument_count = 0;
    argument_list_owned = 0;
}

TEST_F(FileCmdTest, FirstDirectoryChangeUsesFullNames)
{
    // The working directory belongs to the whole process, so it is saved here and put back before
    // TearDown removes the tree.
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::current_path(dir);
    char *full_copy = strdup((dir / "f.txt").string().c_str());
    buf.full_name = full_copy;
    // The short name is a heap copy because the cd command replaces it; the test later frees
    // whatever string is there by then.
    buf.short_name = strdup("f.txt");
    buf.working_name = buf.short_name;
    directory_changed = 0;
    std::string cd = "cd " + (dir / "sub").string();
    ex_execute_line(cd.c_str());
    EXPECT_EQ(directory_changed, 1);
    EXPECT_EQ(std::filesystem::current_path(), dir / "sub");
    // The short name now has the text of the full name but is a separate string, while
    // working_name is the very same pointer as full_name. That is why two strings are freed at the
    // end.
    EXPECT_STREQ(buf.short_name, full_copy);
    EXPECT_EQ(buf.working_name, buf.full_name);
    ex_execute_line("cd /nonexistent-directory-for-test");
    EXPECT_EQ(shown(), em_command_failed);
    std::filesystem::current_path(saved);
    directory_changed = 0;
    std::free(buf.short_name);
    std::free(full_copy);
    buf.full_name = buf.short_name = buf.working_name = nullptr;
}

TEST_F(FileCmdTest, EditFileAtTheCurrentFileOnlyMoves)
{
    name_buffer_as(full);
    buf.changed = 1; // the same file needs no write
    EXPECT_EQ(edit_file_at(full.c_str(), "f.txt", 0, 3), 0);
    EXPECT_EQ(win.cursor.line, 3);
    EXPECT_EQ(edit_file_at((dir / "other").string().c_str(), "other", 0, 1), 2);
    EXPECT_EQ(shown(), em_no_write_since_change);
    EXPECT_EQ(win.cursor.line, 3);
    buf.changed = 0;
}

} // namespace
