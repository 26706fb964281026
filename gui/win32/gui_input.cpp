// The window's keyboard, mouse, wheel, dropped files and clipboard commands.
//
// Keys become the bytes the builtin terminal delivers and go into the input
// queue; the rules themselves (repeat throttle, character rules, paste text,
// selection text) are portable (gui/gui_keys.h). The mouse moves the cursor,
// drags Visual areas, resizes windows by their status lines and, with Alt,
// marks a rectangle of screen cells (bit 7 of their attribute bytes).
//
// Invariants:
//   1. Every handler runs inside a pump while the editor waits; one that
//      moves the cursor or runs a command first checks editor_state.
//   2. Dropped and chosen names reach the argument list as an argument
//      vector, never as command text.
//   3. Pasted text is cleaned (gui_paste_text) before it is queued, so it can
//      never form a special key with the byte after it.
#include "gui/win32/gui_int.h"

#include <windows.h>
#include <shellapi.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffers/buflist.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "efs/efs.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "gui/gui_keys.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/insert.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "efs/expand.h"
#include "platform/ime.h"
#include "storage/memline.h"

// Window messages come in here and leave as bytes in input_queue, as direct cursor and window
// changes, or as clipboard and shell calls. Keys pass through gui_key_state, which key-down,
// key-up and character handling share. A left press picks one of three modes, cell selection,
// status line resize or Visual drag, and leaves its state in the statics below; mouse_move carries
// the mode on and left_up ends it. The two timers serve only the drag and the triple click. A
// paste also changes buffer options, which gui_paste_read_step puts back once the queue reports
// the end of the pasted bytes.
GuiKeyState gui_key_state = {0, 0, 0, 3, 0};
int pointer_visible = 1;
// Set while cells carry the mark bit. Yank and paste look at it first, so marked cells take
// precedence over a Visual area.
int selection_active;
// Set by an Alt double click; the next Alt press marks the row's span if it comes before
// TIMER_TRIPLE fires.
int triple_click_armed;
// Non-null exactly while a text drag holds TIMER_DRAG; gui_drag_end stops the timer, lets go of
// the mouse and clears it.
Window *drag_window;
int wheel_lines = 3;
unsigned wheel_message;

static int selection_anchor_row, selection_anchor_col;
static int selection_button;         // the left button is held for the selection
// Buffer position of the press. With Shift its column is WANTED_COL_END, which makes the Visual
// area take whole lines.
static Position drag_anchor;
// Positive rows scroll up and negative rows scroll down; mouse_move sets these values and
// gui_drag_timer acts on them at each tick.
static int drag_block, drag_scroll_rows, drag_scroll_cols;
static Window *resize_window;
static int resize_row;
static int last_x = -1, last_y = -1;

// Options saved while a pasted block is fed.
static struct {
    // Stays set from the first paste_begin until the feed has ended, so a second paste in between
    // cannot overwrite the saved values.
    int saved;
    // The buffer may be gone by the time the feed ends, so this pointer is compared with the
    // buffer list before it is used.
    Buffer *buffer;
    int autoindent, expandtab, textwidth, updatecount;
    int feed_count;
} paste_saved;

enum { TIMER_DRAG = 3, TIMER_TRIPLE = 4 };

static int in_normal()
{
    // This tests one bit, not the whole value, so every state with bit 0 set counts as Normal.
    return (editor_state & 0x01) != 0;
}

static int in_insert()
{
    return (editor_state & 0x04) != 0;
}

static void queue(const void *p, int n)
{
    iq_put(&input_queue, (const uint8_t *)p, n);   // dropped when memory is short
}

static void queue_text(const std::string &s)
{
    queue(s.data(), (int)s.size());
}

/* ---- the pointer ---- */

static void pointer_show(int show)
{
    // ShowCursor keeps a counter rather than a flag. Calling it only on a real change keeps that
    // counter in step, so a single call is enough to show or hide the pointer.
    if (show == pointer_visible)
        return;
    pointer_visible = show;
    ShowCursor(show ? TRUE : FALSE);
}

void gui_pointer_show()
{
    pointer_show(1);
}

/* ---- Visual mode ---- */

void gui_end_visual()
{
    if (visual_start.line != 0) {
        visual_start.line = 0;
        visual_block = 0;
        screen_redraw_later(REDRAW_NOT_VALID);
    }
    gui_update_now();
}

/* ---- screen selection ---- */

static void invalidate_rows(int from, int to)
{
    // The right and bottom edges of a RECT are exclusive, hence to + 1. With cells 16 pixels high,
    // rows 2 to 3 cover y from 32 up to, but not including, 64.
    RECT r = {0, from * cell_height, screen_columns * cell_width, (to + 1) * cell_height};
    InvalidateRect(main_window, &r, FALSE);
}

static void selection_unmark()
{
    if (!screen_image_rows)
        return;
    for (int r = 0; r < screen_rows; r++) {
        // An image row holds screen_columns text bytes followed by the same number of attribute
        // bytes, so the attribute of column c lies at screen_columns + c.
        unsigned char *attrs = screen_image_rows[r] + screen_columns;
        for (int c = 0; c < screen_columns; c++)
            attrs[c] &= 0x7F;
    }
    invalidate_rows(0, screen_rows - 1);
}

