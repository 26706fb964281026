// Terminal layer: the parameter formatter, termcap reading, choosing a
// description, capability checks, key matching, the output buffer and the
// raw key input with keyboard conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/records.h"
#include "display/term.h"
#include "display/screen.h"
#include "excmd/option_vars.h"
#include "platform/platform.h"
#include "tests/test_env.h"

namespace {

std::string written;
void capture(const char *bytes, int length) { written.append(bytes, (size_t)length); }

std::string temp_path(const char *name)
{
    const char *dir = getenv("KOB_TEST_TMP");
    std::filesystem::path d = dir && *dir ? dir : std::filesystem::temp_directory_path().string();
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return (d / name).string();
}

// Writes a termcap file and points TERMCAP at it.
std::string write_termcap(const char *name, const std::string &text)
{
    std::string path = temp_path(name);
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    test_set_env("TERMCAP", path.c_str());
    return path;
}

std::string str(const char *s) { return s ? s : "(absent)"; }

struct TermTest : ::testing::Test {
    void SetUp() override
    {
        written.clear();
        term_write_hook = capture;
        window_mode = 0;
        not_a_console = 1;          // pauses do not read the keyboard
        start_up_in_progress = 1;   // messages go to standard error
        screen_image_free();
        test_set_env("TERMCAP", nullptr);
        opt_jmask = (char *)"SSS";
        term_set("builtin_ntconsole");
        out_flush_buffer();
        written.clear();
    }
    void TearDown() override
    {
        out_flush_buffer();
        term_write_hook = nullptr;
        term_read_hook = nullptr;
        test_set_env("TERMCAP", nullptr);
    }
};

// ---- cap_expand ----

TEST_F(TermTest, CapExpandCodes)
{
    struct Case {
        const char *cap;
        int p2, p1;
        std::string want;
    } cases[] = {
        {"\033|%i%d;%dH", 0, 0, "\033|1;1H"},      // ntconsole t_cm, row 0 col 0
        {"\033|%i%d;%dH", 79, 23, "\033|24;80H"},  // p1 (the row) goes first
        {"\033|%d;%dS", 24, 0, "\033|0;24S"},      // ntconsole t_cs, top 0 bottom 24
        {"%2/%3", 7, 5, "05/007"},
        {"%r%d,%d", 2, 1, "2,1"},
        {"%+ %+ ", 2, 1, "!\""},                   // add ' ', then as '.'
        {"%.", 0, 65, "A"},
        {"%>\x05\x10%d,%d", 6, 5, "5,22"},         // only the value above 5 grows
        {"%n%d", 0, 1, "97"},                      // 1 ^ 0x60
        {"%B%d", 0, 42, "66"},                     // 0x42
        {"%D%d", 0, 20, "12"},                     // 20 - 2 * (20 % 16)
        {"100%%", 0, 0, "100%"},
        {"\033[%dC", 0, 7, "\033[7C"},             // pcansi t_cri
        {"%q", 0, 0, "OOPS"},                      // unknown code
        {"%", 0, 0, "OOPS"},                       // code missing
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::string(cap_expand(c.cap, c.p2, c.p1)), c.want) << c.cap;
    EXPECT_STREQ(cap_expand(nullptr, 1, 2), "OOPS");
}

TEST_F(TermTest, CapExpandDotAvoidsUnsendableBytes)
{
    // NUL, ^D, TAB and LF are sent one higher and the cursor moved back:
    // with "up" absent nothing follows; after %r a backspace (no "bc").
    for (int v : {0, 4, 9, 10}) {
        std::string got = cap_expand("%.", 50, v);
        ASSERT_EQ(got.size(), 1u) << v;
        EXPECT_EQ((unsigned char)got[0], v + 1);
        got = cap_expand("%r%.", v, 50);
        ASSERT_EQ(got.size(), 2u) << v;
        EXPECT_EQ((unsigned char)got[0], v + 1);
        EXPECT_EQ(got[1], '\b');
    }
    EXPECT_EQ(std::string(cap_expand("%.", 50, 5)), "\x05");
}

// ---- termcap reader ----

const char *fixture =
    "# comment line\n"
    "base|base terminal:\\\n"
    "\t:ce=\\E[K:cl=\\E[H\\E[J:cm=\\E[%i%d;%dH:so=\\E[7m:se=\\E[m:\\\n"
    "\t:co#100:li#40:ku=\\EOA:\n"
    "xterm-mono|monochrome:cm=MONO:cl=MONO:\n"
    "xterm|xt|main entry:ce@:cl=\\E[2J:tc=base:\n"
    "esc|escapes:cl=\\E\\e\\b\\f\\n\\r\\t:cm=\\101\\0101^A^[^?\\:\\\\:\n"
    "loop1|a:cl=L1:tc=loop2:\n"
    "loop2|b:cm=L2:tc=loop1:\n"
    "dangling|d:cl=X:tc=nowhere:\n"
    "longtc|l:tc=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:\n";

TEST_F(TermTest, TermcapEntryWithTcAndCancel)
{
    write_termcap("tc_basic", fixture);
    static char buffer[TERMCAP_BUFFER_SIZE];
    ASSERT_EQ(tc_getent(buffer, "xterm"), 1);
    char area[256], *ap = area;
    const char *end = area + sizeof area;
    EXPECT_EQ(str(tc_getstr("cl", &ap, end)), "\033[2J");      // own definition wins
    EXPECT_EQ(str(tc_getstr("ce", &ap, end)), "(absent)");     // ce@ hides base's ce
    EXPECT_EQ(str(tc_getstr("cm", &ap, end)), "\033[%i%d;%dH"); // from base
    EXPECT_EQ(tc_getnum("co"), 100);
    EXPECT_EQ(tc_getnum("li"), 40);
    EXPECT_EQ(tc_getflag("ce"), 0);
    // Another name of the same entry, and a name that is only a prefix.
    EXPECT_EQ(tc_getent(buffer, "xt"), 1);
    EXPECT_EQ(tc_getent(buffer, "xter"), 0);
    EXPECT_EQ(tc_getent(buffer, "xterm-mono"), 1);
    EXPECT_EQ(str(tc_getstr("cm", &ap, end)), "MONO");
}

TEST_F(TermTest, TermcapEscapes)
{
    write_termcap("tc_esc", fixture);
    static char buffer[TERMCAP_BUFFER_SIZE];
    ASSERT_EQ(tc_getent(buffer, "esc"), 1);
    char area[64], *ap = area;
    EXPECT_EQ(str(tc_getstr("cl", &ap, area + sizeof area)), "\033\033\b\f\n\r\t");
    EXPECT_EQ(str(tc_getstr("cm", &ap, area + sizeof area)), "A\b1\x01\x1b\x7f:\\");
    // An area too small for the value refuses it instead of overrunning.
    char tiny[3], *tp = tiny;
    EXPECT_EQ(tc_getstr("cl", &tp, tiny + sizeof tiny), nullptr);
    EXPECT_EQ(tp, tiny);
}

TEST_F(TermTest, TermcapChainsEndAndFailuresReport)
{
    write_termcap("tc_chain", fixture);
    static char buffer[TERMCAP_BUFFER_SIZE];
    ASSERT_EQ(tc_getent(buffer, "loop1"), 1);  // a loop stops, what was read stands
    char area[64], *ap = area;
    EXPECT_EQ(str(tc_getstr("cm", &ap, area + sizeof area)), "L2");
    EXPECT_EQ(tc_getent(buffer, "dangling"), 0);  // tc entry missing
    EXPECT_EQ(tc_getent(buffer, "longtc"), 0);    // tc name longer than 31 bytes refused
    EXPECT_EQ(tc_getent(buffer, "nosuch"), 0);
    test_set_env("TERMCAP", "/nonexistent/termcap");
    EXPECT_EQ(tc_getent(buffer, "xterm"), -1);
    EXPECT_STREQ(buffer, "/nonexistent/termcap");
}

TEST_F(TermTest, TermcapLongEntriesStayBounded)
{
    // An entry far longer than the buffer, in a file and in the variable.
    std::string caps;
    for (int i = 0; i < 400; i++)
        caps += ":x" + std::to_string(i) + "=abcdefgh";
    write_termcap("tc_long", "big|big entry" + caps + ":cl=END:\n" + fixture);
    static char buffer[TERMCAP_BUFFER_SIZE + 16];
    memset(buffer + TERMCAP_BUFFER_SIZE, 0x5A, 16);
    ASSERT_EQ(tc_getent(buffer, "big"), 1);
    EXPECT_LT(strlen(buffer), (size_t)TERMCAP_BUFFER_SIZE);
    EXPECT_EQ(buffer[TERMCAP_BUFFER_SIZE], 0x5A);
    ASSERT_EQ(tc_getent(buffer, "xterm"), 1);  // the reader is in step after it
    std::string entry = "huge|xterm|in the variable" + caps + ":";
    test_set_env("TERMCAP", entry.c_str());
    ASSERT_EQ(tc_getent(buffer, "xterm"), 1);
    EXPECT_EQ(strlen(buffer), (size_t)TERMCAP_BUFFER_SIZE - 1);
    EXPECT_EQ(buffer[TERMCAP_BUFFER_SIZE], 0x5A);
    EXPECT_EQ(tc_getent(buffer, "xter"), 0);  // whole names in the variable too
}

TEST_F(TermTest, TcPutsStripsPadding)
{
    static std::string got;
    got.clear();
    tc_puts("20.5*\033[H", 1, [](int c) { got += (char)c; });
    EXPECT_EQ(got, "*\033[H");
}

// ---- Choosing a description ----

TEST_F(TermTest, BuiltinDescriptions)
{
    term_set("builtin_pcansi");
    EXPECT_EQ(str(term_strings[TS_CM]), "\033[%i%d;%dH");
    EXPECT_EQ(str(term_strings[TS_CRI]), "\033[%dC");
    EXPECT_EQ(str(term_strings[TS_KU]), "\xCE" "H");
    EXPECT_EQ(term_strings[TS_CS], nullptr);
    EXPECT_EQ(term_strings[TS_VB], nullptr);
    EXPECT_EQ(scroll_region_ok, 0);
    EXPECT_EQ(is_ntconsole, 0);
    term_set("builtin_ntconsole");
    EXPECT_EQ(is_ntconsole, 1);
    EXPECT_EQ(str(term_strings[TS_DEL]), "\xFDS");
    EXPECT_EQ(str(term_strings[TS_HELP]), "\xFD;");
    EXPECT_EQ(str(term_strings[TS_SO]), "\033|121m");
}

TEST_F(TermTest, UnknownNameFallsBackToNtconsole)
{
    test_set_env("TERMCAP", "/nonexistent/termcap");
    testing::internal::CaptureStderr();
    opt_term = (char *)"foo";
    term_set(opt_term);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot open termcap file"), std::string::npos) << err;
    EXPECT_STREQ(opt_term, "ntconsole");
    EXPECT_EQ(is_ntconsole, 1);
    // A typed builtin name is looked up in termcap first, then loaded.
    testing::internal::CaptureStderr();
    opt_term = (char *)"pcansi";
    term_set(opt_term);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot open termcap file"), std::string::npos);
    EXPECT_STREQ(opt_term, "pcansi");
    EXPECT_EQ(str(term_strings[TS_TI]), "\033[7m");
    // The name given at start-up is a copy, freed when it falls back (the
    // leak checker of the debug build reports it otherwise).
    testing::internal::CaptureStderr();
    term_init("nosuchterm");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot open termcap file"), std::string::npos);
    EXPECT_STREQ(opt_term, "ntconsole");
}

TEST_F(TermTest, TermcapDescriptionLoads)
{
    write_termcap("tc_load",
                  "kbs|kl is backspace:cl=\\E[2J:cm=\\E[%i%d;%dH:kl=^H:kr=\\E[C:ms:"
                  "cs=\\E[%i%d;%dr:so=\\E[7m:se=\\E[27m:\n" + std::string(fixture));
    testing::internal::CaptureStderr();
    term_set("kbs");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(term_strings[TS_KL], nullptr);  // backspace keeps its meaning
    EXPECT_EQ(str(term_strings[TS_KR]), "\033[C");
    EXPECT_EQ(str(term_strings[TS_MS]), "yes");
    EXPECT_EQ(scroll_region_ok, 1);
    // Only standout: it serves as reverse and bold.
    EXPECT_EQ(str(term_strings[TS_TP]), "\033[27m");
    EXPECT_EQ(str(term_strings[TS_TI]), "\033[7m");
    EXPECT_EQ(str(term_strings[TS_TB]), "\033[7m");
    testing::internal::CaptureStderr();
    term_set("xterm-mono");  // no t_ci without t_cv; no t_ed
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(term_strings[TS_EL], nullptr);
}

TEST_F(TermTest, MissingCapabilitiesAreReported)
{
    write_termcap("tc_missing", "bare|no motion:ce=X:\n");
    testing::internal::CaptureStderr();
    term_set("bare");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("terminal capability cm required."), std::string::npos) << err;
}

