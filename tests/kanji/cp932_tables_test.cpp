// The code-page-932 tables are built in; they must be the system's
// conversion under the round-trip rule on each target (iconv natively,
// the Windows conversion functions under Wine), the same on both (a digest
// compared with one stored value), and kanji/cp932_rows.inc must be exactly
// what the generator below writes from the system's tables. With
// KOB_CP932_WRITE set to a path, RowsFileIsTheSystemsConversion writes the
// rows file there instead of comparing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kanji/cp932_int.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"

enum { NONE = 0xFFFF };

static uint64_t fnv(uint64_t h, int v)
{
    for (int k = 0; k < 4; k++) {
        h ^= (uint8_t)(v >> (8 * k));
        h *= 1099511628211ull;
    }
    return h;
}

static std::string table_digest()
{
    uint64_t h = 14695981039346656037ull;
    for (int c = 0; c < 0x10000; c++) h = fnv(h, kanji_char_to_ucs(c));
    for (int u = 0; u < 0x10000; u++) h = fnv(h, kanji_ucs_to_char(u));
    char text[32];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

static std::string read_file(const char *name)
{
    std::string s;
    FILE *f = fopen(name, "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

static std::string golden_digest()
{
    std::string s = read_file(KOB_TEST_DATA "/cp932_digest.txt");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The system's tables of code page 932 under the round-trip rule.
struct SystemTables {
    std::vector<uint16_t> to, from;
    int ok;
    SystemTables() : to(0x10000), from(0x10000) { ok = kanji_system_tables(932, to.data(), from.data()); }
};

static const SystemTables &system_tables()
{
    static SystemTables t;
    return t;
}

// ---- The generator of kanji/cp932_rows.inc ----

static int row_trail(int i) { return 0x40 + i + (i >= 0x3F); } // the i-th second byte

static void put_unit(std::string *s, int u)
{
    char esc[16];
    if (u == 0) {
        *s += "\\0";
    } else if (u >= 0xE000 && u <= 0xF8FF) { // private use: invisible in an editor
        snprintf(esc, sizeof esc, "\\u%04X", u);
        *s += esc;
    } else if (u < 0x800) {
        *s += (char)(0xC0 | (u >> 6));
        *s += (char)(0x80 | (u & 0x3F));
    } else {
        *s += (char)(0xE0 | (u >> 12));
        *s += (char)(0x80 | ((u >> 6) & 0x3F));
        *s += (char)(0x80 | (u & 0x3F));
    }
}

// The form kanji/cp932_table.cpp expands: "" when the tables have it, else why not.
static std::string check_form(const uint16_t *to, const uint16_t *from)
{
    char why[96];
    for (int b = 0; b < 256; b++) {
        int want = b < 0x80 ? b : b >= 0xA1 && b <= 0xDF ? 0xFF61 + b - 0xA1 : NONE;
        if (to[b] != want) return snprintf(why, sizeof why, "single byte %02X is not ASCII or katakana", b), why;
    }
    for (int c = 0x100; c < 0x10000; c++) {
        if (to[c] == NONE) continue;
        if (!mb_is_lead(c >> 8) || !mb_is_trail(c & 0xFF)) return snprintf(why, sizeof why, "pair %04X is outside the repertoire", c), why;
        if (to[c] < 0xA0 || (to[c] >= 0xD800 && to[c] <= 0xDFFF))
            return snprintf(why, sizeof why, "pair %04X has the unit %04X", c, to[c]), why;
    }
    for (int u = 0; u < 0x10000; u++)
        if (from[u] != NONE && to[from[u]] != u) return snprintf(why, sizeof why, "unit %04X does not come back", u), why;
    return "";
}

// Ranges of codes whose unit converts back to another code.
static std::vector<std::pair<int, int>> secondary_ranges(const uint16_t *to, const uint16_t *from)
{
    std::vector<std::pair<int, int>> ranges;
    int last_mapped = -1;
    for (int c = 0; c < 0x10000; c++) {
        if (to[c] == NONE) continue;
        if (from[to[c]] != c) {
            if (!ranges.empty() && ranges.back().second == last_mapped) ranges.back().second = c;
            else ranges.push_back({c, c});
        }
        last_mapped = c;
    }
    return ranges;
}

static void put_row(std::string *out, int lead, const uint16_t *to)
{
    int unit[188], last = -1;
    for (int i = 0; i < 188; i++) {
        int u = to[(lead << 8) | row_trail(i)];
        unit[i] = u == NONE ? 0 : u;
        if (unit[i]) last = i;
    }
    if (last < 0) return;
    int linear = 1;
    for (int i = 0; i < 188; i++) linear &= unit[i] == unit[0] + i;
    char line[64];
    if (linear) {
        snprintf(line, sizeof line, "    {0x%02X, 0x%04X, {}},\n", lead, unit[0]);
        *out += line;
        return;
    }
    snprintf(line, sizeof line, "    {0x%02X, 0,\n", lead);
    *out += line;
    for (int i = 0; i <= last;) { // a line per sixteen second-byte values
        int end_trail = (row_trail(i) & 0xF0) + 0x10;
        *out += "        u\"";
        for (; i <= last && row_trail(i) < end_trail; i++) put_unit(out, unit[i]);
        *out += i > last ? "\"},\n" : "\"\n";
    }
}

// The text of kanji/cp932_rows.inc for the tables (kanji_system_tables of
// code page 932); "" with *why when they do not have the expanded form.
static std::string rows_source(const uint16_t *to, const uint16_t *from, std::string *why)
{
    *why = check_form(to, from);
    if (!why->empty()) return "";
    std::string out =
        "// Code page 932 as the system converts it under the round-trip rule, for\n"
        "// kanji/cp932_table.cpp. Written by the test RowsFileIsTheSystemsConversion\n"
        "// in tests/kanji/cp932_tables_test.cpp (KOB_CP932_WRITE=<this file> writes\n"
        "// it again); not edited by hand.\n"
        "//\n"
        "// cp932_rows: one row per lead byte that has pairs: the unit of each second\n"
        "// byte 0x40-0x7E, 0x80-0xFC in turn (\"\\0\" where the pair has none), a line\n"
        "// for each sixteen values (0x40-0x4F, ... 0x70-0x7E, 0x80-0x8F, ...); or the\n"
        "// first unit of a row of consecutive units.\n"
        "// cp932_secondary: codes that share their unit with another code, which is\n"
        "// the one the unit converts back to.\n"
        "\n"
        "constexpr Cp932Row cp932_rows[] = {\n";
    for (int lead = 0x81; lead <= 0xFC; lead++)
        if (mb_is_lead(lead)) put_row(&out, lead, to);
    out += "};\n\nconstexpr Cp932Range cp932_secondary[] = {\n";
    char line[64];
    for (auto &r : secondary_ranges(to, from)) {
        snprintf(line, sizeof line, "    {0x%04X, 0x%04X},\n", r.first, r.second);
        out += line;
    }
    out += "};\n";
    return out;
}

TEST(Cp932Tables, BuiltInIsTheSystemsConversion)
{
    ASSERT_EQ(kanji_set_codepage(932), 1);
    const SystemTables &sys = system_tables();
    ASSERT_TRUE(sys.ok) << "the system has no code page 932";
    int bad = 0;
    for (int c = 0; c < 0x10000; c++) {
        int want = sys.to[c] == NONE ? -1 : sys.to[c];
        if (kanji_char_to_ucs(c) != want && ++bad <= 10)
            ADD_FAILURE() << std::hex << "code " << c << ": built in " << kanji_char_to_ucs(c) << ", system " << want;
    }
    for (int u = 0; u < 0x10000; u++) {
        int want = sys.from[u] == NONE ? -1 : sys.from[u];
        if (kanji_ucs_to_char(u) != want && ++bad <= 20)
            ADD_FAILURE() << std::hex << "unit " << u << ": built in " << kanji_ucs_to_char(u) << ", system " << want;
    }
    EXPECT_EQ(bad, 0) << "entries differ; write kanji/cp932_rows.inc again (see the top of this file)";
    EXPECT_EQ(cp932_builtin.codepage, 932);
    for (int b = 0; b < 256; b++) EXPECT_EQ(cp932_builtin.lead[b] != 0, mb_is_lead(b) != 0) << b;
}

TEST(Cp932Tables, RowsFileIsTheSystemsConversion)
{
    const SystemTables &sys = system_tables();
    ASSERT_TRUE(sys.ok) << "the system has no code page 932";
    std::string why, text = rows_source(sys.to.data(), sys.from.data(), &why);
    ASSERT_EQ(why, "") << "the built-in tables cannot hold this code page";
    if (const char *path = getenv("KOB_CP932_WRITE")) {
        FILE *f = fopen(path, "wb");
        ASSERT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0) << path;
        return;
    }
    std::string file = read_file(KOB_SOURCE_DIR "/kanji/cp932_rows.inc");
    ASSERT_FALSE(file.empty()) << "missing " KOB_SOURCE_DIR "/kanji/cp932_rows.inc";
    size_t at = 0; // the first line that differs
    while (at < text.size() && at < file.size() && text[at] == file[at]) at++;
    if (at < text.size() || at < file.size()) {
        size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        ADD_FAILURE() << "kanji/cp932_rows.inc differs from the system's tables at offset " << at << ":\n  file:   "
                      << file.substr(start, file.find('\n', start) - start) << "\n  system: "
                      << text.substr(start, text.find('\n', start) - start);
    }
}

TEST(Cp932Tables, DigestMatchesOnEveryTarget)
{
    std::string golden = golden_digest();
    ASSERT_FALSE(golden.empty()) << "missing " KOB_TEST_DATA "/cp932_digest.txt";
    EXPECT_EQ(table_digest(), golden);
}

TEST(Cp932Tables, EveryMappingRoundTrips)
{
    int pairs = 0, units = 0;
    for (int c = 0; c < 0x10000; c++) {
        int u = kanji_char_to_ucs(c);
        if (u < 0) continue;
        pairs++;
        int back = kanji_ucs_to_char(u);
        ASSERT_GE(back, 0) << std::hex << c;
        EXPECT_EQ(kanji_char_to_ucs(back), u) << std::hex << c;
    }
    for (int u = 0; u < 0x10000; u++) {
        int c = kanji_ucs_to_char(u);
        if (c < 0) continue;
        units++;
        EXPECT_EQ(kanji_char_to_ucs(c), u) << std::hex << u;
    }
    // The repertoire of the code page: JIS X 0208, NEC and IBM extensions, user area.
    EXPECT_GT(pairs, 9000);
    EXPECT_GT(units, 9000);
    // No best fit: the yen sign, the overline and the wave dash have no form.
    EXPECT_EQ(kanji_ucs_to_char(0x00A5), -1);
    EXPECT_EQ(kanji_ucs_to_char(0x203E), -1);
    EXPECT_EQ(kanji_ucs_to_char(0x301C), -1);
    EXPECT_EQ(kanji_ucs_to_char(0xFF5E), 0x8160);
    // Bytes outside the repertoire have no unit on either target.
    for (int b : {0x80, 0xA0, 0xFD, 0xFE, 0xFF}) EXPECT_EQ(kanji_char_to_ucs(b), -1) << b;
    EXPECT_EQ(kanji_char_to_ucs(0x889F), 0x4E9C);
    EXPECT_EQ(kanji_char_to_ucs(0xB1), 0xFF71);
}

// Several codes with one unit: each converts to it, and the unit comes back
// as one chosen code (JIS X 0208 before NEC row 13, NEC row 13 before IBM,
// IBM before the NEC-selected IBM extensions); the user area runs on.
TEST(Cp932Tables, DuplicatesAndUserArea)
{
    struct Case {
        int unit, back;
        std::vector<int> codes;
    } cases[] = {
        {0x2252, 0x81E0, {0x81E0, 0x8790}},         // approximately equal
        {0x2235, 0x81E6, {0x81E6, 0x879A, 0xFA5B}}, // because
        {0xFFE2, 0x81CA, {0x81CA, 0xEEF9, 0xFA54}}, // not sign
        {0x2160, 0x8754, {0x8754, 0xFA4A}},         // Roman numeral one
        {0x2116, 0x8782, {0x8782, 0xFA59}},         // numero
        {0x2170, 0xFA40, {0xFA40, 0xEEEF}},         // small Roman numeral one
        {0x7E8A, 0xFA5C, {0xFA5C, 0xED40}},         // an IBM kanji
        {0xE000, 0xF040, {0xF040}},                 // the user area's first
        {0xE757, 0xF9FC, {0xF9FC}},                 // and last
    };
    for (const Case &k : cases) {
        EXPECT_EQ(kanji_ucs_to_char(k.unit), k.back) << std::hex << k.unit;
        for (int c : k.codes) EXPECT_EQ(kanji_char_to_ucs(c), k.unit) << std::hex << c;
    }
    EXPECT_EQ(kanji_ucs_to_char(0xE758), -1);
    EXPECT_EQ(kanji_char_to_ucs(0xF07F), -1);
}
