// Character classes of the internal two-byte code (Shift JIS).
//
// A byte 0x81-0x9F or 0xE0-0xFC starts a double-byte character whose second
// byte follows it; 0xA1-0xDF is a half-width katakana; every other byte is a
// single-byte character. These functions let every text walk step over whole
// characters, measure display widths, classify characters for word motions
// and line breaking, change case and kana of double-byte characters, and hold
// the code-point arithmetic between Shift JIS, JIS and EUC.
//
// Shared with grep and launcher: nothing here reads editor state. The few
// functions that work on buffer lines or window options are in
// buffers/mbyte_editor.h (header-only, editor only).
//
// Invariants:
//   1. Bytes are read as unsigned char everywhere.
//   2. No function reads past the terminating NUL of a text: a lead byte
//      followed by NUL is a lone lead byte (role 1), never a pair.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte classes (mb_class).
enum { MB_SINGLE = 0, MB_LEAD = 1, MB_HALF_KANA = 2 };
// Byte roles (mb_byte_role).
enum { MB_ROLE_SINGLE = 0, MB_ROLE_FIRST = 1, MB_ROLE_SECOND = 2 };
// mb_change_case directions.
enum { CASE_TOGGLE = 0, CASE_UPPER = 11, CASE_LOWER = 12,
       CASE_KEEP_HIRAGANA = 1, CASE_KEEP_KATAKANA = -1 };
// Half-width sound marks in 8-bit text.
enum { HALF_VOICED_MARK = 0xDE, HALF_SEMI_VOICED_MARK = 0xDF };

// 256 entries: MB_SINGLE, MB_LEAD or MB_HALF_KANA for each byte value.
extern const uint8_t lead_byte_table[256];

// Non-zero when c (< 256) starts a double-byte character: step by 2, else 1.
inline int mb_is_lead(int c) { return (unsigned)c < 256 && lead_byte_table[c] == MB_LEAD; }
// Non-zero for a half-width katakana byte 0xA1-0xDF.
inline int mb_is_half_kana(int c) { return (unsigned)c < 256 && lead_byte_table[c] == MB_HALF_KANA; }
// The table value of c; 0 for c >= 256.
inline int mb_class(int c) { return (unsigned)c < 256 ? lead_byte_table[c] : 0; }
// Non-zero when b is a valid second byte of a double-byte character.
inline int mb_is_trail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// True when bytes[0..len) is well-formed internal text that needs no change:
// every lead byte has a valid second byte inside the range and, with
// kana_conv, no half-width katakana stands as a character of its own. Line
// ends and NUL are never second bytes, so a range of whole lines is plain
// exactly when each of its lines is. Works 64 bytes at a time (ASCII blocks
// are skipped whole), reading nothing outside the range.
int mb_sjis_plain(const char *bytes, size_t len, int kana_conv);
// 1 (the start value): mb_sjis_plain takes 32 bytes at a step where the
// processor can; 0: 16 bytes everywhere. For the tests of both forms.
void mb_sjis_plain_wide(int allow);
// True when bytes[0..len) holds only ASCII (bytes below 0x80), tested eight
// bytes at a time. Such text is the same bytes in Shift JIS, EUC-JP and
// UTF-8, so it needs no conversion between them.
int mb_ascii_only(const char *bytes, size_t len);
// Role (MB_ROLE_*) of the n-th byte (counted from 1) of text, scanning from the
// start and stopping at NUL; the role of the last byte scanned. 0 for n = 0 or
// an empty text. Linear in n: walkers keep track of the role themselves.
int mb_byte_role(const char *text, int n);
// mb_byte_role(start, p - start + 1).
int mb_byte_role_at(const char *start, const char *p);
// Length in bytes of the character at p: 2 for a lead byte followed by a
// non-NUL byte, 0 at the NUL, else 1. Never steps over a NUL.
inline int mb_char_len(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    if (u[0] == 0) return 0;
    return (mb_is_lead(u[0]) && u[1] != 0) ? 2 : 1;
}

// ---- Display widths (a double-byte character is 2 cells) ----

// Text shown for a byte: "^X" for control bytes (LF shows as "^@", it stands
// for NUL in a buffer line), the byte itself for ASCII and classed bytes,
// "[XX]" (upper-case hexadecimal) for other high bytes. Static text.
const char *char_display_form(int c);
// Cells of one byte: 2 for a control byte, 4 for a high byte of class 0, else 1.
int char_cells(int c);
// Cells of a NUL-terminated string: 2 per double-byte character, char_cells
// for every other byte.
int text_cells(const char *s);
// char_cells with the TAB rule: a TAB is 2 cells when list is set, else
// tabstop - col % tabstop (tabstop < 1 is taken as 8).
int char_cells_tab(int c, int col, int list, int tabstop);

// ---- Word and file-name characters ----

// ASCII letters and digits, '_', bytes 128-167 and 224-235, any classed byte.
int is_word_char(int c);
// ASCII letters, digits, '_' and punctuation, bytes 128-167 and 224-235.
int is_file_name_char(int c);

// ---- Code points (first byte in the high 8 bits of the result) ----

int sjis_to_jis(int b1, int b2);
int jis_to_sjis(int j1, int j2);
int sjis_to_euc(int b1, int b2);
int euc_to_sjis(int e1, int e2);

// ---- Classes of double-byte characters ----

// Word-motion class: 0 NUL/TAB/space and the full-width space; single bytes
// 1 (is_word_char) or -1; double bytes 3 alphanumerics, 4 hiragana,
// 5 katakana, 6 symbols, 7 kanji and others. b2 is used only when b1 is a lead.
int mb_word_class(int b1, int b2);
// Non-zero when the double-byte character may not begin (at_line_start != 0)
// or end (0) a line.
int mb_no_break_double(int b1, int b2, int at_line_start);
// The same for an ASCII character.
int sb_no_break_single(int c, int at_line_start);
// Non-zero when p holds a double-byte sentence end (full-width space, full
// stop, period, question and exclamation marks).
int mb_is_sentence_end(const char *p);

// ---- Case and kana change ----

// Changes the double-byte character first/second in place (CASE_* in how):
// full-width letters change case, hiragana and katakana swap, paired symbols
// take their partner. Other characters are left alone.
void mb_change_case(char *first, char *second, int how);
// Full width of half-width katakana b into *first_out/*second_out (a table
// entry that is not double-byte gives that byte and 0). When next is a sound
// mark (0xDE, 0xDF) that combines with b, the character takes it and the
// result is 1 (the mark is consumed), else 0. 0xB0 gives 0x815B.
int half_kana_to_full(int b, int next, char *first_out, char *second_out);

// ---- Folding comparison (jignorecase) ----

// Bytes of text that match the first len bytes of pattern, ignoring case of
// letters (also full-width), hiragana/katakana and half/full width; 0 when
// they do not match.
int mb_compare_folded(const char *text, const char *pattern, int len);
