// Absolute path names on Windows: the system's full-path function resolves
// the drive, the current directory of that drive and "." / ".."; the last
// component is then spelt as the directory entry on disk is spelt (the file
// system folds case), so that two spellings of one file give one name.
#include "platform/pathname.h"

#include <windows.h>

#include <cstring>

int path_is_absolute(const char *name)
{
    if (!name)
        return 0;
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':' &&
        (name[2] == '\\' || name[2] == '/'))
        return 1;
    return (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/');
}

// Replaces the last component of full (size bytes) by its spelling on disk.
static void disk_spelling(char *full, int size)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(full, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    FindClose(h);
    char *tail = std::strrchr(full, '\\');
    tail = tail ? tail + 1 : full;
    size_t head = (size_t)(tail - full);
    size_t n = std::strlen(fd.cFileName);
    if (n == std::strlen(tail) && head + n + 1 <= (size_t)size)
        std::memcpy(tail, fd.cFileName, n + 1);
}

int path_absolute(const char *name, char *out, int size)
{
    if (!name || !*name || size < 4)
        return 0;
    if (path_whole_name_hook) { // an FTP name or archive member is already whole
        int whole = path_whole_name_hook(name, out, size);
        if (whole >= 0)
            return whole;
    }
    if (std::strpbrk(name, "*?"))
        return 0; // wildcards would make the spelling lookup match another file
    char *file_part = nullptr;
    DWORD n = GetFullPathNameA(name, (DWORD)size, out, &file_part);
    if (n == 0 || n >= (DWORD)size)
        return 0;
    disk_spelling(out, size);
    return 1;
}
