// Command-line editor: one line read on the command row after a leading
// character (':', '/', '?', '!'), with cursor keys, word deletion, a circular
// history browsed by prefix, completion of command, option and file names
// with `wildchar`, listing of matches and literal input.
#pragma once

#include <cstdint>

// Bytes of the caller's buffer; text accepted while typing; completion limit.
enum { CMDLINE_BUFFER = 1024, CMDLINE_TYPED_MAX = 1021, CMDLINE_COMPLETE_MAX = 1020 };

// Completion contexts.
enum {
    CTX_BEEP = -1, CTX_NONE = 0, CTX_COMMAND = 1, CTX_FILE = 2, CTX_DIRECTORY = 3,
    CTX_OPTION = 4, CTX_BOOL_OPTION = 5, CTX_TAG = 6
};

// Reads a command line after first_char into buffer (CMDLINE_BUFFER bytes);
// 1 when ended with RETURN or NL (or an ESC that did not come from the
// keyboard), 0 when abandoned (buffer then holds what was typed).
int cmdline_get(int first_char, char *buffer);
// Redraws the leading character and the text from command_row.
void cmdline_redraw();
// Forgets scrolled message lines, recomputes command_row and redraws the
// command line (after a screen resize in command-line mode).
void cmdline_redraw_all();
// Places the terminal cursor on the editing position.
void cmdline_cursor();

// Completion context of a command line text (up to the cursor) after
// first_char; *start receives where the word being completed begins.
int cmdline_set_context(int first_char, const char *text, const char **start);
// The names matching word in context (command, option and file contexts);
// a new owned list of owned strings in *list, the count returned.
int cmdline_expand_names(int context, const char *word, char ***list);
// The entry of the name list that completion takes: the only match, else the
// only one whose extension is not listed in `suffixes`, else -1.
int cmdline_unique_match(char **list, int count);

// The last ':' line typed (owned, or null), stored when the line ends; moved
// to previous_cmdline (normal/register.h) by the ex dispatcher after it has run.
extern char *pending_cmdline;

// Test hook: when set, file and directory names are expanded by it instead
// of the platform's file-name expansion (same contract as expand_file_args
// for one pattern).
extern int (*cmdline_expand_hook)(const char *pattern, int *count, char ***list);

// Completion helpers shared by the name completions: a shell-style prefix
// pattern ('*' any run, '?' one byte) against s; and appending a copy of name
// to a null-terminated list of *count names (0 when memory is short).
int completion_match(const char *pat, const char *s);
int completion_add(char ***list, int *count, const char *name);
