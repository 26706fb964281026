// The POSIX terminal layer: the platform entry points on a terminal.
//
// Output is the "ntconsole" protocol, translated by platform/ttyout into ANSI
// sequences; input is decoded by platform/ttykeys into the key slots' 0xFD
// pairs and queued. Without a terminal (standard input or output a pipe or a
// file) bytes pass unchanged in both directions.
//
// Signals only raise flags (invariant 1); the editor thread acts on them in
// the key wait, the break check and the delay:
//   SIGHUP, SIGTERM       -> hangup_signal: editor_exit_hangup (swap files kept)
//   SIGWINCH, SIGCONT     -> resize_seen: raw mode again, new size, full redraw
//   SIGINT (from outside) -> break_requested
// Invariants:
//   1. No signal handler touches editor state or writes; nothing is ended in
//      the middle of a change.
//   2. The end of input (read gives 0, EIO or an error) and a terminal that
//      can no longer be written end the editor through editor_exit_hangup
//      once; they never make a loop spin.
//   3. key_queue holds decoded bytes not yet handed out; CTRL-C in the input
//      raises break_requested as soon as it is read, and is still delivered.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/platform_env.h"
#include "platform/ttykeys.h"
#include "platform/ttyout.h"

int32_t not_a_console;
const PlatformFrontEnd *platform_front_end; // a terminal has no window of its own
volatile int32_t break_requested;

enum {
    KEY_QUEUE_SIZE = 4096,
    ESC_WAIT_MS = 40,       // a lone ESC is a key when nothing follows this soon
    BREAK_POLL_MS = 20,     // the break check looks at the input this often
    FLASH_MS = 60,
};

static volatile sig_atomic_t hangup_signal; // SIGHUP or SIGTERM seen
static volatile sig_atomic_t resize_seen;   // SIGWINCH or SIGCONT seen
static int input_ended;                      // invariant 2: the reason is kept here
static int output_dead;                      // writes failed: the terminal is gone
static int exiting;                          // editor_exit_hangup was called

static struct termios cooked_termios;        // the mode found at start
static int have_cooked_termios;
static int raw_active;
static int title_saved;
static int initialized;                      // platform_init ran

static TtyOut screen_out;
static TtyKeys key_decoder;
static KeyPairFilter pair_filter;           // pipe input: unknown 0xFD pairs dropped
static uint8_t key_queue[KEY_QUEUE_SIZE];    // invariant 3
static int queue_start, queue_end;
static uint32_t last_break_poll;

/* ---- signals ---- */

static void on_hangup(int sig) { hangup_signal = sig; }
static void on_resize(int) { resize_seen = 1; }
static void on_interrupt(int) { break_requested = 1; }

static void install(int sig, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);    // no SA_RESTART: waits wake up for the flag
}

/* ---- low-level output ---- */

// Writes all bytes to standard output; a failure marks the terminal gone.
static void write_all(const char *p, size_t n)
{
    while (n > 0 && !output_dead) {
        ssize_t w = write(1, p, n);
        if (w > 0) {
            p += w;
            n -= (size_t)w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            struct pollfd pf = {1, POLLOUT, 0};
            poll(&pf, 1, 100);
        } else {
            output_dead = 1;
        }
    }
}

static void flash_pause(std::string &out)
{
    write_all(out.data(), out.size());
    out.clear();
    struct timespec ts = {0, FLASH_MS * 1000000L};
    nanosleep(&ts, nullptr);
}