void gui_selection_clear()
{
    // Returning early here spares a repaint of the whole screen on each click or key when nothing
    // is marked.
    if (!selection_active)
        return;
    selection_active = 0;
    selection_button = 0;
    selection_unmark();
}

// Marks the rectangle between the anchor and (row, col).
static void selection_mark(int row, int col)
{
    if (!screen_image_rows)
        return;
    // The old rectangle goes first, because the new one may be smaller. Only setting bits would
    // leave cells marked that the pointer has already left.
    selection_unmark();
    int r0 = selection_anchor_row < row ? selection_anchor_row : row;
    int r1 = selection_anchor_row < row ? row : selection_anchor_row;
    for (int r = r0; r <= r1; r++) {
        // Both ends start afresh for each row, since gui_cells_whole gets them by address and may
        // shift them to suit that row's characters.
        int from = selection_anchor_col, to = col;
        gui_cells_whole(screen_image_rows[r], screen_columns, &from, &to);
        unsigned char *attrs = screen_image_rows[r] + screen_columns;
        for (int c = from; c <= to; c++)
            attrs[c] |= 0x80;
    }
    selection_active = 1;
    invalidate_rows(r0, r1);
}

static void mark_cells(int row, int from, int to)
{
    // The caller must have checked that screen_image_rows is not null and that row is on the
    // screen; the row is used here without a test.
    selection_unmark();
    unsigned char *attrs = screen_image_rows[row] + screen_columns;
    for (int c = from; c <= to; c++)
        attrs[c] |= 0x80;
    selection_active = 1;
    invalidate_rows(row, row);
}

static std::string selection_text(const char *eol)
{
    if (!screen_image_rows)
        return "";
    return gui_selection_text(screen_image_rows, screen_rows, screen_columns, eol);
}

// Internal text to the clipboard as Unicode.
static void clipboard_put_text(const std::string &text)
{
    int len = 0;
    // The converted text can contain zero bytes, so its length comes back in len and is used
    // instead of strlen. The result is owned here and must be freed.
    char *wide = kanji_from_internal(text.c_str(), platform_clipboard_letter(), &len);
    if (!wide)
        return;
    platform_clipboard_set(std::string(wide, (size_t)len));
    std::free(wide);
}

// The clipboard's text in the internal code; 0 when there is none.
static int clipboard_get_text(std::string *text)
{
    std::string raw;
    if (!platform_clipboard_get(&raw))
        return 0;
    // The string is first sized for the largest possible result, because the conversion writes
    // straight into it; afterwards it is cut to the n bytes really produced.
    text->resize((size_t)kanji_dst_size((int)raw.size()));
    int n = kanji_to_internal(raw.data(), (int)raw.size(), &(*text)[0], (int)text->size(),
                              nullptr, platform_clipboard_letter());
    if (n < 0)
        return 0;
    text->resize((size_t)n);
    return 1;
}

static void selection_copy()
{
    clipboard_put_text(selection_text("\r\n"));
}

/* ---- paste feeding ---- */

static void paste_begin(int length)
{
    Buffer *b = current_buffer;
    if (!b)
        return;
    // Only the first of several overlapping pastes saves the options. A second one would find the
    // zeros set below and would later restore those as the user's settings.
    if (!paste_saved.saved) {
        paste_saved.saved = 1;
        paste_saved.buffer = b;
        paste_saved.autoindent = b->autoindent;
        paste_saved.expandtab = b->expandtab;
        paste_saved.textwidth = b->textwidth;
        paste_saved.updatecount = opt_updatecount;
    }
    // With these at zero the pasted lines go in as they are: no added indent, no tabs turned into
    // spaces, no line breaks at the text width.
    b->autoindent = b->expandtab = b->textwidth = 0;
    // The update count is raised to the size of the paste, so the pasted characters alone do not
    // keep setting off swap file updates.
    opt_updatecount = length;
}

void gui_paste_read_step()
{
    // paste_end has three meanings: above 0 it is the queue index where the pasted bytes end, -1
    // says that they have all been read, and 0 says that no paste is under way.
    if (input_queue.paste_end == -1) {
        if (paste_saved.saved) {
            Buffer *b = paste_saved.buffer;
            // The options are written back only if the buffer is still in the list; it may have
            // been deleted during the feed. The global opt_updatecount is restored in either case.
            for (Buffer *x = first_buffer; x; x = x->next)
                if (x == b) {
                    b->autoindent = paste_saved.autoindent;
                    b->expandtab = paste_saved.expandtab;
                    b->textwidth = paste_saved.textwidth;
                }
            opt_updatecount = paste_saved.updatecount;
            paste_saved.saved = 0;
        }
        input_queue.paste_end = 0;
        paste_saved.feed_count = 0;
    } else if (input_queue.paste_end > 0 && input_queue.read_index + 32 < input_queue.paste_end
               && gui_key_state.overflow_limit < 7) {
        // While more than 32 pasted bytes remain, the screen is drawn on one step in 41 only:
        // feed_count 0, 41, 82 and so on. Near the end this branch is no longer entered.
        redraw_blocked = paste_saved.feed_count % 41 == 0 ? 0 : 1;
        paste_saved.feed_count++;
    }
}

