// Track mode glyph sets and the text arithmetic of a drawing step.
//
// A glyph connects in the directions of its index (up 1, down 2, left 4,
// right 8). Where one text stands for several indexes (the ASCII "+"), it
// connects in every direction of any of them.
//
// Invariants:
//   1. Every glyph of a set is exactly `width` display columns wide.
//   2. Columns are display columns of the whole line; byte indexes are only
//      handed out on character starts.
#include "kanji/track.h"

#include <cstdlib>
#include <cstring>

#include "kanji/mbyte.h"
#include "platform/memory.h"

const TrackSet track_sets[TRACK_SET_COUNT] = {
    {"as", 1, {" ", "V", "A", "|", ">", "+", "+", "+", "<", "+", "+", "+", "-", "+", "+", "+"}},
    {"jp", 2, {"  ", "\x81\xAB", "\x81\xAA", "\x84\xA0", "\x81\xA8", "\x84\xA3", "\x84\xA2", "\x84\xA7",
               "\x81\xA9", "\x84\xA4", "\x84\xA1", "\x84\xA5", "\x84\x9F", "\x84\xA8", "\x84\xA6", "\x84\xA9"}},
    {"bj", 2, {"  ", "\x81\xAB", "\x81\xAA", "\x84\xAB", "\x81\xA8", "\x84\xAE", "\x84\xAD", "\x84\xB2",
               "\x81\xA9", "\x84\xAF", "\x84\xAC", "\x84\xB0", "\x84\xAA", "\x84\xB3", "\x84\xB1", "\x84\xB4"}},
    {"hj", 2, {"  ", "\x81\xAB", "\x81\xAA", "\x84\xA0", "\x81\xA8", "\x84\xA3", "\x84\xA2", "\x84\xBC",
               "\x81\xA9", "\x84\xAF", "\x84\xAC", "\x84\xBA", "\x84\xAA", "\x84\xB8", "\x84\xB6", "\x84\xB9"}},
};

const TrackSet *current_track_set = &track_sets[0];

int track_set_find(const char *name)
{
    for (int i = 0; name && i < TRACK_SET_COUNT; i++)
        if (std::strcmp(track_sets[i].name, name) == 0)
            return i;
    return -1;
}

static const char *make_current(int i)
{
    current_track_set = &track_sets[i];
    return current_track_set->name;
}

const char *track_set_next(const char *name)
{
    int i = track_set_find(name);
    return make_current(i < 0 ? 1 : (i + 1) % TRACK_SET_COUNT);
}

const char *track_set_previous(const char *name)
{
    int i = track_set_find(name);
    return make_current(i <= 0 ? TRACK_SET_COUNT - 1 : i - 1);
}

/* ---- columns ---- */

// Display cells and length of the character at byte i whose first column is vcol.
static int cells_at(const char *text, int i, int vcol, int list, int tabstop, int *len)
{
    *len = mb_char_len(text + i);
    if (*len == 2)
        return 2;
    return char_cells_tab((unsigned char)text[i], vcol, list, tabstop);
}

int column_in_text(const char *text, int col, int kind, int list, int tabstop)
{
    int i = 0, v = 0, len = 0, w = 0;
    for (; text[i]; i += len, v += w) {
        w = cells_at(text, i, v, list, tabstop, &len);
        if (kind == 2 ? v >= col : v + w > col)
            break;
    }
    if (!text[i]) { // col lies beyond the end
        if (kind == -1) return col > v ? col - v : 0;
        return kind == -2 ? 0 : -1;
    }
    switch (kind) {
    case 1: return v == col ? i : -1;
    case 2: return i;
    case 3: return i;
    case -2: return v + w - 1 - col;
    default: return col - v;
    }
}

/* ---- connections ---- */

// Connections of the glyph text at p begins with (0 for none).
static int glyph_bits_at(const char *p)
{
    int bits = 0;
    for (int i = 1; i < 16; i++) {
        const char *g = current_track_set->glyphs[i];
        if (std::strncmp(p, g, std::strlen(g)) == 0)
            bits |= i;
    }
    return bits;
}

// Bits of the glyph starting exactly at column col of text.
static int glyph_bits_at_col(const char *text, int col, const TrackText *t)
{
    if (col < 0)
        return 0;
    int i = column_in_text(text, col, 1, t->list, t->tabstop);
    return i < 0 ? 0 : glyph_bits_at(text + i);
}

static int is_blank(int c) { return c == ' ' || c == '\t'; }

// First column of the character covering col (col itself beyond the end).
static int char_start_col(const char *text, int col, const TrackText *t)
{
    if (column_in_text(text, col, 3, t->list, t->tabstop) < 0)
        return col;
    return col - column_in_text(text, col, -1, t->list, t->tabstop);
}

// Start column of the character ending just before column col (-1 none).
static int col_before(const char *text, int col, const TrackText *t)
{
    return col <= 0 ? -1 : char_start_col(text, col - 1, t);
}