TEST_F(TermTest, ScrollRegionAfterCapabilityRecheck)
{
    // The Windows console cannot set a scroll region; setting a t_ option
    // re-checks the capabilities and must not turn it back on there.
    term_set("builtin_ntconsole");
    static char cs[] = "\033|%d;%dS";
    term_strings[TS_CS] = cs;
    term_check_caps(0);
#if defined(KOB_WINDOWS)
    EXPECT_EQ(scroll_region_ok, 0);
    window_mode = 'w';
    term_check_caps(0);
    EXPECT_EQ(scroll_region_ok, 1);  // the window interprets it
    window_mode = 0;
#else
    EXPECT_EQ(scroll_region_ok, 1);  // the POSIX layer interprets it
#endif
}

TEST_F(TermTest, StartStopAndCursorVisibility)
{
    write_termcap("tc_start", "full|f:cl=C:cm=M:ti=<TI>:te=<TE>:ks=<KS>:ke=<KE>:vi=<VI>:ve=<VE>:\n");
    term_set("full");
    written.clear();
    term_start();
    EXPECT_EQ(written, "<TI><KS>");
    EXPECT_EQ(terminal_started, 1);
    written.clear();
    cursor_hidden = 0;
    cursor_hide();
    cursor_hide();  // only once
    out_flush_buffer();
    EXPECT_EQ(written, "<VI>");
    written.clear();
    term_stop();
    out_flush_buffer();
    EXPECT_EQ(written, "<KE><VE><TE>");
    EXPECT_EQ(terminal_started, 0);
    EXPECT_EQ(cursor_hidden, 0);
    // Without t_ve the cursor is never hidden.
    write_termcap("tc_start2", "novis|n:cl=C:cm=M:vi=<VI>:\n");
    term_set("novis");
    EXPECT_EQ(term_strings[TS_CI], nullptr);
}

