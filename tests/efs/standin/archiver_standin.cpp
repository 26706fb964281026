// A stand-in for one archiver library, for the Windows tests of the archive
// adapters: the same exported names (STANDIN_PREFIX + "GetVersion" ...),
// members served from a small text archive, and every call written to the
// log file named by KOB_STANDIN_LOG.
//
// Archive file: the line "STANDIN", then one line per member,
// "name<TAB>text" (the member is text and a line feed) or "name<TAB>@N" (N
// bytes of 'b'). Settings from the environment:
//   KOB_STANDIN_VERSION_<prefix>  the version number (default 100, tar 231)
//   KOB_STANDIN_CHECK9            the answer of the mode 9 check (default 0)
//   KOB_STANDIN_FAIL              names of functions that fail ("UnlhaExtractMem",
//                                 "TarCommand" for the command entry)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Each archive operation here starts from the file on disk: load parses it into a vector of
// Member, the entry works on that copy, and save rewrites the whole file when something changed.
// OpenArchive is the exception in lifetime: its handle owns a loaded list, which FindFirst and
// FindNext walk through fill until CloseArchive frees it. The memory and command entries take
// archive and member names from the quoted arguments of the command line. Settings are read from
// the environment at each call, so a test can change them while the library stays loaded.
#define CAT2(a, b) a##b
// The extra level lets STANDIN_PREFIX expand before ## pastes it; with the prefix Tar,
// FN(GetVersion) becomes TarGetVersion. STR needs its second level for the same reason.
#define CAT(a, b) CAT2(a, b)
#define STR2(a) #a
#define STR(a) STR2(a)
#define EXPORT extern "C" __declspec(dllexport)
#define FN(name) CAT(STANDIN_PREFIX, name)

static const char *prefix = STR(STANDIN_PREFIX);

struct Member {
    std::string name, data;
};

static void log_line(const std::string &what)
{
    const char *path = std::getenv("KOB_STANDIN_LOG");
    if (!path)
        return;
    // Opening for append and closing on each call puts the line on disk at once, so a test can
    // read the log between calls.
    if (FILE *f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s%s\n", prefix, what.c_str());
        std::fclose(f);
    }
}

static bool fails(const char *fn)
{
    const char *f = std::getenv("KOB_STANDIN_FAIL");
    // A substring search, so the names in the setting may be separated by anything.
    return f && std::strstr(f, (std::string(prefix) + fn).c_str());
}

