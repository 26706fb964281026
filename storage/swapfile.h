// Swap file: the buffer's block file on disk. Block 0 identifies it, block 1
// is the root of the line tree. Recovery from a swap file: buffers/recover.h.
#pragma once

#include "core/records.h"

enum { SWAP_BLOCK0_ID = 0x6230, SWAP_NAME_SIZE = 1000 };

// The ".swp" name of buf (its working_name through backup_name; an unnamed
// buffer gives ".swp" in the current directory); with in_directory, or when
// `directory` begins with ">", that name's tail in `directory`. An empty
// `directory` always gives the name next to the file. Owned by the caller
// (free); null when no name can be made.
char *swap_name(Buffer *buf, int in_directory);
// swap_name with its last letter lowered ("p", "o", ... "a") until no file of
// that name exists. Null when every one exists (error ".swp file exists: ...")
// or no name can be made. Owned by the caller.
char *swap_name_unused(Buffer *buf, int in_directory);

// Creates the block file and the empty tree of current_buffer. 1 on success.
int line_tree_open();
// Gives every loaded buffer whose block file has no file a swap file (after
// updatecount was switched on); an error for each one that cannot get one.
void swap_open_all();
// Closes the block file of buf deleting its swap file; frees the cached line
// and the tree path; block_file becomes null.
void line_tree_close(Buffer *buf);
// line_tree_close for every buffer (at exit).
void line_tree_close_all();

// Writes every block of buf to its swap file with positive numbers everywhere,
// so that the file alone holds the text. report: "File preserved" /
// "Preserve failed" / "Cannot preserve, there is no swap file". 1 on success.
int swap_preserve(Buffer *buf, int report);
// Syncs the swap files of all buffers (after updatecount typed keys and after
// updatetime idle milliseconds); with check_file_change a changed buffer whose
// file changed on disk is preserved first. A typed key ends the walk.
void swap_sync_all(int check_file_change);
// Rewrites the full name and the file's modification time into block 0 of
// buf's swap file (after the file was written).
void ml_timestamp(Buffer *buf);
