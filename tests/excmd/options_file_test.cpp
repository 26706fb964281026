// mkexrc output read back with source gives the same option values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../display/screen_fixture.h"
#include "excmd/excmd.h"
#include "excmd/options.h"
#include "buffers/mbyte_editor.h"

extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

namespace {

using screen_fixture::ScreenTest;

void discard(const char *, int) {}
int answer_return(char *buf, int, int)
{
    buf[0] = '\r';
    return 1;
}

struct OptionsFileTest : ScreenTest {
    void SetUp() override
    {
        char *jmask = opt_jmask; // the fixture stores a static text over the table's copy
        ScreenTest::SetUp();
        opt_jmask = jmask;
        msg_stack_mode = 1;
        ta_read_hook = answer_return;
        term_write_hook = discard;
        opt_more = 0;
    }
    void TearDown() override
    {
        msg_stack_mode = 0;
        ta_read_hook = nullptr;
        opt_more = 1;
        ScreenTest::TearDown();
    }
    int set(const std::string &args)
    {
        std::string copy = args;
        return opt_set(copy.data());
    }
};

// mkexrc writes the options set by the user; sourcing the file gives the
// same values, also for backslashes, blanks, bars, quotes and two-byte text
// written in the system encoding.
TEST_F(OptionsFileTest, WrittenOptionsReadBackTheSame)
{
    const char *env = std::getenv("KOB_TEST_TMP");
    std::filesystem::path dir = env ? env : std::filesystem::temp_directory_path().string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = (dir / "options_roundtrip.rc").string();
    set("jmask=SST"); // system encoding UTF-8
    // Ends in a backslash; holds control bytes and a Shift JIS pair whose
    // second byte is a backslash.
    const char *value = "a\\b c|d\"e\x01\x1b\x93\xfa\x96\x7b\x8c\xea\x95\x5c\\";
    OptionDef *para = opt_entry(opt_find("paragraphs"));
    ASSERT_EQ(opt_set_string(opt_find("paragraphs"), value), 1);
    para->flags |= OPT_WAS_SET;
    ASSERT_EQ(set("ts=5 nowrapscan"), 1);
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(opt_write_all(f), 1);
    std::fclose(f);
    ASSERT_EQ(opt_set_string(opt_find("paragraphs"), "changed"), 1);
    buf.tabstop = 8;
    opt_wrapscan = 1;
    ASSERT_EQ(ex_source_file(path.c_str()), 1);
    EXPECT_STREQ(opt_paragraphs, value);
    EXPECT_EQ(buf.tabstop, 5);
    EXPECT_EQ(opt_wrapscan, 0);
    // The file holds UTF-8, not Shift JIS.
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char content[2048] = {0};
    size_t got = std::fread(content, 1, sizeof content - 1, f);
    std::fclose(f);
    std::string text(content, got);
    EXPECT_NE(text.find("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    para->flags &= (uint16_t)~OPT_WAS_SET;
    opt_wrapscan = 1;
    set("jmask=SSS");
    std::remove(path.c_str());
}

} // namespace
