// The mime module: the line codecs, decoding ranges of the current buffer in
// place (detection, the decoded temporary file, undo, failures that leave
// the text alone) and the file writer's encoder. On Linux the decoder also
// reads mail made by mpack and sharutils, and what the encoder writes is
// checked with base64 and uudecode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../buffers/file_fixture.h"
#include "mime/mime.h"
#include "mime/mime_int.h"
#include "tests/test_env.h"
#include "platform/fileio.h"
#include "storage/blockfile.h"
#include "storage/undo.h"

#if defined(KOB_POSIX)
#include <sys/stat.h>
#endif

namespace {

using file_fixture::FileFixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Six bytes, two to a character. Written as escapes, so the expected text does not depend on how
// this source file is encoded.
const std::string SJIS_NIHONGO = "\x93\xfa\x96\x7b\x8c\xea"; // 日本語
// Sixteen characters give twelve bytes: a three-byte escape sequence into the two-byte set, six
// bytes of text, and a three-byte escape back to ASCII.
const std::string JIS_NIHONGO_B64 = "GyRCRnxLXDhsGyhC";      // the same in 7-bit JIS, Base64

/* ---- codecs ---- */

TEST(MimeCodec, Base64Lines)
{
    // padded is a flag, not a count: "YQ==" has two fill characters and still expects 1.
    struct Case {
        const char *in;
        long bytes;       // -1: refused
        const char *out;
        int padded;
    } cases[] = {
        {"SGVsbG8K", 6, "Hello\n", 0},
        {"SGVsbG8=", 5, "Hello", 1},
        {"aGk=", 2, "hi", 1},
        {"YQ==", 1, "a", 1},
        {"YQ==SGVs", 1, "a", 1},   // nothing after the fill counts
        {"SGV*bG8K", -1, "", 0},   // outside the alphabet
    };
    for (const Case &c : cases) {
        unsigned char out[16] = {};
        // Starts at a value no case expects, so a decoder that forgets to set it fails the
        // comparison.
        int padded = -1;
        long n = b64_decode_line(c.in, std::strlen(c.in), out, &padded);
        EXPECT_EQ(n, c.bytes) << c.in;
        // A refused line is checked by its return value alone; -1 cast to size_t would ask
        // std::string for an enormous length.
        if (n >= 0) {
            EXPECT_EQ(std::string((char *)out, (size_t)n), c.out) << c.in;
            EXPECT_EQ(padded, c.padded) << c.in;
        }
    }
}

TEST(MimeCodec, UuencodeLines)
{
    // The first character is the byte count plus 32, so "#" is 3 and "`" counts as 0. In "#86)C"
    // the other four stand for 24, 22, 9 and 35, six bits each, which join into the three bytes of
    // "abc".
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"#86)C", "abc"},
        {"!>```", "x"},          // sharutils pads the last group
        {"!>`", "x"},            // ours writes only what the byte needs
        {"\"86(", "ab"},         // and two bytes with three
        {"`", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // A count character can announce at most 63 bytes, so 64 are enough for one line.
        unsigned char out[64];
        int n = uu_decode_line(c.in, out);
        EXPECT_EQ(std::string((char *)out, (size_t)n), c.out) << c.in;
    }
}

TEST(MimeCodec, QuotedPrintableLines)
{
    // With underscore set, "_" becomes a blank as in encoded header words, while "=5F" still gives
    // a real underscore. soft reports a "=" at the end of the line, which means the next line
    // continues this one.
    struct Case {
        const char *in;
        int underscore;
        const char *out;
        int soft;
    } cases[] = {
        {"a=3Db=3db", 0, "a=b=b", 0},
        {"soft=", 0, "soft", 1},
        {"=ZZ=4", 0, "=ZZ=4", 0},   // not an escape: kept
        {"a_b=5F", 1, "a b_", 0},
        {"a_b", 0, "a_b", 0},
    };
    for (const Case &c : cases) {
        unsigned char out[32];
        int soft = -1;
        size_t n = qp_decode_line(c.in, std::strlen(c.in), out, c.underscore, &soft);
        EXPECT_EQ(std::string((char *)out, n), c.out) << c.in;
        EXPECT_EQ(soft, c.soft) << c.in;
    }
}

/* ---- decoding ranges ---- */

struct MimeDecode : FileFixture {
    std::string tmp;          // where the decoded files go
    // opt_decode points at this array, so changing the letters here changes the option at once.
    char letters[16] = "a";

