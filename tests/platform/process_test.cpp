// Running commands through the shell: result codes, redirections as filters
// use them, and the failures a command line can meet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/records.h"
#include "core/startup.h"
#include "excmd/option_vars.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

std::string temp_name(const char *leaf)
{
    const char *dir = std::getenv("KOB_TEST_TMP");
    std::string d = dir && *dir ? dir : ".";
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d + "/" + leaf;
}

std::string slurp(const std::string &name)
{
    std::string s;
    if (FILE *f = std::fopen(name.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

struct ShellFixture : ::testing::Test {
    char *saved_shell = nullptr;
    void SetUp() override
    {
        editor_install_hooks();            // the editor's redraw after a command
        saved_shell = opt_shell;
#if defined(KOB_WINDOWS)
        static char shell[] = "cmd.exe";
#else
        static char shell[] = "/bin/sh";
#endif
        opt_shell = shell;
    }
    void TearDown() override { opt_shell = saved_shell; }
};

} // namespace

TEST_F(ShellFixture, ResultCodesAndRedraw)
{
    pending_redraw = 0;
    EXPECT_EQ(shell_run("exit 0", 1, 0), 0);
    EXPECT_GE(pending_redraw, 10);            // the screen is marked for a redraw
    EXPECT_EQ(shell_run("exit 3", 1, 0), 3);
    EXPECT_EQ(shell_run("exit 255", 1, 0), 255);
}

TEST_F(ShellFixture, FilterThroughFiles)
{
    std::string in = temp_name("shell_in.txt"), out = temp_name("shell_out.txt");
    FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("b\na\n", f);
    std::fclose(f);
#if defined(KOB_WINDOWS)
    // The interpreter's own commands (no sort program under every system).
    std::string cmd = "echo ab>" + out;
    EXPECT_EQ(shell_run(cmd.c_str(), 1, 0), 0);
    EXPECT_EQ(slurp(out), "ab\r\n");
#else
    std::string cmd = "sort <" + in + " >" + out;
    EXPECT_EQ(shell_run(cmd.c_str(), 1, 0), 0);
    EXPECT_EQ(slurp(out), "a\nb\n");
#endif
    std::remove(in.c_str());
    std::remove(out.c_str());
}

#if !defined(KOB_WINDOWS)
TEST_F(ShellFixture, FailuresGiveNonZeroResults)
{
    // A command ended by a signal: 128 + the signal's number.
    EXPECT_EQ(shell_run("kill -TERM $$", 1, 0), 128 + 15);
    // A shell that cannot be started.
    static char missing[] = "/nonexistent/shell";
    opt_shell = missing;
    EXPECT_EQ(shell_run("exit 0", 1, 0), 127);
}
#endif

TEST(PlatformDir, ChangeDirectory)
{
    std::filesystem::path here = std::filesystem::current_path();
    std::string target = temp_name("cd_target");
    std::filesystem::create_directories(target);
    std::filesystem::path want = std::filesystem::canonical(target);
    EXPECT_EQ(platform_change_dir(target.c_str()), 1);
    EXPECT_EQ(std::filesystem::current_path(), want);
    EXPECT_EQ(platform_change_dir("no/such/directory/here"), 0);
    EXPECT_EQ(platform_change_dir(""), 0);
    std::filesystem::current_path(here);
}
