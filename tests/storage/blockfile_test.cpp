// Block file: numbering, the free list, file growth, translation, exclusive
// creation, sync, statistics, memory pressure with failing writes and
// allocations, and the swap-file image as recovery would read it.
#include "storage_fixture.h"

#include <fstream>
#include <iterator>
#if !defined(KOB_WINDOWS)
#include <fcntl.h>
#endif

namespace {

// gtest builds a new fixture for each test and calls TearDown after the test body has returned, so
// a TreeBuffer local to the body is already destroyed when the directory is removed. Anything a
// test puts outside dir it has to remove itself.
struct BlockFileTest : ::testing::Test {
    StorageOptions saved;
    fs::path dir = test_directory("blockfile");
    std::string swap = (dir / "file.swp").string();
    void TearDown() override { fs::remove_all(dir); }

    // A block of the given number with its first byte set, released dirty.
    static BlockHeader *new_block(BlockFile *bf, int negative, int pages, uint8_t mark)
    {
        // Callers use the returned header only for its number, because the block is already
        // released. The mark fills every byte of every page, which lets a test compare a whole
        // page of the file with it. The last argument of bf_put_block is 0, so a negative number
        // stays negative; NegativeNumberTranslatedOnce passes 1 to have it replaced.
        BlockHeader *hp = bf_new_block(bf, negative, pages);
        EXPECT_NE(hp, nullptr);
        std::memset(hp->data, mark, (size_t)pages * BF_PAGE_SIZE);
        bf_put_block(bf, hp, 1, 0);
        return hp;
    }
};

std::string read_file(const std::string &name)
{
    // Binary mode keeps line ends and zero bytes as they are on disk. A file that cannot be opened
    // gives an empty string, not an error.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BlockFileTest, FreedNumberIsReusedForSameSize)
{
    BlockFile *bf = bf_open(nullptr, 1, 0);
    ASSERT_NE(bf, nullptr);
    EXPECT_EQ(bf->fd, -1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(new_block(bf, 0, 1, 'a')->number, i);
    BlockHeader *one = bf_get_block(bf, 1, 1);
    // Leaves a free run of one page at number 1. The two-page block below therefore gets 3, the
    // next unused number, and the one-page block after it takes 1 back and empties the list.
    bf_free_block(bf, one);
    EXPECT_EQ(new_block(bf, 0, 2, 'b')->number, 3);     // the free run is too short
    EXPECT_EQ(new_block(bf, 0, 1, 'c')->number, 1);     // same size: same number back
    EXPECT_EQ(bf->free_list, nullptr);
    // Negative numbers have a sequence of their own that starts at -1, whatever positive numbers
    // are in use.
    EXPECT_EQ(new_block(bf, 1, 1, 'd')->number, -1);
    EXPECT_EQ(bf->negative_count, 1);
    bf_close(bf, 1);
}

TEST_F(BlockFileTest, BlocksNotInFileOrMemoryCannotBeRead)
{
    BlockFile *bf = bf_open(swap.c_str(), 1, 1);
    ASSERT_NE(bf, nullptr);
    for (int i = 0; i < 3; i++)
        new_block(bf, 0, 1, 'a' + i);
    ASSERT_EQ(bf_sync(bf, 1, 0), 1);
    EXPECT_EQ(bf->pages_in_file, 3);
    // This block gets number 3 and is freed before any sync, so pages_in_file stays at 3. Number 3
    // is then below next_block but has neither a page in the file nor a block in memory, and
    // asking for it must give null rather than a page of rubbish.
    BlockHeader *three = bf_new_block(bf, 0, 1);
    bf_free_block(bf, three);                            // between pages_in_file and next_block
    EXPECT_EQ(bf_get_block(bf, 3, 1), nullptr);
    EXPECT_EQ(bf_get_block(bf, bf->next_block, 1), nullptr);
    EXPECT_EQ(bf_get_block(bf, bf->next_negative, 1), nullptr);
    BlockHeader *two = bf_get_block(bf, 2, 1);           // in the file: fine
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->data[0], 'c');
    bf_put_block(bf, two, 0, 0);
    // The second argument 1 makes bf_close delete the swap file, which the next check confirms.
    bf_close(bf, 1);
    EXPECT_FALSE(fs::exists(swap));
}

TEST_F(BlockFileTest, WritingFarBlockExtendsFilePageByPage)
{
    BlockFile *bf = bf_open(swap.c_str(), 1, 1);
    ASSERT_NE(bf, nullptr);
    for (int i = 0; i < 3; i++)
        new_block(bf, 0, 1, 'a');
    ASSERT_EQ(bf_sync(bf, 1, 0), 1);
    // These four take numbers 3 to 6, and the next block gets 7. They are freed only after block 7
    // exists; freed earlier, one of their numbers would be reused for it and there would be no
    // gap.
    BlockHeader *gap[4];
    for (BlockHeader *&g : gap)
        g = bf_new_block(bf, 0, 1);
    BlockHeader *seven = new_block(bf, 0, 1, '7');
    ASSERT_EQ(seven->number, 7);
    for (BlockHeader *g : gap)
        bf_free_block(bf, g);
    // The file holds 3 pages here and the dirty block belongs at page 7, so the sync has to grow
    // the file over the unused pages 3 to 6. That gives 8 pages in all, with the marked page last.
    ASSERT_EQ(bf_sync(bf, 1, 0), 1);
    EXPECT_EQ(bf->pages_in_file, 8);
    std::string image = read_file(swap);
    ASSERT_EQ(image.size(), 8u * BF_PAGE_SIZE);
    EXPECT_EQ(image.substr(7 * BF_PAGE_SIZE), std::string(BF_PAGE_SIZE, '7'));
    bf_close(bf, 1);
}

TEST_F(BlockFileTest, NegativeNumberTranslatedOnce)
{
    BlockFile *bf = bf_open(swap.c_str(), 1, 1);
    ASSERT_NE(bf, nullptr);
    BlockHeader *hp = bf_new_block(bf, 1, 2);
    ASSERT_EQ(hp->number, -1);
    EXPECT_TRUE(bf_needs_translation(bf));
    // The last argument 1 asks for a place in the file, so the block leaves here with a number of
    // zero or more. The old number -1 can then be looked up once, for the pointer that still holds
    // it.
    bf_put_block(bf, hp, 1, 1);
    BlockNumber now = hp->number;
    EXPECT_GE(now, 0);
    EXPECT_EQ(bf_translated(bf, -1), now);
    EXPECT_EQ(bf_translated(bf, -1), -1);                // consumed
    EXPECT_EQ(bf->negative_count, 0);
    EXPECT_FALSE(bf_needs_translation(bf));
    // The same header must come back under the new number: translation has to move the block in
    // the lookup table as well as change its number field.
    BlockHeader *again = bf_get_block(bf, now, 2);
    EXPECT_EQ(again, hp);
    bf_put_block(bf, again, 0, 0);
    bf_close(bf, 1);
}

TEST_F(BlockFileTest, CreationNeverReusesExistingName)
{
    { std::ofstream(swap) << "keep"; }
    // With a last argument of 1 a file that cannot be created makes bf_open return null. With 0,
    // as in the next call, it gives a memory-only block file with no descriptor and no name.
    EXPECT_EQ(bf_open(swap.c_str(), 1, 1), nullptr);
    BlockFile *bf = bf_open(swap.c_str(), 1, 0);         // falls back to memory
    ASSERT_NE(bf, nullptr);
    EXPECT_EQ(bf->fd, -1);
    EXPECT_EQ(bf->name, nullptr);
    bf_close(bf, 1);
    EXPECT_EQ(read_file(swap), "keep");
#if !defined(KOB_WINDOWS)
    std::string link = (dir / "link.swp").string();
    fs::create_symlink(swap, link);
    // The link's target exists, so opening through the link would reach the other file. Creation
    // has to refuse the link itself, and the target's text must be unchanged.
    EXPECT_EQ(bf_open(link.c_str(), 1, 1), nullptr);
    EXPECT_EQ(read_file(swap), "keep");
    std::string fresh = (dir / "fresh.swp").string();
    bf = bf_open(fresh.c_str(), 1, 1);
    ASSERT_NE(bf, nullptr);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fcntl(bf->fd, F_GETFD) & FD_CLOEXEC);      // not inherited by a shell
    bf_close(bf, 1);
#endif
}

TEST_F(BlockFileTest, SyncReportsFailures)
{
    BlockFile *mem = bf_open(nullptr, 1, 0);
    new_block(mem, 0, 1, 'm');
    // A block file without a descriptor reports failure from a sync, yet its dirty flag is cleared
    // even though the block was released dirty.
    EXPECT_EQ(bf_sync(mem, 1, 0), 0);                    // nothing can be written
    EXPECT_EQ(mem->dirty, 0);
    bf_close(mem, 1);

    BlockFile *bf = bf_open(swap.c_str(), 1, 1);
    new_block(bf, 0, 1, 'x');
    // Each counter is the number of calls that still succeed before the failures start: 0 fails
    // the first one and -1 turns the failures off. The row with both at -1 comes last, so the
    // hooks are off again for bf_close and for later tests.
    struct Case { int32_t writes, syncs; int result; } cases[] = {
        {-1, 0, 0},   // the flush to the disk fails
        {0, -1, 0},   // the write fails
        {-1, -1, 1},
    };
    for (const Case &c : cases) {
        // Gives every round something to write; without a new dirty block the failing write might
        // never be tried.
        new_block(bf, 0, 1, 'y');
        fileio_fail_writes_after = c.writes;
        fileio_fail_syncs_after = c.syncs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(bf_sync(bf, 1, 0), c.result);
        std::string err = testing::internal::GetCapturedStderr();
        // The message must appear exactly when the sync fails. Both failing rows have to print it,
        // although the first has already done so.
        EXPECT_EQ(err.find("Write error in swap file") != std::string::npos, c.result == 0) << err;
    }
    bf_close(bf, 1);
}

// A gathered write puts the parts one after the other at the offset (an
// empty part included) and counts as one write for the failure hook.
TEST_F(BlockFileTest, PartsWrittenInOneWrite)
{
    int fd = fileio_create(swap.c_str());
    ASSERT_GE(fd, 0);
    std::string a(5000, 'a'), b(3, 'b'), c(70000, 'c');
    FileioPart parts[] = {{a.data(), a.size()}, {"", 0}, {b.data(), b.size()}, {c.data(), c.size()}};
    // The parts are 5000, 0, 3 and 70000 bytes, so the call returns 75003 and, starting at offset
    // 100, leaves a file of 75103 bytes.
    ASSERT_EQ(fileio_write_parts_at(fd, parts, 4, 100), (long)(a.size() + b.size() + c.size()));
    fileio_fail_writes_after = 1;
    // This allowed write puts 5000 bytes of 'a' at offset 0. It fills the 100 bytes before the
    // first write and otherwise covers bytes that are 'a' already, so the image is 100 times 'a'
    // followed by the unchanged parts.
    EXPECT_EQ(fileio_write_parts_at(fd, parts, 1, 0), (long)a.size());
    EXPECT_EQ(fileio_write_parts_at(fd, parts, 1, 0), -1);
    fileio_fail_writes_after = -1;
    EXPECT_EQ(fileio_close(fd), 1);
    std::string image = read_file(swap);
    ASSERT_EQ(image.size(), 100 + a.size() + b.size() + c.size());
    EXPECT_EQ(image.substr(0, 100), std::string(100, 'a'));
    EXPECT_EQ(image.substr(100), a + b + c);
}

// A large memory-only buffer takes its pages from the page pool: pages freed
// by deleted lines serve the lines added later, the tree stays sound and the
// memory count follows the blocks.
TEST_F(BlockFileTest, MemoryOnlyPagesAreReused)
{
    TreeBuffer tb;
    tb.open(dir, false, 16);
    Buffer *buf = &tb.buf;
    // With this buffer's own pages taken off, the rest is a fixed base. Later block_memory_used
    // minus that base must equal the buffer's pages times the page size exactly, both at the full
    // size and after the reuse.
    int64_t before = block_memory_used - (int64_t)buf->block_file->pages_in_memory * BF_PAGE_SIZE; // other files
    std::string old_line(100, 'o'), new_line(100, 'n');
    for (int i = 0; i < 50000; i++)                  // about 5 MB: past the pool's start
        ASSERT_EQ(ml_insert_line_in(buf, i, old_line.c_str(), 0, 1), 1);
    BlockFile *bf = buf->block_file;
    uint32_t full = bf->pages_in_memory;
    EXPECT_EQ(block_memory_used - before, (int64_t)full * BF_PAGE_SIZE);
    for (int i = 0; i < 40000; i++)
        ASSERT_EQ(ml_remove_line_in(buf, 1), 1);
    EXPECT_LT(bf->pages_in_memory, full / 2);
    for (int i = 0; i < 40000; i++)
        ASSERT_EQ(ml_insert_line_in(buf, 10000 + i, new_line.c_str(), 0, 1), 1);
    char why[200] = "";
    EXPECT_EQ(ml_check_tree(buf, why, sizeof why), 1) << why;
    EXPECT_EQ(buf->line_count, 50000);
    EXPECT_EQ(line_of(buf, 1), old_line);
    EXPECT_EQ(line_of(buf, 10000), old_line);
    EXPECT_EQ(line_of(buf, 10001), new_line);
    EXPECT_EQ(line_of(buf, 50000), new_line);
    EXPECT_EQ(block_memory_used - before, (int64_t)bf->pages_in_memory * BF_PAGE_SIZE);
}

TEST_F(BlockFileTest, StatisticsText)
{
    // bf_statistics takes no argument and reports on the current buffer, so with none set it can
    // only say that there is no memfile. Opening the TreeBuffer below makes a buffer current
    // again.
    current_buffer = nullptr;
    testing::internal::CaptureStderr();
    bf_statistics();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No memfile"), std::string::npos);
    TreeBuffer tb;
    tb.open(dir, true);
    ASSERT_EQ(ml_insert_line(0, "one", 0, 1), 1);        // a new-file block: negative
    testing::internal::CaptureStderr();
    bf_statistics();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("3 used (1 locked, 3 dirty, 1 (1) negative), 0 free"),
              std::string::npos);
}

