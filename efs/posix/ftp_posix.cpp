// FTP transfers on POSIX through libcurl. The user name and password are
// handed to the library as options, never written into a URL; the URL holds
// only the host and the percent-encoded path. Logins come from ~/.netrc when
// it belongs to the user and nobody else may read it, else they are asked on
// the terminal ("USER: ", then "PASSWORD: " without echo) on its last row.
// Transfers are passive unless ftp_active_mode asks otherwise.
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "efs/efs_int.h"
#include "efs/ftp.h"
#include "platform/memory.h"

// libcurl is opened at the first FTP use, not at start-up: linking it pulls
// in some forty shared libraries whose loading would cost every start of the
// editor. The macros below send the calls through the looked-up pointers.
#define FTP_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) \
    X(curl_easy_init) \
    X(curl_easy_perform) \
    X(curl_easy_setopt) \
    X(curl_global_init) \
    X(curl_slist_append) \
    X(curl_slist_free_all) \

namespace {
struct CurlApi {
#define FTP_CURL_POINTER(name) decltype(&::name) name;
    FTP_CURL_FUNCTIONS(FTP_CURL_POINTER)
#undef FTP_CURL_POINTER
};
CurlApi curl_api;

// Opens the library and looks up every function; 1 when all are there.
int curl_api_load()
{
    static const char *const names[] = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"};
    void *lib = efs_open_library(names, (int)(sizeof names / sizeof names[0]));
    if (!lib)
        return 0;
    CurlApi api;
#define FTP_CURL_LOOKUP(name)                                 \
    if (!(api.name = (decltype(api.name))dlsym(lib, #name))) { \
        dlclose(lib);                                         \
        return 0;                                             \
    }
    FTP_CURL_FUNCTIONS(FTP_CURL_LOOKUP)
#undef FTP_CURL_LOOKUP
    curl_api = api;
    return 1;
}
} // namespace

#define curl_easy_cleanup (curl_api.curl_easy_cleanup)
#define curl_easy_init (curl_api.curl_easy_init)
#define curl_easy_perform (curl_api.curl_easy_perform)
#undef curl_easy_setopt // the header's own pass-through macro
#define curl_easy_setopt (curl_api.curl_easy_setopt)
#define curl_global_init (curl_api.curl_global_init)
#define curl_slist_append (curl_api.curl_slist_append)
#define curl_slist_free_all (curl_api.curl_slist_free_all)

struct FtpConnection {
    CURL *curl;
    std::string base; // "ftp://host/"
};

static int curl_state; // 0 not tried, 1 ready, -1 not available

// Opens and sets up libcurl at the first connection; 1 when it is usable.
static int curl_start()
{
    if (!curl_state)
        curl_state = curl_api_load() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? 1 : -1;
    return curl_state > 0;
}

// The library itself is opened only when a connection is made (curl_start).
int ftp_sys_load() { return 1; }

void ftp_sys_release() {}

/* ---- logins ---- */

static void wipe(char *p, size_t n)
{
    volatile char *v = p;
    while (n--)
        *v++ = 0;
}

// The host as netrc names it: without the port and the brackets of an
// IPv6 address.
static std::string machine_of(const char *host)
{
    std::string h(host);
    if (!h.empty() && h[0] == '[') {
        size_t end = h.find(']');
        return end == std::string::npos ? h : h.substr(1, end - 1);
    }
    size_t colon = h.find(':');
    if (colon != std::string::npos && h.find(':', colon + 1) == std::string::npos)
        h.resize(colon);
    return h;
}

// Reads the next blank-separated word of a netrc text (quotes allowed).
static int netrc_word(const char **sp, std::string *out)
{
    const char *s = *sp;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == ',')
        s++;
    if (!*s)
        return 0;
    out->clear();
    if (*s == '"') {
        for (s++; *s && *s != '"'; s++) {
            if (*s == '\\' && s[1])
                s++;
            out->push_back(*s);
        }
        if (*s)
            s++;
    } else {
        while (*s && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != ',')
            out->push_back(*s++);
    }
    *sp = s;
    return 1;
}

// The login of host from ~/.netrc: 1 found, 0 none.
static int netrc_login(const char *host, FtpLogin *login)
{
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return 0;
    std::string path = std::string(home) + "/.netrc";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) {
        close(fd);
        if (ftp_message_hook)
            ftp_message_hook("~/.netrc ignored: it must belong to you and be readable by you only");
        return 0;
    }
    std::string text;
    char chunk[4096];
    try {
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, (size_t)n);
    } catch (...) {                 // the descriptor and the secrets go first
        close(fd);
        wipe(chunk, sizeof chunk);
        wipe(text.data(), text.size());
        throw;
    }
    close(fd);
    wipe(chunk, sizeof chunk);

    std::string want = machine_of(host), word, user, password;
    int in_match = 0, found = 0, have_default = 0;
    std::string default_user, default_password;
    const char *s = text.c_str();
    int in_default = 0;
    while (!found && netrc_word(&s, &word)) {
        if (word == "machine" || word == "default") {
            if (in_match && !user.empty())
                found = 1;
            if (found)
                break;
            in_default = word == "default";
            in_match = 0;
            if (!in_default) {
                std::string m;
                if (!netrc_word(&s, &m))
                    break;
                in_match = m == want || m == host;
            }
            user.clear();
            password.clear();
        } else if (word == "login" || word == "password" || word == "account") {
            std::string value;
            if (!netrc_word(&s, &value))
                break;
            std::string *dst = nullptr;
            if (in_match)
                dst = word == "login" ? &user : word == "password" ? &password : nullptr;
            else if (in_default)
                dst = word == "login" ? &default_user : word == "password" ? &default_password : nullptr;
            if (dst)
                *dst = value;
            if (in_default && word == "login")
                have_default = 1;
            wipe(value.data(), value.size());
        } else if (word == "macdef") {
            const char *end = std::strstr(s, "\n\n");
            s = end ? end + 2 : s + std::strlen(s);
        }
    }
    if (in_match && !user.empty())
        found = 1;
    if (!found && have_default) {
        user = default_user;
        password = default_password;
        found = 1;
    }
    if (found && user.size() < sizeof login->user && password.size() < sizeof login->password) {
        std::memcpy(login->user, user.c_str(), user.size() + 1);
        std::memcpy(login->password, password.c_str(), password.size() + 1);
    } else {
        found = 0;
    }
    wipe(text.data(), text.size());
    wipe(password.data(), password.size());
    wipe(default_password.data(), default_password.size());
    return found;
}

