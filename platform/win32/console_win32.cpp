// The Windows console: the platform entry points on "CONIN$"/"CONOUT$".
//
// Output interprets the "ntconsole" protocol (platform/ntproto) with console
// calls; input records are translated by platform/conkeys into bytes and
// queued. Without a console (standard input or output a pipe or a file)
// plain reads and writes are used.
//
// Invariants:
//   1. console_cursor is the cell this layer last put the cursor on; text is
//      written there and the console's cursor read back afterwards.
//   2. The control handler only raises flags (and wakes the key wait); for a
//      close, log-off or shut-down it then waits for the editor thread, which
//      keeps the swap files of changed buffers, restores the console and ends
//      the process (editor_exit_hangup). No thread is ended in the middle of
//      a change.
//   3. key_queue holds translated bytes not yet handed out; a CTRL-C read
//      into it raises break_requested at once and is still delivered. A
//      CTRL-C that came as a control event is queued as the byte 3 too.
//   4. The end of input (a pipe or file that ends) ends the editor once
//      through editor_exit_hangup; it never makes a loop spin.
#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_env.h"
#include "platform/conkeys.h"
#include "platform/memory.h"
#include "platform/ntproto.h"
#include "platform/ttykeys.h"

int32_t not_a_console;
volatile int32_t break_requested;
const PlatformFrontEnd *platform_front_end;

// The window front end while it runs, else null (the console's own code).
static const PlatformFrontEnd *window_front()
{
    return window_mode && platform_front_end ? platform_front_end : nullptr;
}

enum { KEY_QUEUE_SIZE = 1024, TITLE_SIZE = 256, BREAK_POLL_MS = 20 };

static HANDLE console_in = INVALID_HANDLE_VALUE;
static HANDLE console_out = INVALID_HANDLE_VALUE;
static HANDLE main_thread;
static HANDLE wake_event;                 // set by the control handler
static WORD normal_attribute = 7;
static WORD current_attribute = 7;
static COORD console_cursor;              // invariant 1
static int buffer_rows = 25;
static wchar_t saved_console_title[TITLE_SIZE];
static int is_nt = 1;
static volatile LONG ctrl_c_seen;
static volatile LONG ctrl_c_event;        // a CTRL-C event not yet queued as the key 3
static volatile LONG shutdown_armed = 1;
static volatile LONG close_event;         // invariant 2: CTRL_CLOSE/LOGOFF/SHUTDOWN seen
static int input_ended;                   // invariant 4
static int resize_pending;                // a buffer-size record came
static int exiting;
static int raw_active;
static int handler_installed;

static uint8_t key_queue[KEY_QUEUE_SIZE]; // invariant 3
static int queue_start, queue_end;
static uint8_t out_hold[NT_SEQ_MAX];      // an escape sequence split between writes
static int out_hold_len;
static DWORD last_break_poll;
static KeyPairFilter pair_filter;         // pipe input: unknown 0xFD pairs dropped

/* ---- the flags, acted on by the editor thread ---- */

static void end_editor(const char *why)
{
    if (exiting)
        return;
    exiting = 1;
    platform_hang_up(why);
}

static void check_hangup(int waiting)
{
    if (close_event)
        end_editor("kob: console closed; swap files of changed buffers are kept");
    if (input_ended && waiting) // a poll answers "no key"; the next wait ends the editor
        end_editor("kob: end of input; swap files of changed buffers are kept");
}

static BOOL WINAPI console_ctrl_handler(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ctrl_c_seen = 1;
        break_requested = 1;
        // The key reader queues it as the byte 3, as if typed: the editor
        // consumes a key for every interrupt, which must not be the next one.
        ctrl_c_event = 1;
        if (wake_event)
            SetEvent(wake_event);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (InterlockedExchange(&shutdown_armed, 0)) {
            close_event = 1;
            if (wake_event)
                SetEvent(wake_event);
            // The editor thread ends the process when it has kept the swap
            // files; the system ends it anyway when its own time is up.
            WaitForSingleObject(main_thread, 10000);
        }
        return TRUE;
    }
    return FALSE;
}

