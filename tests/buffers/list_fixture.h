// The editor's first window and buffer as start-up makes them, on a 24 x 80
// screen image with terminal output captured, for the tests of the buffer
// list, the windows and the marks. Buffers have memory-only line trees.
// Messages land in the screen image; screen_has() looks for them.
#pragma once

#include <gtest/gtest.h>

#if defined(KOB_POSIX)
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "buffers/buflist.h"
#include "buffers/mark.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "normal/typeahead.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/swapfile.h"

namespace list_fixture {

// Standard input becomes an empty pipe that stays open, so that the break
// check finds nothing to read and never sees the end of the input.
inline void quiet_standard_input()
{
#if defined(KOB_POSIX)
    static int done;
    int fds[2];
    if (!done && pipe(fds) == 0) {
        dup2(fds[0], 0);
        done = 1; // fds[1] stays open for the life of the test program
    }
#endif
}

inline void discard_output(const char *, int) {}

struct ListFixture : ::testing::Test {
    void SetUp() override
    {
        term_write_hook = discard_output;
        not_a_console = 1; // pauses only sleep, they read no keys
        quiet_standard_input();
        start_up_in_progress = 0;
        screen_rows = 24;
        screen_columns = 80;
        if (!io_buffer)
            io_buffer = (char *)std::calloc(IO_BUFFER_SIZE, 1);
        if (!name_buffer)
            name_buffer = (char *)std::calloc(NAME_BUFFER_SIZE, 1);
        opt_updatecount = 0; // no swap files
        opt_laststatus = 1;
        opt_equalalways = 1;
        opt_splitbelow = 0;
        opt_winheight = 0;
        opt_cmdheight = 1;
        opt_title = opt_icon = 0;
        opt_fexrc = 0;
        opt_errorbells = 0;
        opt_more = 0;
        msg_stack_mode = 1;        // errors do not pause
        hit_return_suppressed = 1; // and never wait for RETURN
        interrupted = 0;
        visual_start.line = 0;
        argument_count = 0;
        next_buffer_number = 1;
        std::memset(file_marks, 0, sizeof file_marks);
        screen_image_alloc(0);
        ASSERT_TRUE(screen_ready());

        Window *w = window_alloc(nullptr);
        ASSERT_NE(w, nullptr);
        current_window = w;
        ASSERT_NE(buffer_new(nullptr, nullptr, 0, 0), nullptr);
        w->buffer = current_buffer;
        current_buffer->window_count = 1;
        current_buffer->tabstop = current_buffer->shiftwidth = 8;
        window_init(w);
        w->wrap = 1;
        w->height = screen_rows - 1;
        w->scroll = w->height / 2;
        command_row = screen_rows - 1;
        ASSERT_EQ(load_current(), 1);
        clear_screen_image();
        ta_flush(0);
    }

    void TearDown() override
    {
        while (!stuff_is_empty())
            ta_get_key();
        buffer_free_all();
        while (first_window)
            window_free(first_window);
        current_window = previous_window = nullptr;
        current_buffer = nullptr;
        term_write_hook = nullptr;
    }

    // Gives current_buffer an empty memory-only line tree.
    static int load_current()
    {
        int ok = line_tree_open();
        current_buffer->never_loaded = 0;
        return ok;
    }

    // Replaces the text of current_buffer.
    static void set_lines(const std::vector<std::string> &lines)
    {
        while (!(current_buffer->tree_flags & TREE_EMPTY))
            ml_remove_line(1);
        for (size_t i = 0; i < lines.size(); i++)
            ASSERT_EQ(ml_insert_line((LineNumber)i, lines[i].c_str(), 0, 0), 1);
        current_buffer->changed = 0;
    }

    // A loaded, unnamed or named buffer that is hidden (no window).
    static Buffer *hidden_buffer(const char *name)
    {
        Buffer *keep = current_buffer;
        Buffer *b = buffer_new(name, nullptr, 0, 0);
        current_buffer = b;
        line_tree_open();
        b->never_loaded = 0;
        current_buffer = keep;
        return b;
    }

    static void clear_screen_image()
    {
        for (int r = 0; r < screen_rows; r++)
            std::memset(screen_image_rows[r], ' ', (size_t)screen_columns);
        command_row = screen_rows - 1;
        message_row = command_row;
        message_col = 0;
    }

    static std::string screen_row(int r)
    {
        std::string s((const char *)screen_image_rows[r], (size_t)screen_columns);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // True when the screen image holds `text` (read row after row, so a
    // message that wrapped at the right edge is found too).
    static bool screen_has(const std::string &text)
    {
        std::string all;
        for (int r = 0; r < screen_rows; r++)
            all.append((const char *)screen_image_rows[r], (size_t)screen_columns);
        return all.find(text) != std::string::npos;
    }

    // Everything queued in the stuff buffer, as bytes.
    static std::string stuffed()
    {
        std::string out;
        while (!stuff_is_empty())
            out += (char)ta_get_key();
        return out;
    }

    static int window_count() { return window_count_all(); }

    static Window *nth_window(int n)
    {
        Window *w = first_window;
        while (w && n-- > 1)
            w = w->next;
        return w;
    }
};

} // namespace list_fixture