// Queues pasted text (internal code) and marks its end.
static void paste_queue(const std::string &text, int prefix)
{
    std::string s = gui_paste_text(text.data(), text.size(), prefix);
    if (s.empty())
        return;
    // If the queue cannot take the text, nothing else has changed yet: no end mark is set and the
    // buffer options are untouched.
    if (!iq_put(&input_queue, (const uint8_t *)s.data(), (int)s.size()))
        return;
    // The write index just after the put is the end of the pasted bytes. Anything queued later
    // lies beyond it and does not count as pasted.
    input_queue.paste_end = input_queue.write_index;
    paste_begin((int)s.size());
}

/* ---- clipboard commands ---- */

void gui_cmd_yank(int delete_too)
{
    // Marked cells are screen contents and cannot be deleted. With delete_too the marks are simply
    // removed and nothing is copied.
    if (selection_active) {
        if (!delete_too)
            selection_copy();
        gui_selection_clear();
        return;
    }
    if (visual_start.line != 0 && in_normal()) {
        // The Visual area goes through the operator into the register '@',
        // which puts it on the clipboard (clipboard_store).
        queue(delete_too ? "\"@d" : "\"@y", 3);
        return;
    }
    if (!delete_too)
        clipboard_store();
}

void gui_cmd_paste()
{
    if (selection_active) {
        // The text must be fetched before the clear, because the mark bits that pick out the cells
        // are lost with it. Lines end in a plain line feed here, as this text goes to the input
        // queue and not to the clipboard.
        std::string text = selection_text("\n");
        gui_selection_clear();
        paste_queue(text, 0);
        return;
    }
    std::string text;
    if (!clipboard_get_text(&text) || text.empty())
        return;
    PasteFacts f{};
    f.normal = in_normal();
    f.insert = in_insert();
    // Replace is compared as a whole value, unlike the two bit tests above it.
    f.replace = editor_state == STATE_REPLACE;
    f.visual = visual_start.line != 0;
    f.insert_resumes = insert_restart_command != 0;
    f.length = text.size();
    int prefix = 0;
    switch (gui_paste_way(&f, &prefix)) {
    case PASTE_PUT_AFTER:
    case PASTE_PUT_BEFORE:
        // The put reads the register '@', the clipboard register; the name is reset straight
        // afterwards so that the next command does not use it too.
        register_name = '@';
        reg_put(f.insert_resumes ? -1 : 1, 1, 0);
        register_name = 0;
        if (current_buffer && current_window) {
            // The cursor goes to the end of the text just put, and is then clamped so that the
            // redraw below sees a valid column.
            current_window->cursor = current_buffer->change_end;
            cursor_clamp();
        }
        gui_update_now();
        // Left past the end of the line only now: insert mode resumes there.
        if (f.insert_resumes && current_window)
            current_window->cursor.col = gui_paste_resume_col(
                ml_get_line(current_window->cursor.line), current_window->cursor.col);
        return;
    case PASTE_QUEUE_GV:
        queue("\x0Fg" "V", 3);    // CTRL-O gV: the large paste through the register
        return;
    case PASTE_QUEUE:
        paste_queue(text, prefix);
        return;
    }
}

// Opens text with the shell's default action in the current directory.
static void shell_open(const char *text)
{
    HINSTANCE h = ShellExecuteA(main_window, nullptr, text, nullptr, ".", SW_SHOWNORMAL);
    // A failure for want of an association is tried once more with the full path, but only if that
    // differs from the text; otherwise the same call would fail in the same way.
    if ((INT_PTR)h == SE_ERR_NOASSOC) {
        char full[MAX_PATH];
        if (efs_fullpath(full, text, sizeof full) && std::strcmp(full, text) != 0)
            ShellExecuteA(main_window, nullptr, full, nullptr, ".", SW_SHOWNORMAL);
    }
}

void gui_cmd_run()
{
    // Only a Visual area that starts and ends on the same line is run; anything longer is ignored.
    if (visual_start.line == 0 || !current_window || visual_start.line != current_window->cursor.line)
        return;
    const char *line = ml_get_line(current_window->cursor.line);
    std::string text;
    if (visual_start.col == WANTED_COL_END) {
        text = line;
    } else {
        int a = visual_start.col, b = current_window->cursor.col;
        if (a > b)
            std::swap(a, b);
        int len = (int)std::strlen(line);
        if (a >= len)
            return;
        // The end becomes exclusive and takes in the whole character under the cursor, be it one
        // byte or two. For "ab dir" with a = 3 and b = 5, b becomes 6 and the three bytes "dir"
        // are taken.
        b += b < len ? mb_char_len(line + b) : 1;
        text.assign(line + a, (size_t)((b > len ? len : b) - a));
    }
    // 259 bytes and a terminator just fill the MAX_PATH buffer used in shell_open.
    if (text.empty() || text.size() > 259)
        return;
    shell_open(text.c_str());
}

/* ---- keyboard ---- */

