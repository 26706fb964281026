// Encoding detection and conversion between the internal code (Shift JIS) and
// the five encodings named by one letter (KanjiCode):
//   E EUC-JP, J 7-bit JIS (ISO-2022-JP), S Shift JIS, T UTF-8, U UTF-16LE.
// A lower-case letter converts like its upper-case form.
//
// Shared with grep and launcher: the editor options the conversions depend on
// come in through a KanjiOptions record; nothing here reads editor state or
// shows a message. Every character that cannot be converted becomes "?" and
// is counted (ConversionCarry.bad_count or the bad_count out-parameter), so
// the caller can report it; nothing is dropped silently.
#pragma once

#include <cstddef>
#include <cstdint>

// Options the conversions depend on. Every function taking a KanjiOptions
// pointer uses kanji_settings when it is null.
struct KanjiOptions {
    int32_t kana_conv;        // half-width katakana become full width on input
    int32_t jis_escapes_only; // option bit 0x40: escapes honoured only in J text,
                              // and a JIS escape decides the detection at once
    char system_code;         // file names and commands: 'E', 'J', 'S' or 'T'
};

// The program's settings: the editor keeps them equal to its options
// jkanaconv, option (bit 0x40) and jmask (third letter); grep and launcher set
// them from their own configuration. Default: {0, 0, 'S'}.
extern KanjiOptions kanji_settings;

// JIS shift states.
enum { JIS_ASCII = 0, JIS_KANJI = 1, JIS_KANA = 2 };
enum { CARRY_MAX = 8 };
// Name buffers of file_name_to_system / file_name_from_system.
#if defined(KOB_WINDOWS)
enum { KANJI_NAME_SIZE = 260 };
#else
enum { KANJI_NAME_SIZE = 4096 };
#endif

// State of one conversion stream, kept by the caller between chunks; start it
// zeroed ({}). An incomplete sequence at the end of a chunk waits in pending
// and is completed by the next chunk; kanji_flush ends the stream.
struct ConversionCarry {
    uint8_t pending[CARRY_MAX]; // bytes of an incomplete sequence
    int32_t pending_count;
    int32_t mode;               // JIS_* shift state
    int32_t started;            // the start of the stream has been converted
    int32_t big_endian;         // UTF-16: byte order found at the start
    int32_t bom_found;          // a byte-order mark began the stream and was skipped
    int32_t bad_count;          // characters that became "?"
};

// Detects the encoding of a file's first chunk (up to 65536 bytes): stores the
// letter in *letter and returns it. The letter passed in ('U' taken as 'S') is
// the fall-back kept when nothing decides.
char kanji_detect(char *letter, const unsigned char *data, int count, const KanjiOptions *opts = nullptr);

// Room dst needs for len input bytes in any encoding (pending bytes included).
inline size_t kanji_dst_size(size_t len) { return 2 * len + 2 * CARRY_MAX; }
// The most input bytes one conversion call takes: its room still fits the int
// sizes of the calls. A longer line is an error for the caller to report.
inline constexpr size_t KANJI_CONVERT_MAX = (size_t)(INT32_MAX / 2 - 4 * CARRY_MAX);
// Converts len bytes of src in encoding letter into the internal code at dst.
// Returns the bytes written, or -1 when dst_size is too small (then carry is
// unchanged). With carry, an incomplete sequence at the end is kept for the
// next call; without, the text is complete and such a sequence is bad. A UTF-8
// or UTF-16 byte-order mark at the start of the stream is skipped and noted in
// carry->bom_found. mode, when given, holds the JIS shift state between calls
// instead of carry->mode. Letters other than EJSTU: a plain copy.
int kanji_to_internal(const char *src, int len, char *dst, int dst_size, ConversionCarry *carry,
                      char letter, int *mode = nullptr, const KanjiOptions *opts = nullptr);
// Ends a stream: converts the bytes still pending in carry (each incomplete
// sequence becomes "?"). Bytes written, or -1 when dst_size is too small.
int kanji_flush(char *dst, int dst_size, ConversionCarry *carry, char letter, const KanjiOptions *opts = nullptr);
// UTF-16 input (kanji_to_internal with letter 'U'): the first two bytes of the
// stream are a byte-order mark only when FF FE or FE FF; otherwise the text is
// little-endian and its first unit is converted. carry may be null.
int unicode_to_internal(const char *src, int len, char *dst, int dst_size, ConversionCarry *carry = nullptr);

// True when text[0..len) is the same bytes in the internal code, EUC-JP and
// UTF-8, so reading or writing it converts nothing: ASCII only, without ESC
// (which may start a JIS shift in any encoding).
int kanji_ascii_same(const char *text, size_t len);
// A new NUL-terminated string (for 'U' 16-bit little-endian units ending in a
// zero unit) with text in encoding letter; *out_len (may be null) receives its
// length without the terminator, *bad_count (may be null) is increased by the
// characters that became "?". Freed with free(); null when memory is short
// (the caller reports it). Letters other than EJSTU give a copy.
char *kanji_from_internal(const char *text, char letter, int *out_len = nullptr, int *bad_count = nullptr);

// Escape sequence that moves *state to mode in J text ("" when none is needed
// or letter is not J); updates *state.
const char *jis_shift(int *state, int mode, char letter);

// One internal character (len 1 or 2) to a UTF-16 unit in place: low byte in
// *first, high byte in *second. 1, or 0 when it has none (the unit is then "?").
int char_to_unicode(char *first, char *second, int len);
// Code-page tables (932 built in): the UTF-16 unit of an internal character
// (a single byte, or lead << 8 | second), or -1; and back, or -1.
int kanji_char_to_ucs(int code);
int kanji_ucs_to_char(int unit);
// Selects the code page through which T and U text is converted (option
// codepage): 932 is the default; another one is built from the system's
// conversions under the same round-trip rule, its double-byte characters
// told apart by its own lead bytes. 1 on success; 0 when the system has no
// such code page, it is not ASCII-compatible, or memory is short (the
// previous code page stays).
int kanji_set_codepage(int cp);
// The code page selected.
int kanji_codepage();
// Builds the tables of code page cp from the system's conversions under the
// round-trip rule, as kanji_set_codepage does (to_ucs by internal code,
// from_ucs by unit, 65536 entries each, 0xFFFF where there is none), without
// selecting it. 1, or 0 as kanji_set_codepage. The built-in code page 932 is
// checked against this.
int kanji_system_tables(int cp, uint16_t *to_ucs, uint16_t *from_ucs);

// Code of a double-byte character in encoding letter: E the EUC value, J the
// JIS value, T and U the UTF-16 value (-1 when it has none), S unchanged.
int char_code_double(int first, int second, char letter);
// The same for a half-width katakana: E 0x8E00 | byte, J byte & 0x7F, T and U
// the UTF-16 value, S the byte.
int char_code_single(int byte, char letter);

// A file name converted between the internal code and opts->system_code, in
// one of two static buffers of KANJI_NAME_SIZE bytes used alternately. On
// Windows drive letters and backslashes are normalised as well. Null when the
// name does not fit or does not convert back to itself (never cut); the
// caller reports it.
const char *file_name_to_system(const char *name, const KanjiOptions *opts = nullptr);
const char *file_name_from_system(const char *name, const KanjiOptions *opts = nullptr);
