// The set command: value checks and their messages, showing and toggling,
// bit arithmetic of `option`, the letter checks, side effects (window size,
// paste), the listing of options set by the user and the refusals for
// modelines and secure mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../display/screen_fixture.h"
#include "excmd/options.h"
#include "buffers/mbyte_editor.h"

// Test hook of the typeahead: replaces the terminal as the source of keys.
extern int (*ta_read_hook)(char *buf, int maxlen, int wait_ms);

namespace {

using screen_fixture::ScreenTest;

// Terminal output is not examined here; the screen image is.
void discard(const char *, int) {}

// Every prompt is answered with RETURN.
int answer_return(char *buf, int, int)
{
    // One byte is delivered and counted on each call, so a prompt ends at once without a terminal.
    buf[0] = '\r';
    return 1;
}

// Runs the set command against a screen image and checks three things: the return value, the
// message found in the image, and the variable behind the option. SetUp fixes the starting values
// that the tables of expected results rely on, and strings that set may replace are kept on the
// heap.
struct OptionsTest : ScreenTest {
    void SetUp() override
    {
        char *jmask = opt_jmask; // the fixture stores a static text over the table's copy
        ScreenTest::SetUp();
        // The pointer has to be saved before the base set-up and restored after it, since the base
        // class overwrites it in between.
        opt_jmask = jmask;
        msg_stack_mode = 1;  // errors stack up: no pause, every message stays visible
        ta_read_hook = answer_return;
        term_write_hook = discard; // the screen may change size
        opt_more = 0;
        opt_modeline_active = 0;
        secure_state = 0;
        hit_return_pending = hit_return_suppressed = 0;
        opt_history = 20;
        opt_option = 0;
        opt_cmdheight = 1;
        opt_report = 2;
        opt_updatetime = 4000;
        // Matches the value that the invalid "scroll=500" is expected to end up with.
        win->scroll = win->height / 2;
        std::free(buf.jcode);
        // The set command replaces this string, so it must be a heap copy and not a literal.
        buf.jcode = strdup("S");
        buf.textwidth = buf.wrapmargin = buf.autoindent = buf.smartindent = 0;
    }
    void TearDown() override
    {
        msg_stack_mode = 0;
        ta_read_hook = nullptr;
        opt_more = 1;
        std::free(buf.jcode);
        buf.jcode = nullptr;
        ScreenTest::TearDown();
    }
    // Runs set on a copy of args (opt_set changes its argument in place).
    int set(const std::string &args)
    {
        // Blanking the image first means that shows() can only find messages of this call, not of
        // an earlier one.
        for (int r = 0; r < screen_rows; r++)
            screen_fill_rect(r, r + 1, 0, screen_columns, ' ', ' ');
        command_row = screen_rows - 1;
        lines_scrolled = 0;
        // data() of a non-const string is writable and ends in a null byte, so opt_set can edit it
        // in place without touching the caller's text.
        std::string copy = args;
        return opt_set(copy.data());
    }
    std::string screen_text() const
    {
        std::string all;
        for (int r = 0; r < screen_rows; r++)
            all += image_row(r); // rows joined: long messages wrap
        return all;
    }
    bool shows(const std::string &message) const
    {
        // This is a substring match, so "list" would also be found inside "nolist"; tests that
        // must tell them apart include the leading blanks.
        return screen_text().find(message) != std::string::npos;
    }
};

TEST_F(OptionsTest, BadNumbersAreReportedAndReplaced)
{
    struct Case {
        const char *args, *message;
        // Points at the live variable, so the loop reads what the option holds after the call. A
        // refused number may still change it: report starts at 2 and holds 1 after "report=-3",
        // and updatetime goes from 4000 to 2000.
        int32_t *value;
        int32_t expected;
    } cases[] = {
        {"ts=0", "Argument must be positive: ts=0", &buf.tabstop, 8},
        {"sw=0", "Argument must be positive: sw=0", &buf.shiftwidth, 8},
        {"history=-1", "Argument must be positive: history=-1", &opt_history, 20},
        {"ch=0", "Argument must be positive: ch=0", &opt_cmdheight, 1},
        {"report=-3", "Argument must be positive: report=-3", &opt_report, 1},
        {"ut=-1", "Argument must be positive: ut=-1", &opt_updatetime, 2000},
        {"sj=-1", "Invalid scroll size: sj=-1", &opt_scrolljump, 1},
        {"scroll=500", "Invalid scroll size: scroll=500", &win->scroll, (win->height) / 2},
        {"ts=", "Number expected: ts=", &buf.tabstop, 8},
        {"ts=4x", "Invalid argument: ts=4x", &buf.tabstop, 8},
        {"nots", "Invalid argument: nots", &buf.tabstop, 8},
        {"ts=99999999999999", "Invalid argument: ts=99999999999999", &buf.tabstop, 10000},
    };
    for (const Case &c : cases) {
        // The last case leaves 10000 in tabstop, its upper limit, although the call fails; each
        // case therefore starts again from 8.
        buf.tabstop = 8;
        EXPECT_EQ(set(c.args), 0) << c.args;
        EXPECT_TRUE(shows(c.message)) << c.args << "\n" << screen_text();
        EXPECT_EQ(*c.value, c.expected) << c.args;
    }
}

TEST_F(OptionsTest, UnknownOptionsAndWrongFormsFailButLaterArgumentsStillApply)
{
    // The two bad arguments make the whole call return 0, yet ts and sw on either side of "ai=1"
    // are still carried out.
    EXPECT_EQ(set("foo ts=4 ai=1 sw=2"), 0);
    EXPECT_TRUE(shows("Unknown option: foo"));
    EXPECT_TRUE(shows("Invalid argument: ai=1"));
    EXPECT_EQ(buf.tabstop, 4);
    EXPECT_EQ(buf.shiftwidth, 2);
    EXPECT_EQ(buf.autoindent, 0);
}

TEST_F(OptionsTest, ShowToggleAndQuestionMark)
{
    EXPECT_EQ(set("sw"), 1);
    // The short name was given, but the full name is shown.
    EXPECT_TRUE(shows("  shiftwidth=8")) << screen_text();
    win->list = 0;
    EXPECT_EQ(set("invlist"), 1);
    EXPECT_EQ(win->list, 1);
    EXPECT_EQ(set("nolist?"), 1); // the '?' wins: shown, not changed
    EXPECT_EQ(win->list, 1);
    EXPECT_TRUE(shows("  list"));
    EXPECT_EQ(set("nolist"), 1);
    EXPECT_EQ(set("list?"), 1);
    EXPECT_TRUE(shows("nolist"));
}

TEST_F(OptionsTest, OptionBitsAddAndRemove)
{
    // 0x20 is a bit the next steps must not disturb: "+1" gives 0x21 and "-1" takes only that bit
    // away again. A number without a sign, as in "option=0", replaces the whole value.
    opt_option = 0x20;
    EXPECT_EQ(set("option=+1"), 1);
    EXPECT_EQ(opt_option, 0x21);
    EXPECT_EQ(set("option=-1"), 1);
    EXPECT_EQ(opt_option, 0x20);
    EXPECT_EQ(set("option=+64"), 1);
    EXPECT_EQ(kanji_settings.jis_escapes_only, 1); // conversion settings follow
    EXPECT_EQ(set("option=0"), 1);
    EXPECT_EQ(kanji_settings.jis_escapes_only, 0);
}

TEST_F(OptionsTest, LetterChecksShowTheirTextAndResetTheValue)
{
    struct Case {
        // A null message marks a value that is accepted, though it may be stored in another form:
        // "jcode=n" is kept as "j" and "jmask=eet" as "EET".
        const char *args, *message, *expected;
        char **value;
    } cases[] = {
        {"jcode=x", "EJSUTejsut", "S", &buf.jcode},
        {"jcode=ab", "single letter", "S", &buf.jcode},
        {"jcode=n", nullptr, "j", &buf.jcode},
        {"jmask=eet", nullptr, "EET", &opt_jmask},
        {"jmask=SSQ", "EJST", "SSS", &opt_jmask},
        {"jmask=SS", "key, display, and system", "SSS", &opt_jmask},
        {"decode=bx", "Base64/Uuencode/Quoted-printable/Auto and read", "a", &opt_decode},
        {"decode=BQ", nullptr, "bq", &opt_decode},
        {"fepkey=@a", "fepkey '@' - '_'", "\\", &opt_fepkey},
    };
    // Opening a new screen repeats part of the set-up, so the steps of SetUp are repeated around
    // it: the old jcode is released, the jmask pointer carried across, and a fresh jcode and
    // output hook put in place.
    std::free(buf.jcode);
    char *jmask = opt_jmask;
    open_screen(10, 80); // the longest message fits on one row
    opt_jmask = jmask;
    buf.jcode = strdup("S");
    term_write_hook = discard;
    for (const Case &c : cases) {
        set("jmask=SSS");
        // The return value is 1 for good and bad letters alike, so only the message and the stored
        // text tell the two apart.
        EXPECT_EQ(set(c.args), 1) << c.args; // not an error of the argument
        if (c.message) {
            EXPECT_TRUE(shows(c.message)) << c.args << "\n" << screen_text();
        }
        EXPECT_STREQ(*c.value, c.expected) << c.args;
    }
    set("jmask=SSS");
}

TEST_F(OptionsTest, WindowResizesTheScreenAndIsRewritten)
{
    // Columns come first and rows second, so "100,40" makes a screen of 40 rows.
    EXPECT_EQ(set("window=100,40"), 1);
    EXPECT_EQ(screen_columns, 100);
    EXPECT_EQ(screen_rows, 40);
    EXPECT_STREQ(opt_window, "100,40");
    EXPECT_EQ(set("window=12,x"), 1);
    EXPECT_TRUE(shows("window=[0-9]*,[0-9]*"));
    // The malformed text is not kept: the option again shows the size in force.
    EXPECT_STREQ(opt_window, "100,40");
    EXPECT_EQ(set("lines=1"), 0);
    EXPECT_TRUE(shows("Need at least 2 lines: lines=1"));
    // The call fails, but the screen still shrinks to the smallest allowed height and does not
    // stay at 40 rows.
    EXPECT_EQ(screen_rows, 2);
}

TEST_F(OptionsTest, PasteSavesAndRestores)
{
    // Every value starts non-zero, so both the clearing by "paste" and the return of the old
    // values by "nopaste" can be seen.
    buf.textwidth = 70;
    buf.wrapmargin = 5;
    buf.autoindent = buf.smartindent = 1;
    opt_showmatch = opt_ruler = opt_revins = 1;
    EXPECT_EQ(set("paste"), 1);
    EXPECT_EQ(buf.textwidth + buf.wrapmargin + buf.autoindent + buf.smartindent, 0);
    EXPECT_EQ(opt_showmatch + opt_ruler + opt_revins, 0);
    EXPECT_EQ(set("nopaste"), 1);
    EXPECT_EQ(buf.textwidth, 70);
    EXPECT_EQ(buf.wrapmargin, 5);
    EXPECT_EQ(buf.autoindent + buf.smartindent, 2);
    EXPECT_EQ(opt_showmatch + opt_ruler + opt_revins, 3);
    // These are globals that SetUp does not reset, so they would carry over into later tests.
    opt_showmatch = opt_ruler = opt_revins = 0;
}

TEST_F(OptionsTest, ModelinesAndSecureModeRefuseUnsafeOptions)
{
    // The list mixes full names, short names, switches and numbers, because the refusal has to
    // hold for each form of argument. Each entry is tried twice, once as a modeline and once in
    // secure mode.
    const char *unsafe[] = {"shell=/tmp/x", "sp=x", "makeprg=x", "kp=x", "ep=x", "fp=x",
                            "term=x", "t_cm=x", "tags=x", "ef=x", "efm=x", "hf=x", "bdir=x",
                            "dir=x", "pm=x", "exrc", "fexrc", "secure", "noml", "mls=9",
                            "option=1", "writeany"};
    char *shell_before = opt_shell;
    int32_t modelines_before = opt_modelines;
    for (const char *a : unsafe) {
        opt_modeline_active = 1;
        EXPECT_EQ(set(a), 0) << a;
        EXPECT_TRUE(shows(std::string("Not allowed in a modeline: ") + a)) << a;
        opt_modeline_active = 0;
        secure_state = 1;
        EXPECT_EQ(set(a), 0) << a;
        EXPECT_TRUE(shows(std::string(em_not_allowed_here) + ": " + a)) << a;
        // A refusal raises the state from 1 to 2, which is why it is set to 1 anew for each entry.
        EXPECT_EQ(secure_state, 2);
        secure_state = 0;
    }
    // This compares addresses, not text: the shell string was not even replaced by an equal one.
    EXPECT_EQ(opt_shell, shell_before);
    EXPECT_EQ(opt_modelines, modelines_before);
    EXPECT_EQ(buf.modeline, 0);
    EXPECT_EQ(opt_exrc + opt_secure + opt_writeany + opt_option, 0);
    // Safe options still work from a modeline, but do not count as set by the user.
    OptionDef *ts = opt_entry(opt_find("ts"));
    // With the flag cleared first, finding it set at the end could only be the work of the
    // modeline call.
    ts->flags &= (uint16_t)~OPT_WAS_SET;
    opt_modeline_active = 1;
    EXPECT_EQ(set("ts=4 shell?"), 1); // showing is harmless
    opt_modeline_active = 0;
    EXPECT_EQ(buf.tabstop, 4);
    EXPECT_EQ(ts->flags & OPT_WAS_SET, 0);
}

TEST_F(OptionsTest, ListingShowsOnlyOptionsSetByTheUser)
{
    // opt_entry returns null behind the last option, which ends the loop. Flags set by earlier
    // tests in the same process would otherwise show up in the listing.
    for (int i = 0; OptionDef *o = opt_entry(i); i++)
        o->flags &= (uint16_t)~OPT_WAS_SET;
    EXPECT_EQ(set("ts=4 nowrapscan"), 1);
    // An empty argument prints the listing. The counter holds back the return prompt meanwhile,
    // and must be lowered again by the same amount.
    hit_return_suppressed++;
    set("");
    hit_return_suppressed--;
    EXPECT_TRUE(shows("--- Parameters ---")) << screen_text();
    EXPECT_TRUE(shows("  tabstop=4"));
    EXPECT_TRUE(shows("nowrapscan"));
    // shiftwidth has a value too, but its flag is clear, so it must not be listed.
    EXPECT_FALSE(shows("shiftwidth"));
    opt_wrapscan = 1;
}

TEST_F(OptionsTest, CompletionOfNames)
{
    char **list = nullptr;
    // The function allocates both the names and the array that holds them; the caller frees the
    // names first, then the array.
    int n = opt_expand_names("shiftw", 0, &list);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0], "shiftwidth");
    for (int i = 0; i < n; i++)
        std::free(list[i]);
    std::free(list);
    n = opt_expand_names("sw", 0, &list); // a short name offers the full name
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0], "shiftwidth");
    std::free(list[0]);
    std::free(list);
    n = opt_expand_names("t_c", 0, &list); // terminal options when nothing else matches
    EXPECT_GT(n, 2);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(std::strncmp(list[i], "t_c", 3), 0);
        std::free(list[i]);
    }
    std::free(list);
    const char *start;
    // The result tells what kind of text is to be completed, and start points at where it begins.
    // In "nowr" the "no" is skipped, so matching starts at "wr"; a number such as "ts=" gives 0,
    // nothing to complete.
    EXPECT_EQ(opt_set_context("ts=4 nowr", &start), 5);
    EXPECT_STREQ(start, "wr");
    EXPECT_EQ(opt_set_context("ts=", &start), 0);
    EXPECT_EQ(opt_set_context("dir=/t", &start), 3);
    EXPECT_STREQ(start, "/t");
    EXPECT_EQ(opt_set_context("shell=/b", &start), 2);
}