static void tty_put(int fd, const char *s)
{
    for (size_t n = std::strlen(s); n > 0;) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= (size_t)w;
    }
}

// Reads one line after prompt on the terminal's last row (the cursor is put
// back afterwards). 1 read, 0 cancelled (ESC, CTRL-C or the end of input).
static int tty_ask(int fd, const char *prompt, int echo, char *out, int size)
{
    tty_put(fd, "\0337\033[999;1H\r\033[K");
    tty_put(fd, prompt);
    int n = 0, result = 0;
    for (;;) {
        unsigned char c;
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || c == 27 || c == 3)
            break;
        if (c == '\r' || c == '\n') {
            result = 1;
            break;
        }
        if (c == 8 || c == 127 || c == 21) {
            do {
                if (n > 0) {
                    n--;
                    if (echo)
                        tty_put(fd, "\b \b");
                }
            } while (c == 21 && n > 0);
            continue;
        }
        if (c < 32 || n >= size - 1)
            continue;
        out[n++] = (char)c;
        if (echo) {
            char one[2] = {(char)c, 0};
            tty_put(fd, one);
        }
    }
    out[n] = 0;
    tty_put(fd, "\r\033[K\0338");
    return result;
}

static int ftp_sys_ask_body(const char *host, FtpLogin *login)
{
    if (netrc_login(host, login))
        return 1;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios old, raw;
    if (tcgetattr(fd, &old) != 0) {
        close(fd);
        return -1;
    }
    raw = old;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(tcflag_t)(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    int ok = tty_ask(fd, "USER: ", 1, login->user, (int)sizeof login->user) &&
             tty_ask(fd, "PASSWORD: ", 0, login->password, (int)sizeof login->password);
    tcsetattr(fd, TCSANOW, &old);
    close(fd);
    if (!ok)
        wipe(login->password, sizeof login->password);
    return ok;
}

// The .netrc texts may fail to grow: then no login (reported).
int ftp_sys_ask(const char *host, FtpLogin *login)
{
    return memory_guard(-1, [&] { return ftp_sys_ask_body(host, login); });
}

/* ---- transfers ---- */

// The path as it goes into the URL: every byte but unreserved ones and '/'
// percent-encoded; a leading '/' (an absolute path) as "%2F".
static std::string url_of(const FtpConnection *c, const char *path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = c->base;
    for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
        int c8 = *p;
        int plain = (c8 >= 'a' && c8 <= 'z') || (c8 >= 'A' && c8 <= 'Z') || (c8 >= '0' && c8 <= '9') ||
                    c8 == '-' || c8 == '.' || c8 == '_' || c8 == '~' || (c8 == '/' && p != (const unsigned char *)path);
        if (plain) {
            url.push_back((char)c8);
        } else {
            url.push_back('%');
            url.push_back(hex[c8 >> 4]);
            url.push_back(hex[c8 & 15]);
        }
    }
    return url;
}

