// Editing primitives: the small changes commands make at the cursor (opening
// lines, inserting and replacing characters, deleting bytes and lines,
// indents), the measures and scanners many modules share (screen rows of a
// line, blanks, digits), the changed state of a buffer, and the file-name
// helpers (environment and home-directory expansion, the name at the cursor).
//
// Every change works on current_buffer at current_window's cursor, saves
// nothing for undo itself unless told so (callers save first, storage/undo.h),
// marks the buffer changed and raises pending_redraw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

// Indent flags of insert mode, read and set when a line is opened or a
// character replaced (here) and by insert mode (normal/insert.cpp).
extern int32_t indent_from_ai;     // the line's indent came from autoindent
extern int32_t si_indent_added;    // smart indent added a level (line ended in '{')
extern int32_t si_can_back;        // a '}' or '#' typed first may still change the indent
extern int32_t indent_to_restore;  // indent kept by "^" CTRL-D or '#' for the next line
extern int32_t replace_filler;     // a double-byte character was replaced by one byte and a filler space

// Opens an empty line below (direction 1) or above (-1) the cursor line, with
// autoindent/smartindent; in Insert/Replace mode the text from the cursor on
// moves to the new line (without its leading blanks when skip_blanks and
// autoindent). The cursor goes to the new line behind its indent. With redraw
// the screen is brought up to date later (kind 30). 1 on success, 0 on failure.
int open_new_line(int direction, int redraw, int skip_blanks);

// Inserts (Replace mode: overwrites, keeping screen columns with jreplace)
// the character c at the cursor; `second` is its second byte when c is a lead
// byte. The cursor moves behind it; with revins it stays, except in Replace
// mode, where it steps back onto the character before (at column 0 a filler
// space is put in front instead). With showmatch a typed ), ] or } shows its
// match for half a second.
void cursor_insert_char(int c, int second);

// Inserts s at the cursor (also in Replace mode); the cursor moves behind it.
void cursor_insert_text(const char *s);

// Longest line the primitives make: text that would grow a line beyond it is
// refused with "Out of memory!" and edit_line_refused is set (callers that
// repeat an insertion stop on it; they clear it before starting).
enum { EDIT_LINE_MAX = 1 << 28 };
extern int edit_line_refused;
// 1 when a line of len bytes may be made; else reports as above and 0.
int edit_length_ok(size_t len);

// Deletes the byte under the cursor; 0 when the cursor is at or beyond the
// end of the line. With fix_cursor a cursor left past the end moves back onto
// the last character (its first byte when double-byte).
int cursor_delete_byte(int fix_cursor);

// Deletes count lines from the cursor line, clamped to the lines that exist.
// save_undo saves them for undo first (nothing happens when that fails).
// The cursor ends on the line that followed (or the last line), column 0.
void delete_lines(long count, int redraw, int save_undo);

// Display width of the leading blanks of the cursor line / of `text`
// (a TAB counts to the next multiple of current_buffer's tabstop).
int indent_get();
int indent_of_text(const char *text);
// Gives the cursor line an indent of `width` columns (TABs unless expandtab,
// then spaces) in front of its text; replace_existing removes the old leading
// blanks first. The cursor goes behind the new indent.
void indent_set(int width, int replace_existing);

// Screen rows line `line` takes in window w (1 without wrap or when empty;
// at most the window's height). Cheap: one pass over the line.
int line_screen_rows(Window *w, LineNumber line);
// Sum of line_screen_rows for from..to.
long lines_screen_rows(Window *w, LineNumber from, LineNumber to);
// The same for current_window.
long cur_lines_screen_rows(LineNumber from, LineNumber to);

// Byte at p of current_buffer, 0 beyond the end of the line.
int char_at(const Position *p);
// True when only blanks precede the cursor in its line.
int cursor_in_indent();

// Past spaces, TABs and full-width spaces.
void skip_blanks(char **p);
void skip_blanks(const char **p);
// To the next space, TAB, full-width space or the end.
void skip_to_blank(char **p);
void skip_to_blank(const char **p);
// The decimal number at *p (optional '-'), leaving *p on its last digit
// (unchanged when there is no digit). Saturates at the 32-bit limits.
long get_digits(char **p);
long get_digits(const char **p);
// "" for 1, else "s".
const char *plural_suffix(long n);

// Marks current_buffer changed (read-only warning before the first change).
void buffer_changed();
// Marks b unchanged.
void buffer_unchanged(Buffer *b);
// Status redraw for every window showing b with a status line; then
// pending_redraw at least kind 40 when any did.
void status_redraw_for(Buffer *b);

// Name of an existing file at or after the cursor (environment expanded,
// searched along option `path` unless absolute), as a new alloc_memory
// string the caller frees; null when none. No message.
char *file_name_at_cursor();

// "$NAME..." or "~/..." with the variable's value in front of the rest, into
// dst (size bytes, always terminated); otherwise src copied (cut to fit).
void env_expand(const char *src, char *dst, int size);
// Each blank-separated word of src that starts with $HOME followed by a path
// separator, a blank or the end gets "~" in its place; into dst (size bytes).
void home_abbreviate(const char *src, char *dst, int size);
// 1 when a and b name the same file: both with their environment variables
// expanded, in the system code and made absolute, are the same name; 0
// otherwise (also when either cannot be made absolute).
int same_file(const char *a, const char *b);
// Part of name after the last path separator (path_is_separator; double-byte
// characters whole).
char *path_tail(const char *name);
