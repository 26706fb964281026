// Archive members as files: the adapters of the archive kinds (lha, tar,
// gz, zip, cab) on top of the back end of efs_int.h.
//
// A member name is the archive's file name, ':' and the member's path in the
// archive ("src/tools.lzh:doc/readme.txt"). Opening a member extracts it into
// a temporary file that is opened in its place; closing a member that was
// opened for writing hands the temporary file back to the back end, which
// replaces the archive by a complete new one.
// Invariants:
//   1. The archive is never changed by anything but a completed write-back or
//      member removal; a failure leaves it as it was.
//   2. Temporary files are created exclusively and owner-only; every one of
//      them is deleted at the latest by the release at exit.
//   3. An open-table entry owns its descriptor until the close; an entry
//      whose write-back failed keeps only its temporary file (fd -2), so a
//      descriptor number the system hands out again is never taken for it.
//   4. A member name that could climb out of a folder ("..", absolute,
//      drive letter, backslash) is never written into an archive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "efs/efs.h"
#include "efs/efs_int.h"
#include "platform/memory.h"
#include "platform/tempfile.h"
#include "platform/pathname.h"

int32_t arc_break_flag;

namespace {

enum { OPEN_SLOTS = 16, PATH_SIZE = 260, BIG_NAME = 4096 };
enum { WRITE_NEVER, WRITE_LHA, WRITE_GZ };

struct KindInfo {
    const char *kind;
    const char *exts[7];
    int min_len;      // the name must be longer than this
    int write_rule;   // WRITE_*
};

const KindInfo kinds[ARC_KINDS] = {
    {"lha", {".lzh", ".exe"}, 5, WRITE_LHA},
    {"tar", {".tar", ".taZ", ".tgz", ".tar.gz", ".tar.Z", ".tar.bz2"}, 5, WRITE_NEVER},
    {"gz", {".gz", ".Z", ".bz2"}, 3, WRITE_GZ},
    {"zip", {".zip", ".exe"}, 4, WRITE_NEVER},
    {"cab", {".cab", ".exe"}, 5, WRITE_NEVER},
};

int loaded[ARC_KINDS];
char version_texts[ARC_KINDS][160];

struct OpenEntry {
    int fd;           // -1 free, -2 kept only for its temporary file
    int flags;
    int kind;
    std::string archive, member, temp;
};
OpenEntry open_table[OPEN_SLOTS] = {
    {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}},
    {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}},
    {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}},
    {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}, {-1, 0, 0, {}, {}, {}}};

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int equal_ci(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower((unsigned char)a[i]) != lower((unsigned char)b[i]))
            return 0;
    return 1;
}

int same_ci(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && equal_ci(a.c_str(), b.c_str(), a.size());
}

int file_exists(const char *name)
{
    EfsStat st;
    return sys_stat(name, &st) == 0;
}

// The adapter's recognition (split): archive and member of name for kind.
int split(int kind, const char *name, int sep, std::string *archive, std::string *member)
{
    if (!loaded[kind] || !name)
        return 0;
    size_t len = std::strlen(name);
    if ((int)len <= kinds[kind].min_len)
        return 0;
    for (const char *ext : kinds[kind].exts) {
        if (!ext)
            break;
        size_t el = std::strlen(ext);
        for (size_t pos = 1; pos + el <= len; pos++) {
            if (!equal_ci(name + pos, ext, el) || name[pos + el] != (char)sep)
                continue;
            std::string arc(name, pos + el);
            const char *mem = sep ? name + pos + el + 1 : "";
            if (sep && !*mem)
                return 0;
            if (sep ? file_exists(arc.c_str()) && !arc_check(kind, arc.c_str(), 1)
                    : !arc_check(kind, arc.c_str(), 1))
                return 0;
            if (archive)
                *archive = arc;
            if (member)
                *member = mem;
            return 1;
        }
    }
    return 0;
}

