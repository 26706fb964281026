// The archiver-library adapters against stand-in libraries of our own (same
// exported names, members served from a small text archive, every call
// logged): loading and version conditions, the exact command lines, the
// big-member switches, write-backs through a copy of the archive.
#if defined(KOB_WINDOWS) && defined(KOB_STANDIN_DIR)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "efs/efs.h"
#include "platform/pathname.h"

namespace {

namespace fs = std::filesystem;

const char *const dll_names[] = {"unlha32.dll", "tar32.dll", "unzip32.dll", "cab32.dll"};

// Windows looks in the program's own folder early when a library is loaded by its bare name, so
// copies placed here are found ahead of installed ones.
std::string program_folder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(std::string(path, n)).parent_path().string();
}

// Binary mode keeps line ends as they are. A file that does not exist gives an empty string, so a
// log nobody has written yet reads as no calls.
std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// _putenv_s removes a variable when the value is empty, so passing "" here turns a switch off.
void put_env(const std::string &name, const std::string &value) { _putenv_s(name.c_str(), value.c_str()); }

// dir holds the archives and the log, dir\tmp the temporary files. Keeping them apart lets a test
// demand an empty tmp after an extraction and look in dir for leftover copies of an archive.
struct Adapters : ::testing::Test {
    std::string dir, log, tmp;

    void SetUp() override
    {
        const char *base = std::getenv("KOB_TEST_TMP");
        fs::path root = base ? base : fs::temp_directory_path();
        dir = (root / ("efswin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                  .string();
        // The folder name depends on the test alone and so repeats in each run; old archives and
        // logs must go first.
        fs::remove_all(dir);
        tmp = dir + "\\tmp";
        fs::create_directories(tmp);
        log = dir + "\\calls.log";
        put_env("KOB_STANDIN_LOG", log);
        put_env("TMP", tmp);
        put_env("KOB_STANDIN_FAIL", "");
        put_env("KOB_STANDIN_CHECK9", "");
        // Drops version overrides that a test stopped halfway by an ASSERT could have left behind.
        for (const char *v : {"Unlha", "Tar", "UnZip", "Cab"})
            put_env(std::string("KOB_STANDIN_VERSION_") + v, "");
        // Comes last because efs_init loads the libraries under the environment set above.
        install("");
    }
    void TearDown() override
    {
        // fs::remove below throws when a file is still in use, so the libraries have to be let go
        // first.
        efs_release();
        // The pointer is global; a test that stopped early would otherwise hand its window to the
        // next one.
        efs_main_window = nullptr;
        for (const char *d : dll_names)
            fs::remove(program_folder() + "\\" + d);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Copies the stand-ins (lha from the variant folder sub) next to the
    // program and starts the extended file system.
    void install(const std::string &lha_variant)
    {
        // Windows does not let the file of a loaded library be overwritten, so CopyFileA below
        // would fail without this release.
        efs_release();
        for (const char *d : dll_names) {
            // Only unlha32.dll has variants: for "nofindnext" it comes from that subfolder, while
            // the other three still come from KOB_STANDIN_DIR itself.
            std::string from = std::string(KOB_STANDIN_DIR) + "\\" +
                               (lha_variant.size() && !std::strcmp(d, "unlha32.dll") ? lha_variant + "\\" : "") + d;
            // A failed copy leaves install only, before efs_init. Called from SetUp, gtest then
            // skips the test body; called from a test, the body goes on.
            ASSERT_TRUE(CopyFileA(from.c_str(), (program_folder() + "\\" + d).c_str(), FALSE)) << from;
        }
        // Forgets the calls of the previous round, so the log starts with those efs_init causes.
        fs::remove(log);
        efs_init();
    }
    std::string p(const std::string &name) const { return dir + "\\" + name; }
    // Each line is one member: its name, a tab, its content. Binary mode keeps "\n" a single byte,
    // which the sizes in the expected command lines depend on.
    void archive(const std::string &name, const std::string &lines) const
    {
        std::ofstream(p(name), std::ios::binary) << "STANDIN\n" << lines;
    }
    // The logged calls with the given start, in order.
    std::vector<std::string> calls(const std::string &start) const
    {
        // A plain prefix test: a line shorter than start does not match, and the order of the log
        // is kept.
        std::vector<std::string> out;
        std::istringstream in(slurp(log));
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, start.size(), start) == 0)
                out.push_back(line);
        return out;
    }
    // A failed open yields a marker text, which a comparison can tell from an empty member. The
    // loop ends on a negative count as it does on 0.
    static std::string read_all(const std::string &name)
    {
        int fd = efs_open(name.c_str(), EFS_O_RDONLY, 0);
        if (fd < 0)
            return "<open failed>";
        std::string s;
        char buf[4096];
        for (long n; (n = efs_read(fd, buf, sizeof buf)) > 0;)
            s.append(buf, (size_t)n);
        efs_close(fd);
        return s;
    }
    // Returns the result of the close, because a changed member goes back into its archive only
    // then; a library that fails shows up here as -1.
    static int write_all(const std::string &name, const std::string &text)
    {
        int fd = efs_open(name.c_str(), EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0644);
        if (fd < 0)
            return -1;
        efs_write(fd, text.data(), (long)text.size());
        return efs_close(fd);
    }
};

TEST_F(Adapters, LoadAndVersionTexts)
{
    // tar32.dll is listed twice, once for tar archives and once for single compressed files.
    EXPECT_EQ(std::string(efs_info_text()),
              "            unlha32.dll : 1.0 (.lzh/.exe)\r\n"
              "            tar32.dll : 2.31 (.tar/.taZ/.tgz/.tar.gz/.tar.Z/.tar.bz2)\r\n"
              "            tar32.dll : 2.31 (.gz/.Z/.bz2)\r\n"
              "            unzip32.dll : 6.0 (.zip/.exe)\r\n"
              "            cab32.dll : 1.0 (.cab/.exe)");
    // Most pairs bracket a minimum: tar32 is refused at 22 and taken at 23, unzip32 at 539 and
    // 540, cab32 at 83 and 84. For unlha32 a minimum is not enough: 89 is taken, but both 88 and
    // the higher 91 are refused.
    struct Case {
        const char *lib, *version, *text;
        int loaded;
    } cases[] = {
        {"Unlha", "88", "unlha32", 0}, {"Unlha", "91", "unlha32", 0}, {"Unlha", "89", "unlha32", 1},
        {"Tar", "22", "tar32", 0},     {"Tar", "23", "tar32", 1},     {"UnZip", "539", "unzip32", 0},
        {"UnZip", "540", "unzip32", 1}, {"Cab", "83", "cab32", 0},    {"Cab", "84", "cab32", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lib) + " " + c.version);
        put_env(std::string("KOB_STANDIN_VERSION_") + c.lib, c.version);
        // The version is judged while loading, so each override needs a fresh install to take
        // effect.
        install("");
        EXPECT_EQ(std::string(efs_info_text()).find(c.text) != std::string::npos, c.loaded == 1);
        put_env(std::string("KOB_STANDIN_VERSION_") + c.lib, "");
    }
    // A missing function: the library is released and its names are plain.
    install("nofindnext");
    EXPECT_EQ(std::string(efs_info_text()).find("unlha32"), std::string::npos);
    archive("a.lzh", "x.c\tint x;\n");
    // The archive does exist; the name is plain only because no library is there to serve it.
    EXPECT_EQ(efs_is_path(p("a.lzh:x.c").c_str(), ':'), 0);
    // One unusable library does not take the others down with it.
    EXPECT_NE(std::string(efs_info_text()).find("tar32"), std::string::npos);
}

