// Track mode glyph sets and the text arithmetic of ruled-line drawing: which
// glyphs a place connects to, which of two candidate places a step takes, and
// the line with a glyph written into it.
//
// Shared library code: nothing here reads editor state. The lines around the
// cursor come in through a TrackText record; the editor's drawing step (with
// undo, the cursor and the options) is normal/track_mode.cpp.
#pragma once

#include <cstdint>

// Connection bits; a glyph's index in its set is the sum of its connections.
enum { TRACK_UP = 1, TRACK_DOWN = 2, TRACK_LEFT = 4, TRACK_RIGHT = 8 };
enum { TRACK_SET_COUNT = 4 };

struct TrackSet {
    const char *name;         // "as", "jp", "bj", "hj"
    int width;                // columns of every glyph
    const char *glyphs[16];   // Shift JIS text of each connection index
};

// The four sets in order: ASCII, thin, bold, bold horizontal / thin vertical.
extern const TrackSet track_sets[TRACK_SET_COUNT];
// The set in use; initially "as".
extern const TrackSet *current_track_set;

// Index of the set called name, or -1.
int track_set_find(const char *name);
// The name of the set after / before name (wrapping around; an unknown name
// counts as "as"); that set becomes current.
const char *track_set_next(const char *name);
const char *track_set_previous(const char *name);

// How the lines around the cursor are read. line(ctx, n) gives the text of
// line n, or null outside the buffer.
struct TrackText {
    const char *(*line)(void *ctx, int32_t n);
    void *ctx;
    int32_t cursor_line;      // the line being drawn in
    int32_t list, tabstop;    // TAB widths (as the window shows them)
    int32_t skip_blanks;      // option ttrack: blanks do not stop the search
};

// Locates display column col in text (double-byte characters 2 columns, a TAB
// by list/tabstop, other bytes by their display cells). kind 1: byte index of
// the character starting exactly at col; 2: of the character at or after col;
// 3: of the character covering col (each -1 when there is none); -2: columns
// the covering character reaches past col (0 beyond the end); -1: columns
// missing before col when col lies beyond the end of the text, else by how
// much col lies inside its character (0 at a character start).
int column_in_text(const char *text, int col, int kind, int list, int tabstop);

// bits with the connections found around columns from .. to-1 of the cursor
// line added: a glyph of the current set on the left that connects right,
// on the right that connects left, above that connects down, below that
// connects up (the blank glyph never connects).
int track_connections(const TrackText *t, int bits, int from, int to);

// The place (display column) a step in direction takes for wanted column c,
// chosen between c and the column one glyph to the left; *bits receives the
// connections found there.
int track_choose_place(const TrackText *t, int c, int direction, int *bits);

// A new malloc'd line: text with the glyph of index `glyph` written over
// columns col .. col+width-1 (padding with spaces where the line is short or
// a double-byte character or TAB is cut), followed by "X" when append_x and
// nothing follows the glyph. *glyph_byte receives the byte index of the
// glyph. Null when memory is short.
char *track_line_with_glyph(const char *text, int col, int glyph, int append_x, int list, int tabstop,
                            int *glyph_byte);
