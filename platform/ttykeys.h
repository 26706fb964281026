// Decoder of terminal key input (xterm, rxvt and Linux console sequences)
// into the bytes the "ntconsole" key slots expect: 0xFD followed by the key's
// console scan code, or 127 for Delete. A pure function over byte buffers.
//
// States: TK_TEXT (bytes pass through), TK_ESC (an ESC was seen), TK_CSI
// (inside ESC '[' ...), TK_SS3 (inside ESC 'O' ...), TK_MOUSE (the three
// bytes of an old-style mouse report), TK_FD (a raw 0xFD byte, kept only
// when a two-byte EUC character follows). Invariants:
//   1. A complete CSI or SS3 sequence is consumed whole; only those of the
//      key table produce bytes, all others (Home, End, Insert, F11, F12,
//      mouse, focus and paste reports) produce nothing.
//   2. A control byte or a byte above 0x7F inside a sequence ends it: the
//      sequence is dropped and the byte taken as text.
//   3. The input never yields an 0xFD pair that is not a table key.
#pragma once

#include <cstdint>

enum { TK_TEXT, TK_ESC, TK_CSI, TK_SS3, TK_MOUSE, TK_FD };
enum { TK_SEQ_MAX = 32 };

struct TtyKeys {
    int state;
    uint8_t seq[TK_SEQ_MAX]; // the sequence so far, ESC included
    int len;
    int overflow;            // the sequence grew past TK_SEQ_MAX: dropped at its end
    int mouse_left;          // TK_MOUSE: report bytes still to skip
};

// Decodes n input bytes into out, which must hold n + TK_SEQ_MAX bytes.
// Returns the number of bytes stored.
int tty_keys_feed(TtyKeys *k, const uint8_t *in, int n, uint8_t *out);
// 1 while an unfinished sequence is held (the reader then waits briefly).
int tty_keys_pending(const TtyKeys *k);
// No more input came in time: a lone ESC (or ESC '[' / ESC 'O' typed by
// hand) is delivered as it is, any longer partial sequence is dropped.
// Returns the bytes stored in out (at most 2).
int tty_keys_flush(TtyKeys *k, uint8_t *out);

// Key input that is not decoded (a pipe or a file): a pair 0xFD x passes
// only when x is the code of a builtin key slot or the second byte of an EUC
// character; any other pair is dropped, so that it never runs the commands
// of the letter x. A 0xFD at the end of one call waits for the next.
struct KeyPairFilter {
    int held;     // the last call ended with 0xFD
};
// Filters n bytes into out (room for n + 1); returns the bytes stored.
int key_pair_filter(KeyPairFilter *f, const uint8_t *in, int n, uint8_t *out);
// 1 when code follows 0xFD in one of the builtin key slots.
int key_pair_code_known(int code);
