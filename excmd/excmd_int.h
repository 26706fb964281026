// Internals shared by the files of the ex command dispatcher (excmd.cpp,
// excmd_table.cpp, excmd_cmds.cpp, filecmd.cpp): the command table, its flag
// bits and the handlers it names.
#pragma once

#include <cstdint>

#include "core/records.h"

// Flag bits of a command-table entry.
enum : uint16_t {
    CMD_RANGE = 0x0001,       // a range is allowed
    CMD_BANG = 0x0002,        // has a '!' form (not tested)
    CMD_ARGUMENT = 0x0004,    // an argument is allowed
    CMD_FILES = 0x0008,       // '%' and '#' are expanded in the argument
    CMD_ONE_FILE = 0x0010,    // wildcards expand to exactly one name
    CMD_WHOLE_FILE = 0x0020,  // no range means 1,$
    CMD_NO_DEFAULT = 0x0040,  // file argument does not default (not tested)
    CMD_NEED_ARG = 0x0080,    // an argument is required
    CMD_BAR_ENDS = 0x0100,    // '|' and newline end the command, '"' a comment
    CMD_REGISTER = 0x0200,    // a register name may follow
    CMD_COUNT = 0x0400,       // a count may follow
    CMD_KEEP_QUOTE = 0x0800,  // '"' is ordinary, trailing blanks stay
    CMD_ZERO_OK = 0x1000,     // line 0 is allowed
    CMD_KEEP_CTRLV = 0x2000,  // CTRL-V stays in the argument
    CMD_NOT_ADDRESS = 0x4000  // numbers are counts, not line addresses
};

// Handler of a command; cmd is its table index.
typedef void (*ExHandler)(int cmd);

struct ExCommandDef {
    const char *name;   // full name
    uint16_t flags;     // CMD_* bits
    ExHandler handler;  // runs the parsed command
};

enum { EX_COMMAND_COUNT = 143 };
extern const ExCommandDef ex_commands[EX_COMMAND_COUNT];

// Table indices.
enum {
    CX_append = 0,
    CX_all = 1,
    CX_abbreviate = 2,
    CX_args = 3,
    CX_argument = 4,
    CX_buffer = 5,
    CX_ball = 6,
    CX_buffers = 7,
    CX_bdelete = 8,
    CX_bunload = 9,
    CX_bmodified = 10,
    CX_bnext = 11,
    CX_bNext = 12,
    CX_bprevious = 13,
    CX_brewind = 14,
    CX_blast = 15,
    CX_change = 16,
    CX_cabbrev = 17,
    CX_cc = 18,
    CX_cd = 19,
    CX_center = 20,
    CX_cf = 21,
    CX_chdir = 22,
    CX_cl = 23,
    CX_close = 24,
    CX_cmap = 25,
    CX_cn = 26,
    CX_cnoremap = 27,
    CX_cnoreabbrev = 28,
    CX_copy = 29,
    CX_cp = 30,
    CX_cq = 31,
    CX_cunmap = 32,
    CX_cunabbrev = 33,
    CX_delete = 34,
    CX_display = 35,
    CX_digraphs = 36,
    CX_edit = 37,
    CX_ex = 38,
    CX_exit = 39,
    CX_file = 40,
    CX_files = 41,
    CX_global = 42,
    CX_help = 43,
    CX_insert = 44,
    CX_iabbrev = 45,
    CX_imap = 46,
    CX_inoremap = 47,
    CX_inoreabbrev = 48,
    CX_iunmap = 49,
    CX_iunabbrev = 50,
    CX_join = 51,
    CX_jumps = 52,
    CX_k = 53,
    CX_list = 54,
    CX_last = 55,
    CX_left = 56,
    CX_move = 57,
    CX_mark = 58,
    CX_marks = 59,
    CX_map = 60,
    CX_make = 61,
    CX_mkexrc = 62,
    CX_mkkobrc = 63,
    CX_mfstat = 64,
    CX_mode = 65,
    CX_next = 66,
    CX_new = 67,
    CX_number = 68,
    CX_hash = 69,
    CX_noremap = 70,
    CX_noreabbrev = 71,
    CX_Next = 72,
    CX_only = 73,
    CX_print = 74,
    CX_pop = 75,
    CX_put = 76,
    CX_preserve = 77,
    CX_previous = 78,
    CX_pwd = 79,
    CX_quit = 80,
    CX_qall = 81,
    CX_read = 82,
    CX_rewind = 83,
    CX_recover = 84,
    CX_redo = 85,
    CX_right = 86,
    CX_resize = 87,
    CX_substitute = 88,
    CX_sargument = 89,
    CX_sall = 90,
    CX_sbuffer = 91,
    CX_sball = 92,
    CX_sbmodified = 93,
    CX_sbnext = 94,
    CX_sbNext = 95,
    CX_sbprevious = 96,
    CX_sbrewind = 97,
    CX_sblast = 98,
    CX_suspend = 99,
    CX_set = 100,
    CX_setkeymap = 101,
    CX_shell = 102,
    CX_sleep = 103,
    CX_source = 104,
    CX_split = 105,
    CX_snext = 106,
    CX_sNext = 107,
    CX_sprevious = 108,
    CX_srewind = 109,
    CX_slast = 110,
    CX_stop = 111,
    CX_sunhide = 112,
    CX_swapname = 113,
    CX_t = 114,
    CX_tag = 115,
    CX_tags = 116,
    CX_unabbreviate = 117,
    CX_undo = 118,
    CX_unhide = 119,
    CX_unmap = 120,
    CX_vglobal = 121,
    CX_version = 122,
    CX_visual = 123,
    CX_write = 124,
    CX_wnext = 125,
    CX_wNext = 126,
    CX_wprevious = 127,
    CX_winsize = 128,
    CX_wq = 129,
    CX_wall = 130,
    CX_wqall = 131,
    CX_xit = 132,
    CX_xall = 133,
    CX_yank = 134,
    CX_z = 135,
    CX_at = 136,
    CX_bang = 137,
    CX_lshift = 138,
    CX_rshift = 139,
    CX_equal = 140,
    CX_amp = 141,
    CX_tilde = 142,
};

