// The window's input, clipboard-text, menu and command rules (gui_keys.h).
//
// The auto-repeat throttle keeps the input queue short while a key repeats:
// the number of copies queued per repeat grows with the repeat count, is
// limited by the window's scroll option and overflow_limit, and falls to
// none while the queue holds more than the editor keeps up with.
// overflow_limit itself grows by one each time the queue was found empty
// at full speed, and shrinks when the editor falls behind.
#include "gui/gui_keys.h"

#include <cctype>
#include <cstdio>
#include <cstring>

/* ---- keyboard ---- */

static int min_int(int a, int b)
{
    return a < b ? a : b;
}

// The copies n of a repeated key against what is already queued: the queue
// may hold scale x overflow_limit bytes; the limit adapts to a typeahead that
// keeps up (grows) or falls behind (shrinks).
static int throttle(GuiKeyState *k, const RepeatContext *c, int n, int scale)
{
    int &ol = k->overflow_limit;
    // With keys waiting and a read under way, a repeat gets one copy while the queue is within its
    // limit and none above it. Since n must exceed 3, the limit set here is at least 3, the lowest
    // at which the repeat rules below still multiply keys.
    if (c->key_waiting && c->read_index != 0) {
        if (c->queued <= scale * ol)
            return 1;
        if (n > 3)
            ol = n - 1;
        return 0;
    }
    if (c->key_waiting)
        return n;
    // A repeat that already sends the full limit and finds nothing waiting raises the limit by
    // one, in windows of more than 10 rows.
    if (n == ol && c->window_rows > 10 && c->read_index == 0) {
        ol++;
        return n + 1;
    }
    if (c->queued > scale * ol)
        return 0;
    // Fills just the room left in the queue: with scale 2, limit 5 and 4 bytes queued, (10 - 4) /
    // 2 allows 3 copies.
    return min_int(n, (scale * ol - c->queued) / scale);
}

// Up and Down: the copies for one repeat (at least 1).
static int repeat_up_down(GuiKeyState *k, const RepeatContext *c)
{
    if (k->repeat_count <= 0 || k->overflow_limit < 3)
        return 1;
    // One key press may already scroll several lines here, or the window is tiny, so extra copies
    // would overshoot.
    if ((c->scrolljump > 1 && c->cursor_on_edge) || c->window_rows <= 3)
        return 1;
    int &ol = k->overflow_limit;
    k->repeat_count++;
    // The speed rises by one copy every ten repeats: a count of 25 gives 3, unless scroll or the
    // limit is lower.
    int n = min_int(min_int(k->repeat_count / 10 + 1, c->scroll), ol);
    n = throttle(k, c, n, 2);
    // n - 1 extra copies before the normal one.
    return n > 1 ? min_int(n, GK_REPEAT_MAX) : 1;
}

static int repeat_left_right(GuiKeyState *k, const RepeatContext *c)
{
    // When lines wrap, whichwrap bit 8 must be set for Left and Right to speed up; gui_char_rules
    // tests bit 4 for 'h' and 'l'.
    if (k->repeat_count <= 0 || k->overflow_limit < 3 || (c->wraps && !(c->whichwrap & 8)))
        return 1;
    k->repeat_count++;
    if (c->read_index != 0 && c->key_waiting)
        return 1;
    // Counting on from the 1 that gui_key_down sets, the tenth repeat reaches 11 and is the first
    // to send two copies.
    return k->repeat_count > 10 ? 2 : 1;
}

