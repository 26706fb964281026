// A program in a pseudo-terminal, its screen read back through libvterm.
//
// The child gets the pty as its controlling terminal in a session of its
// own; all it writes goes into a libvterm screen of the same size, and what
// libvterm answers to terminal queries is written back, as a terminal would.
// "Quiet" means no output byte for a given time; every wait has an overall
// time-out so a hanging program fails a test instead of stopping it.
#include "screen.h"

#include "proc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

// Runs inside vterm_input_write, so a query is answered while pump is still feeding the output
// that held it. The user pointer is the session given to scr_start, so that object must stay at
// the same address until scr_end.
static void answer_terminal(const char *bytes, size_t len, void *user)
{
    ScrSession *s = static_cast<ScrSession *>(user);
    if (s->master >= 0 && write(s->master, bytes, len) < 0) {
        // The program is gone; its answer does not matter any more.
    }
}

// argv must hold at least the program name, since args[0] is used unchecked. When forkpty fails,
// the session is left with no pid, pty or vterm, so scr_end finds nothing to release.
int scr_start(ScrSession *s, int rows, int cols, const std::vector<std::string> &argv,
              const std::vector<std::string> &env, const std::string &dir, std::string *err)
{
    *s = ScrSession{-1, 0, 0, rows, cols, nullptr, nullptr, 0, 0};
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    // forkpty makes the child a session and process group leader, so its pid is also the group id
    // that scr_wait_exit signals with kill(-pid).
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        *err = std::string("forkpty: ") + strerror(errno);
        return 0;
    }
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the default is restored for the program
        // under test.
        signal(SIGPIPE, SIG_DFL);
        // _exit leaves the parent's copied stdio buffers unflushed and its exit handlers unrun.
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char *> args, envp;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        // The PATH searched is that of this process, not one in env; env only becomes the new
        // program's environment.
        execvpe(args[0], args.data(), envp.data());
        // Descriptor 2 is the pty here, so a failed exec shows as text on the screen and as exit
        // code 127, while scr_start has already returned 1.
        dprintf(2, "cannot run %s: %s\r\n", args[0], strerror(errno));
        _exit(127);
    }
    // Without O_NONBLOCK a write to a full pty could hang scr_send past its five-second limit.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    s->master = master;
    s->pid = pid;
    s->vt = vterm_new(rows, cols);
    vterm_set_utf8(s->vt, 1);
    vterm_output_set_callback(s->vt, answer_terminal, s);
    s->screen = vterm_obtain_screen(s->vt);
    vterm_screen_reset(s->screen, 1);
    s->last_output = proc_now_ms();
    return 1;
}

// Also returns 0 when five seconds pass with bytes still unsent; part of them may have been
// delivered by then. An empty string succeeds even on a closed pty.
int scr_send(ScrSession *s, const std::string &bytes)
{
    size_t done = 0;
    long long end = proc_now_ms() + 5000;
    while (done < bytes.size() && s->master >= 0 && proc_now_ms() < end) {
        ssize_t put = write(s->master, bytes.data() + done, bytes.size() - done);
        if (put > 0)
            done += static_cast<size_t>(put);
        else if (put < 0 && errno != EAGAIN && errno != EINTR)
            return 0;
        else
            usleep(5000);
    }
    return done == bytes.size();
}

