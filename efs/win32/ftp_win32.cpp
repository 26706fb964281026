// FTP transfers on Windows through the system's internet library
// "wininet.dll", loaded by name from the system folder at start-up (only
// when standard input and output are terminals). Logins are asked in the
// LOGIN dialog: "USER:", "PASSWORD:" (hidden) and "PROXY" (the configured
// access of the system, and passive transfers).
#include <windows.h>
#include <wininet.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "efs/ftp.h"
#include "platform/memory.h"

// Carries out FTP work through function pointers that ftp_sys_load looks up in the library and
// keeps in the shared table fn, so loading has to succeed before a connection is opened or a
// cached address is dropped. ftp_sys_ask builds a dialog template in memory and runs it with
// login_proc, which fills the caller's FtpLogin. ftp_sys_connect turns that login into an
// FtpConnection, which the get, put, delete and list calls use until ftp_sys_close.
// ftp_sys_release empties the table, so open connections have to be closed first.
typedef HINTERNET(WINAPI *OpenFn)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
typedef BOOL(WINAPI *CloseFn)(HINTERNET);
typedef BOOL(WINAPI *SetOptionExFn)(HINTERNET, DWORD, LPVOID, DWORD, DWORD);
typedef HINTERNET(WINAPI *ConnectFn)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
typedef BOOL(WINAPI *FindNextFn)(HINTERNET, LPVOID);
typedef BOOL(WINAPI *GetFileFn)(HINTERNET, LPCSTR, LPCSTR, BOOL, DWORD, DWORD, DWORD_PTR);
typedef BOOL(WINAPI *PutFileFn)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD_PTR);
typedef BOOL(WINAPI *DeleteFileFn)(HINTERNET, LPCSTR);
typedef HINTERNET(WINAPI *FindFirstFn)(HINTERNET, LPCSTR, LPWIN32_FIND_DATAA, DWORD, DWORD_PTR);
typedef BOOL(WINAPI *DeleteCacheFn)(LPCSTR);

// Doubles as the "loaded" flag: non-null only while the table below may be called.
static HMODULE library;
static struct {
    OpenFn open;
    CloseFn close;
    SetOptionExFn set_option_ex;
    ConnectFn connect;
    FindNextFn find_next;
    GetFileFn get_file;
    PutFileFn put_file;
    DeleteFileFn delete_file;
    FindFirstFn find_first;
    DeleteCacheFn delete_cache;
} fn;

enum {
    TRANSFER_IMAGE = 2,                 // FTP_TRANSFER_TYPE_BINARY
    // The cast keeps the bit pattern in an int enum; the cast back to DWORD in ftp_sys_get
    // restores it.
    GET_ATTRIBUTES = (int)0x80000000u,  // the attributes FtpGetFileA is given
    // Control ids shared by the template in ftp_sys_ask and by login_proc; both sides have to use
    // the same ones.
    FIELD_USER = 1000,
    FIELD_PASSWORD = 1001,
    FIELD_CONFIG = 1004
};

struct FtpConnection {
    HINTERNET internet, connection;
};

// A missing export stores null and returns 0, which stops the && chain in ftp_sys_load.
template <class T>
static int lookup(const char *name, T *out)
{
    *out = (T)(void *)GetProcAddress(library, name);
    return *out != nullptr;
}

// Returns 1 when the library is ready, now or from an earlier call. A failure leaves the handle
// null, so a later call tries again.
int ftp_sys_load()
{
    if (library)
        return 1;
    if (!ftp_skip_terminal_check && !(_isatty(0) && _isatty(1)))
        return 0;
    // The 20 spare bytes take the 12 characters of "\wininet.dll" and the terminating zero.
    char path[MAX_PATH + 20];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    // A result of MAX_PATH or more is the size the buffer would have needed, not a length written.
    if (n == 0 || n >= MAX_PATH)
        return 0;
    std::strcat(path, "\\wininet.dll");
    // The error mode belongs to the whole process: it is changed only around the load, so that a
    // missing library brings up no system message box, and put back whatever the outcome.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    library = LoadLibraryA(path);
    SetErrorMode(old_mode);
    if (!library)
        return 0;
    int ok = lookup("InternetOpenA", &fn.open) && lookup("InternetCloseHandle", &fn.close) &&
             lookup("InternetSetOptionExA", &fn.set_option_ex) && lookup("InternetConnectA", &fn.connect) &&
             lookup("InternetFindNextFileA", &fn.find_next) && lookup("FtpGetFileA", &fn.get_file) &&
             lookup("FtpPutFileA", &fn.put_file) && lookup("FtpDeleteFileA", &fn.delete_file) &&
             lookup("FtpFindFirstFileA", &fn.find_first) && lookup("DeleteUrlCacheEntry", &fn.delete_cache);
    // Drops a half-filled table: either all the functions are present or none is.
    if (!ok)
        ftp_sys_release();
    return ok;
}

