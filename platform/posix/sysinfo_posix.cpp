// System facts on Linux (see platform/sysinfo.h).
#include "platform/sysinfo.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

char platform_locale_letter()
{
    setlocale(LC_CTYPE, "");
    const char *cs = nl_langinfo(CODESET);
    char letter = 'T';
    if (cs) {
        if (!strcasecmp(cs, "EUC-JP") || !strcasecmp(cs, "EUCJP"))
            letter = 'E';
        else if (!strcasecmp(cs, "SHIFT_JIS") || !strcasecmp(cs, "SJIS")
                 || !strcasecmp(cs, "CP932") || !strcasecmp(cs, "WINDOWS-31J"))
            letter = 'S';
    }
    setlocale(LC_CTYPE, "C"); // the editor does its own character handling
    return letter;
}

int platform_file_is_private(const char *name)
{
    struct stat st;
    if (stat(name, &st) != 0)
        return 0;
    return st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int platform_program_folder(char *out, int size)
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || n >= (ssize_t)sizeof path - 1)
        return 0;
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    if (slash == path) // the program sits in the root folder
        strcpy(path, "/");
    if ((int)strlen(path) >= size)
        return 0;
    strcpy(out, path);
    return 1;
}

const char *platform_command_line()
{
    return nullptr; // the shell split and expanded the words
}

int platform_console_write_sjis(const char *, int)
{
    return 0; // the terminal takes the bytes in the locale's encoding
}