// ---- Key matching ----

TEST_F(TermTest, MatchKey)
{
    struct Case {
        std::string in;
        int result;
        std::string out;
    } cases[] = {
        {"\xFDHx", 3, "\xFF" "Ax"},        // up, the rest kept
        {"\xFD;", 2, "\xFF" "I"},          // F1 found before help
        {"\xFDS", 1, "\x7F"},              // delete key becomes DEL
        {"\xFDt", 2, "\xFF" "H"},          // shift-right
        {"\xFD", -1, "\xFD"},              // only begun: wait
        {"ab", 0, "ab"},
        {"\xFDz", 0, "\xFDz"},             // unknown code
    };
    for (const Case &c : cases) {
        char buf[16];
        snprintf(buf, sizeof buf, "%s", c.in.c_str());
        EXPECT_EQ(term_match_key(buf), c.result);
        EXPECT_EQ(std::string(buf), c.out);
    }
    // Longer sequences of a termcap entry: the surplus is removed.
    write_termcap("tc_keys", "keys|k:cl=C:cm=M:ku=\\EOA:kd=\\EOB:\n");
    term_set("keys");
    char buf[16] = "\033OBzz";
    EXPECT_EQ(term_match_key(buf), 4);
    EXPECT_EQ(std::string(buf), "\xFF" "Bzz");
    char part[16] = "\033O";
    EXPECT_EQ(term_match_key(part), -1);
}

