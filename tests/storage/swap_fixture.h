// Set-up for the swap-file and recovery tests: a buffer named after a real
// file in a private directory, a "crash" that leaves its swap file behind,
// and helpers for swap-file images.
#pragma once

#include "storage_fixture.h"

#include <fstream>
#include <iterator>
#if !defined(KOB_WINDOWS)
#include <unistd.h>
#endif

#include "buffers/buflist.h"
#include "buffers/fileread.h"
#include "core/message.h"

inline std::string file_bytes(const fs::path &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const fs::path &name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

inline uint32_t get_u32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

inline void set_u32(std::string &s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

struct SwapTest : ::testing::Test {
    StorageOptions saved;
    int32_t saved_recover = recover_on_start;
    fs::path dir = test_directory("swap");
    fs::path file = dir / "f.txt";
    void SetUp() override
    {
#if !defined(KOB_WINDOWS)
        // Recovery and sync look for typed keys; standard input becomes a
        // pipe that never has any, so its end is not taken for a hang-up.
        static int quiet_input = [] {
            int fds[2];
            return pipe(fds) == 0 ? dup2(fds[0], 0) : -1;
        }();
        (void)quiet_input;
#endif
        if (!io_buffer)
            io_buffer = (char *)std::calloc(IO_BUFFER_SIZE, 1);
        if (!name_buffer)
            name_buffer = (char *)std::calloc(NAME_BUFFER_SIZE, 1);
        opt_directory = (char *)"";
        hit_return_suppressed++; // a long message (long test paths) must not wait for a key
    }
    void TearDown() override
    {
        hit_return_suppressed--;
        hit_return_pending = 0;
        recover_on_start = saved_recover;
        interrupted = 0;
        fs::remove_all(dir);
    }
};

// A buffer editing `file`: linked into the buffer list, current, named
// through the buffer list so that full, short and working names are set.
struct FileBuffer {
    Buffer buf{};
    bool linked = false;

    void open(const fs::path &file, bool swap, int32_t maxmem = 256)
    {
        opt_updatecount = swap ? 200 : 0;
        opt_maxmem = maxmem;
        buf.line_count = 1;
        buf.next = first_buffer;
        first_buffer = &buf;
        linked = true;
        current_buffer = &buf;
        ASSERT_EQ(buffer_set_name(file.string().c_str(), nullptr, 0), 1);
        buf.file_time = file_time_of(buf.full_name);
        ASSERT_EQ(line_tree_open(), 1);
    }
    // Appends lines as a file read does (unnumbered blocks).
    void load(const std::vector<std::string> &lines)
    {
        for (size_t i = 0; i < lines.size(); i++)
            ASSERT_EQ(ml_insert_line_in(&buf, (LineNumber)i, lines[i].c_str(), 0, 1), 1);
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        if (buf.tree_flags & TREE_EMPTY)
            return out;
        for (LineNumber n = 1; n <= buf.line_count; n++)
            out.push_back(ml_get(&buf, n, 0));
        return out;
    }
    // The editor dies: the swap file stays as it is on disk.
    void crash()
    {
        if (buf.block_file)
            bf_close(buf.block_file, 0);
        buf.block_file = nullptr;
        line_tree_close(&buf);
        unlink();
    }
    void unlink()
    {
        if (!linked)
            return;
        for (Buffer **p = &first_buffer; *p; p = &(*p)->next)
            if (*p == &buf) {
                *p = buf.next;
                break;
            }
        if (current_buffer == &buf)
            current_buffer = first_buffer;
        linked = false;
    }
    ~FileBuffer()
    {
        line_tree_close(&buf);
        unlink();
        std::free(buf.full_name);
        std::free(buf.short_name);
    }
};

inline std::vector<std::string> numbered_lines(int n, const std::string &stem = "line ")
{
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(stem + std::to_string(i) + std::string(i % 37, 'x'));
    return out;
}

inline void write_lines(const fs::path &name, const std::vector<std::string> &lines)
{
    std::string bytes;
    for (auto &l : lines)
        bytes += l + "\n";
    write_bytes(name, bytes);
}
