// The window's settings store: an .ini file next to the program (read only;
// its presence switches saving off) or the registry of the current user,
// with a global key and numbered configurations.
//
// Registry layout (all under the current user):
//   "Software\\Kob"        global values, default value = the version text
//   "Software\\Kob\\%d"    configuration n (0 .. 9), default value = save time
// Values are read in a fixed order and reading stops at the first one that
// cannot be read; at the first load an early stop gives every setting its
// default. Every number read is range-checked before use (an out-of-range
// value counts as one that cannot be read).
#include "gui/win32/gui_int.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "core/records.h"
#include "display/term.h"
#include "excmd/excmd.h"
#include "gui/gui_cmdset.h"

// Loads the settings at start and on a switch of configuration, and writes them back. config_load
// takes one of three sources: the reduced benchmark load, the .ini file, or the registry, where
// the global key is read before the numbered one. The small readers and writers return success or
// failure, so chains of && give both the fixed order and the early stop. config_switch ties the
// parts together: it unloads the old command set, loads configuration n, reapplies font and window
// size, and then loads the new set. Once ini_mode is set, saving and switching do nothing.
int ini_mode;
int command_set;

static const char global_key[] = "Software\\Kob";
static const char version_text[] = "kob window front end";

/* ---- the .ini file ---- */

// The program's path with the text after its last '.' replaced by "ini".
static int ini_name(char *out, size_t size)
{
    char exe[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    // A length equal to the buffer size means that the path was cut, and a cut path would lead to
    // the wrong file name.
    if (n == 0 || n >= sizeof exe)
        return 0;
    exe[n] = 0;
    char *dot = std::strrchr(exe, '.'), *slash = std::strrchr(exe, '\\');
    // A dot before the last backslash belongs to a folder. For C:\my.app\kob, cutting at it would
    // give C:\my.ini, so such a path counts as having no .ini name.
    if (!dot || (slash && dot < slash))
        return 0;
    dot[1] = 0;
    return std::snprintf(out, size, "%sini", exe) < (int)size;
}

static int ini_number(const char *file, const char *key, int def, int lo, int hi)
{
    int v = (int)GetPrivateProfileIntA("kob", key, def, file);
    // A number outside the range gives the default and not the nearest bound: cols=300 gives 80,
    // not 255.
    return v < lo || v > hi ? def : v;
}

static void ini_text(const char *file, const char *key, char *out, size_t size)
{
    GetPrivateProfileStringA("kob", key, "", out, (DWORD)size, file);
}

// A colour given as a number, or when that is 0 as "white", "black", "blue".
static int32_t ini_colour(const char *file, const char *key, int32_t def, int32_t other)
{
    // A word has no leading digits, so GetPrivateProfileIntA returns 0 for it, while a missing key
    // returns def. For example, backcolor=black reads as 0 here, and the word compare below then
    // finds black.
    int v = (int)GetPrivateProfileIntA("kob", key, def, file);
    if (v < 0 || v > 0xFFFFFF)
        return def;
    if (v != 0)
        return v;
    char word[16];
    ini_text(file, key, word, sizeof word);
    if (_stricmp(word, "white") == 0)
        return 0xFFFFFF;
    if (_stricmp(word, "black") == 0)
        return 0;
    // The byte order is 0x00BBGGRR, so this is a blue of half strength and not a red.
    if (_stricmp(word, "blue") == 0)
        return 0x800000;
    return other;
}

static void ini_load(const char *file)
{
    GuiSettings *s = &gui_settings;
    // Settings that have no key in the .ini file, such as tray, menu and the window position, keep
    // the values set here.
    gui_settings_defaults(s);
    ini_text(file, "printer", s->printer, sizeof s->printer);
    s->unicode = ini_number(file, "unicode", 0, 0, 1);
    s->cols = ini_number(file, "cols", 80, 5, 255);
    s->rows = ini_number(file, "rows", 25, 2, 255);
    s->scrollbar = ini_number(file, "scrollbar", 1, 0, 1);
    ini_text(file, "bitmap", s->bitmapfile, sizeof s->bitmapfile);
    // The flag follows from the name: there is no separate switch in the .ini file. A name that
    // fails the check is emptied as well, so the flag and the name agree afterwards.
    s->bitmap = s->bitmapfile[0] && gui_bitmap_valid(s->bitmapfile);
    if (!s->bitmap)
        s->bitmapfile[0] = 0;
    ini_text(file, "wave", s->wavefile, sizeof s->wavefile);
    s->wave = s->wavefile[0] && gui_wave_valid(s->wavefile);
    if (!s->wave)
        s->wavefile[0] = 0;
    ini_text(file, "bdffile", s->bdffile, sizeof s->bdffile);
    ini_text(file, "jbdffile", s->bdffilej, sizeof s->bdffilej);
    s->bdf = ini_number(file, "bdf", 0, 0, 1);
    s->color_fg = ini_colour(file, "textcolor", 0, 0);
    s->color_bg = ini_colour(file, "backcolor", 0xFFFFFF, 0xFFFFFF);
    s->font.height = ini_number(file, "fontsize", 14, 1, 200);
    s->font.weight = 0;
    s->font.charset = 128;
    s->font.pitch_family = 1 | (3 << 4);
    char face[33];
    GetPrivateProfileStringA("kob", "fontname", "FixedSys", face, sizeof face, file);
    std::snprintf(s->font.face, sizeof s->font.face, "%s", face);
}

/* ---- the registry ---- */

enum { READ_STOP = 0, READ_OK = 1 };

static int reg_dword(HKEY key, const char *name, int32_t *out, int32_t lo, int32_t hi)
{
    // The caller's variable is written only after type and range have passed, so a failed read
    // leaves the earlier value there. The comparison is signed: a stored 0xFFFFFFFF counts as -1,
    // which lets reg_colour accept the marker for an unset colour.
    DWORD type = 0, v = 0, size = sizeof v;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE *)&v, &size) != ERROR_SUCCESS
        || type != REG_DWORD || (int32_t)v < lo || (int32_t)v > hi)
        return READ_STOP;
    *out = (int32_t)v;
    return READ_OK;
}

