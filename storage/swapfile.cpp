// Swap file: naming and creating a buffer's block file with the empty line
// tree, keeping block 0 current, syncing and preserving, closing, and
// rebuilding a buffer from a swap file after a crash (recovery).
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
//   2. Recovery opens the swap file read-only and never writes to it.
//   3. Every field recovery reads from the file is untrusted: counts,
//      offsets, page counts and block numbers are checked against the file
//      and block sizes before use, every block is entered at most once (a
//      cycle of pointer blocks ends), and a text is read only up to a NUL
//      the reader itself put at the end of its block.
//   4. Before a sync writes pointer blocks, the entries of blocks that were
//      numbered since take their new numbers (store_new_numbers): an entry
//      left negative would make recovery read a changed block's lines from
//      the edited file.
#include "storage/swapfile.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "buffers/fileread.h"
#include "buffers/filewrite.h"
#include "buffers/buflist.h"
#include "core/message.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"

static const char SWAP_VERSION[] = "KOB 3.0";

enum : uint16_t { DATA_ID = 0x6461, POINTER_ID = 0x7074 };
enum { DATA_HEADER = 20, POINTER_HEADER = 8, POINTER_ENTRY = 16 };
// Page sizes recovery accepts from block 0: anything else cannot be a block
// file of this editor and would make the block arithmetic meaningless.
enum { MIN_PAGE_SIZE = 512, MAX_PAGE_SIZE = 1 << 20 };
// A block larger than this is taken as damage, not as text to allocate for.
enum : int64_t { MAX_BLOCK_BYTES = (int64_t)1 << 30 };

