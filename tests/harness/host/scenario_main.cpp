// kob_scenario: runs the scenario tables against the real editor.
//
//   kob_scenario [options] TABLE...
//     --kob PATH        the program under test
//     --target NAME     linux or windows: which rows run
//     --wrap PROGRAM    run the program through PROGRAM (the Wine wrapper)
//     --prepend ARG     an argument put before every row's own (repeatable)
//     --text-crlf       expected standard output and error end lines in CR LF
//     --only NAME       run only the named row
//     --keep            keep each row's directory
//
// A table is a text file. '#' lines and blank lines are ignored. A line
// "columns A | B | ..." names the columns of the rows below it; every other
// line is a row whose fields are split at '|' (notation.h has the escapes).
// Columns:
//   name      the row's name (required)
//   on        both (the default), linux, windows, or later (not run yet)
//   args      arguments of the program
//   keys      script-in keys; when given, "-s KEYFILE" precedes the arguments
//   stdin     standard input (else /dev/null)
//   env       NAME=value ... added to the environment (NAME alone removes it)
//   <FILE     FILE is created in the working directory with this content
//   >FILE     FILE must afterwards hold exactly this ("-": must not exist,
//             "+": must exist, whatever it holds)
//   exit      expected exit code (default 0; "*": not checked; "!0": not 0)
//   stdout, stderr    expected output, exact ("" expects none)
//   stdout~, stderr~  text the output must contain
//   timeout   seconds before the run is killed (default 20)
//   terminate seconds after which SIGTERM is sent on purpose: the program
//             must then end by itself within a second (not a failure)
//   mode      FILE=OCTAL ...: permission bits given to created files
// An empty field means "not given". In file and output fields "<@NAME>"
// stands for the contents of the file NAME in the table's data/ folder. Each row runs in a fresh directory with HOME
// and TMPDIR inside it, so no start-up file of the user is read.
// A sanitizer report on standard error always fails the row.
#include "notation.h"
#include "proc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

struct ScnOptions {
    std::string kob;
    std::string target = "linux";
    std::vector<std::string> wrap;
    std::vector<std::string> prepend;
    int text_crlf = 0;
    std::string only;
    int keep = 0;
};

struct ScnRow {
    std::string table;                        // table file
    int line;                                 // line number in it
    std::vector<std::string> columns;         // column names in order
    std::vector<std::string> fields;          // raw field texts
};

struct ScnTally {
    int passed = 0, failed = 0, pending = 0;
};

static std::string row_field(const ScnRow &row, const std::string &column)
{
    for (size_t i = 0; i < row.columns.size() && i < row.fields.size(); i++)
        if (row.columns[i] == column)
            return row.fields[i];
    return "";
}

static std::string data_dir(const std::string &table)
{
    size_t slash = table.rfind('/');
    return (slash == std::string::npos ? std::string(".") : table.substr(0, slash)) + "/data/";
}

static int content_of(const ScnRow &row, const std::string &field, std::string *out, std::string *err)
{
    return nt_decode_content(field, data_dir(row.table), out, err);
}

static std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

static void report_diff(std::string *why, const std::string &what, const std::string &want, const std::string &got)
{
    *why += "  " + what + ":\n    expected \"" + nt_show(want) + "\"\n    actual   \"" + nt_show(got) + "\"\n";
}

