// Archive members through the extended file system, against archives made
// by the real tools at test time (LZH by our writer, read back by lhasa and
// bsdtar).
#if defined(KOB_POSIX)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "efs/efs.h"
#include "efs/lzh_write.h"
#include "excmd/cmdline.h"
#include "excmd/option_vars.h"
#include "efs/expand.h"
#include "platform/pathname.h"
#include "tests/support/archives.h"

namespace {

using archives::bytes_of;
using archives::Members;

const Members tree = {{"x.c", "int x;\n"}, {"doc/a.txt", "alpha\nbeta\n"}, {"doc/b.txt", "gamma\n"}};

struct EfsArchive : ::testing::Test {
    std::string dir, tmp;

    void SetUp() override
    {
        const char *base = std::getenv("KOB_TEST_TMP");
        std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
        dir = (root / ("efsarc-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        std::filesystem::remove_all(dir);
        tmp = dir + "/tmp";
        std::filesystem::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        efs_init();
    }
    void TearDown() override
    {
        efs_release();
        unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string p(const std::string &name) const { return dir + "/" + name; }
    // Temporary files after a release and a new start (a listing of a
    // compressed tar keeps its members until then).
    size_t temp_count_released()
    {
        efs_release();
        size_t n = temp_count();
        efs_init();
        return n;
    }
    size_t temp_count() const
    {
        return (size_t)std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator());
    }
    // The whole contents of an EFS name, or "<open failed>".
    static std::string read_all(const std::string &name)
    {
        int fd = efs_open(name.c_str(), EFS_O_RDONLY, 0);
        if (fd < 0)
            return "<open failed>";
        std::string s;
        char buf[4096];
        for (long n; (n = efs_read(fd, buf, sizeof buf)) > 0;)
            s.append(buf, (size_t)n);
        EXPECT_EQ(efs_close(fd), 0);
        return s;
    }
    static int write_all(const std::string &name, const std::string &text)
    {
        int fd = efs_open(name.c_str(), EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0644);
        if (fd < 0)
            return -1;
        if (efs_write(fd, text.data(), (long)text.size()) != (long)text.size()) {
            efs_close(fd);
            return -1;
        }
        return efs_close(fd);
    }
    static std::vector<std::string> listing(const std::string &pattern)
    {
        std::vector<std::string> out;
        EfsFindData e;
        intptr_t h = efs_find_first(pattern.c_str(), &e);
        if (h == -1)
            return out;
        do
            out.push_back(std::string(e.name) + ((e.attrib & EFS_ATTR_DIRECTORY) ? "/" : ""));
        while (efs_find_next(h, &e));
        efs_find_close(h);
        return out;
    }
};

TEST_F(EfsArchive, ReadsMembersOfEveryKind)
{
    const char *kinds[] = {"t.lzh", "t.tar", "t.tgz", "t.tar.gz", "t.tar.bz2", "t.tar.Z", "t.taZ", "t.zip", "t.cab"};
    for (const char *k : kinds) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(archives::make(p(k), tree));
        EXPECT_EQ(read_all(p(k) + ":doc/a.txt"), "alpha\nbeta\n");
        EXPECT_EQ(read_all(p(k) + ":x.c"), "int x;\n");
        EXPECT_EQ(read_all(p(k) + ":x.c"), "int x;\n"); // again (a compressed tar's kept copy is used once)
        EXPECT_EQ(read_all(p(k) + ":DOC/B.TXT"), "gamma\n"); // letter case ignored
        EXPECT_EQ(read_all(p(k) + ":missing"), "<open failed>");
        EXPECT_EQ(efs_open((p(k) + ":doc").c_str(), EFS_O_RDONLY, 0), -1); // a folder
        EXPECT_EQ(efs_open((p(k) + ":doc/").c_str(), EFS_O_RDONLY, 0), -1);
        EXPECT_EQ(efs_open((p(k) + ":*.c").c_str(), EFS_O_RDONLY, 0), -1);
    }
    // Compressed single files: any member name stands for the contents.
    for (const char *k : {"n.txt.gz", "n.txt.bz2", "n.txt.Z"}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(archives::make(p(k), {{"n.txt", "hi there\n"}}));
        EXPECT_EQ(read_all(p(k) + ":anything"), "hi there\n");
        EXPECT_EQ(listing(p(k) + ":*"), std::vector<std::string>{"n.txt"});
    }
    EXPECT_EQ(temp_count_released(), 0u);
}

TEST_F(EfsArchive, RecognisesNames)
{
    ASSERT_TRUE(archives::make(p("x.tar.gz"), tree));
    ASSERT_TRUE(archives::make(p("b.txt.gz"), {{"b.txt", "b\n"}}));
    archives::write_file(p("fake.zip"), "not an archive\n");
    struct Case {
        std::string name;
        int sep, is_path, readonly;
    } cases[] = {
        {p("x.tar.gz") + ":x.c", ':', 1, 1},      // tar (read-only), not gz
        {p("X.TAR.GZ") + ":x.c", ':', 1, 1},      // missing (case-sensitive disk): accepted
        {p("x.tar.gz"), 0, 1, 0},                 // the whole archive
        {p("x.tar.gz") + ":", ':', 0, 0},         // empty member
        {p("b.txt.gz") + ":b.txt", ':', 1, 0},    // gz is writable
        {p("fake.zip") + ":x", ':', 0, 0},        // the check refuses it
        {p("new.lzh") + ":x.txt", ':', 1, 0},     // a missing archive is accepted
        {"a.gz", 0, 0, 0},                        // missing: the check fails
        {"x.Z:a", ':', 1, 1},                     // a missing .Z: read-only kind
        {"ab.Z:a", ':', 1, 1},
        {p("plain.txt"), ':', 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(efs_is_path(c.name.c_str(), c.sep), c.is_path);
        if (c.sep) {
            EXPECT_EQ(efs_is_readonly(c.name.c_str()), c.readonly);
        }
    }
    EXPECT_NE(std::string(efs_info_text()).find("(.lzh/.exe)"), std::string::npos);
    EXPECT_NE(std::string(efs_info_text()).find("(.tar/.taZ/.tgz/.tar.gz/.tar.Z/.tar.bz2)"), std::string::npos);
    // Full paths: the archive's full path, ':' and the member.
    char out[1024];
    char *part = nullptr;
    ASSERT_GT(efs_full_path_name((p("x.tar.gz") + ":doc/a.txt").c_str(), (int)sizeof out, out, &part), 0);
    EXPECT_EQ(std::string(out), p("x.tar.gz") + ":doc/a.txt");
    EXPECT_STREQ(part, "a.txt");
    ASSERT_NE(efs_fullpath(out, (p("b.txt.gz") + ":whatever").c_str(), (int)sizeof out), nullptr);
    EXPECT_EQ(std::string(out), p("b.txt.gz") + ":b.txt");
}

TEST_F(EfsArchive, ListingsAsFoldersAndFlat)
{
    ASSERT_TRUE(archives::make(p("a.lzh"), tree));
    ASSERT_TRUE(archives::make(p("a.zip"), tree));
    for (const char *k : {"a.lzh", "a.zip"}) {
        SCOPED_TRACE(k);
        std::string a = p(k);
        std::vector<std::string> top = listing(a + ":*");
        EXPECT_EQ(std::set<std::string>(top.begin(), top.end()), (std::set<std::string>{"x.c", "doc/"}));
        EXPECT_EQ(top.size(), 2u); // the folder once
        std::vector<std::string> doc = listing(a + ":doc/*");
        EXPECT_EQ(std::set<std::string>(doc.begin(), doc.end()), (std::set<std::string>{"a.txt", "b.txt"}));
        directory_listing = 0;
        std::vector<std::string> flat = listing(a + ":*");
        directory_listing = 1;
        EXPECT_EQ(std::set<std::string>(flat.begin(), flat.end()),
                  (std::set<std::string>{"x.c", "doc/a.txt", "doc/b.txt"}));
        EfsStat st;
        ASSERT_EQ(efs_stat((a + ":doc").c_str(), &st), 0);
        EXPECT_EQ(st.mode & EFS_S_IFMT, (uint32_t)EFS_S_IFDIR);
        ASSERT_EQ(efs_stat((a + ":doc/a.txt").c_str(), &st), 0);
        EXPECT_EQ(st.mode & EFS_S_IFMT, (uint32_t)EFS_S_IFREG);
        EXPECT_EQ(st.size, 11);
        EXPECT_NE(efs_stat((a + ":nothing").c_str(), &st), 0);
    }
    // File-name expansion: a whole archive as a file argument gives every
    // member; a member pattern only the matching ones; completion-like
    // patterns list folders with a slash.
    std::string a = p("a.lzh");
    char *args[] = {const_cast<char *>(a.c_str())};
    int count = 0;
    char **list = nullptr;
    ASSERT_TRUE(expand_file_args(1, args, &count, &list, 1, 0));
    std::set<std::string> got(list, list + count);
    name_vector_free(list);
    EXPECT_EQ(got, (std::set<std::string>{a + ":x.c", a + ":doc/a.txt", a + ":doc/b.txt"}));
    std::string pat = a + ":d*";
    args[0] = const_cast<char *>(pat.c_str());
    ASSERT_TRUE(expand_file_args(1, args, &count, &list, 0, 0));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(list[0]), a + ":doc/");
    name_vector_free(list);
    char **names = efs_expand_names((p("*.lzh") + ":*.txt").c_str(), 0);
    ASSERT_NE(names, nullptr);
    std::set<std::string> txt;
    for (char **n = names; *n; n++)
        txt.insert(*n);
    name_vector_free(names);
    EXPECT_EQ(txt, (std::set<std::string>{a + ":doc/a.txt", a + ":doc/b.txt"}));
    EXPECT_EQ(directory_listing, 1);
}

TEST_F(EfsArchive, CompletionListsMembers)
{
    static char sss[] = "SSS";
    opt_jmask = sss;
    ASSERT_TRUE(archives::make(p("a.lzh"), tree));
    char **list = nullptr;
    int n = cmdline_expand_names(CTX_FILE, (p("a.lzh") + ":d").c_str(), &list);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::string(list[0]), p("a.lzh") + ":doc/");
    for (int i = 0; i < n; i++)
        std::free(list[i]);
    std::free(list);
    n = cmdline_expand_names(CTX_FILE, (p("a.lzh") + ":doc/").c_str(), &list);
    std::set<std::string> got(list, list + n);
    EXPECT_EQ(got, (std::set<std::string>{p("a.lzh") + ":doc/a.txt", p("a.lzh") + ":doc/b.txt"}));
    for (int i = 0; i < n; i++)
        std::free(list[i]);
    std::free(list);
}

TEST_F(EfsArchive, TablesHoldSixteen)
{
    ASSERT_TRUE(archives::make(p("a.tgz"), tree));
    std::string m = p("a.tgz") + ":x.c";
    std::vector<int> fds;
    for (int i = 0; i < 16; i++) {
        int fd = efs_open(m.c_str(), EFS_O_RDONLY, 0);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    EXPECT_EQ(efs_open(m.c_str(), EFS_O_RDONLY, 0), -1);
    for (int fd : fds)
        EXPECT_EQ(efs_close(fd), 0);
    EXPECT_EQ(temp_count_released(), 0u);
    std::vector<intptr_t> hs;
    EfsFindData e;
    for (int i = 0; i < 16; i++) {
        intptr_t h = efs_find_first((p("a.tgz") + ":*").c_str(), &e);
        ASSERT_NE(h, -1) << i;
        hs.push_back(h);
    }
    EXPECT_EQ(efs_find_first((p("a.tgz") + ":*").c_str(), &e), -1);
    efs_find_close(hs.back());
    EXPECT_NE(efs_find_first(dir.c_str(), &e), -1); // a slot is free again (left open: the release closes it)
}

TEST_F(EfsArchive, LzhWriteBackReadsBackWithTheOtherReaders)
{
    std::string a = p("a.lzh");
    ASSERT_TRUE(archives::make(a, tree));
    ::chmod(a.c_str(), 0640);
    EXPECT_EQ(write_all(a + ":doc/a.txt", "changed\n"), 0);
    EXPECT_EQ(write_all(a + ":new/one.txt", "added\n"), 0);
    EXPECT_EQ(read_all(a + ":doc/a.txt"), "changed\n");
    EXPECT_EQ(archives::output("lha pq " + archives::shq(a) + " doc/a.txt"), "changed\n");
    EXPECT_EQ(archives::output("bsdtar -xOf " + archives::shq(a) + " new/one.txt"), "added\n");
    EXPECT_EQ(archives::output("bsdtar -xOf " + archives::shq(a) + " doc/b.txt"), "gamma\n");
    EXPECT_EQ(archives::run("lha t " + archives::shq(a)), 0);
    EXPECT_EQ(std::filesystem::status(a).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // A rewrite keeps the other entries, folder entries included.
    ASSERT_TRUE(archives::make_lzh(p("f.lzh"), {{"empty/", ""}, {"x.c", "old\n"}}));
    EXPECT_EQ(write_all(p("f.lzh") + ":x.c", "new\n"), 0);
    EXPECT_EQ(archives::output("bsdtar -tf " + archives::shq(p("f.lzh"))), "empty/\nx.c\n");
    // A new archive is made by writing a member into it.
    EXPECT_EQ(write_all(p("new.lzh") + ":x.txt", "fresh\n"), 0);
    EXPECT_EQ(archives::output("lha pq " + archives::shq(p("new.lzh")) + " x.txt"), "fresh\n");
    // A rename involving an archive copies: the source member stays.
    EXPECT_EQ(efs_rename((a + ":x.c").c_str(), p("plain.c").c_str()), 0);
    EXPECT_EQ(bytes_of(p("plain.c")), "int x;\n");
    EXPECT_EQ(efs_rename(p("plain.c").c_str(), (a + ":copied.c").c_str()), 0);
    EXPECT_EQ(read_all(a + ":copied.c"), "int x;\n");
    EXPECT_EQ(read_all(a + ":x.c"), "int x;\n");
    EXPECT_TRUE(std::filesystem::exists(p("plain.c")));
    // Removing a member.
    EXPECT_EQ(efs_remove((a + ":doc/b.txt").c_str()), 0);
    EXPECT_EQ(read_all(a + ":doc/b.txt"), "<open failed>");
    EXPECT_EQ(read_all(a + ":x.c"), "int x;\n");
    EXPECT_EQ(temp_count(), 0u);
    // Member names that could climb out of a folder are never written.
    for (const char *bad : {"../x", "/etc/x", "c:x", "a\\b", "d/../../x"})
        EXPECT_EQ(efs_open((a + ":" + bad).c_str(), EFS_O_WRONLY | EFS_O_CREAT, 0644), -1) << bad;
}

TEST_F(EfsArchive, GzWriteBackAndReadOnlyKinds)
{
    std::string gz = p("b.txt.gz");
    ASSERT_TRUE(archives::make(gz, {{"b.txt", "old\n"}}));
    EXPECT_EQ(write_all(gz + ":b.txt", "new text\n"), 0);
    EXPECT_EQ(archives::output("gzip -dc " + archives::shq(gz)), "new text\n");
    // A made-up member name never deletes the compressed file.
    EXPECT_EQ(efs_remove((gz + ":b.txt.bak").c_str()), -1);
    EXPECT_TRUE(std::filesystem::exists(gz));

    struct Kind {
        const char *file;
        const char *member;
    } ro[] = {{"t.zip", "x.c"}, {"t.tgz", "x.c"}, {"t.cab", "x.c"}, {"n.txt.Z", "n.txt"}, {"n.txt.bz2", "n.txt"}};
    for (const Kind &k : ro) {
        SCOPED_TRACE(k.file);
        ASSERT_TRUE(archives::make(p(k.file), k.member[0] == 'n' ? Members{{"n.txt", "n\n"}} : tree));
        std::string before = bytes_of(p(k.file));
        std::string m = p(k.file) + ":" + k.member;
        EXPECT_EQ(efs_open(m.c_str(), EFS_O_WRONLY | EFS_O_TRUNC, 0), -1);
        EXPECT_EQ(efs_open((p(k.file) + ":new.c").c_str(), EFS_O_WRONLY | EFS_O_CREAT, 0644), -1);
        EXPECT_EQ(efs_remove(m.c_str()), -1);
        EXPECT_EQ(efs_rename(p("b.txt.gz").c_str(), m.c_str()), -1);
        EXPECT_EQ(efs_chmod(m.c_str(), 0600), -1);
        EXPECT_EQ(efs_is_readonly(m.c_str()), 1);
        EXPECT_EQ(bytes_of(p(k.file)), before);
    }
    EXPECT_EQ(temp_count_released(), 0u);
}

// Streams and the path module reach members as they reach plain files: a
// member read line by line, written anew and appended to through efs_fopen
// (each written back whole when the stream closes); whether it exists.
TEST_F(EfsArchive, StreamsAndExistenceReachMembers)
{
    std::string a = p("s.lzh"), zip = p("s.zip");
    ASSERT_TRUE(archives::make(a, tree));
    ASSERT_TRUE(archives::make(zip, tree));
    for (const std::string &arc : {a, zip}) {
        SCOPED_TRACE(arc);
        FILE *f = efs_fopen((arc + ":doc/a.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[64];
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        EXPECT_STREQ(line, "alpha\n");
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        EXPECT_STREQ(line, "beta\n");
        EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
        EXPECT_EQ(efs_fclose(f), 0);
        EXPECT_EQ(path_exists((arc + ":doc/a.txt").c_str()), 1);
        EXPECT_EQ(path_exists((arc + ":doc").c_str()), 1);      // a folder inside
        EXPECT_EQ(path_exists((arc + ":missing").c_str()), 0);
        EXPECT_EQ(efs_fopen((arc + ":missing").c_str(), "r"), nullptr);
    }
    // The LZH archive is writable: "w" replaces a member, "a" appends.
    FILE *w = efs_fopen((a + ":x.c").c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fputs("int y;\n", w);
    EXPECT_EQ(efs_fclose(w), 0);
    EXPECT_EQ(read_all(a + ":x.c"), "int y;\n");
    FILE *ap = efs_fopen((a + ":x.c").c_str(), "a");
    ASSERT_NE(ap, nullptr);
    std::fputs("int z;\n", ap);
    EXPECT_EQ(efs_fclose(ap), 0);
    EXPECT_EQ(read_all(a + ":x.c"), "int y;\nint z;\n");
    EXPECT_EQ(read_all(a + ":doc/b.txt"), "gamma\n"); // the others are kept
    // A zip is read-only here: no stream writes into it, the archive is unchanged.
    std::string before = bytes_of(zip);
    EXPECT_EQ(efs_fopen((zip + ":x.c").c_str(), "w"), nullptr);
    EXPECT_EQ(bytes_of(zip), before);
    // A failed write-back is reported by the close and loses nothing.
    before = bytes_of(a);
    w = efs_fopen((a + ":x.c").c_str(), "w");
    ASSERT_NE(w, nullptr);
    std::fputs("lost?\n", w);
    efs_fail_write_backs_after = 0;
    EXPECT_EQ(efs_fclose(w), EOF);
    EXPECT_EQ(bytes_of(a), before);
    EXPECT_EQ(temp_count_released(), 0u);
}

TEST_F(EfsArchive, FailedWriteBackLeavesTheArchiveAlone)
{
    std::string a = p("a.lzh"), gz = p("b.txt.gz");
    ASSERT_TRUE(archives::make(a, tree));
    ASSERT_TRUE(archives::make(gz, {{"b.txt", "old\n"}}));
    for (const std::string &m : {a + ":x.c", gz + ":b.txt"}) {
        SCOPED_TRACE(m);
        std::string arc = m.substr(0, m.rfind(':'));
        std::string before = bytes_of(arc);
        efs_fail_write_backs_after = 0;
        EXPECT_EQ(write_all(m, "lost?\n"), -1);
        EXPECT_EQ(bytes_of(arc), before);
    }
    // The temporary files of the failed write-backs live until the release.
    EXPECT_EQ(temp_count(), 2u);
    efs_release();
    EXPECT_EQ(temp_count(), 0u);
    efs_init();
    // Nothing else is left in the archive's folder either.
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        EXPECT_TRUE(n == "a.lzh" || n == "b.txt.gz" || n == "tmp") << n;
    }
}

TEST_F(EfsArchive, DamagedArchivesFailCleanly)
{
    std::string tgz = p("a.tgz"), lzh = p("a.lzh"), zip = p("a.zip");
    std::string noise;
    for (uint32_t r = 7, i = 0; i < 200000; i++) {
        r = r * 1103515245 + 12345;
        noise += (char)('a' + (r >> 16) % 26);
    }
    Members big = {{"big.txt", noise}, {"x.c", "int x;\n"}};
    ASSERT_TRUE(archives::make(tgz, big));
    ASSERT_TRUE(archives::make(lzh, big));
    ASSERT_TRUE(archives::make(zip, big));
    std::string t = bytes_of(tgz);
    archives::write_file(tgz, t.substr(0, t.size() / 2)); // truncated
    std::string l = bytes_of(lzh);
    l[l.size() / 3] ^= 0x55; // inside the compressed data: a CRC error
    archives::write_file(lzh, l);
    std::string z = bytes_of(zip);
    z[z.size() / 4] ^= 0x55; // a CRC error in big.txt
    archives::write_file(zip, z);
    for (const std::string &m : {tgz + ":x.c", lzh + ":big.txt", zip + ":big.txt"}) {
        EXPECT_TRUE(read_all(m) == "<open failed>") << m;
    }
    EXPECT_EQ(efs_break_check(), 1); // the failed LZH extraction, reported once
    EXPECT_EQ(efs_break_check(), 0);
    // A member write into a damaged LZH archive fails and changes nothing.
    std::string before = bytes_of(lzh);
    EXPECT_EQ(write_all(lzh + ":x.c", "y\n"), -1);
    EXPECT_EQ(bytes_of(lzh), before);
    efs_release();
    EXPECT_EQ(temp_count(), 0u);
    efs_init();
}

TEST_F(EfsArchive, MemberNamesAreNotPaths)
{
    // A tar member that names a path outside: read into the temporary file only.
    std::string tar = p("evil.tar");
    std::string script = "import tarfile,io\n"
                         "t=tarfile.open('" + tar + "','w')\n"
                         "for n in ['../escape.txt','/tmp/kob-efs-abs.txt']:\n"
                         "  i=tarfile.TarInfo(n); d=b'outside\\n'; i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
                         "t.close()\n";
    archives::write_file(p("mk.py"), script);
    ASSERT_EQ(archives::run("python3 " + archives::shq(p("mk.py"))), 0);
    std::filesystem::remove("/tmp/kob-efs-abs.txt");
    EXPECT_EQ(read_all(tar + ":../escape.txt"), "outside\n");
    EXPECT_EQ(read_all(tar + ":/tmp/kob-efs-abs.txt"), "outside\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/../escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/kob-efs-abs.txt"));
    // Temporary files are owner-only.
    int fd = efs_open((tar + ":../escape.txt").c_str(), EFS_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    for (const auto &e : std::filesystem::directory_iterator(tmp))
        EXPECT_EQ(std::filesystem::status(e).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    efs_close(fd);
}

TEST(LzhWriter, OtherReadersReadWhatItWrites)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    std::string noise;
    uint32_t r = 12345;
    for (int i = 0; i < 70000; i++) {
        r = r * 1103515245 + 12345;
        noise += (char)(r >> 24);
    }
    std::string runs(300000, 'a');
    for (size_t i = 0; i < runs.size(); i += 997)
        runs[i] = (char)('b' + i % 7);
    Members members = {{"empty", ""}, {"one", "x"}, {"text.txt", text}, {"noise.bin", noise},
                       {"dir/", ""}, {"dir/sub/runs.txt", runs}, {"\x93\xfa\x96\x7b.txt", "sjis name\n"}};
    std::string base = std::filesystem::temp_directory_path() / ("lzhw-" + std::to_string(getpid()));
    const char *env = std::getenv("KOB_TEST_TMP");
    if (env)
        base = std::string(env) + "/lzhw-" + std::to_string(getpid());
    std::string a = base + ".lzh";
    ASSERT_TRUE(archives::make_lzh(a, members));
    EXPECT_LT(bytes_of(a).size(), text.size() / 3 + noise.size() + 10000); // text and runs compressed
    EXPECT_EQ(archives::run("lha t " + archives::shq(a)), 0);
    std::string listing = archives::output("bsdtar -tvf " + archives::shq(a));
    EXPECT_NE(listing.find("drw"), std::string::npos) << listing; // the folder entry
    for (const auto &m : members) {
        if (m.first[0] == '\x93' || m.first.back() == '/')
            continue; // the readers convert such names by locale
        SCOPED_TRACE(m.first);
        EXPECT_TRUE(archives::output("lha pq " + archives::shq(a) + " " + m.first) == m.second);
        EXPECT_TRUE(archives::output("bsdtar -xOf " + archives::shq(a) + " " + m.first) == m.second);
    }
    std::filesystem::remove(a);
}


// The grep program next to this test program's folder.
std::string grep_program()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "grep").string();
}

TEST_F(EfsArchive, GrepNamesTheMemberOfEveryKind)
{
    std::string grep = grep_program();
    ASSERT_TRUE(std::filesystem::exists(grep)) << grep;
    const char *kinds[] = {"tt.lzh", "tt.tar", "tt.tgz", "tt.tar.bz2", "tt.tar.Z", "tt.zip", "tt.cab"};
    std::string in = "cd " + archives::shq(dir) + " && " + archives::shq(grep);
    for (const char *k : kinds) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(archives::make(p(k), tree));
        std::string want = std::string(k) + ":doc/a.txt:2:beta\n";
        EXPECT_EQ(archives::output(in + " -n beta " + k), want);          // the whole archive
        EXPECT_EQ(archives::output(in + " -n beta '" + k + ":*'"), want); // all members
        EXPECT_EQ(archives::output(in + " -n beta '" + k + ":doc/*.txt'"), want);
        EXPECT_EQ(archives::output(in + " -c gamma '" + k + ":doc/b.txt'"), std::string(k) + ":doc/b.txt:1\n");
    }
    ASSERT_TRUE(archives::make(p("n.txt.gz"), {{"n.txt", "one\nbeta two\n"}}));
    EXPECT_EQ(archives::output(in + " beta n.txt.gz"), "n.txt.gz:n.txt:beta two\n");
    EXPECT_EQ(archives::output(in + " -l beta 'tt.t*:*.txt'"),
              "tt.tar:doc/a.txt\ntt.tar.Z:doc/a.txt\ntt.tar.bz2:doc/a.txt\ntt.tgz:doc/a.txt\n");
    // -R looks into archives of the listed kinds when GREP_ARC is set.
    EXPECT_EQ(archives::output(in + " -R . gamma 'b.txt'"), "");
    std::string r = archives::output("cd " + archives::shq(dir) + " && GREP_ARC=1 " + archives::shq(grep) +
                                     " -R . gamma 'doc/b.txt'");
    EXPECT_NE(r.find("./tt.lzh:doc/b.txt:gamma\n"), std::string::npos) << r;
    EXPECT_NE(r.find("./tt.tgz:doc/b.txt:gamma\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("tt.zip"), std::string::npos) << r; // zip is not among the -R kinds
    EXPECT_EQ(temp_count(), 0u);
}

} // namespace
#endif
