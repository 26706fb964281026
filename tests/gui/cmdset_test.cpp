// The expansion of a command set's load text.
#include <gtest/gtest.h>

#include <string>

#include "gui/gui_cmdset.h"

TEST(CommandSet, BackslashRule)
{
    struct {
        const char *in, *want;
    } cases[] = {
        {"\\Mi\\[", "\ri["},
        {"\\m\\j\\I", "\r\n\t"},          // lower case letters too
        {"\\1\\\\x\\ ", "1\\x "},          // digits and other characters stand for themselves
        {"\\[", "["},
        {":set ai\\M", ":set ai\r"},
        {"end\\", "end\\"},                // a final backslash stays
        {"", ""},
    };
    for (auto &c : cases) {
        char out[64];
        size_t n = gui_cmdset_expand(c.in, out, sizeof out);
        EXPECT_EQ(std::string(c.want), std::string(out, n)) << c.in;
    }
    // Cut to the buffer, always terminated.
    char small[4];
    EXPECT_EQ(3u, gui_cmdset_expand("\\Mabcdef", small, sizeof small));
    EXPECT_EQ(std::string("\rab"), std::string(small));
}
