// Temporary files on POSIX: mkstemp (O_EXCL, mode 0600) on "dir/prefixXXXXXX".
#include "platform/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Picks a directory, the caller's or the first non-empty environment choice, and creates a
// uniquely named empty file there. The descriptor is closed at once, so the name in out is the
// caller's only handle, to be passed to temp_file_remove later.
static const char *default_directory()
{
    static const char *const vars[] = {"TMPDIR", "TMP", "TEMP"};
    for (const char *v : vars) {
        const char *d = std::getenv(v);
        if (d && *d)
            return d;
    }
    return "/tmp";
}

int temp_file_create(const char *dir, const char *prefix, char *out, int size)
{
    if (!dir || !*dir)
        dir = default_directory();
    size_t dl = std::strlen(dir);
    const char *sep = (dl > 0 && dir[dl - 1] == '/') ? "" : "/";
    int n = std::snprintf(out, (size_t)size, "%s%s%sXXXXXX", dir, sep, prefix);
    // snprintf returns the length it wanted, so n == size already means the last X was cut off.
    if (n < 0 || n >= size)
        return 0;
    int fd;
    do
        fd = mkstemp(out);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    fchmod(fd, 0600);
    close(fd);
    return 1;
}

int temp_file_remove(const char *name)
{
    return name && *name && unlink(name) == 0;
}
