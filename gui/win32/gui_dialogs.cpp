// The window's small dialog boxes (resources in kob_dialogs.rc): the print
// command, the background bitmap with its mix value, the wave file, the
// command sets, the BDF fonts, and the two busy notes. Each settings dialog
// changes the settings only on OK (the mix value also while its up-down
// control moves, put back by Cancel). "&Reference" opens the system's file
// dialog with a preview part of our own where one helps.
#include "gui/win32/gui_int.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/records.h"
#include "gui/bdf.h"
#include "gui/win32/gui_dialogs_res.h"
#include "platform/memory.h"

// Runs the modal dialogs in which settings are edited, and the menu commands that open them. A
// dialog procedure copies the settings into its controls at WM_INITDIALOG and takes them back at
// IDOK; the function that opened it turns the result into 1 or 0. Reference buttons go through
// choose_file, which shares preview_kind and preview_file with the hooks that draw or play the
// selected file. Command-set texts live in the registry and not in the settings record.
// gui_settings_command maps menu ids to all this, and the test timer enters at the same point.
static HINSTANCE instance()
{
    return GetModuleHandleA(nullptr);
}

static void redraw_main()
{
    if (main_window)
        InvalidateRect(main_window, nullptr, FALSE);
}

/* ---- file dialogs and their previews ---- */

enum PreviewKind { PREVIEW_NONE, PREVIEW_BITMAP, PREVIEW_WAVE, PREVIEW_ASCII, PREVIEW_JAPANESE };
// Set by choose_file while its file dialog is open and read by the drawing code inside the hooks.
// There is one such state, so one file dialog at a time.
static PreviewKind preview_kind;
static char preview_file[MAX_PATH];

static void draw_bdf_sample(HDC dc, const RECT &r)
{
    const char *error = nullptr;
    BdfFont *f = preview_file[0] ? bdf_open(preview_file, &error) : nullptr;
    if (!f)
        return;
    int w = r.right - r.left, h = r.bottom - r.top;
    // An empty area would give a buffer of no pixels, so the font is closed again and nothing is
    // drawn.
    if (w <= 0 || h <= 0) {
        bdf_close(f);
        return;
    }
    uint32_t *px = (uint32_t *)alloc_memory(sizeof(uint32_t) * (size_t)w * (size_t)h, 1);
    if (px) {
        for (size_t i = 0; i < (size_t)w * (size_t)h; i++)
            px[i] = 0xFFFFFF;
        BdfCanvas canvas = {px, w, h};
        static const char ascii_sample[] = "AaBbYyZz";
        static const char japanese_sample[] = "\x82\xa0\x82\x9f\x83\x41\x83\x40\x88\x9f\x89\x46";
        const char *text = preview_kind == PREVIEW_ASCII ? ascii_sample : japanese_sample;
        // Just one of the two font slots is filled, the one that fits the sample text; the other
        // stays null.
        bdf_render_run(&canvas, 2, 2, preview_kind == PREVIEW_ASCII ? f : nullptr,
                       preview_kind == PREVIEW_ASCII ? nullptr : f, (const uint8_t *)text,
                       (int)std::strlen(text), 0, 0xFFFFFF);
        BITMAPINFO bi;
        std::memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        // A negative height tells GDI that the rows run from top to bottom, so the first row of px
        // appears at the top. With a positive one the sample would stand on its head.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, r.left, r.top, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)h, px, &bi,
                          DIB_RGB_COLORS);
        std::free(px);
    }
    bdf_close(f);
}

static void draw_bitmap_sample(HDC dc, const RECT &r)
{
    if (!preview_file[0] || !gui_bitmap_valid(preview_file))
        return;
    HBITMAP bm = (HBITMAP)LoadImageA(nullptr, preview_file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (!bm)
        return;
    BITMAP info;
    GetObjectA(bm, sizeof info, &info);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bm);
    SetStretchBltMode(dc, HALFTONE);
    // The picture is stretched to fill the area whatever its own proportions are.
    StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
    // The bitmap has to leave the device context before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
}

