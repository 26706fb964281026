// Painting the window's cells from the editor's screen image: the font and
// the cell size, the colours of normal and highlighted cells, the caret, and
// the bell (visual flash, wave file or the system beep).
//
// A paint covers the rows and columns of the update rectangle, one column
// more to the left so that a two-byte character whose first half lies
// outside is drawn whole. Each row is cut into runs of one attribute byte;
// a run never starts on the second byte or ends on the first byte of a
// two-byte character.
#include "gui/win32/gui_int.h"

#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/platform.h"

static HFONT font;
static int truetype_font;
static int caret_cells;                 // 0 = to be created again
static int caret_visible;
static int flash_inverted;
static int *column_widths;              // one entry per column, each cell_width
static int width_entries;
static wchar_t *wide_text;

int gui_paint_init()
{
    width_entries = 256;
    column_widths = (int *)alloc_clear((size_t)width_entries, sizeof(int), 1);
    wide_text = (wchar_t *)alloc_clear(512, sizeof(wchar_t), 1);
    return column_widths && wide_text;
}

static void fill_widths()
{
    for (int i = 0; i < width_entries; i++)
        column_widths[i] = cell_width;
}

void gui_font_release()
{
    if (font)
        DeleteObject(font);
    font = nullptr;
}

// Makes the font of lf with face and selects it into dc; 1 when the system
// really has that face with the wanted character set (no substitute).
static int try_face(HDC dc, LOGFONTA *lf, const char *face, HFONT *out, TEXTMETRICA *tm)
{
    std::snprintf(lf->lfFaceName, sizeof lf->lfFaceName, "%s", face);
    HFONT f = CreateFontIndirectA(lf);
    if (!f)
        return 0;
    SelectObject(dc, f);
    char got[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof got, got);
    if (!GetTextMetricsA(dc, tm) || _stricmp(got, face) != 0 || tm->tmCharSet != lf->lfCharSet) {
        SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
        DeleteObject(f);
        return 0;
    }
    *out = f;
    return 1;
}

LOGFONTA gui_font_record()
{
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = gui_settings.font.height;
    lf.lfWeight = gui_settings.font.weight;
    lf.lfCharSet = (BYTE)gui_settings.font.charset;
    lf.lfPitchAndFamily = (BYTE)gui_settings.font.pitch_family;
    lf.lfOutPrecision = (BYTE)gui_settings.font.out_precision;
    lf.lfClipPrecision = (BYTE)gui_settings.font.clip_precision;
    lf.lfQuality = (BYTE)gui_settings.font.quality;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", gui_settings.font.face);
    return lf;
}

void gui_font_apply()
{
    gui_font_release();
    LOGFONTA lf = gui_font_record();
    HDC dc = GetDC(main_window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA tm;
    // The face asked for; where the system lacks it (and would substitute a
    // font that may have no glyphs for plain letters), the usual fixed-pitch
    // Japanese faces; else whatever the system gives for the name.
    static const char *const fallbacks[] = {"\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e",
                                            "MS Gothic", "IPAGothic", "VL Gothic",
                                            "Noto Sans Mono CJK JP"};
    int found = try_face(dc, &lf, gui_settings.font.face, &font, &tm);
    for (size_t i = 0; !found && i < sizeof fallbacks / sizeof *fallbacks; i++)
        found = try_face(dc, &lf, fallbacks[i], &font, &tm);
    if (!found) {
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", gui_settings.font.face);
        font = CreateFontIndirectA(&lf);
        SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FIXED_FONT));
        found = GetTextMetricsA(dc, &tm);
    }
    if (found) {
        cell_width = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
        cell_height = tm.tmHeight + tm.tmExternalLeading > 0 ? tm.tmHeight + tm.tmExternalLeading : 16;
        truetype_font = (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
    }
    gui_bdf_cell_size(&cell_width, &cell_height);
    SelectObject(dc, old);
    ReleaseDC(main_window, dc);
    fill_widths();
    resize_pending = 1;
    gui_caret_hide();
}

void gui_ime_font()
{
    if (!fepctrl_in_use || !main_window)
        return;
    LOGFONTA lf = gui_font_record();
    ime_set_font(main_window, &lf);
}

