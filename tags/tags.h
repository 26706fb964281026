// Tags: jumping to tags and the tag stack.
#pragma once

#include <cstdint>

// pending: set by CTRL-W ]: the next tag jump splits the window first.
extern int32_t tag_split_window;