// The archive kind that claims name (any of them), or -1.
int kind_of(const char *name, std::string *archive, std::string *member)
{
    for (int k = 0; k < ARC_KINDS; k++)
        if (split(k, name, ':', archive, member))
            return k;
    return -1;
}

int kind_writable(int kind, const std::string &archive)
{
    switch (kinds[kind].write_rule) {
    case WRITE_LHA:
        return !file_exists(archive.c_str()) || arc_check(kind, archive.c_str(), 9);
    case WRITE_GZ:
        return archive.size() > 3 && same_ci(archive.substr(archive.size() - 3), ".gz");
    default:
        return 0;
    }
}

int member_name_safe(const std::string &m)
{
    if (m.empty() || m[0] == '/' || m.find('\\') != std::string::npos ||
        (m.size() > 1 && m[1] == ':'))
        return 0;
    size_t start = 0;
    for (;;) {
        size_t end = m.find('/', start);
        std::string part = m.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return 0;
        if (end == std::string::npos)
            return 1;
        start = end + 1;
    }
}

// The gz kind lists one entry: the compressed file's name without folder and
// without its last extension.
std::string gz_member_name(const std::string &archive)
{
    size_t slash = archive.find_last_of("/\\:");
    std::string base = slash == std::string::npos ? archive : archive.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

/* ---- member lists (one archive kept; a write-back or removal drops it) ---- */

struct Member {
    std::string name;
    int64_t size;
    int writable;
};

struct ListCache {
    int kind = -1;
    std::string archive;
    int64_t mtime = 0, size = -1;
    std::vector<Member> members;
} cache;

int collect_member(void *ctx, const ArcMember *m)
{
    ((std::vector<Member> *)ctx)->push_back(Member{m->name, m->size, m->writable});
    return 0;
}

void cache_drop() { cache = ListCache{}; }

// The members of archive (null when it cannot be read).
const std::vector<Member> *members_of(int kind, const std::string &archive)
{
    EfsStat st;
    if (sys_stat(archive.c_str(), &st) != 0)
        return nullptr;
    if (cache.kind == kind && cache.archive == archive && cache.mtime == st.mtime &&
        cache.size == st.size)
        return &cache.members;
    cache_drop();
    if (kind == ARC_GZ) {
        cache.members.push_back(Member{gz_member_name(archive), st.size, !sys_is_readonly(archive.c_str())});
    } else if (!arc_check(kind, archive.c_str(), 1) ||
               !arc_list(kind, archive.c_str(), collect_member, &cache.members)) {
        cache_drop();
        return nullptr;
    }
    cache.kind = kind;
    cache.archive = archive;
    cache.mtime = st.mtime;
    cache.size = st.size;
    return &cache.members;
}

enum { LOOK_NONE, LOOK_FILE, LOOK_DIR };

// What member names in archive: a file (with its entry), a folder, nothing.
int look_up(int kind, const std::string &archive, const std::string &member, Member *found)
{
    const std::vector<Member> *list = members_of(kind, archive);
    if (!list)
        return LOOK_NONE;
    if (kind == ARC_GZ) {
        *found = (*list)[0];
        return LOOK_FILE;
    }
    std::string m = member;
    while (!m.empty() && (m.back() == '/' || m.back() == '\\'))
        m.pop_back();
    int dir = 0;
    for (const Member &e : *list) {
        if (same_ci(e.name, m)) {
            *found = e;
            return LOOK_FILE;
        }
        if (e.name.size() > m.size() && e.name[m.size()] == '/' && equal_ci(e.name.c_str(), m.c_str(), m.size()))
            dir = 1;
    }
    return dir ? LOOK_DIR : LOOK_NONE;
}

/* ---- temporary files ---- */

int make_temp(std::string *out)
{
    char name[BIG_NAME];
    out->reserve(BIG_NAME);     // taking the name below cannot throw once the file exists
    if (!temp_file_create(nullptr, "ef", name, (int)sizeof name))
        return 0;
    *out = name;
    return 1;
}

void drop_temp(const std::string &name)
{
    if (name.empty())
        return;
    sys_chmod(name.c_str(), 0600);
    sys_remove(name.c_str());
}

// Extracts the listed member (its spelling in the archive) into a new
// temporary file; 1 with its name.
int extract_to_temp(int kind, const std::string &archive, const Member &entry, std::string *temp)
{
    if (!make_temp(temp))
        return 0;
    int fd = sys_open(temp->c_str(), EFS_O_WRONLY | EFS_O_TRUNC, 0600);
    // A back end that throws must not keep fd open or the file behind.
    int ok = fd >= 0 && memory_guard(0, [&] {
                 return arc_extract(kind, archive.c_str(), entry.name.c_str(), entry.size, fd, temp->c_str());
             });
    if (fd >= 0 && sys_close(fd) != 0)
        ok = 0;
    if (!ok) {
        drop_temp(*temp);
        temp->clear();
    }
    return ok;
}

int write_back(int kind, const std::string &archive, const std::string &member, const std::string &temp)
{
    if (!kind_writable(kind, archive) || (kind != ARC_GZ && !member_name_safe(member)) ||
        efs_budget_exhausted(&efs_fail_write_backs_after))
        return 0;
    int ok = arc_write_back(kind, archive.c_str(), member.c_str(), temp.c_str());
    cache_drop();
    return ok;
}

/* ---- the operations ---- */

int has_wild(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

int ends_in_separator(const std::string &s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

int archive_open(int kind, const char *name, int flags, int mode)
{
    (void)mode;
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member) || ends_in_separator(member) || has_wild(member))
        return -1;
    Member entry{};
    int look = look_up(kind, archive, member, &entry);
    if (look == LOOK_DIR)
        return -1;
    int access = flags & EFS_O_ACCESS;
    int writable = kind_writable(kind, archive);
    if (look == LOOK_FILE) {
        if (access != EFS_O_RDONLY && (!entry.writable || !writable))
            return -1;
        if ((flags & EFS_O_CREAT) && (flags & EFS_O_EXCL))
            return -1;
    } else if (!((flags & EFS_O_CREAT) || access == EFS_O_WRONLY) || !writable ||
               (kind != ARC_GZ && !member_name_safe(member))) {
        return -1;
    }
    OpenEntry *slot = nullptr;
    for (OpenEntry &e : open_table)
        if (e.fd == -1) {
            slot = &e;
            break;
        }
    if (!slot)
        return -1;
    std::string temp;
    if (look == LOOK_FILE) {
        if (!extract_to_temp(kind, archive, entry, &temp))
            return -1;
    } else if (!make_temp(&temp)) {
        return -1;
    }
    int fd = sys_open(temp.c_str(), flags & ~EFS_O_EXCL, 0600);
    if (fd < 0) {
        drop_temp(temp);
        return -1;
    }
    // Moved, not copied: nothing can throw once fd is open.
    *slot = OpenEntry{fd, flags, kind, std::move(archive), std::move(member), std::move(temp)};
    return fd;
}

OpenEntry *entry_of(int fd)
{
    if (fd < 0)
        return nullptr;
    for (OpenEntry &e : open_table)
        if (e.fd == fd)
            return &e;
    return nullptr;
}

int archive_owns_fd(int fd) { return entry_of(fd) != nullptr; }

int archive_close(int fd)
{
    OpenEntry *e = entry_of(fd);
    if (!e)
        return -1;
    int closed = sys_close(fd) == 0;
    int writing = (e->flags & EFS_O_ACCESS) == EFS_O_WRONLY || (e->flags & EFS_O_CREAT);
    if (closed && writing && !write_back(e->kind, e->archive, e->member, e->temp)) {
        e->fd = -2; // the temporary file stays until exit
        return -1;
    }
    drop_temp(e->temp);
    // Cleared in place (no memory freed): grep closes from its interrupt handler.
    e->fd = -1;
    e->flags = 0;
    e->archive.clear();
    e->member.clear();
    e->temp.clear();
    return closed ? 0 : -1;
}

int archive_remove(int kind, const char *name)
{
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member) || !kind_writable(kind, archive) || !file_exists(archive.c_str()))
        return -1;
    Member entry{};
    if (look_up(kind, archive, member, &entry) != LOOK_FILE)
        return -1;
    if (kind == ARC_GZ) {
        // Only the listed member stands for the compressed file: a name made
        // up from it (a backup name) never deletes it.
        if (!same_ci(member, entry.name))
            return -1;
        cache_drop();
        return sys_remove(archive.c_str());
    }
    int ok = arc_remove(kind, archive.c_str(), entry.name.c_str());
    cache_drop();
    return ok ? 0 : -1;
}

