// Block file: the pages of one buffer's text, in memory and in its swap file.
//
// A block of n pages has one number for each of its pages: block b occupies
// the file bytes b * page_size ... (b + n) * page_size - 1. Numbers below zero
// belong to blocks that have no place in the file yet; they get a positive
// number when they are first written (or earlier, bf_put_block with
// give_number) and a translation record remembers old -> new until the line
// tree, walking through the pointer entry that holds the old number, asks
// for it (bf_translated).
//
// Invariants:
//   1. Every block in memory is in the use list (oldest ... newest) and in
//      exactly one by_number chain; free-list entries are in neither.
//   2. pages_in_memory and block_memory_used count exactly the blocks in use
//      lists.
//   3. A locked block is never dropped, reused or written over by another.
//   4. A dirty block leaves memory only after it was written successfully;
//      dropping a block to save memory never hands its pages in the file to
//      the free list (the tree still refers to them).
//   5. Page pages_in_file is always written before any page behind it, so the
//      file never has holes.
//   6. The hash tables start with 64 buckets and double when they hold twice
//      as many records as buckets, so lookups stay short in large buffers.
//   7. Once a tree was committed (bf_commit after its root was written), the
//      pages it refers to are never written over until the next commit: a
//      changed block moves to a fresh number (bf_relocate), freed runs wait
//      in deferred_free, and memory is not recycled by writing such a block.
//      So a swap file holds one whole committed state at any moment.
#include "storage/blockfile.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "excmd/option_vars.h"
#include "platform/fileio.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "storage/storage_env.h"

int64_t block_memory_used = 0;

enum { HASH_INITIAL = 64 };

// ---------------------------------------------------------------- allocation

static void report_out_of_memory()
{
    storage_hooks.out_of_memory();
}

void bf_init_allocator()
{
    memory_release_hook = release_unused_blocks;
    memory_report_hook = report_out_of_memory;
}

// ---------------------------------------------------------------- block data

// Pages of block data. Once the blocks of all files hold POOL_START bytes,
// single pages of a file kept in memory only (which never gives blocks back
// under memory pressure, so the pool never holds what the allocator's
// release step could have used) come from arenas of POOL_ARENA bytes that
// the system backs in one step (memory_prefault): loading a big file then
// costs a few page faults per arena instead of one per page. A freed pool
// page goes to the pool's free list and serves the next block; arenas are
// kept until the program ends. Blocks of other sizes, and all blocks while
// little is in memory, come from alloc_memory as before.
enum : size_t { POOL_START = 2u << 20, POOL_ALIGN = 4096, POOL_ARENA = 8u << 20, POOL_ARENAS_MAX = 4096 };

struct PoolPage {
    PoolPage *next;
};
static PoolPage *pool_free;               // freed pool pages
static uint8_t *pool_next, *pool_end;     // the untouched rest of the newest arena
static void *pool_arenas[POOL_ARENAS_MAX]; // as allocated (kept reachable)
static size_t pool_arena_count;

static uint8_t *pool_take()
{
    if (PoolPage *p = pool_free) {
        pool_free = p->next;
        return (uint8_t *)p;
    }
    if (pool_next == pool_end) {
        if (pool_arena_count == POOL_ARENAS_MAX)
            return nullptr;
        void *raw = alloc_memory(POOL_ARENA + POOL_ALIGN, 0);
        if (!raw)
            return nullptr;
        pool_arenas[pool_arena_count++] = raw;
        pool_next = (uint8_t *)(((uintptr_t)raw + POOL_ALIGN - 1) & ~(uintptr_t)(POOL_ALIGN - 1));
        pool_end = pool_next + POOL_ARENA;
        memory_prefault(pool_next, POOL_ARENA);
    }
    uint8_t *page = pool_next;
    pool_next += BF_PAGE_SIZE;
    return page;
}

// Gives hp data for `pages` pages of bf (hp->data and hp->pooled); 0 (and
// "Out of memory!") when there is no memory.
static int data_alloc(BlockFile *bf, BlockHeader *hp, int pages)
{
    size_t size = (size_t)pages * bf->page_size;
    int pool = size == BF_PAGE_SIZE && bf->fd < 0 && (size_t)block_memory_used >= POOL_START;
    hp->data = pool ? pool_take() : nullptr;
    hp->pooled = hp->data != nullptr;
    if (!hp->data)
        hp->data = (uint8_t *)alloc_memory(size, pool ? 0 : 1);
    if (!hp->data && pool && (hp->data = pool_take())) // the release above may have freed pages
        hp->pooled = 1;
    if (!hp->data && pool)
        alloc_report_failure();
    return hp->data != nullptr;
}

