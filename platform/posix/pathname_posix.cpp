// Absolute path names on POSIX systems: relative names are joined to the
// current directory and cleaned up textually; symbolic links are kept, so
// the name stays the one the user sees.
#include "platform/pathname.h"

#include <unistd.h>

#include <cstring>

int path_is_absolute(const char *name)
{
    return name && name[0] == '/';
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
