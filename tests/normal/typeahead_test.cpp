// Typeahead queues, mappings, abbreviations, recording and redo, driven in
// process: typed keys come from a scripted reader installed in place of the
// terminal input, queued keys from stuff/ta_insert, and keys are read back
// with ta_get_key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/records.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "normal/typeahead.h"
#include "tests/buffers/edit_fixture.h"

namespace {

// Scripted keyboard: each entry is what one read returns; the wait the
// typeahead asked for is logged.
struct Keyboard {
    std::vector<std::string> reads;
    std::vector<int> waits;
    int starved = 0; // reads that would have waited for ever with nothing queued
};
Keyboard kb;

int scripted_read(char *buf, int maxlen, int wait_ms)
{
    kb.waits.push_back(wait_ms);
    if (kb.reads.empty()) {
        if (wait_ms < 0 && ++kb.starved < 3) {
            buf[0] = 27; // keep a faulty caller from spinning for ever
            return 1;
        }
        return 0;
    }
    std::string s = kb.reads.front();
    kb.reads.erase(kb.reads.begin());
    int n = (int)s.size() < maxlen ? (int)s.size() : maxlen;
    std::memcpy(buf, s.data(), (size_t)n);
    if (n < (int)s.size())
        kb.reads.insert(kb.reads.begin(), s.substr((size_t)n));
    return n;
}

struct TypeaheadTest : edit_fixture::TextFixture {
    void SetUp() override
    {
        TextFixture::SetUp();
        ta_reset_all();
        kb = Keyboard{};
        ta_read_hook = scripted_read;
        for (int i = 0; i < TS_COUNT; i++)
            if (i >= TS_KU && i <= TS_UNDO)
                term_strings[i] = nullptr;
        opt_remap = 1;
        opt_timeout = 1;
        opt_ttimeout = 0;
        opt_timeoutlen = 1000;
        opt_paste = 0;
        opt_esckeys = 1;
        opt_updatecount = 0;
        editor_state = STATE_NORMAL;
    }
    void TearDown() override
    {
        ta_reset_all();
        ta_read_hook = nullptr;
        EXPECT_EQ(kb.starved, 0) << "a key was read with nothing to read";
        TextFixture::TearDown();
    }

    static int define(int kind, const char *arg, int modes)
    {
        std::vector<char> v(arg, arg + std::strlen(arg) + 1);
        return map_define(kind, v.data(), modes);
    }
    // Reads n keys as a string of their low bytes (special keys as "<code>").
    static std::string read_keys(int n)
    {
        std::string out;
        for (int i = 0; i < n; i++) {
            int c = ta_get_key();
            if (c >= 0x100) {
                out += '<';
                out += (char)(c & 0xFF);
                out += '>';
            } else {
                out += (char)c;
            }
        }
        return out;
    }
};

TEST_F(TypeaheadTest, StuffedTextComesFirstAndNestedStuffGoesInFrontOfTheRest)
{
    kb.reads = {"T"};
    stuff_text("ab");
    stuff_number(42);
    EXPECT_FALSE(stuff_is_empty());
    EXPECT_EQ(ta_get_key(), 'a');
    stuff_char('X'); // stuffed while stuffed text runs: read before its rest
    EXPECT_EQ(read_keys(4), "Xb42");
    EXPECT_TRUE(stuff_is_empty());
    EXPECT_EQ(ta_get_key(), 'T');
    EXPECT_TRUE(key_typed);
}

TEST_F(TypeaheadTest, TextBytesFFAndLoneA0AreEscapedOnEveryQueue)
{
    // 0xFF would start a special key and a lone 0xA0 is a typed NUL; the
    // second byte of a double-byte character may be 0xA0 and stays as it is.
    const char text[] = "\xFF" "a\xA0" "\x82\xA0";
    stuff_text(text);
    EXPECT_EQ(ta_get_key(), 0xFF);
    EXPECT_EQ(ta_get_key(), 'a');
    EXPECT_EQ(ta_get_key(), K_TEXT_A0);
    EXPECT_EQ(ta_get_key(), 0x82);
    EXPECT_EQ(ta_get_key(), 0xA0);

    ASSERT_TRUE(ta_insert_text(text, 0));
    EXPECT_EQ(ta_get_key(), 0xFF);
    EXPECT_EQ(ta_get_key(), 'a');
    EXPECT_EQ(ta_get_key(), K_TEXT_A0);
    EXPECT_EQ(read_keys(2), "\x82\xA0");

    // A real special key in queue form still arrives as a special key.
    stuff_char(0x100 | KEY_CODE_UP);
    EXPECT_EQ(ta_get_key(), 0x100 | KEY_CODE_UP);

    redo_clear();
    redo_append_text("\xFF");
    redo_append_char(0xA0); // a NUL key stays a NUL key
    char *r = redo_get_text();
    ASSERT_NE(r, nullptr);
    stuff_keys(r);
    std::free(r);
    EXPECT_EQ(ta_get_key(), 0xFF);
    EXPECT_EQ(ta_get_key(), 0xA0);
}

TEST_F(TypeaheadTest, MappingsRemapUnlessMadeWithNoremap)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "y Z", MAP_NORMAL), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_NOREMAP, "x y", MAP_NORMAL), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_MAP, "w y", MAP_NORMAL), MAP_OK);
    kb.reads = {"x", "w", "y"};
    EXPECT_EQ(read_keys(3), "yZZ");
    // Insert-mode mappings do not apply in the normal state.
    ASSERT_EQ(define(MAP_KIND_MAP, "q Q", MAP_INSERT), MAP_OK);
    kb.reads = {"q"};
    EXPECT_EQ(ta_get_key(), 'q');
}

