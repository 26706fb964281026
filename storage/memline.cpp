// Line tree: a buffer's lines in pointer blocks (inner levels) and data
// blocks (leaves) of its block file. The formats are the swap-file format
// (little-endian):
//
// Data block (1 or more pages):
//   0  2  id 0x6461            8  4  text start (lowest text byte in use)
//   4  4  free bytes           12 4  block size in bytes
//   16 4  number of lines      20    index: 4 bytes per line, offset of its
//                                    text; bit 31 = the line's mark bit
//   The texts, each with its NUL, fill the block from the end downwards: the
//   first line lies at the end, every later line directly below the one
//   before it. Length of line i = offset(i-1) (or size for i = 0) - offset(i).
//
// Pointer block (1 page): 0 2 id 0x7074, 2 2 entries in use, 4 2 maximum (255),
//   8 + 16*i: entry i = {block number, lines below, first line when made, pages}.
//
// Invariants:
//   1. Block 1 is the root; its entries' counts add up to line_count, except
//      for locked_line_delta, which is pending for every level of the path.
//   2. At most one data block is locked between calls (locked_block); the
//      path holds the pointer blocks that lead to it, each with the range of
//      lines below it and the entry taken.
//   3. A clean cached line points into the locked block; it is forgotten
//      whenever that block is released or changed. A changed cached line is a
//      private copy and is written back before any other line is touched.
//   4. An empty buffer has line_count 1, TREE_EMPTY and no data block.
#include "storage/memline.h"

#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"
#include "storage/blockfile.h"
#include "storage/storage_env.h"

static_assert(std::endian::native == std::endian::little, "block formats are little-endian");

LineNumber lowest_marked_line = 0;

enum : uint16_t { DATA_ID = 0x6461, POINTER_ID = 0x7074 };
enum : uint32_t { MARK_BIT = 0x80000000u, OFFSET_MASK = 0x7FFFFFFFu };
enum { DATA_HEADER = 20, POINTER_MAX = (BF_PAGE_SIZE - 24) / 16 + 1, PATH_GROW = 5 };

struct DataHeader {
    uint16_t id;
    uint16_t unused;
    uint32_t free;
    uint32_t text_start;
    uint32_t size;
    uint32_t line_count;
};

struct PointerEntry {
    BlockNumber block;
    int32_t line_count;
    int32_t first_line;
    int32_t page_count;
};

struct PointerHeader {
    uint16_t id;
    uint16_t count;
    uint16_t max;
    uint16_t unused;
    PointerEntry entry[POINTER_MAX];
};
static_assert(sizeof(PointerHeader) <= BF_PAGE_SIZE);

static DataHeader *data_of(BlockHeader *hp) { return (DataHeader *)hp->data; }
static uint32_t *index_of(BlockHeader *hp) { return (uint32_t *)(hp->data + DATA_HEADER); }
static PointerHeader *pointer_of(BlockHeader *hp) { return (PointerHeader *)hp->data; }

// Offset of line i's text in a data block, and the end of its text (+ NUL).
static uint32_t text_offset(BlockHeader *hp, int i) { return index_of(hp)[i] & OFFSET_MASK; }
static uint32_t text_end(BlockHeader *hp, int i)
{
    return i == 0 ? data_of(hp)->size : text_offset(hp, i - 1);
}

static void tree_error(const char *fmt, long n)
{
    char text[120];
    snprintf(text, sizeof text, fmt, n);
    storage_hooks.error(text);
}

// The buffer's line-tree state in the shape every entry point expects
// (invariants 2 to 4, as far as they are seen without reading blocks).
[[maybe_unused]] static bool state_ok(const Buffer *buf)
{
    const BlockHeader *lb = buf->locked_block;
    if (lb ? !(lb->flags & BH_LOCKED) || buf->locked_low > buf->locked_high + 1
           : (buf->tree_flags & (TREE_LOCKED_DIRTY | TREE_LOCKED_POS)) != 0)
        return false;
    if ((buf->tree_flags & TREE_LINE_DIRTY) && (!buf->cached_line_number || !buf->cached_line_text))
        return false;
    return !(buf->tree_flags & TREE_EMPTY) || (buf->line_count == 1 && !lb);
}

static char *bad_line_text()
{
    static char fallback[4];
    char *out = io_buffer ? io_buffer : fallback;
    memcpy(out, "???", 4);
    return out;
}

// ---------------------------------------------------------------- new blocks

BlockHeader *ml_new_data_block(BlockFile *bf, int negative, int pages)
{
    BlockHeader *hp = bf_new_block(bf, negative, pages);
    if (!hp)
        return nullptr;
    DataHeader *d = data_of(hp);
    d->id = DATA_ID;
    d->unused = 0;
    d->size = (uint32_t)pages * bf->page_size;
    d->free = d->size - DATA_HEADER;
    d->text_start = d->size;
    d->line_count = 0;
    return hp;
}

BlockHeader *ml_new_pointer_block(BlockFile *bf)
{
    BlockHeader *hp = bf_new_block(bf, 0, 1);
    if (!hp)
        return nullptr;
    memset(hp->data, 0, bf->page_size);
    PointerHeader *p = pointer_of(hp);
    p->id = POINTER_ID;
    p->count = 0;
    p->max = POINTER_MAX;
    return hp;
}

static int pages_for(BlockFile *bf, uint32_t bytes)
{
    return (int)((bf->page_size + bytes + 19) / bf->page_size);
}

// ---------------------------------------------------------------- path

static int path_push(Buffer *buf, BlockNumber block, LineNumber low, LineNumber high)
{
    if (buf->tree_path_top >= buf->tree_path_size) {
        int size = buf->tree_path_size + PATH_GROW;
        TreePathEntry *p = (TreePathEntry *)alloc_memory(size * sizeof *p, 1);
        if (!p)
            return 0;
        if (buf->tree_path_top)
            memcpy(p, buf->tree_path, buf->tree_path_top * sizeof *p);
        free(buf->tree_path);
        buf->tree_path = p;
        buf->tree_path_size = size;
    }
    buf->tree_path[buf->tree_path_top++] = {block, low, high, -1};
    return 1;
}

// Adds n to the chosen entry of every pointer block on the path (levels
// 0 .. top-1) and to each level's upper bound.
static void path_add_lines(Buffer *buf, int n)
{
    BlockFile *bf = buf->block_file;
    for (int i = buf->tree_path_top - 1; i >= 0; i--) {
        TreePathEntry *pe = &buf->tree_path[i];
        BlockHeader *hp = bf_get_block(bf, pe->block, 1);
        if (!hp)
            return;
        PointerHeader *pp = pointer_of(hp);
        if (pp->id != POINTER_ID || pe->index < 0 || pe->index >= pp->count) {
            storage_hooks.error("pointer block id wrong 2");
            bf_put_block(bf, hp, 0, 0);
            return;
        }
        pp->entry[pe->index].line_count += n;
        pe->high += n;
        bf_put_block(bf, hp, 1, 0);
    }
}

