// Typeahead, stuff, redo and recording queues; mappings and abbreviations.
//
// Typeahead layout: one heap area `buf` of `cap` bytes; the queued keys are
// buf[start .. start + len), followed by a NUL. Reading moves `start` on and
// inserting writes in front of it (room is kept on both sides), so the work
// per key never depends on how much is queued.
//   1. inserted_len <= len: the first inserted_len bytes were inserted (by
//      mappings, abbreviations, @); the rest was typed (at most 50 bytes).
//   2. abbr_len <= inserted_len; remap_len/noremap_len/segment_stack describe
//      runs of the inserted bytes that may / may not be remapped.
//   3. A special key is K_SPECIAL + code letter in every queue; text bytes
//      0xFF and lone 0xA0 are escaped as K_SPECIAL KS_BYTE_FF / KS_BYTE_A0.
//
// Chunk lists (stuff, redo, recording): a dummy head whose next is the first
// chunk; `last` is where appends go (the head when empty); `read_index` bytes
// of the first chunk are consumed. stuff_prepare_read points `last` at the
// head, so text stuffed while stuffed text runs goes in front of its rest.
#include "normal/typeahead.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "platform/memory.h"
#include "storage/blockfile.h"
#include "kanji/mbyte.h"
#include "normal/insert.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/register.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

// Newest definition first, since map_define links new entries in at the head. Entries own lhs and
// rhs; they are released through map_free_entry, which also keeps the first-byte counts right.
MapEntry *map_list;
int32_t key_typed;
int32_t rec_register;
// Drops back to 0 in ta_get_or_peek as soon as no inserted bytes are left, which is when the keys
// of an executed register have been used up.
int32_t register_executing;
// While nonzero, redo_clear and the redo_append functions do nothing, so replaying an insert
// cannot overwrite the text being replayed. redo_start_insert sets it and redo_unblock ends it.
int32_t redo_blocked;
int32_t no_abbreviations = 1;
int32_t typed_since_sync;

// When set, it supplies all input in place of term_read_input, and ta_get_or_peek no longer calls
// platform_break_check.
int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

// TA_ROOM caps the typed bytes waiting behind the inserted ones and is also the spare room asked
// for at the back. MATCH_WINDOW includes the NUL, so at most 63 bytes are compared with key codes.
enum { TA_ROOM = 50, TA_EXTRA = 53, MAX_MAP_DEPTH = 1000, MATCH_WINDOW = 64 };
// Most keys the typeahead holds; more is refused with "Command too complex".
enum { TA_MAX_LEN = 1 << 24 };

/* ---- chunk lists ---- */

struct Chunk {
    Chunk *next;
    int32_t cap;   // bytes of text
    int32_t used;  // bytes stored
    char *text;    // follows the record
};

struct ChunkList {
    Chunk head;          // dummy; head.next is the first chunk
    Chunk *last;         // where appends go; null until first use
    int32_t read_index;  // consumed bytes of the first chunk
    // Meaningful only while last is a real chunk; the head has no text to append to.
    int32_t free_space;  // free bytes in last
};

static ChunkList stuff_buffer, redo_buffer, record_buffer;

// Also puts a zero-initialised list into its working state, with last at the head instead of null.
static void chunk_free_all(ChunkList *list)
{
    Chunk *c = list->head.next;
    while (c) {
        Chunk *next = c->next;
        std::free(c);
        c = next;
    }
    list->head.next = nullptr;
    list->last = &list->head;
    list->read_index = 0;
    list->free_space = 0;
}

// Adds n bytes that are already in queue form after `last`, which need not be the tail of the
// list. It tries the free space of that chunk first and otherwise links in a new chunk.
static void chunk_append(ChunkList *list, const char *s, int n)
{
    if (n <= 0)
        return;
    if (!list->head.next) {
        list->free_space = 0;
        list->last = &list->head;
    } else if (!list->last) {
        msg_error("Add to read buffer");
        return;
    }
    Chunk *first = list->head.next;
    // Bytes already read are squeezed out before read_index returns to 0. With used 10 and
    // read_index 4, six bytes move to the start. The four bytes gained count as free space only if
    // appends go to this chunk, because free_space describes last.
    if (list->read_index && first) {
        int rest = first->used - list->read_index;
        std::memmove(first->text, first->text + list->read_index, (size_t)rest);
        if (list->last == first)
            list->free_space += list->read_index;
        first->used = rest;
        first->text[rest] = 0;
    }
    list->read_index = 0;
    // The head is excluded explicitly because chunk_read can move last back to it while free_space
    // still holds the count of the freed chunk.
    if (n <= list->free_space && list->last != &list->head) {
        Chunk *c = list->last;
        std::memcpy(c->text + c->used, s, (size_t)n);
        c->used += n;
        c->text[c->used] = 0;
        list->free_space -= n;
        return;
    }
    // At least 20 bytes, so that keys added one at a time share a chunk: twenty single bytes need
    // one allocation.
    int cap = n > 20 ? n : 20;
    // Record and text are one block, the extra byte being for the NUL, so freeing the chunk frees
    // its text too.
    Chunk *c = (Chunk *)alloc_memory(sizeof(Chunk) + (size_t)cap + 1, 1);
    if (!c)
        return;
    c->text = (char *)(c + 1);
    c->cap = cap;
    c->used = n;
    std::memcpy(c->text, s, (size_t)n);
    c->text[n] = 0;
    // Linking behind last instead of at the tail is what puts new text before an unread rest. With
    // "yz" left and last at the head, appending "a" and then "b" gives "abyz".
    c->next = list->last->next;
    list->last->next = c;
    list->last = c;
    list->free_space = cap - n;
}

// Appends text with 0xFF and lone 0xA0 bytes escaped (invariant 3).
static void chunk_append_escaped(ChunkList *list, const char *s)
{
    const unsigned char *p = (const unsigned char *)s;
    const unsigned char *run = p;
    while (*p) {
        // A double-byte character is stepped over whole, so a second byte equal to K_SPECIAL or
        // K_NUL is not escaped. A lead byte at the very end of the string counts as a single byte.
        if (mb_is_lead(*p) && p[1]) {
            p += 2;
            continue;
        }
        if (*p == K_SPECIAL || *p == K_NUL) {
            chunk_append(list, (const char *)run, (int)(p - run));
            char esc[2] = {(char)K_SPECIAL, (char)(*p == K_SPECIAL ? KS_BYTE_FF : KS_BYTE_A0)};
            chunk_append(list, esc, 2);
            run = ++p;
            continue;
        }
        p++;
    }
    chunk_append(list, (const char *)run, (int)(p - run));
}

