// Internals shared by the files of the terminal layer.
#pragma once

// The termcap entry last found by tc_getent, or null.
const char *tc_current_entry();
// Resets the keyboard conversion state (after an interrupt, in tests).
void term_input_reset();
