// Editing archive members with the file reader and writer: the result read
// back by the real tools, read-only kinds and failed write-backs keeping the
// archive and the changed buffer.
#if defined(KOB_POSIX)
#include "file_fixture.h"

#include <sys/stat.h>

#include "buffers/edit.h"
#include "storage/swapfile.h"
#include "tests/support/archives.h"

using namespace file_fixture;
using archives::shq;

namespace {

// Nests the archive layer inside the base fixture: efs_init needs the base SetUp done first, and
// TearDown releases the layer before the base TearDown.
struct ArchiveFile : FileFixture {
    void SetUp() override
    {
        FileFixture::SetUp();
        efs_init();
    }
    void TearDown() override
    {
        // A global that outlives the fixture. The failing write-back test leaves it at 0, which
        // the next test would otherwise inherit.
        efs_fail_write_backs_after = -1;
        efs_release(); // the temporary files of failed write-backs go here
        FileFixture::TearDown();
    }
    // Names in the folder other than the given ones.
    std::vector<std::string> others(std::set<std::string> keep) const
    {
        std::vector<std::string> out;
        // directory_iterator promises no order, so the result suits a comparison with an empty
        // list; several expected names would have to be sorted first.
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (!keep.count(e.path().filename().string()))
                out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(ArchiveFile, LzhMemberRoundTrip)
{
    std::string a = path("src.lzh");
    ASSERT_TRUE(archives::make(a, {{"doc/x.c", "int x;\n"}, {"readme", "read me\n"}}));
    ::chmod(a.c_str(), 0604);
    opt_backup = 1; // the backup goes into the archive beside the member
    ASSERT_EQ(read_new("src.lzh:doc/x.c"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"int x;"}));
    EXPECT_EQ(current_buffer->readonly, 0);
    set_lines({"int x = 1;", SJIS_TEXT});
    current_buffer->changed = 1;
    ASSERT_EQ(write_all("src.lzh:doc/x.c"), 1);
    EXPECT_EQ(current_buffer->changed, 0);
    std::string want = "int x = 1;\n" + SJIS_TEXT + "\n";
    // Two separate tools read the member, so an archive that only one of them accepts fails here.
    // The untouched readme must come through the rewrite as well.
    EXPECT_EQ(archives::output("lha pq " + shq(a) + " doc/x.c"), want);
    EXPECT_EQ(archives::output("bsdtar -xOf " + shq(a) + " doc/x.c"), want);
    EXPECT_EQ(archives::output("bsdtar -xOf " + shq(a) + " readme"), "read me\n");
    // The order matters too: the rewritten member keeps its first place and the backup is appended
    // at the end.
    EXPECT_EQ(archives::output("bsdtar -tf " + shq(a)), "doc/x.c\nreadme\ndoc/x.c.bak\n");
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // Common umasks give a new file 0644 or 0600, hardly 0604, so this shows that the rewrite
    // carried the archive's own mode over.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(others({"src.lzh"}), std::vector<std::string>{});
    // A member of a new archive.
    ASSERT_EQ(write_all("new.lzh:x.txt"), 1);
    EXPECT_EQ(archives::output("lha pq " + shq(path("new.lzh")) + " x.txt"), want);
}

TEST_F(ArchiveFile, GzRoundTripWithBackupsOn)
{
    std::string gz = path("notes.txt.gz");
    ASSERT_TRUE(archives::make(gz, {{"notes.txt", "old notes\n"}}));
    opt_backup = 1;
    opt_writebackup = 1;
    ASSERT_EQ(read_new("notes.txt.gz:notes.txt"), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"old notes"}));
    set_lines({"new notes"});
    ASSERT_EQ(write_all("notes.txt.gz:notes.txt"), 1);
    EXPECT_EQ(archives::output("gzip -dc " + shq(gz)), "new notes\n");
    // Written again with the backup removed afterwards: the gz stays.
    opt_backup = 0;
    // Only opt_backup is switched off; opt_writebackup is still 1 from above, so this write runs
    // with a different pair of settings than the first.
    set_lines({"third"});
    ASSERT_EQ(write_all("notes.txt.gz:notes.txt", 1), 1);
    EXPECT_EQ(archives::output("gzip -dc " + shq(gz)), "third\n");
    EXPECT_EQ(others({"notes.txt.gz"}), std::vector<std::string>{});
}

