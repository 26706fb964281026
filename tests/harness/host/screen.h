// A program in a pseudo-terminal, its screen read back through libvterm.
#pragma once
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct ScrSession {
    int master;            // pty master, -1 when closed
    int pid;               // the child, leader of its own session; 0 after it was reaped
    int status;            // wait status once reaped
    int rows, cols;
    VTerm *vt;
    VTermScreen *screen;
    long long last_output; // proc_now_ms of the last output byte
    long long total_output; // bytes of output so far
};

// One cell as the comparison sees it.
struct ScrCell {
    std::string text;      // UTF-8 text of the cell, " " when empty
    int width;             // 1, or 2 for a double-width character
    int bold, underline, reverse;
    int fg, bg;            // palette index 0-255, -1 for the default colour
};

// Starts argv[0] (searched in PATH) in `dir` on a new pty of rows x cols with
// exactly the environment `env`. Returns 1, or 0 with `err` set.
int scr_start(ScrSession *s, int rows, int cols, const std::vector<std::string> &argv,
              const std::vector<std::string> &env, const std::string &dir, std::string *err);
// Changes the terminal size (the program gets SIGWINCH). 0 when the pty is gone.
int scr_resize(ScrSession *s, int rows, int cols);
// Writes bytes as typed keys. Returns 0 when the pty is gone.
int scr_send(ScrSession *s, const std::string &bytes);
// Reads output until none arrived for `quiet_ms`; with `need_output` first
// waits for at least one byte. Returns 1 when quiet (or the program ended and
// its output is read), 0 when `timeout_ms` passed first.
int scr_wait_quiet(ScrSession *s, int quiet_ms, int timeout_ms, int need_output);
// Reads output until `text` (UTF-8) shows somewhere on the screen; 0 after
// `timeout_ms`.
int scr_wait_text(ScrSession *s, const std::string &text, int timeout_ms);
// Reads output until the program ends; 1 with its wait status in s->status,
// 0 after `timeout_ms`.
int scr_wait_exit(ScrSession *s, int timeout_ms);
// Row `row` (0-based) as UTF-8 without trailing blanks.
std::string scr_row(const ScrSession *s, int row);
ScrCell scr_cell(const ScrSession *s, int row, int col);
void scr_cursor(const ScrSession *s, int *row, int *col);
// The whole screen, one line per row, for failure reports.
std::string scr_dump(const ScrSession *s);
// Kills what is left of the program's session and frees everything.
void scr_end(ScrSession *s);