/* ---- output ---- */

static void write_plain(const char *bytes, int length)
{
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        DWORD done = 0;
        if (!WriteFile(h, bytes, (DWORD)length, &done, nullptr) || done == 0)
            return;
        bytes += done;
        length -= (int)done;
    }
}

static char display_letter()
{
    char c = opt_jmask && opt_jmask[0] && opt_jmask[1] ? opt_jmask[1] : 'S';
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static void read_cursor()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console_out, &info))
        console_cursor = info.dwCursorPosition;
}

// Bytes of p (n bytes) that fit into max without splitting a character.
static int whole_characters(const char *p, int n, int max, int cp)
{
    if (n <= max)
        return n;
    int i = 0;
    while (i < max) {
        unsigned char c = (unsigned char)p[i];
        int len = 1;
        if (cp == CP_UTF8)
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        else if (IsDBCSLeadByteEx((UINT)cp, c))
            len = 2;
        if (i + len > max)
            break;
        i += len;
    }
    return i > 0 ? i : max;
}

// A run of text at the cursor: Shift JIS (or UTF-8) goes through the wide
// call so that the console's own code page does not matter.
static void write_text(const char *p, int n)
{
    if (n <= 0)
        return;
    SetConsoleCursorPosition(console_out, console_cursor);
    DWORD done = 0;
    char letter = display_letter();
    if (letter == 'S' || letter == 'T') {
        wchar_t wide[1024];
        int cp = letter == 'S' ? (opt_codepage > 0 ? opt_codepage : 932) : CP_UTF8;
        while (n > 0) {
            int chunk = whole_characters(p, n, 512, cp);
            int w = MultiByteToWideChar(cp, 0, p, chunk, wide, 1024);
            if (w > 0)
                WriteConsoleW(console_out, wide, (DWORD)w, &done, nullptr);
            else
                WriteConsoleA(console_out, p, (DWORD)chunk, &done, nullptr);
            p += chunk;
            n -= chunk;
        }
    } else {
        WriteConsoleA(console_out, p, (DWORD)n, &done, nullptr);
    }
    read_cursor();
}

static void fill_blank(COORD at, DWORD cells, WORD attribute)
{
    DWORD done;
    FillConsoleOutputCharacterA(console_out, ' ', cells, at, &done);
    FillConsoleOutputAttribute(console_out, attribute, cells, at, &done);
}

// Moves the rows top..bottom (inclusive) to start at row dest; freed rows blank.
// Rows that would move past the buffer's last row are dropped first: a
// target that does not fit the buffer is refused by some consoles (Wine's)
// instead of clipped, which left an insert undone.
static void move_rows(int top, int bottom, int dest)
{
    int last = buffer_rows - 1;
    if (dest > top && bottom > last - (dest - top)) {
        bottom = last - (dest - top);
        if (bottom < top) { // every row moves out: the rows from top on only become blank
            for (int row = top; row <= last; row++)
                fill_blank(COORD{0, (SHORT)row}, (DWORD)screen_columns, normal_attribute);
            return;
        }
    }
    if (top > bottom)
        return;
    SMALL_RECT src = {0, (SHORT)top, (SHORT)(screen_columns - 1), (SHORT)bottom};
    CHAR_INFO fill;
    fill.Char.AsciiChar = ' ';
    fill.Attributes = normal_attribute;
    COORD to = {0, (SHORT)dest};
    ScrollConsoleScreenBufferA(console_out, &src, nullptr, to, &fill);
}

static void line_feed()
{
    if (console_cursor.Y + 1 >= screen_rows) {
        console_cursor.X = 0;
        move_rows(1, screen_rows - 1, 0);
    } else {
        console_cursor.X = 0;
        console_cursor.Y++;
    }
}

static void visual_bell()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_out, &info))
        return;
    DWORD cells = (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y;
    WORD *saved = (WORD *)alloc_memory(cells * sizeof(WORD), 1);
    if (!saved)
        return;
    COORD origin = {0, 0};
    DWORD done;
    ReadConsoleOutputAttribute(console_out, saved, cells, origin, &done);
    FillConsoleOutputAttribute(console_out, (WORD)(~normal_attribute & 0xFF), cells, origin, &done);
    WriteConsoleOutputAttribute(console_out, saved, done, origin, &done);
    std::free(saved);
}