// The preview area of a file dialog shows the file now selected.
static void preview_changed(HWND hdlg)
{
    HWND area = GetDlgItem(hdlg, IDC_PREVIEW);
    // A template without a preview area gives null here and needs no redrawing.
    if (area)
        InvalidateRect(area, nullptr, TRUE);
}

// Draws the preview area (a bitmap; with `fonts` also a BDF sample); 0 for
// another owner-drawn item.
static UINT_PTR preview_draw(const DRAWITEMSTRUCT *d, int fonts)
{
    if (d->CtlID != IDC_PREVIEW)
        return 0;
    // The white ground comes first, so an empty selection or a file that cannot be drawn clears
    // the preview of the file before it.
    FillRect(d->hDC, &d->rcItem, (HBRUSH)GetStockObject(WHITE_BRUSH));
    if (preview_kind == PREVIEW_BITMAP)
        draw_bitmap_sample(d->hDC, d->rcItem);
    else if (fonts && (preview_kind == PREVIEW_ASCII || preview_kind == PREVIEW_JAPANESE))
        draw_bdf_sample(d->hDC, d->rcItem);
    return 1;
}

static UINT_PTR CALLBACK preview_hook(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_NOTIFY: {
        const OFNOTIFYA *n = (const OFNOTIFYA *)lp;
        if (n->hdr.code == CDN_SELCHANGE) {
            char path[MAX_PATH] = "";
            // The hook receives the child dialog made from the template; the file dialog itself is
            // its parent and is the one that knows the path. Without a path the name is emptied,
            // so that neither the preview nor the test button uses the previous file.
            if (SendMessageA(GetParent(hdlg), CDM_GETFILEPATH, sizeof path, (LPARAM)path) > 0)
                std::snprintf(preview_file, sizeof preview_file, "%s", path);
            else
                preview_file[0] = 0;
            preview_changed(hdlg);
        }
        return 0;
    }
    case WM_DRAWITEM:
        return preview_draw((const DRAWITEMSTRUCT *)lp, 1);
    case WM_COMMAND:
        if (LOWORD(wp) == IDC_WAVE_TEST && preview_file[0])
            PlaySoundA(preview_file, nullptr, SND_SYNC | SND_FILENAME | SND_NODEFAULT);
        return 0;
    default:
        return 0;
    }
}

// The hook of the old-style dialogs (NT 3.x): the dialog's own messages.
// "&Test" plays the name in the file-name field; a file chosen in the list
// is drawn in the preview area (the list holds names in the folder shown).
static UINT_PTR CALLBACK old_style_hook(HWND hdlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDC_WAVE_TEST) {
            char name[MAX_PATH] = "";
            GetDlgItemTextA(hdlg, edt1, name, sizeof name);
            if (name[0])
                PlaySoundA(name, nullptr, SND_SYNC | SND_FILENAME | SND_NODEFAULT);
        } else if (LOWORD(wp) == lst1 && HIWORD(wp) == LBN_SELCHANGE) {
            char folder[MAX_PATH] = "", item[MAX_PATH] = "";
            LRESULT at = SendDlgItemMessageA(hdlg, lst1, LB_GETCURSEL, 0, 0);
            GetDlgItemTextA(hdlg, stc1, folder, sizeof folder);
            // LB_GETTEXT takes no buffer size, so the length is asked first; a name that would not
            // fit in item is treated like no selection.
            if (at != LB_ERR && SendDlgItemMessageA(hdlg, lst1, LB_GETTEXTLEN, (WPARAM)at, 0) < MAX_PATH
                && SendDlgItemMessageA(hdlg, lst1, LB_GETTEXT, (WPARAM)at, (LPARAM)item) > 0) {
                // A root folder already ends in a backslash and others do not: "C:\" and "C:\PIC"
                // give "C:\A.BMP" and "C:\PIC\A.BMP".
                size_t n = std::strlen(folder);
                std::snprintf(preview_file, sizeof preview_file, "%s%s%s", folder,
                              n && folder[n - 1] != '\\' ? "\\" : "", item);
            } else {
                preview_file[0] = 0;
            }
            preview_changed(hdlg);
        }
        return 0;
    case WM_DRAWITEM:
        // The 0 leaves out the BDF samples, so this style of dialog draws bitmaps only.
        return preview_draw((const DRAWITEMSTRUCT *)lp, 0);
    default:
        return 0;
    }
}