// Copies file src to a new or truncated file dst (the temporary folder may
// be on another file system than the target). 1 on success.
int copy_plain(const std::string &src, const char *dst)
{
    int in = sys_open(src.c_str(), EFS_O_RDONLY, 0);
    if (in < 0)
        return 0;
    int out = sys_open(dst, EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0666);
    int ok = out >= 0;
    char buf[65536];
    for (long n; ok && (n = sys_read(in, buf, sizeof buf)) != 0;)
        ok = n > 0 && sys_write(out, buf, n) == n;
    ok = ok && sys_sync(out) == 0;
    if (out >= 0 && sys_close(out) != 0)
        ok = 0;
    sys_close(in);
    if (!ok && out >= 0)
        sys_remove(dst);
    return ok;
}

int archive_rename(const char *from, const char *to)
{
    std::string fa, fm, ta, tm;
    int fk = kind_of(from, &fa, &fm), tk = kind_of(to, &ta, &tm);
    if ((fk >= 0 && !kind_writable(fk, fa)) || (tk >= 0 && !kind_writable(tk, ta)))
        return -1;
    std::string src = from, temp;
    if (fk >= 0) {
        Member entry{};
        if (look_up(fk, fa, fm, &entry) != LOOK_FILE || !extract_to_temp(fk, fa, entry, &temp))
            return -1;
        src = temp;
    }
    int ok;
    if (tk >= 0)
        ok = write_back(tk, ta, tm, src);
    else
        ok = sys_rename(src.c_str(), to) == 0 || copy_plain(src, to);
    if (!temp.empty())
        drop_temp(temp); // gone already when it was moved
    return ok ? 0 : -1;
}

