// The rules of the window's keyboard, clipboard text, mouse cells, menus and
// commands that need no window: the auto-repeat throttle against the length
// of the input queue, the key-up cut-back, the character message rules, the
// text of a paste and of a screen selection, word spans for double clicks,
// the names a drop may add, the menus' enabled states, the accelerator
// table and the print file's name. Free of system headers and of editor
// state (the caller passes what it needs), so it is tested on every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/gui_logic.h"

/* ---- keyboard ---- */

struct GuiKeyState {
    int shift_down, ctrl_down;
    int repeat_count;           // auto-repeat counter (0: the key is not repeating)
    int overflow_limit;         // run-time value of the setting "overflow", adapted
    int pending_lead_byte;      // a 0x81 held back for the input-method keys
};

// What the throttle needs to know about the editor and the queue.
struct RepeatContext {
    int normal;                 // editor_state has the NORMAL bit
    int scrolljump;             // option
    int cursor_on_edge;         // the cursor row is the window's first or last row
    int window_rows;            // rows of the current window
    int scroll;                 // the window's scroll option
    int key_waiting;            // the typeahead already holds a key
    int read_index, queued;     // of the input queue
    int wraps;                  // the window wraps long lines
    int whichwrap;              // option bits
};

enum { GK_REPEAT_MAX = 200 };   // copies of one key queued at most per message

// A key-down message: virtual key vk, previous_down = the message is an
// auto-repeat, ctrl_really = the Ctrl key is down now. Tracks Shift and Ctrl
// and the repeat counter; fills out (2 bytes) with one copy of the key's
// bytes and returns their count; *copies is the number of copies to queue
// (1 plus the acceleration's extras); *brk = 1 asks for a break.
int gui_key_down(GuiKeyState *k, const RepeatContext *c, int vk, int previous_down,
                 int ctrl_really, uint8_t *out, int *copies, int *brk);
// A key-up message: cuts back the repeats queued (when no paste is pending),
// ends the repeat and releases Shift (0x10, 0xA0, 0xA1) or Ctrl (0x11, 0xA2, 0xA3).
void gui_key_up(GuiKeyState *k, InputQueue *q, int vk);

// What a character message asks of the window besides queued bytes.
enum {
    GC_COPY_SELECTION = 1,      // copy the screen selection to the clipboard
    GC_CLEAR_SELECTION = 2,
    GC_CLEAR_BREAK = 4,         // break_requested = 0
    GC_HIDE_POINTER = 8,
    GC_SHOW_POINTER = 16,
    GC_TOGGLE_IME = 32
};

struct CharContext {
    int normal, insert;         // editor_state bits 0x01 and 0x04
    int selection_active;
    int pointer_visible, erase_mouse;
    int ime_keys;               // not NORMAL, the buffer's fepctrl, fepkey contains '['
    int last_queued;            // last byte in the queue, -1 when it is empty
    RepeatContext repeat;
};

struct CharResult {
    int actions;                // GC_* bits
    uint8_t bytes[GK_REPEAT_MAX * 2];
    int count;
};

// The character message for one character of len bytes (1, or 2 for a
// double-byte character, which is always queued whole).
void gui_char_rules(GuiKeyState *k, const CharContext *c, const uint8_t *ch, int len,
                    CharResult *out);

/* ---- clipboard text ---- */

// Shift JIS text as it is queued by a paste: CR LF becomes LF, 0xA0 a
// space; NUL bytes are left out, and a byte that is neither a character nor
// the first byte of a complete double-byte character becomes '?', so that no
// pasted byte can combine with the next queued one into a special key. prefix
// ('a', 's' or 0) comes first and then ESC at the end.
std::string gui_paste_text(const char *text, size_t len, int prefix);

// How a paste from the clipboard (not from a screen selection) is carried
// out. Large text (over GUI_PASTE_QUEUE_MAX bytes) in NORMAL or insert state
// without Visual mode goes through the clipboard register: put at once in
// NORMAL state (before the cursor while insert mode is to be resumed after a
// CTRL-O command), or by queuing CTRL-O "gV" from insert state. Everything
// else is queued as typed text, with a prefix in NORMAL state.
enum { GUI_PASTE_QUEUE_MAX = 2048 };
enum GuiPasteWay { PASTE_PUT_AFTER, PASTE_PUT_BEFORE, PASTE_QUEUE_GV, PASTE_QUEUE };
struct PasteFacts {
    int normal, insert, replace;    // editor_state bits (replace: the replace state)
    int visual;                     // Visual mode is active
    int insert_resumes;             // insert mode is to be resumed after a CTRL-O command
    size_t length;                  // bytes of clipboard text
};
// The way, and in *prefix the byte queued before the text (0, 'a', or 's'
// with Visual mode; ESC then follows the text).
GuiPasteWay gui_paste_way(const PasteFacts *f, int *prefix);
// The cursor column after a large put while insert mode is to be resumed:
// on a line that is not empty the cursor steps one character forward from
// col and back again, unless the step put it just past the end of the line
// (then insert mode resumes after the put text).
int gui_paste_resume_col(const char *line, int col);

/* ---- screen cells ---- */

// The cell under a client-area point, clamped to the screen.
void gui_point_to_cell(int x, int y, int cell_w, int cell_h, int rows, int cols,
                       int *row, int *col);
