// The window front end's logic that needs no window (see gui_logic.h).
#include "gui/gui_logic.h"
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

/* ---- input queue ---- */

void iq_init(InputQueue *q)
{
    // The pointer refers into the struct itself, so an InputQueue must not be copied by plain
    // assignment: the copy would still point at the first queue's bytes.
    q->bytes = q->initial;
    q->capacity = INPUT_QUEUE_STATIC;
    q->write_index = q->read_index = 0;
    q->paste_end = 0;
}

int iq_reserve(InputQueue *q, int n)
{
    if (n < 0)
        return 0;
    // The sum must stay below the capacity, not equal it. With 100 bytes written and a capacity of
    // 128, n = 27 fits but n = 28 grows the storage to 100 + 1 * 128 = 228.
    if (q->write_index + n < q->capacity)
        return 1;
    long long want = (long long)q->write_index + ((long long)n / 128 + 1) * 128;
    if (want > 0x7FFFFFFF)
        return 0;
    uint8_t *p = (uint8_t *)alloc_memory((size_t)want, 1);
    if (!p)
        return 0;
    // Bytes already taken are copied as well, so read_index, write_index and paste_end stay valid
    // in the new storage.
    std::memcpy(p, q->bytes, (size_t)q->write_index);
    // The first area is part of the struct and was never allocated, so only grown storage may be
    // freed.
    if (q->bytes != q->initial)
        std::free(q->bytes);
    q->bytes = p;
    q->capacity = (int)want;
    return 1;
}

int iq_put(InputQueue *q, const uint8_t *p, int n)
{
    if (n <= 0)
        return 1;
    // A refused reservation leaves the queue untouched, so a block is queued whole or not at all.
    // paste_end is not set here; a caller that queues a paste has to mark its end itself.
    if (!iq_reserve(q, n))
        return 0;
    std::memcpy(q->bytes + q->write_index, p, (size_t)n);
    q->write_index += n;
    return 1;
}

int iq_count(const InputQueue *q)
{
    return q->write_index - q->read_index;
}

int iq_take(InputQueue *q)
{
    int c = q->bytes[q->read_index++];
    int empty = q->read_index >= q->write_index;
    if (empty)
        q->read_index = q->write_index = 0;
    // When the queue has just run empty, read_index is already 0 and can no longer match
    // paste_end. The empty flag catches that case; otherwise a stale paste_end would apply to
    // bytes queued later.
    if (q->paste_end > 0 && (q->read_index == q->paste_end || empty))
        q->paste_end = -1;
    return c;
}

void iq_cut_repeats(InputQueue *q)
{
    if (iq_count(q) <= 0)
        return;
    uint8_t last = q->bytes[q->write_index - 1];
    // For a two-byte key repeated as FD 50 FD 50 FD 50 the last byte is 50. Its first match is the
    // second byte, so exactly one whole key stays queued. The last byte matches itself, so the
    // loop cannot end without a cut.
    for (int i = q->read_index; i < q->write_index; i++) {
        if (q->bytes[i] == last) {
            q->write_index = i + 1;
            return;
        }
    }
}

void iq_free(InputQueue *q)
{
    if (q->bytes != q->initial)
        std::free(q->bytes);
    // Going back to the initial area leaves the queue ready for use, and a second call then frees
    // nothing.
    iq_init(q);
}

/* ---- scroll bar ---- */

ScrollInfo gui_scroll_info(int line_count, int filler, int top, int bottom, int *shift)
{
    long long n = (long long)line_count + (filler != 0 ? filler - 1 : 0);
    if (n < 1)
        n = 1;
    int s = 0;
    // Halves the range until it is below 2048: 5000 lines give s = 2 and r = 1250. Position and
    // page below are in these units of 2^s lines.
    while ((n >> s) >= 2048)
        s++;
    long long r = n >> s;
    ScrollInfo info;
    info.min = 0;
    info.max = (int)r - 1;
    info.pos = (top >> s) - 1;
    if (info.pos < 0)
        info.pos = 0;
    // The rows shown are scaled like the range: top 101 and bottom 141 of 5000 lines give 39 *
    // 1250 / 5000 = 9.
    long long page = (long long)(bottom - top - 1) * r / n;
    info.page = page < 1 ? 1 : (int)page;
    // With the end in view the page is stretched so that pos + page equals r and the thumb touches
    // the end of the bar. If the first line is in view too, a maximum of 0 leaves nothing to
    // scroll.
    if (bottom > line_count) {
        info.page = (int)r - info.pos;
        if (top <= 1)
            info.max = 0;
    }
    if (shift)
        *shift = s;
    return info;
}

