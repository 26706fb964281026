// The window's menus and commands: the menu bar KOBMENU and the pop-ups of
// the system menu (built here in code), the accelerator table ACCKEYS (from
// the portable table of gui/gui_keys.h), the menu refresh by editor state,
// every command number, and printing through a thread of its own.
//
// Invariants:
//   1. A command that needs NORMAL state, Visual mode, an argument to go to,
//      the extended menu or no .ini file does nothing without it.
//   2. Names chosen in the open dialog reach the argument list as a vector
//      (gui_open_names), never as command text; the print command gets the
//      file name as one quoted argument.
//   3. The print thread touches no editor state but the window's foreground.
#include "gui/win32/gui_int.h"

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffers/edit.h"
#include "buffers/filewrite.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/excmd.h"
#include "excmd/option_vars.h"
#include "gui/gui_keys.h"
#include "mime/mime.h"
#include "normal/normal.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "storage/memline.h"

// Builds the window's menus, keeps their state in step with the editor and carries out the
// commands chosen from them. gui_menu_init makes the accelerator table and the system menu's
// pop-ups, while gui_menu_bar makes the bar on first use. gui_menu_refresh reads the editor state
// once into a MenuFacts and applies it to both menus. Commands run through gui_command, which
// drops those that are not available, ends a selection, lets the settings code try first, then
// acts and refreshes. Printing and the tail timer go on after the command that started them has
// returned.
HACCEL gui_accel_table;
static HMENU menu_bar;
// The order matters: extend_menus reaches Set&up as index 1 and &File as index 3, and
// gui_menu_refresh counts back from the end of the system menu by this order.
static HMENU sys_popups[5];           // G&lobal Setup, Set&up, Confi&g, &File, &Edit
static HMENU bar_popups[5];           // &File, &Edit, G&lobal, Set&up, Confi&g
// Goes from 0 to 1 in extend_menus and is not reset here; gui_command ignores the extended
// commands while it is 0.
static int extended_menu;
static int tail_mode;
static ULONGLONG tail_file_time;      // the file's last write time seen; 0 when switched on
// The mix value that CMD_MIX_SWAP exchanges with the current one, so a second swap brings the
// first value back.
static int mix_remembered = 50;

enum { TIMER_TAIL = 6 };

/* ---- building ---- */

static void add(HMENU m, int command, const wchar_t *text)
{
    // The part of a caption after the tab is only shown text at the right edge; the key itself
    // works through the accelerator table, so the two have to be changed together.
    AppendMenuW(m, MF_STRING, (UINT_PTR)command, text);
}

static HMENU colour_popup(int back)
{
    // The same captions serve both pop-ups, and back picks the command numbers. The caller
    // attaches the result to a parent menu, which then destroys it along with itself.
    HMENU m = CreatePopupMenu();
    add(m, back ? CMD_BACK_WHITE : CMD_TEXT_WHITE, L"&White");
    add(m, back ? CMD_BACK_BLACK : CMD_TEXT_BLACK, L"&Black");
    if (!back)
        add(m, CMD_TEXT_NAVY, L"&NavyBlue");
    add(m, back ? CMD_BACK_CHOICE : CMD_TEXT_CHOICE, L"&Choice");
    return m;
}

static HMENU global_popup()
{
    HMENU m = CreatePopupMenu();
    add(m, CMD_SCROLLBAR, L"&Scrollbar\tAlt+S");
    add(m, CMD_MENU, L"&Menu\tAlt+M");
    add(m, CMD_UNICODE, L"&Unicode Font");
    add(m, CMD_TRAY, L"&Task Tray");
    add(m, CMD_ERASE_MOUSE, L"&Erase Mouse");
    add(m, CMD_PRINT_COMMAND, L"&Print Command");
    return m;
}

static HMENU setup_popup(int system)
{
    HMENU m = CreatePopupMenu();
    add(m, CMD_FONT, L"&Font");
    add(m, CMD_BDF_FONT, system ? L"B&DF FONT" : L"B&DF Font");
    // With MF_POPUP the id argument carries the handle of the submenu instead of a command number.
    AppendMenuW(m, MF_POPUP, (UINT_PTR)colour_popup(0), L"&Text Color");
    AppendMenuW(m, MF_POPUP, (UINT_PTR)colour_popup(1), L"Back &Color");
    add(m, CMD_BITMAP, L"&Bitmap File");
    add(m, CMD_WAVE, L"&Wave File");
    add(m, CMD_SAVE_POSITION, L"&Save Window Position");
    return m;
}

