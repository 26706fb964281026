// File-name expansion: the matcher's table of patterns, the splitter's
// quoting, and globbing of real directories (sort order, NO_SORT, nested
// components, names that match nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "efs/expand.h"
#include "platform/platform.h"
#include "tests/test_env.h"

namespace fs = std::filesystem;

namespace {

// Tests name expansion from the single match up to whole argument lists: xargs_match and
// wildcard_position on plain strings, xargs_split on a line of text, expand_file_args on an
// argument vector. take copies a null-terminated list into strings; split and args wrap the two
// list calls, check the count against the list and free it, so the tests just compare vectors.
// Results depend on the current directory, the XARGS variable and the global literal_file_names,
// so tests that match real files enter a ScratchDir first.
std::vector<std::string> take(char **list, int from = 0)
{
    std::vector<std::string> v;
    for (char **p = list + from; *p; p++)
        v.push_back(*p);
    return v;
}

// A scratch directory made the current one for the test's life.
struct ScratchDir {
    fs::path old, dir;
    explicit ScratchDir(const char *leaf)
    {
        old = fs::current_path();
        const char *t = std::getenv("KOB_TEST_TMP");
        // An empty KOB_TEST_TMP counts as unset; otherwise the leaf would land in the current
        // directory.
        dir = fs::path(t && *t ? t : fs::temp_directory_path().string()) / leaf;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~ScratchDir()
    {
        // The process has to leave the directory before deleting it, as Windows refuses to remove
        // a current directory, and later tests expect to be back in the old one.
        fs::current_path(old);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Names are relative and so land in the scratch directory. Missing parent folders are made
    // first; a bare name such as "b.c" has an empty parent, for which "." is used.
    void touch(const std::string &name)
    {
        fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
        std::FILE *f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
};

// Takes the vector by value because the expander wants writable char pointers; names points into
// these copies, which live until the call is done.
std::vector<std::string> args(std::vector<std::string> in, int no_dir_slash = 1)
{
    std::vector<char *> names;
    for (auto &s : in)
        names.push_back(s.data());
    // Starts at -1, so a count the call forgot to set cannot pass for an empty list.
    int count = -1;
    char **list = nullptr;
    EXPECT_EQ(expand_file_args((int)names.size(), names.data(), &count, &list, no_dir_slash, 0), 1);
    auto v = take(list);
    EXPECT_EQ((int)v.size(), count);
    name_vector_free(list);
    return v;
}

std::vector<std::string> split(std::string text)
{
    // The splitter takes a writable, null-terminated buffer, so the text is copied into one.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    char entry0[] = "prog";
    // The splitter keeps entry 0 and adds its words behind it. list begins as this array on the
    // stack and comes back as heap memory, even for an empty text.
    char *start[2] = {entry0, nullptr};
    char **list = start;
    int count = 0;
    xargs_split(buf.data(), &count, &list);
    EXPECT_STREQ(list[0], "prog");
    auto v = take(list, 1);
    EXPECT_EQ((int)v.size() + 1, count);
    // Starts at 1 because entry 0 still points to the local entry0, which must not be freed.
    for (int i = 1; i < count; i++)
        std::free(list[i]);
    std::free(list);
    return v;
}

} // namespace

TEST(ExpandMatch, PatternTable)
{
    // The matcher expects this marker, not "{", where a list of alternatives begins.
    const char B = XARGS_BRACE;
    // want is 1 for a match, 0 for none and -1 for a pattern that stops right after the brace. In
    // the third case "ab" is taken from "abc", which leaves "c" to meet "bc": no match, although
    // "a" would have led to one.
    struct Case {
        std::string name, pattern;
        int want;
    } cases[] = {
        {"abc", std::string(1, B) + "a,ab}c", 1},   // longest alternative taken
        {"ac", std::string(1, B) + "a,ab}c", 1},
        {"abc", std::string(1, B) + "a,ab}bc", 0},  // no backtracking to "a"
        {"xy", std::string("x") + B, -1},           // pattern ends after the brace
        {"ab", std::string(1, B) + "a,", 0},
        {"ab", std::string(1, B) + "a,b", 0},
        {"B.txt", "[^a-c]*", 0},                    // letter case ignored in sets
        {"d.txt", "[^a-c]*", 1},
        {"README", "read*", 1},
        {"x", "[abc", 0},                           // set without ']'
        {"", "?", 0},
        {"a.c", "*.c", 1},
        {"a.cc", "*.c", 0},
        {"\x82\xa0.txt", "?.txt", 1},               // a double-byte character is one
        {"\x82\xa0.txt", "??.txt", 0},
        {"\x82\xa2", "[\x82\xa0-\x82\xa4]", 1},     // double-byte range
    };
    for (const Case &c : cases)
        EXPECT_EQ(xargs_match(c.name.c_str(), c.pattern.c_str()), c.want)
            << c.name << " ~ " << c.pattern;
}

TEST(ExpandMatch, WildcardPosition)
{
    EXPECT_EQ(wildcard_position("$HOME/x"), 1);
    EXPECT_EQ(wildcard_position("~/x"), 1);
    // The position counts from 1, which frees 0 to mean that there is no wildcard.
    EXPECT_EQ(wildcard_position("ab*c"), 3);
    // Positions count bytes: the double-byte character fills 1 and 2, so the brace is at 3.
    EXPECT_EQ(wildcard_position("\x82\xa0{"), 3);
    EXPECT_EQ(wildcard_position("plain.txt"), 0);
    EXPECT_EQ(wildcard_position(""), 0);
    EXPECT_EQ(wildcard_position(nullptr), 0);
    literal_file_names = 1;
    EXPECT_EQ(wildcard_position("a*"), 0);
    literal_file_names = 0;
}

TEST(ExpandSplit, QuotesEscapesAndHome)
{
    EXPECT_EQ(split("'my file.txt'"), (std::vector<std::string>{"my file.txt"}));
    // A backslash before a blank is kept and does not join the words, unlike one before a quote or
    // a brace, which is dropped and makes that character plain.
    EXPECT_EQ(split("my\\ file.txt"), (std::vector<std::string>{"my\\", "file.txt"}));
    // The carriage return ends the text; what follows it yields no entry.
    EXPECT_EQ(split("  a\t b \r ignored"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split("\"it\\\"s\" x\\'y"), (std::vector<std::string>{"it\"s", "x'y"}));
    EXPECT_EQ(split("'a b\\c'"), (std::vector<std::string>{"a b\\c"}));
    EXPECT_EQ(split("\\{x}"), (std::vector<std::string>{"{x}"}));
    // A pattern without a match stays as typed here, whereas expand_file_args drops it.
    EXPECT_EQ(split("*.nothing-here"), (std::vector<std::string>{"*.nothing-here"}));
    EXPECT_EQ(split(""), (std::vector<std::string>{}));
    test_set_env("HOME", "/home/u");
    // The tilde stands for HOME only at the start of a word, alone or before a slash; in "x~" it
    // is kept.
    EXPECT_EQ(split("~/a ~ x~"), (std::vector<std::string>{"/home/u/a", "/home/u", "x~"}));
}

TEST(ExpandGlob, SortsNestsAndKeepsOrder)
{
    ScratchDir d("expand_glob");
    for (const char *n : {"b.c", "A.c", "c.h", "dir/one/x.txt", "dir/two/y.txt", "dir/z.txt"})
        d.touch(n);
    test_set_env("XARGS", nullptr);
    EXPECT_EQ(split("*.c"), (std::vector<std::string>{"A.c", "b.c"}));
    // dir/z.txt lies one level too high for the pattern and must stay out.
    EXPECT_EQ(split("dir/*/*.txt"), (std::vector<std::string>{"dir/one/x.txt", "dir/two/y.txt"}));
    EXPECT_EQ(split("{b,c}.*"), (std::vector<std::string>{"b.c", "c.h"}));

    test_set_env("XARGS", "NO_SORT");
    auto raw = split("*.c");
    test_set_env("XARGS", nullptr);
    std::vector<std::string> dir_order;
    for (auto &e : fs::directory_iterator(".")) {
        std::string n = e.path().filename().string();
        // The length test comes first because substr would throw for a name shorter than two
        // characters.
        if (n.size() > 2 && n.substr(n.size() - 2) == ".c")
            dir_order.push_back(n);
    }
    // the directory's own order, whatever the file system chooses
    EXPECT_EQ(raw, dir_order);
}

TEST(ExpandArgs, FileArguments)
{
    ScratchDir d("expand_args");
    for (const char *n : {"b.c", "A.c", "my file.txt", "it's.txt", "x{1}.txt", "sub/k.txt"})
        d.touch(n);
    test_set_env("XARGS", nullptr);
    // new.txt does not exist but has no wildcard, so it is passed on as a name to create or
    // report.
    EXPECT_EQ(args({"*.c", "new.txt"}), (std::vector<std::string>{"A.c", "b.c", "new.txt"}));
    // blanks, quotes and braces inside a name keep it one literal name
    EXPECT_EQ(args({"my file.txt", "it's.txt", "x{1}.txt"}),
              (std::vector<std::string>{"my file.txt", "it's.txt", "x{1}.txt"}));
    EXPECT_EQ(args({"my *.txt"}), (std::vector<std::string>{"my file.txt"}));
    // a pattern that matches nothing is dropped from an argument list
    EXPECT_EQ(args({"*.none"}), (std::vector<std::string>{}));
    // The fourth argument is no_dir_slash: with 0 a directory's name gets a slash at its end.
    EXPECT_EQ(args({"sub"}, 0), (std::vector<std::string>{"sub/"}));
    EXPECT_EQ(args({"sub"}, 1), (std::vector<std::string>{"sub"}));
    test_set_env("KOBX", (d.dir / "sub").string().c_str());
    EXPECT_EQ(args({"$KOBX/k.txt"}), (std::vector<std::string>{(d.dir / "sub/k.txt").string()}));
    literal_file_names = 1;
    // A.c and b.c are there to be matched, so getting the patterns back shows that no globbing
    // took place.
    EXPECT_EQ(args({"*.c", "[x].c"}), (std::vector<std::string>{"*.c", "[x].c"}));
    literal_file_names = 0;
}
