// The pattern engine's hooks for grep: errors go to standard error (silenced
// by -q); interrupts end the program from the signal handler, so the engine's
// poll is left empty.
#include "grep/grep.h"
#include "pattern/pattern_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static void report_error(const char *text)
{
    grep_error("grep: %s\n", text);
}

void grep_env_install() { pattern_env.report_error = report_error; }

void grep_error(const char *fmt, ...)
{
    if (grep_opt.quiet)
        return;
    std::va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void grep_out_of_memory()
{
    grep_error("memory allocation error.\n");
    std::fflush(stdout);
    std::exit(GREP_TROUBLE);
}

void *grep_alloc(size_t size)
{
    void *p = std::malloc(size > 0 ? size : 1);
    if (!p)
        grep_out_of_memory();
    return p;
}

void *grep_realloc(void *old, size_t size)
{
    void *p = std::realloc(old, size > 0 ? size : 1);
    if (!p)
        grep_out_of_memory();
    return p;
}