static HMENU config_popup()
{
    HMENU m = CreatePopupMenu();
    add(m, CMD_SAVE_CONFIG, L"&Save Config");
    // The entries must stay at CMD_CONFIG_0 + n, because refresh_items works out the check mark's
    // command from the configuration number.
    add(m, CMD_CONFIG_0, L"Default(&0)\tAlt+0");
    add(m, CMD_CONFIG_0 + 1, L"Config (&1)\tAlt+1");
    add(m, CMD_CONFIG_0 + 2, L"Config (&2)\tAlt+2");
    add(m, CMD_CONFIG_0 + 3, L"Config (&3)\tAlt+3");
    return m;
}

static HMENU file_popup(int bar)
{
    HMENU m = CreatePopupMenu();
    add(m, CMD_NEW_WINDOW, L"&New Window\tAlt+N");
    // The bar and the system menu hold the same file commands in a different order, and only the
    // bar has Exit. extend_menus later finds Run by its command number, so its place in the list
    // is free to change.
    if (bar) {
        add(m, CMD_OPEN_FILE, L"&Open File\tAlt+O");
        add(m, CMD_SAVE, L"&Save File");
        add(m, CMD_SAVE_AS, L"Save &As...");
        add(m, CMD_RUN, L"&Run");
        add(m, CMD_PRINT, L"&Print\tAlt+P");
        add(m, CMD_EXIT, L"E&xit\tAlt+F4");
    } else {
        add(m, CMD_RUN, L"&Run");
        add(m, CMD_OPEN_FILE, L"&Open File\tAlt+O");
        add(m, CMD_SAVE, L"&Save File");
        add(m, CMD_SAVE_AS, L"Save &As...");
        add(m, CMD_PRINT, L"&Print\tAlt+P");
    }
    return m;
}

static HMENU edit_popup()
{
    HMENU m = CreatePopupMenu();
    add(m, CMD_DELETE, L"&Delete\tAlt+X");
    add(m, CMD_YANK, L"&Yank\tAlt+C");
    add(m, CMD_PASTE, L"&Paste\tAlt+V");
    return m;
}

HMENU gui_menu_bar()
{
    // Toggling the bar off only detaches it from the window, so the same handle, with its check
    // marks and extended items, is handed out again when it comes back.
    if (menu_bar)
        return menu_bar;
    menu_bar = CreateMenu();
    bar_popups[0] = file_popup(1);
    bar_popups[1] = edit_popup();
    bar_popups[2] = global_popup();
    bar_popups[3] = setup_popup(0);
    bar_popups[4] = config_popup();
    AppendMenuW(menu_bar, MF_POPUP, (UINT_PTR)bar_popups[0], L"&File");
    AppendMenuW(menu_bar, MF_POPUP, (UINT_PTR)bar_popups[1], L"&Edit");
    AppendMenuW(menu_bar, MF_POPUP, (UINT_PTR)bar_popups[2], L"G&lobal");
    AppendMenuW(menu_bar, MF_POPUP, (UINT_PTR)bar_popups[3], L"Set&up");
    AppendMenuW(menu_bar, MF_POPUP, (UINT_PTR)bar_popups[4], L"Confi&g");
    add(menu_bar, CMD_PREV, L"P&rev File");
    add(menu_bar, CMD_NEXT, L"&Next File");
    add(menu_bar, CMD_HELP, L"&Help");
    return menu_bar;
}

void gui_menu_init()
{
    std::vector<ACCEL> keys;
    for (int i = 0; i < gui_accelerator_count; i++) {
        const GuiAccel &a = gui_accelerators[i];
        ACCEL k;
        // FALT is set for each entry and Ctrl and Shift are added as the table asks; FVIRTKEY
        // makes the key field a virtual-key code, not a character.
        k.fVirt = (BYTE)(FVIRTKEY | FALT | (a.ctrl ? FCONTROL : 0) | (a.shift ? FSHIFT : 0));
        k.key = (WORD)a.vk;
        k.cmd = (WORD)a.command;
        keys.push_back(k);
    }
    gui_accel_table = CreateAcceleratorTableW(keys.data(), (int)keys.size());
    // With FALSE this returns the window's own copy of the system menu, which may be changed.
    // main_window must therefore exist before gui_menu_init is called.
    HMENU sys = GetSystemMenu(main_window, FALSE);
    if (sys) {
        // In the standard system menu, position 5 is the separator above Close; the separator
        // appended next then divides the standard items from the pop-ups.
        RemoveMenu(sys, 5, MF_BYPOSITION);
        AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
        sys_popups[0] = global_popup();
        sys_popups[1] = setup_popup(1);
        sys_popups[2] = config_popup();
        sys_popups[3] = file_popup(0);
        sys_popups[4] = edit_popup();
        const wchar_t *names[] = {L"G&lobal Setup", L"Set&up", L"Confi&g", L"&File", L"&Edit"};
        for (int i = 0; i < 5; i++)
            AppendMenuW(sys, MF_POPUP, (UINT_PTR)sys_popups[i], names[i]);
    }
    gui_menu_refresh();
}

