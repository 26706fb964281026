// Parser of the "ntconsole" output protocol shared by the console layers.
//
// A sequence is ESC '|' [p1] [';' p2] final, numbers in decimal. The finals
// are H (cursor to p1;p2, 1-based), m (attribute p1), L / M (insert / delete
// p1 lines, 1 when absent), S (scroll region p1..p2, 0-based), J (clear
// screen), K (clear to end of line), v / V (hide / show the cursor).
#pragma once

#include <cstdint>

enum { NT_NONE = -1, NT_SEQ_MAX = 16 };

struct NtSeq {
    int final;   // 'H', 'm', 'L', 'M', 'S', 'J', 'K', 'v', 'V'
    int p1, p2;  // NT_NONE when absent
};

// Parses the sequence at p (p[0] == ESC). Returns the bytes it takes, 0 when
// the n bytes are only its beginning, -1 when it is not a valid sequence (the
// caller then treats the ESC as a character).
int nt_parse(const uint8_t *p, int n, NtSeq *out);
