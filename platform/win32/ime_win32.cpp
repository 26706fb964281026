// Input-method control on Windows through two interfaces looked up by name:
//   user32.dll  SendIMEMessageExA, WINNLSGetEnableStatus, WINNLSEnableIME:
//               the IME message interface, used in the console; all three
//               are needed to take the input method over. IMPGetIMEA (the
//               input method's description) is fetched when it is there; the
//               description is not used further.
//   imm32.dll   ImmGetDefaultIMEWnd, ImmGetOpenStatus, ImmSetOpenStatus,
//               ImmGetContext, ImmSetCompositionWindow, ImmReleaseContext:
//               the manager, used for the editor's own window; all six, or
//               it is not used.
// Both libraries come from the system folder only, loaded with file-error
// boxes suppressed. States: not taken over (record null) -> ime_take_over ->
// taken over (record allocated, target known) -> ime_release -> not taken
// over. An IME message carries a 64-byte shared record (IMESTRUCT) whose fnc,
// wParam and lParam1 are used.
#include "platform/ime.h"

#include <cstring>
#include <windows.h>

#include "platform/platform_env.h"

namespace {

// The IME message record; only fnc, wParam and lParam1 are used.
struct ImeRecord {
    UINT fnc;
    WPARAM wParam;
    UINT wCount, dchSource, dchDest;
    LPARAM lParam1, lParam2, lParam3;
};
static_assert(sizeof(ImeRecord) <= 64, "the shared record is 64 bytes");

enum { IME_SETOPEN = 4, IME_GETOPEN = 5, IME_SETCONVERSIONFONTEX = 25 };
enum { RECORD_SIZE = 64, FONT_RECORD_SIZE = 60 };

typedef LRESULT(WINAPI *SendImeFn)(HWND, LPARAM);
typedef UINT(WINAPI *GetEnableFn)(HWND);
typedef BOOL(WINAPI *EnableFn)(HWND, BOOL);
typedef BOOL(WINAPI *GetImeFn)(HWND, void *);
typedef HWND(WINAPI *DefaultWndFn)(HWND);
typedef BOOL(WINAPI *GetOpenFn)(HANDLE);
typedef BOOL(WINAPI *SetOpenFn)(HANDLE, BOOL);
typedef HANDLE(WINAPI *GetContextFn)(HWND);
typedef BOOL(WINAPI *SetCompFn)(HANDLE, void *);
typedef BOOL(WINAPI *ReleaseContextFn)(HWND, HANDLE);

struct CompositionForm { // COMPOSITIONFORM
    DWORD dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};
enum { CFS_POINT_STYLE = 0x0002 };

struct {
    HMODULE user32, imm32;
    SendImeFn send;
    GetEnableFn get_enable;
    EnableFn enable;
    GetImeFn get_ime;
    DefaultWndFn default_wnd;
    GetOpenFn get_open;
    SetOpenFn set_open;
    GetContextFn get_context;
    SetCompFn set_comp;
    ReleaseContextFn release_context;
    int manager;          // all six manager functions were found
    HGLOBAL record;       // the shared IME record; null = not taken over
    HWND target;          // foreground window when taken over
    int was_enabled;      // enabled for the process before
    int initial_open;     // its open state then
} ime;

} // namespace

static HMODULE load_system_library(const char *name)
{
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + std::strlen(name) + 2 > MAX_PATH)
        return nullptr;
    path[n] = '\\';
    std::strcpy(path + n + 1, name);
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryA(path);
    SetErrorMode(old);
    return m;
}

template <typename F> static int look_up(HMODULE m, const char *name, F *fn)
{
    *fn = m ? (F)(void *)GetProcAddress(m, name) : nullptr;
    return *fn != nullptr;
}

static void unload()
{
    if (ime.user32) FreeLibrary(ime.user32);
    if (ime.imm32) FreeLibrary(ime.imm32);
    HGLOBAL record = ime.record;
    std::memset(&ime, 0, sizeof ime);
    if (record) GlobalFree(record);
}

