// Archive back end on POSIX: every kind is read through libarchive, members
// straight into a descriptor (never extracted by path, so a member named
// "../x" or "/etc/x" cannot reach anything but the temporary file); gz files
// are written back through zlib and LZH archives through our LZH writer.
// A write-back builds the whole new archive in an exclusive owner-only
// temporary file in the archive's folder, flushes it, gives it the old
// archive's permissions and renames it over the archive; on any failure the
// temporary file is removed and the archive is untouched.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "efs/efs_int.h"
#include "efs/lzh_write.h"
#include "platform/tempfile.h"

// libarchive is opened at the first archive use, not at start-up: linking it
// pulls in some forty shared libraries whose loading would cost every start
// of the editor. Each function the back end calls is looked up once; the
// macros below send the calls through the looked-up pointers.
#define ARC_FUNCTIONS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_mtime) \
    X(archive_entry_pathname) \
    X(archive_entry_perm) \
    X(archive_entry_size) \
    X(archive_filter_count) \
    X(archive_read_data) \
    X(archive_read_data_into_fd) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_filename) \
    X(archive_read_support_filter_all) \
    X(archive_read_support_filter_bzip2) \
    X(archive_read_support_filter_compress) \
    X(archive_read_support_filter_gzip) \
    X(archive_read_support_format_cab) \
    X(archive_read_support_format_gnutar) \
    X(archive_read_support_format_lha) \
    X(archive_read_support_format_raw) \
    X(archive_read_support_format_tar) \
    X(archive_read_support_format_zip) \