static size_t discard(char *, size_t size, size_t n, void *)
{
    return size * n;
}

// Sets the options of one request and runs it; 1 on success.
static int perform(FtpConnection *c, const std::string &url)
{
    curl_easy_setopt(c->curl, CURLOPT_URL, url.c_str());
    return curl_easy_perform(c->curl) == CURLE_OK;
}

static FtpConnection *ftp_sys_connect_body(const char *host, const FtpLogin *login)
{
    std::string base = std::string("ftp://") + host + "/";   // before the handle: may throw
    if (!curl_start())
        return nullptr;
    CURL *h = curl_easy_init();
    if (!h)
        return nullptr;
    FtpConnection *c = new (std::nothrow) FtpConnection{h, std::move(base)};
    if (!c) {
        curl_easy_cleanup(h);
        alloc_report_failure();
        return nullptr;
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_NETRC, (long)CURL_NETRC_IGNORED);
    curl_easy_setopt(h, CURLOPT_USERNAME, login->user);
    curl_easy_setopt(h, CURLOPT_PASSWORD, login->password);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, (long)FTP_CONNECT_TIMEOUT_MS);
    // A server that stops answering ends the transfer instead of hanging it.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, (long)(FTP_CONNECT_TIMEOUT_MS / 1000));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (long)(FTP_CONNECT_TIMEOUT_MS / 1000));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    if (ftp_active_mode)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    // Logging in is the first request: the connection stays for the operation.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (!perform(c, c->base)) {
        ftp_sys_close(c);
        return nullptr;
    }
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    return c;
}

FtpConnection *ftp_sys_connect(const char *host, const FtpLogin *login)
{
    return memory_guard((FtpConnection *)nullptr, [&] { return ftp_sys_connect_body(host, login); });
}

void ftp_sys_close(FtpConnection *c)
{
    if (!c)
        return;
    curl_easy_cleanup(c->curl);
    delete c;
}

static size_t write_to_fd(char *data, size_t size, size_t n, void *ctx)
{
    int fd = *(int *)ctx;
    size_t total = size * n, done = 0;
    while (done < total) {
        ssize_t w = write(fd, data + done, total - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0; // stops the transfer
        done += (size_t)w;
    }
    return total;
}

static size_t read_from_fd(char *data, size_t size, size_t n, void *ctx)
{
    int fd = *(int *)ctx;
    for (;;) {
        ssize_t r = read(fd, data, size * n);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? CURL_READFUNC_ABORT : (size_t)r;
    }
}

static int ftp_sys_get_body(FtpConnection *c, const char *path, const char *local)
{
    std::string url = url_of(c, path);   // first: nothing throws while fd is open
    int fd = open(local, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, write_to_fd);
    curl_easy_setopt(c->curl, CURLOPT_WRITEDATA, &fd);
    int ok = perform(c, url);
    curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, discard);
    ok = close(fd) == 0 && ok;
    return ok;
}

int ftp_sys_get(FtpConnection *c, const char *path, const char *local)
{
    return memory_guard(0, [&] { return ftp_sys_get_body(c, path, local); });
}

