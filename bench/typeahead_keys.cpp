// Typeahead throughput: keys per second through ta_get_key with a table of
// 100 normal-mode mappings, and the time of executing a register of 100,000
// keys (inserted once, then read key by key). The per-key cost of the long
// register is compared with that of a short one: it must not grow with the
// length of the queue.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "normal/typeahead.h"

static std::string typed_stream;
static size_t typed_pos;

// Stands in for the keyboard: hands out the prepared stream.
static int feed(char *buf, int maxlen, int)
{
    size_t left = typed_stream.size() - typed_pos;
    size_t n = left < (size_t)maxlen ? left : (size_t)maxlen;
    std::memcpy(buf, typed_stream.data() + typed_pos, n);
    typed_pos += n;
    return (int)n;
}

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static void define_mappings()
{
    for (int i = 0; i < 100; i++) {
        char arg[32];
        std::snprintf(arg, sizeof arg, ",%c%c x", 'a' + i / 10, 'a' + i % 10);
        map_define(MAP_KIND_MAP, arg, MAP_NORMAL);
    }
}

// Reads n keys; returns seconds.
static double read_keys(long n)
{
    auto t0 = std::chrono::steady_clock::now();
    long sum = 0;
    for (long i = 0; i < n; i++)
        sum += ta_get_key();
    double s = seconds_since(t0);
    if (sum == 42)
        std::puts("");
    return s;
}

static double register_run(long keys)
{
    std::string reg;
    for (long i = 0; i < keys; i++)
        reg += (char)('a' + i % 26);
    auto t0 = std::chrono::steady_clock::now();
    ta_insert_text(reg.c_str(), 0);
    long sum = 0;
    for (long i = 0; i < keys; i++)
        sum += ta_get_key();
    double s = seconds_since(t0);
    if (sum == 42)
        std::puts("");
    return s;
}

// A register of many lines, each inserted at the front (last line first),
// then read: the insertions must not move the queue each time.
static double register_lines_run(long lines)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; i++)
        ta_insert_text("abcdefghi\n", 0);
    long sum = 0;
    for (long i = 0; i < lines * 10; i++)
        sum += ta_get_key();
    double s = seconds_since(t0);
    if (sum == 42)
        std::puts("");
    return s;
}

int main()
{
    static Buffer buf;
    buf.undo_synced = 1;
    buf.line_count = 1;
    current_buffer = &buf;
    editor_state = STATE_NORMAL;
    opt_remap = 1;
    opt_timeout = 1;
    opt_timeoutlen = 1000;
    opt_updatecount = 0;
    ta_read_hook = feed;
    define_mappings();

    // Typed keys: ordinary letters with a mapped ",xy" every 20 keys.
    const long typed = 2000000;
    typed_stream.clear();
    long produced = 0;
    while ((long)typed_stream.size() < typed) {
        if (produced % 20 == 19) {
            typed_stream += ",cd";
        } else {
            typed_stream += (char)('a' + produced % 26);
        }
        produced++;
    }
    typed_pos = 0;
    double s = read_keys(produced);
    std::printf("typed keys, 100 mappings: %ld keys in %.3f s = %.0f keys/s\n", produced, s,
                produced / s);

    register_run(1000); // warm up
    double small = register_run(10000);
    double large = register_run(100000);
    std::printf("@a with 10,000 keys:  %.4f s (%.1f ns/key)\n", small, small / 10000 * 1e9);
    std::printf("@a with 100,000 keys: %.4f s (%.1f ns/key)\n", large, large / 100000 * 1e9);
    std::printf("per-key cost ratio 100,000 / 10,000: %.2f (1.0 = linear)\n",
                (large / 100000) / (small / 10000));
    double l_small = register_lines_run(1000);
    double l_large = register_lines_run(10000);
    std::printf("register of 10,000 lines inserted line by line: %.4f s; per-line cost ratio "
                "10,000 / 1,000: %.2f\n",
                l_large, (l_large / 10000) / (l_small / 1000));
    ta_reset_all();
    return 0;
}