int archive_stat(int kind, const char *name, EfsStat *out)
{
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member))
        return -1;
    if (ends_in_separator(member)) {
        out->mode = EFS_S_IFDIR | 0777;
        out->nlink = 1;
        return 0;
    }
    Member entry{};
    int look = look_up(kind, archive, member, &entry);
    if (look == LOOK_NONE && file_exists(archive.c_str()) && !members_of(kind, archive)) {
        // A damaged archive: its members are there but cannot be read, which
        // must not look like a new file that a write could put in its place.
        out->mode = EFS_S_IFREG | 0444;
        out->nlink = 1;
        return 0;
    }
    if (look == LOOK_NONE)
        return -1;
    if (look == LOOK_DIR) {
        out->mode = EFS_S_IFDIR | 0777;
    } else {
        out->mode = EFS_S_IFREG | (entry.writable && kind_writable(kind, archive) ? 0666 : 0444);
        out->size = entry.size;
    }
    out->nlink = 1;
    return 0;
}

int archive_chmod(int kind, const char *name, int mode)
{
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member) || !kind_writable(kind, archive))
        return -1;
    return kind == ARC_GZ ? sys_chmod(archive.c_str(), mode) : 0;
}

int archive_full_path(int kind, const char *name, char *out, int size, char **file_part)
{
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member))
        return 0;
    if (kind == ARC_GZ)
        member = gz_member_name(archive);
    std::vector<char> full((size_t)size > 0 ? (size_t)size : 1);
    int n = path_absolute_plain(archive.c_str(), full.data(), size) ? (int)std::strlen(full.data()) : 0;
    if (n <= 0 || (size_t)n + 1 + member.size() + 1 > (size_t)size)
        return 0;
    std::snprintf(out, (size_t)size, "%s:%s", full.data(), member.c_str());
    if (file_part) {
        char *tail = out + n + 1;
        if (directory_listing)
            for (char *p = tail; *p; p++)
                if (*p == '/')
                    tail = p + 1;
        *file_part = tail;
    }
    return (int)std::strlen(out);
}

