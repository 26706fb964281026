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
//      write, flush and close the file layer makes; the write-back hook acts
//      where an archive adapter writes a member back.
//   4. A listing is fetched whole when it is opened, so no archive or folder
//      stays open between efs_find_first and efs_find_close.
//   5. A stream of efs_fopen works on a duplicate of a descriptor of
//      efs_open; efs_fclose closes the stream, then that descriptor through
//      efs_close, so an adapter sees every close and writes its member back.
#include "efs/efs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "efs/efs_int.h"
#include "efs/ftp.h"
#include "platform/memory.h"
#include "platform/pathname.h"

int32_t efs_enabled = 0;
int32_t efs_last_unreachable = 0;
int32_t efs_fail_writes_after = -1;
int32_t efs_fail_syncs_after = -1;
int32_t efs_fail_closes_after = -1;
int32_t efs_fail_opens_after = -1;
int32_t efs_fail_write_backs_after = -1;

// Every adapter in the order names are tried. A row is used only when its
// load answers yes (invariant 1); FTP takes its place after lha.
// FTP files: the adapter's own functions, with its folder listing filtered
// by the name pattern as the archive listings are.
static int ftp_list_members(const char *pattern, EfsEntryFn fn, void *ctx);
static const EfsAdapter ftp_adapter = {
    "ftp", 0, ftp_claims, ftp_owns_fd, ftp_open, ftp_close, ftp_remove, ftp_rename,
    ftp_stat, ftp_chmod, ftp_full_path, ftp_is_readonly, ftp_list_members, ftp_load,
    ftp_release, ftp_version_text, ftp_break_check};

static const EfsAdapter *const adapter_order[] = {
    &efs_lha_adapter,
    &ftp_adapter,
    &efs_tar_adapter,
    &efs_gz_adapter,
    &efs_zip_adapter,
    &efs_cab_adapter,
};

// The adapters that loaded, in the order they are tried.
enum { ADAPTER_MAX = 8, FIND_SLOTS = 16, INFO_MAX = 1024 };
static const EfsAdapter *adapters[ADAPTER_MAX];
static int adapter_count;
static char info_text[INFO_MAX];
int32_t directory_listing = 1;
void *efs_main_window;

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
bool efs_budget_exhausted(int32_t *budget)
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

// The path layer's hook: names the adapters serve are already whole.
static int whole_name(const char *name, char *out, int size)
{
    if (!efs_is_path(name, ':'))
        return -1;
    return efs_fullpath(out, name, size) != nullptr;
}

// The path layer's other hook: whether a name the adapters serve exists.
static int served_exists(const char *name)
{
    if (!efs_is_path(name, ':'))
        return -1;
    EfsStat st;
    return efs_stat(name, &st) == 0;
}

void efs_init()
{
    if (efs_enabled)
        return;
    path_whole_name_hook = whole_name;
    path_exists_hook = served_exists;
    adapter_count = 0;
    info_text[0] = '\0';
    for (const EfsAdapter *a : adapter_order) {
        if (adapter_count == ADAPTER_MAX || (a->load && !a->load()))
            continue;
        adapters[adapter_count++] = a;
        const char *v = a->version_text ? a->version_text() : nullptr;
        if (v && *v) {   // twelve spaces and the text, CR LF after all but cab's
            size_t used = std::strlen(info_text);
            std::snprintf(info_text + used, sizeof info_text - used, "            %s%s", v,
                          a == &efs_cab_adapter ? "" : "\r\n");
        }
    }
    directory_listing = 1;
    efs_enabled = 1;
}

static void find_close_all();

void efs_release()
{
    if (!efs_enabled)
        return;
    find_close_all();
    for (int i = adapter_count - 1; i >= 0; i--)
        if (adapters[i]->release)
            adapters[i]->release();
    adapter_count = 0;
    info_text[0] = 0;
    efs_enabled = 0;
}

int efs_break_check()
{
    int hit = 0;
    for (int i = 0; i < adapter_count; i++)
        if (adapters[i]->break_check && adapters[i]->break_check())
            hit = 1;
    return hit;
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
    if (efs_budget_exhausted(&efs_fail_opens_after))
        return -1;
    return sys_open(name, flags, mode);
}

// The streams efs_fopen gave out, each with the descriptor it was duplicated
// from (that one is closed through efs_close, so adapters see the close).
struct EfsStream {
    std::FILE *file;
    int fd;
    EfsStream *next;
};
static EfsStream *open_streams;

