// Windows: the window list, its screen layout and the CTRL-W commands.
//
// Windows are listed top to bottom (first_window .. last_window). Each takes
// `height` text rows and, below them, `status_height` (0 or 1) status rows.
// Invariants:
//   1. Rows follow each other from row 0: a window's first_row is the sum of
//      the rows of the windows above it; command_row is the row after the last
//      window (window_positions restores both).
//   2. Every window but the last has a status line; the last one has one when
//      laststatus is 2, or 1 with two or more windows.
//   3. Every window has height >= 1 once a layout operation has finished
//      (a split may go below for a moment and equalizes afterwards).
//   4. A window's row tables hold screen_rows entries.
#include "buffers/window.h"

#include <cstdlib>
#include <cstring>

#include "buffers/buflist.h"
#include "buffers/buffers_env.h"
#include "buffers/edit.h"
#include "core/message.h"
#include "excmd/option_vars.h"
#include "storage/blockfile.h"
#include "storage/undo.h"

// Keeps the stacked windows in a doubly linked list and shares the rows above the command line
// among them. A layout operation changes links, heights or status rows first, then walks the list
// to set each first_row and command_row again, and marks what must be redrawn. window_enter
// switches current_window, previous_window and current_buffer together and may enlarge the window
// it enters. rows_used trusts the first_row of the last window, so that row must be right before
// anything that sizes windows from it is called. CTRL-W keys arrive in window_command, whose table
// leads to a layout operation or to text stuffed back as input.
int32_t tag_split_window;

// Both codes lie above 0xff, so they cannot collide with a plain character or a CTRL() value in
// the command table.
enum { KEY_UP = 0x141, KEY_DOWN = 0x142 };
// Keeps the low five bits, which drops letter case: 'R' (0x52) and 'r' (0x72) both give 0x12.
#define CTRL(c) ((c) & 0x1f)

/* ---- allocation and the list ---- */

static int alloc_row_tables(Window *w)
{
    // At least one entry is allocated even while screen_rows is still 0.
    int n = screen_rows > 0 ? screen_rows : 1;
    LineNumber *lines = (LineNumber *)alloc_memory(sizeof(LineNumber) * (size_t)n, 1);
    uint8_t *sizes = (uint8_t *)alloc_memory((size_t)n, 1);
    // Both new tables must exist before the old ones are freed, so a failure leaves the window
    // with its previous tables. Freeing the one that is null does nothing.
    if (!lines || !sizes) {
        std::free(lines);
        std::free(sizes);
        return 0;
    }
    std::memset(lines, 0, sizeof(LineNumber) * (size_t)n);
    std::memset(sizes, 0, (size_t)n);
    std::free(w->row_lines);
    std::free(w->row_sizes);
    w->row_lines = lines;
    w->row_sizes = sizes;
    w->rows_valid = 0;
    return 1;
}

// Puts w directly below after, or at the top of the list when after is null. w must not be linked
// already, since its old neighbours are not updated. Row numbers are left to the caller.
void window_link_after(Window *after, Window *w)
{
    w->prev = after;
    if (after) {
        w->next = after->next;
        after->next = w;
    } else {
        w->next = first_window;
        first_window = w;
    }
    if (w->next)
        w->next->prev = w;
    else
        last_window = w;
}

// Takes w out of the list without freeing it; swapping and rotating link it again elsewhere. w
// must be in the list: for an unlinked window both null links would be read as "first" and "last",
// and both list ends would be cleared.
void window_unlink(Window *w)
{
    if (w->prev)
        w->prev->next = w->next;
    else
        first_window = w->next;
    if (w->next)
        w->next->prev = w->prev;
    else
        last_window = w->prev;
    w->prev = w->next = nullptr;
}

// Makes a zeroed window with row tables and links it below after, or first when after is null. It
// is linked with height 0 and no buffer, so the caller must set its height, status row and
// first_row before the layout is used. On failure the list is unchanged.
Window *window_alloc(Window *after)
{
    Window *w = (Window *)alloc_memory(sizeof(Window), 1);
    if (!w)
        return nullptr;
    std::memset(w, 0, sizeof *w);
    if (!alloc_row_tables(w)) {
        std::free(w);
        return nullptr;
    }
    w->top_line = 1;
    w->cursor.line = 1;
    window_link_after(after, w);
    return w;
}

