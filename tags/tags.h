// Tags: jumping to tags and the tag stack.
#pragma once

#include <cstdint>

// pending: set by CTRL-W ]: the next tag jump splits the window first.
extern int32_t tag_split_window;
// pending: tag jump (kind 0 with a name), jump again (kind 0, empty name) or
// return through the tag stack (kind non-zero), count times.
int tag_command(const char *name, int kind, long count);
// pending: the ":tags" listing.
void tag_list();
