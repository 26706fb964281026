// Core records: positions, buffers, windows and the global editor state.
//
// The records are plain structures without behaviour; the module that owns a
// field's meaning is named beside it. Invariants kept by every module:
//   1. current_window->buffer == current_buffer, except while switching.
//   2. A Buffer's text is reached only through the line tree (storage/memline.h);
//      text returned by it is valid until the next line-tree call.
//   3. full_name and short_name are owned by the Buffer; working_name is an alias.
//   4. A column always addresses the first byte of a character.
#pragma once

#include <cstdint>
#include <cstdio>

typedef int32_t LineNumber;   // 1-based; 0 = no line
typedef int32_t ColumnNumber; // 0-based byte index, on the first byte of a character
typedef int32_t BlockNumber;  // negative = block not yet placed in the swap file

struct Position {
    LineNumber line;
    ColumnNumber col;
};

// marks_adjust amount meaning that the lines were deleted (buffers/mark.h).
enum : int32_t { MARK_LINES_DELETED = INT32_MAX };

// Redraw kinds (pending_redraw, display/screen.h); a higher kind includes
// the lower ones.
enum {
    REDRAW_VALID = 10,            // caches valid: draw what scrolled in
    REDRAW_INVERTED = 20,         // only the Visual highlighting changed
    REDRAW_VALID_TO_CURSOR = 30,  // like 10, plus the cursor line and below
    REDRAW_NOT_VALID = 40,        // whole window
    REDRAW_CURSOR_UPDATE = 50,    // recompute the top line for the cursor first
    REDRAW_CLEAR = 60             // clear the screen, draw everything
};

struct Window;
struct BlockFile;     // storage/blockfile.h
struct BlockHeader;   // storage/blockfile.h
struct TreePathEntry; // storage/memline.h
struct UndoStep;      // storage/undo.h
struct UndoPool;      // storage/undo.h

// Cursor line a buffer last had in one window (buffers/buflist).
struct BufferWindowLine {
    BufferWindowLine *next;
    BufferWindowLine *prev;
    Window *window;
    LineNumber line;
};

// Line-tree state bits (tree_flags).
enum {
    TREE_EMPTY = 1,         // buffer holds no text (one empty line)
    TREE_LINE_DIRTY = 2,    // cached line changed
    TREE_LOCKED_DIRTY = 4,  // locked block changed
    TREE_LOCKED_POS = 8     // locked block must get a positive number
};

struct Buffer {
    LineNumber line_count;          // number of lines; an empty buffer has 1
    BlockFile *block_file;          // text storage; null while not loaded
    uint32_t tree_flags;            // TREE_* bits
    TreePathEntry *tree_path;       // root pointer block down to the locked data block
    int32_t tree_path_top;          // entries used in tree_path
    int32_t tree_path_size;         // entries allocated in tree_path
    LineNumber cached_line_number;  // line cached_line_text holds; 0 = none
    char *cached_line_text;         // in the locked block, or a private copy when dirty
    BlockHeader *locked_block;      // data block currently locked
    LineNumber locked_low;          // first line of the locked block
    LineNumber locked_high;         // last line of the locked block
    int32_t locked_line_delta;      // lines added since pointer blocks were updated
    Buffer *next, *prev;            // buffer list in creation order
    int32_t changed;                // text differs from the file
    int32_t not_edited;             // name set without reading that file
    int32_t window_count;           // windows showing this buffer
    int32_t never_loaded;           // cleared when the tree is first opened
    char *full_name;                // full path, or null (owned)
    char *short_name;               // the name as given, or null (owned)
    char *working_name;             // alias of short_name or full_name
    int32_t buffer_number;          // 1, 2, 3 ... in creation order
    BufferWindowLine *window_line_list; // most recently used first
    uint32_t file_time;             // file's modification time when read, 0 unknown
    Position marks[26];             // marks a-z
    Position change_start;          // mark "["
    Position change_end;            // mark "]"

    // Undo (storage/undo).
    UndoStep *undo_oldest;
    UndoStep *undo_newest;
    UndoStep *undo_current;         // step the next undo applies to; null = newest
    int32_t undo_step_count;
    int32_t undo_synced;            // next save starts a new step
    char *undo_line_text;           // line kept for "U" (owned)
    LineNumber undo_line_number;
    ColumnNumber undo_line_col;
    UndoPool *undo_pool;            // allocation pool of the steps

    // Buffer-local options (excmd/options).
    int32_t autoindent, smartindent, readonly, binary, endofline, expandtab,
            modeline, shortname, textmode;
    int32_t shiftwidth, tabstop, textwidth, wrapmargin;
    int32_t paste_saved_autoindent, paste_saved_smartindent,
            paste_saved_textwidth, paste_saved_wrapmargin;
    uint8_t readonly_warned;        // the read-only warning was given
    char *jcode;                    // encoding letter of the file (owned)
    int32_t fepctrl;
    int32_t fep_state;              // input-method state kept for the buffer
    char *jinsertmode;              // (owned)
    int32_t jiauto_count;
    char *trackset;                 // (owned)
    int32_t ttrack;
    char *encode;                   // (owned)
    uint32_t foption;               // file option bits
    uint32_t text_changes;          // counts line changes, insertions, removals
};