// Start-up defaults: the shell, the swap-file directory and the expanded
// names come from the environment; the conversion settings follow.
TEST_F(OptionsTest, StartupDefaultsComeFromTheEnvironment)
{
    // putenv may keep the pointer it is given instead of copying the text, so these strings and
    // the saved ones are static.
    static char home[] = "HOME=/home/kobtest", shell[] = "SHELL=/bin/kobsh";
#if defined(KOB_WINDOWS)
    static char tmp[] = "TMP=/kobtmp";
#else
    static char tmp[] = "TMPDIR=/kobtmp";
#endif
    // The old values come back at the end (other tests read HOME).
    static std::string saved[3];
    // The character at index 3 tells the two spellings apart: it is '=' in "TMP=/kobtmp" and 'D'
    // in "TMPDIR=/kobtmp".
    const char *names[3] = {"HOME", "SHELL", tmp[3] == '=' ? "TMP" : "TMPDIR"};
    for (int i = 0; i < 3; i++) {
        const char *v = std::getenv(names[i]);
        // The value is copied right away, since the pointer from getenv need not survive the
        // putenv calls below.
        saved[i] = std::string(names[i]) + "=" + (v ? v : "");
    }
    putenv(home);
    putenv(shell);
    putenv(tmp);
    opt_helpfile = (char *)"$HOME/kob.hlp";
    opt_jkanaconv = 1;
    set("jmask=SSE");
    // Must come after the environment, the help file name and jmask are set, because it works from
    // all of them: "$HOME/kob.hlp" becomes "/home/kobtest/kob.hlp".
    opt_init();
    EXPECT_STREQ(opt_shell, "/bin/kobsh");
    EXPECT_STREQ(opt_directory, "/kobtmp");
    EXPECT_STREQ(opt_helpfile, "/home/kobtest/kob.hlp");
    EXPECT_EQ(win->scroll, screen_rows / 2);
    EXPECT_EQ(opt_jkanaconv, 1); // the system letter is E
    // The third letter of jmask is the system one, so "SSE" gives 'E' here and "SSS" gives 'S'
    // further down.
    EXPECT_EQ(kanji_settings.system_code, 'E');
    EXPECT_STREQ(buf.jinsertmode, "a");
    EXPECT_STREQ(buf.trackset, "as");
    for (char **field : {&buf.jinsertmode, &buf.trackset, &buf.encode}) {
        std::free(*field); // the fixture's buffer does not free them
        *field = nullptr;
    }
    set("jmask=SSS");
    EXPECT_EQ(kanji_settings.system_code, 'S');
    // Iterates by reference so that putenv receives the static strings themselves and not copies
    // that end with the loop.
    for (std::string &e : saved)
        putenv(e.data());
}

} // namespace