// Turns a key press into bytes in out and returns their number, with *copies saying how often to
// queue them. Shift and Control just update the tracked state, and a key without bytes leaves
// *copies at 0.
int gui_key_down(GuiKeyState *k, const RepeatContext *c, int vk, int previous_down,
                 int ctrl_really, uint8_t *out, int *copies, int *brk)
{
    *copies = 0;
    *brk = 0;
    if (vk == GK_SHIFT) {
        k->shift_down = 1;
        return 0;
    }
    if (vk == GK_CONTROL) {
        k->ctrl_down = 1;
        return 0;
    }
    if (vk == 0x14 || vk == 0x90)           // Caps Lock, Num Lock
        return 0;
    // A fresh press, or any press outside normal mode, ends the count; the first repeat starts it
    // at 1, because the repeat rules treat 0 as not repeating.
    if (c->normal && previous_down) {
        if (k->repeat_count < 1)
            k->repeat_count = 1;
    } else {
        k->repeat_count = 0;
    }
    // The tracked Control state counts only if ctrl_really agrees, so a release that was never
    // seen does not turn later keys into Control keys.
    int ctrl = k->ctrl_down && ctrl_really;
    int n = gui_key_down_bytes(vk, !ctrl && k->shift_down, ctrl, out, brk);
    if (n == 0)
        return 0;
    *copies = 1;
    // Arrow keys with Shift or Control keep the single copy set above.
    if (!ctrl && !k->shift_down) {
        if (vk == GK_UP || vk == GK_DOWN)
            *copies = repeat_up_down(k, c);
        else if (vk == GK_LEFT || vk == GK_RIGHT)
            *copies = repeat_left_right(k, c);
    }
    return n;
}

void gui_key_up(GuiKeyState *k, InputQueue *q, int vk)
{
    // Copies still queued from a repeat are cut on release so that the cursor stops with the key.
    // This must run before repeat_count is cleared, and it is skipped while paste_end is set.
    if (k->repeat_count && q->paste_end == 0)
        iq_cut_repeats(q);
    k->repeat_count = 0;
    // Windows may report the left and right keys by their own codes, 0xA0 and 0xA1 for Shift, 0xA2
    // and 0xA3 for Control.
    if (vk == GK_SHIFT || vk == 0xA0 || vk == 0xA1)
        k->shift_down = 0;
    if (vk == GK_CONTROL || vk == 0xA2 || vk == 0xA3)
        k->ctrl_down = 0;
}

static void put(CharResult *r, int byte)
{
    // Bytes beyond the capacity of the result are dropped.
    if (r->count < (int)sizeof r->bytes)
        r->bytes[r->count++] = (uint8_t)byte;
}

// CTRL-E, CTRL-N, CTRL-P, CTRL-Y, 'j', 'k' while repeating: how many copies.
static int repeat_vertical_char(GuiKeyState *k, const RepeatContext *c)
{
    int &ol = k->overflow_limit;
    int n = 1;
    // The count grows only while the cursor is on the edge, where each key scrolls. A count of 4
    // gives 0 + 1 + 1 = 2 copies and a count of 12 gives 3, before the caps.
    if (c->scrolljump <= 1 && c->window_rows > 3 && c->cursor_on_edge) {
        k->repeat_count++;
        n = k->repeat_count / 10 + 1 + (k->repeat_count > 3);
        n = min_int(min_int(n, c->scroll), ol);
    }
    n = throttle(k, c, n, 1);
    // Unlike repeat_up_down this may return 0, which drops the repeated character altogether.
    return n < 0 ? 0 : min_int(n, GK_REPEAT_MAX);
}

