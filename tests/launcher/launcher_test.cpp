// The launcher's rules, scores and candidate table, its terminal selection,
// and the command words and quoting it starts programs with.
#include "launch_fixture.h"

#include "kanji/kconv.h"
#include "launcher/launcher.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how a program is chosen for a file and how its command line is made. The Rules tests pass
// rule text to winners, which puts it in a temporary file, has launch_read_rules fill the
// fixture's table and returns the programs left there; tests compare that string or look into the
// table. The other tests call the parsing, naming, quoting and terminal functions directly, on
// rows of inputs with expected results. The Rules tests also depend on the global
// kanji_settings.system_code, which SetUp sets before each of them.
std::string replace_dir(std::string s, const std::string &dir)
{
    for (size_t at; (at = s.find("%D")) != std::string::npos;)
        s.replace(at, 2, dir);
    return s;
}

// Keeps table order, so one string comparison checks which candidates stayed, how many, and in
// what order.
std::string joined(const LaunchTable &t)
{
    std::string s;
    for (int i = 0; i < t.count; i++) {
        if (i)
            s += '|';
        s += t.entry[i].program;
    }
    return s;
}

struct Rules : LaunchDir {
    LaunchTable table{};
    void SetUp() override
    {
        LaunchDir::SetUp();
        // The patterns in rules_cases are Shift JIS bytes, so this has to be set before rules are
        // read.
        kanji_settings.system_code = 'S';
        write("a.txt", "hello\nfoo bar\n");
        write("b.c", "int x;\n");
        write("README", "read me\n");
        // The explicit length keeps the zero byte and the one after it; a plain literal would end
        // at "MZ\x90".
        write("mz.bin", std::string("MZ\x90\0\3", 5));
        write("nz.bin", "NZ");
        write("m.bin", "M");
        write("three.txt", "one\r\ntwo\r\nthree\r\n");
        // "日本語の" then "テキスト" on the second line, in EUC-JP.
        write("euc.txt", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\n\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\n");
        // Little-endian UTF-16 with its byte order mark: "a", a line feed, four katakana, a line
        // feed, 16 bytes in all. The length is needed because of the zero bytes, and the literal
        // is split so that the "a" is not taken as a third hex digit of \xfe.
        write("u16.txt", std::string("\xff\xfe" "a\0\n\0\xc6\x30\xad\x30\xb9\x30\xc8\x30\n\0", 16));
    }
    // Runs rules (a text with %D for the directory) for a command line.
    std::string winners(const std::string &rules, const std::string &command_line, int shift = 0)
    {
        std::string text = replace_dir(rules, dir), cl = replace_dir(command_line, dir);
        std::string name = launch_unquote(cl.c_str());
        std::FILE *f = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        LaunchFile file{cl.c_str(), name.c_str(), nullptr, shift, 0};
        std::FILE *probe = std::fopen(name.c_str(), "rb");
        // found_name stays null when the file cannot be opened, which is how the rows about
        // missing files reach the reader.
        if (probe) {
            file.found_name = file.name;
            std::fclose(probe);
        }
        EXPECT_EQ(launch_read_rules(f, &file, &table), 1);
        std::fclose(f);
        return joined(table);
    }
};

struct RulesCase {
    const char *name;
    const char *rules;
    const char *command_line;
    const char *winners; // programs of the table in order, '|' between
    int shift;
};

// "テキスト" in Shift JIS, the code patterns are written in here.
#define SJIS_TEXT "\x83\x65\x83\x4c\x83\x58\x83\x67"

// An extension match scores 100 and a match in the file's lines adds 50; an empty extension adds
// nothing. Only the best score stays: in "better score empties the table", a and b enter at 0, c
// at 100 drops both, d at 0 is refused and e at 100 joins, giving "c|e". In the signature rows an
// x accepts a missing byte, so "4D , x,x" matches the one-byte m.bin while "4d,5a" does not.
// Signature items are hexadecimal, so 190 is too big for a byte and its rule is skipped.
const RulesCase rules_cases[] = {
    {"empty extension scores 0 and loses", "; ; ; ; any\n.txt; ; ; ; txt\n; ; ; ; any2\n", "%D/a.txt", "txt", 0},
    {"empty extension rules share score 0", "; ; ; ; any\n.txt; ; ; ; txt\n; ; ; ; any2\n", "%D/b.c", "any|any2", 0},
    {"extension ignores case", ".TXT;;;;up\n", "%D/a.txt", "up", 0},
    {"no extension skips extension rules", ".txt;;;;txt\n;;;;any\n", "%D/README", "any", 0},
    {"same program once", ".txt;;;;ed\n.txt;+;;;ed\n.txt;;;;vi\n", "%D/a.txt", "ed|vi", 0},
    {"s with Shift up never wins", ".txt;s;;;shifted\n;;;;plain\n", "%D/a.txt", "plain", 0},
    {"s with Shift held wins", ".txt;s;;;shifted\n.txt;;;;plain\n", "%D/a.txt", "shifted", 1},
    {"c alone with Ctrl up gives nothing", ".txt;c;;;ctrl\n", "%D/a.txt", "", 0},
    {"signature 4d,5a on MZ", ";;b;4d,5a;mz\n;;;;any\n", "%D/mz.bin", "mz", 0},
    {"signature 4d,5a on NZ", ";;b;4d,5a;mz\n;;;;any\n", "%D/nz.bin", "any", 0},
    {"signature x,5a on NZ", ";;B;x,5a;xz\n;;;;any\n", "%D/nz.bin", "xz", 0},
    {"file shorter than the signature", ";;b;4d,5a;mz\n;;;;any\n", "%D/m.bin", "any", 0},
    {"missing bytes all x", ";;bytes;4D , x,x;mx\n;;;;any\n", "%D/m.bin", "mx", 0},
    {"item that is not a byte", ";;b;4d,zz;bad\n;;b;4d,5a,190;big\n;;;;any\n", "%D/mz.bin", "any", 0},
    {"signature of a missing file", ";;b;x;sig\n;;;;any\n", "%D/nothere", "any", 0},
    {"lines of a missing file", ";;;foo;lines\n;;;;any\n", "%D/nothere", "any", 0},
    {"quoted missing .txt", ".txt;;;;txt\n;;;;any\n", "\"%D/nothere.txt\"", "txt", 0},
    {"quoted name one longer only", ".tx;;;;tx\n;;;;any\n", "\"%D/nothere.txt\"", "any", 0},
    {"lines match adds 50", ".txt;;;foo;foo\n.txt;;;;plain\n", "%D/a.txt", "foo", 0},
    {"line count with prefixes", ";;2;^three$;two\n;;3;^three$;three\n;;0x3;^three$;hex\n;;03;^three$;oct\n;;;;any\n",
     "%D/three.txt", "three|hex|oct", 0},
    {"each line starts a line", ";;;^bar;bar\n;;;^foo;foo\n", "%D/a.txt", "foo", 0},
    {"bad expression skips the rule", ";;;\\(;bad\n;;;;any\n", "%D/a.txt", "any", 0},
    {"EUC-JP file, Shift JIS pattern", ";;;^" SJIS_TEXT ";euc\n;;1;" SJIS_TEXT ";first\n;;;;any\n", "%D/euc.txt", "euc", 0},
    {"UTF-16 file", ";;;^" SJIS_TEXT "$;u16\n;;;;any\n", "%D/u16.txt", "u16", 0},
    {"better score empties the table", ";;;;a\n;;;;b\n.txt;;;;c\n;;;;d\n.txt;;;;e\n", "%D/a.txt", "c|e", 0},
    {"comments, blanks, short lines", "# .txt;;;;no\n\n.txt;;;no\n.txt;;;;\tyes ; y \n", "%D/a.txt", "yes ; y", 0},
};

} // namespace

