// Shell and process execution on Windows.
//
// In the console the run-time library's system call runs "shell /c command"
// in the same console. In window mode a new console is opened: filters (and
// runs during a benchmark start) are started minimised with inherited handles
// and waited for while window messages keep running; interactive commands
// run "shell /c command && pause" and are not waited for.
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ime.h"
#include "platform/platform.h"
#include "platform/platform_env.h"

enum { COMMAND_LINE_SIZE = 4096 };

// The editor's terminal switch around a program that uses the terminal.
static void terminal_raw(int on)
{
    if (platform_hooks.terminal_raw)
        platform_hooks.terminal_raw(on);
}

static const char *shell_name()
{
    return opt_shell && *opt_shell ? opt_shell : "cmd.exe";
}

// Starts line in a new console; wait: wait for it (minimised, handles
// inherited). Returns the exit code, or the system's error code.
static int start_in_new_console(char *line, int wait)
{
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = wait ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, wait ? TRUE : FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi))
        return (int)GetLastError();
    DWORD code = 0;
    if (wait) {
        while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT)
            platform_break_check();
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

int shell_run(const char *command, int is_filter, int switch_terminal)
{
    static char line[COMMAND_LINE_SIZE];
    if (platform_hooks.output_flush)
        platform_hooks.output_flush();
    // The console's input method goes back to the shell for the command.
    int ime_given_back = window_mode == 0 && fepctrl_in_use;
    if (ime_given_back)
        ime_release();
    if (switch_terminal)
        terminal_raw(0);
    int result;
    if (window_mode == 0) {
        if (command)
            std::snprintf(line, sizeof line, "%s /c %s", shell_name(), command);
        else
            std::snprintf(line, sizeof line, "%s", shell_name());
        result = std::system(line);
        if (platform_hooks.screen_overwritten)
            platform_hooks.screen_overwritten();
    } else if (command) {
        int wait = is_filter || bench_start_ticks;
        std::snprintf(line, sizeof line, wait ? "%s /c %s" : "%s /c %s && pause",
                      shell_name(), command);
        result = start_in_new_console(line, wait);
    } else {
        std::snprintf(line, sizeof line, "%s", shell_name());
        result = start_in_new_console(line, 0);
    }
    if (switch_terminal)
        terminal_raw(1);
    if (ime_given_back)
        ime_take_over();
    if (platform_hooks.program_done)
        platform_hooks.program_done(result);
    return result;
}

void shell_start_message()
{
    if (platform_hooks.output_text)
        platform_hooks.output_text("new shell started\n");
    shell_run(nullptr, 0, 1);
}
