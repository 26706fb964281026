// Shell, filter, move and copy commands: "!", "shell", "suspend"/"stop",
// "make", filtering lines through a command, "read !" and "write !", and the
// line moves and copies of "move", "copy" and "t".
#pragma once

#include <cstdint>

#include "core/records.h"

// Text of the previous "!" command (owned here), or null.
extern char *last_bang_command;
// Set while "make" runs its command (the platform layer waits for it).
extern int32_t make_running;

// The "!" command: with addresses the range is filtered through the command,
// otherwise it runs with the terminal released. force is "!!" (the previous
// command in front); a second word beginning with '!' is replaced by the
// previous command. argument is left unchanged.
void bang_command(int addr_count, LineNumber line1, LineNumber line2, int force, char *argument);
// Runs one command (internal code) with the terminal released and waits for
// RETURN afterwards; null runs an interactive shell.
void shell_command(const char *command);
// The "make" command; argument is "makeprg arguments" as the dispatcher made it.
void make_command(char *argument);
// ":suspend" and ":stop" (force: no autowrite).
void suspend_command(int force);
// do_in: lines line1..line2 go to the command's input; do_out: its output is
// read below line2 (replacing the lines when do_in). The lines are kept when
// a replacing command fails. Temporary files are always removed.
void filter_lines(LineNumber line1, LineNumber line2, const char *command, int do_in, int do_out);
// Moves line1..line2 below dest (0: to the top); 1 on success ("Move lines
// into themselves" when dest lies inside the range). The caller redraws.
int move_lines(LineNumber line1, LineNumber line2, LineNumber dest);
// Copies line1..line2 below dest (0: to the top), each original line once
// also when dest lies inside the range; reports the new lines.
void copy_lines(LineNumber line1, LineNumber line2, LineNumber dest);

// Puts name into out (size bytes) as one word for the command interpreter:
// unchanged when it holds only characters the interpreter leaves alone,
// otherwise quoted. 0 when it does not fit or cannot be quoted.
int shell_quote_name(const char *name, char *out, int size);