// May be called with nothing loaded; clearing the handle lets ftp_sys_load start afresh.
void ftp_sys_release()
{
    if (library)
        FreeLibrary(library);
    library = nullptr;
    std::memset(&fn, 0, sizeof fn);
}

/* ---- the LOGIN dialog ---- */

// A dialog template built in memory: DLGTEMPLATE, then the items.
struct Template {
    WORD data[1024];
    // Counts WORDs, not bytes, so an even value is a DWORD boundary: align() turns 23 into 24 and
    // leaves 24 alone.
    int used = 0;
    void align() { used = (used + 1) & ~1; } // items start on a DWORD
    void word(WORD w) { data[used++] = w; }
    void dword(DWORD d)
    {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    // Widens each byte to 16 bits without a code page conversion, which suits ASCII captions. The
    // zero is written too, so "" takes one word.
    void text(const char *s)
    {
        do
            word((WORD)(unsigned char)*s);
        while (*s++);
    }
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls, const char *title)
    {
        align();
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word((WORD)x);
        word((WORD)y);
        word((WORD)cx);
        word((WORD)cy);
        word(id);
        // 0xFFFF says that a predefined class number follows instead of a class name.
        word(0xFFFF);
        word(cls);
        text(title);
        // No creation data for the control.
        word(0);
    }
};

// Lives on the stack of ftp_sys_ask, which is long enough because the dialog is modal.
struct DialogState {
    const char *host;
    FtpLogin *login;
};

static INT_PTR CALLBACK login_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer; those fall
    // through to the FALSE at the end.
    DialogState *st = (DialogState *)GetWindowLongPtrA(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        st = (DialogState *)lp;
        // No exception may unwind through the system's dialog code.
        memory_guard_void([&] {
            std::string title = std::string("LOGIN ftp://") + st->host + "/";
            SetWindowTextA(dlg, title.c_str());
        });
        // One less than the buffer size, leaving room for the terminating zero when OK copies the
        // field.
        SendDlgItemMessageA(dlg, FIELD_USER, EM_LIMITTEXT, FTP_FIELD_SIZE - 1, 0);
        SendDlgItemMessageA(dlg, FIELD_PASSWORD, EM_LIMITTEXT, FTP_FIELD_SIZE - 1, 0);
        SetForegroundWindow(dlg);
        SetFocus(GetDlgItem(dlg, FIELD_USER));
        // FALSE because the focus was set by hand; TRUE would let the system move it.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            GetDlgItemTextA(dlg, FIELD_USER, st->login->user, FTP_FIELD_SIZE);
            GetDlgItemTextA(dlg, FIELD_PASSWORD, st->login->password, FTP_FIELD_SIZE);
            st->login->use_proxy = IsDlgButtonChecked(dlg, FIELD_CONFIG) == BST_CHECKED;
            // Emptied only after the text was copied out above.
            SetDlgItemTextA(dlg, FIELD_PASSWORD, "");
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            // Cancel leaves the caller's login untouched.
            SetDlgItemTextA(dlg, FIELD_PASSWORD, "");
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Returns 1 for OK, 0 for Cancel and -1 when the dialog could not be created.
int ftp_sys_ask(const char *host, FtpLogin *login)
{
    static Template t; // large: kept out of the stack
    t.used = 0;
    const WORD STATIC_CLASS = 0x0082, EDIT_CLASS = 0x0081, BUTTON_CLASS = 0x0080;
    // DS_SETFONT obliges the template to carry a point size and a typeface after the title.
    t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.dword(0);
    // Has to equal the number of t.item calls below.
    t.word(7); // items
    t.word(0);
    t.word(0);
    t.word(180);
    t.word(78);
    t.word(0); // no menu
    t.word(0); // the standard class
    t.text("LOGIN");
    t.word(8);
    t.text("MS Shell Dlg");
    t.item(SS_LEFT, 7, 9, 50, 8, 0xFFFF, STATIC_CLASS, "USER:");
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 7, 113, 12, FIELD_USER, EDIT_CLASS, "");
    t.item(SS_LEFT, 7, 27, 50, 8, 0xFFFF, STATIC_CLASS, "PASSWORD:");
    t.item(ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP, 60, 25, 113, 12, FIELD_PASSWORD,
           EDIT_CLASS, "");
    t.item(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 45, 80, 10, FIELD_CONFIG, BUTTON_CLASS, "PROXY");
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 66, 58, 50, 14, IDOK, BUTTON_CLASS, "OK");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 123, 58, 50, 14, IDCANCEL, BUTTON_CLASS, "Cancel");
    DialogState st = {host, login};
    INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)t.data, nullptr,
                                        login_proc, (LPARAM)&st);
    if (r == -1)
        return -1; // no dialog could be made
    return r == 1;
}

