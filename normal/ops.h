// Operators applied by the normal-mode dispatcher to the region described by
// current_buffer->change_start/change_end, op_line_count, motion_linewise,
// motion_inclusive and visual_block (normal/normal.h).
#pragma once

#include "core/records.h"

void oper_delete();
void oper_change();
// Shifts op_line_count lines from the cursor line left (op OP_SHIFT_LEFT) or
// right, amount times shiftwidth.
void oper_shift(int op, int cursor_to_first, int amount);
void oper_case();
// The single-character case switch of "~"; 1 when it stepped over a character.
void switch_case_at(Position *pos);
// Joins count lines from the cursor line.
void join_lines(long count, int insert_space, int redraw);
int join_two_lines(int insert_space, int redraw);
void oper_format();
// CTRL-A (key 1) / CTRL-X (key 24) on the number at or after the cursor.
int number_add(int key, long count);
