// Current directory on POSIX.
#include "platform/platform.h"

#include <unistd.h>

int platform_change_dir(const char *name)
{
    return name && *name && chdir(name) == 0;
}