// Sizes and positions: a plain range, or the "system default" marker.
static int reg_extent(HKEY key, const char *name, int32_t *out, int32_t lo, int32_t hi)
{
    int32_t v;
    // Read with the full range first, because the marker 0x80000000 is INT32_MIN and lies outside
    // the real limits. With limits 50 and 20000, a width of 30 stops the reading while the marker
    // passes.
    if (!reg_dword(key, name, &v, INT32_MIN, INT32_MAX))
        return READ_STOP;
    if (v != GUI_DEFAULT_POSITION && (v < lo || v > hi))
        return READ_STOP;
    *out = v;
    return READ_OK;
}

static int reg_text(HKEY key, const char *name, char *out, size_t size)
{
    DWORD type = 0, n = (DWORD)size;
    char buf[1100];
    // The query is told the size of the caller's buffer, so a longer value fails with
    // ERROR_MORE_DATA and stops the reading instead of being cut.
    if (n > sizeof buf)
        n = sizeof buf;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE *)buf, &n) != ERROR_SUCCESS
        || type != REG_SZ)
        return READ_STOP;
    // Registry strings need not end in a zero, so one is put after the bytes received; if they
    // fill buf, the last byte gives way.
    buf[n < sizeof buf ? n : sizeof buf - 1] = 0;
    std::snprintf(out, size, "%s", buf);
    return READ_OK;
}

static int reg_binary(HKEY key, const char *name, void *out, DWORD size)
{
    DWORD type = 0, n = size;
    // The size must match exactly, because the bytes go unconverted into an array or a structure.
    // A shorter value would leave the end of it unset.
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE *)out, &n) != ERROR_SUCCESS
        || type != REG_BINARY || n != size)
        return READ_STOP;
    return READ_OK;
}

