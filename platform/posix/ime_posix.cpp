// Input-method control on a POSIX terminal: the terminal's own input method
// is outside the editor's reach, so there is nothing to take over and every
// operation does nothing.
#include "platform/ime.h"

int ime_take_over() { return 0; }
void ime_release() {}
void ime_close() {}
void ime_open() {}
int ime_is_open() { return 0; }
void ime_place_window(void *) {}
void ime_set_font(void *, const void *) {}
