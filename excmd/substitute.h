// Substitute and global: ":s", ":&", ":~", ":g" and ":v".
#pragma once

#include <cstdint>

#include "core/records.h"

// Non-zero while :global executes its commands; a nested :global raises it
// above 1, which stops the outer one after its current line.
extern int32_t global_running;

// which 0: ":s" (argument: /pattern/replacement/ flags count); 1: ":&" (the
// last substitute pattern); 2: ":~" (the last used pattern); both reuse the
// previous replacement and read the argument as flags and count. Changes
// argument in place; *next_command is set when '|' or a newline follows.
void subst_command(LineNumber line1, LineNumber line2, char *argument, char **next_command,
                   int which);
// kind 'g' (lines that match) or 'v' (lines that do not): marks the lines of
// line1..line2, then runs the command line after the pattern ("p" when
// empty) on each marked line.
void global_command(int kind, LineNumber line1, LineNumber line2, char *argument);
