// System facts on Windows (see platform/sysinfo.h).
#include "platform/memory.h"
#include "platform/sysinfo.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Answers questions about the running program and its console: locale letter, file attributes,
// program folder, command line, and text output in code page 932. The console writer converts to
// UTF-16 and bypasses the C runtime; it returns 0 when standard output is no console, so the
// caller can write another way.
char platform_locale_letter()
{
    return 'S';
}

int platform_file_is_private(const char *name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int platform_program_folder(char *out, int size)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result that fills the whole buffer means the path was cut off.
    if (n == 0 || n >= sizeof path)
        return 0;
    path[n] = '\0';
    char *sep = nullptr;
    for (char *p = path; *p; p++) // a second byte of a two-byte name may be a backslash
        if (IsDBCSLeadByte((BYTE)*p) && p[1])
            p++;
        else if (*p == '\\' || *p == '/')
            sep = p;
    if (!sep)
        return 0;
    *sep = '\0';
    // The terminator must fit too: "C:\ed\ed.exe" leaves "C:\ed", 5 characters, so size must be at
    // least 6.
    if ((int)strlen(path) >= size)
        return 0;
    strcpy(out, path);
    return 1;
}

const char *platform_command_line()
{
    return GetCommandLineA();
}

int platform_console_write_sjis(const char *text, int length)
{
    static int console = -1;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Asked once and kept for the life of the process.
    if (console < 0) {
        DWORD mode;
        console = GetConsoleMode(out, &mode) ? 1 : 0;
    }
    if (!console || length <= 0)
        return console && length == 0;
    // With an explicit length, no terminator is counted or written.
    int units = MultiByteToWideChar(932, 0, text, length, nullptr, 0);
    if (units <= 0)
        return 0;
    wchar_t *wide = (wchar_t *)alloc_memory(sizeof(wchar_t) * (size_t)units, 1);
    if (!wide)
        return 0;
    MultiByteToWideChar(932, 0, text, length, wide, units);
    // Text still buffered in stdout must come out first, or it would appear after this text.
    fflush(stdout);
    DWORD done = 0;
    BOOL ok = WriteConsoleW(out, wide, (DWORD)units, &done, nullptr);
    free(wide);
    return ok ? 1 : 0;
}