// Index of the first command whose name begins with the len bytes at name;
// -1 when none.
int ex_find_command(const char *name, int len);
// 1 when secure mode refuses the command (the message shown, secure_state 2).
int ex_secure_refused();

// Handlers (excmd_cmds.cpp and filecmd.cpp).
void ex_cmd_align(int cmd);
void ex_cmd_args(int cmd);
void ex_cmd_argument(int cmd);
void ex_cmd_at(int cmd);
void ex_cmd_bang(int cmd);
void ex_cmd_bdelete(int cmd);
void ex_cmd_buffer(int cmd);
void ex_cmd_buffers(int cmd);
void ex_cmd_cd(int cmd);
void ex_cmd_copymove(int cmd);
void ex_cmd_cq(int cmd);
void ex_cmd_digraphs(int cmd);
void ex_cmd_display(int cmd);
void ex_cmd_edit(int cmd);
void ex_cmd_equal(int cmd);
void ex_cmd_errors(int cmd);
void ex_cmd_file(int cmd);
void ex_cmd_global(int cmd);
void ex_cmd_invalid(int cmd);
void ex_cmd_join(int cmd);
void ex_cmd_lists(int cmd);
void ex_cmd_make(int cmd);
void ex_cmd_map(int cmd);
void ex_cmd_mark(int cmd);
void ex_cmd_mkexrc(int cmd);
void ex_cmd_mode(int cmd);
void ex_cmd_new(int cmd);
void ex_cmd_next(int cmd);
void ex_cmd_operator(int cmd);
void ex_cmd_previous(int cmd);
void ex_cmd_print(int cmd);
void ex_cmd_put(int cmd);
void ex_cmd_pwd(int cmd);
void ex_cmd_qall(int cmd);
void ex_cmd_quit(int cmd);
void ex_cmd_read(int cmd);
void ex_cmd_rewind(int cmd);
void ex_cmd_set(int cmd);
void ex_cmd_shell(int cmd);
void ex_cmd_sleep(int cmd);
void ex_cmd_source(int cmd);
void ex_cmd_split(int cmd);
void ex_cmd_substitute(int cmd);
void ex_cmd_swapname(int cmd);
void ex_cmd_tag(int cmd);
void ex_cmd_undo(int cmd);
void ex_cmd_version(int cmd);
void ex_cmd_wall(int cmd);
void ex_cmd_windowcmd(int cmd);
void ex_cmd_windows(int cmd);
void ex_cmd_winsize(int cmd);
void ex_cmd_wnext(int cmd);
void ex_cmd_wq(int cmd);
void ex_cmd_write(int cmd);