int archive_is_readonly(int kind, const char *name)
{
    std::string archive, member;
    if (!split(kind, name, ':', &archive, &member))
        return 0;
    if (!kind_writable(kind, archive))
        return 1;
    Member entry{};
    return look_up(kind, archive, member, &entry) == LOOK_FILE && !entry.writable;
}

// Listing of a member pattern, in folder or flat form (directory_listing).
int archive_list(int kind, const char *pattern, EfsEntryFn fn, void *ctx)
{
    std::string archive, pat;
    if (!split(kind, pattern, ':', &archive, &pat))
        return 0;
    const std::vector<Member> *list = members_of(kind, archive);
    if (!list)
        return 0;
    EfsFindData e;
    if (kind == ARC_GZ) {
        const Member &m = (*list)[0];
        std::memset(&e, 0, sizeof e);
        std::snprintf(e.name, sizeof e.name, "%s", m.name.c_str());
        e.size = m.size;
        e.attrib = m.writable && kind_writable(kind, archive) ? EFS_ATTR_NORMAL : EFS_ATTR_READONLY;
        fn(ctx, &e);
        return 1;
    }
    size_t slash = pat.rfind('/');
    std::string folder = slash == std::string::npos ? "" : pat.substr(0, slash + 1);
    int wild = pat.find('*') != std::string::npos;
    std::vector<std::string> reported;
    for (const Member &m : *list) {
        const std::string &n = m.name;
        if (n.size() < folder.size() || !equal_ci(n.c_str(), folder.c_str(), folder.size()))
            continue;
        if (slash == std::string::npos && !n.empty() && n[0] == '/' && pat[0] != '/')
            continue;
        if (!wild && !same_ci(n, pat) &&
            !(n.size() > pat.size() && n[pat.size()] == '/' && equal_ci(n.c_str(), pat.c_str(), pat.size())))
            continue;
        std::string shown;
        int dir = 0;
        if (!directory_listing) {
            shown = n.substr(folder.size()); // the whole path below the listed folder
        } else {
            shown = n.substr(folder.size());
            size_t cut = shown.find('/');
            if (cut != std::string::npos) {
                shown = cut == 0 ? "/" : shown.substr(0, cut);
                dir = 1;
            }
        }
        if (shown.empty() || shown.size() >= EFS_NAME_MAX)
            continue;
        int seen = 0;
        for (const std::string &r : reported)
            if (same_ci(r, shown))
                seen = 1;
        if (seen)
            continue;
        reported.push_back(shown);
        std::memset(&e, 0, sizeof e);
        std::memcpy(e.name, shown.c_str(), shown.size() + 1);
        e.size = dir ? 0 : m.size;
        e.attrib = dir ? EFS_ATTR_DIRECTORY : m.writable ? EFS_ATTR_NORMAL : EFS_ATTR_READONLY;
        if (fn(ctx, &e))
            break;
    }
    return 1;
}

