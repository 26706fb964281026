// Buffer list and argument list: creating, naming, finding, entering,
// unloading and deleting buffers, the buffer commands and listings, the
// file-information line, the window title and the one-window-per-argument
// and one-window-per-buffer commands.
#pragma once

#include <cstdint>

#include "core/records.h"

// buffer_command actions.
enum { BUF_GOTO = 0, BUF_SPLIT = 1, BUF_UNLOAD = 2, BUF_DELETE = 3 };
// buffer_command start points.
enum { BUF_START_CURRENT = 0, BUF_START_FIRST = 1, BUF_START_LAST = 2, BUF_START_MODIFIED = 3 };

// Finds or creates the buffer of file `name` (null: an unnamed buffer).
// `short_name` defaults to `name`; `line` (non-zero) is remembered for the
// current window. With reuse_current an unnamed, empty current buffer shown in
// at most one window is reused. The buffer is not loaded. Null on failure.
Buffer *buffer_new(const char *name, const char *short_name, LineNumber line, int reuse_current);
// Names current_buffer (an empty or null name removes both names). Fails when
// a loaded buffer already has that name ("Buffer with this name already
// exists" when report); an unloaded buffer of that name is deleted.
int buffer_set_name(const char *name, const char *short_name, int report);
// Buffer with this full name, or null.
Buffer *buffer_find_by_name(const char *full_name);
// Buffer with this number (0: the current window's alternate buffer), or null.
Buffer *buffer_find_by_number(int number);
// Creates the line tree of current_buffer and reads its file. 1 on success.
// When no line tree can be made another loaded buffer is entered (or the
// editor ends with code 2) and the result is 0.
int buffer_open();
// Makes buf the buffer of current_window, loading it when needed.
void buffer_enter(Buffer *buf);
// The current window stops showing buf; with unload the text is freed when no
// window shows it any more, and with remove (or without a name) it is deleted.
void buffer_close(Buffer *buf, int unload, int remove);
// The buffer commands: action BUF_*, start BUF_START_*, direction 1 forward
// (else backward), count steps or the buffer number, force ignores changes.
int buffer_command(int action, int start, int direction, int count, int force);
// The ":buffers" listing.
void buffer_list_show();

// Remembers `line` as buf's cursor line for current_window (moved to the front).
void buffer_remember_line(Buffer *buf, LineNumber line);
// Line remembered for current_window, else the most recent one, else 1.
LineNumber buffer_recall_line(Buffer *buf);
// Remembers the cursor line of current_window in current_buffer.
void buffer_remember_cursor();
// Cursor of current_window to the recalled line (if it exists), column 0.
void buffer_restore_cursor();

// Adds a buffer for `name` without loading it; its number, 0 on failure.
int buffer_add(const char *name);
// buffer_add with a short name and line, and the result becomes the alternate
// buffer of current_window. Number or 0.
int buffer_add_alternate(const char *name, const char *short_name, LineNumber line);
// Name of buffer `number` with the home directory abbreviated, in name_buffer
// (valid until the next call into another module); null when it has none.
char *buffer_name_of(int number);
// Full name and remembered line of buffer `number`; 0 when it has no name.
int buffer_name_and_line(int number, char **name, LineNumber *line);
// Non-zero when `name` is not the file of current_buffer (or it has no name).
int buffer_is_other_file(const char *name);
// Edits buffer `number` (0: alternate, "No alternate file" when none) at
// `line` (0: its remembered line). 1 on success.
int buffer_edit_alternate(int number, LineNumber line, int set_mark);

// Absolute form of name (in name_buffer), "." and ".." resolved; null when
// the name is empty or too long.
char *file_name_full(const char *name);
// The file-information message; full shows the full name.
void file_info(int full);
// Recomputes and applies the title and icon texts (options title and icon).
void window_title_update();
// ":all": one window per argument.
void windows_for_arguments();
// ":ball": one window per buffer (all, or only the loaded ones).
void windows_for_buffers(int all);

// Frees every buffer and the argument list at exit or in tests (no messages).
void buffer_free_all();
