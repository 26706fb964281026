// The arithmetic and parsing of the window front end that needs no window:
// the input queue, the scroll bar, the title rule, the background picture's
// fit and tint, the single-instance hand-off block, and the translation of
// key presses into the bytes the builtin terminal delivers. Kept free of
// system headers so that it is tested on every target.
#pragma once

#include <cstddef>
#include <cstdint>

/* ---- input queue ---- */

enum { INPUT_QUEUE_STATIC = 128 };

// Bytes typed, dropped or pasted into the window, waiting for the key reader.
struct InputQueue {
    uint8_t *bytes;        // the static area at first, grown storage later
    int capacity;
    int write_index, read_index;
    int paste_end;         // 0 none, > 0 just past a pasted block, -1 block consumed
    uint8_t initial[INPUT_QUEUE_STATIC];
};

void iq_init(InputQueue *q);
// Makes room for n more bytes: when write_index + n is not below the
// capacity, the storage grows to write_index + (n / 128 + 1) * 128 bytes.
// 0 when memory is short (the bytes are then to be dropped).
int iq_reserve(InputQueue *q, int n);
// Appends n bytes (after iq_reserve); 0 when there is no room.
int iq_put(InputQueue *q, const uint8_t *p, int n);
// Bytes waiting.
int iq_count(const InputQueue *q);
// Takes the next byte (there must be one). The indexes go back to 0 when the
// queue runs empty; a pasted block ends (paste_end -1) when its last byte or
// the last byte of the queue is taken.
int iq_take(InputQueue *q);
// Key-up after auto-repeat: cuts the queue just after the first byte (from
// read_index on) that equals the last byte queued.
void iq_cut_repeats(InputQueue *q);
void iq_free(InputQueue *q);

/* ---- scroll bar ---- */

struct ScrollInfo {
    int min, max, page, pos;
};

// Scroll-bar information for a buffer of line_count lines shown from top to
// bottom (the window's first and last buffer lines shown; bottom past the last
// line when the end is shown), filler: the window's rows below the last line.
// *shift receives the halving shift s.
ScrollInfo gui_scroll_info(int line_count, int filler, int top, int bottom, int *shift);
// The line for a thumb position t of the range R, for N lines and a window of
// text_rows rows; clamped to 1 .. line_count.
int gui_scroll_thumb_line(int thumb, int range, int lines_n, int text_rows, int line_count);

/* ---- title ---- */

// The window title for title and icon text (either may be null); the
// result (in out, size bytes) is empty when neither gives a title.
void gui_title_text(const char *title, const char *icon_text, char *out, size_t size);

/* ---- background picture ---- */

struct PictureFit {
    int x, y, width, height;    // where the scaled picture is drawn
};

// Scales a picture of pw x ph into a client area of cw x ch keeping its
// aspect ratio (one side fits exactly, never larger), centred.
PictureFit gui_picture_fit(int pw, int ph, int cw, int ch);
// Tints pixel data (n bytes, taken as 3-byte groups) by mix (0 .. 100, more
// counts as 100) towards the background colour 0x00BBGGRR.
void gui_picture_tint(uint8_t *pixels, size_t n, int mix, uint32_t background);

// Checks a bitmap file image of size bytes (the whole file): the "BM" header,
// sizes and offsets within the file, no overflow in their products. Fills the
// picture's width, height, bit count and the offset of its pixels. 0 when the
// file is not a bitmap the window can draw.
struct BitmapFacts {
    int width, height;          // height > 0: bottom-up rows
    int bit_count;
    int palette_entries;
    size_t header_size;         // offset of the info header's end
    size_t pixel_offset;
    size_t row_bytes;
};
int gui_bitmap_check(const uint8_t *file, size_t size, BitmapFacts *out);

/* ---- single-instance hand-off ---- */

// Builds the block a second instance sends: the directory, a NUL, ":args"
// and every argument in double quotes, a NUL. *data_word receives the offset
// of ":args" (0 with no arguments, when the block is all zeros). Returns the
// block (free() it) and its size in *size, or null when memory is short.
uint8_t *gui_handoff_build(const char *directory, int argc, char **argv,
                           size_t *size, uint32_t *data_word);
// Checks a received block and extracts the directory and the names. The
// block must hold the directory with its NUL, the data word must point just
// past it, and the text there must be ":args" followed only by double-quoted
// names separated by single spaces, ending with a NUL inside the block.
// Returns the number of names (names[] point into a copy in *storage, which
// the caller frees), or -1 when the block is refused.
int gui_handoff_parse(const uint8_t *block, size_t size, uint32_t data_word,
                      char **storage, const char **directory, const char **names,
                      int max_names);

/* ---- keys ---- */

// System virtual-key codes used by the translation.
enum {
    GK_SHIFT = 0x10, GK_CONTROL = 0x11, GK_PRIOR = 0x21, GK_NEXT = 0x22,
    GK_LEFT = 0x25, GK_UP = 0x26, GK_RIGHT = 0x27, GK_DOWN = 0x28, GK_DELETE = 0x2E,
    GK_F1 = 0x70, GK_F10 = 0x79, GK_OEM_AT = 0xC0, GK_OEM_CARET = 0xDE
};

// The bytes a key press queues (room for 2 in out) and whether it asks for a
// break (*brk = 1, nothing queued); shift, ctrl: the keys held.
int gui_key_down_bytes(int virtual_key, int shift, int ctrl, uint8_t *out, int *brk);

/* ---- system versions and the stored window position ---- */

// What the window does differently on older systems, from the version the
// system reports (major, minor, NT family or not).
struct GuiSystem {
    int major, minor, nt;
};
// The system's own wheel setting is read (else the old wheel driver is asked).
int gui_system_wheel_setting(GuiSystem s);
// NT 3.x: old-style file dialogs, no task-tray icon.
int gui_system_nt3(GuiSystem s);
// Windows 98 (4.10, not NT): a refused foreground switch is forced by
// minimising and restoring the window.
int gui_system_win98(GuiSystem s);

// A stored window position checked against a screen of screen_w x screen_h:
// a position beyond the screen's width or height (either side) becomes the
// system default (GUI position marker 0x80000000) at the first load and 0
// on a configuration switch; a window wider or higher than the screen is
// moved to 0 in that direction. Sizes equal to the marker are the system's.
void gui_position_check(int32_t *posx, int32_t *posy, int32_t width, int32_t height,
                        int screen_w, int screen_h, int first_time);