/* ---- transfers ---- */

// "name" or "name:port" (an IPv6 address in brackets) into the server name
// and its port (the default FTP port when none is given).
static std::string server_of(const char *host, INTERNET_PORT *port)
{
    std::string h(host);
    *port = INTERNET_DEFAULT_FTP_PORT;
    size_t colon = h.rfind(':');
    size_t bracket = h.rfind(']');
    // The last colon starts a port only after a closing bracket or when it is the sole colon.
    // "host:2121" gives host and 2121, "[::1]:2121" gives ::1 and 2121, while a bare "::1" stays
    // whole with the default port.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket) &&
        (h[0] == '[' || h.find(':') == colon)) {
        *port = (INTERNET_PORT)std::atoi(h.c_str() + colon + 1);
        h.resize(colon);
    }
    if (h.size() > 1 && h[0] == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    return h;
}

static FtpConnection *connect_to(const std::string &server, INTERNET_PORT port, const FtpLogin *login)
{
    HINTERNET internet = fn.open("FTP", login->use_proxy ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT,
                                 nullptr, nullptr, 0);
    if (!internet)
        return nullptr;
    // Set on the session before connecting, so that it governs the connection attempt.
    DWORD timeout = FTP_CONNECT_TIMEOUT_MS;
    fn.set_option_ex(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout, 0);
    HINTERNET connection = fn.connect(internet, server.c_str(), port, login->user, login->password,
                                      INTERNET_SERVICE_FTP, login->use_proxy ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (!connection) {
        fn.close(internet);
        return nullptr;
    }
    // The non-throwing form lets both handles be closed when memory runs out.
    FtpConnection *c = new (std::nothrow) FtpConnection{internet, connection};
    if (!c) {
        fn.close(connection);
        fn.close(internet);
        alloc_report_failure();
    }
    return c;
}

// The server's name is taken first: nothing throws once handles are open.
FtpConnection *ftp_sys_connect(const char *host, const FtpLogin *login)
{
    return memory_guard((FtpConnection *)nullptr, [&] {
        INTERNET_PORT port;
        std::string server = server_of(host, &port);
        return connect_to(server, port, login);
    });
}

// Accepts null. The connection is closed before the session it was opened from.
void ftp_sys_close(FtpConnection *c)
{
    if (!c)
        return;
    fn.close(c->connection);
    fn.close(c->internet);
    delete c;
}

int ftp_sys_get(FtpConnection *c, const char *path, const char *local)
{
    // FALSE lets the transfer overwrite an existing local file.
    return fn.get_file(c->connection, path, local, FALSE, (DWORD)GET_ATTRIBUTES, TRANSFER_IMAGE, 0) != 0;
}

int ftp_sys_put(FtpConnection *c, const char *local, const char *path)
{
    return fn.put_file(c->connection, local, path, TRANSFER_IMAGE, 0) != 0;
}

int ftp_sys_delete(FtpConnection *c, const char *path)
{
    return fn.delete_file(c->connection, path) != 0;
}

// Returns 1 when the listing worked, also for an empty folder or when `each` stopped it by
// returning 0. The entry's name points into the search buffer, which the next step overwrites, so
// `each` has to copy what it keeps.
int ftp_sys_list(FtpConnection *c, const char *folder, int (*each)(void *ctx, const FtpEntry *e), void *ctx)
{
    std::string pattern;          // made before the search handle: may throw
    if (!memory_guard(0, [&] {
            pattern = std::string(folder) + "*.*";
            return 1;
        }))
        return 0;
    WIN32_FIND_DATAA data;
    // The reload flag asks the server instead of the local cache.
    HINTERNET find = fn.find_first(c->connection, pattern.c_str(), &data, INTERNET_FLAG_RELOAD, 0);
    if (!find) {
        // An empty folder: "no more files" (some implementations leave the
        // error code at 0 for it).
        DWORD err = GetLastError();
        return err == ERROR_NO_MORE_FILES || err == 0;
    }
    do {
        if (!std::strcmp(data.cFileName, ".") || !std::strcmp(data.cFileName, ".."))
            continue;
        FtpEntry e = {};
        e.name = data.cFileName;
        e.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Joins two 32-bit halves: high 1 and low 0 give 4294967296 bytes.
        e.size = ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
        if (!each(ctx, &e))
            break;
    } while (fn.find_next(find, &data));
    // Reached after an early stop as well; the search has to end before the connection can start
    // another.
    fn.close(find);
    return 1;
}

void ftp_sys_forget_cached(const char *host, const char *path)
{
    // The address adds its own slash, so "//pub/a" and "pub/a" both end in "/pub/a".
    while (*path == '/')
        path++;
    memory_guard_void([&] {
        std::string url = std::string("ftp://") + host + "/" + path;
        fn.delete_cache(url.c_str());
    });
}