void window_init(Window *w)
{
    w->redraw_kind = REDRAW_NOT_VALID;
    w->cursor.line = 1;
    w->cursor.col = 0;
    w->wanted_col = 0;
    w->context_mark.line = 1;
    w->context_mark.col = 0;
    w->previous_context_mark.line = 0;
    w->previous_context_mark.col = 0;
    w->top_line = 1;
    w->bottom_line = 2;
}

// Drops the remembered cursor lines of w from every buffer, so that a later
// window at the same address does not inherit them.
static void forget_window_lines(Window *w)
{
    for (Buffer *b = first_buffer; b; b = b->next) {
        BufferWindowLine *r = b->window_line_list;
        while (r) {
            // Read before r may be freed.
            BufferWindowLine *next = r->next;
            if (r->window == w) {
                if (r->prev)
                    r->prev->next = r->next;
                else
                    b->window_line_list = r->next;
                if (r->next)
                    r->next->prev = r->prev;
                std::free(r);
            }
            r = next;
        }
    }
}

// Unlinks w and frees what it owns. The buffer's window_count is not touched here, so the callers
// run buffer_close first. current_window is not changed either: the caller has to point it
// elsewhere, or clear it, before w goes away.
void window_free(Window *w)
{
    window_unlink(w);
    if (previous_window == w)
        previous_window = nullptr;
    forget_window_lines(w);
    for (int i = 0; i < TAG_STACK_SIZE; i++)
        std::free(w->tag_stack[i].name);
    std::free(w->row_lines);
    std::free(w->row_sizes);
    std::free(w);
}

// Carries on after a failed window so that the others still get tables of the new size; 0 tells
// that at least one kept its old tables.
int window_rows_realloc_all()
{
    int ok = 1;
    for (Window *w = first_window; w; w = w->next)
        if (!alloc_row_tables(w))
            ok = 0;
    return ok;
}

int window_count_all()
{
    int n = 0;
    for (Window *w = first_window; w; w = w->next)
        n++;
    return n;
}

/* ---- layout helpers ---- */

static int last_status_wanted(int windows)
{
    return opt_laststatus == 2 || (opt_laststatus == 1 && windows > 1);
}

static void mark_for_redraw(Window *w)
{
    w->redraw_kind = REDRAW_NOT_VALID;
    w->status_redraw = 1;
    w->rows_valid = 0;
}

// Row below the last window.
static int rows_used()
{
    Window *w = last_window;
    return w ? w->first_row + w->height + w->status_height : 0;
}

// Adds up the rows from the top and marks only windows whose first_row changed. With windows of
// 5+1 and 7+1 rows the first rows become 0 and 6 and command_row 14. A window that changed height
// but not its place must be marked by the caller.
int window_positions()
{
    int row = 0;
    for (Window *w = first_window; w; w = w->next) {
        if (w->first_row != row) {
            w->first_row = row;
            mark_for_redraw(w);
        }
        row += w->height + w->status_height;
    }
    command_row = row;
    return row;
}

// The row `to` is not included, and an empty or reversed range draws nothing.
static void blank_rows(int from, int to)
{
    if (from < to && screen_columns > 0)
        buffers_hooks.fill_rect(from, to, 0, screen_columns, ' ', ' ');
}

// Both windows start at the same top line: above the cursor line as many
// lines as fit in half of the smaller height.
static void split_top_line(Window *a, Window *b)
{
    LineNumber top = a->cursor.line;
    if (a->buffer && a->buffer->block_file) {
        int half = (a->height < b->height ? a->height : b->height) / 2;
        int rows = 0;
        while (top > 1) {
            int r = line_screen_rows(a, top - 1);
            if (rows + r > half)
                break;
            rows += r;
            top--;
        }
    }
    a->top_line = b->top_line = top;
}

