// Temporary files on Windows: "dir\prefixNNNNNN" created with CREATE_NEW
// (never an existing file), trying further numbers while the name is taken.
#include "platform/tempfile.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// Creates an empty file under a numbered name and leaves the name in out. Without a dir the
// system's temporary folder is used. CREATE_NEW makes the test for a free name and the creation
// one step, so two processes cannot both get the same file.
int temp_file_create(const char *dir, const char *prefix, char *out, int size)
{
    char path[MAX_PATH + 1];
    if (!dir || !*dir) {
        DWORD n = GetTempPathA(sizeof path, path);
        if (n == 0 || n >= sizeof path)
            return 0;
        dir = path;
    }
    size_t dl = std::strlen(dir);
    const char *sep = (dl > 0 && (dir[dl - 1] == '\\' || dir[dl - 1] == '/')) ? "" : "\\";
    unsigned seed = (unsigned)GetTickCount() ^ ((unsigned)GetCurrentProcessId() << 12);
    for (int attempt = 0; attempt < 1000; attempt++) {
        // Steps through the six-digit numbers and wraps: a seed of 999999 tries 999999, then
        // 007918.
        unsigned number = (seed + (unsigned)attempt * 7919u) % 1000000u;
        int n = std::snprintf(out, (size_t)size, "%s%s%s%06u", dir, sep, prefix, number);
        if (n < 0 || n >= size)
            return 0;
        HANDLE h = CreateFileA(out, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // Only the handle goes; the file stays and keeps the name taken until
            // temp_file_remove.
            CloseHandle(h);
            return 1;
        }
        DWORD err = GetLastError();
        // Another number helps only against a taken name; other errors end the search.
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            return 0;
    }
    return 0;
}

int temp_file_remove(const char *name)
{
    return name && *name && DeleteFileA(name) != 0;
}
