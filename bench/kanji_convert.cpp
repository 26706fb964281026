// Conversion throughput into the internal code: 50 MB of EUC-JP and 50 MB of
// UTF-8 Japanese text, converted in 65536-byte chunks (as the file reader
// does) by kanji_to_internal and by iconv on the same input in the same run.
// Prints MB/s and the time ratio against iconv (target: at most 1.2).
//
// The text is SKK-JISYO.L (package skkdic) when installed, else generated
// from every JIS X 0208 character mixed with ASCII.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

#include "kanji/kconv.h"
#include "kanji/mbyte.h"

using std::string;

// Turns one Shift JIS sample into EUC-JP and UTF-8, repeats each to about TARGET bytes, and times
// kanji_to_internal and iconv in turn on the same input. Both sides take the input in CHUNK pieces
// and overwrite one output buffer, so only output lengths are kept. A character may be cut at a
// chunk's end: our side carries state between calls, while the iconv side offers the unread bytes
// again.
static const size_t TARGET = 50 * 1024 * 1024, CHUNK = 65536;

// Whole-string conversion through cd (reset first); "" when any character fails.
static string iconv_with(iconv_t cd, const string &in)
{
    // A failed iconv_open ends up here and gives "", the same result as a failed conversion.
    if (cd == (iconv_t)-1) return "";
    // Clears any shift state left by the previous string, which matters when one descriptor serves
    // many lines.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for the worst growth: a one-byte half-width katakana takes three bytes in UTF-8.
    string out(in.size() * 3 + 16, '\0');
    char *ip = (char *)in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) return "";
    // ol is the space left over, so the difference is what was written.
    out.resize(out.size() - ol);
    return out;
}

// Takes from before to, the reverse of iconv_open's order.
static string iconv_all(const char *from, const char *to, const string &in)
{
    iconv_t cd = iconv_open(to, from);
    string out = iconv_with(cd, in);
    if (cd != (iconv_t)-1) iconv_close(cd);
    return out;
}

// Shift JIS text that every encoding can carry.
static string sample_text()
{
    string sjis;
    FILE *f = fopen("/usr/share/skk/SKK-JISYO.L", "rb");
    if (f) {
        iconv_t to_sjis = iconv_open("CP932", "EUC-JP-MS"), to_jis = iconv_open("ISO-2022-JP", "CP932");
        // A longer line arrives in pieces, each converted by itself; a piece that ends inside a
        // character fails and is left out.
        char line[8192];
        while (fgets(line, sizeof line, f)) {
            string s = iconv_with(to_sjis, line);
            // The trial conversion to ISO-2022-JP drops lines with characters that only CP932 has.
            // One such character left in would make a later whole-text conversion return "".
            if (!s.empty() && !iconv_with(to_jis, s).empty()) sjis += s;
        }
        fclose(f);
        iconv_close(to_sjis);
        iconv_close(to_jis);
        printf("text: SKK-JISYO.L (%zu bytes in Shift JIS)\n", sjis.size());
    }
    if (sjis.empty()) {
        for (int lead = 0x88; lead <= 0x9F; lead++)
            for (int trail = 0x40; trail <= 0xFC; trail++) {
                if (!mb_is_trail(trail)) continue;
                sjis += (char)lead;
                sjis += (char)trail;
                if (trail % 16 == 0) sjis += " word /entry/\n";
            }
        printf("text: generated JIS X 0208 sample\n");
    }
    return sjis;
}

