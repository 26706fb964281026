// Windows file access for the block file: positioned I/O through the C
// runtime's handles, exclusive creation (_O_EXCL, owner read/write,
// _O_NOINHERIT) and _commit (FlushFileBuffers) to reach the disk.
#include "platform/fileio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

// Gives file access by handle, with reads and writes at explicit 64-bit offsets. A transfer seeks
// first and then loops, since one runtime call may move fewer bytes than asked. fileio_write_at
// wraps its buffer as a single part, so both kinds of write share one path. The two counters make
// writes or syncs report failure without reaching the disk; a negative value switches that off.
int32_t fileio_fail_writes_after = -1;
int32_t fileio_fail_syncs_after = -1;

// Spends one unit per call: from 2, two calls pass and leave 0, and from then on the calls fail
// until the counter is set again.
static bool budget_exhausted(int32_t *budget)
{
    if (*budget < 0)
        return false;
    if (*budget == 0)
        return true;
    --*budget;
    return false;
}

int fileio_create(const char *name)
{
    return _open(name, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

int fileio_open_read(const char *name)
{
    return _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long fileio_read_at(int fd, void *buf, size_t n, int64_t offset)
{
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    size_t done = 0;
    while (done < n) {
        int r = _read(fd, (char *)buf + done, (unsigned)(n - done));
        if (r < 0)
            return -1;
        // End of file is no error: the caller gets a short count.
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (long)done;
}

// One call costs one unit of the write budget, however many parts it has. The parts land back to
// back from offset.
long fileio_write_parts_at(int fd, const FileioPart *parts, int count, int64_t offset)
{
    if (budget_exhausted(&fileio_fail_writes_after))
        return -1;
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    size_t done = 0;
    for (int i = 0; i < count; i++)
        for (size_t part = 0; part < parts[i].size;) {
            int r = _write(fd, (const char *)parts[i].data + part, (unsigned)(parts[i].size - part));
            // After partial progress the count is returned instead of -1, so callers must compare
            // it with the full size.
            if (r <= 0)
                return done ? (long)done : -1;
            part += (size_t)r;
            done += (size_t)r;
        }
    return (long)done;
}

long fileio_write_at(int fd, const void *buf, size_t n, int64_t offset)
{
    FileioPart part = {buf, n};
    return fileio_write_parts_at(fd, &part, 1, offset);
}

int64_t fileio_size(int fd)
{
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

int fileio_sync(int fd)
{
    if (budget_exhausted(&fileio_fail_syncs_after))
        return 0;
    return _commit(fd) == 0;
}

int fileio_close(int fd)
{
    return _close(fd) == 0;
}

int fileio_remove(const char *name)
{
    return _unlink(name) == 0;
}