// Appends one key value in queue form.
static void chunk_append_key(ChunkList *list, int c)
{
    char b[2];
    // This is the inverse of ta_get_key: a special key 0x100 | code becomes K_SPECIAL and its
    // code, and the plain value K_SPECIAL becomes its escaped pair. Zero and negative values add
    // nothing.
    if (c >= 0x100 || c == K_SPECIAL) {
        b[0] = (char)K_SPECIAL;
        b[1] = (char)(c == K_SPECIAL ? KS_BYTE_FF : (c & 0xFF));
        chunk_append(list, b, 2);
    } else if (c > 0) {
        b[0] = (char)c;
        chunk_append(list, b, 1);
    }
}

// Returns the next byte, or 0 when the list is empty. Without advance nothing changes, so the same
// byte comes back on the next call.
static int chunk_read(ChunkList *list, int advance)
{
    Chunk *first = list->head.next;
    if (!first)
        return 0;
    int c = (unsigned char)first->text[list->read_index];
    // A chunk is freed with its last byte, so no empty chunk stays at the front and head.next
    // alone tells whether the list is empty. If last pointed at that chunk it has to go back to
    // the head, or the next append would write to freed memory.
    if (advance && ++list->read_index >= first->used) {
        list->head.next = first->next;
        if (list->last == first)
            list->last = &list->head;
        std::free(first);
        list->read_index = 0;
        if (!list->head.next) {
            list->last = &list->head;
            list->free_space = 0;
        }
    }
    return c;
}

// New string of the unread contents (null when empty).
static char *chunk_copy(const ChunkList *list)
{
    size_t n = 0;
    for (const Chunk *c = list->head.next; c; c = c->next)
        n += (size_t)c->used;
    // Only the first chunk can be partly read, so read_index is subtracted once here and skipped
    // once in the copy loop.
    n -= (size_t)list->read_index;
    if (!list->head.next || n == 0)
        return nullptr;
    char *s = (char *)alloc_memory(n + 1, 1);
    if (!s)
        return nullptr;
    size_t at = 0;
    int skip = list->read_index;
    for (const Chunk *c = list->head.next; c; c = c->next) {
        std::memcpy(s + at, c->text + skip, (size_t)(c->used - skip));
        at += (size_t)(c->used - skip);
        skip = 0;
    }
    s[at] = 0;
    return s;
}

/* ---- stuff buffer ---- */

static void stuff_prepare_read()
{
    stuff_buffer.last = &stuff_buffer.head;
    stuff_buffer.free_space = 0;
}

void stuff_text(const char *s) { chunk_append_escaped(&stuff_buffer, s); }
// The keys must already be in queue form; plain text that may hold 0xFF or 0xA0 bytes belongs in
// stuff_text, which escapes them.
void stuff_keys(const char *keys) { chunk_append(&stuff_buffer, keys, (int)std::strlen(keys)); }
void stuff_char(int c) { chunk_append_key(&stuff_buffer, c); }

void stuff_number(long n)
{
    char b[24];
    std::snprintf(b, sizeof b, "%ld", n);
    chunk_append(&stuff_buffer, b, (int)std::strlen(b));
}

int stuff_is_empty() { return stuff_buffer.head.next == nullptr; }

/* ---- redo buffer ---- */

void redo_clear()
{
    if (redo_blocked)
        return;
    chunk_free_all(&redo_buffer);
}

void redo_append_text(const char *s)
{
    if (!redo_blocked)
        chunk_append_escaped(&redo_buffer, s);
}

void redo_append_char(int c)
{
    if (!redo_blocked)
        chunk_append_key(&redo_buffer, c);
}

void redo_append_number(long n)
{
    if (redo_blocked)
        return;
    char b[24];
    std::snprintf(b, sizeof b, "%ld", n);
    chunk_append(&redo_buffer, b, (int)std::strlen(b));
}

void redo_unblock() { redo_blocked = 0; }

// The caller gets its own string and has to free it; the redo buffer stays as it is, so the
// command can be repeated again.
char *redo_get_text() { return chunk_copy(&redo_buffer); }

// Cursor over the redo buffer.
struct RedoReader {
    const Chunk *chunk;
    int index;
};

// Walks the chunks without consuming them and returns 0 at the end. Used-up chunks are skipped
// before reading, so the index is valid when a byte is fetched.
static int redo_read(RedoReader *r)
{
    while (r->chunk && r->index >= r->chunk->used) {
        r->chunk = r->chunk->next;
        r->index = 0;
    }
    if (!r->chunk)
        return 0;
    return (unsigned char)r->chunk->text[r->index++];
}

// Copies raw bytes with chunk_append, since redo text is already in queue form and escaping it
// again would turn each special key into ordinary bytes.
static void stuff_redo_rest(RedoReader *r)
{
    while (r->chunk) {
        chunk_append(&stuff_buffer, r->chunk->text + r->index, r->chunk->used - r->index);
        r->chunk = r->chunk->next;
        r->index = 0;
    }
}

// Rebuilds the last command in the stuff buffer, adjusting the register, Visual start and count at
// its front, and then copies the rest unchanged. Returns 0 when there is nothing to repeat. The
// redo buffer itself is only read.
int redo_start(long count)
{
    RedoReader r = {redo_buffer.head.next, 0};
    if (!r.chunk)
        return 0;
    int c = redo_read(&r);
    if (c == '"') {
        stuff_char(c);
        c = redo_read(&r);
        if (c >= '1' && c < '9')
            c++; // a put from a numbered register repeats with the next older one
        stuff_char(c);
        c = redo_read(&r);
    }
    // The 'v' marker is not stuffed. It only makes the current cursor the Visual start and sets
    // visual_redo_pending.
    if (c == 'v') {
        visual_start = current_window->cursor;
        visual_redo_pending = 1;
        c = redo_read(&r);
    }
    // A new count replaces the recorded one: "3dw" repeated with count 5 skips the 3 and stuffs
    // "5dw". With count 0 the recorded digits pass through as part of the command.
    if (count) {
        while (c >= '0' && c <= '9')
            c = redo_read(&r);
        stuff_number(count);
    }
    char b[1] = {(char)c};
    chunk_append(&stuff_buffer, b, c ? 1 : 0);
    stuff_redo_rest(&r);
    return 1;
}

