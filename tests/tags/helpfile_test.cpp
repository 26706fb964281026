// The help file this tree built: every option and every ex command of the
// editor's tables has a row with a meaning, the defaults it states are the
// ones this build starts with (the Windows rows on Windows), and the viewer
// reports a help file it cannot find anywhere.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../display/screen_fixture.h"
#include "excmd/excmd_int.h"
#include "excmd/options.h"
#include "tags/help.h"
#include "tags/helpdoc.h"

// Test hook of the typeahead: replaces the terminal as the source of keys.
extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

namespace {

std::vector<std::string> help_lines()
{
    std::vector<std::string> lines;
    FILE *f = std::fopen(KOB_HELP_FILE, "rb");
    if (!f)
        return lines;
    std::string line;
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\n' || c == '\f') {
            lines.push_back(line);
            line.clear();
        } else if (c != 2 && c != 5) { // highlighting
            line += (char)c;
        }
    }
    lines.push_back(line);
    std::fclose(f);
    return lines;
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The text from col up to two blanks or the end.
std::string field_at(const std::string &line, size_t col)
{
    if (line.size() <= col)
        return "";
    size_t end = line.find("  ", col);
    return line.substr(col, end == std::string::npos ? end : end - col);
}

// Index of the row of option `name` in the option table, or -1: the name,
// blanks up to the short name, and a type letter (b n s, L when local).
int option_row(const std::vector<std::string> &lines, const char *name)
{
    size_t len = std::strlen(name);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        if (!starts_with(l, name) || l.size() < HELP_DEFAULT_COL || len >= HELP_SHORT_COL ||
            l.find_first_not_of(' ', len) < HELP_SHORT_COL)
            continue;
        if (std::strchr("bns", l[HELP_TYPE_COL]) && std::strchr(" L", l[HELP_TYPE_COL + 1]) &&
            l[HELP_TYPE_COL + 2] == ' ')
            return (int)i;
    }
    return -1;
}

// Continuation rows of a table row: those that begin with a blank.
std::vector<std::string> continuation(const std::vector<std::string> &lines, int row)
{
    std::vector<std::string> out;
    for (size_t i = (size_t)row + 1; i < lines.size() && !lines[i].empty() && lines[i][0] == ' '; i++)
        out.push_back(lines[i]);
    return out;
}

bool has_meaning(const std::vector<std::string> &lines, int row, size_t col)
{
    if (lines[(size_t)row].size() > col)
        return true;
    for (auto &next : continuation(lines, row))
        if (next.size() > col && next.find_first_not_of(' ', col) != std::string::npos)
            return true;
    return false;
}

TEST(HelpFile, EveryOptionHasARowWithItsShortNameAndMeaning)
{
    std::vector<std::string> lines = help_lines();
    ASSERT_FALSE(lines.empty()) << "cannot read " KOB_HELP_FILE;
    std::string all;
    for (auto &l : lines)
        all += l + "\n";
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if (std::strncmp(o->name, "t_", 2) == 0) { // terminal options: listed by name
            EXPECT_NE(all.find(std::string(" ") + o->name), std::string::npos) << o->name;
            continue;
        }
        int row = option_row(lines, o->name);
        ASSERT_GE(row, 0) << "no row for option " << o->name << " (help/options.txt)";
        std::string shown = field_at(lines[(size_t)row], HELP_SHORT_COL);
        EXPECT_EQ(shown, o->short_name ? o->short_name : "") << o->name;
        EXPECT_TRUE(has_meaning(lines, row, HELP_MEANING_COL))
            << "option " << o->name << " has no meaning in help/options.txt";
    }
}

TEST(HelpFile, EveryExCommandHasARowWithItsShortFormAndMeaning)
{
    std::vector<std::string> lines = help_lines();
    ASSERT_FALSE(lines.empty()) << "cannot read " KOB_HELP_FILE;
    for (int i = 0; i < EX_COMMAND_COUNT; i++) {
        char form[64];
        help_command_short_form(i, form, (int)sizeof form);
        std::string head = std::string(":") + form;
        int row = -1;
        for (size_t k = 0; k < lines.size() && row < 0; k++)
            if (starts_with(lines[k], head + " "))
                row = (int)k;
        ASSERT_GE(row, 0) << "no row for :" << ex_commands[i].name;
        EXPECT_TRUE(has_meaning(lines, row, 22))
            << "command " << ex_commands[i].name << " has no meaning in help/commands.txt";
    }
}

// Global options start with the value the help states for this target:
// the Windows row on Windows where there is one, else the first row.
// Defaults in parentheses come from the environment and are not compared.
TEST(HelpFile, DefaultsAreThoseOfThisBuild)
{
    std::vector<std::string> lines = help_lines();
    ASSERT_FALSE(lines.empty()) << "cannot read " KOB_HELP_FILE;
    int compared = 0;
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if ((o->flags & (OPT_LOCAL | OPT_TERMINAL)) || !o->var)
            continue;
        int row = option_row(lines, o->name);
        ASSERT_GE(row, 0) << o->name;
        std::string stated = field_at(lines[(size_t)row], HELP_DEFAULT_COL);
        if (stated.empty() || stated[0] == '(')
            continue;
#ifdef KOB_WINDOWS
        for (auto &next : continuation(lines, row))
            if (field_at(next, HELP_DEFAULT_COL).rfind("Windows: ", 0) == 0)
                stated = field_at(next, HELP_DEFAULT_COL).substr(9);
#endif
        char value[300];
        help_option_value(o, value, (int)sizeof value);
        EXPECT_EQ(stated, value) << "default of option " << o->name;
        compared++;
    }
    EXPECT_GT(compared, 80); // most options have a plain default
}

// Terminal output is not examined; the screen image is.
void discard(const char *, int) {}

// Every prompt is answered with RETURN.
int answer_return(char *buf, int, int)
{
    buf[0] = '\r';
    return 1;
}

void set_path(const char *value)
{
#ifdef KOB_WINDOWS
    _putenv_s("PATH", value);
#else
    setenv("PATH", value, 1);
#endif
}

struct HelpViewerTest : screen_fixture::ScreenTest {};

TEST_F(HelpViewerTest, MissingHelpFileIsReportedAndTheViewerNotEntered)
{
    // The test program's folder holds no kob.hlp, nor does share/kob beside it.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    set_path("");
    char *old_helpfile = opt_helpfile;
    opt_helpfile = (char *)"none.hlp";
    term_write_hook = discard;
    ta_read_hook = answer_return;
    msg_stack_mode = 1;
    hit_return_suppressed = 1; // the message stays on the screen
    command_row = screen_rows - 1;
    int state = editor_state;
    help_show();
    msg_stack_mode = 0;
    hit_return_suppressed = hit_return_pending = 0;
    ta_read_hook = nullptr;
    opt_helpfile = old_helpfile;
    set_path(old_path.c_str());
    std::string screen;
    for (int r = 0; r < screen_rows; r++)
        screen += image_row(r);
    EXPECT_NE(screen.find("Sorry, help file \"none.hlp\" and \"kob.hlp\" not found"), std::string::npos)
        << screen;
    EXPECT_EQ(editor_state, state);
}

} // namespace
