// The allocator: the refusal hook, release-and-retry, the report once
// between keyboard reads, resizing that keeps the old block, and the guard
// that turns a container's exception into the same report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

// Drives the allocator through its global hooks, with counters standing in for the real release
// and report. The fixture installs a report hook that only counts; the tests add a refusal hook to
// make requests fail on demand, then read the counters. The counters are globals because the
// release and report hooks are plain function pointers, whose lambdas cannot capture. Setting
// out_of_memory_reported to 0 lets the next failure be reported again.
int reports, releases, refusals_left;

struct MemoryTest : ::testing::Test {
    int (*saved_release)() = nullptr;
    void (*saved_report)() = nullptr;
    void SetUp() override
    {
        saved_release = memory_release_hook;
        saved_report = memory_report_hook;
        memory_report_hook = [] { reports++; };
        memory_release_hook = nullptr;
        reports = releases = refusals_left = 0;
        out_of_memory_reported = 0;
    }
    // The hooks outlive the test, so a refusal hook left set would make allocations fail in
    // whatever test runs next.
    void TearDown() override
    {
        alloc_test_refuse = nullptr;
        memory_release_hook = saved_release;
        memory_report_hook = saved_report;
        out_of_memory_reported = 0;
    }
};

TEST_F(MemoryTest, ReleaseHookRunsUntilTheRequestFits)
{
    alloc_test_refuse = [](size_t) { return refusals_left > 0 ? 1 : 0; };
    memory_release_hook = [] {
        releases++;
        refusals_left--;
        return 1;
    };
    // The request is refused at 2 and at 1 and passes at 0: two releases, no report.
    refusals_left = 2;
    void *p = alloc_memory(100, 1);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(reports, 0);
    std::free(p);
    // a release hook that frees nothing ends the retries: reported once
    memory_release_hook = [] {
        releases++;
        return 0;
    };
    // This release hook does not lower the count, so every request from here to the end of the
    // test is refused.
    refusals_left = 100;
    EXPECT_EQ(alloc_memory(100, 1), nullptr);
    EXPECT_EQ(string_save("x"), nullptr);
    EXPECT_EQ(reports, 1);               // once until a key is read
    out_of_memory_reported = 0;
    EXPECT_EQ(alloc_memory(100, 0), nullptr);
    EXPECT_EQ(reports, 1);               // report 0 stays silent
    EXPECT_EQ(alloc_memory(100, 1), nullptr);
    EXPECT_EQ(reports, 2);
}

TEST_F(MemoryTest, ResizeKeepsTheBlockOnFailureAndClearingChecksTheProduct)
{
    char *p = string_save("kept text");
    ASSERT_NE(p, nullptr);
    alloc_test_refuse = [](size_t) { return 1; };
    EXPECT_EQ(realloc_memory(p, 1 << 20, 1), nullptr);
    EXPECT_STREQ(p, "kept text");        // still the caller's, unchanged
    alloc_test_refuse = nullptr;
    // Success gives up the old pointer, so only q is freed.
    char *q = (char *)realloc_memory(p, 1 << 16, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "kept text");
    std::free(q);

    EXPECT_EQ(alloc_clear(SIZE_MAX / 2, 4, 1), nullptr);   // the product overflows
    // The 1 comes from the refused resize above; the flag it left set keeps this failure silent.
    EXPECT_EQ(reports, 1);
    unsigned char *z = (unsigned char *)alloc_clear(64, 8, 1);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(z[i], 0);
    std::free(z);
    char *part = string_save_len("abcdef", 3);
    EXPECT_STREQ(part, "abc");
    std::free(part);
}

TEST_F(MemoryTest, GuardTurnsContainerExceptionsIntoTheReport)
{
    // Index 5 of a two-character string makes at() throw, and the guard then returns its first
    // argument.
    EXPECT_EQ(memory_guard(-1, [] { return (int)std::string("ab").at(5); }), -1);   // out_of_range
    EXPECT_EQ(reports, 1);
    out_of_memory_reported = 0;
    EXPECT_EQ(memory_guard(-1, [] {
                  std::vector<int> v;
                  v.reserve(v.max_size() + 1);                                 // length_error
                  return 0;
              }), -1);
    EXPECT_EQ(reports, 2);
    int ran = 0;
    memory_guard_void([&] { ran = 1; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(memory_guard(-1, [] { return 7; }), 7);
    EXPECT_EQ(reports, 2);
}

}  // namespace
