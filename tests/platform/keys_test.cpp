// Key input decoding: terminal sequences into 0xFD pairs, and console key
// events into bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/conkeys.h"
#include "platform/ttykeys.h"

static std::string decode(const std::string &in, TtyKeys *k = nullptr)
{
    TtyKeys local{};
    if (!k)
        k = &local;
    uint8_t out[256];
    int n = tty_keys_feed(k, (const uint8_t *)in.data(), (int)in.size(), out);
    return std::string((char *)out, n);
}

static std::string fd(char code) { return std::string("\xfd") + code; }

TEST(TtyKeys, EveryKeyOfTheTable)
{
    struct { const char *in; std::string want; } cases[] = {
        {"\x1b[A", fd('H')}, {"\x1bOA", fd('H')}, {"\x1b[B", fd('P')}, {"\x1bOB", fd('P')},
        {"\x1b[D", fd('K')}, {"\x1bOD", fd('K')}, {"\x1b[C", fd('M')}, {"\x1bOC", fd('M')},
        {"\x1b[5~", fd('I')}, {"\x1b[1;2A", fd('I')}, {"\x1b[6~", fd('Q')}, {"\x1b[1;2B", fd('Q')},
        {"\x1b[1;2D", fd('s')}, {"\x1b[1;5D", fd('s')}, {"\x1b[1;2C", fd('t')}, {"\x1b[1;5C", fd('t')},
        {"\x1bOP", fd(';')}, {"\x1bOQ", fd('<')}, {"\x1bOR", fd('=')}, {"\x1bOS", fd('>')},
        {"\x1b[11~", fd(';')}, {"\x1b[[A", fd(';')}, {"\x1b[[E", fd('?')},
        {"\x1b[15~", fd('?')}, {"\x1b[17~", fd('@')}, {"\x1b[18~", fd('A')},
        {"\x1b[19~", fd('B')}, {"\x1b[20~", fd('C')}, {"\x1b[21~", fd('D')},
        {"\x1b[1;2P", fd('T')}, {"\x1b[1;2S", fd('W')}, {"\x1b[15;2~", fd('X')},
        {"\x1b[21;2~", fd(']')},
        {"\x1b[3~", "\x7f"},
    };
    for (auto &c : cases)
        EXPECT_EQ(decode(c.in), c.want) << c.in + 1;
}

TEST(TtyKeys, KeysWithoutSlotAndReportsGiveNothing)
{
    const char *dropped[] = {
        "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[2~",
        "\x1b[23~", "\x1b[24~", "\x1b[1;3A", "\x1b[99;99;99Z",
        "\x1b[<0;12;5M", "\x1b[<0;12;5m",          // SGR mouse
        "\x1b[M !!",                               // old-style mouse report
        "\x1b[I", "\x1b[O",                        // focus in / out
        "\x1b[200~", "\x1b[201~",                  // paste markers
    };
    for (const char *s : dropped)
        EXPECT_EQ(decode(s), "") << s + 1;
    // Text around them survives.
    EXPECT_EQ(decode("a\x1b[Hb\x1b[M\x20\x21\x22" "c"), "abc");
}

TEST(TtyKeys, EscapeHandling)
{
    TtyKeys k{};
    uint8_t out[8];
    // A lone ESC is held until the time-out, then delivered.
    EXPECT_EQ(decode("\x1b", &k), "");
    EXPECT_TRUE(tty_keys_pending(&k));
    EXPECT_EQ(tty_keys_flush(&k, out), 1);
    EXPECT_EQ(out[0], 0x1b);
    EXPECT_FALSE(tty_keys_pending(&k));
    // ESC followed by an ordinary key gives both.
    EXPECT_EQ(decode("\x1bx"), "\x1bx");
    EXPECT_EQ(decode("\x1b\x1b[A"), std::string("\x1b\xfdH"));
    // ESC 'O' typed by hand (open a line above) survives the time-out.
    EXPECT_EQ(decode("\x1bO", &k), "");
    EXPECT_EQ(tty_keys_flush(&k, out), 2);
    EXPECT_EQ(std::string((char *)out, 2), "\x1bO");
    // A longer partial sequence is dropped at the time-out.
    decode("\x1b[1;", &k);
    EXPECT_EQ(tty_keys_flush(&k, out), 0);
    // A control byte ends a sequence and is itself a key (CTRL-C stays visible).
    EXPECT_EQ(decode("\x1b[1\x03x"), "\x03x");
    // A sequence split over two reads.
    decode("\x1b[1;", &k);
    EXPECT_EQ(decode("2A", &k), fd('I'));
    // An overlong sequence is consumed whole and dropped.
    EXPECT_EQ(decode("\x1b[" + std::string(60, '1') + "~z"), "z");
}

