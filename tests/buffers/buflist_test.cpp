// Buffer list: creating and finding buffers, reuse of the empty first
// buffer, names, numbers, the buffer commands and their refusals, the
// listing, remembered lines, the file-information line and ":ball".
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "list_fixture.h"
#include "platform/pathname.h"
#include "storage/blockfile.h"

namespace {

using list_fixture::ListFixture;

#if defined(KOB_WINDOWS)
// Expected full names are joined with the platform's own separator, because they are compared byte
// for byte with what the buffer list stores.
const std::string SEP = "\\";
#else
const std::string SEP = "/";
#endif

// Asks path_absolute rather than the system, so that expected names have passed through the same
// clean-up as the names under test. The return value copies the local array into a string.
std::string current_directory()
{
    char cwd[NAME_BUFFER_SIZE];
    EXPECT_EQ(path_absolute(".", cwd, (int)sizeof cwd), 1);
    return cwd;
}

struct BufferListTest : ListFixture {};

TEST_F(BufferListTest, RelativeAndAbsoluteNamesFindTheSameBuffer)
{
    std::string cwd = current_directory();
    int a = buffer_add("notes.txt");
    // The clean-up turns "sub/../notes.txt" back into "notes.txt", so the lookup finds buffer 2
    // and adds nothing. The next add therefore gets 3, not 4.
    int b = buffer_add((cwd + SEP + "sub" + SEP + ".." + SEP + "notes.txt").c_str());
    int c = buffer_add("./other.txt");
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, 3);
    Buffer *found = buffer_find_by_number(a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->full_name), cwd + SEP + "notes.txt");
    EXPECT_STREQ(found->short_name, "notes.txt");
    EXPECT_EQ(buffer_find_by_name(found->full_name), found);
    // Adding only lists a name: there is no text behind the buffer until it is entered.
    EXPECT_EQ(found->never_loaded, 1);
    EXPECT_EQ(found->block_file, nullptr);
    // Creation order is list order.
    EXPECT_EQ(first_buffer->buffer_number, 1);
    EXPECT_EQ(first_buffer->next, found);
    EXPECT_EQ(last_buffer->buffer_number, 3);
}

