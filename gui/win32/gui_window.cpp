// The editor's own window: start-up, the message pumps, the input queue,
// the terminal entry points in window mode, the title, the scroll bar, the
// task-tray icon, closing, log-off and the single-instance hand-off.
//
// Everything runs on the editor's thread. Messages are taken only inside the
// key wait, the break check, delays and exit, so the window procedure always
// runs while the editor waits, checks for a break or sleeps, and its
// handlers may change editor state directly.
//
// Invariants:
//   1. Output is flushed before every pump, so when a paint runs the cells on
//      the screen and the output interpreted so far describe the same state.
//   2. The grid (gui_grid.h) never holds text: cells are painted from the
//      editor's screen image (gui_paint.cpp).
//   3. A handler that would run ex commands or move the cursor first checks
//      editor_state; a close that arrives while the editor is busy only asks
//      for a break and is handled again at the next key wait.
//   4. The received hand-off block is parsed and checked; only file names
//      taken from it reach the argument list, never its text as a command.
#include "gui/gui.h"
#include "gui/win32/gui_int.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "buffers/buflist.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/typeahead.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "storage/swapfile.h"

HWND main_window;
int cell_width = 8, cell_height = 16;
GuiGrid gui_grid;
int has_focus;
int resize_pending;
InputQueue input_queue;
int exit_requested;
int handoff_busy;
int gui_is_nt = 1;
GuiSystem gui_system = {10, 0, 1};

enum {
    TIMER_WAIT = 1, TIMER_BACKGROUND = 2, TIMER_DRAG = 3, TIMER_TRIPLE = 4, TIMER_FRONT = 5,
    TIMER_TAIL = 6, WM_TRAY = 32868, TRAY_ID = 1,
    CMD_TRAY_CANCEL = 272, CMD_EXIT = 288, CMD_OPEN = 512
};

static int wait_timed_out;
static int in_break_check;
static int close_deferred;
static int menu_normal_seen = -1;
static int tray_shown;
static ScrollInfo scroll_sent;
static int scroll_shift;
static int scroll_sent_valid;
static const wchar_t class_name[] = L"Tamsa";

/* ---- helpers ---- */

// Shift JIS (internal) text to UTF-16 for window calls.
static void to_wide(const char *text, wchar_t *out, int size)
{
    int cp = opt_codepage > 0 ? opt_codepage : 932;
    int n = MultiByteToWideChar((UINT)cp, 0, text, -1, out, size);
    if (n <= 0)
        n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, size);
    if (n <= 0 && size > 0)
        out[0] = 0;
}

static int in_normal_state()
{
    return (editor_state & 0x01) != 0;
}

static int in_insert_state()
{
    return (editor_state & 0x04) != 0;
}

/* ---- bringing the editor up to date ---- */

void gui_update_now()
{
    Window *w = current_window;
    if (!w || !w->buffer || !screen_ready())
        return;
    cursor_clamp_in_state();   // inserting, the cursor may stand past the line's end
    cursor_update();
    if (visual_start.line != 0)
        screen_update(REDRAW_INVERTED);
    if (pending_redraw)
        screen_update(0);
    ruler_draw_current(0);
    cursor_to_window();
    cursor_show();
    out_flush_buffer();
    gui_caret_place();
}

static void apply_resize()
{
    while (resize_pending) {
        resize_pending = 0;
        screen_set_size(0, 0, 0);
        gui_update_now();
    }
}

/* ---- scroll bar ---- */

void gui_scroll_bar_update()
{
    if (!main_window || !gui_settings.scrollbar || !current_window || !current_window->buffer)
        return;
    Window *w = current_window;
    ScrollInfo s = gui_scroll_info(w->buffer->line_count, w->filler_rows, w->top_line,
                                   w->bottom_line, &scroll_shift);
    if (scroll_sent_valid && s.min == scroll_sent.min && s.max == scroll_sent.max
        && s.page == scroll_sent.page && s.pos == scroll_sent.pos)
        return;
    SCROLLINFO si;
    std::memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    // Kept visible (disabled) when nothing can scroll, so that the client
    // area and with it the cell counts do not change with the buffer.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = s.min;
    si.nMax = s.max;
    si.nPage = (UINT)s.page;
    si.nPos = s.pos;
    SetScrollInfo(main_window, SB_VERT, &si, TRUE);
    scroll_sent = s;
    scroll_sent_valid = 1;
}