static void do_sequence(const NtSeq &s)
{
    int n = s.p1 == NT_NONE || s.p1 < 1 ? 1 : s.p1;
    COORD at;
    switch (s.final) {
    case 'H':
        console_cursor.X = (SHORT)(s.p2 > 0 ? s.p2 - 1 : 0);
        console_cursor.Y = (SHORT)(s.p1 > 0 ? s.p1 - 1 : 0);
        SetConsoleCursorPosition(console_out, console_cursor);
        break;
    case 'm':
        current_attribute = s.p1 > 0 ? (WORD)s.p1 : normal_attribute;
        SetConsoleTextAttribute(console_out, current_attribute);
        break;
    case 'L':
        move_rows(console_cursor.Y, screen_rows - 1, console_cursor.Y + n);
        if (buffer_rows != screen_rows) {
            at.X = 0;
            at.Y = (SHORT)(buffer_rows - 1);
            fill_blank(at, (DWORD)screen_columns, normal_attribute);
        }
        break;
    case 'M':
        move_rows(console_cursor.Y + n, buffer_rows - 1, console_cursor.Y);
        break;
    case 'J': {
        CONSOLE_SCREEN_BUFFER_INFO info;
        at.X = at.Y = 0;
        if (GetConsoleScreenBufferInfo(console_out, &info))
            fill_blank(at, (DWORD)info.dwSize.X * (DWORD)info.dwSize.Y, normal_attribute);
        console_cursor = at;
        break;
    }
    case 'K':
        if (console_cursor.X < screen_columns)
            fill_blank(console_cursor, (DWORD)(screen_columns - console_cursor.X),
                       current_attribute);
        break;
    default:      // 'V', 'v' and the scroll region: the console has no use for them
        break;
    }
}

// Interprets n protocol bytes; returns how many were taken (the rest is an
// escape sequence that continues in the next write).
static int console_output(const uint8_t *p, int n)
{
    int i = 0;
    while (i < n) {
        int start = i;
        while (i < n && p[i] != '\n' && p[i] != '\r' && p[i] != 7 && p[i] != 0x1B)
            i++;
        write_text((const char *)p + start, i - start);
        if (i >= n)
            break;
        uint8_t c = p[i];
        if (c == '\n') { line_feed(); i++; continue; }
        if (c == '\r') { console_cursor.X = 0; i++; continue; }
        if (c == 7) {
            if (opt_visualbell)
                visual_bell();
            else
                write_text("\a", 1);
            i++;
            continue;
        }
        NtSeq s;
        int k = nt_parse(p + i, n - i, &s);
        if (k == 0)
            return i;                               // continues in the next write
        if (k < 0 || s.final == 'S') {
            write_text("\x1b", 1);                  // written as a character
            i++;
            continue;
        }
        do_sequence(s);
        i += k;
    }
    return n;
}

void platform_write(const char *bytes, int length)
{
    if (window_front()) {
        window_front()->write(bytes, length);
        return;
    }
    if (length <= 0)
        return;
    if (not_a_console || !is_ntconsole) {
        write_plain(bytes, length);
        return;
    }
    if (out_hold_len > 0) {
        // Finish a sequence held from the last write, a byte at a time.
        while (out_hold_len > 0 && length > 0 && out_hold_len < NT_SEQ_MAX) {
            out_hold[out_hold_len++] = (uint8_t)*bytes++;
            length--;
            NtSeq s;
            if (nt_parse(out_hold, out_hold_len, &s) != 0) {
                int held = out_hold_len;
                out_hold_len = 0;
                console_output(out_hold, held);
            }
        }
        if (out_hold_len >= NT_SEQ_MAX) {
            int held = out_hold_len;
            out_hold_len = 0;
            write_text("\x1b", 1);
            console_output(out_hold + 1, held - 1);
        }
    }
    int taken = console_output((const uint8_t *)bytes, length);
    for (int i = taken; i < length && out_hold_len < NT_SEQ_MAX; i++)
        out_hold[out_hold_len++] = (uint8_t)bytes[i];
}

