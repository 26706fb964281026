// Reading and writing real files in a fresh directory: the list fixture's
// first window and buffer, the file options at known values, and helpers to
// make files, read them into the buffer and write the buffer back.
#pragma once

#include "list_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "buffers/fileread.h"
#include "buffers/filewrite.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "storage/memline.h"

namespace file_fixture {

// The Japanese sample "日本語のテキスト" in every encoding.
inline const std::string SJIS_TEXT = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
inline const std::string EUC_TEXT = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8";
inline const std::string UTF8_TEXT =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88";
// The escape sequences at both ends switch to the double-byte set and back to ASCII. Between them
// stand the EUC bytes less 0x80: 0xc6 0xfc becomes 0x46 0x7c.
inline const std::string JIS_TEXT = "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x46\x25\x2d\x25\x39\x25\x48\x1b\x28\x42";
// Low byte first, without a byte order mark: 0xe5 0x65 is U+65E5. A test that wants the mark has
// to put it in front.
inline const std::string UTF16_TEXT = std::string("\xe5\x65\x2c\x67\x9e\x8a\x6e\x30\xc6\x30\xad\x30\xb9\x30\xc8\x30", 16);

struct FileFixture : list_fixture::ListFixture {
    std::string dir;

    void SetUp() override
    {
        // Must come first: it provides the current buffer that the settings below write to.
        ListFixture::SetUp();
        const char *base = std::getenv("KOB_TEST_TMP");
        std::filesystem::path root = base ? base : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(root);
        // Counts on through the whole process, so a test that is repeated gets another directory.
        static int serial;
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = (root / ("file-" + std::to_string(std::rand()) + "-" + std::to_string(++serial) + "-" +
                       info->name())).string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Static, because the options keep these pointers after SetUp has returned.
        static char sss[] = "SSS";
        static char empty[] = "";
        opt_jmask = sss;
        opt_jkanaconv = 0;
        opt_option = 0;
        opt_textauto = 1;
        opt_modelines = 0;
        opt_writebackup = 1;
        opt_backup = 0;
        opt_backupdir = empty;
        opt_patchmode = empty;
        opt_decode = empty;
        // Reset here and again in TearDown, so that a value set by one test does not reach the
        // next.
        efs_fail_writes_after = efs_fail_syncs_after = efs_fail_closes_after = efs_fail_opens_after = -1;
        Buffer *b = current_buffer;
        set_jcode("S");
        b->textmode = 0;
        b->foption = 0;
        b->binary = 0;
        b->modeline = 1;
        b->readonly = 0;
        b->shortname = 0;
    }

    void TearDown() override
    {
        efs_fail_writes_after = efs_fail_syncs_after = efs_fail_closes_after = efs_fail_opens_after = -1;
        std::error_code ec;
        // With an error code, a directory that cannot be removed does not throw out of TearDown.
        std::filesystem::remove_all(dir, ec);
        ListFixture::TearDown();
    }

    static void set_jcode(const char *letter)
    {
        // The buffer owns this string on the heap, so the old one is freed before a fresh copy
        // replaces it.
        std::free(current_buffer->jcode);
        current_buffer->jcode = strdup(letter);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    void make(const std::string &name, const std::string &bytes) const
    {
        // Binary mode keeps line ends as given on every platform. The stream is closed on return,
        // so the bytes are in the file before a test reads it.
        std::ofstream f(path(name), std::ios::binary);
        f << bytes;
    }

    std::string bytes_of(const std::string &name) const
    {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

    // A new edit of file `name` (short name = name) into the empty buffer.
    int read_new(const std::string &name)
    {
        return file_read(path(name).c_str(), name.c_str(), 0, 1, 0, INT32_MAX);
    }

    // Writes the whole buffer to `name` as its own file.
    int write_all(const std::string &name, int force = 0)
    {
        return file_write(current_buffer, path(name).c_str(), name.c_str(), 1, current_buffer->line_count, 0,
                          force, 1);
    }

    static std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        // An empty buffer gives an empty list, which keeps it apart from a buffer holding one
        // empty line.
        if (current_buffer->tree_flags & TREE_EMPTY)
            return out;
        // Line numbers start at 1. Each line is copied into a string at once, so the result does
        // not depend on how long the pointer from ml_get stays valid.
        for (LineNumber l = 1; l <= current_buffer->line_count; l++)
            out.emplace_back(ml_get(current_buffer, l, 0));
        return out;
    }
};

} // namespace file_fixture