static void scroll_message(int code)
{
    if (!in_normal_state() && !in_insert_state())
        return;
    Window *w = current_window;
    if (!w || !w->buffer)
        return;
    switch (code) {
    case SB_LINEUP:
        top_line_back(1);
        break;
    case SB_LINEDOWN:
        if (w->bottom_line <= w->buffer->line_count)
            top_line_forward(1);
        break;
    case SB_PAGEUP:
        if (w->cursor.line >= screen_rows)
            page_scroll(-1, 1);
        else {
            w->cursor.line = 1;
            cursor_first_nonblank();
        }
        break;
    case SB_PAGEDOWN:
        if (w->bottom_line <= w->buffer->line_count)
            page_scroll(1, 1);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si;
        std::memset(&si, 0, sizeof si);
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(main_window, SB_VERT, &si);
        long long n = (long long)w->buffer->line_count
                    + (w->filler_rows ? w->filler_rows - 1 : 0);
        int range = scroll_sent.max + 1;
        w->cursor.line = gui_scroll_thumb_line(si.nTrackPos, range, (int)n, w->height,
                                               w->buffer->line_count);
        cursor_first_nonblank();
        screen_redraw_later(REDRAW_CURSOR_UPDATE);
        break;
    }
    default:
        return;
    }
    screen_redraw_later(REDRAW_VALID);
    gui_update_now();
}

/* ---- the grid's callbacks ---- */

static void cell_rect(RECT *r, int row, int col, int count)
{
    r->left = col * cell_width;
    r->top = row * cell_height;
    r->right = (col + count) * cell_width;
    r->bottom = (row + 1) * cell_height;
}

static void grid_mark(void *, int row, int col, int count)
{
    RECT r;
    // One cell more to the left, so the first half of a two-byte character
    // is painted with its second half.
    cell_rect(&r, row, col > 0 ? col - 1 : col, count + (col > 0));
    InvalidateRect(main_window, &r, FALSE);
}

static void grid_move_rows(void *, int top, int end, int n)
{
    RECT area;
    cell_rect(&area, top, 0, gui_grid.cols);
    area.bottom = end * cell_height;
    RECT pending;
    // Pixels move only when nothing is waiting to be painted: the cells on the
    // screen are then exactly the state before this scroll (invariant 1).
    if (gui_background_shown() || GetUpdateRect(main_window, &pending, FALSE)) {
        InvalidateRect(main_window, &area, FALSE);
        return;
    }
    ScrollWindowEx(main_window, 0, n * cell_height, &area, &area, nullptr, nullptr, 0);
    RECT uncovered = area;
    if (n > 0)
        uncovered.bottom = area.top + n * cell_height;
    else
        uncovered.top = area.bottom + n * cell_height;
    InvalidateRect(main_window, &uncovered, FALSE);
}

static void grid_caret(void *, int show)
{
    if (show)
        gui_caret_place();
    else
        gui_caret_hide();
}

static void grid_bell(void *)
{
    gui_bell();
}

static const GuiGridOps grid_ops = {nullptr, grid_mark, grid_move_rows, nullptr,
                                    grid_caret, grid_bell};

/* ---- pumps ---- */

static void dispatch(MSG *m)
{
    if (gui_accel_table && main_window && TranslateAcceleratorW(main_window, gui_accel_table, m))
        return;
    TranslateMessage(m);
    DispatchMessageW(m);
}

void gui_pump_pending()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        dispatch(&m);
}

