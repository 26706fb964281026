// In-process screen tests: a buffer with a memory-only line tree shown in
// windows of a small screen, the "ntconsole" terminal, and a model terminal
// that interprets what the updater sends. Every test can compare the model
// terminal with the screen image (they must agree) and count the bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "storage/memline.h"
#include "platform/platform.h"
#include "storage/swapfile.h"

namespace screen_fixture {

// Interprets the ntconsole protocol: cursor motion, clear, clear to end of
// line, line insertion/deletion inside the scroll region, attributes.
struct ModelTerminal {
    // Row and column count from 0, and top and bottom are the first and last row of the scroll
    // region, both included. Any nonzero attr counts as highlighted.
    int rows = 0, cols = 0, row = 0, col = 0, attr = 0, top = 0, bottom = 0;
    std::vector<std::string> text;
    std::vector<std::string> attrs;  // '.' normal, '*' highlighted
    std::string pending;             // an escape sequence being read

    // Needed before feed() takes any bytes. It also opens the scroll region to the whole screen
    // and drops a half-read sequence.
    void reset(int r, int c)
    {
        rows = r, cols = c, row = col = attr = 0, top = 0, bottom = r - 1;
        text.assign(r, std::string(c, ' '));
        attrs.assign(r, std::string(c, '.'));
        pending.clear();
    }
    void blank(int r)
    {
        text[r] = std::string(cols, ' ');
        attrs[r] = std::string(cols, '.');
    }
    void put(unsigned char c)
    {
        // There is no wrap at the right margin: bytes past it are dropped while col goes on
        // counting, so the sender has to move the cursor for the next row. A two-byte character
        // fills two cells, one byte each.
        if (row < rows && col < cols) {
            text[row][col] = (char)c;
            attrs[row][col] = attr ? '*' : '.';
        }
        col++;
    }
    // Each round drops the bottom row of the region before adding a blank one at the cursor, so
    // rows below the region stay put. With row 2, bottom 8 and n 2, old rows 7 and 8 are lost and
    // old row 2 ends up at row 4.
    void insert_lines(int n)
    {
        for (int i = 0; i < n; i++) {
            text.erase(text.begin() + bottom);
            attrs.erase(attrs.begin() + bottom);
            text.insert(text.begin() + row, std::string(cols, ' '));
            attrs.insert(attrs.begin() + row, std::string(cols, '.'));
        }
    }
    void delete_lines(int n)
    {
        for (int i = 0; i < n; i++) {
            // The erase comes first: the text is then one row short, and the blank put in at index
            // bottom brings the rows below the region back to their places.
            text.erase(text.begin() + row);
            attrs.erase(attrs.begin() + row);
            text.insert(text.begin() + bottom, std::string(cols, ' '));
            attrs.insert(attrs.begin() + bottom, std::string(cols, '.'));
        }
    }
    void command(const std::string &args, char final)
    {
        // have_a tells a missing count from a given one: "M" deletes one line, "2M" two.
        int a = 0, b = 0, have_a = 0;
        size_t semi = args.find(';');
        if (!args.empty() && args[0] != ';') {
            a = atoi(args.c_str());
            have_a = 1;
        }
        if (semi != std::string::npos)
            b = atoi(args.c_str() + semi + 1);
        switch (final) {
        // Positions on the wire count from 1, so "5;6H" goes to row 4, column 5.
        case 'H': row = a - 1, col = b - 1; break;
        case 'K': for (int c = col; c < cols; c++) text[row][c] = ' ', attrs[row][c] = '.'; break;
        case 'J': for (int r = 0; r < rows; r++) blank(r); row = col = 0; break;
        case 'L': insert_lines(have_a ? a : 1); break;
        case 'M': delete_lines(have_a ? a : 1); break;
        // Unlike the position in H, these rows are used as sent, counting from 0.
        case 'S': top = a, bottom = b; break;
        case 'm': attr = a; break;
        case 'v': case 'V': break;
        default: ADD_FAILURE() << "unknown sequence " << args << final;
        }
    }
    void feed(const std::string &bytes)
    {
        if (rows == 0)
            return;
        for (unsigned char c : bytes) {
            // pending outlives the call, so a sequence cut in two by separate writes is still read
            // whole.
            if (!pending.empty()) {
                pending += (char)c;
                if (pending.size() == 2) {
                    if (c != '|')
                        ADD_FAILURE() << "ESC without '|'";
                    continue;
                }
                if ((c >= '0' && c <= '9') || c == ';')
                    continue;
                // Strips ESC, '|' and the final byte: "\033|2M" has four bytes, which leaves the
                // one-byte argument "2".
                command(pending.substr(2, pending.size() - 3), (char)c);
                pending.clear();
            } else if (c == 27) {
                pending.assign(1, (char)27); // (assigning a literal trips a false -Wrestrict)
            } else if (c == 7) {
            } else if (c < 32) {
                // A raw newline or carriage return fails the test too; the cursor may only be
                // moved by sequences.
                ADD_FAILURE() << "control byte " << (int)c << " sent raw";
            } else {
                put(c);
            }
        }
    }
};

// The write hook is a plain function without a context argument, so the model and the sent bytes
// are kept in statics that it can reach.
inline ModelTerminal &model()
{
    static ModelTerminal m;
    return m;
}
inline std::string &sent()
{
    static std::string s;
    return s;
}
inline void capture(const char *bytes, int length)
{
    sent().append(bytes, (size_t)length);
    model().feed(std::string(bytes, (size_t)length));
}

// The buffer is a member of the fixture, while windows come from window_alloc and are freed here.
// A test that needs another size calls open_screen again.
struct ScreenTest : ::testing::Test {
    Buffer buf = {};
    Window *win = nullptr;

