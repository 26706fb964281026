// platform_probe: the console layer of the target alone, driven from the
// outside by the screen tests (and the terminal tests) to check the real
// terminal or console path without the rest of the editor.
//
//   platform_probe SCENE
// draws SCENE in the "ntconsole" protocol, then echoes every key byte it
// reads in hex on the last row ("keys:fd48..."); 'q' ends it with code 0,
// 'z' suspends it.
// Row 0 shows the size, and is drawn again when the size changes. The scene
// "long" first runs a loop that only the break check can stop. A hang-up or
// the end of input ends it as the editor ends: a message on standard error
// and code 1.
//
// The probe fills the layer's hook record with its own few functions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_env.h"

#if defined(KOB_WINDOWS)
static char jmask[] = "SSS";
#else
static char jmask[] = "TTT";
#endif

struct Scene {
    const char *name;
    const char *text;         // display encoding of this target
};

#if defined(KOB_WINDOWS)
#define KANJI "\x8a\xbf\x8e\x9a"      // two kanji in Shift JIS
#define BOXES "\x84\x9f\x84\xa0"      // two box-drawing lines
#else
#define KANJI "\xe6\xbc\xa2\xe5\xad\x97"
#define BOXES "\xe2\x94\x80\xe2\x94\x82"
#endif

static const Scene scenes[] = {
    {"grid", "\x1b|J\x1b|3;1Habcdef\x1b|4;5Hxyz\x1b|3;3H\x1b|K\x1b|5;1H1\r2\n3"},
    {"scroll", "\x1b|J\x1b|2;1HL1\x1b|3;1HL2\x1b|4;1HL3\x1b|5;1HL4\x1b|6;1HL5\x1b|7;1HL6"
               "\x1b|1;5S\x1b|3;1H\x1b|L\x1b|2;1H\x1b|2M\x1b|0;9S"},
    {"lines", "\x1b|J\x1b|2;1HL1\x1b|3;1HL2\x1b|4;1HL3\x1b|5;1HL4"
              "\x1b|3;1H\x1b|2L\x1b|2;1H\x1b|M"},
    {"colours", "\x1b|J\x1b|3;1H\x1b|63mREV\x1b|0m \x1b|207mBOLD\x1b|0m \x1b|121mSO\x1b|0m."},
    {"wide", "\x1b|J\x1b|3;1H" KANJI "x\x1b|4;1H" BOXES "y\x1b|5;3H" KANJI "z"},
    {"controls", "\x1b|J\x1b|3;1Ha\x01" "b\x1b" "c\x7f" "d\x1b|9Ze"},
    {"keys", "\x1b|J"},
    {"long", "\x1b|J\x1b|3;1Hworking"},
};

static std::string typed;

static void put(const std::string &s) { platform_write(s.data(), (int)s.size()); }

static std::string at(int row, int col)
{
    char b[32];
    std::snprintf(b, sizeof b, "\x1b|%d;%dH", row + 1, col + 1);
    return b;
}

static void show_size()
{
    char b[64];
    std::snprintf(b, sizeof b, "size %dx%d", screen_rows, screen_columns);
    put(at(0, 0) + "\x1b|K" + b);
}

static void show_keys()
{
    put(at(screen_rows - 1, 0) + "\x1b|K" + "keys:" + typed);
}

// The hook the layer calls on a size change (a hang-up takes the layer's
// own ending: a message on standard error and code 1).
static void resized()
{
    platform_get_size();
    show_size();
    show_keys();
}

int main(int argc, char **argv)
{
    const Scene *scene = nullptr;
    for (const Scene &s : scenes)
        if (argc > 1 && std::strcmp(argv[1], s.name) == 0)
            scene = &s;
    if (!scene) {
        std::fprintf(stderr, "usage: platform_probe SCENE\n");
        return 2;
    }
    window_mode = 0;
    is_ntconsole = 1;
    opt_jmask = jmask;
    platform_hooks.resized = resized;
    platform_check_console();
    platform_init(0, nullptr);
    console_set_raw(1);
    put(scene->text);
    show_size();
    if (std::strcmp(scene->name, "long") == 0) {
        while (!interrupted)
            platform_break_check();
        put(at(2, 0) + "interrupted");
        interrupted = 0;
    }
    show_keys();
    for (;;) {
        char buf[64];
        int n = platform_read_keys(buf, sizeof buf, -1);
        for (int i = 0; i < n; i++) {
            if (buf[i] == 'q') {
                console_set_raw(0);
                platform_exit(0);
            }
            if (buf[i] == 'z')
                platform_suspend();          // job-control stop; redraw after
            char h[4];
            std::snprintf(h, sizeof h, "%02x", (unsigned char)buf[i]);
            typed += h;
        }
        show_keys();
    }
}
