// Line tree: edge cases of inserting, deleting, replacing, marks and errors,
// and a model-based run against a vector of strings.
#include "storage_fixture.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

struct MemlineTest : ::testing::Test {
    StorageOptions saved;
    fs::path dir = test_directory("memline");
    TreeBuffer tb;
    Buffer *buf = &tb.buf;
    void SetUp() override { tb.open(dir, false); }
    void TearDown() override { tb.close(); fs::remove_all(dir); }
    // Appends behind the last line (the first line replaces the empty buffer's).
    void append(const std::string &s)
    {
        LineNumber after = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
        ASSERT_EQ(ml_insert_line_in(buf, after, s.c_str(), 0, 0), 1);
    }
};

TEST_F(MemlineTest, FirstLineIntoEmptyBuffer)
{
    struct Case { LineNumber after; std::vector<std::string> want; } cases[] = {
        {0, {"new"}},
        {1, {"", "new"}},   // after line 1 the former empty line is kept
    };
    for (const Case &c : cases) {
        tb.close();
        tb.open(dir, false);
        EXPECT_TRUE(buf->tree_flags & TREE_EMPTY);
        EXPECT_EQ(line_of(buf, 1), "");
        ASSERT_EQ(ml_insert_line(c.after, "new", 0, 0), 1);
        ASSERT_EQ(buf->line_count, (LineNumber)c.want.size());
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(line_of(buf, (LineNumber)i + 1), c.want[i]);
        EXPECT_TRUE(tree_shape(buf).ok);
    }
}

TEST_F(MemlineTest, DeletingLastLineLeavesEmptyBuffer)
{
    append("a");
    append("b");
    ASSERT_EQ(ml_remove_line(1), 1);
    ASSERT_EQ(ml_remove_line(1), 1);
    EXPECT_EQ(buf->line_count, 1);
    EXPECT_TRUE(buf->tree_flags & TREE_EMPTY);
    EXPECT_EQ(line_of(buf, 1), "");
    EXPECT_EQ(ml_remove_line(1), 0);       // nothing left to delete
    EXPECT_EQ(tree_shape(buf).root_entries, 0);
    ASSERT_EQ(ml_insert_line(1, "again", 0, 0), 1);   // after line 1 of an empty buffer
    EXPECT_EQ(buf->line_count, 2);
    EXPECT_EQ(line_of(buf, 2), "again");
}

TEST_F(MemlineTest, LongLinesTakeSeveralPages)
{
    std::string big(10000, 'x'), huge(70000, 'y');
    append("short");
    append(big);
    append(huge);
    append("tail");
    EXPECT_EQ(line_of(buf, 2), big);
    EXPECT_EQ(line_of(buf, 3), huge);
    EXPECT_EQ(line_of(buf, 4), "tail");
    TreeShape s = tree_shape(buf);
    EXPECT_TRUE(s.ok);
    EXPECT_GE(s.data_lines.size(), 3u);
}

TEST_F(MemlineTest, FullRootMovesItsEntriesDown)
{
    std::string line(3000, 'r');   // one line per data block
    for (int i = 0; i < 300; i++) {
        line[0] = (char)('a' + i % 26);
        append(line);
    }
    TreeShape s = tree_shape(buf);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.depth, 2);
    EXPECT_EQ(s.root_entries, 2);              // the copy of the old root and its split half
    EXPECT_EQ(s.data_lines.size(), 300u);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(line_of(buf, i + 1)[0], (char)('a' + i % 26)) << i;
    EXPECT_EQ(buf->line_count, 300);
}

// The same with a swap file and 4 pages of memory: blocks are written and
// read back while the root moves its entries down.
TEST(MemlineSwap, FullRootWithSwapFile)
{
    StorageOptions saved;
    fs::path dir = test_directory("root-swap");
    TreeBuffer tb;
    tb.open(dir, true, 16);
    Buffer *buf = &tb.buf;
    std::string line(3000, 'r');
    for (int i = 0; i < 300; i++) {
        line[0] = (char)('a' + i % 26);
        LineNumber after = (buf->tree_flags & TREE_EMPTY) ? 0 : buf->line_count;
        ASSERT_EQ(ml_insert_line_in(buf, after, line.c_str(), 0, i % 2), 1);
    }
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(line_of(buf, i + 1)[0], (char)('a' + i % 26)) << i;
    TreeShape s = tree_shape(buf);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.depth, 2);
    tb.close();
    fs::remove_all(dir);
}