TEST_F(Rules, WinnersOfRulesFiles)
{
    // The rows share one table, so each read has to start it afresh: the row with Ctrl up expects
    // no program right after a row that left one.
    for (const RulesCase &c : rules_cases)
        EXPECT_EQ(winners(c.rules, c.command_line, c.shift), c.winners) << c.name;
}

TEST_F(Rules, LongLinesAreSkippedWhole)
{
    // The tail of a long line would be a rule of its own if it were read as
    // one; the program of a rule must fit a table entry.
    std::string rules;
    // Read in buffer-sized pieces, this comment line would end in a piece without its '#', and
    // ";;;;tail" would pass as a rule.
    rules.append("#").append(4500, ' ').append(";;;;tail\n");
    rules.append(";;;;cut").append(4200, ' ').append("rest\n");
    rules.append(";;;;").append(4996, 'p').append("\n");
    // The limit lies between these two: a program of 304 bytes is refused, one of 303 is kept
    // whole.
    rules.append(";;;;").append(304, 'q').append("\n");
    rules.append(";;;;").append(303, 'r').append("\n;;;;after\n");
    EXPECT_EQ(winners(rules, "%D/a.txt"), std::string(303, 'r') + "|after");
    // A line that just fits the buffer, with or without its line feed.
    std::string fits = ";;;;" + std::string(4091, 'f');
    EXPECT_EQ(winners(fits + "\n", "%D/a.txt"), "");     // the program is too long, not cut
    // The line is 4000 blanks, 6 bytes of rule and 89 blanks, 4095 bytes before its line feed.
    // Blanks round the fields are trimmed, so "ok" remains, and the following rule shows that the
    // next line is not swallowed.
    std::string near = std::string(4000, ' ') + ";;;;ok";
    EXPECT_EQ(winners(near + std::string(4095 - near.size(), ' ') + "\n;;;;next\n", "%D/a.txt"), "ok|next");
}

