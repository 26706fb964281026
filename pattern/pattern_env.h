// Hooks through which the pattern engine reaches its host program.
//
// The engine is linked into the editor, grep and launcher; each program
// defines these functions once (the editor in excmd/pattern_env_editor.cpp).
#pragma once

// Shows an error text of the engine (compile and match errors).
void re_report_error(const char *text);
// Processes pending events; non-zero when the user asked to stop (CTRL-C).
// Called now and then by long matches.
int re_poll_interrupt();