void gui_on_size(int width, int height)
{
    if (IsIconic(main_window) || width <= 0 || height <= 0)
        return;
    int rows = height / cell_height, cols = width / cell_width;
    if (rows < 1 || cols < 1)
        return;
    if (cols > width_entries) {
        int *w = (int *)realloc_memory(column_widths, sizeof(int) * (size_t)cols, 1);
        wchar_t *t = (wchar_t *)realloc_memory(wide_text, sizeof(wchar_t) * (size_t)cols * 2, 1);
        if (w)
            column_widths = w;
        if (t)
            wide_text = t;
        if (w && t)
            width_entries = cols;
    }
    fill_widths();
    if (rows != gui_grid.rows || cols != gui_grid.cols) {
        gui_grid_resize(&gui_grid, rows, cols);
        resize_pending = 1;
    }
}

/* ---- colours ---- */

static COLORREF console_colour(int bits)
{
    int c = (bits & 8) ? 255 : 160;
    return RGB((bits & 4) ? c : 0, (bits & 2) ? c : 0, (bits & 1) ? c : 0);
}

// Both colours from a capability "\e|nm": n's low four bits the text, the
// next four the background. 0 when the capability gives no number.
static int capability_colours(const char *cap, COLORREF *fg, COLORREF *bg)
{
    if (!cap || cap[0] != 0x1B || cap[1] != '|')
        return 0;
    int n = std::atoi(cap + 2);
    *fg = console_colour(n & 15);
    *bg = console_colour((n >> 4) & 15);
    return 1;
}

// The active colour pair: the BDF pair when no .ini file is used, the BDF
// fonts are on and a background picture is on; else the text colours.
static void active_colours(COLORREF *fg, COLORREF *bg)
{
    int bdf_pair = !ini_mode && gui_settings.bdf && gui_settings.bitmap;
    *fg = (COLORREF)(bdf_pair ? gui_settings.bdf_fg : gui_settings.color_fg);
    *bg = (COLORREF)(bdf_pair ? gui_settings.bdf_bg : gui_settings.color_bg);
}

static void cell_colours(int attribute, COLORREF *fg, COLORREF *bg)
{
    COLORREF active_fg, active_bg;
    active_colours(&active_fg, &active_bg);
    *fg = active_fg;
    *bg = active_bg;
    if (attribute != 0) {
        int text, back, slot;
        if (attribute == 'b') {
            text = gui_settings.color_tb; back = gui_settings.color_so; slot = TS_TB;
        } else if (attribute == 's') {
            text = gui_settings.color_so; back = gui_settings.color_tb; slot = TS_SO;
        } else {
            text = gui_settings.color_ti; back = gui_settings.color_tb; slot = TS_TI;
        }
        if (text != GUI_NO_COLOR) {
            *fg = (COLORREF)text;
            *bg = back != GUI_NO_COLOR ? (COLORREF)back : active_fg;
        } else if (!capability_colours(term_strings[slot], fg, bg)) {
            *fg = active_fg;
            *bg = active_bg;
        }
    }
    if (flash_inverted) {
        COLORREF t = *fg;
        *fg = *bg;
        *bg = t;
    }
}

/* ---- background picture ---- */

// The loaded background picture and what it was made for.
struct Picture {
    uint8_t *file;              // the whole bitmap file (owned)
    BitmapFacts facts;
    uint8_t *pixels;            // tinted copy of the pixel data (owned)
    char name[261];
    int client_w, client_h, mix;
    COLORREF background;
};
static Picture picture;
static int picture_drawn;       // the last paint drew the picture
const char *gui_pending_error;  // shown by the key reader (never from a paint)

static void picture_free()
{
    std::free(picture.file);
    std::free(picture.pixels);
    std::memset(&picture, 0, sizeof picture);
}

