// kob_fuzz: runs fuzz inputs against the real programs and reports crashes,
// sanitizer reports and hangs.
//
//   kob_fuzz --kob PATH --grep PATH [--mutate N] [--seed S] [--save DIR] INPUT...
//
// INPUT is a file or a folder of files (each one input). An input is
//   byte 0        kind: 'k' keys on a file, 'p' a pattern, 's' a swap file
//   bytes 1-2     length L of part A (little-endian)
//   A (L bytes)   'k': the file; 'p': the pattern; 's': the swap file
//   B (the rest)  'k': the keys; 'p': the text searched; 's': the edited file
// A short or unknown input is read as kind 'k' with what there is.
//
// Runs per kind:
//   k  kob -s KEYS f.txt                     (keys end: end of input)
//   p  grep -n -f (the pattern) f.txt, and kob searching, substituting and
//      running :global with the pattern on f.txt
//   s  kob -r f.txt with f.txt.swp, the prompts answered, then :q!
// A run fails on a sanitizer report, a signal, a time-out or an exit code
// above 2. With --mutate N, N random mutations of the inputs run as well
// (seeded by --seed); failing ones are written to --save (default ".").
#include "proc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

struct FuzzOptions {
    std::string kob, grep, save = ".";
    long mutations = 0;
    unsigned seed = 1;
};

struct FuzzInput {
    char kind;
    std::string a, b;
};

static FuzzInput parse_input(const std::string &bytes)
{
    FuzzInput in{'k', "", ""};
    if (bytes.size() < 3 || !std::strchr("kps", bytes[0])) {
        in.b = bytes;
        return in;
    }
    in.kind = bytes[0];
    size_t len = (unsigned char)bytes[1] | ((size_t)(unsigned char)bytes[2] << 8);
    if (len > bytes.size() - 3)
        len = bytes.size() - 3;
    in.a = bytes.substr(3, len);
    in.b = bytes.substr(3 + len);
    return in;
}

static std::string encode_input(const FuzzInput &in)
{
    std::string out(1, in.kind);
    size_t len = in.a.size() > 0xFFFF ? 0xFFFF : in.a.size();
    out += (char)(len & 0xFF);
    out += (char)(len >> 8);
    return out + in.a.substr(0, len) + in.b;
}