// Releases the locked data block and writes its pending count change into
// the path (3: a clean cached line goes with it).
static void release_locked(Buffer *buf)
{
    BlockHeader *hp = buf->locked_block;
    if (!hp)
        return;
    buf->locked_block = nullptr;
    if (!(buf->tree_flags & TREE_LINE_DIRTY))
        buf->cached_line_number = 0;
    bf_put_block(buf->block_file, hp, (buf->tree_flags & TREE_LOCKED_DIRTY) != 0,
                 (buf->tree_flags & TREE_LOCKED_POS) != 0);
    buf->tree_flags &= ~(TREE_LOCKED_DIRTY | TREE_LOCKED_POS);
    if (buf->locked_line_delta) {
        int delta = buf->locked_line_delta;
        buf->locked_line_delta = 0;
        path_add_lines(buf, delta);
    }
}

// Undoes the count changes a failed insert or delete walk made on the path.
static void path_undo(Buffer *buf, int action)
{
    if (action == ML_INSERT || action == ML_DELETE) {
        int n = action == ML_INSERT ? -1 : 1;
        BlockFile *bf = buf->block_file;
        for (int i = buf->tree_path_top - 1; i >= 0; i--) {
            TreePathEntry *pe = &buf->tree_path[i];
            if (pe->index < 0)
                continue;
            BlockHeader *hp = bf_get_block(bf, pe->block, 1);
            if (!hp)
                continue;
            PointerHeader *pp = pointer_of(hp);
            if (pp->id == POINTER_ID && pe->index < pp->count)
                pp->entry[pe->index].line_count += n;
            bf_put_block(bf, hp, 1, 0);
        }
    }
    buf->tree_path_top = 0;
}

// ---------------------------------------------------------------- locating

BlockHeader *ml_locate_line(Buffer *buf, LineNumber line, int action)
{
    assert(buf && state_ok(buf));
    assert(action == ML_FLUSH || action == ML_DELETE || action == ML_INSERT || action == ML_FIND);
    BlockFile *bf = buf->block_file;
    if (!bf)
        return nullptr;
    if (buf->locked_block && action != ML_FLUSH
        && line >= buf->locked_low && line <= buf->locked_high) {
        if (action == ML_INSERT) {
            buf->locked_high++;
            buf->locked_line_delta++;
        } else if (action == ML_DELETE) {
            buf->locked_high--;
            buf->locked_line_delta--;
        }
        return buf->locked_block;
    }
    release_locked(buf);
    if (action == ML_FLUSH)
        return nullptr;

    BlockNumber block = 1;
    LineNumber low = 1, high = buf->line_count;
    int pages = 1;
    int top = -1;
    if (action == ML_FIND)
        for (top = buf->tree_path_top - 1; top >= 0; top--)
            if (buf->tree_path[top].low <= line && line <= buf->tree_path[top].high)
                break;
    if (top >= 0) {
        block = buf->tree_path[top].block;
        low = buf->tree_path[top].low;
        high = buf->tree_path[top].high;
        buf->tree_path_top = top;
    } else {
        buf->tree_path_top = 0;
    }
    int adjust = action == ML_INSERT ? 1 : action == ML_DELETE ? -1 : 0;
    if (top < 0)
        high += adjust;        // the root's range; children get theirs from the entries

    for (;;) {
        BlockHeader *hp = bf_get_block(bf, block, pages);
        if (!hp)
            break;
        if (data_of(hp)->id == DATA_ID) {
            buf->locked_block = hp;
            buf->locked_low = low;
            buf->locked_high = high;
            buf->locked_line_delta = 0;
            buf->tree_flags &= ~(TREE_LOCKED_DIRTY | TREE_LOCKED_POS);
            return hp;
        }
        PointerHeader *pp = pointer_of(hp);
        if (pp->id != POINTER_ID) {
            storage_hooks.error("pointer block id wrong");
            bf_put_block(bf, hp, 0, 0);
            path_undo(buf, action);
            return nullptr;
        }
        if (!path_push(buf, block, low, high)) {
            bf_put_block(bf, hp, 0, 0);
            path_undo(buf, action);
            return nullptr;
        }
        int i = 0;
        for (; i < pp->count; i++) {
            if (line < low + pp->entry[i].line_count)
                break;
            low += pp->entry[i].line_count;
        }
        if (i >= pp->count) {
            bf_put_block(bf, hp, 0, 0);
            if (line > buf->line_count)
                tree_error("line number out of range: %ld past the end", (long)(line - buf->line_count));
            else
                tree_error("line count wrong in block %ld", (long)block);
            path_undo(buf, action);
            return nullptr;
        }
        PointerEntry *e = &pp->entry[i];
        buf->tree_path[buf->tree_path_top - 1].index = i;
        high = low + e->line_count - 1 + adjust;
        e->line_count += adjust;
        int changed = adjust != 0;
        if (e->block < 0 || bf->trans_count > 0) { // a new number, or a block moved by a sync
            BlockNumber n = bf_translated(bf, e->block);
            if (n != e->block) {
                e->block = n;
                changed = 1;
            }
        }
        block = e->block;
        pages = e->page_count;
        bf_put_block(bf, hp, changed, 0);
    }
    path_undo(buf, action);
    return nullptr;
}

// ---------------------------------------------------------------- reading

char *ml_get(Buffer *buf, LineNumber line, int for_change)
{
    assert(buf && state_ok(buf));
    if (line < 1 || line > buf->line_count) {
        tree_error("ml_get: invalid lnum: %ld", (long)line);
        return bad_line_text();
    }
    if (line != buf->cached_line_number || !buf->cached_line_text) {
        ml_write_back_line(buf);
        if (buf->tree_flags & TREE_EMPTY) {
            static char empty[1];
            empty[0] = 0;
            return empty;
        }
        BlockHeader *hp = ml_locate_line(buf, line, ML_FIND);
        if (!hp) {
            tree_error("ml_get: cannot find line %ld", (long)line);
            return bad_line_text();
        }
        buf->cached_line_number = line;
        buf->cached_line_text = (char *)hp->data + text_offset(hp, line - buf->locked_low);
        buf->tree_flags &= ~TREE_LINE_DIRTY;
    }
    if (for_change && !(buf->tree_flags & TREE_LINE_DIRTY))
        buf->tree_flags |= TREE_LOCKED_DIRTY | TREE_LOCKED_POS;
    return buf->cached_line_text;
}

