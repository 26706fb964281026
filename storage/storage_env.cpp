// The storage layer's hook record with the stand-ins it has until the
// editor fills it: messages on standard error, nothing else done.
#include "storage/storage_env.h"

#include <cstdarg>
#include <cstdio>

// Fills every slot of storage_hooks with a callable function, so storage code can call through the
// record without testing for null.
static int error_text(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    return 1;
}
static int error_format(const char *fmt, const char *arg)
{
    // A null arg prints as an empty string, because passing null to %s is undefined.
    std::fprintf(stderr, fmt, arg ? arg : "");
    std::fputc('\n', stderr);
    return 1;
}
static int show_format(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return 1;
}
static void out_of_memory() { std::fputs("Out of memory!\n", stderr); }
static int answer_no(const char *) { return 'n'; }
static void no_report(long) {}
static void no_action() {}
static void no_buffer(Buffer *) {}
static void no_marks(LineNumber, LineNumber, long) {}
// With null here swap_name returns null, create_on_free_name tries no name, and open_swap with
// memory_fallback makes a memory-only block file.
static char *no_name(Buffer *, const char *, const char *) { return nullptr; }
static char *whole_name(const char *name) { return const_cast<char *>(name); }
static uint32_t no_time(const char *) { return 0; }
static const char *plural(long n) { return n == 1 ? "" : "s"; }

// The initializers are positional and must follow the member order of StorageHooks; neighbours of
// the same type, such as bell and buffer_changed, would swap without a compile error.
StorageHooks storage_hooks = {error_text, error_format, error_text, show_format, out_of_memory,
                              answer_no, no_report, no_action, no_action, no_buffer, no_marks,
                              no_name, whole_name, no_time, plural};
