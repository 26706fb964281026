// Command-line editor.
#pragma once

// Forgets scrolled message lines, recomputes command_row and redraws the
// command line (after a screen resize in command-line mode).
void cmdline_redraw_all();
