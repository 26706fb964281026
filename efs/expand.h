// File-name expansion: the word splitter with shell-like quoting, home-
// directory prefixes, the glob matcher (Shift JIS characters whole, sets,
// brace alternatives, letter case ignored) and argument-list expansion.
// Shared with grep: nothing here reaches editor state.
#pragma once

#include <cstdint>

#include "platform/expand_os.h"

// While set, names are taken literally: no wild card is recognised.
extern int32_t literal_file_names;

// Brace marker: an unquoted '{' in a pattern word.
const int XARGS_BRACE = 127;

// 1 when the name starts with '$' or '~'; else the 1-based byte position of
// the first '*', '?', '[' or '{'; 0 when none, empty or null, or while
// literal_file_names is set.
int wildcard_position(const char *name);
// Matches name against pattern (an unquoted '{' written as XARGS_BRACE):
// 1 match, 0 no match, -1 bad pattern.
int xargs_match(const char *name, const char *pattern);
// Splits text (changed in place) into words and globs the pattern words.
// *list is replaced by a new null-terminated list that keeps the old entry 0
// (or null) and holds the words from entry 1 on; *count includes entry 0.
// The old list array is freed, its entry 0 moves over.
void xargs_split(char *text, int *count, char ***list);
// The globbed words of text as a null-terminated owned list.
char **xargs_expand(const char *text);
// Every name the pattern stands for. listing_mode is for archive members
// (0 flat, 1 like folders; directory_listing is set for the time of the
// expansion); "*.lzh:*.c" expands the archives, then the members of each.
char **efs_expand_names(const char *name, int listing_mode);
// Frees a null-terminated list and its strings.
void name_vector_free(char **list);

// Expands n names into a new owned list (*out_count names in *out_list,
// null-terminated). no_dir_slash: do not append '/' to directory names.
// keep is reserved for the caller's flags and currently unused. 1 on success.
int expand_file_args(int n, char **names, int *out_count, char ***out_list, int no_dir_slash,
                     int keep);
