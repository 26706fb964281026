// Path names on POSIX systems: only '/' separates components; relative names
// are joined to the current directory and cleaned up textually; symbolic
// links are kept, so the name stays the one the user sees (path_real is the
// one that resolves them).
#include "platform/pathname.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

int path_is_separator(int c)
{
    return c == '/';
}

int path_is_absolute(const char *name)
{
    return name && name[0] == '/';
}

int path_absolute_plain(const char *name, char *out, int size)
{
    if (!name || !*name || size < 2)
        return 0;
    size_t len = std::strlen(name);
    size_t used = 0;
    if (!path_is_absolute(name)) {
        if (!getcwd(out, (size_t)size))
            return 0;
        used = std::strlen(out);
        if (used + 1 + len + 1 > (size_t)size)
            return 0;
        out[used++] = '/';
    } else if (len + 1 > (size_t)size) {
        return 0;
    }
    std::memcpy(out + used, name, len + 1);
    path_normalise(out, 1, '/');
    if (!out[0]) { // cannot happen for an absolute name, but keep "/" anyway
        out[0] = '/';
        out[1] = '\0';
    }
    return 1;
}

int path_exists_plain(const char *name)
{
    struct stat st;
    return name && *name && stat(name, &st) == 0;
}

int path_real(const char *name, char *out, int size)
{
    char *real = name && *name ? realpath(name, nullptr) : nullptr;
    if (!real)
        return 0;
    size_t n = std::strlen(real);
    int fits = n + 1 <= (size_t)size;
    if (fits)
        std::memcpy(out, real, n + 1);
    std::free(real);
    return fits;
}
