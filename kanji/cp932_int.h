// Lookup tables of the code page through which T and U text is converted:
// built from the system's conversions by kanji/kconv.cpp for a code page
// chosen with kanji_set_codepage, built in for code page 932
// (kanji/cp932_table.cpp).
#pragma once

#include <cstdint>

struct Cp932Tables {
    uint16_t to_ucs[0x10000];   // internal code -> unit, CP932_NONE
    uint16_t from_ucs[0x10000]; // unit -> internal code, CP932_NONE
    uint8_t lead[256];          // the byte starts a double-byte character
    int codepage;
};

// Code page 932 as the system converts it under the round-trip rule,
// expanded by the compiler from kanji/cp932_rows.inc.
extern const Cp932Tables cp932_builtin;
