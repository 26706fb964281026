// The target-independent part of input-method control: which interface an
// operation takes and which keys toggle the input method. The system calls
// are in platform/win32/ime_win32.cpp (nothing on POSIX terminals).
#include "platform/ime.h"

#include <cstring>

int32_t fepctrl_in_use;
void *ime_main_window;

int ime_route(int window_mode, int manager_found, int taken_over)
{
    if (window_mode)
        return manager_found ? IME_ROUTE_MANAGER : IME_ROUTE_NONE;
    return taken_over ? IME_ROUTE_MESSAGE : IME_ROUTE_NONE;
}

int ime_key_letter(int c, int nul_key)
{
    if (c == nul_key)
        return '@';
    if (c >= 0 && c <= 32 && c != 27)
        return c + 64;
    return 0;
}

int ime_key_toggles(int c, int nul_key, const char *fepkey)
{
    int letter = ime_key_letter(c, nul_key);
    return letter && fepkey && std::strchr(fepkey, letter) != nullptr;
}

void ime_toggle()
{
    if (ime_is_open())
        ime_close();
    else
        ime_open();
}
