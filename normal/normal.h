// Normal-mode command dispatcher: reads one command (count, register name,
// command key, character argument) from the typeahead and executes it;
// operators are recorded and applied to the region of the following motion
// or to the Visual area.
#pragma once

#include <cstdint>

// Operator codes; the key of code n is the n-th character of "dyc<>!~=Q:Uu".
enum {
    OP_NONE = 0, OP_DELETE = 1, OP_YANK = 2, OP_CHANGE = 3, OP_SHIFT_LEFT = 4,
    OP_SHIFT_RIGHT = 5, OP_FILTER = 6, OP_TILDE = 7, OP_INDENT = 8,
    OP_FORMAT = 9, OP_COLON = 10, OP_UPPER = 11, OP_LOWER = 12
};

// Command state (see normal.cpp).
extern int32_t command_count;     // count before the command key; 0 none
extern int32_t operator_count;    // count before an operator, CTRL-W or register
extern int32_t operator_pending;  // OP_*, or 'z' while z reads a number
extern int32_t register_name;     // register named with '"'; 0 none
extern int32_t motion_linewise;   // the last motion covers whole lines
extern int32_t motion_inclusive;  // a characterwise motion includes its end
extern int32_t op_line_count;     // lines of the operator's region
extern int32_t op_empty;          // the region is empty
extern int32_t block_start_vcol, block_end_vcol; // display columns of a block
extern int32_t insert_restart_command; // insert command to resume after CTRL-O
extern int32_t track_mode;        // ruled-line drawing with the cursor keys
extern int32_t bang_redo_pending; // next filter command appends itself to redo
extern int32_t visual_redo_pending; // "." repeats a Visual operator
extern int32_t last_visual_mode;  // 'v', 'V', CTRL-V; 0 never used
extern int32_t fep_restore_pending;

// The window's clipboard commands for "gV" (paste 1056), "gC" (yank 1024)
// and "gX" (delete 1040); set by the window front end, null elsewhere.
extern void (*window_command_hook)(int command);

// Reads and executes one normal-mode command.
void normal_dispatch();
// Shows the partly typed command (c1 = -1 clears it).
void showcmd_update(int c1, int c2);
// Cancels a pending operator and rings the bell.
void op_cancel_beep();