// A memory-only buffer keeps everything in memory, never touches the disk,
// and stays quick to search as it grows.
TEST_F(BlockFileTest, MemoryOnlyBufferKeepsAllBlocks)
{
    TreeBuffer tb;
    tb.open(dir, false, 16);
    Buffer *buf = &tb.buf;
    std::string line(100, 'm');
    for (int i = 0; i < 20000; i++)
        ASSERT_EQ(ml_insert_line_in(buf, i, line.c_str(), 0, 1), 1);
    BlockFile *bf = buf->block_file;
    EXPECT_EQ(bf->fd, -1);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_GT(bf->pages_in_memory, 500u);
    // The hash table has to grow with the number of blocks; with a small fixed size each lookup
    // would walk an ever longer chain.
    EXPECT_GT(bf->hash_size, 64u);
    EXPECT_EQ(line_of(buf, 12345), line);
}

// ---------------------------------------------------------------- memory pressure

struct PressureTest : BlockFileTest {
    // The state is static because alloc_test_refuse takes a plain function that is given only the
    // size. It outlives a test, so each test sets the value it needs before it installs the hook.
    static inline int64_t limit = 0;
    static inline int refusals = 0;
    // Refuses while the block memory plus the request is over the limit. Dropping blocks lowers
    // block_memory_used, so a retry after a release can succeed.
    static int refuse_over_limit(size_t size) { return block_memory_used + (int64_t)size > limit; }
    // Refuses as many calls as refusals says: with 1, the first call is refused and the second
    // passes. The counter goes on falling below zero, which still means no refusal.
    static int refuse_counted(size_t) { return refusals-- > 0; }
    static int refuse_all(size_t) { return 1; }

