// Start-up and main loop (being built).
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>

void editor_main(int, char **)
{
    std::fputs("kob: not built yet\n", stderr);
    std::exit(1);
}
void usage_exit(int) { std::exit(1); }
void editor_exit(int code) { std::exit(code); }
void editor_exit_storage_failure(int code) { std::exit(code); }
void editor_exit_hangup(const char *why)
{
    std::fputs(why, stderr);
    std::exit(1);
}