static char display_letter()
{
    char c = opt_jmask && opt_jmask[0] && opt_jmask[1] ? opt_jmask[1] : 'T';
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static int translating() { return !not_a_console && is_ntconsole; }

/* ---- the flags, acted on by the editor thread ---- */

static void end_editor(const char *why)
{
    if (exiting)
        return;
    exiting = 1;
    platform_hang_up(why);
}

static void check_hangup(int waiting)
{
    if (hangup_signal == SIGHUP)
        end_editor("kob: hang-up; swap files of changed buffers are kept");
    if (hangup_signal)
        end_editor("kob: terminated; swap files of changed buffers are kept");
    if (input_ended && waiting) // a poll answers "no key"; the next wait ends the editor
        end_editor("kob: end of input; swap files of changed buffers are kept");
    if (output_dead)
        end_editor("kob: output lost; swap files of changed buffers are kept");
}

static void set_raw_termios();

static void check_resize()
{
    if (!resize_seen || not_a_console)
        return;
    resize_seen = 0;
    if (raw_active)
        set_raw_termios();      // after a stop the shell may have changed the mode
    if (platform_hooks.resized)
        platform_hooks.resized();
}

/* ---- input ---- */

static uint32_t ticks_now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Waits up to ms (< 0 for ever) for standard input; 1 when it is readable.
// A signal ends the wait early with 0.
static int input_readable(int ms)
{
    struct pollfd pf = {0, POLLIN, 0};
    int r = poll(&pf, 1, ms);
    return r > 0;
}

static void queue_bytes(const uint8_t *p, int n)
{
    if (queue_start > 0 && queue_end + n > KEY_QUEUE_SIZE) {
        std::memmove(key_queue, key_queue + queue_start, (size_t)(queue_end - queue_start));
        queue_end -= queue_start;
        queue_start = 0;
    }
    for (int i = 0; i < n; i++) {
        if (p[i] == 3)
            break_requested = 1;             // invariant 3
        if (queue_end < KEY_QUEUE_SIZE)      // a full queue drops further keys
            key_queue[queue_end++] = p[i];
    }
}

// Reads what standard input has now into the queue (decoded on a terminal).
// Returns 0 at the end of input.
static int read_input()
{
    uint8_t raw[512], decoded[512 + TK_SEQ_MAX];
    ssize_t n = read(0, raw, sizeof raw);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 1;
    if (n <= 0) {
        input_ended = 1;
        return 0;
    }
    if (not_a_console) {
        queue_bytes(decoded, key_pair_filter(&pair_filter, raw, (int)n, decoded));
        return 1;
    }
    queue_bytes(decoded, tty_keys_feed(&key_decoder, raw, (int)n, decoded));
    // An unfinished sequence: the rest comes at once or the ESC was typed.
    while (tty_keys_pending(&key_decoder) && !hangup_signal) {
        if (!input_readable(ESC_WAIT_MS)) {
            queue_bytes(decoded, tty_keys_flush(&key_decoder, decoded));
            break;
        }
        n = read(0, raw, sizeof raw);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                input_ended = 1;
                return 0;
            }
            continue;
        }
        queue_bytes(decoded, tty_keys_feed(&key_decoder, raw, (int)n, decoded));
    }
    return 1;
}