    // The number makes each line unique and the tail varies its length from 0 to 299 dots, so
    // blocks hold different numbers of lines and a misplaced line shows up.
    static std::string text(int i) { return "line " + std::to_string(i) + std::string(i % 300, '.'); }
    static void expect_lines(Buffer *buf, int from, int to)
    {
        for (int i = from; i < to; i++)
            ASSERT_EQ(line_of(buf, i + 1), text(i)) << i;
    }
};

TEST_F(PressureTest, FailingWritesKeepDirtyBlocks)
{
    TreeBuffer tb;
    tb.open(dir, true, 16);
    Buffer *buf = &tb.buf;
    for (int i = 0; i < 600; i++)
        ASSERT_EQ(ml_insert_line_in(buf, i, text(i).c_str(), 0, 0), 1);
    // Pages beyond the first few have already gone to the swap file, so the limit is in force
    // before the writes begin to fail.
    EXPECT_GT(buf->block_file->pages_in_file, 4);
    fileio_fail_writes_after = 0;
    testing::internal::CaptureStderr();
    for (int i = 600; i < 1200; i++)
        ASSERT_EQ(ml_insert_line_in(buf, i, text(i).c_str(), 0, 0), 1);
    expect_lines(buf, 0, 1200);
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("Write error in swap file");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(err.find("Write error in swap file", first + 1), std::string::npos) << "reported once: " << err;
    EXPECT_GT(buf->block_file->pages_in_memory, buf->block_file->page_limit);  // kept, not dropped
    fileio_fail_writes_after = -1;
    // With writes working again, the blocks that were kept in memory must all reach the file.
    EXPECT_EQ(bf_sync(buf->block_file, 1, 0), 1);
    expect_lines(buf, 0, 1200);
    EXPECT_TRUE(tree_shape(buf).ok);
}

