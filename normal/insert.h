// Insert and replace mode.
#pragma once

// Starts insert mode: cmd ('i', 'a', 'A', 'I', 'o', 'O', 'R', or 0 for the
// change operator), col0 for o and O, count repetitions.
void insert_start(int cmd, int col0, long count);
