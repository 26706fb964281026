// Directory reading and path rules of file-name expansion on POSIX: '/' is
// the only separator, there are no drive letters and no short names.
#include "platform/expand_os.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

int expand_dir_read(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir),
                    void *ctx)
{
    DIR *d = opendir(*dir ? dir : ".");
    if (!d)
        return 0;
    while (struct dirent *e = readdir(d)) {
        int is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            char path[4096];
            struct stat st;
            if (std::snprintf(path, sizeof path, "%s%s", dir, e->d_name) < (int)sizeof path)
                is_dir = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        }
        fn(ctx, e->d_name, is_dir);
    }
    closedir(d);
    return 1;
}

int expand_is_dir(const char *name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

void expand_long_names(char *, int) {}