// Replays only the text of the last insert: everything up to and including the first a, i, r or o,
// in either case, is skipped, which drops counts and registers. Returns 0 if no such command byte
// is found.
int redo_start_insert()
{
    RedoReader r = {redo_buffer.head.next, 0};
    if (!r.chunk)
        return 0;
    int c;
    while ((c = redo_read(&r)) != 0) {
        int u = (c >= 'a' && c <= 'z') ? c - 32 : c;
        if (std::strchr("AIRO", u) && u)
            break;
    }
    if (c == 0)
        return 0;
    // The opened line came from the command letter that was just skipped, so a line break is
    // stuffed in its place.
    if (c == 'O' || c == 'o')
        stuff_text("\n");
    stuff_redo_rest(&r);
    redo_blocked = 1;
    return 1;
}

/* ---- the typeahead ---- */

struct RemapSegment {
    // A saved pair of runs: remap_len bytes that may be remapped, followed by noremap_len bytes
    // that may not. next describes the bytes behind them.
    int32_t remap_len, noremap_len;
    RemapSegment *next;
};

// remap_len and noremap_len describe the runs at the very front, and segment_stack holds the pairs
// further back. When both lengths are 0 and the stack is empty, all inserted bytes may be
// remapped.
struct Typeahead {
    char *buf;
    int32_t cap, start, len;
    int32_t inserted_len, abbr_len, remap_len, noremap_len;
    RemapSegment *segment_stack;
};

static Typeahead ta;
static int raw_pending; // the code byte of a special key comes next: no mapping

// Guarantees room for `front` bytes before start and `back` bytes (plus the
// NUL) after the end. 0 when memory ran out.
static int ta_reserve(int front, int back)
{
    // The common case costs no copy. The -1 keeps a place for the NUL, which does not count as
    // back room.
    if (ta.buf && ta.start >= front && ta.cap - ta.start - ta.len - 1 >= back)
        return 1;
    long need = (long)front + ta.len + back + 1;
    if (ta.buf && need <= ta.cap && ta.len < ta.cap / 2) {
        // Enough room overall: recentre instead of growing, leaving the
        // spare room on both sides so that repeated inserts stay cheap.
        int ns = front + (int)((ta.cap - need) / 2);
        std::memmove(ta.buf + ns, ta.buf + ta.start, (size_t)ta.len + 1);
        ta.start = ns;
        return 1;
    }
    // Asks for more than is needed and splits the surplus over both sides. The first call, with
    // front 53 and back 50, gives need 104, cap 210 and start 106, leaving 103 bytes behind for
    // input.
    long cap = need + ta.len + TA_EXTRA + front; // room to insert and read again
    if (cap > INT_MAX)
        return 0;
    // The old area is released only after the copy, so a failed allocation leaves the queue as it
    // was.
    char *nb = (char *)alloc_memory((size_t)cap, 1);
    if (!nb)
        return 0;
    int ns = front + (int)((cap - need) / 2);
    if (ta.buf)
        std::memcpy(nb + ns, ta.buf + ta.start, (size_t)ta.len);
    nb[ns + ta.len] = 0;
    std::free(ta.buf);
    ta.buf = nb;
    ta.cap = (int32_t)cap;
    ta.start = ns;
    return 1;
}

int ta_length() { return ta.len; }
int ta_inserted_length() { return ta.inserted_len; }

// Puts keys in front of the queue, so of several inserts the last one is read first. keys must be
// in queue form. Returns 0, with the queue unchanged, when the text is too long or memory ran out.
int ta_insert(const char *keys, int noremap)
{
    size_t sn = std::strlen(keys);
    if (sn > (size_t)TA_MAX_LEN - (size_t)ta.len) { // e.g. a register executed 10^9 times
        msg_error(em_command_too_complex);
        return 0;
    }
    int n = (int)sn;
    if (!ta_reserve(n, TA_ROOM))
        return 0;
    ta.start -= n;
    std::memcpy(ta.buf + ta.start, keys, (size_t)n);
    ta.len += n;
    ta.inserted_len += n;
    // Keys inserted while abbreviation text is being read belong to it too, so the part guarded by
    // abbr_len grows with them.
    if (ta.abbr_len)
        ta.abbr_len += n;
    // Keys that may not be remapped, put before a remappable run, need a new pair. Starting with
    // runs {3, 2}, inserting one such key pushes {3, 2} and makes the front {0, 1}; once that key
    // is read, ta_account_front pops {3, 2} again.
    if (noremap) {
        if (ta.remap_len == 0) {
            ta.noremap_len += n;
        } else {
            RemapSegment *s = (RemapSegment *)alloc_memory(sizeof *s, 1);
            if (s) {
                *s = {ta.remap_len, ta.noremap_len, ta.segment_stack};
                ta.segment_stack = s;
            }
            ta.noremap_len = n;
            ta.remap_len = 0;
        }
    } else if (ta.noremap_len) {
        ta.remap_len += n;
    }
    return 1;
}

// Takes plain text instead of queue form and escapes it through a temporary list. An empty text
// counts as success, though chunk_copy returns null for it as well.
int ta_insert_text(const char *text, int noremap)
{
    ChunkList tmp = {};
    tmp.last = &tmp.head;
    chunk_append_escaped(&tmp, text);
    char *keys = chunk_copy(&tmp);
    chunk_free_all(&tmp);
    if (!keys)
        return *text ? 0 : 1;
    int ok = ta_insert(keys, noremap);
    std::free(keys);
    return ok;
}

// Counters for n bytes leaving the front (the text is moved by the caller).
static void ta_account_front(int n)
{
    // A removal may reach past the inserted bytes into typed ones, so these counters stop at 0.
    ta.inserted_len = ta.inserted_len > n ? ta.inserted_len - n : 0;
    ta.abbr_len = ta.abbr_len > n ? ta.abbr_len - n : 0;
    // Uses up the runs in reading order: the remappable run first, then the other, then the next
    // saved pair. With runs {3, 2}, removing 4 bytes leaves {0, 1}.
    while (n > 0) {
        if (ta.remap_len >= n) {
            ta.remap_len -= n;
            return;
        }
        n -= ta.remap_len;
        ta.remap_len = 0;
        if (n < ta.noremap_len) {
            ta.noremap_len -= n;
            return;
        }
        n -= ta.noremap_len;
        RemapSegment *s = ta.segment_stack;
        if (!s) {
            ta.noremap_len = 0;
            return;
        }
        ta.remap_len = s->remap_len;
        ta.noremap_len = s->noremap_len;
        ta.segment_stack = s->next;
        std::free(s);
    }
}

// Only start and the counters move; the bytes and the closing NUL stay in place.
static void ta_delete_front(int n)
{
    if (n > ta.len)
        n = ta.len;
    ta.start += n;
    ta.len -= n;
    ta_account_front(n);
}