    // The base fixture comes first because path() is used right after it. The temporary directory
    // gets a place of its own, so that temp_files() sees nothing but what the decoder leaves
    // there.
    void SetUp() override
    {
        FileFixture::SetUp();
        tmp = path("tmp");
        fs::create_directories(tmp);
        set_temp_dir(tmp.c_str());
        opt_decode = letters;
        // Set high here; the multipart test lowers it to 1 before it looks for the line count
        // message.
        opt_report = 1000;
        opt_undolevels = 100;
        set_jcode("S");
    }

    // opt_decode points into this fixture object and has to be cleared before the object goes
    // away. The other globals are reset so that nothing carries over into the next test.
    void TearDown() override
    {
        set_temp_dir(nullptr);
        opt_decode = nullptr;
        alloc_test_refuse = nullptr;
        FileFixture::TearDown();
    }

    static void set_temp_dir(const char *dir)
    {
        // All three names get the same value, so it does not matter which of them the platform
        // looks at first.
        for (const char *var : {"TMPDIR", "TMP", "TEMP"})
            test_set_env(var, dir);
    }

    // Longer input is cut to 15 characters and stays terminated.
    void set_letters(const char *s) { std::snprintf(letters, sizeof letters, "%s", s); }

    std::vector<std::string> temp_files() const
    {
        std::vector<std::string> out;
        // The order of directory entries is not specified, so callers test for an empty list or
        // for exactly one name.
        for (const auto &e : fs::directory_iterator(tmp))
            out.push_back(e.path().filename().string());
        return out;
    }

    // Decodes lines first..last (all when last is 0) of a buffer holding text.
    int decode(const Lines &text, LineNumber first = 1, LineNumber last = 0, int silent = 0)
    {
        set_lines(text);
        // Closes the undo step of set_lines(), so that a following undo takes back the decode and
        // not the loading of the text.
        undo_sync();
        // The line count has to be read after set_lines(), as it belongs to the new text.
        return mime_decode_range(first, last ? last : current_buffer->line_count, silent);
    }
};

TEST_F(MimeDecode, EncodedWordsInHeaderLines)
{
    // Between two encoded words that are both decoded the blank disappears, but the blank before
    // plain text stays. A word in an unknown charset is kept as it is, along with the blank after
    // it, and the search goes on to the next word. The shift_jis word holds the bytes of
    // SJIS_NIHONGO directly.
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"jis-subject", "Subject: =?ISO-2022-JP?B?" + JIS_NIHONGO_B64 + "?= (1)", "Subject: " + SJIS_NIHONGO + " (1)"},
        {"case-of-prefix", "S: =?iso-2022-jp?b?" + JIS_NIHONGO_B64 + "?=", "S: " + SJIS_NIHONGO},
        {"adjacent-words-join", "S: =?ISO-2022-JP?B?GyRCRnwbKEI=?= =?ISO-2022-JP?B?GyRCS1w4bBsoQg==?= x",
         "S: " + SJIS_NIHONGO + " x"},
        {"q-word", "S: =?ISO-8859-1?Q?a=3Db_c?=!", "S: a=b c!"},
        {"unknown-charset-first", "S: =?koi8-r?B?YQ==?= =?shift_jis?B?k/qWe4zq?=", "S: =?koi8-r?B?YQ==?= " + SJIS_NIHONGO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case sits between two plain lines, which must come through unchanged.
        EXPECT_EQ(decode({"From: x", c.in, "body"}), 1);
        EXPECT_EQ(lines(), (Lines{"From: x", c.out, "body"}));
        EXPECT_TRUE(temp_files().empty());
    }
}

