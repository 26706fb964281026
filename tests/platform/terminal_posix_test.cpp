// The POSIX terminal layer on a real pseudo-terminal (and on pipes): raw
// mode, key decoding, output translation, and the ends through hang-up,
// termination and end of input. Each case runs the layer in a child process
// whose standard input and output are the terminal's slave side.
#include <gtest/gtest.h>

#if defined(KOB_POSIX)

#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "core/records.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "platform/platform.h"

namespace {

int ignore_hangup;         // set before a child starts

struct Child {
    pid_t pid = -1;
    int master = -1;       // terminal master (or the write end of the input pipe)
    int output = -1;       // pipe mode: read end of the child's standard output
    int err = -1;          // read end of the child's standard error
};

// Starts body in a child on a 24 x 80 pseudo-terminal; standard error goes to
// a pipe so that the messages can be checked.
template <class Body> Child start_on_terminal(Body body)
{
    Child c;
    int errpipe[2];
    if (pipe(errpipe) != 0)
        return c;
    struct winsize ws = {24, 80, 0, 0};
    c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        dup2(errpipe[1], 2);
        close(errpipe[0]);
        static char jmask[] = "TTT";
        opt_jmask = jmask;
        is_ntconsole = 1;
        platform_check_console();
        platform_init(0, nullptr);
        console_set_raw(1);
        body();
        _exit(0);
    }
    close(errpipe[1]);
    c.err = errpipe[0];
    return c;
}

// Reads from fd until want appears in what was read or ms pass.
std::string read_until(int fd, const std::string &want, int ms = 3000)
{
    std::string got;
    while (got.find(want) == std::string::npos) {
        struct pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, ms) <= 0)
            break;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, (size_t)n);
    }
    return got;
}

// Waits up to ms for the child; returns its exit code, or -1 when it is still
// running (it is then killed: a layer that spins fails here).
int wait_exit(pid_t pid, int ms = 3000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

void write_str(int fd, const std::string &s)
{
    ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size());
}

// Child side: reads keys until n bytes came, then prints them in hex.
void echo_keys(size_t n)
{
    std::string got;
    while (got.size() < n) {
        char buf[64];
        int k = platform_read_keys(buf, sizeof buf, 2000);
        if (k == 0)
            break;
        got.append(buf, (size_t)k);
    }
    platform_break_check();
    std::string hex = "keys:";
    for (unsigned char ch : got) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", ch);
        hex += b;
    }
    hex += interrupted ? ":interrupted\n" : ":quiet\n";
    platform_write(hex.data(), (int)hex.size());
}

} // namespace