// Takes one message: keyboard messages first, else any (waiting for one).
static int pump_one()
{
    MSG m;
    if (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        dispatch(&m);
        return 1;
    }
    int r = GetMessageW(&m, nullptr, 0, 0);
    if (r <= 0)
        return 0;
    dispatch(&m);
    return 1;
}

static int gui_wait_key(int ms)
{
    out_flush_buffer();   // invariant 1
    wait_timed_out = 0;
    if (ms > 0)
        SetTimer(main_window, TIMER_WAIT, (UINT)ms, nullptr);
    else if (ms == 0)
        wait_timed_out = 1;
    int got = 0, placed = 0;
    for (;;) {
        apply_resize();
        if (!placed && fepctrl_in_use && current_buffer && current_buffer->fepctrl
            && ime_is_open()) {
            ime_place_window(main_window);   // the composition follows the cursor
            placed = 1;
        }
        if (iq_count(&input_queue) > 0) {
            got = 1;
            break;
        }
        if (wait_timed_out)
            break;
        if (close_deferred && in_normal_state() && !in_break_check) {
            close_deferred = 0;
            PostMessageW(main_window, WM_CLOSE, 0, 0);
        }
        MSG m;
        if (ms == 0) {
            if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                break;
            dispatch(&m);
            continue;
        }
        if (!pump_one())
            break;
    }
    if (ms > 0)
        KillTimer(main_window, TIMER_WAIT);
    return got;
}

static int gui_key_ready()
{
    return iq_count(&input_queue) > 0;
}

static void gui_break_check()
{
    out_flush_buffer();   // invariant 1
    in_break_check++;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        dispatch(&m);
    in_break_check--;
    if (efs_break_check() || break_requested) {
        break_requested = 0;
        interrupted = 1;
    }
}

static void gui_delay(int ms)
{
    if (bench_start_ticks)
        return;
    gui_wait_key(ms);
}

/* ---- reading keys ---- */

static int gui_read_keys(char *buffer, int max, int wait_ms)
{
    if (max <= 0)
        return 0;
    if (in_normal_state() != menu_normal_seen) {
        menu_normal_seen = in_normal_state();
        gui_menu_refresh();
    }
    gui_paste_read_step();
    if (gui_pending_error) {
        msg_error(gui_pending_error);
        gui_pending_error = nullptr;
    }
    out_flush_buffer();
    gui_caret_place();
    gui_scroll_bar_update();
    if (wait_ms < 0) {
        if (!gui_wait_key(opt_updatetime > 0 ? opt_updatetime : 0)) {
            ta_count_typed(0);
            gui_wait_key(-1);
        }
    } else if (!gui_wait_key(wait_ms)) {
        return 0;
    }
    while (iq_count(&input_queue) == 0)
        if (!gui_wait_key(-1))
            return 0;
    int n = 0, last = 0;
    while (n < max - 1 && iq_count(&input_queue) > 0) {
        int c = iq_take(&input_queue);
        last = c == 0 ? 0xFD : c;
        buffer[n++] = (char)last;
        if (input_queue.paste_end == -1) {
            redraw_blocked = 0;
            break;
        }
    }
    if (n == 0 && max == 1 && iq_count(&input_queue) > 0) {
        int c = iq_take(&input_queue);
        buffer[n++] = (char)(c == 0 ? 0xFD : c);
        last = (uint8_t)buffer[0];
    }
    // A special-key pair is never split between two reads.
    if (last == 0xFD && n < max && (iq_count(&input_queue) > 0 || gui_wait_key(opt_timeoutlen)))
        buffer[n++] = (char)iq_take(&input_queue);
    return n;
}

/* ---- output ---- */

static void gui_write(const char *bytes, int length)
{
    if (length <= 0 || !main_window)
        return;
    gui_scroll_bar_update();
    gui_grid_write(&gui_grid, (const uint8_t *)bytes, length, &grid_ops, redraw_blocked);
}

/* ---- title and size ---- */

static void gui_set_title(const char *title, const char *icon_text)
{
    if (!main_window)
        return;
    char text[1100];
    gui_title_text(title, icon_text, text, sizeof text);
    if (!title && !icon_text)
        return;
    wchar_t wide[1100];
    to_wide(text, wide, 1100);
    SetWindowTextW(main_window, wide);
}