TEST_F(PressureTest, ReleaseDropsOnlyWrittenBlocks)
{
    TreeBuffer tb;
    tb.open(dir, true);
    Buffer *buf = &tb.buf;
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(ml_insert_line_in(buf, i, text(i).c_str(), 0, 1), 1);
    BlockFile *bf = buf->block_file;
    uint32_t pages = bf->pages_in_memory, dirty = 0;
    // Counts the pages that may not be dropped while writes fail: those of dirty blocks and of
    // locked ones. The release must leave exactly this many.
    for (BlockHeader *hp = bf->oldest; hp; hp = hp->newer)
        if (hp->flags & (BH_DIRTY | BH_LOCKED))
            dirty += (uint32_t)hp->page_count;
    ASSERT_GT(dirty, 0u);                          // some blocks wait to be written

    fileio_fail_writes_after = 0;                  // nothing can be written: only clean blocks dropped
    testing::internal::CaptureStderr();
    release_unused_blocks();
    // Checked before the lines are read, because reading brings dropped blocks back into memory.
    // Only writes fail here; reading from the swap file still works.
    EXPECT_EQ(bf->pages_in_memory, dirty);
    expect_lines(buf, 0, 2000);
    testing::internal::GetCapturedStderr();

    fileio_fail_writes_after = -1;
    // The refused first attempt makes alloc_memory release blocks and try again. Writes work now,
    // so dirty blocks can be written and dropped too, and the page count falls much further than
    // above.
    refusals = 1;
    alloc_test_refuse = refuse_counted;            // the first attempt fails, the retry succeeds
    void *p = alloc_memory(1000, 1);
    EXPECT_NE(p, nullptr);
    free(p);
    alloc_test_refuse = nullptr;
    EXPECT_LT(bf->pages_in_memory, pages / 4);
    EXPECT_EQ(bf->free_list, nullptr);             // the tree's pages stay allocated in the file
    expect_lines(buf, 0, 2000);                    // read back from the swap file
    EXPECT_TRUE(tree_shape(buf).ok);
}

