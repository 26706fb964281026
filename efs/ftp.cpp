// FTP files in the extended file system, the portable part: names, the
// login cache, the listing rules and the table of open FTP files.
//
// Logging in (ftp_connect):
//   cached login ----------------------------> connect --ok--> last_used = now
//   no cached login: failed < 10 s ago -> fail     |
//                    else ask -> cancelled: fail   +--fails--> cached entry
//                                (ftp_break set)       emptied, failure time = now
//   a new login that connects is stored over the least recently used entry.
// The scratch record holds the login being tried and, after a failure, the
// host and the time of that failure (its password is wiped at once).
//
// An open FTP file is a temporary file: downloaded when the server has the
// file, uploaded again at the close of a descriptor opened for writing.
#include "efs/ftp.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "efs/efs.h"
#include "efs/efs_int.h"
#include "platform/tempfile.h"

static uint32_t steady_ms()
{
    using namespace std::chrono;
    return (uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static void message_to_stderr(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
}

uint32_t (*ftp_clock)() = steady_ms;
int (*ftp_ask_hook)(const char *host, FtpLogin *login) = nullptr;
void (*ftp_message_hook)(const char *text) = message_to_stderr;
int32_t ftp_active_mode = 0;
int32_t ftp_skip_terminal_check = 0;

static FtpLogin cache[FTP_CACHE_SIZE];
static FtpLogin scratch;       // the login being tried; after a failure its host and time
static int scratch_failed;     // scratch.last_used is the time of a failure
static int ftp_break;
static int loaded;

struct FtpOpenFile {
    int fd;          // -1 = free
    int flags;
    char temp[1024]; // the temporary file standing for the FTP file
    char name[1024]; // the FTP name
};
static FtpOpenFile open_files[FTP_OPEN_MAX];

static void wipe(void *p, size_t n)
{
    volatile unsigned char *v = (volatile unsigned char *)p;
    while (n--)
        *v++ = 0;
}

static void wipe_login(FtpLogin *l)
{
    wipe(l, sizeof *l);
}

// A message, not repeated when the same text was given within a second (one
// command may touch the same file several times).
static void message(const char *fmt, const char *host)
{
    static char last[FTP_FIELD_SIZE + 128];
    static uint32_t last_time;
    char text[sizeof last];
    std::snprintf(text, sizeof text, fmt, host);
    uint32_t now = ftp_clock();
    if (std::strcmp(text, last) == 0 && now - last_time < 1000)
        return;
    std::memcpy(last, text, sizeof last);
    last_time = now;
    if (ftp_message_hook)
        ftp_message_hook(text);
}

/* ---- names ---- */

static int host_char_ok(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

int ftp_split(const char *name, char *host, int host_size, const char **path, int *bad)
{
    if (bad)
        *bad = 0;
    if (!name || std::strncmp(name, "ftp://", 6) != 0)
        return 0;
    const char *h = name + 6;
    const char *slash = std::strchr(h, '/');
    if (!slash || slash == h || !slash[1])
        return 0;
    size_t len = (size_t)(slash - h);
    int refused = len >= (size_t)host_size;
    for (const char *p = h; p < slash; p++)
        if (!host_char_ok((unsigned char)*p))
            refused = 1; // a login part ('@'), blanks, control bytes ...
    for (const char *p = slash + 1; *p; p++)
        if (*p == '\r' || *p == '\n')
            refused = 1;
    if (refused) {
        if (host_size > 0)
            host[0] = 0;
    } else {
        std::memcpy(host, h, len);
        host[len] = 0;
    }
    if (bad)
        *bad = refused;
    if (path)
        *path = slash + 1;
    return 1;
}

const char *ftp_login_hint()
{
#if defined(KOB_WINDOWS)
    return "FTP names take no login: give it at the USER: and PASSWORD: prompt of the LOGIN dialog";
#else
    return "FTP names take no login: give it at the USER: and PASSWORD: prompt or in ~/.netrc";
#endif
}

// Splits a name for an operation; 0 (with a message) when it is refused.
static int split_checked(const char *name, char *host, const char **path)
{
    int bad = 0;
    const char *ignored;
    if (!path)
        path = &ignored;
    if (!ftp_split(name, host, FTP_FIELD_SIZE, path, &bad))
        return 0;
    if (bad) {
        const char *h = name + 6;
        const char *slash = std::strchr(h, '/');
        if (std::memchr(h, '@', (size_t)(slash - h)))
            message("%s", ftp_login_hint());
        else
            message("Illegal FTP name%s", ""); // the name itself may hold anything
        return 0;
    }
    return 1;
}

int ftp_claims(const char *name, int sep)
{
    return loaded && sep && ftp_split(name, nullptr, 0, nullptr, nullptr);
}

int ftp_strip_logins(char *text)
{
    int count = 0;
    for (char *p = text; (p = std::strstr(p, "ftp://")) != nullptr;) {
        p += 6;
        size_t host_len = std::strcspn(p, "/ \t\r\n");
        char *at = nullptr;
        for (char *q = p; q < p + host_len; q++)
            if (*q == '@')
                at = q;
        if (at) {
            std::memmove(p, at + 1, std::strlen(at + 1) + 1);
            count++;
        }
    }
    return count;
}

int ftp_full_path(const char *name, char *out, int size, char **file_part)
{
    if (file_part)
        return 0; // an FTP name has no file part to point at
    char host[FTP_FIELD_SIZE], stripped[1100];
    int bad = 0;
    ftp_split(name, host, (int)sizeof host, nullptr, &bad);
    if (bad) {
        // A login in the name is left out, so that the buffer is named
        // without it; any other fault makes no name.
        split_checked(name, host, nullptr); // the message
        if (std::snprintf(stripped, sizeof stripped, "%s", name) >= (int)sizeof stripped ||
            !ftp_strip_logins(stripped) || !ftp_split(stripped, host, (int)sizeof host, nullptr, &bad) || bad)
            return 0;
        name = stripped;
    }
    int len = (int)std::strlen(name);
    if (len >= size)
        return 0;
    std::memcpy(out, name, (size_t)len + 1);
    return len;
}

int ftp_is_readonly(const char *)
{
    return 0;
}

int ftp_chmod(const char *, int)
{
    return 0;
}

/* ---- the login cache ---- */

FtpLogin *ftp_cache_find(const char *host)
{
    for (FtpLogin &l : cache)
        if (l.host[0] && std::strcmp(l.host, host) == 0)
            return &l;
    return nullptr;
}

FtpLogin *ftp_cache_store(const FtpLogin *login)
{
    FtpLogin *oldest = &cache[0];
    for (FtpLogin &l : cache) {
        if (!l.host[0]) { // a free entry counts as the oldest
            oldest = &l;
            break;
        }
        if (l.last_used < oldest->last_used)
            oldest = &l;
    }
    *oldest = *login;
    oldest->last_used = ftp_clock();
    return oldest;
}

void ftp_cache_clear()
{
    for (FtpLogin &l : cache)
        wipe_login(&l);
    wipe_login(&scratch);
    scratch_failed = 0;
}

static void note_failure(const char *host)
{
    wipe_login(&scratch);
    std::snprintf(scratch.host, sizeof scratch.host, "%s", host);
    scratch.last_used = ftp_clock();
    scratch_failed = 1;
}

static FtpConnection *login_and_connect(const char *host);

// Connects to host; a failure marks the file unreachable.
static FtpConnection *ftp_connect(const char *host)
{
    FtpConnection *c = login_and_connect(host);
    if (!c)
        efs_last_unreachable = 1;
    return c;
}

static FtpConnection *login_and_connect(const char *host)
{
    FtpLogin *cached = ftp_cache_find(host);
    if (!cached) {
        if (scratch_failed && std::strcmp(scratch.host, host) == 0 &&
            ftp_clock() - scratch.last_used < (uint32_t)FTP_RETRY_MS) {
            return nullptr; // the failure was reported when it happened
        }
        wipe_login(&scratch);
        scratch_failed = 0;
        std::snprintf(scratch.host, sizeof scratch.host, "%s", host);
        int asked = ftp_ask_hook ? ftp_ask_hook(host, &scratch) : ftp_sys_ask(host, &scratch);
        std::snprintf(scratch.host, sizeof scratch.host, "%s", host);
        if (asked <= 0) {
            note_failure(host);
            if (asked == 0)
                ftp_break = 1;
            else
                message("No login for %s: no terminal to ask on and no entry in ~/.netrc", host);
            return nullptr;
        }
    }
    FtpConnection *c = ftp_sys_connect(host, cached ? cached : &scratch);
    if (c) {
        if (cached)
            cached->last_used = ftp_clock();
        else
            ftp_cache_store(&scratch);
        wipe_login(&scratch);
        return c;
    }
    if (cached)
        wipe_login(cached);
    note_failure(host);
    message("FTP login to %s failed (no new login for 10 seconds)", host);
    return nullptr;
}

/* ---- listings ---- */

struct Lookup {
    const char *want;  // the last component asked for; null = every entry
    void (*fn)(void *ctx, const char *name, int is_dir);
    void *ctx;
    int found, is_dir, saw_high;
    int64_t size;
};

static int lookup_entry(void *ctx, const FtpEntry *e)
{
    Lookup *lk = (Lookup *)ctx;
    if (!lk->want) {
        lk->fn(lk->ctx, e->name, e->is_dir);
        return 1;
    }
    if (std::strcmp(e->name, lk->want) == 0) {
        lk->found = 1;
        lk->is_dir = e->is_dir;
        lk->size = e->size;
        return 0;
    }
    for (const unsigned char *p = (const unsigned char *)e->name; *p; p++)
        if (*p >= 0x80)
            lk->saw_high = 1;
    return 1;
}

static int has_wild(const char *s)
{
    return std::strpbrk(s, "*?") != nullptr;
}

// Looks up path on the server (listing rules). 1 found (*is_dir, *size),
// 0 not there, -1 the listing failed.
static int lookup(FtpConnection *c, const char *host, const char *path, int *is_dir, int64_t *size)
{
    const char *last = std::strrchr(path, '/');
    last = last ? last + 1 : path;
    std::string_view folder(path, (size_t)(last - path));
    char dir[1024];
    if (folder.size() >= sizeof dir)
        return -1;
    std::memcpy(dir, folder.data(), folder.size());
    dir[folder.size()] = 0;
    Lookup lk = {};
    lk.want = last;
    lk.size = -1;
    if (!ftp_sys_list(c, dir, lookup_entry, &lk)) {
        efs_last_unreachable = 1;
        return -1;
    }
    if (lk.found) {
        *is_dir = lk.is_dir;
        *size = lk.size;
        return 1;
    }
    if (!lk.saw_high)
        return 0;
    // The server may spell non-ASCII names differently from its listing:
    // the file exists when it can be downloaded.
    char temp[1024];
    if (!temp_file_create(nullptr, "ef", temp, (int)sizeof temp))
        return -1;
    int got = ftp_sys_get(c, path, temp);
    sys_remove(temp);
    if (got)
        ftp_sys_forget_cached(host, path);
    *is_dir = 0;
    *size = -1;
    return got ? 1 : 0;
}

int ftp_list_directory(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir), void *ctx)
{
    char pattern[1100], host[FTP_FIELD_SIZE];
    const char *path;
    size_t len = std::strlen(dir);
    if (!loaded || len == 0 || len + 4 >= sizeof pattern || dir[len - 1] != '/')
        return 0;
    std::snprintf(pattern, sizeof pattern, "%s*.*", dir);
    if (!split_checked(pattern, host, &path))
        return 0;
    FtpConnection *c = ftp_connect(host);
    if (!c)
        return 0;
    Lookup lk = {};
    lk.fn = fn;
    lk.ctx = ctx;
    std::string_view folder(path, std::strlen(path) - 3);
    char folder_text[1100];
    std::memcpy(folder_text, folder.data(), folder.size());
    folder_text[folder.size()] = 0;
    int ok = ftp_sys_list(c, folder_text, lookup_entry, &lk);
    ftp_sys_close(c);
    return ok;
}

int ftp_stat(const char *name, EfsStat *out)
{
    char host[FTP_FIELD_SIZE];
    const char *path;
    if (!split_checked(name, host, &path))
        return -1;
    size_t len = std::strlen(path);
    if (path[len - 1] == '/') {
        out->mode = EFS_S_IFDIR | 0777;
        return 0;
    }
    if (has_wild(path))
        return -1;
    FtpConnection *c = ftp_connect(host);
    if (!c)
        return -1;
    int is_dir = 0;
    int64_t size = -1;
    int r = lookup(c, host, path, &is_dir, &size);
    ftp_sys_close(c);
    if (r != 1)
        return -1;
    out->mode = is_dir ? EFS_S_IFDIR | 0777 : EFS_S_IFREG | 0666;
    out->size = size < 0 ? 0 : size;
    out->nlink = 1;
    return 0;
}

/* ---- open, close, remove, rename ---- */

static FtpOpenFile *entry_of_fd(int fd)
{
    for (FtpOpenFile &f : open_files)
        if (f.fd >= 0 && f.fd == fd)
            return &f;
    return nullptr;
}

int ftp_owns_fd(int fd)
{
    return loaded && fd >= 0 && entry_of_fd(fd) != nullptr;
}

// Downloads name into the existing temporary file; 1 on success.
static int download(const char *host, const char *path, const char *temp, FtpConnection *c)
{
    if (!ftp_sys_get(c, path, temp))
        return 0;
    ftp_sys_forget_cached(host, path); // the next read asks the server again
    return 1;
}

static int upload(const char *name, const char *temp)
{
    char host[FTP_FIELD_SIZE];
    const char *path;
    if (!split_checked(name, host, &path))
        return 0;
    FtpConnection *c = ftp_connect(host);
    if (!c)
        return 0;
    int ok = ftp_sys_put(c, temp, path);
    ftp_sys_close(c);
    if (!ok)
        message("Upload to %s failed", host);
    return ok;
}

int ftp_open(const char *name, int flags, int mode)
{
    (void)mode; // the temporary file is the owner's only; the server decides the rest
    char host[FTP_FIELD_SIZE];
    const char *path;
    if (!split_checked(name, host, &path))
        return -1;
    size_t len = std::strlen(path);
    if (path[len - 1] == '/' || has_wild(path) || std::strlen(name) >= sizeof open_files[0].name)
        return -1;
    FtpOpenFile *slot = nullptr;
    for (FtpOpenFile &f : open_files)
        if (f.fd < 0 && !f.temp[0]) {
            slot = &f;
            break;
        }
    if (!slot)
        return -1;
    FtpConnection *c = ftp_connect(host);
    if (!c)
        return -1;
    int is_dir = 0;
    int64_t size = -1;
    int found = lookup(c, host, path, &is_dir, &size);
    int writing = (flags & EFS_O_ACCESS) != EFS_O_RDONLY || (flags & EFS_O_CREAT);
    if (found < 0 || (found == 1 && (is_dir || (flags & EFS_O_EXCL))) ||
        (found == 0 && !(flags & (EFS_O_CREAT | EFS_O_WRONLY)))) {
        ftp_sys_close(c);
        return -1;
    }
    if (!temp_file_create(nullptr, "ef", slot->temp, (int)sizeof slot->temp)) {
        ftp_sys_close(c);
        slot->temp[0] = 0;
        return -1;
    }
    int ok = 1;
    if (found == 1 && !(writing && (flags & EFS_O_TRUNC)))
        ok = download(host, path, slot->temp, c);
    ftp_sys_close(c);
    int fd = ok ? sys_open(slot->temp, flags & ~EFS_O_EXCL, 0600) : -1;
    if (fd < 0) {
        sys_remove(slot->temp);
        slot->temp[0] = 0;
        return -1;
    }
    slot->fd = fd;
    slot->flags = flags;
    std::snprintf(slot->name, sizeof slot->name, "%s", name);
    return fd;
}

int ftp_close(int fd)
{
    FtpOpenFile *f = entry_of_fd(fd);
    if (!f)
        return sys_close(fd);
    int closed = sys_close(fd);
    f->fd = -1;
    if (closed != 0)
        return -1;
    if ((f->flags & EFS_O_ACCESS) == EFS_O_WRONLY || (f->flags & EFS_O_CREAT)) {
        if (!upload(f->name, f->temp))
            return -1; // the temporary file stays until the release
    }
    sys_remove(f->temp);
    f->temp[0] = 0;
    f->name[0] = 0;
    return 0;
}

int ftp_remove(const char *name)
{
    char host[FTP_FIELD_SIZE];
    const char *path;
    if (!split_checked(name, host, &path))
        return -1;
    FtpConnection *c = ftp_connect(host);
    if (!c)
        return -1;
    int ok = ftp_sys_delete(c, path);
    ftp_sys_close(c);
    return ok ? 0 : -1;
}

// Copies the plain file from to the plain file to (replaced); 1 on success.
static int copy_file(const char *from, const char *to)
{
    int in = sys_open(from, EFS_O_RDONLY, 0);
    if (in < 0)
        return 0;
    int out = sys_open(to, EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0666);
    int ok = out >= 0;
    char buf[16384];
    for (long n; ok && (n = sys_read(in, buf, (long)sizeof buf)) != 0;)
        ok = n > 0 && sys_write(out, buf, n) == n;
    sys_close(in);
    if (out >= 0)
        ok = sys_close(out) == 0 && ok;
    return ok;
}

// A rename that involves an FTP name copies: the source stays.
int ftp_rename(const char *from, const char *to)
{
    int from_ftp = ftp_claims(from, ':'), to_ftp = ftp_claims(to, ':');
    char temp[1024] = "";
    const char *source = from;
    if (from_ftp) {
        char host[FTP_FIELD_SIZE];
        const char *path;
        if (!split_checked(from, host, &path) || !temp_file_create(nullptr, "ef", temp, (int)sizeof temp))
            return -1;
        FtpConnection *c = ftp_connect(host);
        int ok = c && download(host, path, temp, c);
        if (c)
            ftp_sys_close(c);
        if (!ok) {
            sys_remove(temp);
            return -1;
        }
        source = temp;
    }
    int ok;
    if (to_ftp)
        ok = upload(to, source);
    else if (temp[0] && !efs_is_path(to, ':'))
        ok = sys_rename(temp, to) == 0 || copy_file(temp, to); // may be another file system
    else
        ok = efs_rename(source, to) == 0;
    if (temp[0])
        sys_remove(temp); // (gone already when it was moved)
    return ok ? 0 : -1;
}

/* ---- life cycle ---- */

int ftp_load()
{
    if (!loaded) {
        for (FtpOpenFile &f : open_files) {
            f.fd = -1;
            f.temp[0] = f.name[0] = 0;
        }
        loaded = ftp_sys_load();
    }
    return loaded;
}

void ftp_release()
{
    if (!loaded)
        return;
    for (FtpOpenFile &f : open_files) {
        if (f.fd >= 0)
            sys_close(f.fd);
        if (f.temp[0])
            sys_remove(f.temp);
        f.fd = -1;
        f.temp[0] = f.name[0] = 0;
    }
    ftp_cache_clear();
    ftp_break = 0;
    ftp_sys_release();
    loaded = 0;
}

int ftp_break_check()
{
    int b = ftp_break;
    ftp_break = 0;
    return b;
}

const char *ftp_version_text()
{
    return "ftp : 1.0 (ftp://host/xxxx)";
}