// Decides what one typed character of len bytes (at least 1) does: first the selection and pointer
// actions, then the bytes to queue. The actions are set before any early return, so a character
// that queues nothing can still have an effect.
void gui_char_rules(GuiKeyState *k, const CharContext *c, const uint8_t *ch, int len,
                    CharResult *out)
{
    out->actions = 0;
    out->count = 0;
    int b = ch[0];
    if (c->selection_active) {
        out->actions |= GC_CLEAR_SELECTION;
        // CTRL-C with a selection copies it and queues nothing, so the editor does not see it as
        // an interrupt.
        if (len == 1 && b == 3) {
            out->actions |= GC_COPY_SELECTION | GC_CLEAR_BREAK;
            return;
        }
    }
    if (c->pointer_visible) {
        // strchr also finds the terminating zero of its string, so the final test of b keeps byte
        // 0 from matching.
        if (c->erase_mouse && ((c->normal && len == 1 && std::strchr("aAiIoOR", b) && b)
                               || (c->insert && b != 27)))
            out->actions |= GC_HIDE_POINTER;
    } else if (c->insert && b == 27) {
        out->actions |= GC_SHOW_POINTER;
    }
    if (len == 1 && (b == 0 || b == 30))
        return;
    if (c->ime_keys) {
        for (int i = 0; i < len; i++) {
            int x = ch[i];
            // The bytes 0x81 '@' are the full-width space in Shift JIS. With Shift held, 0x81 is
            // kept back until the next byte, which may come in a later call: '@' toggles the IME,
            // anything else releases both bytes.
            if (k->pending_lead_byte) {
                k->pending_lead_byte = 0;
                if (x == '@') {
                    out->actions |= GC_TOGGLE_IME;
                } else {
                    put(out, 0x81);
                    put(out, x);
                }
            } else if (k->shift_down && x == ' ' && len == 1) {
                out->actions |= GC_TOGGLE_IME;
            } else if (k->shift_down && x == 0x81 && i == 0) {
                k->pending_lead_byte = 1;
            } else {
                put(out, x);
            }
        }
        return;
    }
    // Two-byte characters and keys that are not repeating bypass the throttle, so none of their
    // bytes is dropped.
    if (len == 2 || k->repeat_count <= 0 || k->overflow_limit < 3) {
        for (int i = 0; i < len; i++)
            put(out, ch[i]);
        return;
    }
    const RepeatContext *rc = &c->repeat;
    int times = 1;
    if (b == 5 || b == 14 || b == 16 || b == 25 || b == 'j' || b == 'k') {
        times = repeat_vertical_char(k, rc);
    } else if ((b == 'h' || b == 'l') && (!rc->wraps || (rc->whichwrap & 4))) {
        k->repeat_count++;
        times = !(rc->read_index != 0 && rc->key_waiting) && k->repeat_count > 10 ? 2 : 1;
    } else if (b < 128 && std::isalpha(b)) {
        // Any other repeating letter is skipped while the same letter was the last one queued, so
        // a held command key does not pile up.
        times = c->last_queued == b ? 0 : 1;
    }
    for (int i = 0; i < times; i++)
        put(out, b);
}

/* ---- clipboard text ---- */

