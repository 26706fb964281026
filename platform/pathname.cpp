// The parts of the path module shared by both systems: the hooks of the
// extended file system, the textual clean-up of absolute names and the
// comparison of two names. Names are bytes in the system encoding.
#include "platform/pathname.h"

#include <cstring>

enum { PATH_COMPARE_MAX = 4096 };

int (*path_whole_name_hook)(const char *name, char *out, int size);
int (*path_exists_hook)(const char *name);

// The separators path_normalise folds: '/' and the one it writes ('\\' on
// Windows); a drive colon stays in the root part it leaves alone.
static int is_sep(char c, char sep)
{
    return c == '/' || c == sep;
}

int path_absolute(const char *name, char *out, int size)
{
    if (!name || !*name || size < 2)
        return 0;
    if (path_whole_name_hook) { // an FTP name or archive member is already whole
        int whole = path_whole_name_hook(name, out, size);
        if (whole >= 0)
            return whole;
    }
    return path_absolute_plain(name, out, size);
}

int path_exists(const char *name)
{
    if (!name || !*name)
        return 0;
    if (path_exists_hook) {
        int served = path_exists_hook(name);
        if (served >= 0)
            return served;
    }
    return path_exists_plain(name);
}

int path_same_file(const char *a, const char *b)
{
    char fa[PATH_COMPARE_MAX], fb[PATH_COMPARE_MAX];
    if (!path_absolute(a, fa, (int)sizeof fa) || !path_absolute(b, fb, (int)sizeof fb))
        return 0;
    return std::strcmp(fa, fb) == 0;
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
