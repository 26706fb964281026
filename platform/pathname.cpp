// Textual clean-up of absolute path names, shared by both systems. Names are
// bytes; a separator is '/' (and '\\' on Windows, where callers pass it).
#include "platform/pathname.h"

#include <cstring>

int (*path_whole_name_hook)(const char *name, char *out, int size);

static int is_sep(char c, char sep)
{
    return c == '/' || c == sep;
}

void path_normalise(char *name, int root, char sep)
{
    char *base = name + root;
    char *out = base;
    const char *in = base;
    while (*in) {
        while (is_sep(*in, sep))
            in++;
        if (!*in)
            break;
        const char *end = in;
        while (*end && !is_sep(*end, sep))
            end++;
        size_t len = (size_t)(end - in);
        if (len == 1 && in[0] == '.') {
            // "." is dropped
        } else if (len == 2 && in[0] == '.' && in[1] == '.') {
            while (out > base && out[-1] != sep)
                out--;
            if (out > base)
                out--; // the separator before the dropped component
        } else {
            if (out > base)
                *out++ = sep;
            std::memmove(out, in, len);
            out += len;
        }
        in = end;
    }
    *out = '\0';
}
