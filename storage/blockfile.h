// Block file: fixed-size pages of a buffer's text, kept in memory while used
// and written to the buffer's swap file when memory runs short or on sync.
// It gives the allocator (platform/memory.h) its release-and-retry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "platform/memory.h"

enum { BF_PAGE_SIZE = 4096 };

// BlockHeader.flags
// BH_FRESH: numbered since the last commit (bf_commit), so no synced tree
// refers to its pages and it may be written in place.
enum { BH_DIRTY = 1, BH_LOCKED = 2, BH_FRESH = 4 };

struct BlockHeader {
    BlockHeader *older, *newer;         // use list; in the free list `older` chains entries
    BlockHeader *hash_next, *hash_prev; // by_number chain
    BlockNumber number;                 // block number; free entry: first block of the run
    uint8_t *data;                      // page_count * page_size bytes (owned); null in a free entry
    int32_t page_count;                 // pages of the block; free entry: length of the run
    uint8_t flags;                      // BH_DIRTY, BH_LOCKED, BH_FRESH
    uint8_t pooled;                     // data is a page of the page pool (blockfile.cpp)
};

struct BlockTranslation {
    BlockTranslation *hash_next, *hash_prev;
    BlockNumber old_number;             // number the block had: negative, or a committed
                                        // positive one it was moved away from (bf_relocate)
    BlockNumber new_number;             // positive number it has now
};

struct BlockFile {
    char *name;                         // swap-file name as given; null = memory only (owned)
    char *full_name;                    // absolute form of name, or null (owned)
    int32_t fd;                         // file handle, -1 without file
    BlockHeader *free_list;             // free runs in the file, most recently freed first
    BlockHeader *newest, *oldest;       // use list of the blocks in memory
    uint32_t pages_in_memory;           // pages held by blocks in memory
    uint32_t page_limit;                // maxmem * 1024 / page_size; 0 without file
    BlockHeader **by_number;            // hash chains, index = number & (hash_size - 1)
    uint32_t hash_size;                 // buckets in by_number: 64, doubled as blocks grow
    uint32_t hash_count;                // blocks filed in by_number
    BlockTranslation **translations;    // hash chains, index = old number & (trans_size - 1)
    uint32_t trans_size;                // buckets in translations: 64, doubled as needed
    uint32_t trans_count;               // translation records
    BlockNumber next_block;             // first positive number not used yet
    BlockNumber next_negative;          // next negative number; starts at -1, counts down
    int32_t negative_count;             // negative blocks whose translation is pending
    BlockNumber pages_in_file;          // pages physically present in the file
    uint32_t page_size;                 // BF_PAGE_SIZE
    int32_t dirty;                      // changed since the last complete sync
    BlockHeader *deferred_free;         // freed runs the last committed tree may still
                                        // refer to: free only after the next commit
    BlockNumber committed_pages;        // pages_in_file at the last commit; 0 before one
    int32_t write_failed;               // a write failed and was reported: later failures
                                        // are silent and memory is not freed by writing
                                        // until a sync writes successfully again
};

// Bytes held by the blocks of all block files in memory (64-bit: a large
// memory-only buffer may pass 2 GB).
extern int64_t block_memory_used;

// Opens a block file. With a name and `create`, the file is created
// exclusively (never truncating or following an existing file or link), mode
// 0600; without `create` it is opened read-only (recovery). When the file
// cannot be opened: null if fail_if_unopened, else a memory-only block file.
BlockFile *bf_open(const char *name, int create, int fail_if_unopened);
// Gives a memory-only block file its file (created as in bf_open). 1 on
// success (dirty is then set); 0 and the name dropped on failure.
int bf_open_file(BlockFile *bf, const char *name);
// Closes the file ("Close error on swap file"), removes it when delete_file,
// and frees everything including bf.
void bf_close(BlockFile *bf, int delete_file);
// New locked, dirty block of page_count pages (data not initialised), numbered
// negative when `negative`; null on failure.
BlockHeader *bf_new_block(BlockFile *bf, int negative, int page_count);
// Block `number` locked in memory (read from the file if needed); null on failure.
BlockHeader *bf_get_block(BlockFile *bf, BlockNumber number, int page_count);
// Unlocks a block; `dirty` marks it changed, `give_number` gives a negative
// block its positive number now.
void bf_put_block(BlockFile *bf, BlockHeader *hp, int dirty, int give_number);
// The block is not needed any more; its pages in the file become free.
void bf_free_block(BlockFile *bf, BlockHeader *hp);
// Writes the dirty blocks (with `all` also the negative ones), stopping early on
// a typed key when stop_on_key, then flushes the file to the disk. 1 when every
// write and the flush succeeded. Blocks are written where they are: for a
// file that recovery may read, the swap layer uses the steps below instead.
int bf_sync(BlockFile *bf, int all, int stop_on_key);

// Consistent synchronisation, in three steps the swap layer drives:
// bf_relocate moves every dirty block the last committed tree refers to
// (positive, not BH_FRESH, below committed_pages, numbers 2 and up) to a
// fresh number, recording old -> new for bf_translated, so the old pages on
// disk stay as they were; the count moved. bf_sync_range writes the dirty
// blocks numbered first..last (negative ones only with `all`) and flushes:
// 1 when all were written. bf_commit, after the root was written, frees the
// deferred runs and makes every block in memory committed.
int bf_relocate(BlockFile *bf);
int bf_sync_range(BlockFile *bf, BlockNumber first, BlockNumber last, int all, int stop_on_key);
void bf_commit(BlockFile *bf);
// The positive number that replaced negative `number` (consuming the record),
// or `number` itself.
BlockNumber bf_translated(BlockFile *bf, BlockNumber number);
// True when the file has a name and negative blocks await their numbers.
int bf_needs_translation(BlockFile *bf);
// After a directory change: name becomes full_name when both are set.
void bf_use_full_name(BlockFile *bf);
// :mfstat for current_buffer.
void bf_statistics();

// The number block `number` has now: the translation recorded for it, or
// `number` itself. Unlike bf_translated nothing is consumed.
BlockNumber bf_current_number(const BlockFile *bf, BlockNumber number);
// Checks the invariants of the top of blockfile.cpp that can be seen in
// memory: the use list, the hash chains and the counters agree; every block
// in memory has data, known flags and a number given out; negative blocks
// are dirty; free and deferred runs lie in the file and no page is used
// twice; the translation records are filed once each and negative_count
// matches. 1 when all hold; else 0 and the first broken rule in why (when
// given). For tests and debug builds: the cost grows with the blocks held.
int bf_check(const BlockFile *bf, char *why, size_t size);

// Installs the editor's allocator hooks: a refused request releases unused
// blocks and retries; a failure shows "Out of memory!" on the message line.
// Called once at start, before anything is allocated that may be refused.
void bf_init_allocator();
// Drops clean (or successfully written) unlocked blocks of all buffers with a
// swap file; true if anything was released.
int release_unused_blocks();
