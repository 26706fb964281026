// Directory reading and path rules of file-name expansion on Windows: '/',
// '\' and ':' separate components (':' also introduces archive members), and
// short-name aliases ("PROGRA~1") are replaced by the long names.
#include "platform/expand_os.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

int expand_dir_read(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir),
                    void *ctx)
{
    char pattern[MAX_PATH + 4];
    if (std::snprintf(pattern, sizeof pattern, "%s*", dir) >= (int)sizeof pattern)
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do
        fn(ctx, fd.cFileName, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return 1;
}

int expand_is_dir(const char *name)
{
    DWORD a = GetFileAttributesA(name);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Only drive paths with a '~' followed by a digit are looked at; the system
// resolves every alias of the path at once. A failed lookup keeps the name.
void expand_long_names(char *name, int size)
{
    int len = (int)std::strlen(name);
    if (len <= 4 || name[1] != ':' || name[2] != '\\')
        return;
    const char *t = std::strchr(name + 3, '~');
    if (!t || t[1] < '0' || t[1] > '9')
        return;
    char full[MAX_PATH];
    DWORD n = GetLongPathNameA(name, full, sizeof full);
    if (n > 0 && n < sizeof full && (int)n < size)
        std::memcpy(name, full, n + 1);
}
