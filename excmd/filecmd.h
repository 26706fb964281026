// File and buffer ex commands: editing, writing, the argument list, quitting.
#pragma once

#include "core/records.h"

// Edits a file in the current window; name null means a new unnamed buffer;
// command is a "+cmd" to run afterwards; line positions the cursor. 1 on success.
int edit_file(const char *name, const char *short_name, const char *command, int hide,
              LineNumber line);
// pending: edits a file for tags, the error list and marks: 0 same file
// (cursor moved to line), -1 other file edited, 1 edit failed, 2 refused
// because of changes. set_mark sets the previous-context mark first.
int edit_file_at(const char *name, const char *short_name, int set_mark, LineNumber line);