static void data_free(BlockHeader *hp)
{
    if (hp->pooled && hp->data) {
        PoolPage *p = (PoolPage *)hp->data;
        p->next = pool_free;
        pool_free = p;
    } else {
        free(hp->data);
    }
    hp->data = nullptr;
    hp->pooled = 0;
}

// ---------------------------------------------------------------- hash tables

static uint32_t bucket(BlockNumber n, uint32_t size)
{
    return (uint32_t)n & (size - 1);
}

static void hash_link(BlockHeader **table, uint32_t size, BlockHeader *hp)
{
    BlockHeader **head = &table[bucket(hp->number, size)];
    hp->hash_prev = nullptr;
    hp->hash_next = *head;
    if (*head)
        (*head)->hash_prev = hp;
    *head = hp;
}

// Doubles by_number; a failed allocation keeps the old table (still correct).
static void hash_grow(BlockFile *bf)
{
    uint32_t size = bf->hash_size * 2;
    BlockHeader **table = (BlockHeader **)alloc_memory(size * sizeof *table, 0);
    if (!table)
        return;
    memset(table, 0, size * sizeof *table);
    for (uint32_t i = 0; i < bf->hash_size; i++) {
        BlockHeader *hp = bf->by_number[i];
        while (hp) {
            BlockHeader *next = hp->hash_next;
            hash_link(table, size, hp);
            hp = next;
        }
    }
    free(bf->by_number);
    bf->by_number = table;
    bf->hash_size = size;
}

static void hash_insert(BlockFile *bf, BlockHeader *hp)
{
    if (bf->hash_count >= bf->hash_size * 2)
        hash_grow(bf);
    hash_link(bf->by_number, bf->hash_size, hp);
    bf->hash_count++;
}

static void hash_remove(BlockFile *bf, BlockHeader *hp)
{
    if (hp->hash_prev)
        hp->hash_prev->hash_next = hp->hash_next;
    else
        bf->by_number[bucket(hp->number, bf->hash_size)] = hp->hash_next;
    if (hp->hash_next)
        hp->hash_next->hash_prev = hp->hash_prev;
    hp->hash_next = hp->hash_prev = nullptr;
    bf->hash_count--;
}

static BlockHeader *hash_find(BlockFile *bf, BlockNumber n)
{
    for (BlockHeader *hp = bf->by_number[bucket(n, bf->hash_size)]; hp; hp = hp->hash_next)
        if (hp->number == n)
            return hp;
    return nullptr;
}

static void trans_link(BlockTranslation **table, uint32_t size, BlockTranslation *t)
{
    BlockTranslation **head = &table[bucket(t->old_number, size)];
    t->hash_prev = nullptr;
    t->hash_next = *head;
    if (*head)
        (*head)->hash_prev = t;
    *head = t;
}

static void trans_grow(BlockFile *bf)
{
    uint32_t size = bf->trans_size * 2;
    BlockTranslation **table = (BlockTranslation **)alloc_memory(size * sizeof *table, 0);
    if (!table)
        return;
    memset(table, 0, size * sizeof *table);
    for (uint32_t i = 0; i < bf->trans_size; i++) {
        BlockTranslation *t = bf->translations[i];
        while (t) {
            BlockTranslation *next = t->hash_next;
            trans_link(table, size, t);
            t = next;
        }
    }
    free(bf->translations);
    bf->translations = table;
    bf->trans_size = size;
}

// ---------------------------------------------------------------- use list

static void use_insert_newest(BlockFile *bf, BlockHeader *hp)
{
    hp->newer = nullptr;
    hp->older = bf->newest;
    if (bf->newest)
        bf->newest->newer = hp;
    else
        bf->oldest = hp;
    bf->newest = hp;
    bf->pages_in_memory += (uint32_t)hp->page_count;
    block_memory_used += (int64_t)hp->page_count * bf->page_size;
}

static void use_remove(BlockFile *bf, BlockHeader *hp)
{
    if (hp->older)
        hp->older->newer = hp->newer;
    else
        bf->oldest = hp->newer;
    if (hp->newer)
        hp->newer->older = hp->older;
    else
        bf->newest = hp->older;
    hp->older = hp->newer = nullptr;
    bf->pages_in_memory -= (uint32_t)hp->page_count;
    block_memory_used -= (int64_t)hp->page_count * bf->page_size;
}

// Takes a block out of memory without touching its pages in the file.
static void drop_block(BlockFile *bf, BlockHeader *hp)
{
    use_remove(bf, hp);
    hash_remove(bf, hp);
    data_free(hp);
    free(hp);
}

