// Registers: yank, put, execute (@), stuff (insert CTRL-R), recordings.
#pragma once

#include <cstdint>

// Register kinds (register_type).
enum { REG_CHARWISE = 0, REG_LINEWISE = 1, REG_BLOCKWISE = 2 };

struct Register {
    char **register_lines;       // owned lines (owned strings); null when empty
    int32_t register_line_count;
    int32_t register_type;       // REG_*
};

// Whether name is a register name (reading also allows '.', '%', ':').
int reg_valid(int name, int writing);
// Yanks the operator's region into the register named by register_name.
// for_delete: the delete operator has selected the register already.
int reg_yank(int for_delete);
// dir 1 after, -1 before; count -1: linewise once (:put); fix_indent for [p ]p.
void reg_put(int dir, long count, int fix_indent);
// The @ command: inserts the register's text into the typeahead with
// ta_insert_text and sets register_executing. 0 on failure.
int reg_execute(int name);
// Insert-mode CTRL-R: stuffs the register's text as typed text, its control
// characters (but Tab) escaped with CTRL-V so that they are inserted as text.
int reg_stuff(int name);
// Stores a recording as one characterwise line (upper case appends).
int reg_store_text(int name, const char *text);
// The last command line executed (owned, or null): the ':' register. The ex
// dispatcher stores it after a line has run.
extern char *previous_cmdline;

// All registers empty (start-up).
void reg_init();
// The ":display" listing.
void reg_list();
// Chooses current_register from register_name (see register.cpp).
void reg_select(int writing);
// The register a name reads (0-9, a-z, A-Z, '@'; else register 0); for tests
// and the delete operator.
Register *reg_get(int name);
// Delete operator: frees register 9, moves 1-8 to 2-9, register 1 empty.
void reg_shift_numbered();
// Clipboard register '@': an ordinary register where no system clipboard is
// reachable (terminals).
void clipboard_fetch();
void clipboard_store();
