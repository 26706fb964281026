// kob_screen: runs screen scripts against the editor in a pseudo-terminal.
//
//   kob_screen [options] SCRIPT...
//     --kob PATH        the program under test
//     --target NAME     linux or windows
//     --wrap PROGRAM    start the program through PROGRAM (the Wine wrapper)
//     --prepend ARG     an argument put before the script's own (repeatable)
//     --keep            keep the script's directory
//
// A script is a text file of commands, one a line ('#' lines and blank lines
// are ignored). TEXT and KEYS use the table notation (notation.h); KEYS are
// sent as a terminal sends them (<Up> is ESC [ A).
//   on both|linux|windows|later   which targets run the script (default both)
//   size ROWS COLS                terminal size (default 24 80), before start
//   term NAME                     TERM of the program (default xterm)
//   env NAME=value                added to the environment (before start)
//   file NAME TEXT                creates NAME in the working directory
//                                 ("<@X>" in TEXT stands for the file data/X)
//   timeout SECONDS               limit of every later wait (default 10)
//   quiet-ms MS                   silence that counts as quiet (default 300; 800 under Wine)
//   start ARGS                    starts the program with these arguments
//   start-bare ARGS               the same without the --prepend arguments
//   send KEYS                     types the keys
//   resize ROWS COLS              changes the terminal size while running
//   quiet                         waits until the output is quiet
//   wait TEXT                     waits until TEXT shows on the screen
//   row N TEXT                    row N (0-based), trailing blanks dropped, equals
//                                 TEXT (put TEXT in double quotes to keep leading blanks)
//   screen                        rows from 0 on, one per following line "|TEXT"
//                                 (verbatim text; the block ends at another line)
//   cursor ROW COL                the cursor is there
//   attr ROW COL ITEM...          the cell has these attributes: bold, underline,
//                                 reverse (or -bold ... for off), fg=N, bg=N
//                                 (N a palette index or "default"), plain
//   exit CODE                     waits for the program to end with CODE
//   expect-file NAME TEXT         NAME holds exactly TEXT ("-": does not exist)
//   show                          prints the screen (while writing a script)
//   redraw-check                  waits until quiet (an error message's pause
//                                 included), then the screen (text,
//                                 attributes, cursor) must equal the screen
//                                 after CTRL-L (a full redraw); a last row
//                                 that the redraw blanks is not compared
//   oracle FIRST LAST STEPS RESET  for each seed FIRST..LAST: types RESET,
//                                 then STEPS random everyday commands
//                                 (inserts with Enters, o/O, dd, p, J, x, u,
//                                 searches, :s, scrolling), then redraw-check;
//                                 a failure names the seed and its keys, to be
//                                 kept as a fixed case with send + redraw-check
// The first failing check ends the script and prints the screen.
#include "notation.h"
#include "proc.h"
#include "screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

struct ScrOptions {
    std::string kob;
    std::string target = "linux";
    std::vector<std::string> wrap;
    std::vector<std::string> prepend;
    int keep = 0;
};

struct ScrRun {
    const ScrOptions *opt;
    std::string script;      // script file
    std::string dir;         // the run's directory; work/ is the working one
    ScrSession session;
    int started = 0;
    int fresh = 0;           // started, no wait yet: the first wait needs output
    int rows = 24, cols = 80;
    std::string term = "xterm";
    std::vector<std::string> env;
    int timeout_ms = 10000;
    int quiet_ms = 300;
    int line = 0;
    std::string failure;     // set by the first failing command
};

static std::string data_path(const std::string &script, const std::string &name)
{
    size_t slash = script.rfind('/');
    return (slash == std::string::npos ? std::string(".") : script.substr(0, slash)) + "/data/" + name;
}

// Splits "WORD rest" into the command word and the rest of the line.
static void split_command(const std::string &line, std::string *word, std::string *rest)
{
    size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_first_of(" \t", b);
    *word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    size_t r = e == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", e);
    *rest = r == std::string::npos ? "" : line.substr(r);
    while (!rest->empty() && (rest->back() == ' ' || rest->back() == '\t' || rest->back() == '\r'))
        rest->pop_back();
}

static int fail(ScrRun *run, const std::string &why)
{
    run->failure = why;
    return 0;
}

