// Defaults of the window front end's settings (see gui_settings.h).
#include "gui/gui_settings.h"

#include <cstring>

// Holds the settings record that the front end shares and puts it into its default state. The
// record is zeroed first, so a field with no assignment of its own starts as 0 or an empty string.
GuiSettings gui_settings;

void gui_settings_defaults(GuiSettings *s)
{
    std::memset(s, 0, sizeof *s);
    s->menu = 1;
    s->scrollbar = 1;
    s->overflow = 3;
    s->show = 500;
    s->width = s->height = GUI_DEFAULT_POSITION;
    s->cols = 80;
    s->rows = 25;
    s->color_fg = 0;
    s->color_bg = 0xFFFFFF;
    s->color_tb = s->color_so = s->color_ti = GUI_NO_COLOR;
    s->font.height = 14;
    s->font.charset = 128;
    s->font.pitch_family = 1 | (3 << 4);  // fixed pitch, modern family
    std::strcpy(s->font.face, "FixedSys");
    s->bdf_fg = 0;
    s->bdf_bg = 0xFFFFFF;
    s->posx = s->posy = GUI_DEFAULT_POSITION;
}