TEST_F(MimeDecode, BlocksReplacedByTheirText)
{
    // A block starts either at its own begin line or at a header block naming the encoding; in
    // both cases these lines vanish with the data. "aGk=" decodes to "hi" without a line end, yet
    // "after" keeps its own line. In the last case 16 characters give two lines of "Hello", the
    // shorter line of 8 gives one and ends the data, so "QUJD" stays although it is valid Base64.
    struct Case {
        const char *name;
        Lines in, out;
    } cases[] = {
        {"begin-base64", {"before", "begin-base64 644 x", "SGVsbG8K", "====", "after"}, {"before", "Hello", "after"}},
        {"begin-base64-padded", {"begin-base64 644 x", "aGk=", "====", "after"}, {"hi", "after"}},
        {"uuencode", {"begin 644 f", "#86)C", "`", "end", "tail"}, {"abc", "tail"}},
        {"uuencode-in-header-block",
         {"Content-Type: application/octet-stream", "Content-Transfer-Encoding: x-uuencode", "", "begin 600 f",
          "#86)C", "`", "end"},
         {"abc"}},
        {"soft-line-break",
         {"Content-Transfer-Encoding: quoted-printable", "", "soft=", "break =3D ok  ", "next"},
         {"softbreak = ok", "next"}},
        {"base64-ends-at-empty-line",
         {"Content-Transfer-Encoding: BASE64", "", "", "SGVsbG8K", "", "text"}, {"Hello", "", "text"}},
        {"base64-ends-after-shorter-line",
         {"Content-Transfer-Encoding: base64", "", "SGVsbG8KSGVsbG8K", "SGVsbG8K", "QUJD"}, {"Hello", "Hello", "Hello", "QUJD"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in), 1);
        EXPECT_EQ(lines(), c.out);
        EXPECT_TRUE(temp_files().empty());
    }
}

TEST_F(MimeDecode, MultipartPartsUpToTheirBoundaries)
{
    // The boundary is "-b-", so a delimiter line is "---b-" and the closing one "---b---"; the
    // same characters inside the preamble do not count. The part without an encoding keeps its
    // headers, while the two encoded parts are replaced, headers included, by their text.
    Lines mail = {"From: a",
                  "Subject: =?ISO-2022-JP?B?" + JIS_NIHONGO_B64 + "?=",
                  "Content-Type: multipart/mixed;",
                  "\tboundary=\"-b-\"",
                  "",
                  "preamble with - and -b- inside",
                  "---b-",
                  "Content-Type: text/plain",
                  "",
                  "plain",
                  "---b-",
                  "Content-Type: text/plain",
                  "Content-Transfer-Encoding: quoted-printable",
                  "",
                  "q=3D1 - dash",
                  "---b-",
                  "Content-Type: application/octet-stream; name=\"a.txt\"",
                  "Content-Transfer-Encoding: base64",
                  "",
                  "SGVsbG8K",
                  "---b---"};
    opt_report = 1;
    EXPECT_EQ(decode(mail), 1);
    EXPECT_EQ(lines(), (Lines{"From: a", "Subject: " + SJIS_NIHONGO, "Content-Type: multipart/mixed;",
                              "\tboundary=\"-b-\"", "", "preamble with - and -b- inside", "---b-",
                              "Content-Type: text/plain", "", "plain", "---b-", "q=1 - dash", "---b-", "Hello",
                              "---b---"}));
    // The count matches the three result lines that hold decoded text: the subject, "q=1 - dash"
    // and "Hello".
    EXPECT_TRUE(screen_has("3 lines filtered decoding file."));

    // One undo step takes the whole decode back.
    undo_sync();
    // A single undo has to bring back all 21 lines from the 15 that are left, so the three
    // replacements must share one undo step.
    undo_command(1);
    EXPECT_EQ(lines(), mail);
}

TEST_F(MimeDecode, NestedMultipartKeepsTheOuterBoundary)
{
    // Once "--in--" closes the inner level, "--out" has to be recognised again. Only then is the
    // header of the last part read and removed, and "b=3D" turned into "b=".
    Lines mail = {"Content-Type: multipart/mixed; boundary=out", "", "--out",
                  "Content-Type: multipart/alternative; boundary=in", "", "--in",
                  "Content-Type: text/plain", "", "a", "--in--", "--out",
                  "Content-Transfer-Encoding: quoted-printable", "", "b=3D", "--out--", "after"};
    EXPECT_EQ(decode(mail), 1);
    EXPECT_EQ(lines(), (Lines{"Content-Type: multipart/mixed; boundary=out", "", "--out",
                              "Content-Type: multipart/alternative; boundary=in", "", "--in",
                              "Content-Type: text/plain", "", "a", "--in--", "--out", "b=", "--out--", "after"}));
}

