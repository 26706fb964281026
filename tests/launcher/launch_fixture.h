// Files for the launcher tests: a fresh directory per test under
// KOB_TEST_TMP, files written and read back as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Gives each test an empty directory named after its suite and test, below the current directory
// when KOB_TEST_TMP is unset or empty. The path is made absolute, so it still holds for a program
// started in another working directory. A derived fixture with its own SetUp has to call this one
// before it uses path, write or read.
struct LaunchDir : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        const char *base = std::getenv("KOB_TEST_TMP");
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string("launcher-") + t->test_suite_name() + "-" + t->name();
        // Parameterized tests have '/' in their names, which would otherwise nest directories.
        for (char &c : leaf)
            if (c == '/')
                c = '_';
        std::filesystem::path p = std::filesystem::path(base && *base ? base : ".") / leaf;
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
        std::filesystem::create_directories(p);
        dir = std::filesystem::absolute(p).generic_string();
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::FILE *f = std::fopen(path(name).c_str(), "wb");
        // On failure this leaves only write; the calling test goes on.
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string read(const std::string &name) const
    {
        std::string s;
        // A file that cannot be opened reads the same as an empty one.
        if (std::FILE *f = std::fopen(path(name).c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }
};
