// Help viewer: the paged help file.
#pragma once

// Draws the help screen from the current page offset: the number of pages
// drawn on this screen, or -1 when the end of the file was reached (also
// when the viewer is not running).
int help_page_draw();
// Runs the help viewer until the user leaves it.
void help_show();
