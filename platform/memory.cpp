// The allocator: one place where every request meets the test hook, the
// release-and-retry step and the report of a failure.
#include "platform/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

int32_t out_of_memory_reported = 0;
int (*memory_release_hook)() = nullptr;
void (*memory_report_hook)() = nullptr;
int (*alloc_test_refuse)(size_t size) = nullptr;

static int releasing = 0;   // the release hook is running: no nested release

// One attempt: malloc (old == null) or realloc.
static void *attempt(void *old, size_t size)
{
    if (alloc_test_refuse && alloc_test_refuse(size))
        return nullptr;
    return old ? std::realloc(old, size) : std::malloc(size);
}

// Reports once until out_of_memory_reported is cleared.
static void report_failure()
{
    if (out_of_memory_reported)
        return;
    out_of_memory_reported = 1;
    if (memory_report_hook)
        memory_report_hook();
    else
        std::fputs("Out of memory!\n", stderr);
}

void alloc_report_failure()
{
    report_failure();
}

static void *allocate(void *old, size_t size, int report)
{
    if (size == 0)
        size = 1;
    void *p = attempt(old, size);
    while (!p && !releasing && memory_release_hook) {
        releasing = 1;
        int any = memory_release_hook();
        releasing = 0;
        if (!any)
            break;
        p = attempt(old, size);
    }
    if (!p && report)
        report_failure();
    return p;
}

void *alloc_memory(size_t size, int report)
{
    return allocate(nullptr, size, report);
}

void *alloc_clear(size_t count, size_t size, int report)
{
    if (size && count > SIZE_MAX / size) {
        if (report)
            report_failure();
        return nullptr;
    }
    size_t bytes = count * size;
    if (bytes == 0)
        bytes = 1;
    void *p = allocate(nullptr, bytes, report);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

void *realloc_memory(void *p, size_t size, int report)
{
    return allocate(p, size, report);
}

char *string_save_len(const char *s, size_t n)
{
    char *p = (char *)alloc_memory(n + 1, 1);
    if (p) {
        std::memcpy(p, s, n);
        p[n] = '\0';
    }
    return p;
}

char *string_save(const char *s)
{
    return string_save_len(s, std::strlen(s));
}

void memory_prefault(void *p, size_t size)
{
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
    enum { MADV_POPULATE_WRITE = 23 };
#endif
    madvise(p, size, MADV_POPULATE_WRITE); // older kernels refuse it: nothing changes
#else
    (void)p;
    (void)size;
#endif
}