static void gui_restore_title()
{
}

static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static void gui_get_size()
{
    screen_columns = clamp_int(gui_grid.cols, 5, 255);
    screen_rows = clamp_int(gui_grid.rows, 2, 255);
    if (gui_grid.rows != screen_rows || gui_grid.cols != screen_columns)
        gui_grid_resize(&gui_grid, screen_rows, screen_columns);
    gui_grid.region_end = screen_rows;
    gui_set_size_window();
    gui_ime_font();
}

// The window rectangle for a client rectangle: frame, menu and the scroll
// bar (which the system leaves out of the adjustment) included.
static void outer_size(RECT *r, DWORD style, int menu)
{
    AdjustWindowRectEx(r, style, menu, 0);
    if (style & WS_VSCROLL)
        r->right += GetSystemMetrics(SM_CXVSCROLL);
}

void gui_set_size_window()
{
    if (!main_window || IsIconic(main_window) || IsZoomed(main_window))
        return;
    // The frame is what the window has around its client area now (caption,
    // borders, menu, scroll bar), measured rather than computed.
    RECT outer, client;
    if (!GetWindowRect(main_window, &outer) || !GetClientRect(main_window, &client))
        return;
    int frame_w = (outer.right - outer.left) - client.right;
    int frame_h = (outer.bottom - outer.top) - client.bottom;
    int w = screen_columns * cell_width + frame_w, h = screen_rows * cell_height + frame_h;
    if (outer.right - outer.left != w || outer.bottom - outer.top != h)
        SetWindowPos(main_window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static void gui_set_size()
{
    gui_grid_resize(&gui_grid, screen_rows, screen_columns);
    gui_set_size_window();
}

/* ---- task tray ---- */

static void tray_data(NOTIFYICONDATAW *d)
{
    std::memset(d, 0, sizeof *d);
    d->cbSize = sizeof *d;
    d->hWnd = main_window;
    d->uID = TRAY_ID;
    d->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d->uCallbackMessage = WM_TRAY;
    d->hIcon = LoadIconW(GetModuleHandleW(nullptr), L"kob");
    if (!d->hIcon)
        d->hIcon = LoadIconW(nullptr, (LPCWSTR)IDI_WINLOGO);
    GetWindowTextW(main_window, d->szTip, 64);
}

static void tray_remove()
{
    if (!tray_shown)
        return;
    NOTIFYICONDATAW d;
    tray_data(&d);
    Shell_NotifyIconW(NIM_DELETE, &d);
    tray_shown = 0;
}

static void tray_add()
{
    NOTIFYICONDATAW d;
    tray_data(&d);
    tray_shown = Shell_NotifyIconW(NIM_ADD, &d) != 0;
}

static void bring_back()
{
    tray_remove();
    ShowWindow(main_window, SW_SHOW);
    ShowWindow(main_window, SW_RESTORE);
    SetForegroundWindow(main_window);
}

static void tray_menu()
{
    HMENU m = CreatePopupMenu();
    if (!m)
        return;
    AppendMenuW(m, MF_STRING, CMD_OPEN, L"&Open");
    AppendMenuW(m, MF_STRING, CMD_EXIT, L"&Exit");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, CMD_TRAY_CANCEL, L"&Cancel");
    POINT p;
    GetCursorPos(&p);
    SetForegroundWindow(main_window);
    TrackPopupMenu(m, TPM_RIGHTBUTTON, p.x, p.y, 0, main_window, nullptr);
    DestroyMenu(m);
}

/* ---- closing ---- */

// The first modified buffer that may not be thrown away.
static Buffer *unsaved_buffer()
{
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->changed && b->block_file)
            return b;
    return nullptr;
}