static RepeatContext repeat_context()
{
    RepeatContext c{};
    Window *w = current_window;
    c.normal = in_normal();
    c.scrolljump = opt_scrolljump;
    if (w) {
        c.cursor_on_edge = w->cursor_row <= 0 || w->cursor_row >= w->height - 1;
        c.window_rows = w->height;
        // The scroll amount passed to the repeat rules is at least 1, even when the window has
        // none set.
        c.scroll = w->scroll > 0 ? w->scroll : 1;
        c.wraps = w->wrap;
    }
    c.key_waiting = ta_length() > 0;
    c.read_index = input_queue.read_index;
    c.queued = iq_count(&input_queue);
    c.whichwrap = opt_whichwrap;
    return c;
}

void gui_input_focus_lost()
{
    // The key-up messages go to whichever window has the focus next. Without this reset, Shift or
    // Ctrl would still count as held when the focus returns.
    gui_key_state.shift_down = gui_key_state.ctrl_down = gui_key_state.repeat_count = 0;
}

void gui_input_key_down(WPARAM vk, LPARAM lp)
{
    RepeatContext c = repeat_context();
    uint8_t out[2];
    int copies = 0, brk = 0;
    // Bit 30 of lp is set when the key was already down, which marks the message as an automatic
    // repeat. The rules answer with the bytes in out, the number of copies to queue and the break
    // flag.
    int n = gui_key_down(&gui_key_state, &c, (int)vk, (lp & (1 << 30)) != 0,
                         GetKeyState(VK_CONTROL) < 0, out, &copies, &brk);
    if (brk)
        break_requested = 1;
    for (int i = 0; i < copies && n > 0; i++)
        queue(out, n);
}

void gui_input_key_up(WPARAM vk)
{
    gui_key_up(&gui_key_state, &input_queue, (int)vk);
}

void gui_input_char(WPARAM wc)
{
    uint8_t ch[4];
    int len;
    if (wc < 0x80) {
        ch[0] = (uint8_t)wc;
        len = 1;
    } else {
        wchar_t w = (wchar_t)wc;
        BOOL lost = FALSE;
        // Best-fit replacements are turned off, so a character without an exact form sets lost
        // instead of arriving as a similar looking one.
        len = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &w, 1, (char *)ch, sizeof ch,
                                  nullptr, &lost);
        if (len <= 0 || len > 2 || lost)
            return;              // no Shift JIS form: dropped
    }
    CharContext c{};
    c.normal = in_normal();
    c.insert = in_insert();
    c.selection_active = selection_active;
    c.pointer_visible = pointer_visible;
    c.erase_mouse = gui_settings.mouse;
    // These keys count only outside Normal mode, in a buffer with fepctrl set, and when opt_fepkey
    // contains '['. The null test on opt_fepkey must come before strchr.
    c.ime_keys = !in_normal() && current_buffer && current_buffer->fepctrl && opt_fepkey
              && std::strchr(opt_fepkey, '[');
    int q = iq_count(&input_queue);
    // The byte before write_index is the last one queued; -1 stands for an empty queue, which no
    // byte value can equal.
    c.last_queued = q > 0 ? input_queue.bytes[input_queue.write_index - 1] : -1;
    c.repeat = repeat_context();
    static CharResult r;
    gui_char_rules(&gui_key_state, &c, ch, len, &r);
    // Copying comes before clearing, since selection_text finds its cells by the marks that the
    // clear removes.
    if (r.actions & GC_COPY_SELECTION)
        selection_copy();
    if (r.actions & GC_CLEAR_SELECTION)
        gui_selection_clear();
    if (r.actions & GC_CLEAR_BREAK)
        break_requested = 0;
    if (r.actions & GC_HIDE_POINTER)
        pointer_show(0);
    if (r.actions & GC_SHOW_POINTER)
        pointer_show(1);
    if (r.actions & GC_TOGGLE_IME)
        ime_toggle();
    if (r.count > 0)
        queue(r.bytes, r.count);
}

/* ---- point to cell to buffer position ---- */

// The window whose text rows hold row (*status = 1 when row is its status line).
static Window *window_at_row(int row, int *status)
{
    *status = 0;
    for (Window *w = first_window; w; w = w->next) {
        if (row >= w->first_row && row < w->first_row + w->height)
            return w;
        // The status line is the row right below the text rows: a window with first_row 5 and
        // height 10 has text on rows 5 to 14 and its status line on row 15.
        if (w->status_height && row == w->first_row + w->height) {
            *status = 1;
            return w;
        }
    }
    return nullptr;
}