char *ml_get_line(LineNumber line)
{
    return ml_get(current_buffer, line, 0);
}

char *ml_get_at(const Position *pos)
{
    return ml_get(current_buffer, pos->line, 0) + pos->col;
}

int ml_line_is_dirty()
{
    return (current_buffer->tree_flags & TREE_LINE_DIRTY) != 0;
}

// Writes back a changed cached line and forgets a clean one (its text may
// move with the next change).
static void forget_cached_line(Buffer *buf)
{
    ml_write_back_line(buf);
    buf->cached_line_number = 0;
    buf->cached_line_text = nullptr;
}

// ---------------------------------------------------------------- inserting

// Stores `text` (len bytes with its NUL) as line `at` (0-based) of a data
// block that has room; the lines from `at` on move down.
static void data_insert(BlockHeader *hp, int at, const char *text, uint32_t len)
{
    DataHeader *d = data_of(hp);
    uint32_t *idx = index_of(hp);
    int n = (int)d->line_count;
    uint32_t above = at == 0 ? d->size : text_offset(hp, at - 1);  // end of the new text
    if (at < n) {
        memmove(hp->data + d->text_start - len, hp->data + d->text_start, above - d->text_start);
        for (int i = n - 1; i >= at; i--)
            idx[i + 1] = idx[i] - len;
    }
    uint32_t off = above - len;
    memcpy(hp->data + off, text, len - 1);
    hp->data[off + len - 1] = 0;
    idx[at] = off;
    d->free -= len + 4;
    d->text_start -= len;
    d->line_count++;
}

// Appends lines from..to-1 of `src` to the end of `dst` (marks kept).
static void move_lines(BlockHeader *dst, BlockHeader *src, int from, int to)
{
    DataHeader *d = data_of(dst);
    uint32_t *didx = index_of(dst);
    for (int i = from; i < to; i++) {
        uint32_t off = text_offset(src, i), len = text_end(src, i) - off;
        uint32_t at = d->text_start - len;
        memcpy(dst->data + at, src->data + off, len);
        didx[d->line_count] = at | (index_of(src)[i] & MARK_BIT);
        d->line_count++;
        d->text_start -= len;
        d->free -= len + 4;
    }
}

// Cuts lines from `from` on off the end of a data block.
static void truncate_lines(BlockHeader *hp, int from)
{
    DataHeader *d = data_of(hp);
    uint32_t start = text_end(hp, from);
    d->free += (start - d->text_start) + 4 * (d->line_count - from);
    d->text_start = start;
    d->line_count = from;
}

struct EntryPair {
    PointerEntry left, right;
};

enum { SPARE_MAX = 32 };

// New pointer blocks taken before a split changes anything, so that a failed
// allocation can never leave a half-updated tree.
struct SpareBlocks {
    BlockHeader *block[SPARE_MAX];
    int count;
};

static BlockHeader *take_spare(BlockFile *bf, SpareBlocks *spare)
{
    return spare->count > 0 ? spare->block[--spare->count] : ml_new_pointer_block(bf);
}

static void free_spares(BlockFile *bf, SpareBlocks *spare)
{
    while (spare->count > 0)
        bf_free_block(bf, spare->block[--spare->count]);
}

// Gets the pointer blocks a split will need: one for each full level from the
// bottom of the path up, two for a full root (its copy and the copy's half).
static int reserve_spares(Buffer *buf, SpareBlocks *spare)
{
    BlockFile *bf = buf->block_file;
    int need = 0;
    spare->count = 0;
    for (int level = buf->tree_path_top - 1; level >= 0; level--) {
        BlockHeader *hp = bf_get_block(bf, buf->tree_path[level].block, 1);
        if (!hp)
            return 0;
        bool full = pointer_of(hp)->count >= POINTER_MAX;
        bf_put_block(bf, hp, 0, 0);
        if (!full)
            break;
        need += level == 0 ? 2 : 1;
        if (level == 0 && buf->tree_path_top >= buf->tree_path_size) {
            if (!path_push(buf, 0, 0, 0))     // room for the level the root gains
                return 0;
            buf->tree_path_top--;
        }
    }
    if (need > SPARE_MAX)
        return 0;
    while (spare->count < need) {
        BlockHeader *hp = ml_new_pointer_block(bf);
        if (!hp) {
            free_spares(bf, spare);
            return 0;
        }
        spare->block[spare->count++] = hp;
    }
    return 1;
}

static PointerEntry entry_for(BlockHeader *hp, int32_t lines, int32_t first)
{
    return {hp->number, lines, first, hp->page_count};
}

static int32_t pointer_total(BlockHeader *hp)
{
    PointerHeader *p = pointer_of(hp);
    int32_t total = 0;
    for (int i = 0; i < p->count; i++)
        total += p->entry[i].line_count;
    return total;
}