TEST_F(Adapters, ExtractionCommandLines)
{
    archive("a.lzh", "doc/my file.txt\tspaced\nx.c\tint x;\n");
    archive("a.tgz", "x.c\tint x;\n");
    archive("n.txt.gz", "n.txt\tnotes\n");
    archive("a.zip", "x.c\tint x;\n");
    archive("a.cab", "doc/x.c\tcab text\n");
    EXPECT_EQ(read_all(p("a.lzh:doc/my file.txt")), "spaced\n");
    EXPECT_EQ(read_all(p("a.tgz:x.c")), "int x;\n");
    // A .gz holds a single file, so the member name is not compared: "whatever" still reads n.txt.
    EXPECT_EQ(read_all(p("n.txt.gz:whatever")), "notes\n");
    EXPECT_EQ(read_all(p("a.zip:x.c")), "int x;\n");
    EXPECT_EQ(read_all(p("a.cab:doc/x.c")), "cab text\n");
    // The first number tells whether a window was passed, the second is the member's size plus
    // one: "spaced\n" has 7 bytes, which gives 8. The quotes keep the blank in the member's name
    // from splitting it.
    EXPECT_EQ(calls("UnlhaExtractMem"),
              std::vector<std::string>{"UnlhaExtractMem 0 8 -d1 -gm -n -gp0 \"" + p("a.lzh") + "\" \"doc/my file.txt\""});
    // The blank after the name matters: without it, longer function names that begin with Tar
    // would be picked up as well.
    std::vector<std::string> tar = calls("Tar ");
    ASSERT_EQ(tar.size(), 2u);
    EXPECT_EQ(tar[0], "Tar 0 1007 --display-dialog=0 -pxvf \"" + p("a.tgz") + "\" \"x.c\"");
    // gz: the library writes the temporary file itself.
    std::string gz = "Tar 0 0 --display-dialog=0 -xvfG \"" + p("n.txt.gz") + "\" \"";
    // The name of the temporary file differs from call to call, so the fixed start and the "ef" in
    // tmp are checked separately.
    EXPECT_EQ(tar[1].compare(0, gz.size(), gz), 0) << tar[1];
    EXPECT_NE(tar[1].find("\\tmp\\ef"), std::string::npos) << tar[1];
    EXPECT_EQ(calls("UnZipExtractMem"),
              std::vector<std::string>{"UnZipExtractMem 0 8 -p --i \"" + p("a.zip") + "\" \"x.c\""});
    std::vector<std::string> cab = calls("Cab ");
    ASSERT_EQ(cab.size(), 1u);
    std::string want = "Cab 0 0 -x -ji \"" + p("a.cab") + "\" \"" + tmp + "\\ef";
    EXPECT_EQ(cab[0].compare(0, want.size(), want), 0) << cab[0];
    // cab32 is given a folder, not a file: the target ends in a backslash just before its closing
    // quote, and the member's name follows.
    EXPECT_NE(cab[0].find("\\\" \"doc/x.c\""), std::string::npos) << cab[0];
    // The listing: check, open, find.
    EXPECT_EQ(calls("UnlhaOpenArchive"), std::vector<std::string>{"UnlhaOpenArchive 0 1 " + p("a.lzh")});
    EXPECT_EQ(calls("UnlhaFindFirst"), std::vector<std::string>{"UnlhaFindFirst *.*"});
    // Nothing stays in the temporary folder: no file, no cab folder.
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(Adapters, BigMembersAllowTheDialogsWithAWindow)
{
    archive("a.lzh", "big\t@131072\nsmall\t@131071\n");
    archive("a.zip", "big\t@131072\n");
    archive("a.cab", "big\t@131072\n");
    // Any address that is not null serves as the window here; the log shows it as 1.
    static int fake_window;
    efs_main_window = &fake_window;
    EXPECT_EQ(read_all(p("a.lzh:big")).size(), 131072u);
    EXPECT_EQ(read_all(p("a.lzh:small")).size(), 131071u);
    EXPECT_EQ(read_all(p("a.zip:big")).size(), 131072u);
    EXPECT_EQ(read_all(p("a.cab:big")).size(), 131072u);
    std::vector<std::string> lha = calls("UnlhaExtractMem");
    ASSERT_EQ(lha.size(), 2u);
    // For the big member "-n -gp0" is left out, and the two blanks mark where it stood. The small
    // one keeps both switches although a window is set.
    EXPECT_EQ(lha[0], "UnlhaExtractMem 1 131073 -d1 -gm  \"" + p("a.lzh") + "\" \"big\"");
    EXPECT_EQ(lha[1], "UnlhaExtractMem 1 131072 -d1 -gm -n -gp0 \"" + p("a.lzh") + "\" \"small\"");
    EXPECT_EQ(calls("UnZipExtractMem"),
              std::vector<std::string>{"UnZipExtractMem 1 131073 -p  \"" + p("a.zip") + "\" \"big\""});
    std::vector<std::string> cab = calls("Cab ");
    ASSERT_EQ(cab.size(), 1u);
    EXPECT_EQ(cab[0].compare(0, 13, "Cab 1 0 -x -j"), 0) << cab[0];
    // The 13 characters compared above end in "-j". A quiet call goes on with "i" to make "-ji",
    // so a blank at index 13 shows that the "i" is gone.
    EXPECT_EQ(cab[0][13], ' ') << cab[0];
    // Without a window every member is extracted quietly.
    efs_main_window = nullptr;
    // Starts a new log, so that only the next extraction is compared.
    fs::remove(log);
    read_all(p("a.lzh:big"));
    EXPECT_EQ(calls("UnlhaExtractMem"),
              std::vector<std::string>{"UnlhaExtractMem 0 131073 -d1 -gm -n -gp0 \"" + p("a.lzh") + "\" \"big\""});
}

TEST_F(Adapters, WriteBackGoesThroughACopy)
{
    archive("a.lzh", "x.c\tint x;\n");
    ASSERT_EQ(write_all(p("a.lzh:x.c"), "int y;\n"), 0);
    std::vector<std::string> c = calls("UnlhaCompressMem");
    ASSERT_EQ(c.size(), 1u);
    // The library works on a file beginning with "ef" in the archive's own folder, never on a.lzh
    // directly. The 7 is the exact length of "int y;\n", without the extra byte that extraction
    // asks for.
    std::string want = "UnlhaCompressMem 0 7 -d1 -gm -n -gp0 \"" + dir + "\\ef";
    EXPECT_EQ(c[0].compare(0, want.size(), want), 0) << c[0];
    EXPECT_NE(c[0].find(".lzh\" \"x.c\""), std::string::npos) << c[0];
    EXPECT_EQ(slurp(p("a.lzh")), "STANDIN\nx.c\tint y;\n");
    EXPECT_EQ(read_all(p("a.lzh:x.c")), "int y;\n");
    // A member of a new archive makes the archive.
    ASSERT_EQ(write_all(p("new.lzh:x.txt"), "fresh\n"), 0);
    EXPECT_EQ(slurp(p("new.lzh")), "STANDIN\nx.txt\tfresh\n");
    // Removing a member: the command entry on a copy.
    archive("b.lzh", "x.c\tint x;\nkeep\tk\n");
    EXPECT_EQ(efs_remove(p("b.lzh:x.c").c_str()), 0);
    // The expected start already contains the folder and "ef", so a delete run on b.lzh itself
    // would not be counted.
    std::vector<std::string> d = calls("Unlha 0 0 d -d1 -n -gp0 -gm \"" + dir + "\\ef");
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(slurp(p("b.lzh")), "STANDIN\nkeep\tk\n");
    // gz: the command entry compresses into a copy.
    archive("n.txt.gz", "n.txt\told\n");
    ASSERT_EQ(write_all(p("n.txt.gz:n.txt"), "new\n"), 0);
    EXPECT_EQ(calls("Tar 0 0 --display-dialog=0 -cvfGz \"" + dir + "\\ef").size(), 1u);
    EXPECT_EQ(read_all(p("n.txt.gz:n.txt")), "new\n");
    // A failing library leaves the archive as it was, and no copy behind.
    std::string before = slurp(p("a.lzh"));
    put_env("KOB_STANDIN_FAIL", "UnlhaCompressMem");
    EXPECT_EQ(write_all(p("a.lzh:x.c"), "lost\n"), -1);
    EXPECT_EQ(slurp(p("a.lzh")), before);
    // The mode 9 check above 0x8000 makes the archive read-only.
    put_env("KOB_STANDIN_FAIL", "");
    // 32769 is 0x8001, the first value above that limit.
    put_env("KOB_STANDIN_CHECK9", "32769");
    // The refusal comes at the open, before any text could be written and lost at the close.
    EXPECT_EQ(efs_open(p("a.lzh:x.c").c_str(), EFS_O_WRONLY | EFS_O_TRUNC, 0), -1);
    EXPECT_EQ(efs_is_readonly(p("a.lzh:x.c").c_str()), 1);
    // Looks over the whole folder at the end, so it covers the successful writes, the removal and
    // the failed write together.
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        EXPECT_NE(n.compare(0, 2, "ef"), 0) << n;
    }
}

