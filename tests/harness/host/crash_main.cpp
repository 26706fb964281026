// kob_crash: kills the editor at random moments and checks what recovery
// brings back.
//
//   kob_crash --kob PATH [--trials N] [--seed S] [--keep]
//
// Each trial edits a file of a few thousand lines in a pseudo-terminal:
// random commands (deletes, puts, joins, opens, undo, whole-buffer
// substitutions, :global), each followed by ":w! sN.txt" so that every state
// the buffer passed through is on disk; the swap file is synchronised when
// typing pauses. The trial ends with a whole-buffer substitution and a kill
// -9 after a random delay (during the substitution, during a sync, or after
// both). "kob -r" must then recover one of the recorded states, or the last
// one with the substitution done, without "???" lines.
#include "proc.h"
#include "screen.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct CrashOptions {
    std::string kob;
    int trials = 10;
    unsigned seed = 1;
    int keep = 0;
};

static std::string replace_all(std::string text, char from, char to)
{
    for (char &c : text)
        if (c == from)
            c = to;
    return text;
}

static int file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits until the file exists and the program is quiet; 0 after the time-out.
static int wait_file(ScrSession *s, const std::string &path, int timeout_ms)
{
    long long end = proc_now_ms() + timeout_ms;
    while (proc_now_ms() < end) {
        scr_wait_quiet(s, 30, 200, 0);
        if (file_exists(path))
            return scr_wait_quiet(s, 80, 2000, 0);
    }
    return 0;
}

static const char *const commands[] = {
    "dd", "p", "3J", "oadded line\x1b", "u", "x", "5jdd", "yyP", ":%s/a/A/g\r", ":%s/A/a/g\r",
    ":g/7/d\r", "G2dd", "10k>>", ":1,50m$\r", "\x12",
};

// One trial; "" when the recovered text was one of the states.
static std::string trial(const CrashOptions &opt, std::mt19937 *rng, int number)
{
    std::string dir = proc_make_temp_dir("crash");
    if (dir.empty())
        return "cannot make a directory";
    std::string work = dir + "/work", text;
    for (int i = 1; i <= 3000; i++)
        text += "line " + std::to_string(i) + " of the text with some words to edit\n";
    proc_write_file(work + "/f.txt", text);
    std::vector<std::string> states = {text};
    std::vector<std::string> env = proc_base_env(dir + "/home");
    proc_env_set(&env, "TERM=xterm");
    ScrSession s{};
    std::string err, why;
    if (!scr_start(&s, 24, 80, {opt.kob, "-c", "set uc=100000 ut=60", "f.txt"}, env, work, &err))
        return "cannot start: " + err;
    scr_wait_quiet(&s, 200, 5000, 1);
    int steps = 5 + (int)((*rng)() % 20);
    for (int i = 0; i < steps && why.empty(); i++) {
        std::string name = "s" + std::to_string(i) + ".txt";
        scr_send(&s, commands[(*rng)() % (sizeof commands / sizeof commands[0])]);
        scr_send(&s, ":w! " + name + "\r");
        if (!wait_file(&s, work + "/" + name, 20000))
            why = "no state written at step " + std::to_string(i) + "\n" + scr_dump(&s);
        else if (!proc_read_file(work + "/" + name, &text))
            why = "cannot read " + name;
        else
            states.push_back(text);
        if ((*rng)() % 3 == 0)
            usleep(100000 + (*rng)() % 200000); // a pause: the swap file is synchronised
    }
    std::string last = states.back();
    int upper_e = (*rng)() % 2;
    std::string post = upper_e ? replace_all(last, 'e', 'E') : replace_all(last, 'i', 'I');
    scr_send(&s, upper_e ? ":%s/e/E/g\r" : ":%s/i/I/g\r");
    usleep((useconds_t)((*rng)() % 400) * 1000);
    kill(-s.pid, SIGKILL);
    scr_end(&s);
    if (why.empty() && file_exists(work + "/f.txt.swp")) {
        proc_write_file(dir + "/keys", "\r\r\r\r:w! rec.txt\r:q!\r");
        ProcResult r = proc_run({opt.kob, "-r", "-s", dir + "/keys", "f.txt"}, proc_base_env(dir + "/home"),
                                work, "/dev/null", 60000);
        std::string got;
        int same = 0;
        if (!r.exited || r.err.find("ERROR: AddressSanitizer") != std::string::npos)
            why = "recovery run failed:\n" + r.err.substr(0, 2000);
        else if (!proc_read_file(work + "/rec.txt", &got))
            why = "nothing recovered:\n" + r.out.substr(0, 2000);
        else {
            int which = -1;
            for (size_t k = 0; k < states.size(); k++)
                if (got == states[k])
                    which = (int)k;
            if (got == post)
                which = (int)states.size();
            same = which >= 0;
            if (same)
                std::printf("        trial %d: state %d of %zu recovered\n", number, which, states.size());
            if (!same)
                why = "recovered text is no state of the buffer (" + std::to_string(got.size()) + " bytes)";
            else if (got.find("???") != std::string::npos)
                why = "recovered text has ??? lines";
        }
    }
    if (!why.empty() || opt.keep)
        std::printf("        trial %d kept %s\n", number, dir.c_str());
    else
        proc_remove_tree(dir);
    return why;
}

int main(int argc, char **argv)
{
    CrashOptions opt;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--kob" && i + 1 < argc)
            opt.kob = proc_absolute(argv[++i]);
        else if (a == "--trials" && i + 1 < argc)
            opt.trials = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            opt.seed = (unsigned)std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--keep")
            opt.keep = 1;
    }
    if (opt.kob.empty()) {
        std::fprintf(stderr, "usage: kob_crash --kob PATH [--trials N] [--seed S] [--keep]\n");
        return 2;
    }
    std::mt19937 rng(opt.seed);
    int failed = 0;
    for (int t = 0; t < opt.trials; t++) {
        std::string why = trial(opt, &rng, t);
        std::printf("%s trial %d\n", why.empty() ? "ok     " : "FAIL   ", t);
        if (!why.empty()) {
            std::printf("  %s\n", why.c_str());
            failed++;
        }
        std::fflush(stdout);
    }
    std::printf("crash: %d trials, %d failed\n", opt.trials, failed);
    return failed ? 1 : 0;
}