// Every modified buffer without a file name gets a rescue name
// "bak%05x.txt" in the swap-file directory (the first that does not exist).
static void give_rescue_names()
{
    int n = 1;
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (!b->changed || b->full_name)
            continue;
        char dir[MAX_PATH] = ".";
        if (opt_directory && *opt_directory && *opt_directory != '>')
            std::snprintf(dir, sizeof dir, "%s", opt_directory);
        else if (opt_directory && *opt_directory == '>')
            std::snprintf(dir, sizeof dir, "%s", opt_directory + 1);
        for (; n <= 0xFFFFF; n++) {
            char name[MAX_PATH + 16];
            std::snprintf(name, sizeof name, "%s\\bak%05x.txt", dir, n);
            EfsStat st;
            if (efs_stat(name, &st) == 0)
                continue;            // taken
            Buffer *keep = current_buffer;
            current_buffer = b;
            buffer_set_name(name, name, 0);
            current_buffer = keep;
            n++;
            break;
        }
    }
}

static void run_command(const char *text)
{
    hit_return_suppressed++;
    ex_execute_line(text);
    hit_return_suppressed--;
}

static void close_window()
{
    if (gui_settings.tray && !exit_requested && !bench_start_ticks && !gui_system_nt3(gui_system)) {
        ShowWindow(main_window, SW_HIDE);
        tray_add();
        return;
    }
    if (exit_requested)
        bring_back();
    exit_requested = 0;
    break_requested = 1;
    if (in_break_check || !(in_normal_state() || in_insert_state())) {
        close_deferred = 1;      // invariant 3: handled at the next key wait
        return;
    }
    if (!bench_start_ticks && unsaved_buffer()) {
        int answer = MessageBoxW(main_window, L"No write since last change. Write quit ?",
                                 L"Tamsa", MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            break_requested = 0;     // editing goes on: no break is owed
            return;
        }
        if (answer == IDYES) {
            give_rescue_names();
            run_command(":wqall!");
            // A buffer whose write failed stays, with its message.
            run_command(":qall");
            gui_update_now();
            return;
        }
    }
    run_command(":qall!");
}

/* ---- the hand-off ---- */