static int reg_colour(HKEY key, const char *name, int32_t *out, int allow_unset)
{
    // With allow_unset the lower limit is -1, the value of GUI_NO_COLOR; the plain text and
    // background colours must be real colours from 0 up.
    return reg_dword(key, name, out, allow_unset ? -1 : 0, 0xFFFFFF);
}

// Kept apart from GuiSettings as a raw block: read_global fills it from "custcolor" and
// config_save writes it back under the same name.
static uint8_t custom_colours[64];

static void font_from_record(const LOGFONTA &lf)
{
    GuiFont *f = &gui_settings.font;
    f->height = lf.lfHeight;
    f->weight = lf.lfWeight;
    f->charset = lf.lfCharSet;
    f->pitch_family = lf.lfPitchAndFamily;
    f->out_precision = lf.lfOutPrecision;
    f->clip_precision = lf.lfClipPrecision;
    f->quality = lf.lfQuality;
    std::snprintf(f->face, sizeof f->face, "%.*s", (int)sizeof lf.lfFaceName, lf.lfFaceName);
}

static int read_global(GuiSettings *s)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, global_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return READ_STOP;
    // The first failure skips the rest of the chain, but the values before it are already in s.
    // What becomes of them is decided in config_load.
    int ok = reg_text(key, "printer", s->printer, sizeof s->printer)
          && reg_dword(key, "unicode", &s->unicode, 0, 1)
          && reg_dword(key, "tray", &s->tray, 0, 1)
          && reg_dword(key, "mouse", &s->mouse, 0, 1)
          && reg_dword(key, "menu", &s->menu, 0, 1)
          && reg_dword(key, "scrollbar", &s->scrollbar, 0, 1)
          && reg_binary(key, "custcolor", custom_colours, sizeof custom_colours)
          && reg_dword(key, "overflow", &s->overflow, 0, 1000);
    if (ok && !reg_dword(key, "show", &s->show, 0, 60000))
        s->show = 500;                     // "show" alone falls back and reading goes on
    RegCloseKey(key);
    return ok;
}

static int read_file_setting(HKEY key, const char *flag, int32_t *on, const char *name,
                             char *file, size_t size, int (*valid)(const char *))
{
    // A missing or mistyped value stops the reading, whereas an unusable file does not: it just
    // turns the setting off. The file is checked only while the flag is on, so the name of a
    // setting that is switched off is kept.
    if (!reg_dword(key, flag, on, 0, 1) || !reg_text(key, name, file, size))
        return READ_STOP;
    if (*on && !valid(file)) {
        *on = 0;
        file[0] = 0;
    }
    return READ_OK;
}

static int read_configuration(GuiSettings *s, int first_time)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s\\%d", global_key, (int)config_number);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return READ_STOP;
    LOGFONTA lf;
    // The limits for cols and rows are the same as in ini_load. Each comparison also protects the
    // window calculations that later multiply these counts by the cell size.
    int ok = reg_extent(key, "width", &s->width, 50, 20000)
          && reg_extent(key, "height", &s->height, 50, 20000)
          && reg_dword(key, "cols", &s->cols, 5, 255)
          && reg_dword(key, "rows", &s->rows, 2, 255)
          && reg_colour(key, "color-fg", &s->color_fg, 0)
          && reg_colour(key, "color-bg", &s->color_bg, 0)
          && reg_colour(key, "color-tb", &s->color_tb, 1)
          && reg_colour(key, "color-so", &s->color_so, 1)
          && reg_colour(key, "color-ti", &s->color_ti, 1)
          && reg_binary(key, "font", &lf, sizeof lf) && lf.lfHeight > -200 && lf.lfHeight < 200
          && (font_from_record(lf), true)
          && read_file_setting(key, "bitmap", &s->bitmap, "bitmapfile", s->bitmapfile,
                               sizeof s->bitmapfile, gui_bitmap_valid)
          && reg_dword(key, "bitmix", &s->bitmix, 0, 1000)
          && read_file_setting(key, "wave", &s->wave, "wavefile", s->wavefile,
                               sizeof s->wavefile, gui_wave_valid)
          && reg_dword(key, "bdf", &s->bdf, 0, 1)
          && reg_text(key, "bdffile", s->bdffile, sizeof s->bdffile)
          && reg_text(key, "bdffilej", s->bdffilej, sizeof s->bdffilej)
          && reg_colour(key, "bdf-fg", &s->bdf_fg, 0)
          && reg_colour(key, "bdf-bg", &s->bdf_bg, 0)
          && reg_dword(key, "comb", &s->comb, 0, 1)
          && reg_dword(key, "save", &s->save, 0, 1);
    if (ok) {
        // The position is read after ok is settled, so a missing posx or posy does not spoil the
        // configuration. With "save" off the marker is stored, which config_switch takes as a
        // request to leave the window where it is.
        if (!s->save) {
            s->posx = s->posy = GUI_DEFAULT_POSITION;
        } else if (reg_dword(key, "posx", &s->posx, INT32_MIN, INT32_MAX)
                   && reg_dword(key, "posy", &s->posy, INT32_MIN, INT32_MAX)) {
            gui_position_check(&s->posx, &s->posy, s->width, s->height,
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                               first_time);
        }
    }
    RegCloseKey(key);
    return ok;
}