namespace {
struct ArcApi {
#define ARC_POINTER(name) decltype(&::name) name;
    ARC_FUNCTIONS(ARC_POINTER)
#undef ARC_POINTER
};
ArcApi arc_api;
int arc_api_state; // 0 not tried, 1 ready, -1 not found

// Opens the library and looks up every function; 1 when all are there.
int arc_api_load()
{
    if (arc_api_state)
        return arc_api_state > 0;
    arc_api_state = -1;
    static const char *const names[] = {"libarchive.so.13", "libarchive.so"};
    void *lib = efs_open_library(names, (int)(sizeof names / sizeof names[0]));
    if (!lib)
        return 0;
    ArcApi api;
#define ARC_LOOKUP(name)                                      \
    if (!(api.name = (decltype(api.name))dlsym(lib, #name))) { \
        dlclose(lib);                                         \
        return 0;                                             \
    }
    ARC_FUNCTIONS(ARC_LOOKUP)
#undef ARC_LOOKUP
    arc_api = api;
    arc_api_state = 1;
    return 1;
}
} // namespace

#define archive_entry_filetype (arc_api.archive_entry_filetype)
#define archive_entry_mtime (arc_api.archive_entry_mtime)
#define archive_entry_pathname (arc_api.archive_entry_pathname)
#define archive_entry_perm (arc_api.archive_entry_perm)
#define archive_entry_size (arc_api.archive_entry_size)
#define archive_filter_count (arc_api.archive_filter_count)
#define archive_read_data (arc_api.archive_read_data)
#define archive_read_data_into_fd (arc_api.archive_read_data_into_fd)
#define archive_read_free (arc_api.archive_read_free)
#define archive_read_new (arc_api.archive_read_new)
#define archive_read_next_header (arc_api.archive_read_next_header)
#define archive_read_open_filename (arc_api.archive_read_open_filename)
#define archive_read_support_filter_all (arc_api.archive_read_support_filter_all)
#define archive_read_support_filter_bzip2 (arc_api.archive_read_support_filter_bzip2)
#define archive_read_support_filter_compress (arc_api.archive_read_support_filter_compress)
#define archive_read_support_filter_gzip (arc_api.archive_read_support_filter_gzip)
#define archive_read_support_format_cab (arc_api.archive_read_support_format_cab)
#define archive_read_support_format_gnutar (arc_api.archive_read_support_format_gnutar)
#define archive_read_support_format_lha (arc_api.archive_read_support_format_lha)
#define archive_read_support_format_raw (arc_api.archive_read_support_format_raw)
#define archive_read_support_format_tar (arc_api.archive_read_support_format_tar)
#define archive_read_support_format_zip (arc_api.archive_read_support_format_zip)

namespace {

struct archive *open_reader(int kind, const char *name)
{
    if (!arc_api_load())
        return nullptr;
    struct archive *a = archive_read_new();
    if (!a)
        return nullptr;
    switch (kind) {
    case ARC_LHA: archive_read_support_format_lha(a); break;
    case ARC_TAR:
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        archive_read_support_filter_all(a);
        break;
    case ARC_GZ:
        archive_read_support_format_raw(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_compress(a);
        archive_read_support_filter_bzip2(a);
        break;
    case ARC_ZIP: archive_read_support_format_zip(a); break;
    case ARC_CAB: archive_read_support_format_cab(a); break;
    }
    if (archive_read_open_filename(a, name, 65536) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

int next_header(struct archive *a, struct archive_entry **e)
{
    int r = archive_read_next_header(a, e);
    return r == ARCHIVE_OK || r == ARCHIVE_WARN;
}

// The member's name as the adapters see it ('/' between folders); empty for
// folders and nameless entries.
std::string member_name(int kind, struct archive_entry *e)
{
    const char *p = archive_entry_pathname(e);
    if (!p || archive_entry_filetype(e) == AE_IFDIR)
        return std::string();
    std::string n = p;
    if (kind == ARC_CAB)
        for (char &c : n)
            if (c == '\\')
                c = '/';
    if (!n.empty() && n.back() == '/')
        return std::string();
    return n;
}

// The containers below may throw (the adapter table catches it): the
// library's readers and the descriptors are held so that they are given
// back on the way out.
struct Reader {
    struct archive *a;
    ~Reader()
    {
        if (a)
            archive_read_free(a);
    }
};
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

int read_file(const char *name, std::vector<uint8_t> *data)
{
    Descriptor d = {open(name, O_RDONLY | O_CLOEXEC)};
    if (d.fd < 0)
        return 0;
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(d.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        data->insert(data->end(), chunk, chunk + n);
    }
    return 1;
}

int write_all(int fd, const void *p, size_t n)
{
    const char *s = (const char *)p;
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        s += w;
        n -= (size_t)w;
    }
    return 1;
}

std::string folder_of(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    if (!slash)
        return ".";
    return slash == name ? "/" : std::string(name, (size_t)(slash - name));
}

// The permissions a replaced (or new) archive gets.
mode_t archive_mode(const char *archive)
{
    struct stat st;
    if (stat(archive, &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Replaces archive by a new file whose bytes the writer produces into the
// descriptor it is given: written, flushed, renamed over the old one.
template <class Writer> int replace_file(const char *archive, Writer writer)
{
    char temp[4096];
    if (!temp_file_create(folder_of(archive).c_str(), ".ef", temp, (int)sizeof temp))
        return 0;
    int fd = open(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
    int ok = fd >= 0 && writer(fd) && fchmod(fd, archive_mode(archive)) == 0 && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        ok = 0;
    if (ok)
        ok = rename(temp, archive) == 0;
    if (!ok)
        unlink(temp);
    return ok;
}

struct LhaMember {
    std::string name;
    std::vector<uint8_t> data;
    int64_t mtime;
    uint32_t mode;
};

// Every member of an existing LZH archive with its contents, folder entries
// included (their names end in '/'); 1 also when the archive does not exist
// (no members). An archive with a member whose name or contents cannot be
// read exactly (a warning of the reader, a nameless entry) is refused: a
// rewrite would drop or rename that member.
int lha_read_all(const char *archive, std::vector<LhaMember> *out)
{
    struct stat st;
    if (stat(archive, &st) != 0)
        return errno == ENOENT;
    Reader reader = {open_reader(ARC_LHA, archive)};
    struct archive *a = reader.a;
    if (!a)
        return 0;
    struct archive_entry *e;
    int ok = 1, r;
    while (ok && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        const char *p = archive_entry_pathname(e);
        if (!p || !*p) {
            ok = 0;
            break;
        }
        std::string n = p;
        if (archive_entry_filetype(e) == AE_IFDIR && n.back() != '/')
            n += '/';
        LhaMember m{n, {}, (int64_t)archive_entry_mtime(e), (uint32_t)(archive_entry_perm(e) & 07777)};
        char buf[65536];
        la_ssize_t got;
        while ((got = archive_read_data(a, buf, sizeof buf)) > 0)
            m.data.insert(m.data.end(), buf, buf + got);
        if (got < 0)
            ok = 0;
        out->push_back(std::move(m));
    }
    if (ok && r != ARCHIVE_EOF)
        ok = 0;
    return ok;
}

int lha_write_all(const char *archive, const std::vector<LhaMember> &members)
{
    std::vector<LzhEntry> entries;
    for (const LhaMember &m : members)
        entries.push_back(LzhEntry{m.name.c_str(), m.data.data(), m.data.size(), m.mtime, m.mode});
    std::vector<uint8_t> bytes;
    if (!lzh_write_archive(entries.data(), (int)entries.size(), &bytes))
        return 0;
    return replace_file(archive, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
}

int same_name(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

int gz_write(const char *archive, const char *temp)
{
    std::vector<uint8_t> data;
    if (!read_file(temp, &data))
        return 0;
    return replace_file(archive, [&](int fd) {
        z_stream z = {};
        if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return 0;
        z.next_in = data.data();
        z.avail_in = (uInt)data.size();
        uint8_t out[65536];
        int ok = 1, r;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            r = deflate(&z, Z_FINISH);
            if (r == Z_STREAM_ERROR || !write_all(fd, out, sizeof out - z.avail_out))
                ok = 0;
        } while (ok && r != Z_STREAM_END);
        deflateEnd(&z);
        return ok;
    });
}

// Members of the last compressed tar archive that was listed, each in its
// own temporary file: a listing of such an archive has to decompress all of
// it anyway, and the extraction that usually follows (grep, the editor) then
// takes the file over instead of decompressing the archive a second time.
// Only up to SPILL_MAX bytes in all; the files go with the next listing,
// a change of the archive, or the release.
enum { SPILL_MAX = 128 << 20 };
struct Spill {
    std::string archive;
    int64_t mtime = 0, size = -1, total = 0;
    std::vector<std::pair<std::string, std::string>> files; // member, temporary file
} spill;

void spill_drop()
{
    for (auto &f : spill.files)
        unlink(f.second.c_str());
    spill = Spill{};
}

int spill_key(const char *archive, int64_t *mtime, int64_t *size)
{
    struct stat st;
    if (stat(archive, &st) != 0)
        return 0;
    *mtime = (int64_t)st.st_mtime;
    *size = (int64_t)st.st_size;
    return 1;
}

// Keeps the member's data (the reader is at it) in a temporary file.
void spill_member(struct archive *a, const std::string &name, int64_t size)
{
    if (size <= 0 || spill.total + size > SPILL_MAX)
        return;
    char temp[4096];
    if (!temp_file_create(nullptr, "ef", temp, (int)sizeof temp))
        return;
    int fd = open(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
    int ok = fd >= 0 && archive_read_data_into_fd(a, fd) == ARCHIVE_OK;
    if (fd >= 0 && close(fd) != 0)
        ok = 0;
    if (!ok) {
        unlink(temp);
        return;
    }
    try {
        spill.files.emplace_back(name, temp);
    } catch (...) {
        unlink(temp);                      // not kept: the file would be left behind
        throw;
    }
    spill.total += size;
}

// Hands the kept data of member over as the file temp; 1 when there was some.
int spill_take(const char *archive, const char *member, const char *temp)
{
    int64_t mtime, size;
    if (spill.archive != archive || !spill_key(archive, &mtime, &size) || mtime != spill.mtime || size != spill.size)
        return 0;
    for (size_t i = 0; i < spill.files.size(); i++)
        if (spill.files[i].first == member) {
            int ok = rename(spill.files[i].second.c_str(), temp) == 0;
            if (!ok)
                unlink(spill.files[i].second.c_str());
            spill.files.erase(spill.files.begin() + (long)i);
            return ok;
        }
    return 0;
}

} // namespace

int arc_load(int kind, char *version, int size)
{
    (void)kind;
    // The library is opened at the first archive read (open_reader); the
    // version shown is the one the build was made with.
    int v = ARCHIVE_VERSION_NUMBER;
    std::snprintf(version, (size_t)size, "libarchive : %d.%d", v / 1000000, v / 1000 % 1000);
    return 1;
}

void arc_release(int) { spill_drop(); }

void arc_remove_temporaries()
{
    for (auto &f : spill.files)
        unlink(f.second.c_str());
}

int arc_check(int kind, const char *archive, int mode)
{
    if (mode == 9) // the writable test: the archive and its folder can be replaced
        return access(archive, W_OK) == 0 && access(folder_of(archive).c_str(), W_OK) == 0;
    struct archive *a = open_reader(kind, archive);
    if (!a)
        return 0;
    struct archive_entry *e;
    int ok = next_header(a, &e);
    if (ok && kind == ARC_GZ)
        ok = archive_filter_count(a) > 1; // really compressed, not any file
    archive_read_free(a);
    return ok;
}

int arc_list(int kind, const char *archive, int (*fn)(void *ctx, const ArcMember *m), void *ctx)
{
    Reader reader = {open_reader(kind, archive)};
    struct archive *a = reader.a;
    if (!a)
        return 0;
    struct archive_entry *e;
    int r, keep = 0;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        if (!keep && kind == ARC_TAR && archive_filter_count(a) > 1) {
            spill_drop();
            keep = spill_key(archive, &spill.mtime, &spill.size);
            spill.archive = archive;
        }
        std::string n = member_name(kind, e);
        if (n.empty())
            continue;
        ArcMember m{n.c_str(), (int64_t)archive_entry_size(e), (archive_entry_perm(e) & 0200) != 0};
        if (keep)
            spill_member(a, n, m.size);
        if (fn(ctx, &m))
            break;
    }
    return r == ARCHIVE_EOF || r == ARCHIVE_OK || r == ARCHIVE_WARN;
}

int arc_extract(int kind, const char *archive, const char *member, int64_t size, int fd, const char *temp)
{
    (void)size;
    if (kind == ARC_TAR && spill_take(archive, member, temp))
        return 1;
    Reader reader = {open_reader(kind, archive)};
    struct archive *a = reader.a;
    if (!a)
        return 0;
    struct archive_entry *e;
    int ok = 0;
    while (next_header(a, &e)) {
        if (kind != ARC_GZ && member_name(kind, e) != member)
            continue;
        ok = archive_read_data_into_fd(a, fd) == ARCHIVE_OK;
        break;
    }
    if (!ok && kind == ARC_LHA)
        arc_break_flag = 1;
    return ok;
}

int arc_write_back(int kind, const char *archive, const char *member, const char *temp)
{
    if (kind == ARC_GZ)
        return gz_write(archive, temp);
    if (kind != ARC_LHA)
        return 0;
    std::vector<LhaMember> members;
    LhaMember fresh{member, {}, (int64_t)std::time(nullptr), 0644};
    if (!lha_read_all(archive, &members) || !read_file(temp, &fresh.data))
        return 0;
    int replaced = 0;
    for (LhaMember &m : members)
        if (same_name(m.name, member)) {
            m.data.swap(fresh.data);
            m.mtime = fresh.mtime;
            replaced = 1;
            break;
        }
    if (!replaced)
        members.push_back(std::move(fresh));
    return lha_write_all(archive, members);
}

int arc_remove(int kind, const char *archive, const char *member)
{
    if (kind != ARC_LHA)
        return 0;
    std::vector<LhaMember> members, kept;
    if (!lha_read_all(archive, &members))
        return 0;
    for (LhaMember &m : members)
        if (!same_name(m.name, member))
            kept.push_back(std::move(m));
    if (kept.size() == members.size())
        return 0;
    return lha_write_all(archive, kept);
}
