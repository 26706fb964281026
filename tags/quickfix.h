// Error list: reading compiler output and going to its errors.
#pragma once

#include <cstdint>

// One line of the error file; a doubly linked list in file order where the
// last entry's next and the first entry's prev point to themselves.
struct ErrorEntry {
    ErrorEntry *next, *prev;
    int32_t buffer;     // buffer of the file name, 0 none
    long line;          // 0 none
    int32_t col;        // 1-based, 0 none
    int32_t nr;         // error number, -1 none
    int32_t type;       // type letter, 0 none
    int32_t valid;      // the line matched errorformat
    int32_t deleted;    // the line it points to was deleted
    char *message;      // owned
};

extern int32_t error_count;
extern int32_t error_index;        // 1-based number of error_current, 0 none
extern ErrorEntry *error_current;
extern ErrorEntry *error_first;
extern int32_t error_none_valid;   // no line matched: every entry counts when moving

// Reads the error file named by errorfile with errorformat and goes to the
// first error; 1 on success, 0 after the message.
int error_list_read();
// Lines first..last of current_buffer moved by amount (MARK_LINES_DELETED:
// deleted); the entries pointing there follow.
void error_lines_adjust(int32_t first, int32_t last, long amount);
// :cc (direction 0, entry n; 0 the current one), :cn (1) and :cp (-1) with
// count n: moves to the entry, edits its file and shows its message.
void error_jump(int direction, long n);
// The ":cl" listing.
void error_list_show();
void error_list_free();
// "Warning", "  Error" or "", with " %3d" and nr when nr > 0. The text is
// valid until the next call.
const char *error_type_text(int type, int nr);
