// Translation of console key events into the bytes the terminal layer reads,
// kept free of system headers so that it is tested on every target.
//
// Rules, in order: key releases give nothing; Delete gives 127; Ctrl-6 and
// Ctrl with OEM key 0xDE give 30; Ctrl with OEM key 0xC0 (or code 64) gives
// 160 (the NUL of the key queues); the half-width/full-width keys give ESC on
// NT systems; a key with a character gives it; a key without a character
// whose scan code is one of the builtin key slots (Up, Page Up, Left, Right,
// Down, Page Down) gives 0xFD and the scan code. Every other key gives
// nothing: Home, End, Insert and the keypad's 5, '-' and '+' have no slot
// and would otherwise run the commands of the letters of their codes.
#pragma once

#include <cstdint>

struct ConKeyEvent {
    int key_down;        // 1 for a press
    int virtual_key;     // system virtual-key code
    int scan_code;       // virtual scan code
    int ascii;           // character as 0 .. 255 (0 none)
    uint32_t control;    // control-key state bits
};

enum {
    CON_CTRL_RIGHT = 0x04, CON_CTRL_LEFT = 0x08,
    CON_ALT_RIGHT = 0x01, CON_ALT_LEFT = 0x02, CON_ENHANCED = 0x100
};

// Stores the bytes for e in out (room for 2); returns their number (0 = the
// key is ignored). nt: the system is of the NT family. yen_key: Ctrl with
// scan code 125 gives 28 (the older systems' input path).
int con_key_bytes(const ConKeyEvent *e, int nt, int yen_key, uint8_t *out);
// 1 when the scan code has a builtin key slot (see above).
int con_scan_has_slot(int scan_code);
