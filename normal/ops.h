// Operators applied by the normal-mode dispatcher to the region described by
// current_buffer->change_start/change_end, op_line_count, motion_linewise,
// motion_inclusive and visual_block (normal/normal.h).
#pragma once

#include <cstdint>

#include "core/records.h"

void oper_delete();
void oper_change();
// Shifts op_line_count lines from the cursor line left (op OP_SHIFT_LEFT) or
// right, amount times shiftwidth.
void oper_shift(int op, int cursor_to_first, int amount);
// Changes the indent of the cursor line by amount shiftwidths.
void shift_line(int left, int round, int amount);
void oper_case();
// The single-character case switch of "~" (and of the case operators).
void switch_case_at(Position *pos);
// Joins count lines from the cursor line (saved for undo first); the bell
// when fewer lines exist.
void join_lines(long count, int insert_space, int redraw);
// Joins the cursor line and the next (no undo save); 0 on the last line.
int join_two_lines(int insert_space, int redraw);
void oper_format();
// CTRL-A (key 1) / CTRL-X (key 24) on the number at or after the cursor.
// The value is computed in 32-bit two's complement.
int number_add(int key, long count);

// One line of a block (block_start_vcol .. block_end_vcol): the covered
// bytes and the spaces that stand for cells of characters cut by an edge.
extern int32_t block_textcol, block_textlen, block_startspaces, block_endspaces;
void block_range(LineNumber line, int for_delete);
