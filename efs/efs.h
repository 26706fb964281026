// Extended file system: file operations that also reach archive members and
// FTP files, falling back to the system for plain names.
//
// Every operation first asks the adapter table (efs.cpp) whether a name
// belongs to an archive kind or to FTP; a name no adapter claims is a plain
// name and goes straight to the operating system (efs/posix, efs/win32).
// Names are in the system encoding (file_name_to_system). Descriptors are the
// system's; read and write them with efs_read / efs_write.
//
// Shared with grep: nothing here shows a message or reads editor state.
// Functions answer 0 / -1 like the system calls they replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// efs_open flags (mapped onto the system's by the adapter; files are always
// opened without text translation).
enum {
    EFS_O_RDONLY = 0,
    EFS_O_WRONLY = 1,
    EFS_O_RDWR = 2,
    EFS_O_ACCESS = 3,      // mask of the three above
    EFS_O_CREAT = 0x100,
    EFS_O_TRUNC = 0x200,
    EFS_O_APPEND = 0x400,
    EFS_O_EXCL = 0x800
};

// Mode bits of EfsStat.mode (the permission bits are the low 12, as chmod).
enum { EFS_S_IFMT = 0xF000, EFS_S_IFDIR = 0x4000, EFS_S_IFREG = 0x8000 };

// What efs_stat tells about a file. For archive members only `mode` is filled.
struct EfsStat {
    uint32_t mode;      // EFS_S_* type and permission bits
    int64_t size;       // bytes
    int64_t mtime;      // modification time, seconds since 1970
    uint32_t nlink;     // hard links (1 where the system has no such notion)
};

// Set once efs_init has run; while clear every name is a plain name.
extern int32_t efs_enabled;
// Set by the last efs_stat or efs_open that failed because the file could
// not be reached at all (an FTP login or listing failed), as opposed to a
// file that is not there.
extern int32_t efs_last_unreachable;
// 1: archive listings look like folders (names relative to the listed
// folder, sub-folders folded into one directory entry); 0: every member with
// its whole path. efs_expand_names sets it for one expansion.
extern int32_t directory_listing;

// One entry of a listing (efs_find_first / efs_find_next).
enum { EFS_ATTR_READONLY = 1, EFS_ATTR_DIRECTORY = 16, EFS_ATTR_NORMAL = 128 };
enum { EFS_NAME_MAX = 260 };
struct EfsFindData {
    char name[EFS_NAME_MAX];   // the entry's name (no folder)
    uint32_t attrib;           // EFS_ATTR_* bits
    int64_t size;              // uncompressed size of a member
};

// The window that archiver libraries may show their dialogs over (set by
// the window front end; null in the console): with one, big members are
// extracted and written with the libraries' progress dialogs allowed.
extern void *efs_main_window;

// Prepares the extended file system (during platform start-up, or before it
// when a start-up switch names a file): clears the tables and loads the
// archive and FTP adapters that are available. Runs once; later calls do
// nothing.
void efs_init();
// Releases the libraries, deletes the temporary files and forgets the FTP
// logins (at exit).
void efs_release();
// Deletes every temporary file of the extended file system (members open or
// kept after a failed write-back, copies kept from a listing) and nothing
// else; takes no memory, so an interrupt handler may call it before the
// process ends.
void efs_remove_temporaries();
// pending: reports (and clears) a break of an archive extraction or an FTP
// login; 1 when one happened. Used by platform_break_check.
int efs_break_check();
// The version texts of the loaded adapters ("" when none).
const char *efs_info_text();

// Listing: the first entry for pattern into out and a handle for the rest,
// or -1 when nothing is listed (or 16 listings are open). For archive
// patterns ("a.lzh:doc/*") the entries are archive members; for plain
// patterns the entries of the folder whose last component matches ('*' and
// '?'; "*.*" is everything). efs_find_next: 1 with the next entry, 0 at the
// end. Every handle given out must be closed with efs_find_close.
intptr_t efs_find_first(const char *pattern, EfsFindData *out);
int efs_find_next(intptr_t handle, EfsFindData *out);
void efs_find_close(intptr_t handle);

