// FTP names in the extended file system. The name rules and the login cache
// run everywhere; the transfers run against the real server that
// tests/efs/ftp_server.py starts on 127.0.0.1 (KOB_FTP_HOST, KOB_FTP_ROOT)
// and are skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "efs/efs.h"
#include "efs/ftp.h"
#include "efs/expand.h"

namespace fs = std::filesystem;

namespace {

uint32_t fake_now;
uint32_t fake_clock() { return fake_now; }

struct Asked {
    int count = 0;
    std::string user, password;
    int answer = 1;
    int use_proxy = 0;
};
Asked asked;

int ask_hook(const char *, FtpLogin *login)
{
    asked.count++;
    std::snprintf(login->user, sizeof login->user, "%s", asked.user.c_str());
    std::snprintf(login->password, sizeof login->password, "%s", asked.password.c_str());
    login->use_proxy = asked.use_proxy;
    return asked.answer;
}

std::vector<std::string> messages;
void message_hook(const char *text) { messages.push_back(text); }

struct Ftp : ::testing::Test {
    uint32_t (*saved_clock)() = ftp_clock;
    void (*saved_message_hook)(const char *) = ftp_message_hook;
    void SetUp() override
    {
        efs_release();
        ftp_skip_terminal_check = 1;
        efs_init();
        ftp_cache_clear();
        ftp_clock = fake_clock;
        fake_now = 1000000;
        ftp_ask_hook = ask_hook;
        ftp_message_hook = message_hook;
        messages.clear();
        asked = Asked();
        asked.user = "kob";
        asked.password = "pw-for-kob";
    }
    void TearDown() override
    {
        ftp_ask_hook = nullptr;
        ftp_clock = saved_clock;
        ftp_message_hook = saved_message_hook;
        ftp_cache_clear();
        ftp_break_check();
    }
};

TEST_F(Ftp, NamesAndVersionText)
{
    ASSERT_EQ(efs_enabled, 1);
    ASSERT_TRUE(std::strstr(efs_info_text(), "            ftp : 1.0 (ftp://host/xxxx)\r\n"));
    struct Case {
        const char *name;
        int claimed;
        int refused;
    } cases[] = {
        {"ftp://host/x", 1, 0},
        {"ftp://host/dir/sub/x.txt", 1, 0},
        {"ftp://host:2121//abs/x", 1, 0},
        {"ftp://host/", 0, 0},      // empty path
        {"ftp:///x", 0, 0},         // empty host
        {"ftp://host", 0, 0},
        {"FTP://host/x", 0, 0},     // the prefix is exact
        {"xftp://host/x", 0, 0},
        {"ftp://user:secret@host/x", 1, 1},
        {"ftp://host/a\r\nDELE b", 1, 1},
        {"ftp://host/a\nb", 1, 1},
        {"ftp://ho st/x", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(efs_is_path(c.name, ':'), c.claimed);
        EXPECT_EQ(efs_is_archive(c.name, ':'), 0);
        char host[FTP_FIELD_SIZE];
        int bad = -1;
        const char *path = nullptr;
        if (ftp_split(c.name, host, (int)sizeof host, &path, &bad)) {
            EXPECT_EQ(bad, c.refused);
        }
    }
    char host[FTP_FIELD_SIZE];
    const char *path;
    ASSERT_EQ(ftp_split("ftp://h:21/d/x", host, (int)sizeof host, &path, nullptr), 1);
    EXPECT_STREQ(host, "h:21");
    EXPECT_STREQ(path, "d/x");
    char out[64];
    EXPECT_STREQ(efs_fullpath(out, "ftp://h/d/x", (int)sizeof out), "ftp://h/d/x");
    char *tail = nullptr;
    EXPECT_EQ(efs_full_path_name("ftp://h/d/x", (int)sizeof out, out, &tail), 0);
    EXPECT_EQ(efs_is_readonly("ftp://h/d/x"), 0);
}

// A login written into the name never reaches a server: every operation is
// refused with a hint at the proper place, and the password is not repeated.
TEST_F(Ftp, LoginInTheNameIsRefused)
{
    const char *name = "ftp://me:hunter2@127.0.0.1:1/x.txt";
    EfsStat st;
    EXPECT_EQ(efs_open(name, EFS_O_RDONLY, 0), -1);
    EXPECT_EQ(efs_stat(name, &st), -1);
    EXPECT_EQ(efs_remove(name), -1);
    // Named for a buffer, the login is left out.
    char full[100];
    EXPECT_STREQ(efs_fullpath(full, name, (int)sizeof full), "ftp://127.0.0.1:1/x.txt");
    EXPECT_EQ(efs_fullpath(full, "ftp://u:p@host/a\rb", (int)sizeof full), nullptr);
    EXPECT_EQ(asked.count, 0);
    ASSERT_FALSE(messages.empty());
    for (const std::string &m : messages) {
        EXPECT_EQ(m.find("hunter2"), std::string::npos) << m;
        EXPECT_NE(m.find("PASSWORD:"), std::string::npos) << m;
    }
}

TEST_F(Ftp, LoginsAreStrippedFromKeptTexts)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"e ftp://me:pw@host/x", "e ftp://host/x"},
        {"r ftp://me@host/x | w ftp://a:b@c@h2:21/y", "r ftp://host/x | w ftp://h2:21/y"},
        {"e ftp://host/a@b", "e ftp://host/a@b"}, // '@' in the path is no login
        {"e plain@name", "e plain@name"},
    };
    for (auto &c : cases) {
        std::string text = c.in;
        ftp_strip_logins(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

// Eight logins are kept; a ninth host replaces the least recently used one.
TEST_F(Ftp, CacheForgetsTheLeastRecentlyUsedOfNine)
{
    FtpLogin l = {};
    for (int i = 1; i <= 8; i++) {
        fake_now += 10;
        std::snprintf(l.host, sizeof l.host, "host%d", i);
        std::snprintf(l.user, sizeof l.user, "user%d", i);
        ftp_cache_store(&l);
    }
    fake_now += 10;
    ftp_cache_find("host1")->last_used = fake_now; // host1 used again: host2 is now the oldest
    std::snprintf(l.host, sizeof l.host, "host9");
    fake_now += 10;
    FtpLogin *e = ftp_cache_store(&l);
    EXPECT_EQ(e->last_used, fake_now);
    EXPECT_EQ(ftp_cache_find("host2"), nullptr);
    for (const char *h : {"host1", "host3", "host8", "host9"})
        EXPECT_NE(ftp_cache_find(h), nullptr) << h;
    ASSERT_NE(ftp_cache_find("host3"), nullptr);
    EXPECT_STREQ(ftp_cache_find("host3")->user, "user3");
    EXPECT_EQ(ftp_cache_find("HOST3"), nullptr); // letter case matters
}

// A cancelled login raises the break once and blocks a new prompt for ten
// seconds.
TEST_F(Ftp, CancelledLoginIsNotAskedAgainForTenSeconds)
{
    asked.answer = 0;
    EfsStat st;
    EXPECT_EQ(efs_stat("ftp://127.0.0.1:1/x", &st), -1);
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(efs_break_check(), 1);
    EXPECT_EQ(efs_break_check(), 0);
    fake_now += 9999;
    EXPECT_EQ(efs_stat("ftp://127.0.0.1:1/x", &st), -1);
    EXPECT_EQ(asked.count, 1);
    fake_now += 1;
    EXPECT_EQ(efs_stat("ftp://127.0.0.1:1/x", &st), -1);
    EXPECT_EQ(asked.count, 2);
}

/* ---- against the server ---- */

struct FtpServer : Ftp {
    std::string host, root;
    void SetUp() override
    {
        const char *h = std::getenv("KOB_FTP_HOST"), *r = std::getenv("KOB_FTP_ROOT");
        if (!h || !r)
            GTEST_SKIP() << "no FTP server (run through tests/efs/ftp_server.py)";
        Ftp::SetUp();
        host = h;
#if defined(KOB_WINDOWS)
        root = std::string("Z:") + r; // Wine's drive for the Unix root
#else
        root = r;
#endif
    }
    std::string url(const std::string &path) const { return "ftp://" + host + "/" + path; }
    std::string server_file(const std::string &path) const
    {
        std::ifstream in(fs::path(root) / path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void put_server_file(const std::string &path, const std::string &text) const
    {
        std::ofstream(fs::path(root) / path, std::ios::binary) << text;
    }
    static std::string read_all(const std::string &name)
    {
        int fd = efs_open(name.c_str(), EFS_O_RDONLY, 0);
        if (fd < 0)
            return "<open failed>";
        std::string text;
        char buf[256];
        for (long n; (n = efs_read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, (size_t)n);
        EXPECT_EQ(efs_close(fd), 0);
        return text;
    }
    static int write_all(const std::string &name, const std::string &text)
    {
        int fd = efs_open(name.c_str(), EFS_O_WRONLY | EFS_O_CREAT | EFS_O_TRUNC, 0644);
        if (fd < 0)
            return -2;
        EXPECT_EQ(efs_write(fd, text.data(), (long)text.size()), (long)text.size());
        return efs_close(fd);
    }
    static std::vector<std::string> temp_files()
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("ef", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
};

// Read, write back, read again: the new contents come from the server each
// time, the login is asked once, no temporary file stays behind.
TEST_F(FtpServer, ReadWriteReadAgain)
{
    std::vector<std::string> before = temp_files();
    EXPECT_EQ(read_all(url("hello.txt")), "first line\nsecond line\n");
    put_server_file("hello.txt", "changed on the server\n");
    EXPECT_EQ(read_all(url("hello.txt")), "changed on the server\n");
    EXPECT_EQ(write_all(url("hello.txt"), "written back\n"), 0);
    EXPECT_EQ(server_file("hello.txt"), "written back\n");
    EXPECT_EQ(read_all(url("hello.txt")), "written back\n");
    EXPECT_EQ(write_all(url("dir/new.txt"), "new\n"), 0);
    EXPECT_EQ(server_file("dir/new.txt"), "new\n");
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(temp_files(), before);

    EfsStat st;
    ASSERT_EQ(efs_stat(url("hello.txt").c_str(), &st), 0);
    EXPECT_EQ(st.mode & EFS_S_IFMT, (uint32_t)EFS_S_IFREG);
    ASSERT_EQ(efs_stat(url("dir").c_str(), &st), 0);
    EXPECT_EQ(st.mode & EFS_S_IFMT, (uint32_t)EFS_S_IFDIR);
    EXPECT_EQ(efs_is_directory(url("dir/").c_str()), 1);
    EXPECT_EQ(efs_stat(url("missing.txt").c_str(), &st), -1);
    EXPECT_EQ(efs_last_unreachable, 0);
    EXPECT_EQ(efs_open(url("missing.txt").c_str(), EFS_O_RDONLY, 0), -1);
    EXPECT_EQ(efs_open(url("dir").c_str(), EFS_O_RDONLY, 0), -1);
    // A folder holding a non-ASCII name: a missing name is looked for by
    // download and still not found; the listed name is found.
    EXPECT_EQ(efs_stat(url("jp/none.txt").c_str(), &st), -1);
    EXPECT_EQ(efs_stat(url("jp/\xE6\x97\xA5\xE6\x9C\xAC.txt").c_str(), &st), 0);
    EXPECT_EQ(temp_files(), before);

    EXPECT_EQ(efs_remove(url("dir/new.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::path(root) / "dir/new.txt"));
    EXPECT_EQ(efs_remove(url("dir/new.txt").c_str()), -1);
    EXPECT_EQ(asked.count, 1);
}

// Passive and active transfers (Linux: ftp_active_mode; Windows: passive
// with the PROXY box ticked, active without).
TEST_F(FtpServer, PassiveAndActiveTransfers)
{
    for (int active : {0, 1}) {
        SCOPED_TRACE(active ? "active" : "passive");
        ftp_cache_clear();
        ftp_active_mode = active;
        asked.use_proxy = !active;
        EXPECT_EQ(write_all(url("dir/sub.txt/mode.txt"), active ? "active\n" : "passive\n"), 0);
        EXPECT_EQ(read_all(url("dir/sub.txt/mode.txt")), active ? "active\n" : "passive\n");
    }
    ftp_active_mode = 0;
}

// A rename that involves an FTP name copies; the source stays.
TEST_F(FtpServer, RenameCopies)
{
    fs::path local = fs::temp_directory_path() / "kob-ftp-rename.txt";
    fs::remove(local);
    ASSERT_EQ(efs_rename(url("dir/a.txt").c_str(), local.string().c_str()), 0);
    std::ifstream in(local, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "A\n");
    in.close();
    ASSERT_EQ(efs_rename(local.string().c_str(), url("dir/a.bak").c_str()), 0);
    EXPECT_EQ(server_file("dir/a.bak"), "A\n");
    EXPECT_EQ(server_file("dir/a.txt"), "A\n");
    fs::remove(local);
}

TEST_F(FtpServer, ListingWithWildCards)
{
    int count = 0;
    char **list = nullptr;
    char arg[300];
    std::snprintf(arg, sizeof arg, "%s", url("dir/*.txt").c_str());
    char *args[] = {arg};
    ASSERT_EQ(expand_file_args(1, args, &count, &list, 0, 0), 1);
    std::vector<std::string> got(list, list + count);
    // Folders are marked with a trailing '/', as local ones are.
    std::vector<std::string> want = {url("dir/a.txt"), url("dir/b.txt"), url("dir/sub.txt/")};
    EXPECT_EQ(got, want);
    name_vector_free(list);

    std::snprintf(arg, sizeof arg, "%s", url("*").c_str());
    ASSERT_EQ(expand_file_args(1, args, &count, &list, 0, 0), 1);
    got.assign(list, list + count);
    want = {url("dir/"), url("hello.txt"), url("jp/")};
    EXPECT_EQ(got, want);
    name_vector_free(list);
    EXPECT_EQ(asked.count, 1);
}

// A wrong password: a clear message, no second prompt within ten seconds,
// a new prompt afterwards; the password is in no message.
TEST_F(FtpServer, WrongPasswordIsNotAskedAgainForTenSeconds)
{
    asked.password = "wrong-password";
    EfsStat st;
    EXPECT_EQ(efs_stat(url("hello.txt").c_str(), &st), -1);
    EXPECT_EQ(efs_last_unreachable, 1); // not a missing file: the editor must not take it as new
    EXPECT_EQ(efs_open(url("hello.txt").c_str(), EFS_O_RDONLY, 0), -1);
    EXPECT_EQ(asked.count, 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("login to " + host + " failed"), std::string::npos) << messages[0];
    fake_now += 9000;
    EXPECT_EQ(efs_stat(url("hello.txt").c_str(), &st), -1);
    EXPECT_EQ(asked.count, 1);
    EXPECT_EQ(efs_break_check(), 0); // a failed login is no interrupt
    fake_now += 1001;
    asked.password = "pw-for-kob";
    EXPECT_EQ(efs_stat(url("hello.txt").c_str(), &st), 0);
    EXPECT_EQ(asked.count, 2);
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("password"), std::string::npos) << m;
}

// An upload the server refuses is a failed close; the file stays as it was.
TEST_F(FtpServer, RefusedUploadIsAFailedClose)
{
    asked.user = "reader";
    asked.password = "pw-for-reader";
    EXPECT_EQ(read_all(url("dir/b.txt")), "B\n");
    std::vector<std::string> before = temp_files();
    EXPECT_NE(write_all(url("dir/b.txt"), "lost?\n"), 0);
    EXPECT_EQ(server_file("dir/b.txt"), "B\n");
    EXPECT_EQ(efs_remove(url("dir/b.txt").c_str()), -1);
    // The text that could not be sent stays in its temporary file until exit.
    EXPECT_EQ(temp_files().size(), before.size() + 1);
    efs_release();
    EXPECT_EQ(temp_files(), before);
}

} // namespace
