// Tags: jumping to tags and the tag stack.
#pragma once

#include <cstdint>
#include <cstdio>

// Tag jump (kind 0 with a name), jump again to a newer entry (kind 0, empty
// name) or return through the tag stack (kind non-zero), count times.
// 1 when a jump or return happened.
int tag_command(const char *name, int kind, long count);
// The ":tags" listing of current_window's tag stack.
void tag_list();
// Searches the tags files for name and jumps there; 1 on success, 0 after
// the message.
int tag_jump(const char *name);
// Reads one line (at most size - 1 bytes, without its line end) into buffer
// and counts it in *line_counter. A longer line is read to its end and
// given back empty, so that the caller skips it. 1 at the end of the file.
int tag_read_line(char *buffer, int size, FILE *file, long *line_counter);
// Every tag name of all tags files that word (a completion pattern: '*' any
// run, '?' one byte, the rest a prefix) matches at its start, in file order,
// each name once, as a null-terminated malloc'd array of malloc'd names.
// On allocation failure the names found so far. 1 when any was found.
int tag_names_matching(const char *word, int *count_out, char ***names_out);
