// Reading and writing large files, against peer tools on the same files.
//
//   bench_file_convert [MB]   (default 50)
//
// Makes a Japanese text of about MB megabytes (Shift JIS and EUC-JP copies,
// lines of mixed kanji, kana and ASCII) in TMPDIR, then measures in one run:
//   euc->sjis  file_read of the EUC-JP file (detection on) and file_write of
//              the buffer as Shift JIS, against
//              `iconv -f EUC-JP -t SHIFT_JIS in > out`;
//   read sjis  file_read of the Shift JIS file, against `wc -l < file`.
// Each side runs three times and its best time counts. Prints the times and
// the ratios (target: at most 1.2 and 3) and checks that the written file
// equals iconv's output byte for byte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "buffers/fileread.h"
#include "buffers/filewrite.h"
#include "core/message.h"
#include "core/records.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void discard(const char *, int) {}

static Buffer *fresh_buffer(const char *jcode)
{
    static Window win;
    Buffer *b = (Buffer *)std::calloc(1, sizeof(Buffer));
    b->tabstop = 8;
    b->undo_synced = 1;
    b->jcode = strdup(jcode);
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

static void drop_buffer(Buffer *b)
{
    line_tree_close(b);
    current_buffer = first_buffer = last_buffer = nullptr;
}

// Runs a shell command and returns its wall time.
static double timed_command(const std::string &cmd)
{
    double t = now_seconds();
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return now_seconds() - t;
}

static int same_bytes(const std::string &a, const std::string &b)
{
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// The corpus: Shift JIS and EUC-JP copies of the same text.
static void make_corpus(const std::string &sjis, const std::string &euc, long bytes)
{
    static const char *words[] = {
        "\x93\xfa\x96\x7b\x8c\xea", "\x82\xcc", "\x83\x65\x83\x4c\x83\x58\x83\x67", "abc", "12345",
        "\x8a\xbf\x8e\x9a", "\x82\xd0\x82\xe7\x82\xaa\x82\xc8", "(x + y) * z;", "\x81\x42", "file_name.txt"};
    FILE *s = std::fopen(sjis.c_str(), "wb");
    FILE *e = std::fopen(euc.c_str(), "wb");
    if (!s || !e)
        std::exit(1);
    long written = 0;
    unsigned seed = 12345;
    std::string line;
    while (written < bytes) {
        line.clear();
        int n = 4 + (int)(seed % 12);
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            line += words[(seed >> 16) % 10];
            line += (seed & 0x100) ? " " : "";
        }
        char *ec = kanji_from_internal(line.c_str(), 'E');
        std::fprintf(s, "%s\n", line.c_str());
        std::fprintf(e, "%s\n", ec);
        written += (long)line.size() + 1;
        std::free(ec);
    }
    std::fclose(s);
    std::fclose(e);
}

int main(int argc, char **argv)
{
    long mb = argc > 1 ? std::atol(argv[1]) : 50;
    if (mb < 1 || mb > 2000)
        return 2;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kob-bench-file";
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::string sjis = dir + "/text.sjis", euc = dir + "/text.euc";
    std::string ours = dir + "/ours.sjis", theirs = dir + "/iconv.sjis";

    term_write_hook = discard;
    io_buffer = (char *)std::calloc(IO_BUFFER_SIZE, 1);
    name_buffer = (char *)std::calloc(NAME_BUFFER_SIZE, 1);
    opt_updatecount = 0;
    opt_writebackup = 0;
    opt_textauto = 1;
    opt_maxmem = opt_maxmemtot = 0x7FFFFFFF >> 11;
    static char sss[] = "SSS", empty[] = "";
    opt_jmask = sss;
    opt_decode = empty;
    opt_patchmode = empty;
    opt_backupdir = empty;
    start_up_in_progress = 0;
    hit_return_suppressed = 1;

    make_corpus(sjis, euc, mb * 1000000);
    std::printf("corpus: %ld MB of Japanese text (Shift JIS and EUC-JP)\n", mb);

    // Warm the page cache and the code tables for both sides.
    timed_command("cat '" + euc + "' '" + sjis + "' > /dev/null");

    // Each side runs ROUNDS times; the best time counts (the machine may be busy).
    enum { ROUNDS = 3 };
    double best_read = 1e9, best_write = 1e9, best_iconv = 1e9, best_sjis = 1e9, best_wc = 1e9;
    long lines = 0;
    for (int round = 0; round < ROUNDS; round++) {
        Buffer *b = fresh_buffer("E");
        double t = now_seconds();
        file_read(euc.c_str(), euc.c_str(), 0, 1, 0, INT32_MAX);
        double t_read = now_seconds() - t;
        b->jcode[0] = 's';
        ::unlink(ours.c_str());
        t = now_seconds();
        file_write(b, ours.c_str(), ours.c_str(), 1, b->line_count, 0, 0, 0);
        double t_write = now_seconds() - t;
        drop_buffer(b);
        if (t_read + t_write < best_read + best_write) {
            best_read = t_read;
            best_write = t_write;
        }
        double t_iconv = timed_command("iconv -f EUC-JP -t SHIFT_JIS '" + euc + "' > '" + theirs + "'");
        best_iconv = t_iconv < best_iconv ? t_iconv : best_iconv;

        b = fresh_buffer("S");
        t = now_seconds();
        file_read(sjis.c_str(), sjis.c_str(), 0, 1, 0, INT32_MAX);
        double t_sjis = now_seconds() - t;
        lines = b->line_count;
        drop_buffer(b);
        best_sjis = t_sjis < best_sjis ? t_sjis : best_sjis;
        double t_wc = timed_command("wc -l < '" + sjis + "' > /dev/null");
        best_wc = t_wc < best_wc ? t_wc : best_wc;
    }
    std::printf("\neuc->sjis  kob read %.3f s + write %.3f s = %.3f s   iconv %.3f s   ratio %.2f (target <= 1.2)\n",
                best_read, best_write, best_read + best_write, best_iconv, (best_read + best_write) / best_iconv);
    std::printf("           output %s iconv's\n", same_bytes(ours, theirs) ? "equals" : "DIFFERS from");
    std::printf("read sjis  kob %.3f s (%ld lines)   wc -l %.3f s   ratio %.2f (target <= 3)\n", best_sjis, lines,
                best_wc, best_sjis / best_wc);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