TEST_F(Rules, AtMost32CandidatesAndSwitches)
{
    std::string rules;
    // All forty score 100, so order alone decides: the first 32 stay and p32 to p39 are dropped.
    for (int i = 0; i < 40; i++)
        rules += ".txt;;;;p" + std::to_string(i) + "\n";
    winners(rules, "%D/a.txt");
    ASSERT_EQ(table.count, 32);
    EXPECT_STREQ(table.entry[0].program, "p0");
    EXPECT_STREQ(table.entry[31].program, "p31");
    // A full table still gives way to a better score: foo is found in a.txt, so this rule has 150
    // against 100.
    EXPECT_EQ(winners(rules + ".txt;;;foo;best\n", "%D/a.txt"), "best");

    // Without flags the entry changes directory and does not wait. "-" turns the change off, "w"
    // turns waiting on, and in "-+" the later sign wins.
    winners(".txt;;;;plain\n.txt;-w;;;dash\n.txt;-+;;;back\n", "%D/a.txt");
    ASSERT_EQ(table.count, 3);
    EXPECT_TRUE(table.entry[0].change_directory);
    EXPECT_FALSE(table.entry[0].wait_for_exit);
    EXPECT_FALSE(table.entry[1].change_directory);
    EXPECT_TRUE(table.entry[1].wait_for_exit);
    EXPECT_TRUE(table.entry[2].change_directory);
    EXPECT_EQ(table.best_score, 100);
}

TEST_F(Rules, PatternInTheSystemCode)
{
    // On Linux the rules file is written in the locale's encoding (UTF-8).
    kanji_settings.system_code = 'T';
    // The same word as SJIS_TEXT, now in UTF-8, has to match the EUC-JP bytes of euc.txt, so
    // pattern and file are brought to a common code before they are compared.
    EXPECT_EQ(winners(";;;^\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88;utf8\n;;;;any\n", "%D/euc.txt"), "utf8");
    // The setting is global and outlives the fixture, so it is put back for tests that do not run
    // SetUp.
    kanji_settings.system_code = 'S';
}