static BlockHeader *alloc_header(BlockFile *bf, int pages)
{
    BlockHeader *hp = (BlockHeader *)alloc_memory(sizeof *hp, 1);
    if (!hp)
        return nullptr;
    memset(hp, 0, sizeof *hp);
    if (!data_alloc(bf, hp, pages)) {
        free(hp);
        return nullptr;
    }
    hp->page_count = pages;
    return hp;
}

// ---------------------------------------------------------------- numbering and writing

// Takes `pages` positive numbers: from the first free run when it is long
// enough, else from the end of the file.
static BlockNumber take_positive(BlockFile *bf, int pages)
{
    BlockHeader *run = bf->free_list;
    if (run && run->page_count >= pages) {
        BlockNumber n = run->number;
        run->number += pages;
        run->page_count -= pages;
        if (run->page_count == 0) {
            bf->free_list = run->older;
            free(run);
        }
        return n;
    }
    BlockNumber n = bf->next_block;
    bf->next_block += pages;
    return n;
}

// Moves hp to a fresh positive number, recording the old one in t (owned by
// the translation table afterwards).
static void renumber(BlockFile *bf, BlockHeader *hp, BlockTranslation *t)
{
    t->old_number = hp->number;
    t->new_number = take_positive(bf, hp->page_count);
    if (bf->trans_count >= bf->trans_size * 2)
        trans_grow(bf);
    trans_link(bf->translations, bf->trans_size, t);
    bf->trans_count++;
    hash_remove(bf, hp);
    hp->number = t->new_number;
    hp->flags |= BH_FRESH;
    hash_insert(bf, hp);
}

// Gives a negative block its positive number and records the translation.
static int give_number(BlockFile *bf, BlockHeader *hp)
{
    if (hp->number >= 0)
        return 1;
    BlockTranslation *t = (BlockTranslation *)alloc_memory(sizeof *t, 1);
    if (!t)
        return 0;
    renumber(bf, hp, t);
    return 1;
}

// The pages of hp on disk belong to the last committed tree (invariant 7).
static int committed(const BlockFile *bf, const BlockHeader *hp)
{
    return hp->number >= 0 && !(hp->flags & BH_FRESH) && hp->number < bf->committed_pages;
}

// Writes one block, first extending the file page by page up to it (5).
static int write_block(BlockFile *bf, BlockHeader *hp)
{
    if (bf->fd < 0)
        return 0;
    if (hp->number < 0 && !give_number(bf, hp))
        return 0;
    for (;;) {
        BlockNumber b = hp->number;
        BlockHeader *w = hp;
        int pages = hp->page_count;
        if (b > bf->pages_in_file) {
            b = bf->pages_in_file;
            w = hash_find(bf, b);
            pages = w ? w->page_count : 1;   // otherwise a filler page from hp's data
        }
        const uint8_t *src = w ? w->data : hp->data;
        size_t size = (size_t)pages * bf->page_size;
        if (fileio_write_at(bf->fd, src, size, (int64_t)b * bf->page_size) != (long)size) {
            if (!bf->write_failed)   // a full disk fails every block: say it once
                storage_hooks.error("Write error in swap file");
            bf->write_failed = 1;
            return 0;
        }
        bf->write_failed = 0;
        if (w)
            w->flags &= ~BH_DIRTY;
        if (bf->pages_in_file < b + pages)
            bf->pages_in_file = b + pages;
        if (w == hp)
            return 1;
    }
}

enum { RUN_PAGES = 64 };

// Writes hp together with the dirty unlocked blocks that follow it in the use
// list while their pages follow its pages in the file, in one write of at
// most RUN_PAGES pages: a file being loaded goes out in long sequential writes
// instead of page by page, the blocks' own memory handed to the system
// (no copy). Negative blocks of the run get their numbers only
// when hp had none either (a sync of positive blocks numbers nothing).
static int write_run(BlockFile *bf, BlockHeader *hp)
{
    int numbering = hp->number < 0;
    if (bf->fd < 0 || (numbering && !give_number(bf, hp)))
        return 0;
    if (hp->number > bf->pages_in_file || hp->page_count >= RUN_PAGES || bf->page_size != BF_PAGE_SIZE)
        return write_block(bf, hp);
    BlockHeader *run[RUN_PAGES];
    int count = 1, pages = hp->page_count;
    run[0] = hp;
    for (BlockHeader *n = hp->newer; n && count < RUN_PAGES; n = n->newer) {
        if (!(n->flags & BH_DIRTY) || (n->flags & BH_LOCKED) || pages + n->page_count > RUN_PAGES
            || committed(bf, n))          // a committed page is not written over (7)
            break;
        if (n->number < 0 && (!numbering || bf->free_list || bf->next_block != hp->number + pages ||
                              !give_number(bf, n)))
            break;
        if (n->number != hp->number + pages)
            break;
        run[count++] = n;
        pages += n->page_count;
    }
    if (count == 1)
        return write_block(bf, hp);
    FileioPart parts[RUN_PAGES];
    size_t size = 0;
    for (int i = 0; i < count; i++) {
        parts[i] = {run[i]->data, (size_t)run[i]->page_count * bf->page_size};
        size += parts[i].size;
    }
    if (fileio_write_parts_at(bf->fd, parts, count, (int64_t)hp->number * bf->page_size) != (long)size) {
        if (!bf->write_failed)   // a full disk fails every block: say it once
            storage_hooks.error("Write error in swap file");
        bf->write_failed = 1;
        return 0;
    }
    bf->write_failed = 0;
    for (int i = 0; i < count; i++)
        run[i]->flags &= ~BH_DIRTY;
    if (bf->pages_in_file < hp->number + pages)
        bf->pages_in_file = hp->number + pages;
    return 1;
}