// The folder part of text (quotes removed) into out; "" when there is none.
static void folder_of(const char *text, char *out, size_t size)
{
    const char *start = text[0] == '"' ? text + 1 : text;
    std::snprintf(out, size, "%s", start);
    char *q = std::strchr(out, '"');
    if (q)
        *q = 0;
    char *slash = std::strrchr(out, '\\');
    char *other = std::strrchr(out, '/');
    if (other && (!slash || other > slash))
        slash = other;
    if (slash)
        slash[1] = 0;
    else
        out[0] = 0;
}

// Opens the file dialog for the edit field `field`; on a choice the name
// replaces the field's text (in double quotes with quote). 1 when chosen.
// part: the template added below the explorer-style dialog; old_style: the
// whole old-style dialog used instead on NT 3.x (none: the system's own).
static int choose_file(HWND dlg, int field, const char *filter, const char *title,
                       const char *part, const char *old_style, PreviewKind kind, int quote)
{
    char current[1100] = "", folder[MAX_PATH] = "", name[MAX_PATH] = "";
    GetDlgItemTextA(dlg, field, current, sizeof current);
    // Only the folder is taken over from the field; the name in the file dialog starts empty.
    // Without a folder the system picks where to begin.
    folder_of(current, folder, sizeof folder);
    OPENFILENAMEA ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.hInstance = instance();
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // The two dialog styles need different templates and hooks: the old style replaces the whole
    // dialog, the explorer style adds a part to the system's own. With neither given, the flags
    // for template and hook stay off.
    if (gui_system_nt3(gui_system)) {
        if (old_style) {
            ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
            ofn.lpTemplateName = old_style;
            ofn.lpfnHook = old_style_hook;
        }
    } else {
        ofn.Flags |= OFN_EXPLORER;
        if (part) {
            ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
            ofn.lpTemplateName = part;
            ofn.lpfnHook = preview_hook;
        }
    }
    // Must be set before the call below, because the hooks run inside it. The name is emptied so
    // that a preview from an earlier dialog cannot appear.
    preview_kind = kind;
    preview_file[0] = 0;
    // Cancel and an error both give 0, and the edit field is then left as it was.
    int chosen = GetOpenFileNameA(&ofn) != 0;
    preview_kind = PREVIEW_NONE;
    if (!chosen)
        return 0;
    if (quote) {
        // There is room for the longest name of 259 bytes, two quotes and the ending zero, 262
        // bytes in all.
        char q[MAX_PATH + 3];
        std::snprintf(q, sizeof q, "\"%s\"", name);
        SetDlgItemTextA(dlg, field, q);
    } else {
        SetDlgItemTextA(dlg, field, name);
    }
    return 1;
}

// The filter list must end in two zeros. The one written at the end of the text and the one the
// compiler adds to every literal make up the pair; the filters below work the same way.
static const char program_filter[] = "Program File(*.exe;*.com;*.bat)\0*.exe;*.com;*.bat\0";
static const char bitmap_filter[] = "Bitmap File(*.bmp)\0*.bmp\0";
static const char wave_filter[] = "Wave File(*.wav)\0*.wav\0";
static const char bdf_filter[] = "BDF File(*.bdf)\0*.bdf\0";

/* ---- print command ---- */

