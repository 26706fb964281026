// Console key translation (see conkeys.h).
#include "platform/conkeys.h"

#include <cstring>

enum { VK_ESCAPE_KEY = 0x1B, VK_DELETE_KEY = 0x2E, VK_OEM_DE = 0xDE, VK_OEM_C0 = 0xC0,
       VK_HALF_FULL_1 = 243, VK_HALF_FULL_2 = 244 };

// Scan codes of the keypad block that the builtin key slots know.
static const char slot_scan_codes[] = "HIKMPQ";   // 72 73 75 77 80 81

int con_scan_has_slot(int scan_code)
{
    return scan_code > 0 && scan_code < 128 && std::strchr(slot_scan_codes, scan_code);
}

int con_key_bytes(const ConKeyEvent *e, int nt, int yen_key, uint8_t *out)
{
    if (!e->key_down)
        return 0;
    int ctrl = (e->control & (CON_CTRL_RIGHT | CON_CTRL_LEFT)) != 0;
    int vk = e->virtual_key;
    if (vk == VK_DELETE_KEY) { out[0] = 127; return 1; }
    // Some consoles (Wine's among them) deliver Escape without its character.
    if (vk == VK_ESCAPE_KEY) { out[0] = 27; return 1; }
    if (ctrl && (vk == '6' || vk == VK_OEM_DE)) { out[0] = 30; return 1; }
    if (ctrl && (vk == VK_OEM_C0 || vk == 64)) { out[0] = 160; return 1; }
    if (nt && (vk == VK_HALF_FULL_1 || vk == VK_HALF_FULL_2)) { out[0] = 27; return 1; }
    if (yen_key && ctrl && e->scan_code == 125) { out[0] = 28; return 1; }
    if (e->ascii != 0) { out[0] = (uint8_t)e->ascii; return 1; }
    if (e->scan_code >= 71 && e->scan_code <= 83 && con_scan_has_slot(e->scan_code)) {
        out[0] = 0xFD;
        out[1] = (uint8_t)e->scan_code;
        return 2;
    }
    return 0;
}
