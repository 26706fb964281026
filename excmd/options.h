// Option table, the set command, listings and start-up defaults.
#pragma once

// Start-up defaults that depend on the environment and the screen.
void opt_init();
// The set command on its argument text; 1 when no argument gave an error.
int opt_set(char *arguments);
// Index of an option by full name, then short name; -1 when unknown.
int opt_find(const char *name);
// Marks an option as set by the user (options given on the command line).
void opt_mark_set(const char *name);
// pending: Empties all t_ options, freeing owned values and clearing their
// set-by-user flags (before the terminal layer loads a description).
void opt_clear_terminal();

#include <cstdint>
// pending: counter raised while settings come from a modeline or a file chosen
// by the file's extension (fexrc); the set command then refuses unsafe options.
extern int32_t opt_modeline_active;