// A benchmark start reads nothing but, from a configuration other than 0,
// its BDF fonts; it draws at 1, 1 with the defaults, and with such a
// configuration in a fixed font record.
static void bench_load()
{
    GuiSettings *s = &gui_settings;
    gui_settings_defaults(s);
    s->posx = s->posy = 1;
    if (config_number != 0) {
        char name[32];
        std::snprintf(name, sizeof name, "%s\\%d", global_key, (int)config_number);
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            // The three values count only together: if one of them cannot be read, BDF drawing is
            // switched off for the run.
            if (!(reg_dword(key, "bdf", &s->bdf, 0, 1)
                  && reg_text(key, "bdffile", s->bdffile, sizeof s->bdffile)
                  && reg_text(key, "bdffilej", s->bdffilej, sizeof s->bdffilej)))
                s->bdf = 0;
            RegCloseKey(key);
        }
        GuiFont *f = &s->font;
        // GDI takes a negative height as the height of the characters and a positive one as that
        // of the whole cell, so this asks for characters 11 units high.
        f->height = -11;
        f->weight = 400;
        f->charset = 128;                  // Shift JIS
        f->out_precision = 3;
        f->clip_precision = 2;
        f->quality = 1;
        f->pitch_family = 1 | (3 << 4);    // fixed pitch, modern family
        std::snprintf(f->face, sizeof f->face, "%s", "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");
    }
    s->overflow = 3;
}

void config_load(int first_time)
{
    char ini[MAX_PATH + 8];
    // Tested before the .ini file, so a benchmark start ignores one that exists.
    if (bench_start_ticks) {
        bench_load();
        return;
    }
    if (ini_name(ini, sizeof ini) && GetFileAttributesA(ini) != INVALID_FILE_ATTRIBUTES) {
        ini_mode = 1;
        HWND note = gui_busy_show("LOAD");
        ini_load(ini);
        gui_busy_end(note);
        return;
    }
    // On a switch the copy starts from the current settings, so a value that the reading does not
    // reach keeps its present state. A configuration without a key of its own thus leaves the
    // colours and window size as they were. At start the copy begins with the defaults instead.
    GuiSettings s = gui_settings;
    if (first_time)
        gui_settings_defaults(&s);
    // The configuration is not looked at when the global key fails.
    int ok = read_global(&s) && read_configuration(&s, first_time);
    if (!ok && first_time)
        gui_settings_defaults(&s);   // an early stop at start: every default
    s.overflow = 3;
    gui_settings = s;
}

/* ---- saving ---- */

static int put_dword(HKEY key, const char *name, int32_t v)
{
    // The cast keeps the bits: -1 is stored as 0xFFFFFFFF, and the signed comparison in reg_dword
    // turns it back into -1.
    DWORD d = (DWORD)v;
    return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&d, sizeof d) == ERROR_SUCCESS;
}