/* ---- refresh ---- */

static MenuFacts facts()
{
    MenuFacts f{};
    // Bit 0x01 of editor_state is the NORMAL test used throughout these commands.
    f.normal = (editor_state & 0x01) != 0;
    f.visual = visual_start.line != 0;
    f.selection = selection_active;
    Buffer *b = current_buffer;
    Window *w = current_window;
    f.has_file_name = b && b->full_name;
    f.print_command = gui_settings.printer[0] != 0;
    f.single_empty_line = b && b->line_count == 1 && ml_get_line(1)[0] == 0;
    f.modified = b && b->changed;
    f.one_window = first_window && !first_window->next;
    f.ini_file = ini_mode;
    // argument_index counts from 0: with 3 arguments, index 1 still has a next one (2 < 3), while
    // index 2 does not (3 < 3 fails).
    f.next_arg = w && w->argument_index + 1 < argument_count;
    f.prev_arg = w && w->argument_index > 0;
    return f;
}

static UINT flags_of(int state)
{
    // Both grayed and disabled items refuse a click, but a merely disabled one keeps its normal
    // look.
    return state == MENU_GRAYED ? MF_GRAYED : state == MENU_DISABLED ? MF_DISABLED : MF_ENABLED;
}

static void refresh_items(HMENU m, const MenuFacts &f)
{
    static const int items[] = {CMD_YANK, CMD_DELETE, CMD_PASTE, CMD_RUN, CMD_OPEN_FILE,
                                CMD_SAVE, CMD_SAVE_AS, CMD_PRINT, CMD_EXIT, CMD_TAIL,
                                CMD_NEXT, CMD_PREV, CMD_HELP};
    // MF_BYCOMMAND also searches the submenus, so one call on the top menu reaches an item at any
    // depth. A command the menu lacks, such as Tail before the menu is extended, is simply not
    // found and nothing changes.
    for (int c : items)
        EnableMenuItem(m, (UINT)c, MF_BYCOMMAND | flags_of(gui_menu_state(&f, c)));
    struct Check {
        int command, on;
    } checks[] = {
        {CMD_FONT, !gui_settings.bdf}, {CMD_BDF_FONT, gui_settings.bdf},
        {CMD_BITMAP, gui_settings.bitmap}, {CMD_WAVE, gui_settings.wave},
        {CMD_SAVE_POSITION, gui_settings.save}, {CMD_COMBINATION, gui_settings.comb},
        {CMD_SCROLLBAR, gui_settings.scrollbar}, {CMD_UNICODE, gui_settings.unicode},
        {CMD_TRAY, gui_settings.tray}, {CMD_ERASE_MOUSE, gui_settings.mouse},
        {CMD_MENU, gui_settings.menu}, {CMD_TAIL, tail_mode},
    };
    for (const Check &c : checks)
        CheckMenuItem(m, (UINT)c.command, MF_BYCOMMAND | (c.on ? MF_CHECKED : MF_UNCHECKED));
    for (int n = 0; n < 4; n++)
        CheckMenuItem(m, (UINT)(CMD_CONFIG_0 + n),
                      MF_BYCOMMAND | (config_number == n ? MF_CHECKED : MF_UNCHECKED));
}

