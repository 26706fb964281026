// System facts on Windows (see platform/sysinfo.h).
#include "platform/sysinfo.h"

#include <windows.h>

#include <string.h>

char platform_locale_letter()
{
    return 'S';
}

int platform_file_is_private(const char *name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int platform_program_folder(char *out, int size)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return 0;
    path[n] = '\0';
    char *sep = nullptr;
    for (char *p = path; *p; p++) // a second byte of a two-byte name may be a backslash
        if (IsDBCSLeadByte((BYTE)*p) && p[1])
            p++;
        else if (*p == '\\' || *p == '/')
            sep = p;
    if (!sep)
        return 0;
    *sep = '\0';
    if ((int)strlen(path) >= size)
        return 0;
    strcpy(out, path);
    return 1;
}