// What a new window takes over from the one it was split from.
static void copy_window_state(const Window *from, Window *to)
{
    to->buffer = from->buffer;
    // A second window now shows the buffer, so its count must rise with the new pointer.
    if (to->buffer)
        to->buffer->window_count++;
    to->cursor = from->cursor;
    to->cursor_row = from->cursor_row;
    to->cursor_screen_col = from->cursor_screen_col;
    to->cursor_virtual_col = from->cursor_virtual_col;
    to->wanted_col = from->wanted_col;
    to->wanted_col_stale = from->wanted_col_stale;
    to->filler_rows = from->filler_rows;
    to->left_column = from->left_column;
    to->context_mark = from->context_mark;
    to->previous_context_mark = from->previous_context_mark;
    to->argument_index = from->argument_index;
    for (int i = 0; i < TAG_STACK_SIZE; i++) {
        to->tag_stack[i] = from->tag_stack[i];
        // The struct copy has just duplicated the pointer. Each window frees its own tag names in
        // window_free, so the name must be cleared and copied; if memory is short the entry stays
        // without a name.
        to->tag_stack[i].name = nullptr;
        if (from->tag_stack[i].name) {
            size_t n = std::strlen(from->tag_stack[i].name) + 1;
            char *copy = (char *)alloc_memory(n, 1);
            if (copy)
                std::memcpy(copy, from->tag_stack[i].name, n);
            to->tag_stack[i].name = copy;
        }
    }
    to->tag_index = from->tag_index;
    to->tag_count = from->tag_count;
    to->list = from->list;
    to->number = from->number;
    to->wrap = from->wrap;
    to->scroll = from->scroll;
    to->crmark = from->crmark;
}

/* ---- splitting ---- */

int window_split(int size, int redraw)
{
    Window *cur = current_window;
    // A lone window without a status line needs one as soon as it has a neighbour when laststatus
    // is 1, which costs one more row.
    int need_status = !cur->prev && !cur->next && opt_laststatus == 1 && cur->status_height == 0;
    // The three rows are one text row for each half and the status line between them. With
    // equalalways the other windows can give up rows, so their heights count as available and one
    // row each as needed.
    int available = cur->height, needed = 3 + need_status;
    if (opt_equalalways)
        for (Window *w = first_window; w; w = w->next)
            if (w != cur) {
                available += w->height;
                needed++;
            }
    if (available < needed) {
        msg_error(em_not_enough_room);
        return 0;
    }
    if (need_status) {
        cur->height--;
        cur->status_height = 1;
    }
    int new_size = size > 0 ? size : cur->height / 2;
    // The upper limit is applied before the lower one, so the minimum of 1 wins in a very small
    // window. At height 1 the limit gives -1, new_size becomes 1 and cur->height drops to 1 - 2 =
    // -1, which window_equalize below repairs with rows from the other windows.
    if (new_size > cur->height - 2)
        new_size = cur->height - 2;
    if (new_size < 1)
        new_size = 1;
    // Splitting above means linking after cur->prev; when that is null the new window becomes the
    // first.
    Window *nw = window_alloc(opt_splitbelow ? cur : cur->prev);
    if (!nw)
        return 0;
    nw->height = new_size;
    // The extra row is the status line the split adds. Height 20 split with size 5 leaves 14 text
    // rows, 1 status row and 5 new rows.
    cur->height -= new_size + 1;
    if (opt_splitbelow) {
        // The new lower window takes over cur's place at the bottom and so its status setting,
        // which may be 0 if cur was last; cur now has a window below and must have a status line.
        nw->status_height = cur->status_height;
        cur->status_height = 1;
        nw->first_row = cur->first_row + cur->height + 1;
    } else {
        nw->first_row = cur->first_row;
        nw->status_height = 1;
        cur->first_row += new_size + 1;
    }
    copy_window_state(cur, nw);
    mark_for_redraw(cur);
    mark_for_redraw(nw);
    split_top_line(cur, nw);
    // An explicit size is respected even with equalalways, unless cur was left without a row. nw
    // is passed as the window to favour because it is entered next.
    if (cur->height < 1 || (opt_equalalways && size <= 0))
        window_equalize(nw, 0);
    nw->scroll = nw->height / 2 > 0 ? nw->height / 2 : 1;
    cur->scroll = cur->height / 2 > 0 ? cur->height / 2 : 1;
    // Must come before window_enter, which may call window_set_height, and that works out the free
    // rows from the last window's first_row.
    window_positions();
    window_enter(nw, 0);
    if (redraw)
        buffers_hooks.redraw_later(REDRAW_NOT_VALID);
    return 1;
}