int gui_scroll_thumb_line(int thumb, int range, int lines_n, int text_rows, int line_count)
{
    long long t = 0;
    if (thumb >= 1) {
        long long den = (long long)range - text_rows;
        if (den < 1)         // a range no larger than the window: the thumb itself
            den = range > 0 ? range : 1;
        // The thumb cannot travel the whole range, because the page takes up part of it, so its
        // position is stretched. With a range of 100, 20 rows and 100 lines, thumb 79 gives 80 *
        // 100 / 80 = 100, the last line.
        t = (long long)(thumb + 1) * range / den;
    }
    long long line = range > 0 ? (long long)lines_n * t / range : 1;
    if (line < 1)
        line = 1;
    if (line > line_count)
        line = line_count > 0 ? line_count : 1;
    return (int)line;
}

/* ---- title ---- */

static void copy_text(char *out, size_t size, const char *s, size_t n)
{
    // Must come before the truncation, where size - 1 would wrap around for a size of 0.
    if (size == 0)
        return;
    if (n >= size)
        n = size - 1;
    std::memcpy(out, s, n);
    out[n] = 0;
}

void gui_title_text(const char *title, const char *icon_text, char *out, size_t size)
{
    if (size > 0)
        out[0] = 0;
    if (!title) {
        if (icon_text)
            copy_text(out, size, icon_text, std::strlen(icon_text));
        return;
    }
    size_t len = std::strlen(title);
    // Up to 64 bytes the title is used whole. A longer one gives way to the icon text, and is
    // shortened only when there is none.
    if (len <= 64) {
        copy_text(out, size, title, len);
        return;
    }
    if (icon_text) {
        copy_text(out, size, icon_text, std::strlen(icon_text));
        return;
    }
    // The first six bytes, then the file-name part of the rest.
    const char *rest = title + 6, *name = rest;
    for (const char *p = rest; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char buf[512];
    size_t name_len = std::strlen(name);
    // Six bytes of prefix and at most 505 of name make 511, which stays within buf.
    if (name_len > sizeof buf - 7)
        name_len = sizeof buf - 7;
    std::memcpy(buf, title, 6);
    std::memcpy(buf + 6, name, name_len);
    copy_text(out, size, buf, 6 + name_len);
}

/* ---- background picture ---- */

PictureFit gui_picture_fit(int pw, int ph, int cw, int ch)
{
    PictureFit f = {0, 0, cw, ch};
    if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0)
        return f;
    // Compare cw / pw with ch / ph without rounding: the smaller one fits.
    if ((long long)cw * ph <= (long long)ch * pw) {
        // A 400 x 300 picture in an 800 x 800 area takes this branch (240000 <= 320000): it
        // becomes 800 x 600 and is drawn at y = 100.
        f.width = cw;
        f.height = (int)((long long)ph * cw / pw);
    } else {
        f.height = ch;
        f.width = (int)((long long)pw * ch / ph);
    }
    if (f.width > cw)
        f.width = cw;
    if (f.height > ch)
        f.height = ch;
    f.x = (cw - f.width) / 2;
    f.y = (ch - f.height) / 2;
    return f;
}