static INT_PTR CALLBACK printer_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        // The limit leaves one byte for the ending zero: 260 characters in a field of 261. It
        // holds for typing, while the size given at IDOK bounds the copy itself.
        SendDlgItemMessageA(dlg, IDC_FILE, EM_LIMITTEXT, sizeof gui_settings.printer - 1, 0);
        SetDlgItemTextA(dlg, IDC_FILE, gui_settings.printer);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_REFERENCE:
            // The program is put in quotes, because its path may contain spaces and the field
            // holds a command line.
            choose_file(dlg, IDC_FILE, program_filter, "Print Command Select", nullptr, nullptr,
                        PREVIEW_NONE, 1);
            return TRUE;
        case IDOK:
            GetDlgItemTextA(dlg, IDC_FILE, gui_settings.printer, sizeof gui_settings.printer);
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

int gui_printer_dialog()
{
    // DialogBoxParamA returns -1 when the dialog cannot be made. Comparing with 1 makes that count
    // like Cancel.
    return DialogBoxParamA(instance(), "PRINTER", main_window, printer_proc, 0) == 1;
}

/* ---- background bitmap and wave file ---- */

struct FileDialogState {
    int extended;               // the bitmap dialog with its mix value
    int wave;                   // the wave dialog
    // The mix value that Cancel puts back, since the setting itself changes while the dialog is
    // open.
    int mix_at_open;
    // Null until the control exists. file_proc also takes it as the sign that changes of the
    // number should show at once.
    HWND updown;
};
// Filled before the dialog opens and read by file_proc on each message; the dialog parameter is
// not used for it.
static FileDialogState file_state;

typedef HWND(WINAPI *UpDownMaker)(DWORD, int, int, int, int, HWND, int, HINSTANCE, HWND, int,
                                  int, int);

// The common controls' up-down function, looked up by name (absent on the
// oldest systems: the mix value is then a plain number field). The library
// comes from the system folder only, never from the current one, and a
// missing one shows no error box.
static UpDownMaker updown_maker()
{
    HMODULE m = GetModuleHandleA("comctl32.dll");
    char path[MAX_PATH];
    UINT n = m ? 0 : GetSystemDirectoryA(path, MAX_PATH);
    // The sizeof counts the ending zero, 14 bytes in all. A system folder of 19 characters needs
    // 33, well within MAX_PATH; a folder too long for the buffer leaves the control out.
    if (!m && n > 0 && n + sizeof "\\comctl32.dll" <= MAX_PATH) {
        std::strcpy(path + n, "\\comctl32.dll");
        UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        m = LoadLibraryA(path);
        SetErrorMode(old);
    }
    // The library stays loaded on purpose: the function returned here and the window procedure of
    // the control both live in it.
    return m ? (UpDownMaker)(void *)GetProcAddress(m, "CreateUpDownControl") : nullptr;
}

// An empty field or one that is no number counts as 0, and larger numbers are cut to the limit:
// 250 gives 100.
static int read_mix(HWND dlg)
{
    BOOL ok = FALSE;
    UINT v = GetDlgItemInt(dlg, IDC_MIX, &ok, FALSE);
    if (!ok)
        return 0;
    return v > 100 ? 100 : (int)v;
}