static int put_text(HKEY key, const char *name, const char *text)
{
    // The length of a REG_SZ value includes the ending zero, hence the + 1.
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text,
                          (DWORD)std::strlen(text) + 1) == ERROR_SUCCESS;
}

static int put_binary(HKEY key, const char *name, const void *p, DWORD n)
{
    return RegSetValueExA(key, name, 0, REG_BINARY, (const BYTE *)p, n) == ERROR_SUCCESS;
}

void config_save()
{
    // In both modes the current settings did not come from the registry in the usual way, and
    // writing them would replace the user's stored configuration.
    if (bench_start_ticks || ini_mode)
        return;
    GuiSettings *s = &gui_settings;
    RECT r;
    // The rectangle of a minimised window does not tell where it will be when restored, so the
    // marker is stored in that case, as it is when there is no window.
    if (main_window && !IsIconic(main_window) && GetWindowRect(main_window, &r)) {
        s->posx = r.left;
        s->posy = r.top;
    } else {
        s->posx = s->posy = GUI_DEFAULT_POSITION;
    }
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, global_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // A null name addresses the key's default value. If any value here fails, the numbered
    // configuration is not written either.
    int ok = put_text(key, nullptr, version_text) && put_text(key, "printer", s->printer)
          && put_dword(key, "unicode", s->unicode) && put_dword(key, "tray", s->tray)
          && put_dword(key, "mouse", s->mouse) && put_dword(key, "menu", s->menu)
          && put_dword(key, "scrollbar", s->scrollbar)
          && put_binary(key, "custcolor", custom_colours, sizeof custom_colours)
          && put_dword(key, "overflow", s->overflow);
    RegCloseKey(key);
    if (!ok)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "%s\\%d", global_key, (int)config_number);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    char stamp[64] = "", date[32] = "", time_text[32] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time_text, sizeof time_text);
    std::snprintf(stamp, sizeof stamp, "%s %s", date, time_text);
    LOGFONTA lf = gui_font_record();
    // Columns and rows come from the live screen, width and height from the settings. The names
    // must stay the same as in read_configuration: one that is missing there stops the reading,
    // and at start that means defaults for everything.
    ok = put_text(key, nullptr, stamp) && put_dword(key, "width", s->width)
      && put_dword(key, "height", s->height) && put_dword(key, "cols", screen_columns)
      && put_dword(key, "rows", screen_rows) && put_dword(key, "color-fg", s->color_fg)
      && put_dword(key, "color-bg", s->color_bg) && put_dword(key, "color-tb", s->color_tb)
      && put_dword(key, "color-so", s->color_so) && put_dword(key, "color-ti", s->color_ti)
      && put_binary(key, "font", &lf, sizeof lf) && put_dword(key, "bitmap", s->bitmap)
      && put_text(key, "bitmapfile", s->bitmapfile) && put_dword(key, "bitmix", s->bitmix)
      && put_dword(key, "wave", s->wave) && put_text(key, "wavefile", s->wavefile)
      && put_dword(key, "bdf", s->bdf) && put_text(key, "bdffile", s->bdffile)
      && put_text(key, "bdffilej", s->bdffilej) && put_dword(key, "bdf-fg", s->bdf_fg)
      && put_dword(key, "bdf-bg", s->bdf_bg) && put_dword(key, "comb", s->comb)
      && put_dword(key, "save", s->save) && put_dword(key, "posx", s->posx)
      && put_dword(key, "posy", s->posy);
    (void)ok;                 // writing stops at the first failure, without a message
    RegCloseKey(key);
}

/* ---- command sets ---- */