TEST_F(TypeaheadTest, RecursiveMappingStopsAfterAThousandExpansionsKeepingTypedKeys)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "a b", MAP_NORMAL), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_MAP, "b a", MAP_NORMAL), MAP_OK);
    kb.reads = {"aZ"};
    EXPECT_EQ(ta_get_key(), 'Z');
}

TEST_F(TypeaheadTest, BegunMappingWaitsThenTimesOutToLiteralKeys)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "abc X", MAP_NORMAL), MAP_OK);
    kb.reads = {"a", "b"}; // then nothing within timeoutlen
    EXPECT_EQ(read_keys(2), "ab");
    // The waits after a and after ab used timeoutlen.
    int timed = 0;
    for (int w : kb.waits)
        timed += w == 1000;
    EXPECT_GE(timed, 2);

    // With timeout off the typeahead waits for ever and the mapping completes.
    opt_timeout = 0;
    kb = Keyboard{};
    kb.reads = {"a", "b", "c"};
    EXPECT_EQ(ta_get_key(), 'X');
    for (int w : kb.waits)
        EXPECT_EQ(w, -1);
}

TEST_F(TypeaheadTest, LoneEscInInsertModeLooksAheadThenWaitsForAKeyCode)
{
    static char up_seq[] = "\x1b[A";
    term_strings[TS_KU] = up_seq;
    editor_state = STATE_INSERT;
    opt_showmode = 0;
    // ESC alone: a look-ahead without waiting, then timeoutlen, then ESC.
    kb.reads = {"\x1b"};
    EXPECT_EQ(ta_get_key(), 27);
    ASSERT_GE(kb.waits.size(), 3u);
    EXPECT_EQ(kb.waits[1], 0);
    EXPECT_EQ(kb.waits[2], 1000);
    // The rest of a key code that is already there is found by the look-ahead.
    kb = Keyboard{};
    kb.reads = {"\x1b", "[A"};
    EXPECT_EQ(ta_get_key(), 0x100 | KEY_CODE_UP);
    // With esckeys off ESC is never the start of a key code in insert mode.
    opt_esckeys = 0;
    kb = Keyboard{};
    kb.reads = {"\x1b[A"};
    EXPECT_EQ(read_keys(3), "\x1b[A");
}