// Header for a block of n pages taken from the oldest unlocked block, when the
// limits say memory must be recycled; null when new memory is to be used.
static BlockHeader *reuse_memory(BlockFile *bf, int n)
{
    if (bf->fd < 0)
        return nullptr;
    if ((bf->page_limit == 0 || bf->pages_in_memory < bf->page_limit)
        && block_memory_used / 1024 < opt_maxmemtot)
        return nullptr;
    BlockHeader *hp = bf->oldest;
    while (hp && ((hp->flags & BH_LOCKED) || ((hp->flags & BH_DIRTY) && committed(bf, hp))))
        hp = hp->newer;                  // a committed page is not written over (7)
    if (!hp)
        return nullptr;
    if ((hp->flags & BH_DIRTY) && (bf->write_failed || !write_run(bf, hp)))
        return nullptr; // after a failed write the text stays in memory
    use_remove(bf, hp);
    hash_remove(bf, hp);
    if (hp->page_count != n) {
        data_free(hp);
        if (!data_alloc(bf, hp, n)) {
            free(hp);
            return nullptr;
        }
    }
    hp->page_count = n;
    return hp;
}

// ---------------------------------------------------------------- open and close

static int set_file(BlockFile *bf, const char *name, int fd)
{
    bf->name = string_save(name);
    if (!bf->name)
        return 0;
    char full[NAME_BUFFER_SIZE];
    if (path_absolute_plain(name, full, (int)sizeof full))
        bf->full_name = string_save(full);
    bf->fd = fd;
    bf->page_limit = (uint32_t)((int64_t)opt_maxmem * 1024 / bf->page_size);
    return 1;
}

BlockFile *bf_open(const char *name, int create, int fail_if_unopened)
{
    BlockFile *bf = (BlockFile *)alloc_memory(sizeof *bf, 1);
    if (!bf)
        return nullptr;
    memset(bf, 0, sizeof *bf);
    bf->fd = -1;
    bf->page_size = BF_PAGE_SIZE;
    bf->next_negative = -1;
    bf->hash_size = bf->trans_size = HASH_INITIAL;
    bf->by_number = (BlockHeader **)alloc_memory(HASH_INITIAL * sizeof(BlockHeader *), 1);
    bf->translations = (BlockTranslation **)alloc_memory(HASH_INITIAL * sizeof(BlockTranslation *), 1);
    if (!bf->by_number || !bf->translations) {
        free(bf->by_number);
        free(bf->translations);
        free(bf);
        return nullptr;
    }
    memset(bf->by_number, 0, HASH_INITIAL * sizeof(BlockHeader *));
    memset(bf->translations, 0, HASH_INITIAL * sizeof(BlockTranslation *));
    if (name) {
        int fd = create ? fileio_create(name) : fileio_open_read(name);
        if (fd >= 0 && !set_file(bf, name, fd)) {
            fileio_close(fd);
            if (create)
                fileio_remove(name);
            fd = -1;
        }
        if (fd < 0 && fail_if_unopened) {
            bf_close(bf, 0);
            return nullptr;
        }
        if (fd >= 0 && !create) {
            int64_t size = fileio_size(fd);
            if (size > 0)
                bf->next_block = bf->pages_in_file = (BlockNumber)(size / bf->page_size);
        }
    }
    return bf;
}

int bf_open_file(BlockFile *bf, const char *name)
{
    int fd = fileio_create(name);
    if (fd < 0)
        return 0;
    if (!set_file(bf, name, fd)) {
        fileio_close(fd);
        fileio_remove(name);
        free(bf->name);
        free(bf->full_name);
        bf->name = bf->full_name = nullptr;
        return 0;
    }
    bf->dirty = 1;
    return 1;
}

