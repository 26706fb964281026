// Line tree: the lines of a buffer in a balanced tree of pointer blocks and
// data blocks stored in the buffer's block file (storage/blockfile.h).
// Texts returned by ml_get belong to the tree and stay valid only until the
// next line-tree call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

struct BlockFile;
struct BlockHeader;

// One level of the path from the root to the locked data block (16 bytes).
struct TreePathEntry {
    BlockNumber block;  // pointer block
    LineNumber low;     // first line below it
    LineNumber high;    // last line below it
    int32_t index;      // entry taken in it; -1 before it is chosen
};

// ml_locate_line actions.
enum { ML_FLUSH = 2, ML_DELETE = 17, ML_INSERT = 18, ML_FIND = 19 };

// No line below it carries a mark bit; 0 when no line is marked.
extern LineNumber lowest_marked_line;

// Text of `line` (NUL-terminated). Outside 1..line_count: error
// "ml_get: invalid lnum: %ld" and "???". With for_change the caller may change
// bytes in place (never the length).
char *ml_get(Buffer *buf, LineNumber line, int for_change);
// ml_get on current_buffer without for_change.
char *ml_get_line(LineNumber line);
// Text from pos->col of line pos->line of current_buffer.
char *ml_get_at(const Position *pos);
// Whether the cached line of current_buffer is changed.
int ml_line_is_dirty();

// Inserts a line after `after` (0 = before line 1) in current_buffer. `len` is
// the length including the NUL, or 0 to measure; with a length only len - 1
// bytes of `text` are read (it need not be terminated: a file reader may pass
// a line inside its chunk). new_file while a file is read into a new buffer
// (new blocks stay unnumbered). Appending behind the line inserted last is the
// fast path. 1 on success, 0 on failure.
int ml_insert_line(LineNumber after, const char *text, int len, int new_file);
int ml_insert_line_in(Buffer *buf, LineNumber after, const char *text, int len, int new_file);
// Appends the whole lines of text[0..len) after `after` in buf, as
// ml_insert_line_in would one by one (a file reader's run of lines that need
// no change): every line ends with LF, text[len - 1] is one, and no line holds
// a NUL; with drop_cr a CR just before a LF is not part of its line. Fills the
// locked data block directly while the lines fit. *stored: lines inserted.
// 1 on success, 0 when a line could not be inserted (the lines before it stay).
int ml_append_lines(Buffer *buf, LineNumber after, const char *text, size_t len, int drop_cr, int new_file,
                    LineNumber *stored);
// The nearest line from `from` towards `to` (both included, either order) of
// buf whose text holds bytes[0..len) (no NUL among them), scanning the data
// blocks' text without fetching line by line; 0 when no line does, -1 on a
// line-tree error or a line number out of range. Any byte position counts:
// the caller checks character starts on the line found.
LineNumber ml_find_bytes(Buffer *buf, LineNumber from, LineNumber to, const char *bytes, size_t len);
// Replaces line `line` of current_buffer: the text becomes the cached line;
// copy = 1 copies it, copy = 0 hands ownership (an alloc_memory block, later
// released with free) to the tree, also when the call fails.
int ml_set_line(LineNumber line, char *text, int copy);
// Deletes a line (current_buffer / any buffer). 1 on success.
int ml_remove_line(LineNumber line);
int ml_remove_line_in(Buffer *buf, LineNumber line);
// Writes a changed cached line back into its data block.
void ml_write_back_line(Buffer *buf);

// Mark bits of current_buffer (for :global).
void ml_mark_line(LineNumber line);
// Lowest marked line with its mark cleared, or 0.
LineNumber ml_take_first_marked();
int ml_is_marked(LineNumber line);
void ml_unmark_all();

// Locked data block holding `line` (ML_FIND, ML_INSERT raising counts on the
// path, ML_DELETE lowering them), or null; ML_FLUSH only releases the locked
// block and returns null.
BlockHeader *ml_locate_line(Buffer *buf, LineNumber line, int action);
// New locked blocks with their headers filled in.
BlockHeader *ml_new_data_block(BlockFile *bf, int negative, int pages);
BlockHeader *ml_new_pointer_block(BlockFile *bf);
// Checks the tree of buf and its block file (bf_check) without changing any
// line: every pointer entry's count is the sum of the lines below it (the
// path's entries with locked_line_delta added), blocks are numbered within
// what the file gave out and have the pages their entries say, data blocks
// keep their index and texts in place, and the locked block, its range, the
// cached line and the TREE_* flags agree. Blocks not in memory are read in.
// 1 when all hold; else 0 and the first broken rule in why (when given).
// For tests and debug builds: the cost grows with the text.
int ml_check_tree(Buffer *buf, char *why, size_t size);
// Writes back the cached line and releases the locked block (before a sync).
void ml_flush_buffer(Buffer *buf);
