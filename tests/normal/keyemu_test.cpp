// Cursor-key emulation for terminals other than "ntconsole": CTRL-Q or
// CTRL-] and a letter give a cursor key; anything else is dropped.
#include <gtest/gtest.h>

#include "display/term.h"
#include "normal/typeahead.h"
#include "platform/platform.h"

namespace {

// Runs the emulation on first with the keys after it queued.
int emulate(int first, const char *queued, int *second)
{
    stuff_text(queued);
    *second = 0;
    return console_key_emulation(first, second);
}

} // namespace

TEST(KeyEmulation, OtherTerminals)
{
    int saved = is_ntconsole;
    is_ntconsole = 0;
    struct { int first; const char *queued; int want; } cases[] = {
        {0x11, "k", 0x100 | KEY_CODE_UP},
        {0x11, "j", 0x100 | KEY_CODE_DOWN},
        {0x1D, "h", 0x100 | KEY_CODE_LEFT},
        {0x11, "l", 0x100 | KEY_CODE_RIGHT},
        {0x11, "K", 0x100 | KEY_CODE_S_UP},
        {0x11, "\x02", 0x100 | KEY_CODE_S_UP},
        {0x11, "\x06", 0x100 | KEY_CODE_S_DOWN},
        {0x11, "b", 0x100 | KEY_CODE_S_LEFT},
        {0x11, "w", 0x100 | KEY_CODE_S_RIGHT},
        {'a', "", 'a'},                        // other keys pass
    };
    for (auto &c : cases) {
        int second;
        EXPECT_EQ(emulate(c.first, c.queued, &second), c.want) << c.queued;
        EXPECT_TRUE(stuff_is_empty()) << c.queued;
    }
    // (An unknown key after CTRL-Q rings the bell, which empties the queued
    // keys, so that path needs typed keys and is not covered here.)
    int second;
    is_ntconsole = 1;
    EXPECT_EQ(emulate(0x11, "j", &second), 0x11);   // "ntconsole" has real keys
    EXPECT_EQ(ta_get_key(), 'j');
    is_ntconsole = saved;
}
