// Undo steps of a buffer (see storage/undo.h).
//
// Layout: Buffer.undo_oldest .. undo_newest is a doubly linked list of
// UndoStep; each step holds its UndoEntry list newest first; an entry holds
// the saved lines as one block of NUL-terminated texts.
//
// Invariants:
//   1. undo_current is null (the newest step is undone next) or the step last
//      undone; steps from undo_current to the newest can be redone.
//   2. An entry is "open" (line_count_then != 0) only while it is the first
//      entry of the newest step and the step is not synced; undo_fix_bottom
//      closes it by computing bot from the change in line count.
//   3. Applying a step (u_undo) exchanges the saved lines with the lines now
//      there, so applying it again restores the text: undo and redo are the
//      same operation.
//   4. Every step, entry, saved text and the "U" line come from the buffer's
//      pool; each piece is linked into the pool so freeing is O(1) and
//      undo_pool_free releases everything at once. An entry's first text
//      sits in the entry's own piece; texts taken by applying the entry get
//      pieces of their own.
#include "storage/undo.h"

#include <cstdlib>
#include <cstring>

#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/storage_env.h"

long lines_added, lines_removed;

static const char text_no_undo[] = "no undo possible; continue anyway";
static const char text_line_missing[] = "undo line missing";
static const char text_list_corrupt[] = "undo list corrupt";
static const char text_numbers_wrong[] = "u_undo: line numbers wrong";

enum : LineNumber { LAST_LINE_NUMBER = INT32_MAX };

/* ---- the pool ---- */

struct alignas(16) UndoPoolPiece {
    UndoPoolPiece *prev;
    UndoPoolPiece *next;
};

// n bytes from b's pool (not initialised); null when memory is refused.
static void *pool_alloc(Buffer *b, size_t n)
{
    if (!b->undo_pool) {
        b->undo_pool = (UndoPool *)alloc_memory(sizeof(UndoPool), 0);
        if (!b->undo_pool)
            return nullptr;
        std::memset(b->undo_pool, 0, sizeof(UndoPool));
    }
    UndoPool *pool = b->undo_pool;
    UndoPoolPiece *p = (UndoPoolPiece *)alloc_memory(sizeof(UndoPoolPiece) + n, 0);
    if (!p)
        return nullptr;
    p->prev = nullptr;
    p->next = pool->first;
    if (pool->first)
        pool->first->prev = p;
    pool->first = p;
    pool->pieces++;
    return p + 1;
}

static void pool_free(Buffer *b, void *mem)
{
    if (!mem)
        return;
    UndoPool *pool = b->undo_pool;
    UndoPoolPiece *p = (UndoPoolPiece *)mem - 1;
    if (p->prev)
        p->prev->next = p->next;
    else
        pool->first = p->next;
    if (p->next)
        p->next->prev = p->prev;
    pool->pieces--;
    std::free(p);
}

void undo_pool_free(Buffer *b)
{
    if (b->undo_pool) {
        UndoPoolPiece *p = b->undo_pool->first;
        while (p) {
            UndoPoolPiece *next = p->next;
            std::free(p);
            p = next;
        }
        std::free(b->undo_pool);
        b->undo_pool = nullptr;
    }
    b->undo_oldest = b->undo_newest = b->undo_current = nullptr;
    b->undo_step_count = 0;
    b->undo_synced = 1;
    b->undo_line_text = nullptr;
    b->undo_line_number = 0;
    b->undo_line_col = 0;
}

void undo_clear_all(Buffer *b)
{
    undo_pool_free(b);
}

/* ---- saving ---- */

// Bytes the n lines from `first` take with their NULs.
static size_t lines_size(Buffer *b, LineNumber first, LineNumber n)
{
    size_t total = 0;
    for (LineNumber i = 0; i < n; i++)
        total += std::strlen(ml_get(b, first + i, 0)) + 1;
    return total;
}

// Copies the n lines from `first` one after another into dst.
static void lines_copy(Buffer *b, LineNumber first, LineNumber n, char *dst)
{
    for (LineNumber i = 0; i < n; i++) {
        const char *line = ml_get(b, first + i, 0);
        size_t len = std::strlen(line) + 1;
        std::memcpy(dst, line, len);
        dst += len;
    }
}

// Copies n lines from `first` into a pool piece of their own; *out is null
// for n = 0. 0 when memory is refused.
static int copy_lines(Buffer *b, LineNumber first, LineNumber n, char **out)
{
    *out = nullptr;
    if (n <= 0)
        return 1;
    char *text = (char *)pool_alloc(b, lines_size(b, first, n));
    if (!text)
        return 0;
    lines_copy(b, first, n, text);
    *out = text;
    return 1;
}