TEST_F(PressureTest, AllocationFailureDropsCleanBlocksOfOtherBuffers)
{
    TreeBuffer a, b;
    a.open(dir, true);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(ml_insert_line_in(&a.buf, i, text(i).c_str(), 0, 0), 1);
    ml_flush_buffer(&a.buf);
    // After the sync the blocks of a are clean, so they can be dropped without a write when memory
    // is asked for while b is in use.
    ASSERT_EQ(bf_sync(a.buf.block_file, 1, 0), 1);
    fs::path other = test_directory("pressure-b");
    b.open(other, true);
    ASSERT_EQ(ml_insert_line(0, "b's line", 0, 0), 1);
    uint32_t a_pages = a.buf.block_file->pages_in_memory;
    // The request is for 20 pages and the limit is 40 pages below the present use, so it passes
    // only after at least 60 pages have been released. Buffer b holds a single short line, so
    // nearly all of them must come from a.
    limit = block_memory_used - 40 * BF_PAGE_SIZE; // the system "has" 40 pages too few
    alloc_test_refuse = refuse_over_limit;
    void *p = alloc_memory(20 * BF_PAGE_SIZE, 1);
    // Removed before the ASSERT below, which would otherwise leave the test with the hook still in
    // place.
    alloc_test_refuse = nullptr;
    ASSERT_NE(p, nullptr);
    free(p);
    EXPECT_LT(a.buf.block_file->pages_in_memory, a_pages - 40);
    expect_lines(&a.buf, 0, 3000);
    EXPECT_EQ(line_of(&b.buf, 1), "b's line");
    // The buffers are closed before the second directory is removed; TearDown knows only about
    // dir.
    b.close();
    a.close();
    fs::remove_all(other);
}