void bf_close(BlockFile *bf, int delete_file)
{
    if (!bf)
        return;
    if (bf->fd >= 0 && !fileio_close(bf->fd))
        storage_hooks.error("Close error on swap file");
    if (bf->fd >= 0 && delete_file && bf->name)
        fileio_remove(bf->name);
    while (bf->oldest)
        drop_block(bf, bf->oldest);
    while (bf->deferred_free) {
        BlockHeader *next = bf->deferred_free->older;
        free(bf->deferred_free);
        bf->deferred_free = next;
    }
    while (bf->free_list) {
        BlockHeader *next = bf->free_list->older;
        free(bf->free_list);
        bf->free_list = next;
    }
    for (uint32_t i = 0; i < bf->trans_size && bf->translations; i++) {
        BlockTranslation *t = bf->translations[i];
        while (t) {
            BlockTranslation *next = t->hash_next;
            free(t);
            t = next;
        }
    }
    free(bf->translations);
    free(bf->by_number);
    free(bf->name);
    free(bf->full_name);
    free(bf);
}

// ---------------------------------------------------------------- blocks

BlockHeader *bf_new_block(BlockFile *bf, int negative, int n)
{
    assert(bf && n >= 1);
    BlockHeader *hp = reuse_memory(bf, n);
    BlockHeader *run = bf->free_list;
    if (negative || !run || run->page_count < n) {
        if (!hp && !(hp = alloc_header(bf, n)))
            return nullptr;
        if (negative) {
            hp->number = bf->next_negative--;
            bf->negative_count++;
        } else {
            hp->number = bf->next_block;
            bf->next_block += n;
        }
    } else if (run->page_count > n) {
        if (!hp && !(hp = alloc_header(bf, n)))
            return nullptr;
        hp->number = run->number;
        run->number += n;
        run->page_count -= n;
    } else if (hp) {                      // exact run, reused header
        hp->number = run->number;
        bf->free_list = run->older;
        free(run);
    } else {                              // exact run: the entry becomes the header
        if (!data_alloc(bf, run, n))
            return nullptr;
        bf->free_list = run->older;
        hp = run;
    }
    hp->flags = BH_DIRTY | BH_LOCKED | BH_FRESH;
    hp->page_count = n;
    bf->dirty = 1;
    use_insert_newest(bf, hp);
    hash_insert(bf, hp);
    return hp;
}

BlockHeader *bf_get_block(BlockFile *bf, BlockNumber number, int n)
{
    assert(bf && n >= 1);
    if (number >= bf->next_block || number <= bf->next_negative)
        return nullptr;
    BlockHeader *hp = hash_find(bf, number);
    if (hp) {
        // Move to the newest end (its chain stays). A memory-only file never
        // recycles blocks, so its order does not matter and the move is skipped.
        if (hp != bf->newest && bf->fd >= 0) {
            use_remove(bf, hp);
            use_insert_newest(bf, hp);
        }
        hp->flags |= BH_LOCKED;
        return hp;
    } else {
        if (number < 0 || number >= bf->pages_in_file)
            return nullptr;
        hp = reuse_memory(bf, n);
        if (!hp && !(hp = alloc_header(bf, n)))
            return nullptr;
        hp->number = number;
        hp->flags = 0;
        hp->page_count = n;
        size_t size = (size_t)n * bf->page_size;
        if (fileio_read_at(bf->fd, hp->data, size, (int64_t)number * bf->page_size) != (long)size) {
            storage_hooks.error("Read error in swap file");
            data_free(hp);
            free(hp);
            return nullptr;
        }
    }
    hp->flags |= BH_LOCKED;
    use_insert_newest(bf, hp);
    hash_insert(bf, hp);
    return hp;
}

void bf_put_block(BlockFile *bf, BlockHeader *hp, int dirty, int give)
{
    assert(bf && hp && hp->data && hash_find(bf, hp->number) == hp);
    if (!(hp->flags & BH_LOCKED)) {
        storage_hooks.error("block was not locked");
        return;
    }
    hp->flags &= ~BH_LOCKED;
    if (dirty) {
        hp->flags |= BH_DIRTY;
        bf->dirty = 1;
    }
    if (give)
        give_number(bf, hp);
}

void bf_free_block(BlockFile *bf, BlockHeader *hp)
{
    assert(bf && hp && hp->data && hash_find(bf, hp->number) == hp);
    use_remove(bf, hp);
    hash_remove(bf, hp);
    data_free(hp);
    if (hp->number >= 0 && committed(bf, hp)) {
        hp->flags = 0;                   // the committed tree may still read it (7)
        hp->older = bf->deferred_free;
        bf->deferred_free = hp;
    } else if (hp->number >= 0) {
        hp->flags = 0;
        hp->older = bf->free_list;
        bf->free_list = hp;
    } else {
        free(hp);
        bf->negative_count--;
    }
}