static void ta_clear_counters()
{
    ta.inserted_len = ta.abbr_len = ta.remap_len = ta.noremap_len = 0;
    while (ta.segment_stack) {
        RemapSegment *s = ta.segment_stack;
        ta.segment_stack = s->next;
        std::free(s);
    }
}

static int read_input(char *buf, int maxlen, int wait_ms)
{
    out_of_memory_reported = 0; // "Out of memory!" may be shown again after a key read
    if (ta_read_hook)
        return ta_read_hook(buf, maxlen, wait_ms);
    return term_read_input(buf, maxlen, wait_ms);
}

// Drops the stuffed keys and all inserted bytes. With all set, typed bytes go too, along with
// input that is still arriving: the loop reads until a wait of 10 ms brings nothing. Without it,
// typed keys are kept for the next command.
void ta_flush(int all)
{
    while (chunk_read(&stuff_buffer, 1))
        ;
    chunk_free_all(&stuff_buffer);
    if (all) {
        char scratch[64];
        while (read_input(scratch, (int)sizeof scratch, 10) > 0)
            ;
        ta.start += ta.len;
        ta.len = 0;
    } else {
        int n = ta.inserted_len < ta.len ? ta.inserted_len : ta.len;
        ta.start += n;
        ta.len -= n;
    }
    if (ta.buf)
        ta.buf[ta.start + ta.len] = 0;
    ta_clear_counters();
    // The code byte this flag was waiting for may just have been dropped, and the next key must be
    // open to mappings again.
    raw_pending = 0;
}

/* ---- typed keys ---- */

void ta_count_typed(int c)
{
    // A c of 0 is not a key: it skips the script file and the count and goes straight to
    // swap_sync_all with argument 1.
    if (c != 0) {
        if (script_out_file)
            std::fputc(c, script_out_file);
        // With opt_updatecount at 0 the count alone never starts a sync.
        if (++typed_since_sync < opt_updatecount || opt_updatecount == 0)
            return;
    }
    swap_sync_all(c == 0);
    typed_since_sync = 0;
}

static int record_special_pending; // a K_SPECIAL was noted, its code follows

// A typed special key is recorded as the key's terminal sequence when the
// terminal has one, so that executing the register yields the key again.
static void record_byte(int c)
{
    if (record_special_pending) {
        record_special_pending = 0;
        // The code letters from 'A' on run parallel to the terminal strings from TS_KU on, so 'C'
        // selects the slot two after TS_KU. Codes outside that range, or without a string, are
        // kept as the two-byte pair.
        int slot = TS_KU + (c - 'A');
        if (c >= 'A' && slot <= TS_UNDO && term_strings[slot] && *term_strings[slot]) {
            const char *s = term_strings[slot];
            chunk_append(&record_buffer, s, (int)std::strlen(s));
            return;
        }
        char b[2] = {(char)K_SPECIAL, (char)c};
        chunk_append(&record_buffer, b, 2);
        return;
    }
    if (c == K_SPECIAL) {
        record_special_pending = 1;
        return;
    }
    char b[1] = {(char)c};
    chunk_append(&record_buffer, b, 1);
}

// Runs for typed bytes only, at the moment they leave the queue. A recording therefore holds the
// keys that were typed and not what a mapping made of them.
static void ta_note_typed(const char *bytes, int n)
{
    for (int i = 0; i < n; i++) {
        int c = (unsigned char)bytes[i];
        ta_count_typed(c);
        if (rec_active)
            record_byte(c);
    }
    if (!(editor_state & (STATE_INSERT | STATE_CMDLINE)))
        undo_sync();
}

/* ---- mapping lookup ---- */

static int state_is_insert_or_cmdline()
{
    return (editor_state & (STATE_INSERT | STATE_CMDLINE)) != 0;
}

// Mappings (not abbreviations) whose keys begin with each byte: most keys
// begin no mapping and need no walk of the list.
static int32_t map_first_byte_count[256];

// Finds a mapping that matches the front of the queue, possibly only in part: with "a" queued, a
// mapping for "abc" is returned. The caller compares lhs_len with ta.len to tell a full match from
// one that needs more bytes. The queue must not be empty.
static MapEntry *map_lookup()
{
    const char *text = ta.buf + ta.start;
    if (map_first_byte_count[(unsigned char)text[0]] == 0)
        return nullptr;
    int state = editor_state & 7;
    for (MapEntry *m = map_list; m; m = m->next) {
        if ((m->modes & MAP_ABBREVIATION) || !(m->modes & state))
            continue;
        // The keys must lie wholly inside the remappable run; otherwise a match could take in
        // bytes that were inserted as not remappable.
        if (ta.remap_len && m->lhs_len > ta.remap_len)
            continue;
        if (m->lhs[0] != text[0])
            continue;
        int n = m->lhs_len < ta.len ? m->lhs_len : ta.len;
        if (std::memcmp(m->lhs, text, (size_t)n) == 0)
            return m;
    }
    return nullptr;
}

static int mapping_allowed(int timed_out)
{
    if (timed_out || ta.len == 0)
        return 0;
    // Inserted bytes may be mapped only when opt_remap is on and the front is not in a protected
    // run. Typed bytes are not held back by this test.
    if (ta.inserted_len && !(opt_remap && (ta.noremap_len == 0 || ta.remap_len > 0)))
        return 0;
    if (state_is_insert_or_cmdline() && opt_paste)
        return 0;
    int first = (unsigned char)ta.buf[ta.start];
    if (editor_state == STATE_HIT_RETURN && (first == '\r' || first == ' '))
        return 0;
    return 1;
}

// Key-code recognition over a bounded copy of the front, so that a long queue
// is never scanned. Returns 1 replaced, -1 incomplete, 0 none.
static int match_key_code()
{
    char window[MATCH_WINDOW];
    int w = ta.len < MATCH_WINDOW - 1 ? ta.len : MATCH_WINDOW - 1;
    std::memcpy(window, ta.buf + ta.start, (size_t)w);
    window[w] = 0;
    int r = term_match_key(window);
    if (r > 0) {
        // r is the length of the window after the key code was replaced, so w - r bytes go from
        // the front. If 4 bytes became 3, start moves on by one and the 3 new bytes are written
        // there; whatever lies beyond the window stays where it is.
        int removed = w - r;
        ta.start += removed;
        ta.len -= removed;
        ta_account_front(removed);
        std::memcpy(ta.buf + ta.start, window, (size_t)r);
        return 1;
    }
    // A code can be incomplete only if the window showed the whole queue; with more bytes queued,
    // the front is taken as it is.
    if (r < 0 && w == ta.len)
        return -1;
    return 0;
}