    void SetUp() override { open_screen(10, 40); }

    void open_screen(int rows, int cols)
    {
        // A second call in the same test finds the tree of the first one still open; it has to be
        // closed before the memset wipes the pointers to it.
        if (buf.block_file)
            line_tree_close(&buf);
        std::memset(&buf, 0, sizeof(buf));
        buf.tabstop = 8;
        buf.shiftwidth = 8;
        buf.undo_synced = 1;
        buf.window_count = 1;
        current_buffer = first_buffer = last_buffer = &buf;
        model().reset(rows, cols);
        window_mode = 0;
        not_a_console = 1;  // pauses do not read the keyboard
        screen_rows = rows;
        screen_columns = cols;
        while (first_window)
            window_free(first_window);
        win = window_alloc(nullptr);
        ASSERT_NE(win, nullptr);
        window_init(win);
        win->buffer = &buf;
        win->wrap = 1;
        win->height = rows - 1;
        current_window = win;
        command_row = rows - 1;
        editor_state = STATE_NORMAL;
        opt_updatecount = 0;
        opt_jmask = (char *)"SSS";
        opt_ruler = opt_showcmd = opt_showmode = 0;
        opt_laststatus = 1;
        opt_scrolljump = 1;
        opt_sidescroll = 0;
        opt_ttyfast = 0;
        lines_scrolled = 0;
        pending_redraw = 0;
        visual_start.line = 0;
        // Set before the terminal is chosen, so that whatever the choice sends is captured as
        // well.
        term_write_hook = capture;
        start_up_in_progress = 1;  // no redraw while the terminal is chosen
        term_set("builtin_ntconsole");
        start_up_in_progress = 0;
        screen_rows = rows;  // the size the test asks for, not the platform's
        screen_columns = cols;
        // The layout has to add up to the restored size: with 10 rows the window takes rows 0-8
        // and the command line row 9.
        win->first_row = 0;
        win->height = rows - 1;
        win->status_height = 0;
        command_row = rows - 1;
        ASSERT_EQ(line_tree_open(), 1);
        screen_image_alloc(0);
        ASSERT_TRUE(screen_ready());
        columns_compute();
        // Forgets what was drawn during setup. The clear and flush below then leave image and
        // model equally blank and no bytes counted against the test.
        model().reset(rows, cols);
        screen_clear();
        flush();
    }

    void TearDown() override
    {
        // Buffered output has to go out while the hook is still in place.
        flush();
        line_tree_close(&buf);
        term_write_hook = nullptr;
        while (first_window)
            window_free(first_window);
        current_window = nullptr;
        // buf goes away with the fixture, so no global may keep pointing to it.
        current_buffer = first_buffer = last_buffer = nullptr;
    }

    // Replaces the text only: it asks for no redraw and does not itself set the cursor or top
    // line.
    void set_lines(const std::vector<std::string> &lines)
    {
        while (!(buf.tree_flags & TREE_EMPTY))
            ml_remove_line(1);
        for (size_t i = 0; i < lines.size(); i++)
            ASSERT_EQ(ml_insert_line((LineNumber)i, lines[i].c_str(), 0, 0), 1);
    }

    // Output since the last call.
    std::string flush()
    {
        // Output still in the editor's buffer has reached neither sent() nor the model until this
        // call.
        out_flush_buffer();
        std::string s = sent();
        sent().clear();
        return s;
    }

    // Full redraw, then the sent bytes.
    std::string redraw(int kind = REDRAW_NOT_VALID)
    {
        // Bytes left from before the update are returned too, so a test that counts bytes calls
        // flush() first.
        screen_update(kind);
        return flush();
    }

    std::string image_row(int r) const
    {
        return std::string((const char *)screen_image_rows[r], (size_t)screen_columns);
    }
    std::string image_attrs(int r) const
    {
        std::string a;
        // Each image row holds screen_columns text bytes followed by as many attribute bytes. The
        // mask ignores the top bit, so a cell with only that bit set counts as normal.
        for (int c = 0; c < screen_columns; c++)
            a += (screen_image_rows[r][screen_columns + c] & 0x7F) ? '*' : '.';
        return a;
    }
    // s may have at most screen_columns bytes, since the subtraction is unsigned. On 40 columns
    // "one" gets 37 blanks.
    static std::string pad(const std::string &s) { return s + std::string(screen_columns - s.size(), ' '); }

    // The model terminal shows exactly the image (bottom-right cell excepted).
    void expect_terminal_matches_image()
    {
        // Brings the model up to date but throws the bytes away; a test that looks at them has to
        // take them before this check.
        flush();
        for (int r = 0; r < screen_rows; r++) {
            std::string img = image_row(r), term = model().text[r];
            std::string ia = image_attrs(r), ta = model().attrs[r];
            if (r == screen_rows - 1) {
                // Writing the corner cell can scroll a real terminal, so the two sides may differ
                // there.
                img.back() = term.back() = ' ';
                ia.back() = ta.back() = '.';
            }
            EXPECT_EQ(term, img) << "row " << r;
            EXPECT_EQ(ta, ia) << "attributes of row " << r;
        }
    }
};

} // namespace screen_fixture