// Runs one command line of the current set. The texts come from the user's
// own store, so they run as the user's commands, like the start-up files.
static void run_command_set(int load)
{
    // Set 0 stands for no set, so loading or unloading it does nothing. Callers rely on this and
    // need not test for 0 themselves.
    if (command_set < 1 || command_set > 9)
        return;
    char texts[2][1025], line[1025];
    command_set_texts(command_set, texts[0], texts[1], sizeof texts[0]);
    const char *text = load ? texts[0] : texts[1];
    if (!text[0])
        return;
    // Only the load text goes through gui_cmdset_expand; the unload text is run as it is stored.
    if (load)
        gui_cmdset_expand(text, line, sizeof line);
    else
        std::snprintf(line, sizeof line, "%s", text);
    // The old state is put back after the line has run. hit_return_suppressed is counted up and
    // down and not set to fixed values, so a suppression begun further out stays in force.
    int saved_secure = secure_state;
    secure_state = 0;
    hit_return_suppressed++;
    ex_execute_line(line);
    hit_return_suppressed--;
    secure_state = saved_secure;
    gui_update_now();
}

void command_set_load()
{
    run_command_set(1);
}

void command_set_unload()
{
    run_command_set(0);
}

/* ---- switching configurations ---- */

int config_switch(int n, int extended_menu)
{
    // Nothing has been changed yet when a switch is refused. Configurations 4 to 9 need the
    // extended menu.
    if (redraw_blocked || ini_mode || n < 0 || n > 9 || (n >= 4 && !extended_menu)
        || !main_window)
        return 0;
    config_number = n;
    out_flush_buffer();
    // This must come before config_load: comb and command_set still describe the configuration
    // being left, and its unload text is found through them.
    if (gui_settings.comb && command_set)
        command_set_unload();
    command_set = 0;
    RECT was;
    int have_was = GetWindowRect(main_window, &was);
    config_load(0);
    // bdf_load sets cell_width and cell_height, which the window size below is calculated from, so
    // it has to run before that.
    if (gui_settings.bdf)
        bdf_load(0);
    gui_font_apply();
    gui_scroll_bar_update();
    // Unless "save" is on, the window stays where it is.
    int x = gui_settings.posx, y = gui_settings.posy;
    if (!gui_settings.save || x == GUI_DEFAULT_POSITION || y == GUI_DEFAULT_POSITION) {
        x = have_was ? was.left : 0;
        y = have_was ? was.top : 0;
    }
    RECT outer, client;
    int w = 0, h = 0;
    if (GetWindowRect(main_window, &outer) && GetClientRect(main_window, &client)) {
        // A client rectangle starts at 0, 0, so its right edge is its width and the rest is frame.
        // A window 656 wide with a client width of 640 has 16 of frame; 80 columns of 8 pixels
        // then give 640 + 16 = 656.
        int frame_w = (outer.right - outer.left) - client.right;
        int frame_h = (outer.bottom - outer.top) - client.bottom;
        w = gui_settings.width != GUI_DEFAULT_POSITION ? gui_settings.width
                                                       : gui_settings.cols * cell_width + frame_w;
        h = gui_settings.height != GUI_DEFAULT_POSITION ? gui_settings.height
                                                        : gui_settings.rows * cell_height + frame_h;
    }
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The right and bottom edges are pulled in first and the left and top edges corrected last, so
    // a window larger than the screen still shows its upper left corner. With w = 1200 on a screen
    // of 1024, x becomes -176 and then 0.
    if (x + w > sw)
        x = sw - w;
    if (y + h > sh)
        y = sh - h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // Both sizes are still 0 if the rectangles could not be read, and the window is then left
    // alone.
    if (w > 0 && h > 0)
        SetWindowPos(main_window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    resize_pending = 1;
    InvalidateRect(main_window, nullptr, FALSE);
    // The set goes by the number of the configuration and is loaded last, so its commands run with
    // the new settings in place.
    if (gui_settings.comb) {
        command_set = n;
        command_set_load();
    }
    return 1;
}

int command_set_switch(int n)
{
    if (n < 0 || n > 9)
        return 0;
    // The unload text is looked up through command_set, so it must run before the number changes.
    // Choosing the current set again runs both its texts; choosing 0 just unloads.
    command_set_unload();
    command_set = n;
    command_set_load();
    return 1;
}
