// Line-tree and block-file figures: appending, reading in order and at
// random, inserting and deleting in the middle, loading a file much larger
// than maxmem through a swap file (peak memory), and the sequential load
// compared with `wc -l` on the same data in the same run.
//
// Usage: bench_storage_bench [lines]   (default 2000000; data under $TMPDIR or /tmp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

static void report(const char *what, double secs, long count)
{
    std::printf("%-44s %9.3f s  %8.1f ns/line\n", what, secs, secs * 1e9 / (double)count);
}

// Peak resident memory of the process in KB (VmHWM), 0 when unknown.
static long peak_rss_kb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb;
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

static Buffer *new_buffer(const std::string &name)
{
    Buffer *buf = (Buffer *)std::calloc(1, sizeof(Buffer));
    buf->working_name = strdup(name.c_str());
    buf->line_count = 1;
    buf->next = first_buffer;
    first_buffer = buf;
    current_buffer = buf;
    if (!line_tree_open()) {
        std::fprintf(stderr, "line_tree_open failed\n");
        std::exit(1);
    }
    return buf;
}

static void drop_buffer(Buffer *buf)
{
    line_tree_close(buf);
    first_buffer = buf->next;
    std::free(buf->working_name);
    std::free(buf);
    current_buffer = first_buffer;
}

static void write_data(const fs::path &file, long lines)
{
    std::FILE *f = std::fopen(file.string().c_str(), "wb");
    std::mt19937 rng(7);
    for (long i = 0; i < lines; i++) {
        int extra = (int)(rng() % 60);
        std::fprintf(f, "%ld: the quick brown fox %.*s\n", i, extra,
                     "jumps over the lazy dog and keeps running across the field");
    }
    std::fclose(f);
}

// Reads a file in 64 KB chunks and appends its lines as a file reader does.
static long load_file(Buffer *buf, const fs::path &file)
{
    std::FILE *f = std::fopen(file.string().c_str(), "rb");
    static char chunk[65536 + 4096];
    size_t carry = 0;
    LineNumber after = 0;
    for (;;) {
        size_t got = std::fread(chunk + carry, 1, 65536, f);
        size_t end = carry + got, start = 0;
        for (;;) {
            char *nl = (char *)std::memchr(chunk + start, '\n', end - start);
            if (!nl)
                break;
            size_t len = (size_t)(nl - (chunk + start));
            ml_insert_line_in(buf, after++, chunk + start, (int)len + 1, 1);
            start += len + 1;
        }
        carry = end - start;
        std::memmove(chunk, chunk + start, carry);
        if (got == 0)
            break;
    }
    std::fclose(f);
    return after;
}

int main(int argc, char **argv)
{
    long n = argc > 1 ? std::atol(argv[1]) : 2000000;
    const char *tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / "kob-storage-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    opt_directory = (char *)"";

    // 1. Peak memory: a file ten times larger than maxmem through a swap file.
    opt_updatecount = 200;
    opt_maxmem = 4096;
    long big_lines = (long)opt_maxmem * 1024 * 10 / 60;
    fs::path big = dir / "big.txt";
    write_data(big, big_lines);
    long rss0 = peak_rss_kb();
    Buffer *buf = new_buffer((dir / "big.txt").string());
    auto t = Clock::now();
    long loaded = load_file(buf, big);
    double secs = seconds_since(t);
    long rss1 = peak_rss_kb();
    std::printf("load %.1f MB (%ld lines) with swap file, maxmem %d KB\n",
                (double)fs::file_size(big) / 1e6, loaded, opt_maxmem);
    report("  load", secs, loaded);
    std::printf("  block memory at end %lld KB, peak RSS growth %ld KB (limit %d KB)\n",
                (long long)(block_memory_used / 1024), rss1 - rss0, opt_maxmem);
    ml_flush_buffer(buf);
    t = Clock::now();
    size_t bytes = 0;
    for (LineNumber l = 1; l <= buf->line_count; l++)
        bytes += std::strlen(ml_get(buf, l, 0));
    report("  read in order (blocks from the swap file)", seconds_since(t), buf->line_count);
    drop_buffer(buf);

    // 2. Memory-only buffer of n lines.
    opt_updatecount = 0;
    opt_maxmem = 256;
    buf = new_buffer((dir / "mem.txt").string());
    std::string line = "an appended line of ordinary length, about fifty bytes";
    t = Clock::now();
    for (long i = 0; i < n; i++)
        ml_insert_line_in(buf, (LineNumber)i, line.c_str(), (int)line.size() + 1, 1);
    report("append lines (memory only)", seconds_since(t), n);
    t = Clock::now();
    bytes = 0;
    for (LineNumber l = 1; l <= buf->line_count; l++)
        bytes += std::strlen(ml_get(buf, l, 0));
    report("read in order", seconds_since(t), n);
    std::mt19937 rng(1);
    t = Clock::now();
    for (long i = 0; i < n; i++)
        bytes += std::strlen(ml_get(buf, 1 + (LineNumber)(rng() % (uint32_t)buf->line_count), 0));
    report("read at random", seconds_since(t), n);
    drop_buffer(buf);

    // 3. Inserting and deleting in the middle of a 1-million-line buffer.
    buf = new_buffer((dir / "mid.txt").string());
    for (long i = 0; i < 1000000; i++)
        ml_insert_line_in(buf, (LineNumber)i, line.c_str(), (int)line.size() + 1, 1);
    long edits = 200000;
    t = Clock::now();
    for (long i = 0; i < edits; i++)
        ml_insert_line_in(buf, 500000 + (LineNumber)(i % 1000), "inserted in the middle", 0, 0);
    report("insert in the middle of 1M lines", seconds_since(t), edits);
    t = Clock::now();
    for (long i = 0; i < edits; i++)
        ml_remove_line_in(buf, 500000 + (LineNumber)(i % 1000));
    report("delete in the middle", seconds_since(t), edits);
    t = Clock::now();
    for (long i = 0; i < edits; i++)
        ml_insert_line_in(buf, 1 + (LineNumber)(rng() % 999000), "inserted anywhere", 0, 0);
    report("insert at random places", seconds_since(t), edits);
    drop_buffer(buf);

    // 4. Sequential load of an n-line file against wc -l on the same file.
    fs::path data = dir / "data.txt";
    write_data(data, n);
    std::string wc = "wc -l < '" + data.string() + "' > /dev/null";
    std::system(wc.c_str());                       // warm the page cache
    t = Clock::now();
    std::system(wc.c_str());
    double wc_secs = seconds_since(t);
    buf = new_buffer(data.string());
    t = Clock::now();
    loaded = load_file(buf, data);
    double load_secs = seconds_since(t);
    std::printf("sequential load of %ld lines (%.1f MB)\n", loaded, (double)fs::file_size(data) / 1e6);
    report("  kob load (memory only)", load_secs, loaded);
    report("  wc -l", wc_secs, loaded);
    std::printf("  ratio load / wc -l: %.2f (target <= 3)\n", load_secs / wc_secs);
    drop_buffer(buf);
    fs::remove_all(dir);
    return bytes == 0;   // keeps the reads from being optimised away
}
