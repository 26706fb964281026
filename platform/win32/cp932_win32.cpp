// Code pages through the system conversion functions: invalid input is an
// error (MB_ERR_INVALID_CHARS) and no best-fit character is accepted
// (WC_NO_BEST_FIT_CHARS and the used-default flag), one character per call.
// Only code pages of single and double bytes are taken.
#include "platform/cp932.h"

#include <windows.h>

static int may_lead(int cp, int b)
{
    if (cp == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// The UTF-16 unit of len code-page bytes, or CP932_NONE.
static uint16_t to_unit(int cp, const unsigned char *in, int len)
{
    WCHAR w[4];
    int n = MultiByteToWideChar((UINT)cp, MB_ERR_INVALID_CHARS, (LPCSTR)in, len, w, 4);
    return n == 1 ? (uint16_t)w[0] : (uint16_t)CP932_NONE;
}

int codepage_system_tables(int cp, uint16_t *to_unicode, uint16_t *from_unicode)
{
    for (int i = 0; i < 0x10000; i++) to_unicode[i] = from_unicode[i] = CP932_NONE;
    CPINFO info;
    if (cp <= 0 || !IsValidCodePage((UINT)cp) || !GetCPInfo((UINT)cp, &info) || info.MaxCharSize > 2)
        return 0;
    int last_trail = cp == 932 ? 0xFC : 0xFE;
    unsigned char in[2];
    for (int b = 0; b < 256; b++) {
        in[0] = (unsigned char)b;
        to_unicode[b] = to_unit(cp, in, 1);
        if (!may_lead(cp, b) || (cp != 932 && to_unicode[b] != CP932_NONE)) continue;
        for (int t = 0x40; t <= last_trail; t++) {
            in[1] = (unsigned char)t;
            to_unicode[(b << 8) | t] = to_unit(cp, in, 2);
        }
    }
    for (int u = 0; u < 0x10000; u++) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        WCHAR w = (WCHAR)u;
        char out[4];
        BOOL used_default = FALSE;
        int n = WideCharToMultiByte((UINT)cp, WC_NO_BEST_FIT_CHARS, &w, 1, out, sizeof out, nullptr, &used_default);
        if (used_default) continue;
        if (n == 1) from_unicode[u] = (unsigned char)out[0];
        else if (n == 2) from_unicode[u] = (uint16_t)(((unsigned char)out[0] << 8) | (unsigned char)out[1]);
    }
    return 1;
}
