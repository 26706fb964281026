// Pattern engine speed: a search that finds nothing in 50 MB of text (one
// re_exec per line, as a buffer search runs) for a literal, a class and a
// pattern with a group, each against `LC_ALL=C grep -c` on the same text in
// the same run; and how long a catastrophic pattern runs until the interrupt
// poll stops it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pattern/pattern_env.h"
#include "pattern/regexp.h"

static std::chrono::steady_clock::time_point stop_at;
static bool stop_armed = false;

static void report_error(const char *text) { std::fprintf(stderr, "error: %s\n", text); }
static int poll_interrupt()
{
    return stop_armed && std::chrono::steady_clock::now() >= stop_at;
}
static const bool hooks_set = (pattern_env = {report_error, poll_interrupt}, true);

static double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Lines of lower-case words, with some Japanese two-byte text, about 80 bytes
// each, totalling `bytes`; none holds the searched patterns.
static std::string make_text(size_t bytes)
{
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "search", "line", "text",
                                  "editor", "buffer", "window", "\x93\xfa\x96\x7b\x8c\xea",
                                  "\x82\xa0\x82\xa2", "pattern", "match", "offset", "1998"};
    std::string t;
    t.reserve(bytes + 100);
    uint32_t s = 12345;
    size_t line_len = 0;
    while (t.size() < bytes) {
        s = s * 1103515245u + 12345u;
        const char *w = words[(s >> 16) % 16];
        t += w;
        line_len += std::strlen(w);
        if (line_len > 75) {
            t += '\n';
            line_len = 0;
        } else {
            t += ' ';
        }
    }
    t += '\n';
    return t;
}

static double engine_time(const char *pattern, std::vector<char *> &lines, long *found)
{
    re_magic = 1;
    re_ignore_case = re_loose_japanese = 0;
    RegProgram *p = re_compile(pattern);
    if (!p)
        return -1;
    auto t = std::chrono::steady_clock::now();
    long n = 0;
    for (char *l : lines)
        n += re_exec(p, l, 1);
    double d = seconds_since(t);
    re_free(p);
    *found = n;
    return d;
}

static double grep_time(const char *pattern, const char *file, long *found)
{
    std::string cmd = std::string("LC_ALL=C grep -c -e '") + pattern + "' " + file;
    auto t = std::chrono::steady_clock::now();
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return -1;
    char buf[64] = "";
    if (!std::fgets(buf, sizeof buf, f))
        buf[0] = 0;
    pclose(f);
    double d = seconds_since(t);
    *found = std::atol(buf);
    return d;
}

int main()
{
    const size_t SIZE = 50u << 20;
    std::string text = make_text(SIZE);
    const char *file = "/tmp/kob_pattern_bench.txt";
    FILE *f = std::fopen(file, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    std::fclose(f);
    std::vector<char *> lines;
    for (char *p = text.data(), *e = p + text.size(); p < e;) {
        char *nl = (char *)std::memchr(p, '\n', (size_t)(e - p));
        *nl = 0;
        lines.push_back(p);
        p = nl + 1;
    }
    std::printf("text: %.1f MB in %zu lines\n", text.size() / 1048576.0, lines.size());
    struct { const char *name, *ours, *grep; } cases[] = {
        {"literal", "zqxjv", "zqxjv"},
        {"class", "[qz][xj][0-9]", "[qz][xj][0-9]"},
        {"group", "\\(zq\\|xj\\)k[0-9]", "\\(zq\\|xj\\)k[0-9]"},
        // Its branches and required text are common in the text: the
        // matcher runs at many positions.
        {"group+", "\\(ph\\|et\\)a[0-9]", "\\(ph\\|et\\)a[0-9]"},
    };
    for (const auto &c : cases) {
        long mine = 0, theirs = 0;
        double ours = engine_time(c.ours, lines, &mine);
        double grep = grep_time(c.grep, file, &theirs);
        std::printf("%-8s engine %7.3f s  grep %7.3f s  ratio %5.2f  (matches %ld / %ld)\n", c.name,
                    ours, grep, grep > 0 ? ours / grep : 0.0, mine, theirs);
    }
    // A catastrophic pattern on a 100000-byte line, stopped 200 ms after it
    // began: how late the poll notices.
    std::string line(100000, 'a');
    RegProgram *p = re_compile("\\(a\\|aa\\)*[bc]");
    if (p) {
        auto t = std::chrono::steady_clock::now();
        stop_at = t + std::chrono::milliseconds(200);
        stop_armed = true;
        int r = re_exec(p, line.c_str(), 1);
        double d = seconds_since(t);
        stop_armed = false;
        std::printf("pathological: stopped after %.3f s (asked at 0.200 s; result %d, interrupted %d)\n",
                    d, r, re_interrupted);
        re_free(p);
    }
    std::remove(file);
    return 0;
}
