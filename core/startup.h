// Program entry, start-up order, main loop and the orderly end of the editor.
#pragma once

// Entry of kob: parses the command line, starts up and runs the main loop.
[[noreturn]] void editor_main(int argc, char **argv);
// Fills the hooks of the lower layers with the editor's functions
// (core/hooks.cpp); the first thing editor_main does.
void editor_install_hooks();
// Writes the usage text (after one line for reason 0, 1 or 2) to standard
// error and ends with code 1.
[[noreturn]] void usage_exit(int reason);
// Orderly end: swap files, terminal, title, script-out file, temporary files.
[[noreturn]] void editor_exit(int code);
// Moves to the last screen row and ends; used when a line tree cannot be opened.
[[noreturn]] void editor_exit_storage_failure(int code);
// End after a hang-up, a termination request or the end of input: keeps the
// swap files of changed buffers, restores the terminal, writes `why` to
// standard error and ends with a non-zero code. Called on the editor thread.
[[noreturn]] void editor_exit_hangup(const char *why);
