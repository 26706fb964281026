// Shared state and functions of the window front end's Windows files.
#pragma once

#include <windows.h>

#include "gui/gui_grid.h"
#include "gui/gui_logic.h"
#include "gui/gui_settings.h"

extern HWND main_window;
extern int cell_width, cell_height;   // pixel size of one cell
extern GuiGrid gui_grid;              // cursor, scroll region, caret wish
extern int has_focus;
extern int resize_pending;            // the client area changed; the key wait applies it
extern InputQueue input_queue;
extern int exit_requested;
extern int handoff_busy;
extern int gui_is_nt;                 // the system is of the NT family

// Cursor into the buffer, screen position, pending redraw, ruler, caret.
void gui_update_now();
// The scroll bar from the current window (sent only when it changed).
void gui_scroll_bar_update();
// Resizes the window so that the client area is exactly the screen's cells.
void gui_set_size_window();
// Foreground now and again after the show delay.
void gui_bring_to_front_later();

// The settings store (gui_config.cpp).
extern int ini_mode;                  // an .ini file next to the program: nothing is saved
void config_load(int first_time);
void config_save();

// Painting (gui_paint.cpp).
int gui_paint_init();                 // 0 when the first allocations fail
void gui_font_apply();                // font, cell size, caret made again
void gui_font_release();
LOGFONTA gui_font_record();           // the logical-font record of the "font" setting
void gui_ime_font();                  // the composition font, when the input method is ours
void gui_on_size(int width, int height);
void gui_paint();
void gui_caret_place();
void gui_caret_hide();
void gui_bell();
int gui_background_shown();           // a background picture is drawn
int gui_bitmap_valid(const char *name);
int gui_wave_valid(const char *name);
// A message for the user found while painting, shown at the next key read.
extern const char *gui_pending_error;
