// Recovery: a buffer rebuilt from the swap file a dead editor left behind,
// lines that never reached the swap file read again from the edited file,
// the time-stamp warning, and damaged swap files (every field checked, no
// crash, no endless walk).
#include "swap_fixture.h"

#include <random>

namespace {

struct RecoveryTest : SwapTest {
    fs::path swp = dir / "f.txt.swp";

    // Recovers `file` into a fresh buffer; returns what was shown.
    std::string recover(FileBuffer &fresh, const fs::path &name)
    {
        recover_on_start = 1;
        testing::internal::CaptureStderr();
        fresh.open(name, true);
        recovery_run();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(recover_on_start, 0);
        return err;
    }

    // A small preserved swap file of 300 lines, left by a crash.
    std::vector<std::string> make_preserved(int n = 300)
    {
        std::vector<std::string> text = numbered_lines(n);
        write_lines(file, text);
        FileBuffer fb;
        fb.open(file, true);
        fb.load(text);
        fb.buf.changed = 1;
        EXPECT_EQ(swap_preserve(&fb.buf, 0), 1);
        fb.crash();
        return text;
    }
};

TEST_F(RecoveryTest, PreservedEditComesBackExactlyAndTheSwapFileIsUntouched)
{
    std::vector<std::string> model = numbered_lines(2000);
    write_lines(file, model);
    {
        FileBuffer fb;
        fb.open(file, true, 16);                 // 4 pages: blocks are written and dropped
        fb.load(model);
        for (int i = 0; i < 300; i++) {
            LineNumber n = 1 + (i * 13) % (LineNumber)model.size();
            std::string s = "edit " + std::to_string(i) + std::string(i * 11 % 700, '#');
            ASSERT_EQ(ml_set_line(n, (char *)s.c_str(), 1), 1);
            model[n - 1] = s;
            if (i % 4 == 0) {
                ASSERT_EQ(ml_remove_line(n + 1), 1);
                model.erase(model.begin() + n);
            }
            if (i % 5 == 0) {
                ASSERT_EQ(ml_insert_line(n, "inserted", 0, 0), 1);
                model.insert(model.begin() + n, "inserted");
            }
        }
        fb.buf.changed = 1;
        ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
        fb.crash();
    }
    std::string before = file_bytes(swp);
    FileBuffer fresh;
    std::string err = recover(fresh, file);
    EXPECT_NE(err.find("Using swap file \""), std::string::npos) << err;
    EXPECT_NE(err.find("f.txt.swp\", original file \""), std::string::npos) << err;
    EXPECT_NE(err.find("Recovery completed"), std::string::npos) << err;
    EXPECT_EQ(err.find("???"), std::string::npos) << err;
    EXPECT_EQ(fresh.lines(), model);
    EXPECT_TRUE(fresh.buf.changed);                   // the recovered text is not on disk yet
    EXPECT_EQ(file_bytes(swp), before);
    EXPECT_NE(fs::path(fresh.buf.block_file->name).filename(), "f.txt.swp"); // its own swap file
}

// Blocks read from the file and never changed stay unwritten at a plain sync;
// recovery takes their lines from the edited file, and the changed block from
// the swap file. Without the edited file those lines are reported missing.
TEST_F(RecoveryTest, UnwrittenBlocksAreReadFromTheEditedFile)
{
    std::vector<std::string> model = numbered_lines(600);
    write_lines(file, model);
    {
        FileBuffer fb;
        fb.open(file, true);
        fb.load(model);
        ASSERT_EQ(ml_set_line(1, (char *)"changed first line", 1), 1);
        model[0] = "changed first line";
        ASSERT_EQ(ml_set_line(300, (char *)"changed in the middle", 1), 1);
        model[299] = "changed in the middle";      // file lines before and after it
        fb.buf.changed = 1;
        swap_sync_all(0);                          // the changed blocks only
        ASSERT_TRUE(fs::exists(swp));
        EXPECT_GT(fb.buf.block_file->negative_count, 0);
        fb.crash();
    }
    std::string image = file_bytes(swp);
    {
        FileBuffer fresh;
        std::string err = recover(fresh, file);
        EXPECT_NE(err.find("Recovery completed"), std::string::npos) << err;
        EXPECT_EQ(fresh.lines(), model);
    }
    fs::remove(dir / "f.txt.swo");
    {
        // Changed behind the editor's back: its lines are not the ones the
        // unwritten blocks stood for, and none of them is mixed in.
        std::vector<std::string> other(600, "other text");
        write_lines(file, other);
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(100));
        FileBuffer fresh;
        std::string err = recover(fresh, file);
        EXPECT_NE(err.find("Errors detected while recovering"), std::string::npos) << err;
        std::vector<std::string> got = fresh.lines();
        EXPECT_EQ(got.front(), "changed first line");
        EXPECT_EQ(std::find(got.begin(), got.end(), "other text"), got.end());
        EXPECT_NE(std::find(got.begin(), got.end(), "???LINES MISSING"), got.end());
        fresh.crash();
    }
    fs::remove(file);
    fs::remove(dir / "f.txt.swo");
    FileBuffer fresh;
    std::string err = recover(fresh, file);
    EXPECT_NE(err.find("Errors detected while recovering"), std::string::npos) << err;
    std::vector<std::string> got = fresh.lines();
    EXPECT_EQ(got.front(), "changed first line");
    EXPECT_NE(std::find(got.begin(), got.end(), "???LINES MISSING"), got.end());
    EXPECT_EQ(file_bytes(swp), image);
}