// Reads a whole file through the extended file system (at most 64 MB).
static uint8_t *read_whole(const char *name, size_t *size)
{
    EfsStat st;
    if (efs_stat(name, &st) != 0 || st.size <= 0 || st.size > (64 << 20))
        return nullptr;
    int fd = efs_open(name, EFS_O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    uint8_t *buf = (uint8_t *)alloc_memory((size_t)st.size, 1);
    long got = buf ? efs_read(fd, buf, (long)st.size) : -1;
    efs_close(fd);
    if (got != (long)st.size) {
        std::free(buf);
        return nullptr;
    }
    *size = (size_t)st.size;
    return buf;
}

// Loads the picture again when the file, the size, the tint or the
// background colour changed; a file that is no drawable bitmap switches
// the background off with a message.
static int picture_ready(int cw, int ch, COLORREF bg)
{
    int mix = gui_settings.bitmix > 100 ? 100 : gui_settings.bitmix < 0 ? 0 : gui_settings.bitmix;
    if (picture.file && picture.client_w == cw && picture.client_h == ch && picture.mix == mix
        && picture.background == bg && std::strcmp(picture.name, gui_settings.bitmapfile) == 0)
        return 1;
    picture_free();
    size_t size = 0;
    uint8_t *file = read_whole(gui_settings.bitmapfile, &size);
    BitmapFacts facts;
    if (!file || !gui_bitmap_check(file, size, &facts)) {
        std::free(file);
        gui_settings.bitmap = 0;
        gui_pending_error = "Background bitmap cannot be read; background switched off";
        return 0;
    }
    size_t bytes = facts.row_bytes * (size_t)(facts.height < 0 ? -facts.height : facts.height);
    uint8_t *pixels = (uint8_t *)alloc_memory(bytes, 1);
    if (!pixels) {
        std::free(file);
        return 0;
    }
    std::memcpy(pixels, file + facts.pixel_offset, bytes);
    if (facts.bit_count > 8)
        gui_picture_tint(pixels, bytes, mix, (uint32_t)bg);
    picture.file = file;
    picture.facts = facts;
    picture.pixels = pixels;
    std::snprintf(picture.name, sizeof picture.name, "%s", gui_settings.bitmapfile);
    picture.client_w = cw;
    picture.client_h = ch;
    picture.mix = mix;
    picture.background = bg;
    gui_settings.bitmix = mix;
    return 1;
}

// The two margins beside (or above and below) a picture fitted into the
// client area of cw x ch, in the background colour.
static void fill_margins(HDC dc, const PictureFit &fit, int cw, int ch, COLORREF bg)
{
    HBRUSH brush = CreateSolidBrush(bg);
    RECT margins[2] = {{0, 0, fit.x, ch}, {fit.x + fit.width, 0, cw, ch}};
    if (fit.width == cw) {
        margins[0] = {0, 0, cw, fit.y};
        margins[1] = {0, fit.y + fit.height, cw, ch};
    }
    for (RECT &m : margins)
        if (m.left < m.right && m.top < m.bottom)
            FillRect(dc, &m, brush);
    DeleteObject(brush);
}

/* ---- the desktop behind the window ("trans") ---- */

// The captured screen contents under the client area, 24 bits a pixel,
// bottom-up rows, and the tinted copy that is drawn.
struct Capture {
    uint8_t *raw, *tinted;
    int width, height;
    size_t bytes;
    RECT screen;                // the client area on the screen it was taken from
    int mix;
    COLORREF background;        // what the tinted copy was made for
};
static Capture capture;
static int capturing;

int gui_background_trans()
{
    return gui_settings.bitmap && std::strcmp(gui_settings.bitmapfile, "trans") == 0;
}

int gui_background_capturing()
{
    return capturing;
}

static void capture_info(BITMAPINFO *bi, int w, int h)
{
    std::memset(bi, 0, sizeof *bi);
    bi->bmiHeader.biSize = sizeof bi->bmiHeader;
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = 24;
    bi->bmiHeader.biCompression = BI_RGB;
}

// Copies the screen under the client area with the window out of sight.
// 2 when taken anew, 1 when the one there is still good, 0 when none.
// Outside painting a moved client area is taken again; while painting only
// a missing one (or when forced).
static int capture_desktop(int force, int painting)
{
    if (!main_window || IsIconic(main_window) || !IsWindowVisible(main_window))
        return capture.raw != nullptr;
    RECT now;
    GetClientRect(main_window, &now);
    MapWindowPoints(main_window, nullptr, (POINT *)&now, 2);
    int w = now.right - now.left, h = now.bottom - now.top;
    if (w <= 0 || h <= 0)
        return capture.raw != nullptr;
    if (capture.raw && !force && (painting || EqualRect(&now, &capture.screen)))
        return 1;
    if (capturing)
        return capture.raw != nullptr;
    capturing = 1;
    RECT was;
    GetWindowRect(main_window, &was);
    SetWindowPos(main_window, nullptr, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    gui_pump_pending();                   // what lay below repaints itself
    Sleep(72);
    HDC screen = GetDC(nullptr);
    BITMAPINFO bi;
    capture_info(&bi, w, h);
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    int taken = 0;
    if (dib && bits) {
        HDC mem = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(mem, dib);
        taken = BitBlt(mem, 0, 0, w, h, screen, now.left, now.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    ReleaseDC(nullptr, screen);
    size_t bytes = ((size_t)w * 3 + 3) / 4 * 4 * (size_t)h;
    uint8_t *raw = taken ? (uint8_t *)std::malloc(bytes) : nullptr;
    uint8_t *tinted = raw ? (uint8_t *)std::malloc(bytes) : nullptr;
    if (raw && tinted) {
        std::memcpy(raw, bits, bytes);
        std::free(capture.raw);
        std::free(capture.tinted);
        capture = Capture{raw, tinted, w, h, bytes, now, -1, 0};
    } else {
        std::free(raw);
        taken = 0;
    }
    if (dib)
        DeleteObject(dib);
    SetWindowPos(main_window, nullptr, was.left, was.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    capturing = 0;
    return taken ? 2 : capture.raw != nullptr;
}

void gui_background_refresh(int force)
{
    if (gui_background_trans() && capture_desktop(force, 0) == 2)
        InvalidateRect(main_window, nullptr, FALSE);
}

// Draws the captured desktop like a bitmap file (tinted, fitted); 1 when drawn.
static int draw_capture(HDC dc, int cw, int ch, COLORREF bg)
{
    if (!capture.raw)
        return 0;
    int mix = gui_settings.bitmix > 100 ? 100 : gui_settings.bitmix < 0 ? 0 : gui_settings.bitmix;
    if (capture.mix != mix || capture.background != bg) {
        std::memcpy(capture.tinted, capture.raw, capture.bytes);
        gui_picture_tint(capture.tinted, capture.bytes, mix, (uint32_t)bg);
        capture.mix = mix;
        capture.background = bg;
    }
    PictureFit fit = gui_picture_fit(capture.width, capture.height, cw, ch);
    fill_margins(dc, fit, cw, ch, bg);
    BITMAPINFO bi;
    capture_info(&bi, capture.width, capture.height);
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    return StretchDIBits(dc, fit.x, fit.y, fit.width, fit.height, 0, 0, capture.width,
                         capture.height, capture.tinted, &bi, DIB_RGB_COLORS, SRCCOPY) != 0;
}

// Draws the background picture into the client area; 1 when drawn.
static int draw_picture(HDC dc, int cw, int ch, COLORREF bg)
{
    if (gui_background_trans())
        return draw_capture(dc, cw, ch, bg);
    if (!gui_settings.bitmap || !picture_ready(cw, ch, bg))
        return 0;
    const BitmapFacts &f = picture.facts;
    PictureFit fit = gui_picture_fit(f.width, f.height < 0 ? -f.height : f.height, cw, ch);
    fill_margins(dc, fit, cw, ch, bg);
    const BITMAPINFO *info = (const BITMAPINFO *)(picture.file + 14);
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    return StretchDIBits(dc, fit.x, fit.y, fit.width, fit.height, 0, 0, f.width,
                         f.height < 0 ? -f.height : f.height, picture.pixels, info,
                         DIB_RGB_COLORS, SRCCOPY) != 0;
}

int gui_background_shown()
{
    return gui_settings.bitmap != 0;
}

/* ---- painting ---- */

static void draw_run(HDC dc, int row, int col, const unsigned char *text, int n, int attribute)
{
    COLORREF fg, bg;
    cell_colours(attribute, &fg, &bg);
    if (gui_bdf_on()) {
        bdf_draw_text(dc, col * cell_width, row * cell_height, text, n, cell_width, picture_drawn,
                      attribute != 0, fg, bg);
        return;
    }
    SetTextColor(dc, fg);
    SetBkColor(dc, bg);
    RECT r = {col * cell_width, row * cell_height, (col + n) * cell_width, (row + 1) * cell_height};
    // Over a picture only highlighted cells get their own background.
    int opaque = !picture_drawn || bg != (COLORREF)gui_settings.color_bg;
    SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    UINT opts = (opaque ? ETO_OPAQUE : 0) | ETO_CLIPPED;
    if (!gui_settings.unicode) {
        ExtTextOutA(dc, r.left, r.top, opts, &r, (const char *)text, (UINT)n, column_widths);
        return;
    }
    // Unicode: every wide character advances by the cells of its bytes.
    int cp = opt_codepage > 0 ? opt_codepage : 932;
    int count = 0, i = 0;
    int dx[512];
    while (i < n && count < 512 && count < width_entries * 2) {
        int len = mb_is_lead(text[i]) && i + 1 < n ? 2 : 1;
        wchar_t w[2];
        int got = MultiByteToWideChar((UINT)cp, 0, (const char *)text + i, len, w, 2);
        wide_text[count] = got >= 1 ? w[0] : L'?';
        dx[count++] = len * cell_width;
        i += len;
    }
    if (gui_is_nt || !truetype_font) {
        ExtTextOutW(dc, r.left, r.top, opts, &r, wide_text, (UINT)count, dx);
        return;
    }
    ExtTextOutW(dc, r.left, r.top, opts, &r, nullptr, 0, nullptr);
    int x = r.left;
    for (int k = 0; k < count; k++) {
        ExtTextOutW(dc, x, r.top, 0, nullptr, wide_text + k, 1, nullptr);
        x += dx[k];
    }
}

// Paints columns c0 .. c1 (inclusive) of one row from the screen image.
static void paint_row(HDC dc, int row, int c0, int c1)
{
    const unsigned char *chars = screen_image_rows[row];
    const unsigned char *attrs = chars + screen_columns;
    // Find where the characters begin, so that no run splits one.
    int col = 0;
    while (col < c0) {
        int len = mb_is_lead(chars[col]) && col + 1 < screen_columns ? 2 : 1;
        if (col + len > c0)
            break;
        col += len;
    }
    while (col <= c1) {
        int start = col, attribute = attrs[col];
        while (col <= c1 && attrs[col] == attribute) {
            int len = mb_is_lead(chars[col]) && col + 1 < screen_columns ? 2 : 1;
            col += len;
        }
        if (col > screen_columns)
            col = screen_columns;
        draw_run(dc, row, start, chars + start, col - start, attribute);
    }
}

void gui_paint()
{
    // Before the paint begins: taking the desktop pumps messages (a paint in
    // between may have drawn without it, so all of it is painted again).
    if (gui_background_trans() && capture_desktop(0, 1) == 2)
        InvalidateRect(main_window, nullptr, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(main_window, &ps);
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FIXED_FONT));
    COLORREF normal_fg, normal_bg;
    cell_colours(0, &normal_fg, &normal_bg);
    RECT whole;
    GetClientRect(main_window, &whole);
    picture_drawn = draw_picture(dc, whole.right, whole.bottom, normal_bg);
    SetBkMode(dc, picture_drawn ? TRANSPARENT : OPAQUE);
    int was_visible = caret_visible;
    if (was_visible)
        HideCaret(main_window);
    RECT client;
    GetClientRect(main_window, &client);
    int rows = screen_image_rows ? screen_rows : 0, cols = screen_columns;
    int r0 = ps.rcPaint.top / cell_height, r1 = (ps.rcPaint.bottom - 1) / cell_height;
    int c0 = (ps.rcPaint.left - cell_width) / cell_width, c1 = (ps.rcPaint.right - 1) / cell_width;
    if (c0 < 0)
        c0 = 0;
    if (r1 >= rows)
        r1 = rows - 1;
    if (c1 >= cols)
        c1 = cols - 1;
    for (int r = r0; r <= r1 && c0 <= c1; r++)
        paint_row(dc, r, c0, c1);
    // Outside the cells (the client area is rarely an exact multiple).
    if (!picture_drawn) {
        HBRUSH brush = CreateSolidBrush(normal_bg);
        RECT right = {cols * cell_width, ps.rcPaint.top, client.right, ps.rcPaint.bottom};
        RECT below = {0, rows * cell_height, client.right, client.bottom};
        if (right.left < right.right)
            FillRect(dc, &right, brush);
        if (below.top < below.bottom)
            FillRect(dc, &below, brush);
        DeleteObject(brush);
    }
    SelectObject(dc, old);
    if (was_visible)
        ShowCaret(main_window);
    EndPaint(main_window, &ps);
}

/* ---- caret ---- */

void gui_caret_hide()
{
    if (caret_cells) {
        DestroyCaret();
        caret_cells = 0;
    }
    caret_visible = 0;
}

void gui_caret_place()
{
    if (!main_window || !gui_grid.caret_wanted || !has_focus) {
        if (caret_visible) {
            HideCaret(main_window);
            caret_visible = 0;
        }
        return;
    }
    int row = gui_grid.cursor_row, col = gui_grid.cursor_col, cells = 1;
    if (screen_image_rows && row < screen_rows && col + 1 < screen_columns
        && mb_is_lead(screen_image_rows[row][col]))
        cells = 2;
    if (cells != caret_cells) {
        if (caret_cells)
            DestroyCaret();
        CreateCaret(main_window, nullptr, cells * cell_width, cell_height);
        caret_cells = cells;
        caret_visible = 0;
    }
    SetCaretPos(col * cell_width, row * cell_height);
    if (!caret_visible) {
        ShowCaret(main_window);
        caret_visible = 1;
    }
}

/* ---- background picture and sounds ---- */

static int ends_with(const char *name, const char *ext)
{
    size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && _stricmp(name + n - e, ext) == 0;
}

// The first n bytes of a file through the extended file system.
static int read_head(const char *name, uint8_t *buf, int n)
{
    int fd = efs_open(name, EFS_O_RDONLY, 0);
    if (fd < 0)
        return 0;
    long got = efs_read(fd, buf, n);
    efs_close(fd);
    return got == n;
}

// The folder part of name (up to and including its last separator).
static size_t folder_length(const char *name)
{
    size_t n = 0;
    for (size_t i = 0; name[i]; i++)
        if (mb_is_lead((unsigned char)name[i]) && name[i + 1])
            i++;
        else if (name[i] == '\\' || name[i] == '/' || name[i] == ':')
            n = i + 1;
    return n;
}

void gui_bitmap_step(int next)
{
    const char *current = gui_settings.bitmapfile;
    size_t dir = folder_length(current);
    if (dir + 6 >= sizeof gui_settings.bitmapfile)
        return;
    char pattern[sizeof gui_settings.bitmapfile];
    std::memcpy(pattern, current, dir);
    std::memcpy(pattern + dir, "*.bmp", 6);
    // The valid bitmaps of the folder in directory order.
    enum { MAX_PICTURES = 512 };
    static char names[MAX_PICTURES][sizeof gui_settings.bitmapfile];
    int count = 0, at = -1;
    EfsFindData e;
    intptr_t h = efs_find_first(pattern, &e);
    if (h != -1) {
        do {
            if ((e.attrib & EFS_ATTR_DIRECTORY) || count == MAX_PICTURES
                || dir + std::strlen(e.name) >= sizeof names[0])
                continue;
            std::memcpy(names[count], current, dir);
            std::strcpy(names[count] + dir, e.name);
            if (!gui_bitmap_valid(names[count]))
                continue;
            if (_stricmp(names[count], current) == 0)
                at = count;
            count++;
        } while (efs_find_next(h, &e));
        efs_find_close(h);
    }
    if (count < 2)
        return;                        // nothing to step to
    int pick = next ? (at < 0 || at == count - 1 ? 0 : at + 1)
                    : (at <= 0 ? count - 1 : at - 1);
    std::snprintf(gui_settings.bitmapfile, sizeof gui_settings.bitmapfile, "%s", names[pick]);
    if (!gui_bitmap_valid(gui_settings.bitmapfile))
        gui_settings.bitmap = 0;
    InvalidateRect(main_window, nullptr, FALSE);
}

int gui_bitmap_valid(const char *name)
{
    if (std::strcmp(name, "trans") == 0)
        return 1;
    uint8_t head[24];
    return ends_with(name, ".bmp") && read_head(name, head, 24) && head[0] == 'B' && head[1] == 'M';
}

int gui_wave_valid(const char *name)
{
    uint8_t head[15];
    return ends_with(name, ".wav") && read_head(name, head, 15) && std::memcmp(head, "RIFF", 4) == 0
        && std::memcmp(head + 8, "WAVE", 4) == 0;
}

static void repaint_all()
{
    InvalidateRect(main_window, nullptr, FALSE);
    UpdateWindow(main_window);
}

void gui_bell()
{
    if (opt_visualbell) {
        flash_inverted = 1;
        repaint_all();
        platform_delay(50);
        flash_inverted = 0;
        repaint_all();
        Sleep(50);
        return;
    }
    if (gui_settings.wave && gui_settings.wavefile[0]) {
        PlaySoundA(gui_settings.wavefile, nullptr, SND_ASYNC | SND_NOSTOP | SND_FILENAME);
        return;
    }
    MessageBeep(MB_OK);
}