// Writes the left/right pair of a split into the path from the bottom up
// (step 9 of the insertion); returns the level where it ended, -1 when it ran
// off the top, -2 on failure.
static int update_parents(Buffer *buf, EntryPair pair, SpareBlocks *spare)
{
    BlockFile *bf = buf->block_file;
    int level = buf->tree_path_top - 1;
    while (level >= 0) {
        TreePathEntry *pe = &buf->tree_path[level];
        BlockHeader *hp = bf_get_block(bf, pe->block, 1);
        if (!hp)
            return -2;
        PointerHeader *pp = pointer_of(hp);
        int ix = pe->index;
        if (pp->id != POINTER_ID || ix < 0 || ix >= pp->count) {
            storage_hooks.error("pointer block id wrong 3");
            bf_put_block(bf, hp, 0, 0);
            return -2;
        }
        // The entry is replaced below: a pending translation of a block that
        // leaves this entry dies with it (the pair may still carry the old
        // number, then the translation is kept for the next walk).
        BlockNumber old = pp->entry[ix].block;
        if (old < 0 && old != pair.left.block && old != pair.right.block)
            bf_translated(bf, old);
        if (pp->count < POINTER_MAX) {
            memmove(&pp->entry[ix + 2], &pp->entry[ix + 1], (pp->count - ix - 1) * sizeof(PointerEntry));
            pp->entry[ix] = pair.left;
            pp->entry[ix + 1] = pair.right;
            pp->count++;
            bf_put_block(bf, hp, 1, 0);
            return level;
        }
        if (level == 0) {
            // Root full: its entries move one level down, the root stays block 1.
            BlockHeader *copy = take_spare(bf, spare);
            if (!copy || !path_push(buf, 0, 0, 0)) {
                if (copy)
                    bf_free_block(bf, copy);
                bf_put_block(bf, hp, 0, 0);
                return -2;
            }
            memcpy(copy->data, hp->data, bf->page_size);
            int32_t total = pointer_total(hp);
            pp->count = 1;
            pp->entry[0] = {copy->number, total, 1, 1};
            bf_put_block(bf, hp, 1, 0);
            memmove(&buf->tree_path[1], &buf->tree_path[0], (buf->tree_path_top - 1) * sizeof(TreePathEntry));
            buf->tree_path[0].index = 0;
            buf->tree_path[1].block = copy->number;
            hp = copy;
            pp = pointer_of(hp);
            level = 1;
            pe = &buf->tree_path[1];
        }
        BlockHeader *np = take_spare(bf, spare);
        if (!np) {
            bf_put_block(bf, hp, 1, 0);
            return -2;
        }
        PointerHeader *npp = pointer_of(np);
        if (ix < pp->count - 1) {
            int moved = pp->count - ix - 1;
            memcpy(&npp->entry[0], &pp->entry[ix + 1], moved * sizeof(PointerEntry));
            npp->count = (uint16_t)moved;
            pp->entry[ix] = pair.left;
            pp->entry[ix + 1] = pair.right;
            pp->count = (uint16_t)(ix + 2);
        } else {
            pp->entry[ix] = pair.left;
            npp->entry[0] = pair.right;
            npp->count = 1;
        }
        int32_t first = pp->entry[0].first_line;
        pair.left = entry_for(hp, pointer_total(hp), first);
        pair.right = entry_for(np, pointer_total(np), npp->entry[0].first_line);
        bf_put_block(bf, hp, 1, 0);
        bf_put_block(bf, np, 1, 0);
        level--;
    }
    return -1;
}

// Inserts into the first line of an empty buffer's new data block (after = 0
// or 1; after 1 keeps the former empty line).
static int insert_into_empty(Buffer *buf, LineNumber after, const char *text, uint32_t len, int new_file)
{
    BlockFile *bf = buf->block_file;
    uint32_t needed = len + 4 + (after == 1 ? 5 : 0);
    int pages = pages_for(bf, needed);
    buf->tree_path_top = 0;
    if (!path_push(buf, 1, 1, after + 1))
        return 0;
    buf->tree_path[0].index = 0;
    BlockHeader *hp = ml_new_data_block(bf, new_file, pages);
    if (!hp) {
        buf->tree_path_top = 0;
        return 0;
    }
    if (after == 1)
        data_insert(hp, 0, "", 1);
    BlockHeader *root = bf_get_block(bf, 1, 1);
    if (!root || pointer_of(root)->id != POINTER_ID) {
        storage_hooks.error("pointer block id wrong 5");
        if (root)
            bf_put_block(bf, root, 0, 0);
        bf_free_block(bf, hp);
        buf->tree_path_top = 0;
        return 0;
    }
    PointerHeader *pp = pointer_of(root);
    pp->count = 1;
    pp->entry[0] = {hp->number, after + 1, 1, pages};
    bf_put_block(bf, root, 1, 0);
    buf->tree_flags &= ~TREE_EMPTY;
    buf->line_count = after + 1;
    buf->locked_block = hp;
    buf->locked_low = 1;
    buf->locked_high = after + 1;
    buf->locked_line_delta = 0;
    data_insert(hp, (int)after, text, len);
    buf->tree_flags |= TREE_LOCKED_DIRTY;
    if (!new_file)
        buf->tree_flags |= TREE_LOCKED_POS;
    return 1;
}

// Splits the locked block for a line that does not fit. 1 on success, -1 when
// nothing was changed (no new block), 0 when a parent could not be updated.
static int split_insert(Buffer *buf, int at, const char *text, uint32_t len, int new_file)
{
    BlockFile *bf = buf->block_file;
    BlockHeader *hp = buf->locked_block;
    DataHeader *d = data_of(hp);
    int n = (int)d->line_count - at;                        // lines behind the insertion point
    uint32_t b = at < (int)d->line_count ? text_end(hp, at) - d->text_start + 4 * n : 0;
    uint32_t needed = len + 4;
    LineNumber first = buf->locked_low;                     // first line of the old block
    int32_t old_lines = (int32_t)d->line_count;
    bool new_left = at == 0;
    bool line_right = !new_left && d->free + b < needed;
    uint32_t bytes = new_left ? needed : line_right ? needed + b : b;

    // The parent entry's first-line value of the old block is kept; the new
    // block's is the line it starts with now.
    TreePathEntry *pe = &buf->tree_path[buf->tree_path_top - 1];
    int32_t old_first = first;
    BlockHeader *ph = bf_get_block(bf, pe->block, 1);
    if (!ph)
        return -1;
    if (pointer_of(ph)->id == POINTER_ID && pe->index >= 0 && pe->index < pointer_of(ph)->count)
        old_first = pointer_of(ph)->entry[pe->index].first_line;
    bf_put_block(bf, ph, 0, 0);

    SpareBlocks spare;
    if (!reserve_spares(buf, &spare))
        return -1;
    BlockHeader *nb = ml_new_data_block(bf, new_file, pages_for(bf, bytes));
    if (!nb) {
        free_spares(bf, &spare);
        return -1;
    }
    int32_t left_lines, right_lines;
    if (new_left) {
        data_insert(nb, 0, text, len);
        left_lines = 1;
        right_lines = old_lines;
    } else {
        if (line_right)
            data_insert(nb, 0, text, len);
        move_lines(nb, hp, at, old_lines);
        truncate_lines(hp, at);
        if (!line_right)
            data_insert(hp, at, text, len);
        left_lines = (int32_t)data_of(hp)->line_count;
        right_lines = (int32_t)data_of(nb)->line_count;
    }
    buf->tree_flags |= TREE_LOCKED_DIRTY;
    if (!new_left && !line_right && !new_file)
        buf->tree_flags |= TREE_LOCKED_POS;

    // The entries are made while both blocks are locked: once released, a
    // block may be written and its memory recycled by the next allocation.
    EntryPair pair;
    if (new_left) {
        pair.left = entry_for(nb, left_lines, first);
        pair.right = entry_for(hp, right_lines, old_first);
    } else {
        pair.left = entry_for(hp, left_lines, old_first);
        pair.right = entry_for(nb, right_lines, first + left_lines);
    }
    bf_put_block(bf, nb, 1, 0);
    int delta = buf->locked_line_delta;
    buf->locked_line_delta = 0;
    release_locked(buf);
    int level = update_parents(buf, pair, &spare);
    free_spares(bf, &spare);
    if (level == -2) {
        buf->tree_path_top = 0;
        return 0;
    }
    if (level == -1) {
        storage_hooks.error("Updated too many blocks?");
        buf->tree_path_top = 0;
        return 1;
    }
    buf->tree_path[level].high += delta;
    buf->tree_path_top = level;
    if (delta)
        path_add_lines(buf, delta);
    buf->tree_path_top = level + 1;
    return 1;
}

