// Entry of the editor's unit-test programs. A test never owns a terminal:
// standard input and output are taken as plain streams, so a pause sleeps and
// a key wanted where none was queued ends the program with a message instead
// of waiting for a console that no one types into.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "platform/platform.h"
#include "storage/blockfile.h"

int main(int argc, char **argv)
{
    editor_install_hooks();
    bf_init_allocator();  // as the editor starts: release-and-retry, the message line
    platform_check_console();
    not_a_console = 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