// Splits the current window into up to count windows of nearly equal height and returns how many
// there are, the original included. Each needs a text row and a status row, so 9 rows allow at
// most 4.
int window_make_several(int count)
{
    Window *cur = current_window;
    int most = (cur->height + cur->status_height) / 2;
    if (count > most)
        count = most;
    if (count < 1)
        count = 1;
    // The status line of the last window is taken first, so that the shares below are computed
    // from the height that is really left.
    if (!cur->next && !cur->status_height && cur->height > 1 &&
        (opt_laststatus == 2 || (opt_laststatus == 1 && count > 1))) {
        cur->height--;
        cur->status_height = 1;
    }
    // Every split must go above: the new upper window becomes current and holds the rows still to
    // be divided. The user's setting is restored after the loop, also when a split fails.
    int saved_below = opt_splitbelow;
    opt_splitbelow = 0;
    int made = 1;
    for (int k = count - 1; k > 0; k--) {
        int e = current_window->height;
        // The lower window keeps (e - k) / (k + 1) rows. For 3 windows in 20 rows, k = 2 keeps 18
        // / 3 = 6 and passes 13 up; k = 1 then keeps 12 / 2 = 6 and passes 6 up: three windows of
        // 6 rows and two status rows.
        if (!window_split(e - (e - k) / (k + 1) - 1, 0))
            break;
        made++;
    }
    opt_splitbelow = saved_below;
    return made;
}

/* ---- entering and closing ---- */

void window_enter(Window *w, int sync_undo)
{
    // Returning here also keeps previous_window from becoming the current window.
    if (w == current_window)
        return;
    // Undo is synced while current_buffer is still the buffer being left.
    if (sync_undo && current_buffer && w->buffer != current_buffer)
        undo_sync();
    previous_window = current_window;
    current_window = w;
    current_buffer = w->buffer;
    window_title_update();
    // window_set_height works on current_window, so this has to follow the switch.
    if (opt_winheight > 0 && w->height < opt_winheight)
        window_set_height(opt_winheight);
}

// The last window loses or gets its status line as laststatus asks.
static void fix_last_status()
{
    Window *last = last_window;
    int want = last_status_wanted(window_count_all());
    // The status row is exchanged for a text row, so the total stays the same and nothing below
    // moves. Unlike window_laststatus_changed, a last window of one row is passed over without a
    // message.
    if (!want && last->status_height) {
        last->height += last->status_height;
        last->status_height = 0;
        mark_for_redraw(last);
    } else if (want && !last->status_height && last->height > 1) {
        last->height--;
        last->status_height = 1;
        mark_for_redraw(last);
    }
}

// Closes the current window and gives its rows to the one above, or to the one below when it was
// first. Returns 0 and changes nothing when it is the last one left.
int window_close(int unload)
{
    Window *w = current_window;
    if (!first_window->next) {
        msg_error("Cannot close last window");
        return 0;
    }
    if (w->buffer)
        buffer_close(w->buffer, unload, 0);
    Window *recv = w->prev ? w->prev : w->next;
    // The receiver below moves up to where w began; without this rows_used could be too large when
    // window_enter asks for it.
    if (!w->prev)
        recv->first_row = w->first_row;
    // The receiver keeps its own status row and gets all rows of w: 5+1 above a closed 7+0 becomes
    // 12+1, still 13 in all.
    recv->height += w->height + w->status_height;
    current_window = nullptr; // w is freed below; nobody may see it as previous
    window_free(w);
    if (opt_equalalways)
        window_equalize(recv, 0);
    // current_window is null here, so previous_window becomes null as well, and CTRL-W p rings the
    // bell until another window is entered.
    window_enter(recv, 1);
    fix_last_status();
    mark_for_redraw(recv);
    window_positions();
    buffers_hooks.redraw_later(REDRAW_NOT_VALID);
    return 1;
}

