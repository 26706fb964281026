// The launcher on Linux: a terminal cannot tell whether Shift or Ctrl is
// held, so both count as up; several candidates are offered as a numbered
// list when standard input and output are a terminal, else the first is
// taken; the program is started without a shell, its words as argv.
#include "launcher/launcher_os.h"
#include "platform/sysinfo.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

extern char **environ;

int launch_os_own_path(const char *argv0, std::string *path)
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        *path = buf;
        return 1;
    }
    if (argv0 && std::strchr(argv0, '/')) {
        *path = argv0;
        return 1;
    }
    return 0;
}

std::string launch_os_command_line(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

char launch_os_system_code()
{
    return platform_locale_letter();
}

const char *launch_os_find(const char *name)
{
    struct stat st;
    return *name && stat(name, &st) == 0 ? name : nullptr;
}

void launch_os_keys(int *shift_held, int *ctrl_held)
{
    *shift_held = 0;
    *ctrl_held = 0;
}

int launch_os_select(LaunchTable *table)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return 0;
    return launch_choose(table, stdin, stdout);
}

int launch_os_start(const LaunchCandidate *c, const char *file, const char *dir)
{
    std::vector<std::string> words = launch_split_words(c->program);
    if (words.empty())
        return 0;
    if (*file)
        words.push_back(file);
    std::vector<char *> args;
    for (std::string &w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    // On failure the program starts in the current directory: the file
    // argument is absolute, so it still names the same file.
    if (*dir && chdir(dir) != 0)
        dir = "";
    pid_t pid;
    // A program that is not waited for gets a session of its own, so that it
    // lives on when the launcher's terminal goes away with the launcher.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!c->wait_for_exit)
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int failed = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (failed != 0)
        return 0;
    if (c->wait_for_exit) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            ;
    }
    return 1;
}
