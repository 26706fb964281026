// Help viewer: the paged help file.
#pragma once

// Draws from the current page offset; the pages drawn on this screen, or -1
// at the end of the file.
int help_page_draw();
// pending: runs the help viewer.
void help_show();
