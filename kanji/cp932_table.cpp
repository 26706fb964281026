// Code page 932 built in, so that starting a program builds no table.
//
// kanji/cp932_rows.inc holds the system's conversion of code page 932 under
// the round-trip rule of kanji/kconv.cpp in a compact form; it is written by
// the test that also checks it against the system on each target
// (tests/kanji/cp932_tables_test.cpp). The compiler expands it here into the
// lookup tables:
//   1. single bytes: 0x00-0x7F are ASCII, 0xA1-0xDF the half-width katakana
//      U+FF61-U+FF9F; the other bytes have no unit;
//   2. pairs: one row per lead byte gives the unit of each second byte;
//   3. back from a unit: the first code that has it, unless that code is one
//      of the secondary ranges (the NEC and IBM duplicates that do not come
//      back from their unit).
#include "kanji/cp932_int.h"

#include "platform/cp932.h"

namespace {

struct Cp932Row {
    int lead;
    int first_unit;     // not 0: the row is first_unit, first_unit + 1, ...
    char16_t unit[189]; // else the unit of each second byte 0x40-0x7E, 0x80-0xFC in turn; 0: none
};

struct Cp932Range {
    int first, last; // codes, inclusive
};

#include "kanji/cp932_rows.inc"

enum { ROW_LENGTH = 188 }; // second bytes 0x40-0x7E and 0x80-0xFC

consteval int is_secondary(int code)
{
    for (const Cp932Range &r : cp932_secondary)
        if (code >= r.first && code <= r.last) return 1;
    return 0;
}

consteval Cp932Tables expand()
{
    Cp932Tables t{};
    for (int i = 0; i < 0x10000; i++) t.to_ucs[i] = t.from_ucs[i] = CP932_NONE;
    for (int b = 0; b < 0x80; b++) t.to_ucs[b] = (uint16_t)b;
    for (int b = 0xA1; b <= 0xDF; b++) t.to_ucs[b] = (uint16_t)(0xFF61 + b - 0xA1);
    for (const Cp932Row &row : cp932_rows) {
        for (int i = 0; i < ROW_LENGTH; i++) {
            int unit = row.first_unit ? row.first_unit + i : row.unit[i];
            if (unit) t.to_ucs[(row.lead << 8) | (0x40 + i + (i >= 0x3F))] = (uint16_t)unit;
        }
    }
    for (int code = 0; code < 0x10000; code++) {
        int unit = t.to_ucs[code];
        if (unit != CP932_NONE && t.from_ucs[unit] == CP932_NONE && !is_secondary(code))
            t.from_ucs[unit] = (uint16_t)code;
    }
    for (int b = 0; b < 256; b++) t.lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    t.codepage = 932;
    return t;
}

} // namespace

constinit const Cp932Tables cp932_builtin = expand();
