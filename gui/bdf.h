// Bitmap fonts in the Glyph Bitmap Distribution Format: the header, glyphs
// found lazily through a sequential scan and an index by code, the cell
// size of an ASCII and a Japanese font, and the walk of a Shift JIS run into
// glyphs placed in cells. No window system here: the window draws the
// placed glyphs itself, and bdf_render_run paints them into a plain pixel
// buffer (used by the tests and by previews).
//
// Every number the reader takes from a file is range-checked; a font whose
// header is damaged is refused with a message, a glyph whose record is
// damaged counts as missing. Nothing is ever read past the file's end.
#pragma once

#include <cstddef>
#include <cstdint>

enum { BDF_MAX_FILE = 0x10000000, BDF_MAX_BOX = 512, BDF_PAGES = 512, BDF_PAGE_SLOTS = 128 };

struct BdfFont {
    uint8_t *data;               // the whole file (owned)
    size_t size;
    char name[262];
    int left, right, bottom, top;
    int box_width, box_height;   // the font bounding box
    int baseline_offset, relative_compose, default_ascent;
    size_t first_glyph;          // position after the "CHARS" line; 0 = none known
    size_t scan_at;              // where the sequential scan goes on
    int scan_done;               // the whole file has been scanned
    uint32_t *pages[BDF_PAGES];  // per slot the glyph record's position + 1, 0 = unknown
};

// One glyph as drawn: rows of `stride` bytes ((width + 7) / 8 bytes rounded
// up to an even count, padding 0xFF); ink bits are 0.
struct BdfGlyph {
    int advance;
    int width, height, xoff, yoff;
    int stride;
    const uint8_t *bits;         // points into the caller's work buffer
};

// Reads and parses one font file; null with a message in *error (static
// text) when it cannot be opened, is too large or its header is damaged.
BdfFont *bdf_open(const char *file, const char **error);
// The same over a copy of size bytes of data; name is kept for display.
BdfFont *bdf_open_memory(const void *data, size_t size, const char *name, const char **error);
void bdf_close(BdfFont *font);

// The work buffer size a glyph of this font may need.
size_t bdf_work_size(const BdfFont *font);
// Finds code and parses its record; with buf, also its bitmap (into buf,
// at most buf_size bytes). 0 when the font has no (sound) glyph for code.
int bdf_glyph(BdfFont *font, long code, BdfGlyph *glyph, uint8_t *buf, size_t buf_size);

// The cell size of the two fonts (either may be null, not both).
struct BdfCells {
    int width, height;
    int double_width_exact;      // two ASCII cells are exactly one Japanese glyph
};
BdfCells bdf_cell_size(const BdfFont *ascii, const BdfFont *japanese);

// One character of a run: its x position, its cells (1 or 2) and the glyph
// (null when neither the character nor its replacement has one).
typedef void (*BdfPlace)(void *ctx, int x, int cells, const BdfGlyph *glyph);
// Walks bytes (Shift JIS) in cells of cell_width (0 = advance by each
// glyph's own width), calling place per character. buf holds the glyphs
// while place runs.
void bdf_walk_run(BdfFont *ascii, BdfFont *japanese, const uint8_t *bytes, int length,
                  int cell_width, uint8_t *buf, size_t buf_size, BdfPlace place, void *ctx);

// A plain 32-bit pixel buffer.
struct BdfCanvas {
    uint32_t *pixels;
    int width, height;           // pixels per row and rows
};
// Paints a run at (x, y) the way the window paints it without a background
// picture: unless double_width_exact each character's cells are filled with
// bg first, then each glyph's box at the cell's top-left corner, ink fg and
// the rest of the box bg. Pixels outside the canvas are left alone.
void bdf_render_run(BdfCanvas *canvas, int x, int y, BdfFont *ascii, BdfFont *japanese,
                    const uint8_t *bytes, int length, uint32_t fg, uint32_t bg);
