// The window front end's settings: the run-time values the window, its
// painting, fonts and dialogs read. The store that keeps them between runs
// fills this record; until it has, every field holds its default.
#pragma once

#include <cstdint>

enum { GUI_DEFAULT_POSITION = (int32_t)0x80000000, GUI_NO_COLOR = -1 };

struct GuiFont {
    int32_t height;            // logical height (14 for the default font)
    int32_t weight;            // 0 = the font's default
    int32_t charset;           // 128 = Shift JIS
    int32_t pitch_family;      // fixed pitch, modern family
    int32_t out_precision, clip_precision, quality;   // 0 = the system's defaults
    char face[32];             // face name (system encoding)
};

struct GuiSettings {
    char printer[261];         // print command
    int32_t unicode;           // draw text as Unicode
    int32_t tray;              // closing hides the window in the task tray
    int32_t mouse;             // hide the mouse pointer while typing
    int32_t menu;              // show the menu bar
    int32_t scrollbar;         // show the vertical scroll bar
    int32_t overflow;          // auto-repeat limit of the key input
    int32_t show;              // show delay in milliseconds
    int32_t width, height;     // outer window size (GUI_DEFAULT_POSITION = system's)
    int32_t cols, rows;        // cell counts at start
    int32_t color_fg, color_bg;               // 0x00BBGGRR
    int32_t color_tb, color_so, color_ti;     // highlight colours, GUI_NO_COLOR = unset
    GuiFont font;
    int32_t bitmap;            // background picture on
    char bitmapfile[261];
    int32_t bitmix;            // tint 0 .. 100
    int32_t wave;              // wave bell on
    char wavefile[261];
    int32_t bdf;               // BDF fonts on
    char bdffile[261], bdffilej[261];
    int32_t bdf_fg, bdf_bg;
    int32_t comb, save;        // configuration switches the command set; keep position
    int32_t posx, posy;        // window position (GUI_DEFAULT_POSITION = system's)
};

extern GuiSettings gui_settings;

// Every setting to its default.
void gui_settings_defaults(GuiSettings *s);
