// Input-method control (the system's Japanese input method).
#pragma once

// pending: switch the input method off / on; its open state (0 when there is
// no input method).
void ime_close();
void ime_open();
int ime_is_open();