// Takes the first byte of the typeahead; typed bytes are noted.
static int take_front(int advance)
{
    int c = (unsigned char)ta.buf[ta.start];
    // Whether the byte was typed has to be settled before ta_delete_front lowers the counters.
    if (ta.inserted_len == 0) {
        key_typed = 1;
        if (advance)
            ta_note_typed(ta.buf + ta.start, 1);
    } else {
        key_typed = 0;
    }
    if (advance) {
        ta_delete_front(1);
        // The next byte is then a key's code letter, and this flag stops ta_get_or_peek from
        // looking it up as a mapping.
        raw_pending = c == K_SPECIAL;
    }
    return c;
}

static int mode_message_removed; // an ESC about to end insert mode removed it

// A lone typed ESC in insert mode while the typeahead waits to see whether a
// key code follows: the mode message goes and the cursor is shown where ESC
// will leave it.
static void show_esc_pending()
{
    if (!screen_ready())
        return;
    if (opt_showmode) {
        show_recording();
        mode_message_removed = 1;
    }
    Window *w = current_window;
    if (w && w->cursor.col > 0) {
        int row = w->first_row + w->cursor_row, col = w->cursor_screen_col;
        // At the start of a wrapped row, one step left is the last column of the row above.
        if (col == 0 && w->wrap && w->cursor_row > 0) {
            row--;
            col = screen_columns - 1;
        } else if (indent_from_ai) {
            // The cursor sits behind automatic indent, so it is shown at the start of the text:
            // column 8 when line numbers are displayed, otherwise 0.
            col = w->number ? 8 : 0;
        } else if (col > 0) {
            Position p = w->cursor;
            pos_dec(&p);
            // A step of two bytes back is a double-byte character, which takes two cells.
            col -= w->cursor.col - p.col == 2 ? 2 : 1;
            if (col < 0)
                col = 0;
        }
        cursor_goto(row, col);
    }
    out_flush_buffer();
}

// Peeking polls with 0. An empty queue, or a partial match with timeouts off, gives -1;
// opt_ttimeout alone still limits the wait for an incomplete key code.
static int wait_time(int advance, int incomplete_code)
{
    if (!advance)
        return 0;
    if (ta.len == 0)
        return -1;
    if (!opt_timeout && !(opt_ttimeout && incomplete_code))
        return -1;
    return opt_timeoutlen;
}

static int interrupt_result()
{
    char scratch[64];
    int got = read_input(scratch, (int)sizeof scratch, 0) > 0;
    // Worked out before ta_flush, which clears inserted_len. Insert and command-line mode get an
    // ESC if input was pending or inserted keys were left; otherwise the result is 3.
    int c = ((got || ta.inserted_len) && state_is_insert_or_cmdline()) ? 27 : 3;
    ta_flush(1);
    return c;
}

// Delivers one byte: first from the stuff buffer, then from the typeahead after mappings and key
// codes have been applied. Each round of the loop returns the front byte, rewrites the front, or
// reads more input. Peeking rewrites the front too and returns 0 when no byte is ready, but it
// leaves the byte in the queue.
static int ta_get_or_peek(int advance)
{
    if (!ta.buf && !ta_reserve(TA_EXTRA, TA_ROOM))
        return 0;
    if (!stuff_is_empty())
        stuff_prepare_read();
    if (ta.inserted_len == 0)
        register_executing = 0;
    int c = chunk_read(&stuff_buffer, advance);
    if (c && !interrupted) {
        key_typed = 0;
        return c;
    }
    int depth = 0, timed_out = 0, esc_checked = 0;
    for (;;) {
        if (!ta_read_hook)
            platform_break_check();
        if (interrupted)
            return interrupt_result();
        int keylen = 0;
        if (raw_pending && ta.len > 0) {
            if (!advance)
                return (unsigned char)ta.buf[ta.start];
            return take_front(advance);
        }
        MapEntry *m = mapping_allowed(timed_out) ? map_lookup() : nullptr;
        if (ta.len > 0 && !m) {
            int code = 0;
            int esc_off = ta.buf[ta.start] == 27 && !opt_esckeys && (editor_state & STATE_INSERT);
            if (editor_state != STATE_CHAR_ARG && !esc_off && !timed_out)
                code = match_key_code();
            if (code > 0)
                continue;
            if (code == 0)
                return take_front(advance);
            // Marks an incomplete key code, as opposed to a partly typed mapping; wait_time
            // applies opt_ttimeout only to the former.
            keylen = 9999;
        }
        if (m && m->lhs_len <= ta.len) {
            // A match can start in inserted bytes and end in typed ones. With inserted_len 1 and
            // lhs_len 2, only the second byte is noted. This happens on a peek as well, because
            // the typed bytes leave the queue here and the right side returns as inserted text.
            if (ta.inserted_len < m->lhs_len)
                ta_note_typed(ta.buf + ta.start + ta.inserted_len, m->lhs_len - ta.inserted_len);
            ta_delete_front(m->lhs_len);
            // depth counts the expansions within this one call, so a mapping that produces itself
            // stops at the thousandth. Typed keys survive the flush.
            if (++depth >= MAX_MAP_DEPTH) {
                msg_error("recursive mapping");
                if (!(editor_state & STATE_CMDLINE))
                    cursor_to_window();
                ta_flush(0);
                depth = 0;
                continue;
            }
            if (!ta_insert(m->rhs, m->noremap))
                return 0;
            continue;
        }
        if (m)
            keylen = m->lhs_len;
        // More bytes are needed.
        if (advance && !esc_checked && ta.len == 1 && ta.inserted_len == 0 &&
            ta.buf[ta.start] == 27 && (editor_state & STATE_INSERT) &&
            (opt_timeout || (keylen == 9999 && opt_ttimeout))) {
            esc_checked = 1;
            if (ta_reserve(0, TA_ROOM)) {
                char *end = ta.buf + ta.start + ta.len;
                int n = read_input(end, 2, 0);
                if (n > 0) {
                    ta.len += n;
                    end[n] = 0;
                    continue;
                }
                show_esc_pending();
            }
        }
        if (ta.len < ta.inserted_len + TA_ROOM) {
            if (!ta_reserve(0, TA_ROOM))
                return 0;
            // Keeps the typed part to 50 bytes: with 10 inserted bytes and len 25, 15 are typed
            // and at most 35 are read. The room reserved above is therefore always enough.
            int max = ta.inserted_len - ta.len + TA_ROOM;
            char *end = ta.buf + ta.start + ta.len;
            int n = read_input(end, max, wait_time(advance, keylen == 9999));
            if (n > 0) {
                ta.len += n;
                end[n] = 0;
                // Fresh bytes may complete a mapping or key code, so matching starts again.
                timed_out = 0;
                continue;
            }
            if (!advance)
                return 0;
            // With timed_out set, the next round skips both mappings and key codes, and take_front
            // hands out the first byte as itself.
            if (ta.len > 0)
                timed_out = 1;
        } else {
            timed_out = 1;
        }
    }
}

