// Typeahead: every key any mode reads comes through here. Four byte queues
// (stuff buffer, typeahead, redo buffer, recording buffer), the mapping and
// abbreviation table, script-in files of "source!" and the script-out file.
//
// Queue form: inside every queue a special key is K_SPECIAL (0xFF) followed by
// its code letter; a typed NUL is the byte K_NUL (0xA0). Text that enters a
// queue as text (register contents, CTRL-R, mapping right sides) has its own
// bytes 0xFF and lone 0xA0 escaped (K_SPECIAL KS_BYTE_FF / KS_BYTE_A0), so they
// come back as the text bytes and not as a special key or a NUL.
#pragma once

#include <cstdint>
#include <cstdio>

// Escape codes after K_SPECIAL for text bytes.
enum { KS_BYTE_FF = 'X', KS_BYTE_A0 = 'Y' };
// Key value of an escaped text byte 0xA0 (a plain 0xA0 key is a typed NUL).
// Modes that insert text insert the byte 0xA0 for it.
enum { K_TEXT_A0 = 0x100 | KS_BYTE_A0 };

// map_define results.
enum { MAP_OK = 0, MAP_INVALID = 1, MAP_NOT_FOUND = 2, MAP_AMBIGUOUS = 3, MAP_NO_MEMORY = 4 };
// map_define kinds.
enum { MAP_KIND_MAP = 0, MAP_KIND_UNMAP = 1, MAP_KIND_NOREMAP = 2 };
// Mode bits of a mapping: the bits of editor_state; 0x80 marks an abbreviation.
enum { MAP_NORMAL = 1, MAP_CMDLINE = 2, MAP_INSERT = 4, MAP_ABBREVIATION = 0x80 };
enum { MAP_LHS_MAX = 50 };

struct MapEntry {
    MapEntry *next;
    char *lhs;        // the keys, queue form (owned)
    int32_t lhs_len;
    char *rhs;        // replacement, queue form (owned)
    int32_t modes;    // MAP_* bits
    int32_t noremap;  // non-zero: replacement is not remapped
};

extern MapEntry *map_list;        // newest first
extern int32_t key_typed;         // the last key returned came from the user
extern int32_t rec_register;      // its register name
extern int32_t register_executing; // set by @; cleared when no inserted bytes remain
extern int32_t redo_blocked;      // redo_* appends are ignored
extern int32_t no_abbreviations;  // no abbreviation with a right side was defined
extern int32_t typed_since_sync;  // typed keys since the swap files were synced

// ---- Reading keys ----
// Waits for and returns the next key: a byte 1-255, or 0x100 | code for a
// special key (K_TEXT_A0 for an escaped text byte 0xA0).
int ta_get_key();
// The next byte without consuming it; 0 when none is available without
// waiting (also while only the beginning of a mapping is queued).
int ta_peek_key();
// Inserts keys (queue form) at the front of the typeahead; noremap: they are
// not remapped. 0 with "Command too complex" when the length would overflow.
int ta_insert(const char *keys, int noremap);
// The same for text: 0xFF and lone 0xA0 bytes are escaped first (register
// execution with @).
int ta_insert_text(const char *text, int noremap);
// Empties the stuff buffer; all: also the typeahead (reading pending keys
// away), else only its inserted part.
void ta_flush(int all);
// A typed byte (0: idle for updatetime): script-out file, swap-file syncing.
void ta_count_typed(int c);
// Bytes at the front of the typeahead that were inserted, not typed.
int ta_inserted_length();
// Bytes now waiting in the typeahead.
int ta_length();

// ---- Stuff buffer: queued as if typed, read first, never mapped ----
// Text: 0xFF and lone 0xA0 bytes are escaped.
void stuff_text(const char *s);
// Keys already in queue form (e.g. from redo_get_text).
void stuff_keys(const char *keys);
// One key: a byte, or 0x100 | code.
void stuff_char(int c);
void stuff_number(long n);
int stuff_is_empty();

// ---- Redo buffer (the last repeatable change); ignored while redo_blocked ----
void redo_clear();
void redo_append_text(const char *s); // text, escaped
void redo_append_char(int c);         // a key: byte or 0x100 | code
void redo_append_number(long n);
// Stuffs the redo buffer for ".", with count replacing the old count when
// non-zero. 0 when there is nothing to repeat.
int redo_start(long count);
// Stuffs the text of the last insert command (after its command letter).
int redo_start_insert();
void redo_unblock();
// Copy of the redo buffer in queue form (caller frees with std::free), or
// null when empty.
char *redo_get_text();

// ---- Recording ----
// The q command: stop when recording (store into rec_register), else start
// recording into register c. 0 for an invalid register name.
int rec_toggle(int c);
// The recorded keys (caller frees with std::free); the buffer is emptied.
char *rec_take();

// ---- Mappings and abbreviations ----
// Defines, removes or lists (kind MAP_KIND_*, modes MAP_* bits); MAP_* result,
// the caller reports it. arg is changed in place (CTRL-V removal).
int map_define(int kind, char *arg, int modes);
// Expands an abbreviation that ends before col of line when the non-keyword
// key c is typed (256 + key for keys that keep acting as commands). 1 when
// expanded (the keys are inserted in the typeahead).
int abbr_check(int c, const char *line, int col, int min_col);
// Writes every mapping as a command line; 0 on a write error.
int makemap(FILE *file);
// Writes text with CTRL-V (and for options backslash) escapes; 0 on error.
int map_write_escaped(FILE *file, const char *text, int for_option);

// ---- Script files ----
// "source!": reads the file as typed keys. 0 with a message on failure.
int script_open(const char *path);

// Frees every queue and mapping (tests, exit).
void ta_reset_all();
// Test seam: when set, typed keys come from this function instead of the
// terminal's input path, and the platform's break polling is skipped.
extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);
// For terminals other than "ntconsole": while key is CTRL-Q or CTRL-], the
// next key read chooses a cursor key (k j h l up down left right; K or
// CTRL-B, J or CTRL-F, H or b, L or w the shifted ones), returned as
// 0x100 | code; any other key rings the bell, is dropped, and the key after
// it is the result (its second byte in *second when it is a double-byte
// character). Other keys are returned unchanged.
int console_key_emulation(int key, int *second);
