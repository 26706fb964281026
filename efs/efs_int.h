// The operating system's side of the extended file system: one set of these
// is compiled in per target (efs/posix, efs/win32). Names are in the system
// encoding; answers follow the system calls (0 / -1, descriptors, counts).
// Separators and absolute names come from the path module
// (platform/pathname.h), as for every other module.
#pragma once

#include <cstdint>
#include <cstdio>

#include "efs/efs.h"

int sys_open(const char *name, int flags, int mode);
int sys_close(int fd);
long sys_read(int fd, void *buf, long n);
long sys_write(int fd, const void *buf, long n);  // all n bytes unless an error stops it
int sys_sync(int fd);
// A stdio stream (mode "rb", "wb" or "ab") on a new descriptor duplicated
// from fd, not inherited by started programs; fd stays open. Null on failure.
std::FILE *sys_stream(int fd, const char *mode);
int sys_remove(const char *name);
int sys_rename(const char *from, const char *to);
int sys_stat(const char *name, EfsStat *out);
int sys_chmod(const char *name, int mode);
int sys_is_readonly(const char *name);
int sys_must_overwrite(const char *name, const char *other_dir);
// Calls fn for every entry of folder dir ("" = current) with its name, size
// and whether it is a folder or read-only; "." and ".." left out. 0 when the
// folder cannot be read.
int sys_dir_list(const char *dir, void (*fn)(void *ctx, const char *name, int64_t size, int is_dir, int readonly),
                 void *ctx);

// Consumes one unit of a test hook's budget (efs.h); true when the operation
// must fail.
bool efs_budget_exhausted(int32_t *budget);

// ---- adapters ----
// One row of the adapter table (efs.cpp): an archive kind or FTP. Rows are
// tried in table order; the first whose claims answers yes handles the name.
// A listing hands every entry to the callback (nonzero from it stops).
typedef int (*EfsEntryFn)(void *ctx, const EfsFindData *entry);
struct EfsAdapter {
    const char *kind;                               // "lha", "ftp", "tar" ...
    int is_archive;                                 // 0 for FTP
    int (*claims)(const char *name, int sep);       // recognises a name
    int (*owns_fd)(int fd);                         // the descriptor is one of its members
    int (*open)(const char *name, int flags, int mode);
    int (*close)(int fd);
    int (*remove)(const char *name);
    int (*rename)(const char *from, const char *to); // either side may be its name
    int (*stat)(const char *name, EfsStat *out);
    int (*chmod)(const char *name, int mode);
    int (*full_path)(const char *name, char *out, int size, char **file_part);
    int (*is_readonly)(const char *name);
    int (*list)(const char *pattern, EfsEntryFn fn, void *ctx); // 0: nothing to list
    int (*load)();                                  // 1 when the adapter is available
    void (*release)();                              // at exit: libraries, temporary files
    const char *(*version_text)();                  // for efs_info_text
    int (*break_check)();                           // a pending break (reported once)
};

// The archive adapters (efs_archive.cpp), one per kind.
extern const EfsAdapter efs_lha_adapter, efs_tar_adapter, efs_gz_adapter, efs_zip_adapter,
    efs_cab_adapter;

// ---- archive back end (efs/posix: libarchive, zlib and the LZH writer;
// efs/win32: the archiver libraries) ----
enum ArcKind { ARC_LHA, ARC_TAR, ARC_GZ, ARC_ZIP, ARC_CAB, ARC_KINDS };
struct ArcMember {
    const char *name;   // path inside the archive, '/' between folders
    int64_t size;       // uncompressed
    int writable;       // the member may be replaced
};
// Makes the kind available; 1 with its version text (e.g. "3.6") in
// version (size bytes).
int arc_load(int kind, char *version, int size);
void arc_release(int kind);
// The library accepts archive as an archive of its kind (mode as the
// library's check: 1 normal, 9 the writable test of lha).
int arc_check(int kind, const char *archive, int mode);
// Calls fn for every member in archive order; 0 when the archive cannot be
// read. fn answers nonzero to stop.
int arc_list(int kind, const char *archive, int (*fn)(void *ctx, const ArcMember *m), void *ctx);
// Writes the member's contents into the open descriptor fd of the temporary
// file temp; size is the member's size from the listing. 1 on success.
int arc_extract(int kind, const char *archive, const char *member, int64_t size, int fd,
                const char *temp);
// Replaces (or adds) the member with the contents of the file temp: the
// archive is replaced whole by a completed new one, else left unchanged.
// 1 on success.
int arc_write_back(int kind, const char *archive, const char *member, const char *temp);
// Removes the member from the archive (the same rule). 1 on success.
int arc_remove(int kind, const char *archive, const char *member);
// Deletes the back end's own temporary files without taking memory.
void arc_remove_temporaries();
// Raised by a failed extraction, reported once by efs_break_check.
extern int32_t arc_break_flag;

#if !defined(KOB_WINDOWS)
// The first of the count library names that opens (loaded at first use, not
// linked), or null.
void *efs_open_library(const char *const *names, int count);
#endif
