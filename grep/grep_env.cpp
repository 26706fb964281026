// The pattern engine's hooks for grep: errors go to standard error (silenced
// by -q); interrupts end the program from the signal handler, so the engine's
// poll is left empty.
#include "grep/grep.h"
#include "pattern/pattern_env.h"
#include "platform/memory.h"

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

// The shared libraries' allocation failures: "Out of memory!" the way the
// engine's errors go (standard error unless -q).
static void report_out_of_memory()
{
    grep_error("Out of memory!\n");
}

void grep_init_allocator()
{
    memory_report_hook = report_out_of_memory;
}

void *grep_alloc(size_t size)
{
    void *p = alloc_memory(size > 0 ? size : 1, 0);
    if (!p)
        grep_out_of_memory();
    return p;
}

void *grep_realloc(void *old, size_t size)
{
    void *p = realloc_memory(old, size > 0 ? size : 1, 0);
    if (!p)
        grep_out_of_memory();
    return p;
}