static INT_PTR CALLBACK file_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    FileDialogState &st = file_state;
    // One procedure serves both dialogs; these three variables point it at the wave or the bitmap
    // settings, so the code below need not ask for most steps.
    char *name = st.wave ? gui_settings.wavefile : gui_settings.bitmapfile;
    size_t name_size = st.wave ? sizeof gui_settings.wavefile : sizeof gui_settings.bitmapfile;
    int32_t *on = st.wave ? &gui_settings.wave : &gui_settings.bitmap;
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dlg, IDC_FILE, EM_LIMITTEXT, name_size - 1, 0);
        SetDlgItemTextA(dlg, IDC_FILE, name);
        CheckDlgButton(dlg, IDC_USE, *on ? BST_CHECKED : BST_UNCHECKED);
        if (st.extended) {
            // Setting the number sends EN_CHANGE, but st.updown is still null then, so opening the
            // dialog does not write the value back or redraw. The control has to be made after
            // this line for the same reason.
            SetDlgItemInt(dlg, IDC_MIX, (UINT)gui_settings.bitmix, FALSE);
            UpDownMaker make = updown_maker();
            if (make)
                st.updown = make(WS_CHILD | WS_VISIBLE | WS_BORDER | UDS_ALIGNRIGHT
                                     | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                 0, 0, 0, 0, dlg, IDC_UPDOWN, instance(),
                                 GetDlgItem(dlg, IDC_MIX), 100, 0, gui_settings.bitmix);
        }
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_MIX:
            // The up-down control tints the picture at once.
            if (st.updown && HIWORD(wp) == EN_CHANGE) {
                gui_settings.bitmix = read_mix(dlg);
                redraw_main();
            }
            return TRUE;
        case IDC_REFERENCE:
            if (st.wave) {
                choose_file(dlg, IDC_FILE, wave_filter, "Wave File Select", "WAVEDLGEXP",
                            "WAVEFILEOPENDIALOG", PREVIEW_WAVE, 0);
            } else if (choose_file(dlg, IDC_FILE, bitmap_filter, "Bitmap File Select",
                                   "BITMAPDLGEXP", "BITMAPOPENDIALOG", PREVIEW_BITMAP, 0)) {
                char chosen[MAX_PATH];
                GetDlgItemTextA(dlg, IDC_FILE, chosen, sizeof chosen);
                // A mix value belongs to its picture, so another file starts again at 0. Choosing
                // the same file again keeps it. Cancel still brings back the value from the
                // opening of the dialog.
                if (std::strcmp(chosen, gui_settings.bitmapfile) != 0) {
                    gui_settings.bitmix = 0;
                    if (st.extended)
                        SetDlgItemInt(dlg, IDC_MIX, 0, FALSE);
                }
            }
            return TRUE;
        case IDOK: {
            // The text goes straight into the setting and is checked there. An empty or unusable
            // name therefore ends in a cleared setting with its flag off and not in a return to
            // the old file.
            GetDlgItemTextA(dlg, IDC_FILE, name, (int)name_size);
            int valid = name[0] && (st.wave ? gui_wave_valid(name) : gui_bitmap_valid(name));
            if (valid) {
                *on = IsDlgButtonChecked(dlg, IDC_USE) == BST_CHECKED;
                // The plain bitmap dialog has no mix field, so accepting a picture there sets the
                // tint to 0.
                if (!st.wave)
                    gui_settings.bitmix = st.extended ? read_mix(dlg) : 0;
            } else {
                *on = 0;
                name[0] = 0;
                if (!st.wave)
                    gui_settings.bitmix = 0;
            }
            EndDialog(dlg, 1);
            return TRUE;
        }
        case IDCANCEL:
            if (!st.wave) {
                // The picture may have been redrawn with trial values, so the old value is
                // restored and then painted. The wave dialog never touches the mix and skips this.
                gui_settings.bitmix = st.mix_at_open;
                redraw_main();
            }
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

int gui_bitmap_dialog(int extended)
{
    file_state = FileDialogState{extended, 0, gui_settings.bitmix, nullptr};
    int r = DialogBoxParamA(instance(), extended ? "BITMAPEX" : "BITMAP", main_window, file_proc,
                            0) == 1;
    // Needed after OK for the new picture or flag, and harmless after Cancel.
    redraw_main();
    return r;
}

int gui_wave_dialog()
{
    file_state = FileDialogState{0, 1, gui_settings.bitmix, nullptr};
    return DialogBoxParamA(instance(), "WAVE", main_window, file_proc, 0) == 1;
}

/* ---- command sets ---- */

