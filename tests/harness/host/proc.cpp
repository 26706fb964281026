// Running programs under test (POSIX).
//
// The child is a session leader (setsid), so the time-out and the final
// clean-up reach everything it started, Wine's helper processes included.
#include "proc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program in its own session with a given environment and input, captures its output, and
// provides the file, directory and environment helpers needed around such a run. proc_run opens
// the input and two pipes, forks, and then alternates between reading the pipes and asking whether
// the child has ended, so that a full pipe cannot block the child for good. A child past its
// deadline is ended through its process group, whose id equals the child's pid.
std::string proc_absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/' || path.find('/') == std::string::npos)
        return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

long long proc_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void proc_kill_group(int pgid, int grace_ms)
{
    // A negative id addresses the group. Failure here normally means that no member is left, so
    // there is nothing to wait for.
    if (kill(-pgid, SIGTERM) != 0)
        return;
    long long end = proc_now_ms() + grace_ms;
    while (proc_now_ms() < end) {
        if (kill(-pgid, 0) != 0)
            return;
        usleep(20000);
    }
    kill(-pgid, SIGKILL);
}

static void child_exec(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       const std::string &dir, int in_fd, int out_fd, int err_fd)
{
    setsid();
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Closes the original pipe ends too: a spare copy of a write end, held by any process, would
    // keep the parent from seeing the end of the output.
    for (int fd = 3; fd < 256; fd++)
        close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(126);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails. Descriptor 2 is the pipe by now, so the message ends up in the
    // result's `err`, with exit code 127.
    dprintf(2, "cannot run %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

// Reads what is ready on the two pipes; closes (-1) a pipe at its end.
static void drain(int fds[2], std::string *outs[2], int wait_ms)
{
    pollfd p[2];
    int n = 0;
    for (int k = 0; k < 2; k++)
        if (fds[k] >= 0)
            p[n++] = {fds[k], POLLIN, 0};
    // With both pipes closed the wait still takes place; otherwise the loop in proc_run would spin
    // until the child ends.
    if (n == 0) {
        usleep(wait_ms * 1000);
        return;
    }
    if (poll(p, n, wait_ms) <= 0)
        return;
    for (int i = 0; i < n; i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // Once stdout is closed, stderr sits at p[0], so the stream is found by descriptor and not
        // by position.
        int k = p[i].fd == fds[0] ? 0 : 1;
        char buf[4096];
        ssize_t got = read(fds[k], buf, sizeof buf);
        if (got > 0)
            outs[k]->append(buf, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) {
            close(fds[k]);
            fds[k] = -1;
        }
    }
}

ProcResult proc_run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &dir, const std::string &stdin_path, int timeout_ms)
{
    ProcResult r{0, 0, 0, 0, "", ""};
    int in_fd = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    int out_pipe[2], err_pipe[2];
    if (in_fd < 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        r.err = "cannot prepare the run: " + std::string(strerror(errno));
        return r;
    }
    pid_t pid = fork();
    if (pid == 0)
        child_exec(argv, env, dir, in_fd, out_pipe[1], err_pipe[1]);
    close(in_fd);
    // The parent must give up its write ends, or the pipes would never report their end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        r.err = "cannot fork";
        return r;
    }
    r.started = 1;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string *outs[2] = {&r.out, &r.err};
    long long deadline = proc_now_ms() + timeout_ms;
    int status = 0, reaped = 0;
    while (!reaped) {
        drain(fds, outs, 50);
        reaped = waitpid(pid, &status, WNOHANG) == pid;
        if (!reaped && proc_now_ms() > deadline) {
            r.timed_out = 1;
            proc_kill_group(pid, 1000);
            waitpid(pid, &status, 0);
            reaped = 1;
        }
    }
    // Output still in the pipes; a grandchild that kept them open is killed.
    long long linger = proc_now_ms() + 2000;
    while ((fds[0] >= 0 || fds[1] >= 0) && proc_now_ms() < linger)
        drain(fds, outs, 50);
    kill(-pid, SIGKILL);
    for (int k = 0; k < 2; k++)
        if (fds[k] >= 0)
            close(fds[k]);
    // A program that handles SIGTERM and returns has exited = 1 beside timed_out = 1; one that
    // dies of the signal has code 15 instead.
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return r;
}

std::string proc_make_temp_dir(const std::string &tag)
{
    const char *base = getenv("KOB_TEST_TMP");
    if (!base || !*base)
        base = getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    mkdir(base, 0700);
    std::string templ = std::string(base) + "/" + tag + ".XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable copy with its own
    // terminator.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    return std::string(buf.data());
}

static int remove_entry(const char *path, const struct stat *, int, FTW *)
{
    return remove(path);
}

void proc_remove_tree(const std::string &dir)
{
    // FTW_DEPTH visits a directory after its contents, since remove() takes only empty ones;
    // FTW_PHYS removes a symbolic link itself and leaves its target alone.
    if (!dir.empty())
        nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int proc_read_file(const std::string &path, std::string *out)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    out->clear();
    char buf[65536];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(got));
    close(fd);
    // A read error leaves got at -1 and returns 0, though `out` may already hold part of the file.
    return got == 0;
}

int proc_write_file(const std::string &path, const std::string &bytes)
{
    // Starts at 1 to pass over a leading '/': "/a/b/c" creates "/a" and "/a/b". Errors are left to
    // open(), since an existing folder also makes mkdir fail.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<size_t>(put);
    }
    return close(fd) == 0;
}

std::vector<std::string> proc_base_env(const std::string &home)
{
    std::vector<std::string> env;
    static const char *const KEEP[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                       "KOB_WINEPREFIX", "WINEPREFIX", "DISPLAY"};
    for (const char *name : KEEP) {
        const char *v = getenv(name);
        if (v)
            env.push_back(std::string(name) + "=" + v);
    }
    env.push_back("HOME=" + home);
    env.push_back("TMPDIR=" + home + "/tmp");
    env.push_back("LANG=C.UTF-8");
    mkdir(home.c_str(), 0700);
    mkdir((home + "/tmp").c_str(), 0700);
    return env;
}

void proc_env_set(std::vector<std::string> *env, const std::string &assignment)
{
    size_t eq = assignment.find('=');
    std::string name = assignment.substr(0, eq == std::string::npos ? assignment.size() : eq + 1);
    // The '=' belongs to the key, so PATH=x replaces "PATH=..." but not "PATHEXT=...". Both forms
    // build the same key; only the one with '=' adds an entry again below.
    std::string key = eq == std::string::npos ? name + "=" : name;
    for (size_t i = 0; i < env->size(); i++) {
        if ((*env)[i].compare(0, key.size(), key) == 0) {
            env->erase(env->begin() + static_cast<long>(i));
            break;
        }
    }
    if (eq != std::string::npos)
        env->push_back(assignment);
}
