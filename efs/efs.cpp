// Extended file system: dispatch between the adapters and the system.
//
// An adapter is one row of the adapter table: an archive kind (or FTP) with
// the test that claims a name and its own versions of the file operations.
// Rows are tried in table order; the first that claims a name handles it.
// A name no row claims, and every name while efs_enabled is clear, is a
// plain name and goes to the system functions of efs_int.h.
//
// Invariants:
//   1. An adapter is in the table only while its library is available, so a
//      kind whose library is missing simply leaves its names plain.
//   2. A descriptor belongs to the adapter whose owns_fd answers yes, else
//      to the system; efs_read and efs_write always use the system, because
//      an adapter's descriptor is a temporary file opened in the member's
//      place.
//   3. The test hooks act only on the system calls, so they reach every
//      write, flush and close the file layer makes.
#include "efs/efs.h"

#include <cstdio>
#include <cstring>

#include "efs/efs_int.h"
#include "efs/ftp.h"

int32_t efs_enabled = 0;
int32_t efs_last_unreachable = 0;
int32_t efs_fail_writes_after = -1;
int32_t efs_fail_syncs_after = -1;
int32_t efs_fail_closes_after = -1;
int32_t efs_fail_opens_after = -1;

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
};

// The adapters that loaded, in the order they are tried. Archive and FTP
// adapters are added here by efs_init when their libraries are available.
enum { ADAPTER_MAX = 8 };
static const EfsAdapter *adapters[ADAPTER_MAX];
static int adapter_count;
static char info_text[512] = "";

static const EfsAdapter ftp_adapter = {
    "ftp", 0, ftp_claims, ftp_owns_fd, ftp_open, ftp_close, ftp_remove, ftp_rename,
    ftp_stat, ftp_chmod, ftp_full_path, ftp_is_readonly};

// Appends one loaded adapter's version line to the About text.
static void info_add(const char *version)
{
    size_t len = std::strlen(info_text);
    std::snprintf(info_text + len, sizeof info_text - len, "            %s\r\n", version);
}

static const EfsAdapter *adapter_for(const char *name, int sep)
{
    if (!efs_enabled || !name)
        return nullptr;
    for (int i = 0; i < adapter_count; i++)
        if (adapters[i]->claims(name, sep))
            return adapters[i];
    return nullptr;
}

static const EfsAdapter *adapter_of_fd(int fd)
{
    if (!efs_enabled)
        return nullptr;
    for (int i = 0; i < adapter_count; i++)
        if (adapters[i]->owns_fd(fd))
            return adapters[i];
    return nullptr;
}

// Consumes one unit of a test budget; true when the operation must fail
// (once: the hook is off again afterwards).
static bool budget_exhausted(int32_t *budget)
{
    if (*budget < 0)
        return false;
    if (*budget == 0) {
        *budget = -1;
        return true;
    }
    --*budget;
    return false;
}

void efs_init()
{
    if (efs_enabled)
        return;
    adapter_count = 0;
    info_text[0] = 0;
    if (ftp_load()) {
        adapters[adapter_count++] = &ftp_adapter;
        info_add(ftp_version_text());
    }
    efs_enabled = 1;
}

void efs_release()
{
    ftp_release();
    adapter_count = 0;
    info_text[0] = 0;
    efs_enabled = 0;
}

int efs_break_check()
{
    return ftp_break_check();
}

const char *efs_info_text()
{
    return info_text;
}

int efs_is_path(const char *name, int sep)
{
    return adapter_for(name, sep) != nullptr;
}

int efs_is_archive(const char *name, int sep)
{
    const EfsAdapter *a = adapter_for(name, sep);
    return a && a->is_archive;
}

int efs_open(const char *name, int flags, int mode)
{
    efs_last_unreachable = 0;
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->open(name, flags, mode);
    if (budget_exhausted(&efs_fail_opens_after))
        return -1;
    return sys_open(name, flags, mode);
}

int efs_close(int fd)
{
    if (fd < 0)
        return -1;
    if (const EfsAdapter *a = adapter_of_fd(fd))
        return a->close(fd);
    if (budget_exhausted(&efs_fail_closes_after)) {
        sys_close(fd);
        return -1;
    }
    return sys_close(fd);
}

long efs_read(int fd, void *buf, long n)
{
    return sys_read(fd, buf, n);
}

long efs_write(int fd, const void *buf, long n)
{
    if (budget_exhausted(&efs_fail_writes_after))
        return -1;
    return sys_write(fd, buf, n);
}

int efs_sync(int fd)
{
    if (budget_exhausted(&efs_fail_syncs_after))
        return -1;
    return sys_sync(fd);
}

int efs_remove(const char *name)
{
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->remove(name);
    return sys_remove(name);
}

int efs_rename(const char *from, const char *to)
{
    const EfsAdapter *a = adapter_for(from, ':');
    if (!a)
        a = adapter_for(to, ':');
    if (a)
        return a->rename(from, to);
    return sys_rename(from, to);
}

int efs_stat(const char *name, EfsStat *out)
{
    std::memset(out, 0, sizeof *out);
    efs_last_unreachable = 0;
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->stat(name, out);
    return sys_stat(name, out);
}

int efs_chmod(const char *name, int mode)
{
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->chmod(name, mode);
    return sys_chmod(name, mode);
}

int efs_full_path_name(const char *name, int size, char *out, char **file_part)
{
    if (!name || size <= 0)
        return 0;
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->full_path(name, out, size, file_part);
    int len = sys_full_path(name, out, size);
    if (len > 0 && file_part) {
        char *tail = out;
        for (char *p = out; *p; p++)
            if (sys_is_separator((unsigned char)*p))
                tail = p + 1;
        *file_part = tail;
    }
    return len;
}

char *efs_fullpath(char *out, const char *name, int size)
{
    return efs_full_path_name(name, size, out, nullptr) > 0 ? out : nullptr;
}

int efs_is_directory(const char *name)
{
    size_t len = name ? std::strlen(name) : 0;
    if (len == 0)
        return 0;
    if (sys_is_separator((unsigned char)name[len - 1]))
        return 1;
    EfsStat st;
    return efs_stat(name, &st) == 0 && (st.mode & EFS_S_IFMT) == EFS_S_IFDIR;
}

int efs_is_readonly(const char *name)
{
    if (const EfsAdapter *a = adapter_for(name, ':'))
        return a->is_readonly(name);
    return sys_is_readonly(name);
}

int efs_must_overwrite(const char *name, const char *other_dir)
{
    if (adapter_for(name, ':'))
        return 0; // members are always written back whole
    return sys_must_overwrite(name, other_dir);
}

int efs_list_directory(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir), void *ctx)
{
    char probe[1100];
    if (!efs_enabled || !dir || std::snprintf(probe, sizeof probe, "%s*", dir) >= (int)sizeof probe ||
        !ftp_claims(probe, ':'))
        return -1;
    return ftp_list_directory(dir, fn, ctx);
}