// Fills the queue, waiting up to ms (< 0 for ever); 1 when it holds a byte.
// Hang-ups and resizes are acted on meanwhile. The flag signals are blocked
// while the flags are looked at and let in only inside ppoll, so a signal
// that comes just before the wait still ends it.
static int fill_queue(int ms)
{
    sigset_t flags, old, wait_mask;
    sigemptyset(&flags);
    for (int sig : {SIGHUP, SIGTERM, SIGWINCH, SIGCONT, SIGINT})
        sigaddset(&flags, sig);
    sigprocmask(SIG_BLOCK, &flags, &old);
    wait_mask = old;                 // also when called from inside a redraw
    for (int sig : {SIGHUP, SIGTERM, SIGWINCH, SIGCONT, SIGINT})
        sigdelset(&wait_mask, sig);
    uint32_t start = ticks_now();
    int ready = 0;
    for (;;) {
        if (hangup_signal || input_ended || output_dead)
            sigprocmask(SIG_SETMASK, &wait_mask, nullptr);
        check_hangup(ms != 0);
        if (exiting)
            break;                   // ending: the input is not to be trusted
        check_resize();
        if (queue_start < queue_end) {
            ready = 1;
            break;
        }
        if (input_ended)
            break;                   // only a poll gets here
        int left = ms;
        if (ms > 0) {
            uint32_t spent = ticks_now() - start;
            left = spent >= (uint32_t)ms ? 0 : ms - (int)spent;
        }
        struct pollfd pf = {0, POLLIN, 0};
        struct timespec ts = {left / 1000, (left % 1000) * 1000000L};
        int r = ppoll(&pf, 1, left < 0 ? nullptr : &ts, &wait_mask);
        if (r > 0)
            read_input();
        else if (r == 0 && left == 0)
            break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return ready;
}

static int take_queue(char *buffer, int max)
{
    int n = queue_end - queue_start;
    if (n > max)
        n = max;
    std::memcpy(buffer, key_queue + queue_start, (size_t)n);
    queue_start += n;
    return n;
}

// Whatever path ends the process, the terminal gets its own mode back.
static void restore_mode_at_exit()
{
    if (raw_active)
        tcsetattr(0, TCSADRAIN, &cooked_termios);
}

/* ---- entry points ---- */

void platform_check_console()
{
    not_a_console = !(isatty(0) && isatty(1));
}

void platform_init(int, char **)
{
    bench_start_ticks = 0;
    install(SIGHUP, on_hangup);
    install(SIGTERM, on_hangup);
    install(SIGWINCH, on_resize);
    install(SIGCONT, on_resize);
    install(SIGINT, on_interrupt);
    signal(SIGPIPE, SIG_IGN);        // a closed pipe shows as a failed write
    if (!not_a_console && tcgetattr(0, &cooked_termios) == 0) {
        have_cooked_termios = 1;
        std::atexit(restore_mode_at_exit);
    }
    initialized = 1;
    tty_out_init(&screen_out, 25, 80, 'T');
    screen_out.flash_pause = flash_pause;
    platform_get_size();
    platform_start_common();
}

void platform_start_common()
{
    if (platform_hooks.console_started)
        platform_hooks.console_started();
}

void platform_write(const char *bytes, int length)
{
    if (length <= 0)
        return;
    if (!translating()) {
        write_all(bytes, (size_t)length);
        return;
    }
    screen_out.encoding = display_letter();
    screen_out.visual_bell = opt_visualbell;
    // The terminal's text is built in a container: when it cannot grow the
    // output is dropped (reported) rather than thrown through the screen code.
    memory_guard_void([&] {
        std::string out;
        out.reserve((size_t)length * 2);
        tty_out(&screen_out, (const uint8_t *)bytes, length, out);
        write_all(out.data(), out.size());
    });
}

int platform_read_keys(char *buffer, int max, int wait_ms)
{
    if (max <= 0)
        return 0;
    if (wait_ms < 0) {
        if (!fill_queue(opt_updatetime > 0 ? opt_updatetime : 0)) {
            if (platform_hooks.idle)
                platform_hooks.idle(); // the swap files are written
            fill_queue(-1);
        }
    } else if (!fill_queue(wait_ms)) {
        return 0;
    }
    return take_queue(buffer, max);
}

int platform_wait_key(int ms)
{
    return fill_queue(ms);
}

int platform_key_ready()
{
    return fill_queue(0);
}

void platform_break_check()
{
    check_hangup(0);
    uint32_t now = ticks_now();
    // Piped input holds keys, not interrupts: it is read only when a key is
    // wanted, so its end is noticed there and not in the middle of a command.
    if (!not_a_console && now - last_break_poll >= BREAK_POLL_MS) {
        last_break_poll = now;
        // A typed CTRL-C raises break_requested; reading stops while the
        // queue is nearly full so that no typed key is lost.
        if (KEY_QUEUE_SIZE - (queue_end - queue_start) > 1024 && input_readable(0))
            read_input();
        check_hangup(0);
    }
    if ((platform_hooks.break_requested && platform_hooks.break_requested()) || break_requested) {
        break_requested = 0;
        interrupted = 1;
    }
}

void platform_delay(int ms)
{
    if (not_a_console) {
        struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !hangup_signal) {
        }
        return;
    }
    fill_queue(ms);                  // a typed key ends the pause early
}

