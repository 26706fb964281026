// The operating system's side of the extended file system: one set of these
// is compiled in per target (efs/posix, efs/win32). Names are in the system
// encoding; answers follow the system calls (0 / -1, descriptors, counts).
#pragma once

#include <cstdint>

struct EfsStat;

int sys_open(const char *name, int flags, int mode);
int sys_close(int fd);
long sys_read(int fd, void *buf, long n);
long sys_write(int fd, const void *buf, long n);  // all n bytes unless an error stops it
int sys_sync(int fd);
int sys_remove(const char *name);
int sys_rename(const char *from, const char *to);
int sys_stat(const char *name, EfsStat *out);
int sys_chmod(const char *name, int mode);
// Absolute form of name into out; the length, or 0 when it does not fit.
int sys_full_path(const char *name, char *out, int size);
int sys_is_readonly(const char *name);
int sys_must_overwrite(const char *name, const char *other_dir);
// True for the characters that separate path components.
int sys_is_separator(int c);