int ml_insert_line_in(Buffer *buf, LineNumber after, const char *text, int len, int new_file)
{
    assert(buf && text && state_ok(buf));
    buf->text_changes++; // windows showing the buffer draw again
    if (!buf->block_file)
        return 0;
    if (after < 0 || after > buf->line_count) {
        tree_error("line number out of range: %ld past the end", (long)(after - buf->line_count));
        return 0;
    }
    if (len <= 0)
        len = (int)strlen(text) + 1;
    if (buf->cached_line_number)
        forget_cached_line(buf);
    if (lowest_marked_line && after < lowest_marked_line)
        lowest_marked_line = after + 1;
    BlockHeader *locked = buf->locked_block;
    if (locked && after == buf->locked_high && data_of(locked)->free >= (uint32_t)len + 4) {
        // Appending behind the last line of the locked block (loading a file).
        buf->locked_high++;
        buf->locked_line_delta++;
        buf->line_count++;
        data_insert(locked, (int)data_of(locked)->line_count, text, (uint32_t)len);
        buf->tree_flags |= new_file ? TREE_LOCKED_DIRTY : TREE_LOCKED_DIRTY | TREE_LOCKED_POS;
        return 1;
    }
    if (buf->tree_flags & TREE_EMPTY)
        return insert_into_empty(buf, after, text, (uint32_t)len, new_file);

    BlockHeader *hp = ml_locate_line(buf, after == 0 ? 1 : after, ML_INSERT);
    if (!hp)
        return 0;
    int at = (int)(after - buf->locked_low) + 1;             // index the new line takes
    uint32_t needed = (uint32_t)len + 4;
    if (data_of(hp)->free < needed && at == (int)data_of(hp)->line_count && after < buf->line_count) {
        // Full and inserting behind its last line: start of the next block instead.
        buf->locked_high--;
        buf->locked_line_delta--;
        hp = ml_locate_line(buf, after + 1, ML_INSERT);
        if (!hp)
            return 0;
        at = 0;
    }
    buf->line_count++;
    if (data_of(hp)->free >= needed) {
        data_insert(hp, at, text, (uint32_t)len);
        buf->tree_flags |= TREE_LOCKED_DIRTY;
        if (!new_file)
            buf->tree_flags |= TREE_LOCKED_POS;
        return 1;
    }
    int split = split_insert(buf, at, text, (uint32_t)len, new_file);
    if (split == -1) {               // take back the count raised for the line
        buf->locked_high--;
        buf->locked_line_delta--;
    }
    if (split != 1)
        buf->line_count--;
    return split == 1;
}

int ml_insert_line(LineNumber after, const char *text, int len, int new_file)
{
    return ml_insert_line_in(current_buffer, after, text, len, new_file);
}

// The LFs of text[0..64) (fewer bytes when end comes first) as bits.
static inline uint64_t lf_bits(const char *text, const char *end)
{
    uint64_t m = 0;
#if defined(__SSE2__)
    if (end - text >= 64) {
        const __m128i lf = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; k++) {
            __m128i x = _mm_loadu_si128((const __m128i *)(text + 16 * k));
            m |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)) << (16 * k);
        }
        return m;
    }
#endif
    for (int j = 0; j < 64 && text + j < end; j++)
        m |= (uint64_t)(text[j] == '\n') << j;
    return m;
}

int ml_append_lines(Buffer *buf, LineNumber after, const char *text, size_t len, int drop_cr, int new_file,
                    LineNumber *stored)
{
    *stored = 0;
    const char *p = text, *end = text + len;
    // The LFs are found 64 bytes at a time and handed out by a bit scan: a
    // memchr call per line costs more than the short lines of a text file.
    const char *window = text;                // 64 bytes whose LFs not yet handed out are `bits`
    uint64_t bits = lf_bits(window, end);
    auto next_lf = [&]() {                    // the end of the line at p (by the contract, always a LF)
        while (!bits) {
            window += 64;
            if (window >= end)
                return end;
            bits = lf_bits(window, end);
        }
        const char *at = window + std::countr_zero(bits);
        bits &= bits - 1;
        return at;
    };
    const char *lf = next_lf();
    // Length of the line p..lf (without a CR dropped before the LF).
    auto line_len = [&]() {
        size_t n = (size_t)(lf - p);
        return drop_cr && n > 0 && p[n - 1] == '\r' ? n - 1 : n;
    };
    while (p < end) {
        size_t n = line_len();
        if (n > (size_t)INT32_MAX - 16)
            return 0; // longer than any line the tree can hold
        BlockHeader *locked = buf->locked_block;
        if (locked && after == buf->locked_high && !buf->cached_line_number &&
            data_of(locked)->free >= (uint32_t)n + 5) {
            // The fast path of ml_insert_line_in, taken without its other
            // checks for as many lines as the locked block takes: nothing
            // else changes between two lines of one call. Each line is
            // data_insert's append with the header kept in locals (calling
            // it costs a seventh more instructions on a load).
            DataHeader *d = data_of(locked);
            uint32_t *idx = index_of(locked);
            uint8_t *data = locked->data;
            uint32_t free = d->free, start = d->text_start, count = d->line_count;
            LineNumber added = 0;
            do {
                start -= (uint32_t)n + 1;
                memcpy(data + start, p, n);
                data[start + n] = 0;
                idx[count++] = start;
                free -= (uint32_t)n + 5;
                added++;
                p = lf + 1;
                if (p >= end)
                    break;
                lf = next_lf();
                n = line_len();
            } while (n <= (size_t)INT32_MAX - 16 && free >= (uint32_t)n + 5);
            d->free = free;
            d->text_start = start;
            d->line_count = count;
            if (lowest_marked_line && after < lowest_marked_line)
                lowest_marked_line = after + 1;
            buf->text_changes += (uint32_t)added;
            buf->locked_high += added;
            buf->locked_line_delta += added;
            buf->line_count += added;
            buf->tree_flags |= new_file ? TREE_LOCKED_DIRTY : TREE_LOCKED_DIRTY | TREE_LOCKED_POS;
            after += added;
            *stored += added;
            continue;
        }
        if (!ml_insert_line_in(buf, after, p, (int)n + 1, new_file))
            return 0;
        after++;
        ++*stored;
        p = lf + 1;
        if (p < end)
            lf = next_lf();
    }
    return 1;
}

