// Option table, the set command, listings, writing options for mkexrc and
// start-up defaults.
#pragma once

#include <cstdint>
#include <cstdio>

#include "excmd/option_vars.h"

// Flag bits of an option-table entry.
enum : uint16_t {
    OPT_BOOL = 0x0001,     // boolean (32-bit integer 0/1)
    OPT_NUMBER = 0x0002,   // number (32-bit integer)
    OPT_STRING = 0x0004,   // string (pointer to NUL-terminated text)
    OPT_WAS_SET = 0x0008,  // set by the user since start-up
    OPT_EXPAND = 0x0010,   // environment and '~' expanded; shown with "~" for the home directory
    OPT_LOCAL = 0x0020,    // the value lives in the current buffer or window (local index)
    OPT_UNSAFE = 0x0040,   // names a program or file or reaches the terminal: refused
                           // from modelines and in secure mode
    OPT_TERMINAL = 0x0100, // a terminal capability (t_ name)
    OPT_NO_MODELINE = 0x0200 // changes how the file is read and written: refused from modelines
};

struct OptionDef {
    const char *name;       // full name; null ends the table
    const char *short_name; // abbreviation or null
    uint16_t flags;         // OPT_* bits
    void *var;              // global variable, or null: accepted and ignored
    int32_t local;          // OPT_LOCAL: index for get_varp
};

// Start-up defaults that depend on the environment and the screen.
void opt_init();
// The set command on its argument text (changed in place); 1 when no
// argument gave an error. Each error is shown as "message: argument".
int opt_set(char *arguments);
// Index of an option by full name, then short name (exact); -1 when unknown.
int opt_find(const char *name);
// The table entry of index (from opt_find); null when out of range.
OptionDef *opt_entry(int index);
// Stores a copy of text as the value of string option index, without side
// effects and without marking it as set by the user (start-up defaults).
// 0 when memory is short (after the message) or index is no string option.
int opt_set_string(int index, const char *text);
// Marks an option as set by the user (options given on the command line).
void opt_mark_set(const char *name);
// Address of the value of o: its global, or the field of current_window or
// current_buffer for local options ("get_varp ERROR" for an unknown index).
void *get_varp(const OptionDef *o);
// Listing: 0 options set by the user, 1 all non-terminal options, 2 the
// terminal options. Ends with the hit-return prompt.
void opt_show_list(int kind);
// One option in listing form on the message line.
void opt_show_one(const OptionDef *o);
// Writes the options set by the user as set commands, each line ended by
// CR LF, in the system encoding; reading the file back gives the same values.
// 0 on a write error.
int opt_write_all(FILE *file);
// Expands a string option with OPT_EXPAND that begins with '$' or '~' (for
// backupdir and directory also after a leading '>'); free_old frees an owned
// old value.
void opt_expand_value(int index, int free_old);
// Empties all t_ options, freeing owned values and clearing their
// set-by-user flags (before the terminal layer loads a description).
void opt_clear_terminal();
// Completion context of the set command's argument text up to the cursor:
// 4 option names, 5 boolean names after "no"/"inv", 2 file names, 3
// directories, 0 nothing; *start receives where the completed word begins.
int opt_set_context(const char *text, const char **start);
// Option names matching word (a prefix with '*' and '?' wild cards); a new
// owned list of owned strings in *list, the count returned (0: *list null).
// booleans_only for context 5. "all" and "termcap" are offered too.
int opt_expand_names(const char *word, int booleans_only, char ***list);

