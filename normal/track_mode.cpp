// Track mode in the editor: one drawing step writes, at the wanted column of
// the cursor line, the glyph joining the new segment to the lines around it
// (kanji/track.h does the arithmetic); the normal-mode dispatcher calls a step
// before each h, j, k, l motion while track_mode is on.
#include "normal/track_mode.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "kanji/track.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "platform/memory.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/undo.h"

int track_select(const char *name)
{
    int i = track_set_find(name);
    if (i < 0) {
        msg_showf("%s unknown track character set.", name ? name : "");
        current_track_set = &track_sets[0];
        return 0;
    }
    current_track_set = &track_sets[i];
    return 1;
}

static const char *buffer_line(void *ctx, int32_t n)
{
    Buffer *b = (Buffer *)ctx;
    return n >= 1 && n <= b->line_count ? ml_get(b, n, 0) : nullptr;
}

// The wanted column of the cursor (its own display column when stale or at
// the end of the line).
static int wanted_column()
{
    Window *w = current_window;
    int cursor_vcol = motion_vcol(ml_get_line(w->cursor.line), w->cursor.col);
    if (w->wanted_col_stale || w->wanted_col == WANTED_COL_END)
        return cursor_vcol;
    return w->wanted_col;
}

void track_draw(int direction)
{
    Window *w = current_window;
    Buffer *b = current_buffer;
    int c = wanted_column();
    if (!undo_save_cursor_line())
        return;
    track_select(b->trackset);
    TrackText t = {buffer_line, b, w->cursor.line, w->list, b->tabstop, b->ttrack};
    int bits;
    int place = track_choose_place(&t, c, direction, &bits);
    int glyph_byte;
    char *line = track_line_with_glyph(ml_get_line(w->cursor.line), place, bits | direction,
                                       direction == TRACK_RIGHT, w->list, b->tabstop, &glyph_byte);
    if (!line) {
        msg_error(em_out_of_memory);
        return;
    }
    int ok = ml_set_line(w->cursor.line, line, 1);
    std::free(line);
    if (!ok)
        return;
    // The cursor goes onto the glyph, also where the line was shorter than
    // the wanted column, so that the motion after the step starts there.
    w->cursor.col = glyph_byte;
    if (place != c)
        w->wanted_col_stale = 1;
    cursor_clamp();
    buffer_changed();
    screen_update_line();
}

void track_show_mode()
{
    if (!track_mode || !screen_ready())
        return;
    char text[64];
    std::snprintf(text, sizeof text, "-- TRACK[%s] --", current_buffer->trackset ? current_buffer->trackset : "");
    screen_fill_rect(command_row, command_row + 1, 0, screen_columns, ' ', ' ');
    screen_put_text(text, command_row, 0);
    ruler_draw(last_window, 1);
    cursor_to_window();
}

void track_step_set(int forward)
{
    Buffer *b = current_buffer;
    const char *name = forward ? track_set_next(b->trackset) : track_set_previous(b->trackset);
    char *copy = string_save(name);
    if (!copy)
        return;
    std::free(b->trackset);
    b->trackset = copy;
    track_show_mode();
}