TEST(TtyKeys, RawFdBytesNeverForgeKeys)
{
    EXPECT_EQ(decode("\xfdH"), "H");          // would be Up otherwise
    EXPECT_EQ(decode("\xfd\xa1"), "\xfd\xa1"); // a two-byte EUC character
    EXPECT_EQ(decode("\xe3\x81\x82"), "\xe3\x81\x82");
}

TEST(KeyPairFilter, UnknownPairsFromPipesAreDropped)
{
    struct { std::string in, want; } cases[] = {
        {"a\xfdHb", "a\xfdHb"},                 // Up
        {"\xfd;\xfd]\xfdS", "\xfd;\xfd]\xfdS"},   // F1, Shift-F10, Delete slot
        {"\xfdGx\xfdO\xfdR", "x"},             // Home, End, Insert: no slot
        {"\xfd\xa1", "\xfd\xa1"},               // an EUC character
    };
    for (auto &c : cases) {
        KeyPairFilter f{};
        uint8_t out[64];
        int n = key_pair_filter(&f, (const uint8_t *)c.in.data(), (int)c.in.size(), out);
        EXPECT_EQ(std::string((char *)out, n), c.want);
    }
    // A pair split between two reads.
    KeyPairFilter f{};
    uint8_t out[8];
    EXPECT_EQ(key_pair_filter(&f, (const uint8_t *)"\xfd", 1, out), 0);
    EXPECT_EQ(key_pair_filter(&f, (const uint8_t *)"G", 1, out), 0);
    EXPECT_EQ(key_pair_filter(&f, (const uint8_t *)"\xfd", 1, out), 0);
    ASSERT_EQ(key_pair_filter(&f, (const uint8_t *)"P", 1, out), 2);
    EXPECT_EQ(out[1], 'P');
}

TEST(ConKeys, Translation)
{
    struct { ConKeyEvent e; int nt, yen; std::string want; } cases[] = {
        {{1, 0x41, 30, 'a', 0}, 1, 0, "a"},
        {{0, 0x41, 30, 'a', 0}, 1, 0, ""},                 // release
        {{1, 0x2E, 83, 0, 0}, 1, 0, "\x7f"},               // Delete
        {{1, 0x1B, 1, 0, 0}, 1, 0, "\x1b"},                // Escape without its character
        {{1, 0x1B, 1, 27, 0}, 1, 0, "\x1b"},
        {{1, '6', 7, 0, CON_CTRL_LEFT}, 1, 0, "\x1e"},
        {{1, 0xDE, 40, 0, CON_CTRL_RIGHT}, 1, 0, "\x1e"},
        {{1, 0xC0, 26, 0, CON_CTRL_LEFT}, 1, 0, "\xa0"},
        {{1, 243, 41, 0, 0}, 1, 0, "\x1b"},
        {{1, 243, 41, 0, 0}, 0, 0, ""},                    // not NT
        {{1, 0x26, 72, 0, 0}, 1, 0, fd('H')},              // Up
        {{1, 0x28, 80, 0, 0}, 1, 0, fd('P')},
        {{1, 0x25, 75, 0, 0}, 1, 0, fd('K')},
        {{1, 0x27, 77, 0, 0}, 1, 0, fd('M')},
        {{1, 0x21, 73, 0, 0}, 1, 0, fd('I')},
        {{1, 0x22, 81, 0, 0}, 1, 0, fd('Q')},
        // No slot: Home 'G', End 'O', Insert 'R', keypad 5 'L' give nothing.
        {{1, 0x24, 71, 0, 0}, 1, 0, ""},
        {{1, 0x23, 79, 0, 0}, 1, 0, ""},
        {{1, 0x2D, 82, 0, 0}, 1, 0, ""},
        {{1, 0x0C, 76, 0, 0}, 1, 0, ""},
        {{1, 0x70, 59, 0, 0}, 1, 0, ""},                   // F1
        {{1, 0xDC, 125, 0, CON_CTRL_LEFT}, 0, 1, "\x1c"},  // yen key
        {{1, 0x43, 46, 3, CON_CTRL_LEFT}, 1, 0, "\x03"},
    };
    for (auto &c : cases) {
        uint8_t out[2];
        int n = con_key_bytes(&c.e, c.nt, c.yen, out);
        EXPECT_EQ(std::string((char *)out, n), c.want) << "scan " << c.e.scan_code;
    }
}
