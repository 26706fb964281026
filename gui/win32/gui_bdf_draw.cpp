// The window's BDF fonts: loading the ASCII and the Japanese font named by
// the settings, the cell size they give, and drawing runs of Shift JIS with
// them, plain or combined with the background picture.
#include "gui/win32/gui_int.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/bdf.h"
#include "platform/memory.h"

// Keeps up to two BDF fonts open together with their common cell size and a scratch buffer, and
// paints runs of Shift JIS text with them through GDI. bdf_load fills this shared state or empties
// it; gui_bdf_on tells whether it can be used, and both the size query and the drawing ask it
// first. Drawing sets up a DrawContext and hands place to bdf_walk_run as the callback that puts
// each glyph on the device.
static BdfFont *bdf_ascii, *bdf_japanese;
static BdfCells bdf_cells;
static uint8_t *work;
static size_t work_size;
// Static because gui_pending_error still points here after bdf_load has returned; the next load
// rewrites the text in place.
static char load_error[400];

static void fonts_free()
{
    bdf_close(bdf_ascii);
    bdf_close(bdf_japanese);
    bdf_ascii = bdf_japanese = nullptr;
    std::free(work);
    work = nullptr;
    work_size = 0;
}

// An empty name means no font and is no error. The first failure alone is kept, so the Japanese
// font's message does not replace the ASCII one's; bdf_load therefore clears load_error before the
// two calls.
static BdfFont *open_one(const char *file, const char *which)
{
    if (!file[0])
        return nullptr;
    const char *error = nullptr;
    BdfFont *f = bdf_open(file, &error);
    if (!f && !load_error[0])
        std::snprintf(load_error, sizeof load_error, "%s font %s: %s", which, file,
                      error ? error : "cannot be read");
    return f;
}

void bdf_load(int show_dialog)
{
    // Cancel keeps the fonts in use (a dialog answered No changes nothing).
    if (show_dialog && !gui_bdf_dialog()) {
        // The dialog also gives 0 for OK with the use box cleared. The flag decides here: when it
        // is off, the fonts are released.
        if (!gui_settings.bdf)
            fonts_free();
        return;
    }
    fonts_free();
    load_error[0] = 0;
    bdf_ascii = open_one(gui_settings.bdffile, "ASCII");
    bdf_japanese = open_one(gui_settings.bdffilej, "Japanese");
    if (!bdf_ascii && !bdf_japanese) {
        gui_settings.bdf = 0;
        if (!load_error[0])
            std::snprintf(load_error, sizeof load_error, "No BDF font file is set");
        gui_pending_error = load_error;
        return;
    }
    if (load_error[0])
        gui_pending_error = load_error;    // one of the two is missing: said, but used
    bdf_cells = bdf_cell_size(bdf_ascii, bdf_japanese);
    // Both fonts share one scratch buffer, so it takes the larger need: 32 and 72 bytes give 72.
    work_size = bdf_ascii ? bdf_work_size(bdf_ascii) : 0;
    if (bdf_japanese && bdf_work_size(bdf_japanese) > work_size)
        work_size = bdf_work_size(bdf_japanese);
    work = (uint8_t *)alloc_memory(work_size, 1);
    if (!work) {
        fonts_free();
        gui_settings.bdf = 0;
        return;
    }
    cell_width = bdf_cells.width;
    cell_height = bdf_cells.height;
}

int gui_bdf_on()
{
    return gui_settings.bdf && work && (bdf_ascii || bdf_japanese);
}

void gui_bdf_cell_size(int *w, int *h)
{
    if (!gui_bdf_on())
        return;
    *w = bdf_cells.width;
    *h = bdf_cells.height;
}

namespace {

struct DrawContext {
    HDC dc, mem;
    int x, y, cell_w, cell_h, over_picture, highlighted;
    int bottom_aligned;        // the device aligns text at the bottom or baseline
    int blank_from;            // byte offset from which the run holds only spaces
    int at;                    // byte offset of the character being placed
    HBRUSH background, ink;
};

void place(void *p, int x, int cells, const BdfGlyph *g)
{
    // Adding cells to the byte offset works because a Shift JIS character takes as many bytes as
    // cells: one for half width, two for full width.
    DrawContext *c = (DrawContext *)p;
    int offset = c->at;
    c->at += cells;
    int x0 = c->x + x;
    RECT r = {x0, c->y, x0 + cells * c->cell_w, c->y + c->cell_h};
    // Without a picture the cell is painted in the background colour first, unless a glyph exists
    // and double_width_exact is set. Over a picture this must not happen, as it would wipe the
    // picture out.
    if (!c->over_picture && (!g || !bdf_cells.double_width_exact))
        FillRect(c->dc, &r, c->background);
    if (!g || g->width == 0 || g->height == 0)
        return;
    HBITMAP bm = CreateBitmap(g->width, g->height, 1, 1, g->bits);
    if (!bm)
        return;
    HGDIOBJ old = SelectObject(c->mem, bm);
    DWORD rop = SRCCOPY;
    if (c->over_picture)
        rop = offset >= c->blank_from ? SRCAND : c->highlighted ? 0x00E20746 : 0x00990066;
    int y0 = c->bottom_aligned ? c->y - (g->height + g->yoff) : c->y;
    BitBlt(c->dc, x0, y0, g->width, g->height, c->mem, 0, 0, rop);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(c->mem, old);
    DeleteObject(bm);
}

} // namespace

void bdf_draw_text(HDC dc, int x, int y, const unsigned char *bytes, int length, int cell_w,
                   int over_picture, int highlighted, COLORREF fg, COLORREF bg)
{
    if (!gui_bdf_on() || length <= 0)
        return;
    UINT align = GetTextAlign(dc);
    DrawContext c;
    std::memset(&c, 0, sizeof c);
    c.dc = dc;
    c.mem = CreateCompatibleDC(dc);
    if (!c.mem)
        return;
    c.x = x;
    c.y = y;
    c.cell_w = cell_w;
    c.cell_h = bdf_cells.height;
    c.over_picture = over_picture;
    c.highlighted = highlighted;
    // Finds where the trailing spaces start: "ab  " has length 4 and gives 2, so place treats
    // offsets 2 and 3 as blank.
    c.blank_from = length;
    while (c.blank_from > 0 && bytes[c.blank_from - 1] == ' ')
        c.blank_from--;
    c.bottom_aligned = (align & TA_BOTTOM) || (align & TA_BASELINE);
    HGDIOBJ old_brush = nullptr;
    if (over_picture) {
        SetTextColor(dc, highlighted ? RGB(0, 0, 0) : fg);
        // GDI paints the 1 bits of a monochrome bitmap in the background colour. White makes them
        // neutral under SRCAND, which leaves the picture as it is there.
        SetBkColor(dc, RGB(255, 255, 255));
        c.ink = CreateSolidBrush(fg);
        old_brush = SelectObject(dc, c.ink);
    } else {
        SetTextColor(dc, fg);
        SetBkColor(dc, bg);
        c.background = CreateSolidBrush(bg);
    }
    bdf_walk_run(bdf_ascii, bdf_japanese, bytes, length, cell_w, work, work_size, place, &c);
    if (old_brush)
        SelectObject(dc, old_brush);
    if (c.ink)
        DeleteObject(c.ink);
    if (c.background)
        DeleteObject(c.background);
    DeleteDC(c.mem);
}