// The buffer position under a cell of window w; 0 below its last line.
static int cell_position(Window *w, int row, int col, Position *pos)
{
    // The walk adds up the screen rows of each displayed line until it reaches row r. With sizes
    // 1, 3, 1 and r = 2, the first line ends at 1, the second at 4, so the second line is hit at
    // offset 1.
    int r = row - w->first_row, acc = 0, offset = -1;
    LineNumber line = 0;
    for (int i = 0; i < w->rows_valid; i++) {
        int size = w->row_sizes[i] ? w->row_sizes[i] : 1;
        if (r < acc + size) {
            line = w->row_lines[i];
            offset = r - acc;
            break;
        }
        acc += size;
    }
    if (line < 1 || !w->buffer || line > w->buffer->line_count)
        return 0;
    // On a wrapped line each earlier screen row adds a full width. With 80 columns, offset 1 and
    // col 5 give 85; line numbers take the first 8 cells, which leaves 77.
    int vcol = w->wrap ? offset * screen_columns + col : col + w->left_column;
    if (w->number)
        vcol -= 8;
    if (vcol < 0)
        vcol = 0;
    // ml_get_line gets no buffer argument and reads from current_buffer, so w's buffer is put in
    // its place for the lookup and the old one restored before returning.
    Buffer *keep = current_buffer;
    current_buffer = w->buffer;
    const char *text = ml_get_line(line);
    int c = 0;
    while (text[c]) {
        int next = c + mb_char_len(text + c);
        // The walk goes by whole characters and stops on the last one, so a click beyond the end
        // of the text gives the last character, and an empty line gives column 0.
        if (!text[next] || motion_vcol(text, next) > vcol)
            break;
        c = next;
    }
    current_buffer = keep;
    pos->line = line;
    pos->col = c;
    return 1;
}

// The casts to short keep the sign. While the mouse is captured, coordinates left of or above the
// client area are negative.
static void client_point(LPARAM lp, int *x, int *y)
{
    *x = (short)LOWORD(lp);
    *y = (short)HIWORD(lp);
}

static void move_cursor_to(Window *w, const Position &p)
{
    // The window is entered first, because the cursor assignment below goes to whatever
    // current_window is by then.
    if (w != current_window)
        window_enter(w, 1);
    current_window->cursor = p;
    current_window->wanted_col_stale = 1;
    cursor_clamp();
}

void gui_drag_end()
{
    if (drag_window) {
        drag_window = nullptr;
        KillTimer(main_window, TIMER_DRAG);
        ReleaseCapture();
    }
    resize_window = nullptr;
}

/* ---- mouse ---- */

static void left_down(WPARAM wp, LPARAM lp)
{
    int x, y, row, col, status;
    client_point(lp, &x, &y);
    gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
    if (GetKeyState(VK_MENU) < 0) {
        // This is the third press of an Alt triple click. The flag is used up at once, so one more
        // press starts an ordinary selection.
        if (triple_click_armed && screen_image_rows) {
            triple_click_armed = 0;
            int from, to;
            gui_row_span(screen_image_rows[row], screen_columns, &from, &to);
            if (from >= 0)
                mark_cells(row, from, to);
            return;
        }
        // The press only records the anchor. No cell is marked until mouse_move sees movement with
        // the button held, so a plain Alt click just clears the old selection.
        gui_selection_clear();
        selection_anchor_row = row;
        selection_anchor_col = col;
        selection_button = 1;
        SetCapture(main_window);
        return;
    }
    gui_selection_clear();
    Window *w = window_at_row(row, &status);
    if (!w)
        return;
    if (status) {
        // A status line can be dragged in Normal mode only, and its window is entered first
        // because mouse_move resizes the current window alone.
        if (in_normal()) {
            if (w != current_window)
                window_enter(w, 1);
            screen_redraw_later(REDRAW_CLEAR);
            gui_update_now();
            resize_window = w;
            resize_row = row;
            SetCapture(main_window);
        }
        return;
    }
    if (visual_start.line != 0)
        gui_end_visual();
    Position p;
    if (!cell_position(w, row, col, &p))
        return;
    if (in_normal()) {
        move_cursor_to(w, p);
        gui_update_now();
        // The timer keeps the drag scrolling while the pointer rests outside the window and no
        // mouse messages arrive.
        SetTimer(main_window, TIMER_DRAG, 60, nullptr);
        SetCapture(main_window);
        drag_window = w;
        drag_anchor = p;
        int shift = (wp & MK_SHIFT) != 0, ctrl = (wp & MK_CONTROL) != 0;
        if (shift)
            drag_anchor.col = WANTED_COL_END;
        // Shift wins over Ctrl: with both held the area is made of whole lines, not a block.
        drag_block = ctrl && !shift;
        drag_scroll_rows = drag_scroll_cols = 0;
    } else if (in_insert() && w == current_window) {
        // Inserting: the typing so far ends as with a cursor key, and the
        // insert goes on at the clicked cell.
        insert_cursor_moved();
        move_cursor_to(w, p);
        gui_update_now();
        if (current_buffer->fepctrl && ime_is_open())
            ime_place_window(main_window);
    }
}