// ---- Output buffer ----

TEST_F(TermTest, OutputFlushesAtSizeAndKeepsCharactersWhole)
{
    // A text whose two-byte character straddles the 2048th byte: the first
    // write must not end on its first byte.
    std::string text = std::string(OUT_BUFFER_SIZE - 1, 'a') + "\x88\x9F" "z";
    out_text(text.c_str());
    ASSERT_EQ(written.size(), (size_t)OUT_BUFFER_SIZE - 1);
    out_flush_buffer();
    EXPECT_EQ(written, text);
    // Byte by byte, and with out_byte2.
    written.clear();
    for (int i = 0; i < OUT_BUFFER_SIZE - 1; i++)
        out_byte('b');
    out_byte(0x82);
    EXPECT_EQ(written.size(), (size_t)OUT_BUFFER_SIZE - 1);
    out_byte(0xA0);
    out_byte2(0x88, 0x9F);
    out_flush_buffer();
    EXPECT_EQ(written.substr(OUT_BUFFER_SIZE - 1), "\x82\xA0\x88\x9F");
}

TEST_F(TermTest, OutputConvertsToDisplayEncoding)
{
    struct Case {
        const char *jmask;
        std::string want;
    } cases[] = {
        {"SSS", "a\x88\x9F"},
        {"SES", "a\xB0\xA1"},          // EUC
        {"STS", "a\xE4\xBA\x9C"},      // UTF-8
        {"SJS", "a\033$B0!\033(B"},    // JIS returns to ASCII at the end
    };
    for (const Case &c : cases) {
        written.clear();
        opt_jmask = (char *)c.jmask;
        out_text("a\x88\x9F");
        out_flush_buffer();
        EXPECT_EQ(written, c.want) << c.jmask;
    }
    // A character cut by the full buffer is converted whole in the next write.
    written.clear();
    opt_jmask = (char *)"STS";
    out_text((std::string(OUT_BUFFER_SIZE - 1, 'c') + "\x88\x9F").c_str());
    out_flush_buffer();
    EXPECT_EQ(written.substr(OUT_BUFFER_SIZE - 1), "\xE4\xBA\x9C");
    opt_jmask = (char *)"SSS";
}

