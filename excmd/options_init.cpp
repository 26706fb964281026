// Start-up defaults of the options that depend on the environment, the
// system encoding and the screen (opt_init). Runs once, before the start-up
// files; values stored here are owned by the option table (opt_set_string),
// so a later set frees them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/records.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "buffers/mbyte_editor.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/sysinfo.h"

static void set_default(const char *name, const char *value)
{
    opt_set_string(opt_find(name), value);
}

// Swap files go to the first temporary directory the environment names.
static void init_temp_directory()
{
#if defined(KOB_WINDOWS)
    const char *names[] = {"TMP", "TEMP"};
#else
    const char *names[] = {"TMPDIR", "TMP", "TEMP"};
#endif
    for (const char *n : names) {
        const char *v = std::getenv(n);
        if (v && *v) {
            set_default("directory", v);
            return;
        }
    }
#if !defined(KOB_WINDOWS)
    set_default("directory", "/tmp");
#endif
}

static void init_shell()
{
    const char *shell = std::getenv("SHELL");
#if defined(KOB_WINDOWS)
    if (!shell || !*shell)
        shell = std::getenv("COMSPEC");
#endif
    if (shell && *shell)
        set_default("shell", shell);
}

static void init_jmask()
{
    if (opt_jmask && *opt_jmask)
        return; // given with -K
#if defined(KOB_WINDOWS)
    set_default("jmask", "SSS");
#else
    char l = platform_locale_letter();
    char mask[4] = {l, l, l, '\0'};
    set_default("jmask", mask);
#endif
}

static void set_buffer_string(char **field, const char *value)
{
    if (char *copy = string_save(value)) {
        std::free(*field);
        *field = copy;
    }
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
        set_buffer_string(&b->jcode, letter);
    // Only the editor's own window controls the input method from the start,
    // when there is one to take over.
    b->fepctrl = 0;
    if (window_mode && ime_take_over()) {
        b->fepctrl = 1;
        fepctrl_in_use = 1;
    }
    set_buffer_string(&b->jinsertmode, "a");
    set_buffer_string(&b->trackset, "as");
    b->ttrack = 0;
    b->foption = 0;
    set_buffer_string(&b->encode, "");
}

// Every string option with the expand flag whose value begins with '$' or
// '~' (or ">$", ">~" for the directories) gets its environment value.
static void expand_all()
{
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if ((o->flags & OPT_EXPAND) && !(o->flags & (OPT_LOCAL | OPT_TERMINAL)))
            opt_expand_value(i, 1);
    }
}

void opt_init()
{
    init_jmask();
    char system_letter = opt_jmask && std::strlen(opt_jmask) >= 3 ? opt_jmask[2] : 'S';
#if defined(KOB_WINDOWS)
    opt_jkanaconv = system_letter != 'S';
#else
    opt_jkanaconv = system_letter == 'E' || system_letter == 'J';
#endif
    init_shell();
    if (current_window) {
        current_window->scroll = screen_rows / 2;
        current_window->wrap = 1;
    }
    columns_compute();
    init_first_buffer(system_letter);
    if (!opt_window || !*opt_window) {
        char size[32];
        std::snprintf(size, sizeof size, "%d,%d", (int)screen_columns, (int)screen_rows);
        set_default("window", size);
    }
    opt_columns = screen_columns;
    opt_lines = screen_rows;
    init_temp_directory();
    expand_all();
    if (opt_maxmemtot == 0)
        opt_maxmemtot = 0x7FFFFFFF >> 11;
    if (opt_maxmem > opt_maxmemtot)
        opt_maxmem = opt_maxmemtot;
    kanji_sync_settings();
}
