// Swap file: naming and creating a buffer's block file with the empty line
// tree, keeping block 0 current, syncing and preserving, and closing.
// Rebuilding a buffer from a swap file after a crash (recovery) reads the
// file as the buffer module's client: buffers/recover.cpp.
//
// Block 0 (one page, little-endian):
//   0  2     id 0x6230 (bytes 0x30 0x62)
//   2  10    version text "KOB 3.0", NUL-padded
//   12 4     page size
//   16 4     modification time of the edited file, 0 when unknown
//   20 1000  full name of the edited file, NUL-padded (no NUL when full)
//   the rest of the page is zero
// Block 1 is the root pointer block of the line tree; the other blocks are
// the tree's pointer and data blocks (formats in storage/memline.cpp).
//
// Invariants:
//   1. A swap file is created exclusively: a name that already exists (a
//      file, a link, another editor's swap file) is never opened or
//      truncated; the next name down ("p", "o", ... "a" as the last letter)
//      is tried instead.
//   2. Before a sync writes pointer blocks, the entries of blocks that were
//      numbered since take their new numbers (store_new_numbers): an entry
//      left negative would make recovery read a changed block's lines from
//      the edited file.
#include "storage/swapfile.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/storage_env.h"

static const char SWAP_VERSION[] = "KOB 3.0";


// updatecount when the swap files were last made or synced: a change from 0
// to non-zero gives the loaded buffers their swap files at the next sync.
static int32_t updatecount_seen = -1;

static uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static int file_exists(const char *name)
{
    if (efs_is_path(name, ':'))
        return 0; // swap files are plain files: never in an archive or on a server
    return path_exists(name);
}

// ---------------------------------------------------------------- names

// The swap file of an archive member is a plain file beside the archive:
// "dir/a.lzh:doc/x.c" counts as "dir/a.lzh_doc_x.c" (never a name inside the
// archive, nor a name with ':' that Windows would take for a file stream).
static const char *plain_swap_base(const char *name, char *out, size_t size)
{
    if (!efs_is_path(name, ':') || strlen(name) >= size)
        return name;
    strcpy(out, name);
    int member = 0;
    for (char *p = out + (out[0] && out[1] == ':' ? 2 : 0); *p; p++) {
        if (*p == ':') {
            *p = '_';
            member = 1;
        } else if (member && (*p == '/' || *p == '\\')) {
            *p = '_';
        }
    }
    return out;
}

char *swap_name(Buffer *buf, int in_directory)
{
    char base[NAME_BUFFER_SIZE];
    const char *working = plain_swap_base(buf->working_name ? buf->working_name : "", base, sizeof base);
    char *name = storage_hooks.backup_name(buf, working, ".swp");
    const char *dir = opt_directory ? opt_directory : "";
    if (!name || !dir[0] || !(in_directory || dir[0] == '>'))
        return name;
    if (dir[0] == '>')
        dir++;
    const char *tail = storage_hooks.path_tail(name);
    size_t dl = strlen(dir), tl = strlen(tail);
    int sep = dl > 0 && !path_is_separator((unsigned char)dir[dl - 1]);
    char *out = (char *)alloc_memory(dl + sep + tl + 1, 1);
    if (out) {
        memcpy(out, dir, dl);
        if (sep)
            out[dl] = (char)PATH_SEPARATOR;
        memcpy(out + dl + sep, tail, tl + 1);
    }
    free(name);
    return out;
}

// Lowers the last letter of name until no file has that name; 0 when even
// the name ending in "a" exists.
static int lower_to_unused(char *name)
{
    size_t last = strlen(name) - 1;
    while (file_exists(name)) {
        if (name[last] <= 'a')
            return 0;
        name[last]--;
    }
    return 1;
}

static void swap_exists_error(Buffer *buf)
{
    storage_hooks.errorf(".swp file exists: An edit of file \"%s\" may not have been finished",
               buf->working_name ? buf->working_name : "No File");
}

char *swap_name_unused(Buffer *buf, int in_directory)
{
    char *name = swap_name(buf, in_directory);
    if (name && !lower_to_unused(name)) {
        swap_exists_error(buf);
        free(name);
        return nullptr;
    }
    return name;
}

