// Joining and deleting across many lines: J with a large count and a
// characterwise delete spanning many lines must stay linear in the text.
//
// For N lines (default 200,000; first argument overrides) and 2N, builds a
// buffer in a memory-only line tree and measures:
//   join     join_lines over every line (the "999J" / ":%j" path)
//   delete   the delete operator over a characterwise region of every line
// and prints the time per line; the ns/line of N and 2N should be close.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/records.h"
#include "excmd/option_vars.h"
#include "normal/normal.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

static double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static Buffer buf;
static Window win;

static int load(long n)
{
    buf = Buffer{};
    buf.tabstop = 8;
    buf.shiftwidth = 8;
    buf.undo_synced = 1;
    win = Window{};
    win.buffer = &buf;
    win.cursor = {1, 0};
    current_buffer = first_buffer = last_buffer = &buf;
    current_window = first_window = last_window = &win;
    if (!line_tree_open())
        return 0;
    for (long i = 0; i < n; i++)
        ml_insert_line((LineNumber)i, "  some words of a line", 0, 0);
    return 1;
}

static void unload()
{
    undo_pool_free(&buf);
    line_tree_close(&buf);
}

static void report(const char *what, long n, double t)
{
    std::printf("%-8s %8ld lines %8.3f s %8.1f ns/line\n", what, n, t, t * 1e9 / (double)n);
}

int main(int argc, char **argv)
{
    long base = argc > 1 ? std::atol(argv[1]) : 200000;
    if (base < 2 || base > 10000000) {
        std::fprintf(stderr, "line count out of range\n");
        return 2;
    }
    opt_updatecount = 0;
    opt_undolevels = 100;
    opt_report = 1 << 30;
    redraw_blocked = 1;
    reg_init();
    for (long n = base; n <= 2 * base; n += base) {
        if (!load(n))
            return 1;
        double t = now_seconds();
        join_lines(n, 1, 0);
        report("join", n, now_seconds() - t);
        if (buf.line_count != 1)
            std::printf("join left %ld lines\n", (long)buf.line_count);
        unload();

        if (!load(n))
            return 1;
        buf.change_start = {1, 3};
        buf.change_end = {(LineNumber)n, 5};
        motion_linewise = 0;
        motion_inclusive = 1;
        op_line_count = (int32_t)n;
        operator_pending = OP_DELETE;
        t = now_seconds();
        oper_delete();
        report("delete", n, now_seconds() - t);
        operator_pending = 0;
        reg_init();
        unload();
    }
    return 0;
}