enum { JUMP_LIST_SIZE = 30, TAG_STACK_SIZE = 20 };

struct JumpEntry {
    LineNumber line;
    ColumnNumber col;
    int32_t buffer_number;
};

struct TagStackEntry {
    char *name;                     // tag name (owned)
    LineNumber line;
    ColumnNumber col;
    int32_t buffer_number;
};

// Largest wanted_col: vertical motions go to the end of the line.
enum : int32_t { WANTED_COL_END = INT32_MAX };

struct Window {
    Buffer *buffer;                 // buffer shown
    Window *prev, *next;            // window list in screen order
    Position cursor;
    int32_t cursor_row;             // row inside the window (0 = first text row)
    int32_t cursor_screen_col;
    int32_t cursor_virtual_col;     // display column in the whole line
    int32_t wanted_col;             // kept by vertical motions; WANTED_COL_END = end
    int32_t wanted_col_stale;       // recompute wanted_col before the next vertical motion
    LineNumber top_line;            // first line shown
    LineNumber bottom_line;         // first line below the window
    int32_t filler_rows;            // rows at the bottom not used by lines
    int32_t first_row;              // screen row of the first text row
    int32_t height;                 // text rows
    int32_t status_height;          // 1 with a status line
    int32_t status_redraw;
    int32_t redraw_kind;            // REDRAW_* still needed; 0 none
    int32_t left_column;            // first display column when not wrapping
    int32_t rows_valid;             // valid entries of row_lines/row_sizes
    LineNumber *row_lines;          // line at each window row (owned, screen_rows)
    uint8_t *row_sizes;             // screen rows taken by that line (owned)
    uint32_t drawn_changes;         // buffer's text_changes when last drawn
    int32_t alternate_buffer;       // buffer number of "#"
    int32_t argument_index;         // index into the argument list
    int32_t list, number, wrap, scroll, crmark; // window-local options
    Position context_mark;          // "'" and "`"
    Position previous_context_mark;
    JumpEntry jump_list[JUMP_LIST_SIZE];
    int32_t jump_count;             // at most JUMP_LIST_SIZE
    int32_t jump_index;
    TagStackEntry tag_stack[TAG_STACK_SIZE];
    int32_t tag_index;
    int32_t tag_count;              // at most TAG_STACK_SIZE
};

// Editor states (editor_state). Bit 1: normal family; bit 4: insert family.
enum {
    STATE_NORMAL = 1,
    STATE_NORMAL_BUSY = 17,
    STATE_CTRL_W = 112,
    STATE_CHAR_ARG = 64,
    STATE_CMDLINE = 2,
    STATE_INSERT = 4,
    STATE_REPLACE = 36,
    STATE_HELP = 48,
    STATE_HIT_RETURN = 81,
    STATE_SETSIZE = 96
};

enum { IO_BUFFER_SIZE = 1025 };
// Large enough for the longest path the system accepts.
#if defined(KOB_WINDOWS)
enum { NAME_BUFFER_SIZE = 260 };
#else
enum { NAME_BUFFER_SIZE = 4096 };
#endif

// Global editor state.
extern Buffer *current_buffer;
extern Window *current_window;
extern Buffer *first_buffer, *last_buffer;
extern Window *first_window, *last_window;
extern Window *previous_window;     // current before the last switch; null after it closes
extern int32_t next_buffer_number;  // starts at 1
extern int32_t directory_changed;   // working names are full names from now on
extern int32_t screen_rows, screen_columns;
extern int32_t editor_state;        // STATE_*
extern volatile int32_t interrupted; // CTRL-C or break seen
extern int32_t redraw_blocked;      // counter: no text output, no cursor placement
extern int32_t start_up_in_progress;
extern int32_t pending_redraw;      // REDRAW_* before the next command (largest wins)
extern int32_t redraw_skip_once;
extern const char *kept_message;    // shown again after the next redraw
extern Position visual_start;       // line 0 = Visual mode off
extern int32_t visual_block;        // Visual mode is blockwise
extern int32_t rec_active;          // a q recording is on
extern int32_t cmdline_needs_redraw; // command line / mode message must be drawn
extern int32_t view_only_mode;
extern int32_t recover_on_start;
extern int32_t exit_in_progress;
extern int32_t secure_state;        // 0 free, 1 restricted, 2 restricted and refused
extern FILE *script_in_file;
extern FILE *script_out_file;
extern int32_t window_mode;         // 0 console, 'w' own window, '1' single instance
extern int32_t config_number;       // 0 .. 3
extern int32_t bench_start_ticks;
extern int32_t argument_count;
extern char **argument_files;       // owned strings
extern int32_t argument_list_owned;
extern char *io_buffer;             // IO_BUFFER_SIZE bytes
extern char *name_buffer;           // NAME_BUFFER_SIZE bytes