static int ftp_sys_put_body(FtpConnection *c, const char *local, const char *path)
{
    std::string url = url_of(c, path);   // first: nothing throws while fd is open
    int fd = open(local, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    curl_easy_setopt(c->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c->curl, CURLOPT_READFUNCTION, read_from_fd);
    curl_easy_setopt(c->curl, CURLOPT_READDATA, &fd);
    curl_easy_setopt(c->curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)st.st_size);
    int ok = perform(c, url);
    curl_easy_setopt(c->curl, CURLOPT_UPLOAD, 0L);
    close(fd);
    return ok;
}

int ftp_sys_put(FtpConnection *c, const char *local, const char *path)
{
    return memory_guard(0, [&] { return ftp_sys_put_body(c, local, path); });
}

static int ftp_sys_delete_body(FtpConnection *c, const char *path)
{
    std::string command = std::string("DELE ") + path;
    struct curl_slist *quote = curl_slist_append(nullptr, command.c_str());
    if (!quote)
        return 0;
    curl_easy_setopt(c->curl, CURLOPT_QUOTE, quote);
    curl_easy_setopt(c->curl, CURLOPT_NOBODY, 1L);
    int ok = perform(c, c->base);
    curl_easy_setopt(c->curl, CURLOPT_QUOTE, (struct curl_slist *)nullptr);
    curl_easy_setopt(c->curl, CURLOPT_NOBODY, 0L);
    curl_slist_free_all(quote);
    return ok;
}

int ftp_sys_delete(FtpConnection *c, const char *path)
{
    return memory_guard(0, [&] { return ftp_sys_delete_body(c, path); });
}

// libcurl's write callback: no exception may unwind through the library, so
// a listing that cannot grow ends the transfer (0 bytes taken) instead.
static size_t append_text(char *data, size_t size, size_t n, void *ctx)
{
    return memory_guard((size_t)0, [&] {
        ((std::string *)ctx)->append(data, size * n);
        return size * n;
    });
}

// Splits off the first n blank-separated fields of line; the rest (the name)
// in *rest. 0 when the line has fewer fields.
static int fields(const std::string &line, int n, std::string *f, std::string *rest)
{
    size_t p = 0;
    for (int i = 0; i < n; i++) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            p++;
        size_t start = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t')
            p++;
        if (p == start)
            return 0;
        f[i] = line.substr(start, p - start);
    }
    if (p < line.size())
        p++; // the one blank before the name
    *rest = line.substr(p);
    return !rest->empty();
}

// One line of a listing in the Unix "ls -l" or the MS-DOS form; 1 parsed.
static int parse_line(const std::string &line, std::string *name, int *is_dir, int64_t *size)
{
    std::string f[8];
    if (line.size() > 10 && std::strchr("-dlcbps", line[0]) && fields(line, 8, f, name)) {
        *is_dir = line[0] == 'd';
        *size = std::strtoll(f[4].c_str(), nullptr, 10);
        if (line[0] == 'l') {
            size_t arrow = name->find(" -> ");
            if (arrow != std::string::npos)
                name->resize(arrow);
        }
        return 1;
    }
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && fields(line, 3, f, name)) {
        *is_dir = f[2] == "<DIR>";
        *size = *is_dir ? 0 : std::strtoll(f[2].c_str(), nullptr, 10);
        return 1;
    }
    return 0;
}

static int ftp_sys_list_body(FtpConnection *c, const char *folder, int (*fn)(void *ctx, const FtpEntry *e),
                             void *ctx)
{
    std::string text, url = url_of(c, folder);   // first: the callback points at text
    curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, append_text);
    curl_easy_setopt(c->curl, CURLOPT_WRITEDATA, &text);
    int ok = perform(c, url);
    curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, discard);
    if (!ok)
        return 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string name;
        FtpEntry e = {};
        if (!parse_line(line, &name, &e.is_dir, &e.size) || name == "." || name == "..")
            continue;
        e.name = name.c_str();
        if (!fn(ctx, &e))
            break;
    }
    return 1;
}

// The URL and listing texts may fail to grow: the listing then fails (reported).
int ftp_sys_list(FtpConnection *c, const char *folder, int (*fn)(void *ctx, const FtpEntry *e), void *ctx)
{
    return memory_guard(0, [&] { return ftp_sys_list_body(c, folder, fn, ctx); });
}

void ftp_sys_forget_cached(const char *, const char *) {} // libcurl keeps no copies
