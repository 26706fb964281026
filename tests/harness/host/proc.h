// Running a program under test: own process group, controlled environment,
// captured output and a time-out after which the whole group is killed.
#pragma once
#include <string>
#include <vector>

struct ProcResult {
    int started;        // the program could be started
    int exited;         // ended normally; `code` is its exit code
    int code;           // exit code, or the signal number when !exited
    int timed_out;      // killed after the time-out
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs argv[0] (searched in PATH) in `dir` with exactly the environment `env`
// ("NAME=value" strings), standard input from `stdin_path` and both output
// streams captured through pipes. After `timeout_ms` the process group gets
// SIGTERM, then SIGKILL. The group is always killed at the end, so nothing the
// program left behind keeps running.
ProcResult proc_run(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &dir, const std::string &stdin_path, int timeout_ms);

// A program path that still works after a change of directory: a relative
// path with a '/' is made absolute; a bare name (searched in PATH) stays.
std::string proc_absolute(const std::string &path);

// Milliseconds of a monotonic clock.
long long proc_now_ms();

// Kills process group `pgid`: SIGTERM, then SIGKILL after `grace_ms` if any
// member is left.
void proc_kill_group(int pgid, int grace_ms);

// Makes a fresh directory under KOB_TEST_TMP, TMPDIR or /tmp; "" on failure.
std::string proc_make_temp_dir(const std::string &tag);
// Removes a directory tree.
void proc_remove_tree(const std::string &dir);
// Whole file as bytes; returns 0 when it cannot be read.
int proc_read_file(const std::string &path, std::string *out);
// Writes a whole file (creating folders on the way); returns 0 on failure.
int proc_write_file(const std::string &path, const std::string &bytes);
// The environment every run starts from: PATH, the sanitizer settings and
// LANG=C.UTF-8; HOME and TMPDIR point into `home`.
std::vector<std::string> proc_base_env(const std::string &home);
// Sets or replaces NAME=value in `env`; "NAME" without '=' removes it.
void proc_env_set(std::vector<std::string> *env, const std::string &assignment);