// The mode message while insert mode reads keys: ESC removes it, any other
// key brings back what a pending ESC removed.
static void mode_message_after_key(int c)
{
    if (!opt_showmode || !(editor_state & STATE_INSERT)) {
        mode_message_removed = 0;
        return;
    }
    if (c == 27) {
        if (!mode_message_removed)
            show_recording();
    } else if (mode_message_removed) {
        showmode_draw();
    }
    mode_message_removed = 0;
}

// Waits for a whole key. A special key is put together from its two bytes as 0x100 | code, except
// that the pair for byte 0xFF gives K_SPECIAL itself.
int ta_get_key()
{
    int c;
    do
        c = ta_get_or_peek(1);
    while (c <= 0);
    if (c != K_SPECIAL) {
        mode_message_after_key(c);
        return c;
    }
    int code;
    do
        code = ta_get_or_peek(1);
    while (code <= 0);
    // take_front clears the flag by itself, but a code byte that came from the stuff buffer does
    // not pass through it.
    raw_pending = 0;
    int key = code == KS_BYTE_FF ? K_SPECIAL : 0x100 | code;
    mode_message_after_key(key);
    return key;
}

// Shows only the first byte, so a special key appears as K_SPECIAL, and 0 means no key is ready.
int ta_peek_key()
{
    int c = ta_get_or_peek(0);
    return c < 0 ? 0 : c;
}

/* ---- recording ---- */

int rec_toggle(int c)
{
    // While recording, c is ignored: the call ends the recording and stores the text in the
    // register chosen at the start. The flag is cleared before show_recording draws the mode line.
    if (rec_active) {
        rec_active = 0;
        record_special_pending = 0;
        msg_show("");
        char *text = rec_take();
        int ok = text ? reg_store_text(rec_register, text) : 0;
        std::free(text);
        show_recording();
        return ok;
    }
    int letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '"')
        return 0;
    rec_active = 1;
    rec_register = c;
    show_recording();
    return 1;
}

// Hands over the recorded keys and empties the buffer. The caller frees the string. An empty
// recording gives "" and not null, so null means that memory ran out.
char *rec_take()
{
    char *s = chunk_copy(&record_buffer);
    chunk_free_all(&record_buffer);
    if (!s) {
        s = (char *)alloc_memory(1, 1);
        if (s)
            *s = 0;
    }
    return s;
}

/* ---- mappings ---- */

// Turns the keys of a definition into queue form ("#n" is a function key;
// everything else stays as typed, so it compares with typed keys). Returns
// the length, -1 if too long.
static int keys_to_queue(const char *keys, char *out, int outsize)
{
    const unsigned char *p = (const unsigned char *)keys;
    int n = 0;
    if (p[0] == '#' && p[1] >= '0' && p[1] <= '9') {
        out[n++] = (char)K_SPECIAL;
        // "#1" is the first function key and "#0" the tenth, KEY_CODE_F1 + 9.
        out[n++] = (char)(p[1] == '0' ? KEY_CODE_F1 + 9 : KEY_CODE_F1 + (p[1] - '1'));
        p += 2;
    }
    for (; *p; p++) {
        if (n + 2 >= outsize)
            return -1;
        out[n++] = (char)*p;
    }
    out[n] = 0;
    return n;
}

// The right side in queue form (new string): CTRL-V 'F' 'n' x is the special
// key x; any other CTRL-V quotes the next byte.
static char *rhs_to_queue(const char *rhs)
{
    size_t n = std::strlen(rhs);
    // In the worst case every byte is escaped and takes two.
    char *out = (char *)alloc_memory(2 * n + 1, 1);
    if (!out)
        return nullptr;
    const unsigned char *p = (const unsigned char *)rhs;
    size_t o = 0;
    while (*p) {
        if (*p == 22 && p[1] == 'F' && p[2] == 'n' && p[3]) {
            out[o++] = (char)K_SPECIAL;
            out[o++] = (char)p[3];
            p += 4;
            continue;
        }
        // The quoting CTRL-V is dropped and the byte after it is taken literally; a CTRL-V at the
        // very end has nothing to quote and stays.
        if (*p == 22 && p[1])
            p++;
        if (mb_is_lead(*p) && p[1]) {
            out[o++] = (char)*p++;
            out[o++] = (char)*p++;
        } else if (*p == K_SPECIAL || *p == K_NUL) {
            out[o++] = (char)K_SPECIAL;
            out[o++] = (char)(*p == K_SPECIAL ? KS_BYTE_FF : KS_BYTE_A0);
            p++;
        } else {
            out[o++] = (char)*p++;
        }
    }
    out[o] = 0;
    return out;
}

// Abbreviation keys: the last byte is a keyword byte (or part of a double-byte
// character), and the single bytes before the last two share the class of
// the second-to-last one.
static int abbr_keys_valid(const char *keys, int len)
{
    const unsigned char *k = (const unsigned char *)keys;
    int last_role = mb_byte_role(keys, len);
    if (last_role != MB_ROLE_SECOND && !is_file_name_char(k[len - 1]))
        return 0;
    // Keys of one byte, or with a double-byte character just before the last byte, have no class
    // to compare.
    if (len < 2 || mb_byte_role(keys, len - 1) != MB_ROLE_SINGLE)
        return 1;
    int cls = is_file_name_char(k[len - 2]) != 0;
    for (int i = 0; i < len - 2; i++) {
        if (mb_is_lead(k[i]) && i + 1 < len) {
            i++;
            continue;
        }
        if ((is_file_name_char(k[i]) != 0) != cls)
            return 0;
    }
    return 1;
}

static void map_free_entry(MapEntry *m)
{
    // The count has to fall for exactly the entries map_define counted, so the abbreviation flag
    // in modes must still be intact when an entry is freed.
    if (!(m->modes & MAP_ABBREVIATION) && m->lhs_len > 0)
        map_first_byte_count[(unsigned char)m->lhs[0]]--;
    std::free(m->lhs);
    std::free(m->rhs);
    std::free(m);
}

// Frees the entry as well, so a caller walking the list must have read m->next beforehand.
static void map_unlink(MapEntry *m)
{
    for (MapEntry **pp = &map_list; *pp; pp = &(*pp)->next)
        if (*pp == m) {
            *pp = m->next;
            map_free_entry(m);
            return;
        }
}

