// What buffers, files, marks and windows need from the layers above them:
// the screen (display/), the orderly end of the editor (core/), the tag,
// error-list and help commands (tags/), the ex commands, options, command
// line and searches (excmd/), and the stuff buffer and the matching bracket
// (normal/). display/ calls the same hooks for what lies above it. The editor fills the record at start-up
// (core/hooks.cpp); until then the end is an immediate exit and the others
// do nothing and answer 0 (the help page -1).
#pragma once

#include <cstdint>

#include "core/records.h"

struct BuffersHooks {
    // Swap files, terminal, title, script-out file, temporary files put
    // back, then the process ends with code; never returns.
    void (*exit)(int code);
    // Lines first..last of current_buffer moved by amount
    // (MARK_LINES_DELETED: deleted); the error-list entries there follow.
    void (*error_lines_adjust)(int32_t first, int32_t last, long amount);
    // The error file read with errorformat, going to the first error (1 on
    // success, 0 after the message); :cc/:cn/:cp (direction 0, 1, -1, count
    // n); the ":cl" listing.
    int (*error_list_read)();
    void (*error_jump)(int direction, long n);
    void (*error_list_show)();
    // Tag jump (kind 0 with a name, or empty: again to a newer entry) or
    // return through the tag stack (kind non-zero), count times; 1 when a
    // jump or return happened. The ":tags" listing. Every tag name that
    // word matches at its start (a null-terminated malloc'd array of
    // malloc'd names in *names_out, their number in *count_out); 1 when any.
    int (*tag_command)(const char *name, int kind, long count);
    void (*tag_list)();
    int (*tag_names_matching)(const char *word, int *count_out, char ***names_out);
    // The help viewer, run until the user leaves it; its screen drawn again
    // (pages drawn, -1 at the end of the file or when it is not running).
    void (*help_show)();
    int (*help_page_draw)();

    // Edits a file in the current window (excmd/filecmd.h: name null a new
    // unnamed buffer, command a "+cmd" run afterwards, line non-zero the
    // cursor line, hide keeps the old buffer loaded; 1 on success). Edits
    // a file for tags, the error list and marks (0 same file, -1 other file
    // edited, 1 failed, 2 refused because of changes).
    int (*edit_file)(const char *name, const char *short_name, const char *command, int hide,
                     LineNumber line);
    int (*edit_file_at)(const char *name, const char *short_name, int set_mark, LineNumber line);
    // Executes a command file (0 when it cannot be opened); a command line
    // (null: one read from the command-line editor; 1 on success).
    int (*source_file)(const char *name);
    int (*execute_line)(const char *text);
    // The set command on its argument text (changed in place; 1 when no
    // argument gave an error); an option marked as set by the user; every
    // t_ option emptied (before a terminal description is loaded).
    int (*opt_set)(char *arguments);
    void (*opt_mark_set)(const char *name);
    void (*opt_clear_terminal)();
    // Reads a command line after first_char into buffer (CMDLINE_BUFFER
    // bytes; 1 when ended, 0 when abandoned); the command line drawn again
    // after a size change.
    int (*cmdline_get)(int first_char, char *buffer);
    void (*cmdline_redraw_all)();
    // The '/' and '?' commands and n / N (excmd/search.h): 0 not found, 1
    // found, 2 found with a line offset.
    int (*search_command)(int dir_char, const char *text, int reverse, long count, int echo,
                          int with_messages);

    // Keys put into the stuff buffer, read before typeahead
    // (normal/typeahead.h): a string, one key, a number in decimal.
    void (*stuff_text)(const char *s);
    void (*stuff_char)(int c);
    void (*stuff_number)(long n);
    // The matching bracket, comment end or conditional line from the
    // cursor (c names a bracket for [( [{ ]) ]}); a static Position, null
    // when there is none.
    const Position *(*find_match)(int c);

    // The screen (display/screen.h, display/term.h): brought up to date for
    // a REDRAW_* kind at once / later; cleared; rows row_from..row_to-1,
    // columns col_from..col_to-1 filled (first cell c1, the rest c2); the
    // current window scrolled to its cursor and the cursor placed; the
    // terminal cursor put at the cursor cell; the virtual column of pos in
    // w (kind 1 cursor cell, 2 first cell, 3 last cell); the output buffer
    // written; the terminal switched to raw (1) or cooked (0) mode.
    void (*screen_update)(int kind);
    void (*redraw_later)(int kind);
    void (*screen_clear)();
    void (*fill_rect)(int row_from, int row_to, int col_from, int col_to, int c1, int c2);
    void (*cursor_update)();
    void (*cursor_to_window)();
    int (*vcol_of)(Window *w, const Position *pos, int kind);
    void (*out_flush)();
    void (*term_set_raw)(int on);
};
extern BuffersHooks buffers_hooks;

// Ends the editor through buffers_hooks.exit; without the hook (or should it
// return) the process ends with code at once.
[[noreturn]] void editor_end(int code);
