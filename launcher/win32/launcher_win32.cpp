// The launcher on Windows: the key state of Shift and Ctrl, the selection
// dialog (resource SELECT in launcher.rc), and the start of the program in a
// new console, whose first window is brought to the front after 300 ms.
#include "launcher/launcher_os.h"
#include "launcher/win32/launcher_res.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>

int launch_os_own_path(const char *, std::string *path)
{
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf)
        return 0;
    *path = buf;
    return 1;
}

std::string launch_os_command_line(int, char **)
{
    return launch_after_program_name(GetCommandLineA());
}

char launch_os_system_code()
{
    return 'S';
}

const char *launch_os_find(const char *name)
{
    static WIN32_FIND_DATAA found;
    if (!*name || std::strpbrk(name, "*?"))
        return nullptr; // a wild card would find another file
    HANDLE h = FindFirstFileA(name, &found);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    FindClose(h);
    return found.cFileName;
}

void launch_os_keys(int *shift_held, int *ctrl_held)
{
    *shift_held = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    *ctrl_held = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

// ---- selection dialog ----

// Dialog results: a candidate is CHOSE_BASE + its index.
enum { CHOSE_CANCEL = 1, CHOSE_FAILED = 8, CHOSE_BASE = 100 };

static void browse(HWND dlg)
{
    char path[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = "Program File(*.exe;*.com;*.bat)\0*.exe;*.com;*.bat\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&ofn))
        return;
    std::string quoted = std::string("\"") + path + "\"";
    SetDlgItemTextA(dlg, IDC_PROGRAM, quoted.c_str());
}

static int fill_list(HWND dlg, const LaunchTable *table)
{
    HWND combo = GetDlgItem(dlg, IDC_PROGRAM);
    for (int i = 0; i < table->count; i++) {
        LRESULT item = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)table->entry[i].program);
        if (item == CB_ERR || item == CB_ERRSPACE
            || SendMessageA(combo, CB_SETITEMDATA, (WPARAM)item, i) == CB_ERR)
            return 0;
    }
    SendMessageA(combo, CB_LIMITTEXT, LAUNCH_PROGRAM_MAX, 0); // never cut a typed command
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    return 1;
}

// OK: the selected candidate when the edit field still shows it; otherwise
// the typed text becomes the first entry.
static int take_answer(HWND dlg, LaunchTable *table)
{
    HWND combo = GetDlgItem(dlg, IDC_PROGRAM);
    char text[LAUNCH_PROGRAM_MAX + 2];
    int len = GetWindowTextA(combo, text, sizeof text);
    if (len <= 0 || len > LAUNCH_PROGRAM_MAX)
        return CHOSE_FAILED;
    LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR) {
        LRESULT index = SendMessageA(combo, CB_GETITEMDATA, (WPARAM)sel, 0);
        if (index == CB_ERR || index < 0 || index >= table->count)
            return CHOSE_FAILED;
        if (std::strcmp(text, table->entry[index].program) == 0)
            return CHOSE_BASE + (int)index;
    }
    return launch_take_typed(table, text) ? CHOSE_BASE : CHOSE_FAILED;
}

static INT_PTR CALLBACK select_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    static LaunchTable *table;
    switch (msg) {
    case WM_INITDIALOG:
        table = (LaunchTable *)lp;
        if (!fill_list(dlg, table))
            EndDialog(dlg, CHOSE_FAILED);
        SetForegroundWindow(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK: EndDialog(dlg, take_answer(dlg, table)); return TRUE;
        case IDCANCEL: EndDialog(dlg, CHOSE_CANCEL); return TRUE;
        case IDC_BROWSE: browse(dlg); return TRUE;
        }
        break;
    }
    return FALSE;
}

int launch_os_select(LaunchTable *table)
{
    INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), "SELECT", nullptr, select_proc,
                                (LPARAM)table);
    if (r == CHOSE_FAILED)
        return -8;
    if (r >= CHOSE_BASE && r < CHOSE_BASE + table->count)
        return (int)(r - CHOSE_BASE);
    return -1; // cancelled, or the dialog could not be shown
}

// ---- starting ----

struct FindWindowOf {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK first_window_of(HWND hwnd, LPARAM lp)
{
    FindWindowOf *f = (FindWindowOf *)lp;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != f->pid)
        return TRUE;
    f->found = hwnd;
    return FALSE;
}

int launch_os_start(const LaunchCandidate *c, const char *file, const char *dir)
{
    std::string cmd = launch_command_line(c->program, file);
    if (*dir)
        SetCurrentDirectoryA(dir); // on failure the program starts here; file is absolute
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &si, &pi))
        return 0;
    Sleep(300);
    FindWindowOf f{pi.dwProcessId, nullptr};
    EnumWindows(first_window_of, (LPARAM)&f);
    if (f.found) {
        SetForegroundWindow(f.found);
        SetFocus(f.found);
    }
    if (c->wait_for_exit)
        WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}
