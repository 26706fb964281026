// Undo: before a buffer's text changes, the lines about to change are copied
// into the buffer's undo list. The copies made between two undo_sync calls
// form one step; `u` undoes steps, CTRL-R redoes them, `U` restores the last
// changed line as a whole. Steps live in a pool of the buffer's own and are
// limited by option undolevels. Everything works on current_buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

// One saved range of lines.
struct UndoEntry {
    UndoEntry *next;             // older entry of the same step
    LineNumber top;              // line above the range (0 = range starts at line 1)
    LineNumber bot;              // line below the range after the change; 0 = end of buffer
    LineNumber line_count_then;  // non-zero: bot still to be computed from it
    LineNumber size;             // lines saved
    char *text;                  // the saved lines, each NUL-terminated, one after another;
                                 // directly behind the entry in its pool piece when first saved
};

// One undoable change.
struct UndoStep {
    UndoStep *older, *newer;
    UndoEntry *entries;          // newest first
    Position cursor;             // cursor before the change
    int32_t changed;             // buffer's changed flag before the change
    Position marks[26];          // marks a-z before the change; line 0 = not saved
};

// A buffer's allocation pool: every piece is linked so that the whole pool
// is released at once; a piece is freed in constant time.
struct UndoPoolPiece;
struct UndoPool {
    UndoPoolPiece *first;        // live pieces, most recent first
    size_t pieces;               // live pieces
};

// Lines added and removed by the last undo/redo, for its report.
extern long lines_added, lines_removed;

// Saving; each returns 1 when the change may proceed (also when the user
// chose to go on without undo), 0 when it must not.
// Lines top+1 .. bot-1 will change.
int undo_save(LineNumber top, LineNumber bot);
// The cursor line will change.
int undo_save_cursor_line();
// Line n will be replaced.
int undo_save_replace(LineNumber n);
// A line will be inserted at n (after line n-1).
int undo_save_insert(LineNumber n);
// count lines from n will be deleted.
int undo_save_delete(LineNumber n, long count);

// Ends the current step (no-op when synced); the next undo starts from the newest.
void undo_sync();
// `u` and CTRL-R with a count; both report the lines changed.
void undo_command(long count);
void redo_command(long count);
// Applies (exchanges) the step undo_current; applying it twice restores the text.
void u_undo();
// `U`: switches the last changed line with its kept copy.
void undo_line_restore();
// Shows the report of the last undo/redo from lines_added/lines_removed.
void undo_report();

// After the buffer was written: undoing to any step makes it differ from the file.
void undo_mark_all_changed();
// Forgets the line kept for `U`.
void undo_line_clear();
// No steps, synced, no `U` line (new or reloaded buffer b).
void undo_clear_all(Buffer *b);
// Releases b's pool and everything in it (steps, entries, the `U` line).
void undo_pool_free(Buffer *b);
