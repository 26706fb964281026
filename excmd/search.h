// Pattern search in buffers: '/' and '?' with offsets, n and N, ex
// addresses, the remembered search and substitute patterns, compound
// searches, and the scanner that finds where a pattern ends in a command.
// Implemented in excmd/search.cpp; it lives with the ex commands because it
// needs the line tree, windows, marks and options, which the pattern engine
// (shared with grep and launcher) may not reach.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "pattern/regexp.h"

extern char *last_search_pattern;  // owned, null at start
extern char *last_subst_pattern;   // owned
extern char *last_used_pattern;    // alias of one of the two above
extern int32_t last_search_dir;    // '/' or '?'
extern int32_t search_off_line;    // the remembered offset is a line offset
extern int32_t search_off_end;     // it counts from the end of the match ('e')
extern long search_off;            // the offset value
extern int32_t keep_search_state;  // searches on a caller's behalf: nothing remembered
extern int32_t no_jump_mark;       // a successful search leaves the context mark alone
extern int32_t search_cmd_len;     // characters of the command text the last pattern used
extern int32_t bol_pattern;        // the pattern begins with '^'

// One pattern of a compound search ("/a/&&~/b/||/c/").
struct SearchNode {
    int32_t or_next;      // node tried when this one fails; 0 = none
    int32_t and_next;     // node that must also hold; 0 = none
    int32_t negate;       // holds when the pattern does not match
    RegProgram *program;  // owned
    char *text;           // owned
};

// Search flags, reset whenever a new pattern is typed.
extern int32_t search_lines;          // lines one match may look at; 0 = simple search
extern int32_t search_all_files;      // continue through the argument list ('W')
extern int32_t search_join;           // the lines are joined into one text ('J')
extern int32_t search_ignore_case;    // 'i'
extern int32_t search_loose_japanese; // 'j'
extern SearchNode *search_nodes;
extern int32_t search_node_count;

// The '/' and '?' commands (dir_char with text: the pattern, its delimiter,
// flags and offset) and n / N (dir_char 0, empty text, reverse for N).
// 0 not found, 1 found (cursor at the match), 2 found with a line offset.
int search_command(int dir_char, const char *text, int reverse, long count, int echo,
                   int with_messages);
// Finds the count-th match of pattern from *pos in direction +1 / -1 and
// moves *pos there (its last character with to_end). 1 when found.
int search_in_buffer(Position *pos, int direction, const char *pattern, long count, int to_end,
                     int with_messages);
// Chooses the pattern (empty: the last search (which 0), substitute (1) or
// used (2) one), remembers it (store 0 search, 1 substitute, 2 both) and
// sets the engine's switches from the options and search flags. The caller
// owns and frees the program; null after the message.
RegProgram *search_compile(const char *pattern, int store, int which);
// First unescaped delimiter of text outside a character class, or its NUL.
char *pattern_skip(const char *text, int delimiter);
// Parses the pattern at text (up to delimiter) with its "&&" / "||"
// continuations and flag letters into the compound nodes and flags (the
// first pattern is cut at its delimiter in place); the position after the
// last delimiter and the flags, where an offset may follow.
char *search_parse_pattern(char *text, int delimiter);
// Frees the remembered patterns and nodes (exit, tests).
void search_free_all();
