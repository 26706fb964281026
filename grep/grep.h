// grep: state shared by the program's modules (option parser and driver in
// grep_main.cpp, the per-file search in grep_search.cpp, the engine's hooks in
// grep_env.cpp). Everything is set once by the option parser, then read.
#pragma once

#include "pattern/regexp.h"

#include <cstddef>
#include <cstdint>

// One expression of the AND/OR chain. Index 0 is the first expression, so an
// index of 0 in or_next / and_next means "none".
struct ExpressionNode {
    int or_next;          // alternative chain evaluated when this node fails
    int and_next;         // next condition that must hold as well
    int negate;           // always 0
    RegProgram *program;
};

struct GrepOptions {
    int after_lines;      // after parsing: context after plus the current line
    int before_lines;
    int window_lines;     // lines an expression may match over (>= 1)
    int count_only, ignore_case, files_only, line_numbers, quiet, suppress;
    int invert, words, whole_lines, ignore_japanese_case, join_window;
    char kanji_codes[4];  // file / display / system letters
    int several_files;    // print file names in front of lines
    int using_dirs;       // -R given: open errors are not reported
};

extern GrepOptions grep_opt;
extern ExpressionNode *grep_nodes;
extern int grep_node_count;

// Exit statuses.
enum { GREP_FOUND = 0, GREP_NONE = 1, GREP_TROUBLE = 2 };

// Prints an error text on standard error unless -q was given.
void grep_error(const char *fmt, ...);
// Gives the pattern engine grep's error hook (grep/grep_env.cpp).
void grep_env_install();
// Prints "memory allocation error." (unless -q) and ends with status 2.
[[noreturn]] void grep_out_of_memory();
// malloc / realloc that end the program when memory is exhausted.
// Every allocation of grep's own code: memory, or the program ends with
// "memory allocation error." and status 2 (grep_out_of_memory). The shared
// libraries allocate through alloc_memory, whose report grep_init_allocator
// (called first in main) sends to standard error; a C++ container that
// cannot grow ends the program in main the same way as grep_alloc.
void grep_init_allocator();
void *grep_alloc(size_t size);
void *grep_realloc(void *p, size_t size);

// Allocates the window for the current options; call once after parsing.
void grep_window_init();
// Searches one file (null name: standard input). 1 when a line was selected,
// 0 when none was or the file could not be read.
int grep_search_file(const char *name);

// Reads a whole file's lines in the internal encoding for -f: calls fn for
// each line (NUL-terminated, no line end). 0 when the file cannot be opened.
int grep_read_lines(const char *name, void (*fn)(void *ctx, const char *line, int len), void *ctx);

// Called by the interrupt handler: closes the open file.
void grep_close_current();