TEST_F(PressureTest, OutOfMemoryReportedOnceAndTreeUnchanged)
{
    TreeBuffer tb;
    // Without a swap file no block can be written out and dropped, so a refused allocation cannot
    // be made good by a release.
    tb.open(dir, false);
    Buffer *buf = &tb.buf;
    std::string big(3000, 'b');
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ml_insert_line_in(buf, i, big.c_str(), 0, 0), 1);
    alloc_test_refuse = refuse_all;
    testing::internal::CaptureStderr();
    // One insertion goes between lines and the next one after the last line; both must return 0
    // and leave the tree as it was. The message comes only once, because the first failure sets
    // out_of_memory_reported and the second finds it set.
    EXPECT_EQ(ml_insert_line(2, big.c_str(), 0, 0), 0);     // needs a new block
    EXPECT_EQ(ml_insert_line(3, big.c_str(), 0, 0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find("Out of memory!");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(err.find("Out of memory!", first + 1), std::string::npos) << err;
    out_of_memory_reported = 0;                              // a key was read
    testing::internal::CaptureStderr();
    EXPECT_EQ(alloc_memory(10, 1), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Out of memory!"), std::string::npos);
    alloc_test_refuse = nullptr;
    EXPECT_EQ(buf->line_count, 3);
    EXPECT_TRUE(tree_shape(buf).ok);
    ASSERT_EQ(ml_insert_line(3, "after", 0, 0), 1);
    EXPECT_EQ(line_of(buf, 4), "after");
    EXPECT_EQ(line_of(buf, 3), big);
}

TEST_F(PressureTest, TotalLimitRecyclesBlocks)
{
    opt_maxmemtot = 64;                             // KB over all buffers; maxmem stays large
    TreeBuffer tb;
    tb.open(dir, true, 4096);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(ml_insert_line_in(&tb.buf, i, text(i).c_str(), 0, 1), 1);
    // The text comes to more than 440,000 bytes, far above the 64 KB total, so blocks must have
    // been recycled on the way. The 8 extra pages allow for a small overshoot.
    EXPECT_LE(block_memory_used, 64 * 1024 + 8 * BF_PAGE_SIZE);
    expect_lines(&tb.buf, 0, 3000);
}

TEST_F(BlockFileTest, SwapNameInUseTakesNextLetter)
{
    { std::ofstream(dir / "text.txt.swp") << "another edit"; }
    TreeBuffer tb;
    tb.open(dir, true);
    ASSERT_NE(tb.buf.block_file->name, nullptr);
    // The last letter counts down from 'p', so the first name tried after .swp is .swo. Closing
    // removes only the buffer's own swap file and leaves the other one.
    EXPECT_EQ(fs::path(tb.buf.block_file->name).filename().string(), "text.txt.swo");
    EXPECT_EQ(read_file((dir / "text.txt.swp").string()), "another edit");
    tb.close();
    EXPECT_FALSE(fs::exists(dir / "text.txt.swo"));
    EXPECT_TRUE(fs::exists(dir / "text.txt.swp"));
}

TEST_F(BlockFileTest, NoSwapFileMeansMemoryWithWarning)
{
    TreeBuffer tb;
    testing::internal::CaptureStderr();
    tb.open(dir / "missing-directory", true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to open swap file, recovery impossible"), std::string::npos);
    // The buffer must still get a block file, in memory only, and count as loaded, so that editing
    // goes on without recovery.
    ASSERT_NE(tb.buf.block_file, nullptr);
    EXPECT_EQ(tb.buf.block_file->fd, -1);
    EXPECT_EQ(tb.buf.never_loaded, 0);
    ASSERT_EQ(ml_insert_line(0, "still editable", 0, 0), 1);
    EXPECT_EQ(line_of(&tb.buf, 1), "still editable");
}

// ---------------------------------------------------------------- swap-file image

uint32_t u32(const std::string &s, size_t at)
{
    uint32_t v;
    // Copied because the offset need not be aligned for a 32-bit read. The result is in the byte
    // order of the host, and the four bytes must lie inside the string.
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Reads the lines below block `number` straight from the file image.
void image_lines(const std::string &img, int32_t number, int pages, std::vector<std::string> &out)
{
    // A negative number here means that a pointer entry was written before its block had a place
    // in the file.
    ASSERT_GE(number, 0) << "unwritten block in the image";
    ASSERT_LE(((size_t)number + pages) * BF_PAGE_SIZE, img.size());
    std::string b = img.substr((size_t)number * BF_PAGE_SIZE, (size_t)pages * BF_PAGE_SIZE);
    uint16_t id = (uint8_t)b[0] | (uint8_t)b[1] << 8;
    // A pointer block: the entry count is at offset 2 and entries of 16 bytes start at 8, each
    // with the child's block number first and its page count 12 bytes in. Entry 2 is thus at 40
    // and its page count at 52. Visiting the children in order yields the lines in order.
    if (id == 0x7074) {
        uint16_t count = (uint8_t)b[2] | (uint8_t)b[3] << 8;
        for (int i = 0; i < count; i++)
            image_lines(img, (int32_t)u32(b, 8 + 16 * i), (int)u32(b, 8 + 16 * i + 12), out);
        return;
    }
    ASSERT_EQ(id, 0x6461);
    uint32_t size = u32(b, 12), lines = u32(b, 16);
    // The size stored in the block must agree with the page count taken from the parent's entry.
    ASSERT_EQ(size, b.size());
    // The index of 4-byte offsets starts at 20, so the entry of the third line is at 28. The top
    // bit is not part of the offset and is masked off; the text runs from there to its zero byte.
    for (uint32_t i = 0; i < lines; i++)
        out.push_back(b.c_str() + (u32(b, 20 + 4 * i) & 0x7FFFFFFF));
}

TEST_F(PressureTest, SwapImageHoldsTheText)
{
    TreeBuffer tb;
    tb.open(dir, true, 16);
    Buffer *buf = &tb.buf;
    std::vector<std::string> model;
    for (int i = 0; i < 1500; i++) {                     // loaded as a new file
        ASSERT_EQ(ml_insert_line_in(buf, i, text(i).c_str(), 0, 1), 1);
        model.push_back(text(i));
    }
    for (int i = 0; i < 200; i++) {                      // then edited
        // The step of 7 spreads the edits over many blocks. The largest product is 199 * 7 = 1393,
        // while the 67 removals leave 1433 lines, so the remainder never wraps and line n + 1
        // always exists.
        LineNumber n = 1 + (i * 7) % (LineNumber)model.size();
        std::string s = "edit " + std::to_string(i) + std::string(i * 13 % 900, '+');
        ASSERT_EQ(ml_set_line(n, (char *)s.c_str(), 1), 1);
        model[n - 1] = s;
        if (i % 3 == 0) {
            ASSERT_EQ(ml_remove_line(n + 1), 1);
            // Index n in the model is line n + 1, the line just removed from the buffer.
            model.erase(model.begin() + n);
        }
    }
    // Write everything with positive numbers: sync, walk every block so that
    // each pointer entry takes its block's new number, sync again.
    BlockFile *bf = buf->block_file;
    ml_flush_buffer(buf);
    ASSERT_EQ(bf_sync(bf, 1, 0), 1);
    for (LineNumber n = 1; n <= buf->line_count; n++)
        ml_get(buf, n, 0);
    ml_flush_buffer(buf);
    ASSERT_EQ(bf_sync(bf, 1, 0), 1);
    EXPECT_EQ(bf->negative_count, 0);

    // Read while the buffer is still open, since closing it removes the swap file.
    std::string img = read_file(bf->name);
    ASSERT_GE(img.size(), 2u * BF_PAGE_SIZE);
    EXPECT_EQ(img.substr(0, 2), "0b");
    EXPECT_EQ(std::string(img.c_str() + 2), "KOB 3.0");
    EXPECT_EQ(u32(img, 12), 4096u);
    std::vector<std::string> lines;
    // Block 0 is the header checked above; the tree starts at block 1, which is one page long.
    image_lines(img, 1, 1, lines);
    ASSERT_EQ(lines.size(), model.size());
    for (size_t i = 0; i < model.size(); i++)
        ASSERT_EQ(lines[i], model[i]) << i;
}

}  // namespace