int bf_sync(BlockFile *bf, int all, int stop_on_key)
{
    assert(bf);
    if (bf->fd < 0) {
        bf->dirty = 0;
        return 0;
    }
    int failures = 0;
    bool stopped = false;
    for (BlockHeader *hp = bf->oldest, *next; hp; hp = next) {
        next = hp->newer;
        if (!(hp->flags & BH_DIRTY) || (!all && hp->number < 0))
            continue;
        if (failures && (hp->number < 0 || hp->number >= bf->pages_in_file))
            continue;
        if (stop_on_key && platform_wait_key(0)) {
            stopped = true;
            break;
        }
        if (!write_run(bf, hp) && ++failures >= 2)
            break;
    }
    if (!stopped || failures)
        bf->dirty = 0;
    if (!fileio_sync(bf->fd)) {          // the data must be on the disk, not in a cache
        storage_hooks.error("Write error in swap file");
        return 0;
    }
    return failures == 0;
}

int bf_relocate(BlockFile *bf)
{
    assert(bf);
    int moved = 0;
    for (BlockHeader *hp = bf->oldest; hp; hp = hp->newer) {
        if (!(hp->flags & BH_DIRTY) || hp->number < 2 || !committed(bf, hp))
            continue;
        BlockTranslation *t = (BlockTranslation *)alloc_memory(sizeof *t, 1);
        BlockHeader *old = (BlockHeader *)alloc_memory(sizeof *old, 1);
        if (!t || !old) {
            free(t);
            free(old);
            return moved;
        }
        *old = BlockHeader{};
        old->number = hp->number;
        old->page_count = hp->page_count;
        old->older = bf->deferred_free;
        bf->deferred_free = old;
        renumber(bf, hp, t);
        moved++;
    }
    return moved;
}

int bf_sync_range(BlockFile *bf, BlockNumber first, BlockNumber last, int all, int stop_on_key)
{
    assert(bf && first <= last);
    if (bf->fd < 0)
        return 0;
    int failures = 0;
    for (BlockHeader *hp = bf->oldest, *next; hp; hp = next) {
        next = hp->newer;
        if (!(hp->flags & BH_DIRTY) || (hp->number >= 0 && (hp->number < first || hp->number > last)))
            continue;
        if (hp->number < 0 && !all)
            continue;
        if (stop_on_key && platform_wait_key(0))
            return 0;
        if (!write_block(bf, hp)) {
            failures++;
            break;
        }
        next = hp->newer;                // writing may have re-filed neighbours
    }
    if (!fileio_sync(bf->fd)) {
        if (!bf->write_failed)
            storage_hooks.error("Write error in swap file");
        bf->write_failed = 1;
        return 0;
    }
    return failures == 0;
}

void bf_commit(BlockFile *bf)
{
    assert(bf);
    while (BlockHeader *run = bf->deferred_free) {
        bf->deferred_free = run->older;
        run->older = bf->free_list;
        bf->free_list = run;
    }
    for (BlockHeader *hp = bf->oldest; hp; hp = hp->newer)
        hp->flags &= ~BH_FRESH;
    bf->committed_pages = bf->pages_in_file;
    bf->dirty = 0;
}

BlockNumber bf_translated(BlockFile *bf, BlockNumber number)
{
    assert(bf);
    if (bf->trans_count == 0)
        return number;
    BlockTranslation **head = &bf->translations[bucket(number, bf->trans_size)];
    for (BlockTranslation *t = *head; t; t = t->hash_next) {
        if (t->old_number != number)
            continue;
        if (t->hash_prev)
            t->hash_prev->hash_next = t->hash_next;
        else
            *head = t->hash_next;
        if (t->hash_next)
            t->hash_next->hash_prev = t->hash_prev;
        BlockNumber n = t->new_number;
        if (t->old_number < 0)
            bf->negative_count--;
        free(t);
        bf->trans_count--;
        return n;
    }
    return number;
}

int bf_needs_translation(BlockFile *bf)
{
    return bf->name != nullptr && bf->negative_count > 0;
}

void bf_use_full_name(BlockFile *bf)
{
    if (!bf->name || !bf->full_name)
        return;
    char *copy = string_save(bf->full_name);
    if (!copy)
        return;
    free(bf->name);
    bf->name = copy;
}