// Frees an entry's saved text unless it lives in the entry's own piece.
static void free_entry_text(Buffer *b, UndoEntry *e)
{
    if (e->text && e->text != (char *)(e + 1))
        pool_free(b, e->text);
    e->text = nullptr;
}

static void free_step(Buffer *b, UndoStep *s)
{
    UndoEntry *e = s->entries;
    while (e) {
        UndoEntry *next = e->next;
        free_entry_text(b, e);
        pool_free(b, e);
        e = next;
    }
    if (s->older)
        s->older->newer = s->newer;
    else
        b->undo_oldest = s->newer;
    if (s->newer)
        s->newer->older = s->older;
    else
        b->undo_newest = s->older;
    if (b->undo_current == s)
        b->undo_current = nullptr;
    pool_free(b, s);
    b->undo_step_count--;
}

// Computes the bottom line of the open entry of the newest step (invariant 2).
static void undo_fix_bottom()
{
    Buffer *b = current_buffer;
    UndoStep *s = b->undo_newest;
    if (!s || !s->entries) {
        storage_hooks.error(text_list_corrupt);
        return;
    }
    UndoEntry *e = s->entries;
    if (e->line_count_then) {
        int64_t bot = (int64_t)e->size + b->line_count + e->top - e->line_count_then + 1;
        if (bot < 1 || bot > b->line_count) {
            storage_hooks.error(text_line_missing);
            bot = e->top + 1;
        }
        e->bot = (LineNumber)bot;
        e->line_count_then = 0;
    }
    b->undo_synced = 1;
}

// Starts a new step: drops what can no longer be redone and what exceeds
// undolevels. Returns the new step, or null (*keep_nothing set when undo is
// switched off, else memory was refused).
static UndoStep *begin_step(Buffer *b, int *keep_nothing)
{
    *keep_nothing = 0;
    for (UndoStep *s = b->undo_current; s;) { // undone steps cannot be redone after a change
        UndoStep *newer = s->newer;
        free_step(b, s);
        s = newer;
    }
    b->undo_current = nullptr;
    // undolevels older steps stay besides the new one; with 0 only the new
    // one is kept, so that u toggles the last change.
    while (b->undo_oldest && b->undo_step_count > opt_undolevels)
        free_step(b, b->undo_oldest);
    if (opt_undolevels < 0) {
        while (b->undo_oldest)
            free_step(b, b->undo_oldest);
        *keep_nothing = 1;
        return nullptr;
    }
    UndoStep *s = (UndoStep *)pool_alloc(b, sizeof(UndoStep));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof(UndoStep));
    s->cursor = current_window->cursor;
    s->changed = b->changed;
    std::memcpy(s->marks, b->marks, sizeof(s->marks));
    s->older = b->undo_newest;
    if (b->undo_newest)
        b->undo_newest->newer = s;
    else
        b->undo_oldest = s;
    b->undo_newest = s;
    b->undo_step_count++;
    return s;
}

// Memory was refused: ask whether to change the text without undo.
static int ask_without_undo()
{
    return storage_hooks.ask_yes_no(text_no_undo) == 'y';
}

// Saves lines top+1 .. bot-1; newbot is the line below them after the change
// when the caller knows it (0: computed at the next save or sync).
static int undo_save_common(LineNumber top, LineNumber bot, LineNumber newbot)
{
    Buffer *b = current_buffer;
    if (!b->undo_newest)
        b->undo_synced = 1;         // nothing open to continue
    if (b->undo_synced) {
        int keep_nothing;
        if (!begin_step(b, &keep_nothing))
            return keep_nothing ? 1 : ask_without_undo();
    } else
        undo_fix_bottom();

    UndoStep *s = b->undo_newest;
    LineNumber size = bot - top - 1;
    size_t bytes = lines_size(b, top + 1, size);
    // The entry and its lines share one piece: a step of many small entries
    // costs one allocation each.
    UndoEntry *e = (UndoEntry *)pool_alloc(b, sizeof(UndoEntry) + bytes);
    if (!e) {
        if (!s->entries)            // a step without entries is no step
            free_step(b, s);
        return ask_without_undo();
    }
    e->text = size > 0 ? (char *)(e + 1) : nullptr;
    if (size > 0)
        lines_copy(b, top + 1, size, e->text);
    e->top = top;
    e->size = size;
    e->line_count_then = 0;
    if (newbot)
        e->bot = newbot;
    else {
        e->bot = 0;
        if (bot <= b->line_count && !(b->tree_flags & TREE_EMPTY))
            e->line_count_then = b->line_count;
    }
    e->next = s->entries;
    s->entries = e;
    b->undo_synced = 0;
    return 1;
}

