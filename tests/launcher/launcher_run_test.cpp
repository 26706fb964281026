// The real launcher, copied next to a rules file in a fresh directory, run on
// files: its exit status, and what the started probe program recorded (its
// arguments and working directory).
#include "launch_fixture.h"

#include "launcher/launcher.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#if defined(KOB_WINDOWS)
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#if defined(KOB_WINDOWS)
const char *const EXE = ".exe";
// "テキスト" as a rules file holds it: in the system's code.
#define JP_PATTERN "\x83\x65\x83\x4c\x83\x58\x83\x67"
// Names as Windows spells them: the build gives Unix paths.
std::string native(std::string p)
{
    if (!p.empty() && p[0] == '/')
        p = "Z:" + p;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}
#else
const char *const EXE = "";
#define JP_PATTERN "\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88"
std::string native(const std::string &p)
{
    return p;
}
#endif

// Records compare with '/' on both systems.
std::string slashes(std::string s)
{
#if defined(KOB_WINDOWS)
    for (char &c : s)
        if (c == '\\')
            c = '/';
#endif
    return s;
}

struct Run : LaunchDir {
    std::string program; // the installed launcher
    void SetUp() override
    {
        LaunchDir::SetUp();
        std::filesystem::create_directories(path("work"));
        setenv_probe("LAUNCHER_PROBE_OUT", native(path("record.txt")));
        setenv_probe("LAUNCHER_PROBE_SLEEP", "");
        setenv_probe("LC_ALL", "C.UTF-8"); // rules files in UTF-8 on Linux
        install("launcher");
    }
    static void setenv_probe(const char *name, const std::string &value)
    {
#if defined(KOB_WINDOWS)
        SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
        _putenv_s(name, value.c_str());
#else
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
#endif
    }
    // Copies the launcher into bin/ as stem (and the system's suffix).
    void install(const std::string &stem)
    {
        std::filesystem::create_directories(path("bin"));
        program = path("bin/" + stem + EXE);
        std::filesystem::copy_file(KOB_LAUNCHER, program,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Writes bin/NAME with %P standing for the probe, %D for the directory.
    void rules(const std::string &text, const std::string &name = "launcher.ini")
    {
        std::string t = text;
        for (size_t at; (at = t.find("%P")) != std::string::npos;)
            t.replace(at, 2, native(KOB_LAUNCHER_PROBE));
        for (size_t at; (at = t.find("%D")) != std::string::npos;)
            t.replace(at, 2, native(dir));
        write("bin/" + name, t);
    }
    // Runs the launcher in work/ with the command line args (on Linux the
    // words of one argument each; on Windows the text after the name).
    int run(const std::vector<std::string> &args)
    {
#if defined(KOB_WINDOWS)
        std::string cmd = "\"" + native(program) + "\"";
        for (const std::string &a : args)
            cmd += " " + a;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::string cwd = native(path("work"));
        if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &si, &pi))
            return -1;
        WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return (int)code;
#else
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            if (chdir(path("work").c_str()) != 0)
                _exit(120);
            std::vector<char *> argv{program.data()};
            std::vector<std::string> copy = args;
            for (std::string &a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }
    // The probe's record, waiting up to ms for it to appear.
    std::string record(int ms = 0)
    {
        for (int waited = 0; !std::filesystem::exists(path("record.txt")) && waited < ms; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string r = slashes(read("record.txt"));
        std::filesystem::remove(path("record.txt"));
        return r;
    }
    // A file name as one argument of the command line.
    static std::string arg(const std::string &name)
    {
#if defined(KOB_WINDOWS)
        return "\"" + native(name) + "\"";
#else
        return name;
#endif
    }
};

struct RunCase {
    const char *name;
    const char *rules;
    const char *file;   // the file named on the command line, in the directory
    int status;
    const char *winner; // the probe's first argument, or "" when none started
};

// Every rule waits, so the record is there when the launcher has ended.
const RunCase run_cases[] = {
    {"extension rule beats the empty one", ";w;;;%P any\n.txt;w;;;%P txt\n", "a.txt", 0, "txt"},
    {"empty extension only", ";w;;;%P any\n.txt;w;;;%P txt\n", "b.c", 0, "any"},
    {"same program twice is one candidate", ".txt;w;;;%P ed\n.txt;w;;;%P ed\n", "a.txt", 0, "ed"},
    {"s never wins with Shift up", ".txt;ws;;;%P shifted\n;w;;;%P plain\n", "a.txt", 0, "plain"},
    {"signature 4d,5a", ";w;b;4d,5a;%P mz\n", "mz.bin", 0, "mz"},
    {"signature x,5a", ";w;b;x,5a;%P xz\n", "nz.bin", 0, "xz"},
    {"file shorter than the signature", ";w;b;4d,5a;%P mz\n", "m.bin", 9, ""},
    {"Japanese text in the first lines", ";w;;" JP_PATTERN ";%P jp\n;w;;;%P any\n", "euc.txt", 0, "jp"},
    {"program too long is skipped", ".txt;w;;;%P long %LONG\n.txt;w;;;%P short\n", "a.txt", 0, "short"},
    {"only a program too long", ".txt;w;;;%P long %LONG\n", "a.txt", 9, ""},
    {"no candidate", ".c;w;;;%P c\n", "a.txt", 9, ""},
    {"program cannot start", ".txt;w;;;%D/no/such/program\n", "a.txt", 9, ""},
};

} // namespace

TEST_F(Run, WinnersAndExitStatus)
{
    write("a.txt", "hello\n");
    write("b.c", "int x;\n");
    write("mz.bin", "MZ\x90");
    write("nz.bin", "NZ");
    write("m.bin", "M");
    write("euc.txt", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\n\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\n");
    for (const RunCase &c : run_cases) {
        std::string text = c.rules;
        size_t at = text.find("%LONG");
        if (at != std::string::npos)
            text.replace(at, 5, std::string(LAUNCH_PROGRAM_MAX, 'x'));
        rules(text);
        EXPECT_EQ(run({arg(path(c.file))}), c.status) << c.name;
        std::string r = record();
        size_t a = r.find("arg=");
        std::string first = a == std::string::npos ? "" : r.substr(a + 4, r.find('\n', a) - a - 4);
        EXPECT_EQ(first, c.winner) << c.name << "\n" << r;
    }
}

TEST_F(Run, DirectoryAndTheFileAsOneArgument)
{
#if defined(KOB_WINDOWS)
    const std::string odd = "a & b;%PATH% c.txt"; // Windows names hold no quotes
#else
    const std::string odd = "a \"b\" & c;%d 'e'.txt";
#endif
    write("docs/" + odd, "text\n");
    // "+" (the default): the file's directory, and its absolute name.
    rules(".txt;w;;;%P -x\n");
    EXPECT_EQ(run({arg("../docs/" + odd)}), 0);
    EXPECT_EQ(record(), slashes("cwd=" + native(path("docs")) + "\narg=-x\narg=" + native(path("docs/" + odd)) + "\n"));
    // "-": the launcher's own directory, the name as given.
    // No shell sees the program text: its words arrive as written.
    rules(".txt;-w;;;%P \"two words\" $HOME;x|y\n");
    EXPECT_EQ(run({arg("../docs/" + odd)}), 0);
    EXPECT_EQ(record(), slashes("cwd=" + native(path("work")) + "\narg=two words\narg=$HOME;x|y\narg=" +
                                native("../docs/" + odd) + "\n"));
    // A name that looks like an option is not given as one.
    write("work/-n.txt", "text\n");
    EXPECT_EQ(run({arg("-n.txt")}), 0);
    EXPECT_EQ(record(), slashes("cwd=" + native(path("work")) + "\narg=two words\narg=$HOME;x|y\narg=" +
                                native("./-n.txt") + "\n"));
    // A quoted name of a missing .txt file still finds its rule.
#if defined(KOB_WINDOWS)
    std::string quoted = arg(path("none.txt"));
#else
    std::string quoted = "\"" + path("none.txt") + "\"";
#endif
    rules(".txt;w;;;%P txt\n");
    EXPECT_EQ(run({quoted}), 0);
    EXPECT_EQ(record(), slashes("cwd=" + native(dir) + "\narg=txt\narg=" + native(path("none.txt")) + "\n"));
}

TEST_F(Run, WaitsOnlyWhenAsked)
{
    write("a.txt", "hello\n");
    setenv_probe("LAUNCHER_PROBE_SLEEP", "700");
    rules(".txt;w;;;%P waited\n");
    EXPECT_EQ(run({arg(path("a.txt"))}), 0);
    EXPECT_NE(record().find("arg=waited"), std::string::npos); // already written
    setenv_probe("LAUNCHER_PROBE_SLEEP", "6000");
    rules(".txt;;;;%P later\n");
    EXPECT_EQ(run({arg(path("a.txt"))}), 0);
    EXPECT_FALSE(std::filesystem::exists(path("record.txt"))); // still sleeping
    EXPECT_NE(record(20000).find("arg=later"), std::string::npos);
}

TEST_F(Run, RulesFileNamedAfterTheProgram)
{
    write("a.txt", "hello\n");
    EXPECT_EQ(run({arg(path("a.txt"))}), 3); // no rules file at all
    install("kob-launcher");
    rules(".txt;w;;;%P launcher\n");
    EXPECT_EQ(run({arg(path("a.txt"))}), 3); // launcher.ini is not its file
    rules(".txt;w;;;%P kob\n", "kob-launcher.ini");
    EXPECT_EQ(run({arg(path("a.txt"))}), 0);
    EXPECT_NE(record().find("arg=kob"), std::string::npos);
}

#if !defined(KOB_WINDOWS)
TEST_F(Run, SeveralCandidatesWithoutATerminalTakeTheFirst)
{
    write("a.txt", "hello\n");
    rules(".txt;w;;;%P one\n.txt;w;;;%P two\n");
    EXPECT_EQ(run({path("a.txt")}), 0);
    EXPECT_NE(record().find("arg=one"), std::string::npos);
}

// Runs the launcher on a pseudo-terminal that answers with input.
static int run_on_terminal(Run &t, const std::string &file, const std::string &input, std::string *shown)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execl(t.program.c_str(), t.program.c_str(), file.c_str(), (char *)nullptr);
        _exit(121);
    }
    if (write(master, input.data(), input.size()) < 0)
        return -1;
    int status = 0;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            shown->append(buf, (size_t)n);
            continue;
        }
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0)
        shown->append(buf, (size_t)n);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Run, SeveralCandidatesOnATerminal)
{
    write("docs/a.txt", "hello\n");
    rules(".txt;-w;;;%P one\n.txt;-w;;;%P two\n");
    std::string shown;
    EXPECT_EQ(run_on_terminal(*this, path("docs/a.txt"), "2\n", &shown), 0);
    EXPECT_NE(shown.find("  1  " + std::string(KOB_LAUNCHER_PROBE) + " one"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  2  " + std::string(KOB_LAUNCHER_PROBE) + " two"), std::string::npos) << shown;
    EXPECT_NE(record(5000).find("arg=two"), std::string::npos);

    shown.clear();
    EXPECT_EQ(run_on_terminal(*this, path("docs/a.txt"), "q\n", &shown), 9);
    EXPECT_EQ(record(), "");

    // A typed command takes the first entry's place: it changes directory
    // and is not waited for.
    shown.clear();
    std::string typed = std::string(KOB_LAUNCHER_PROBE) + " typed\n";
    EXPECT_EQ(run_on_terminal(*this, path("docs/a.txt"), typed, &shown), 0);
    EXPECT_EQ(record(10000), "cwd=" + path("docs") + "\narg=typed\narg=" + path("docs/a.txt") + "\n");
}
#else
// The command line the launcher builds reaches the program as one argument
// through the runtime's parsing, whatever the name holds.
TEST_F(Run, QuotedArgumentsSurviveTheRuntime)
{
    const char *names[] = {"a b.txt", "a\"b", "C:\\dir\\", "a\\\"b", "x&y;z%PATH%", ""};
    for (const char *n : names) {
        std::string cmd = launch_command_line(("\"" + native(KOB_LAUNCHER_PROBE) + "\" -").c_str(), n);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::string r = read("record.txt");
        std::filesystem::remove(path("record.txt"));
        std::string want = std::string("arg=-\n") + (*n ? std::string("arg=") + n + "\n" : "");
        EXPECT_EQ(r.substr(r.find('\n') + 1), want) << n;
    }
}
#endif
