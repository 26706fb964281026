// Current directory on Windows.
#include "platform/platform.h"

#include <windows.h>

int platform_change_dir(const char *name)
{
    return name && *name && SetCurrentDirectoryA(name) != 0;
}