TEST(LaunchParse, RuleLines)
{
    // The first four semicolons split the line; later ones belong to the program, as in "prog -x ;
    // y". With the fourth present an empty program still parses, but "a;b;c;d" is no rule.
    struct {
        const char *line;
        const char *fields; // the five fields joined by '|', or null: not a rule
    } cases[] = {
        {"a;b;c;d;e", "a|b|c|d|e"},
        {" .txt ;\t+w\t; 10 ; foo ; prog -x ; y \n", ".txt|+w|10|foo|prog -x ; y"},
        {".txt;;;;vi\r\n", ".txt||||vi"},
        {"a;b;c;d;", "a|b|c|d|"},
        {"a;b;c;d", nullptr},
        {"#.txt;;;;x", nullptr},
        {"", nullptr},
        {"\n", nullptr},
    };
    for (auto &c : cases) {
        char buf[256];
        // Parsing takes a writable buffer, so the literal is copied first; a row must stay under
        // 256 bytes.
        std::strcpy(buf, c.line);
        LaunchRule r;
        int ok = launch_parse_rule(buf, &r);
        if (!c.fields) {
            EXPECT_EQ(ok, 0) << c.line;
            continue;
        }
        ASSERT_EQ(ok, 1) << c.line;
        std::string got = std::string(r.extension) + "|" + r.flags + "|" + r.lines + "|" + r.match + "|" + r.program;
        EXPECT_EQ(got, c.fields) << c.line;
    }
}

TEST(LaunchNames, RulesFileAndDirectory)
{
    // Only a dot in the last part of the path, and not at its start, begins a suffix to replace:
    // "/a.b/launcher" and "/x/.hidden" simply get ".ini" added.
    struct {
        const char *in, *out;
    } rules[] = {
        {"/opt/kob/bin/launcher", "/opt/kob/bin/launcher.ini"},
        {"/usr/bin/kob-launcher", "/usr/bin/kob-launcher.ini"},
        {"/a.b/launcher", "/a.b/launcher.ini"},
        {"launcher.exe", "launcher.ini"},
        {"/x/my.prog.exe", "/x/my.prog.ini"},
        {"/x/.hidden", "/x/.hidden.ini"},
#if defined(KOB_WINDOWS)
        {"C:\\Program Files\\k.b\\launcher.exe", "C:\\Program Files\\k.b\\launcher.ini"},
        {"C:\\a.b\\launcher", "C:\\a.b\\launcher.ini"},
#endif
    };
    for (auto &c : rules)
        EXPECT_EQ(launch_rules_name(c.in), c.out) << c.in;

    // The separator goes, except at a root: "/a.txt" gives "/", and "C:\a.txt" gives "C:\", since
    // "C:" alone means the current directory of that drive.
    struct {
        const char *in, *out;
    } dirs[] = {
        {"/home/u/a.txt", "/home/u"},
        {"/a.txt", "/"},
        {"name", ""},
#if defined(KOB_WINDOWS)
        {"C:\\dir\\a.txt", "C:\\dir"},
        {"C:\\a.txt", "C:\\"},
        {"\\\\srv\\share\\a.txt", "\\\\srv\\share"},
#endif
    };
    for (auto &c : dirs)
        EXPECT_EQ(launch_directory_of(c.in), c.out) << c.in;

    // The opening quote decides: with it, a closing quote is removed too but may be missing;
    // without it, a quote at the end stays part of the name.
    EXPECT_EQ(launch_unquote("\"a b.txt\""), "a b.txt");
    EXPECT_EQ(launch_unquote("\"a.txt"), "a.txt");
    EXPECT_EQ(launch_unquote("a.txt\""), "a.txt\"");
}