// Title bytes without control characters (they would end the sequence).
static void put_title_text(std::string &out, const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p >= 0x20 && *p != 0x7F)
            out += (char)*p;
}

static void platform_set_title_body(const char *title, const char *icon_text)
{
    if (not_a_console || !initialized)
        return;
    const char *text = title;
    if (!title || (std::strlen(title) > 64 && icon_text))
        text = icon_text;
    if (!text)
        return;
    std::string out;
    if (!title_saved) {
        out += "\x1b[22;0t";         // the terminal keeps the old title
        title_saved = 1;
    }
    out += "\x1b]2;";
    put_title_text(out, text);
    out += '\a';
    write_all(out.data(), out.size());
}

// The title text may fail to grow: the title then stays.
void platform_set_title(const char *title, const char *icon_text)
{
    memory_guard_void([&] { platform_set_title_body(title, icon_text); });
}

void platform_bring_to_front_later()
{
}

void platform_restore_title()
{
    if (not_a_console || !title_saved)
        return;
    write_all("\x1b[23;0t", 7);
    title_saved = 0;
}

void platform_get_size()
{
    if (not_a_console) {
        screen_rows = screen_columns = 0;
        if (platform_hooks.size_from_terminal_entry)
            platform_hooks.size_from_terminal_entry();
        if (screen_rows <= 0 || screen_columns <= 0) {
            screen_rows = 25;
            screen_columns = 80;
        }
        return;
    }
    struct winsize ws;
    int rows = 25, cols = 80;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (raw_active && translating() && (rows != screen_out.rows || cols != screen_out.cols)) {
        // Terminals differ in what a resize does to the scroll region: reset it.
        tty_out_resize(&screen_out, rows, cols);
        memory_guard_void([&] {
            std::string out;
            tty_out_region_reset(&screen_out, out);
            write_all(out.data(), out.size());
        });
    }
    tty_out_resize(&screen_out, rows, cols);
    // The editor's limits: 5 .. 255 columns, 2 .. 255 rows.
    screen_columns = cols < 5 ? 5 : cols > 255 ? 255 : cols;
    screen_rows = rows < 2 ? 2 : rows > 255 ? 255 : rows;
}

void platform_set_size()
{
    // A terminal cannot be resized from here; the editor may use fewer cells
    // than it has, never more.
    if (not_a_console)
        return;
    int rows = screen_rows, cols = screen_columns;
    platform_get_size();
    if (rows > 0 && rows < screen_rows)
        screen_rows = rows;
    if (cols > 0 && cols < screen_columns)
        screen_columns = cols;
}

static void set_raw_termios()
{
    struct termios t = cooked_termios;
    t.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN | ISIG);
    t.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    if (translating())
        t.c_oflag &= ~(tcflag_t)OPOST;   // the translator sends CR LF itself
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSADRAIN, &t);
}

void console_set_raw(int on)
{
    if (not_a_console || window_mode || !have_cooked_termios)
        return;
    if (on) {
        set_raw_termios();
        // Reports a previous program may have left on: mouse, focus, paste.
        static const char off[] =
            "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1015l\x1b[?1004l\x1b[?2004l";
        write_all(off, sizeof off - 1);
        raw_active = 1;
    } else {
        if (translating())
            memory_guard_void([&] {    // the modes below are restored whatever happens
                std::string out;
                tty_out_reset(&screen_out, out);
                write_all(out.data(), out.size());
            });
        tcsetattr(0, TCSADRAIN, &cooked_termios);
        raw_active = 0;
    }
}

uint32_t platform_ticks()
{
    return ticks_now();
}

void platform_suspend()
{
    if (not_a_console) {
        raise(SIGTSTP);
        return;
    }
    int was_raw = raw_active;
    if (was_raw)
        console_set_raw(0);
    raise(SIGTSTP);                  // returns after the shell continues us
    if (was_raw)
        console_set_raw(1);
    resize_seen = 1;                 // the next key wait takes the size and redraws
}

void platform_exit(int code)
{
    if (raw_active)
        console_set_raw(0);
    std::exit(code);
}
