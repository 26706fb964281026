// console_probe: a small Windows console program that the harness's own
// screen test starts under Wine, to check the path kob.exe -nw takes: the
// console inside a pseudo-terminal, its size, colours and key input, the
// environment wine-run gives, and the exit code.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static void show_env(const char *name)
{
    const char *v = getenv(name);
    printf("%s=%s\n", name, v ? v : "(none)");
}

int main()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), in = GetStdHandle(STD_INPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        printf("no console\n");
        return 1;
    }
    printf("size %dx%d\n", info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1);
    show_env("SHELL");
    show_env("TERM");
    printf("home %s\n", getenv("HOME") && getenv("HOME")[1] == ':' ? "windows path" : "missing");
    fflush(stdout);
    DWORD done;
    // Raw input before "colour" appears: the script sends its keys as soon as
    // it sees it, and a console still in line mode would echo them.
    SetConsoleMode(in, 0);
    SetConsoleTextAttribute(out, BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_INTENSITY);
    WriteConsoleA(out, "colour", 6, &done, nullptr);
    SetConsoleTextAttribute(out, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
    WriteConsoleA(out, "\r\n", 2, &done, nullptr);
    for (int keys = 0; keys < 2;) {
        INPUT_RECORD r;
        DWORD n;
        if (!ReadConsoleInputA(in, &r, 1, &n))
            return 2;
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown)
            continue;
        printf("key %d vk %d\n", static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar),
               r.Event.KeyEvent.wVirtualKeyCode);
        fflush(stdout);
        keys++;
    }
    return 3;
}
