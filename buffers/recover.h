// Recovery of a buffer from a swap file (buffers/recover.cpp).
#pragma once

// Rebuilds current_buffer (with its empty tree) from a swap file: its own
// ".swp" file, or the file it names when that name ends in ".sw?". Never
// changes the swap file. Clears recover_on_start.
void recovery_run();