// A split that needs new pointer blocks and cannot get them changes nothing.
TEST_F(MemlineTest, FailedRootSplitLeavesTreeIntact)
{
    std::string line(3000, 'r');
    for (int i = 0; i < 255; i++)
        append(line);
    ASSERT_EQ(tree_shape(buf).root_entries, 255);
    alloc_test_refuse = [](size_t) { return 1; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(ml_insert_line(100, line.c_str(), 0, 0), 0);
    testing::internal::GetCapturedStderr();
    alloc_test_refuse = nullptr;
    EXPECT_EQ(buf->line_count, 255);
    TreeShape s = tree_shape(buf);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.depth, 1);
    ASSERT_EQ(ml_insert_line(100, "fits now", 0, 0), 1);
    EXPECT_EQ(line_of(buf, 101), "fits now");
    EXPECT_TRUE(tree_shape(buf).ok);
}

TEST_F(MemlineTest, FullBlockInsertsAtStartOfNextBlock)
{
    std::string line(1000, 'q');
    for (int i = 0; i < 12; i++)
        append(line);
    LineNumber end_first = tree_shape(buf).data_lines[0];
    ASSERT_EQ(ml_remove_line(end_first + 1), 1);      // room in the second block
    TreeShape before = tree_shape(buf);
    ASSERT_GE(before.data_lines.size(), 2u);
    // The first block is full: a line after its last line goes to the next one.
    std::string between(200, 'b');
    ASSERT_EQ(ml_insert_line(end_first, between.c_str(), 0, 0), 1);
    TreeShape after = tree_shape(buf);
    EXPECT_EQ(after.data_lines.size(), before.data_lines.size());
    EXPECT_EQ(after.data_lines[0], before.data_lines[0]);
    EXPECT_EQ(after.data_lines[1], before.data_lines[1] + 1);
    EXPECT_EQ(line_of(buf, end_first + 1), between);
}