static LRESULT handoff_receive(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    const COPYDATASTRUCT *cd = (const COPYDATASTRUCT *)lp;
    if (handoff_busy || window_mode != '1' || !name_buffer || !cd || cd->dwData == 0
        || !in_normal_state() || visual_start.line != 0)
        return DefWindowProcW(hwnd, msg, wp, lp);
    if (!opt_hidden && current_buffer && current_buffer->changed && !autowrite_buffer(current_buffer))
        return DefWindowProcW(hwnd, msg, wp, lp);
    enum { MAX_NAMES = 256 };
    char *storage = nullptr;
    const char *directory = nullptr, *names[MAX_NAMES];
    int n = gui_handoff_parse((const uint8_t *)cd->lpData, cd->cbData, (uint32_t)cd->dwData,
                              &storage, &directory, names, MAX_NAMES);
    if (n <= 0) {                // invariant 4: anything else is refused
        std::free(storage);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    change_directory(directory);
    edit_argument_names(n, (char **)names);
    hit_return_suppressed--;
    opt_more = saved_more;
    std::free(storage);
    gui_update_now();
    bring_back();
    SetTimer(main_window, TIMER_FRONT, (UINT)gui_settings.show, nullptr);
    return 1;
}

struct HandoffSearch {
    COPYDATASTRUCT data;
    int accepted;
};

static BOOL CALLBACK handoff_each(HWND hwnd, LPARAM lp)
{
    HandoffSearch *s = (HandoffSearch *)lp;
    wchar_t cls[16];
    if (hwnd == main_window || !GetClassNameW(hwnd, cls, 16) || std::wcscmp(cls, class_name) != 0)
        return TRUE;
    DWORD_PTR answer = 0;
    // A hung first instance must not hang this one: a time-out counts as no.
    if (SendMessageTimeoutW(hwnd, WM_COPYDATA, (WPARAM)main_window, (LPARAM)&s->data,
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &answer) && answer == 1) {
        s->accepted = 1;
        return FALSE;
    }
    return TRUE;
}

static void handoff(int argc, char **argv)
{
    char dir[MAX_PATH + 1];
    DWORD len = GetCurrentDirectoryA(sizeof dir, dir);
    if (len == 0 || len >= sizeof dir)
        dir[0] = 0;
    size_t size = 0;
    uint32_t word = 0;
    uint8_t *block = gui_handoff_build(dir, argc, argv, &size, &word);
    if (!block)
        return;
    handoff_busy = 1;
    HandoffSearch s;
    s.data.dwData = word;
    s.data.cbData = (DWORD)size;
    s.data.lpData = block;
    s.accepted = 0;
    EnumWindows(handoff_each, (LPARAM)&s);
    std::free(block);
    handoff_busy = 0;
    if (s.accepted)
        std::exit(0);
}

/* ---- the window procedure ---- */

static LRESULT gui_window_proc_body(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CREATE:
        DragAcceptFiles(hwnd, TRUE);
        return 0;
    case WM_DESTROY:
        DragAcceptFiles(hwnd, FALSE);
        tray_remove();
        gui_font_release();
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        gui_input_key_down(wp, lp);
        return 0;
    case WM_KEYUP:
        gui_input_key_up(wp);
        return 0;
    case WM_SYSKEYDOWN:
        if (lp & (1 << 29))
            return DefWindowProcW(hwnd, msg, wp, lp);
        return 0;
    case WM_CHAR:
        gui_input_char(wp);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_RBUTTONDOWN:
        gui_mouse_message(msg, wp, lp);
        return 0;
    case WM_MOUSEACTIVATE:
        // A click that only activates the window is not a click in the text.
        if (LOWORD(lp) == HTCLIENT || LOWORD(lp) == HTVSCROLL)
            return MA_ACTIVATEANDEAT;
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_MOUSEWHEEL:
        gui_wheel((short)HIWORD(wp));
        return 0;
    case WM_DROPFILES:
        gui_drop_files((HDROP)wp);
        return 0;
    case WM_TIMER:
        if (wp == TIMER_WAIT) {
            wait_timed_out = 1;
            KillTimer(hwnd, TIMER_WAIT);
        } else if (wp == TIMER_DRAG) {
            gui_drag_timer();
        } else if (wp == TIMER_TRIPLE) {
            gui_triple_timer();
        } else if (wp == TIMER_TAIL) {
            gui_tail_timer();
        } else if (wp == TIMER_FRONT) {
            KillTimer(hwnd, TIMER_FRONT);
            gui_bring_to_front();
        } else if (wp == TIMER_BACKGROUND) {
            KillTimer(hwnd, TIMER_BACKGROUND);
            gui_background_refresh(0);
        }
        return 0;
    case WM_MOVE:
        // The desktop behind is captured again once the window rests.
        if (gui_background_trans() && !gui_background_capturing())
            SetTimer(hwnd, TIMER_BACKGROUND, 300, nullptr);
        return 0;
    case WM_ACTIVATE:
        // Taken again only when the window moved: a capture hides the window
        // for a moment, which must not answer every change of focus.
        if (LOWORD(wp) != WA_INACTIVE && gui_background_trans() && !gui_background_capturing())
            gui_background_refresh(0);
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NCLBUTTONDOWN:
        if (wp == HTCAPTION && gui_background_trans() && !gui_background_capturing())
            gui_background_refresh(1);
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SIZE:
        if (wp != SIZE_MINIMIZED) {
            gui_on_size(LOWORD(lp), HIWORD(lp));
        }
        return 0;
    case WM_SETFOCUS:
        has_focus = 1;
        gui_caret_place();
        gui_ime_font();
        return 0;
    case WM_KILLFOCUS:
        gui_caret_hide();
        has_focus = 0;
        gui_input_focus_lost();
        return 0;
    case WM_PAINT:
        gui_paint();
        return 0;
    case WM_ERASEBKGND:
    case WM_QUERYOPEN:
        return 1;
    case WM_CLOSE:
        close_window();
        return 0;
    case WM_VSCROLL:
        scroll_message(LOWORD(wp));
        return 0;
    case WM_COPYDATA:
        return handoff_receive(hwnd, msg, wp, lp);
    case WM_TRAY:
        if (lp == WM_LBUTTONDBLCLK)
            bring_back();
        else if (lp == WM_RBUTTONDOWN || lp == WM_RBUTTONUP)
            tray_menu();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case CMD_OPEN:
            bring_back();
            return 0;
        default:
            // The settings' dialogs and configuration switches first, then
            // the menu's own commands.
            if (!gui_settings_command(LOWORD(wp), gui_menu_extended()))
                gui_command(LOWORD(wp));
            return 0;
        }
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) >= 0xF000)
            return DefWindowProcW(hwnd, msg, wp, lp);
        gui_command((int)(wp & 0xFFFF));
        return 0;
    case WM_INITMENU:
        gui_menu_refresh();
        return 0;
    case WM_QUERYENDSESSION: {
        // The "Terminate" note for a second while the swap files are synced.
        HWND note = gui_busy_show("TERM");
        swap_sync_all(0);
        gui_busy_end(note);
        return TRUE;
    }
    case WM_ENDSESSION:
        if (wp)
            ShowWindow(hwnd, SW_HIDE);
        return 0;
    default:
        if (wheel_message && msg == wheel_message) {
            gui_wheel((int)wp);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The handlers use C++ containers, and no exception may unwind through the
// system's message dispatch: a container that cannot grow ends the handling
// of the message (reported) and the message goes to the default procedure.
static LRESULT CALLBACK gui_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    if (memory_guard(0, [&] {
            result = gui_window_proc_body(hwnd, msg, wp, lp);
            return 1;
        }))
        return result;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

/* ---- start and end ---- */

// The system's version, for the few paths that differ on older systems.
static void read_version()
{
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&v))
        gui_system = {(int)v.dwMajorVersion, (int)v.dwMinorVersion,
                      v.dwPlatformId == VER_PLATFORM_WIN32_NT};