TEST_F(TypeaheadTest, PeekDoesNotConsumeAndSeesNothingInABegunMapping)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "ab X", MAP_NORMAL), MAP_OK);
    kb.reads = {"a"};
    EXPECT_EQ(ta_peek_key(), 0);
    kb.reads = {"b"};
    EXPECT_EQ(ta_get_key(), 'X');
    stuff_text("q");
    EXPECT_EQ(ta_peek_key(), 'q');
    EXPECT_EQ(ta_get_key(), 'q');
}

TEST_F(TypeaheadTest, DefinitionRules)
{
    struct Case {
        int kind;
        const char *arg;
        int modes;
        int result;
    } cases[] = {
        {MAP_KIND_MAP, "ab X", MAP_NORMAL, MAP_OK},
        {MAP_KIND_MAP, "abc Y", MAP_NORMAL, MAP_AMBIGUOUS},      // prefix of another
        {MAP_KIND_MAP, "ab Z", MAP_NORMAL, MAP_OK},              // same keys: redefined
        {MAP_KIND_UNMAP, "zz", MAP_NORMAL, MAP_NOT_FOUND},
        {MAP_KIND_UNMAP, "", MAP_NORMAL, MAP_INVALID},
        {MAP_KIND_MAP, "ab X", MAP_ABBREVIATION | MAP_INSERT, MAP_OK},
        {MAP_KIND_MAP, "abc Y", MAP_ABBREVIATION | MAP_INSERT, MAP_OK}, // abbreviations may overlap
        {MAP_KIND_MAP, "ab\x01 X", MAP_ABBREVIATION | MAP_INSERT, MAP_INVALID}, // last byte no keyword byte
        {MAP_KIND_MAP, "\x01" "ab X", MAP_ABBREVIATION | MAP_INSERT, MAP_INVALID}, // mixed classes
    };
    for (const Case &c : cases)
        EXPECT_EQ(define(c.kind, c.arg, c.modes), c.result) << c.arg;

    std::string long_keys(51, 'k');
    EXPECT_EQ(define(MAP_KIND_MAP, (long_keys + " x").c_str(), MAP_NORMAL), MAP_INVALID);
    long_keys.pop_back();
    EXPECT_EQ(define(MAP_KIND_MAP, (long_keys + " x").c_str(), MAP_NORMAL), MAP_OK);

    kb.reads = {"ab"};
    EXPECT_EQ(ta_get_key(), 'Z');
}

TEST_F(TypeaheadTest, FunctionKeysAndSpecialKeysInRightSides)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "#1 one", MAP_NORMAL), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_MAP, "#0 \x16" "Fn" "A", MAP_NORMAL), MAP_OK); // F10 -> up key
    stuff_text(""); // nothing
    kb.reads = {std::string("\xFF") + (char)KEY_CODE_F1};
    EXPECT_EQ(read_keys(3), "one");
    kb.reads = {std::string("\xFF") + (char)(KEY_CODE_F1 + 9)};
    EXPECT_EQ(ta_get_key(), 0x100 | KEY_CODE_UP);
}

TEST_F(TypeaheadTest, UnmapForOneModeKeepsTheOthers)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "xx X", MAP_INSERT | MAP_CMDLINE), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_UNMAP, "xx", MAP_INSERT), MAP_OK);
    ASSERT_NE(map_list, nullptr);
    EXPECT_EQ(map_list->modes, MAP_CMDLINE);
    editor_state = STATE_INSERT;
    kb.reads = {"xx"};
    EXPECT_EQ(read_keys(2), "xx");
    editor_state = STATE_CMDLINE;
    kb.reads = {"xx"};
    EXPECT_EQ(ta_get_key(), 'X');
    // Unmap also finds an entry by its right side.
    ASSERT_EQ(define(MAP_KIND_UNMAP, "X", MAP_CMDLINE), MAP_OK);
    EXPECT_EQ(map_list, nullptr);
}

TEST_F(TypeaheadTest, PasteSwitchesOffInsertMappings)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "q Q", MAP_INSERT), MAP_OK);
    editor_state = STATE_INSERT;
    opt_paste = 1;
    kb.reads = {"q"};
    EXPECT_EQ(ta_get_key(), 'q');
    opt_paste = 0;
    kb.reads = {"q"};
    EXPECT_EQ(ta_get_key(), 'Q');
}