void gui_menu_refresh()
{
    if (!main_window)
        return;
    // One snapshot of the facts serves both menus, so they cannot disagree within a refresh.
    MenuFacts f = facts();
    HMENU sys = GetSystemMenu(main_window, FALSE);
    if (sys) {
        int n = GetMenuItemCount(sys);
        // The three setting pop-ups sit just before &File and &Edit at the end.
        int popups[] = {POPUP_SYS_GLOBAL, POPUP_SYS_SETUP, POPUP_SYS_CONFIG};
        // The five pop-ups are the last items, so the first of them is at n - 5. With 12 items,
        // positions 7, 8 and 9 are set, and 10 and 11 (&File and &Edit) are left alone. Anything
        // appended to the system menu after them would shift this count.
        for (int i = 0; i < 3 && n >= 5; i++)
            EnableMenuItem(sys, (UINT)(n - 5 + i), MF_BYPOSITION | flags_of(gui_menu_state(&f, popups[i])));
        refresh_items(sys, f);
    }
    if (menu_bar) {
        // Entry 0 only fills the place of &File, which the loop skips; the other indexes are the
        // pop-ups' positions in the bar.
        int popups[] = {0, POPUP_BAR_EDIT, POPUP_BAR_GLOBAL, POPUP_BAR_SETUP, POPUP_BAR_CONFIG};
        for (int i = 1; i < 5; i++)
            EnableMenuItem(menu_bar, (UINT)i, MF_BYPOSITION | flags_of(gui_menu_state(&f, popups[i])));
        refresh_items(menu_bar, f);
        // Changes to the top level of a bar are not shown until it is redrawn, and that makes
        // sense only while the bar is attached to the window.
        if (GetMenu(main_window))
            DrawMenuBar(main_window);
    }
}

/* ---- printing ---- */

static DWORD WINAPI print_thread(void *arg)
{
    // The thread owns this string and the temporary file it names, and disposes of both at its
    // end, whether or not the command could be started.
    char *name = (char *)arg;
    // The print command, then the file name as one quoted argument.
    std::string line = std::string(gui_settings.printer) + " \"" + name + "\"";
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    // The command's console starts minimized and without activation, so it does not take the focus
    // from the window where the user is typing.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION pi;
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back(0);
    if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, &si, &pi)) {
        // The wait has to come before the file is deleted below, since the command reads the file
        // while it runs. It blocks only this thread, so editing goes on in the meantime.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        gui_bring_to_front();
    }
    DeleteFileA(name);
    std::free(name);
    return 0;
}

static int file_exists(const char *name, void *)
{
    return path_exists(name);
}

static void print_buffer()
{
    Buffer *b = current_buffer;
    if (!b || !gui_settings.printer[0] || !(editor_state & 0x01))
        return;
    // The part of the path after the last separator or drive colon: "C:\src\a.txt" gives "a.txt".
    // It stays null for a buffer without a name.
    const char *tail = nullptr;
    if (b->full_name) {
        tail = b->full_name;
        for (const char *p = b->full_name; *p; p++)
            if (*p == '\\' || *p == '/' || *p == ':')
                tail = p + 1;
    }
    char dir[MAX_PATH] = ".";
    // A leading '>' in the option is not part of the path and is skipped; without the option the
    // current directory "." is used.
    if (opt_directory && *opt_directory)
        env_expand(opt_directory[0] == '>' ? opt_directory + 1 : opt_directory, dir, sizeof dir);
    std::string name = gui_print_name(dir, tail, file_exists, nullptr);
    if (name.find('"') != std::string::npos)
        return;                                   // cannot be one quoted argument
    LineNumber first = 1, last = b->line_count;
    if (visual_start.line != 0 && current_window) {
        first = visual_start.line;
        last = current_window->cursor.line;
        if (first > last)
            std::swap(first, last);
    }
    int saved_textmode = b->textmode, saved_option = opt_option;
    char *saved_jcode = b->jcode;
    // The code is the third character of opt_jmask, made lower case by the 0x20 bit ('S' 0x53
    // becomes 's' 0x73), or 's' when the option is shorter than three characters.
    char code[2] = {opt_jmask && std::strlen(opt_jmask) >= 3 ? (char)(opt_jmask[2] | 0x20) : 's', 0};
    b->textmode = 1;
    opt_option = 0;
    // The buffer now points to an array on this stack, so the saved pointer must be put back on
    // every way out; that is why the result of file_write is tested only after the restoring.
    b->jcode = code;
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    int ok = file_write(b, name.c_str(), name.c_str(), first, last, 0, 1, 0);
    hit_return_suppressed--;
    opt_more = saved_more;
    b->textmode = saved_textmode;
    opt_option = saved_option;
    b->jcode = saved_jcode;
    screen_redraw_later(REDRAW_CLEAR);
    if (!ok)
        return;
    char *copy = string_save(name.c_str());
    if (!copy)
        return;
    // From here the copy belongs to the thread if it was started, and is freed here only if it was
    // not. Closing the handle does not stop the thread.
    HANDLE t = CreateThread(nullptr, 0, print_thread, copy, 0, nullptr);
    if (t)
        CloseHandle(t);
    else
        std::free(copy);
}