static int left_connects(const char *text, int from, const TrackText *t)
{
    int p = char_start_col(text, from, t);
    if (t->skip_blanks) {
        for (int q = col_before(text, p, t); q >= 0; q = col_before(text, q, t)) {
            int i = column_in_text(text, q, 1, t->list, t->tabstop);
            if (i < 0 || !is_blank((unsigned char)text[i]))
                break;
            p = q;
        }
    }
    int width = current_track_set->width;
    return (glyph_bits_at_col(text, p - width, t) & TRACK_RIGHT) != 0;
}

static int right_connects(const char *text, int to, const TrackText *t)
{
    int i = column_in_text(text, to, 2, t->list, t->tabstop);
    if (i < 0)
        return 0;
    if (t->skip_blanks)
        while (is_blank((unsigned char)text[i]))
            i++;
    return (glyph_bits_at(text + i) & TRACK_LEFT) != 0;
}

// The glyph at column from in the nearest line in direction step (-1 up,
// 1 down) connects with `want`.
static int vertical_connects(const TrackText *t, int from, int step, int want)
{
    for (int32_t n = t->cursor_line + step;; n += step) {
        const char *text = t->line(t->ctx, n);
        if (!text)
            return 0;
        int i = column_in_text(text, from, 1, t->list, t->tabstop);
        if (t->skip_blanks && (i < 0 || is_blank((unsigned char)text[i])))
            continue;
        return i >= 0 && (glyph_bits_at(text + i) & want) != 0;
    }
}

int track_connections(const TrackText *t, int bits, int from, int to)
{
    const char *text = t->line(t->ctx, t->cursor_line);
    if (!text)
        return bits;
    if (!(bits & TRACK_LEFT) && left_connects(text, from, t))
        bits |= TRACK_LEFT;
    if (!(bits & TRACK_RIGHT) && right_connects(text, to, t))
        bits |= TRACK_RIGHT;
    if (!(bits & TRACK_UP) && vertical_connects(t, from, -1, TRACK_DOWN))
        bits |= TRACK_UP;
    if (!(bits & TRACK_DOWN) && vertical_connects(t, from, 1, TRACK_UP))
        bits |= TRACK_DOWN;
    return bits;
}

/* ---- choosing the place ---- */

// A character boundary (or the end of the text) at col.
static int on_boundary(const char *text, int col, const TrackText *t)
{
    return column_in_text(text, col, 3, t->list, t->tabstop) < 0
           || column_in_text(text, col, -1, t->list, t->tabstop) == 0;
}

static int aligned(const char *text, int col, const TrackText *t)
{
    return on_boundary(text, col, t) && on_boundary(text, col + current_track_set->width, t);
}

int track_choose_place(const TrackText *t, int c, int direction, int *bits)
{
    const int V = TRACK_UP | TRACK_DOWN;
    int width = current_track_set->width;
    int f = c + 1 - width < 0 ? 0 : c + 1 - width;
    int h = track_connections(t, 0, c, c + width);
    int g = track_connections(t, 0, f, f + width);
    int place;
    if (((h & V) && !(g & V)) || (h & V) == V)
        place = c;
    else if (((g & V) && !(h & V)) || (g & V) == V)
        place = f;
    else if (h & V & direction)
        place = c;
    else if (g & V & direction)
        place = f;
    else {
        const char *text = t->line(t->ctx, t->cursor_line);
        int ac = text && aligned(text, c, t), af = text && aligned(text, f, t);
        if (ac != af)
            place = ac ? c : f;
        else
            place = direction == TRACK_LEFT ? f : c;
    }
    *bits = place == c ? h : g;
    return place;
}

/* ---- writing the glyph ---- */

char *track_line_with_glyph(const char *text, int col, int glyph, int append_x, int list, int tabstop,
                            int *glyph_byte)
{
    const char *g = current_track_set->glyphs[glyph & 15];
    int width = current_track_set->width;
    int first = column_in_text(text, col, 3, list, tabstop);
    int before, after, cut_start, cut_end;
    if (first < 0) { // at or beyond the end: pad up to col
        cut_start = cut_end = (int)std::strlen(text);
        before = column_in_text(text, col, -1, list, tabstop);
        after = 0;
    } else {
        cut_start = first;
        before = column_in_text(text, col, -1, list, tabstop);
        int last = column_in_text(text, col + width - 1, 3, list, tabstop);
        if (last < 0) {
            cut_end = (int)std::strlen(text);
            after = 0;
        } else {
            cut_end = last + mb_char_len(text + last);
            after = column_in_text(text, col + width - 1, -2, list, tabstop);
        }
    }
    int rest = (int)std::strlen(text + cut_end);
    int x = append_x && rest == 0 && after == 0;
    size_t glen = std::strlen(g);
    size_t size = (size_t)cut_start + (size_t)before + glen + (size_t)after + (size_t)x + (size_t)rest + 1;
    char *out = (char *)alloc_memory(size, 1);
    if (!out)
        return nullptr;
    char *p = out;
    std::memcpy(p, text, (size_t)cut_start);
    p += cut_start;
    std::memset(p, ' ', (size_t)before);
    p += before;
    *glyph_byte = (int)(p - out);
    std::memcpy(p, g, glen);
    p += glen;
    std::memset(p, ' ', (size_t)after);
    p += after;
    if (x)
        *p++ = 'X';
    std::memcpy(p, text + cut_end, (size_t)rest + 1);
    return out;
}