static int decode(ScrRun *run, const std::string &text, NtKeyMode mode, std::string *out)
{
    std::string err;
    if (mode == NT_TEXT ? !nt_decode_content(text, data_path(run->script, ""), out, &err)
                        : !nt_decode(text, mode, out, &err))
        return fail(run, err);
    return 1;
}

static int need_started(ScrRun *run)
{
    return run->started ? 1 : fail(run, "the program was not started");
}

static int do_start(ScrRun *run, const std::string &rest, int bare = 0)
{
    std::vector<std::string> argv = run->opt->wrap, args;
    std::string err;
    argv.push_back(run->opt->kob);
    if (!bare)
        argv.insert(argv.end(), run->opt->prepend.begin(), run->opt->prepend.end());
    if (!nt_split_args(rest, &args, &err))
        return fail(run, err);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = run->env;
    proc_env_set(&env, "TERM=" + run->term);
    if (!scr_start(&run->session, run->rows, run->cols, argv, env, run->dir + "/work", &err))
        return fail(run, err);
    run->started = run->fresh = 1;
    return 1;
}

// Parses "attr ROW COL ITEM..." and compares.
static int do_attr(ScrRun *run, const std::string &rest)
{
    char item[64];
    int row, col, used;
    if (sscanf(rest.c_str(), "%d %d%n", &row, &col, &used) != 2)
        return fail(run, "attr needs ROW COL ITEM...");
    ScrCell c = scr_cell(&run->session, row, col);
    const char *p = rest.c_str() + used;
    std::string wrong;
    while (sscanf(p, " %63s%n", item, &used) == 1) {
        p += used;
        std::string it = item;
        int want = it[0] != '-';
        std::string name = want ? it : it.substr(1);
        int got;
        if (name == "bold")
            got = c.bold;
        else if (name == "underline")
            got = c.underline;
        else if (name == "reverse")
            got = c.reverse;
        else if (name == "plain") {
            got = !c.bold && !c.underline && !c.reverse && c.fg < 0 && c.bg < 0;
        } else if (name.compare(0, 3, "fg=") == 0 || name.compare(0, 3, "bg=") == 0) {
            std::string v = name.substr(3);
            int idx = v == "default" ? -1 : atoi(v.c_str());
            int have = name[0] == 'f' ? c.fg : c.bg;
            if (have != idx)
                wrong += " " + name.substr(0, 2) + "=" + (have < 0 ? std::string("default") : std::to_string(have));
            continue;
        } else
            return fail(run, "unknown attribute " + it);
        if (got != want) {
            wrong += got ? " " : " -";
            wrong += name;
        }
    }
    if (!wrong.empty())
        return fail(run, "cell " + std::to_string(row) + "," + std::to_string(col) + " (\"" + c.text + "\") has" + wrong);
    return 1;
}

static int check_row(ScrRun *run, int row, const std::string &want)
{
    if (row < 0 || row >= run->rows)
        return fail(run, "row " + std::to_string(row) + " is off the screen");
    std::string got = scr_row(&run->session, row);
    size_t end = want.find_last_not_of(' ');
    std::string w = end == std::string::npos ? "" : want.substr(0, end + 1);
    if (got != w)
        return fail(run, "row " + std::to_string(row) + ":\n    expected \"" + nt_show(w) + "\"\n    actual   \"" + nt_show(got) + "\"");
    return 1;
}

static int do_exit(ScrRun *run, const std::string &rest)
{
    if (!scr_wait_exit(&run->session, run->timeout_ms))
        return fail(run, "the program did not end within " + std::to_string(run->timeout_ms / 1000) + " s");
    int st = run->session.status;
    if (!WIFEXITED(st))
        return fail(run, "the program was killed by signal " + std::to_string(WTERMSIG(st)));
    if (rest != "*" && WEXITSTATUS(st) != atoi(rest.c_str()))
        return fail(run, "exit code " + std::to_string(WEXITSTATUS(st)) + ", expected " + rest);
    return 1;
}

static int do_expect_file(ScrRun *run, const std::string &rest)
{
    std::string name, text, want, got;
    split_command(rest, &name, &text);
    int exists = proc_read_file(run->dir + "/work/" + name, &got);
    if (text == "-")
        return exists ? fail(run, name + " exists but should not") : 1;
    if (!decode(run, text, NT_TEXT, &want))
        return 0;
    if (!exists)
        return fail(run, name + " was not written");
    if (got != want)
        return fail(run, name + ":\n    expected \"" + nt_show(want) + "\"\n    actual   \"" + nt_show(got) + "\"");
    return 1;
}