TEST_F(TermTest, CapabilityOutputSkipsPadding)
{
    out_cap("50\033[H");
    out_cap(nullptr);
    cursor_goto(2, 3);
    out_flush_buffer();
    EXPECT_EQ(written, "\033[H\033|3;4H");
}

// ---- Raw input ----

std::vector<std::string> feed;
int feed_keys(char *buffer, int max, int)
{
    if (feed.empty())
        return 0;
    std::string &s = feed.front();
    int n = (int)s.size() < max ? (int)s.size() : max;
    memcpy(buffer, s.data(), (size_t)n);
    s.erase(0, (size_t)n);
    if (s.empty())
        feed.erase(feed.begin());
    return n;
}

std::string read_all(int maxlen = 64)
{
    std::string got;
    char buf[64];
    int n;
    while ((n = term_read_input(buf, maxlen, 0)) > 0)
        got.append(buf, (size_t)n);
    return got;
}

TEST_F(TermTest, InputConversionFromKeyboardEncoding)
{
    term_read_hook = feed_keys;
    opt_timeoutlen = 0;
    struct Case {
        const char *jmask;
        std::vector<std::string> reads;
        std::string want;
    } cases[] = {
        // EUC kanji, NUL after conversion, a key pair whose bytes would be
        // EUC text, all unchanged.
        {"ESS", {std::string("\xB0\xA1" "a\0b\xFD" "H", 7)}, "\x88\x9F" "a\xA0" "b\xFD" "H"},
        // UTF-8 split over two reads: the carry completes it.
        {"TSS", {"x\xE4\xBA", "\x9Cy"}, "x\x88\x9Fy"},
        // A key pair split over two reads.
        {"TSS", {"q\xFD", "Pr"}, "q\xFDPr"},
        // Shift JIS passes unchanged.
        {"SSS", {std::string("\x88\x9F\0", 3)}, "\x88\x9F\xA0"},
    };
    for (const Case &c : cases) {
        opt_jmask = (char *)c.jmask;
        feed = c.reads;
        EXPECT_EQ(read_all(), c.want) << c.jmask;
    }
    // A lone first byte that never gets its second byte comes back as it is.
    opt_jmask = (char *)"TSS";
    feed = {"z\xE4"};
    EXPECT_EQ(read_all(), "z\xE4");
    opt_jmask = (char *)"SSS";
}

TEST_F(TermTest, InputLargerThanCallerBufferIsKept)
{
    // The carried first bytes of a character plus a full read convert to
    // more than the caller asked for: the surplus comes with the next call.
    term_read_hook = feed_keys;
    opt_jmask = (char *)"TSS";
    opt_timeoutlen = 0;
    feed = {"ab\xE4\xBA", "\x9C" "cde"};
    char buf[4];
    std::string got;
    for (int n; (n = term_read_input(buf, 4, 0)) > 0;) {
        EXPECT_LE(n, 4);
        got.append(buf, (size_t)n);
    }
    EXPECT_EQ(got, "ab\x88\x9F" "cde");
    opt_jmask = (char *)"SSS";
}

TEST_F(TermTest, ScriptInputComesFirst)
{
    term_read_hook = feed_keys;
    feed = {"typed"};
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite("s\0t", 1, 3, f);
    rewind(f);
    script_in_file = f;
    EXPECT_EQ(read_all(), std::string("s\xA0t") + "typed");
    EXPECT_EQ(script_in_file, nullptr);  // closed at its end
    EXPECT_EQ(script_stack[0], nullptr);
    // An interrupt closes the script and gives ESC; typed input is dropped.
    f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite("abc", 1, 3, f);
    rewind(f);
    script_in_file = f;
    feed = {"typed"};
    char buf[8];
    ASSERT_EQ(term_read_input(buf, 8, 0), 1);
    EXPECT_EQ(buf[0], 'a');
    interrupted = 1;
    ASSERT_EQ(term_read_input(buf, 8, 0), 1);
    EXPECT_EQ(buf[0], 27);
    EXPECT_EQ(script_in_file, nullptr);
    EXPECT_EQ(term_read_input(buf, 8, 0), 0);  // still interrupted, nothing pending
    interrupted = 0;
    EXPECT_TRUE(feed.empty());
}

} // namespace