TEST_F(TypeaheadTest, AbbreviationExpandsOnceAndRespectsTheInsertStart)
{
    editor_state = STATE_INSERT;
    ASSERT_EQ(define(MAP_KIND_MAP, "teh the", MAP_ABBREVIATION | MAP_INSERT), MAP_OK);
    EXPECT_FALSE(no_abbreviations);
    const char *line = "see teh";
    EXPECT_FALSE(abbr_check(' ', line, 7, 5)); // the word would start before min_col
    EXPECT_FALSE(abbr_check(' ', line, 6, 0)); // "te" is no abbreviation
    ASSERT_TRUE(abbr_check(' ', line, 7, 0));
    // Three backspaces, the right side, then the typed space.
    EXPECT_EQ(read_keys(7), "\b\b\bthe ");
    // While the expansion is being read no abbreviation is looked for.
    ASSERT_TRUE(abbr_check(' ', line, 7, 0));
    EXPECT_FALSE(abbr_check(' ', line, 7, 0));
    EXPECT_EQ(read_keys(7), "\b\b\bthe ");
    // A control key is quoted with CTRL-V; 256 + key is inserted plain.
    ASSERT_TRUE(abbr_check(256 + 27, line, 7, 0));
    EXPECT_EQ(read_keys(7), "\b\b\bthe\x1b");
}

TEST_F(TypeaheadTest, DoubleByteAbbreviationCountsCharactersForBackspaces)
{
    editor_state = STATE_INSERT;
    ASSERT_EQ(define(MAP_KIND_MAP, "\x82\xA0\x82\xA2 ai", MAP_ABBREVIATION | MAP_INSERT), MAP_OK);
    const char *line = "x \x82\xA0\x82\xA2";
    ASSERT_TRUE(abbr_check(' ', line, 6, 0));
    EXPECT_EQ(read_keys(5), "\b\bai ");
}

TEST_F(TypeaheadTest, RecordingKeepsTheStoppingQAndSpecialKeysAsTerminalSequences)
{
    static char up_seq[] = "\x1b[A";
    term_strings[TS_KU] = up_seq;
    ASSERT_TRUE(rec_toggle('a'));
    kb.reads = {"dw", "\x1b[A", "q"};
    EXPECT_EQ(read_keys(2), "dw");
    EXPECT_EQ(ta_get_key(), 0x100 | KEY_CODE_UP);
    EXPECT_EQ(ta_get_key(), 'q');
    rec_active = 0; // stop without storing (registers are not part of this test)
    char *rec = rec_take();
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec, "dw\x1b[Aq");
    // Executing the recording yields the same keys again.
    ASSERT_TRUE(ta_insert_text(rec, 0));
    std::free(rec);
    EXPECT_EQ(read_keys(2), "dw");
    EXPECT_EQ(ta_get_key(), 0x100 | KEY_CODE_UP);
    EXPECT_EQ(ta_get_key(), 'q');
    EXPECT_FALSE(rec_toggle('!'));
}

TEST_F(TypeaheadTest, RedoStartReplacesTheCountAndStepsNumberedRegisters)
{
    redo_clear();
    redo_append_char('"');
    redo_append_char('1');
    redo_append_number(3);
    redo_append_text("p");
    ASSERT_TRUE(redo_start(0));
    EXPECT_EQ(read_keys(4), "\"23p");
    ASSERT_TRUE(redo_start(7));
    EXPECT_EQ(read_keys(4), "\"27p");

    redo_clear();
    redo_append_number(2);
    redo_append_text("ihello\x1b");
    ASSERT_TRUE(redo_start_insert());
    EXPECT_EQ(read_keys(6), "hello\x1b");
    EXPECT_TRUE(redo_blocked);
    redo_append_text("ignored");
    redo_unblock();
    char *r = redo_get_text();
    EXPECT_STREQ(r, "2ihello\x1b");
    std::free(r);

    redo_clear();
    EXPECT_FALSE(redo_start(0));
    EXPECT_EQ(redo_get_text(), nullptr);
}

