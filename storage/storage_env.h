// What the storage layer (block file, line tree, swap file, undo) needs from
// the editor above it: messages, the undo's effects on the buffer's state
// and marks, and the naming and dating of the edited file. The editor fills
// the record at start-up (core/hooks.cpp); until then messages go to
// standard error and the other hooks do nothing.
#pragma once

#include <cstdint>

#include "core/records.h"

struct StorageHooks {
    // Messages (core/message.h): an error, one with a %s argument, a plain
    // message, a formatted one; each answers as the message functions do.
    int (*error)(const char *text);
    int (*errorf)(const char *fmt, const char *arg);
    int (*show)(const char *text);
    int (*showf)(const char *fmt, ...);
    // The "Out of memory!" error.
    void (*out_of_memory)();
    // "question (y/n)?": 'y' or 'n'.
    int (*ask_yes_no)(const char *question);
    // The report of n lines more or fewer (the report option decides).
    void (*report_line_delta)(long n);
    void (*bell)();
    // current_buffer now differs from its file / buf matches its file again.
    void (*buffer_changed)();
    void (*buffer_unchanged)(Buffer *buf);
    // Marks of lines line1..line2 of current_buffer moved by amount
    // (MARK_LINES_DELETED: those lines are gone).
    void (*marks_adjust)(LineNumber line1, LineNumber line2, long amount);
    // The backup-style name of name with extension for buf (owned by the
    // caller, null when none can be made); the last component of a name.
    char *(*backup_name)(Buffer *buf, const char *name, const char *extension);
    char *(*path_tail)(const char *name);
    // The file's modification time, 0 when unknown.
    uint32_t (*file_time)(const char *name);
    // "" for one, "s" otherwise.
    const char *(*plural_suffix)(long n);
};
extern StorageHooks storage_hooks;