void window_only(int redraw)
{
    Window *cur = current_window;
    if (!first_window->next) {
        if (redraw)
            msg_error("Already only one window");
        return;
    }
    // Removes windows from the top until cur is first, then from the bottom until it is last. Each
    // one's text and status rows go to cur, so the total is kept.
    while (first_window != cur || last_window != cur) {
        Window *w = first_window != cur ? first_window : last_window;
        if (w->buffer)
            buffer_close(w->buffer, 0, 0);
        cur->height += w->height + w->status_height;
        window_free(w);
    }
    if (cur->status_height && opt_laststatus != 2) {
        cur->height += cur->status_height;
        cur->status_height = 0;
    }
    cur->first_row = 0;
    mark_for_redraw(cur);
    window_positions();
    if (redraw)
        buffers_hooks.redraw_later(REDRAW_NOT_VALID);
}

/* ---- exchanging and rotating ---- */

static void swap_status(Window *a, Window *b)
{
    int32_t s = a->status_height;
    a->status_height = b->status_height;
    b->status_height = s;
}

// Exchanges the list places of a and b.
static void swap_places(Window *a, Window *b)
{
    // The general way below would fail here: a_prev would be b itself, and b would be linked after
    // itself.
    if (a->prev == b) { // b directly above a
        window_unlink(b);
        window_link_after(a, b);
        return;
    }
    if (b->prev == a) {
        window_unlink(a);
        window_link_after(b, a);
        return;
    }
    Window *a_prev = a->prev;
    window_unlink(a);
    window_link_after(b, a); // a takes b's place ...
    window_unlink(b);
    window_link_after(a_prev, b); // ... and b takes a's
}

// Swaps the current window with window number count, counted from 1, or with the next one (the
// previous one at the bottom) when count is 0. A number past the end or the current window's own
// rings the bell.
void window_exchange(int count)
{
    Window *cur = current_window;
    if (!first_window->next) {
        ring_bell();
        return;
    }
    Window *partner;
    if (count > 0) {
        partner = first_window;
        for (int i = 1; partner && i < count; i++)
            partner = partner->next;
        if (!partner || partner == cur) {
            ring_bell();
            return;
        }
    } else {
        partner = cur->next ? cur->next : cur->prev;
    }
    swap_places(cur, partner);
    // The status row belongs to the place in the list, not to the window: without this the new
    // last window could have a status line and one further up none.
    swap_status(cur, partner);
    window_positions();
    mark_for_redraw(cur);
    mark_for_redraw(partner);
    // The partner now stands in the place cur had, so the active place in the list stays the same.
    window_enter(partner, 1);
    buffers_hooks.redraw_later(REDRAW_CLEAR);
}

// Moves the first window to the bottom (upwards) or the last to the top, count times. The current
// window stays current and travels with the rotation.
void window_rotate(int upwards, int count)
{
    if (!first_window->next) {
        ring_bell();
        return;
    }
    for (int i = 0; i < count; i++) {
        if (upwards) {
            Window *w = first_window;
            window_unlink(w);
            window_link_after(last_window, w);
            // w->prev is the window that was last until now; it gets w's status line and w gets
            // the one of the last place.
            swap_status(w, w->prev);
        } else {
            Window *w = last_window;
            window_unlink(w);
            window_link_after(nullptr, w);
            swap_status(w, last_window);
        }
    }
    window_positions();
    for (Window *w = first_window; w; w = w->next)
        mark_for_redraw(w);
    buffers_hooks.redraw_later(REDRAW_CLEAR);
}

/* ---- sizing ---- */