static void mouse_move(WPARAM wp, LPARAM lp)
{
    int x, y;
    client_point(lp, &x, &y);
    // Windows also sends move messages when the pointer has not moved. Without this test they
    // would bring back the pointer that typing has just hidden.
    if (x == last_x && y == last_y)
        return;
    last_x = x;
    last_y = y;
    pointer_show(1);
    drag_scroll_rows = drag_scroll_cols = 0;
    if (selection_button && (wp & MK_LBUTTON)) {
        int row, col;
        gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
        selection_mark(row, col);
        return;
    }
    if (resize_window && (wp & MK_LBUTTON)) {
        int row, col;
        gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
        if (row != resize_row && resize_window == current_window) {
            // The pointer's row becomes the status line, so the height is its distance from the
            // first text row: first_row 5 and row 15 give 10 lines. The height is kept at 1 or
            // more.
            int h = row - resize_window->first_row;
            window_set_height(h < 1 ? 1 : h);
            resize_row = row;
            gui_update_now();
        }
        return;
    }
    if (!drag_window)
        return;
    RECT client;
    GetClientRect(main_window, &client);
    // Speed depends on the distance. With cells 16 pixels high, y = -100 is 6 rows away and gives
    // 5 lines a tick, while y = -40 is 2 rows away and gives 1.
    if (y < 0)
        drag_scroll_rows = -y / cell_height > 5 ? 5 : 1;
    else if (y >= client.bottom)
        drag_scroll_rows = (y - client.bottom) / cell_height > 5 ? -5 : -1;
    if (x < 0) {
        drag_scroll_cols = -1;
        x = 1;
    } else if (x >= client.right) {
        drag_scroll_cols = 1;
        x = client.right - 1;
    }
    int row, col, status;
    gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
    Window *w = window_at_row(row, &status);
    if (w != drag_window || status || drag_window != current_window) {
        // The pointer is outside the dragged window but still on the screen: above its first row
        // the text scrolls up, elsewhere down.
        if (drag_window == current_window && drag_scroll_rows == 0)
            drag_scroll_rows = row < drag_window->first_row ? 1 : -1;
        return;
    }
    Position p;
    int on_line = cell_position(w, row, col, &p);
    // As long as the pointer stays on the pressed character no Visual area starts, so a slightly
    // shaky click remains a click.
    if (on_line && p.line == drag_anchor.line && p.col == drag_anchor.col)
        return;
    if (!in_normal())
        return;
    if (visual_start.line == 0) {
        // The area opens with both ends at the anchor and is drawn once before the cursor moves
        // on. The WANTED_COL_END mark is no usable cursor column, so the cursor takes column 0
        // instead.
        visual_start = drag_anchor;
        visual_block = drag_block;
        current_window->cursor = drag_anchor;
        if (drag_anchor.col == WANTED_COL_END)
            current_window->cursor.col = 0;
        gui_update_now();
    }
    if (on_line) {
        current_window->cursor = p;
        current_window->wanted_col_stale = 1;
        cursor_clamp();
        gui_update_now();
    }
    drag_scroll_rows = 0;
}

void gui_drag_timer()
{
    // A tick does nothing until the drag has really opened a Visual area, and it stops acting if
    // Normal mode is left meanwhile.
    if (!drag_window || visual_start.line == 0 || !in_normal())
        return;
    Window *w = current_window;
    if (drag_scroll_rows > 0)
        cursor_up(drag_scroll_rows);
    else if (drag_scroll_rows < 0)
        cursor_down(-drag_scroll_rows);
    else if (drag_scroll_cols < 0 && w->left_column > 0)
        cursor_one_left();
    else if (drag_scroll_cols > 0 && !w->wrap) {
        // Without a sidescroll value the cursor moves half a screen per tick, for example 40
        // characters on 80 columns.
        int n = opt_sidescroll > 0 ? opt_sidescroll : screen_columns / 2;
        for (int i = 0; i < n; i++)
            cursor_one_right();
    } else {
        return;
    }
    gui_update_now();
}

void gui_triple_timer()
{
    KillTimer(main_window, TIMER_TRIPLE);
    triple_click_armed = 0;
}

static void left_up(LPARAM lp)
{
    // Only the button flag drops here. The marks and selection_active stay, so the selection can
    // still be copied or pasted after the release.
    if (selection_button) {
        selection_button = 0;
        ReleaseCapture();
        return;
    }
    if (drag_window && visual_start.line != 0 && in_normal()) {
        int x, y, row, col, status;
        client_point(lp, &x, &y);
        gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
        Window *w = window_at_row(row, &status);
        Position p;
        if (w == drag_window && !status && cell_position(w, row, col, &p)
            && (p.line != drag_anchor.line || p.col != drag_anchor.col) && w == current_window) {
            current_window->cursor = p;
            cursor_clamp();
            screen_redraw_later(REDRAW_VALID);
            gui_update_now();
        }
    }
    // gui_drag_end releases the capture only for a text drag, so the one taken for a resize is
    // released here, before resize_window is cleared.
    if (resize_window)
        ReleaseCapture();
    gui_drag_end();
}

// Gives gui_word_span a class per cell: 0 for blanks, 1 for punctuation, 2 for word characters,
// and 10 plus the kind for two-byte characters, which keeps them apart from the single-byte
// classes. left must exceed 1 before p[1] is read.
static int word_class_cell(const uint8_t *p, int left)
{
    if (mb_is_lead(*p) && left > 1)
        return 10 + mb_word_class(p[0], p[1]);
    if (*p == ' ' || *p == '\t' || *p == 0)
        return 0;
    return is_word_char(*p) ? 2 : 1;
}

