// File and buffer ex commands: editing, writing, the argument list, quitting.
#pragma once

#include "core/records.h"

// Edits a file in the current window; name null means a new unnamed buffer;
// command is a "+cmd" to run afterwards; line positions the cursor. 1 on success.
int edit_file(const char *name, const char *short_name, const char *command, int hide,
              LineNumber line);