static int sjis_lead(int c)
{
    // The gap between the ranges, 0xA0 to 0xDF, holds single-byte codes such as half-width
    // katakana.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

static int sjis_trail(int c)
{
    // Trail bytes overlap ASCII letters and the backslash as well as the lead range, so a byte can
    // be classified only by walking from the start of the text.
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

std::string gui_paste_text(const char *text, size_t len, int prefix)
{
    std::string out;
    // Each input byte yields at most one output byte; the 2 covers the prefix and the closing ESC.
    out.reserve(len + 2);
    if (prefix)
        out += (char)prefix;
    const uint8_t *p = (const uint8_t *)text;
    for (size_t i = 0; i < len; i++) {
        int c = p[i];
        if (c == 0)
            continue;
        if (sjis_lead(c)) {
            // A lead byte without a valid trail becomes '?', and the byte after it is then handled
            // on its own.
            if (i + 1 < len && sjis_trail(p[i + 1])) {
                out += (char)c;
                out += (char)p[++i];
            } else {
                out += '?';
            }
            continue;
        }
        // CR LF becomes a lone LF; a CR without LF is kept.
        if (c == '\r' && i + 1 < len && p[i + 1] == '\n')
            continue;
        if (c == 0xA0)
            c = ' ';
        else if (c == 0x80 || c >= 0xFD)
            c = '?';
        out += (char)c;
    }
    // The prefix is a command that starts inserting, so ESC returns to normal mode after the text.
    if (prefix)
        out += '\x1b';
    return out;
}

GuiPasteWay gui_paste_way(const PasteFacts *f, int *prefix)
{
    *prefix = 0;
    int insert_only = f->insert && !f->replace;
    // Text over the queue limit takes another way in normal and insert mode. Visual and replace
    // mode queue it whatever its length.
    if ((f->normal || insert_only) && f->length > GUI_PASTE_QUEUE_MAX && !f->visual) {
        if (!f->normal)
            return PASTE_QUEUE_GV;
        return f->insert_resumes ? PASTE_PUT_BEFORE : PASTE_PUT_AFTER;
    }
    // Normal mode needs a command to start inserting: 's' replaces the visual area, 'a' appends.
    // If an insert is to resume, the text goes in without one.
    if (f->normal && !f->insert_resumes)
        *prefix = f->visual ? 's' : 'a';
    return PASTE_QUEUE;
}

int gui_paste_resume_col(const char *line, int col)
{
    const uint8_t *p = (const uint8_t *)line;
    int len = (int)std::strlen(line);
    if (len == 0 || col < 0 || col >= len)
        return col;
    // A column on the last character moves to the line's end: in "abc", 2 becomes 3 while 1 stays
    // 1. The test of p[col + 1] keeps a lead byte before the terminator one column wide.
    int next = col + (sjis_lead(p[col]) && p[col + 1] ? 2 : 1);
    return next >= len ? len : col;
}

/* ---- screen cells ---- */

void gui_point_to_cell(int x, int y, int cell_w, int cell_h, int rows, int cols,
                       int *row, int *col)
{
    int c = cell_w > 0 ? x / cell_w : 0;
    // Rows count from y = 1: with 16-pixel cells, y = 16 is still row 0 and y = 17 is row 1.
    int r = cell_h > 0 ? (y - 1) / cell_h : 0;
    if (x < 0)
        c = 0;
    if (y < 1)
        r = 0;
    *col = c < 0 ? 0 : c >= cols ? cols - 1 : c;
    *row = r < 0 ? 0 : r >= rows ? rows - 1 : r;
}

// The column where the character covering col begins.
static int char_start(const uint8_t *row, int cols, int col)
{
    int i = 0;
    while (i < cols) {
        // A lead byte in the last column has no room for a trail and counts as one cell.
        int w = sjis_lead(row[i]) && i + 1 < cols ? 2 : 1;
        if (col < i + w)
            return i;
        i += w;
    }
    return col;
}

void gui_cells_whole(const uint8_t *row, int cols, int *from, int *to)
{
    if (*from > *to) {
        int t = *from;
        *from = *to;
        *to = t;
    }
    *from = char_start(row, cols, *from);
    // *to must lie inside the row, because char_start hands back a column past the end unchanged
    // and row[s] is read next.
    int s = char_start(row, cols, *to);
    if (sjis_lead(row[s]) && s + 1 < cols)
        *to = s + 1;
}

std::string gui_selection_text(unsigned char *const *image, int rows, int cols, const char *eol)
{
    std::string out;
    int pending_eol = 0;
    for (int r = 0; r < rows; r++) {
        // Each image row holds cols characters followed by cols attributes; attribute bit 0x80
        // marks a selected cell.
        const unsigned char *chars = image[r], *attrs = image[r] + cols;
        int any = 0;
        for (int c = 0; c < cols; c++) {
            if (!(attrs[c] & 0x80))
                continue;
            // The line end is written when a later row turns out to have selected cells. Rows
            // without any add nothing, and no line end follows the last row.
            if (!any && pending_eol)
                out += eol;
            any = 1;
            out += (char)chars[c];
        }
        if (any)
            pending_eol = 1;
    }
    return out;
}

void gui_word_span(const uint8_t *row, int cols, int col,
                   int (*class_of)(const uint8_t *p, int left), int *from, int *to)
{
    // Start and class of every character of the row, then the run around col.
    int starts[512], classes[512], n = 0, at = -1;
    for (int i = 0; i < cols && n < 512;) {
        int w = sjis_lead(row[i]) && i + 1 < cols ? 2 : 1;
        starts[n] = i;
        classes[n] = class_of(row + i, cols - i);
        // A column on the second cell of a double-width character still finds that character.
        if (col >= i && col < i + w)
            at = n;
        n++;
        i += w;
    }
    if (at < 0) {
        *from = *to = col;
        return;
    }
    // Grows the run in both directions while the class stays the same. It ends on the last cell of
    // its last character, the cell before the next start, so a double-width character is included
    // whole.
    int a = at, b = at;
    while (a > 0 && classes[a - 1] == classes[at])
        a--;
    while (b + 1 < n && classes[b + 1] == classes[at])
        b++;
    *from = starts[a];
    *to = b + 1 < n ? starts[b + 1] - 1 : cols - 1;
}

void gui_row_span(const uint8_t *row, int cols, int *from, int *to)
{
    *from = *to = -1;
    for (int c = 0; c < cols; c++)
        if (row[c] != ' ' && row[c] != 0) {
            // The first cell that is neither blank nor zero fixes *from, and each later one moves
            // *to; an empty row leaves both at -1.
            if (*from < 0)
                *from = c;
            *to = c;
        }
}

/* ---- drops and names ---- */

int gui_names_fitting(const char *const *names, int n, const char *dir)
{
    size_t length = 5;   // ":args"
    // The extra 1 is for the separator after the directory.
    size_t dir_len = dir ? std::strlen(dir) + 1 : 0;
    for (int i = 0; i < n; i++) {
        // For a four-letter directory and the name "x.c" this adds 3 + 5 + 3 = 11. The index
        // returned below is also the number of names that fit.
        length += 3 + dir_len + std::strlen(names[i]);
        if (length > GUI_COMMAND_MAX)
            return i;
    }
    return n;
}

int gui_names_typed(const char *const *names, int n, std::string *text)
{
    text->clear();
    for (int i = 0; i < n; i++) {
        // Counts the newline before all but the first name, and the two quotes. The check comes
        // before appending, so text holds whole names: "a" and "bc" take 3 + 5 = 8 bytes.
        size_t add = (i ? 1 : 0) + 2 + std::strlen(names[i]);
        if (text->size() + add > GUI_COMMAND_MAX)
            return i;
        if (i)
            *text += '\n';
        *text += '"';
        *text += names[i];
        *text += '"';
    }
    return n;
}

/* ---- menus and commands ---- */

int gui_menu_state(const MenuFacts *f, int command)
{
    const int E = MENU_ENABLED, G = MENU_GRAYED, D = MENU_DISABLED;
    // The next and previous file depend on the argument list alone, so they are settled before the
    // mode is looked at.
    if (command == CMD_NEXT)
        return f->next_arg ? E : G;
    if (command == CMD_PREV)
        return f->prev_arg ? E : G;
    if (f->normal) {
        switch (command) {
        case POPUP_SYS_CONFIG:
        case POPUP_BAR_CONFIG:
            return f->ini_file ? G : E;
        case CMD_YANK:
            return f->visual || f->selection ? E : G;
        case CMD_DELETE:
            return f->visual ? E : G;
        case CMD_PASTE:
            // In normal mode a selection grays paste; outside it paste stays enabled either way.
            return f->selection ? G : E;
        case CMD_SAVE:
            return f->has_file_name ? E : G;
        case CMD_PRINT:
            return f->print_command && !f->single_empty_line ? E : G;
        case CMD_TAIL:
            return !f->modified && f->one_window && f->has_file_name ? E : G;
        default:
            return E;
        }
    }
    // Outside normal mode, commands that would need it are grayed or disabled, but a command not
    // listed here stays enabled.
    switch (command) {
    case POPUP_SYS_GLOBAL:
    case POPUP_SYS_SETUP:
    case POPUP_SYS_CONFIG:
        return G;
    case POPUP_BAR_GLOBAL:
    case POPUP_BAR_SETUP:
    case CMD_HELP:
        return D;
    case POPUP_BAR_CONFIG:
        return f->ini_file ? G : D;
    case POPUP_BAR_EDIT:
        return E;
    case CMD_YANK:
        return f->selection ? E : G;
    case CMD_PASTE:
        return E;
    case CMD_DELETE:
    case CMD_RUN:
    case CMD_OPEN_FILE:
    case CMD_SAVE:
    case CMD_SAVE_AS:
    case CMD_PRINT:
    case CMD_EXIT:
    case CMD_TAIL:
        return G;
    default:
        return E;
    }
}

enum { VK_F4 = 0x73, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
       VK_INSERT = 0x2D, VK_DEL = 0x2E, VK_PRIOR = 0x21, VK_NEXT = 0x22 };

// Ten entries whose command is base plus the digit, so the ten command codes from base on must be
// consecutive.
#define DIGITS(ctrl, shift, base)                                                          \
    {'0', ctrl, shift, base}, {'1', ctrl, shift, base + 1}, {'2', ctrl, shift, base + 2},  \
    {'3', ctrl, shift, base + 3}, {'4', ctrl, shift, base + 4}, {'5', ctrl, shift, base + 5}, \
    {'6', ctrl, shift, base + 6}, {'7', ctrl, shift, base + 7}, {'8', ctrl, shift, base + 8}, \
    {'9', ctrl, shift, base + 9}

// Each entry is key, Control, Shift, command. Letters and digits stand for themselves, since their
// Windows key codes equal their ASCII codes.
const GuiAccel gui_accelerators[] = {
    {VK_F4, 0, 0, CMD_EXIT}, {VK_F9, 0, 0, CMD_MIX_SWAP}, {VK_F10, 0, 0, CMD_BDF_TOGGLE},
    {VK_F11, 0, 0, CMD_WAVE_TOGGLE}, {VK_F12, 0, 0, CMD_BITMAP_TOGGLE},
    {VK_INSERT, 0, 0, CMD_CONFIG_NEXT}, {VK_DEL, 0, 0, CMD_CONFIG_PREV},
    {VK_PRIOR, 0, 0, CMD_BITMAP_NEXT}, {VK_NEXT, 0, 0, CMD_BITMAP_PREV},
    {VK_PRIOR, 1, 0, CMD_MIX_UP}, {VK_NEXT, 1, 0, CMD_MIX_DOWN},
    {'0', 1, 1, CMD_COMMAND_DIALOG},
    DIGITS(0, 0, CMD_CONFIG_0), DIGITS(1, 0, CMD_SET_0),
    {'A', 0, 0, CMD_ABOUT_EXT}, {'C', 0, 0, CMD_YANK}, {'K', 0, 0, CMD_ABOUT},
    {'M', 0, 0, CMD_MENU}, {'N', 0, 0, CMD_NEW_WINDOW}, {'O', 0, 0, CMD_OPEN_FILE},
    {'P', 0, 0, CMD_PRINT}, {'R', 0, 0, CMD_RUN}, {'S', 0, 0, CMD_SCROLLBAR},
    {'V', 0, 0, CMD_PASTE}, {'X', 0, 0, CMD_DELETE}, {'E', 0, 1, CMD_EXTEND},
};
const int gui_accelerator_count = (int)(sizeof gui_accelerators / sizeof gui_accelerators[0]);

int gui_accel_command(int vk, int ctrl, int shift)
{
    for (int i = 0; i < gui_accelerator_count; i++) {
        const GuiAccel &a = gui_accelerators[i];
        // Both modifiers must match exactly: Page Up has entries alone and with Control, so adding
        // Shift finds nothing and 0 is returned.
        if (a.vk == vk && a.ctrl == !!ctrl && a.shift == !!shift)
            return a.command;
    }
    return 0;
}

int gui_command_extended(int command)
{
    // The ranges rely on the order of the command codes; a code inserted between their ends
    // becomes extended too. Of the CMD_CONFIG_0 group, 0 to 3 are not extended.
    return command == CMD_TAIL || command == CMD_CONFIG_PREV || command == CMD_COMMAND_DIALOG
        || command == CMD_COMBINATION || (command >= CMD_COLOR_TB && command <= CMD_COLOR_DEL)
        || (command >= CMD_BITMAP_NEXT && command <= CMD_MIX_DOWN)
        || (command >= CMD_CONFIG_0 + 4 && command <= CMD_CONFIG_0 + 9)
        || (command >= CMD_SET_0 && command <= CMD_SET_0 + 9);
}

std::string gui_print_name(const char *directory, const char *tail,
                           int (*exists)(const char *name, void *arg), void *arg)
{
    std::string dir = directory ? directory : "";
    if (!dir.empty() && dir[0] == '>')
        dir.erase(0, 1);
    // An empty directory gets no backslash, which would turn a relative name into one at the root.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':')
        dir += '\\';
    std::string base = dir + (tail && *tail ? tail : "Untitled");
    if (!exists(base.c_str(), arg))
        return base;
    std::string name;
    // The number goes after the whole name, extension included: "a.txt" becomes "a.txt(1)". If all
    // 999 are taken, the last one tried is returned, so the result may name an existing file.
    for (int i = 1; i <= 999; i++) {
        char number[16];
        std::snprintf(number, sizeof number, "(%d)", i);
        name = base + number;
        if (!exists(name.c_str(), arg))
            break;
    }
    return name;
}