static void double_click(WPARAM wp, LPARAM lp)
{
    gui_drag_end();
    gui_selection_clear();
    if (visual_start.line != 0)
        gui_end_visual();
    int x, y, row, col, status;
    client_point(lp, &x, &y);
    gui_point_to_cell(x, y, cell_width, cell_height, screen_rows, screen_columns, &row, &col);
    if (GetKeyState(VK_MENU) < 0) {
        if (!screen_image_rows)
            return;
        int from, to;
        gui_word_span(screen_image_rows[row], screen_columns, col, word_class_cell, &from, &to);
        mark_cells(row, from, to);
        triple_click_armed = 1;
        // The third press must come within the system's double-click time; after that
        // gui_triple_timer disarms it.
        SetTimer(main_window, TIMER_TRIPLE, GetDoubleClickTime(), nullptr);
        return;
    }
    if (!in_normal())
        return;
    Window *w = window_at_row(row, &status);
    Position p;
    if (!w || status || !cell_position(w, row, col, &p))
        return;
    if (wp & MK_CONTROL) {
        Buffer *keep = current_buffer;
        current_buffer = w->buffer;
        std::string line = ml_get_line(p.line);
        current_buffer = keep;
        // The byte pair 0x81 0x40, the full-width space of Shift JIS, separates names just as a
        // space or a tab does.
        auto blank = [&](size_t i) {
            return line[i] == ' ' || line[i] == '\t'
                || ((unsigned char)line[i] == 0x81 && i + 1 < line.size() && line[i + 1] == 0x40);
        };
        size_t a = (size_t)p.col, b = (size_t)p.col;
        if (a >= line.size() || blank(a))
            return;
        // Going backwards, blank(a - 1) sees only the second byte of a full-width space, so the
        // pair ending just before a is tested separately.
        while (a > 0 && !blank(a - 1) && !(a >= 2 && (unsigned char)line[a - 2] == 0x81 && line[a - 1] == 0x40))
            a--;
        // A two-byte character is stepped over as a whole, so its second byte is never tested as a
        // character of its own.
        while (b < line.size() && !blank(b))
            b += mb_is_lead((unsigned char)line[b]) && b + 1 < line.size() ? 2 : 1;
        shell_open(line.substr(a, b - a).c_str());
        return;
    }
    queue("gg", 2);
}

void gui_context_menu(LPARAM lp)
{
    pointer_show(1);
    int alt = GetKeyState(VK_MENU) < 0;
    int cmdline = editor_state == STATE_CMDLINE || in_insert();
    // With Alt held, a right click pastes the marked cells at once, without a menu, where text can
    // be typed.
    if (selection_active && alt && cmdline) {
        gui_cmd_paste();
        return;
    }
    HMENU m = CreatePopupMenu();
    if (!m)
        return;
    if (selection_active) {
        AppendMenuW(m, MF_STRING, CMD_YANK, L"&Yank");
        if (cmdline)
            AppendMenuW(m, MF_STRING, CMD_PASTE, L"&Paste");
    }
    if (visual_start.line == 0) {
        AppendMenuW(m, MF_STRING, CMD_PASTE, L"&Put");
        if (in_normal() && current_window) {
            // Argument indexes start at 0. With 3 arguments and index 2, 2 + 1 < 3 fails, so only
            // the previous file is offered.
            if (current_window->argument_index + 1 < argument_count)
                AppendMenuW(m, MF_STRING, CMD_NEXT, L"&Next");
            if (current_window->argument_index > 0)
                AppendMenuW(m, MF_STRING, CMD_PREV, L"P&rev");
        }
    } else if (in_normal()) {
        AppendMenuW(m, MF_STRING, CMD_DELETE, L"&Delete");
        AppendMenuW(m, MF_STRING, CMD_YANK, L"&Yank");
        AppendMenuW(m, MF_STRING, CMD_PASTE, L"P&ut");
        AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(m, MF_STRING, CMD_RUN, L"&Run");
        if (gui_settings.printer[0]) {
            AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(m, MF_STRING, CMD_PRINT, L"&Print");
        }
    }
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, CMD_CANCEL, L"&Cancel");
    int x, y;
    client_point(lp, &x, &y);
    RECT outer;
    GetWindowRect(main_window, &outer);
    int down = selection_active || visual_start.line == 0 ? cell_height - 2 : -2;
    // The choice reaches main_window as a command message of its own, so the menu can be destroyed
    // as soon as this call returns.
    TrackPopupMenu(m, TPM_LEFTALIGN | TPM_RIGHTBUTTON, outer.left + x, outer.top + y + down, 0,
                   main_window, nullptr);
    DestroyMenu(m);
}