static void map_show(const MapEntry *m)
{
    msg_move_to(-1, 0);
    int modes = m->modes & 7;
    const char *prefix = modes == (MAP_INSERT | MAP_CMDLINE) ? "! "
                         : modes == MAP_INSERT               ? "i "
                         : modes == MAP_CMDLINE              ? "c "
                                                             : "";
    msg_put_text(prefix);
    int cells = (int)std::strlen(prefix) + msg_put_visible(m->lhs, m->lhs_len);
    // Pads the left side to 12 cells, with at least one blank after longer keys.
    do {
        msg_put_char(' ');
    } while (++cells < 12);
    msg_put_char(m->noremap ? '*' : ' ');
    msg_put_visible(m->rhs, -1);
    msg_put_char('\n');
    out_flush_buffer();
}

// Splits arg into keys (CTRL-V quoting removed) and the right side.
static char *split_keys(char *arg, int unmap, char **rhs_out)
{
    char *keys = arg, *d = arg, *p = arg;
    // For an unmap, blanks belong to the keys and the whole argument is used.
    while (*p && (unmap || (*p != ' ' && *p != '\t'))) {
        if (*p == 22 && p[1])
            p++;
        *d++ = *p++;
    }
    // The right side is located before the NUL is written: without quoting, d and p are the same
    // place, and a NUL there would hide the text behind the blank. Both results point into arg.
    char *rest = p;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    *d = 0;
    *rhs_out = rest;
    return keys;
}

// Removes, lists or defines, depending on what arg holds: no keys lists every entry of the modes,
// keys without a right side list the matching ones, and keys with a right side define. arg is
// changed in place.
int map_define(int kind, char *arg, int modes)
{
    int abbrev = modes & MAP_ABBREVIATION;
    modes &= 0x7F;
    int unmap = kind == MAP_KIND_UNMAP;
    char *rhs_raw;
    char *keys_raw = split_keys(arg, unmap, &rhs_raw);
    int haskey = *keys_raw != 0, hasarg = *rhs_raw != 0;
    if (unmap && !haskey)
        return MAP_INVALID;
    char keys[2 * MAP_LHS_MAX + 4];
    int len = 0;
    if (haskey) {
        len = keys_to_queue(keys_raw, keys, (int)sizeof keys);
        if (len < 0 || len > MAP_LHS_MAX)
            return MAP_INVALID;
        if (abbrev && !abbr_keys_valid(keys, len))
            return MAP_INVALID;
    }
    char *rhs = nullptr;
    if (hasarg && !unmap && !(rhs = rhs_to_queue(rhs_raw)))
        return MAP_NO_MEMORY;
    if (abbrev && haskey && hasarg)
        no_abbreviations = 0;
    int listing = !(haskey && (unmap || hasarg));
    if (listing)
        msg_begin();
    int did = 0, listed = 0;
    MapEntry *reused = nullptr;
    int result = MAP_OK;
    // An unmap that finds nothing by its keys goes over the list again and compares right sides,
    // so an entry can also be removed by what it produces.
    for (int pass = 0; pass < (unmap ? 2 : 1) && !did; pass++) {
        MapEntry *next;
        for (MapEntry *m = map_list; m && !interrupted; m = next) {
            next = m->next;
            if (!(m->modes & modes) || (m->modes & MAP_ABBREVIATION) != abbrev)
                continue;
            if (!haskey) {
                map_show(m);
                listed = 1;
                continue;
            }
            const char *side = pass ? m->rhs : m->lhs;
            int side_len = pass ? (int)std::strlen(m->rhs) : m->lhs_len;
            // Comparing only the shorter length also finds entries where one is the beginning of
            // the other, such as "ab" and "abc".
            int n = side_len < len ? side_len : len;
            if (std::memcmp(side, keys, (size_t)n) != 0)
                continue;
            if (!unmap && !hasarg) {
                map_show(m);
                listed = 1;
            } else if (side_len != len) {
                if (!unmap && !abbrev)
                    result = MAP_AMBIGUOUS;
            } else if (unmap) {
                m->modes &= ~modes;
                if (!(m->modes & 0x7F))
                    map_unlink(m);
                did = 1;
            } else {
                // The new definition takes its modes away from the old entry. If an entry served
                // insert and command-line mode and insert is redefined, it lives on for the
                // command line and a separate entry is made.
                m->modes &= ~modes;
                if (m->modes & 0x7F)
                    continue;
                // The first entry left without modes takes over rhs and keeps its lhs, so the
                // first-byte count stays right; further ones are removed.
                if (!reused) {
                    reused = m;
                    std::free(m->rhs);
                    m->rhs = rhs;
                    m->noremap = kind == MAP_KIND_NOREMAP;
                    m->modes = modes | abbrev;
                } else {
                    map_unlink(m);
                }
            }
        }
    }
    if (unmap)
        return did ? MAP_OK : MAP_NOT_FOUND;
    if (listing || (haskey && !hasarg)) {
        if (listed)
            msg_finish();
        else
            msg_show(abbrev ? "No abbreviation found" : "No mapping found");
        std::free(rhs);
        return MAP_OK;
    }
    if (result == MAP_AMBIGUOUS && !reused) {
        std::free(rhs);
        return MAP_AMBIGUOUS;
    }
    if (reused)
        return MAP_OK;
    MapEntry *m = (MapEntry *)alloc_clear(1, sizeof *m, 1);
    char *lhs = (char *)alloc_memory((size_t)len + 1, 1);
    if (!m || !lhs) {
        std::free(m);
        std::free(lhs);
        std::free(rhs);
        return MAP_NO_MEMORY;
    }
    std::memcpy(lhs, keys, (size_t)len + 1);
    *m = {map_list, lhs, len, rhs, modes | abbrev, kind == MAP_KIND_NOREMAP};
    map_list = m;
    if (!abbrev && len > 0)
        map_first_byte_count[(unsigned char)lhs[0]]++;
    return MAP_OK;
}

/* ---- abbreviations ---- */

// Inserts one key, not remappable, quoting bytes that would act as commands.
static int insert_typed_key(int c)
{
    char b[3];
    int n = 0;
    if (c >= 256) {
        b[n++] = (char)(c & 0xFF);
    } else {
        if (c < ' ' || c > '~')
            b[n++] = 22;
        b[n++] = (char)c;
    }
    b[n] = 0;
    return ta_insert(b, 1);
}