// The "load" and "unload" texts of set n (empty when not stored).
void command_set_texts(int n, char *load, char *unload, size_t size)
{
    // Both texts are emptied first, so a set without a key gives two empty strings. The caller's
    // two buffers must each hold size bytes.
    load[0] = unload[0] = 0;
    char name[40];
    std::snprintf(name, sizeof name, "Software\\Kob\\cmd%d", n);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const char *names[2] = {"load", "unload"};
    char *outs[2] = {load, unload};
    for (int i = 0; i < 2; i++) {
        // One byte is held back for the ending zero, which a stored string may lack. With size
        // 1025 up to 1024 bytes are read; a longer value fails and counts as empty.
        DWORD type = 0, got = (DWORD)size - 1;
        if (RegQueryValueExA(key, names[i], nullptr, &type, (BYTE *)outs[i], &got) != ERROR_SUCCESS
            || type != REG_SZ)
            got = 0;
        // After a failed read got is 0, so whatever the query left in the buffer is cut off here.
        outs[i][got < size ? got : size - 1] = 0;
    }
    RegCloseKey(key);
}

static int store_command_set(int n, const char *load, const char *unload)
{
    char name[40];
    std::snprintf(name, sizeof name, "Software\\Kob\\cmd%d", n);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    char stamp[80] = "", date[32] = "", time_text[32] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time_text, sizeof time_text);
    std::snprintf(stamp, sizeof stamp, "%s %s", date, time_text);
    // The time of saving becomes the key's default value. Writing stops at the first failure, so
    // the load text may be stored without the unload text.
    int ok = RegSetValueExA(key, nullptr, 0, REG_SZ, (const BYTE *)stamp, (DWORD)std::strlen(stamp) + 1)
                 == ERROR_SUCCESS
          && RegSetValueExA(key, "load", 0, REG_SZ, (const BYTE *)load, (DWORD)std::strlen(load) + 1)
                 == ERROR_SUCCESS
          && RegSetValueExA(key, "unload", 0, REG_SZ, (const BYTE *)unload,
                            (DWORD)std::strlen(unload) + 1) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

static void show_command_set(HWND dlg, int n)
{
    char load[1025], unload[1025];
    // The texts come from the store each time, so choosing another set replaces what was typed for
    // the one before. Only the set showing at OK is written.
    command_set_texts(n, load, unload, sizeof load);
    SetDlgItemTextA(dlg, IDC_CMD_LOAD, load);
    SetDlgItemTextA(dlg, IDC_CMD_UNLOAD, unload);
    // Set 0 means no set: its fields are greyed, and IDOK stores nothing for it.
    EnableWindow(GetDlgItem(dlg, IDC_CMD_LOAD), n != 0);
    EnableWindow(GetDlgItem(dlg, IDC_CMD_UNLOAD), n != 0);
}