// A sync that dies part-way (every write after the n-th fails, as when the
// editor is killed) leaves a swap file that recovers to the state committed
// before it or the one it was writing, never a mixture: changed blocks go to
// fresh pages, the root last. Small memory keeps blocks being written and
// dropped between the syncs too.
TEST_F(RecoveryTest, InterruptedSyncRecoversOneWholeState)
{
    for (int writes = 0; writes < 60; writes += 3) {
        std::vector<std::string> before = numbered_lines(1500), after;
        write_lines(file, before);
        {
            FileBuffer fb;
            fb.open(file, true, 16);
            fb.load(before);
            fb.buf.changed = 1;
            ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
            after = before;                            // a whole-buffer substitution
            for (LineNumber n = 1; n <= (LineNumber)after.size(); n++) {
                std::string t = "subst " + std::to_string(n) + std::string(n % 7, '*');
                ASSERT_EQ(ml_set_line(n, (char *)t.c_str(), 1), 1);
                after[n - 1] = t;
            }
            ASSERT_EQ(ml_remove_line(10), 1);
            after.erase(after.begin() + 9);
            fileio_fail_writes_after = writes;
            testing::internal::CaptureStderr();
            swap_preserve(&fb.buf, 0);
            testing::internal::GetCapturedStderr();
            fileio_fail_writes_after = -1;
            fb.crash();
        }
        FileBuffer fresh;
        std::string err = recover(fresh, file);
        std::vector<std::string> got = fresh.lines();
        EXPECT_TRUE(got == before || got == after) << "killed after " << writes << " writes\n" << err;
        EXPECT_EQ(err.find("???"), std::string::npos) << writes << "\n" << err;
        fresh.crash();
        fs::remove(swp);
        for (const char *s : {"f.txt.swo", "f.txt.swn"})
            fs::remove(dir / s);
    }
}

TEST_F(RecoveryTest, TimeStampWarning)
{
    // Ages count from one moment, so "unchanged" means the same time stamp
    // however long the steps in between take.
    const auto base = fs::file_time_type::clock::now();
    auto stamped = [&](int64_t seconds_ago) {
        fs::last_write_time(file, base - std::chrono::seconds(seconds_ago));
    };
    std::vector<std::string> text = numbered_lines(5);
    write_lines(file, text);
    stamped(100);
    FileBuffer fb;
    fb.open(file, true);
    fb.load(text);
    ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
    struct Case { const char *what; int64_t file_age; bool restamp; bool warns; };
    const Case cases[] = {
        {"unchanged file", 100, false, false},
        {"file changed after the swap file was made", 50, false, true},
        {"file written by the editor: block 0 restamped", 50, true, false},
    };
    for (const Case &c : cases) {
        stamped(c.file_age);
        if (c.restamp) {
            ml_timestamp(&fb.buf);
            ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
        }
        FileBuffer fresh;
        fb.unlink();                               // two buffers of one name: hide the first
        std::string err = recover(fresh, file);
        EXPECT_EQ(err.find("Warning: Original file may have been changed") != std::string::npos, c.warns)
            << c.what << "\n" << err;
        EXPECT_EQ(fresh.lines(), text) << c.what;
        fresh.crash();
        fs::remove(dir / "f.txt.swo");
        fb.buf.next = first_buffer;                // back into the list for the next round
        first_buffer = &fb.buf;
        fb.linked = true;
        current_buffer = &fb.buf;
    }
}

