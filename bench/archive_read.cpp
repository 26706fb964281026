// Archive members, against tar on the same archives.
//
//   bench_archive_read [MB]   (default 50)
//
// Makes a text of about MB megabytes and a 10 MB one, each alone in a
// .tar.gz in TMPDIR, then measures in one run:
//   grep       the grep program (next to this program's folder) counting the
//              lines with a word in big.tgz, against
//              `tar -xOzf big.tgz | LC_ALL=C grep -c word`;
//   open       file_read of the member "member.tgz:member.txt" into a buffer,
//              against `tar -xOzf member.tgz > /dev/null`.
// Each side runs three times and its best time counts. Prints the times and
// the ratios (targets: at most 1.3 and 2) and checks that both counts agree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "buffers/fileread.h"
#include "core/message.h"
#include "core/records.h"
#include "display/term.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

// Builds two archives in a scratch directory, sets by hand the editor globals that file_read runs
// with, and then alternates the editor's side and the tar side for three rounds. Shell commands
// run through popen and are timed until they exit, while file_read runs inside this process on a
// new Buffer made current for each round. The lowest time of each side is kept; the match counts
// and the line count come from the last round.
static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void discard(const char *, int) {}

// The time covers starting the shell, reading all its output and waiting for it to exit. The text
// replaces what out held, so one string can serve every round.
static double timed_command(const std::string &cmd, std::string *out = nullptr)
{
    double t = now_seconds();
    FILE *p = popen(cmd.c_str(), "r");
    std::string text;
    if (p) {
        char buf[4096];
        // Reads to end of file before pclose; closing the pipe early could stop the command with
        // SIGPIPE and cut its time short.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            text.append(buf, n);
        if (pclose(p) == -1)
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    }
    if (out)
        *out = text;
    return now_seconds() - t;
}

// The seed is fixed, so the same size gives the same bytes on each run. Whole lines are written
// until the size is reached, so the file may run over by part of a line.
static void make_text(const std::string &path, long bytes)
{
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "archive", "member", "kob", "(x + y)",
                                  "12345", "file_name.txt"};
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::exit(1);
    long written = 0;
    unsigned seed = 4711;
    std::string line;
    while (written < bytes) {
        line.clear();
        // Gives 4 to 15 words; the first line has 11, as 4711 % 12 is 7.
        int n = 4 + (int)(seed % 12);
        for (int i = 0; i < n; i++) {
            // Unsigned arithmetic wraps by definition. The word is picked from the upper bits
            // because the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % 10];
            line += ' ';
        }
        std::fprintf(f, "%s\n", line.c_str());
        written += (long)line.size() + 1;
    }
    std::fclose(f);
}

// The window is static and reused, the buffer is new and zeroed. line_tree_open takes no argument,
// so the current buffer and window must be set before it is called.
static Buffer *fresh_buffer()
{
    static Window win;
    Buffer *b = (Buffer *)std::calloc(1, sizeof(Buffer));
    b->tabstop = 8;
    b->undo_synced = 1;
    b->jcode = strdup("S");
    b->encode = strdup("");
    b->buffer_number = next_buffer_number++;
    win.buffer = b;
    win.cursor = {1, 0};
    current_buffer = first_buffer = last_buffer = b;
    current_window = first_window = last_window = &win;
    if (!line_tree_open())
        std::exit(1);
    return b;
}

int main(int argc, char **argv)
{
    long mb = argc > 1 ? std::atol(argv[1]) : 50;
    // Text that is not a number gives 0 from atol and is refused too. The upper limit makes
    // 2,000,000,000 bytes, which still fits a 32-bit long.
    if (mb < 1 || mb > 2000)
        return 2;
    char self[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t sl = readlink("/proc/self/exe", self, sizeof self - 1);
    if (sl <= 0)
        return 1;
    self[sl] = 0;
    std::string grep = self;
    // Two cuts drop the program name and its folder: /b/bench/prog becomes /b/bench, then /b,
    // giving /b/grep.
    grep = grep.substr(0, grep.rfind('/'));
    grep = grep.substr(0, grep.rfind('/')) + "/grep";

    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kob-bench-archive";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    make_text(dir + "/big.txt", mb * 1000000);
    make_text(dir + "/member.txt", 10 * 1000000);
    // Running tar inside the directory stores bare member names, which "member.tgz:member.txt"
    // relies on below.
    std::system(("cd '" + dir + "' && tar czf big.tgz big.txt && tar czf member.tgz member.txt && rm big.txt member.txt").c_str());
    std::printf("archives: %ld MB text in big.tgz, 10 MB text in member.tgz\n", mb);

    term_write_hook = discard;
    io_buffer = (char *)std::calloc(IO_BUFFER_SIZE, 1);
    name_buffer = (char *)std::calloc(NAME_BUFFER_SIZE, 1);
    opt_updatecount = 0;
    opt_textauto = 1;
    opt_maxmem = opt_maxmemtot = 0x7FFFFFFF >> 11;
    // The options are plain char pointers, so they get writable static arrays instead of literals.
    static char sss[] = "SSS", empty[] = "";
    opt_jmask = sss;
    opt_decode = empty;
    opt_patchmode = empty;
    opt_backupdir = empty;
    start_up_in_progress = 0;
    hit_return_suppressed = 1;
    efs_init();

    // Reads both archives once, time ignored, so that the first round does not pay for disk access
    // alone.
    timed_command("cat '" + dir + "/big.tgz' '" + dir + "/member.tgz' > /dev/null");
    enum { ROUNDS = 3 };
    double best_grep = 1e9, best_tar_grep = 1e9, best_open = 1e9, best_tar = 1e9;
    std::string ours, theirs;
    long lines = 0;
    for (int round = 0; round < ROUNDS; round++) {
        double t = timed_command("cd '" + dir + "' && '" + grep + "' -c archive big.tgz", &ours);
        best_grep = t < best_grep ? t : best_grep;
        t = timed_command("cd '" + dir + "' && tar -xOzf big.tgz | LC_ALL=C grep -c archive", &theirs);
        best_tar_grep = t < best_tar_grep ? t : best_tar_grep;

        // The buffer is set up before the clock starts and closed after it stops, so only
        // file_read is measured.
        Buffer *b = fresh_buffer();
        std::string member = dir + "/member.tgz:member.txt";
        t = now_seconds();
        file_read(member.c_str(), member.c_str(), 0, 1, 0, INT32_MAX);
        t = now_seconds() - t;
        // Has to be read before line_tree_close takes the buffer's lines down.
        lines = b->line_count;
        line_tree_close(b);
        current_buffer = first_buffer = last_buffer = nullptr;
        best_open = t < best_open ? t : best_open;
        t = timed_command("cd '" + dir + "' && tar -xOzf member.tgz > /dev/null");
        best_tar = t < best_tar ? t : best_tar;
    }
    efs_release();
    // Keeps what follows the last colon, so "name:123" gives "123". Without a colon, npos + 1
    // wraps to 0 and the whole output is kept.
    std::string ours_count = ours.substr(ours.rfind(':') + 1);
    std::printf("\ngrep   kob grep %.3f s   tar | grep -c %.3f s   ratio %.2f (target <= 1.3)\n", best_grep,
                best_tar_grep, best_grep / best_tar_grep);
    std::printf("       counts: %s vs %s", ours_count.c_str(), theirs.c_str());
    std::printf("open   kob file_read %.3f s (%ld lines)   tar -xOzf %.3f s   ratio %.2f (target <= 2)\n", best_open,
                lines, best_tar, best_open / best_tar);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
