// POSIX file access for the block file: positioned I/O, exclusive creation
// (O_EXCL | O_NOFOLLOW, 0600, close-on-exec) and fsync.
#include "platform/fileio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// Wraps descriptor I/O so that short transfers and EINTR are handled here rather than by callers.
// Reads and writes carry their own offset and leave the descriptor's file position alone. A
// single-buffer write is a gathering write of one part, so both draw on the same write budget. The
// two budgets are process-wide counters that make writes or syncs fail on purpose; a negative
// value means no limit.
int32_t fileio_fail_writes_after = -1;
int32_t fileio_fail_syncs_after = -1;

// Consumes one unit of a test budget; true when the operation must fail.
static bool budget_exhausted(int32_t *budget)
{
    if (*budget < 0)
        return false;
    // Zero is never decremented, so failure is lasting: a budget of 2 lets two calls pass, then
    // fails each later one until it is set again.
    if (*budget == 0)
        return true;
    --*budget;
    return false;
}

int fileio_create(const char *name)
{
    int fd;
    do
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int fileio_open_read(const char *name)
{
    int fd;
    do
        fd = open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A count below n means the end of the file was reached; an error gives -1 even when earlier
// rounds had read some bytes.
long fileio_read_at(int fd, void *buf, size_t n, int64_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, (char *)buf + done, n - done, (off_t)(offset + (int64_t)done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += (size_t)r;
    }
    return (long)done;
}

// An error after some progress returns the shorter count, so callers must compare the result with
// the total size. One call costs one budget unit, however many parts it has.
long fileio_write_parts_at(int fd, const FileioPart *parts, int count, int64_t offset)
{
    if (budget_exhausted(&fileio_fail_writes_after)) {
        errno = ENOSPC;
        return -1;
    }
    enum { MAX_PARTS = 64 };
    struct iovec v[MAX_PARTS];
    size_t done = 0;
    int at = 0;       // first part not written completely
    size_t skip = 0;  // bytes of parts[at] already written
    for (;;) {
        // Empty parts are stepped over here too, so the vector starts with unwritten bytes and a
        // result of 0 can count as failure.
        while (at < count && parts[at].size == skip) { // done with this part
            at++;
            skip = 0;
        }
        if (at == count)
            break;
        int n = 0;
        // Parts beyond MAX_PARTS wait for a later round.
        for (int i = at; i < count && n < MAX_PARTS; i++, n++) {
            size_t off = i == at ? skip : 0;
            v[n].iov_base = (char *)parts[i].data + off;
            v[n].iov_len = parts[i].size - off;
        }
        ssize_t r = pwritev(fd, v, n, (off_t)(offset + (int64_t)done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return done ? (long)done : -1;
        done += (size_t)r;
        // With parts of 10 and 20 bytes and r = 15, the first uses up 10 and the remaining 5
        // become skip in the second.
        for (size_t left = (size_t)r; left > 0;) { // past the parts written
            size_t rest = parts[at].size - skip;
            if (left < rest) {
                skip += left;
                break;
            }
            left -= rest;
            at++;
            skip = 0;
        }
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
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

int fileio_sync(int fd)
{
    if (budget_exhausted(&fileio_fail_syncs_after))
        return 0;
    int r;
    do
        r = fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

int fileio_close(int fd)
{
    return close(fd) == 0;   // no retry on EINTR: the descriptor is gone either way
}

int fileio_remove(const char *name)
{
    return unlink(name) == 0;
}