// The swap file holds no encoding: the recovered text takes the edited
// file's own, detected as a read detects it, unless the letter was fixed
// (lower case); it is never left at the system's.
TEST_F(RecoveryTest, RecoveredTextTakesTheEditedFilesEncoding)
{
    // "日本語のテキスト" in EUC-JP.
    write_lines(file, std::vector<std::string>(200, "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8"));
    {
        FileBuffer fb;
        fb.open(file, true);
        fb.load(numbered_lines(5));
        ASSERT_EQ(swap_preserve(&fb.buf, 0), 1);
        fb.crash();
    }
    struct Case { const char *what; char letter, want; };
    const Case cases[] = {{"detected", 'T', 'E'}, {"fixed by the user", 't', 't'}};
    for (const Case &c : cases) {
        FileBuffer fresh;
        char code[2] = {c.letter, 0};
        fresh.buf.jcode = code;
        recover(fresh, file);
        EXPECT_EQ(code[0], c.want) << c.what;
        EXPECT_EQ(fresh.lines(), numbered_lines(5)) << c.what;
        fresh.buf.jcode = nullptr;
        fresh.crash();
        fs::remove(dir / "f.txt.swo");
    }
}

// The swap file named directly: the buffer takes the edited file's name from
// block 0 (none when block 0 names none), never the swap file's own name.
TEST_F(RecoveryTest, SwapFileNamedDirectly)
{
    std::vector<std::string> text = make_preserved(20);
    {
        FileBuffer fresh;
        std::string err = recover(fresh, swp);
        EXPECT_NE(err.find("Recovery completed"), std::string::npos) << err;
        ASSERT_NE(fresh.buf.full_name, nullptr);
        EXPECT_TRUE(fs::equivalent(fresh.buf.full_name, file));
        EXPECT_EQ(fresh.lines(), text);
    }
    std::string image = file_bytes(swp);
    std::memset(&image[20], 0, SWAP_NAME_SIZE);      // no name in block 0
    fs::path other = dir / "g.swp";
    write_bytes(other, image);
    FileBuffer fresh;
    std::string err = recover(fresh, other);
    EXPECT_NE(err.find("original file \"No File\""), std::string::npos) << err;
    EXPECT_EQ(fresh.buf.full_name, nullptr);          // never the swap file's own name
    EXPECT_EQ(fresh.lines(), text);
}