/* ---- input ---- */

static void queue_bytes(const uint8_t *p, int n)
{
    if (queue_start > 0 && queue_end + n > KEY_QUEUE_SIZE) {
        std::memmove(key_queue, key_queue + queue_start, (size_t)(queue_end - queue_start));
        queue_end -= queue_start;
        queue_start = 0;
    }
    for (int i = 0; i < n; i++) {
        if (p[i] == 3) {
            ctrl_c_seen = 1;
            break_requested = 1;                    // invariant 3
        }
        if (queue_end < KEY_QUEUE_SIZE)
            key_queue[queue_end++] = p[i];
    }
}

// The bytes of one key event: a wide character becomes its Shift JIS bytes.
static int translate_record(const KEY_EVENT_RECORD &k, uint8_t *out)
{
    ConKeyEvent e{};
    e.key_down = k.bKeyDown != 0;
    e.virtual_key = k.wVirtualKeyCode;
    e.scan_code = k.wVirtualScanCode;
    e.control = k.dwControlKeyState;
    wchar_t wc = k.uChar.UnicodeChar;
    if (wc >= 0x80 && e.key_down) {
        char mb[4];
        BOOL lost = FALSE;
        int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &wc, 1, mb, sizeof mb,
                                    nullptr, &lost);
        if (n <= 0 || lost)
            return 0;
        if (n == 2) {
            out[0] = (uint8_t)mb[0];
            out[1] = (uint8_t)mb[1];
            return 2;
        }
        e.ascii = (uint8_t)mb[0];
    } else {
        e.ascii = wc;
    }
    return con_key_bytes(&e, is_nt, !is_nt, out);
}

// Takes the input records that are waiting; key bytes go to the queue, a
// buffer-size record is noted for the key wait.
static void read_records()
{
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(console_in, &count) && count > 0) {
        INPUT_RECORD rec;
        DWORD got = 0;
        if (!ReadConsoleInputW(console_in, &rec, 1, &got) || got == 0)
            return;
        if (rec.EventType == KEY_EVENT) {
            uint8_t b[2];
            queue_bytes(b, translate_record(rec.Event.KeyEvent, b));
        } else if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            resize_pending = 1;      // taken by the key wait, not inside long work
        }
    }
}

// Without a console: 1 when standard input has bytes (or is a file).
static int plain_input_ready()
{
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_PIPE) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr))
            return 1;                               // broken: the read reports it
        return avail > 0;
    }
    if (type == FILE_TYPE_CHAR)
        return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    return 1;
}

static void read_plain(int max)
{
    uint8_t buf[512];
    DWORD got = 0;
    if (max > (int)sizeof buf)
        max = sizeof buf;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, (DWORD)max, &got, nullptr) || got == 0) {
        input_ended = 1;
        return;
    }
    uint8_t kept[sizeof buf + 1];
    queue_bytes(kept, key_pair_filter(&pair_filter, buf, (int)got, kept));
}

// Fills the queue, waiting up to ms (< 0 for ever); 1 when it holds a byte.
static int fill_queue(int ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        check_hangup(ms != 0);
        if (exiting)
            return 0;                // ending: the input is not to be trusted
        if (resize_pending) {
            resize_pending = 0;
            if (platform_hooks.resized)
                platform_hooks.resized();
        }
        if (InterlockedExchange(&ctrl_c_event, 0)) {
            const uint8_t ctrl_c = 3;
            queue_bytes(&ctrl_c, 1);
        }
        if (queue_start < queue_end)
            return 1;
        if (input_ended)
            return 0;                // only a poll gets here
        int left = ms;
        if (ms > 0) {
            DWORD spent = GetTickCount() - start;
            left = spent >= (DWORD)ms ? 0 : ms - (int)spent;
        }
        if (not_a_console) {
            if (left < 0 || plain_input_ready()) {
                read_plain(KEY_QUEUE_SIZE);   // blocks when waiting for ever
                continue;
            }
            if (left == 0)
                return 0;
            Sleep(left < 0 || left > 20 ? 20 : left);
            continue;
        }
        HANDLE waits[2] = {console_in, wake_event};
        DWORD r = WaitForMultipleObjects(2, waits, FALSE, left < 0 ? INFINITE : (DWORD)left);
        if (r == WAIT_OBJECT_0)
            read_records();
        else if (r != WAIT_OBJECT_0 + 1)
            return queue_start < queue_end;         // time-out or failure
    }
}

