// The system's code-page conversions, one character at a time.
//
// This is the only place where the system conversion functions are called:
// iconv ("CP<n>" <-> "UTF-16LE") on Linux, MultiByteToWideChar and
// WideCharToMultiByte without best-fit mapping on Windows. The results are
// raw: kanji/kconv applies the round-trip rule and builds its lookup tables
// from them when a code page other than 932 is chosen; code page 932 is built
// in, and a test checks it against these answers on each target.
#pragma once

#include <cstdint>

enum { CP932_NONE = 0xFFFF }; // no mapping

// Fills to_unicode (65536 entries, indexed by a single byte b at b or by a
// pair at (lead << 8) | trail) with the UTF-16 unit of each byte 0x00-0xFF
// and each pair of code page cp (932: lead 0x81-0x9F, 0xE0-0xFC and second
// byte 0x40-0xFC; others: a byte 0x81-0xFE that means nothing alone and a
// byte 0x40-0xFE), and from_unicode (65536 entries, indexed by the unit) with
// the code-page bytes of each BMP unit outside the surrogates in the same
// form. Entries without a mapping are CP932_NONE. Returns 1, or 0 when the
// system has no code page cp or it is not one of single and double bytes
// (then both tables are all CP932_NONE).
int codepage_system_tables(int cp, uint16_t *to_unicode, uint16_t *from_unicode);