// Streams and the path module reach members through the libraries as they
// reach plain files: read a line at a time, written back when the stream
// closes; a member exists, a missing one does not.
TEST_F(Adapters, StreamsAndExistenceReachMembers)
{
    archive("a.lzh", "x.c\tint x;\n");
    archive("a.zip", "doc/e.txt\tf.c:2: bad\n");
    FILE *f = efs_fopen(p("a.zip:doc/e.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "f.c:2: bad\n");
    // The member has one line only, so the second read must find the end.
    EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(efs_fclose(f), 0);
    EXPECT_EQ(path_exists(p("a.zip:doc/e.txt").c_str()), 1);
    EXPECT_EQ(path_exists(p("a.zip:none.txt").c_str()), 0);
    EXPECT_EQ(efs_fopen(p("a.zip:none.txt").c_str(), "r"), nullptr);
    FILE *w = efs_fopen(p("a.lzh:x.c").c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("int y;\n", w);
    EXPECT_EQ(efs_fclose(w), 0);
    EXPECT_EQ(slurp(p("a.lzh")), "STANDIN\nx.c\tint y;\n");
    // The library fails the write-back: the close says so, the archive stays.
    put_env("KOB_STANDIN_FAIL", "UnlhaCompressMem");
    w = efs_fopen(p("a.lzh:x.c").c_str(), "w");
    // The open succeeds although the library is set to fail: nothing is sent to it until the
    // stream closes.
    ASSERT_NE(w, nullptr);
    std::fputs("lost\n", w);
    EXPECT_EQ(efs_fclose(w), EOF);
    EXPECT_EQ(slurp(p("a.lzh")), "STANDIN\nx.c\tint y;\n");
}

TEST_F(Adapters, FailedLhaExtractionIsNotRetried)
{
    archive("a.lzh", "x.c\tint x;\n");
    put_env("KOB_STANDIN_FAIL", "UnlhaExtractMem");
    EXPECT_EQ(read_all(p("a.lzh:x.c")), "<open failed>");
    // One logged call means the failure was accepted at once, with no second try.
    EXPECT_EQ(calls("UnlhaExtractMem").size(), 1u);
    // The failed extraction counts as a break. The first check reports it and clears it, so the
    // second returns 0.
    EXPECT_EQ(efs_break_check(), 1);
    EXPECT_EQ(efs_break_check(), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
}

} // namespace
#endif
