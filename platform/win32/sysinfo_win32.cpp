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