void window_equalize(Window *keep, int redraw)
{
    int rows = 0, wins = 0;
    for (Window *w = first_window; w; w = w->next) {
        // One row per window is set aside, and only the rest is shared out.
        rows += w->height - 1;
        wins++;
    }
    int extra = 0;
    if (keep && opt_winheight > 0) {
        // extra is how far the kept window will exceed an average share. Heights 10, 5, 5 give
        // rows = 17; with winheight 12 that is 12 - 17 / 3 - 1 = 6. It is 0 when the average
        // already suffices, and keep is then treated like the others.
        extra = rows < opt_winheight - 1 ? rows : opt_winheight - rows / wins - 1;
        if (extra < 0)
            extra = 0;
    }
    int row = 0;
    for (Window *w = first_window; w; w = w->next) {
        int h;
        if (w == keep && extra) {
            int want = opt_winheight - 1;
            h = (want < rows ? want : rows) + 1;
            extra = 0;
        } else {
            // Rounds to the nearest share of what remains, holding back extra until keep has been
            // reached. Heights 10, 5, 5 become 7, 7, 6. In the example with the second window
            // kept, they become (17 + 1 - 6) / 3 + 1 = 5, then 12, then 3, still 20 in all.
            h = (rows + wins / 2 - extra) / wins + 1;
        }
        if (h < 1)
            h = 1;
        if (w->first_row != row || w->height != h)
            mark_for_redraw(w);
        w->first_row = row;
        w->height = h;
        w->scroll = h / 2 > 0 ? h / 2 : 1;
        // The remaining windows divide only what is left, so rounding is made up for and the last
        // one takes the exact rest.
        rows -= h - 1;
        wins--;
        row += h + w->status_height;
    }
    command_row = row;
    if (redraw)
        buffers_hooks.redraw_later(REDRAW_CLEAR);
}

// Takes up to `want` rows from w and the windows after it (forward) or
// before it, each keeping one row; the number taken.
static int take_rows(Window *w, int want, int forward)
{
    int taken = 0;
    for (; w && taken < want; w = forward ? w->next : w->prev) {
        int can = w->height - 1;
        if (can > want - taken)
            can = want - taken;
        if (can > 0) {
            w->height -= can;
            taken += can;
            mark_for_redraw(w);
        }
    }
    return taken;
}

// Sets the height of the current window, clamped to what the screen allows. Growing uses free rows
// above the command line first, then the windows below, then those above; shrinking gives the rows
// to one neighbour.
void window_set_height(int height)
{
    Window *cur = current_window;
    int free_rows = screen_rows - opt_cmdheight - rows_used();
    if (free_rows < 0)
        free_rows = 0;
    int spare = 0;
    for (Window *w = first_window; w; w = w->next)
        spare += w->height - 1;
    // spare includes cur's own rows beyond the first. With heights 10 and 11 and no free rows,
    // most is 1 + 9 + 10 = 20, which leaves the other window one row.
    int most = 1 + spare + free_rows;
    if (height > most)
        height = most;
    if (height < 1)
        height = 1;
    int old_command_row = rows_used();
    int delta = height - cur->height;
    if (delta > 0) {
        int from_free = delta < free_rows ? delta : free_rows;
        int got = from_free;
        got += take_rows(cur->next, delta - got, 1);
        got += take_rows(cur->prev, delta - got, 0);
        cur->height += got;
    } else if (delta < 0) {
        cur->height = height;
        Window *to = cur->next ? cur->next : cur->prev;
        if (to) {
            // delta is negative, so this adds rows.
            to->height -= delta;
            mark_for_redraw(to);
        } // a single window leaves free rows above the command line
    }
    mark_for_redraw(cur);
    cur->scroll = cur->height / 2 > 0 ? cur->height / 2 : 1;
    // The command row may have moved either way, and the rows between its old and new place are
    // blanked.
    int new_command_row = window_positions();
    if (new_command_row > old_command_row)
        blank_rows(old_command_row, new_command_row);
    else
        blank_rows(new_command_row, old_command_row);
    buffers_hooks.redraw_later(REDRAW_NOT_VALID);
}

// Closes windows from the bottom while even one row each does not fit above
// the command line (a screen made very small); rows beyond the screen would
// never be drawn.
static void drop_windows_that_do_not_fit(int limit)
{
    int rows = 0;
    for (Window *w = first_window; w; w = w->next)
        rows += 1 + w->status_height;
    while (first_window->next && rows > limit) {
        Window *w = last_window;
        rows -= 1 + w->status_height;
        // Left before it is freed, so current_window never points to freed memory; window_free
        // then clears previous_window, which this has just set to w.
        if (w == current_window)
            window_enter(w->prev, 1);
        if (w->buffer)
            buffer_close(w->buffer, 0, 0);
        window_free(w);
    }
}