static int has_sanitizer_report(const std::string &err)
{
    return err.find("ERROR: AddressSanitizer") != std::string::npos ||
           err.find("ERROR: LeakSanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// Prepares the row's directory and argument vector.
static int prepare(const ScnRow &row, const ScnOptions &opt, const std::string &dir,
                   std::vector<std::string> *argv, std::vector<std::string> *env,
                   std::string *stdin_path, std::string *why)
{
    std::string work = dir + "/work", err, bytes;
    if (!proc_write_file(work + "/.keep", "") || remove((work + "/.keep").c_str()) != 0) {
        *why = "cannot create " + work;
        return 0;
    }
    *env = proc_base_env(dir + "/home");
    *argv = opt.wrap;
    argv->push_back(opt.kob);
    argv->insert(argv->end(), opt.prepend.begin(), opt.prepend.end());
    for (size_t i = 0; i < row.columns.size() && i < row.fields.size(); i++) {
        const std::string &col = row.columns[i], &field = row.fields[i];
        if (field.empty())
            continue;
        if (col[0] == '<') {
            if (!content_of(row, field, &bytes, &err) || !proc_write_file(work + "/" + col.substr(1), bytes)) {
                *why = err.empty() ? "cannot write " + col.substr(1) : err;
                return 0;
            }
        } else if (col == "keys" || col == "stdin") {
            std::string path = dir + "/" + col;
            if (!nt_decode(field, col == "keys" ? NT_SCRIPT : NT_TEXT, &bytes, &err) || !proc_write_file(path, bytes)) {
                *why = err.empty() ? "cannot write " + path : err;
                return 0;
            }
            if (col == "keys") {
                argv->push_back("-s");
                argv->push_back(path);
            } else {
                *stdin_path = path;
            }
        } else if (col == "env") {
            std::vector<std::string> words;
            if (!nt_split_args(field, &words, &err)) {
                *why = err;
                return 0;
            }
            for (const std::string &w : words)
                proc_env_set(env, w);
        }
    }
    std::vector<std::string> modes;
    if (!nt_split_args(row_field(row, "mode"), &modes, &err)) {
        *why = err;
        return 0;
    }
    for (const std::string &m : modes) {
        size_t eq = m.find('=');
        if (eq == std::string::npos ||
            chmod((work + "/" + m.substr(0, eq)).c_str(), (mode_t)std::strtol(m.c_str() + eq + 1, nullptr, 8)) != 0) {
            *why = "cannot set mode " + m;
            return 0;
        }
    }
    std::vector<std::string> args;
    if (!nt_split_args(row_field(row, "args"), &args, &err)) {
        *why = err;
        return 0;
    }
    argv->insert(argv->end(), args.begin(), args.end());
    return 1;
}

// Compares what the run did with the row's expectations; appends failures to `why`.
static void check(const ScnRow &row, const ScnOptions &opt, const std::string &dir, const ProcResult &r,
                  int timeout_s, std::string *why)
{
    std::string want_exit = row_field(row, "exit"), err, want, got;
    if (want_exit.empty())
        want_exit = "0";
    if (!r.started)
        *why += "  could not start: " + r.err + "\n";
    else if (r.timed_out && row_field(row, "terminate").empty())
        *why += "  timed out after " + std::to_string(timeout_s) + " s; process group killed\n";
    else if (!r.timed_out && !row_field(row, "terminate").empty())
        *why += "  ended before it was terminated\n";
    else if (!r.exited)
        *why += "  killed by signal " + std::to_string(r.code) + "\n";
    else if (want_exit == "!0" ? r.code == 0 : want_exit != "*" && want_exit != std::to_string(r.code)) {
        // How far the run got: the end of what it drew tells a program that
        // never started from one that ended early.
        *why += "  exit code " + std::to_string(r.code) + ", expected " + want_exit + "; " +
                std::to_string(r.out.size()) + " bytes of output, ending \"" +
                nt_show(r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0)) + "\"\n";
    }
    if (has_sanitizer_report(r.err))
        *why += "  sanitizer report on standard error\n";
    for (size_t i = 0; i < row.columns.size() && i < row.fields.size(); i++) {
        const std::string &col = row.columns[i], &field = row.fields[i];
        if (field.empty())
            continue;
        int is_out = col == "stdout" || col == "stdout~", is_err = col == "stderr" || col == "stderr~";
        if (is_out || is_err) {
            if (!content_of(row, field, &want, &err)) {
                *why += "  " + err + "\n";
                continue;
            }
            if (opt.text_crlf)
                want = crlf(want);
            const std::string &actual = is_out ? r.out : r.err;
            if (col.back() == '~' ? actual.find(want) == std::string::npos : actual != want)
                report_diff(why, col.back() == '~' ? col.substr(0, col.size() - 1) + " does not contain" : col,
                            want, actual);
        } else if (col[0] == '>') {
            std::string path = dir + "/work/" + col.substr(1);
            int exists = proc_read_file(path, &got);
            if (field == "-") {
                if (exists)
                    *why += "  " + col.substr(1) + " exists but should not\n";
            } else if (field == "+") {
                if (!exists)
                    *why += "  " + col.substr(1) + " does not exist\n";
            } else if (!content_of(row, field, &want, &err)) {
                *why += "  " + err + "\n";
            } else if (!exists) {
                *why += "  " + col.substr(1) + " was not written\n";
            } else if (got != want) {
                report_diff(why, col.substr(1), want, got);
            }
        }
    }
    if (!why->empty() && !r.err.empty() && !row_field(row, "stderr").size())
        *why += "  standard error was: \"" + nt_show(r.err.substr(0, 2000)) + "\"\n";
}

static int runs_on(const std::string &on, const std::string &target)
{
    return on.empty() || on == "both" || on == target;
}

// A run through the wrapper that should have succeeded but ended with a
// failing code and no output at all: the program did not start (the editor
// always draws a screen).
static int wrapper_failed(const ScnRow &row, const ScnOptions &opt, const ProcResult &r)
{
    std::string want_exit = row_field(row, "exit");
    return !opt.wrap.empty() && (want_exit.empty() || want_exit == "0") && r.started && r.exited && !r.timed_out && r.code != 0 && r.out.empty() &&
           r.err.empty();
}

static void run_row(const ScnRow &row, const ScnOptions &opt, ScnTally *tally)
{
    std::string name = row_field(row, "name"), on = row_field(row, "on");
    std::string where = row.table + ":" + std::to_string(row.line);
    if (on == "later") {
        tally->pending++;
        printf("pending %s (%s)\n", name.c_str(), where.c_str());
        return;
    }
    if (!runs_on(on, opt.target))
        return;
    std::string dir = proc_make_temp_dir("scenario-" + name), why, stdin_path;
    std::vector<std::string> argv, env;
    int timeout_s = row_field(row, "timeout").empty() ? 20 : atoi(row_field(row, "timeout").c_str());
    if (!row_field(row, "terminate").empty())
        timeout_s = atoi(row_field(row, "terminate").c_str());
    if (dir.empty())
        why = "  cannot make a temporary directory\n";
    else if (prepare(row, opt, dir, &argv, &env, &stdin_path, &why)) {
        ProcResult r = proc_run(argv, env, dir + "/work", stdin_path, timeout_s * 1000);
        if (wrapper_failed(row, opt, r)) {
            // The program never ran: Wine ended without a word or a byte of
            // output. The row's fixtures are untouched, so it runs once more.
            printf("note    %s: the wrapper ended with code %d and no output; run again\n", name.c_str(), r.code);
            r = proc_run(argv, env, dir + "/work", stdin_path, timeout_s * 1000);
        }
        check(row, opt, dir, r, timeout_s, &why);
    } else
        why = "  " + why + "\n";
    if (why.empty()) {
        tally->passed++;
        printf("ok      %s\n", name.c_str());
    } else {
        tally->failed++;
        printf("FAIL    %s (%s)\n%s", name.c_str(), where.c_str(), why.c_str());
    }
    if (opt.keep)
        printf("        kept %s\n", dir.c_str());
    else
        proc_remove_tree(dir);
    fflush(stdout);
}

// Reads a table into rows; returns 0 (with a message) on a malformed table.
static int read_table(const std::string &path, std::vector<ScnRow> *rows)
{
    std::string text;
    if (!proc_read_file(path, &text)) {
        fprintf(stderr, "kob_scenario: cannot read %s\n", path.c_str());
        return 0;
    }
    std::vector<std::string> columns;
    std::map<std::string, int> names;
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        line_no++;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line.compare(first, 8, "columns ") == 0) {
            columns = nt_split_fields(line.substr(first + 8));
            continue;
        }
        ScnRow row{path, line_no, columns, nt_split_fields(line)};
        std::string name = row_field(row, "name");
        if (columns.empty() || name.empty() || row.fields.size() > columns.size() || names[name]++) {
            fprintf(stderr, "%s:%d: %s\n", path.c_str(), line_no,
                    columns.empty() ? "row before any \"columns\" line"
                    : name.empty() ? "row without a name"
                    : row.fields.size() > columns.size() ? "more fields than columns" : "duplicate row name");
            return 0;
        }
        rows->push_back(row);
    }
    return 1;
}