// Creates the swap file of buf on the first free name, through `create`
// (a new block file, or giving an existing one its file). A name that
// cannot be created (a dangling link, a race with another editor) passes
// the turn to the next letter. 1 on success.
template <class Create>
static int create_on_free_name(Buffer *buf, int in_directory, Create create)
{
    char *name = swap_name_unused(buf, in_directory);
    int ok = 0;
    while (name && !(ok = create(name))) {
        size_t last = strlen(name) - 1;
        if (name[last] <= 'a')
            break;
        name[last]--;
        if (!lower_to_unused(name)) {
            swap_exists_error(buf);
            break;
        }
    }
    free(name);
    return ok;
}

// A block file on the first free ".sw?" name; with memory_fallback a
// memory-only block file when none can be created.
static BlockFile *open_swap(Buffer *buf, int in_directory, int memory_fallback)
{
    BlockFile *bf = nullptr;
    create_on_free_name(buf, in_directory, [&](const char *name) {
        return (bf = bf_open(name, 1, 1)) != nullptr;
    });
    if (!bf && memory_fallback)
        bf = bf_open(nullptr, 1, 0);
    return bf;
}

// ---------------------------------------------------------------- block 0

static void put_identity(Buffer *buf, uint8_t *d)
{
    memset(d + 16, 0, 4 + SWAP_NAME_SIZE);
    put32(d + 16, buf->full_name ? storage_hooks.file_time(buf->full_name) : 0);
    if (buf->full_name) {
        size_t n = strlen(buf->full_name);
        memcpy(d + 20, buf->full_name, n < (size_t)SWAP_NAME_SIZE ? n : (size_t)SWAP_NAME_SIZE);
    }
}

static void fill_block0(Buffer *buf, BlockHeader *hp, uint32_t page_size)
{
    uint8_t *d = hp->data;
    memset(d, 0, page_size);
    d[0] = SWAP_BLOCK0_ID & 0xFF;
    d[1] = SWAP_BLOCK0_ID >> 8;
    memcpy(d + 2, SWAP_VERSION, sizeof SWAP_VERSION);
    put32(d + 12, page_size);
    put_identity(buf, d);
}

void ml_timestamp(Buffer *buf)
{
    BlockFile *bf = buf->block_file;
    if (!bf)
        return;
    BlockHeader *hp = bf_get_block(bf, 0, 1);
    if (!hp || get16(hp->data) != SWAP_BLOCK0_ID) {
        storage_hooks.error("ml_timestamp: Didn't get block 0??");
        if (hp)
            bf_put_block(bf, hp, 0, 0);
        return;
    }
    put_identity(buf, hp->data);
    bf_put_block(bf, hp, 1, 0);
}