TEST_F(MimeDecode, FailuresLeaveTheBufferAlone)
{
    // In the first case the count line "`" is there but "end" does not follow it; in the second
    // the text runs out before any "`". The last two have a header that promises data which never
    // comes.
    struct Case {
        const char *name;
        Lines in;
        const char *message;
    } cases[] = {
        {"no-end-line", {"begin 644 f", "#86)C", "`", "fin"}, "No begin/end line"},
        {"no-terminating-line", {"begin 644 f", "#86)C", "#86)C"}, "Short file"},
        {"uuencode-header-without-begin",
         {"Content-Transfer-Encoding: X-uuencode", "", "#86)C"}, "No begin/end line"},
        {"base64-header-without-data", {"Content-Transfer-Encoding: base64", "", ""}, "Short file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each decode, so that a message left from an earlier one can neither
        // satisfy nor spoil the checks.
        clear_screen_image();
        EXPECT_EQ(decode(c.in), 0);
        EXPECT_EQ(lines(), c.in);
        // Equal text is not enough: a failed decode must not mark the buffer as changed either.
        EXPECT_FALSE(current_buffer->changed);
        EXPECT_TRUE(screen_has(c.message));
        EXPECT_TRUE(temp_files().empty());
        clear_screen_image();
        EXPECT_EQ(decode(c.in, 1, 0, 1), 0); // silent: the same, without a word
        EXPECT_FALSE(screen_has(c.message));
    }
    // The decoded file cannot be written: the same.
    Lines uu = {"begin 644 f", "#86)C", "`", "end"};
    clear_screen_image();
    fileio_fail_writes_after = 0;
    EXPECT_EQ(decode(uu), 0);
    // Reset before anything else runs, because the setting is global and would reach later writes
    // too.
    fileio_fail_writes_after = -1;
    EXPECT_EQ(lines(), uu);
    EXPECT_TRUE(screen_has("Error while writing"));
    // The temporary file that could not be filled must be gone as well.
    EXPECT_TRUE(temp_files().empty());

    // No temporary file can be made: the same.
    clear_screen_image();
    // The directory does not exist, so no file can be created in it. The variables go back to tmp
    // right after the decode.
    set_temp_dir(path("no/such/dir").c_str());
    EXPECT_EQ(decode(uu), 0);
    set_temp_dir(tmp.c_str());
    EXPECT_EQ(lines(), uu);
    EXPECT_TRUE(screen_has("temporary name make error."));

    // Nothing encoded: nothing happens.
    EXPECT_EQ(decode({"Content-Length: 4", "", "text"}), 0);
    // A return value of 0 therefore also covers text with nothing to decode; a header that merely
    // begins with "Content-" does not start a block.
    EXPECT_EQ(lines(), (Lines{"Content-Length: 4", "", "text"}));
}

TEST_F(MimeDecode, KeptFileHasOurNameOnly)
{
    // "+" keeps the decoded file and leaves the text; the name in the mail
    // lends only its archive extension.
    Lines mail = {"Content-Type: application/octet-stream; name=\"../../evil.lzh\"",
                  "Content-Transfer-Encoding: base64", "", "SGVsbG8K"};
    set_letters("a+");
    // The result is 1 although the text stays the same: it tells that something was decoded, not
    // that the buffer changed.
    EXPECT_EQ(decode(mail), 1);
    EXPECT_EQ(lines(), mail);
    std::vector<std::string> files = temp_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(0, 2), "ef");
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".lzh");
    EXPECT_EQ(bytes_of("tmp/" + files[0]), "Hello\n");
    EXPECT_FALSE(fs::exists(path("evil.lzh")));
    // Seen from the temporary directory, "../../evil.lzh" would land here, two levels up; the
    // check before this one covers one level up.
    EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "evil.lzh"));
#if defined(KOB_POSIX)
    struct stat st;
    ASSERT_EQ(stat(path("tmp/" + files[0]).c_str(), &st), 0);
    // The mask removes the file type bits; what remains must allow reading and writing to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // Removed so that the next half can again expect exactly one file.
    fs::remove(path("tmp/" + files[0]));

    // "*" keeps it too, with ".dmp" added.
    set_letters("a*");
    EXPECT_EQ(decode({"begin 644 a.b", "#86)C", "`", "end"}), 1);
    files = temp_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".dmp");
    // Three bytes and no line end: the kept file holds exactly what was decoded.
    EXPECT_EQ(bytes_of("tmp/" + files[0]), "abc");
}

