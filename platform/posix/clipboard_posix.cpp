// The desktop clipboard on Linux through its command-line tools: wl-copy and
// wl-paste under Wayland, else xclip under X, each only when it is found on
// PATH and its display is set. They are started with an argument vector (no
// shell) and their standard error goes to /dev/null. Without them the
// register '@' is an ordinary register.
#include "platform/clipboard.h"
#include "platform/memory.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

char platform_clipboard_letter()
{
    return 'T';
}

// The full name of program on PATH, or "" when it is not there.
static std::string on_path(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return "";
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string name = dir + "/" + program;
            struct stat st;
            if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(name.c_str(), X_OK) == 0)
                return name;
        }
        start = end + 1;
    }
    return "";
}

static int has_env(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v;
}

// The tool for reading (get) or writing: its file and arguments.
static int choose(int get, std::string *file, const char **args)
{
    if (has_env("WAYLAND_DISPLAY")) {
        *file = on_path(get ? "wl-paste" : "wl-copy");
        if (!file->empty()) {
            args[0] = get ? "wl-paste" : "wl-copy";
            args[1] = get ? "--no-newline" : nullptr;
            args[2] = nullptr;
            return 1;
        }
    }
    if (has_env("DISPLAY")) {
        *file = on_path("xclip");
        if (!file->empty()) {
            args[0] = "xclip";
            args[1] = "-selection";
            args[2] = "clipboard";
            args[3] = get ? "-o" : "-i";
            args[4] = nullptr;
            return 1;
        }
    }
    return 0;
}

// Runs the tool with a pipe to its standard input (writing) or from its
// standard output (reading); the result is its exit status, -1 when it could
// not be started.
static int run_tool(const std::string &file, const char **args, int get, std::string *data)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (get) {
            dup2(fds[1], 1);
            dup2(null, 0);
        } else {
            dup2(fds[0], 0);
            dup2(null, 1);
        }
        dup2(null, 2);
        close(fds[0]);
        close(fds[1]);
        signal(SIGPIPE, SIG_DFL);
        execv(file.c_str(), (char *const *)args);
        _exit(127);
    }
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
    if (get) {
        close(fds[1]);
        char chunk[4096];
        // A text that cannot grow stops the reading (reported); the pipe is
        // closed and the tool waited for all the same.
        memory_guard_void([&] {
            for (;;) {
                ssize_t n = read(fds[0], chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                data->append(chunk, (size_t)n);
            }
        });
        close(fds[0]);
    } else {
        close(fds[0]);
        size_t done = 0;
        while (done < data->size()) {
            ssize_t n = write(fds[1], data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        close(fds[1]);
    }
    signal(SIGPIPE, old_pipe);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int platform_clipboard_get(std::string *text)
{
    std::string file;
    const char *args[6];
    if (!choose(1, &file, args))
        return 0;
    std::string raw;
    if (run_tool(file, args, 1, &raw) != 0)
        return 0;
    // The system's LF line ends become the CR LF the register splits at.
    text->clear();
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            *text += '\r';
        *text += raw[i];
    }
    return 1;
}

int platform_clipboard_set(const std::string &text)
{
    std::string file;
    const char *args[6];
    if (!choose(0, &file, args))
        return 0;
    std::string data;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            data += text[i];
    return run_tool(file, args, 0, &data) == 0;
}