std::FILE *efs_fopen(const char *name, const char *mode)
{
    if (!name || !mode)
        return nullptr;
    int flags;
    const char *stdio_mode;
    switch (mode[0]) {
    case 'r': flags = EFS_O_RDONLY; stdio_mode = "rb"; break;
    case 'w': flags = EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC; stdio_mode = "wb"; break;
    case 'a': flags = EFS_O_WRONLY | EFS_O_CREAT | EFS_O_APPEND; stdio_mode = "ab"; break;
    default: return nullptr;
    }
    if (mode[1] && std::strcmp(mode + 1, "b") != 0)
        return nullptr;
    EfsStream *s = (EfsStream *)std::malloc(sizeof *s);
    if (!s)
        return nullptr;
    int fd = efs_open(name, flags, 0666);
    std::FILE *f = fd >= 0 ? sys_stream(fd, stdio_mode) : nullptr;
    if (!f) {
        if (fd >= 0)
            efs_close(fd);
        std::free(s);
        return nullptr;
    }
    *s = EfsStream{f, fd, open_streams};
    open_streams = s;
    return f;
}

int efs_fclose(std::FILE *f)
{
    if (!f)
        return EOF;
    for (EfsStream **link = &open_streams; *link; link = &(*link)->next) {
        EfsStream *s = *link;
        if (s->file != f)
            continue;
        *link = s->next;
        int ok = std::fclose(f) == 0;
        ok = efs_close(s->fd) == 0 && ok;
        std::free(s);
        return ok ? 0 : EOF;
    }
    return std::fclose(f);
}

