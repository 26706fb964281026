// Expansion of a command set's load text (see gui_cmdset.h).
#include "gui/gui_cmdset.h"

// Copies in to out a byte at a time, stopping one short of size so the terminator fits; size 0
// writes nothing and returns 0.
size_t gui_cmdset_expand(const char *in, char *out, size_t size)
{
    if (size == 0)
        return 0;
    size_t n = 0;
    for (const char *p = in; *p && n + 1 < size; p++) {
        char c = *p;
        if (c == '\\' && p[1]) {
            c = *++p;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c = (char)((c & ~0x20) - 64);
        }
        out[n++] = c;
    }
    out[n] = 0;
    return n;
}
