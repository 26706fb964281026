// Marks and the jump list: buffer marks a-z, file marks A-Z, the context
// marks of each window, "[" and "]", and the jump list walked by CTRL-O and
// CTRL-I. Marks follow the text when lines are inserted or deleted.
#pragma once

#include <cstdint>

#include "core/records.h"

// marks_adjust amount meaning that the lines were deleted: MARK_LINES_DELETED
// (core/records.h).

// File marks A-Z: position and the number of the buffer they belong to.
extern JumpEntry file_marks[26];
// Returned by mark_get and jump_go when another buffer was entered; compare
// the pointer, the contents mean nothing.
extern Position mark_other_file;

// Sets mark c (a-z buffer mark, A-Z file mark) at the cursor; 0 for other c.
int mark_set(int c);
// Remembers the cursor as the context mark and in the jump list.
void context_mark_set();
// The context mark for "''"/"``" (swapped with the previous one when it is on
// the cursor line), or null when there is no previous context mark.
Position *context_mark_previous();
// CTRL-O (delta < 0) / CTRL-I (delta > 0): position, &mark_other_file, or null.
Position *jump_go(int delta);
// Position of mark c; &mark_other_file after editing another buffer
// (edit_other, file marks); null when unset, unknown, or a file mark of
// another buffer without edit_other. The result stays valid until the next
// mark call.
Position *mark_get(int c, int edit_other);
// Clears marks a-z, "[" and "]" of buf (all file marks on the first call).
void marks_clear(Buffer *buf);
// "-current-", the name of the entry's buffer (home abbreviated, name_buffer),
// or null when it has none.
const char *mark_file_name(const JumpEntry *entry);
// ":marks" and ":jumps" listings.
void marks_show();
void jumps_show();
// Lines line1..line2 of current_buffer moved by amount (MARK_LINES_DELETED:
// they were deleted): marks, file marks, context marks, error list entries,
// jump lists, and the top lines and cursors of other windows on the buffer.
void marks_adjust(LineNumber line1, LineNumber line2, long amount);