void gui_wheel(int delta)
{
    // Each wheel message becomes wheel_lines single scroll steps, posted as scroll bar messages.
    // Only the sign of delta counts, not its size.
    for (int i = 0; i < wheel_lines; i++)
        PostMessageW(main_window, WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

int gui_mouse_message(UINT msg, WPARAM wp, LPARAM lp)
{
    // Returns 1 for a message dealt with here and 0 for one the caller must still handle.
    switch (msg) {
    case WM_LBUTTONDOWN:
        left_down(wp, lp);
        return 1;
    case WM_LBUTTONUP:
        left_up(lp);
        return 1;
    case WM_LBUTTONDBLCLK:
        double_click(wp, lp);
        return 1;
    case WM_MOUSEMOVE:
        mouse_move(wp, lp);
        return 1;
    case WM_RBUTTONDOWN:
        gui_context_menu(lp);
        return 1;
    default:
        return 0;
    }
}

/* ---- dropped files ---- */

static std::string wide_to_system(const wchar_t *w)
{
    // A length of -1 makes the count include the terminator: "ab" gives 3. The string is filled at
    // that size and then cut by one.
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return "";
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize((size_t)n - 1);
    return s;
}

// Opens names as the argument list (split first when the buffer may not be
// abandoned); the names go over as a vector, never as command text.
void gui_open_names(const std::vector<std::string> &names)
{
    if (names.empty())
        return;
    std::vector<const char *> v;
    // The vector holds pointers into names, so names must stay unchanged until edit_argument_names
    // has returned.
    for (const std::string &n : names)
        v.push_back(n.c_str());
    // Only the first n names are passed on; the rest are left out, and if none fits nothing is
    // opened.
    int n = gui_names_fitting(v.data(), (int)v.size(), nullptr);
    if (n <= 0)
        return;
    if (!opt_hidden && current_buffer && current_buffer->changed
        && !autowrite_buffer(current_buffer)) {
        // When there is no room for a split, other windows are closed to make some, but only those
        // whose buffer is unchanged or could be written. Then the split is tried once more, and if
        // it fails again the names are not opened.
        if (!window_split(0, 1)) {
            Window *keep = current_window;
            for (Window *w = first_window; w && window_count_all() > 1;) {
                // The next window is read before the close, since w may no longer exist
                // afterwards.
                Window *next = w->next;
                if (w != keep && (!w->buffer->changed || autowrite_buffer(w->buffer))) {
                    window_enter(w, 1);
                    window_close(0);
                }
                w = next;
            }
            window_enter(keep, 1);
            if (!window_split(0, 1))
                return;
        }
    }
    // While this is set, wildcard and other special characters in a name stand for themselves. The
    // old value is put back afterwards so that typed commands expand as before.
    int saved = literal_file_names;
    literal_file_names = 1;
    edit_argument_names(n, (char **)v.data());
    literal_file_names = saved;
}

void gui_drop_files(HDROP drop)
{
    gui_drag_end();
    gui_selection_clear();
    if (visual_start.line != 0)
        gui_end_visual();
    // The more prompt and the hit-return prompt are off for the whole drop, as either would wait
    // for a key in the middle of it. Both are restored below, whichever branch was taken.
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> names;
    for (UINT i = 0; i < count; i++) {
        wchar_t wide[MAX_PATH * 2];
        if (DragQueryFileW(drop, i, wide, MAX_PATH * 2))
            names.push_back(wide_to_system(wide));
    }
    if (in_normal()) {
        std::vector<std::string> files;
        int after_bitmap = 0;
        for (const std::string &n : names) {
            int bmp = gui_bitmap_valid(n.c_str()), wav = !bmp && gui_wave_valid(n.c_str());
            // A bitmap shown earlier in the same drop stays on the screen for a second before the
            // next bitmap or wave file is handled.
            if ((bmp || wav) && after_bitmap)
                Sleep(1000);
            if (bmp) {
                std::strncpy(gui_settings.bitmapfile, n.c_str(), sizeof gui_settings.bitmapfile - 1);
                gui_settings.bitmap = 1;
                InvalidateRect(main_window, nullptr, FALSE);
                // This paints at once. No messages are handled inside this loop, so the
                // invalidated area would otherwise be drawn only after the last file.
                UpdateWindow(main_window);
                after_bitmap = 1;
            } else if (wav) {
                std::strncpy(gui_settings.wavefile, n.c_str(), sizeof gui_settings.wavefile - 1);
                gui_settings.wave = 1;
                // The synchronous call returns when the sound has ended, so several dropped wave
                // files play one after another.
                PlaySoundA(gui_settings.wavefile, nullptr, SND_SYNC | SND_FILENAME);
            } else {
                files.push_back(n);
            }
        }
        gui_open_names(files);
        gui_update_now();
    } else if (in_insert()) {
        std::vector<const char *> v;
        for (const std::string &n : names)
            v.push_back(n.c_str());
        std::string text;
        // While inserting, the names go into the text as if typed, and pass through gui_paste_text
        // like any other paste.
        gui_names_typed(v.data(), (int)v.size(), &text);
        queue_text(gui_paste_text(text.data(), text.size(), 0));
    } else {
        msg_error("No command mode");
    }
    hit_return_suppressed--;
    opt_more = saved_more;
    // This frees the drop handle, so it must come after the last DragQueryFileW; the names were
    // copied into strings above.
    DragFinish(drop);
    if (IsIconic(main_window))
        ShowWindow(main_window, SW_RESTORE);
    SetForegroundWindow(main_window);
}

void gui_input_init()
{
    // A setting of 0 or less falls back to 3, the value gui_key_state starts with.
    gui_key_state.overflow_limit = gui_settings.overflow > 0 ? gui_settings.overflow : 3;
}