int efs_close(int fd)
{
    if (fd < 0)
        return -1;
    if (const EfsAdapter *a = adapter_of_fd(fd))
        return a->close(fd);
    if (efs_budget_exhausted(&efs_fail_closes_after)) {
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
    if (efs_budget_exhausted(&efs_fail_writes_after))
        return -1;
    return sys_write(fd, buf, n);
}

int efs_sync(int fd)
{
    if (efs_budget_exhausted(&efs_fail_syncs_after))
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

int efs_stat_plain(const char *name, EfsStat *out)
{
    std::memset(out, 0, sizeof *out);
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
    int len = path_absolute_plain(name, out, size) ? (int)std::strlen(out) : 0;
    if (len > 0 && file_part) {
        char *tail = out;
        for (char *p = out; *p; p++)
            if (path_is_separator((unsigned char)*p))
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
    if (path_is_separator((unsigned char)name[len - 1]))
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

int efs_is_whole_file_member(const char *name)
{
    const EfsAdapter *a = adapter_for(name, ':');
    return a && !std::strcmp(a->kind, "gz");
}

int efs_must_overwrite(const char *name, const char *other_dir)
{
    if (adapter_for(name, ':'))
        return 0; // members are always written back whole
    return sys_must_overwrite(name, other_dir);
}

/* ---- listings ---- */

// A listing handed out by efs_find_first: every entry fetched at once, the
// handle is the slot's address (invariant 4).
struct EfsFindSlot {
    intptr_t handle;        // -1 = free
    EfsFindData *entries;
    int count, cap, next;
};
static EfsFindSlot find_slots[FIND_SLOTS] = {
    {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0},
    {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0},
    {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0},
    {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}, {-1, nullptr, 0, 0, 0}};

static int slot_add(void *ctx, const EfsFindData *e)
{
    EfsFindSlot *s = (EfsFindSlot *)ctx;
    if (s->count == s->cap) {
        int cap = s->cap ? s->cap * 2 : 16;
        void *grown = realloc_memory(s->entries, sizeof(EfsFindData) * (size_t)cap, 1);
        if (!grown)
            return 1; // what fits is listed
        s->entries = (EfsFindData *)grown;
        s->cap = cap;
    }
    s->entries[s->count++] = *e;
    return 0;
}

// '*' any run, '?' one byte; "*.*" and "*" match everything.
static int plain_match(const char *name, const char *pat)
{
    if (!std::strcmp(pat, "*.*"))
        return 1;
    for (; *pat; pat++, name++) {
        if (*pat == '*') {
            for (const char *n = name;; n++) {
                if (plain_match(n, pat + 1))
                    return 1;
                if (!*n)
                    return 0;
            }
        }
        if (!*name || (*pat != '?' && *pat != *name))
            return 0;
    }
    return !*name;
}

struct PlainFind {
    EfsFindSlot *slot;
    const char *pattern;
};

static void plain_entry(void *ctx, const char *name, int64_t size, int is_dir, int readonly)
{
    PlainFind *pf = (PlainFind *)ctx;
    if (!plain_match(name, pf->pattern) || std::strlen(name) >= EFS_NAME_MAX)
        return;
    EfsFindData e = {};
    std::strcpy(e.name, name);
    e.size = size;
    e.attrib = is_dir ? EFS_ATTR_DIRECTORY : readonly ? EFS_ATTR_READONLY : EFS_ATTR_NORMAL;
    slot_add(pf->slot, &e);
}

static void plain_list(const char *pattern, EfsFindSlot *slot)
{
    const char *tail = pattern;
    for (const char *p = pattern; *p; p++)
        if (path_is_separator((unsigned char)*p) && *p != ':')
            tail = p + 1;
    size_t dl = (size_t)(tail - pattern);
    char *dir = (char *)alloc_memory(dl + 1, 1);
    if (!dir)
        return;
    std::memcpy(dir, pattern, dl);
    dir[dl] = '\0';
    PlainFind pf = {slot, *tail ? tail : "*"};
    sys_dir_list(dir, plain_entry, &pf);
    std::free(dir);
}

static void slot_free(EfsFindSlot *s)
{
    std::free(s->entries);
    *s = EfsFindSlot{-1, nullptr, 0, 0, 0};
}

// An FTP listing "ftp://host/dir/pattern": the folder's entries whose names
// match the pattern's last part.
struct FtpListing {
    EfsEntryFn fn;
    void *ctx;
    const char *pattern;
    int stopped;
};

static void ftp_entry(void *ctx, const char *name, int is_dir)
{
    FtpListing *l = (FtpListing *)ctx;
    if (l->stopped || !plain_match(name, l->pattern) || std::strlen(name) >= EFS_NAME_MAX)
        return;
    EfsFindData e = {};
    std::strcpy(e.name, name);
    e.attrib = is_dir ? EFS_ATTR_DIRECTORY : EFS_ATTR_NORMAL;
    l->stopped = l->fn(l->ctx, &e) != 0;
}

static int ftp_list_members(const char *pattern, EfsEntryFn fn, void *ctx)
{
    const char *slash = std::strrchr(pattern, '/');
    if (!slash)
        return 0;
    size_t n = (size_t)(slash + 1 - pattern);
    char *dir = (char *)alloc_memory(n + 1, 1);
    if (!dir)
        return 0;
    std::memcpy(dir, pattern, n);
    dir[n] = '\0';
    FtpListing l = {fn, ctx, slash[1] ? slash + 1 : "*", 0};
    int r = ftp_list_directory(dir, ftp_entry, &l);
    std::free(dir);
    return r > 0;
}

intptr_t efs_find_first(const char *pattern, EfsFindData *out)
{
    if (!pattern || !*pattern)
        return -1;
    EfsFindSlot *slot = nullptr;
    for (EfsFindSlot &s : find_slots)
        if (s.handle == -1) {
            slot = &s;
            break;
        }
    if (!slot)
        return -1;
    slot->handle = (intptr_t)slot;
    if (const EfsAdapter *a = adapter_for(pattern, ':')) {
        if (a->list)
            a->list(pattern, slot_add, slot);
    } else {
        plain_list(pattern, slot);
    }
    if (slot->count == 0) {
        slot_free(slot);
        return -1;
    }
    *out = slot->entries[0];
    slot->next = 1;
    return slot->handle;
}

static EfsFindSlot *slot_of(intptr_t handle)
{
    for (EfsFindSlot &s : find_slots)
        if (s.handle != -1 && s.handle == handle)
            return &s;
    return nullptr;
}

int efs_find_next(intptr_t handle, EfsFindData *out)
{
    EfsFindSlot *s = slot_of(handle);
    if (!s || s->next >= s->count)
        return 0;
    *out = s->entries[s->next++];
    return 1;
}

void efs_find_close(intptr_t handle)
{
    if (EfsFindSlot *s = slot_of(handle))
        slot_free(s);
}

static void find_close_all()
{
    for (EfsFindSlot &s : find_slots)
        if (s.handle != -1)
            slot_free(&s);
}