// Fits the layout to a new screen size or command height. The row tables come first because they
// are sized by screen_rows, then windows are dropped, and only then is the difference in rows
// settled.
void window_fit_screen()
{
    window_rows_realloc_all();
    int limit = screen_rows - opt_cmdheight;
    if (limit < 1)
        limit = 1;
    drop_windows_that_do_not_fit(limit);
    // Dropping windows may have made another one the last, or left a single one, so its status
    // line is settled before the rows are compared.
    fix_last_status();
    int diff = limit - rows_used();
    // Surplus rows all go to the bottom window; a shortage is taken from the bottom upwards, each
    // window keeping one row.
    if (diff > 0)
        last_window->height += diff;
    else if (diff < 0)
        take_rows(last_window, -diff, 0);
    if (last_window->height < 1) { // one window with a status line on a tiny screen
        last_window->height = 1;
        last_window->status_height = 0;
    }
    for (Window *w = first_window; w; w = w->next) {
        mark_for_redraw(w);
        w->scroll = w->height / 2 > 0 ? w->height / 2 : 1;
    }
    window_positions();
}

// Lets the last window absorb the whole change of opt_cmdheight. If it cannot, the option is
// lowered to what fits.
void window_cmdheight_changed()
{
    int old_command_row = rows_used();
    Window *last = last_window;
    last->height += screen_rows - opt_cmdheight - old_command_row;
    int no_room = last->height < 1;
    if (no_room) {
        // On 24 rows with 23 in use, a last height of 3 and cmdheight set to 5, the height becomes
        // 3 + 24 - 5 - 23 = -1. The option drops by 2 to 3 and the window gets 1 row: 21 + 3 = 24.
        opt_cmdheight -= 1 - last->height;
        if (opt_cmdheight < 1)
            opt_cmdheight = 1;
        last->height = 1;
    }
    mark_for_redraw(last);
    int new_command_row = window_positions();
    blank_rows(new_command_row, screen_rows);
    cmdline_needs_redraw = 1;
    if (no_room) // after the blanking, which would wipe it out
        msg_error(em_not_enough_room);
}

// Trades one row of the last window between text and status line. A window of one row cannot give
// it up, so it stays as it is and the message is shown.
void window_laststatus_changed()
{
    Window *last = last_window;
    int want = last_status_wanted(window_count_all());
    if (!want && last->status_height) {
        last->height += last->status_height;
        last->status_height = 0;
    } else if (want && !last->status_height) {
        if (last->height <= 1) {
            msg_error(em_not_enough_room);
            return;
        }
        last->height--;
        last->status_height = 1;
    } else {
        return;
    }
    mark_for_redraw(last);
    window_positions();
}

/* ---- CTRL-W commands ---- */

static void go_down(int count, int n)
{
    (void)count;
    Window *w = current_window;
    // A count larger than the windows below stops at the last one without a bell.
    while (n-- > 0 && w->next)
        w = w->next;
    window_enter(w, 1);
}

static void go_up(int count, int n)
{
    (void)count;
    Window *w = current_window;
    while (n-- > 0 && w->prev)
        w = w->prev;
    window_enter(w, 1);
}

// With a count goes to that window, counted from 1 and stopping at the last one; without a count
// goes to the next and wraps from the last to the first.
static void go_numbered_or_next(int count, int n)
{
    (void)n;
    if (!first_window->next) {
        ring_bell();
        return;
    }
    Window *w;
    if (count > 0) {
        w = first_window;
        while (--count > 0 && w->next)
            w = w->next;
    } else {
        w = current_window->next ? current_window->next : first_window;
    }
    window_enter(w, 1);
}

static void go_previous(int count, int n)
{
    (void)count, (void)n;
    if (!previous_window || previous_window == current_window) {
        ring_bell();
        return;
    }
    window_enter(previous_window, 1);
}

static void cmd_split(int count, int n)
{
    (void)n;
    window_split(count, 1);
}