// ---------------------------------------------------------------- scanning

// The first place of bytes[0..len) in p[0..n), or null.
static const char *find_bytes(const char *p, size_t n, const char *bytes, size_t len)
{
    const char *end = p + n;
    while ((size_t)(end - p) >= len) {
        p = (const char *)memchr(p, (unsigned char)bytes[0], (size_t)(end - p) - len + 1);
        if (!p)
            return nullptr;
        if (memcmp(p, bytes, len) == 0)
            return p;
        p++;
    }
    return nullptr;
}

// Index of the line of data block hp (among lines lo..hi) whose text holds
// byte offset `at`: offsets fall as the index grows.
static int line_at_offset(BlockHeader *hp, int lo, int hi, uint32_t at)
{
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (text_offset(hp, mid) <= at)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

LineNumber ml_find_bytes(Buffer *buf, LineNumber from, LineNumber to, const char *bytes, size_t len)
{
    if (len == 0 || from < 1 || to < 1 || from > buf->line_count || to > buf->line_count)
        return -1;
    if (buf->tree_flags & TREE_EMPTY)
        return 0;
    ml_write_back_line(buf); // a changed line is looked for in its block
    int forward = from <= to;
    for (LineNumber l = from; forward ? l <= to : l >= to;) {
        BlockHeader *hp = ml_locate_line(buf, l, ML_FIND);
        if (!hp)
            return -1;
        LineNumber low = buf->locked_low, high = buf->locked_high;
        LineNumber first = forward ? l : (to > low ? to : low);   // lowest line of the block looked at
        LineNumber last = forward ? (to < high ? to : high) : l;  // highest
        int fi = (int)(first - low), li = (int)(last - low);
        // Later lines lie lower in the block: the texts of first..last are
        // one run of bytes, the last line's first.
        const char *base = (const char *)hp->data;
        const char *p = base + text_offset(hp, li), *end = base + text_end(hp, fi);
        int best = -1;
        while (const char *hit = find_bytes(p, (size_t)(end - p), bytes, len)) {
            int i = line_at_offset(hp, fi, li, (uint32_t)(hit - base));
            best = i;
            if (!forward)
                break;                  // the highest line comes first
            p = base + text_end(hp, i); // a lower line lies higher up
        }
        if (best >= 0)
            return low + best;
        l = forward ? last + 1 : first - 1;
    }
    return 0;
}

// ---------------------------------------------------------------- deleting

// Frees the pointer blocks of the path below the root and empties the root.
static void clear_tree(Buffer *buf)
{
    BlockFile *bf = buf->block_file;
    for (int i = buf->tree_path_top - 1; i >= 1; i--) {
        BlockHeader *hp = bf_get_block(bf, buf->tree_path[i].block, 1);
        if (hp)
            bf_free_block(bf, hp);
    }
    BlockHeader *root = bf_get_block(bf, 1, 1);
    if (root) {
        PointerHeader *pp = pointer_of(root);
        for (int i = 0; i < pp->count; i++)
            if (pp->entry[i].block < 0)
                bf_translated(bf, pp->entry[i].block);
        pp->count = 0;
        bf_put_block(bf, root, 1, 0);
    }
    buf->tree_path_top = 0;
}

// The locked block held only the deleted line: free it and remove its entry
// upwards, freeing pointer blocks that become empty.
static void remove_block(Buffer *buf)
{
    BlockFile *bf = buf->block_file;
    int delta = buf->locked_line_delta;
    buf->locked_line_delta = 0;
    bf_free_block(bf, buf->locked_block);
    buf->locked_block = nullptr;
    buf->tree_flags &= ~(TREE_LOCKED_DIRTY | TREE_LOCKED_POS);
    for (int level = buf->tree_path_top - 1; level >= 0; level--) {
        TreePathEntry *pe = &buf->tree_path[level];
        BlockHeader *hp = bf_get_block(bf, pe->block, 1);
        if (!hp)
            break;
        PointerHeader *pp = pointer_of(hp);
        if (pp->id != POINTER_ID || pe->index < 0 || pe->index >= pp->count) {
            storage_hooks.error("pointer block id wrong 4");
            bf_put_block(bf, hp, 0, 0);
            break;
        }
        int ix = pe->index;
        if (pp->entry[ix].block < 0)
            bf_translated(bf, pp->entry[ix].block);   // a pending translation dies with the entry
        memmove(&pp->entry[ix], &pp->entry[ix + 1], (pp->count - ix - 1) * sizeof(PointerEntry));
        pp->count--;
        if (pp->count > 0 || level == 0) {
            bf_put_block(bf, hp, 1, 0);
            buf->tree_path_top = level;
            if (delta)
                path_add_lines(buf, delta);
            return;
        }
        bf_free_block(bf, hp);
    }
    buf->tree_path_top = 0;
}

int ml_remove_line_in(Buffer *buf, LineNumber line)
{
    assert(buf && state_ok(buf));
    buf->text_changes++; // windows showing the buffer draw again
    if (!buf->block_file || (buf->tree_flags & TREE_EMPTY))
        return 0;
    if (line < 1 || line > buf->line_count) {
        tree_error("ml_get: invalid lnum: %ld", (long)line);
        return 0;
    }
    forget_cached_line(buf);
    if (lowest_marked_line > line)
        lowest_marked_line--;
    BlockHeader *hp = ml_locate_line(buf, line, ML_DELETE);
    if (!hp)
        return 0;
    buf->line_count--;
    if (buf->line_count == 0) {
        buf->line_count = 1;
        buf->tree_flags |= TREE_EMPTY;
        bf_free_block(buf->block_file, hp);
        buf->locked_block = nullptr;
        buf->locked_line_delta = 0;
        buf->tree_flags &= ~(TREE_LOCKED_DIRTY | TREE_LOCKED_POS);
        clear_tree(buf);
        return 1;
    }
    DataHeader *d = data_of(hp);
    if (d->line_count == 1) {
        remove_block(buf);
        return 1;
    }
    int i = (int)(line - buf->locked_low);
    uint32_t off = text_offset(hp, i), len = text_end(hp, i) - off;
    uint32_t *idx = index_of(hp);
    memmove(hp->data + d->text_start + len, hp->data + d->text_start, off - d->text_start);
    for (int k = i + 1; k < (int)d->line_count; k++)
        idx[k - 1] = idx[k] + len;
    d->free += len + 4;
    d->text_start += len;
    d->line_count--;
    buf->tree_flags |= TREE_LOCKED_DIRTY | TREE_LOCKED_POS;
    return 1;
}

int ml_remove_line(LineNumber line)
{
    return ml_remove_line_in(current_buffer, line);
}

// ---------------------------------------------------------------- replacing

int ml_set_line(LineNumber line, char *text, int copy)
{
    assert(current_buffer && text && state_ok(current_buffer));
    Buffer *buf = current_buffer;
    buf->text_changes++;
    if (buf->tree_flags & TREE_EMPTY) {
        int ok = text[0] == 0 ? 1 : ml_insert_line_in(buf, 0, text, 0, 0);
        if (!copy)
            free(text);
        return ok;
    }
    if (line < 1 || line > buf->line_count) {
        tree_error("ml_get: invalid lnum: %ld", (long)line);
        if (!copy)
            free(text);
        return 0;
    }
    if (line == 1 && buf->line_count == 1 && text[0] == 0) {
        if (!copy)
            free(text);
        return ml_remove_line_in(buf, 1);
    }
    if ((buf->tree_flags & TREE_LINE_DIRTY) && buf->cached_line_number == line) {
        free(buf->cached_line_text);
        buf->tree_flags &= ~TREE_LINE_DIRTY;
    } else {
        ml_write_back_line(buf);
    }
    char *p = copy ? string_save(text) : text;
    if (!p) {
        buf->cached_line_number = 0;
        buf->cached_line_text = nullptr;
        return 0;
    }
    buf->cached_line_number = line;
    buf->cached_line_text = p;
    buf->tree_flags |= TREE_LINE_DIRTY;
    return 1;
}

void ml_write_back_line(Buffer *buf)
{
    assert(buf && state_ok(buf));
    if (!(buf->tree_flags & TREE_LINE_DIRTY))
        return;
    LineNumber line = buf->cached_line_number;
    char *text = buf->cached_line_text;
    buf->tree_flags &= ~TREE_LINE_DIRTY;
    buf->cached_line_number = 0;
    buf->cached_line_text = nullptr;
    BlockHeader *hp = ml_locate_line(buf, line, ML_FIND);
    if (!hp) {
        tree_error("Cannot fine line %ld", (long)line);
        free(text);
        return;
    }
    DataHeader *d = data_of(hp);
    int i = (int)(line - buf->locked_low);
    uint32_t len = (uint32_t)strlen(text) + 1;
    uint32_t off = text_offset(hp, i), old_len = text_end(hp, i) - off;
    int32_t grow = (int32_t)len - (int32_t)old_len;
    if (grow > 0 && d->free < (uint32_t)grow) {
        uint32_t mark = index_of(hp)[i] & MARK_BIT;
        if (ml_remove_line_in(buf, line) && ml_insert_line_in(buf, line - 1, text, (int)len, 0) && mark) {
            BlockHeader *nh = ml_locate_line(buf, line, ML_FIND);
            if (nh) {
                index_of(nh)[line - buf->locked_low] |= MARK_BIT;
                buf->tree_flags |= TREE_LOCKED_DIRTY;
            }
        }
        free(text);
        return;
    }
    uint32_t *idx = index_of(hp);
    memmove(hp->data + d->text_start - grow, hp->data + d->text_start, off - d->text_start);
    for (int k = i + 1; k < (int)d->line_count; k++)
        idx[k] -= grow;
    uint32_t noff = off - grow;
    memcpy(hp->data + noff, text, len);
    idx[i] = (idx[i] & MARK_BIT) | noff;
    d->free -= grow;
    d->text_start -= grow;
    buf->tree_flags |= TREE_LOCKED_DIRTY | TREE_LOCKED_POS;
    free(text);
}

void ml_flush_buffer(Buffer *buf)
{
    assert(buf && state_ok(buf));
    ml_write_back_line(buf);
    ml_locate_line(buf, 0, ML_FLUSH);
}

// ---------------------------------------------------------------- marks

void ml_mark_line(LineNumber line)
{
    Buffer *buf = current_buffer;
    if (line < 1 || line > buf->line_count || (buf->tree_flags & TREE_EMPTY))
        return;
    BlockHeader *hp = ml_locate_line(buf, line, ML_FIND);
    if (!hp)
        return;
    index_of(hp)[line - buf->locked_low] |= MARK_BIT;
    buf->tree_flags |= TREE_LOCKED_DIRTY;
    if (lowest_marked_line == 0 || lowest_marked_line > line)
        lowest_marked_line = line;
}

int ml_is_marked(LineNumber line)
{
    Buffer *buf = current_buffer;
    if (line < 1 || line > buf->line_count || (buf->tree_flags & TREE_EMPTY))
        return 0;
    BlockHeader *hp = ml_locate_line(buf, line, ML_FIND);
    return hp && (index_of(hp)[line - buf->locked_low] & MARK_BIT) != 0;
}

// Walks the lines from lowest_marked_line block by block; with take set
// clears and returns the first marked line, otherwise clears them all.
static LineNumber scan_marks(int take)
{
    Buffer *buf = current_buffer;
    if (lowest_marked_line == 0)
        return 0;
    LineNumber line = lowest_marked_line;
    while (line <= buf->line_count && !(buf->tree_flags & TREE_EMPTY)) {
        BlockHeader *hp = ml_locate_line(buf, line, ML_FIND);
        if (!hp)
            break;
        uint32_t *idx = index_of(hp);
        for (; line <= buf->locked_high; line++) {
            uint32_t *e = &idx[line - buf->locked_low];
            if (!(*e & MARK_BIT))
                continue;
            *e &= ~MARK_BIT;
            buf->tree_flags |= TREE_LOCKED_DIRTY;
            if (take) {
                lowest_marked_line = line + 1;
                return line;
            }
        }
    }
    lowest_marked_line = 0;
    return 0;
}

LineNumber ml_take_first_marked()
{
    return scan_marks(1);
}

void ml_unmark_all()
{
    scan_marks(0);
}

// ---------------------------------------------------------------- checks

// Records the first broken rule in why (when given); always 0. fmt takes up
// to two numbers (extra ones are ignored).
static int tree_failed(char *why, size_t size, const char *fmt, long a, long b)
{
    if (why && size)
        snprintf(why, size, fmt, a, b);
    return 0;
}

struct TreeCheck {
    Buffer *buf;
    char *why;
    size_t size;
    int32_t delta;          // locked_line_delta, still missing on the path's entries
};

// A data block: header, index and texts in their places.
static int check_data(TreeCheck *c, BlockHeader *hp, int32_t lines)
{
    DataHeader *d = data_of(hp);
    uint32_t size = (uint32_t)hp->page_count * c->buf->block_file->page_size;
    if (d->size != size || d->line_count != (uint32_t)lines)
        return tree_failed(c->why, c->size, "data block %ld holds %ld lines, not its entry's count",
                           hp->number, d->line_count);
    if (d->text_start > size || d->text_start < DATA_HEADER + 4 * d->line_count ||
        d->free != d->text_start - DATA_HEADER - 4 * d->line_count)
        return tree_failed(c->why, c->size, "data block %ld: free bytes %ld do not match its index",
                           hp->number, d->free);
    for (int i = 0; i < lines; i++) {
        uint32_t from = text_offset(hp, i), end = text_end(hp, i);
        if (from < d->text_start || from >= end || end > size || hp->data[end - 1] != 0)
            return tree_failed(c->why, c->size, "data block %ld: line %ld is not in its place",
                               hp->number, i);
    }
    return 1;
}

// The block an entry names, as the walk would find it; level and the entry's
// place on the locked path decide whether the pending delta applies.
static int check_block(TreeCheck *c, BlockNumber number, int pages, int32_t lines, int level, int on_path)
{
    Buffer *buf = c->buf;
    BlockFile *bf = buf->block_file;
    if (level > 64)
        return tree_failed(c->why, c->size, "tree deeper than 64 levels at block %ld", number, 0);
    number = bf_current_number(bf, number);
    int locked = buf->locked_block && buf->locked_block->number == number;
    if (locked && !on_path)
        return tree_failed(c->why, c->size, "locked block %ld is off the path", number, 0);
    BlockHeader *hp = locked ? buf->locked_block : bf_get_block(bf, number, pages);
    if (!hp)
        return tree_failed(c->why, c->size, "block %ld cannot be read", number, 0);
    if (hp->page_count != pages) {
        if (!locked)
            bf_put_block(bf, hp, 0, 0);
        return tree_failed(c->why, c->size, "block %ld has %ld pages, not its entry's", number, hp->page_count);
    }
    if (data_of(hp)->id == DATA_ID) {
        int ok = check_data(c, hp, lines);
        if (!locked)
            bf_put_block(bf, hp, 0, 0);
        if (ok && on_path && level != buf->tree_path_top)
            return tree_failed(c->why, c->size, "path of %ld levels ends at level %ld", buf->tree_path_top, level);
        if (ok && locked && buf->locked_high - buf->locked_low + 1 != lines)
            return tree_failed(c->why, c->size, "locked range %ld.. holds %ld lines", buf->locked_low, lines);
        return ok;
    }
    PointerHeader *pp = pointer_of(hp);
    if (pp->id != POINTER_ID || pp->count > POINTER_MAX || (pp->count == 0 && level > 0) ||
        (on_path && (level >= buf->tree_path_top ||
                     bf_current_number(bf, buf->tree_path[level].block) != number ||
                     buf->tree_path[level].index >= pp->count))) {
        bf_put_block(bf, hp, 0, 0);
        return tree_failed(c->why, c->size, "block %ld at level %ld is no pointer block of the path", number, level);
    }
    // The entries are copied: the walk below reads and recycles blocks.
    int count = pp->count, taken = on_path ? buf->tree_path[level].index : -1;
    PointerEntry entries[POINTER_MAX];
    memcpy(entries, pp->entry, (size_t)count * sizeof *entries);
    bf_put_block(bf, hp, 0, 0);
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        PointerEntry *e = &entries[i];
        int32_t below = e->line_count + (i == taken ? c->delta : 0);
        BlockNumber b = e->block;
        if (b == 0 || (b > 0 ? b >= bf->next_block : b <= bf->next_negative) || e->page_count < 1 || below < 1)
            return tree_failed(c->why, c->size, "entry of block %ld names block %ld", number, b);
        if (!check_block(c, b, e->page_count, below, level + 1, i == taken))
            return 0;
        total += below;
    }
    if (total != lines)
        return tree_failed(c->why, c->size, "pointer block %ld counts %ld lines, not its entry's", number, (long)total);
    return 1;
}