static int sanitizer_report(const std::string &err)
{
    return err.find("ERROR: AddressSanitizer") != std::string::npos ||
           err.find("ERROR: LeakSanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// One run of a program; "" when it behaved, else why not.
static std::string run_one(const std::vector<std::string> &argv, const std::string &dir, const std::string &stdin_path)
{
    std::vector<std::string> env = proc_base_env(dir + "/home");
    ProcResult r = proc_run(argv, env, dir + "/work", stdin_path, 20000);
    if (!r.started)
        return "could not start " + argv[0];
    if (sanitizer_report(r.err))
        return "sanitizer report:\n" + r.err.substr(0, 4000);
    if (r.timed_out)
        return "timed out (hang)";
    if (!r.exited)
        return "killed by signal " + std::to_string(r.code);
    if (r.code > 2)
        return "exit code " + std::to_string(r.code) + "\n" + r.err.substr(0, 1000);
    return "";
}

// The pattern as one ex argument: '/' and line ends would end it early.
static std::string ex_pattern(const std::string &pattern)
{
    std::string out;
    for (char c : pattern) {
        if (c == '\n' || c == '\r' || c == 0)
            continue;
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out.substr(0, 200);
}

static std::string run_input(const FuzzOptions &opt, const FuzzInput &in)
{
    std::string dir = proc_make_temp_dir("fuzz");
    if (dir.empty())
        return "cannot make a directory";
    std::string work = dir + "/work", why;
    std::vector<std::string> argv;
    switch (in.kind) {
    case 'p': {
        proc_write_file(work + "/f.txt", in.b);
        std::string pattern = in.a.substr(0, in.a.find('\0'));
        proc_write_file(work + "/p.txt", pattern.substr(0, pattern.find('\n')) + "\n");
        why = run_one({opt.grep, "-n", "-f", "p.txt", "f.txt"}, dir, "/dev/null");
        if (!why.empty())
            break;
        std::string p = ex_pattern(pattern);
        proc_write_file(dir + "/keys", "/" + p + "\r:%s/" + p + "/x/g\r:g/" + p + "/d\r:q!\r");
        why = run_one({opt.kob, "-s", dir + "/keys", "f.txt"}, dir, "/dev/null");
        break;
    }
    case 's':
        proc_write_file(work + "/f.txt", in.b);
        proc_write_file(work + "/f.txt.swp", in.a);
        proc_write_file(dir + "/keys", "\r\r\r\r:q!\r");
        why = run_one({opt.kob, "-r", "-s", dir + "/keys", "f.txt"}, dir, "/dev/null");
        break;
    default:
        proc_write_file(work + "/f.txt", in.a);
        proc_write_file(dir + "/keys", in.b);
        why = run_one({opt.kob, "-s", dir + "/keys", "f.txt"}, dir, "/dev/null");
        break;
    }
    proc_remove_tree(dir);
    return why;
}

static void collect(const std::string &path, std::vector<std::string> *files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR *d = opendir(path.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        collect(path + "/" + n, files);
}

// A random change of one part: flip, insert, delete or copy bytes.
static void mutate(std::string *s, std::mt19937 *rng)
{
    static const char interesting[] = "\x1b\r\x16\x12\x01\x0f\x03:.*\\+(){}[]9udpoi";
    int rounds = 1 + (int)((*rng)() % 4);
    for (int i = 0; i < rounds; i++) {
        size_t at = s->empty() ? 0 : (*rng)() % (s->size() + 1);
        switch ((*rng)() % 5) {
        case 0:
            if (!s->empty() && at < s->size())
                (*s)[at] = (char)((*rng)() & 0xFF);
            break;
        case 1:
            s->insert(at, 1, interesting[(*rng)() % (sizeof interesting - 1)]);
            break;
        case 2:
            if (at < s->size())
                s->erase(at, 1 + (*rng)() % 4);
            break;
        case 3:
            if (!s->empty()) {
                size_t from = (*rng)() % s->size(), n = 1 + (*rng)() % 8;
                s->insert(at, s->substr(from, n));
            }
            break;
        default:
            s->insert(at, std::to_string((*rng)() % 100000));
            break;
        }
    }
}

int main(int argc, char **argv)
{
    FuzzOptions opt;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--kob" && i + 1 < argc)
            opt.kob = proc_absolute(argv[++i]);
        else if (a == "--grep" && i + 1 < argc)
            opt.grep = proc_absolute(argv[++i]);
        else if (a == "--mutate" && i + 1 < argc)
            opt.mutations = std::atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            opt.seed = (unsigned)std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--save" && i + 1 < argc)
            opt.save = argv[++i];
        else
            collect(a, &files);
    }
    if (opt.kob.empty() || opt.grep.empty() || files.empty()) {
        std::fprintf(stderr, "usage: kob_fuzz --kob PATH --grep PATH [--mutate N] [--seed S] [--save DIR] INPUT...\n");
        return 2;
    }
    std::vector<FuzzInput> inputs;
    int failed = 0;
    for (const std::string &f : files) {
        std::string bytes;
        if (!proc_read_file(f, &bytes)) {
            std::printf("FAIL    %s: cannot read\n", f.c_str());
            failed++;
            continue;
        }
        inputs.push_back(parse_input(bytes));
        std::string why = run_input(opt, inputs.back());
        std::printf("%s %s\n", why.empty() ? "ok     " : "FAIL   ", f.c_str());
        if (!why.empty()) {
            std::printf("  %s\n", why.c_str());
            failed++;
        }
        std::fflush(stdout);
    }
    std::mt19937 rng(opt.seed);
    for (long n = 0; n < opt.mutations && !inputs.empty(); n++) {
        FuzzInput in = inputs[rng() % inputs.size()];
        mutate(rng() % 3 == 0 ? &in.a : &in.b, &rng);
        std::string why = run_input(opt, in);
        if (why.empty())
            continue;
        std::string name = opt.save + "/crash-" + std::to_string(opt.seed) + "-" + std::to_string(n);
        proc_write_file(name, encode_input(in));
        std::printf("FAIL    mutation %ld saved as %s\n  %s\n", n, name.c_str(), why.c_str());
        std::fflush(stdout);
        failed++;
    }
    std::printf("fuzz: %zu inputs, %ld mutations, %d failed\n", inputs.size(), opt.mutations, failed);
    return failed ? 1 : 0;
}
