// Text notation of the test tables: escapes, key names and field splitting.
#pragma once
#include <string>
#include <vector>

// How `nt_decode` reads `<Up>`-style special keys.
enum NtKeyMode {
    NT_TEXT,     // file contents and expected output: no caret or key names
    NT_SCRIPT,   // script-in keys: special keys as the console's 0xFD codes
    NT_TERMINAL, // keys typed into a terminal: special keys as xterm sends them
};

// Decodes one field value into bytes. Escapes: \n \r \t \e \\ \| \" \< \^ \xHH;
// angle names <Esc> <CR> <NL> <LF> <Tab> <BS> <Del> <Space> <Bar> <lt> <Nul>
// <C-x> <xHH>, and in the key modes <Up> <Down> <Left> <Right> <PageUp>
// <PageDown> <S-Left> <S-Right> <F1>..<F10> <S-F1>..<S-F10> and caret
// notation ^X (X one of @A-Z[\]^_?). An unknown <...> is taken literally.
// A value wholly enclosed in double quotes is taken between them.
// Returns 1, or 0 with `err` set on a malformed escape.
int nt_decode(const std::string &field, NtKeyMode mode, std::string *out, std::string *err);

// Decodes a file-content field (NT_TEXT) in which "<@NAME>" stands for the
// bytes of the file `data_dir` + NAME. Returns 1, or 0 with `err` set.
int nt_decode_content(const std::string &field, const std::string &data_dir, std::string *out, std::string *err);

// Splits a table line at unescaped '|' (a '|' inside double quotes does not
// split) and trims blanks around each field.
std::vector<std::string> nt_split_fields(const std::string &line);

// Splits an argument field at blanks; double quotes group, escapes as in
// `nt_decode` apply inside each word. Returns 1, or 0 with `err` set.
int nt_split_args(const std::string &field, std::vector<std::string> *out, std::string *err);

// Shows bytes readably for failure reports: printable ASCII as is, other
// bytes as escapes (\n, \e, \xHH); UTF-8 sequences are kept.
std::string nt_show(const std::string &bytes);