TEST(TerminalPosix, RawModeAndKeys)
{
    Child c = start_on_terminal([] {
        struct termios t;
        tcgetattr(0, &t);
        int raw = !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_iflag & (IXON | ICRNL));
        const char *m = raw ? "raw\n" : "cooked\n";
        platform_write(m, (int)std::strlen(m));
        echo_keys(5);
        console_set_raw(0);
        tcgetattr(0, &t);
        m = (t.c_lflag & ICANON) && (t.c_lflag & ECHO) ? "restored\n" : "not restored\n";
        platform_write(m, (int)std::strlen(m));
    });
    ASSERT_GT(c.pid, 0);
    EXPECT_NE(read_until(c.master, "raw\r\n").find("raw\r\n"), std::string::npos);
    // Up, 'x', Home (no slot), an SGR mouse report, CTRL-C, a lone ESC.
    write_str(c.master, "\x1b[Ax\x1b[H\x1b[<0;3;4M\x03\x1b");
    std::string out = read_until(c.master, "restored");
    EXPECT_NE(out.find("keys:fd4878031b:interrupted"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[r\x1b[0m\x1b[?25h"), std::string::npos) << out;  // terminal reset
    EXPECT_NE(out.find("restored"), std::string::npos) << out;
    // Nothing the layer sent enables a report of the terminal.
    for (const char *on : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?2004h", "\x1b[?1004h"})
        EXPECT_EQ(out.find(on), std::string::npos);
    EXPECT_EQ(wait_exit(c.pid), 0);
}

TEST(TerminalPosix, OutputIsTranslated)
{
    Child c = start_on_terminal([] {
        const char text[] = "\x1b|2;3Hab\x01" "\xe2\x94\x80\x1b|63mR\x1b|0m" "done";
        platform_write(text, (int)sizeof text - 1);
        platform_exit(0);
    });
    ASSERT_GT(c.pid, 0);
    std::string out = read_until(c.master, "done");
    EXPECT_NE(out.find("\x1b[2;3Hab?\x1b[2;7H \x1b[2;6H\xe2\x94\x80\x1b[2;8H"
                       "\x1b[0;97;46mR\x1b[0mdone"), std::string::npos) << out;
    EXPECT_EQ(wait_exit(c.pid), 0);
}

TEST(TerminalPosix, TitleWithoutControlBytesAndRestored)
{
    Child c = start_on_terminal([] {
        platform_set_title("KOB - a\x01\x1b]b\a", nullptr);
        std::string long_title(70, 't');
        platform_set_title(long_title.c_str(), "icon");   // too long: the icon text
        platform_restore_title();
        platform_write("done", 4);
        platform_exit(0);
    });
    ASSERT_GT(c.pid, 0);
    std::string out = read_until(c.master, "done");
    EXPECT_NE(out.find("\x1b[22;0t\x1b]2;KOB - a]b\a\x1b]2;icon\a\x1b[23;0t"), std::string::npos)
        << out;
    EXPECT_EQ(wait_exit(c.pid), 0);
}

TEST(TerminalPosix, HangupTerminationAndEndOfInputEndTheEditor)
{
    struct { const char *what; int signal; const char *message; } cases[] = {
        {"hang-up", SIGHUP, "hang-up"},
        {"termination", SIGTERM, "terminated"},
        // The terminal goes away: its hang-up signal, or with that ignored the
        // failing read.
        {"terminal gone", 0, "hang-up"},
        {"terminal gone, hang-up ignored", -1, "end of input"},
    };
    for (auto &k : cases) {
        ignore_hangup = k.signal < 0;
        Child c = start_on_terminal([] {
            if (ignore_hangup)
                signal(SIGHUP, SIG_IGN);
            platform_write("ready", 5);
            char buf[16];
            for (;;)
                platform_read_keys(buf, sizeof buf, -1);
        });
        ASSERT_GT(c.pid, 0);
        read_until(c.master, "ready");
        if (k.signal > 0)
            kill(c.pid, k.signal);
        else
            close(c.master);
        int code = wait_exit(c.pid);
        EXPECT_GT(code, 0) << k.what;           // ended, non-zero, not spinning
        EXPECT_LT(code, 128) << k.what;         // by the editor, not by the signal
        std::string err = read_until(c.err, "kept");
        // A terminal that goes away sends its hang-up and fails the read at
        // about the same time: either may be noticed first.
        bool either = k.signal == 0 && err.find("end of input") != std::string::npos;
        EXPECT_TRUE(either || err.find(k.message) != std::string::npos) << k.what << ": " << err;
        if (k.signal > 0)
            close(c.master);
        close(c.err);
    }
}

#if defined(KOB_PLATFORM_PROBE)
// A new terminal size reaches the key wait, which takes it and redraws; the
// size is clamped to the editor's limits.
TEST(TerminalPosix, ResizeIsAppliedByTheKeyWait)
{
    int master;
    struct winsize ws = {24, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        execl(KOB_PLATFORM_PROBE, KOB_PLATFORM_PROBE, "keys", (char *)nullptr);
        _exit(126);
    }
    ASSERT_GT(pid, 0);
    EXPECT_NE(read_until(master, "size 24x80").find("size 24x80"), std::string::npos);
    struct { unsigned short rows, cols; const char *shown; } sizes[] = {
        {30, 100, "size 30x100"}, {40, 300, "size 40x255"}, {1, 40, "size 2x40"},
    };
    for (auto &z : sizes) {
        struct winsize n = {z.rows, z.cols, 0, 0};
        ioctl(master, TIOCSWINSZ, &n);
        std::string out = read_until(master, z.shown);
        EXPECT_NE(out.find(z.shown), std::string::npos) << z.shown;
    }
    write_str(master, "q");
    EXPECT_EQ(wait_exit(pid), 0);
    close(master);
}

// Suspending: the terminal is restored before the stop, raw again after it
// and the screen drawn again. The probe runs in a process group of its own
// under a stand-in for a job-control shell. The output is read as one stream
// (the redraw may come in the same read as the stand-in's report).
TEST(TerminalPosix, SuspendRestoresTheTerminalAndRedraws)
{
    int master;
    struct winsize ws = {24, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            execl(KOB_PLATFORM_PROBE, KOB_PLATFORM_PROBE, "keys", (char *)nullptr);
            _exit(126);
        }
        setpgid(job, job);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(0, job);
        int status;
        while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            struct termios t;
            tcgetattr(0, &t);
            const char *m = (t.c_lflag & ICANON) ? "STOPPED cooked\n" : "STOPPED raw\n";
            if (write(1, m, std::strlen(m)) < 0)
                _exit(125);
            tcsetpgrp(0, job);
            kill(job, SIGCONT);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
    ASSERT_GT(pid, 0);
    read_until(master, "keys:");
    write_str(master, "z");
    std::string out = read_until(master, "STOPPED cooked");
    size_t stopped = out.find("STOPPED cooked");
    ASSERT_NE(stopped, std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[r\x1b[0m\x1b[?25h"), std::string::npos) << out;
    std::string after = out.substr(stopped);
    if (after.find("size 24x80") == std::string::npos)
        after += read_until(master, "size 24x80");
    EXPECT_NE(after.find("size 24x80"), std::string::npos) << after;   // drawn again
    write_str(master, "x");
    out = read_until(master, "keys:7a78");                             // 'z', then 'x'
    EXPECT_NE(out.find("keys:7a78"), std::string::npos) << out;        // raw again
    write_str(master, "q");
    EXPECT_EQ(wait_exit(pid), 0);
    close(master);
}
#endif

TEST(TerminalPosix, PipesPassBytesUnchanged)
{
    int in[2], out[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(in[1]);
        close(out[0]);
        is_ntconsole = 1;
        platform_check_console();
        platform_init(0, nullptr);
        console_set_raw(1);
        const char text[] = "\x1b|2;3H\x01\xe2\x94\x80\x1b|J";
        platform_write(text, (int)sizeof text - 1);
        char buf[64];
        int n = platform_read_keys(buf, sizeof buf, 1000);
        platform_write(buf, n);
        for (;;)
            platform_read_keys(buf, sizeof buf, -1);   // the end of input ends it
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    write_str(in[1], "\x1b[A\xfdG\xfd" "H");   // the pair without a slot (Home) goes
    close(in[1]);
    std::string got = read_until(out[0], "\x1b[A\xfdH");
    EXPECT_EQ(got, std::string("\x1b|2;3H\x01\xe2\x94\x80\x1b|J\x1b[A\xfdH"));
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_NE(read_until(err[0], "end of input").find("end of input"), std::string::npos);
    close(out[0]);
    close(err[0]);
}

#endif