TEST_F(TypeaheadTest, FlushKeepsTypedKeysUnlessAll)
{
    kb.reads = {"T"};
    ASSERT_EQ(define(MAP_KIND_MAP, "zz Q", MAP_NORMAL), MAP_OK);
    EXPECT_EQ(ta_peek_key(), 'T');
    ASSERT_TRUE(ta_insert("inserted", 0));
    stuff_text("stuffed");
    ta_flush(0);
    EXPECT_TRUE(stuff_is_empty());
    EXPECT_EQ(ta_inserted_length(), 0);
    EXPECT_EQ(ta_get_key(), 'T');
    ASSERT_TRUE(ta_insert("more", 0));
    ta_flush(1);
    EXPECT_EQ(ta_length(), 0);
}

TEST_F(TypeaheadTest, MakemapWritesEveryKindAndEscapes)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "x a|b", MAP_NORMAL), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_NOREMAP, "y \x16\x01", MAP_INSERT | MAP_CMDLINE), MAP_OK);
    ASSERT_EQ(define(MAP_KIND_NOREMAP, "ab cd", MAP_ABBREVIATION | MAP_INSERT), MAP_OK);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(makemap(f));
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;)
        out += (char)c;
    std::fclose(f);
    EXPECT_EQ(out,
              "inoreabbr ab cd\r\n"
              "noremap! y \x16\x01\r\n"
              "map x a\\|b\r\n");
}

TEST_F(TypeaheadTest, ScriptFilesNestAndFailCleanly)
{
    int saved_index = script_index;
    FILE *saved[SCRIPT_STACK_SIZE];
    for (int i = 0; i < SCRIPT_STACK_SIZE; i++)
        saved[i] = script_stack[i], script_stack[i] = nullptr;
    script_index = 0;
    EXPECT_FALSE(script_open("/nonexistent-dir/keys"));
    EXPECT_EQ(script_index, 0);
    EXPECT_EQ(script_stack[0], nullptr);
    // Open one file per slot until the stack is full.
    const char *dir = std::getenv("KOB_TEST_TMP");
    std::filesystem::path base = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string path = (base / "normal-script-keys").string();
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    int opened = 0;
    while (script_open(path.c_str()))
        opened++;
    EXPECT_EQ(opened, SCRIPT_STACK_SIZE);
    EXPECT_EQ(script_index, SCRIPT_STACK_SIZE - 1);
    for (int i = 0; i < SCRIPT_STACK_SIZE; i++) {
        if (script_stack[i])
            std::fclose(script_stack[i]);
        script_stack[i] = saved[i];
    }
    script_index = saved_index;
    std::remove(path.c_str());
}

TEST_F(TypeaheadTest, EscapingForCommandFilesAndOptionValues)
{
    struct Case {
        const char *text;
        int for_option;
        const char *written;
    } cases[] = {
        {"a b|c", 0, "a\x16 b\\|c"},
        {"a b|c", 1, "a\\ b\\|c"},
        {"\x01~\x7f", 0, "\x16\x01~\x16\x7f"},
        {"\x82\xa0", 1, "\x16\x82\x16\xa0"},
    };
    for (const Case &c : cases) {
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(map_write_escaped(f, c.text, c.for_option));
        std::rewind(f);
        std::string out;
        for (int ch; (ch = std::fgetc(f)) != EOF;)
            out += (char)ch;
        std::fclose(f);
        EXPECT_EQ(out, c.written) << c.text;
    }
}

TEST_F(TypeaheadTest, LongRegisterIsReadInOrderWithoutLoss)
{
    ASSERT_EQ(define(MAP_KIND_MAP, "zq Q", MAP_NORMAL), MAP_OK);
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += (char)('a' + i % 26);
    ASSERT_TRUE(ta_insert_text(text.c_str(), 0));
    std::string got;
    for (size_t i = 0; i < text.size(); i++)
        got += (char)ta_get_key();
    EXPECT_EQ(got, text);
    EXPECT_EQ(ta_length(), 0);
}

} // namespace
