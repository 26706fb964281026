// Shared state and functions of the window front end's Windows files.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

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
extern GuiSystem gui_system;          // the system's version

// Dispatches every message waiting (accelerators translated).
void gui_pump_pending();
// Cursor into the buffer, screen position, pending redraw, ruler, caret.
void gui_update_now();
// The scroll bar from the current window (sent only when it changed).
void gui_scroll_bar_update();
// Resizes the window so that the client area is exactly the screen's cells.
void gui_set_size_window();
// Makes the window the foreground window (forced on Windows 98).
void gui_bring_to_front();
// Foreground now and again after the show delay.
void gui_bring_to_front_later();

// The settings store (gui_config.cpp).
extern int ini_mode;                  // an .ini file next to the program: nothing is saved
void config_load(int first_time);
void config_save();
// Runs the "load" (backslash rule applied) or "unload" text of `command_set`
// as an ex command line; the caller makes sure the editor waits for a key.
void command_set_load();
void command_set_unload();
// Switches to configuration n (commands 1552 .. 1561): refused (0) while
// redrawing is blocked, with an .ini file, and for 4 .. 9 without the
// extended menu. Settings, fonts and window follow; with "comb" the command
// set follows too.
int config_switch(int n, int extended_menu);
// Ctrl+Alt+n: unload the current set, make n current, load it.
int command_set_switch(int n);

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
// The "trans" background: the desktop behind the window. Refresh captures
// it again when forced, when none is captured, or when the client area
// moved on the screen, and repaints; capturing: a capture is under way
// (the window is out of sight, its moves and activations are its own).
int gui_background_trans();
int gui_background_capturing();
void gui_background_refresh(int force);
int gui_bitmap_valid(const char *name);
int gui_wave_valid(const char *name);
// Commands 1362/1363: the next (1) or previous (0) valid bitmap of the
// current bitmap's folder, in directory order, wrapping around.
void gui_bitmap_step(int next);
// A message for the user found while painting, shown at the next key read.
extern const char *gui_pending_error;

// BDF fonts (gui_bdf_draw.cpp).
// Frees both fonts; with show_dialog runs the setup dialog first (Cancel, or
// OK with the switch off, ends there); opens "bdffile" and "bdffilej" and
// sets the cell size; clears "bdf" (with a message) when neither loads.
void bdf_load(int show_dialog);
int gui_bdf_on();                     // the switch is on and a font is loaded
void gui_bdf_cell_size(int *w, int *h);   // the fonts' cell size, when on
// Draws a run of Shift JIS bytes with its cells' top-left corner at x, y.
void bdf_draw_text(HDC dc, int x, int y, const unsigned char *bytes, int length, int cell_w,
                   int over_picture, int highlighted, COLORREF fg, COLORREF bg);

// Dialogs (gui_dialogs.cpp). Each runs modally over the main window and
// returns 1 when answered with OK (the settings then hold the answer).
int gui_bdf_dialog();                 // "BDF FONT Setup"; 0 also when OK leaves "bdf" off
int gui_printer_dialog();             // "printer"
int gui_bitmap_dialog(int extended);  // "bitmap", "bitmapfile" (and "bitmix" when extended)
int gui_wave_dialog();                // "wave", "wavefile"
int gui_command_dialog();             // the "load"/"unload" texts of command sets 1 .. 9
extern int command_set;               // the active command set, 0 = none
// The "load" and "unload" texts of command set n (empty when not stored).
void command_set_texts(int n, char *load, char *unload, size_t size);
// The busy notes "TERM" and "LOAD": shown topmost without owner; the end
// waits until the note has been up for one second, then removes it.
HWND gui_busy_show(const char *which);
void gui_busy_end(HWND note);
// Runs menu command id when it is a dialog of these settings (848, 1296,
// 1360, 1376, 1568) or a configuration switch (1552 .. 1561); 0 otherwise.
int gui_settings_command(int id, int extended_menu);
// Runs the menu command named by KOB_TEST_COMMAND (window tests).
void gui_dialog_test_hook();

// Keyboard, mouse, drops and clipboard commands (gui_input.cpp).
struct Window;
extern int pointer_visible;           // the mouse pointer is shown
extern int selection_active;          // a screen selection is marked
extern Window *drag_window;           // a left-button drag is running in it
extern int wheel_lines;               // lines per wheel notch
extern unsigned wheel_message;        // the old wheel driver's message, 0 if none
void gui_input_init();
void gui_input_key_down(WPARAM vk, LPARAM lp);
void gui_input_key_up(WPARAM vk);
void gui_input_char(WPARAM wc);
void gui_input_focus_lost();
int gui_mouse_message(UINT msg, WPARAM wp, LPARAM lp);   // 1 when handled
void gui_wheel(int delta);
void gui_drop_files(HDROP drop);
void gui_drag_timer();                // timer 3
void gui_triple_timer();              // timer 4
void gui_selection_clear();
void gui_drag_end();
void gui_pointer_show();
void gui_end_visual();
// The key reader's paste step: restores the options when a pasted block has
// been read, blocks redraws while a large one is fed.
void gui_paste_read_step();
void gui_cmd_yank(int delete_too);    // Yank (1024) and Delete (1040)
void gui_cmd_paste();                 // Paste (1056)
void gui_cmd_run();                   // Run (560)
void gui_open_names(const std::vector<std::string> &names);

// Menus and commands (gui_menu.cpp).
extern HACCEL gui_accel_table;
void gui_menu_init();                 // menu bar, system menu pop-ups, accelerators
void gui_menu_refresh();
int gui_menu_extended();              // the extended menu items are on
void gui_command(int command);        // a command number from any menu or key
void gui_window_command(int command); // "gV", "gC", "gX"
HMENU gui_menu_bar();                 // KOBMENU, made once
void gui_tail_timer();                // timer 6