// An adapter (archive kind or FTP) claims the name; sep ':' for a member
// name, 0 when the whole name must be an archive.
int efs_is_path(const char *name, int sep);
// An archive adapter (not FTP) claims the name.
int efs_is_archive(const char *name, int sep);

// open(2): a descriptor, or -1. mode is used when the file is created.
int efs_open(const char *name, int flags, int mode);
// Streams, for the text files read or written a line or a character at a
// time (scripts, start-up files, tags and error files, the help file): a
// stdio stream on a descriptor of efs_open, so that archive members and FTP
// files are read and written as plain files are. mode is "r" (read), "w"
// (created or emptied) or "a" (created or appended to), a "b" after it is
// allowed: streams never translate line ends. Null when the file cannot be
// opened. A stream must be closed with efs_fclose, never with fclose. The
// test hooks below do not act on a stream's buffered writes.
std::FILE *efs_fopen(const char *name, const char *mode);
// Closes a stream of efs_fopen and its descriptor (a member written through
// it goes back into its archive, an FTP file to its server): 0, or EOF when
// a write, the close or the write-back failed. A stream efs_fopen did not
// give out is closed with fclose.
int efs_fclose(std::FILE *f);

// close(2): 0, or -1 when the close failed (data may not have been written).
int efs_close(int fd);
// read(2) / write(2) on a descriptor of efs_open: the bytes done, -1 on error.
// efs_write writes all n bytes unless an error stops it.
long efs_read(int fd, void *buf, long n);
long efs_write(int fd, const void *buf, long n);
// Flushes the file's data to the disk: 0, or -1.
int efs_sync(int fd);
// remove(2); a read-only plain file is made writable first. 0 / -1.
int efs_remove(const char *name);
// rename(2), replacing an existing target. 0 / -1.
int efs_rename(const char *from, const char *to);
// stat(2) of the file the name leads to (links followed). 0 / -1.
int efs_stat(const char *name, EfsStat *out);
// stat(2) of name as a plain file even where it looks like an archive member
// (files this program names itself, such as swap files, are always plain).
int efs_stat_plain(const char *name, EfsStat *out);
// chmod(2) with the permission bits of mode. 0 / -1.
int efs_chmod(const char *name, int mode);
// Full path of name into out (size bytes): out, or null when it does not fit.
char *efs_fullpath(char *out, const char *name, int size);
// Full path into out (size bytes); *file_part (may be null) points at its
// last component. The length, or 0 on failure.
int efs_full_path_name(const char *name, int size, char *out, char **file_part);
// A directory: the name ends in a path separator or efs_stat says so.
int efs_is_directory(const char *name);
// The file exists and cannot be written by this process.
int efs_is_readonly(const char *name);
// True when replacing the file by a new one (rename it away, create anew)
// would lose something the user keeps: the name is a symbolic link, the file
// has more than one hard link, a new file in its directory would not get its
// owner or group, or other_dir (may be null) is on another file system. Such
// a file is backed up by a copy and overwritten in place.
int efs_must_overwrite(const char *name, const char *other_dir);

// True when name is a member of a compressed single file (".gz" and the
// like), where every member name stands for the one file: a backup "inside"
// it would be the file itself.
int efs_is_whole_file_member(const char *name);

// Test hooks: when >= 0, the number of further efs_write (efs_sync,
// efs_close, efs_open of a plain name) calls that succeed before one fails; the hook is then off (-1)
// again. A failing write writes nothing; a failing close still releases the
// descriptor.
extern int32_t efs_fail_writes_after;
extern int32_t efs_fail_syncs_after;
extern int32_t efs_fail_closes_after;
extern int32_t efs_fail_opens_after;
// The same for the write-back of archive members (the archive is then left
// as it was, as after any failed write-back).
extern int32_t efs_fail_write_backs_after;
