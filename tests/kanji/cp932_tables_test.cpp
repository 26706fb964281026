// The code-page-932 tables must be identical on both targets: a digest of
// both directions is compared with one stored value, natively and under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "kanji/kconv.h"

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

static std::string golden_digest()
{
    FILE *f = fopen(KOB_TEST_DATA "/cp932_digest.txt", "r");
    if (!f) return "";
    char text[64] = "";
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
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