// Every cell (text and attributes) and the cursor, for comparing screens.
static std::vector<std::string> snapshot(const ScrSession *s)
{
    std::vector<std::string> rows;
    for (int r = 0; r < s->rows; r++) {
        std::string row;
        for (int c = 0; c < s->cols; c++) {
            ScrCell cell = scr_cell(s, r, c);
            row += cell.text;
            if (cell.bold || cell.underline || cell.reverse || cell.fg >= 0 || cell.bg >= 0) {
                char attrs[64];
                snprintf(attrs, sizeof attrs, "{%d%d%d,%d,%d}", cell.bold, cell.underline, cell.reverse, cell.fg,
                         cell.bg);
                row += attrs;
            }
            if (cell.width == 2)
                c++;
        }
        rows.push_back(row);
    }
    int cr, cc;
    scr_cursor(s, &cr, &cc);
    rows.push_back("cursor " + std::to_string(cr) + "," + std::to_string(cc));
    return rows;
}

static int quiet(ScrRun *run, int quiet_ms = 0)
{
    int ok = scr_wait_quiet(&run->session, quiet_ms ? quiet_ms : run->quiet_ms, run->timeout_ms, run->fresh);
    run->fresh = 0;
    return ok ? 1 : fail(run, "the output did not become quiet within " + std::to_string(run->timeout_ms / 1000) + " s");
}

// settle_ms: the silence that counts as done before the first screen (an
// error message pauses the editor for a second before later keys run).
static int redraw_check(ScrRun *run, const std::string &context, int settle_ms = 0)
{
    if (!quiet(run, settle_ms))
        return 0;
    std::vector<std::string> before = snapshot(&run->session);
    std::string shown = scr_dump(&run->session);
    if (!scr_send(&run->session, "\x0c") || !quiet(run))
        return fail(run, context + "CTRL-L found the program gone or busy");
    std::vector<std::string> after = snapshot(&run->session);
    // A message or the last command line may stay on the last row until a
    // full redraw clears it.
    size_t last = static_cast<size_t>(run->rows - 1);
    if (after[last].find_first_not_of(' ') == std::string::npos)
        before[last] = after[last];
    if (before == after)
        return 1;
    std::string why = context + "the screen differs from a full redraw:\n";
    for (size_t i = 0; i < before.size(); i++)
        if (before[i] != after[i])
            why += "    row " + std::to_string(i) + " shown   \"" + nt_show(before[i]) + "\"\n" +
                   "    row " + std::to_string(i) + " redrawn \"" + nt_show(after[i]) + "\"\n";
    return fail(run, why + "--- screen before CTRL-L ---\n" + shown);
}

// Everyday commands for the oracle, in the table notation; each leaves
// Normal mode.
static const char *const ORACLE_KEYS[] = {
    "ione<CR>two<Esc>", "A x<CR>y<Esc>", "a<CR><Esc>", "i<CR><Esc>", "0i<CR><Esc>", "r<CR>", "Rab<CR>c<Esc>",
    "oadded<Esc>", "Oabove<Esc>", "onew<CR>more<Esc>", "Gofirst<CR>second<Esc>", "GA end<Esc>", "Go<Esc>",
    "dd", "Gdd", "2dd", "p", "P", "yyp", "J", "x", "3x", "u", "u", "<C-R>", ".", "cwW<Esc>", ">>",
    "/i<CR>", "n", "?e<CR>", ":s/e/EE/<CR>", ":%s/i/I/g<CR>", ":s/$/ and a longer tail of text/<CR>",
    "<C-E>", "<C-Y>", "<C-F>", "<C-B>", "<C-D>", "<C-U>", "j", "k", "3j", "G", "1G", "$", "0", "w", "b",
    "Aa b c d e f g h i j k l m n o p q r s t u v w x y z<Esc>",
};

