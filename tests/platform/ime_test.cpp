// Input-method control: the interface each operation takes in each mode, the
// keys that toggle the input method, and taking over / giving back on the
// target at hand (no input method on a POSIX terminal; under Windows either
// none or one that is closed once taken over and found as it was afterwards).
#include <gtest/gtest.h>

#include "platform/ime.h"

namespace {

TEST(ImeRoute, WindowUsesManagerConsoleUsesMessages)
{
    struct Case { int window_mode, manager, taken_over, route; };
    const Case cases[] = {
        {'w', 1, 0, IME_ROUTE_MANAGER}, {'w', 1, 1, IME_ROUTE_MANAGER},
        {'w', 0, 1, IME_ROUTE_NONE},    {'1', 1, 0, IME_ROUTE_MANAGER},
        {0, 1, 1, IME_ROUTE_MESSAGE},   {0, 0, 1, IME_ROUTE_MESSAGE},
        {0, 1, 0, IME_ROUTE_NONE},      {0, 0, 0, IME_ROUTE_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ime_route(c.window_mode, c.manager, c.taken_over), c.route)
            << c.window_mode << " " << c.manager << " " << c.taken_over;
}

TEST(ImeKeys, ControlKeysByTheirLetter)
{
    const int NUL_KEY = 0xA0;
    struct Case { int key; const char *fepkey; int toggles; };
    const Case cases[] = {
        {0x1C, "\\@", 1},     // CTRL-\ is '\'
        {NUL_KEY, "\\@", 1},  // the typed NUL is '@'
        {0, "\\@", 1},
        {0x0F, "\\@", 0},     // CTRL-O not listed
        {27, "[", 0},         // ESC never toggles
        {' ', "`", 1},        // space is '`'
        {'a', "!", 0},        // printable keys never toggle
        {0x1C, "", 0},
        {0x1C, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ime_key_toggles(c.key, NUL_KEY, c.fepkey), c.toggles) << c.key;
    EXPECT_EQ(ime_key_letter(0x1C, NUL_KEY), '\\');
    EXPECT_EQ(ime_key_letter('x', NUL_KEY), 0);
}

TEST(ImeTakeOver, AnswersTheSameTwiceAndGivesBack)
{
    int first = ime_take_over();
#ifdef KOB_WINDOWS
    ASSERT_TRUE(first == 0 || first == 4);
#else
    ASSERT_EQ(first, 0); // a terminal's input method is not the editor's
#endif
    EXPECT_EQ(ime_take_over(), first);
    if (first == 4) {
        EXPECT_EQ(ime_is_open(), 0); // taking over closes it
    } else {
        // Without an input method every operation does nothing.
        ime_open();
        EXPECT_EQ(ime_is_open(), 0);
        ime_toggle();
        EXPECT_EQ(ime_is_open(), 0);
        ime_place_window(nullptr);
        ime_set_font(nullptr, nullptr);
    }
    ime_release();
    ime_release(); // a second release does nothing
}

} // namespace
