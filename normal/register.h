// Registers: yank, put, execute (@), stuff (insert CTRL-R), recordings.
#pragma once

// Whether name is a register name (reading also allows '.', '%', ':').
int reg_valid(int name, int writing);
// Yanks the operator's region into the register named by register_name.
int reg_yank(int for_delete);
// dir 1 after, -1 before; fix_indent for [p and ]p.
void reg_put(int dir, long count, int fix_indent);
// The @ command: inserts the register's text into the typeahead with
// ta_insert_text and sets register_executing. 0 on failure.
int reg_execute(int name);
// Insert-mode CTRL-R: stuffs the register's text with stuff_text.
int reg_stuff(int name);
// Stores a recording as one characterwise line (upper case appends).
int reg_store_text(int name, const char *text);
// pending: all registers empty (start-up).
void reg_init();
// pending: the ":display" listing.
void reg_list();
