// What the decoder needs from the editor above it: messages, reading the
// decoded file into the buffer and the buffer edits around it. The editor
// fills the record at start-up (core/hooks.cpp), before any decode runs.
#pragma once

#include "core/records.h"

struct MimeHooks {
    // Messages (core/message.h) and the message texts the decoder shows.
    int (*error)(const char *text);
    int (*errorf)(const char *fmt, const char *arg);
    int (*showf)(const char *fmt, ...);
    const char *text_cant_read_file;  // with %s: the file
    const char *text_write_error;
    const char *text_out_of_memory;
    // Reads file name into current_buffer after line after (as a filter's
    // output is read: its own messages never wait for RETURN); 1 on success.
    int (*read_lines)(const char *name, LineNumber after);
    // current_buffer loses the name a read gave it.
    void (*drop_buffer_name)();
    // Deletes count lines from the cursor line (buffers/edit.h delete_lines).
    void (*delete_lines)(long count, int redraw, int save_undo);
    // The file message of a kept decoded file (buffers/fileread.h).
    void (*file_message)(const char *name, const char *text);
};
extern MimeHooks mime_hooks;