// Waits up to `wait_ms` for output and feeds it to the screen. Returns the
// number of bytes read, or -1 when the pty has closed (the program ended).
static long pump(ScrSession *s, int wait_ms)
{
    if (s->master < 0)
        return -1;
    pollfd p{s->master, POLLIN, 0};
    // A negative time-out would make poll wait forever, and callers can pass one when their
    // deadline has just passed, so it becomes 0.
    if (poll(&p, 1, wait_ms < 0 ? 0 : wait_ms) <= 0)
        return 0;
    char buf[8192];
    ssize_t got = read(s->master, buf, sizeof buf);
    if (got > 0) {
        vterm_input_write(s->vt, buf, static_cast<size_t>(got));
        s->last_output = proc_now_ms();
        s->total_output += got;
        return got;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    close(s->master); // EIO: every holder of the slave side has gone
    s->master = -1;
    return -1;
}

// Silence from before the call does not count: the quiet time starts at entry and restarts with
// each chunk read. With quiet_ms 300 and the last output 120 ms in, it returns 1 at about 420 ms,
// or up to a 50 ms slice later.
int scr_wait_quiet(ScrSession *s, int quiet_ms, int timeout_ms, int need_output)
{
    long long start = proc_now_ms(), end = start + timeout_ms;
    long long seen = s->total_output;
    long long since = start;
    for (;;) {
        long long now = proc_now_ms();
        long got = pump(s, static_cast<int>(std::min<long long>(50, end - now)));
        if (got < 0)
            return 1;
        if (got > 0)
            since = proc_now_ms();
        now = proc_now_ms();
        int had_output = !need_output || s->total_output > seen;
        // Tested before the deadline, so quiet reached in the same pass as the time-out still
        // counts as success.
        if (had_output && now - since >= quiet_ms)
            return 1;
        if (now >= end)
            return 0;
    }
}

// Rows are joined by newlines and lose their trailing blanks, so text wrapped over two rows is not
// found. Text already on the screen succeeds without reading; a closed pty ends the wait early
// with 0.
int scr_wait_text(ScrSession *s, const std::string &text, int timeout_ms)
{
    long long end = proc_now_ms() + timeout_ms;
    for (;;) {
        if (scr_dump(s).find(text) != std::string::npos)
            return 1;
        long long now = proc_now_ms();
        if (now >= end)
            return 0;
        if (pump(s, static_cast<int>(std::min<long long>(50, end - now))) < 0 &&
            scr_dump(s).find(text) == std::string::npos)
            return 0;
    }
}

// Keeps reading while it waits, because a program blocked on a full pty would never exit. Once the
// child is reaped, further calls return 1 at once and leave the status as it was.
int scr_wait_exit(ScrSession *s, int timeout_ms)
{
    long long end = proc_now_ms() + timeout_ms;
    while (s->pid > 0) {
        int status;
        if (waitpid(s->pid, &status, WNOHANG) == s->pid) {
            s->status = status;
            // Session members other than the leader may still hold the pty.
            kill(-s->pid, SIGKILL);
            s->pid = 0;
            // Output written just before the end may still be buffered; it is read until 20 ms
            // pass without any, so the final screen can be checked.
            while (pump(s, 20) > 0) {
            }
            return 1;
        }
        long long now = proc_now_ms();
        if (now >= end)
            return 0;
        pump(s, static_cast<int>(std::min<long long>(50, end - now)));
    }
    return 1;
}

// Example: U+20AC takes the three-byte branch and gives e2 82 ac.
static void append_utf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xc0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xe0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out->push_back(static_cast<char>(0xf0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// RGB colours get bit 24 set, so they can't collide with a palette index or -1: 255,128,0 gives
// 0x1ff8000. The default test comes first because libvterm flags a default colour on top of its
// indexed or RGB form.
static int colour_index(const VTermColor &c, int is_fg)
{
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return c.indexed.idx;
    return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

// A position off the screen yields a plain blank cell, not an error.
ScrCell scr_cell(const ScrSession *s, int row, int col)
{
    ScrCell out{" ", 1, 0, 0, 0, -1, -1};
    VTermScreenCell cell;
    if (row < 0 || row >= s->rows || col < 0 || col >= s->cols ||
        !vterm_screen_get_cell(s->screen, VTermPos{row, col}, &cell))
        return out;
    // libvterm stores 0 for an empty cell and -1 for the right half of a wide character; both keep
    // the " " text.
    if (cell.chars[0] != 0 && cell.chars[0] != static_cast<uint32_t>(-1)) {
        out.text.clear();
        // A cell can hold a base character followed by combining ones; the list ends at 0 or when
        // the array is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; i++)
            append_utf8(&out.text, cell.chars[i]);
    }
    out.width = cell.width == 2 ? 2 : 1;
    out.bold = cell.attrs.bold;
    out.underline = cell.attrs.underline != 0;
    out.reverse = cell.attrs.reverse;
    out.fg = colour_index(cell.fg, 1);
    out.bg = colour_index(cell.bg, 0);
    return out;
}

std::string scr_row(const ScrSession *s, int row)
{
    std::string text;
    for (int col = 0; col < s->cols; col++) {
        ScrCell c = scr_cell(s, row, col);
        text += c.text;
        if (c.width == 2)
            col++; // the right half of a double-width character
    }
    // Blanks with colour or reverse are trimmed too, so such cells can only be checked through
    // scr_cell.
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

void scr_cursor(const ScrSession *s, int *row, int *col)
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(s->vt), &pos);
    *row = pos.row;
    *col = pos.col;
}

std::string scr_dump(const ScrSession *s)
{
    std::string out;
    for (int r = 0; r < s->rows; r++)
        out += scr_row(s, r) + "\n";
    return out;
}

void scr_end(ScrSession *s)
{
    if (s->pid > 0) {
        proc_kill_group(s->pid, 500);
        // Collects the exit status so no zombie remains.
        waitpid(s->pid, &s->status, 0);
        s->pid = 0;
    }
    if (s->master >= 0)
        close(s->master);
    s->master = -1;
    // The screen belongs to the vterm and is freed with it, so its pointer is only cleared.
    if (s->vt)
        vterm_free(s->vt);
    s->vt = nullptr;
    s->screen = nullptr;
}

int scr_resize(ScrSession *s, int rows, int cols)
{
    if (s->master < 0)
        return 0;
    struct winsize ws = {};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = (unsigned short)cols;
    if (ioctl(s->master, TIOCSWINSZ, &ws) != 0)
        return 0;
    // Done only after the pty accepted the size, so a failure leaves the pty, vterm and rows/cols
    // agreeing. The program's redraw is read by a later pump, when the vterm already has the new
    // size.
    vterm_set_size(s->vt, rows, cols);
    s->rows = rows;
    s->cols = cols;
    return 1;
}