static void cmd_new(int count, int n)
{
    (void)n;
    // For a count of 3 the pieces form ":3new"; without one, ":new".
    buffers_hooks.stuff_char(':');
    if (count > 0)
        buffers_hooks.stuff_number(count);
    buffers_hooks.stuff_text("new\n");
}

// These three stuff an Ex command line and do not call window_only or window_close themselves.
static void cmd_only(int, int) { buffers_hooks.stuff_text(":only\n"); }
static void cmd_quit(int, int) { buffers_hooks.stuff_text(":quit\n"); }
static void cmd_close(int, int) { buffers_hooks.stuff_text(":close\n"); }
static void cmd_rotate_down(int, int n) { window_rotate(0, n); }
static void cmd_rotate_up(int, int n) { window_rotate(1, n); }
static void cmd_exchange(int count, int) { window_exchange(count); }
static void cmd_equalize(int, int) { window_equalize(nullptr, 1); }
// Without a count, 9999 asks for more than a screen has, and window_set_height cuts it down to the
// largest possible height.
static void cmd_height(int count, int) { window_set_height(count > 0 ? count : 9999); }
static void cmd_grow(int, int n) { window_set_height(current_window->height + n); }
static void cmd_shrink(int, int n) { window_set_height(current_window->height - n); }

static void cmd_split_file(int, int)
{
    char *name = file_name_at_cursor();
    if (!name) {
        ring_bell();
        return;
    }
    buffers_hooks.stuff_text(":split ");
    buffers_hooks.stuff_text(name);
    buffers_hooks.stuff_text("\n");
    // The name is owned here and freed at once, so the hooks must not keep the pointer.
    std::free(name);
}

static void cmd_split_tag(int, int)
{
    // Set before CTRL-] is stuffed, so that the flag is already there when the key is handled.
    tag_split_window = 1;
    buffers_hooks.stuff_char(CTRL(']'));
}

struct WindowCommand {
    int key;
    // count is the number as typed, 0 for none; n is the same number with 1 in place of none.
    void (*run)(int count, int n);
    int keeps_visual; // the height commands leave Visual mode alone
};


static const WindowCommand window_commands[] = {
    {'j', go_down, 0},          {CTRL('J'), go_down, 0},   {KEY_DOWN, go_down, 0},
    {'k', go_up, 0},            {CTRL('K'), go_up, 0},     {KEY_UP, go_up, 0},
    {'w', go_numbered_or_next, 0}, {CTRL('W'), go_numbered_or_next, 0},
    {'p', go_previous, 0},      {CTRL('P'), go_previous, 0},
    {'s', cmd_split, 0},        {'S', cmd_split, 0},       {CTRL('S'), cmd_split, 0},
    {'n', cmd_new, 0},          {CTRL('N'), cmd_new, 0},
    {'o', cmd_only, 0},         {CTRL('O'), cmd_only, 0},
    {'q', cmd_quit, 0},         {CTRL('Q'), cmd_quit, 0},
    {'c', cmd_close, 0},        {CTRL('C'), cmd_close, 0},
    {'r', cmd_rotate_down, 0},  {CTRL('R'), cmd_rotate_down, 0},
    {'R', cmd_rotate_up, 0},
    {'x', cmd_exchange, 0},     {CTRL('X'), cmd_exchange, 0},
    {'=', cmd_equalize, 0},
    {'_', cmd_height, 1},       {CTRL('_'), cmd_height, 1},
    {'+', cmd_grow, 1},         {'-', cmd_shrink, 1},
    {'f', cmd_split_file, 0},   {CTRL('F'), cmd_split_file, 0},
    {']', cmd_split_tag, 0},    {CTRL(']'), cmd_split_tag, 0},
};

void window_command(int key, int count)
{
    int n = count > 0 ? count : 1;
    for (const WindowCommand &c : window_commands) {
        if (c.key != key)
            continue;
        // Visual mode is ended before the command runs, because the command may switch to another
        // window or buffer where the start position would mean nothing.
        if (!c.keeps_visual && visual_start.line != 0) {
            visual_start.line = 0;
            buffers_hooks.redraw_later(REDRAW_NOT_VALID);
        }
        c.run(count, n);
        return;
    }
    ring_bell();
}