static int do_oracle(ScrRun *run, const std::string &rest)
{
    int first, last, steps, used;
    if (sscanf(rest.c_str(), "%d %d %d %n", &first, &last, &steps, &used) != 3)
        return fail(run, "oracle needs FIRST LAST STEPS RESET");
    std::string reset;
    if (!decode(run, rest.substr(static_cast<size_t>(used)), NT_TERMINAL, &reset))
        return 0;
    const int n = static_cast<int>(sizeof ORACLE_KEYS / sizeof ORACLE_KEYS[0]);
    for (int seed = first; seed <= last; seed++) {
        unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
        std::string keys, bytes;
        for (int i = 0; i < steps; i++) {
            state = state * 1103515245u + 12345u;
            keys += ORACLE_KEYS[(state >> 16) % n];
        }
        if (!decode(run, keys, NT_TERMINAL, &bytes))
            return 0;
        if (!scr_send(&run->session, reset) || !quiet(run))
            return fail(run, "seed " + std::to_string(seed) + ": the reset keys found the program gone or busy");
        run->fresh = 0;
        if (!scr_send(&run->session, bytes))
            return fail(run, "seed " + std::to_string(seed) + ": the program has gone");
        if (!redraw_check(run, "seed " + std::to_string(seed) + " (send " + keys + "): ", run->quiet_ms + 1000))
            return 0;
    }
    return 1;
}

// Runs one command; returns 0 when it failed (run->failure says why).
static int do_command(ScrRun *run, const std::string &word, const std::string &rest)
{
    std::string bytes;
    if (word == "on")
        return 1; // read before the run
    if (word == "size")
        return sscanf(rest.c_str(), "%d %d", &run->rows, &run->cols) == 2 ? 1 : fail(run, "size needs ROWS COLS");
    if (word == "term")
        return run->term = rest, 1;
    if (word == "env")
        return proc_env_set(&run->env, rest), 1;
    if (word == "timeout")
        return run->timeout_ms = atoi(rest.c_str()) * 1000, 1;
    if (word == "quiet-ms")
        return run->quiet_ms = atoi(rest.c_str()), 1;
    if (word == "file") {
        std::string name, text;
        split_command(rest, &name, &text);
        if (!decode(run, text, NT_TEXT, &bytes))
            return 0;
        return proc_write_file(run->dir + "/work/" + name, bytes) ? 1 : fail(run, "cannot write " + name);
    }
    if (word == "start" || word == "start-bare")
        return run->started ? fail(run, "started twice") : do_start(run, rest, word == "start-bare");
    if (!need_started(run))
        return 0;
    if (word == "resize") {
        int r, c;
        if (sscanf(rest.c_str(), "%d %d", &r, &c) != 2)
            return fail(run, "resize needs ROWS COLS");
        if (!scr_resize(&run->session, r, c))
            return fail(run, "cannot resize: the program has gone");
        run->rows = r, run->cols = c;
        return 1;
    }
    if (word == "send") {
        if (!decode(run, rest, NT_TERMINAL, &bytes))
            return 0;
        run->fresh = 0;
        return scr_send(&run->session, bytes) ? 1 : fail(run, "cannot send keys: the program has gone");
    }
    if (word == "quiet" || word == "wait") {
        int ok;
        if (word == "quiet") {
            ok = scr_wait_quiet(&run->session, run->quiet_ms, run->timeout_ms, run->fresh);
        } else {
            if (!decode(run, rest, NT_TEXT, &bytes))
                return 0;
            ok = scr_wait_text(&run->session, bytes, run->timeout_ms);
        }
        run->fresh = 0;
        if (!ok)
            return fail(run, word == "quiet" ? "the output did not become quiet within " + std::to_string(run->timeout_ms / 1000) + " s"
                                             : "\"" + nt_show(bytes) + "\" did not show within " + std::to_string(run->timeout_ms / 1000) + " s");
        return 1;
    }
    if (word == "row") {
        int row, used;
        if (sscanf(rest.c_str(), "%d%n", &row, &used) != 1)
            return fail(run, "row needs N TEXT");
        std::string text = rest.substr(static_cast<size_t>(used));
        size_t b = text.find_first_not_of(" \t");
        return decode(run, b == std::string::npos ? "" : text.substr(b), NT_TEXT, &bytes) && check_row(run, row, bytes);
    }
    if (word == "cursor") {
        int want_r, want_c, r, c;
        if (sscanf(rest.c_str(), "%d %d", &want_r, &want_c) != 2)
            return fail(run, "cursor needs ROW COL");
        scr_cursor(&run->session, &r, &c);
        if (r != want_r || c != want_c)
            return fail(run, "cursor at " + std::to_string(r) + "," + std::to_string(c) + ", expected " + rest);
        return 1;
    }
    if (word == "attr")
        return do_attr(run, rest);
    if (word == "exit")
        return do_exit(run, rest);
    if (word == "expect-file")
        return do_expect_file(run, rest);
    if (word == "redraw-check")
        return redraw_check(run, "", run->quiet_ms + 1000);
    if (word == "oracle")
        return do_oracle(run, rest);
    if (word == "show") {
        printf("--- screen at %s:%d ---\n%s", run->script.c_str(), run->line, scr_dump(&run->session).c_str());
        return 1;
    }
    return fail(run, "unknown command " + word);
}

