// File access of the block file: handles, positioned reads and writes, and a
// real flush to the disk. Handles are small integers, -1 = none.
//
// The one file access that does not go through the extended file system
// (efs/efs.h): the swap file is a local file the program names and creates
// itself, read and written at random offsets and flushed to the disk, never
// an archive member or an FTP file, so it keeps these system calls (as do
// the temporary files the decoder creates exclusively). Their names come from
// the path module like every other name.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates `name` for reading and writing; fails if anything (file or link)
// exists under that name. Owner-only permission, not inherited by children.
int fileio_create(const char *name);
// Opens an existing file read-only.
int fileio_open_read(const char *name);
// Reads/writes up to n bytes at byte offset `offset`; the count done, -1 on error.
long fileio_read_at(int fd, void *buf, size_t n, int64_t offset);
long fileio_write_at(int fd, const void *buf, size_t n, int64_t offset);
// Writes parts[0..count) one after the other from byte offset `offset`, as
// one write (one count of the test hook below); the bytes written, -1 on error.
struct FileioPart {
    const void *data;
    size_t size;
};
long fileio_write_parts_at(int fd, const FileioPart *parts, int count, int64_t offset);
// Size of the open file in bytes, -1 on error.
int64_t fileio_size(int fd);
// Flushes the file's data to the disk. 1 on success.
int fileio_sync(int fd);
// 1 on success.
int fileio_close(int fd);
int fileio_remove(const char *name);

// Test hooks: when >= 0, the number of further writes (syncs) that succeed
// before fileio_write_at (fileio_sync) fails. -1 = off.
extern int32_t fileio_fail_writes_after;
extern int32_t fileio_fail_syncs_after;
