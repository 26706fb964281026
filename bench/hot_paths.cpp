// The editor and grep as a user runs them, against the single-purpose tools
// on the same data in the same run.
//
//   bench_hot_paths [BUILD_DIR [MB]]   (default: the directory above this
//                                       program, 50 MB; data under TMPDIR)
//
// Makes a Japanese text of about MB megabytes (Shift JIS, with an EUC-JP copy
// made by iconv) whose only line holding the searched word is the last one,
// and a file of 1M ASCII lines. Each work runs five times, the sides
// interleaved, and its median counts. kob runs under script(1) with keys from
// a script file (-s), C.UTF-8 locale, TERM=xterm; the time of script around
// `true` is taken off every kob figure. Lines:
//   load -n        kob -n, G, :q                  against wc -l
//   load swap      kob with its swap file, G, :q  against wc -l
//   search         one of five searches after G   against LC_ALL=C grep -c
//   substitute     :%s/a/b/g, :wq on 1M lines     against sed 's/a/b/g' > file
//                  (the copy kob edits is made outside the timing)
//   grep EUC-JP    grep WORD file.euc             against LC_ALL=C grep with the EUC bytes
//   start-up       kob -n on 20 lines, :q         against true
// and, for the two load lines, the least any program that keeps the text
// does on this machine (the same program run with an option, timed as a
// process like the peers):
//   floor -n       the file read into new memory  against wc -l
//   floor swap     the file read through one small buffer and written to a
//                  new file that is then removed (what a swap file costs
//                  once the text exceeds maxmem)
// With KOB_BENCH_KEEP set the data directory is left for profiling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The redirections appended here come last and win over any in `cmd`: a
// peer reads its data from a file argument, never from "< file".
static double timed(const std::string &cmd)
{
    double t = now_seconds();
    if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return now_seconds() - t;
}

static void write_file(const std::string &name, const std::string &bytes)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// "目標語" in Shift JIS: the searched word, only on the last line.
static const char WORD[] = "\x96\xda\x95\x57\x8c\xea";

static void make_corpus(const std::string &dir, long bytes)
{
    static const char *words[] = {
        "\x93\xfa\x96\x7b\x8c\xea", "\x83\x65\x83\x4c\x83\x58\x83\x67", "\x82\xcc", "\x82\xcd",
        "\x93\x8c\x8b\x9e", "\x8a\xbf\x8e\x9a", "\x83\x74\x83\x40\x83\x43\x83\x8b", "abc", "hello", "123",
        "\x81\x41", "\x81\x42", "\x8c\x9f\x8d\xf5", "\x92\x75\x8a\xb7", "\x83\x66\x81\x5b\x83\x5e",
    };
    std::string text;
    unsigned seed = 1;
    while ((long)text.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        int n = 5 + (int)((seed >> 16) % 21);
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            text += words[(seed >> 16) % (sizeof words / sizeof *words)];
        }
        text += '\n';
    }
    text += std::string("\x8d\xc5\x8c\xe3\x82\xcc\x8d\x73") + WORD + "\n";
    write_file(dir + "/sj.txt", text);
    std::string small;
    for (size_t i = 0, lines = 0; i < text.size() && lines < 20; i++) {
        small += text[i];
        lines += text[i] == '\n';
    }
    write_file(dir + "/small.txt", small);
    std::string ascii;
    for (long i = 0; i < 1000000; i++)
        ascii += "line " + std::to_string(i) + " with a few words and an a or two, banana\n";
    write_file(dir + "/ascii.txt", ascii);
    write_file(dir + "/gq.keys", "G:q\n");
    write_file(dir + "/q.keys", ":q\n");
    write_file(dir + "/search.keys", std::string("G/") + WORD + "\nnnnn:q\n"); // five full scans
    write_file(dir + "/sub.keys", ":%s/a/b/g\n:wq\n");
    write_file(dir + "/word.sjis", WORD);
    if (std::system(("iconv -f SHIFT_JIS -t EUC-JP '" + dir + "/sj.txt' > '" + dir + "/euc.txt' && iconv -f SHIFT_JIS -t EUC-JP '" +
                     dir + "/word.sjis' > '" + dir + "/word.euc' && iconv -f SHIFT_JIS -t UTF-8 '" + dir +
                     "/word.sjis' > '" + dir + "/word.utf8'").c_str()) != 0) {
        std::fprintf(stderr, "iconv failed\n");
        std::exit(1);
    }
}