// Keeps a copy of line n for "U" unless it is the kept line already.
static void undo_line_save(LineNumber n)
{
    Buffer *b = current_buffer;
    if (n == b->undo_line_number || n < 1 || n > b->line_count)
        return;
    undo_line_clear();
    const char *line = ml_get(b, n, 0);
    size_t len = std::strlen(line) + 1;
    char *copy = (char *)pool_alloc(b, len);
    if (!copy)
        return;
    std::memcpy(copy, line, len);
    b->undo_line_text = copy;
    b->undo_line_number = n;
    b->undo_line_col = current_window->cursor.line == n ? current_window->cursor.col : 0;
}

int undo_save(LineNumber top, LineNumber bot)
{
    Buffer *b = current_buffer;
    if (top < 0 || top > b->line_count || top >= bot || bot > b->line_count + 1)
        return 0;
    if (top + 2 == bot)
        undo_line_save(top + 1);
    return undo_save_common(top, bot, 0);
}

int undo_save_cursor_line()
{
    LineNumber n = current_window->cursor.line;
    return undo_save(n - 1, n + 1);
}

int undo_save_replace(LineNumber n)
{
    if (n < 1 || n > current_buffer->line_count)
        return 0;
    return undo_save_common(n - 1, n + 1, n + 1);
}

int undo_save_insert(LineNumber n)
{
    if (n < 1 || n > current_buffer->line_count + 1)
        return 0;
    return undo_save_common(n - 1, n, n + 1);
}

int undo_save_delete(LineNumber n, long count)
{
    LineNumber last = current_buffer->line_count;
    if (n < 1 || n > last || count <= 0)
        return 0;
    if (count > (long)last - n + 1)  // never save lines that do not exist
        count = (long)last - n + 1;
    return undo_save_common(n - 1, n + (LineNumber)count, n);
}

void undo_sync()
{
    Buffer *b = current_buffer;
    if (b->undo_synced)
        return;
    undo_fix_bottom();
    b->undo_current = nullptr;
}

/* ---- applying a step ---- */

// Cursor column after an undo: on the line, on the first byte of a character.
static ColumnNumber valid_column(LineNumber line, ColumnNumber col)
{
    const char *text = ml_get(current_buffer, line, 0);
    ColumnNumber len = (ColumnNumber)std::strlen(text);
    if (col >= len)
        col = len > 0 ? len - 1 : 0;
    ColumnNumber c = 0;
    while (c < col) {
        int step = mb_is_lead((unsigned char)text[c]) && text[c + 1] ? 2 : 1;
        if (c + step > col)
            break;
        c += step;
    }
    return c;
}

// Exchanges the lines of one entry; 0 when the entry is inconsistent or memory
// is refused (the text is left as far as it got).
static int apply_entry(Buffer *b, UndoEntry *e)
{
    LineNumber top = e->top;
    LineNumber bot = e->bot ? e->bot : b->line_count + 1;
    if (top > b->line_count || top >= bot || bot > b->line_count + 1) {
        storage_hooks.error(text_numbers_wrong);
        storage_hooks.buffer_changed();
        return 0;
    }
    LineNumber oldsize = bot - top - 1;
    LineNumber newsize = e->size;
    char *removed;
    if (!copy_lines(b, top + 1, oldsize, &removed)) {
        storage_hooks.out_of_memory();
        return 0;
    }
    for (LineNumber n = bot - 1; n > top; n--)
        ml_remove_line(n);
    const char *p = e->text;
    for (LineNumber i = 0; i < newsize; i++) {
        int len = (int)std::strlen(p) + 1;
        ml_insert_line(top + i, p, len, 0);
        p += len;
    }
    free_entry_text(b, e);
    if (oldsize != newsize) {
        if (oldsize > 0)
            storage_hooks.marks_adjust(top + 1, top + oldsize, MARK_LINES_DELETED);
        storage_hooks.marks_adjust(top + oldsize + 1, LAST_LINE_NUMBER, (long)newsize - oldsize);
    }
    lines_added += newsize;
    lines_removed += oldsize;
    e->text = removed;
    e->size = oldsize;
    e->bot = top + 1 + newsize;
    e->line_count_then = 0;
    return 1;
}