static int take_queue(char *buffer, int max)
{
    int n = queue_end - queue_start;
    if (n > max)
        n = max;
    std::memcpy(buffer, key_queue + queue_start, (size_t)n);
    queue_start += n;
    return n;
}

int platform_read_keys(char *buffer, int max, int wait_ms)
{
    if (window_front())
        return window_front()->read_keys(buffer, max, wait_ms);
    if (max <= 0)
        return 0;
    if (wait_ms < 0) {
        if (!fill_queue(opt_updatetime > 0 ? opt_updatetime : 0)) {
            if (platform_hooks.idle)
                platform_hooks.idle();
            fill_queue(-1);
        }
    } else if (!fill_queue(wait_ms == 0 && !not_a_console ? 1 : wait_ms)) {
        return 0;
    }
    return take_queue(buffer, max);
}

int platform_wait_key(int ms)
{
    if (window_front())
        return window_front()->wait_key(ms);
    return fill_queue(ms);
}

int platform_key_ready()
{
    if (window_front())
        return window_front()->key_ready();
    return fill_queue(0);
}

void platform_break_check()
{
    if (window_front()) {
        window_front()->break_check();
        return;
    }
    check_hangup(0);
    DWORD now = GetTickCount();
    // A typed CTRL-C counts; reading stops while the queue is nearly full so
    // that no typed key is lost.
    if (!not_a_console && now - last_break_poll >= BREAK_POLL_MS
        && KEY_QUEUE_SIZE - (queue_end - queue_start) > 256) {
        last_break_poll = now;
        read_records();
    }
    if ((platform_hooks.break_requested && platform_hooks.break_requested()) || break_requested) {
        break_requested = 0;
        interrupted = 1;
    }
}

void platform_delay(int ms)
{
    if (window_front()) {
        window_front()->delay(ms);
        return;
    }
    if (not_a_console) {
        Sleep((DWORD)(ms > 0 ? ms : 0));
        return;
    }
    while (ms > 0 && !fill_queue(ms > 100 ? 100 : ms))
        ms -= 100;
}

/* ---- title ---- */

static void set_title_bytes(const char *text)
{
    wchar_t wide[TITLE_SIZE * 2];
    int cp = display_letter() == 'T' ? CP_UTF8 : (opt_codepage > 0 ? opt_codepage : 932);
    int n = MultiByteToWideChar(cp, 0, text, -1, wide, TITLE_SIZE * 2);
    if (n > 0)
        SetConsoleTitleW(wide);
    else
        SetConsoleTitleA(text);
}

void platform_set_title(const char *title, const char *icon_text)
{
    if (window_front()) {
        window_front()->set_title(title, icon_text);
        return;
    }
    if (not_a_console)
        return;
    const char *text = title;
    if (!title || (std::strlen(title) > 64 && icon_text))
        text = icon_text;
    if (text)
        set_title_bytes(text);
}

void platform_bring_to_front_later()
{
    if (window_front())
        window_front()->bring_to_front_later();
}

void platform_restore_title()
{
    if (window_front()) {
        window_front()->restore_title();
        return;
    }
    if (!not_a_console)
        SetConsoleTitleW(saved_console_title);
}

/* ---- size ---- */

static void size_fallback()
{
    screen_columns = 80;
    screen_rows = 25;
}

