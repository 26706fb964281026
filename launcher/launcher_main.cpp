// Program entry of the launcher: finds the rules file next to the program,
// scores every rule for the file named by the command line, lets the user
// choose when several candidates remain and starts the one taken. There are
// no messages: the exit status tells what happened (launcher.h).
#include "launcher/launcher.h"
#include "launcher/launcher_os.h"
#include "kanji/kconv.h"
#include "platform/memory.h"
#include "platform/pathname.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#if defined(KOB_WINDOWS)
static const char *const HERE = ".\\";
#else
static const char *const HERE = "./";
#endif

static LaunchTable table;

static int launcher_run(int argc, char **argv)
{
    kanji_settings.system_code = launch_os_system_code();
    std::string own;
    if (!launch_os_own_path(argc > 0 ? argv[0] : nullptr, &own))
        return LAUNCH_EXIT_NO_PATH;
    std::FILE *rules = std::fopen(launch_rules_name(own.c_str()).c_str(), "r");
    if (!rules)
        return LAUNCH_EXIT_NO_RULES;

    std::string command_line = launch_os_command_line(argc, argv);
    std::string name = launch_unquote(command_line.c_str());
    LaunchFile file{};
    file.command_line = command_line.c_str();
    file.name = name.c_str();
    file.found_name = launch_os_find(file.name);
    launch_os_keys(&file.shift_held, &file.ctrl_held);
    int read_ok = launch_read_rules(rules, &file, &table);
    std::fclose(rules);
    if (!read_ok)
        return LAUNCH_EXIT_NO_MEMORY;
    if (table.count == 0)
        return LAUNCH_EXIT_NOTHING;

    int chosen = 0;
    if (table.count > 1) {
        chosen = launch_os_select(&table);
        if (chosen == -8)
            return LAUNCH_EXIT_DIALOG;
        if (chosen < 0 || chosen >= table.count)
            return LAUNCH_EXIT_NOTHING;
    }
    const LaunchCandidate *c = &table.entry[chosen];

    // After a change of directory a relative name would name another file:
    // the program is given the absolute one.
    std::string arg = name, dir;
    char full[4096];
    if (c->change_directory && !name.empty() && path_absolute(name.c_str(), full, sizeof full)) {
        arg = full;
        dir = launch_directory_of(full);
    }
    // A name that begins with '-' would be read as an option.
    if (arg[0] == '-')
        arg.insert(0, HERE);
    return launch_os_start(c, arg.c_str(), dir.c_str()) ? LAUNCH_EXIT_OK : LAUNCH_EXIT_NOTHING;
}

// The launcher shows no messages: a failed allocation of the shared code is
// silent and, like a container of its own that cannot grow, ends the program
// with the no-memory status.
static void no_report()
{
}

int main(int argc, char **argv)
{
    memory_report_hook = no_report;
    try {
        return launcher_run(argc, argv);
    } catch (const std::bad_alloc &) {
        return LAUNCH_EXIT_NO_MEMORY;
    } catch (const std::length_error &) {
        return LAUNCH_EXIT_NO_MEMORY;
    }
}
