// Cursor-key emulation for terminals other than "ntconsole": CTRL-Q or
// CTRL-] followed by a letter stands for a cursor key (see normal/typeahead.h).
#include "normal/typeahead.h"

#include "core/message.h"
#include "display/term.h"
#include "kanji/mbyte.h"
#include "platform/platform.h"

enum { CTRL_Q = 0x11, CTRL_RSB = 0x1D, CTRL_B = 0x02, CTRL_F = 0x06 };

struct EmulatedKey {
    int letter;   // the key after CTRL-Q
    int code;     // the special-key code it gives
};

static const EmulatedKey emulated_keys[] = {
    {'k', KEY_CODE_UP}, {'j', KEY_CODE_DOWN}, {'h', KEY_CODE_LEFT}, {'l', KEY_CODE_RIGHT},
    {'K', KEY_CODE_S_UP}, {CTRL_B, KEY_CODE_S_UP}, {'J', KEY_CODE_S_DOWN}, {CTRL_F, KEY_CODE_S_DOWN},
    {'H', KEY_CODE_S_LEFT}, {'b', KEY_CODE_S_LEFT}, {'L', KEY_CODE_S_RIGHT}, {'w', KEY_CODE_S_RIGHT},
};

int console_key_emulation(int key, int *second)
{
    if (is_ntconsole)
        return key;
    while (key == CTRL_Q || key == CTRL_RSB) {
        int c = ta_get_key();
        for (auto &e : emulated_keys)
            if (e.letter == c)
                return 0x100 | e.code;
        ring_bell();
        if (mb_is_lead(c))
            ta_get_key();                // the dropped key's second byte
        key = ta_get_key();
        if (mb_is_lead(key) && second)
            *second = ta_get_key();
    }
    return key;
}
