// Input-method control: switching the system's Japanese input method on and
// off as the editor changes modes, keeping its composition window at the
// cursor and giving it the editor's font.
//
// Windows: the IME message interface of "user32.dll" (the console) and the
// input-method manager of "imm32.dll" (the window), both looked up by name
// from the system folder when the input method is taken over. Linux: there is
// no input method to control; every operation does nothing and answers 0.
// No operation shows a message.
#pragma once

#include <cstdint>

// The input method has been taken over for a buffer (set by the options
// module when fepctrl is switched on and ime_take_over succeeds).
extern int32_t fepctrl_in_use;
// Handle of the editor's own window, set by the window front end (null in
// the console); the manager works on it.
extern void *ime_main_window;

// Takes the input method over: loads the interfaces, remembers whether it was
// enabled and open, closes it. 4 when taken over (also when it already was),
// 0 when there is no input method to control.
int ime_take_over();
// Gives the input method back as it was found and unloads the interfaces;
// nothing when it was not taken over.
void ime_release();
// Switches the input method off / on (the manager in window mode, the IME
// message in the console); nothing when neither interface is there.
void ime_close();
void ime_open();
// Its open state; 0 when there is no input method.
int ime_is_open();
// ime_close when open, else ime_open.
void ime_toggle();
// Places the composition window at the caret of window (a window handle).
void ime_place_window(void *window);
// Gives the composition the font of a logical-font record (60 bytes).
void ime_set_font(void *window, const void *font_record);

// ---- Decisions shared by both targets ----

// Which interface an operation uses.
enum { IME_ROUTE_NONE = 0, IME_ROUTE_MANAGER = 1, IME_ROUTE_MESSAGE = 2 };
// window_mode non-zero: the manager when it was found; the console: the IME
// message once taken over; otherwise none.
int ime_route(int window_mode, int manager_found, int taken_over);
// The fepkey letter of a key: a control key 0-32 other than ESC as the letter
// 64 above it, the typed-NUL key nul_key as '@'; 0 for any other key.
int ime_key_letter(int c, int nul_key);
// The key toggles the input method under option fepkey (null: never).
int ime_key_toggles(int c, int nul_key, const char *fepkey);
