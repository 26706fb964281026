// What the launcher needs from its system, built per target
// (launcher/posix, launcher/win32).
#pragma once

#include "launcher/launcher.h"

#include <string>

// The program's own path into *path. 0 when it cannot be found out.
int launch_os_own_path(const char *argv0, std::string *path);
// The whole command line after the program's own name.
std::string launch_os_command_line(int argc, char **argv);
// The encoding letter of rules files and file names ('S', 'E' or 'T').
char launch_os_system_code();
// The name a directory search finds for name (the long form), or null.
// The result is valid until the next call.
const char *launch_os_find(const char *name);
// Whether Shift and Ctrl are held down.
void launch_os_keys(int *shift_held, int *ctrl_held);
// Lets the user choose among table->count (>1) candidates. The index to
// start; -1 when cancelled or nothing could be shown; -8 when the choice
// could not be filled or read, or was empty.
int launch_os_select(LaunchTable *table);
// Starts c with file as its one argument (none when empty), first changing
// to dir unless it is empty; waits when c asks for it. 1 when started.
int launch_os_start(const LaunchCandidate *c, const char *file, const char *dir);
