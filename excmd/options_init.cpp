// Start-up defaults of the options that depend on the environment, the
// system encoding and the screen (opt_init).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/records.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "platform/sysinfo.h"

static char *dup_text(const char *s)
{
    size_t n = std::strlen(s) + 1;
    char *d = (char *)std::malloc(n);
    if (d)
        std::memcpy(d, s, n);
    return d;
}

// A leading "$NAME" of an expanded option's default is replaced by the value
// of the environment variable; an unset variable leaves the text alone.
static void expand_leading_variable(char **value)
{
    const char *v = *value;
    if (!v || v[0] != '$')
        return;
    size_t len = 1;
    while (v[len] && (std::isalnum((unsigned char)v[len]) || v[len] == '_'))
        len++;
    char name[64];
    if (len - 1 >= sizeof name)
        return;
    std::memcpy(name, v + 1, len - 1);
    name[len - 1] = '\0';
    const char *env = std::getenv(name);
    if (!env)
        return;
    size_t total = std::strlen(env) + std::strlen(v + len) + 1;
    char *out = (char *)std::malloc(total);
    if (!out)
        return;
    std::snprintf(out, total, "%s%s", env, v + len);
    *value = out; // owned from now on; the static default is not freed
}

static void init_temp_directory()
{
#if defined(KOB_WINDOWS)
    expand_leading_variable(&opt_directory);
#else
    const char *names[] = {"TMPDIR", "TMP", "TEMP"};
    for (const char *n : names) {
        const char *v = std::getenv(n);
        if (v && *v) {
            if (char *d = dup_text(v))
                opt_directory = d;
            return;
        }
    }
    opt_directory = (char *)"/tmp";
#endif
}

static void init_first_buffer(char system_letter)
{
    Buffer *b = current_buffer;
    if (!b)
        return;
    char letter[2] = {system_letter, '\0'};
    b->modeline = 1;
    b->shiftwidth = 8;
    b->tabstop = 8;
#if defined(KOB_WINDOWS)
    b->textmode = 1;
#else
    b->textmode = 0; // LF files; textauto still finds CR LF files
#endif
    if (!b->jcode)
        b->jcode = dup_text(letter);
    b->fepctrl = 0;
    b->jinsertmode = dup_text("a");
    b->trackset = dup_text("as");
    b->ttrack = 0;
    b->foption = 0;
    b->encode = dup_text("");
}

void opt_init()
{
    if (!opt_jmask || !*opt_jmask) {
#if defined(KOB_WINDOWS)
        opt_jmask = (char *)"SSS";
#else
        static char from_locale[4];
        char l = platform_locale_letter();
        from_locale[0] = from_locale[1] = from_locale[2] = l;
        opt_jmask = from_locale;
#endif
    }
    char system_letter = opt_jmask[2] ? opt_jmask[2] : 'S';
#if defined(KOB_WINDOWS)
    if (system_letter == 'S')
        opt_jkanaconv = 0;
#else
    opt_jkanaconv = system_letter == 'E' || system_letter == 'J';
#endif
    const char *shell = std::getenv("SHELL");
#if defined(KOB_WINDOWS)
    if (!shell)
        shell = std::getenv("COMSPEC");
#endif
    if (shell && *shell)
        if (char *s = dup_text(shell))
            opt_shell = s;
    if (current_window) {
        current_window->scroll = screen_rows / 2;
        current_window->wrap = 1;
    }
    columns_compute();
    init_first_buffer(system_letter);
    if (!opt_window || !*opt_window) {
        char size[32];
        std::snprintf(size, sizeof size, "%d,%d", screen_columns, screen_rows);
        if (char *w = dup_text(size))
            opt_window = w;
    }
    init_temp_directory();
    expand_leading_variable(&opt_backupdir);
    expand_leading_variable(&opt_helpfile);
    if (opt_maxmemtot == 0)
        opt_maxmemtot = 0x7FFFFFFF >> 11;
    if (opt_maxmem > opt_maxmemtot)
        opt_maxmem = opt_maxmemtot;
}
