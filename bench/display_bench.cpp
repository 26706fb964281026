// Display benchmark: bytes sent to the terminal for small changes, and CPU
// time of whole-screen redraws. A plain program printing its figures; the
// "ntconsole" terminal, output counted through the write hook.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

static long bytes_sent;
static int dump; // KOB_BENCH_DUMP set: the bytes of each cycle shown on standard error
static void count(const char *text, int length)
{
    bytes_sent += length;
    if (dump)
        fwrite(text, 1, (size_t)length, stderr);
}

static Buffer buffer;

static void open_screen(int rows, int cols, int lines)
{
    screen_rows = rows;
    screen_columns = cols;
    while (first_window)
        window_free(first_window);
    if (buffer.block_file)
        line_tree_close(&buffer);
    memset(&buffer, 0, sizeof buffer);
    buffer.tabstop = 8;
    buffer.window_count = 1;
    current_buffer = first_buffer = last_buffer = &buffer;
    Window *w = window_alloc(nullptr);
    window_init(w);
    w->buffer = &buffer;
    w->wrap = 1;
    w->first_row = 0;
    w->height = rows - 1;
    current_window = w;
    command_row = rows - 1;
    line_tree_open();
    std::string text;
    for (int i = 0; i < lines; i++) {
        text.clear();
        for (int c = 0; c < cols - 10; c++)
            text += (char)('a' + (i + c) % 26);
        ml_insert_line(i, text.c_str(), 0, 0);
    }
    screen_image_alloc(0);
    columns_compute();
    screen_clear();
    screen_update(REDRAW_NOT_VALID);
    cursor_update();
    cursor_to_window();
    cursor_show();
    out_flush_buffer();
    bytes_sent = 0;
}

// Puts the cursor at (line 1, col) as the previous main-loop pass left it.
static void place_cursor(ColumnNumber col)
{
    current_window->cursor = {1, col};
    cursor_update();
    cursor_to_window();
    cursor_show();
    out_flush_buffer();
}

// Bytes of one main-loop pass after a change (update, cursor back, flush).
static long cycle(void (*change)())
{
    bytes_sent = 0;
    dump = getenv("KOB_BENCH_DUMP") != nullptr;
    change();
    cursor_update();
    if (pending_redraw)
        screen_update(pending_redraw);
    cursor_to_window();
    cursor_show();
    out_flush_buffer();
    if (dump)
        fputs("|\n", stderr);
    dump = 0;
    return bytes_sent;
}

static void type_char()
{
    // "hello world" becomes "helloX world", as insert mode does it.
    ml_set_line(1, (char *)"helloX world", 1);
    current_window->cursor.col = 6;
    screen_update_line();
}

static void type_char_long()
{
    std::string old = ml_get_line(1); // built anew: GCC 12 misreads insert() here (-Wrestrict)
    std::string line = old.substr(0, old.size() / 2) + "X" + old.substr(old.size() / 2);
    ml_set_line(1, (char *)line.c_str(), 1);
    current_window->cursor.col = (ColumnNumber)(line.size() / 2 + 1);
    screen_update_line();
}

// A line of 35 two-byte characters; one ASCII character typed at its middle.
static std::string japanese_line()
{
    std::string line;
    for (int i = 0; i < 35; i++)
        line += i % 2 ? "\x93\xfa" : "\x82\xa0";
    return line;
}

static void type_char_japanese()
{
    std::string whole = japanese_line();
    std::string line = whole.substr(0, 34) + "X" + whole.substr(34);
    ml_set_line(1, (char *)line.c_str(), 1);
    current_window->cursor.col = 35;
    screen_update_line();
}

static void ctrl_e()
{
    top_line_forward(1);
    screen_update(REDRAW_VALID);
}

static void full_redraw()
{
    screen_update(REDRAW_CLEAR);
}

static double redraw_ms(int rows, int cols, int clear, int rounds)
{
    open_screen(rows, cols, rows * 2);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        if (clear)
            screen_clear();
        screen_update(REDRAW_NOT_VALID);
        out_flush_buffer();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / rounds;
}

int main()
{
    start_up_in_progress = 0;
    not_a_console = 1;
    opt_updatecount = 0;
    opt_jmask = (char *)"SSS";
    term_write_hook = count;
    term_set("builtin_ntconsole");

    // In insert mode the terminal cursor is already where the character goes.
    open_screen(24, 80, 100);
    ml_set_line(1, (char *)"hello world", 1);
    screen_update(REDRAW_NOT_VALID);
    place_cursor(5);
    printf("(a) type one character in the middle of \"hello world\": %ld bytes\n", cycle(type_char));
    open_screen(24, 80, 100);
    place_cursor(35);
    printf("    the same in the middle of a 70-character line:      %ld bytes\n", cycle(type_char_long));
    open_screen(24, 80, 100);
    ml_set_line(1, (char *)japanese_line().c_str(), 1);
    screen_update(REDRAW_NOT_VALID);
    place_cursor(34);
    printf("    the same in the middle of a line of 35 two-byte characters: %ld bytes (the tail: 37)\n",
           cycle(type_char_japanese));
    // The same on xterm with UTF-8 output (an xterm description of the usual
    // capabilities, in TERMCAP so that no termcap file is needed).
    setenv("TERMCAP",
           "xterm|xterm terminal:am:ms:co#80:li#24:cl=\\E[H\\E[2J:cm=\\E[%i%d;%dH:ce=\\E[K:cd=\\E[J:"
           "al=\\E[L:dl=\\E[M:AL=\\E[%dL:DL=\\E[%dM:cs=\\E[%i%d;%dr:sr=\\EM:so=\\E[7m:se=\\E[27m:"
           "me=\\E[m:mr=\\E[7m:md=\\E[1m:vi=\\E[?25l:ve=\\E[?25h:RI=\\E[%dC:",
           1);
    opt_jmask = (char *)"STS";
    term_set("xterm");
    open_screen(24, 80, 100);
    ml_set_line(1, (char *)japanese_line().c_str(), 1);
    screen_update(REDRAW_NOT_VALID);
    place_cursor(34);
    printf("    the same on xterm in UTF-8: %ld bytes (the tail: %d)\n",
           cycle(type_char_japanese), 1 + 18 * 3);
    opt_jmask = (char *)"SSS";
    term_set("builtin_ntconsole");
    open_screen(24, 80, 100);
    printf("(b) CTRL-E, one line, scroll region available:        %ld bytes\n", cycle(ctrl_e));
    static char no_cs[] = "";
    char *cs = term_strings[TS_CS];
    term_strings[TS_CS] = no_cs;
    term_check_caps(0);
    open_screen(24, 80, 100);
    printf("    CTRL-E without a scroll region:                    %ld bytes\n", cycle(ctrl_e));
    term_strings[TS_CS] = cs;
    term_check_caps(0);
    open_screen(24, 80, 100);
    printf("(c) full-screen redraw (clear) of 80x24:               %ld bytes\n", cycle(full_redraw));

    struct { int rows, cols, rounds; } sizes[] = {{24, 80, 2000}, {80, 250, 300}};
    for (auto &s : sizes) {
        printf("CPU per redraw %dx%d: %.3f ms after a clear (all cells sent), %.3f ms unchanged\n",
               s.cols, s.rows, redraw_ms(s.rows, s.cols, 1, s.rounds),
               redraw_ms(s.rows, s.cols, 0, s.rounds));
    }
    term_write_hook = nullptr;
    return 0;
}
