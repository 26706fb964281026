// The BDF reader: a subset of the format (the bounding box, a few
// properties, and per glyph ENCODING, DWIDTH, BBX and BITMAP), parsed
// straight from the file's bytes. Glyph positions are found by one
// sequential scan that goes on only as far as a wanted code, recording
// every ENCODING it passes in an index of 512 pages of 128 slots.
//
// Lines end with LF (a CR before it is ignored). A keyword matches a line
// that begins with the whole keyword followed by a blank or the line's end,
// so that empty lines and longer names never pass for a keyword.
#include "gui/bdf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "efs/efs.h"
#include "kanji/mbyte.h"
#include "platform/memory.h"

namespace {

// A view into the font's own bytes, not NUL-terminated and not owned; it stays usable only until
// bdf_close frees the data.
struct Line {
    const uint8_t *p;
    size_t len;
};

// The line at *pos; *pos moves past its LF. 0 at the end of the data.
int next_line(const BdfFont *f, size_t *pos, Line *line)
{
    if (*pos >= f->size)
        return 0;
    const uint8_t *start = f->data + *pos;
    const uint8_t *lf = (const uint8_t *)std::memchr(start, '\n', f->size - *pos);
    size_t len = lf ? (size_t)(lf - start) : f->size - *pos;
    *pos += len + (lf ? 1 : 0);
    // The CR is cut from the length after *pos has moved, so the position still counts it and the
    // next line starts in the right place.
    if (len > 0 && start[len - 1] == '\r')
        len--;
    line->p = start;
    line->len = len;
    return 1;
}

int is_blank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

int keyword(const Line &l, const char *word)
{
    size_t n = std::strlen(word);
    return l.len >= n && std::memcmp(l.p, word, n) == 0 && (l.len == n || is_blank(l.p[n]));
}

// Reads the next decimal number of the line from *i into *out; 0 when there
// is none or it lies outside lo .. hi.
int number(const Line &l, size_t *i, long lo, long hi, int *out)
{
    // Works on a copy of the index, so a failed parse leaves *i and *out as they were.
    size_t k = *i;
    while (k < l.len && is_blank(l.p[k]))
        k++;
    int negative = 0;
    if (k < l.len && (l.p[k] == '-' || l.p[k] == '+'))
        negative = l.p[k++] == '-';
    size_t digits = 0;
    long v = 0;
    while (k < l.len && l.p[k] >= '0' && l.p[k] <= '9') {
        // Stops accumulating once v has nine significant digits, which keeps it within a 32-bit
        // long. Further digits are still consumed: 1234567890123 stays at 123456789, far above the
        // limit for a code or a glyph count.
        if (v < 100000000)
            v = v * 10 + (l.p[k] - '0');
        k++;
        digits++;
    }
    // Rejects a lone sign and a number with something stuck to it, such as 12x or 12.5.
    if (digits == 0 || (k < l.len && !is_blank(l.p[k])))
        return 0;
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return 0;
    *i = k;
    *out = (int)v;
    return 1;
}

// The numbers after a line's keyword.
int numbers(const Line &l, const char *word, int count, const long (*ranges)[2], int *out)
{
    // The line must already have passed keyword() for the same word, because the index starts just
    // past it without a check. On failure the first entries of out may already be overwritten.
    size_t i = std::strlen(word);
    for (int k = 0; k < count; k++)
        if (!number(l, &i, ranges[k][0], ranges[k][1], &out[k]))
            return 0;
    return 1;
}

const long box_ranges[4][2] = {{1, BDF_MAX_BOX}, {1, BDF_MAX_BOX},
                               {-BDF_MAX_BOX, BDF_MAX_BOX}, {-BDF_MAX_BOX, BDF_MAX_BOX}};
// A single glyph may have an empty box, which the font's own box may not.
const long glyph_box_ranges[4][2] = {{0, BDF_MAX_BOX}, {0, BDF_MAX_BOX},
                                     {-BDF_MAX_BOX, BDF_MAX_BOX}, {-BDF_MAX_BOX, BDF_MAX_BOX}};
const long metric_range[1][2] = {{-BDF_MAX_BOX, BDF_MAX_BOX}};
// The count is only checked for range; the glyph scan runs to the end of the data and does not
// depend on it.
const long count_range[1][2] = {{0, 0x10000 * 4}};

// Skips lines up to one starting with word; 0 at the end of the data.
int find(const BdfFont *f, size_t *pos, const char *word, Line *line)
{
    while (next_line(f, pos, line))
        if (keyword(*line, word))
            return 1;
    return 0;
}

// Returns null on success, else a constant message. Each find() continues from where the last one
// stopped, so the bounding box, the properties and CHARS must come in that order.
const char *parse_header(BdfFont *f)
{
    size_t pos = 0;
    Line l;
    int v[4];
    if (!find(f, &pos, "FONTBOUNDINGBOX", &l))
        return "BDF font has no FONTBOUNDINGBOX";
    if (!numbers(l, "FONTBOUNDINGBOX", 4, box_ranges, v))
        return "BDF font has a bad FONTBOUNDINGBOX";
    // The box gives the cell edges relative to the origin: 16 16 -1 -2 makes left -1, right 15,
    // bottom -2 and top 14. The ascent and descent properties below may replace top and bottom.
    f->box_width = v[0];
    f->box_height = v[1];
    f->left = v[2];
    f->right = v[0] + v[2];
    f->bottom = v[3];
    f->top = v[1] + v[3];
    // Set before the early return below, so that a font without properties is never scanned; its
    // first_glyph also stays 0, which makes bdf_glyph refuse every code.
    f->scan_done = 1;
    if (!find(f, &pos, "STARTPROPERTIES", &l))
        return nullptr;                  // accepted, but no glyph is known
    for (;;) {
        if (!next_line(f, &pos, &l))
            return "BDF font has no ENDPROPERTIES";
        if (keyword(l, "ENDPROPERTIES"))
            break;
        static const char *const names[] = {"PIXEL_SIZE", "FONT_ASCENT", "FONT_DESCENT",
                                            "_MULE_BASELINE_OFFSET", "_MULE_RELATIVE_COMPOSE",
                                            "_MULE_DEFAULT_ASCENT"};
        for (int k = 0; k < 6; k++) {
            if (!keyword(l, names[k]))
                continue;
            if (!numbers(l, names[k], 1, metric_range, v))
                return "BDF font has a bad property value";
            // Descent counts downwards while bottom is a coordinate that grows upwards, hence the
            // sign change: FONT_DESCENT 2 gives bottom -2. PIXEL_SIZE is checked but not stored.
            switch (k) {
            case 1: f->top = v[0]; break;
            case 2: f->bottom = -v[0]; break;
            case 3: f->baseline_offset = -v[0]; break;
            case 4: f->relative_compose = v[0]; break;
            case 5: f->default_ascent = v[0]; break;
            default: break;
            }
        }
    }
    if (!find(f, &pos, "CHARS", &l))
        return "BDF font has no CHARS";
    if (!numbers(l, "CHARS", 1, count_range, v))
        return "BDF font has a bad CHARS count";
    // Checked only here because the properties may have changed top and bottom since the box was
    // accepted.
    if (f->right < 1 || f->top - f->bottom < 1 || f->top - f->bottom > 2 * BDF_MAX_BOX)
        return "BDF font has no usable cell size";
    // This position lies after the CHARS line, so it is never 0, and 0 can mean that the font has
    // no glyphs to look up.
    f->first_glyph = pos;
    f->scan_at = pos;
    f->scan_done = 0;
    return nullptr;
}

// The code must lie in 0 .. 0xFFFF. Bit 7 moves up to become bit 8 of the page number: 0x2126 is
// page 0x21, slot 0x26, while 0x21A6 is page 0x121, slot 0x26. Without allocate, a missing page
// gives null.
uint32_t *slot_of(BdfFont *f, long code, int allocate)
{
    int page = (int)(((code & 0x80) << 1) | (code >> 8));
    if (!f->pages[page]) {
        if (!allocate)
            return nullptr;
        f->pages[page] = (uint32_t *)alloc_clear(BDF_PAGE_SLOTS, sizeof(uint32_t), 1);
        if (!f->pages[page])
            return nullptr;
    }
    return &f->pages[page][code & 0x7F];
}

// The position of code's record, scanning on as far as needed; 0 = none.
size_t glyph_position(BdfFont *f, long code)
{
    // A slot holds the record's offset plus one, so a cleared slot means the code has not been
    // seen.
    uint32_t *slot = slot_of(f, code, 0);
    if (slot && *slot)
        return *slot - 1;
    Line l;
    // A code that is absent from the font costs one scan to the end; after that scan_done is set
    // and the index alone answers.
    while (!f->scan_done) {
        size_t at = f->scan_at;
        if (!next_line(f, &f->scan_at, &l)) {
            f->scan_done = 1;
            break;
        }
        int found;
        const long range[1][2] = {{0, 0xFFFF}};
        // ENCODING -1 falls outside the range, so such a glyph is passed over and not indexed.
        if (!keyword(l, "ENCODING") || !numbers(l, "ENCODING", 1, range, &found))
            continue;
        uint32_t *s = slot_of(f, found, 1);
        // The first record of a repeated code wins. The offset plus one has to fit in 32 bits,
        // which limits how far BDF_MAX_FILE may be raised.
        if (s && !*s)
            *s = (uint32_t)at + 1;
        if (found == code)
            return at;
    }
    return 0;
}

int hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The font keeps its own copy of data, so the caller may release its buffer at once. *error is
// null on success and a constant message otherwise.
BdfFont *bdf_open_memory(const void *data, size_t size, const char *name, const char **error)
{
    *error = nullptr;
    if (size > BDF_MAX_FILE) {
        *error = "BDF font file is too large";
        return nullptr;
    }
    BdfFont *f = (BdfFont *)alloc_clear(1, sizeof(BdfFont), 0);   // the caller shows *error
    // Asks for at least one byte, so null means a failed allocation and not an empty input.
    uint8_t *copy = (uint8_t *)alloc_memory(size ? size : 1, 0);
    if (!f || !copy) {
        std::free(f);
        std::free(copy);
        *error = "Not enough memory for the BDF font";
        return nullptr;
    }
    if (size)
        std::memcpy(copy, data, size);
    f->data = copy;
    f->size = size;
    std::snprintf(f->name, sizeof f->name, "%s", name ? name : "");
    if ((*error = parse_header(f)) != nullptr) {
        // The copy already belongs to f, so closing the font releases both.
        bdf_close(f);
        return nullptr;
    }
    return f;
}

BdfFont *bdf_open(const char *file, const char **error)
{
    FILE *in = efs_fopen(file, "rb");
    if (!in) {
        *error = "BDF font file cannot be opened";
        return nullptr;
    }
    // Stays -1 if seeking fails, which the check below treats as unreadable.
    long size = -1;
    if (std::fseek(in, 0, SEEK_END) == 0)
        size = std::ftell(in);
    if (size < 0 || size > BDF_MAX_FILE || std::fseek(in, 0, SEEK_SET) != 0) {
        efs_fclose(in);
        *error = size > BDF_MAX_FILE ? "BDF font file is too large" : "BDF font file cannot be read";
        return nullptr;
    }
    uint8_t *buf = (uint8_t *)alloc_memory(size ? (size_t)size : 1, 1);
    size_t got = buf ? std::fread(buf, 1, (size_t)size, in) : 0;
    efs_fclose(in);
    // A short read is a failure, so a truncated font is never parsed.
    if (!buf || got != (size_t)size) {
        std::free(buf);
        *error = "BDF font file cannot be read";
        return nullptr;
    }
    BdfFont *f = bdf_open_memory(buf, (size_t)size, file, error);
    std::free(buf);
    return f;
}

void bdf_close(BdfFont *f)
{
    if (!f)
        return;
    for (uint32_t *p : f->pages)
        std::free(p);
    std::free(f->data);
    std::free(f);
}

// A row needs at most box_width / 8 + 2 bytes after rounding to an even stride: 17 pixels take 3
// bytes, rounded to 4. The extra 256 bytes leave room for glyphs somewhat larger than the font's
// box. A 16 by 16 font gets 4 * 16 + 256 = 320.
size_t bdf_work_size(const BdfFont *f)
{
    return (size_t)(f->box_width / 8 + 2) * (size_t)f->box_height + 256;
}

// With a null buf only the metrics are filled in. Otherwise g->bits points into buf, so the glyph
// lasts until buf is reused or freed. After a return of 0 *g may be partly filled.
int bdf_glyph(BdfFont *f, long code, BdfGlyph *g, uint8_t *buf, size_t buf_size)
{
    // A null font is accepted here; bdf_walk_run relies on this when one of its two fonts is
    // absent.
    if (!f || code < 0 || code >= 0x10000 || !f->first_glyph)
        return 0;
    size_t pos = glyph_position(f, code);
    if (!pos)
        return 0;
    Line l;
    // pos is a local copy, so reading a record does not disturb the scan position kept in the
    // font.
    next_line(f, &pos, &l);               // the ENCODING line
    int have_width = 0, have_box = 0, v[4];
    std::memset(g, 0, sizeof *g);
    while (next_line(f, &pos, &l)) {
        if (keyword(l, "ENDCHAR") || keyword(l, "STARTCHAR") || keyword(l, "ENCODING"))
            return 0;                     // the record ended without a bitmap
        if (keyword(l, "DWIDTH")) {
            if (!numbers(l, "DWIDTH", 1, metric_range, v))
                return 0;
            g->advance = v[0];
            have_width = 1;
        } else if (keyword(l, "BBX")) {
            if (!numbers(l, "BBX", 4, glyph_box_ranges, v))
                return 0;
            g->width = v[0];
            g->height = v[1];
            g->xoff = v[2];
            g->yoff = v[3];
            have_box = 1;
        } else if (keyword(l, "BITMAP")) {
            break;
        } else {
            continue;
        }
        // DWIDTH and BBX may come in either order; a caller that wants metrics only is served as
        // soon as both are known.
        if (have_width && have_box && !buf)
            return 1;
    }
    // The loop also ends when the data runs out; l then still holds the last line read, which is
    // not BITMAP.
    if (!have_width || !have_box || !keyword(l, "BITMAP"))
        return 0;
    if (!buf)
        return 1;
    int bytes = (g->width + 7) / 8;
    // Rows are padded to an even number of bytes: a width of 8 gives 1 byte and a stride of 2.
    g->stride = (bytes + 1) & ~1;
    if ((size_t)g->stride * (size_t)g->height > buf_size)
        return 0;                         // larger than the work buffer
    for (int row = 0; row < g->height; row++) {
        // A row with too few digits fails the glyph; digits beyond the needed bytes are ignored.
        if (!next_line(f, &pos, &l) || l.len < (size_t)bytes * 2)
            return 0;
        uint8_t *out = buf + (size_t)row * (size_t)g->stride;
        for (int k = 0; k < bytes; k++) {
            int hi = hex_digit(l.p[2 * k]), lo = hex_digit(l.p[2 * k + 1]);
            if (hi < 0 || lo < 0)
                return 0;
            // Bits are inverted, so ink is 0 and background is 1: the digits 3C are stored as
            // 0xC3. The padding byte is 0xFF to match, and render_place depends on this polarity.
            out[k] = (uint8_t)~(hi << 4 | lo);
        }
        if (bytes < g->stride)
            out[bytes] = 0xFF;
    }
    g->bits = buf;
    return 1;
}

BdfCells bdf_cell_size(const BdfFont *ascii, const BdfFont *japanese)
{
    BdfCells c = {0, 0, 0};
    int a = ascii ? ascii->right : 0, b = japanese ? japanese->right : 0;
    // Half the Japanese width, but at least 1 so that the cell never vanishes.
    if (!ascii)
        c.width = b / 2 > 0 ? b / 2 : 1;
    else
        c.width = japanese && 2 * a < b ? b / 2 : a;
    // Set only when two ASCII cells cover one Japanese glyph exactly, as with 8 and 16;
    // bdf_render_run then skips the background fill.
    c.double_width_exact = ascii && japanese && 2 * a == b;
    int ha = ascii ? ascii->top - ascii->bottom : 0;
    int hj = japanese ? japanese->top - japanese->bottom : 0;
    c.height = ha > hj ? ha : hj;
    return c;
}

// Walks Shift JIS bytes and calls place once per character, with a null glyph if neither the
// character nor its substitute is found. One BdfGlyph and one buffer serve the whole run, so place
// must use the glyph before it returns.
void bdf_walk_run(BdfFont *ascii, BdfFont *japanese, const uint8_t *bytes, int length,
                  int cell_width, uint8_t *buf, size_t buf_size, BdfPlace place, void *ctx)
{
    int x = 0;
    for (int i = 0; i < length;) {
        // A lead byte at the very end of the run has no partner and is handled as a single byte.
        int b = bytes[i], two = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
                                && i + 1 < length;
        BdfFont *font = two ? japanese : ascii;
        long code = two ? sjis_to_jis(b, bytes[i + 1]) : b;
        BdfGlyph g;
        int found = bdf_glyph(font, code, &g, buf, buf_size)
                 || bdf_glyph(font, two ? 0x2126 : '@', &g, buf, buf_size);
        int cells = two ? 2 : 1;
        place(ctx, x, cells, found ? &g : nullptr);
        // A positive cell_width puts characters on a fixed grid. Otherwise x moves by the glyph's
        // advance, or by the font's right edge when there is no glyph, and stays put when there is
        // no font either.
        if (cell_width > 0)
            x += cells * cell_width;
        else if (found)
            x += g.advance;
        else if (font)
            x += font->right;
        // The number of cells equals the number of bytes consumed, two for a pair and one
        // otherwise.
        i += cells;
    }
}

namespace {

struct RenderContext {
    BdfCanvas *canvas;
    int x, y, cell_width, cell_height, fill;
    uint32_t fg, bg;
};

// Clips each pixel to the canvas, so callers may draw partly or wholly outside it.
void put(BdfCanvas *c, int x, int y, uint32_t v)
{
    if (x >= 0 && y >= 0 && x < c->width && y < c->height)
        c->pixels[(size_t)y * (size_t)c->width + (size_t)x] = v;
}

void render_place(void *p, int x, int cells, const BdfGlyph *g)
{
    RenderContext *r = (RenderContext *)p;
    int x0 = r->x + x;
    // Without fill, only the glyph's own box is painted, its background pixels included; a
    // character with no glyph still gets a blank cell.
    if (r->fill || !g)
        for (int yy = 0; yy < r->cell_height; yy++)
            for (int xx = 0; xx < cells * r->cell_width; xx++)
                put(r->canvas, x0 + xx, r->y + yy, r->bg);
    if (!g)
        return;
    for (int row = 0; row < g->height; row++)
        for (int col = 0; col < g->width; col++) {
            // The leftmost pixel is the top bit: column 10 is byte 1, shifted right by 5. A set
            // bit means background.
            int bit = (g->bits[(size_t)row * (size_t)g->stride + (size_t)(col / 8)] >> (7 - col % 8)) & 1;
            put(r->canvas, x0 + col, r->y + row, bit ? r->bg : r->fg);
        }
}

} // namespace

void bdf_render_run(BdfCanvas *canvas, int x, int y, BdfFont *ascii, BdfFont *japanese,
                    const uint8_t *bytes, int length, uint32_t fg, uint32_t bg)
{
    if (!ascii && !japanese)
        return;
    BdfCells cells = bdf_cell_size(ascii, japanese);
    // One buffer serves both fonts, so it takes the larger of their work sizes.
    size_t size = 0;
    if (ascii)
        size = bdf_work_size(ascii);
    if (japanese && bdf_work_size(japanese) > size)
        size = bdf_work_size(japanese);
    // If the buffer cannot be allocated, nothing is drawn.
    uint8_t *buf = (uint8_t *)alloc_memory(size, 1);
    if (!buf)
        return;
    RenderContext r = {canvas, x, y, cells.width, cells.height, !cells.double_width_exact, fg, bg};
    bdf_walk_run(ascii, japanese, bytes, length, cells.width, buf, size, render_place, &r);
    std::free(buf);
}
