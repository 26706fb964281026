// Swap file: creating a buffer's block file with the empty line tree, and
// closing it.
//
// Block 0 (one page, little-endian):
//   0  2     id 0x6230 (bytes 0x30 0x62)
//   2  10    version text "KOB 3.0", NUL-padded
//   12 4     page size
//   16 4     modification time of the edited file, 0 when unknown
//   20 1000  full name of the edited file, NUL-padded (no NUL when full)
//   the rest of the page is zero
// Block 1 is the root pointer block of the line tree.
//
// A swap file is created exclusively: a name that already exists (a file, a
// link, another editor's swap file) is never opened or truncated; the next
// name down ("p", "o", ... "a" as the last letter) is tried instead.
#include "storage/swapfile.h"

#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "excmd/option_vars.h"
#include "storage/blockfile.h"
#include "storage/memline.h"

static const char SWAP_VERSION[] = "KOB 3.0";

// The ".swp" name of buf: next to the file, or its tail in `directory` when
// in_directory (or `directory` begins with ">"). Null for a buffer without a
// name. Owned by the caller.
static char *swap_candidate(Buffer *buf, int in_directory)
{
    if (!buf->working_name || !buf->working_name[0])
        return nullptr;
    const char *dir = opt_directory ? opt_directory : "";
    bool into_dir = dir[0] && (in_directory || dir[0] == '>');
    if (dir[0] == '>')
        dir++;
    const char *name = buf->working_name;
    if (into_dir) {
        const char *tail = name;
        for (const char *p = name; *p; p++)
            if (*p == '/' || *p == '\\')
                tail = p + 1;
        name = tail;
    }
    size_t dl = into_dir ? strlen(dir) : 0, nl = strlen(name);
    bool sep = dl > 0 && dir[dl - 1] != '/' && dir[dl - 1] != '\\';
    char *out = (char *)alloc_memory(dl + sep + nl + 5, 1);
    if (!out)
        return nullptr;
    memcpy(out, dir, dl);
#if defined(KOB_WINDOWS)
    if (sep)
        out[dl] = '\\';
#else
    if (sep)
        out[dl] = '/';
#endif
    memcpy(out + dl + sep, name, nl);
    memcpy(out + dl + sep + nl, ".swp", 5);
    return out;
}

// Opens a block file on the first free ".sw?" name; with memory_fallback a
// memory-only block file when none can be created.
static BlockFile *open_swap(Buffer *buf, int in_directory, int memory_fallback)
{
    char *name = swap_candidate(buf, in_directory);
    BlockFile *bf = nullptr;
    if (name) {
        size_t last = strlen(name) - 1;
        for (char c = 'p'; c >= 'a' && !bf; c--) {
            name[last] = c;
            bf = bf_open(name, 1, 1);
        }
        free(name);
    }
    if (!bf && memory_fallback)
        bf = bf_open(nullptr, 1, 0);
    return bf;
}

static void fill_block0(Buffer *buf, BlockHeader *hp, uint32_t page_size)
{
    uint8_t *d = hp->data;
    memset(d, 0, page_size);
    d[0] = SWAP_BLOCK0_ID & 0xFF;
    d[1] = SWAP_BLOCK0_ID >> 8;
    memcpy(d + 2, SWAP_VERSION, sizeof SWAP_VERSION);
    for (int i = 0; i < 4; i++) {
        d[12 + i] = (uint8_t)(page_size >> (8 * i));
        d[16 + i] = (uint8_t)(buf->file_time >> (8 * i));
    }
    if (buf->full_name) {
        size_t n = strlen(buf->full_name);
        memcpy(d + 20, buf->full_name, n < (size_t)SWAP_NAME_SIZE ? n : (size_t)SWAP_NAME_SIZE);
    }
}

static void clear_tree_fields(Buffer *buf)
{
    buf->tree_path_top = 0;
    buf->cached_line_number = 0;
    buf->cached_line_text = nullptr;
    buf->locked_block = nullptr;
    buf->locked_low = buf->locked_high = 0;
    buf->locked_line_delta = 0;
    buf->tree_flags = 0;
}

int line_tree_open()
{
    Buffer *buf = current_buffer;
    clear_tree_fields(buf);
    BlockFile *bf;
    if (opt_updatecount) {
        const char *dir = opt_directory ? opt_directory : "";
        bool may_fall_back = !(buf->working_name && dir[0] && dir[0] != '>');
        bf = open_swap(buf, 0, may_fall_back);
        if (!bf)
            bf = open_swap(buf, 1, 1);
    } else {
        bf = bf_open(nullptr, 1, 0);
    }
    if (!bf)
        return 0;
    buf->block_file = bf;
    buf->never_loaded = 0;
    // A buffer without a name has no swap name: it lives in memory without a
    // complaint at every start-up.
    if (opt_updatecount && bf->fd < 0 && buf->working_name && buf->working_name[0])
        msg_error("Unable to open swap file, recovery impossible");

    BlockHeader *hp = bf_new_block(bf, 0, 1);
    if (!hp)
        goto fail;
    if (hp->number != 0) {
        msg_error("didn't get block nr 0?");
        bf_put_block(bf, hp, 0, 0);
        goto fail;
    }
    fill_block0(buf, hp, bf->page_size);
    bf_put_block(bf, hp, 1, 0);

    hp = ml_new_pointer_block(bf);
    if (!hp)
        goto fail;
    if (hp->number != 1) {
        msg_error("didn't get block nr 1?");
        bf_put_block(bf, hp, 0, 0);
        goto fail;
    }
    bf_put_block(bf, hp, 1, 0);
    buf->line_count = 1;
    buf->tree_flags = TREE_EMPTY;
    return 1;

fail:
    bf_close(bf, 1);
    buf->block_file = nullptr;
    return 0;
}

void line_tree_close(Buffer *buf)
{
    if (buf->block_file)
        bf_close(buf->block_file, 1);
    buf->block_file = nullptr;
    if (buf->tree_flags & TREE_LINE_DIRTY)
        free(buf->cached_line_text);
    free(buf->tree_path);
    buf->tree_path = nullptr;
    buf->tree_path_size = 0;
    clear_tree_fields(buf);
}

void line_tree_close_all()
{
    for (Buffer *buf = first_buffer; buf; buf = buf->next)
        line_tree_close(buf);
}
