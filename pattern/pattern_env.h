// Hooks through which the pattern engine reaches its host program.
//
// The engine is linked into the editor, grep and launcher and never calls
// upward: each program fills this record before its first match (the editor
// in core/hooks.cpp). A hook left null does nothing: errors go unreported
// and a match is never interrupted.
#pragma once

struct PatternEnv {
    // Shows an error text of the engine (compile and match errors).
    void (*report_error)(const char *text);
    // Processes pending events; non-zero when the user asked to stop (CTRL-C).
    // Called now and then by long matches.
    int (*poll_interrupt)();
};
extern PatternEnv pattern_env;