TEST(LaunchCommand, WordsQuotingAndCommandLine)
{
    // Quotes group blanks without ending a word, so a"b c"d is the single word "ab cd", and an
    // empty pair still counts as a word.
    struct {
        const char *program;
        std::vector<std::string> words;
    } split[] = {
        {"vi", {"vi"}},
        {"  vi\t-R ", {"vi", "-R"}},
        {"\"/opt/my app/x\" -a \"b c\"", {"/opt/my app/x", "-a", "b c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"x \"\"", {"x", ""}},
        {"", {}},
        {" \t", {}},
    };
    for (auto &c : split)
        EXPECT_EQ(launch_split_words(c.program), c.words) << c.program;

    struct {
        const char *arg, *quoted;
    } quote[] = {
        {"a.txt", "\"a.txt\""},
        {"my file.txt", "\"my file.txt\""},
        {"a\"b", "\"a\\\"b\""},
        {"C:\\dir\\", "\"C:\\dir\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\b", "\"a\\b\""},
        {"x&y;z%PATH%", "\"x&y;z%PATH%\""},
        {"", "\"\""},
    };
    for (auto &c : quote)
        EXPECT_EQ(launch_quote_argument(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(launch_command_line("\"C:\\my ed\\ed.exe\" -n", "C:\\a b.txt"),
              "\"C:\\my ed\\ed.exe\" -n \"C:\\a b.txt\"");
    // With no file nothing is appended, although launch_quote_argument turns an empty argument
    // into a pair of quotes.
    EXPECT_EQ(launch_command_line("ed", ""), "ed");

    struct {
        const char *line, *rest;
    } after[] = {
        {"launcher.exe file.txt", "file.txt"},
        {"\"C:\\Program Files\\launcher.exe\"  \"C:\\a b\\f.txt\"  ", "\"C:\\a b\\f.txt\""},
        {"launcher.exe", ""},
        {"launcher.exe \t a b ", "a b"},
    };
    for (auto &c : after)
        EXPECT_EQ(launch_after_program_name(c.line), c.rest) << c.line;
}

TEST(LaunchChoose, TerminalAnswers)
{
    // Answers count from 1 and results from 0, so "2" returns 1. A bare line feed takes the
    // default, q or the end of input returns -1, an unknown number asks again, and other text
    // becomes the command in entry 0.
    struct {
        const char *input;
        int result;
        const char *first;  // the first entry afterwards
        const char *output; // text the output must contain
    } cases[] = {
        {"\n", 0, "vi", "  1  vi\n  2  emacs -nw\n  3  ed\n"},
        {"2\n", 1, "vi", "Number, command or q [1]: "},
        {" 3 \r\n", 2, "vi", ""},
        {"q\n", -1, "vi", ""},
        {"", -1, "vi", ""},
        {"7\n2\n", 1, "vi", "No such number."},
        {"nano -w\n", 0, "nano -w", ""},
        {"  emacs -nw\n", 0, "emacs -nw", ""},
    };
    for (auto &c : cases) {
        LaunchTable t{};
        // The switches are the reverse of what a typed command gets, so the checks below can tell
        // a replaced entry from an untouched one.
        launch_table_add(&t, "vi", 0, false, true);
        launch_table_add(&t, "emacs -nw", 0, false, true);
        launch_table_add(&t, "ed", 0, false, true);
        std::FILE *in = std::tmpfile(), *out = std::tmpfile();
        std::fputs(c.input, in);
        // Besides going back to the start, the rewind is required between writing to a stream and
        // reading from it.
        std::rewind(in);
        EXPECT_EQ(launch_choose(&t, in, out), c.result) << c.input;
        EXPECT_STREQ(t.entry[0].program, c.first) << c.input;
        bool typed = std::strcmp(c.first, "vi") != 0;
        EXPECT_EQ(t.entry[0].change_directory, typed) << c.input; // a typed command changes directory
        EXPECT_EQ(t.entry[0].wait_for_exit, !typed) << c.input;   // and does not wait
        std::rewind(out);
        char buf[1024];
        size_t n = std::fread(buf, 1, sizeof buf - 1, out);
        buf[n] = '\0';
        EXPECT_NE(std::strstr(buf, c.output), nullptr) << c.input << "\n" << buf;
        std::fclose(in);
        std::fclose(out);
    }

    // A typed command longer than an entry holds is refused, never cut.
    LaunchTable t{};
    launch_table_add(&t, "vi", 0, false, false);
    launch_table_add(&t, "ed", 0, false, false);
    std::FILE *in = std::tmpfile(), *out = std::tmpfile();
    // 400 bytes exceed the 303 an entry holds. Had the text been cut and accepted, the result
    // would be 0; instead the next line is read as a new answer and picks the second entry.
    std::fputs((std::string(400, 'z') + "\n2\n").c_str(), in);
    std::rewind(in);
    EXPECT_EQ(launch_choose(&t, in, out), 1);
    EXPECT_STREQ(t.entry[0].program, "vi");
    std::fclose(in);
    std::fclose(out);
}