static string repeat_to_target(const string &s)
{
    string out;
    // The loop overshoots TARGET by less than one copy of s, so the string never has to grow
    // again.
    out.reserve(TARGET + s.size());
    while (out.size() < TARGET) out += s;
    // Cuts after the last newline found at or before TARGET, so the text ends with a whole line
    // and no split character.
    out.resize(out.rfind('\n', TARGET) + 1);
    return out;
}

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The carry starts zeroed for each run and must be the same object in every call, flush included.
// The buffer is allocated before the clock starts.
static double run_ours(const string &in, char letter, size_t *out_bytes)
{
    std::vector<char> dst(kanji_dst_size(CHUNK));
    ConversionCarry carry = {};
    KanjiOptions o = {0, 0, 'S'};
    size_t total = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t pos = 0; pos < in.size(); pos += CHUNK) {
        int len = (int)(in.size() - pos < CHUNK ? in.size() - pos : CHUNK);
        int n = kanji_to_internal(in.data() + pos, len, dst.data(), (int)dst.size(), &carry, letter, nullptr, &o);
        total += n > 0 ? n : 0;
    }
    // Writes out what the carry still holds after the last chunk; without it the total could come
    // out short.
    total += kanji_flush(dst.data(), (int)dst.size(), &carry, letter, &o);
    double t = seconds_since(t0);
    *out_bytes = total;
    if (carry.bad_count) printf("  (%d characters not converted)\n", carry.bad_count);
    return t;
}

static double run_iconv(const string &in, const char *from, size_t *out_bytes)
{
    iconv_t cd = iconv_open("CP932", from);
    // Enough for any chunk, since a CP932 character has at most two bytes and uses up at least one
    // byte of input.
    std::vector<char> dst(2 * CHUNK + 64);
    size_t total = 0;
    char *ip = (char *)in.data();
    size_t il = in.size();
    auto t0 = std::chrono::steady_clock::now();
    while (il > 0) {
        size_t chunk = il < CHUNK ? il : CHUNK, left = chunk;
        char *op = dst.data();
        size_t ol = dst.size();
        size_t r = iconv(cd, &ip, &left, &op, &ol);
        // EINVAL only means that the chunk ends inside a character, which is expected here; any
        // other error ends the run.
        if (r == (size_t)-1 && errno != EINVAL) break;
        total += dst.size() - ol;
        // iconv has moved ip itself, so il drops by the bytes consumed. With three-byte characters
        // only, 65536 bytes hold 21845 of them and one byte more; that byte starts the next chunk.
        il -= chunk - left;
        // A character cut off at the very end of the input would otherwise be offered forever.
        if (left == chunk) break; // no progress
    }
    double t = seconds_since(t0);
    iconv_close(cd);
    *out_bytes = total;
    return t;
}

static void compare(const char *name, const string &in, char letter, const char *iconv_name)
{
    size_t ours_bytes = 0, peer_bytes = 0;
    double best_ours = 1e9, best_peer = 1e9;
    // The two sides alternate, so a busy spell on the machine is less likely to hit just one. The
    // byte counts are those of the last round.
    for (int round = 0; round < 3; round++) {
        double a = run_ours(in, letter, &ours_bytes), b = run_iconv(in, iconv_name, &peer_bytes);
        if (a < best_ours) best_ours = a;
        if (b < best_peer) best_peer = b;
    }
    // The rates count input bytes, in the same unit as TARGET. The ratio compares times, so above
    // 1 means slower than iconv.
    double mb = in.size() / 1048576.0;
    printf("%-6s %6.1f MB  kob %7.1f MB/s  iconv %7.1f MB/s  ratio %.2f  (output %zu / %zu bytes)\n", name, mb,
           mb / best_ours, mb / best_peer, best_ours / best_peer, ours_bytes, peer_bytes);
}

int main()
{
    string sjis = sample_text();
    string euc = repeat_to_target(iconv_all("CP932", "EUC-JP-MS", sjis));
    string utf8 = repeat_to_target(iconv_all("CP932", "UTF-8", sjis));
    if (euc.empty() || utf8.empty()) {
        printf("iconv lacks EUC-JP-MS or CP932\n");
        return 1;
    }
    // The letter and the iconv name must both stand for the encoding of the text passed in, as
    // each side gets only its own.
    compare("EUC-JP", euc, 'E', "EUC-JP-MS");
    compare("UTF-8", utf8, 'T', "UTF-8");
    return 0;
}
