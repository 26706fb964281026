// Swap file: names (shortname, directory and ">"), names already taken,
// links never followed, swap files made when updatecount is switched on,
// time stamps in block 0, preserve and the sync that preserves a buffer
// whose file changed on disk.
#include "swap_fixture.h"

namespace {

#if defined(KOB_WINDOWS)
const char KOB_SEPARATOR = '\\';
#else
const char KOB_SEPARATOR = '/';
#endif

std::string own(char *name)
{
    std::string s = name ? name : "(null)";
    std::free(name);
    return s;
}

TEST_F(SwapTest, Names)
{
    struct Case {
        const char *file, *directory;
        int shortname;
        const char *next_to_file, *in_directory;
    };
    // '#' in an expected name: the separator the system adds.
    const Case cases[] = {
        {"d/a.txt", "", 0, "d/a.txt.swp", "d/a.txt.swp"},              // empty directory: next to the file
        {"d/a.txt", "/t", 0, "d/a.txt.swp", "/t#a.txt.swp"},           // separator added
        {"d/a.txt", "/t/", 0, "d/a.txt.swp", "/t/a.txt.swp"},
        {"d/a.txt", ">/t", 0, "/t#a.txt.swp", "/t#a.txt.swp"},         // only in the directory
        {"d/a.b.c", "", 1, "d/a_b_c.swp", "d/a_b_c.swp"},              // shortname: dots become "_"
        {"d/abcdefghij.txt", "/t", 1, "d/abcdefgh.swp", "/t#abcdefgh.swp"}, // tail cut to 8
    };
    auto system_form = [](std::string s) {
        std::replace(s.begin(), s.end(), '#', KOB_SEPARATOR);
        return s;
    };
    for (const Case &c : cases) {
        Buffer b{};
        b.working_name = (char *)c.file;
        b.shortname = c.shortname;
        opt_directory = (char *)c.directory;
        EXPECT_EQ(own(swap_name(&b, 0)), system_form(c.next_to_file)) << c.file << " " << c.directory;
        EXPECT_EQ(own(swap_name(&b, 1)), system_form(c.in_directory)) << c.file << " " << c.directory;
    }
}

// Every name from ".swp" down to ".swa" taken: the error, and the buffer
// stays in memory unless the directory offers a place.
TEST_F(SwapTest, AllNamesTaken)
{
    write_lines(file, {"x"});
    for (char c = 'a'; c <= 'p'; c++)
        write_bytes(dir / (std::string("f.txt.sw") + c), "taken");
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::string in_dir = elsewhere.string();

    struct Case { const char *directory; bool error; bool in_memory; };
    const Case cases[] = {{"", true, true}, {in_dir.c_str(), true, false}};
    for (const Case &c : cases) {
        opt_directory = (char *)c.directory;
        Buffer b{};
        std::string name = file.string();
        b.working_name = name.data();
        testing::internal::CaptureStderr();
        char *unused = swap_name_unused(&b, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(unused, nullptr);
        EXPECT_NE(err.find(".swp file exists: An edit of file \"" + name + "\" may not have been finished"),
                  std::string::npos) << err;

        FileBuffer fb;
        testing::internal::CaptureStderr();
        fb.open(file, true);
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(".swp file exists"), std::string::npos);
        ASSERT_NE(fb.buf.block_file, nullptr);
        EXPECT_EQ(fb.buf.block_file->fd < 0, c.in_memory) << c.directory;
        EXPECT_EQ(err.find("Unable to open swap file") != std::string::npos, c.in_memory) << err;
        if (!c.in_memory) {
            EXPECT_EQ(fs::path(fb.buf.block_file->name).parent_path(), elsewhere);
        }
    }
    for (char c = 'a'; c <= 'p'; c++)
        EXPECT_EQ(file_bytes(dir / (std::string("f.txt.sw") + c)), "taken");
}

TEST_F(SwapTest, DirectoryWithArrowKeepsNothingNextToTheFile)
{
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::string value = ">";
    value += elsewhere.string();
    opt_directory = value.data();
    FileBuffer fb;
    fb.open(file, true);
    EXPECT_FALSE(fs::exists(dir / "f.txt.swp"));
    EXPECT_TRUE(fs::exists(elsewhere / "f.txt.swp"));
    line_tree_close(&fb.buf);
    EXPECT_FALSE(fs::exists(elsewhere / "f.txt.swp"));
}

#if !defined(KOB_WINDOWS)
// A link where the swap file would go is never followed: its target is not
// made, and the next name is used.
TEST_F(SwapTest, LinkIsNotFollowed)
{
    fs::create_symlink(dir / "target", dir / "f.txt.swp");
    FileBuffer fb;
    fb.open(file, true);
    ASSERT_NE(fb.buf.block_file->name, nullptr);
    EXPECT_EQ(fs::path(fb.buf.block_file->name).filename(), "f.txt.swo");
    ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
    EXPECT_FALSE(fs::exists(dir / "target"));
}
#endif

// Block 0: id, version, page size, time and full name; ml_timestamp
// rewrites the time; a wrong id is reported.
TEST_F(SwapTest, Block0AndTimeStamp)
{
    write_lines(file, {"x"});
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(2));
    FileBuffer fb;
    fb.open(file, true);
    ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
    std::string img = file_bytes(dir / "f.txt.swp");
    ASSERT_GE(img.size(), 2u * BF_PAGE_SIZE);
    EXPECT_EQ(img.substr(0, 2), "0b");
    EXPECT_EQ(std::string(img.c_str() + 2), "KOB 3.0");
    EXPECT_EQ(get_u32(img, 12), 4096u);
    uint32_t first = get_u32(img, 16);
    EXPECT_EQ(first, file_time_of(fb.buf.full_name));
    EXPECT_EQ(std::string(img.c_str() + 20), fb.buf.full_name);