/* ---- commands ---- */

static void run_ex(const char *text)
{
    // Paging is off and hit_return_suppressed is raised just for this command, then both go back.
    // The latter is a counter, so calls may nest.
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    ex_execute_line(text);
    hit_return_suppressed--;
    opt_more = saved_more;
}

static void about(int extended)
{
    std::string text = std::string("    ") + VERSION_BANNER + "\r\nPorted to W32-GUI and Japanized Ver. "
                     + JAPANESE_BANNER;
    if (extended) {
        text += "\r\n    Extend File System Support:\r\n";
        text += efs_info_text();
        text += "\r\n    MIME Decode Support:\r\n";
        text += mime_info_text();
    }
    MessageBoxA(main_window, text.c_str(), JAPANESE_BANNER, MB_OK);
}

static void toggle_menu_bar()
{
    gui_settings.menu = !gui_settings.menu;
    // A null menu detaches the bar without destroying it. Adding or removing the bar changes the
    // client area, so the window is then resized to fit the screen's cells again.
    SetMenu(main_window, gui_settings.menu ? gui_menu_bar() : nullptr);
    gui_set_size_window();
}

static void choose_colour(int32_t *target)
{
    // Static, so the custom colours the user mixes in the dialog are kept for the next call while
    // the program runs.
    static COLORREF custom[16];
    CHOOSECOLORA cc;
    std::memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = main_window;
    // A negative value means that no colour is set; the dialog then starts at black. Cancel leaves
    // the target as it was.
    cc.rgbResult = *target >= 0 ? (COLORREF)*target : 0;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorA(&cc))
        *target = (int32_t)cc.rgbResult;
}

// The font dialog: screen fonts of fixed pitch, from the current font and
// text colour; on OK both are taken and the font applied.
static void font_dialog()
{
    LOGFONTA lf = gui_font_record();
    CHOOSEFONTA cf;
    std::memset(&cf, 0, sizeof cf);
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = main_window;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    cf.rgbColors = (COLORREF)gui_settings.color_fg;
    if (!ChooseFontA(&cf))
        return;
    GuiFont *f = &gui_settings.font;
    f->height = lf.lfHeight;
    f->weight = lf.lfWeight;
    f->charset = lf.lfCharSet;
    f->pitch_family = lf.lfPitchAndFamily;
    std::snprintf(f->face, sizeof f->face, "%.*s", (int)sizeof lf.lfFaceName, lf.lfFaceName);
    gui_settings.color_fg = (int32_t)cf.rgbColors;
    gui_font_apply();
    screen_redraw_later(REDRAW_CLEAR);
    gui_update_now();
}

static void open_dialog()
{
    // Zero-filled, so the dialog starts without a proposed name, and large because one answer may
    // hold many names.
    std::vector<wchar_t> buffer(32768, 0);
    OPENFILENAMEW of;
    std::memset(&of, 0, sizeof of);
    of.lStructSize = sizeof of;
    of.hwndOwner = main_window;
    of.lpstrFilter = L"ALL(*.*)\0*.*\0";
    of.lpstrFile = buffer.data();
    of.nMaxFile = (DWORD)buffer.size();
    of.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_CREATEPROMPT | OFN_HIDEREADONLY
             | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&of))
        return;
    // The first call asks for the size in bytes including the terminator, the second converts, and
    // the resize drops the terminator so that names can be joined.
    auto narrow = [](const wchar_t *w) {
        int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? (size_t)n : 1, '\0');
        if (n > 0)
            WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
        s.resize(std::strlen(s.c_str()));
        return s;
    };
    std::vector<std::string> names;
    const wchar_t *p = buffer.data();
    std::string first = narrow(p);
    p += std::wcslen(p) + 1;
    // A single choice comes back as one full path followed by an empty string. Several come back
    // as the folder and then the bare names, each ended by a zero: "C:\a", "x.txt", "y.txt"
    // becomes "C:\a\x.txt" and "C:\a\y.txt".
    if (!*p) {
        names.push_back(first);
    } else {
        for (; *p; p += std::wcslen(p) + 1)
            names.push_back(first + "\\" + narrow(p));
    }
    gui_open_names(names);
}

