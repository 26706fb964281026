// Shell and process execution on POSIX: `shell -c command` in a child
// process, waited for.
//
// While the child runs, the editor ignores SIGINT and SIGQUIT (a CTRL-C typed
// in cooked mode is meant for the child) and the child gets the default
// dispositions back. The result is the child's exit code, 128 + the signal
// number when a signal ended it, and 127 when the shell cannot be started.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform_env.h"

// The editor's terminal switch around a program that uses the terminal.
static void terminal_raw(int on)
{
    if (platform_hooks.terminal_raw)
        platform_hooks.terminal_raw(on);
}

static const char *shell_name()
{
    if (opt_shell && *opt_shell)
        return opt_shell;
    const char *env = std::getenv("SHELL");
    return env && *env ? env : "/bin/sh";
}

// Starts the child and waits for it; returns the result code.
static int run_child(const char *command)
{
    struct sigaction ignore, old_int, old_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    const char *shell = shell_name();
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (command)
            execl(shell, shell, "-c", command, (char *)nullptr);
        else
            execl(shell, shell, (char *)nullptr);
        _exit(127);
    }
    int result = 127;
    if (pid > 0) {
        int status = 0;
        pid_t w;
        while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (w == pid)
            result = WIFEXITED(status) ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

int shell_run(const char *command, int is_filter, int switch_terminal)
{
    (void)is_filter;                 // every command is waited for here
    if (platform_hooks.output_flush)
        platform_hooks.output_flush();
    if (switch_terminal)
        terminal_raw(0);
    int result = run_child(command);
    if (switch_terminal)
        terminal_raw(1);
    if (platform_hooks.program_done)
        platform_hooks.program_done(result);
    return result;
}

void shell_start_message()
{
    if (platform_hooks.output_text)
        platform_hooks.output_text("new shell started\n");
    shell_run(nullptr, 0, 1);
}
