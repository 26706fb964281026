// Swap file: the buffer's block file on disk. Block 0 identifies it, block 1
// is the root of the line tree.
#pragma once

#include "core/records.h"

enum { SWAP_BLOCK0_ID = 0x6230, SWAP_NAME_SIZE = 1000 };

// Creates the block file and the empty tree of current_buffer. 1 on success.
int line_tree_open();
// Closes the block file of buf deleting its swap file; frees the cached line
// and the tree path; block_file becomes null.
void line_tree_close(Buffer *buf);
// line_tree_close for every buffer (at exit).
void line_tree_close_all();

// pending: rebuilds current_buffer from its swap file.
void recovery_run();
// pending: writes every block of buf to its swap file with positive numbers;
// report: "File preserved" / "Preserve failed" messages.
int swap_preserve(Buffer *buf, int report);
// pending: syncs the swap files of all buffers (after updatecount typed keys
// and after updatetime idle milliseconds; check_file_change on the idle call).
void swap_sync_all(int check_file_change);
// pending: rewrites the full name and the file's modification time into
// block 0 of buf's swap file (after the file was written).
void ml_timestamp(Buffer *buf);
