// Track mode in the editor: the drawing step at the cursor of the current
// window, the mode line, and the choice of glyph set by option trackset.
#pragma once

// Makes the set called name current; an unknown name shows "%s unknown track
// character set." and selects "as". 1 when the name was known.
int track_select(const char *name);
// One drawing step (TRACK_UP, TRACK_DOWN, TRACK_LEFT or TRACK_RIGHT) before
// the cursor moves that way; one undoable change of the cursor line.
void track_draw(int direction);
// While track_mode is on: "-- TRACK[set] --" on the cleared command line,
// the ruler, the cursor back in its window.
void track_show_mode();
// gn / gp: steps the current buffer's trackset to the next / previous set.
void track_step_set(int forward);
