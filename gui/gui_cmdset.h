// The text of a command set's load command, made ready to run: a backslash
// followed by a letter becomes that letter's control character (its
// upper-case code minus 64, so "\M" is CR), a backslash followed by anything
// else becomes that character. A backslash at the very end stays.
#pragma once

#include <cstddef>

// Expands in into out (size bytes, always terminated; the text is cut where
// it does not fit). Returns the length written.
size_t gui_cmdset_expand(const char *in, char *out, size_t size);