static uint8_t add_clamped(uint8_t b, int offset)
{
    int v = b + offset;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void gui_picture_tint(uint8_t *pixels, size_t n, int mix, uint32_t background)
{
    if (mix <= 0)
        return;
    if (mix > 100)
        mix = 100;
    int red = (int)(background & 0xFF), green = (int)((background >> 8) & 0xFF),
        blue = (int)((background >> 16) & 0xFF);
    // 128 is the neutral level: a background component of 128 changes nothing, while at mix 50 a
    // component of 255 adds 63 and one of 0 subtracts 64.
    int off[3] = {mix * (red - 128) / 100, mix * (green - 128) / 100, mix * (blue - 128) / 100};
    for (size_t i = 0; i + 3 <= n; i += 3)
        for (int k = 0; k < 3; k++)
            pixels[i + k] = add_clamped(pixels[i + k], off[k]);
}

static uint32_t u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

int gui_bitmap_check(const uint8_t *file, size_t size, BitmapFacts *out)
{
    // The fixed offsets read below reach up to byte 49, so both headers must be present first.
    // This also keeps size - 14 from wrapping.
    if (size < 14 + 40 || file[0] != 'B' || file[1] != 'M')
        return 0;
    uint32_t pixel_offset = u32(file + 10);
    uint32_t info_size = u32(file + 14);
    if (info_size < 40 || info_size > size - 14)
        return 0;
    int32_t width = (int32_t)u32(file + 18), height = (int32_t)u32(file + 22);
    int planes = u16(file + 26), bits = u16(file + 28);
    uint32_t compression = u32(file + 30), used = u32(file + 46);
    if (planes != 1 || width <= 0 || width > 32768 || height == 0 || height > 32768
        || height < -32768)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    // Plain pixels only; bit fields for 16 and 32 bits.
    if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32))))
        return 0;
    // With a 40-byte info header the three 4-byte colour masks follow the header; longer headers
    // contain them.
    uint64_t masks = compression == 3 && info_size == 40 ? 12 : 0;
    // A stored count of 0 means a full palette, for example 16 entries at 4 bits.
    uint64_t entries = bits <= 8 ? (used ? used : 1u << bits) : used;
    if (bits <= 8 && entries > (1u << bits))
        return 0;
    if (entries > 256)
        return 0;
    uint64_t tables_end = 14 + (uint64_t)info_size + masks + entries * 4;
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which take 32 bytes.
    uint64_t row_bytes = ((uint64_t)width * (uint64_t)bits + 31) / 32 * 4;
    uint64_t rows = (uint64_t)(height < 0 ? -(int64_t)height : height);
    if (pixel_offset < tables_end || pixel_offset > size)
        return 0;
    // Compared with what remains after pixel_offset, which was just checked against size, so the
    // subtraction cannot wrap.
    if (row_bytes * rows > (uint64_t)size - pixel_offset)
        return 0;
    out->width = width;
    out->height = height;
    out->bit_count = bits;
    out->palette_entries = (int)entries;
    out->header_size = 14 + info_size;
    out->pixel_offset = pixel_offset;
    out->row_bytes = (size_t)row_bytes;
    return 1;
}

/* ---- single-instance hand-off ---- */

uint8_t *gui_handoff_build(const char *directory, int argc, char **argv,
                           size_t *size, uint32_t *data_word)
{
    size_t dir_len = std::strlen(directory), total = 8 + dir_len + 1;
    for (int i = 0; i < argc; i++)
        total += std::strlen(argv[i]) + 3;
    // The NULs after the directory and after the last quote are not written below; they rely on
    // the block being cleared.
    uint8_t *block = (uint8_t *)alloc_clear(total, 1, 1);
    if (!block)
        return nullptr;
    *size = total;
    *data_word = 0;
    // The data word stays 0 here, and gui_handoff_parse refuses such a block.
    if (argc <= 0)
        return block;
    std::memcpy(block, directory, dir_len);
    size_t at = dir_len + 1;
    *data_word = (uint32_t)at;
    std::memcpy(block + at, ":args", 5);
    at += 5;
    for (int i = 0; i < argc; i++) {
        size_t n = std::strlen(argv[i]);
        block[at++] = ' ';
        block[at++] = '"';
        std::memcpy(block + at, argv[i], n);
        at += n;
        block[at++] = '"';
    }
    return block;
}