// ---------------------------------------------------------------- open and close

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
    assert(buf && !buf->block_file);
    clear_tree_fields(buf);
    updatecount_seen = opt_updatecount;
    BlockFile *bf;
    if (opt_updatecount) {
        const char *dir = opt_directory ? opt_directory : "";
        bf = open_swap(buf, 0, !(dir[0] && dir[0] != '>'));
        if (!bf)
            bf = open_swap(buf, 1, 1);
    } else {
        bf = bf_open(nullptr, 1, 0);
    }
    if (!bf)
        return 0;
    buf->block_file = bf;
    buf->never_loaded = 0;
    if (opt_updatecount && bf->fd < 0)
        storage_hooks.error("Unable to open swap file, recovery impossible");

    BlockHeader *hp = bf_new_block(bf, 0, 1);
    if (!hp)
        goto fail;
    if (hp->number != 0) {
        storage_hooks.error("didn't get block nr 0?");
        bf_put_block(bf, hp, 0, 0);
        goto fail;
    }
    fill_block0(buf, hp, bf->page_size);
    bf_put_block(bf, hp, 1, 0);

    hp = ml_new_pointer_block(bf);
    if (!hp)
        goto fail;
    if (hp->number != 1) {
        storage_hooks.error("didn't get block nr 1?");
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

void swap_open_all()
{
    for (Buffer *buf = first_buffer; buf; buf = buf->next) {
        BlockFile *bf = buf->block_file;
        if (!bf || bf->fd >= 0)
            continue;
        auto give = [bf](const char *name) { return bf_open_file(bf, name); };
        if (!create_on_free_name(buf, 0, give) && !create_on_free_name(buf, 1, give))
            storage_hooks.errorf("Unable to open swap file for \"%s\", recovery impossible",
                       buf->working_name ? buf->working_name : "No File");
        else
            ml_timestamp(buf);     // block 0 names the file as it is now
    }
    updatecount_seen = opt_updatecount;
}

void line_tree_close(Buffer *buf)
{
    assert(buf);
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

// ---------------------------------------------------------------- sync and preserve

// Walks to the data blocks in line order until no translation is pending, so
// that every pointer entry on the way takes the new number of its block.
// (A record of a block freed since is never consumed: the walk then simply
// reaches the end.)
static void store_new_numbers(Buffer *buf)
{
    BlockFile *bf = buf->block_file;
    if (buf->tree_flags & TREE_EMPTY)
        return;
    for (LineNumber n = 1; n <= buf->line_count && bf->trans_count > 0; n = buf->locked_high + 1)
        if (!ml_locate_line(buf, n, ML_FIND))
            break;
    ml_flush_buffer(buf);
}

// Pointer entries learn the numbers of blocks that got new ones; the pointer
// blocks that changes in turn move, up to the root (which stays block 1).
static void renumber(Buffer *buf)
{
    BlockFile *bf = buf->block_file;
    int moved = bf_relocate(bf);
    for (int round = 0; (moved || bf->trans_count > 0) && round < 64; round++) {
        buf->tree_path_top = 0;          // the path may name blocks that moved
        store_new_numbers(buf);
        moved = bf_relocate(bf);
        if (!moved)
            break;
    }
}

// Writes one whole state of buf's text: dirty blocks the last committed tree
// refers to move to fresh numbers first (so that tree stays intact on disk),
// then the other blocks, the root (block 1) and block 0 are written in that
// order, each step flushed to the disk, and the state is committed. A kill
// at any moment leaves either the old or the new state. With `all`, blocks
// never written get their numbers too. 1 when the new state was committed.
static int sync_tree(Buffer *buf, int all, int stop_on_key)
{
    BlockFile *bf = buf->block_file;
    ml_flush_buffer(buf);
    renumber(buf);
    int ok = 1;
    if (all) {
        ok = bf_sync_range(bf, 2, INT32_MAX, 1, 0); // numbers for unwritten blocks
        renumber(buf);
    }
    if (!bf_sync_range(bf, 2, INT32_MAX, all, stop_on_key))
        return 0;                        // stopped or failed: the old state stays
    if (!bf_sync_range(bf, 1, 1, all, 0) || !bf_sync_range(bf, 0, 0, all, 0))
        return 0;
    bf_commit(bf);
    return ok;
}

int swap_preserve(Buffer *buf, int report)
{
    BlockFile *bf = buf->block_file;
    if (!bf || bf->fd < 0) {
        if (report)
            storage_hooks.error("Cannot preserve, there is no swap file");
        return 0;
    }
    int ok = sync_tree(buf, 1, 0);
    if (report) {
        if (ok)
            storage_hooks.show("File preserved");
        else
            storage_hooks.error("Preserve failed");
    }
    return ok;
}

// The edited file of buf is gone or was changed since it was read.
static int file_changed_on_disk(Buffer *buf)
{
    return buf->full_name && storage_hooks.file_time(buf->full_name) != buf->file_time;
}

void swap_sync_all(int check_file_change)
{
    if (opt_updatecount && updatecount_seen == 0)
        swap_open_all();
    updatecount_seen = opt_updatecount;
    for (Buffer *buf = first_buffer; buf; buf = buf->next) {
        BlockFile *bf = buf->block_file;
        if (!bf || bf->fd < 0)
            continue;
        ml_flush_buffer(buf);
        // Lines still unwritten come from the file on disk: once that file
        // changes they exist nowhere else, so the buffer is preserved now.
        if (check_file_change && buf->changed && bf_needs_translation(bf) && file_changed_on_disk(buf))
            swap_preserve(buf, 0);
        // A pointer entry must not go to the disk with the old number of a
        // block that was changed and numbered since: recovery would read that
        // block's lines from the edited file, where they are not. sync_tree
        // puts the new numbers in place first.
        if (bf->dirty || bf->trans_count > 0)
            sync_tree(buf, 0, 1);
        if (platform_wait_key(0))
            break;
    }
}
