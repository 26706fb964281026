// Command-line editor.
#pragma once

// Forgets scrolled message lines, recomputes command_row and redraws the
// command line (after a screen resize in command-line mode).
void cmdline_redraw_all();

// pending: reads a command line after first_char (':', '/', '?') into
// buffer (1024 bytes); 1 when ended with RETURN, 0 when abandoned.
int cmdline_get(int first_char, char *buffer);