// Loads both libraries; 0 when the IME message functions are missing.
static int load()
{
    ime.user32 = load_system_library("user32.dll");
    ime.imm32 = load_system_library("imm32.dll");
    int message = look_up(ime.user32, "SendIMEMessageExA", &ime.send)
                  & look_up(ime.user32, "WINNLSGetEnableStatus", &ime.get_enable)
                  & look_up(ime.user32, "WINNLSEnableIME", &ime.enable);
    look_up(ime.user32, "IMPGetIMEA", &ime.get_ime); // only informative: may be missing
    ime.manager = look_up(ime.imm32, "ImmGetDefaultIMEWnd", &ime.default_wnd)
                  & look_up(ime.imm32, "ImmGetOpenStatus", &ime.get_open)
                  & look_up(ime.imm32, "ImmSetOpenStatus", &ime.set_open)
                  & look_up(ime.imm32, "ImmGetContext", &ime.get_context)
                  & look_up(ime.imm32, "ImmSetCompositionWindow", &ime.set_comp)
                  & look_up(ime.imm32, "ImmReleaseContext", &ime.release_context);
    return message;
}

// Sends the IME message fnc with wParam and lParam1 to the target window.
static LRESULT send_message(UINT fnc, WPARAM wparam, LPARAM lparam1)
{
    ImeRecord *r = (ImeRecord *)GlobalLock(ime.record);
    if (!r)
        return 0;
    std::memset(r, 0, RECORD_SIZE);
    r->fnc = fnc;
    r->wParam = wparam;
    r->lParam1 = lparam1;
    GlobalUnlock(ime.record);
    return ime.send(ime.target, (LPARAM)ime.record);
}

int ime_take_over()
{
    if (ime.record)
        return 4;
    if (!load()) {
        unload();
        return 0;
    }
    HWND target = GetForegroundWindow();
    if (!target || !IsWindow(target)) {
        unload();
        return 0;
    }
    ime.record = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, RECORD_SIZE);
    if (!ime.record) {
        unload();
        return 0;
    }
    ime.target = target;
    ime.was_enabled = ime.get_enable(nullptr) != 0;
    if (!ime.was_enabled)
        ime.enable(nullptr, TRUE);
    ime.initial_open = send_message(IME_GETOPEN, 0, 0) != 0;
    send_message(IME_SETOPEN, 0, 0);
    unsigned char description[512] = {}; // IMEPRO; fetched, not used further
    if (ime.get_ime)
        ime.get_ime(nullptr, description);
    return 4;
}

void ime_release()
{
    if (!ime.record)
        return;
    send_message(IME_SETOPEN, (WPARAM)ime.initial_open, 0);
    if (!ime.was_enabled)
        ime.enable(nullptr, FALSE);
    unload();
}

// The manager's open state of the main window's context: set (open 0/1) or
// read (open -1).
static int manager_open(int open)
{
    HWND main = (HWND)ime_main_window;
    HWND wnd = main ? ime.default_wnd(main) : nullptr;
    HANDLE ctx = wnd ? ime.get_context(wnd) : nullptr;
    if (!ctx)
        return 0;
    int state = 0;
    if (open < 0)
        state = ime.get_open(ctx) != 0;
    else
        ime.set_open(ctx, open);
    ime.release_context(wnd, ctx);
    return state;
}

static void set_open(int open)
{
    switch (ime_route(window_mode, ime.manager, ime.record != nullptr)) {
    case IME_ROUTE_MANAGER: manager_open(open); break;
    case IME_ROUTE_MESSAGE: send_message(IME_SETOPEN, (WPARAM)open, 0); break;
    default: break;
    }
}

void ime_close() { set_open(0); }
void ime_open() { set_open(1); }

int ime_is_open()
{
    switch (ime_route(window_mode, ime.manager, ime.record != nullptr)) {
    case IME_ROUTE_MANAGER: return manager_open(-1);
    case IME_ROUTE_MESSAGE: return send_message(IME_GETOPEN, 0, 0) != 0;
    default: return 0;
    }
}

void ime_place_window(void *window)
{
    if (!ime.manager || !window)
        return;
    HWND w = (HWND)window;
    HANDLE ctx = ime.get_context(w);
    if (!ctx)
        return;
    CompositionForm form = {};
    form.dwStyle = CFS_POINT_STYLE;
    GetCaretPos(&form.ptCurrentPos);
    ime.set_comp(ctx, &form);
    ime.release_context(w, ctx);
}

void ime_set_font(void *, const void *font_record)
{
    if (!ime.record || !font_record)
        return;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, FONT_RECORD_SIZE);
    if (!copy)
        return;
    void *p = GlobalLock(copy);
    if (p) {
        std::memcpy(p, font_record, FONT_RECORD_SIZE);
        GlobalUnlock(copy);
        send_message(IME_SETCONVERSIONFONTEX, 0, (LPARAM)copy);
    }
    GlobalFree(copy);
}