// Called with the key c that follows a word ending at col. If the word is an abbreviation, it
// queues backspaces over the word, the replacement and then c, and returns 1. min_col is the
// leftmost column the word may reach.
int abbr_check(int c, const char *line, int col, int min_col)
{
    // Text that came from an abbreviation must not set off another one.
    if (ta.abbr_len || col <= 0)
        return 0;
    const unsigned char *u = (const unsigned char *)line;
    // second[i]: byte i is the second byte of a double-byte character.
    char *second = (char *)alloc_clear((size_t)col + 1, 1, 1);
    if (!second)
        return 0;
    for (int i = 0; i < col; i++)
        if (mb_is_lead(u[i]) && i + 1 < col + 1 && u[i + 1]) {
            second[i + 1] = 1;
            i++;
        }
    int start = col;
    if (second[col - 1] || is_file_name_char(u[col - 1])) {
        // The byte before the last decides the class, as in abbr_keys_valid, so the word found
        // here has the shape a definition may have.
        int cls = col == 1 ? 1 : is_file_name_char(u[col - 2]) != 0;
        // Back over double-byte characters and single bytes of the class.
        while (start > min_col) {
            if (second[start - 1] && start >= 2) {
                start -= 2;
                continue;
            }
            int b = u[start - 1];
            if (b == ' ' || b == '\t' || (is_file_name_char(b) != 0) != cls)
                break;
            start--;
        }
        // A double-byte step can go one byte past min_col.
        if (start < min_col)
            start = min_col;
    }
    std::free(second);
    if (start >= col)
        return 0;
    int wlen = col - start;
    int state = editor_state & 7;
    MapEntry *m = map_list;
    for (; m; m = m->next)
        if ((m->modes & MAP_ABBREVIATION) && (m->modes & state) && m->lhs_len == wlen &&
            std::memcmp(m->lhs, line + start, (size_t)wlen) == 0)
            break;
    if (!m)
        return 0;
    // Inserted in reverse, because each insert goes in front: read back, the queue gives the
    // backspaces, the right side and then the key.
    if (!insert_typed_key(c) || !ta_insert(m->rhs, m->noremap))
        return 0;
    int chars = 0;
    // Counts characters and not bytes, as one backspace is queued for each. A length of 0 is taken
    // as 1 so that the loop moves on.
    for (int i = start; i < col; i += mb_char_len(line + i) ? mb_char_len(line + i) : 1)
        chars++;
    // Set before the backspaces, since ta_insert extends only a nonzero abbr_len. For "foo"
    // replaced by "hello" and a space typed, it starts at 5 + 1 = 6 and three backspaces make it
    // 9.
    ta.abbr_len = (int32_t)std::strlen(m->rhs) + (c >= 256 ? 1 : (c < ' ' || c > '~') ? 2 : 1);
    for (int i = 0; i < chars; i++)
        if (!ta_insert("\b", 1))
            return 0;
    return 1;
}

/* ---- writing mappings ---- */

int map_write_escaped(FILE *file, const char *text, int for_option)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        int c = *p;
        // For a mapping, "a|b c" is written with a backslash before the bar and a CTRL-V before
        // the blank; for an option, both get a backslash.
        if (c < ' ' || c > '~' || (c == ' ' && !for_option)) {
            if (std::fputc(22, file) == EOF)
                return 0;
        } else if ((c == ' ' && for_option) || c == '|') {
            if (std::fputc('\\', file) == EOF)
                return 0;
        }
        if (std::fputc(c, file) == EOF)
            return 0;
    }
    return 1;
}

int makemap(FILE *file)
{
    for (const MapEntry *m = map_list; m; m = m->next) {
        const char *prefix, *word;
        int bang = 0;
        // Only these mode combinations have a command that expresses them. A non-remappable insert
        // mapping is written as "inoremap", and one for insert and command line as "map!".
        switch (m->modes) {
        case MAP_NORMAL: prefix = ""; word = "map"; break;
        case MAP_CMDLINE: prefix = "c"; word = "map"; break;
        case MAP_INSERT: prefix = "i"; word = "map"; break;
        case MAP_CMDLINE | MAP_INSERT: prefix = ""; word = "map"; bang = 1; break;
        case MAP_ABBREVIATION | MAP_CMDLINE: prefix = "c"; word = "abbr"; break;
        case MAP_ABBREVIATION | MAP_INSERT: prefix = "i"; word = "abbr"; break;
        case MAP_ABBREVIATION | MAP_CMDLINE | MAP_INSERT: prefix = ""; word = "abbr"; break;
        default:
            msg_error("makemap: Illegal mode");
            return 0;
        }
        if (std::fprintf(file, "%s%s%s%s ", prefix, m->noremap ? "nore" : "", word,
                         bang ? "!" : "") < 0)
            return 0;
        if (!map_write_escaped(file, m->lhs, 0) || std::fputc(' ', file) == EOF ||
            !map_write_escaped(file, m->rhs, 0) || std::fputs("\r\n", file) == EOF)
            return 0;
    }
    return 1;
}

/* ---- script files ---- */

int script_open(const char *path)
{
    if (script_index >= SCRIPT_STACK_SIZE - 1 && script_stack[script_index]) {
        msg_error("Scripts nested too deep");
        return 0;
    }
    // The index moves up only if the current slot is in use, and it is restored when the file
    // cannot be opened, so it does not point at an empty slot above a running script.
    int saved = script_index;
    if (script_stack[script_index])
        script_index++;
    FILE *f = efs_fopen(path, "rb");
    if (!f) {
        script_index = saved;
        msg_errorf("Can't open file %s", path);
        return 0;
    }
    script_stack[script_index] = f;
    if (msg_global_busy) {
        // Inside :global the file's normal commands run now, one by one,
        // until the key reader has closed it.
        int slot = script_index;
        editor_state = STATE_NORMAL;
        // Watches its own slot, because the commands being run may open further scripts and change
        // script_index.
        while (script_stack[slot] == f && !interrupted)
            normal_dispatch();
        editor_state = STATE_CMDLINE;
    }
    return 1;
}

void ta_reset_all()
{
    chunk_free_all(&stuff_buffer);
    chunk_free_all(&redo_buffer);
    chunk_free_all(&record_buffer);
    // Has to come before ta is overwritten, which would lose the pointer to the saved segments.
    ta_clear_counters();
    std::free(ta.buf);
    ta = Typeahead{};
    while (map_list) {
        MapEntry *m = map_list;
        map_list = m->next;
        map_free_entry(m);
    }
    raw_pending = record_special_pending = 0;
    rec_active = register_executing = redo_blocked = key_typed = 0;
    no_abbreviations = 1;
}
