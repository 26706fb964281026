// A buffer with a memory-only line tree shown in one window, made current,
// for in-process tests of the editing primitives and of undo. A small screen
// image on the builtin console description receives the messages (read back
// from its last row); terminal output (the bell) is captured through
// term_write_hook. No message waits for RETURN (exit_in_progress) and errors
// do not pause (msg_stack_mode).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

namespace edit_fixture {

inline std::string &terminal_output()
{
    static std::string out;
    return out;
}

inline void capture_terminal(const char *bytes, int length)
{
    terminal_output().append(bytes, (size_t)length);
}

struct TextFixture : ::testing::Test {
    Buffer buf;
    Window win;
    enum { ROWS = 10, COLUMNS = 60 };

    void SetUp() override
    {
        std::memset(&buf, 0, sizeof(buf));
        std::memset(&win, 0, sizeof(win));
        buf.tabstop = 8;
        buf.shiftwidth = 8;
        buf.undo_synced = 1;
        buf.window_count = 1;
        win.buffer = &buf;
        win.wrap = 1;
        win.height = 20;
        win.cursor = {1, 0};
        win.top_line = 1;
        current_buffer = first_buffer = last_buffer = &buf;
        current_window = first_window = last_window = &win;
        editor_state = STATE_NORMAL;
        opt_undolevels = 100;
        opt_report = 2;
        opt_jreplace = 1;
        opt_revins = 0;
        opt_showmatch = 0;
        opt_shiftround = 0;
        opt_errorbells = 0;
        opt_visualbell = 0;
        pending_redraw = 0;
        interrupted = 0;
        opt_updatecount = 0;    // memory-only block file, no swap file
        term_write_hook = capture_terminal;
        start_up_in_progress = 0;
        exit_in_progress = 1;
        msg_stack_mode = 1;
        static bool term_ready = false;
        if (!term_ready)
            term_init("ntconsole");
        term_ready = true;
        screen_rows = ROWS;
        screen_columns = COLUMNS;
        screen_image_alloc(0);      // also gives the window its row tables
        ASSERT_TRUE(screen_ready());
        clear_message_row();
        terminal_output().clear();
        ASSERT_EQ(line_tree_open(), 1);
    }

    void TearDown() override
    {
        undo_pool_free(&buf);
        line_tree_close(&buf);
        term_write_hook = nullptr;
        exit_in_progress = 0;
        msg_stack_mode = 0;
        std::free(win.row_lines);
        std::free(win.row_sizes);
        current_buffer = first_buffer = last_buffer = nullptr;
        current_window = first_window = last_window = nullptr;
        screen_image_free();          // later tests of the program expect no screen
        start_up_in_progress = 1;
    }

    // Replaces the whole text (not saved for undo) and marks it unchanged.
    void set_lines(const std::vector<std::string> &lines)
    {
        while (!(buf.tree_flags & TREE_EMPTY))
            ml_remove_line(1);
        for (size_t i = 0; i < lines.size(); i++)
            ASSERT_EQ(ml_insert_line((LineNumber)i, lines[i].c_str(), 0, 0), 1);
        buf.changed = 0;
        win.cursor = {1, 0};
    }

    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (LineNumber n = 1; n <= buf.line_count; n++)
            out.push_back(ml_get(&buf, n, 0));
        return out;
    }

    std::string line(LineNumber n) { return ml_get(&buf, n, 0); }

    // Replaces line n as one undoable change (a step of its own).
    void change_line(LineNumber n, const char *text)
    {
        win.cursor.line = n;
        ASSERT_EQ(undo_save_cursor_line(), 1);
        ml_set_line(n, const_cast<char *>(text), 1);
        buf.changed = 1;
        undo_sync();
    }

    void clear_message_row()
    {
        screen_fill_rect(ROWS - 1, ROWS, 0, COLUMNS, ' ', ' ');
        command_row = ROWS - 1;
        lines_scrolled = 0;
    }

    // The last screen row without trailing blanks; the row is cleared.
    std::string message()
    {
        std::string row((const char *)screen_image_rows[ROWS - 1], (size_t)COLUMNS);
        row.erase(row.find_last_not_of(' ') + 1);
        clear_message_row();
        return row;
    }

    // True when the bell was rung since the last call.
    bool bell_rang()
    {
        out_flush_buffer();
        bool rang = terminal_output().find('\a') != std::string::npos;
        terminal_output().clear();
        return rang;
    }
};

} // namespace edit_fixture
