// Path names on Windows: '\\', '/' and the drive colon separate components.
// The system's full-path function resolves the drive, the current directory
// of that drive and "." / ".."; the last component is then spelt as the
// directory entry on disk is spelt (the file system folds case), so that two
// spellings of one file give one name.
#include "platform/pathname.h"

#include <windows.h>

#include <cstring>

int path_is_separator(int c)
{
    return c == '\\' || c == '/' || c == ':';
}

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

int path_absolute_plain(const char *name, char *out, int size)
{
    if (!name || !*name || size < 4)
        return 0;
    if (std::strpbrk(name, "*?"))
        return 0; // wildcards would make the spelling lookup match another file
    char *file_part = nullptr;
    DWORD n = GetFullPathNameA(name, (DWORD)size, out, &file_part);
    if (n == 0 || n >= (DWORD)size)
        return 0;
    disk_spelling(out, size);
    return 1;
}

int path_exists_plain(const char *name)
{
    return name && *name && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int path_real(const char *name, char *out, int size)
{
    if (!path_exists_plain(name))
        return 0;
    // The final name of the opened file or folder resolves links and
    // junctions; the "\\?\" in front of it is the system's long-name prefix.
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char final_name[MAX_PATH + 8];
        DWORD n = GetFinalPathNameByHandleA(h, final_name, (DWORD)sizeof final_name, 0);
        CloseHandle(h);
        if (n > 0 && n < sizeof final_name) {
            const char *p = std::strncmp(final_name, "\\\\?\\", 4) == 0 ? final_name + 4 : final_name;
            size_t len = std::strlen(p);
            if (len + 1 > (size_t)size)
                return 0;
            std::memcpy(out, p, len + 1);
            return 1;
        }
    }
    return path_absolute_plain(name, out, size);
}
