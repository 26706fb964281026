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
