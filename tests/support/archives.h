// Archives for tests, made at test time: the real tools (tar, gzip, bzip2,
// compress, zip, gcab, jlha) from a folder of files; LZH archives with our
// writer where jlha is missing. POSIX test programs only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "efs/lzh_write.h"

namespace archives {

inline std::string shq(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its exit status.
inline int run(const std::string &cmd)
{
    int r = std::system(("( " + cmd + " ) >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Standard output of a shell command.
inline std::string output(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

typedef std::vector<std::pair<std::string, std::string>> Members; // name, contents

// Writes the members as files under dir.
inline void write_tree(const std::string &dir, const Members &members)
{
    for (const auto &m : members)
        write_file(dir + "/" + m.first, m.second);
}

// An LZH archive made by our writer.
inline bool make_lzh(const std::string &path, const Members &members)
{
    std::vector<LzhEntry> entries;
    for (const auto &m : members)
        entries.push_back(LzhEntry{m.first.c_str(), (const uint8_t *)m.second.data(), m.second.size(), 1700000000, 0644});
    std::vector<uint8_t> out;
    if (!lzh_write_archive(entries.data(), (int)entries.size(), &out))
        return false;
    write_file(path, std::string(out.begin(), out.end()));
    return true;
}

// Makes archive `path` of one of the kinds by its extension from the members
// (files written under a scratch folder next to it). True on success.
inline bool make(const std::string &path, const Members &members)
{
    std::string scratch = path + ".src";
    std::filesystem::remove_all(scratch);
    write_tree(scratch, members);
    std::string names;
    for (const auto &m : members)
        names += " " + shq(m.first);
    std::string in = "cd " + shq(scratch) + " && ";
    std::string p = shq(path);
    auto ends = [&](const char *ext) {
        std::string e = ext;
        return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    int r;
    if (ends(".lzh") && run("command -v jlha") == 0)
        r = run(in + "jlha aq " + p + names);
    else if (ends(".lzh"))
        r = make_lzh(path, members) ? 0 : 1;
    else if (ends(".tar"))
        r = run(in + "tar cf " + p + names);
    else if (ends(".tgz") || ends(".tar.gz"))
        r = run(in + "tar czf " + p + names);
    else if (ends(".tar.bz2"))
        r = run(in + "tar cjf " + p + names);
    else if (ends(".tar.Z") || ends(".taZ"))
        r = run(in + "tar cf - " + names + " | compress -c > " + p);
    else if (ends(".zip"))
        r = run(in + "zip -q " + p + names);
    else if (ends(".cab"))
        r = run(in + "gcab -c " + p + names);
    else if (ends(".gz"))
        r = run(in + "gzip -c " + names + " > " + p);
    else if (ends(".bz2"))
        r = run(in + "bzip2 -c " + names + " > " + p);
    else if (ends(".Z"))
        r = run(in + "compress -c " + names + " > " + p);
    else
        r = 1;
    std::filesystem::remove_all(scratch);
    return r == 0;
}

} // namespace archives
