// POSIX side of the extended file system: plain names are passed to the
// system calls. Descriptors are close-on-exec so that started programs do
// not inherit the files being read or written. Interrupted calls are retried.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs.h"
#include "efs/efs_int.h"

// Maps the editor's own flags, stat record and 0 or -1 results onto POSIX calls, keeping no state
// between them. A descriptor from sys_open, whose flags pass through system_flags, goes on to
// sys_read, sys_write, sys_sync and sys_close; sys_stream works on a duplicate of one. The
// remaining functions work on names, apart from efs_open_library, which loads shared libraries.
static int system_flags(int flags)
{
    int f = O_CLOEXEC;
    // The access mode is compared as one masked value, not bit by bit; an unmatched value opens
    // read-only.
    switch (flags & EFS_O_ACCESS) {
    case EFS_O_WRONLY: f |= O_WRONLY; break;
    case EFS_O_RDWR: f |= O_RDWR; break;
    default: f |= O_RDONLY; break;
    }
    if (flags & EFS_O_CREAT) f |= O_CREAT;
    if (flags & EFS_O_TRUNC) f |= O_TRUNC;
    if (flags & EFS_O_APPEND) f |= O_APPEND;
    if (flags & EFS_O_EXCL) f |= O_EXCL;
    return f;
}

int sys_open(const char *name, int flags, int mode)
{
    int fd;
    do
        fd = open(name, system_flags(flags), (mode_t)mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int sys_close(int fd)
{
    // After EINTR the descriptor is already released on Linux: no retry.
    return close(fd) == 0 ? 0 : -1;
}

// May return fewer than n bytes; 0 means end of file and -1 an error.
long sys_read(int fd, void *buf, long n)
{
    for (;;) {
        ssize_t r = read(fd, buf, (size_t)n);
        if (r < 0 && errno == EINTR)
            continue;
        return (long)r;
    }
}

long sys_write(int fd, const void *buf, long n)
{
    // Short writes continue at done: if 4 of 10 bytes go out, the next call writes 6 from offset
    // 4. The result is the full count or -1, even when part was already written.
    long done = 0;
    while (done < n) {
        ssize_t r = write(fd, (const char *)buf + done, (size_t)(n - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        done += (long)r;
    }
    return done;
}

int sys_sync(int fd)
{
    return fsync(fd) == 0 ? 0 : -1;
}

int sys_remove(const char *name)
{
    return unlink(name) == 0 ? 0 : -1;
}

int sys_rename(const char *from, const char *to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

int sys_stat(const char *name, EfsStat *out)
{
    struct stat st;
    if (stat(name, &st) != 0)
        return -1;
    // stat follows links, so a link reports its target. Devices, pipes and sockets get type 0.
    uint32_t type = S_ISDIR(st.st_mode) ? EFS_S_IFDIR : S_ISREG(st.st_mode) ? EFS_S_IFREG : 0;
    out->mode = type | ((uint32_t)st.st_mode & 07777);
    out->size = (int64_t)st.st_size;
    out->mtime = (int64_t)st.st_mtime;
    out->nlink = (uint32_t)st.st_nlink;
    return 0;
}

int sys_chmod(const char *name, int mode)
{
    return chmod(name, (mode_t)(mode & 07777)) == 0 ? 0 : -1;
}

std::FILE *sys_stream(int fd, const char *mode)
{
    // Closing the stream closes only the duplicate; the caller still owns fd, and both share one
    // file position.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    std::FILE *f = fdopen(copy, mode);
    if (!f)
        close(copy);
    return f;
}

int sys_is_readonly(const char *name)
{
    // A missing file does not count as read-only.
    return access(name, F_OK) == 0 && access(name, W_OK) != 0;
}

// Directory part of name ("." when it has none) into dir.
static void directory_of(const char *name, char *dir, size_t size)
{
    const char *slash = strrchr(name, '/');
    if (!slash) {
        snprintf(dir, size, ".");
        return;
    }
    // "/x" keeps its slash and gives "/", while "/etc/x" gives "/etc".
    size_t len = slash == name ? 1 : (size_t)(slash - name);
    if (len >= size)
        len = size - 1;
    memcpy(dir, name, len);
    dir[len] = '\0';
}

// Returns 1 when putting a new file in place of name would lose a link, a hard link, the owner or
// the group, or could not be done by rename.
int sys_must_overwrite(const char *name, const char *other_dir)
{
    struct stat ls, st, ds;
    if (lstat(name, &ls) != 0 || stat(name, &st) != 0)
        return 0; // nothing there to keep
    if (S_ISLNK(ls.st_mode) || st.st_nlink > 1 || st.st_uid != geteuid())
        return 1;
    char dir[PATH_MAX];
    directory_of(name, dir, sizeof dir);
    gid_t new_gid = getegid();
    // In a set-group-ID folder new files take the folder's group instead of the process's.
    if (stat(dir, &ds) == 0 && (ds.st_mode & S_ISGID))
        new_gid = ds.st_gid;
    if (st.st_gid != new_gid)
        return 1;
    // rename cannot cross file systems.
    if (other_dir && *other_dir && stat(other_dir, &ds) == 0 && ds.st_dev != st.st_dev)
        return 1;
    return 0;
}

int sys_dir_list(const char *dir, void (*fn)(void *ctx, const char *name, int64_t size, int is_dir, int readonly),
                 void *ctx)
{
    DIR *d = opendir(*dir ? dir : ".");
    if (!d)
        return 0;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        char path[PATH_MAX];
        struct stat st;
        // The parts are joined without a separator, so a non-empty dir must end in '/'. An entry
        // whose path is too long or whose stat fails, such as a dangling link, is still reported,
        // with size 0 and both flags clear.
        int ok = snprintf(path, sizeof path, "%s%s", dir, e->d_name) < (int)sizeof path &&
                 stat(path, &st) == 0;
        fn(ctx, e->d_name, ok ? (int64_t)st.st_size : 0, ok && S_ISDIR(st.st_mode),
           ok && access(path, W_OK) != 0);
    }
    closedir(d);
    return 1;
}

void *efs_open_library(const char *const *names, int count)
{
    // Names are tried in order and the first that loads wins; the caller owns the handle.
    for (int i = 0; i < count; i++)
        if (void *lib = dlopen(names[i], RTLD_NOW | RTLD_LOCAL))
            return lib;
    return nullptr;
}
