// Shared set-up for the storage tests: a buffer with an open line tree, kept
// in memory or backed by a swap file in a private temporary directory, and a
// checker that walks the tree block by block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers/recover.h"
#include "core/records.h"
#include "excmd/option_vars.h"
#include "platform/fileio.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

namespace fs = std::filesystem;

// A fresh directory under KOB_TEST_TMP (or the system's temporary directory).
inline fs::path test_directory(const std::string &tag)
{
    const char *root = std::getenv("KOB_TEST_TMP");
    fs::path base = root ? fs::path(root) : fs::temp_directory_path();
    fs::path dir = base / ("storage-" + tag + "-" + std::to_string(std::rand()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Options and hooks are restored after every test.
struct StorageOptions {
    int32_t updatecount = opt_updatecount, maxmem = opt_maxmem, maxmemtot = opt_maxmemtot;
    char *directory = opt_directory;
    ~StorageOptions()
    {
        opt_updatecount = updatecount;
        opt_maxmem = maxmem;
        opt_maxmemtot = maxmemtot;
        opt_directory = directory;
        fileio_fail_writes_after = -1;
        fileio_fail_syncs_after = -1;
        alloc_test_refuse = nullptr;
        out_of_memory_reported = 0;
        lowest_marked_line = 0;
    }
};

struct TreeBuffer {
    Buffer buf{};
    std::string name;   // the edited file's name; the swap file goes next to it

    // swap: make a swap file; maxmem in KB (small values force writes).
    void open(const fs::path &dir, bool swap, int32_t maxmem = 256)
    {
        opt_updatecount = swap ? 200 : 0;
        opt_maxmem = maxmem;
        opt_directory = (char *)"";
        name = (dir / "text.txt").string();
        buf.working_name = name.data();
        buf.line_count = 1;
        buf.next = first_buffer;
        first_buffer = &buf;
        current_buffer = &buf;
        ASSERT_EQ(line_tree_open(), 1);
    }
    void close()
    {
        if (!buf.block_file)
            return;
        line_tree_close(&buf);
        for (Buffer **p = &first_buffer; *p; p = &(*p)->next)
            if (*p == &buf) {
                *p = buf.next;
                break;
            }
        if (current_buffer == &buf)
            current_buffer = first_buffer;
    }
    ~TreeBuffer() { close(); }
};

// Number a pointer entry stands for now, without consuming a translation.
inline BlockNumber peek_translation(BlockFile *bf, BlockNumber n)
{
    if (n >= 0)
        return n;
    for (uint32_t i = 0; i < bf->trans_size; i++)
        for (BlockTranslation *t = bf->translations[i]; t; t = t->hash_next)
            if (t->old_number == n)
                return t->new_number;
    return n;
}

struct TreeShape {
    int depth = 0;                        // pointer levels
    std::vector<int> data_lines;          // lines per data block, in order
    int root_entries = 0;
    bool ok = true;
};

// Walks the tree from block 1 checking ids, entry counts against the data
// blocks and each data block's free/text-start bookkeeping. The buffer's
// locked block is released first so that every count is in place.
inline void walk_tree(BlockFile *bf, BlockNumber number, int pages, int32_t expect, int level, TreeShape &s)
{
    BlockHeader *hp = bf_get_block(bf, peek_translation(bf, number), pages);
    if (!hp) {
        ADD_FAILURE() << "block " << number << " unreadable";
        s.ok = false;
        return;
    }
    uint8_t *d = hp->data;
    uint16_t id = (uint16_t)(d[0] | d[1] << 8);
    uint32_t w[5];
    std::memcpy(w, d, sizeof w);
    if (id == 0x6461) {
        uint32_t free = w[1], start = w[2], size = w[3], lines = w[4];
        EXPECT_EQ(size, (uint32_t)pages * 4096u);
        EXPECT_EQ(free, start - 20 - 4 * lines) << "block " << number;
        EXPECT_EQ((int32_t)lines, expect) << "block " << number;
        s.ok = s.ok && free == start - 20 - 4 * lines && (int32_t)lines == expect;
        s.data_lines.push_back((int)lines);
        bf_put_block(bf, hp, 0, 0);
        return;
    }
    if (id != 0x7074) {
        ADD_FAILURE() << "block " << number << " has id " << id;
        s.ok = false;
        bf_put_block(bf, hp, 0, 0);
        return;
    }
    s.depth = std::max(s.depth, level + 1);
    uint16_t count = (uint16_t)(d[2] | d[3] << 8);
    if (level == 0)
        s.root_entries = count;
    std::vector<std::array<int32_t, 4>> entries(count);
    if (count)
        std::memcpy(entries.data(), d + 8, count * 16);
    bf_put_block(bf, hp, 0, 0);
    int32_t total = 0;
    for (auto &e : entries) {
        total += e[1];
        walk_tree(bf, e[0], e[3], e[1], level + 1, s);
    }
    if (expect >= 0) {
        EXPECT_EQ(total, expect) << "pointer block " << number;
        s.ok = s.ok && total == expect;
    }
}

inline TreeShape tree_shape(Buffer *buf)
{
    ml_flush_buffer(buf);
    TreeShape s;
    int32_t expect = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
    walk_tree(buf->block_file, 1, 1, expect, 0, s);
    return s;
}

inline std::string line_of(Buffer *buf, LineNumber n)
{
    return ml_get(buf, n, 0);
}