int ml_check_tree(Buffer *buf, char *why, size_t size)
{
    BlockFile *bf = buf->block_file;
    if (!bf)
        return 1;                       // not loaded: no tree
    if (!bf_check(bf, why, size))
        return 0;
    int locked_blocks = 0;
    for (BlockHeader *hp = bf->oldest; hp; hp = hp->newer)
        if (hp->flags & BH_LOCKED) {
            locked_blocks++;
            if (hp != buf->locked_block)
                return tree_failed(why, size, "block %ld is locked, not the buffer's", hp->number, 0);
        }
    if (buf->locked_block ? locked_blocks != 1 : (buf->tree_flags & (TREE_LOCKED_DIRTY | TREE_LOCKED_POS)) != 0)
        return tree_failed(why, size, "locked block and flags %ld disagree (%ld locked)", buf->tree_flags, locked_blocks);
    // 3: a changed cached line is a private copy of a line of the buffer; a
    // clean one points into the locked block.
    LineNumber cached = buf->cached_line_number;
    BlockHeader *lb = buf->locked_block;
    if (buf->tree_flags & TREE_LINE_DIRTY) {
        if (cached < 1 || cached > buf->line_count || !buf->cached_line_text)
            return tree_failed(why, size, "changed line %ld is no line of the buffer", cached, 0);
    } else if (cached && (!lb || cached < buf->locked_low || cached > buf->locked_high ||
                          (uint8_t *)buf->cached_line_text < lb->data ||
                          (uint8_t *)buf->cached_line_text >= lb->data + (size_t)lb->page_count * bf->page_size)) {
        return tree_failed(why, size, "cached line %ld is not in the locked block", cached, 0);
    }
    if (buf->line_count < 1 || ((buf->tree_flags & TREE_EMPTY) && (buf->line_count != 1 || buf->locked_block)))
        return tree_failed(why, size, "%ld lines, flags %ld", buf->line_count, buf->tree_flags);
    TreeCheck c = {buf, why, size, buf->locked_block ? buf->locked_line_delta : 0};
    int32_t lines = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
    BlockHeader *root = bf_get_block(bf, 1, 1);
    if (!root)
        return tree_failed(why, size, "root block cannot be read", 0, 0);
    int count = pointer_of(root)->count;
    bf_put_block(bf, root, 0, 0);
    if (lines == 0)
        return count == 0 ? 1 : tree_failed(why, size, "empty buffer with %ld root entries", count, 0);
    return check_block(&c, 1, 1, lines, 0, buf->locked_block != nullptr);
}