void platform_get_size()
{
    if (window_front()) {
        window_front()->get_size();
        return;
    }
    if (not_a_console) {
        screen_rows = screen_columns = 0;
        if (platform_hooks.size_from_terminal_entry)
            platform_hooks.size_from_terminal_entry();
        if (screen_rows <= 0 || screen_columns <= 0)
            size_fallback();
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_out, &info)) {
        size_fallback();
        return;
    }
    screen_columns = info.dwSize.X;
    buffer_rows = info.dwSize.Y;
    screen_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    normal_attribute = info.wAttributes;
    if (!is_nt)
        normal_attribute |= 8;
    if (is_ntconsole)
        screen_rows--;           // the last console row is never written
    if (screen_columns < 5 || screen_columns > 255 || screen_rows < 2 || screen_rows > 255)
        size_fallback();
}

// The "Console API Error" box; No ends the process.
static void console_api_error(const char *call, int line)
{
    DWORD code = GetLastError();
    char text[1024], *sys = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                       code, 0, (LPSTR)&sys, 0, nullptr) && sys) {
        int n = std::snprintf(text, sizeof text, "%s: Error %d from %s on line %d:\n",
                              "winjnt", (int)code, call, line);
        std::snprintf(text + n, sizeof text - (size_t)n, "%s\n\nContinue execution?", sys);
        LocalFree(sys);
    } else {
        std::snprintf(text, sizeof text,
                      "Unable to obtain error message text! \n%s: Error %d from %s on line %d",
                      "winjnt", (int)GetLastError(), "FormatMessage", line);
    }
    if (MessageBoxA(nullptr, text, "Console API Error", MB_YESNO | MB_ICONERROR) == IDNO)
        std::exit(1);
}

void platform_set_size()
{
    if (window_front()) {
        window_front()->set_size();
        return;
    }
    if (not_a_console)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console_out, &info)) {
        console_api_error("GetConsoleScreenBufferInfo", __LINE__);
        return;
    }
    COORD largest = GetLargestConsoleWindowSize(console_out);
    if (largest.X == 0 && largest.Y == 0) {
        console_api_error("GetLargestConsoleWindowSize", __LINE__);
        return;
    }
    int rows = screen_rows + (is_ntconsole ? 1 : 0);
    COORD size = {(SHORT)screen_columns, (SHORT)rows};
    SMALL_RECT window = {0, 0, (SHORT)((screen_columns < largest.X ? screen_columns : largest.X) - 1),
                         (SHORT)((rows < largest.Y ? rows : largest.Y) - 1)};
    int smaller = size.X * size.Y < info.dwSize.X * info.dwSize.Y;
    if (smaller) {
        if (!SetConsoleWindowInfo(console_out, TRUE, &window))
            console_api_error("SetConsoleWindowInfo", __LINE__);
        if (!SetConsoleScreenBufferSize(console_out, size))
            console_api_error("SetConsoleScreenBufferSize", __LINE__);
    } else {
        if (!SetConsoleScreenBufferSize(console_out, size))
            console_api_error("SetConsoleScreenBufferSize", __LINE__);
        if (!SetConsoleWindowInfo(console_out, TRUE, &window))
            console_api_error("SetConsoleWindowInfo", __LINE__);
    }
    platform_get_size();
}

/* ---- modes, start and end ---- */

void platform_check_console()
{
    DWORD mode;
    not_a_console = !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)
                 || !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void console_set_raw(int on)
{
    if (not_a_console || window_mode)
        return;
    DWORD mode = 0;
    GetConsoleMode(console_in, &mode);
    const DWORD cooked_bits = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT
                            | ENABLE_MOUSE_INPUT;
    if (on) {
        // Window input brings the buffer-size records the key reader applies.
        SetConsoleMode(console_in, (mode & ~cooked_bits) | ENABLE_WINDOW_INPUT);
        if (platform_hooks.console_mode_changed)
            platform_hooks.console_mode_changed(1);
        // The handler stays installed in cooked mode too: a CTRL-C typed to
        // stop a shell command must not end the editor.
        if (!handler_installed)
            handler_installed = SetConsoleCtrlHandler(console_ctrl_handler, TRUE);
        raw_active = 1;
    } else {
        SetConsoleMode(console_in, (mode | cooked_bits) & ~(DWORD)ENABLE_WINDOW_INPUT);
        if (is_ntconsole) {
            current_attribute = normal_attribute;
            SetConsoleTextAttribute(console_out, normal_attribute);
        }
        raw_active = 0;
        if (platform_hooks.console_mode_changed)
            platform_hooks.console_mode_changed(0);
    }
}

