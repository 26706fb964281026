// Help viewer: a full-screen pager for the help file.
//
// File format: text lines ending in LF; a form feed (12) ends a page; CTRL-B
// (2) starts highlighted text and CTRL-E (5) ends it. Pages are numbered
// 0 (the index) to HELP_PAGES - 1; help_page_offsets[k] is the file offset
// of page k once found, 0 while unknown (page 0 always starts at 0).
// A screen holds several short pages: a form feed only ends the screen once
// at least screen_rows - 24 rows are drawn.

#include "tags/help.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "normal/typeahead.h"
#include "platform/sysinfo.h"

enum { HELP_PAGES = 52, HELP_NAME_MAX = 260 };

static FILE *help_file;
static long help_page_offsets[HELP_PAGES];
static int help_page;
static long help_next_offset; // where the page after the drawn ones starts

static const char HELP_VERSION[] = "KOB 3.0";
static const char HELP_PROMPT[] = "<space = next; return = quit; a = index; b = back>";

int help_page_draw()
{
    if (!help_file || std::fseek(help_file, help_page_offsets[help_page], SEEK_SET) != 0)
        return -1;
    screen_clear();
    highlight_select('h');
    cursor_goto(0, 0);
    int row = 0, pages = 1, c;
    int last_row = screen_rows - 1; // the prompt row
    while ((c = std::getc(help_file)) != EOF) {
        if (c == 12) {
            if (row >= screen_rows - 24)
                break;
            pages++;
        } else if (c == 2) {
            highlight_on();
        } else if (c == 5) {
            highlight_off();
        } else if (c == '\n') {
            if (++row < last_row)
                cursor_goto(row, 0);
        } else if (c != '\r' && row < last_row) {
            out_byte(c);
        }
    }
    highlight_off();
    help_next_offset = std::ftell(help_file);
    int len = (int)std::strlen(HELP_VERSION);
    if (screen_columns > len + 1) {
        cursor_goto(0, screen_columns - 1 - len);
        out_text(HELP_VERSION);
    }
    cursor_goto(last_row, screen_columns > 52 ? screen_columns - 52 : 0);
    out_text(HELP_PROMPT);
    out_flush_buffer();
    return c == EOF ? -1 : pages;
}

// Finds page n, recording page starts on the way from the nearest known one;
// the last page reached when the file ends first.
static int help_find_page(int n)
{
    int k = n;
    while (k > 0 && !help_page_offsets[k])
        k--;
    if (k == n || std::fseek(help_file, help_page_offsets[k], SEEK_SET) != 0)
        return k;
    int c;
    while (k < n && (c = std::getc(help_file)) != EOF) {
        if (c != 12)
            continue;
        long at = std::ftell(help_file);
        if (std::getc(help_file) == EOF) // a form feed at the very end starts no page
            break;
        help_page_offsets[++k] = at;
        std::fseek(help_file, at, SEEK_SET);
    }
    return k;
}

#ifdef KOB_WINDOWS
static const char HELP_SEP = '\\', PATH_LIST_SEP = ';';
#else
static const char HELP_SEP = '/', PATH_LIST_SEP = ':';
#endif

// Opens folder + separator + tail; null when it does not fit or open.
static FILE *help_open_in(const char *folder, size_t len, const char *tail)
{
    char name[HELP_NAME_MAX];
    if (!len || len + std::strlen(tail) + 2 > sizeof name)
        return nullptr;
    std::snprintf(name, sizeof name, "%.*s%c%s", (int)len, folder, HELP_SEP, tail);
    return efs_fopen(name, "rb");
}

// Searches for "kob.hlp" where an installation puts it: next to the program
// (the build tree and the Windows folder), in share/kob beside the program's
// bin folder (cmake --install and the Debian package), then along the
// program search path.
static FILE *help_open_installed()
{
    char folder[HELP_NAME_MAX];
    if (platform_program_folder(folder, (int)sizeof folder)) {
        size_t len = std::strlen(folder);
        if (FILE *f = help_open_in(folder, len, "kob.hlp"))
            return f;
        char share[] = "../share/kob/kob.hlp";
        for (char *c = share; *c; c++)
            if (*c == '/')
                *c = HELP_SEP;
        if (FILE *f = help_open_in(folder, len, share))
            return f;
    }
    const char *path = std::getenv("PATH");
    while (path && *path) {
        const char *end = std::strchr(path, PATH_LIST_SEP);
        size_t len = end ? (size_t)(end - path) : std::strlen(path);
        if (FILE *f = help_open_in(path, len, "kob.hlp"))
            return f;
        path = end ? end + 1 : nullptr;
    }
    return nullptr;
}

static int help_open()
{
    const char *given = opt_helpfile ? opt_helpfile : "";
    char name[NAME_BUFFER_SIZE];
    env_expand(given, name, (int)sizeof name);
    const char *sys = file_name_to_system(name, opt_kanji_options());
    help_file = sys && *sys ? efs_fopen(sys, "rb") : nullptr;
    if (!help_file)
        help_file = help_open_installed();
    if (!help_file) {
        msg_errorf("Sorry, help file \"%s\" and \"kob.hlp\" not found", given);
        return 0;
    }
    return 1;
}

// The page a key asks for; -1 to leave.
static int help_page_for_key(int key, int at_end)
{
    const int s_up = 0x100 | KEY_CODE_S_UP, s_down = 0x100 | KEY_CODE_S_DOWN;
    if (key == 2 || key == 'b' || key == s_up)
        return help_page > 0 ? help_page - 1 : 0;
    if (key == 3 || key == '\n' || key == '\r' || key == 27)
        return -1;
    if (key == 6 || key == ' ' || key == s_down)
        return !at_end && help_page < HELP_PAGES - 1 ? help_page + 1 : help_page;
    if (key == 'a')
        return 0;
    if (key >= 'c' && key <= 'z')
        return key - 'c' + 1;
    if (key >= 'A' && key <= 'Z')
        return key - 'A' + 25;
    return help_page;
}

void help_show()
{
    if (!help_open())
        return;
    editor_state = STATE_HELP;
    std::memset(help_page_offsets, 0, sizeof help_page_offsets);
    help_page = 0;
    for (;;) {
        if (window_mode)
            screen_clear();
        int drawn = help_page_draw();
        if (drawn > 0 && help_page + drawn < HELP_PAGES)
            help_page_offsets[help_page + drawn] = help_next_offset;
        int next = help_page_for_key(ta_get_key(), drawn < 0);
        if (next < 0)
            break;
        help_page = help_find_page(next);
    }
    editor_state = STATE_NORMAL;
    efs_fclose(help_file);
    help_file = nullptr;
    screen_clear();
    screen_redraw_later(REDRAW_CLEAR);
}
