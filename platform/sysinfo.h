// System facts the start-up needs: the locale's encoding, the owner and mode
// of start-up files.
#pragma once

// Encoding letter of the user's locale: 'T' UTF-8, 'E' EUC-JP, 'S' Shift JIS;
// 'T' for anything else (Linux). On Windows always 'S'.
char platform_locale_letter();
// 1 when the file is owned by the user and not writable by group or others
// (always 1 where the system has no such notion); 0 otherwise or when it
// cannot be examined.
int platform_file_is_private(const char *name);
// Writes the folder of the running program (without a trailing separator,
// in the system encoding) into out; 1 on success, 0 when it is unknown or
// does not fit.
int platform_program_folder(char *out, int size);
// The process's command line as the system passed it (Windows: one text
// that the program splits itself); null where the shell has already split
// and expanded the words (Linux).
const char *platform_command_line();
// Writes Shift JIS text to standard output through the console's wide-
// character output when standard output is a console (Windows), after
// flushing stdout so the order is kept. 0 (nothing written) elsewhere: the
// caller writes the bytes itself.
int platform_console_write_sjis(const char *text, int length);