TEST_F(MimeDecode, LettersChooseTheKindWithoutDetection)
{
    set_letters("q");
    EXPECT_EQ(decode({"x", "a=3Db=", "c"}, 2, 3), 1);
    EXPECT_EQ(lines(), (Lines{"x", "a=bc"}));
    set_letters("b");
    EXPECT_EQ(decode({"SGVsbG8K", "Content-Transfer-Encoding: base64"}, 1, 1), 1);
    EXPECT_EQ(lines(), (Lines{"Hello", "Content-Transfer-Encoding: base64"}));
    set_letters("u"); // no "end" needed
    // The data starts at once, without a "begin" line, and "`" closes it.
    EXPECT_EQ(decode({"#86)C", "`"}), 1);
    EXPECT_EQ(lines(), (Lines{"abc"}));
}

TEST_F(MimeDecode, AfterEveryReadWithR)
{
    make("m.txt", "Subject: =?ISO-2022-JP?B?" + JIS_NIHONGO_B64 + "?=\nbody\n");
    // The added "r" makes the read itself decode; nothing here calls mime_decode_range().
    set_letters("ar");
    ASSERT_EQ(read_new("m.txt"), 1);
    EXPECT_EQ(lines(), (Lines{"Subject: " + SJIS_NIHONGO, "body"}));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(MimeDecode, NotAfterReadWithoutR)
{
    // A complete block that the decoder would accept, read with the "a" from SetUp(): without "r"
    // it has to stay encoded.
    make("m.txt", "begin 644 f\n#86)C\n`\nend\n");
    ASSERT_EQ(read_new("m.txt"), 1);
    EXPECT_EQ(lines(), (Lines{"begin 644 f", "#86)C", "`", "end"}));
}

/* ---- encoding ---- */

struct MimeEncode : FileFixture {
    char encode[4] = "b";

    void SetUp() override
    {
        FileFixture::SetUp();
        std::free(current_buffer->encode);
        // The buffer's string is released with free(), here and in set_encode(), so it must be a
        // heap copy and not a pointer to the array.
        current_buffer->encode = strdup(encode);
    }

    void TearDown() override
    {
        // Cleared here too, so that no refusal of memory outlives the test that asked for it.
        alloc_test_refuse = nullptr;
        FileFixture::TearDown();
    }

    void set_encode(const char *s)
    {
        // The old string is freed before the new one is copied, so s must not point into it.
        std::free(current_buffer->encode);
        current_buffer->encode = strdup(s);
    }
};

// The Base64 body of an encoded file (after the empty line), decoded.
static std::string base64_body(const std::string &file, const char *eol)
{
    std::string out;
    // Two line ends in a row mark the end of the headers. Without them p becomes the file size,
    // the loop does not run and the result is empty.
    size_t p = file.find(std::string(eol) + eol);
    p = p == std::string::npos ? file.size() : p + 2 * std::strlen(eol);
    while (p < file.size()) {
        size_t e = file.find(eol, p);
        // On a last line without a line end e is npos, and substr() then takes everything up to
        // the end of the file.
        std::string line = file.substr(p, e - p);
        unsigned char buf[128];
        int padded;
        long n = b64_decode_line(line.data(), line.size(), buf, &padded);
        // A line the decoder refuses adds nothing, so it shows up as missing bytes when the caller
        // compares.
        out.append((char *)buf, n > 0 ? (size_t)n : 0);
        p = e == std::string::npos ? file.size() : e + std::strlen(eol);
    }
    return out;
}

TEST_F(MimeEncode, HundredBytesAsBase64)
{
    std::string text(99, 'x');
    // Runs through 90 printable characters from "!" to "z", so bytes that are lost or out of order
    // would show.
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('!' + i % 90);
    set_lines({text}); // 99 characters and the line end: 100 bytes
    ASSERT_EQ(write_all("f.bin"), 1);
    std::string file = bytes_of("f.bin");
    std::string head = "Content-Type: application/octet-stream; name=\"f.bin\"\n"
                       "Content-Transfer-Encoding: base64\n\n";
    ASSERT_EQ(file.substr(0, head.size()), head);
    std::string body = file.substr(head.size());
    size_t nl = body.find('\n');
    EXPECT_EQ(nl, 72u);
    // 72 characters carry 54 bytes. The other 46 need 16 groups, or 64 characters, and each of the
    // two lines has its line end.
    EXPECT_EQ(body.size(), 72u + 1 + 64 + 1);
    EXPECT_EQ(body.substr(body.size() - 3), "==\n"); // 100 = 33 * 3 + 1
    EXPECT_EQ(base64_body(file, "\n"), text + "\n");
}

TEST_F(MimeEncode, LineEndsFollowTheWriter)
{
    set_lines({"abc"});
    current_buffer->textmode = 1;
    ASSERT_EQ(write_all("crlf.txt"), 1);
    // The CR LF appears twice over: around the encoded lines and inside the data. "abc" CR LF is
    // five bytes, which makes eight characters with one fill.
    EXPECT_EQ(bytes_of("crlf.txt"), "Content-Type: application/octet-stream; name=\"crlf.txt\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\nYWJjDQo=\r\n");
    // With these two settings a lone CR is expected, again both in the data and after every line
    // written.
    current_buffer->textmode = 0;
    current_buffer->foption = 0x100;
    set_encode("u");
    ASSERT_EQ(write_all("cr.txt"), 1);
    // "abc" CR is four bytes: one full group and one byte written with two characters.
    EXPECT_EQ(bytes_of("cr.txt"), "Content-Type: application/octet-stream; name=\"cr.txt\"\r"
                                  "Content-Transfer-Encoding: X-uuencode\r\r"
                                  "begin 644 cr.txt\r$86)C#0\r`\rend\r");
}

TEST_F(MimeEncode, UuencodeLinesOfFortyFiveBytes)
{
    set_encode("u");
    // 90 is an exact multiple of 45, so the closing "`" must follow the second full line directly.
    set_lines({std::string(89, 'a')}); // 90 bytes: two full lines
    ASSERT_EQ(write_all("u.txt"), 1);
    std::string file = bytes_of("u.txt");
    std::vector<std::string> got;
    for (size_t p = 0, e; p < file.size(); p = e + 1) {
        e = file.find('\n', p);
        got.push_back(file.substr(p, e - p));
    }
    // Two headers, an empty line, "begin", two data lines, "`" and "end". It has to be an ASSERT,
    // since the checks below index into the list.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[3], "begin 644 u.txt");
    // 45 bytes are 15 groups of four characters, plus the count character; "M" is 77, that is 32 +
    // 45.
    EXPECT_EQ(got[4].size(), 61u);
    EXPECT_EQ(got[4][0], 'M');
    EXPECT_EQ(got[5].size(), 61u);
    EXPECT_EQ(got[6], "`");
    EXPECT_EQ(got[7], "end");
    unsigned char out[64];
    EXPECT_EQ(uu_decode_line(got[4].c_str(), out), 45);
    EXPECT_EQ(std::string((char *)out, 45), std::string(45, 'a'));
}

TEST_F(MimeEncode, NoMemoryToCollectFailsTheWriteAndKeepsTheFile)
{
    // The old file must survive with the backup option off and on.
    for (int writebackup : {0, 1}) {
        SCOPED_TRACE(writebackup);
        opt_writebackup = writebackup;
        make("old.txt", "old text\n");
        set_lines({"new text"}); // collecting starts with a 64 KiB buffer
        // Set beforehand, so that the check below proves a failed write does not clear it.
        current_buffer->changed = 1;
        clear_screen_image();
        // Refuses only requests of 65536 bytes and more; smaller ones still succeed, so the
        // failure hits the collecting buffer.
        alloc_test_refuse = [](size_t size) { return size >= 65536 ? 1 : 0; };
        EXPECT_EQ(write_all("old.txt"), 0);
        // Lifted before the checks, which need memory themselves.
        alloc_test_refuse = nullptr;
        EXPECT_EQ(bytes_of("old.txt"), "old text\n");
        EXPECT_TRUE(screen_has("Out of memory!"));
        EXPECT_TRUE(current_buffer->changed);
        EXPECT_FALSE(exists("old.txt.bak"));
    }
}

TEST(MimeInfo, SupportedTypesText)
{
    // The whole text is compared, so the leading blanks and the CR LF line ends count as well.
    EXPECT_STREQ(mime_info_text(),
                 "            Support MIME Type : ISO-8859-1 / ISO-2022-JP / shift_jis / shift-jis\r\n"
                 "            Content-Transfer-Encoding : base64\r\n"
                 "            Content-Transfer-Encoding : X-uuencode\r\n"
                 "            Content-Transfer-Encoding : quoted-printable\r\n");
}

/* ---- real tools ---- */

#if defined(KOB_POSIX)

static int run(const std::string &cmd)
{
    // The command goes through the shell, and 0 means that it succeeded.
    return std::system(cmd.c_str());
}

// Japanese text in Shift JIS with CR LF, as a mail attachment would carry it.
const std::string SJIS_SAMPLE = file_fixture::SJIS_TEXT + "\r\nline 2\r\n";

TEST_F(MimeDecode, MailMadeByMpack)
{
    make("j.txt", SJIS_SAMPLE);
    ASSERT_EQ(run("cd '" + dir + "' && mpack -s test -o mail.txt j.txt"), 0) << "mpack is in scripts/packages.txt";
    set_letters("ar");
    ASSERT_EQ(read_new("mail.txt"), 1);
    Lines got = lines();
    // Searched for, not expected at a fixed line, because mpack writes header lines of its own
    // before the text.
    auto at = std::find(got.begin(), got.end(), file_fixture::SJIS_TEXT);
    // Must stop the test on failure, as the lines below dereference the iterator and its
    // neighbours.
    ASSERT_NE(at, got.end());
    EXPECT_EQ(*(at + 1), "line 2");
    EXPECT_EQ(*(at - 1), "---");   // the delimiter before the part stays
    // The delimiter "---" is "--" and the boundary "-"; two more dashes close the multipart.
    EXPECT_EQ(got.back(), "-----");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(MimeDecode, FilesMadeByUuencode)
{
    make("j.txt", SJIS_SAMPLE);
    // Plain uuencode writes "begin", and "-m" writes "begin-base64", so both kinds of begin line
    // are read as the real tool makes them.
    for (const char *flags : {"", "-m"}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(run("cd '" + dir + "' && uuencode " + flags + " j.txt name.txt > enc.txt"), 0);
        set_lines({});
        ASSERT_EQ(file_read(path("enc.txt").c_str(), "enc.txt", 0, 0, 0, INT32_MAX), 1);
        // The letters are still the "a" from SetUp(), so reading left the text encoded and the
        // decode has to be called here.
        ASSERT_EQ(mime_decode_range(1, current_buffer->line_count, 0), 1);
        // The sample has CR LF line ends, but no CR may remain in the lines.
        EXPECT_EQ(lines(), (Lines{file_fixture::SJIS_TEXT, "line 2"}));
    }
}

TEST_F(MimeDecode, QuotedPrintableMadeByPython)
{
    // A long UTF-8 line gets soft line breaks, trailing blanks become "=20".
    std::string long_line;
    for (int i = 0; i < 5; i++)
        long_line += file_fixture::UTF8_TEXT;
    make("q.txt", "a=b  \n" + long_line + "\n");
    // quopri writes only the body, so printf puts the header before it that lets the detection
    // find the encoding.
    ASSERT_EQ(run("cd '" + dir + "' && { printf 'Content-Transfer-Encoding: quoted-printable\\n\\n';"
                  " python3 -m quopri q.txt; } > mail.txt"), 0);
    set_letters("ar");
    ASSERT_EQ(read_new("mail.txt"), 1);
    std::string sjis;
    for (int i = 0; i < 5; i++)
        sjis += file_fixture::SJIS_TEXT;
    // The blanks written as "=20" survive, unlike the bare trailing blanks in the soft line break
    // case above. The five copies must be joined before they are converted to Shift JIS, as a soft
    // break can fall between the bytes of one UTF-8 character.
    EXPECT_EQ(lines(), (Lines{"a=b  ", sjis}));
}

TEST_F(MimeEncode, DecodedByBase64AndUudecode)
{
    // 318, 319 and 320 bytes: the last group full, with one byte, with two.
    for (int size : {300, 301, 302}) {
        SCOPED_TRACE(size);
        std::string sample;
        for (int i = 0; i < size; i++)
            sample += (char)('0' + i % 75);
        set_lines({sample, file_fixture::SJIS_TEXT});
        std::string expect = sample + "\n" + file_fixture::SJIS_TEXT + "\n";
        set_encode("b");
        ASSERT_EQ(write_all("b.txt", 1), 1);
        // Skips the two headers and the empty line, as base64 accepts nothing but the data.
        ASSERT_EQ(run("cd '" + dir + "' && tail -n +4 b.txt | base64 -d > b.out"), 0);
        EXPECT_EQ(bytes_of("b.out"), expect);
        set_encode("u");
        ASSERT_EQ(write_all("u.txt", 1), 1);
        // The fourth line is "begin", which uudecode needs; "-o" overrides the file name given
        // there.
        ASSERT_EQ(run("cd '" + dir + "' && tail -n +4 u.txt | uudecode -o u.out"), 0);
        EXPECT_EQ(bytes_of("u.out"), expect);
    }
}

#endif

} // namespace