static void save_as_dialog()
{
    wchar_t file[MAX_PATH] = {0};
    OPENFILENAMEW of;
    std::memset(&of, 0, sizeof of);
    of.lStructSize = sizeof of;
    of.hwndOwner = main_window;
    of.lpstrFile = file;
    of.nMaxFile = MAX_PATH;
    of.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT | OFN_HIDEREADONLY
             | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&of))
        return;
    // Two bytes for each wide character, as in a double-byte code page. If the conversion fails,
    // nothing is written.
    char name[MAX_PATH * 2];
    if (WideCharToMultiByte(CP_ACP, 0, file, -1, name, sizeof name, nullptr, nullptr) <= 0)
        return;
    Buffer *b = current_buffer;
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    // The chosen name is written to directly, never put into a command line.
    file_write(b, name, name, 1, b->line_count, 0, 1, 0);
    hit_return_suppressed--;
    opt_more = saved_more;
}

static int config_exists(int n)
{
    // A configuration counts as present when its registry key can be opened for reading.
    char name[64];
    std::snprintf(name, sizeof name, "Software\\Kob\\%d", n);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    return 1;
}

static void new_window()
{
    wchar_t exe[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, exe, MAX_PATH))
        return;
    // The quotes keep a program path with spaces together as one argument. The command line is
    // then copied to a vector because CreateProcessW may write into the buffer it is given.
    std::wstring line = L"\"" + std::wstring(exe) + L"\"";
    std::vector<wchar_t> cmd(line.begin(), line.end());
    cmd.push_back(0);
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, &si, &pi)) {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

static void extend_menus()
{
    // Running twice would insert the extra items a second time.
    if (extended_menu)
        return;
    extended_menu = 1;
    HMENU sys_file = sys_popups[3];
    // InsertMenuW places the new item before the one named, so Tail appears directly above Run.
    if (sys_file)
        InsertMenuW(sys_file, CMD_RUN, MF_BYCOMMAND | MF_STRING, CMD_TAIL, L"&Tail");
    HMENU setups[] = {sys_popups[1], bar_popups[3]};
    for (HMENU m : setups) {
        if (!m)
            continue;
        // Made anew for each Set&up menu, since each parent destroys its own submenus.
        // bar_popups[3] is null until gui_menu_bar has run, hence the test above.
        HMENU c = CreatePopupMenu();
        add(c, CMD_COLOR_TB, L"&TB");
        add(c, CMD_COLOR_SO, L"&SO");
        add(c, CMD_COLOR_TI, L"T&I");
        add(c, CMD_COLOR_DEL, L"&DEL");
        InsertMenuW(m, CMD_BITMAP, MF_BYCOMMAND | MF_POPUP, (UINT_PTR)c, L"&Extend Color");
        InsertMenuW(m, CMD_SAVE_POSITION, MF_BYCOMMAND | MF_STRING, CMD_COMBINATION,
                    L"Combi&nation");
    }
    gui_menu_refresh();
}

void gui_tail_timer()
{
    Buffer *b = current_buffer;
    // Tailing lasts only while the single window shows an unmodified, named buffer in NORMAL
    // state. The first tick that finds otherwise switches it off for good, so ":e!" does not
    // discard changes.
    int ok = tail_mode && b && !b->changed && (editor_state & 0x01) && first_window
          && !first_window->next && b->full_name;
    if (!ok) {
        tail_mode = 0;
        KillTimer(main_window, TIMER_TAIL);
        return;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file that cannot be queried just now leaves the mode on, and the next tick tries again.
    if (!GetFileAttributesExA(b->full_name, GetFileExInfoStandard, &data))
        return;
    ULONGLONG t = ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    // The reload waits until the cursor is on the last line. The time is recorded only then, so a
    // change seen while the user reads further up is picked up once the cursor returns to the end.
    // As the recorded time starts at 0, the first suitable tick reloads too.
    if (t > tail_file_time && current_window->cursor.line == b->line_count) {
        tail_file_time = t;
        run_ex(":e!");
        // Taken from current_buffer again because the reload changed the number of lines. The
        // queued "z-" then puts this last line at the bottom of the window.
        current_window->cursor.line = current_buffer->line_count;
        current_window->cursor.col = 0;
        iq_put(&input_queue, (const uint8_t *)"z-", 2);
        gui_update_now();
    }
}

static int handled_with_visual(int command)
{
    // These commands work on the marked text, so gui_command must not clear the selection before
    // they run.
    return command == CMD_RUN || command == CMD_PRINT || command == CMD_YANK
        || command == CMD_DELETE || command == CMD_PASTE;
}

int gui_menu_extended()
{
    return extended_menu;
}

void gui_command(int command)
{
    // Taken once at entry, before a selection is ended, and used by all the cases below.
    int normal = (editor_state & 0x01) != 0;
    if (gui_command_extended(command) && !extended_menu)
        return;
    if (!handled_with_visual(command)) {
        gui_drag_end();
        gui_selection_clear();
        if (visual_start.line != 0)
            gui_end_visual();
    }
    gui_pointer_show();
    // The settings' dialogs and the configuration switches (also when they
    // come from the system menu).
    if (gui_settings_command(command, extended_menu)) {
        gui_menu_refresh();
        return;
    }
    Window *w = current_window;
    switch (command) {
    case CMD_EXTEND: extend_menus(); break;
    case CMD_CANCEL: break;
    case CMD_EXIT:
        // The message is posted, not sent, so closing starts from the message loop after this
        // command has returned.
        exit_requested = 1;
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        break;
    case CMD_ABOUT: about(0); break;
    case CMD_ABOUT_EXT: about(1); break;
    case CMD_HELP:
        if (normal && visual_start.line == 0 && !selection_active) {
            run_ex(":help");
            gui_update_now();
        }
        break;
    case CMD_NEXT:
    case CMD_PREV:
        if (normal && w && (command == CMD_NEXT ? w->argument_index + 1 < argument_count
                                                : w->argument_index > 0)) {
            run_ex(command == CMD_NEXT ? ":next" : ":Next");
            gui_menu_refresh();
            gui_update_now();
        }
        break;
    case CMD_TAIL:
        tail_mode = !tail_mode;
        tail_file_time = 0;
        if (tail_mode)
            SetTimer(main_window, TIMER_TAIL, (UINT)(5 * gui_settings.show), nullptr);
        else
            KillTimer(main_window, TIMER_TAIL);
        break;
    case CMD_SAVE:
        if (normal && current_buffer && current_buffer->full_name) {
            run_ex(":w!");
            gui_update_now();
        }
        break;
    case CMD_SAVE_AS:
        if (normal)
            save_as_dialog();
        gui_update_now();
        break;
    case CMD_NEW_WINDOW: new_window(); break;
    case CMD_OPEN_FILE:
        if (normal) {
            open_dialog();
            gui_update_now();
        }
        break;
    case CMD_RUN: gui_cmd_run(); break;
    case CMD_PRINT:
        print_buffer();
        gui_update_now();
        break;
    case CMD_SAVE_POSITION: gui_settings.save = !gui_settings.save; break;
    case CMD_SCROLLBAR:
        gui_settings.scrollbar = !gui_settings.scrollbar;
        ShowScrollBar(main_window, SB_VERT, gui_settings.scrollbar);
        gui_scroll_bar_update();
        gui_set_size_window();
        break;
    case CMD_UNICODE:
        gui_settings.unicode = !gui_settings.unicode;
        gui_font_apply();
        break;
    case CMD_TRAY: gui_settings.tray = !gui_settings.tray; break;
    case CMD_ERASE_MOUSE: gui_settings.mouse = !gui_settings.mouse; break;
    case CMD_MENU: toggle_menu_bar(); break;
    case CMD_YANK: gui_cmd_yank(0); break;
    case CMD_DELETE: gui_cmd_yank(1); break;
    case CMD_PASTE: gui_cmd_paste(); break;
    case CMD_FONT: font_dialog(); break;
    case CMD_TEXT_WHITE: gui_settings.color_fg = 0xFFFFFF; gui_font_apply(); break;
    case CMD_TEXT_BLACK: gui_settings.color_fg = 0; gui_font_apply(); break;
    // A COLORREF keeps blue in the highest of its three bytes, so 0x800000 is a half-bright blue.
    case CMD_TEXT_NAVY: gui_settings.color_fg = 0x800000; gui_font_apply(); break;
    case CMD_TEXT_CHOICE: choose_colour(&gui_settings.color_fg); gui_font_apply(); break;
    case CMD_BACK_WHITE: gui_settings.color_bg = 0xFFFFFF; gui_font_apply(); break;
    case CMD_BACK_BLACK: gui_settings.color_bg = 0; gui_font_apply(); break;
    case CMD_BACK_CHOICE: choose_colour(&gui_settings.color_bg); gui_font_apply(); break;
    case CMD_COLOR_TB: choose_colour(&gui_settings.color_tb); gui_font_apply(); break;
    case CMD_COLOR_SO: choose_colour(&gui_settings.color_so); gui_font_apply(); break;
    case CMD_COLOR_TI: choose_colour(&gui_settings.color_ti); gui_font_apply(); break;
    case CMD_COLOR_DEL:
        gui_settings.color_tb = gui_settings.color_so = gui_settings.color_ti = GUI_NO_COLOR;
        gui_font_apply();
        break;
    case CMD_BITMAP_NEXT:
    case CMD_BITMAP_PREV:
        if (gui_settings.bitmap)
            gui_bitmap_step(command == CMD_BITMAP_NEXT);
        break;
    case CMD_BITMAP_TOGGLE:
        // Switching on needs a valid bitmap file, while switching off works in any case because
        // the file is then not looked at.
        gui_settings.bitmap = !gui_settings.bitmap && gui_bitmap_valid(gui_settings.bitmapfile);
        InvalidateRect(main_window, nullptr, FALSE);
        break;
    case CMD_MIX_SWAP: {
        int t = gui_settings.bitmix;
        // With bitmix at 20 and the initial 50 remembered, the first swap gives 50 and the next
        // gives 20 again.
        gui_settings.bitmix = mix_remembered;
        mix_remembered = t;
        InvalidateRect(main_window, nullptr, FALSE);
        break;
    }
    case CMD_MIX_UP:
    case CMD_MIX_DOWN:
        if (gui_settings.bitmap) {
            // The limits keep the steps within 0 to 100: 95 goes up to 100 and 5 down to 0, while
            // 97 does not go up and 4 does not go down.
            if (command == CMD_MIX_UP && gui_settings.bitmix <= 95)
                gui_settings.bitmix += 5;
            else if (command == CMD_MIX_DOWN && gui_settings.bitmix > 4)
                gui_settings.bitmix -= 5;
            InvalidateRect(main_window, nullptr, FALSE);
        }
        break;
    case CMD_WAVE_TOGGLE:
        gui_settings.wave = !gui_settings.wave && gui_wave_valid(gui_settings.wavefile);
        break;
    case CMD_SAVE_CONFIG: config_save(); break;
    case CMD_CONFIG_NEXT:
    case CMD_CONFIG_PREV: {
        if (ini_mode)
            break;
        int top = extended_menu ? 9 : 3, found = -1;
        if (command == CMD_CONFIG_NEXT) {
            // Looks above the current number first, then wraps to the lowest ones. With 0, 1 and 3
            // stored, 1 leads to 3, and 3 finds nothing above it and goes to 0.
            for (int n = config_number + 1; n <= top && found < 0; n++)
                if (config_exists(n))
                    found = n;
            for (int n = 0; n < config_number && found < 0; n++)
                if (config_exists(n))
                    found = n;
        } else {
            for (int n = config_number - 1; n >= 0 && found < 0; n--)
                if (config_exists(n))
                    found = n;
            for (int n = 9; n >= config_number && found < 0; n--)
                if (config_exists(n))
                    found = n;
        }
        if (found >= 0)
            SendMessageW(main_window, WM_COMMAND, (WPARAM)(CMD_CONFIG_0 + found), 0);
        break;
    }
    case CMD_COMBINATION: gui_settings.comb = !gui_settings.comb; break;
    default:
        // Ctrl+Alt+n: the command sets run as the user's own commands, and
        // only while the editor waits in its normal state.
        if (command >= CMD_SET_0 && command <= CMD_SET_0 + 9 && normal) {
            out_flush_buffer();
            command_set_switch(command - CMD_SET_0);
        }
        break;
    }
    // Run and Print used the Visual area; it ends now. (Yank and Delete end
    // it by the operator they queue, a Visual paste keeps it.)
    if (command == CMD_RUN || command == CMD_PRINT) {
        // These two were spared the clearing at the top of the function, so the selection is
        // dropped only after they have used it.
        gui_selection_clear();
        if (visual_start.line != 0)
            gui_end_visual();
    }
    gui_menu_refresh();
}

void gui_window_command(int command)
{
    // Goes through gui_command, so these keys meet the same conditions as the menus.
    gui_command(command);
}