int archive_load(int kind)
{
    char head[96];
    if (!arc_load(kind, head, (int)sizeof head))
        return 0;
    loaded[kind] = 1;
    std::string text = std::string(head) + " (";
    for (int i = 0; kinds[kind].exts[i]; i++)
        text += std::string(i ? "/" : "") + kinds[kind].exts[i];
    text += ")";
    std::snprintf(version_texts[kind], sizeof version_texts[kind], "%s", text.c_str());
    return 1;
}

void archive_release(int kind)
{
    if (!loaded[kind])
        return;
    for (OpenEntry &e : open_table) {
        if (e.fd == -1 || e.kind != kind)
            continue;
        if (e.fd >= 0)
            sys_close(e.fd);
        drop_temp(e.temp);
        e = OpenEntry{-1, 0, 0, {}, {}, {}};
    }
    cache_drop();
    arc_release(kind);
    loaded[kind] = 0;
}

int lha_break_check()
{
    int hit = arc_break_flag != 0;
    arc_break_flag = 0;
    return hit;
}

// The adapter rows are the boundary of this C++ layer: no exception of its
// containers reaches efs.cpp. A container that cannot grow makes the call
// fail as a refused allocation would ("Out of memory!"); a member whose
// state is unknown counts as read-only.
template <int K> int t_claims(const char *name, int sep)
{
    return memory_guard(0, [&] { return split(K, name, sep, nullptr, nullptr); });
}
template <int K> int t_open(const char *name, int flags, int mode)
{
    return memory_guard(-1, [&] { return archive_open(K, name, flags, mode); });
}
int t_close(int fd) { return memory_guard(-1, [&] { return archive_close(fd); }); }
template <int K> int t_remove(const char *name) { return memory_guard(-1, [&] { return archive_remove(K, name); }); }
int t_rename(const char *from, const char *to)
{
    return memory_guard(-1, [&] { return archive_rename(from, to); });
}
template <int K> int t_stat(const char *name, EfsStat *out)
{
    return memory_guard(-1, [&] { return archive_stat(K, name, out); });
}
template <int K> int t_chmod(const char *name, int mode)
{
    return memory_guard(-1, [&] { return archive_chmod(K, name, mode); });
}
template <int K> int t_full(const char *n, char *o, int s, char **f)
{
    return memory_guard(0, [&] { return archive_full_path(K, n, o, s, f); });
}
template <int K> int t_readonly(const char *name) { return memory_guard(1, [&] { return archive_is_readonly(K, name); }); }
template <int K> int t_list(const char *p, EfsEntryFn fn, void *ctx)
{
    return memory_guard(0, [&] { return archive_list(K, p, fn, ctx); });
}
template <int K> int t_load() { return memory_guard(0, [&] { return archive_load(K); }); }
template <int K> void t_release() { memory_guard_void([&] { archive_release(K); }); }
template <int K> const char *t_version() { return version_texts[K]; }

template <int K> EfsAdapter make_adapter(int (*break_check)())
{
    return EfsAdapter{kinds[K].kind, 1,         t_claims<K>,   archive_owns_fd, t_open<K>,
                      t_close,       t_remove<K>, t_rename,       t_stat<K>,       t_chmod<K>,
                      t_full<K>,     t_readonly<K>, t_list<K>,    t_load<K>,       t_release<K>,
                      t_version<K>,  break_check};
}

} // namespace

void efs_remove_temporaries()
{
    for (OpenEntry &e : open_table)
        if (e.fd != -1 && !e.temp.empty())
            sys_remove(e.temp.c_str());
    arc_remove_temporaries();
}

const EfsAdapter efs_lha_adapter = make_adapter<ARC_LHA>(lha_break_check);
const EfsAdapter efs_tar_adapter = make_adapter<ARC_TAR>(nullptr);
const EfsAdapter efs_gz_adapter = make_adapter<ARC_GZ>(nullptr);
const EfsAdapter efs_zip_adapter = make_adapter<ARC_ZIP>(nullptr);
const EfsAdapter efs_cab_adapter = make_adapter<ARC_CAB>(nullptr);
