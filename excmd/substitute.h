// Substitute and global.
#pragma once

#include <cstdint>

#include "core/records.h"

// pending: non-zero while :global executes its commands (a nested :global
// raises it above 1 to stop the outer one).
extern int32_t global_running;
// pending: which 0 substitute, 1 "&" (last substitute pattern), 2 "~" (last
// used pattern); *next_command is set when a '|' follows the flags.
void subst_command(LineNumber line1, LineNumber line2, char *argument, char **next_command,
                   int which);
// pending: kind 'g' or 'v'.
void global_command(int kind, LineNumber line1, LineNumber line2, char *argument);