static std::string read_file(const char *name)
{
    std::string s;
    if (FILE *f = std::fopen(name, "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

static bool write_file(const std::string &name, const std::string &data)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the buffer, so a write that fails only then is still reported.
    return std::fclose(f) == 0;
}

static bool load(const char *name, std::vector<Member> *out)
{
    std::string s = read_file(name);
    // A missing file reads as an empty string and is refused here, like a file with another first
    // line.
    if (s.compare(0, 8, "STANDIN\n") != 0)
        return false;
    size_t at = 8;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        std::string line = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? s.size() : end + 1;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        Member m{line.substr(0, tab), line.substr(tab + 1)};
        // "a<TAB>hi" yields the three bytes "hi" and a line feed, while "a<TAB>@3" yields "bbb"
        // with no line feed.
        if (!m.data.empty() && m.data[0] == '@')
            m.data = std::string((size_t)std::atol(m.data.c_str() + 1), 'b');
        else
            m.data += "\n";
        out->push_back(m);
    }
    return true;
}

static std::string record(const Member &m)
{
    std::string d = m.data;
    // load adds a line feed to text, so one is taken off here; otherwise a text member would grow
    // with every rewrite.
    if (!d.empty() && d.back() == '\n')
        d.pop_back();
    return m.name + "\t" + d + "\n";
}

static bool save(const std::string &name, const std::vector<Member> &members)
{
    std::string s = "STANDIN\n";
    for (const Member &m : members)
        s += record(m);
    return write_file(name, s);
}

// The double-quoted arguments of a command line.
static std::vector<std::string> quoted(const char *cmd)
{
    std::vector<std::string> out;
    // Quotes are taken in pairs, and the scan resumes after the closing one. An opening quote
    // without a partner ends the scan.
    for (const char *p = cmd; (p = std::strchr(p, '"'));) {
        const char *e = std::strchr(p + 1, '"');
        if (!e)
            break;
        out.emplace_back(p + 1, e);
        p = e + 1;
    }
    return out;
}

// The result points into ms, so it is valid only while that vector lives unchanged. Case is
// ignored, and the first of several equal names wins.
static const Member *find(const std::vector<Member> &ms, const std::string &name)
{
    for (const Member &m : ms)
        if (!_stricmp(m.name.c_str(), name.c_str()))
            return &m;
    return nullptr;
}

EXPORT WORD WINAPI FN(GetVersion)()
{
    log_line("GetVersion");
    const char *v = std::getenv((std::string("KOB_STANDIN_VERSION_") + prefix).c_str());
    if (v)
        return (WORD)std::atoi(v);
    return (WORD)(std::strcmp(prefix, "Tar") == 0 ? 231 : std::strcmp(prefix, "UnZip") == 0 ? 600 : 100);
}

EXPORT BOOL WINAPI FN(CheckArchive)(LPCSTR name, int mode)
{
    log_line("CheckArchive " + std::to_string(mode) + " " + name);
    // Answered before the archive is read, so the file need not exist for this mode.
    if (mode == 9) {
        const char *c = std::getenv("KOB_STANDIN_CHECK9");
        return c ? std::atoi(c) : 0;
    }
    std::vector<Member> ms;
    return load(name, &ms);
}

struct Listing {
    std::vector<Member> members;
    size_t next;
};

EXPORT HANDLE WINAPI FN(OpenArchive)(HWND hwnd, LPCSTR name, DWORD mode)
{
    log_line("OpenArchive " + std::to_string(hwnd != nullptr) + " " + std::to_string(mode) + " " + name);
    Listing *l = new Listing{{}, 0};
    // On success the caller owns the list through the handle and must pass it to CloseArchive.
    if (!load(name, &l->members)) {
        delete l;
        return nullptr;
    }
    return (HANDLE)l;
}

EXPORT int WINAPI FN(CloseArchive)(HANDLE h)
{
    log_line("CloseArchive");
    delete (Listing *)h;
    return 0;
}

static int fill(Listing *l, BYTE *info)
{
    if (l->next >= l->members.size())
        return -1;
    const Member &m = l->members[l->next++];
    // The caller's record must hold at least 558 bytes: the size at offset 0, the name at 26 (cut
    // to 512 characters) and the attributes at 542. Clearing it first also terminates the
    // attribute text.
    std::memset(info, 0, 558);
    DWORD size = (DWORD)m.data.size();
    std::memcpy(info, &size, 4);
    std::string name = m.name;
    if (std::strcmp(prefix, "Cab") == 0)
        for (char &c : name)
            if (c == '/')
                c = '\\';
    std::snprintf((char *)info + 26, 513, "%s", name.c_str());
    std::memcpy(info + 542, m.name.find("ro") == 0 ? "----" : "-W--", 4);
    return 0;
}

EXPORT int WINAPI FN(FindFirst)(HANDLE h, LPCSTR wild, BYTE *info)
{
    log_line(std::string("FindFirst ") + wild);
    // The pattern is only logged, not applied; a freshly opened handle gives its first member.
    return fill((Listing *)h, info);
}

#if !defined(STANDIN_NO_FINDNEXT)
EXPORT int WINAPI FN(FindNext)(HANDLE h, BYTE *info)
{
    return fill((Listing *)h, info);
}
#endif

EXPORT int WINAPI FN(ExtractMem)(HWND hwnd, LPCSTR cmd, BYTE *buf, DWORD size, void *, void *, void *)
{
    log_line("ExtractMem " + std::to_string(hwnd != nullptr) + " " + std::to_string(size) + " " + cmd);
    std::vector<std::string> q = quoted(cmd);
    std::vector<Member> ms;
    // The last two quoted arguments are archive and member, so quoted switches may precede them.
    // The count is tested before the subtraction, which would otherwise wrap.
    if (fails("ExtractMem") || q.size() < 2 || !load(q[q.size() - 2].c_str(), &ms))
        return 0x8000 + 1;
    const Member *m = find(ms, q.back());
    // An exact fit is accepted; a larger member is refused whole, with nothing copied.
    if (!m || m->data.size() > size)
        return 0x8000 + 2;
    std::memcpy(buf, m->data.data(), m->data.size());
    return 0;
}

EXPORT int WINAPI FN(CompressMem)(HWND hwnd, LPCSTR cmd, const BYTE *buf, DWORD size, void *, void *, void *)
{
    log_line("CompressMem " + std::to_string(hwnd != nullptr) + " " + std::to_string(size) + " " + cmd);
    std::vector<std::string> q = quoted(cmd);
    std::vector<Member> ms;
    if (fails("CompressMem") || q.size() < 2)
        return 0x8000 + 1;
    load(q[0].c_str(), &ms); // a new archive starts empty
    std::vector<Member> out;
    // Replacing moves a member to the end: storing "A" into a, b, c leaves b, c, A.
    for (const Member &m : ms)
        if (_stricmp(m.name.c_str(), q[1].c_str()))
            out.push_back(m);
    out.push_back(Member{q[1], std::string((const char *)buf, size)});
    return save(q[0], out) ? 0 : 0x8000 + 3;
}

// The command entry: lha "d" (remove), tar extraction and gz, cab extraction.
EXPORT int WINAPI STANDIN_PREFIX(HWND hwnd, LPCSTR cmd, LPSTR out, DWORD size)
{
    log_line(std::string(" ") + std::to_string(hwnd != nullptr) + " " + std::to_string(size) + " " + cmd);
    if (fails("Command"))
        return 0x8000 + 1;
    std::vector<std::string> q = quoted(cmd);
    std::vector<Member> ms;
    std::string c = cmd;
    if (c.compare(0, 2, "d ") == 0 && q.size() == 2 && load(q[0].c_str(), &ms)) {
        std::vector<Member> kept;
        // Removing a name that is not there still rewrites the archive and succeeds.
        for (const Member &m : ms)
            if (_stricmp(m.name.c_str(), q[1].c_str()))
                kept.push_back(m);
        return save(q[0], kept) ? 0 : 0x8000 + 3;
    }
    if (c.find("-pxvf") != std::string::npos && q.size() == 2 && load(q[0].c_str(), &ms)) {
        const Member *m = find(ms, q[1]);
        // The listing line and the contents share the output: member "a" holding "hi" and a line
        // feed gives "x a, 3 bytes", a line feed, then the data, 16 bytes in all. No terminating
        // NUL is added.
        std::string text = m ? "x " + m->name + ", " + std::to_string(m->data.size()) + " bytes\n" + m->data : "";
        if (!m || text.size() > size)
            return 0x8000 + 2;
        std::memcpy(out, text.data(), text.size());
        return 0;
    }
    if (c.find("-xvfG") != std::string::npos && q.size() == 2 && load(q[0].c_str(), &ms) && !ms.empty())
        return write_file(q[1], ms[0].data) ? 0 : 0x8000 + 3;
    // The archive is created from the second file, so it is not loaded first.
    if (c.find("-cvfGz") != std::string::npos && q.size() == 2) {
        std::string data = read_file(q[1].c_str());
        return save(q[0], {Member{"data", data}}) ? 0 : 0x8000 + 3;
    }
    if (c.compare(0, 5, "-x -j") == 0 && q.size() == 3 && load(q[0].c_str(), &ms)) {
        std::string name = q[2];
        for (char &ch : name)
            if (ch == '/')
                ch = '\\';
        const Member *m = find(ms, q[2]);
        size_t slash = name.find_last_of('\\');
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        // The folder and base name are joined directly, so q[1] must end in a separator. Folders
        // inside the member name are dropped: "sub/a.txt" is written as "a.txt".
        return m && write_file(q[1] + base, m->data) ? 0 : 0x8000 + 2;
    }
    // Also reached when a known command has the wrong number of quoted arguments or its archive
    // does not load.
    return 0x8000 + 9;
}
