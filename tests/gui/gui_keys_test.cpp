// The window's input rules without a window: key-down translation with
// Shift/Ctrl tracking and the auto-repeat throttle, key-up cut-back, the
// character rules, paste text, screen cells, dropped names,
// menu states, accelerators and the print file's name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/gui_keys.h"

namespace {

RepeatContext idle_window()
{
    RepeatContext c{};
    c.normal = 1;
    c.scrolljump = 1;
    c.window_rows = 40;
    c.scroll = 20;
    return c;
}

std::string key(GuiKeyState *k, const RepeatContext &c, int vk, int repeat = 0, int *copies = nullptr)
{
    uint8_t out[2];
    int n_copies = 0, brk = 0;
    int n = gui_key_down(k, &c, vk, repeat, 1, out, &n_copies, &brk);
    if (copies)
        *copies = n_copies;
    if (brk)
        return "break";
    return std::string((const char *)out, n);
}

TEST(GuiKeys, VirtualKeyWithModifiersGivesTerminalBytes)
{
    struct Case {
        int shift, ctrl, vk;
        const char *bytes;
    } cases[] = {
        {0, 0, GK_UP, "\xFDH"}, {0, 0, GK_DOWN, "\xFDP"}, {0, 0, GK_LEFT, "\xFDK"},
        {0, 0, GK_RIGHT, "\xFDM"}, {0, 0, GK_PRIOR, "\xFDI"}, {0, 0, GK_NEXT, "\xFDQ"},
        {0, 0, GK_DELETE, "\x7F"}, {0, 0, GK_F1, "\xFD;"}, {0, 0, GK_F10, "\xFD" "D"},
        {0, 0, 243, "\x1B"}, {0, 0, 244, "\x1B"},
        {0, 0, 0x24, ""}, {0, 0, 0x23, ""}, {0, 0, 0x2D, ""}, {0, 0, 0x7A, ""}, {0, 0, 0x7B, ""},
        {1, 0, GK_LEFT, "\xFDs"}, {1, 0, GK_RIGHT, "\xFDt"}, {1, 0, GK_F1, "\xFDT"},
        {1, 0, GK_F10, "\xFD]"}, {1, 0, GK_UP, ""},
        {0, 1, GK_LEFT, "\xFDs"}, {0, 1, '6', "\x1E"}, {0, 1, GK_OEM_CARET, "\x1E"},
        {0, 1, GK_OEM_AT, "\xA0"}, {0, 1, 64, "\xA0"}, {0, 1, 'C', "break"}, {0, 1, 'X', ""},
        {1, 1, GK_F1, ""},   // Ctrl wins over Shift
    };
    for (const Case &t : cases) {
        GuiKeyState k{};
        k.overflow_limit = 3;
        RepeatContext c = idle_window();
        if (t.shift)
            key(&k, c, GK_SHIFT);
        if (t.ctrl)
            key(&k, c, GK_CONTROL);
        EXPECT_EQ(key(&k, c, t.vk), t.bytes) << t.vk << " shift " << t.shift << " ctrl " << t.ctrl;
    }
}

TEST(GuiKeys, ShiftAndCtrlAreTrackedUntilTheirKeyUp)
{
    GuiKeyState k{};
    InputQueue q;
    iq_init(&q);
    RepeatContext c = idle_window();
    key(&k, c, GK_SHIFT);
    EXPECT_EQ(key(&k, c, GK_LEFT), "\xFDs");
    gui_key_up(&k, &q, 0xA0);            // the left Shift key's own code
    EXPECT_EQ(key(&k, c, GK_LEFT), "\xFDK");
    key(&k, c, GK_CONTROL);
    uint8_t out[2];
    int copies, brk;
    // Ctrl remembered but not really down any more (focus went away): plain key.
    EXPECT_EQ(gui_key_down(&k, &c, GK_LEFT, 0, 0, out, &copies, &brk), 2);
    EXPECT_EQ(out[1], 'K');
    gui_key_up(&k, &q, GK_CONTROL);
    EXPECT_EQ(k.ctrl_down, 0);
    iq_free(&q);
}

// Holding Down in a long window: the copies per repeat are limited by
// overflow_limit, which grows by one whenever the queue was empty; a queue
// that the editor does not keep up with gets no extras.
TEST(GuiKeys, DownRepeatIsThrottledAgainstTheQueue)
{
    GuiKeyState k{};
    k.overflow_limit = 3;
    RepeatContext c = idle_window();
    int copies = 0;
    key(&k, c, GK_DOWN, 0, &copies);
    EXPECT_EQ(copies, 1);                 // first press: no repeat
    EXPECT_EQ(k.repeat_count, 0);
    key(&k, c, GK_DOWN, 1, &copies);      // repeat_count 1 -> 2, n = 1
    EXPECT_EQ(copies, 1);
    k.repeat_count = 29;                  // n = 30/10 + 1 = 4, limited to 3 = overflow_limit
    key(&k, c, GK_DOWN, 1, &copies);      // empty queue, read_index 0: both grow
    EXPECT_EQ(k.overflow_limit, 4);
    EXPECT_EQ(copies, 4);
    c.read_index = 1;                     // the editor reads while the key repeats
    c.queued = 9;                         // more than 2 * 4 queued: nothing extra
    key(&k, c, GK_DOWN, 1, &copies);
    EXPECT_EQ(copies, 1);
    c.queued = 4;                         // (8 - 4) / 2 = 2
    key(&k, c, GK_DOWN, 1, &copies);
    EXPECT_EQ(copies, 2);
    // The editor is behind (a key waiting while reading): overflow_limit falls.
    c.key_waiting = 1;
    c.read_index = 5;
    c.queued = 20;
    k.overflow_limit = 6;
    k.repeat_count = 60;
    key(&k, c, GK_DOWN, 1, &copies);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(k.overflow_limit, 5);
    // Small windows and scrolljump at the edge get no extras.
    RepeatContext small = idle_window();
    small.window_rows = 3;
    k.repeat_count = 50;
    key(&k, small, GK_UP, 1, &copies);
    EXPECT_EQ(copies, 1);
}

TEST(GuiKeys, LeftRightRepeatAddsOneCopyAfterTenRepeats)
{
    GuiKeyState k{};
    k.overflow_limit = 3;
    RepeatContext c = idle_window();
    int copies;
    k.repeat_count = 10;
    key(&k, c, GK_RIGHT, 1, &copies);
    EXPECT_EQ(copies, 2);
    c.wraps = 1;                          // wrapping without whichwrap 8: no extra
    key(&k, c, GK_RIGHT, 1, &copies);
    EXPECT_EQ(copies, 1);
    c.whichwrap = 8;
    key(&k, c, GK_LEFT, 1, &copies);
    EXPECT_EQ(copies, 2);
    c.normal = 0;                         // not NORMAL: no repeat at all
    key(&k, c, GK_LEFT, 1, &copies);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(k.repeat_count, 0);
}

TEST(GuiKeys, KeyUpCutsBackTheQueuedRepeatsUnlessPasting)
{
    GuiKeyState k{};
    InputQueue q;
    iq_init(&q);
    iq_put(&q, (const uint8_t *)"x\xFDP\xFDP\xFDP", 7);
    iq_take(&q);
    k.repeat_count = 5;
    gui_key_up(&k, &q, GK_DOWN);
    EXPECT_EQ(iq_count(&q), 2);           // one "\xFDP" stays: cut after the first 'P'
    EXPECT_EQ(k.repeat_count, 0);
    iq_free(&q);

    iq_init(&q);
    iq_put(&q, (const uint8_t *)"jjjj", 4);
    q.paste_end = 4;
    k.repeat_count = 5;
    gui_key_up(&k, &q, 'J');
    EXPECT_EQ(iq_count(&q), 4);
    iq_free(&q);
}

struct CharRun {
    GuiKeyState k{};
    CharContext c{};
    CharRun()
    {
        k.overflow_limit = 3;
        c.normal = 1;
        c.pointer_visible = 1;
        c.last_queued = -1;
        c.repeat = idle_window();
    }
    std::string send(const char *text, int *actions = nullptr)
    {
        CharResult r;
        int len = (unsigned char)text[0] >= 0x81 && text[1] ? 2 : 1;
        gui_char_rules(&k, &c, (const uint8_t *)text, len, &r);
        if (actions)
            *actions = r.actions;
        return std::string((const char *)r.bytes, r.count);
    }
};

TEST(GuiKeys, CharacterRulesForSelectionPointerAndControlBytes)
{
    CharRun r;
    int a;
    r.c.selection_active = 1;
    EXPECT_EQ(r.send("\x03", &a), "");
    EXPECT_EQ(a, GC_COPY_SELECTION | GC_CLEAR_SELECTION | GC_CLEAR_BREAK);
    EXPECT_EQ(r.send("x", &a), "x");      // any other key clears the selection and is typed
    EXPECT_EQ(a, GC_CLEAR_SELECTION);
    r.c.selection_active = 0;
    EXPECT_EQ(r.send("", &a), "");        // CTRL-@ and CTRL-^ come from the key-down
    EXPECT_EQ(r.send("\x1E", &a), "");

    r.c.erase_mouse = 1;
    r.send("i", &a);
    EXPECT_EQ(a, GC_HIDE_POINTER);
    r.send("x", &a);
    EXPECT_EQ(a, 0);                      // NORMAL: only the insert commands hide it
    r.c.normal = 0;
    r.c.insert = 1;
    r.send("x", &a);
    EXPECT_EQ(a, GC_HIDE_POINTER);
    r.c.pointer_visible = 0;
    r.send("\x1B", &a);
    EXPECT_EQ(a, GC_SHOW_POINTER);
}

TEST(GuiKeys, InputMethodToggleKeys)
{
    CharRun r;
    int a;
    r.c.normal = 0;
    r.c.insert = 1;
    r.c.ime_keys = 1;
    r.k.shift_down = 1;
    EXPECT_EQ(r.send(" ", &a), "");
    EXPECT_EQ(a, GC_TOGGLE_IME);
    EXPECT_EQ(r.send("\x81", &a), "");    // held back
    EXPECT_EQ(r.send("@", &a), "");
    EXPECT_EQ(a, GC_TOGGLE_IME);
    r.send("\x81");
    EXPECT_EQ(r.send("x", &a), "\x81x");
    EXPECT_EQ(r.send("\x81\x40", &a), "");  // the pair in one message toggles too
    EXPECT_EQ(a, GC_TOGGLE_IME);
    r.k.shift_down = 0;
    EXPECT_EQ(r.send(" "), " ");
}

TEST(GuiKeys, RepeatedCharacters)
{
    CharRun r;
    r.k.repeat_count = 1;
    r.c.last_queued = 'w';
    EXPECT_EQ(r.send("w"), "");           // a letter repeating onto itself is dropped
    EXPECT_EQ(r.send("5"), "5");          // digits are not letters
    r.c.last_queued = -1;
    EXPECT_EQ(r.send("w"), "w");
    r.k.repeat_count = 11;
    EXPECT_EQ(r.send("l"), "ll");         // h and l doubled after ten repeats
    // j at the window's last row in a long window: accelerated up to overflow_limit,
    // which grows when the queue is empty.
    r.c.repeat.cursor_on_edge = 1;
    r.k.repeat_count = 30;
    EXPECT_EQ(r.send("j"), "jjjj");
    EXPECT_EQ(r.k.overflow_limit, 4);
    r.c.repeat.read_index = 1;
    r.c.repeat.queued = 5;                // more than overflow_limit queued
    EXPECT_EQ(r.send("j"), "");
    r.k.overflow_limit = 2;               // a small limit: plain copies
    r.c.last_queued = 'w';
    EXPECT_EQ(r.send("w"), "w");
    EXPECT_EQ(r.send("\x82\xA0"), "\x82\xA0");
}

TEST(GuiClipboardText, PasteTextKeepsTheQueueWhole)
{
    struct Case {
        std::string in;
        int prefix;
        std::string out;
    } cases[] = {
        {"ab\r\ncd", 'a', "aab\ncd\x1B"},
        {"x\xA0y", 0, "x y"},
        {std::string("a\0b", 3), 0, "ab"},             // NUL never reaches the queue
        {"\x82\xA0\x88\x9F", 0, "\x82\xA0\x88\x9F"},   // double-byte characters whole
        {"tail\x82", 'a', "atail?\x1B"},               // a lead byte without second byte
        {"\x82\x0Ax", 0, "?\nx"},                      // a lead byte before a control byte
        {"\xFD" "H", 0, "?H"},                         // never a special-key prefix
        {"\r", 0, "\r"},
        {"v", 's', "sv\x1B"},
    };
    for (const Case &t : cases)
        EXPECT_EQ(gui_paste_text(t.in.data(), t.in.size(), t.prefix), t.out) << t.in;
}

TEST(GuiClipboardText, LargePastesGoThroughTheRegisterSmallOnesAreTyped)
{
    struct Case {
        int normal, insert, replace, visual, resumes;
        size_t length;
        GuiPasteWay way;
        int prefix;
    } cases[] = {
        {1, 0, 0, 0, 0, 3000, PASTE_PUT_AFTER, 0},
        {1, 0, 0, 0, 1, 3000, PASTE_PUT_BEFORE, 0},    // after CTRL-O: before the cursor
        {0, 1, 0, 0, 0, 3000, PASTE_QUEUE_GV, 0},
        {0, 1, 1, 0, 0, 3000, PASTE_QUEUE, 0},         // replace state: always typed
        {1, 0, 0, 1, 0, 3000, PASTE_QUEUE, 's'},       // Visual mode: typed over the area
        {1, 0, 0, 0, 0, 2048, PASTE_QUEUE, 'a'},       // the limit itself is typed
        {1, 0, 0, 0, 1, 100, PASTE_QUEUE, 0},          // resuming insert: no 'a' and ESC
        {0, 1, 0, 0, 0, 100, PASTE_QUEUE, 0},
        {0, 0, 0, 0, 0, 3000, PASTE_QUEUE, 0},         // command line: typed
    };
    for (const Case &c : cases) {
        PasteFacts f{c.normal, c.insert, c.replace, c.visual, c.resumes, c.length};
        int prefix = -1;
        EXPECT_EQ(gui_paste_way(&f, &prefix), c.way) << c.normal << c.insert << c.length;
        EXPECT_EQ(prefix, c.prefix) << c.normal << c.insert << c.length;
    }
}

TEST(GuiClipboardText, ResumedInsertStepsPastTheEndOnlyAtTheLastCharacter)
{
    struct Case {
        const char *line;
        int col, want;
    } cases[] = {
        {"abc", 2, 3},                 // on the last character: insert goes on after it
        {"abc", 1, 1},                 // inside the line: stepped back again
        {"abc", 0, 0},
        {"ab\x82\xA0", 2, 4},         // a double-byte last character is stepped over whole
        {"\x82\xA0" "b", 0, 0},
        {"", 0, 0},                    // an empty line: no step
        {"a", 0, 1},
        {"ab\x82", 2, 3},              // a lead byte alone at the end counts as one byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(gui_paste_resume_col(c.line, c.col), c.want) << c.line << " " << c.col;
}

// A screen image of rows "chars + attributes".
struct Image {
    std::vector<std::string> rows;
    std::vector<unsigned char *> ptrs;
    Image(std::initializer_list<const char *> text, int cols)
    {
        for (const char *t : text) {
            std::string r(t);
            r.resize(cols, ' ');
            r += std::string(cols, '\0');
            rows.push_back(r);
        }
        for (std::string &r : rows)
            ptrs.push_back((unsigned char *)&r[0]);
    }
    void mark(int row, int from, int to)
    {
        int cols = (int)rows[row].size() / 2;
        for (int c = from; c <= to; c++)
            rows[row][cols + c] = (char)0x80;
    }
};

TEST(GuiScreenCells, SelectionTextAndWholeDoubleByteEdges)
{
    Image img({"abc\x82\xA0xy", "hello", "", "world"}, 8);
    int from = 6, to = 4;                 // starts on the second half of a double-byte character
    gui_cells_whole(img.ptrs[0], 8, &from, &to);
    EXPECT_EQ(from, 3);
    EXPECT_EQ(to, 6);
    from = 1;
    to = 3;
    gui_cells_whole(img.ptrs[0], 8, &from, &to);
    EXPECT_EQ(to, 4);                     // ends on a first half: the second half joins
    img.mark(0, 1, 4);
    img.mark(1, 1, 3);
    img.mark(3, 0, 1);
    EXPECT_EQ(gui_selection_text(img.ptrs.data(), 4, 8, "\r\n"), "bc\x82\xA0\r\nell\r\nwo");
    EXPECT_EQ(gui_selection_text(img.ptrs.data(), 4, 8, "\n"), "bc\x82\xA0\nell\nwo");

    int row, col;
    gui_point_to_cell(17, 33, 8, 16, 25, 80, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
    gui_point_to_cell(-5, 5000, 8, 16, 25, 80, &row, &col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 0);
}

int word_class(const uint8_t *p, int)
{
    if (*p >= 0x81)
        return 3;
    return *p == ' ' ? 0 : (std::isalnum(*p) || *p == '_') ? 2 : 1;
}

TEST(GuiScreenCells, WordAndRowSpans)
{
    Image img({"  foo_1.\x88\x9F\x88\xA0 end  "}, 20);
    int from, to;
    gui_word_span(img.ptrs[0], 20, 3, word_class, &from, &to);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(to, 6);
    gui_word_span(img.ptrs[0], 20, 10, word_class, &from, &to);   // second half of a kanji
    EXPECT_EQ(from, 8);
    EXPECT_EQ(to, 11);
    gui_row_span(img.ptrs[0], 20, &from, &to);
    EXPECT_EQ(from, 2);
    EXPECT_EQ(to, 15);
}

TEST(GuiNames, DroppedNamesStopAtTheCommandLimit)
{
    std::string long_name(600, 'n');
    const char *names[] = {"a.txt", long_name.c_str(), long_name.c_str(), "b.txt"};
    EXPECT_EQ(gui_names_fitting(names, 2, nullptr), 2);
    EXPECT_EQ(gui_names_fitting(names, 4, nullptr), 2);   // the walk ends at the first misfit
    EXPECT_EQ(gui_names_fitting(names, 4, "C:\\dir"), 2);
    std::string text;
    const char *two[] = {"a b", "c\"d"};
    EXPECT_EQ(gui_names_typed(two, 2, &text), 2);
    EXPECT_EQ(text, "\"a b\"\n\"c\"d\"");
}

TEST(GuiMenus, EnabledStatesFollowTheEditorState)
{
    const int E = MENU_ENABLED, G = MENU_GRAYED, D = MENU_DISABLED;
    MenuFacts normal{};
    normal.normal = 1;
    normal.has_file_name = 1;
    normal.one_window = 1;
    MenuFacts visual = normal;
    visual.visual = 1;
    visual.print_command = 1;
    MenuFacts selection = normal;
    selection.selection = 1;
    selection.modified = 1;
    MenuFacts insert{};
    insert.next_arg = 1;
    MenuFacts insert_sel = insert;
    insert_sel.selection = 1;
    insert_sel.ini_file = 1;
    struct Case {
        const MenuFacts *f;
        int command, state;
    } cases[] = {
        {&normal, CMD_YANK, G}, {&visual, CMD_YANK, E}, {&selection, CMD_YANK, E},
        {&normal, CMD_DELETE, G}, {&visual, CMD_DELETE, E},
        {&normal, CMD_PASTE, E}, {&selection, CMD_PASTE, G},
        {&normal, CMD_SAVE, E}, {&insert, CMD_SAVE, G},
        {&normal, CMD_PRINT, G}, {&visual, CMD_PRINT, E},
        {&normal, CMD_TAIL, E}, {&selection, CMD_TAIL, G},
        {&normal, CMD_RUN, E}, {&insert, CMD_RUN, G}, {&insert, CMD_EXIT, G},
        {&insert, CMD_YANK, G}, {&insert_sel, CMD_YANK, E}, {&insert, CMD_PASTE, E},
        {&insert, CMD_DELETE, G},
        {&normal, CMD_NEXT, G}, {&insert, CMD_NEXT, E}, {&insert, CMD_PREV, G},
        {&normal, CMD_HELP, E}, {&insert, CMD_HELP, D},
        {&normal, POPUP_SYS_GLOBAL, E}, {&insert, POPUP_SYS_GLOBAL, G},
        {&insert, POPUP_BAR_GLOBAL, D}, {&insert, POPUP_BAR_SETUP, D},
        {&insert, POPUP_BAR_CONFIG, D}, {&insert_sel, POPUP_BAR_CONFIG, G},
        {&normal, POPUP_BAR_CONFIG, E}, {&insert_sel, POPUP_SYS_CONFIG, G},
    };
    for (const Case &t : cases)
        EXPECT_EQ(gui_menu_state(t.f, t.command), t.state) << t.command;
}

TEST(GuiMenus, AcceleratorsAndExtendedCommands)
{
    EXPECT_EQ(gui_accel_command(0x73, 0, 0), CMD_EXIT);
    EXPECT_EQ(gui_accel_command('C', 0, 0), CMD_YANK);
    EXPECT_EQ(gui_accel_command('4', 0, 0), CMD_CONFIG_0 + 4);
    EXPECT_EQ(gui_accel_command('4', 1, 0), CMD_SET_0 + 4);
    EXPECT_EQ(gui_accel_command('0', 1, 1), CMD_COMMAND_DIALOG);
    EXPECT_EQ(gui_accel_command('E', 0, 1), CMD_EXTEND);
    EXPECT_EQ(gui_accel_command('E', 0, 0), 0);
    std::set<std::pair<int, int>> seen;   // no key bound twice
    for (int i = 0; i < gui_accelerator_count; i++) {
        const GuiAccel &a = gui_accelerators[i];
        EXPECT_TRUE(seen.insert({a.vk, a.ctrl * 2 + a.shift}).second) << a.command;
    }
    EXPECT_TRUE(gui_command_extended(CMD_CONFIG_0 + 4));
    EXPECT_FALSE(gui_command_extended(CMD_CONFIG_0 + 3));
    EXPECT_TRUE(gui_command_extended(CMD_TAIL));
    EXPECT_TRUE(gui_command_extended(CMD_CONFIG_PREV));
    EXPECT_FALSE(gui_command_extended(CMD_CONFIG_NEXT));
}

int exists_in(const char *name, void *arg)
{
    return ((std::set<std::string> *)arg)->count(name) != 0;
}

TEST(GuiPrint, TemporaryNameAvoidsExistingFiles)
{
    std::set<std::string> files;
    EXPECT_EQ(gui_print_name(">C:\\tmp", nullptr, exists_in, &files), "C:\\tmp\\Untitled");
    files.insert("C:\\tmp\\Untitled");
    files.insert("C:\\tmp\\Untitled(1)");
    EXPECT_EQ(gui_print_name("C:\\tmp\\", "", exists_in, &files), "C:\\tmp\\Untitled(2)");
    EXPECT_EQ(gui_print_name("C:\\tmp", "a.txt", exists_in, &files), "C:\\tmp\\a.txt");
    for (int i = 1; i <= 999; i++)
        files.insert("d\\x(" + std::to_string(i) + ")");
    files.insert("d\\x");
    EXPECT_EQ(gui_print_name("d", "x", exists_in, &files), "d\\x(999)");
}

}  // namespace