#pragma GCC diagnostic pop
    gui_is_nt = gui_system.nt;
}

// Lines per wheel notch: the system's setting where it has one; else the
// old wheel driver's window is asked, and its scroll message is handled
// like the wheel's.
static void wheel_setup()
{
    wheel_lines = 3;
    wheel_message = 0;
    if (gui_system_wheel_setting(gui_system)) {
        UINT lines = 0;
        if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) && lines > 0
            && lines != WHEEL_PAGESCROLL)
            wheel_lines = (int)lines;
        return;
    }
    HWND driver = FindWindowA("MouseZ", "Magellan MSWHEEL");
    wheel_message = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    UINT support = RegisterWindowMessageA("MSH_WHEELSUPPORT_MSG");
    UINT scroll_lines = RegisterWindowMessageA("MSH_SCROLL_LINES_MSG");
    DWORD_PTR present = 0, lines = 0;
    // A driver that does not answer within a second counts as none.
    if (driver && support
        && SendMessageTimeoutA(driver, support, 0, 0, SMTO_ABORTIFHUNG, 1000, &present)
        && present && scroll_lines
        && SendMessageTimeoutA(driver, scroll_lines, 0, 0, SMTO_ABORTIFHUNG, 1000, &lines)
        && lines > 0 && lines < 1000)
        wheel_lines = (int)lines;
}

