// Definitions of platform/platform_env.h: the hook record (empty until the
// program fills it) and the shared values with their start values.
#include "platform/platform_env.h"

#include <cstdio>

#include "platform/platform.h"

PlatformHooks platform_hooks;

int32_t screen_rows = 25, screen_columns = 80;
#if defined(KOB_WINDOWS)
int32_t window_mode = 'w';
#else
int32_t window_mode = 0; // a terminal has no window of its own
#endif
volatile int32_t interrupted;
int32_t bench_start_ticks;
int32_t is_ntconsole;

char *opt_jmask = (char *)""; // empty = not given: opt_init chooses
#if defined(KOB_WINDOWS)
char *opt_shell = (char *)"command"; // opt_init takes SHELL or COMSPEC
#else
char *opt_shell = (char *)"/bin/sh";
#endif
int32_t opt_updatetime = 4000;
int32_t opt_visualbell = 0;
int32_t opt_codepage = 932;

void platform_hang_up(const char *why)
{
    if (platform_hooks.hang_up)
        platform_hooks.hang_up(why);
    console_set_raw(0);
    std::fprintf(stderr, "%s\n", why);
    platform_exit(1);
}
