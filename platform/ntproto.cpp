// Parser of the "ntconsole" output protocol (see ntproto.h).
#include "platform/ntproto.h"

#include <cstring>

// Reads up to five decimal digits at p[*i]; NT_NONE when there are none.
static int read_number(const uint8_t *p, int n, int *i)
{
    int v = NT_NONE, digits = 0;
    while (*i < n && p[*i] >= '0' && p[*i] <= '9' && digits < 5) {
        v = (v == NT_NONE ? 0 : v * 10) + (p[*i] - '0');
        ++*i;
        ++digits;
    }
    return v;
}

int nt_parse(const uint8_t *p, int n, NtSeq *out)
{
    if (n < 2)
        return 0;
    if (p[1] != '|')
        return -1;
    int i = 2;
    out->p1 = read_number(p, n, &i);
    out->p2 = NT_NONE;
    if (i < n && p[i] == ';') {
        ++i;
        out->p2 = read_number(p, n, &i);
        if (out->p2 == NT_NONE && i < n)
            return -1;
    }
    if (i >= n)
        return i >= NT_SEQ_MAX ? -1 : 0;
    int f = p[i];
    if (!std::strchr("HmLMSJKvV", f) || f == 0)
        return -1;
    int two = (f == 'H' || f == 'S');
    if (two && (out->p1 == NT_NONE || out->p2 == NT_NONE))
        return -1;
    if (!two && out->p2 != NT_NONE)
        return -1;
    out->final = f;
    return i + 1;
}