TEST_F(BufferListTest, NewBufferCopiesTheLocalOptionsOfTheCurrentOne)
{
    current_buffer->tabstop = 4;
    current_buffer->expandtab = 1;
    // Two bytes hold the letter and its terminating null. The string is set before buffer_add,
    // since the copy is taken from whatever buffer is current at that moment.
    current_buffer->jcode = (char *)std::malloc(2);
    std::strcpy(current_buffer->jcode, "E");
    Buffer *b = buffer_find_by_number(buffer_add("x.c"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tabstop, 4);
    EXPECT_EQ(b->expandtab, 1);
    ASSERT_NE(b->jcode, nullptr);
    EXPECT_STREQ(b->jcode, "E");
    EXPECT_NE(b->jcode, current_buffer->jcode); // a copy, owned by the new buffer
    EXPECT_EQ(b->endofline, 1);
    EXPECT_EQ(b->line_count, 1);
}

TEST_F(BufferListTest, EmptyUnnamedCurrentBufferIsReused)
{
    int number = current_buffer->buffer_number;
    Buffer *b = buffer_new("fresh.txt", nullptr, 0, 1);
    EXPECT_EQ(b, current_buffer);
    EXPECT_EQ(b->buffer_number, number);
    EXPECT_STREQ(b->short_name, "fresh.txt");
    EXPECT_EQ(b->block_file, nullptr); // its empty text was dropped
    // The reused buffer comes back with no text and no window counted, although it is still the
    // current one; entering it is a separate step.
    EXPECT_EQ(b->window_count, 0);
    EXPECT_EQ(first_buffer, last_buffer);
}

TEST_F(BufferListTest, BufferWithTextOrNameIsNotReused)
{
    // Text alone rules out reuse: the buffer has no name, yet a second one is created and the old
    // text stays loaded.
    set_lines({"text"});
    Buffer *cur = current_buffer;
    Buffer *b = buffer_new("fresh.txt", nullptr, 0, 1);
    EXPECT_NE(b, cur);
    EXPECT_EQ(b->buffer_number, 2);
    EXPECT_NE(cur->block_file, nullptr);
}

// When the counter passes the largest number it restarts at 1 and skips the
// numbers in use, so no two buffers ever share a number.
TEST_F(BufferListTest, NumberOverflowRestartsWithoutDuplicates)
{
    next_buffer_number = INT32_MAX;
    int big = buffer_add("a");
    int wrapped = buffer_add("b");
    EXPECT_EQ(big, INT32_MAX);
    EXPECT_EQ(wrapped, 2); // 1 is the first buffer
    EXPECT_TRUE(screen_has("Warning: List of file names overflow"));
    // Counting simply goes on from the restarted value, past the 1 and 2 already in use.
    EXPECT_EQ(buffer_add("c"), 3);
    for (Buffer *a = first_buffer; a; a = a->next)
        for (Buffer *b = a->next; b; b = b->next)
            EXPECT_NE(a->buffer_number, b->buffer_number);
}

TEST_F(BufferListTest, SetNameRefusesLoadedDuplicateAndReplacesUnloadedOne)
{
    Buffer *loaded = hidden_buffer("taken.txt");
    ASSERT_NE(loaded->block_file, nullptr);
    EXPECT_EQ(buffer_set_name("taken.txt", nullptr, 1), 0);
    EXPECT_TRUE(screen_has("Buffer with this name already exists"));
    // The refusal comes before anything is changed, so the current buffer is still unnamed.
    EXPECT_EQ(current_buffer->full_name, nullptr);

    // This holder of the name was only listed and has no text to lose, so it gives way instead of
    // blocking the new name.
    int unloaded = buffer_add("free.txt");
    EXPECT_EQ(buffer_set_name("free.txt", "free.txt", 0), 1);
    EXPECT_EQ(buffer_find_by_number(unloaded), nullptr); // deleted
    EXPECT_EQ(buffer_find_by_name(current_buffer->full_name), current_buffer);
    // Compares the pointers, not the text: working_name is an alias of short_name and no string of
    // its own, so the two have to change together.
    EXPECT_EQ(current_buffer->working_name, current_buffer->short_name);

    EXPECT_EQ(buffer_set_name("", nullptr, 1), 1);
    EXPECT_EQ(current_buffer->full_name, nullptr);
    EXPECT_EQ(current_buffer->working_name, nullptr);
}

TEST_F(BufferListTest, CommandTargetsAndTheirMessages)
{
    buffer_add("two");
    buffer_add("three");
    // One row for each way a target can be missing. With buffer 1 current of three, direction 0
    // steps back before the first, direction 1 from the last steps past the end, and a start at
    // the first with count 9 asks for buffer number 9.
    struct Case {
        int start, direction, count;
        const char *message;
    } cases[] = {
        {BUF_START_CURRENT, 0, 1, "Cannot go before first buffer"},
        {BUF_START_LAST, 1, 1, "Cannot go beyond last buffer"},
        {BUF_START_FIRST, 1, 9, "Cannot go to buffer 9"},
        {BUF_START_MODIFIED, 1, 1, "No modified buffer found"},
    };
    for (const Case &c : cases) {
        clear_screen_image();
        EXPECT_EQ(buffer_command(BUF_GOTO, c.start, c.direction, c.count, 0), 0) << c.message;
        EXPECT_TRUE(screen_has(c.message)) << c.message;
        // A refused command must leave the current buffer where it was.
        EXPECT_EQ(current_buffer->buffer_number, 1);
    }
}

TEST_F(BufferListTest, GoingToBuffersLoadsThemAndKeepsTheOldOneHidden)
{
    set_lines({"one", "two", "three"});
    current_window->cursor.line = 3;
    int second = buffer_add("second.txt");
    // second.txt does not exist: the buffer is loaded empty all the same.
    EXPECT_EQ(buffer_command(BUF_GOTO, BUF_START_CURRENT, 1, 1, 0), 1);
    EXPECT_EQ(current_buffer->buffer_number, second);
    // current_buffer and the window's own pointer have to agree after each switch, since code
    // reads either one.
    EXPECT_EQ(current_window->buffer, current_buffer);
    EXPECT_NE(current_buffer->block_file, nullptr);
    EXPECT_EQ(current_buffer->window_count, 1);
    Buffer *first = buffer_find_by_number(1);
    // The window count has moved from the old buffer to the new one. Hidden means just this: count
    // 0 while the block file is still there.
    EXPECT_EQ(first->window_count, 0);
    EXPECT_NE(first->block_file, nullptr); // hidden, not unloaded
    // Back by number: the cursor line is the one remembered for this window.
    EXPECT_EQ(buffer_command(BUF_GOTO, BUF_START_FIRST, 1, 1, 0), 1);
    EXPECT_EQ(current_buffer, first);
    EXPECT_EQ(current_window->cursor.line, 3);
}

TEST_F(BufferListTest, ModifiedSearchWrapsAroundTheList)
{
    Buffer *b2 = hidden_buffer("b2");
    Buffer *b3 = hidden_buffer("b3");
    b2->changed = 1;
    b3->changed = 1;
    // Counts modified buffers from the current one, which is unmodified itself: b2 is the first,
    // b3 the second.
    EXPECT_EQ(buffer_command(BUF_GOTO, BUF_START_MODIFIED, 1, 2, 0), 1);
    EXPECT_EQ(current_buffer, b3);
    EXPECT_EQ(buffer_command(BUF_GOTO, BUF_START_MODIFIED, 1, 1, 0), 1);
    EXPECT_EQ(current_buffer, b2); // past the end, round to the start
}

TEST_F(BufferListTest, UnloadAndDeleteRefusals)
{
    Buffer *changed = hidden_buffer("changed.txt");
    changed->changed = 1;
    // Starting at the first buffer, the count is a buffer number and not a number of steps. The
    // last argument is the force flag, 0 here.
    EXPECT_EQ(buffer_command(BUF_DELETE, BUF_START_FIRST, 1, changed->buffer_number, 0), 0);
    EXPECT_TRUE(screen_has("No write since last change for buffer 2 (use ! to override)"));
    EXPECT_EQ(buffer_find_by_number(2), changed);

    // With force it goes; a hidden buffer that is not current is just deleted.
    EXPECT_EQ(buffer_command(BUF_DELETE, BUF_START_FIRST, 1, 2, 1), 1);
    EXPECT_EQ(buffer_find_by_number(2), nullptr);
    EXPECT_EQ(current_buffer->buffer_number, 1);

    // A buffer shown in another window is refused.
    ASSERT_EQ(window_split(0, 0), 1);
    clear_screen_image();
    // Count 0 from the current buffer means that buffer itself. After the split two windows show
    // it, and unloading would take the text away from the other one.
    EXPECT_EQ(buffer_command(BUF_UNLOAD, BUF_START_CURRENT, 1, 0, 0), 0);
    EXPECT_TRUE(screen_has("Other window editing buffer 1"));
}

TEST_F(BufferListTest, UnloadingTheCurrentBufferGoesToTheNextOne)
{
    Buffer *next = hidden_buffer("next.txt");
    set_lines({"x"});
    Buffer *cur = current_buffer;
    // The name is what keeps the buffer in the list once it is unloaded; an unnamed one would be
    // removed altogether.
    ASSERT_EQ(buffer_set_name("cur.txt", nullptr, 0), 1);
    EXPECT_EQ(buffer_command(BUF_UNLOAD, BUF_START_CURRENT, 1, 0, 0), 1);
    EXPECT_EQ(current_buffer, next);
    EXPECT_EQ(buffer_find_by_number(1), cur); // still listed ...
    EXPECT_EQ(cur->block_file, nullptr);      // ... but unloaded
    // An unloaded buffer still counts one line, so line_count is 1 here even without a block file.
    EXPECT_EQ(cur->line_count, 1);
}

TEST_F(BufferListTest, CloseUnloadRemovesUnnamedBufferKeepsNamedOne)
{
    Buffer *unnamed = hidden_buffer(nullptr);
    Buffer *named = hidden_buffer("kept.txt");
    // The numbers are taken before closing, because the unnamed buffer no longer exists afterwards
    // and its pointer must not be read.
    int un = unnamed->buffer_number, nn = named->buffer_number;
    buffer_close(unnamed, 1, 0);
    buffer_close(named, 1, 0);
    EXPECT_EQ(buffer_find_by_number(un), nullptr);
    ASSERT_EQ(buffer_find_by_number(nn), named);
    EXPECT_EQ(named->block_file, nullptr);
    // The buffer was hidden, so its count was 0 already; closing it must not take the count below
    // that.
    EXPECT_EQ(named->window_count, 0);
    buffer_close(named, 1, 1); // remove
    EXPECT_EQ(buffer_find_by_number(nn), nullptr);
}

TEST_F(BufferListTest, ListingShowsStateFlags)
{
    Buffer *hidden = hidden_buffer("hidden.txt");
    hidden->changed = 1;
    buffer_add("unloaded.txt");
    // Set by number: the hidden buffer is 2, so the one just added is 3.
    current_window->alternate_buffer = 3;
    buffer_list_show();
    // Builds a listing row: the text is padded to column 40, or by one blank when it is longer.
    // For buffer 1, 3 + 1 + 3 + 1 + 9 = 17 characters are followed by 23 blanks.
    auto expected = [](int n, const char *flags, const char *name, long line) {
        char text[100];
        int len = std::snprintf(text, sizeof text, "%3d %s \"%s\"", n, flags, name);
        std::string s(text);
        s.append((size_t)(len < 40 ? 40 - len : 1), ' ');
        return s + "line " + std::to_string(line);
    };
    // The three flag columns are fixed: '%' current or '#' alternate, then 'h' hidden or '-'
    // unloaded, then '+' changed. A blank holds the place of a flag that is not set.
    EXPECT_TRUE(screen_has(expected(1, "%  ", "No File", 1)));
    EXPECT_TRUE(screen_has(expected(2, " h+", "hidden.txt", 1)));
    EXPECT_TRUE(screen_has(expected(3, "#- ", "unloaded.txt", 1)));
}

// Names longer than any name buffer are kept whole and listed cut short.
TEST_F(BufferListTest, VeryLongNamesStayBounded)
{
    // Goes 1000 bytes past the name buffer, so a copy into such a buffer that ignored its size
    // would run well over the end.
    std::string name(NAME_BUFFER_SIZE + 1000, 'n');
    int n = buffer_add(name.c_str());
    ASSERT_NE(n, 0);
    Buffer *b = buffer_find_by_number(n);
    EXPECT_EQ(std::strlen(b->short_name), name.size());
    EXPECT_EQ(buffer_add(name.c_str()), n); // found again by its name
    buffer_list_show();
    EXPECT_TRUE(screen_has("nnnn\" line 1")); // cut to the name buffer, line intact
}

TEST_F(BufferListTest, RememberedLinesPerWindow)
{
    Buffer *b = hidden_buffer("lines.txt");
    Window *w1 = current_window;
    buffer_remember_line(b, 7);
    ASSERT_EQ(window_split(0, 0), 1);
    Window *w2 = current_window;
    ASSERT_NE(w1, w2);
    EXPECT_EQ(buffer_recall_line(b), 7); // no record for w2: the most recent one
    buffer_remember_line(b, 12);
    EXPECT_EQ(buffer_recall_line(b), 12);
    window_enter(w1, 0);
    // Each window has its own record, so the 12 stored from w2 does not replace the 7 of w1.
    EXPECT_EQ(buffer_recall_line(b), 7);
    // Recalling the line for w1 did not move its record forward; the order follows the last
    // buffer_remember_line, which was made in w2.
    EXPECT_EQ(b->window_line_list->window, w2); // most recently used first
    // A closed window's records go with it.
    window_enter(w2, 0);
    ASSERT_EQ(window_close(0), 1);
    // A record left behind would hold a dangling window pointer. Only the addresses are compared
    // here, as w2 is gone and must not be read.
    for (BufferWindowLine *r = b->window_line_list; r; r = r->next)
        EXPECT_NE(r->window, w2);
    EXPECT_EQ(buffer_recall_line(b), 7);
    // A line beyond the end of the buffer puts the cursor on its last line.
    buffer_remember_line(current_buffer, 40);
    set_lines({"a", "b"});
    buffer_restore_cursor();
    EXPECT_EQ(current_window->cursor.line, 2);
    EXPECT_EQ(current_window->cursor.col, 0);
}

TEST_F(BufferListTest, FileInfoOfEmptyUnnamedBuffer)
{
    file_info(0);
    bool found = false;
    // Looks at each row, since the message may land on different ones; rfind with position 0
    // accepts only a row that begins with the text. An empty line shows column 1 of length 0 and
    // character code 0.
    for (int r = 0; r < screen_rows; r++)
        if (screen_row(r).rfind("\"No File\" line 1 of 1 --100%-- col 1/0 ch 0x0 [S]", 0) == 0)
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(BufferListTest, FileInfoFlagsAndCharacterCode)
{
    // The first two bytes form one double-byte character, shown as the single code 0x82a0, while
    // the length counts bytes: 3 with the 'z'. The 'z' also ends the hex escape, which would
    // swallow a following hex digit.
    set_lines({"ab", "\x82\xA0z"});
    current_buffer->changed = 1;
    current_buffer->readonly = 1;
    current_window->cursor = {2, 0};
    argument_count = 3;
    // The index counts from 0, so 1 is displayed as file 2.
    current_window->argument_index = 1;
    file_info(0);
    EXPECT_TRUE(screen_has("\"No File\" [Modified] [readonly] line 2 of 2 --100%-- col 1/3 ch 0x82a0 [S] (file 2 of 3)"));
}

TEST_F(BufferListTest, BallQueuesOneBufferCommandPerWindow)
{
    hidden_buffer("b2");
    hidden_buffer("b3");
    buffer_add("not-loaded");
    windows_for_buffers(0);
    // Four buffers are listed but only three are loaded; with argument 0 the unloaded one gets no
    // window.
    EXPECT_EQ(window_count(), 3);
    EXPECT_EQ(current_window, first_window);
    // Octal 027 is Ctrl-W. Each ":buf" is followed by Ctrl-W Ctrl-W to reach the next window,
    // except the last, after which "100 Ctrl-W k" goes back up to the top window.
    EXPECT_EQ(stuffed(), ":buf 1\n\027\027:buf 2\n\027\027:buf 3\n100\027k");
}

TEST_F(BufferListTest, OtherFileAndAlternateBuffer)
{
    EXPECT_NE(buffer_is_other_file("a.txt"), 0); // no name yet
    ASSERT_EQ(buffer_set_name("a.txt", nullptr, 0), 1);
    EXPECT_EQ(buffer_is_other_file("a.txt"), 0);
    EXPECT_EQ(buffer_is_other_file(("." + SEP + "a.txt").c_str()), 0);
    EXPECT_NE(buffer_is_other_file("b.txt"), 0);

    EXPECT_EQ(buffer_edit_alternate(0, 0, 0), 0);
    EXPECT_TRUE(screen_has("No alternate file"));
    int alt = buffer_add_alternate("alt.txt", "alt.txt", 4);
    EXPECT_EQ(current_window->alternate_buffer, alt);
    char *name = nullptr;
    LineNumber line = 0;
    ASSERT_EQ(buffer_name_and_line(alt, &name, &line), 1);
    EXPECT_EQ(std::string(name), current_directory() + SEP + "alt.txt");
    EXPECT_EQ(line, 4);
    ASSERT_NE(buffer_name_of(alt), nullptr);
    EXPECT_NE(std::string(buffer_name_of(alt)).find("alt.txt"), std::string::npos);
    EXPECT_EQ(buffer_name_of(99), nullptr);
}

TEST_F(BufferListTest, AllNeedsTwoArguments)
{
    argument_count = 1;
    windows_for_arguments();
    EXPECT_TRUE(screen_has("Argument list contains less than 2 files"));
    // The refusal must come before any window is opened.
    EXPECT_EQ(window_count(), 1);
}

#if defined(KOB_POSIX)
// Textual clean-up of absolute names: ".", "..", repeated separators, and
// ".." never above the root.
TEST(PathName, AbsoluteNamesAreCleanedUp)
{
    // In "/a/b/../../.." the first two ".." remove b and a, and the third finds nothing left and
    // stays at the root. Names that merely begin with a dot, "..." included, are ordinary
    // components.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/..", "/"},       {"//x//y/", "/x/y"},
        {"/a/b/../../..", "/"},  {"/a/.hidden", "/a/.hidden"}, {"/a/...", "/a/..."},
    };
    for (const Case &c : cases) {
        char out[64];
        ASSERT_EQ(path_absolute(c.in, out, (int)sizeof out), 1) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // "/abcdef" needs 8 bytes with its null. A result that does not fit is a failure, not a
    // shortened name that could denote another file; an empty name fails too.
    char small[4];
    EXPECT_EQ(path_absolute("/abcdef", small, (int)sizeof small), 0);
    EXPECT_EQ(path_absolute("", small, (int)sizeof small), 0);
    char out[4096];
    ASSERT_EQ(path_absolute("x/../y", out, (int)sizeof out), 1);
    EXPECT_EQ(std::string(out), current_directory() + "/y");
}
#endif

} // namespace

namespace {

using list_fixture::ListFixture;

struct BufferOpenTest : ListFixture {
    static int refuse_all(size_t) { return 1; }
    void TearDown() override
    {
        // Repeats the test's own reset, and comes before the base TearDown so that the clean-up
        // never runs with allocations refused.
        alloc_test_refuse = nullptr;
        ListFixture::TearDown();
    }
};

// When no line tree can be made for a buffer being entered, another loaded
// buffer is entered instead and the list stays consistent.
TEST_F(BufferOpenTest, FailedLoadFallsBackToAnotherLoadedBuffer)
{
    set_lines({"kept"});
    Buffer *loaded = current_buffer;
    int number = buffer_add("cannot-load.txt");
    Buffer *target = buffer_find_by_number(number);
    buffer_remember_cursor();
    // Closing with both flags 0 takes the window away but leaves the text loaded, which is what
    // makes this buffer available as the fallback.
    buffer_close(current_buffer, 0, 0);
    // Switched on only around buffer_enter: listing the target above and the checks below must run
    // with normal allocation.
    alloc_test_refuse = refuse_all; // no line tree can be made
    buffer_enter(target);
    alloc_test_refuse = nullptr;
    EXPECT_TRUE(screen_has("Cannot allocate buffer, using other one..."));
    EXPECT_EQ(current_buffer, loaded);
    EXPECT_EQ(current_window->buffer, loaded);
    // The fallback was entered properly and not just pointed to: its count, which the close had
    // taken to 0, is 1 again.
    EXPECT_EQ(loaded->window_count, 1);
    ASSERT_EQ(buffer_find_by_number(number), target); // named: kept, unloaded
    EXPECT_EQ(target->block_file, nullptr);
    EXPECT_EQ(target->window_count, 0);
    // The text outlived both the close and the failed switch.
    EXPECT_STREQ(ml_get(current_buffer, 1, 0), "kept");
}

} // namespace
