// Running other programs: the shell, filters and ":make".
//
// On POSIX the command runs as `shell -c command` (the interactive shell as
// `shell` alone); in the Windows console as "%s /c %s" through the run-time
// library's system call; in window mode in a console of its own.
#pragma once

// Runs command (system encoding; null starts the interpreter itself).
// is_filter: the command reads and writes files for a filter and is waited
// for. switch_terminal: the terminal is put into cooked mode around the call
// (interactive commands; filters pass 0). Returns the command's result code,
// 0 for success; another result is shown as "%d returned" and the screen is
// marked for a redraw. The title is rebuilt afterwards.
int shell_run(const char *command, int is_filter, int switch_terminal);
// The ":shell" command: "new shell started\n", then the interpreter.
void shell_start_message();
