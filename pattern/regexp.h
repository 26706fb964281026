// Regular expressions: compiler, backtracking matcher and substitute part.
//
// Patterns are compiled into a byte program (the magic byte 0x9C, then
// nodes of an opcode, a 16-bit next offset and an operand) and run by an
// interpreter that keeps its choice points on a heap stack. Two-byte
// characters of the internal code are single characters everywhere.
// Shared with grep and launcher: errors and the interrupt poll go through
// pattern/pattern_env.h.
#pragma once

#include <cstdint>

const int RE_SUBEXP = 10;

struct RegProgram {
    const char *start[RE_SUBEXP]; // whole match (0) and groups 1-9; null = unset
    const char *end[RE_SUBEXP];
    int first_char;               // byte every match begins with, or 0
    int anchored;                 // the pattern begins with '^'
    const char *required_text;    // literal every match contains (into program), or null
    int required_len;
    int has_first_set;            // every match begins with a byte of first_set
    uint8_t first_set[256];       // candidate first bytes (letters in both cases)
    int32_t size;                 // bytes of program
    unsigned char *program;       // follows the record in the same allocation
};

// Switches read by re_compile (re_magic) and re_exec (the case rules).
extern int re_magic;          // '.', '[', '*', '~' are special without '\'
extern int re_ignore_case;    // letters match in either case
extern int re_loose_japanese; // width, case and kana differences are ignored
// Set by re_exec when the match stopped without an answer (the result is
// 0): the interrupt poll asked to stop, or the pattern took too many steps
// from one position ("Pattern too complex" was reported). Loops over many
// subjects stop on it.
extern int re_interrupted;

// Compiles pattern; null after reporting the error. Free with re_free.
RegProgram *re_compile(const char *pattern);
void re_free(RegProgram *prog);
// 1 when prog matches somewhere in subject; start/end are filled. With
// at_line_start the subject begins a line ('^', look-behind of word starts);
// otherwise nothing before it is seen.
int re_exec(RegProgram *prog, const char *subject, int at_line_start);
// Like re_exec on line + col, where line is the whole line: '^' matches only
// at the line start and word boundaries see the characters before col.
// col must be at the first byte of a character.
int re_exec_at(RegProgram *prog, const char *line, int col);
// The longest literal of the single top-level branch's main chain, which
// every match contains at a character start while re_ignore_case and
// re_loose_japanese are off (the first node included, unlike required_text);
// null when there is none. Points into prog; *len gets its length.
const char *re_literal(const RegProgram *prog, int *len);
// Expands the replacement source for the last match of prog. copy 0 answers
// the size needed (with the NUL); copy 1 writes dest (that size) and answers
// the same size, and keeps the text as re_previous_result. 0 on error.
int re_substitute(RegProgram *prog, const char *source, char *dest, int copy, int magic);
// Replaces '~' (magic) or "\~" (not magic) by the previous substitute string
// and "~!" (magic) by the previous result; the outcome becomes the new
// previous substitute string, which is also returned (owned by this module,
// valid until the next re_tilde). Null when out of memory.
const char *re_tilde(const char *source, int magic);
// The remembered result of the last substitute (owned), or null.
const char *re_previous_result();
// Drops both remembered texts (tests, exit).
void re_forget_previous();
