// FTP files in the extended file system: names "ftp://host/path" read by
// downloading into a temporary file and written back by uploading it.
//
// The portable part (efs/ftp.cpp) recognises the names, keeps the login
// cache and the refusal after a failed login, applies the listing rules and
// keeps the table of open FTP files; the transfers are per system
// (efs/posix/ftp_posix.cpp with libcurl, efs/win32/ftp_win32.cpp with the
// system's internet library loaded by name).
//
// Invariants:
//   1. A password lives only in FtpLogin records in memory; it is never put
//      into a URL, a message, a file name or anything written out.
//   2. Host and path are checked (no CR, LF or other control byte) before
//      anything is sent, and a name with a login part ("user:pass@") is
//      claimed but refused, so that it never reaches a server or the disk.
//   3. Every operation opens its connection and closes it when done; only
//      the logins stay, at most FTP_CACHE_SIZE of them.
#pragma once

#include <cstdint>

struct EfsStat;

enum {
    FTP_CACHE_SIZE = 8,
    FTP_FIELD_SIZE = 256,   // bytes of host, user and password
    FTP_RETRY_MS = 10000,   // no new login prompt for a host this soon after a failure
    FTP_CONNECT_TIMEOUT_MS = 60000,
    FTP_OPEN_MAX = 16
};

struct FtpLogin {
    uint32_t last_used;          // tick count of the last successful use
    int use_proxy;               // the system's configured access (and passive mode)
    char host[FTP_FIELD_SIZE];   // empty = free entry
    char user[FTP_FIELD_SIZE];
    char password[FTP_FIELD_SIZE];
};

// One entry of a server listing.
struct FtpEntry {
    const char *name;  // without folder
    int is_dir;
    int64_t size;      // -1 when unknown
};

// ---- the adapter (called by efs.cpp) ----

// Loads the system's transfer library; 1 when FTP names can be used.
int ftp_load();
// Deletes the temporary files still open, forgets every login (at exit).
void ftp_release();
// 1 when a login was cancelled since the last call (cleared by the call).
int ftp_break_check();
// "ftp : 1.0 (ftp://host/xxxx)".
const char *ftp_version_text();

// The name begins with "ftp://" and has a host and a path (both non-empty).
int ftp_claims(const char *name, int sep);
int ftp_owns_fd(int fd);
int ftp_open(const char *name, int flags, int mode);
int ftp_close(int fd);
int ftp_remove(const char *name);
int ftp_rename(const char *from, const char *to);
int ftp_stat(const char *name, EfsStat *out);
int ftp_chmod(const char *name, int mode);
int ftp_full_path(const char *name, char *out, int size, char **file_part);
int ftp_is_readonly(const char *name);
// Calls fn for every entry of the server folder dir ("ftp://host/" or
// "ftp://host/dir/"). 1 when listed, 0 when the listing failed.
int ftp_list_directory(const char *dir, void (*fn)(void *ctx, const char *name, int is_dir),
                       void *ctx);

// ---- parts open to tests and to the editor ----

// Splits an FTP name into host (host_size bytes) and the path after the
// first '/' following the host. 1 for an FTP name. *bad is set (may be
// null) when the name has the FTP form but must be refused: a login part,
// or a control byte in host or path.
int ftp_split(const char *name, char *host, int host_size, const char **path, int *bad);

// Removes the login part ("user@" or "user:password@") after every "ftp://"
// in text, in place (for texts that are kept, such as the command history).
// The number of login parts removed.
int ftp_strip_logins(char *text);

// The message for a name with a login part: where the login goes instead.
const char *ftp_login_hint();

// Login cache: the entry of host (byte-for-byte), or null.
FtpLogin *ftp_cache_find(const char *host);
// Copies login into the entry with the smallest last_used (the first on a
// tie) and sets its last_used to now; the entry.
FtpLogin *ftp_cache_store(const FtpLogin *login);
// Forgets every login and the last failure.
void ftp_cache_clear();

// The clock in milliseconds (tick count); tests may replace it.
extern uint32_t (*ftp_clock)();
// When set, asks for the login of host instead of the system's prompt or
// dialog: 1 with user and password filled in, 0 cancelled, -1 no way to ask.
extern int (*ftp_ask_hook)(const char *host, FtpLogin *login);
// Where FTP's own messages go (the editor's error line; default: standard
// error). Never given a password.
extern void (*ftp_message_hook)(const char *text);
// Active transfers instead of passive ones (Linux; the Windows side follows
// the login's use_proxy setting).
extern int32_t ftp_active_mode;
// Tests: load the library even when standard input or output is not a
// terminal (Windows; the login then comes from ftp_ask_hook).
extern int32_t ftp_skip_terminal_check;

// ---- provided per system (efs/posix/ftp_posix.cpp, efs/win32/ftp_win32.cpp) ----

struct FtpConnection;

// Loads the library; 1 when every function was found.
int ftp_sys_load();
void ftp_sys_release();
// Asks for the login of host (netrc, terminal or dialog): 1 filled in,
// 0 cancelled, -1 no way to ask.
int ftp_sys_ask(const char *host, FtpLogin *login);
// Logs in to host ("name" or "name:port"); null when the server cannot be
// reached or refuses the login.
FtpConnection *ftp_sys_connect(const char *host, const FtpLogin *login);
void ftp_sys_close(FtpConnection *c);
// Downloads path into the existing file local (replaced); 1 on success.
int ftp_sys_get(FtpConnection *c, const char *path, const char *local);
// Uploads local to path; 1 on success.
int ftp_sys_put(FtpConnection *c, const char *local, const char *path);
// Deletes path on the server; 1 on success.
int ftp_sys_delete(FtpConnection *c, const char *path);
// Lists the folder (path up to and including its last '/', "" for the
// login folder); fn is called per entry and answers 0 to stop. 1 when the
// listing was read.
int ftp_sys_list(FtpConnection *c, const char *folder, int (*fn)(void *ctx, const FtpEntry *e),
                 void *ctx);
// Forgets any cached copy the library keeps of "ftp://host/path".
void ftp_sys_forget_cached(const char *host, const char *path);
