// Shell, filter, move and copy commands.
#pragma once

#include "core/records.h"

// pending: the ! command (filters the range when addresses were given).
void bang_command(int addr_count, LineNumber line1, LineNumber line2, int force, char *argument);
// pending: runs one command, or an interactive shell when command is null.
void shell_command(const char *command);
// pending: the make command with its prepared command text.
void make_command(char *argument);
// pending: :suspend and :stop (force: no autowrite).
void suspend_command(int force);
// pending: do_in: lines line1..line2 go to the command's input; do_out: its
// output is read below line2 (replacing the lines when do_in).
void filter_lines(LineNumber line1, LineNumber line2, const char *command, int do_in, int do_out);
// pending: moves line1..line2 below dest; 1 on success.
int move_lines(LineNumber line1, LineNumber line2, LineNumber dest);
// pending: copies line1..line2 below dest (0: to the top).
void copy_lines(LineNumber line1, LineNumber line2, LineNumber dest);