// Widens columns from .. to (inclusive) of a screen row of cols bytes so that
// a double-byte character at either edge is taken whole.
void gui_cells_whole(const uint8_t *row, int cols, int *from, int *to);
// The text of the marked cells (attribute bit 7) of rows screen rows, each
// row as image[r] (cols characters, then cols attributes), rows joined with
// eol; no separator after the last row that has marked cells.
std::string gui_selection_text(unsigned char *const *image, int rows, int cols, const char *eol);
// The columns of the run of one character class around col in a screen row
// (class_of gives a class for the character at a column and its length).
void gui_word_span(const uint8_t *row, int cols, int col,
                   int (*class_of)(const uint8_t *p, int left), int *from, int *to);
// The first and last non-blank columns of a row (-1 when all blank).
void gui_row_span(const uint8_t *row, int cols, int *from, int *to);

/* ---- drops and names ---- */

enum { GUI_COMMAND_MAX = 1025 };

// How many of the names fit when each adds space, quote, name, quote to
// ":args" within GUI_COMMAND_MAX bytes (the walk ends at the first that does
// not fit). dir (may be null) is put before each name with a backslash.
int gui_names_fitting(const char *const *names, int n, const char *dir);
// How many names fit as typed text: each in double quotes, separated by a
// newline, within GUI_COMMAND_MAX bytes.
int gui_names_typed(const char *const *names, int n, std::string *text);

/* ---- menus and commands ---- */

enum {
    CMD_EXTEND = 256, CMD_CANCEL = 272, CMD_EXIT = 288, CMD_ABOUT = 304, CMD_ABOUT_EXT = 305,
    CMD_HELP = 320, CMD_NEXT = 336, CMD_PREV = 352, CMD_TAIL = 368,
    CMD_OPEN_WINDOW = 512, CMD_SAVE = 513, CMD_SAVE_AS = 514, CMD_NEW_WINDOW = 528,
    CMD_OPEN_FILE = 544, CMD_RUN = 560, CMD_PRINT = 576,
    CMD_SAVE_POSITION = 768, CMD_SCROLLBAR = 784, CMD_UNICODE = 800, CMD_TRAY = 816,
    CMD_ERASE_MOUSE = 832, CMD_PRINT_COMMAND = 848, CMD_MENU = 864,
    CMD_YANK = 1024, CMD_DELETE = 1040, CMD_PASTE = 1056,
    CMD_FONT = 1280, CMD_BDF_FONT = 1296, CMD_BDF_TOGGLE = 1297,
    CMD_TEXT_WHITE = 1312, CMD_TEXT_BLACK = 1313, CMD_TEXT_NAVY = 1314, CMD_TEXT_CHOICE = 1315,
    CMD_BACK_WHITE = 1328, CMD_BACK_BLACK = 1329, CMD_BACK_CHOICE = 1330,
    CMD_COLOR_TB = 1344, CMD_COLOR_SO = 1345, CMD_COLOR_TI = 1346, CMD_COLOR_DEL = 1347,
    CMD_BITMAP = 1360, CMD_BITMAP_TOGGLE = 1361, CMD_BITMAP_NEXT = 1362, CMD_BITMAP_PREV = 1363,
    CMD_MIX_SWAP = 1364, CMD_MIX_UP = 1365, CMD_MIX_DOWN = 1366,
    CMD_WAVE = 1376, CMD_WAVE_TOGGLE = 1377,
    CMD_SAVE_CONFIG = 1536, CMD_CONFIG_NEXT = 1537, CMD_CONFIG_PREV = 1538,
    CMD_CONFIG_0 = 1552, CMD_COMMAND_DIALOG = 1568, CMD_SET_0 = 1584, CMD_COMBINATION = 1600
};

// What the enabled states depend on.
struct MenuFacts {
    int normal;                 // editor_state has the NORMAL bit
    int visual, selection;      // Visual mode, a screen selection
    int has_file_name, print_command, single_empty_line;
    int modified, one_window, ini_file;
    int next_arg, prev_arg;
};

enum { MENU_ENABLED = 0, MENU_GRAYED = 1, MENU_DISABLED = 2 };

// The state of a command item (or, with the pop-up numbers below, of a
// pop-up), after the refresh rules.
enum { POPUP_SYS_GLOBAL = -1, POPUP_SYS_SETUP = -2, POPUP_SYS_CONFIG = -3,
       POPUP_BAR_EDIT = -4, POPUP_BAR_GLOBAL = -5, POPUP_BAR_SETUP = -6, POPUP_BAR_CONFIG = -7 };
int gui_menu_state(const MenuFacts *f, int command);

// Accelerator keys: virtual key with Alt, and Ctrl, Shift as listed.
struct GuiAccel {
    int vk, ctrl, shift, command;
};
extern const GuiAccel gui_accelerators[];
extern const int gui_accelerator_count;
// The command of an Alt key with ctrl and shift held, or 0.
int gui_accel_command(int vk, int ctrl, int shift);
// Whether a command needs the extended menu (it does nothing before it).
int gui_command_extended(int command);

// The print file's name: the tail (or "Untitled") in the folder of the
// directory option (a leading '>' skipped, a backslash added unless it ends
// in a path separator); when that exists "%s(%d)" with 1 .. 999, the last
// one tried when all exist.
std::string gui_print_name(const char *directory, const char *tail,
                           int (*exists)(const char *name, void *arg), void *arg);