void bf_statistics()
{
    BlockFile *bf = current_buffer ? current_buffer->block_file : nullptr;
    if (!bf) {
        storage_hooks.show("No memfile");
        return;
    }
    int used = 0, locked = 0, dirty = 0, negative = 0, free_entries = 0;
    for (BlockHeader *hp = bf->oldest; hp; hp = hp->newer) {
        used++;
        locked += (hp->flags & BH_LOCKED) != 0;
        dirty += (hp->flags & BH_DIRTY) != 0;
        negative += hp->number < 0;
    }
    for (BlockHeader *hp = bf->free_list; hp; hp = hp->older)
        free_entries++;
    storage_hooks.showf("%d used (%d locked, %d dirty, %d (%d) negative), %d free",
              used, locked, dirty, negative, (int)bf->negative_count, free_entries);
}

// ---------------------------------------------------------------- checks

BlockNumber bf_current_number(const BlockFile *bf, BlockNumber number)
{
    if (bf->trans_count == 0)
        return number;
    for (BlockTranslation *t = bf->translations[bucket(number, bf->trans_size)]; t; t = t->hash_next)
        if (t->old_number == number)
            return t->new_number;
    return number;
}

// Records the first broken rule in why (when given); always 0. fmt takes
// up to two numbers (extra ones are ignored).
static int check_failed(char *why, size_t size, const char *fmt, long a, long b)
{
    if (why && size)
        snprintf(why, size, fmt, a, b);
    return 0;
}

struct PageRun {
    BlockNumber first;                  // first page
    int32_t pages;                      // length
};

static int by_first_page(const void *a, const void *b)
{
    BlockNumber x = ((const PageRun *)a)->first, y = ((const PageRun *)b)->first;
    return x < y ? -1 : x > y;
}

// The use list against the hash chains and the counters (1, 2), and each
// block's number, pages and flags.
static int check_blocks(const BlockFile *bf, char *why, size_t size)
{
    uint32_t blocks = 0, pages = 0;
    const BlockHeader *prev = nullptr;
    for (const BlockHeader *hp = bf->oldest; hp; prev = hp, hp = hp->newer) {
        if (hp->older != prev)
            return check_failed(why, size, "use list broken at block %ld", hp->number, 0);
        if (++blocks > bf->hash_count)
            return check_failed(why, size, "use list longer than the %ld blocks filed",
                                bf->hash_count, 0);
        if (!hp->data || hp->page_count < 1)
            return check_failed(why, size, "block %ld has no data or %ld pages", hp->number, hp->page_count);
        if (hp->flags & ~(BH_DIRTY | BH_LOCKED | BH_FRESH))
            return check_failed(why, size, "block %ld has unknown flags %ld", hp->number, hp->flags);
        if (hp->number >= 0 ? hp->number + hp->page_count > bf->next_block : hp->number <= bf->next_negative)
            return check_failed(why, size, "block %ld lies outside the numbers given (%ld)", hp->number,
                                hp->number >= 0 ? bf->next_block : bf->next_negative);
        if (hp->number < 0 && !(hp->flags & BH_DIRTY))
            return check_failed(why, size, "negative block %ld is not dirty", hp->number, 0);
        if (hash_find((BlockFile *)bf, hp->number) != hp)
            return check_failed(why, size, "block %ld is not found by its number", hp->number, 0);
        pages += (uint32_t)hp->page_count;
    }
    if (prev != bf->newest)
        return check_failed(why, size, "use list does not end at the newest block", 0, 0);
    if (blocks != bf->hash_count)
        return check_failed(why, size, "%ld blocks in the use list, %ld filed", blocks, bf->hash_count);
    if (pages != bf->pages_in_memory || block_memory_used < (int64_t)pages * bf->page_size)
        return check_failed(why, size, "%ld pages in memory counted as %ld", pages, bf->pages_in_memory);
    uint32_t filed = 0;
    for (uint32_t i = 0; i < bf->hash_size; i++)
        for (const BlockHeader *hp = bf->by_number[i]; hp; hp = hp->hash_next) {
            if (bucket(hp->number, bf->hash_size) != i || (hp->hash_next && hp->hash_next->hash_prev != hp))
                return check_failed(why, size, "hash chain %ld broken at block %ld", i, hp->number);
            filed++;
        }
    if (filed != bf->hash_count)
        return check_failed(why, size, "%ld blocks in the hash chains, %ld counted", filed, bf->hash_count);
    return 1;
}