TEST_F(MemlineTest, InvalidLineNumbers)
{
    append("one");
    for (LineNumber n : {0, -1, 3}) {
        testing::internal::CaptureStderr();
        std::string got = ml_get(buf, n, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, "???");
        EXPECT_NE(err.find("ml_get: invalid lnum: " + std::to_string(n)), std::string::npos) << err;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ml_insert_line(5, "x", 0, 0), 0);
    EXPECT_EQ(ml_remove_line(9), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(buf->line_count, 1);
}

TEST_F(MemlineTest, ChangedCachedLineWrittenBackFirst)
{
    enum Op { READ, APPEND, DELETE };
    for (Op op : {READ, APPEND, DELETE}) {
        tb.close();
        tb.open(dir, false);
        for (const char *s : {"l1", "l2", "l3"})
            append(s);
        ASSERT_EQ(ml_set_line(3, (char *)"changed line three", 1), 1);
        EXPECT_TRUE(ml_line_is_dirty());
        switch (op) {
        case READ: EXPECT_EQ(line_of(buf, 2), "l2"); break;
        case APPEND: ASSERT_EQ(ml_insert_line(1, "first", 0, 0), 1); break;
        case DELETE: ASSERT_EQ(ml_remove_line(2), 1); break;
        }
        EXPECT_FALSE(ml_line_is_dirty());
        LineNumber moved = op == APPEND ? 4 : op == DELETE ? 2 : 3;
        EXPECT_EQ(line_of(buf, moved), "changed line three") << op;
        EXPECT_TRUE(tree_shape(buf).ok);
    }
}

TEST_F(MemlineTest, ReplaceSpecialCases)
{
    EXPECT_EQ(ml_set_line(1, (char *)"", 1), 1);        // empty text into an empty buffer
    EXPECT_TRUE(buf->tree_flags & TREE_EMPTY);
    EXPECT_EQ(ml_set_line(1, (char *)"only", 1), 1);    // becomes the only line
    EXPECT_EQ(buf->line_count, 1);
    EXPECT_EQ(line_of(buf, 1), "only");
    EXPECT_EQ(ml_set_line(1, (char *)"", 1), 1);        // the only line emptied: buffer empty
    EXPECT_TRUE(buf->tree_flags & TREE_EMPTY);
    // A line that grows past the room of its block moves out of it.
    std::string line(1500, 'g');
    for (int i = 0; i < 3; i++)
        append(line);
    std::string grown(3500, 'G');
    char *owned = (char *)alloc_memory(grown.size() + 1, 1);
    std::memcpy(owned, grown.c_str(), grown.size() + 1);
    ASSERT_EQ(ml_set_line(3, owned, 0), 1);             // the tree takes ownership
    EXPECT_EQ(line_of(buf, 3), grown);
    EXPECT_EQ(line_of(buf, 2), line);
    EXPECT_EQ(line_of(buf, 1), line);
    EXPECT_TRUE(tree_shape(buf).ok);
}

TEST_F(MemlineTest, InPlaceChangeThroughForChange)
{
    append("abc");
    append("def");
    char *p = ml_get(buf, 1, 1);
    p[1] = 'X';
    ml_flush_buffer(buf);
    EXPECT_EQ(line_of(buf, 2), "def");
    EXPECT_EQ(line_of(buf, 1), "aXc");
}

TEST_F(MemlineTest, MarkBits)
{
    for (int i = 0; i < 400; i++)
        append("line " + std::to_string(i));
    ml_mark_line(300);
    ml_mark_line(5);
    ml_mark_line(120);
    EXPECT_EQ(lowest_marked_line, 5);
    ASSERT_EQ(ml_insert_line(2, "pushes marks down", 0, 0), 1);
    ASSERT_EQ(ml_remove_line(200), 1);      // between two marks
    EXPECT_TRUE(ml_is_marked(6));
    EXPECT_FALSE(ml_is_marked(5));
    EXPECT_EQ(ml_take_first_marked(), 6);
    EXPECT_EQ(ml_take_first_marked(), 121);
    EXPECT_EQ(ml_take_first_marked(), 300);
    EXPECT_EQ(ml_take_first_marked(), 0);
    ml_mark_line(10);
    ml_mark_line(11);
    ml_unmark_all();
    EXPECT_EQ(lowest_marked_line, 0);
    EXPECT_FALSE(ml_is_marked(10));
    EXPECT_FALSE(ml_is_marked(11));
}

// The checks find each kind of damage, and report the tree sound again once
// it is undone: a check that cannot fail would prove nothing in the model run.
TEST_F(MemlineTest, ChecksFindDamage)
{
    for (int i = 0; i < 400; i++)
        append(std::string(90, (char)('a' + i % 26)));
    ml_get(buf, 5, 0);                           // a block locked, as between calls
    BlockFile *bf = buf->block_file;
    char why[200] = "";
    ASSERT_TRUE(ml_check_tree(buf, why, sizeof why)) << why;
    auto root_count = [&](int32_t add) {         // the first root entry's line count
        BlockHeader *root = bf_get_block(bf, 1, 1);
        int32_t n;
        std::memcpy(&n, root->data + 8 + 4, 4);
        n += add;
        std::memcpy(root->data + 8 + 4, &n, 4);
        bf_put_block(bf, root, 0, 0);
    };
    uint32_t *locked_free = (uint32_t *)(buf->locked_block->data + 4);
    BlockHeader *unlocked = bf->oldest != buf->locked_block ? bf->oldest : bf->oldest->newer;
    struct Case {
        const char *what;
        std::function<void(int)> damage;         // +1 damages, -1 repairs
        bool tree_only;                          // bf_check alone cannot see it
    } cases[] = {
        {"entry count", [&](int d) { root_count(d); }, true},
        {"pending delta", [&](int d) { buf->locked_line_delta += d; }, true},
        {"free bytes of a data block", [&](int d) { *locked_free -= (uint32_t)d; }, true},
        {"second locked block", [&](int d) { unlocked->flags ^= BH_LOCKED; (void)d; }, true},
        {"pages in memory", [&](int d) { bf->pages_in_memory += (uint32_t)d; }, false},
        {"negative count", [&](int d) { bf->negative_count += d; }, false},
        {"unknown block flag", [&](int d) { unlocked->flags ^= 0x40; (void)d; }, false},
        {"block number past the numbers given", [&](int d) { bf->next_block -= d; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(1);
        EXPECT_FALSE(ml_check_tree(buf, why, sizeof why));
        EXPECT_NE(why[0], 0);
        EXPECT_EQ(bf_check(bf, nullptr, 0), c.tree_only);
        c.damage(-1);
        EXPECT_TRUE(ml_check_tree(buf, why, sizeof why)) << why;
    }
}

// ---------------------------------------------------------------- model run

// Equality of two line texts, reporting only where they part (lines may be
// many kilobytes long).
testing::AssertionResult same_text(const std::string &got, const std::string &want)
{
    if (got == want)
        return testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        i++;
    return testing::AssertionFailure() << "lengths " << got.size() << " and " << want.size()
        << ", differ from byte " << i << ": got \"" << got.substr(0, 40) << "\" want \""
        << want.substr(0, 40) << "\"";
}

// Line texts of every length, from empty to several pages.
std::string random_line(std::mt19937 &rng, int serial)
{
    std::uniform_int_distribution<int> kind(0, 99);
    int k = kind(rng), len;
    if (k < 70)
        len = std::uniform_int_distribution<int>(0, 80)(rng);
    else if (k < 95)
        len = std::uniform_int_distribution<int>(81, 1500)(rng);
    else
        len = std::uniform_int_distribution<int>(3000, 14000)(rng);
    if (len == 0)
        return std::string();
    std::string s = std::to_string(serial) + ":" + std::string(len, (char)('a' + serial % 26));
    s.resize(len);
    return s;
}

struct ModelParam {
    bool swap;
    int32_t maxmem;   // KB
    int steps;
};

class MemlineModel : public ::testing::TestWithParam<ModelParam> {};

TEST_P(MemlineModel, AgreesWithVector)
{
    StorageOptions saved;
    fs::path dir = test_directory("model");
    const ModelParam p = GetParam();
    TreeBuffer tb;
    tb.open(dir, p.swap, p.maxmem);
    Buffer *buf = &tb.buf;
    ASSERT_EQ(buf->block_file->fd >= 0, p.swap);
    std::vector<std::string> model;
    const char *seed = std::getenv("KOB_MODEL_SEED");      // to explore other runs
    std::mt19937 rng(seed ? (unsigned)std::atoi(seed) : 12345u + (unsigned)p.maxmem);
    int serial = 0;
    auto count = [&] { return model.empty() ? 1 : (LineNumber)model.size(); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < p.steps; step++) {
        int op = pick(0, 99);
        if (op < 40 && model.size() > 2000)
            op = 60 + op % 20;                        // keep the model small: delete instead
        if (op < 40 || model.size() < 20) {            // insert, often in runs
            int run = pick(0, 3) == 0 ? pick(1, 60) : 1;
            LineNumber after = pick(0, count());
            for (int r = 0; r < run; r++, after++) {
                std::string s = random_line(rng, serial++);
                ASSERT_EQ(ml_insert_line_in(buf, after, s.c_str(), 0, pick(0, 3) == 0), 1);
                if (model.empty() && after == 1)
                    model.push_back("");
                model.insert(model.begin() + after, s);
            }
        } else if (op < 60) {                         // replace
            LineNumber n = pick(1, count());
            std::string s = random_line(rng, serial++);
            ASSERT_EQ(ml_set_line(n, (char *)s.c_str(), 1), 1);
            if (model.empty()) {
                if (!s.empty())
                    model.push_back(s);
            } else if (s.empty() && model.size() == 1) {
                model.clear();
            } else {
                model[n - 1] = s;
            }
        } else if (op < 80) {                         // delete, sometimes a range
            int run = pick(0, 4) == 0 ? pick(1, 40) : 1;
            LineNumber n = pick(1, count());
            for (int r = 0; r < run && !model.empty() && n <= (LineNumber)model.size(); r++) {
                ASSERT_EQ(ml_remove_line(n), 1);
                model.erase(model.begin() + (n - 1));
            }
        } else {                                      // get, nearby or anywhere
            LineNumber n = pick(1, count());
            for (int r = 0; r < 5 && n <= count(); r++, n++)
                ASSERT_TRUE(same_text(line_of(buf, n), model.empty() ? "" : model[n - 1])) << "step " << step;
        }
        ASSERT_EQ(buf->line_count, count()) << "step " << step;
        char why[200] = "";
        ASSERT_TRUE(ml_check_tree(buf, why, sizeof why)) << "step " << step << ": " << why;
        if (step % 500 == 499 || std::getenv("KOB_MODEL_CHECK_ALL")) {
            for (LineNumber n = 1; n <= (LineNumber)model.size(); n++)
                ASSERT_TRUE(same_text(line_of(buf, n), model[n - 1])) << "step " << step << " line " << n;
            ASSERT_TRUE(tree_shape(buf).ok) << "step " << step;
        }
    }
    for (LineNumber n = 1; n <= (LineNumber)model.size(); n++)
        ASSERT_TRUE(same_text(line_of(buf, n), model[n - 1])) << "line " << n;
    EXPECT_TRUE(tree_shape(buf).ok);
    if (p.swap && p.maxmem < 64) {
        // The text went to the file and memory stayed near the limit: each
        // allocation recycles one block, so blocks of the longest lines (up to
        // 5 pages here) may overshoot it a little; the text is far larger.
        EXPECT_GT(buf->block_file->pages_in_file, 100);
        EXPECT_LE(buf->block_file->pages_in_memory, buf->block_file->page_limit + 20u);
    }
    tb.close();
    EXPECT_FALSE(fs::exists(tb.name + ".swp"));                  // closing deletes the swap file
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Storage, MemlineModel, ::testing::Values(
    ModelParam{false, 256, 3000},      // memory only
    ModelParam{true, 256, 2500},       // swap file, blocks mostly in memory
    ModelParam{true, 16, 3000}));      // swap file, 4 pages in memory: constant writing and reading

}  // namespace
