// Environment variables for tests, on both targets.
#pragma once

#include <cstdlib>

// Sets `name` to `value`, or removes it when value is null.
inline void test_set_env(const char *name, const char *value)
{
#if defined(KOB_WINDOWS) || defined(_WIN32)
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}
