// Translation of the "ntconsole" output protocol into ANSI/xterm sequences,
// as a pure function over byte buffers: the POSIX terminal layer writes the
// result, the tests feed it directly.
//
// Invariants kept by tty_out:
//   1. row/col is the cell the terminal cursor is on; col == cols means a
//      wrap is pending after a character written into the last column (the
//      next character is then preceded by an explicit CR LF).
//   2. No control byte of the text reaches the output: C0 controls other than
//      CR, LF, BEL and BS, DEL, C1 controls and undecodable bytes become one '?'.
//   3. A character the editor means as two cells takes two cells: an UTF-8
//      character the terminal may draw one cell wide (East Asian ambiguous
//      width) is drawn over a blank second cell and followed by an absolute
//      cursor move, so the grid never drifts.
//   4. An incomplete sequence or character at the end of one call is held
//      and completed by the next call.
//   5. LF means CR LF (the protocol's line feed starts the next row at
//      column 0); BS is sent as an absolute move.
#pragma once

#include <cstdint>
#include <string>

enum { TTY_HOLD_MAX = 16 };

struct TtyOut {
    int rows, cols;          // screen size in cells
    int row, col;            // cursor cell, 0-based (invariant 1)
    int top, bottom;         // scroll region, 0-based inclusive
    int attr;                // current console attribute, 0 = normal
    char encoding;           // display encoding letter: 'T', 'E', 'S' or 'J'
    int jis_kanji;           // 'J' only: inside a two-byte (ESC $) run
    int visual_bell;         // BEL flashes the screen instead of ringing
    void (*flash_pause)(std::string &out); // called between flash on and off
    uint8_t hold[TTY_HOLD_MAX];            // invariant 4
    int hold_len;
};

// Starts a translator for a rows x cols screen, cursor at (0, 0), no region.
void tty_out_init(TtyOut *t, int rows, int cols, char encoding);
// Takes a new screen size; the scroll region is reset and the cursor clamped.
void tty_out_resize(TtyOut *t, int rows, int cols);
// Translates n protocol bytes, appending the terminal bytes to out.
void tty_out(TtyOut *t, const uint8_t *bytes, int n, std::string &out);
// Appends the sequences that leave the terminal in its usual state (no
// scroll region, normal attributes, cursor visible) with the cursor kept.
void tty_out_reset(TtyOut *t, std::string &out);
// Appends the reset of the scroll region alone, with the cursor kept.
void tty_out_region_reset(TtyOut *t, std::string &out);
// The ANSI SGR sequence for a console attribute (bg * 16 + fg).
std::string tty_sgr(int attr);
// Cells an UTF-8 character (code point) takes by the editor's intent, and
// whether the terminal may draw it with another width (1 = ambiguous).
int tty_utf8_cells(uint32_t cp, int *ambiguous);
