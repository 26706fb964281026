// Undo and redo of a change that replaced every line of a large buffer.
//
// Builds a buffer of N lines (default 1,000,000; first argument overrides)
// in a memory-only line tree, then measures:
//   save+change  one undo entry holding every line, then every line replaced
//   undo, redo   applying the step both ways
//   entries      a step of N one-line entries (one save per line), then
//                freeing it by clearing the undo list
// and prints the time of each phase and the peak resident memory after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static long peak_kib()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

static void report(const char *phase, double start, long lines)
{
    double t = now_seconds() - start;
    std::printf("%-14s %8.3f s  %8.1f ns/line  peak %7ld KiB\n", phase, t,
                t * 1e9 / (double)lines, peak_kib());
}

static int check_text(LineNumber n, char first)
{
    for (LineNumber i = 1; i <= n; i += n / 97 + 1)
        if (ml_get(current_buffer, i, 0)[0] != first)
            return 0;
    return current_buffer->line_count == n;
}

int main(int argc, char **argv)
{
    long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (n < 1 || n > 50000000) {
        std::fprintf(stderr, "line count out of range\n");
        return 2;
    }
    static Buffer buf;
    static Window win;
    buf.tabstop = 8;
    buf.undo_synced = 1;
    win.buffer = &buf;
    win.cursor = {1, 0};
    current_buffer = first_buffer = last_buffer = &buf;
    current_window = first_window = last_window = &win;
    opt_updatecount = 0;
    opt_undolevels = 100;
    opt_report = 1 << 30;       // no report message
    if (!line_tree_open())
        return 1;

    char text[64];
    double t = now_seconds();
    for (long i = 0; i < n; i++) {
        std::snprintf(text, sizeof(text), "original line %ld of the buffer", i + 1);
        ml_insert_line((LineNumber)i, text, 0, 0);
    }
    report("load", t, n);

    t = now_seconds();
    undo_save(0, (LineNumber)n + 1);
    for (long i = 1; i <= n; i++) {
        std::snprintf(text, sizeof(text), "Replaced line %ld", i);
        ml_set_line((LineNumber)i, text, 1);
    }
    undo_sync();
    report("save+change", t, n);

    t = now_seconds();
    undo_command(1);
    report("undo", t, n);
    int ok = check_text((LineNumber)n, 'o');

    t = now_seconds();
    redo_command(1);
    report("redo", t, n);
    ok = ok && check_text((LineNumber)n, 'R');

    undo_clear_all(&buf);
    t = now_seconds();
    for (long i = 1; i <= n; i++)
        undo_save_replace((LineNumber)i);
    undo_sync();
    report("entries", t, n);
    t = now_seconds();
    undo_clear_all(&buf);
    report("free entries", t, n);

    // The same step freed piece by piece, as dropping the oldest step does.
    for (long i = 1; i <= n; i++)
        undo_save_replace((LineNumber)i);
    undo_sync();
    opt_undolevels = 0;         // only the newest step is kept
    t = now_seconds();
    win.cursor.line = 1;
    undo_save_cursor_line();    // a new step: the big one is dropped
    undo_sync();
    report("drop oldest", t, n);
    ok = ok && buf.undo_step_count == 1;

    undo_pool_free(&buf);
    line_tree_close(&buf);
    std::printf("%s\n", ok ? "text checked: ok" : "text check FAILED");
    return ok ? 0 : 1;
}