static INT_PTR CALLBACK command_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    HWND list = GetDlgItem(dlg, IDC_CMD_SET);
    switch (msg) {
    case WM_INITDIALOG:
        // The numbers are added in rising order and have one digit each, so the position in the
        // list equals the number of the set. The selection calls below depend on that.
        for (int i = 0; i <= 9; i++) {
            char t[4];
            std::snprintf(t, sizeof t, "%d", i);
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)t);
        }
        SendMessageA(list, CB_SETCURSEL, (WPARAM)command_set, 0);
        // Matches the buffers of 1025 bytes used here and in run_command_set, with one byte for
        // the ending zero.
        SendDlgItemMessageA(dlg, IDC_CMD_LOAD, EM_LIMITTEXT, 1024, 0);
        SendDlgItemMessageA(dlg, IDC_CMD_UNLOAD, EM_LIMITTEXT, 1024, 0);
        show_command_set(dlg, command_set);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_CMD_SET:
            if (HIWORD(wp) == CBN_SELCHANGE)
                show_command_set(dlg, (int)SendMessageA(list, CB_GETCURSEL, 0, 0));
            return TRUE;
        case IDOK: {
            int n = (int)SendMessageA(list, CB_GETCURSEL, 0, 0);
            // No selection gives -1 and set 0 has no texts; neither is stored. Storing does not
            // run the commands or change the current set, which takes command_set_switch or
            // config_switch.
            if (n >= 1 && n <= 9) {
                char load[1025], unload[1025];
                GetDlgItemTextA(dlg, IDC_CMD_LOAD, load, sizeof load);
                GetDlgItemTextA(dlg, IDC_CMD_UNLOAD, unload, sizeof unload);
                store_command_set(n, load, unload);
            }
            EndDialog(dlg, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

int gui_command_dialog()
{
    return DialogBoxParamA(instance(), "COMMAND", main_window, command_proc, 0) == 1;
}

/* ---- BDF fonts ---- */

static void show_font_facts(HWND dlg, int field, int name_id, int width_id, int height_id)
{
    char file[262];
    GetDlgItemTextA(dlg, field, file, sizeof file);
    const char *error = nullptr;
    // The font is opened just to read its measures and closed again below; the fonts used for
    // drawing belong to bdf_load and are not touched.
    BdfFont *f = file[0] ? bdf_open(file, &error) : nullptr;
    if (!f) {
        SetDlgItemTextA(dlg, name_id, "No font name");
        SetDlgItemTextA(dlg, width_id, "");
        SetDlgItemTextA(dlg, height_id, "");
        return;
    }
    SetDlgItemTextA(dlg, name_id, f->name);
    SetDlgItemInt(dlg, width_id, (UINT)f->right, TRUE);
    // The bottom lies below the baseline and is usually negative, so subtracting adds it: a top of
    // 14 and a bottom of -2 give a height of 16.
    SetDlgItemInt(dlg, height_id, (UINT)(f->top - f->bottom), TRUE);
    bdf_close(f);
}

static void show_both_fonts(HWND dlg)
{
    show_font_facts(dlg, IDC_BDF_FILE, IDC_BDF_NAME, IDC_BDF_WIDTH, IDC_BDF_HEIGHT);
    show_font_facts(dlg, IDC_BDF_JFILE, IDC_BDF_JNAME, IDC_BDF_JWIDTH, IDC_BDF_JHEIGHT);
}

static INT_PTR CALLBACK bdf_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dlg, IDC_BDF_FILE, EM_LIMITTEXT, sizeof gui_settings.bdffile - 1, 0);
        SendDlgItemMessageA(dlg, IDC_BDF_JFILE, EM_LIMITTEXT, sizeof gui_settings.bdffilej - 1, 0);
        SetDlgItemTextA(dlg, IDC_BDF_FILE, gui_settings.bdffile);
        SetDlgItemTextA(dlg, IDC_BDF_JFILE, gui_settings.bdffilej);
        CheckDlgButton(dlg, IDC_BDF_USE, gui_settings.bdf ? BST_CHECKED : BST_UNCHECKED);
        show_both_fonts(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_BDF_REF:
            if (choose_file(dlg, IDC_BDF_FILE, bdf_filter, "ASCII Font Select", "BDFDLGEXP",
                            nullptr, PREVIEW_ASCII, 0))
                show_both_fonts(dlg);
            return TRUE;
        case IDC_BDF_JREF:
            if (choose_file(dlg, IDC_BDF_JFILE, bdf_filter, "Japanese Font Select", "BDFDLGEXP",
                            nullptr, PREVIEW_JAPANESE, 0))
                show_both_fonts(dlg);
            return TRUE;
        case IDC_BDF_FILE:
        case IDC_BDF_JFILE:
            // The files are read again when a field loses the focus and not at each key, since
            // every refresh opens both fonts.
            if (HIWORD(wp) == EN_KILLFOCUS)
                show_both_fonts(dlg);
            return TRUE;
        case IDOK: {
            GetDlgItemTextA(dlg, IDC_BDF_FILE, gui_settings.bdffile, sizeof gui_settings.bdffile);
            GetDlgItemTextA(dlg, IDC_BDF_JFILE, gui_settings.bdffilej, sizeof gui_settings.bdffilej);
            gui_settings.bdf = IsDlgButtonChecked(dlg, IDC_BDF_USE) == BST_CHECKED;
            // OK with the box cleared ends with 0, just like Cancel. bdf_load tells the two apart
            // by gui_settings.bdf, which has already been set at this point; the file names are
            // kept in either case.
            EndDialog(dlg, gui_settings.bdf ? 1 : 0);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

int gui_bdf_dialog()
{
    return DialogBoxParamA(instance(), "BDF", main_window, bdf_proc, 0) == 1;
}

/* ---- busy notes ---- */

static INT_PTR CALLBACK busy_proc(HWND, UINT msg, WPARAM, LPARAM)
{
    // Answers 1 to WM_INITDIALOG and 0 to everything else, which leaves the rest to the system's
    // dialog handling.
    return msg == WM_INITDIALOG;
}

// One start time for all notes, so a second note shown before the first has ended would replace
// it.
static DWORD busy_shown_at;

HWND gui_busy_show(const char *which)
{
    HWND w = CreateDialogParamA(instance(), which, nullptr, busy_proc, 0);
    if (!w)
        return nullptr;
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // Paints the note at once. The caller goes on working without a message loop, and the paint
    // message would otherwise wait until the work is over.
    UpdateWindow(w);
    busy_shown_at = GetTickCount();
    return w;
}

void gui_busy_end(HWND w)
{
    if (!w)
        return;
    // Keeps the note up for at least a second so that it can be read: after 300 ms of work it
    // sleeps another 700. The unsigned subtraction stays right when the tick counter wraps around.
    DWORD shown = GetTickCount() - busy_shown_at;
    if (shown < 1000)
        Sleep(1000 - shown);
    DestroyWindow(w);
}

/* ---- the menu commands of these dialogs and of the configurations ---- */

int gui_settings_command(int id, int extended_menu)
{
    switch (id) {
    case 848:
        gui_printer_dialog();
        return 1;
    case 1296:
        // The order matters: the load may change the cell size, and the font and window size that
        // follow are worked out from it. These steps also run after Cancel.
        bdf_load(1);
        gui_font_apply();
        gui_set_size_window();
        redraw_main();
        return 1;
    case 1360:
        gui_bitmap_dialog(extended_menu);
        return 1;
    case 1376:
        gui_wave_dialog();
        return 1;
    case 1568:
        gui_command_dialog();
        return 1;
    default:
        // A switch may run command-set commands: only while the editor
        // waits in its normal state.
        if (id >= 1552 && id <= 1561) {
            if (editor_state & 0x01)
                config_switch(id - 1552, extended_menu);
            return 1;
        }
        return 0;
    }
}

static int test_command;

static void CALLBACK test_tick(HWND, UINT, UINT_PTR timer, DWORD)
{
    if (!(editor_state & 0x01) || redraw_blocked)
        return;                          // again at the next tick
    // Stopped before the command runs, because a dialog handles messages of its own and the timer
    // would start the same command again inside it.
    KillTimer(nullptr, timer);
    // Ids that are not handled here are passed on to gui_command. The extended menu is taken as
    // on, so configurations 4 to 9 can be reached too.
    if (!gui_settings_command(test_command, 1))
        gui_command(test_command);
}

void gui_dialog_test_hook()
{
    // KOB_TEST_COMMAND=n runs menu command n once the editor waits in its
    // normal state, so that the window tests can open a dialog or switch a
    // configuration without a menu.
    const char *n = std::getenv("KOB_TEST_COMMAND");
    if (!n || !main_window)
        return;
    test_command = std::atoi(n);
    // Without a window the system chooses the timer's id and hands it to test_tick, which uses it
    // to stop the timer. It fires every 300 ms until the editor is ready.
    SetTimer(nullptr, 0, 300, test_tick);
}
