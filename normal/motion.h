// Cursor motions: stepping by characters across lines, lines with the wanted
// column, paging, words with the Japanese word classes, sentences,
// paragraphs and sections, character search, brackets, comments and
// preprocessor conditionals. Every motion works on current_window's cursor in
// current_buffer and never leaves the cursor on the second byte of a
// double-byte character.
#pragma once

#include <cstdint>

#include "core/records.h"

// Position stepping results.
enum { STEP_FAIL = -1, STEP_IN_LINE = 0, STEP_LINE_END = 1 };

extern int32_t big_word; // W, B, E: blank-separated words

// Advance over the character at pos; 1 when pos reaches the end of its line or
// the start of the next line, -1 at the end of the buffer.
int pos_inc(Position *pos);
// pos_inc that never stops on a line's end (except that of an empty line).
int pos_inc_skip_eol(Position *pos);
// Back one character; 1 when pos went to the end of the previous line, -1 at
// the start of the buffer.
int pos_dec(Position *pos);
int pos_dec_skip_eol(Position *pos);
int cursor_inc();
int cursor_dec();
int cursor_one_right();
int cursor_one_left();
void cursor_line_start(int skip_blanks);
// Cursor onto the character at display column vcol of its line.
void cursor_to_vcol(int vcol);
// Cursor line into 1..line_count, column onto a character (0 on an empty line).
void cursor_clamp();
// The same, except that in insert state the column may be just past the last
// character, where typed text goes at the end of the line.
void cursor_clamp_in_state();
int cursor_up(long n);
int cursor_down(long n);
int page_scroll(int dir, long count);

// Word class of the character at p (word motion rules, honouring big_word
// and whichwrap).
int word_class_at(const char *p);
// Word motions: 1 when the buffer edge was reached at once, else 0.
int word_forward(long count, int big, int stop);
int word_backward(long count, int big);
int word_end(long count, int big, int stop);

// f, F, t, T (c != 0) and ; , (c == 0, dir reverses when non-zero).
int char_search(int c, int c2, int dir, int till, long count);
// Matching bracket, comment end or conditional line; c names a bracket for
// [( [{ ]) ]}. Null when none; the result is a static Position.
const Position *find_match(int c);
int sentence_move(int dir, long count);
// what: 0 paragraphs, '{' or '}' sections; both: also stop at '}'.
int paragraph_move(int dir, long count, int what, int both);
// Whether line starts a paragraph or section.
int is_para_start(LineNumber line, int what, int both);

// Display column of col in line (tabs by tabstop, controls 2 cells, a
// double-byte character 2 cells).
int motion_vcol(const char *line, int col);
// Column of the first non-blank of the cursor line.
void cursor_first_nonblank();
