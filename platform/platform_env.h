// What the platform layer shares with the program above it.
//
// The layer is linked into the editor, grep and launcher and never calls
// upward. The few things it needs from the editor come through the hook
// record below, which the editor fills at start-up (core/hooks.cpp); a hook
// left null does nothing. The values it reads and sets (screen size, window
// mode, the break flag, the options of its own behaviour) are defined here
// and declared for the editor in core/records.h, display/term.h and
// excmd/option_vars.h, which include this file.
#pragma once

#include <cstdint>

struct PlatformHooks {
    // No key came within the idle time (updatetime): the swap files are written.
    void (*idle)();
    // The terminal or console changed its size: apply screen_rows/columns.
    void (*resized)();
    // The terminal is gone (hang-up, termination, end of input, lost output):
    // keep what is changed and end the program with why; does not return.
    void (*hang_up)(const char *why);
    // The console is up: start the services that poll beside it (efs).
    void (*console_started)();
    // A service above saw CTRL-C (a transfer in progress); non-zero stops.
    int (*break_requested)();
    // screen_rows and screen_columns from the terminal entry, when the system
    // tells no size.
    void (*size_from_terminal_entry)();
    // The editor's terminal output: flush what is buffered, write a text.
    void (*output_flush)();
    void (*output_text)(const char *text);
    // The editor's raw (1) / cooked (0) terminal switch.
    void (*terminal_raw)(int on);
    // The console entered raw (1) or cooked (0) mode: the terminal layer
    // adjusts what it assumes of the console.
    void (*console_mode_changed)(int raw);
    // A program wrote over the screen: redraw it before the next command.
    void (*screen_overwritten)();
    // A shell command ended with result: report a failure, update the title.
    void (*program_done)(int result);
};
extern PlatformHooks platform_hooks;

// The terminal is gone: the hang_up hook, else (a program without one) the
// console back in cooked mode, why on standard error and exit code 1.
[[noreturn]] void platform_hang_up(const char *why);

// The editor's values that the layer reads and sets.
extern int32_t screen_rows, screen_columns;
extern int32_t window_mode;           // 0 console, 'w' own window, '1' single instance
extern volatile int32_t interrupted;  // CTRL-C or break seen
extern int32_t bench_start_ticks;
extern int32_t is_ntconsole;          // the terminal is the builtin "ntconsole"
// Options of the layer's own behaviour (excmd/option_vars.h tells them).
extern char *opt_jmask;
extern char *opt_shell;
extern int32_t opt_updatetime;
extern int32_t opt_visualbell;
extern int32_t opt_codepage;
