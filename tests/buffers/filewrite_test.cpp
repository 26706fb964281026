// File writing: byte-exact round trips, separators, backups, patchmode,
// links and permissions kept, and failures that must keep the old file.
#include "file_fixture.h"

#if defined(KOB_POSIX)
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using file_fixture::FileFixture;
using namespace file_fixture;

namespace {

// One row of the round trip table. An empty `written` stands for "the same bytes", so a row cannot
// ask for a non-empty file that is written back as an empty one; the "empty file" row works
// because both sides are empty.
struct RoundTrip {
    const char *what;
    const char *jcode;
    uint32_t foption;
    std::string bytes;    // the file
    std::string written;  // what :w makes of it ("" = the same bytes)
};

// Read, then write back as the buffer's own file.
TEST_F(FileFixture, RoundTripsAreByteExact)
{
    // Rows holding NUL bytes give std::string a length, as it would otherwise stop at the first
    // NUL. The literals are split after \xfe because the hexadecimal escape would swallow the
    // following "a" as one more digit. In the last row 65535 letters put the first byte of
    // SJIS_TEXT at offset 65535 and its second at 65536, so the character lies across the 64 KiB
    // edge.
    const RoundTrip cases[] = {
        {"shift jis lf", "S", 0, "abc\n" + SJIS_TEXT + "\n", ""},
        {"euc cr lf", "S", 0, "abc\r\n" + EUC_TEXT + "\r\n", ""},
        {"utf-8 lf", "S", 0, "abc\n" + UTF8_TEXT + "\n", ""},
        {"utf-8 with mark", "T", 0, "\xef\xbb\xbf" + UTF8_TEXT + "\n", ""},
        {"jis", "S", 0, "abc\n" + JIS_TEXT + "\n", ""},
        {"utf-16 cr lf", "S", 0, std::string("\xff\xfe" "a\0\r\0\n\0", 8) + UTF16_TEXT + std::string("\r\0\n\0", 4), ""},
        {"shift jis cr", "S", 0x100, "abc\r" + SJIS_TEXT + "\r", ""},
        {"euc cr", "E", 0x100, "abc\r" + EUC_TEXT + "\r", ""},
        {"utf-16 cr", "U", 0x100, std::string("\xff\xfe" "a\0\r\0", 6) + UTF16_TEXT + std::string("\r\0", 2), ""},
        {"nul bytes", "S", 0, std::string("a\0b\n\0\n", 6), ""},
        {"empty file", "S", 0, "", ""},
        {"incomplete last line gains its line end", "S", 0, "ab\ncd", "ab\ncd\n"},
        {"final ctrl-z dropped", "S", 0, "ab\n\x1a", "ab\n"},
        {"chunk edge inside a character", "S", 0, std::string(65535, 'a') + SJIS_TEXT + "\n", ""},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh editor. ListFixture::SetUp() allocates a new window and buffer
        // without releasing old ones, so both lists are emptied first, buffers before windows as
        // in TearDown().
        buffer_free_all();
        while (first_window)
            window_free(first_window);
        ListFixture::SetUp();
        set_jcode(c.jcode);
        current_buffer->foption = c.foption;
        // Cleared for each row, so nothing set here tells the reader that some of the files end
        // their lines in CR LF.
        current_buffer->textmode = 0;
        make("f.txt", c.bytes);
        ASSERT_EQ(read_new("f.txt"), 1);
        ASSERT_EQ(write_all("f.txt"), 1) << screen_row(22);
        EXPECT_EQ(bytes_of("f.txt"), c.written.empty() ? c.bytes : c.written);
        EXPECT_FALSE(exists("f.txt.bak")); // writebackup without backup
    }
}

TEST_F(FileFixture, BinaryRoundTrips)
{
    std::string data;
    // The multiplier 7 is odd, so 256 successive bytes take all 256 values, NUL and LF among them.
    // i / 256 shifts the pattern by one in each following block (byte 0 is 0, byte 256 is 1), so a
    // block that is lost, doubled or swapped with its neighbour shows up in the comparison.
    for (int i = 0; i < 65536 + 37; i++)
        data += (char)(i * 7 + i / 256);
    current_buffer->binary = 1; // hexadecimal view, chunk edge included
    make("f.bin", data);
    ASSERT_EQ(read_new("f.bin"), 1);
    // Sixteen bytes to a view line, rounded up: 65536 bytes make 4096 lines and the other 37 make
    // two full lines and one of 5 bytes, 4099 in all.
    EXPECT_EQ(current_buffer->line_count, (65536 + 37 + 15) / 16);
    ASSERT_EQ(write_all("f.bin"), 1);
    EXPECT_EQ(bytes_of("f.bin"), data);

    // Binary read as text (option 0x80): the missing last line end stays missing.
    buffer_free_all();
    while (first_window)
        window_free(first_window);
    ListFixture::SetUp();
    set_jcode("s");
    current_buffer->binary = 1;
    // Must be set before the read, which is what chooses between the hexadecimal view and text
    // lines.
    opt_option = 0x80;
    make("t.bin", "ab\ncd");
    ASSERT_EQ(read_new("t.bin"), 1);
    // The read notes here that "cd" had no line end, and the write relies on it. Without the
    // binary flag the same bytes gain a final LF, as a row of the round trip table shows.
    EXPECT_EQ(current_buffer->endofline, 0);
    ASSERT_EQ(write_all("t.bin"), 1);
    EXPECT_EQ(bytes_of("t.bin"), "ab\ncd");
}

TEST_F(FileFixture, SeparatorsAndMessages)
{
    set_lines({"a", "b"});
    // The count in the message is of bytes in the file, line ends and mark included: "a" and "b"
    // with two LFs give 4, with two CR LFs 6, and in UTF-16 the 2-byte mark plus four 2-byte units
    // give 10.
    struct {
        int textmode;
        uint32_t foption;
        const char *jcode;
        std::string bytes;
        const char *message;
    } cases[] = {
#if defined(KOB_WINDOWS)
        {0, 0, "S", "a\nb\n", "\"n1\" [New File][notextmode] 2 lines, 4 characters [S]"},
        {1, 0, "S", "a\r\nb\r\n", "\"n2\" [New File] 2 lines, 6 characters [S]"},
        {1, 0x100, "S", "a\rb\r", "\"n3\" [New File] 2 lines, 4 characters [S]"},
        {0, 0, "U", std::string("\xff\xfe" "a\0\n\0b\0\n\0", 10), "\"n4\" [New File][notextmode] 2 lines, 10 characters [U]"},
#else // LF is the normal line end: a CR LF file is named instead
        {0, 0, "S", "a\nb\n", "\"n1\" [New File] 2 lines, 4 characters [S]"},
        {1, 0, "S", "a\r\nb\r\n", "\"n2\" [New File] [textmode] 2 lines, 6 characters [S]"},
        {1, 0x100, "S", "a\rb\r", "\"n3\" [New File] [textmode] 2 lines, 4 characters [S]"},
        {0, 0, "U", std::string("\xff\xfe" "a\0\n\0b\0\n\0", 10), "\"n4\" [New File] 2 lines, 10 characters [U]"},
#endif
    };
    int i = 0;
    for (auto &c : cases) {
        // A new name for each row (n1, n2, ...), since "[New File]" appears only when the file did
        // not exist before.
        std::string name = "n";
        name += std::to_string(++i);
        SCOPED_TRACE(name);
        current_buffer->textmode = c.textmode;
        current_buffer->foption = c.foption;
        set_jcode(c.jcode);
        // Wipes the message of the row before, which screen_has() could otherwise find and take
        // for this one.
        clear_screen_image();
        ASSERT_EQ(file_write(current_buffer, path(name).c_str(), name.c_str(), 1, 2, 0, 0, 0), 1);
        EXPECT_EQ(bytes_of(name), c.bytes);
        EXPECT_TRUE(screen_has(c.message)) << screen_row(23);
    }
    // An existing file has a blank where "[New File]" was.
    current_buffer->textmode = 1;
    // The jcode is still "U" from the last row, so n1 changes from 4 bytes to UTF-16 with CR LF: a
    // 2-byte mark and six 2-byte units, 14 in all. Without the CRs it is 10.
    current_buffer->foption = 0;
    clear_screen_image();
    ASSERT_EQ(file_write(current_buffer, path("n1").c_str(), "n1", 1, 2, 0, 0, 0), 1);
#if defined(KOB_WINDOWS)
    EXPECT_TRUE(screen_has("\"n1\"  2 lines, 14 characters [U]")) << screen_row(23);
#else
    EXPECT_TRUE(screen_has("\"n1\" [textmode] 2 lines, 14 characters [U]")) << screen_row(23);
    current_buffer->textmode = 0;
    clear_screen_image();
    ASSERT_EQ(file_write(current_buffer, path("n1").c_str(), "n1", 1, 2, 0, 0, 0), 1);
    EXPECT_TRUE(screen_has("\"n1\" 2 lines, 10 characters [U]")) << screen_row(23);
#endif
}

TEST_F(FileFixture, RangeWriteKeepsChangedWholeWriteClearsIt)
{
    set_lines({"a", "b", "c"});
    current_buffer->changed = 1;
    ASSERT_EQ(file_write(current_buffer, path("part").c_str(), "part", 2, 9, 0, 0, 1), 1);
    EXPECT_EQ(bytes_of("part"), "b\nc\n");
    EXPECT_EQ(current_buffer->changed, 1);
    // The same final argument as above, but now the range covers the whole buffer, and only that
    // clears `changed`.
    ASSERT_EQ(file_write(current_buffer, path("all").c_str(), "all", 1, 3, 0, 0, 1), 1);
    EXPECT_EQ(current_buffer->changed, 0);
}

TEST_F(FileFixture, UnwritableCharactersAreReportedAndKeepTheBufferChanged)
{
    set_lines({"a\x85\x40z"}); // no code point in the code page
    current_buffer->changed = 1;
    set_jcode("T");
    // The write succeeds although text was lost: the two bytes 85 40 become a single "?". The
    // buffer stays changed even after this whole write, because the file does not hold all that
    // the buffer does.
    ASSERT_EQ(file_write(current_buffer, path("u").c_str(), "u", 1, 1, 0, 0, 1), 1);
    EXPECT_EQ(bytes_of("u"), "a?z\n");
    EXPECT_TRUE(screen_has("[1 character not converted]")) << screen_row(23);
    EXPECT_EQ(current_buffer->changed, 1);
}

TEST_F(FileFixture, Appending)
{
    set_lines({"x"});
    // The two arguments after the line range are append and force. Appending needs an existing
    // file unless forced, so this call fails and must not create one. The forced call below
    // creates it, and the last one then appends without force.
    EXPECT_EQ(file_write(current_buffer, path("a").c_str(), "a", 1, 1, 1, 0, 0), 0);
    EXPECT_FALSE(exists("a"));
    EXPECT_TRUE(screen_has("Can't open file for writing"));
    ASSERT_EQ(file_write(current_buffer, path("a").c_str(), "a", 1, 1, 1, 1, 0), 1);
    ASSERT_EQ(file_write(current_buffer, path("a").c_str(), "a", 1, 1, 1, 0, 0), 1);
    EXPECT_EQ(bytes_of("a"), "x\nx\n");
    EXPECT_FALSE(exists("a.bak"));
}

/* ---- backups and patchmode ---- */

TEST_F(FileFixture, BackupNextToTheFileOrInTheBackupDirectory)
{
    make("f.txt", "old\n");
    ASSERT_EQ(read_new("f.txt"), 1);
    set_lines({"new"});
    opt_backup = 1;
    // Every write in this test backs up what the one before it left in the file, so the texts old,
    // new, newer and newest tell which write made which backup.
    ASSERT_EQ(write_all("f.txt"), 1);
    EXPECT_EQ(bytes_of("f.txt"), "new\n");
    EXPECT_EQ(bytes_of("f.txt.bak"), "old\n");

    std::filesystem::create_directory(path("bk"));
    // A leading ">" confines backups to the named directory. Without it, as further down, the
    // directory is used only when the backup cannot go next to the file.
    std::string only = ">";
    only += path("bk");
    opt_backupdir = only.data();
    set_lines({"newer"});
    ASSERT_EQ(write_all("f.txt"), 1);
    EXPECT_EQ(bytes_of("bk/f.txt.bak"), "new\n");
    EXPECT_EQ(bytes_of("f.txt.bak"), "old\n"); // not put next to the file

    std::string first = path("bk");
    opt_backupdir = first.data();
    set_lines({"newest"});
    ASSERT_EQ(write_all("f.txt"), 1);
    EXPECT_EQ(bytes_of("f.txt.bak"), "newer\n"); // next to the file when it can
    // The option points into the local strings above, so it has to let go of them before they are
    // destroyed.
    opt_backupdir = (char *)"";
}

TEST_F(FileFixture, BackupNames)
{
    // With shortname set, dots in the name become "_" and it is cut to 8 characters before the
    // extension is added: longername.txt gives longerna.swp. A result equal to the file's own name
    // would make the backup overwrite the file, so its last character becomes "_" (abcdefgh.bak
    // gives abcdefg_.bak), and if it already is "_", another character changes, as __ gives v_.
    // The long row keeps 250 characters, 254 with the extension.
    struct {
        int shortname;
        std::string name, ext, expected;
    } cases[] = {
        {0, "/d/a.b.c", ".bak", "/d/a.b.c.bak"},
        {1, "/d/a.b.c", ".bak", "/d/a_b_c.bak"},
        {1, "/d/abcdefgh.bak", ".bak", "/d/abcdefg_.bak"},
        {1, "/d/longername.txt", ".swp", "/d/longerna.swp"},
#if defined(KOB_POSIX) // longer than a Windows name may be
        {0, "/d/" + std::string(300, 'n'), ".bak", "/d/" + std::string(250, 'n') + ".bak"},
#endif
        {0, "/d/ab", "", "/d/a_"},
        {0, "/d/__", "", "/d/v_"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        current_buffer->shortname = c.shortname;
        // The name comes back in allocated memory that the caller must free.
        char *n = backup_name(current_buffer, c.name.c_str(), c.ext.c_str());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(std::string(n), c.expected);
        std::free(n);
    }
}

TEST_F(FileFixture, Patchmode)
{
    // Static, so that the option still points at live memory if an ASSERT leaves the test before
    // the reset at its end.
    static char orig[] = ".orig";
    opt_patchmode = orig;
    make("f.txt", "first\n");
    ASSERT_EQ(read_new("f.txt"), 1);
    set_lines({"second"});
    ASSERT_EQ(write_all("f.txt"), 1);
    EXPECT_EQ(bytes_of("f.txt.orig"), "first\n");
    EXPECT_FALSE(exists("f.txt.bak"));
    set_lines({"third"});
    // The .orig file exists by now, so this write must leave it alone; replacing it would lose
    // "first" and keep "second".
    ASSERT_EQ(write_all("f.txt"), 1);
    EXPECT_EQ(bytes_of("f.txt.orig"), "first\n"); // the oldest version stays
    EXPECT_EQ(bytes_of("f.txt"), "third\n");
    // A new file's original was empty.
    ASSERT_EQ(file_write(current_buffer, path("g.txt").c_str(), "g.txt", 1, 1, 0, 0, 0), 1);
    EXPECT_TRUE(exists("g.txt.orig"));
    EXPECT_EQ(bytes_of("g.txt.orig"), "");
    // Appending to an existing file makes no backup, and no empty original.
    make("h.txt", "h\n");
    // Here the append argument is 1. The file already exists, so it must not be taken for a new
    // one with an empty original.
    ASSERT_EQ(file_write(current_buffer, path("h.txt").c_str(), "h.txt", 1, 1, 1, 0, 0), 1);
    EXPECT_EQ(bytes_of("h.txt"), "h\nthird\n");
    EXPECT_FALSE(exists("h.txt.orig"));
    opt_patchmode = (char *)"";
}

/* ---- what the file keeps ---- */

#if defined(KOB_POSIX)
TEST_F(FileFixture, LinksOwnersAndPermissionsAreKept)
{
    make("real.txt", "old\n");
    ::chmod(path("real.txt").c_str(), 0640);
    // The target is relative and so is looked up in the directory of the link itself, not in the
    // current directory.
    ASSERT_EQ(::symlink("real.txt", path("sym.txt").c_str()), 0);
    ASSERT_EQ(::link(path("real.txt").c_str(), path("hard.txt").c_str()), 0);
    opt_backup = 1;
    ASSERT_EQ(read_new("sym.txt"), 1);
    set_lines({"new"});
    // Renaming the old file away and creating a new one would replace the symbolic link by a plain
    // file and cut hard.txt off from the new text. The checks below therefore need the contents to
    // be overwritten in place, with the backup a true copy.
    ASSERT_EQ(write_all("sym.txt"), 1);
    struct stat st;
    ASSERT_EQ(::lstat(path("sym.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(bytes_of("real.txt"), "new\n");
    EXPECT_EQ(bytes_of("hard.txt"), "new\n"); // the same file
    ASSERT_EQ(::stat(path("real.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The backup is named after the name that was written, not after the file the link leads to.
    EXPECT_EQ(bytes_of("sym.txt.bak"), "old\n");

    // A plain file renamed away: the new file has the old permissions.
    make("p.txt", "p\n");
    ::chmod(path("p.txt").c_str(), 0604);
    ASSERT_EQ(file_write(current_buffer, path("p.txt").c_str(), "p.txt", 1, 1, 0, 0, 0), 1);
    ASSERT_EQ(::stat(path("p.txt").c_str(), &st), 0);
    // 0604 is not a mode that a new file gets by chance: with the common umask of 022 it would be
    // 0644. So the mode must have been carried over.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(bytes_of("p.txt.bak"), "p\n");
}

#endif

/* ---- failures keep the old file ---- */

TEST_F(FileFixture, FailedWritesKeepTheOriginal)
{
    // Each row points at the failure counter it arms. The count is the number of calls let through
    // first: 0 fails the first one, while the in-place rows let some pass because copying the old
    // text to the backup takes writes and closes of its own. Setting the counter to -1 turns it
    // off.
    struct {
        const char *what;
        int hard_link;        // copy backup, overwritten in place
        int32_t *hook;
        int32_t after;
        const char *message;
    } cases[] = {
        {"write fails", 0, &efs_fail_writes_after, 0, "write error (file system full?)"},
        {"flush fails", 0, &efs_fail_syncs_after, 0, "write error (file system full?)"},
        {"close fails", 0, &efs_fail_closes_after, 0, "Close failed"},
#if defined(KOB_POSIX) // a hard link: copy backup, overwritten in place
        {"write fails in place", 1, &efs_fail_writes_after, 1, "write error (file system full?)"},
        {"close fails in place", 1, &efs_fail_closes_after, 2, "Close failed"},
#endif
    };
    std::string big(20000, 'n'); // more than one write buffer
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        make("f.txt", "old text\n");
        // A link left by the row before would give f.txt a second name and turn a rename row into
        // an in-place one. Creating the link again would also throw while l.txt exists. Removing a
        // missing file is no error.
        std::filesystem::remove(path("l.txt"));
        if (c.hard_link)
            std::filesystem::create_hard_link(path("f.txt"), path("l.txt"));
        set_lines({big, "more"});
        current_buffer->changed = 1;
        clear_screen_image();
        *c.hook = c.after;
        // The counter is armed for this call alone and turned off before the checks.
        EXPECT_EQ(file_write(current_buffer, path("f.txt").c_str(), "f.txt", 1, 2, 0, 0, 1), 0);
        *c.hook = -1;
        // Compared with == inside EXPECT_TRUE so that a failure prints the size and not 20000
        // characters.
        EXPECT_TRUE(bytes_of("f.txt") == "old text\n") << bytes_of("f.txt").size() << " bytes";
        EXPECT_EQ(current_buffer->changed, 1);
        EXPECT_TRUE(screen_has(c.message)) << screen_row(23);
        if (c.hard_link) {
            // The old text has to be written back into the same file. Putting the backup in its
            // place by a rename would repair f.txt but leave l.txt with the damaged text.
            EXPECT_EQ(bytes_of("l.txt"), "old text\n");
        }
        std::filesystem::remove(path("f.txt.bak"));
    }
}

// "!" removes the file and opens it once more only while a backup holds
// the old text.
TEST_F(FileFixture, ForcedWriteRetriesOnlyWithABackup)
{
    set_lines({"new"});
    make("f.txt", "old\n");
    // With no backup to fall back on, removing the file for a second try could lose the old text,
    // so even a forced write gives up at the first failed open.
    opt_writebackup = 0;
    efs_fail_opens_after = 0;
    EXPECT_EQ(file_write(current_buffer, path("f.txt").c_str(), "f.txt", 1, 1, 0, 1, 0), 0);
    EXPECT_EQ(bytes_of("f.txt"), "old\n");
    EXPECT_TRUE(screen_has("Can't open file for writing"));
    opt_writebackup = 1;
    // Armed for one failure: the first open fails, and the one after the file was removed goes
    // through. That is why the counter is not turned off before the checks.
    efs_fail_opens_after = 0;
    ASSERT_EQ(file_write(current_buffer, path("f.txt").c_str(), "f.txt", 1, 1, 0, 1, 0), 1);
    EXPECT_EQ(bytes_of("f.txt"), "new\n");
    EXPECT_FALSE(exists("f.txt.bak"));
    // Without "!" a failed open puts the old file back.
    make("f.txt", "old\n");
    efs_fail_opens_after = 0;
    EXPECT_EQ(file_write(current_buffer, path("f.txt").c_str(), "f.txt", 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(bytes_of("f.txt"), "old\n");
    EXPECT_FALSE(exists("f.txt.bak"));
}

// A write to a new file that fails before a byte reaches it leaves no empty
// file behind.
TEST_F(FileFixture, FailedWriteLeavesNoNewEmptyFile)
{
    set_lines({"text"});
    // The open succeeds and creates the file; only the first write fails. The cleanup must
    // therefore remove what the open made.
    efs_fail_writes_after = 0;
    EXPECT_EQ(file_write(current_buffer, path("new.txt").c_str(), "new.txt", 1, 1, 0, 0, 0), 0);
    efs_fail_writes_after = -1;
    EXPECT_FALSE(exists("new.txt"));
    // An existing empty file stays.
    make("empty.txt", "");
    efs_fail_writes_after = 0;
    EXPECT_EQ(file_write(current_buffer, path("empty.txt").c_str(), "empty.txt", 1, 1, 0, 0, 0), 0);
    efs_fail_writes_after = -1;
    EXPECT_TRUE(exists("empty.txt"));
}

#if defined(KOB_POSIX)
// A real full file system: a 64 KiB tmpfs (root only; skipped elsewhere).
TEST_F(FileFixture, FullFileSystemKeepsTheOriginal)
{
    std::filesystem::create_directory(path("small"));
    // The user is checked first, so the mount is tried only as root.
    if (::geteuid() != 0 || ::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Declared after the skip, so it exists only once the mount has succeeded. Its destructor then
    // unmounts however the test is left, a failed ASSERT included, and before TearDown() runs.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{path("small")};
    make("small/f.txt", "old\n");
    make("small/l.txt", "");
    std::filesystem::remove(path("small/l.txt"));
    // Hard links cannot cross file systems, so the second name has to be inside the small mount
    // too.
    std::filesystem::create_hard_link(path("small/f.txt"), path("small/l.txt"));
    make("small/g.txt", "old\n");
    // Two lines of 100000 characters make over 200000 bytes, about three times the 65536 the file
    // system holds.
    set_lines({std::string(100000, 'x'), std::string(100000, 'y')});
    current_buffer->changed = 1;
    for (const char *name : {"small/g.txt", "small/f.txt"}) { // renamed away; overwritten in place
        SCOPED_TRACE(name);
        clear_screen_image();
        EXPECT_EQ(file_write(current_buffer, path(name).c_str(), name, 1, 2, 0, 0, 1), 0);
        EXPECT_TRUE(bytes_of(name) == "old\n") << bytes_of(name).size() << " bytes";
        EXPECT_TRUE(screen_has("write error (file system full?)")) << screen_row(23);
        EXPECT_EQ(current_buffer->changed, 1);
    }
    EXPECT_EQ(bytes_of("small/l.txt"), "old\n");
}
#endif

TEST_F(FileFixture, DirectoryIsNotWritten)
{
    std::filesystem::create_directory(path("d"));
    set_lines({"x"});
    // Forced on purpose: "!" may remove a file and try again, but it must not get that far with a
    // directory.
    EXPECT_EQ(file_write(current_buffer, path("d").c_str(), "d", 1, 1, 0, 1, 0), 0);
    EXPECT_TRUE(screen_has("\"d\" is a directory"));
}

/* ---- line filters and the hexadecimal view parser ---- */

TEST(WriteFilterLine, Filters)
{
    // The tab width is 4 and counts columns: after "a" a tab gives 3 blanks, after a two-byte
    // character only 2. `wide` turns the two-byte blank 81 40 into two plain ones. `strip` takes
    // blanks, tabs and that two-byte blank off the end of the line, but leaves one between
    // letters, as the last row checks.
    struct {
        const char *in;
        int tabs, strip, wide;
        const char *out;
    } cases[] = {
        {"a\tb", 1, 0, 0, "a   b"},
        {"\x93\xfa\tb", 1, 0, 0, "\x93\xfa  b"},
        {"ab \t\x81\x40", 0, 1, 0, "ab"},
        {"a\x81\x40" "b", 0, 0, 1, "a  b"},
        {"a\x81\x40\t", 1, 1, 1, "a"},
        {"x\x81\x40y", 0, 1, 0, "x\x81\x40y"},
    };
    for (auto &c : cases) {
        // The strdup() copy is handed over to the function; only the returned line is freed here.
        char *r = write_filter_line(strdup(c.in), c.tabs, c.strip, c.wide, 4);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.out) << c.in;
        std::free(r);
    }
}

TEST(HexViewParse, BytesBackFromAViewLine)
{
    // What the rows pin down: the offset up to the colon is skipped, digits pair up in either
    // case, a lone digit before a blank is a byte of its own ("1 41" gives 01 41), and ";" ends
    // the data. Quoted text stands for its characters, with a backslash before an inner quote, and
    // is converted to the code of `letter`: 93 fa becomes c6 fc for E. In the last row the colon
    // is inside quotes, so it does not end an offset.
    struct {
        char letter;
        const char *line;
        std::string bytes;
    } cases[] = {
        {'S', "00000000: 3031 3233 ;0123", "0123"},
        {'S', "00000000: 4a4B ;ignored: 41", "JK"},
        {'S', "00000000: 1 41", std::string("\x01" "A", 2)},
        {'S', "00000000: \"a\\\"b\" 0a", "a\"b\n"},
        {'E', "00000000: \"\x93\xfa\"", "\xc6\xfc"},
        {'S', "\"x:\" 41", "x:A"},
    };
    for (auto &c : cases) {
        int len = 0;
        char *b = hex_view_parse(c.letter, c.line, &len);
        ASSERT_NE(b, nullptr);
        // The length comes from the parser and not from strlen(), since a parsed line may hold NUL
        // bytes.
        EXPECT_EQ(std::string(b, (size_t)len), c.bytes) << c.line;
        std::free(b);
    }
}

} // namespace