TEST_F(ArchiveFile, ReadOnlyKindsRefuseWrites)
{
    for (const char *k : {"t.tgz", "t.zip"}) {
        SCOPED_TRACE(k);
        std::string a = path(k);
        ASSERT_TRUE(archives::make(a, {{"x.c", "int x;\n"}}));
        std::string before = archives::bytes_of(a);
        std::string m = std::string(k) + ":x.c";
        // The first pass leaves readonly at 1. Without this reset the check after the second read
        // would pass even if that read set nothing.
        current_buffer->readonly = 0;
        ASSERT_EQ(read_new(m), 1);
        EXPECT_EQ(current_buffer->readonly, 1);
        set_lines({"changed"});
        current_buffer->changed = 1;
        // Both passes expect the same message, so the one from the first pass must be wiped before
        // the second write.
        clear_screen_image();
        EXPECT_EQ(write_all(m, 1), 0);
        EXPECT_TRUE(screen_has("Can't open file for writing")) << screen_row(23);
        // The flag has to survive the refusal, as the new text exists only in the buffer.
        EXPECT_EQ(current_buffer->changed, 1);
        EXPECT_EQ(archives::bytes_of(a), before);
    }
}

TEST_F(ArchiveFile, FailedWriteBackKeepsArchiveAndChanges)
{
    std::string a = path("a.lzh"), gz = path("b.txt.gz");
    ASSERT_TRUE(archives::make(a, {{"x.c", "int x;\n"}}));
    ASSERT_TRUE(archives::make(gz, {{"b.txt", "bee\n"}}));
    for (const char *m : {"a.lzh:x.c", "b.txt.gz:b.txt"}) {
        SCOPED_TRACE(m);
        // Cuts at the first colon to get the archive's own name: "b.txt.gz:b.txt" gives
        // "b.txt.gz".
        std::string arc = path(std::string(m).substr(0, std::string(m).find(':')));
        std::string before = archives::bytes_of(arc);
        set_lines({"lost?"});
        current_buffer->changed = 1;
        clear_screen_image();
        opt_writebackup = 0; // the member itself is the only write-back
        // With 0 the very first write-back fails. It is set after the archives are made and their
        // bytes taken, just before the write under test.
        efs_fail_write_backs_after = 0;
        EXPECT_EQ(write_all(m), 0);
        EXPECT_TRUE(screen_has("Close failed")) << screen_row(23);
        EXPECT_EQ(current_buffer->changed, 1);
        EXPECT_EQ(archives::bytes_of(arc), before);
    }
}


TEST_F(ArchiveFile, DamagedArchiveIsNotANewFile)
{
    std::string a = path("d.lzh");
    ASSERT_TRUE(archives::make(a, {{"x.c", "int x;\n"}, {"y.c", "int y;\n"}}));
    std::string bytes = archives::bytes_of(a);
    size_t second = bytes.find("y.c"); // inside the second member's header
    ASSERT_NE(second, std::string::npos);
    // Flips one bit, 'y' (0x79) to 'Y' (0x59), so the file's length and all offsets stay as they
    // were and only the header's content is wrong.
    bytes[second] ^= 0x20;
    archives::write_file(a, bytes);
    clear_screen_image();
    // The member asked for is intact; damage to its neighbour is enough to fail the read. Taking
    // this for a missing file would invite a write over the archive.
    EXPECT_EQ(read_new("d.lzh:x.c"), 0);
    EXPECT_TRUE(screen_has("[Permission Denied]")) << screen_row(23);
    EXPECT_EQ(current_buffer->readonly, 1);
    set_lines({"replacement"});
    EXPECT_EQ(write_all("d.lzh:x.c", 1), 0);
    EXPECT_EQ(archives::bytes_of(a), bytes);
}


TEST_F(ArchiveFile, SwapFileOfAMemberIsAPlainFileBesideTheArchive)
{
    ASSERT_TRUE(archives::make(path("s.lzh"), {{"doc/x.c", "int x;\n"}}));
    ASSERT_EQ(read_new("s.lzh:doc/x.c"), 1);
    char *name = swap_name(current_buffer, 0);
    ASSERT_NE(name, nullptr);
    // The colon and the slash of "s.lzh:doc/x.c" both become '_'. Had the slash stayed, path_tail
    // would give only "x.c.swp".
    EXPECT_EQ(std::string(path_tail(name)), "s.lzh_doc_x.c.swp");
    // The name comes from swap_name as heap memory that the caller frees.
    std::free(name);
}

} // namespace
#endif