// Damaged swap files: each case is the preserved image of 300 lines with one
// fault. Recovery reports it and goes on where it can.
TEST_F(RecoveryTest, DamagedSwapFiles)
{
    std::vector<std::string> text = make_preserved();
    const std::string base = file_bytes(swp);
    ASSERT_GE(base.size(), 3u * BF_PAGE_SIZE);
    const size_t root = BF_PAGE_SIZE;
    const size_t entry0 = root + 8;
    const size_t data0 = (size_t)get_u32(base, entry0) * BF_PAGE_SIZE;
    ASSERT_EQ(base.substr(data0, 2), "ad");

    struct Case {
        const char *what;
        void (*damage)(std::string &img, size_t data0);
        const char *shown;      // part of the messages
        bool partial;           // some text is recovered, with "???" lines
    };
    const Case cases[] = {
        {"no swap file", [](std::string &, size_t) {}, "Cannot open", false},
        {"empty swap file", [](std::string &img, size_t) { img.clear(); }, "Unable to read block 0 from", false},
        {"block 0 of another program", [](std::string &img, size_t) { img[0] = 'x'; }, "is not a swap file", false},
        {"page size 0", [](std::string &img, size_t) { set_u32(img, 12, 0); }, "cannot be used", false},
        {"block 1 not a pointer block", [](std::string &img, size_t) { img[BF_PAGE_SIZE] = 'x'; }, "Block 1 ID wrong", false},
        {"file cut after block 0", [](std::string &img, size_t) { img.resize(BF_PAGE_SIZE + 100); }, "Unable to read block 1", false},
        {"root entry points at the root", [](std::string &img, size_t) { set_u32(img, BF_PAGE_SIZE + 8, 1); },
         "???BLOCK MISSING", true},
        {"entry beyond the end of the file", [](std::string &img, size_t) { set_u32(img, BF_PAGE_SIZE + 8, 100000); },
         "???MANY LINES MISSING", true},
        {"entry with a huge page count", [](std::string &img, size_t) { set_u32(img, BF_PAGE_SIZE + 20, 0x7FFFFFFF); },
         "???MANY LINES MISSING", true},
        {"entry with a negative page count", [](std::string &img, size_t) { set_u32(img, BF_PAGE_SIZE + 20, 0xFFFFFFFF); },
         "???MANY LINES MISSING", true},
        {"entry count beyond the page", [](std::string &img, size_t) { img[BF_PAGE_SIZE + 2] = img[BF_PAGE_SIZE + 3] = '\xff'; },
         "???LINE COUNT WRONG", true},
        {"data block claims 4 billion lines", [](std::string &img, size_t d) { set_u32(img, d + 16, 0xFFFFFFFF); },
         "???until END lines may have been inserted/deleted", true},
        {"data block size field wrong", [](std::string &img, size_t d) { set_u32(img, d + 12, 12345); },
         "???until END lines may be messed up", true},
        {"index entries outside the block", [](std::string &img, size_t d) {
             set_u32(img, d + 20, 5);
             set_u32(img, d + 24, 0x7FFFFFFF);
         }, "???", true},
        {"text without its NUL at the end of the block", [](std::string &img, size_t d) {
             std::memset(&img[d + get_u32(img, d + 20)], 'z', BF_PAGE_SIZE - get_u32(img, d + 20));
         }, "???", false},
        {"truncated inside the data", [](std::string &img, size_t d) { img.resize(d + 100); },
         "???MANY LINES MISSING", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "f.txt.swo");
        std::string img = base;
        c.damage(img, data0);
        if (std::string(c.what) == "no swap file")
            fs::remove(swp);
        else
            write_bytes(swp, img);
        FileBuffer fresh;
        std::string err = recover(fresh, file);
        std::vector<std::string> got = fresh.lines();
        if (std::string(c.shown) == "???") {
            bool any = std::any_of(got.begin(), got.end(), [](const std::string &l) { return l.rfind("???", 0) == 0; });
            // A text running into the end of its block is cut there, not read past it.
            EXPECT_TRUE(any || std::string(c.what).find("NUL") != std::string::npos);
            EXPECT_EQ(got.size() >= text.size() - 1, true);
        } else if (c.partial) {
            EXPECT_NE(std::find(got.begin(), got.end(), c.shown), got.end()) << err;
        } else {
            EXPECT_NE(err.find(c.shown), std::string::npos) << err;
        }
        if (c.partial) {
            EXPECT_NE(err.find("Errors detected while recovering; look for lines starting with ???"),
                      std::string::npos) << err;
        } else if (std::string(c.shown) != "???") {
            EXPECT_TRUE(got.empty());
        }
    }
}

// Random damage anywhere behind block 0 never crashes or hangs recovery.
TEST_F(RecoveryTest, RandomDamageIsSurvived)
{
    make_preserved(400);
    const std::string base = file_bytes(swp);
    std::mt19937 rng(7);
    for (int round = 0; round < 150; round++) {
        std::string img = base;
        int flips = 1 + (int)(rng() % 16);
        for (int i = 0; i < flips; i++) {
            size_t at = BF_PAGE_SIZE + rng() % (img.size() - BF_PAGE_SIZE);
            img[at] = (char)(rng() % 4 == 0 ? 0xFF : rng());
        }
        write_bytes(swp, img);
        fs::remove(dir / "f.txt.swo");
        FileBuffer fresh;
        std::string err = recover(fresh, file);
        EXPECT_GE(fresh.buf.line_count, 1) << "round " << round;
    }
}

}  // namespace
