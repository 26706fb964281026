// The path module: separators, absolute names, same file, exists and real
// names, as tables over a folder of the test's own, on each system with its
// own rules (POSIX: '/' only; Windows: '\\', '/' and the drive colon).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pathname.h"

namespace fs = std::filesystem;

namespace {

// Checks the path functions against a small real folder holding the file f.txt and the folder sub.
// The fixture builds that folder and makes it the current one, because most names in the tables
// are relative; expected results are then formed from the base name that path_absolute itself
// gives for ".". Tests of the pure name rules need no folder and run without the fixture. Tables
// shared by both systems carry a column for each or add rows under the system's own #if. The
// current folder belongs to the whole process, so it is put back after each test.
struct PathModule : ::testing::Test {
    fs::path dir, old_cwd;
    std::string base; // the folder's absolute name as the module spells it

    void SetUp() override
    {
        const char *tmp = std::getenv("KOB_TEST_TMP");
        fs::path root = tmp ? tmp : fs::temp_directory_path();
        // The test's name in the folder name keeps the fixture's tests out of each other's files.
        dir = root / ("pathname-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and stale files would
        // upset the checks for missing names.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        std::ofstream(dir / "f.txt") << "x";
        old_cwd = fs::current_path();
        fs::current_path(dir);
        char out[4096];
        ASSERT_EQ(path_absolute(".", out, (int)sizeof out), 1);
        base = out;
    }
    void TearDown() override
    {
        // Step out before deleting: Windows does not remove a folder that is some process's
        // current one.
        fs::current_path(old_cwd);
        // With an error code remove_all reports failure without throwing, so a file still held
        // open does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string in_base(const std::string &tail) const { return base + (char)PATH_SEPARATOR + tail; }
    static std::string absolute(const char *name)
    {
        char out[4096];
        return path_absolute(name, out, (int)sizeof out) ? std::string(out) : std::string("<none>");
    }
};

TEST(PathSeparator, TheSystemsOwnRule)
{
    // The colon counts as a separator on Windows because it ends the drive part, as in "C:x". The
    // terminating 0 must never count, or a scan could take the end of a name for a separator.
    struct Case {
        int c, posix, windows;
    } cases[] = {
        {'/', 1, 1}, {'\\', 0, 1}, {':', 0, 1}, {'.', 0, 0}, {'a', 0, 0}, {0, 0, 0}, {0x95, 0, 0},
    };
    for (const Case &c : cases) {
#if defined(KOB_WINDOWS)
        EXPECT_EQ(path_is_separator(c.c), c.windows) << c.c;
#else
        EXPECT_EQ(path_is_separator(c.c), c.posix) << c.c;
#endif
    }
    EXPECT_TRUE(path_is_separator(PATH_SEPARATOR));
}

TEST(PathSeparator, AbsoluteNamesAreRecognised)
{
    // On Windows "C:x" depends on the current folder of drive C, and "\x" and "/x" on the current
    // drive, so none of them is absolute. Two leading separators name a server there, while on
    // POSIX the first slash alone is enough.
    struct Case {
        const char *name;
        int posix, windows;
    } cases[] = {
        {"/x", 1, 0},     {"x", 0, 0},        {"", 0, 0},           {"./x", 0, 0},
        {"C:\\x", 0, 1},  {"c:/x", 0, 1},     {"C:x", 0, 0},        {"\\\\srv\\share", 0, 1},
        {"//srv/s", 1, 1}, {"\\x", 0, 0},
    };
    for (const Case &c : cases) {
#if defined(KOB_WINDOWS)
        EXPECT_EQ(path_is_absolute(c.name), c.windows) << c.name;
#else
        EXPECT_EQ(path_is_absolute(c.name), c.posix) << c.name;
#endif
    }
    EXPECT_EQ(path_is_absolute(nullptr), 0);
}

TEST_F(PathModule, AbsoluteNames)
{
    ASSERT_TRUE(path_is_absolute(base.c_str()));
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"f.txt", in_base("f.txt")},
        {"./f.txt", in_base("f.txt")},
        {"sub/../f.txt", in_base("f.txt")},
        {"sub//x", in_base("sub") + (char)PATH_SEPARATOR + "x"},
        {"missing", in_base("missing")}, // need not exist
#if defined(KOB_WINDOWS)
        {"F.TXT", in_base("f.txt")},     // spelt as on disk
        {"sub\\..\\f.txt", in_base("f.txt")},
#else
        {"a\\b", in_base("a\\b")},       // name bytes, not separators
        {"x:y", in_base("x:y")},
        {"F.TXT", in_base("F.TXT")},
#endif
    };
    for (const Case &c : cases)
        EXPECT_EQ(absolute(c.in), c.out) << c.in;
    EXPECT_EQ(absolute(""), "<none>");
    EXPECT_EQ(absolute(nullptr), "<none>");
    // Even the shortest answer, "f.txt" without its folder, needs six bytes with the terminator,
    // so four must give 0 rather than a cut name.
    char small[4];
    EXPECT_EQ(path_absolute("f.txt", small, (int)sizeof small), 0); // does not fit
    char out[4096];
    EXPECT_EQ(path_absolute_plain("f.txt", out, (int)sizeof out), 1);
    EXPECT_EQ(std::string(out), in_base("f.txt"));
}

TEST_F(PathModule, SameFileAnswersOneForTheSame)
{
    // The cases keep a pointer into this string, so it has to outlive the table.
    std::string full = in_base("f.txt");
    // Two spellings of a missing file still count as the same, so the answer cannot rest on both
    // files existing. An empty name matches nothing.
    struct Case {
        const char *a, *b;
        int same;
    } cases[] = {
        {"f.txt", "f.txt", 1},        {"f.txt", "./f.txt", 1}, {"f.txt", "sub/../f.txt", 1},
        {"f.txt", full.c_str(), 1},   {"f.txt", "g.txt", 0},   {"f.txt", "sub", 0},
        {"", "f.txt", 0},             {"f.txt", "", 0},        {"missing", "./missing", 1},
#if defined(KOB_WINDOWS)
        {"F.TXT", "f.txt", 1},        {"sub\\..\\f.txt", "f.txt", 1},
#else
        {"F.TXT", "f.txt", 0},
#endif
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(PathModule, ExistsAndItsHook)
{
    struct Case {
        const char *name;
        int exists;
    } cases[] = {
        {"f.txt", 1}, {"sub", 1}, {".", 1}, {"missing", 0}, {"sub/missing", 0}, {"f.txt/x", 0}, {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_exists(c.name), c.exists) << c.name;
    EXPECT_EQ(path_exists(nullptr), 0);
    // The extended file system answers for the names it serves; -1 leaves a
    // name to the system.
    int (*saved)(const char *) = path_exists_hook;
    // "@y" gives 1 and "@n" gives 0, both final; any other first character gives -1, and the disk
    // decides.
    path_exists_hook = [](const char *name) { return name[0] == '@' ? name[1] == 'y' : -1; };
    EXPECT_EQ(path_exists("@y"), 1);
    EXPECT_EQ(path_exists("@n"), 0);
    EXPECT_EQ(path_exists("f.txt"), 1);
    EXPECT_EQ(path_exists("missing"), 0);
    // The hook is global, and the fixture does not restore it. The checks above are EXPECT, which
    // carry on after a failure, so this line is still reached.
    path_exists_hook = saved;
}

TEST_F(PathModule, RealNamesResolveLinks)
{
    char a[4096], b[4096];
    ASSERT_EQ(path_real("sub", a, (int)sizeof a), 1);
    ASSERT_EQ(path_real("sub/../sub", b, (int)sizeof b), 1);
    EXPECT_STREQ(a, b);
    // Unlike path_absolute, path_real needs the name to exist.
    EXPECT_EQ(path_real("missing", a, (int)sizeof a), 0);
    EXPECT_EQ(path_real("", a, (int)sizeof a), 0);
    char small[4];
    EXPECT_EQ(path_real("sub", small, (int)sizeof small), 0);
#if !defined(KOB_WINDOWS)
    // A folder reached through a link has one real name: a walk that keeps
    // real names sees the loop.
    fs::create_directory_symlink(dir / "sub", dir / "sub" / "up");
    ASSERT_EQ(path_real("sub", a, (int)sizeof a), 1);
    // The link up leads back to sub, so sub/up/up is sub again however many times up is repeated.
    ASSERT_EQ(path_real("sub/up/up", b, (int)sizeof b), 1);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(absolute("sub/up"), in_base("sub/up")); // absolute names keep the link
#endif
}

} // namespace