static int gui_init(int argc, char **argv)
{
    read_version();
    config_load(1);
    if (gui_settings.bdf)
        bdf_load(0);
    iq_init(&input_queue);
    gui_grid_resize(&gui_grid, 25, 80);
    if (!gui_paint_init())
        std::exit(99);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = gui_window_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(nullptr, (LPCWSTR)IDI_WINLOGO);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = class_name;
    if (!RegisterClassW(&wc))
        return 0;            // no window here: the console editor instead
    gui_font_apply();
    DWORD style = WS_OVERLAPPEDWINDOW | (gui_settings.scrollbar ? WS_VSCROLL : 0);
    int x = gui_settings.posx == GUI_DEFAULT_POSITION ? CW_USEDEFAULT : gui_settings.posx;
    int y = gui_settings.posy == GUI_DEFAULT_POSITION ? CW_USEDEFAULT : gui_settings.posy;
    RECT r = {0, 0, gui_settings.cols * cell_width, gui_settings.rows * cell_height};
    outer_size(&r, style, gui_settings.menu);
    int w = gui_settings.width == GUI_DEFAULT_POSITION ? r.right - r.left : gui_settings.width;
    int h = gui_settings.height == GUI_DEFAULT_POSITION ? r.bottom - r.top : gui_settings.height;
    main_window = CreateWindowExW(0, class_name, L"Tamsa", style, x, y, w, h, nullptr,
                                  gui_settings.menu ? gui_menu_bar() : nullptr, inst, nullptr);
    if (!main_window)
        return 0;
    HICON own_icon = LoadIconW(inst, L"kob");
    if (own_icon)
        SetClassLongPtrW(main_window, GCLP_HICON, (LONG_PTR)own_icon);
    ime_main_window = main_window;
    FreeConsole();           // the window replaces the console it was started from
    if (gui_settings.scrollbar) {
        SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                         0, 1, 1, 0, 0};
        SetScrollInfo(main_window, SB_VERT, &si, FALSE);
    }
    gui_grid_resize(&gui_grid, gui_settings.rows, gui_settings.cols);
    gui_menu_init();
    gui_input_init();
    wheel_setup();
    window_command_hook = gui_window_command;
    if (window_mode == '1')
        handoff(argc, argv);
    ShowWindow(main_window, SW_SHOWDEFAULT);
    UpdateWindow(main_window);
    // The first size messages may follow the creation late (the system's
    // frame can differ from the estimate): take them, then size the window
    // to the wanted cells against the frame it really has.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        dispatch(&m);
    screen_columns = gui_settings.cols;
    screen_rows = gui_settings.rows;
    gui_grid_resize(&gui_grid, screen_rows, screen_columns);
    gui_set_size_window();
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        dispatch(&m);
    resize_pending = 0;
    gui_dialog_test_hook();
    return 1;
}

void gui_bring_to_front()
{
    if (!main_window)
        return;
    // A dialog box open over the window comes up with it and keeps the keys.
    // Windows 98 may refuse the switch; a window just restored is let through.
    HWND top = GetLastActivePopup(main_window);
    if (!SetForegroundWindow(top ? top : main_window) && gui_system_win98(gui_system)) {
        ShowWindow(main_window, SW_MINIMIZE);
        ShowWindow(main_window, SW_RESTORE);
    }
}

void gui_bring_to_front_later()
{
    if (!main_window)
        return;
    gui_bring_to_front();
    SetTimer(main_window, TIMER_FRONT, (UINT)gui_settings.show, nullptr);
}

static void gui_exit(int)
{
    if (!main_window)
        return;
    if (config_number == 0)
        config_save();       // keeps the window's position for the next start
    HWND w = main_window;
    DestroyWindow(w);
    main_window = nullptr;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        dispatch(&m);
    iq_free(&input_queue);
    if (bench_start_ticks && !interrupted) {
        unsigned ms = (unsigned)(GetTickCount() - (DWORD)bench_start_ticks);
        char text[64];
        std::snprintf(text, sizeof text, "%dm %ds %d", (int)(ms / 60000), (int)(ms / 1000 % 60),
                      (int)(ms % 1000));
        MessageBoxA(nullptr, text, "Bench Mark Time", MB_OK);
    }
}

static const PlatformFrontEnd front_end = {
    gui_init, gui_write, gui_read_keys, gui_wait_key, gui_key_ready, gui_break_check,
    gui_delay, gui_set_title, gui_restore_title, gui_get_size, gui_set_size, gui_exit,
    gui_bring_to_front_later,
};

const PlatformFrontEnd *gui_front_end()
{
    return &front_end;
}