// HOME, TMP and the extended file system, as both start-ups need them.
void platform_start_common()
{
    char value[MAX_PATH + 1];
    if (!std::getenv("HOME")) {
        const char *drive = std::getenv("HOMEDRIVE"), *path = std::getenv("HOMEPATH");
        if (is_nt && drive && path) {
            std::snprintf(value, sizeof value, "%s%s", drive, path);
        } else {
            DWORD n = GetModuleFileNameA(nullptr, value, sizeof value);
            value[n < sizeof value ? n : sizeof value - 1] = 0;
            char *slash = std::strrchr(value, '\\');
            if (slash)
                *slash = 0;
        }
        SetEnvironmentVariableA("HOME", value);
        _putenv_s("HOME", value);
    }
    if (!std::getenv("TMP")) {
        const char *temp = std::getenv("TEMP");
        if (temp)
            std::snprintf(value, sizeof value, "%s", temp);
        else if (!GetTempPathA(sizeof value, value))
            std::snprintf(value, sizeof value, ".");
        size_t n = std::strlen(value);
        if (n > 1 && value[n - 1] == '\\')
            value[n - 1] = 0;
        SetEnvironmentVariableA("TMP", value);
        _putenv_s("TMP", value);
    }
    if (!bench_start_ticks) {
        if (platform_hooks.console_started)
            platform_hooks.console_started();
        return;
    }
    // A benchmark start (window only): no start-up files of the user, home
    // and temporary files in fixed places, and the time counted from here.
    // (The C library drops a variable set empty; unset, KOBINIT and EXINIT
    // run nothing either, and "_\_kobrc" is not there to be read.)
    static const char *const fixed[][2] = {
        {"KOBINIT", ""}, {"EXINIT", ""}, {"HOME", "_"}, {"TEMP", "."}, {"TMP", "."}};
    for (const auto &v : fixed) {
        SetEnvironmentVariableA(v[0], v[1]);
        _putenv_s(v[0], v[1]);
    }
    bench_start_ticks = (int32_t)GetTickCount();
}

static void fatal_exit(const char *text, int code)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::exit(code);
}

void platform_init(int argc, char **argv)
{
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version))
        fatal_exit("Win32 API error.\n", 99);
#pragma GCC diagnostic pop
    if (version.dwPlatformId == VER_PLATFORM_WIN32s)
        fatal_exit("Win32s is not support\n", 99);
    is_nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    _fmode = _O_BINARY;              // files open without text translation
    if (window_front()) {
        if (window_front()->init(argc, argv)) {
            platform_start_common();
            return;
        }
        // No window (no display, or no front end): the full console editor
        // (raw keys, the control handler, shell commands in this console)
        // rather than a console that is only half set up.
        window_mode = 0;
    }
    bench_start_ticks = 0;
    wake_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (not_a_console) {
        console_in = GetStdHandle(STD_INPUT_HANDLE);
        console_out = GetStdHandle(STD_OUTPUT_HANDLE);
    } else {
        console_in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        console_out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS))
        fatal_exit("initialize error\n", 99);
    if (!not_a_console) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(console_out, &info))
            normal_attribute = current_attribute = info.wAttributes;
        if (!is_nt)
            normal_attribute |= 8;
        GetConsoleTitleW(saved_console_title, TITLE_SIZE);
    }
    platform_get_size();
    platform_start_common();
}

uint32_t platform_ticks()
{
    return GetTickCount();
}

void platform_suspend()
{
}

void platform_exit(int code)
{
    if (window_front())
        window_front()->exit(code);
    if (raw_active)
        console_set_raw(0);
    std::exit(code);
}
