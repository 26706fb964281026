// Recovery: rebuilds a buffer from a swap file after a crash. It walks the
// line tree of the file (block 0 and the block formats are described in
// storage/swapfile.cpp and storage/memline.cpp) and reads the lines of blocks
// never written from the edited file, so it needs the buffer's file reading
// and naming and sits above the storage layer.
//
// Invariants:
//   1. Recovery opens the swap file read-only and never writes to it.
//   2. Every field recovery reads from the file is untrusted: counts,
//      offsets, page counts and block numbers are checked against the file
//      and block sizes before use, every block is entered at most once (a
//      cycle of pointer blocks ends), and a text is read only up to a NUL
//      the reader itself put at the end of its block.
#include "buffers/recover.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/fileread.h"
#include "core/message.h"
#include "platform/fileio.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

enum : uint16_t { DATA_ID = 0x6461, POINTER_ID = 0x7074 };
enum { DATA_HEADER = 20, POINTER_HEADER = 8, POINTER_ENTRY = 16 };
// Page sizes recovery accepts from block 0: anything else cannot be a block
// file of this editor and would make the block arithmetic meaningless.
enum { MIN_PAGE_SIZE = 512, MAX_PAGE_SIZE = 1 << 20 };
// A block larger than this is taken as damage, not as text to allocate for.
enum : int64_t { MAX_BLOCK_BYTES = (int64_t)1 << 30 };

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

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
    // The swap file holds the text in the internal code only: the recovered
    // text is written back in the edited file's own encoding, not in the
    // system's.
    if (buf->jcode && buf->jcode[0] && buf->full_name)
        buf->jcode[0] = file_detect_letter(buf->full_name, buf->jcode[0]);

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
