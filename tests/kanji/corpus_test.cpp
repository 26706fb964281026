// Conformance on real Japanese text: SKK-JISYO.L and mecab-ipadic (EUC-JP),
// a Japanese manual page (UTF-8), each converted by iconv into every
// encoding. On every line that iconv converts both ways, our conversions
// agree with it byte for byte; detection names the right encoding. A corpus
// that is not installed fails the test (packages skkdic, mecab-ipadic and
// manpages-ja are in scripts/packages.txt).
#include <gtest/gtest.h>

#if defined(KOB_POSIX)

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <string>
#include <vector>

#include "kanji/kconv.h"

using std::string;

enum { SLICE = 160 * 1024 };

// Strict iconv of a whole string; false when any character does not convert.
// Descriptors are opened once per pair of encodings and reset for each string.
struct Descriptors {
    std::map<std::pair<string, string>, iconv_t> open;
    ~Descriptors()
    {
        for (auto &d : open)
            if (d.second != (iconv_t)-1) iconv_close(d.second);
    }
};

static iconv_t descriptor(const char *from, const char *to)
{
    static Descriptors cache;
    auto key = std::make_pair(string(from), string(to));
    auto it = cache.open.find(key);
    if (it != cache.open.end()) return it->second;
    iconv_t cd = iconv_open(to, from);
    cache.open[key] = cd;
    return cd;
}

static bool iconv_to(const char *from, const char *to, const string &in, string *out)
{
    iconv_t cd = descriptor(from, to);
    if (cd == (iconv_t)-1) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out->assign(in.size() * 4 + 16, '\0');
    char *ip = (char *)in.data(), *op = out->data();
    size_t il = in.size(), ol = out->size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0 && iconv(cd, nullptr, nullptr, &op, &ol) != (size_t)-1;
    out->resize(out->size() - ol);
    return ok;
}

static string read_slice(const string &path, bool gzip)
{
    string cmd = (gzip ? "gzip -dc '" : "cat '") + path + "' 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return "";
    string data(SLICE, '\0');
    size_t n = fread(data.data(), 1, SLICE, f);
    pclose(f);
    data.resize(n);
    size_t last = data.rfind('\n'); // whole lines only
    data.resize(last == string::npos ? 0 : last + 1);
    return data;
}

struct Encoding {
    char letter;
    const char *iconv_name;
};
static const Encoding ENCODINGS[] = {
    {'E', "EUC-JP-MS"}, {'J', "ISO-2022-JP"}, {'S', "CP932"}, {'T', "UTF-8"}, {'U', "UTF-16LE"},
};

static string ours_to_internal(const string &in, char letter, int *bad)
{
    std::vector<char> dst(kanji_dst_size((int)in.size()));
    ConversionCarry carry = {};
    carry.started = 1; // a line inside a file: no byte-order mark here
    KanjiOptions o = {0, 0, 'S'};
    int n = kanji_to_internal(in.data(), (int)in.size(), dst.data(), (int)dst.size(), &carry, letter, nullptr, &o);
    int m = n >= 0 ? kanji_flush(dst.data() + n, (int)dst.size() - n, &carry, letter, &o) : -1;
    *bad = carry.bad_count;
    return n < 0 || m < 0 ? "<overflow>" : string(dst.data(), n + m);
}

static string ours_from_internal(const string &text, char letter, int *bad)
{
    int len = 0;
    char *s = kanji_from_internal(text.c_str(), letter, &len, bad);
    string r = s ? string(s, len) : "<null>";
    free(s);
    return r;
}

struct CorpusResult {
    int lines_compared[5] = {};
    int lines_outside = 0;      // lines with JIS X 0212 (no internal form)
    string encoded[5];          // the convertible lines in each encoding
};

// Compares every line of text (in iconv encoding source) in all encodings.
static CorpusResult check_corpus(const string &text, const char *source)
{
    CorpusResult r;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        string sjis, back;
        if (!iconv_to(source, "CP932", line, &sjis) || !iconv_to("CP932", source, sjis, &back) || back != line) {
            // Lines with JIS X 0212 become "?" by design: check that they are counted.
            if (string(source).rfind("EUC", 0) == 0 && line.find('\x8F') != string::npos) {
                int bad = 0;
                ours_to_internal(line, 'E', &bad);
                EXPECT_GT(bad, 0) << line;
                r.lines_outside++;
            }
            continue;
        }
        for (int e = 0; e < 5; e++) {
            const Encoding &enc = ENCODINGS[e];
            string coded, again;
            if (!iconv_to("CP932", enc.iconv_name, sjis, &coded) || !iconv_to(enc.iconv_name, "CP932", coded, &again) ||
                again != sjis)
                continue;
            int bad_in = 0, bad_out = 0;
            string in = ours_to_internal(coded, enc.letter, &bad_in);
            string out = ours_from_internal(sjis, enc.letter, &bad_out);
            if (in != sjis || bad_in != 0 || out != coded || bad_out != 0) {
                ADD_FAILURE() << enc.letter << " differs from iconv on line: " << line;
                return r;
            }
            r.lines_compared[e]++;
            r.encoded[e] += coded;
            r.encoded[e] += enc.letter == 'U' ? string("\n\0", 2) : string("\n");
        }
    }
    return r;
}

static void check_detection(const CorpusResult &r)
{
    for (int e = 0; e < 5; e++) {
        string chunk = r.encoded[e].substr(0, 65536);
        if (ENCODINGS[e].letter == 'U') chunk = string("\xFF\xFE", 2) + chunk;
        for (char fallback : {'S', 'E'}) {
            char letter = fallback;
            EXPECT_EQ(kanji_detect(&letter, (const unsigned char *)chunk.data(), (int)chunk.size()), ENCODINGS[e].letter)
                << "fallback " << fallback;
        }
    }
}

static void run_corpus(const string &path, bool gzip, const char *source, int min_lines)
{
    string text = read_slice(path, gzip);
    ASSERT_FALSE(text.empty()) << path << " is not installed (see scripts/packages.txt)";
    CorpusResult r = check_corpus(text, source);
    // Every encoding saw real text (ISO-2022-JP has no half-width katakana and
    // no vendor characters, so fewer lines qualify there).
    for (int e = 0; e < 5; e++) EXPECT_GE(r.lines_compared[e], min_lines) << ENCODINGS[e].letter;
    if (getenv("KOB_CORPUS_COUNTS"))
        printf("%s: E %d J %d S %d T %d U %d lines, %d with JIS X 0212\n", path.c_str(), r.lines_compared[0],
               r.lines_compared[1], r.lines_compared[2], r.lines_compared[3], r.lines_compared[4], r.lines_outside);
    check_detection(r);
}

TEST(Corpus, SkkDictionaryEucJp)
{
    run_corpus("/usr/share/skk/SKK-JISYO.L", false, "EUC-JP-MS", 2000);
}

TEST(Corpus, MecabIpadicEucJp)
{
    run_corpus("/usr/share/mecab/dic/ipadic/Noun.csv", false, "EUC-JP-MS", 2000);
}

TEST(Corpus, JapaneseManualPageUtf8)
{
    run_corpus("/usr/share/man/ja/man1/bash.1.gz", true, "UTF-8", 2000);
}

#endif
