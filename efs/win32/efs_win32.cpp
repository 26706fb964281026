// Windows side of the extended file system: plain names go to the C run-time
// file functions in binary mode (names in the system code page); renames
// replace an existing target; a read-only file is made writable before it
// is removed, as the system refuses to delete it otherwise.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "efs/efs.h"
#include "efs/efs_int.h"

static int system_flags(int flags)
{
    int f = _O_BINARY | _O_NOINHERIT;
    switch (flags & EFS_O_ACCESS) {
    case EFS_O_WRONLY: f |= _O_WRONLY; break;
    case EFS_O_RDWR: f |= _O_RDWR; break;
    default: f |= _O_RDONLY; break;
    }
    if (flags & EFS_O_CREAT) f |= _O_CREAT;
    if (flags & EFS_O_TRUNC) f |= _O_TRUNC;
    if (flags & EFS_O_APPEND) f |= _O_APPEND;
    if (flags & EFS_O_EXCL) f |= _O_EXCL;
    return f;
}

int sys_open(const char *name, int flags, int mode)
{
    // Only the owner-write bit means anything to the system here.
    int pmode = _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0);
    return _open(name, system_flags(flags), pmode);
}

int sys_close(int fd)
{
    return _close(fd) == 0 ? 0 : -1;
}

long sys_read(int fd, void *buf, long n)
{
    return (long)_read(fd, buf, (unsigned)n);
}

long sys_write(int fd, const void *buf, long n)
{
    long done = 0;
    while (done < n) {
        int r = _write(fd, (const char *)buf + done, (unsigned)(n - done));
        if (r <= 0)
            return -1;
        done += r;
    }
    return done;
}

int sys_sync(int fd)
{
    return _commit(fd) == 0 ? 0 : -1;
}

int sys_remove(const char *name)
{
    DWORD attr = GetFileAttributesA(name);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(name, attr & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    return DeleteFileA(name) ? 0 : -1;
}

int sys_rename(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? 0 : -1;
}

int sys_stat(const char *name, EfsStat *out)
{
    struct _stat64 st;
    if (_stat64(name, &st) != 0)
        return -1;
    uint32_t type = (st.st_mode & _S_IFDIR) ? EFS_S_IFDIR : (st.st_mode & _S_IFREG) ? EFS_S_IFREG : 0;
    uint32_t perm = 0444 | ((st.st_mode & _S_IWRITE) ? 0222 : 0);
    out->mode = type | perm;
    out->size = (int64_t)st.st_size;
    out->mtime = (int64_t)st.st_mtime;
    out->nlink = st.st_nlink ? (uint32_t)st.st_nlink : 1;
    return 0;
}

int sys_chmod(const char *name, int mode)
{
    return _chmod(name, _S_IREAD | ((mode & 0200) ? _S_IWRITE : 0)) == 0 ? 0 : -1;
}

std::FILE *sys_stream(int fd, const char *mode)
{
    // A duplicate of a descriptor opened without inheritance is inheritable:
    // the copy is made from a handle duplicated without it.
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    HANDLE copy = nullptr;
    if (h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    int access = mode[0] == 'r' ? _O_RDONLY : mode[0] == 'a' ? _O_WRONLY | _O_APPEND : _O_WRONLY;
    int copy_fd = _open_osfhandle((intptr_t)copy, access | _O_BINARY);
    if (copy_fd < 0) {
        CloseHandle(copy);
        return nullptr;
    }
    std::FILE *f = _fdopen(copy_fd, mode);
    if (!f)
        _close(copy_fd);
    return f;
}

int sys_is_readonly(const char *name)
{
    DWORD attr = GetFileAttributesA(name);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY) &&
           (attr & FILE_ATTRIBUTE_READONLY);
}

int sys_must_overwrite(const char *, const char *)
{
    return 0; // a renamed file keeps nothing a new one would lose here
}

int sys_dir_list(const char *dir, void (*fn)(void *ctx, const char *name, int64_t size, int is_dir, int readonly),
                 void *ctx)
{
    char pattern[MAX_PATH + 4];
    if (std::snprintf(pattern, sizeof pattern, "%s*", dir) >= (int)sizeof pattern)
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (!std::strcmp(fd.cFileName, ".") || !std::strcmp(fd.cFileName, ".."))
            continue;
        int64_t size = ((int64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
        fn(ctx, fd.cFileName, size, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
           (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return 1;
}
