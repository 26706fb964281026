// Extended file system on plain names: every operation reaches the system,
// and the fault hooks fail exactly one call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "efs/efs.h"

namespace {

// Runs the efs_* calls on ordinary files in a scratch directory and checks their results, often by
// looking at the same files through the standard library. SetUp empties and creates the directory
// before efs_init starts the system, the tests build their names with p(), and TearDown deletes
// the tree. The efs_fail_* counters are global, so the test that sets them depends on each one
// switching itself off once it has fired.
struct EfsPlain : ::testing::Test {
    std::filesystem::path dir;

    void SetUp() override
    {
        const char *base = std::getenv("KOB_TEST_TMP");
        std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
        // gtest's seed is 0 unless shuffling is on, so the name often repeats from run to run. The
        // test's own name keeps the tests of one run apart.
        dir = root / ("efs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run may have left under the same name; the tests on missing files
        // need an empty start.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        efs_init();
    }
    void TearDown() override
    {
        // With an error code, a file that cannot be deleted does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string p(const char *name) const { return (dir / name).string(); }
};

TEST_F(EfsPlain, PlainNamesAreNotClaimed)
{
    EXPECT_EQ(efs_enabled, 1);
    // The separator alone does not make a member name: "a.txt:x" stays a plain name.
    EXPECT_EQ(efs_is_path(p("a.txt:x").c_str(), ':'), 0);
    EXPECT_EQ(efs_is_archive(p("a.zip").c_str(), 0), 0);
    EXPECT_EQ(efs_break_check(), 0);
}

// Streams on plain files: written, appended to, read back; modes other than
// "r", "w" and "a" (each with an optional "b") are refused.
TEST_F(EfsPlain, StreamsWriteAppendAndRead)
{
    std::string f = p("s.txt");
    FILE *w = efs_fopen(f.c_str(), "w");
    ASSERT_NE(w, nullptr);
    std::fputs("one\r\n", w);   // bytes as they are: no line-end translation
    EXPECT_EQ(efs_fclose(w), 0);
    // Appending must keep the five bytes already there and add four, nine in all for the read
    // below.
    FILE *a = efs_fopen(f.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    std::fputs("two\n", a);
    EXPECT_EQ(efs_fclose(a), 0);
    FILE *r = efs_fopen(f.c_str(), "rb");
    ASSERT_NE(r, nullptr);
    std::string text;
    // c is an int so that EOF stays distinct from each byte value.
    for (int c; (c = std::getc(r)) != EOF;)
        text += (char)c;
    EXPECT_EQ(efs_fclose(r), 0);
    EXPECT_EQ(text, "one\r\ntwo\n");
    w = efs_fopen(f.c_str(), "wb"); // "w" empties the file
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(efs_fclose(w), 0);
    EXPECT_EQ(std::filesystem::file_size(f), 0u);

    // The first name lacks only the file, the second lacks its directory too: "w" creates a file
    // but no folders.
    EXPECT_EQ(efs_fopen(p("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(efs_fopen(p("missing/x").c_str(), "w"), nullptr);
    // The file exists, so a null result here comes from the mode and not from the name.
    for (const char *bad : {"", "x", "r+", "rt", "wbb", "rw"})
        EXPECT_EQ(efs_fopen(f.c_str(), bad), nullptr) << bad;
    EXPECT_EQ(efs_fclose(nullptr), EOF);
    // A stream efs_fopen did not give out is closed as fclose would.
    FILE *plain = std::fopen(f.c_str(), "rb");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(efs_fclose(plain), 0);
}

TEST_F(EfsPlain, OpenWriteReadRenameRemove)
{
    std::string a = p("a.txt"), b = p("b.txt");
    int fd = efs_open(a.c_str(), EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(efs_write(fd, "hello\n", 6), 6);
    EXPECT_EQ(efs_sync(fd), 0);
    EXPECT_EQ(efs_close(fd), 0);
    EfsStat st;
    ASSERT_EQ(efs_stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.mode & EFS_S_IFMT, (uint32_t)EFS_S_IFREG);
    EXPECT_EQ(st.size, 6);
    // EXCL together with CREAT demands a new file, and a.txt is already there.
    EXPECT_EQ(efs_open(a.c_str(), EFS_O_WRONLY | EFS_O_CREAT | EFS_O_EXCL, 0644), -1);

    ASSERT_EQ(efs_rename(a.c_str(), b.c_str()), 0);
    EXPECT_NE(efs_stat(a.c_str(), &st), 0);
    fd = efs_open(b.c_str(), EFS_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    // Zero-filled, so the six bytes read are followed by the terminator EXPECT_STREQ needs.
    char buf[16] = {};
    EXPECT_EQ(efs_read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "hello\n");
    EXPECT_EQ(efs_close(fd), 0);

    // A rename replaces an existing target.
    std::ofstream(a) << "other";
    ASSERT_EQ(efs_rename(a.c_str(), b.c_str()), 0);
    ASSERT_EQ(efs_stat(b.c_str(), &st), 0);
    // b.txt held six bytes before; five are the length of "other", so the old content is gone.
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(efs_remove(b.c_str()), 0);
    EXPECT_NE(efs_remove(b.c_str()), 0);
}

TEST_F(EfsPlain, DirectoriesAndFullPaths)
{
    EXPECT_EQ(efs_is_directory(dir.string().c_str()), 1);
    EXPECT_EQ(efs_is_directory((dir.string() + "/").c_str()), 1);
    std::ofstream(p("f")) << "x";
    EXPECT_EQ(efs_is_directory(p("f").c_str()), 0);
    EXPECT_EQ(efs_is_readonly(p("f").c_str()), 0);
    // A missing name counts as not read-only, so 0 does not tell that the file exists.
    EXPECT_EQ(efs_is_readonly(p("missing").c_str()), 0);
    char out[4096];
    char *tail = nullptr;
    int n = efs_full_path_name(p("f").c_str(), (int)sizeof out, out, &tail);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(tail, "f");
    EXPECT_EQ(efs_full_path_name(p("f").c_str(), 4, out, &tail), 0); // does not fit
}

TEST_F(EfsPlain, FaultHooksFailOneCall)
{
    int fd = efs_open(p("w").c_str(), EFS_O_WRONLY | EFS_O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The counter is the number of writes still let through. With 1, "a" passes, "b" fails and the
    // counter drops to -1, which means off; a start value of 0 fails the very next call.
    efs_fail_writes_after = 1;
    EXPECT_EQ(efs_write(fd, "a", 1), 1);
    EXPECT_EQ(efs_write(fd, "b", 1), -1);
    EXPECT_EQ(efs_write(fd, "c", 1), 1); // off again
    EXPECT_EQ(efs_fail_writes_after, -1);
    efs_fail_syncs_after = 0;
    EXPECT_EQ(efs_sync(fd), -1);
    EXPECT_EQ(efs_sync(fd), 0);
    efs_fail_closes_after = 0;
    EXPECT_EQ(efs_close(fd), -1); // the descriptor is released all the same
    std::ifstream f(p("w"));
    std::string s;
    f >> s;
    // No "b" between the two: the failed write left nothing in the file.
    EXPECT_EQ(s, "ac");
}

#if defined(KOB_POSIX)
TEST_F(EfsPlain, WhatMustBeOverwrittenInPlace)
{
    std::ofstream(p("plain")) << "x";
    EXPECT_EQ(efs_must_overwrite(p("plain").c_str(), dir.string().c_str()), 0);
    std::filesystem::create_symlink("plain", dir / "sym");
    // Renaming a new file over a symbolic link would replace the link and leave its target
    // untouched, so the content has to be written through it. The null second argument leaves only
    // the file itself to decide.
    EXPECT_EQ(efs_must_overwrite(p("sym").c_str(), nullptr), 1);
    std::ofstream(p("h1")) << "x";
    std::filesystem::create_hard_link(dir / "h1", dir / "h2");
    // h1 and h2 are one file with two names. A rename over h1 would leave h2 with the old content.
    EXPECT_EQ(efs_must_overwrite(p("h1").c_str(), nullptr), 1);
    EXPECT_EQ(efs_must_overwrite(p("missing").c_str(), nullptr), 0);
    // /proc is another file system than any test directory.
    EXPECT_EQ(efs_must_overwrite(p("plain").c_str(), "/proc"), 1);
}
#endif

} // namespace