// Free and deferred runs lie in the file, and no page belongs to two of the
// blocks in memory and the runs.
static int check_runs(const BlockFile *bf, char *why, size_t size)
{
    uint32_t count = 0;
    for (const BlockHeader *lists[2] = {bf->free_list, bf->deferred_free}, **l = lists; l < lists + 2; l++)
        for (const BlockHeader *r = *l; r; r = r->older) {
            if (r->data || r->number < 0 || r->page_count < 1 || r->number + r->page_count > bf->next_block)
                return check_failed(why, size, "free run at %ld of %ld pages is not a run of the file",
                                    r->number, r->page_count);
            if (++count > (uint32_t)bf->next_block)
                return check_failed(why, size, "free lists loop", 0, 0);
        }
    size_t n = count + bf->hash_count;
    if (n == 0)
        return 1;
    PageRun *runs = (PageRun *)alloc_memory(n * sizeof *runs, 0);
    if (!runs)
        return 1;                       // nothing to compare with: no verdict
    size_t k = 0;
    for (const BlockHeader *lists[2] = {bf->free_list, bf->deferred_free}, **l = lists; l < lists + 2; l++)
        for (const BlockHeader *r = *l; r; r = r->older)
            runs[k++] = {r->number, r->page_count};
    for (const BlockHeader *hp = bf->oldest; hp; hp = hp->newer)
        if (hp->number >= 0)
            runs[k++] = {hp->number, hp->page_count};
    qsort(runs, k, sizeof *runs, by_first_page);
    int ok = 1;
    for (size_t i = 1; i < k && ok; i++)
        if (runs[i - 1].first + runs[i - 1].pages > runs[i].first)
            ok = check_failed(why, size, "pages %ld and %ld are used twice", runs[i - 1].first, runs[i].first);
    free(runs);
    return ok;
}

// Translation records: chains, counts, one record per old number, and
// negative_count = negative blocks + records of negative numbers.
static int check_translations(const BlockFile *bf, char *why, size_t size)
{
    uint32_t records = 0;
    int32_t negative = 0;
    for (uint32_t i = 0; i < bf->trans_size; i++)
        for (const BlockTranslation *t = bf->translations[i]; t; t = t->hash_next) {
            if (bucket(t->old_number, bf->trans_size) != i || (t->hash_next && t->hash_next->hash_prev != t))
                return check_failed(why, size, "translation chain %ld broken at %ld", i, t->old_number);
            if (t->new_number <= 0 || t->new_number >= bf->next_block || t->new_number == t->old_number)
                return check_failed(why, size, "translation %ld -> %ld is not valid", t->old_number,
                                    t->new_number);
            for (const BlockTranslation *u = t->hash_next; u; u = u->hash_next)
                if (u->old_number == t->old_number)
                    return check_failed(why, size, "block %ld translated twice", t->old_number, 0);
            records++;
            negative += t->old_number < 0;
        }
    if (records != bf->trans_count)
        return check_failed(why, size, "%ld translation records, %ld counted", records, bf->trans_count);
    for (const BlockHeader *hp = bf->oldest; hp; hp = hp->newer)
        negative += hp->number < 0;
    if (negative != bf->negative_count)
        return check_failed(why, size, "%ld negative numbers pending, %ld counted", negative, bf->negative_count);
    return 1;
}

int bf_check(const BlockFile *bf, char *why, size_t size)
{
    if (!bf)
        return check_failed(why, size, "no block file", 0, 0);
    if (bf->hash_size < HASH_INITIAL || (bf->hash_size & (bf->hash_size - 1)) ||
        bf->trans_size < HASH_INITIAL || (bf->trans_size & (bf->trans_size - 1)))
        return check_failed(why, size, "hash sizes %ld and %ld are not powers of two of 64 or more",
                            bf->hash_size, bf->trans_size);
    if (bf->next_negative >= 0 || bf->pages_in_file > bf->next_block || bf->committed_pages > bf->pages_in_file)
        return check_failed(why, size, "file of %ld pages, %ld numbered", bf->pages_in_file, bf->next_block);
    return check_blocks(bf, why, size) && check_runs(bf, why, size) && check_translations(bf, why, size);
}

// ---------------------------------------------------------------- memory pressure

// Drops every unlocked block of bf that is clean or can be written now; after
// one failed write no further dirty block is tried (it would fail the same way).
static int release_file(BlockFile *bf)
{
    int any = 0;
    bool write_failed = false;
    for (BlockHeader *hp = bf->oldest, *next; hp; hp = next) {
        next = hp->newer;
        if (hp->flags & BH_LOCKED)
            continue;
        if (hp->flags & BH_DIRTY) {
            if (write_failed || committed(bf, hp))
                continue;
            if (!write_block(bf, hp)) {
                write_failed = true;
                continue;
            }
            next = hp->newer;                // writing may have re-filed neighbours
        }
        drop_block(bf, hp);
        any = 1;
    }
    return any;
}

int release_unused_blocks()
{
    int any = 0;
    for (Buffer *buf = first_buffer; buf; buf = buf->next)
        if (buf->block_file && buf->block_file->fd >= 0)
            any |= release_file(buf->block_file);
    return any;
}