void u_undo()
{
    Buffer *b = current_buffer;
    UndoStep *s = b->undo_current;
    if (!s)
        return;
    int old_changed = b->changed;
    if (s->changed)
        storage_hooks.buffer_changed();
    else
        storage_hooks.buffer_unchanged(b);
    Position marks_before[26];
    std::memcpy(marks_before, b->marks, sizeof(marks_before));

    LineNumber lowest_top = LAST_LINE_NUMBER;
    UndoEntry *done = nullptr;      // applied entries, in reversed order
    UndoEntry *e = s->entries;
    while (e) {
        if (!apply_entry(b, e))
            break;
        if (e->top < lowest_top)
            lowest_top = e->top;
        UndoEntry *next = e->next;
        e->next = done;
        done = e;
        e = next;
    }
    if (e) {                        // stopped early: keep the rest behind
        UndoEntry *tail = done;
        while (tail && tail->next)
            tail = tail->next;
        if (tail)
            tail->next = e;
        else
            done = e;
    }
    s->entries = done;
    s->changed = old_changed;
    for (int i = 0; i < 26; i++)
        if (s->marks[i].line) {
            b->marks[i] = s->marks[i];
            s->marks[i] = marks_before[i];
        }

    Window *w = current_window;
    if (lowest_top != LAST_LINE_NUMBER) {
        LineNumber line = lowest_top + 1;
        w->cursor.line = line > b->line_count ? b->line_count : line;
    }
    if (w->cursor.line < 1)
        w->cursor.line = 1;
    if (w->cursor.line > b->line_count)
        w->cursor.line = b->line_count;
    w->cursor.col = s->cursor.line == w->cursor.line
                        ? valid_column(w->cursor.line, s->cursor.col) : 0;
    w->wanted_col_stale = 1;
}

/* ---- commands ---- */

void undo_command(long count)
{
    Buffer *b = current_buffer;
    if (count < 1)
        count = 1;
    if (!b->undo_synced) {
        undo_sync();
        count = 1;
    }
    b->change_start.line = 0;
    b->change_end.line = 0;
    lines_added = lines_removed = 0;
    while (count-- > 0) {
        if (!b->undo_current || opt_undolevels > 0)
            b->undo_current = b->undo_current ? b->undo_current->older : b->undo_newest;
        if (b->undo_newest && b->undo_current)
            u_undo();
        else {
            b->undo_current = b->undo_oldest;
            storage_hooks.bell();
            break;
        }
    }
    undo_report();
}

void redo_command(long count)
{
    Buffer *b = current_buffer;
    if (count < 1)
        count = 1;
    lines_added = lines_removed = 0;
    while (count-- > 0) {
        if (!b->undo_current || opt_undolevels <= 0) {
            storage_hooks.bell();
            break;
        }
        u_undo();
        b->undo_current = b->undo_current->newer;
    }
    undo_report();
}

void undo_report()
{
    if (lines_removed != lines_added)
        storage_hooks.report_line_delta(lines_added - lines_removed);
    else if (lines_added > opt_report)
        storage_hooks.showf("%ld change%s", lines_added, storage_hooks.plural_suffix(lines_added));
    if (pending_redraw < REDRAW_CURSOR_UPDATE)
        pending_redraw = REDRAW_CURSOR_UPDATE;
}

/* ---- the "U" line ---- */

void undo_line_clear()
{
    Buffer *b = current_buffer;
    if (b->undo_line_text)
        pool_free(b, b->undo_line_text);
    b->undo_line_text = nullptr;
    b->undo_line_number = 0;
}

void undo_line_restore()
{
    Buffer *b = current_buffer;
    Window *w = current_window;
    LineNumber n = b->undo_line_number;
    if (!b->undo_line_text || n < 1 || n > b->line_count) {
        storage_hooks.bell();
        return;
    }
    if (!undo_save(n - 1, n + 1))
        return;
    const char *line = ml_get(b, n, 0);
    size_t len = std::strlen(line) + 1;
    char *current = (char *)pool_alloc(b, len);
    if (!current) {
        storage_hooks.out_of_memory();
        return;
    }
    std::memcpy(current, line, len);
    char *kept = b->undo_line_text;
    ml_set_line(n, kept, 1);
    pool_free(b, kept);
    b->undo_line_text = current;
    storage_hooks.buffer_changed();

    ColumnNumber col = b->undo_line_col;
    if (w->cursor.line == n)
        b->undo_line_col = w->cursor.col;
    w->cursor.line = n;
    w->cursor.col = valid_column(n, col);
    w->wanted_col_stale = 1;
    if (pending_redraw < REDRAW_VALID_TO_CURSOR)
        pending_redraw = REDRAW_VALID_TO_CURSOR;
}

void undo_mark_all_changed()
{
    Buffer *b = current_buffer;
    for (UndoStep *s = b->undo_oldest; s; s = s->newer)
        s->changed = 1;
    b->readonly_warned = 0;
}