int gui_handoff_parse(const uint8_t *block, size_t size, uint32_t data_word,
                      char **storage, const char **directory, const char **names,
                      int max_names)
{
    *storage = nullptr;
    if (!block || data_word == 0 || data_word >= size || size > 0x100000)
        return -1;
    // The directory ends exactly at the NUL before the data word.
    if (block[data_word - 1] != 0 || std::memchr(block, 0, data_word - 1))
        return -1;
    const uint8_t *end = (const uint8_t *)std::memchr(block + data_word, 0, size - data_word);
    if (!end)
        return -1;
    size_t text_len = (size_t)(end - (block + data_word));
    if (text_len < 5 || std::memcmp(block + data_word, ":args", 5) != 0)
        return -1;
    // The names are ended by overwriting their closing quotes, which needs a writable copy. It
    // reaches the caller only on success, even with no names; the refusals in the loop free it.
    char *copy = (char *)alloc_memory(size, 1);
    if (!copy)
        return -1;
    std::memcpy(copy, block, size);
    char *p = copy + data_word + 5, *stop = copy + data_word + text_len;
    int count = 0;
    while (p < stop) {
        // Each name: a space, a double quote, no quote or control byte, a quote.
        if (p + 3 > stop || p[0] != ' ' || p[1] != '"' || count >= max_names) {
            std::free(copy);
            return -1;
        }
        char *name = p + 2, *q = name;
        // The cast keeps bytes from 0x80 up, as in double-byte names, from counting as control
        // bytes where char is signed.
        while (q < stop && *q != '"' && (unsigned char)*q >= 0x20)
            q++;
        if (q >= stop || *q != '"' || q == name) {
            std::free(copy);
            return -1;
        }
        *q = 0;
        names[count++] = name;
        // Continues after the closing quote, where the next name must start with its own space, so
        // two names with no space between them are refused.
        p = q + 1;
    }
    *storage = copy;
    *directory = copy;
    return count;
}

/* ---- keys ---- */

static int special(uint8_t *out, int code)
{
    out[0] = 0xFD;
    out[1] = (uint8_t)code;
    return 2;
}

int gui_key_down_bytes(int vk, int shift, int ctrl, uint8_t *out, int *brk)
{
    *brk = 0;
    // Ctrl is tested before Shift, and both blocks return, so with both held the Ctrl rules apply
    // and an unlisted key queues nothing instead of its plain bytes.
    if (ctrl) {
        if (vk == GK_LEFT)
            return special(out, 's');
        if (vk == GK_RIGHT)
            return special(out, 't');
        if (vk == '6' || vk == GK_OEM_CARET) {
            out[0] = 30;
            return 1;
        }
        if (vk == GK_OEM_AT || vk == 64) {
            out[0] = 160;
            return 1;
        }
        if (vk == 'C' || vk == 99)
            *brk = 1;
        return 0;
    }
    if (shift) {
        if (vk == GK_LEFT)
            return special(out, 's');
        if (vk == GK_RIGHT)
            return special(out, 't');
        // The codes run on from 'T', so Shift with F3 gives 'V'; without Shift they run on from
        // ';'.
        if (vk >= GK_F1 && vk <= GK_F10)
            return special(out, 'T' + (vk - GK_F1));
        return 0;
    }
    switch (vk) {
    case GK_PRIOR: return special(out, 'I');
    case GK_NEXT:  return special(out, 'Q');
    case GK_LEFT:  return special(out, 'K');
    case GK_UP:    return special(out, 'H');
    case GK_RIGHT: return special(out, 'M');
    case GK_DOWN:  return special(out, 'P');
    case GK_DELETE:
        out[0] = 127;
        return 1;
    case 243:
    case 244:
        out[0] = 27;
        return 1;
    default:
        break;
    }
    if (vk >= GK_F1 && vk <= GK_F10)
        return special(out, ';' + (vk - GK_F1));
    return 0;
}

/* ---- system versions and the stored window position ---- */

int gui_system_wheel_setting(GuiSystem s)
{
    // True from major version 5 on in either family, and for NT already at 4; version 4.10 outside
    // NT gives 0.
    return s.major > 4 || (s.nt && s.major > 3);
}

int gui_system_nt3(GuiSystem s)
{
    return s.nt && s.major == 3;
}

int gui_system_win98(GuiSystem s)
{
    return !s.nt && s.major == 4 && s.minor == 10;
}

void gui_position_check(int32_t *posx, int32_t *posy, int32_t width, int32_t height,
                        int screen_w, int screen_h, int first_time)
{
    const int32_t marker = (int32_t)0x80000000;
    int32_t off = first_time ? marker : 0;
    // The marker is itself far below -screen_w, so it has to be exempted or a configuration switch
    // would turn it into 0.
    if (*posx != marker && (*posx >= screen_w || *posx < -screen_w))
        *posx = off;
    if (*posy != marker && (*posy >= screen_h || *posy < -screen_h))
        *posy = off;
    // Runs after the position checks and overrides them: a window wider than the screen starts at
    // 0 even if posx held the marker.
    if (width != marker && width > screen_w)
        *posx = 0;
    if (height != marker && height > screen_h)
        *posy = 0;
}