static std::vector<std::string> read_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

static std::string targets_of(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines) {
        std::string word, rest;
        if (l.find_first_not_of(" \t") != std::string::npos && l[l.find_first_not_of(" \t")] != '#') {
            split_command(l, &word, &rest);
            if (word == "on")
                return rest;
        }
    }
    return "both";
}

// Runs one script: 1 passed, 0 failed, -1 not for this target, -2 pending.
static int run_script(const ScrOptions &opt, const std::string &path)
{
    std::string text;
    if (!proc_read_file(path, &text)) {
        printf("FAIL    %s: cannot read it\n", path.c_str());
        return 0;
    }
    std::vector<std::string> lines = read_lines(text);
    std::string on = targets_of(lines);
    if (on == "later")
        return -2;
    if (on != "both" && on != opt.target)
        return -1;
    ScrRun run;
    run.opt = &opt;
    run.script = path;
    run.dir = proc_make_temp_dir("screen");
    if (run.dir.empty() || !proc_write_file(run.dir + "/work/.keep", "")) {
        printf("FAIL    %s: cannot make a temporary directory\n", path.c_str());
        return 0;
    }
    remove((run.dir + "/work/.keep").c_str());
    run.env = proc_base_env(run.dir + "/home");
    if (opt.target == "windows")
        run.quiet_ms = 800; // Wine's console writes in bursts with pauses
    int screen_row = -1;     // inside a "screen" block: the next row
    for (size_t i = 0; i < lines.size() && run.failure.empty(); i++) {
        run.line = static_cast<int>(i) + 1;
        const std::string &l = lines[i];
        size_t b = l.find_first_not_of(" \t\r");
        if (screen_row >= 0 && b != std::string::npos && l[b] == '|') {
            std::string row = l.substr(b + 1);
            if (!row.empty() && row.back() == '\r')
                row.pop_back();
            check_row(&run, screen_row++, row);
            continue;
        }
        screen_row = -1;
        if (b == std::string::npos || l[b] == '#')
            continue;
        std::string word, rest;
        split_command(l, &word, &rest);
        if (word == "screen")
            screen_row = need_started(&run) ? 0 : -1;
        else
            do_command(&run, word, rest);
    }
    int passed = run.failure.empty();
    if (passed) {
        printf("ok      %s\n", path.c_str());
    } else {
        printf("FAIL    %s:%d: %s\n", path.c_str(), run.line, run.failure.c_str());
        if (run.started)
            printf("--- screen ---\n%s--- end ---\n", scr_dump(&run.session).c_str());
    }
    if (run.started)
        scr_end(&run.session);
    if (opt.keep)
        printf("        kept %s\n", run.dir.c_str());
    else
        proc_remove_tree(run.dir);
    fflush(stdout);
    return passed;
}

int main(int argc, char **argv)
{
    ScrOptions opt;
    std::vector<std::string> scripts;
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
        else if (a == "--keep")
            opt.keep = 1;
        else if (a.compare(0, 2, "--") == 0) {
            fprintf(stderr, "kob_screen: unknown option %s\n", a.c_str());
            return 2;
        } else
            scripts.push_back(a);
    }
    if (opt.kob.empty() || scripts.empty()) {
        fprintf(stderr, "usage: kob_screen --kob PROGRAM [--target linux|windows] [--wrap W] SCRIPT...\n");
        return 2;
    }
    int passed = 0, failed = 0, pending = 0;
    for (const std::string &s : scripts) {
        int r = run_script(opt, s);
        passed += r == 1;
        failed += r == 0;
        pending += r == -2;
    }
    printf("screens: %d passed, %d failed, %d pending\n", passed, failed, pending);
    if (failed)
        return 1;
    return passed ? 0 : 77; // nothing ran on this target: skipped
}