    fs::last_write_time(file, fs::file_time_type::clock::now());
    ml_timestamp(&fb.buf);
    ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
    img = file_bytes(dir / "f.txt.swp");
    EXPECT_EQ(get_u32(img, 16), file_time_of(fb.buf.full_name));
    EXPECT_NE(get_u32(img, 16), first);

    BlockHeader *hp = bf_get_block(fb.buf.block_file, 0, 1);
    ASSERT_NE(hp, nullptr);
    hp->data[0] = 0;
    bf_put_block(fb.buf.block_file, hp, 1, 0);
    testing::internal::CaptureStderr();
    ml_timestamp(&fb.buf);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ml_timestamp: Didn't get block 0??"), std::string::npos);
}

TEST_F(SwapTest, PreserveMessages)
{
    FileBuffer memory, swap;
    fs::path other = dir / "g.txt";
    memory.open(file, false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swap_preserve(&memory.buf, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot preserve, there is no swap file"),
              std::string::npos);
    swap.open(other, true);
    swap.load(numbered_lines(100));
    testing::internal::CaptureStderr();
    EXPECT_EQ(swap_preserve(&swap.buf, 1), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File preserved"), std::string::npos);
    EXPECT_EQ(swap.buf.block_file->negative_count, 0);
    fileio_fail_writes_after = 0;
    ASSERT_EQ(ml_insert_line(1, "one more", 0, 0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(swap_preserve(&swap.buf, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Preserve failed"), std::string::npos);
}

// Switching updatecount on gives the loaded buffers their swap files at the
// next sync; their text then survives a crash.
TEST_F(SwapTest, SwapFilesMadeWhenUpdatecountIsSwitchedOn)
{
    std::vector<std::string> text = numbered_lines(50);
    write_lines(file, text);
    {
        FileBuffer fb;
        fb.open(file, false);                    // -n: memory only
        fb.load(text);
        ASSERT_EQ(fb.buf.block_file->fd, -1);
        swap_sync_all(0);
        EXPECT_EQ(fb.buf.block_file->fd, -1);   // still off
        opt_updatecount = 200;
        swap_sync_all(0);
        ASSERT_GE(fb.buf.block_file->fd, 0);
        EXPECT_TRUE(fs::exists(dir / "f.txt.swp"));
        fb.buf.changed = 1;
        ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
        fb.crash();
    }
    fs::remove(file);                              // every line must come from the swap file
    FileBuffer fresh;
    recover_on_start = 1;
    testing::internal::CaptureStderr();
    fresh.open(file, true);
    recovery_run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Recovery completed"), std::string::npos) << err;
    EXPECT_EQ(fresh.lines(), text);
}

// The idle sync preserves a changed buffer whose file changed on disk (its
// unwritten lines exist nowhere else then); an unchanged file leaves the
// unwritten blocks alone.
TEST_F(SwapTest, IdleSyncPreservesWhenTheFileChanged)
{
    struct Case { bool file_changes; bool preserved; };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        std::vector<std::string> text = numbered_lines(400);
        write_lines(file, text);
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        FileBuffer fb;
        fb.open(file, true);
        fb.load(text);
        fb.buf.changed = 1;
        if (c.file_changes)
            fs::last_write_time(file, fs::file_time_type::clock::now());
        swap_sync_all(1);
        EXPECT_EQ(fb.buf.block_file->negative_count == 0, c.preserved) << c.file_changes;
    }
}

}  // namespace
