// Sends the editor's window what the system or other programs would, for the
// window test: messages (the task-tray callback, the log-off question), a
// move or a new size, the control texts of a dialog, and a stand-in for the
// old wheel driver's window.
//
//   message_probe [-t TEXT] send MSG WPARAM LPARAM   prints the answer
//   message_probe [-t TEXT] post MSG WPARAM LPARAM
//   message_probe [-t TEXT] move X Y
//   message_probe [-t TEXT] size WIDTH HEIGHT
//   message_probe [-t TEXT] where                    prints the window's left, top
//   message_probe controls TITLE                     prints "id class top|inner text"
//   message_probe rect TITLE ID|CLASS                prints a control's screen rectangle
//   message_probe wheel-driver LINES SECONDS
//
// -t picks the editor window whose title contains TEXT (else the first).
// The wheel driver answers "wheel support present" and LINES lines a notch,
// printing each question it is asked; once an editor window has been up for
// a second it sends it one notch down (MSWHEEL_ROLLMSG, -120), then serves
// until SECONDS have passed or the window is gone.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

static const char *title_part;

struct Found {
    HWND window;
};

static BOOL CALLBACK editor_each(HWND w, LPARAM lp)
{
    char cls[16], title[512];
    if (!GetClassNameA(w, cls, sizeof cls) || std::strcmp(cls, "Tamsa") != 0)
        return TRUE;
    GetWindowTextA(w, title, sizeof title);
    if (title_part && !std::strstr(title, title_part))
        return TRUE;
    ((Found *)lp)->window = w;
    return FALSE;
}

static HWND editor_window()
{
    Found f = {nullptr};
    EnumWindows(editor_each, (LPARAM)&f);
    return f.window;
}

// One line a control: its number, class, "top" when it is a direct child of
// the dialog (else "inner"), and its text.
static BOOL CALLBACK control_each(HWND w, LPARAM dialog)
{
    char cls[64] = "", text[512] = "";
    GetClassNameA(w, cls, sizeof cls);
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, nullptr);
    for (char *p = text; *p; p++)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    std::printf("%d %s %s %s\n", GetDlgCtrlID(w), cls, GetParent(w) == (HWND)dialog ? "top" : "inner",
                text);
    return TRUE;
}

// The first control of a dialog with the number (digits) or class `which`.
struct ControlSearch {
    const char *which;
    HWND found;
};

static BOOL CALLBACK control_find(HWND w, LPARAM lp)
{
    ControlSearch *s = (ControlSearch *)lp;
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if ((s->which[0] >= '0' && s->which[0] <= '9') ? GetDlgCtrlID(w) == std::atoi(s->which)
                                                    : std::strcmp(cls, s->which) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

static UINT support_message, lines_message;
static int driver_lines;

static LRESULT CALLBACK driver_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == support_message && support_message) {
        std::printf("asked support\n");
        std::fflush(stdout);
        return 1;
    }
    if (msg == lines_message && lines_message) {
        std::printf("asked lines\n");
        std::fflush(stdout);
        return driver_lines;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

static int wheel_driver(int lines, int seconds)
{
    driver_lines = lines;
    support_message = RegisterWindowMessageA("MSH_WHEELSUPPORT_MSG");
    lines_message = RegisterWindowMessageA("MSH_SCROLL_LINES_MSG");
    UINT roll = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = driver_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MouseZ";
    if (!RegisterClassA(&wc))
        return 3;
    HWND driver = CreateWindowA("MouseZ", "Magellan MSWHEEL", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, wc.hInstance, nullptr);
    if (!driver)
        return 4;
    std::printf("driver up\n");
    std::fflush(stdout);
    DWORD start = GetTickCount(), seen = 0;
    int rolled = 0;
    while (GetTickCount() - start < (DWORD)seconds * 1000) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        HWND editor = editor_window();
        if (editor && IsWindowVisible(editor) && !seen)
            seen = GetTickCount();
        if (!editor && rolled)
            break;
        if (editor && seen && !rolled && GetTickCount() - seen > 1000) {
            PostMessageA(editor, roll, (WPARAM)(INT_PTR)-120, 0);
            std::printf("rolled\n");
            std::fflush(stdout);
            rolled = 1;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    DestroyWindow(driver);
    return 0;
}

int main(int argc, char **argv)
{
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "-t") == 0) {
        title_part = argv[a + 1];
        a += 2;
    }
    if (a >= argc)
        return 2;
    const char *what = argv[a];
    if (std::strcmp(what, "wheel-driver") == 0 && a + 2 < argc)
        return wheel_driver(std::atoi(argv[a + 1]), std::atoi(argv[a + 2]));
    if (std::strcmp(what, "controls") == 0 && a + 1 < argc) {
        HWND d = FindWindowA(nullptr, argv[a + 1]);
        if (!d)
            return 5;
        EnumChildWindows(d, control_each, (LPARAM)d);
        return 0;
    }
    if (std::strcmp(what, "rect") == 0 && a + 2 < argc) {
        HWND d = FindWindowA(nullptr, argv[a + 1]);
        ControlSearch s = {argv[a + 2], nullptr};
        if (!d)
            return 5;
        EnumChildWindows(d, control_find, (LPARAM)&s);
        RECT r;
        if (!s.found || !GetWindowRect(s.found, &r))
            return 6;
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        return 0;
    }
    HWND w = editor_window();
    if (!w)
        return 6;
    if (std::strcmp(what, "send") == 0 && a + 3 < argc) {
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutA(w, (UINT)std::strtoul(argv[a + 1], nullptr, 0),
                                 (WPARAM)std::strtoll(argv[a + 2], nullptr, 0),
                                 (LPARAM)std::strtoll(argv[a + 3], nullptr, 0), SMTO_NORMAL,
                                 30000, &answer))
            return 7;
        std::printf("%lld\n", (long long)answer);
        return 0;
    }
    if (std::strcmp(what, "post") == 0 && a + 3 < argc)
        return PostMessageA(w, (UINT)std::strtoul(argv[a + 1], nullptr, 0),
                            (WPARAM)std::strtoll(argv[a + 2], nullptr, 0),
                            (LPARAM)std::strtoll(argv[a + 3], nullptr, 0)) ? 0 : 7;
    if (std::strcmp(what, "where") == 0) {
        RECT r;
        if (!GetWindowRect(w, &r))
            return 8;
        std::printf("%ld %ld\n", r.left, r.top);
        return 0;
    }
    if (std::strcmp(what, "move") == 0 && a + 2 < argc)
        return SetWindowPos(w, nullptr, std::atoi(argv[a + 1]), std::atoi(argv[a + 2]), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 8;
    if (std::strcmp(what, "size") == 0 && a + 2 < argc)
        return SetWindowPos(w, nullptr, 0, 0, std::atoi(argv[a + 1]), std::atoi(argv[a + 2]),
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 8;
    return 2;
}