struct Work {
    const char *name;
    std::string kob, peer;  // commands; a kob side under script
    const char *peer_name;
    int minus_load;         // the load -n time is taken off (search)
    std::vector<double> kob_times, peer_times;
    std::string prepare;    // run untimed before the kob side (a fresh copy to edit)
};

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floors: without `copy`, reads `name` in 64 KiB pieces into new memory
// of its size; with `copy`, reads it through one 64 KiB buffer (memory stays
// bounded, as with a swap file) and writes each piece to `copy`, removed at
// the end.
static int floor_run(const char *name, const char *copy)
{
    int fd = open(name, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    size_t size = (size_t)st.st_size;
    static char piece[65536];
    char *mem = piece; // with a copy, one piece at a time; without, the whole file in new memory
    if (!copy && (mem = (char *)mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                                     0)) == MAP_FAILED)
        return 1;
    int out = copy ? open(copy, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    if (copy && out < 0)
        return 1;
    size_t at = 0;
    for (ssize_t n; at < size && (n = read(fd, copy ? piece : mem + at, std::min(sizeof piece, size - at))) > 0;
         at += (size_t)n)
        if (copy && write(out, piece, (size_t)n) != n)
            return 1;
    close(fd);
    if (copy) {
        close(out);
        unlink(copy);
    }
    return at == size ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--floor")
        return floor_run(argv[2], argc > 3 ? argv[3] : nullptr);
    std::string exe = argv[0];
    std::string here = exe.find('/') == std::string::npos ? "." : exe.substr(0, exe.rfind('/'));
    std::string build = argc > 1 ? argv[1] : here + "/..";
    if (char *abs = realpath(build.c_str(), nullptr)) { // kob runs from the data directory
        build = abs;
        std::free(abs);
    }
    long mb = argc > 2 ? std::atol(argv[2]) : 50;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/kob-hot-paths";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    make_corpus(dir, mb * 1000000);
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm", 1);
    std::string kob = build + "/kob", grep = build + "/grep";
    auto under_script = [&](const std::string &args) {
        return "cd '" + dir + "' && script -qc \"'" + kob + "' " + args + "\" /dev/null";
    };
    std::string d = "'" + dir + "/";
    Work works[] = {
        {"load -n", under_script("-n -s gq.keys sj.txt"), "wc -l " + d + "sj.txt'", "wc -l", 0, {}, {}, ""},
        {"load swap", under_script("-s gq.keys sj.txt"), "wc -l " + d + "sj.txt'", "wc -l", 0, {}, {}, ""},
        {"search", under_script("-n -s search.keys sj.txt"),
         "LC_ALL=C grep -c -f " + d + "word.sjis' " + d + "sj.txt'", "grep -c", 1, {}, {}, ""},
        {"substitute", under_script("-n -s sub.keys a1.txt"),
         "(sed 's/a/b/g' " + d + "ascii.txt' > " + d + "a2.txt')", "sed", 0, {}, {},
         "cp " + d + "ascii.txt' " + d + "a1.txt'"},
        {"grep EUC-JP", "'" + grep + "' \"$(cat " + d + "word.utf8')\" " + d + "euc.txt'",
         "LC_ALL=C grep -f " + d + "word.euc' " + d + "euc.txt'", "grep", 0, {}, {}, ""},
        {"start-up", under_script("-n -s q.keys small.txt"), "true", "true", 0, {}, {}, ""},
        {"floor -n", "'" + exe + "' --floor " + d + "sj.txt'", "wc -l " + d + "sj.txt'", "wc -l", 0, {}, {}, ""},
        {"floor swap", "'" + exe + "' --floor " + d + "sj.txt' " + d + "copy.swp'", "wc -l " + d + "sj.txt'",
         "wc -l", 0, {}, {}, ""},
    };
    std::vector<double> script_times;
    for (int round = 0; round < 5; round++) {
        script_times.push_back(timed("script -qc true /dev/null"));
        for (Work &w : works) {
            if (!w.prepare.empty())
                timed(w.prepare);
            w.kob_times.push_back(timed(w.kob));
            w.peer_times.push_back(timed(w.peer));
        }
    }
    double script_secs = median(script_times);
    double load = median(works[0].kob_times) - script_secs;
    std::printf("%.0f MB Shift JIS, median of 5 interleaved runs (script overhead %.3f s taken off kob)\n",
                (double)mb, script_secs);
    for (Work &w : works) {
        double k = median(w.kob_times), p = median(w.peer_times);
        if (w.kob.find("script") != std::string::npos)
            k -= script_secs;
        if (w.minus_load)
            k = (k - load) / 5; // one scan
        std::printf("  %-12s kob %7.3f s  %-8s %7.3f s  ratio %6.2f\n", w.name, k, w.peer_name, p, k / p);
    }
    if (!std::getenv("KOB_BENCH_KEEP")) // kept for profiling when set
        std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