// updatecount when the swap files were last made or synced: a change from 0
// to non-zero gives the loaded buffers their swap files at the next sync.
static int32_t updatecount_seen = -1;

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static int is_separator(char c)
{
#if defined(KOB_WINDOWS)
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

static int file_exists(const char *name)
{
    if (efs_is_path(name, ':'))
        return 0; // swap files are plain files: never in an archive or on a server
    EfsStat st;
    return efs_stat_plain(name, &st) == 0; // swap files are plain files, also beside archive members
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
    char *name = backup_name(buf, working, ".swp");
    const char *dir = opt_directory ? opt_directory : "";
    if (!name || !dir[0] || !(in_directory || dir[0] == '>'))
        return name;
    if (dir[0] == '>')
        dir++;
    const char *tail = path_tail(name);
    size_t dl = strlen(dir), tl = strlen(tail);
    int sep = dl > 0 && !is_separator(dir[dl - 1]);
    char *out = (char *)alloc_memory(dl + sep + tl + 1, 1);
    if (out) {
        memcpy(out, dir, dl);
#if defined(KOB_WINDOWS)
        if (sep)
            out[dl] = '\\';
#else
        if (sep)
            out[dl] = '/';
#endif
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
    msg_errorf(".swp file exists: An edit of file \"%s\" may not have been finished",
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
    put32(d + 16, buf->full_name ? file_time_of(buf->full_name) : 0);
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
        msg_error("ml_timestamp: Didn't get block 0??");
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

void swap_open_all()
{
    for (Buffer *buf = first_buffer; buf; buf = buf->next) {
        BlockFile *bf = buf->block_file;
        if (!bf || bf->fd >= 0)
            continue;
        auto give = [bf](const char *name) { return bf_open_file(bf, name); };
        if (!create_on_free_name(buf, 0, give) && !create_on_free_name(buf, 1, give))
            msg_errorf("Unable to open swap file for \"%s\", recovery impossible",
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
            msg_error("Cannot preserve, there is no swap file");
        return 0;
    }
    int ok = sync_tree(buf, 1, 0);
    if (report) {
        if (ok)
            msg_show("File preserved");
        else
            msg_error("Preserve failed");
    }
    return ok;
}

// The edited file of buf is gone or was changed since it was read.
static int file_changed_on_disk(Buffer *buf)
{
    return buf->full_name && file_time_of(buf->full_name) != buf->file_time;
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

// ---------------------------------------------------------------- recovery

struct Recovery {
    Buffer *buf;
    BlockFile *bf;              // the swap file, read-only
    const char *swap;           // its name
    LineNumber lines;           // lines recovered so far
    uint8_t *seen;              // blocks entered (one byte per page number; owned)
    int errors;                 // error lines appended
    int file_read_failed;       // no further reads of the edited file
    int stopped;                // a fatal error ended the walk (message shown)
    int interrupted;
    int32_t pending_first;      // unwritten lines still to be read from the
    int32_t pending_count;      // edited file: one read for a whole run
};

// A frame of the walk: a locked pointer block and the next entry to take.
struct Frame {
    BlockHeader *hp;
    int count;                  // entries to take (bounded by the page)
    int next;
};

// The frames from the root down (allocator memory: the walk holds locked
// blocks, so nothing may throw while it runs).
struct FrameStack {
    Frame *frames;              // owned
    int count, size;
};

// Makes room for one more frame; 0 when memory is short (reported).
static int frame_room(FrameStack *s)
{
    if (s->count < s->size)
        return 1;
    int size = s->size ? s->size * 2 : 16;
    Frame *f = (Frame *)realloc_memory(s->frames, (size_t)size * sizeof *f, 1);
    if (!f)
        return 0;
    s->frames = f;
    s->size = size;
    return 1;
}

static void read_pending(Recovery *r);

static void append_line(Recovery *r, const char *text)
{
    read_pending(r);
    if (ml_insert_line_in(r->buf, r->lines, text, 0, 1))
        r->lines++;
}

static void append_error(Recovery *r, const char *text)
{
    append_line(r, text);
    r->errors++;
}

// Reads the pending run of unwritten lines from the edited file.
static void read_pending(Recovery *r)
{
    int32_t first = r->pending_first, count = r->pending_count;
    if (count == 0)
        return;
    r->pending_count = 0;
    Buffer *buf = r->buf;
    uint32_t keep_time = buf->file_time;     // a partial read must not forget it
    LineNumber before = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
    int ok = file_read(buf->full_name, buf->short_name, r->lines, 0, first - 1, count);
    buf->file_time = keep_time;
    LineNumber after = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
    r->lines += after - before;
    if (!ok)
        r->file_read_failed = 1;
    if (!ok || after - before < count)
        append_error(r, "???LINES MISSING");
}

// Lines an entry with a negative number stood for: never written, so they
// are read again from the edited file where they started. Entries that
// continue each other are read together (a large file left unwritten would
// otherwise be read once for every block).
static void recover_unwritten(Recovery *r, int32_t first_line, int32_t count)
{
    Buffer *buf = r->buf;
    if (r->file_read_failed || !buf->full_name || first_line < 1 || count < 1 ||
        count > INT32_MAX - first_line) {
        r->file_read_failed |= !buf->full_name;
        append_error(r, "???LINES MISSING");
        return;
    }
    if (r->pending_count > 0 && r->pending_first + r->pending_count == first_line &&
        count <= INT32_MAX - r->pending_first - r->pending_count) {
        r->pending_count += count;
        return;
    }
    read_pending(r);
    r->pending_first = first_line;
    r->pending_count = count;
}

static void recover_data(Recovery *r, BlockHeader *hp, int32_t expected)
{
    uint8_t *d = hp->data;
    uint32_t size = (uint32_t)hp->page_count * r->bf->page_size;
    int warned = 0;
    if (get32(d + 12) != size) {
        append_error(r, "???until END lines may be messed up");
        warned = 1;
    }
    d[size - 1] = 0;                         // every text below ends inside the block
    uint32_t count = get32(d + 16), fits = (size - DATA_HEADER) / 4;
    if (count > fits || (int64_t)count != expected) {
        append_error(r, "???until END lines may have been inserted/deleted");
        warned = 1;
        if (count > fits)
            count = fits;
    }
    for (uint32_t i = 0; i < count && !r->interrupted; i++) {
        uint32_t off = get32(d + DATA_HEADER + 4 * i) & 0x7FFFFFFFu;
        if (off <= DATA_HEADER || off >= size)
            append_error(r, "???");
        else
            append_line(r, (const char *)d + off);
    }
    if (warned)
        append_line(r, "???END");
}

// Enters block `number` of `pages` pages whose parent entry counts
// `expected` lines (-1 for the root). A pointer block is pushed on the stack;
// a data block is recovered at once.
static void recover_block(Recovery *r, FrameStack *stack, int32_t number, int32_t pages,
                          int32_t expected)
{
    if (r->lines % 16 == 0) {
        platform_break_check();
        if (interrupted) {
            r->interrupted = 1;
            return;
        }
    }
    int root = stack->count == 0;
    if (!frame_room(stack)) {   // before a block is locked: nothing to give back
        r->stopped = 1;
        return;
    }
    BlockFile *bf = r->bf;
    // The block must lie wholly inside the file and not be entered twice.
    int fits = number >= 1 && number < bf->pages_in_file && pages >= 1 && pages <= bf->pages_in_file - number &&
               (int64_t)pages * bf->page_size <= MAX_BLOCK_BYTES;
    if (fits && r->seen[number]) {
        append_error(r, "???BLOCK MISSING");
        return;
    }
    BlockHeader *hp = fits ? bf_get_block(bf, number, pages) : nullptr;
    if (!hp) {
        if (root) {
            msg_errorf("Unable to read block 1 from %s", r->swap);
            r->stopped = 1;
        } else {
            append_error(r, "???MANY LINES MISSING");
        }
        return;
    }
    r->seen[number] = 1;
    uint16_t id = get16(hp->data);
    if (id == DATA_ID && !root) {
        recover_data(r, hp, expected);
        bf_put_block(bf, hp, 0, 0);
        return;
    }
    if (id != POINTER_ID) {
        bf_put_block(bf, hp, 0, 0);
        if (root) {
            msg_errorf("Block 1 ID wrong (%s not a .swp file?)", r->swap);
            r->stopped = 1;
        } else {
            append_error(r, "???BLOCK MISSING");
        }
        return;
    }
    const uint8_t *p = hp->data;
    int count = get16(p + 2);
    int max = (int)((bf->page_size - POINTER_HEADER) / POINTER_ENTRY);
    int64_t total = 0;
    int wrong = count > max;
    if (wrong)
        count = max;
    for (int i = 0; i < count; i++)
        total += (int32_t)get32(p + POINTER_HEADER + POINTER_ENTRY * i + 4);
    if (wrong || (expected >= 0 && total != expected))
        append_error(r, "???LINE COUNT WRONG");
    if (count == 0)
        append_error(r, "???EMPTY BLOCK");
    stack->frames[stack->count++] = {hp, count, 0};
}

static void recover_tree(Recovery *r)
{
    FrameStack stack = {};
    recover_block(r, &stack, 1, 1, -1);
    while (stack.count > 0 && !r->stopped && !r->interrupted) {
        Frame &f = stack.frames[stack.count - 1];
        if (f.next >= f.count) {
            bf_put_block(r->bf, f.hp, 0, 0);
            stack.count--;
            continue;
        }
        const uint8_t *e = f.hp->data + POINTER_HEADER + POINTER_ENTRY * f.next++;
        int32_t number = (int32_t)get32(e), lines = (int32_t)get32(e + 4);
        int32_t first = (int32_t)get32(e + 8), pages = (int32_t)get32(e + 12);
        if (number < 0)
            recover_unwritten(r, first, lines);
        else
            recover_block(r, &stack, number, pages, lines);  // may grow the stack: f is stale
    }
    for (int i = 0; i < stack.count; i++)
        bf_put_block(r->bf, stack.frames[i].hp, 0, 0);
    free(stack.frames);
    if (!r->stopped && !r->interrupted)
        read_pending(r);
}

// name ends in ".sw" and one more character (case ignored).
static int names_swap_file(const char *name)
{
    size_t n = name ? strlen(name) : 0;
    if (n < 4)
        return 0;
    const char *s = name + n - 4;
    return s[0] == '.' && (s[1] | 0x20) == 's' && (s[2] | 0x20) == 'w';
}

// Swap file `name` opened read-only, unless it is buf's own new swap file
// (made for the recovered text when no earlier one was there).
static BlockFile *open_other_swap(Buffer *buf, const char *name)
{
    BlockFile *own = buf->block_file;
    if (own && own->name && strcmp(own->name, name) == 0)
        return nullptr;
    return bf_open(name, 0, 1);
}

// The swap file to recover for buf, opened read-only; its name in *name
// (owned by the caller). Null with "Cannot open %s" shown.
static BlockFile *open_for_recovery(Buffer *buf, char **name)
{
    if (names_swap_file(buf->working_name)) {
        *name = string_save(buf->working_name);
        if (!*name)
            return nullptr;
        BlockFile *bf = bf_open(*name, 0, 1);
        if (!bf)
            msg_errorf("Cannot open %s", *name);
        return bf;
    }
    *name = swap_name(buf, 0);
    if (!*name)
        return nullptr;
    BlockFile *bf = open_other_swap(buf, *name);
    char *other = bf ? nullptr : swap_name(buf, 1);
    if (other && strcmp(other, *name) != 0 && (bf = open_other_swap(buf, other))) {
        free(*name);
        *name = other;
        return bf;
    }
    free(other);
    if (!bf)
        msg_errorf("Cannot open %s", *name);
    return bf;
}

// Checks block 0 and takes over its page size; when named directly,
// current_buffer takes the edited file's name from it. *time is the stored time.
static int check_block0(BlockFile *bf, const char *swap, int direct, uint32_t *time)
{
    BlockHeader *hp = bf_get_block(bf, 0, 1);
    if (!hp) {
        char text[NAME_BUFFER_SIZE + 120];
        snprintf(text, sizeof text, "Unable to read block 0 from %s\nMaybe no changes were made or Kob did not update the .swp file", swap);
        msg_error(text);
        return 0;
    }
    const uint8_t *d = hp->data;
    if (get16(d) != SWAP_BLOCK0_ID) {
        bf_put_block(bf, hp, 0, 0);
        msg_errorf("%s is not a swap file", swap);
        return 0;
    }
    uint32_t page_size = get32(d + 12);
    *time = get32(d + 16);
    char name[SWAP_NAME_SIZE + 1];
    memcpy(name, d + 20, SWAP_NAME_SIZE);
    name[SWAP_NAME_SIZE] = 0;
    if (page_size != bf->page_size) {
        if (page_size < MIN_PAGE_SIZE || page_size > MAX_PAGE_SIZE) {
            bf_put_block(bf, hp, 0, 0);
            msg_errorf("%s has a block size that cannot be used", swap);
            return 0;
        }
        bf_free_block(bf, hp);               // leaves memory before the page size changes
        bf->page_size = page_size;
        bf->next_block = bf->pages_in_file = (BlockNumber)(fileio_size(bf->fd) / page_size);
    } else {
        bf_put_block(bf, hp, 0, 0);
    }
    if (direct) {
        // The buffer must not keep the swap file's own name: a write would
        // put the text over the swap file. Without a name in block 0 (a
        // buffer that had none) the text is recovered into an unnamed buffer.
        if (!buffer_set_name(name[0] ? name : nullptr, nullptr, 1)) {
            buffer_set_name(nullptr, nullptr, 0);
            return 0;
        }
        ml_timestamp(current_buffer);        // its own swap file names the file now
    }
    return 1;
}

// Warns when the edited file is newer than the swap file or not the file
// block 0 was stamped with.
// Answers whether the file is not the one stamped in block 0: then its lines
// are not those the unwritten blocks stood for.
static int warn_if_file_changed(Buffer *buf, const char *swap, uint32_t stored_time)
{
    if (!buf->full_name)
        return 0;
    uint32_t file_time = file_time_of(buf->full_name);
    if (file_time == 0)
        return 0;                                        // no edited file
    uint32_t swap_time = file_time_of(swap);
    int other_file = stored_time != 0 && stored_time != file_time;
    if (swap_time < file_time || other_file)
        msg_error("Warning: Original file may have been changed");
    return other_file;
}

void recovery_run()
{
    Buffer *buf = current_buffer;
    int direct = names_swap_file(buf->working_name);
    char *swap = nullptr;
    BlockFile *bf = open_for_recovery(buf, &swap);
    uint32_t stored_time = 0;
    if (!bf || !check_block0(bf, swap, direct, &stored_time)) {
        // Nothing of the file is in the buffer: writing it over an existing
        // file must need "!".
        buf->not_edited = 1;
        if (bf)
            bf_close(bf, 0);
        free(swap);
        recover_on_start = 0;
        return;
    }
    msg_showf("Using swap file \"%s\", original file \"%s\"", swap,
              buf->full_name ? buf->full_name : "No File");
    int other_file = warn_if_file_changed(buf, swap, stored_time);

    Recovery r{};
    // Lines of a changed file would mix another text in: they are reported
    // missing instead.
    r.file_read_failed = other_file;
    r.buf = buf;
    r.bf = bf;
    r.swap = swap;
    r.seen = (uint8_t *)alloc_clear((size_t)(bf->pages_in_file > 0 ? bf->pages_in_file : 0) + 1, 1, 1);
    if (!r.seen) {
        bf_close(bf, 0);
        free(swap);
        recover_on_start = 0;
        return;
    }
    recover_tree(&r);
    free(r.seen);

    recover_on_start = 0;
    if (r.lines > 0) {
        // The text differs from the file on disk until it is written.
        buffer_changed();
        if (current_window && current_window->buffer == buf)
            current_window->cursor = {1, 0};
    }
    if (r.interrupted)
        msg_error("Recovery Interrupted");
    else if (r.stopped)
        buf->not_edited = 1;
    else if (r.errors)
        msg_error("Errors detected while recovering; look for lines starting with ???");
    else
        msg_show("Recovery completed; If everything is OK: Save this file and delete the .swp file");
    bf_close(bf, 0);
    free(swap);
}
