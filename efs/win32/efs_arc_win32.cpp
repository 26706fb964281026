// Archive back end on Windows: the archiver libraries "unlha32.dll",
// "tar32.dll" (tar and gz), "unzip32.dll" and "cab32.dll", loaded by name
// from the program's folder or the system folder (never the current one),
// their functions looked up by name and their versions checked.
//
// Every call and command line is the libraries' documented interface; what
// this layer adds around them:
//   - a write-back or removal works on a copy of the archive made in the
//     archive's folder; only after the library succeeded and the copy was
//     flushed does the copy replace the archive, so a failure leaves the
//     archive byte for byte as it was;
//   - a failed lha extraction is not tried again with unquoted names (a
//     member name with blanks or quotes would become other arguments);
//   - cab extracts into a folder made for that one extraction, removed
//     afterwards, and only under a member base name that stays inside it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <string>
#include <vector>

#include "efs/efs.h"
#include "efs/efs_int.h"

namespace {

// These signatures must match the exports exactly. GetProcAddress returns an untyped address and
// look_up casts it, so the compiler cannot catch a wrong parameter list or calling convention.
typedef WORD(WINAPI *GetVersionFn)();
typedef BOOL(WINAPI *CheckArchiveFn)(LPCSTR, int);
typedef HANDLE(WINAPI *OpenArchiveFn)(HWND, LPCSTR, DWORD);
typedef int(WINAPI *CloseArchiveFn)(HANDLE);
typedef int(WINAPI *FindFirstFn)(HANDLE, LPCSTR, void *);
typedef int(WINAPI *FindNextFn)(HANDLE, void *);
typedef int(WINAPI *ExtractMemFn)(HWND, LPCSTR, LPBYTE, DWORD, void *, void *, void *);
typedef int(WINAPI *CompressMemFn)(HWND, LPCSTR, const BYTE *, DWORD, void *, void *, void *);
typedef int(WINAPI *CommandFn)(HWND, LPCSTR, LPSTR, DWORD);

// INFO_SIZE is the room given to the library for one member record, and the _AT values are byte
// offsets into it. The name field covers 26 to 538 (26 + 513 = 539) and the attributes 542 to 549,
// both well inside 1024. BIG_MEMBER (131072 bytes) and BIG_WRITE (16384 bytes) are the sizes from
// which the command lines change their switches.
enum { BIG_MEMBER = 0x20000, BIG_WRITE = 0x4000, INFO_SIZE = 1024, NAME_AT = 26, NAME_MAX_LEN = 513,
       ATTR_AT = 542, ATTR_LEN = 8 };

// One loaded library and its entry points. module is the mark of validity: while it is null the
// function pointers may be unset or left over from an earlier load, so callers test it before
// using them. users counts successful arc_load calls not yet released.
struct Library {
    const char *file;
    const char *prefix;
    HMODULE module;
    int users;
    int version;
    GetVersionFn get_version;
    CheckArchiveFn check;
    OpenArchiveFn open;
    CloseArchiveFn close;
    FindFirstFn find_first;
    FindNextFn find_next;
    ExtractMemFn extract_mem;
    CompressMemFn compress_mem;
    CommandFn command;
};

// library_of picks entries by index, so the order here and the indices there must change together.
Library libraries[] = {
    {"unlha32.dll", "Unlha", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"tar32.dll", "Tar", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"unzip32.dll", "UnZip", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"cab32.dll", "Cab", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Tar and gz share one entry, hence one module and one user count: loading both kinds gives users
// == 2, and releasing one leaves the library loaded for the other. An unknown kind falls to the
// cab entry.
Library *library_of(int kind)
{
    switch (kind) {
    case ARC_LHA: return &libraries[0];
    case ARC_TAR:
    case ARC_GZ: return &libraries[1];
    case ARC_ZIP: return &libraries[2];
    default: return &libraries[3];
    }
}

// v is the version times 100, so 540 is 5.40. For lha 89 and 90 pass, 91 alone is refused, and 92
// upwards passes again.
int version_ok(int kind, int v)
{
    switch (kind) {
    case ARC_LHA: return v > 88 && v != 91;
    case ARC_TAR:
    case ARC_GZ: return v > 22;
    case ARC_ZIP: return v >= 540;
    default: return v > 83;
    }
}

int file_exists(const std::string &name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The library from the program's folder, else from the system folder.
HMODULE load_from_safe_folders(const char *file)
{
    // MAX_PATH is the limit passed to both calls below. GetModuleFileNameA returns the full buffer
    // size when it had to cut the path, and GetSystemDirectoryA a larger number, so n < MAX_PATH
    // accepts complete paths only.
    char path[MAX_PATH + 64];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::vector<std::string> candidates;
    if (n > 0 && n < MAX_PATH) {
        std::string dir(path, n);
        size_t cut = dir.find_last_of("\\/");
        if (cut != std::string::npos)
            candidates.push_back(dir.substr(0, cut + 1) + file);
    }
    n = GetSystemDirectoryA(path, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        candidates.push_back(std::string(path, n) + "\\" + file);
    // Keeps Windows from showing its own error box when a library or one of its dependencies
    // cannot be loaded. The mode belongs to the whole process, so the old value is put back after
    // the loop.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = nullptr;
    // The first candidate that exists and loads wins; one that exists but fails to load lets the
    // loop go on to the next. With the altered search path, Windows looks for the library's own
    // dependencies in that library's folder, which requires the full paths built above.
    for (const std::string &c : candidates)
        if (file_exists(c) && (h = LoadLibraryExA(c.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)))
            break;
    SetErrorMode(old);
    return h;
}

// Joins prefix and name, so "Unlha" and "GetVersion" give "UnlhaGetVersion". An empty name gives
// the prefix itself, which is the export taking a whole command line.
template <class T> int look_up(HMODULE h, const char *prefix, const char *name, T *out)
{
    std::string full = std::string(prefix) + name;
    *out = (T)(void *)GetProcAddress(h, full.c_str());
    return *out != nullptr;
}

// Loads a library once and publishes it in lib->module only after every required export was found.
// On failure the module is freed and lib->module stays null, so pointers already stored are not
// used.
int open_library(Library *lib, int need_compress)
{
    if (lib->module)
        return 1;
    HMODULE h = load_from_safe_folders(lib->file);
    if (!h)
        return 0;
    const char *p = lib->prefix;
    int ok = look_up(h, p, "GetVersion", &lib->get_version) && look_up(h, p, "CheckArchive", &lib->check) &&
             look_up(h, p, "OpenArchive", &lib->open) && look_up(h, p, "CloseArchive", &lib->close) &&
             look_up(h, p, "FindFirst", &lib->find_first) && look_up(h, p, "FindNext", &lib->find_next) &&
             look_up(h, p, "ExtractMem", &lib->extract_mem) && look_up(h, p, "", &lib->command);
    // Looked up outside the chain above because not every kind needs it. A missing export leaves a
    // null pointer, which makes loading fail only when need_compress is set.
    look_up(h, p, "CompressMem", &lib->compress_mem);
    if (!ok || (need_compress && !lib->compress_mem)) {
        FreeLibrary(h);
        return 0;
    }
    lib->module = h;
    lib->version = lib->get_version();
    return 1;
}

HWND window() { return (HWND)efs_main_window; }

// Formats in two passes: the first only measures, the second writes into a string of that length,
// with the terminator landing on the string's own final null. Arguments the format does not use
// are ignored, so shorter commands rely on the empty defaults.
std::string format(const char *fmt, const char *a, const char *b = "", const char *c = "", const char *d = "")
{
    int n = std::snprintf(nullptr, 0, fmt, a, b, c, d);
    std::string s((size_t)(n > 0 ? n : 0), '\0');
    std::snprintf(&s[0], s.size() + 1, fmt, a, b, c, d);
    return s;
}

// _write may take fewer bytes than offered, so the loop continues from where it stopped. Pieces
// are capped at 0x10000000 bytes because the count is an unsigned int and the result a signed one.
// With n == 0 nothing is written, p is not touched and the result is 1.
int write_fd(int fd, const char *p, size_t n)
{
    while (n > 0) {
        int w = _write(fd, p, (unsigned)(n > 0x10000000 ? 0x10000000 : n));
        if (w <= 0)
            return 0;
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

// Appends to *out without clearing it, so callers pass an empty vector. An empty file succeeds
// with no data; a read error returns 0, though part of the data may already be in *out.
int read_whole(const std::string &name, std::vector<BYTE> *out)
{
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f)
        return 0;
    BYTE buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out->insert(out->end(), buf, buf + n);
    int ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Keeps the trailing separator so that a file name can be appended directly: "C:\a\b.lzh" gives
// "C:\a\". A bare name gives an empty string, which stands for the current folder.
std::string folder_of(const std::string &name)
{
    size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

// A new file (or, with folder_only, a new folder) under a unique name in
// dir, created so that nothing existing is ever taken over.
std::string make_unique(const std::string &dir, const char *ext, int folder_only)
{
    // Tick count and process id make different runs start at different numbers. Each attempt moves
    // on by 7919, modulo 1000000, so a collision leads to a distant name rather than a
    // neighbouring one. The result looks like "ef012345.lzh".
    unsigned seed = (unsigned)GetTickCount() ^ ((unsigned)GetCurrentProcessId() << 12);
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[32];
        std::snprintf(name, sizeof name, "ef%06u%s", (seed + (unsigned)attempt * 7919u) % 1000000u, ext);
        std::string path = dir + name;
        if (folder_only) {
            if (CreateDirectoryA(path.c_str(), nullptr))
                return path + "\\";
        } else {
            // CREATE_NEW fails if the name exists, so test and creation are one step and no other
            // process can slip in between. The empty file then holds the name for the caller.
            HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                return path;
            }
        }
        // Only a name already taken is worth another attempt. Any other error, such as a missing
        // folder or no write permission, would repeat for every name, so the loop ends and the
        // caller gets an empty string.
        DWORD err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            break;
    }
    return std::string();
}

int flush_file(const std::string &name)
{
    // FlushFileBuffers needs a handle with write access. OPEN_EXISTING also makes this fail when
    // the file is not there, so a library that reports success without producing an archive does
    // not get through through_copy.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}

// Runs op on a copy of archive in its folder (named with ext so that the
// library knows the kind); the copy replaces the archive only when op
// succeeded. The archive's attributes stay. 1 on success.
template <class Op> int through_copy(const std::string &archive, const char *ext, Op op)
{
    std::string copy = make_unique(folder_of(archive), ext, 0);
    if (copy.empty())
        return 0;
    DWORD attr = GetFileAttributesA(archive.c_str());
    int ok;
    // The copy may overwrite the empty file that reserved the name. CopyFileA carries the
    // attributes over too, and a read-only copy could not be changed by the library or opened by
    // flush_file, so they are reset.
    if (attr != INVALID_FILE_ATTRIBUTES)
        ok = CopyFileA(archive.c_str(), copy.c_str(), FALSE) && SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    else
        ok = DeleteFileA(copy.c_str()); // a new archive: the library makes it
    ok = ok && op(copy) && flush_file(copy);
    // MoveFileExA does not replace a read-only file, so the flag is lifted just before the move.
    // The original attributes are set again afterwards, whether or not the move succeeded; after a
    // success they go onto the former copy, which carried plain ones.
    if (ok && attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(archive.c_str(), attr & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    ok = ok && MoveFileExA(copy.c_str(), archive.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (attr != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(archive.c_str(), attr);
    if (!ok) {
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copy.c_str());
    }
    return ok;
}

// Kinds without an entry get an empty extension; through_copy is called here for lha and gz only.
const char *extension_of(int kind) { return kind == ARC_LHA ? ".lzh" : kind == ARC_GZ ? ".gz" : ""; }

// The temporary folder of the library calls: TMP, else TEMP, with a
// trailing backslash; empty without either.
std::string temp_folder()
{
    const char *t = std::getenv("TMP");
    if (!t || !*t)
        t = std::getenv("TEMP");
    if (!t || !*t)
        return std::string();
    std::string s = t;
    if (s.back() != '\\' && s.back() != '/')
        s += '\\';
    return s;
}

// folder must end with a separator, since names are appended to it directly. Only files directly
// inside are deleted; if a subfolder exists, RemoveDirectoryA fails and the folder stays.
void remove_folder(const std::string &folder)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                std::string f = folder + fd.cFileName;
                // DeleteFileA refuses read-only files, and an extracted member may have that
                // attribute.
                SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(f.c_str());
            }
        } while (FindNextFileA(h, &fd));
        // The search handle keeps the folder in use, so it has to be closed before the folder can
        // be removed.
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

// This library is used through files, not memory: the member is unpacked into a fresh folder, read
// back whole and copied to fd. The folder is removed on success and failure alike.
int extract_cab(Library *lib, const char *archive, const char *member, int big, int fd)
{
    std::string m = member;
    size_t cut = m.find_last_of("\\/");
    std::string base = cut == std::string::npos ? m : m.substr(cut + 1);
    // base becomes part of a path below. The dot names would point at the folder itself or its
    // parent, and a colon could name a drive or a file stream. For "dir/x.txt" base is "x.txt".
    if (base.empty() || base == "." || base == ".." || base.find(':') != std::string::npos)
        return 0;
    std::string folder = make_unique(temp_folder(), "", 1);
    if (folder.empty())
        return 0;
    char sw[2] = {big ? ' ' : 'i', 0};
    std::string cmd = format("-x -j%s \"%s\" \"%s\" \"%s\"", sw, archive, folder.c_str(), member);
    std::vector<BYTE> data;
    // The file is looked for directly under folder, without the member's own path, so the command
    // must unpack it flat. The chain stops at the first failure, so nothing reaches fd unless the
    // whole file was read.
    int ok = lib->command(window(), cmd.c_str(), nullptr, 0) == 0 && read_whole(folder + base, &data) &&
             write_fd(fd, (const char *)data.data(), data.size());
    remove_folder(folder);
    return ok;
}

} // namespace

// Each success adds one user and is to be paired with one arc_release. version receives text such
// as "unzip32.dll : 5.40" for 540, cut to size if needed; on failure it is left untouched.
int arc_load(int kind, char *version, int size)
{
    Library *lib = library_of(kind);
    if (!open_library(lib, kind == ARC_LHA || kind == ARC_TAR || kind == ARC_GZ))
        return 0;
    if (!version_ok(kind, lib->version)) {
        // With users at 0 nobody else relies on the module, so a refused version is unloaded at
        // once and a later call loads it afresh.
        if (lib->users == 0) {
            FreeLibrary(lib->module);
            lib->module = nullptr;
        }
        return 0;
    }
    lib->users++;
    std::snprintf(version, (size_t)size, "%s : %d.%d", lib->file, lib->version / 100, lib->version % 100);
    return 1;
}

void arc_remove_temporaries() {} // the libraries' calls leave none behind

// Extra calls do no harm: the count does not go below 0. Clearing module after the last release
// makes the other functions return 0 until arc_load succeeds again.
void arc_release(int kind)
{
    Library *lib = library_of(kind);
    if (lib->users > 0 && --lib->users == 0 && lib->module) {
        FreeLibrary(lib->module);
        lib->module = nullptr;
    }
}

// mode goes to the library unchanged. A library that is not loaded answers 0 for every mode.
int arc_check(int kind, const char *archive, int mode)
{
    Library *lib = library_of(kind);
    if (!lib->module)
        return 0;
    int r = lib->check(archive, mode);
    if (mode == 9)
        return !(r > 0x8000); // the writable test: above 0x8000 means read-only
    return r != 0;
}

// Calls fn for each member with a non-empty name until fn returns nonzero or the library has no
// more. The result is 1 even when fn stopped the walk or the archive held nothing; 0 means the
// library is not loaded or the archive did not open.
int arc_list(int kind, const char *archive, int (*fn)(void *ctx, const ArcMember *m), void *ctx)
{
    Library *lib = library_of(kind);
    if (!lib->module)
        return 0;
    HANDLE h = lib->open(window(), archive, 1);
    if (!h)
        return 0;
    BYTE info[INFO_SIZE];
    std::memset(info, 0, sizeof info);
    for (int r = lib->find_first(h, "*.*", info); r == 0; r = lib->find_next(h, info)) {
        char name[NAME_MAX_LEN + 1];
        // The record is a plain byte array, so fields are copied out rather than read through
        // casts, which avoids alignment trouble. The extra byte ends the name even when the
        // library filled the whole field.
        std::memcpy(name, info + NAME_AT, NAME_MAX_LEN);
        name[NAME_MAX_LEN] = 0;
        if (kind == ARC_CAB)
            for (char *p = name; *p; p++)
                if (*p == '\\')
                    *p = '/';
        char attr[ATTR_LEN + 1];
        std::memcpy(attr, info + ATTR_AT, ATTR_LEN);
        attr[ATTR_LEN] = 0;
        DWORD size;
        std::memcpy(&size, info, 4);
        ArcMember m{name, (int64_t)size, std::strchr(attr, 'W') != nullptr};
        if (*name && fn(ctx, &m))
            break;
        // Clears the record so that bytes of a longer previous name or attribute cannot show up in
        // the next member.
        std::memset(info, 0, sizeof info);
    }
    lib->close(h);
    return 1;
}

// Lha, tar, zip and cab members are written to fd, while gz is unpacked by the library into temp
// and leaves fd alone. size must be the member's unpacked size, because lha, tar and zip write
// exactly that many bytes.
int arc_extract(int kind, const char *archive, const char *member, int64_t size, int fd, const char *temp)
{
    Library *lib = library_of(kind);
    // The upper limit keeps the sums below within a DWORD: the largest, 0x7FFFFFF0 + 1000, still
    // fits.
    if (!lib->module || size < 0 || size > 0x7FFFFFF0)
        return 0;
    // From 131072 bytes on, and only if there is a main window, the lha, zip and cab commands
    // leave out the switches used for small members.
    int big = size >= BIG_MEMBER && window();
    DWORD n = (DWORD)size;
    switch (kind) {
    case ARC_LHA: {
        std::vector<BYTE> buf((size_t)n + 10);
        std::string cmd = format("-d1 -gm %s \"%s\" \"%s\"", big ? "" : "-n -gp0", archive, member);
        if (lib->extract_mem(window(), cmd.c_str(), buf.data(), n + 1, nullptr, nullptr, nullptr) != 0) {
            arc_break_flag = 1; // reported once; never retried with the names unquoted
            return 0;
        }
        return write_fd(fd, (const char *)buf.data(), n);
    }
    case ARC_TAR: {
        // The extra 1000 bytes hold the listing line that precedes the data. The search for its
        // end stays within them, so start is at most 1000 and start + n never passes the end of
        // the buffer. A line of 20 characters plus its newline gives start = 21.
        std::vector<char> buf((size_t)n + 1000);
        std::string cmd = format("--display-dialog=0 -pxvf \"%s\" \"%s\"", archive, member);
        if (lib->command(window(), cmd.c_str(), buf.data(), n + 1000) != 0)
            return 0;
        // The output starts with one listing line.
        size_t start = 1000;
        for (size_t i = 0; i < 1000; i++)
            if (buf[i] == '\n') {
                start = i + 1;
                break;
            }
        return write_fd(fd, buf.data() + start, n);
    }
    case ARC_GZ: {
        std::string cmd = format("--display-dialog=0 -xvfG \"%s\" \"%s\"", archive, temp);
        return lib->command(window(), cmd.c_str(), nullptr, 0) == 0;
    }
    case ARC_ZIP: {
        std::vector<BYTE> buf((size_t)n + 1000);
        std::string cmd = format("-p %s \"%s\" \"%s\"", big ? "" : "--i", archive, member);
        if (lib->extract_mem(window(), cmd.c_str(), buf.data(), n + 1, nullptr, nullptr, nullptr) != 0)
            return 0;
        return write_fd(fd, (const char *)buf.data(), n);
    }
    default:
        return extract_cab(lib, archive, member, big, fd);
    }
}

// Lha compresses the contents of temp from memory under the name member; gz has the library read
// temp itself. Other kinds return 0 with the archive untouched.
int arc_write_back(int kind, const char *archive, const char *member, const char *temp)
{
    Library *lib = library_of(kind);
    if (!lib->module)
        return 0;
    if (kind == ARC_LHA) {
        std::vector<BYTE> data;
        // temp is read before through_copy starts, so an unreadable file fails before any copy of
        // the archive is made.
        if (!read_whole(temp, &data) || !lib->compress_mem)
            return 0;
        const char *sw = data.size() >= BIG_WRITE && window() ? "" : "-n -gp0";
        // Capturing by reference is sound because through_copy runs op before it returns, while
        // data, sw and member still exist. The command names the copy, not the archive.
        return through_copy(archive, extension_of(kind), [&](const std::string &copy) {
            std::string cmd = format("-d1 -gm %s \"%s\" \"%s\"", sw, copy.c_str(), member);
            return lib->compress_mem(window(), cmd.c_str(), data.data(), (DWORD)data.size(), nullptr, nullptr,
                                     nullptr) == 0;
        });
    }
    if (kind == ARC_GZ)
        return through_copy(archive, extension_of(kind), [&](const std::string &copy) {
            std::string cmd = format("--display-dialog=0 -cvfGz \"%s\" \"%s\"", copy.c_str(), temp);
            return lib->command(window(), cmd.c_str(), nullptr, 0) == 0;
        });
    return 0;
}

// Only lha supports removal here. The quiet switches are fixed because there is no member size to
// choose by.
int arc_remove(int kind, const char *archive, const char *member)
{
    Library *lib = library_of(kind);
    if (kind != ARC_LHA || !lib->module)
        return 0;
    return through_copy(archive, extension_of(kind), [&](const std::string &copy) {
        std::string cmd = format("d -d1 -n -gp0 -gm \"%s\" \"%s\"", copy.c_str(), member);
        return lib->command(window(), cmd.c_str(), nullptr, 0) == 0;
    });
}
