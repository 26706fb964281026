// The platform boundary: every entry point the portable core calls to reach
// the terminal or console, the keyboard, processes and the file system.
//
// One implementation is compiled in per target: platform/posix/ on Linux,
// platform/win32/ (console) and gui/ (own window) on Windows. The console
// entry points of platform/win32/ are the console behaviour; in window mode
// the window front end's behaviour is the one that applies. Output bytes are
// the "ntconsole" protocol of the builtin terminal description; input bytes are
// text plus the 0xFD pairs of special keys.
#pragma once

#include <cstdint>

// A front end of its own (the window on Windows) that takes over the
// terminal entry points while window_mode is not 0. The console layer calls
// through it; it is installed by the program before the start-up.
struct PlatformFrontEnd {
    // Opens the window; 1 when it is up, 0 to fall back to the console.
    int (*init)(int argc, char **argv);
    void (*write)(const char *bytes, int length);
    int (*read_keys)(char *buffer, int max, int wait_ms);
    int (*wait_key)(int ms);
    int (*key_ready)();
    void (*break_check)();
    void (*delay)(int ms);
    void (*set_title)(const char *title, const char *icon_text);
    void (*restore_title)();
    void (*get_size)();
    void (*set_size)();
    // Destroys the window and drains its messages before the process ends.
    void (*exit)(int code);
    // Makes the window the foreground window now and once more a moment later.
    void (*bring_to_front_later)();
};
extern const PlatformFrontEnd *platform_front_end;

// Set at start-up when standard input or output is not a terminal.
extern int32_t not_a_console;
// A break (CTRL-C) arrived; platform_break_check turns it into `interrupted`.
extern volatile int32_t break_requested;

// Answers whether standard input and standard output are terminals, and sets
// not_a_console; called before anything else.
void platform_check_console();
// Opens the terminal or window; sets screen_rows and screen_columns. May end the
// process (99 on failure).
void platform_init(int argc, char **argv);
// The part of the start-up both the console and the window share: HOME and
// TMP where they are missing (Windows), then the extended file system.
void platform_start_common();
// Terminal output in the ntconsole protocol.
void platform_write(const char *bytes, int length);
// Reads up to max bytes of key input; wait_ms < 0 waits for ever, 0 polls.
// Returns the number of bytes read (0 when none came in time).
int platform_read_keys(char *buffer, int max, int wait_ms);
// Waits up to ms (< 0 for ever) for a key; 1 when one is ready.
int platform_wait_key(int ms);
int platform_key_ready();
// Processes pending events; sets `interrupted` when a break was requested
// (a CTRL-C typed since the last check counts: pending input is read for it
// and kept for the key reader). A hang-up, termination or the end of input
// seen here or in the key wait ends the editor through platform_hang_up (platform/platform_env.h).
void platform_break_check();
// Pauses ms milliseconds; a typed key may end the pause early.
void platform_delay(int ms);
// Sets the terminal or window title; either text may be null.
void platform_set_title(const char *title, const char *icon_text);
// Restores the title found at start (editor_exit).
void platform_restore_title();
// Brings the program's own window to the front at the end of the start-up,
// now and again after the window's show delay; nothing without a window.
void platform_bring_to_front_later();
// Reads the screen size into screen_rows and screen_columns.
void platform_get_size();
// Makes the terminal or window screen_columns x screen_rows where possible.
void platform_set_size();
// Raw (1) or cooked (0) input mode; called by term_set_raw. The cooked mode
// also leaves the terminal without scroll region, in normal attributes and
// with a visible cursor.
void console_set_raw(int on);
// Millisecond tick count.
uint32_t platform_ticks();
// Stops the process as a job-control suspend after putting the terminal in
// cooked mode; returns after resume with the mode restored, and the next key
// wait reads the size and redraws everything. Does nothing where the system
// has no job control (Windows).
void platform_suspend();
// Ends the process at once with the exit code (after the core's own cleanup).
[[noreturn]] void platform_exit(int code);

// Changes the current directory to name (system encoding); 1 on success,
// 0 (no message) when it cannot be changed.
int platform_change_dir(const char *name);
