// Terminal layer: capability strings, builtin descriptions, the termcap
// reader, the parameter formatter, the buffered output channel, the raw key
// input path and the recognition of key-code sequences.
//
// Every capability is a string option (t_el ...) held in term_strings in the
// fixed slot order below; slot 0 mirrors the `term` option (opt_term). A slot
// may be null (absent). Values point into the builtin tables, the termcap
// string area or strings owned by the option table (excmd/options); this
// module never frees a value, opt_clear_terminal does.
#pragma once

#include <cstdint>
#include <cstdio>

struct Window;

// Capability slots (index into term_strings).
enum TermSlot {
    TS_TERM = 0,
    TS_EL, TS_IL, TS_CIL, TS_DL, TS_CDL, TS_CS, TS_ED, TS_CI, TS_CV, TS_CVV,
    TS_TP, TS_TI, TS_TB, TS_SE, TS_SO, TS_MS, TS_CM, TS_SR, TS_CRI, TS_VB,
    TS_KS, TS_KE, TS_TS, TS_TE,
    TS_KU, TS_KD, TS_KL, TS_KR,           // 25-28 cursor keys
    TS_SKU, TS_SKD, TS_SKL, TS_SKR,       // 29-32 shifted cursor keys
    TS_F1, TS_F10 = TS_F1 + 9,            // 33-42
    TS_SF1, TS_SF10 = TS_SF1 + 9,         // 43-52
    TS_HELP, TS_DEL, TS_UNDO, TS_CSC,     // 53-56
    TS_COUNT
};

extern char *term_strings[TS_COUNT];
// Option names of the slots ("term", "t_el", ... "t_csc"), for the option table.
extern const char *const term_slot_names[TS_COUNT];

// Key codes: a recognised key becomes K_SPECIAL and 'A' + (slot - TS_KU);
// as a key value it is 0x100 | that letter.
enum { K_SPECIAL = 0xFF, K_NUL = 0xA0, K_DEL = 127 };
enum {
    KEY_CODE_UP = 'A', KEY_CODE_DOWN = 'B', KEY_CODE_LEFT = 'C', KEY_CODE_RIGHT = 'D',
    KEY_CODE_S_UP = 'E', KEY_CODE_S_DOWN = 'F', KEY_CODE_S_LEFT = 'G', KEY_CODE_S_RIGHT = 'H',
    KEY_CODE_F1 = 'I', KEY_CODE_SF1 = 'S', KEY_CODE_HELP = ']', KEY_CODE_UNDO = '_'
};

enum { OUT_BUFFER_SIZE = 2048, TERMCAP_AREA_SIZE = 1024, TERMCAP_BUFFER_SIZE = 1024 };

// Terminal state.
extern int32_t terminal_started;   // the start sequences were sent
extern int32_t cursor_hidden;      // t_ci was sent and not yet undone
extern int32_t scroll_region_ok;   // a usable t_cs exists
extern int32_t is_ntconsole;       // the terminal is the builtin "ntconsole"
extern int32_t term_raw_mode;      // current input mode: 1 raw, 0 cooked

// Start-up: name, else $TERM, else the builtin default; stores it in `term`
// and loads it with term_set.
void term_init(const char *name);
// Chooses and loads the description for name (builtin or termcap), checks the
// capabilities and applies the size. Called when `term` is set.
void term_set(const char *name);
// Checks that t_cm and t_ed exist (error message otherwise) and sets
// scroll_region_ok; full = 1 also normalises the highlight capabilities.
void term_check_caps(int full);
// Fills screen_columns/screen_rows from "co"/"li" of the current termcap
// entry where they are still 0.
void term_size_from_termcap();

// Output buffer. out_byte is a plain store; the buffer is written at 2048.
void out_byte(int c);
void out_byte2(int c1, int c2);
void out_text(const char *s);
// Sends a capability string without its padding prefix; null is ignored.
void out_cap(const char *s);
// Converts the buffer to the display encoding and writes it with
// platform_write. A two-byte character is never split between two writes.
void out_flush_buffer();

// Parameter formatter: p1 is the first value sent (the row for t_cm). The
// result is a static buffer overwritten by the next call; "OOPS" when cap is
// absent or holds an unknown code.
char *cap_expand(const char *cap, int p2, int p1);
// Moves the terminal cursor (0-based).
void cursor_goto(int row, int col);
// Puts the terminal cursor at the current window's cursor cell (not while
// redraw_blocked).
void cursor_to_window();

void term_start();
void term_stop();
void cursor_hide();
void cursor_show();
void scroll_region_set(Window *w);
void scroll_region_reset();
void term_set_raw(int on);

// Clamps the screen size and lays out the windows again.
void screen_check_size();
// New size: force = 1 stores cols x rows and resizes the terminal, else the
// size is read from the platform. Redraws everything.
void screen_set_size(int cols, int rows, int force);

// Raw input under the typeahead: script-in files first, then the platform,
// converted from the keyboard encoding. Returns the bytes stored (0 on time-out).
// wait_ms: -1 for ever, 0 poll, else milliseconds.
int term_read_input(char *buf, int maxlen, int wait_ms);
// Replaces a key-code sequence at the start of the NUL-terminated buf in place
// (K_SPECIAL + code letter, or 127 for t_del), removing the surplus bytes by
// moving the rest (NUL included) forward. Returns the new length of buf, -1
// when buf is only the beginning of a sequence, 0 when no sequence matches.
int term_match_key(char *buf);

// Script-in stack: files whose bytes are read as typed keys (the -s file and
// "source!"). script_index is the current slot; input comes from
// script_stack[script_index] while it is open. At end of file the file is
// closed, its slot cleared and the index lowered (not below 0). The -s file
// in script_in_file is taken into the current free slot on the first read.
enum { SCRIPT_STACK_SIZE = 15 };
extern FILE *script_stack[SCRIPT_STACK_SIZE];
extern int32_t script_index;

// Termcap reader (names that are not builtin). tc_getent: 1 found, 0 not
// found, -1 the file cannot be opened (its name is then in buffer).
// buffer holds TERMCAP_BUFFER_SIZE bytes.
int tc_getent(char *buffer, const char *name);
// Decoded string of capname stored at *area (which advances), or null when
// absent, cancelled or when it does not fit before area_end.
char *tc_getstr(const char *capname, char **area, const char *area_end);
int tc_getnum(const char *capname);
int tc_getflag(const char *capname);
// Strips the padding prefix and passes each byte to out.
void tc_puts(const char *s, int affected_lines, void (*out)(int));

// Test hooks: when set, out_flush_buffer hands the converted bytes to
// term_write_hook instead of platform_write, and term_read_input reads keys
// from term_read_hook instead of platform_read_keys.
extern void (*term_write_hook)(const char *bytes, int length);
extern int (*term_read_hook)(char *buffer, int max, int wait_ms);
