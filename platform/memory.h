// The allocator of every module and of the three programs.
//
// All memory the editor and the shared libraries (kanji, pattern, efs,
// platform, gui) take comes from alloc_memory, alloc_clear or realloc_memory
// and is given back with free(). On a refusal the allocator asks the host's
// release hook to give memory back (the editor drops unused text blocks) and
// retries while that frees something; a request that still fails is
// reported through the host's report hook when `report` is set. Each program
// installs its hooks once at start: the editor shows "Out of memory!" once
// between two keyboard reads, grep writes it to standard error (unless -q),
// the launcher stays silent. Without a report hook the text goes to standard
// error.
//
// The rule for code that uses C++ containers: no exception leaves it for
// code that holds raw pointers, locked blocks, descriptors or a library's
// callback frames. Such code is entered through memory_guard (below), which
// turns the exception into the same report and a failure result. The two
// companion programs allocate their own memory through alloc_memory with
// report 0 and handle a failure in their own words (grep_alloc: "memory
// allocation error." and status 2; the launcher: its no-memory status); their
// main catches what their containers throw and ends the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

// size bytes (at least one), or null when the system refuses even after the
// release hook ran; `report` 0 keeps the failure silent (the caller handles it).
void *alloc_memory(size_t size, int report);
// count * size bytes set to zero; null also when the product overflows.
void *alloc_clear(size_t count, size_t size, int report);
// Resizes p (null: a new block) to size bytes; on failure null and p is left
// as it was, still owned by the caller.
void *realloc_memory(void *p, size_t size, int report);
// A copy of s (or of its first n bytes, then terminated) as a new
// alloc_memory block; null (reported) when out of memory.
char *string_save(const char *s);
char *string_save_len(const char *s, size_t n);

// [p, p + size) of an allocation will soon be filled: asks the system to back
// it with memory now, in one step, instead of one page fault per page. Only
// a hint (nothing happens where the system cannot); contents are unchanged.
void memory_prefault(void *p, size_t size);

// Reports a failed allocation as the allocator does (once between two
// keyboard reads in the editor), for memory that did not come from it.
void alloc_report_failure();

// Runs `body`, code that uses C++ containers, so that no exception leaves it
// for the code around, which holds raw pointers and locked blocks: a
// container that cannot grow (std::bad_alloc, std::length_error) or an index
// past its end (std::out_of_range) is reported as a refused allocation and
// `failed` is returned. `body` keeps no raw resource across a throw.
template <class R, class F> R memory_guard(R failed, F &&body) noexcept
{
    try {
        return body();
    } catch (const std::exception &) {
        alloc_report_failure();
        return failed;
    }
}
template <class F> void memory_guard_void(F &&body) noexcept
{
    try {
        body();
    } catch (const std::exception &) {
        alloc_report_failure();
    }
}

// "Out of memory!" was reported; the editor's keyboard reader clears it on
// every read, so that the message appears once between two reads.
extern int32_t out_of_memory_reported;

// Host hooks. memory_release_hook frees what the program can spare and
// answers 1 when it freed anything; memory_report_hook shows the failure.
extern int (*memory_release_hook)();
extern void (*memory_report_hook)();

// Test hook: when set, the allocator asks it before every attempt and treats
// a non-zero answer as the system refusing `size` bytes. Only tests set it.
extern int (*alloc_test_refuse)(size_t size);