int main(int argc, char **argv)
{
    ScnOptions opt;
    std::vector<std::string> tables;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        int more = i + 1 < argc;
        if (a == "--kob" && more)
            opt.kob = proc_absolute(argv[++i]);
        else if (a == "--target" && more)
            opt.target = argv[++i];
        else if (a == "--wrap" && more)
            opt.wrap.push_back(proc_absolute(argv[++i]));
        else if (a == "--prepend" && more)
            opt.prepend.push_back(argv[++i]);
        else if (a == "--only" && more)
            opt.only = argv[++i];
        else if (a == "--text-crlf")
            opt.text_crlf = 1;
        else if (a == "--keep")
            opt.keep = 1;
        else if (a.compare(0, 2, "--") == 0) {
            fprintf(stderr, "kob_scenario: unknown option %s\n", a.c_str());
            return 2;
        } else
            tables.push_back(a);
    }
    if (opt.kob.empty() || tables.empty()) {
        fprintf(stderr, "usage: kob_scenario --kob PROGRAM [--target linux|windows] [--wrap W] TABLE...\n");
        return 2;
    }
    ScnTally tally;
    for (const std::string &t : tables) {
        std::vector<ScnRow> rows;
        if (!read_table(t, &rows))
            return 2;
        for (const ScnRow &row : rows)
            if (opt.only.empty() || row_field(row, "name") == opt.only)
                run_row(row, opt, &tally);
    }
    printf("scenarios: %d passed, %d failed, %d pending\n", tally.passed, tally.failed, tally.pending);
    if (tally.failed)
        return 1;
    return tally.passed ? 0 : 77; // nothing ran on this target: skipped
}
