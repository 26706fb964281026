// The Windows clipboard as Unicode text, in the console and in the window.
#include "platform/clipboard.h"

#include <windows.h>

#include <cstring>

#include "platform/ime.h"

char platform_clipboard_letter()
{
    return 'U';
}

// The window owns the clipboard in window mode; the console has none.
static int open_clipboard()
{
    for (int tries = 0; tries < 5; tries++) {
        if (OpenClipboard((HWND)ime_main_window))
            return 1;
        Sleep(10);           // another program has it open for a moment
    }
    return 0;
}

int platform_clipboard_get(std::string *text)
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !open_clipboard())
        return 0;
    int ok = 0;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (h) {
        const wchar_t *p = (const wchar_t *)GlobalLock(h);
        if (p) {
            size_t units = GlobalSize(h) / sizeof(wchar_t), n = 0;
            while (n < units && p[n])
                n++;
            text->assign((const char *)p, n * sizeof(wchar_t));
            GlobalUnlock(h);
            ok = 1;
        }
    }
    CloseClipboard();
    return ok;
}

int platform_clipboard_set(const std::string &text)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + sizeof(wchar_t));
    if (!h)
        return 0;
    char *p = (char *)GlobalLock(h);
    if (!p) {
        GlobalFree(h);
        return 0;
    }
    std::memcpy(p, text.data(), text.size());
    std::memset(p + text.size(), 0, sizeof(wchar_t));
    GlobalUnlock(h);
    if (!open_clipboard()) {
        GlobalFree(h);
        return 0;
    }
    EmptyClipboard();
    int ok = SetClipboardData(CF_UNICODETEXT, h) != nullptr;
    if (!ok)
        GlobalFree(h);
    CloseClipboard();
    return ok;
}
