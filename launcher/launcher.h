// launcher: starts the application that a rules file assigns to one file.
//
// The portable part lives here (launcher.cpp): the rules file name, the rule
// lines, their scores, the candidate table, the terminal selection, and the
// command words and quoting of both systems. What only a system can do (its
// own path, the key state, the directory search, the dialog, starting a
// process) is declared in launcher_os.h and built per target.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum {
    LAUNCH_MAX_CANDIDATES = 32,
    LAUNCH_PROGRAM_MAX = 303, // bytes of a program text (a table entry holds one more)
    LAUNCH_LINE_SIZE = 4096,  // line buffer of the rules file, line feed and NUL included
    LAUNCH_DEFAULT_LINES = 25,
};

// Exit statuses of the program.
enum {
    LAUNCH_EXIT_OK = 0,
    LAUNCH_EXIT_NO_PATH = 1,    // the program's own path is unknown
    LAUNCH_EXIT_NO_MEMORY = 2,  // no read buffer even at 2048 bytes
    LAUNCH_EXIT_NO_RULES = 3,   // the rules file cannot be opened
    LAUNCH_EXIT_DIALOG = 8,     // the selection could not be filled or read, or was empty
    LAUNCH_EXIT_NOTHING = 9,    // no candidate, cancelled, or the start failed
};

// One rule line split into its fields; the fields point into the line.
struct LaunchRule {
    char *extension; // ".txt"; empty: any file
    char *flags;     // letters + - s c w
    char *lines;     // line count, or a word starting with b/B (signature)
    char *match;     // expression or signature; empty: no content test
    char *program;   // the command started
};

// The file the rules look at; set up once per run.
struct LaunchFile {
    const char *command_line; // the whole command line as given, maybe in quotes
    const char *name;         // the command line without its surrounding quotes
    const char *found_name;   // the name a directory search found, or null
    int shift_held;           // key state read for "s" and "c"
    int ctrl_held;
};

struct LaunchCandidate {
    char program[LAUNCH_PROGRAM_MAX + 1];
    bool change_directory; // change to the file's directory before starting
    int score;
    bool wait_for_exit;    // wait for the started program to end
};

struct LaunchTable {
    LaunchCandidate entry[LAUNCH_MAX_CANDIDATES];
    int count;
    int best_score; // best score seen so far; starts at 0
};

// Score of a skipped rule (launch_score_rule).
const int LAUNCH_SKIP = -0x7fffffff;
// launch_score_rule / launch_read_rules: the read buffer could not be had.
const int LAUNCH_NO_MEMORY = -0x7ffffffe;

// The rules file of a program at own_path: the file part's extension (from its
// last ".", not a leading one) replaced by ".ini", or ".ini" appended when it
// has none; the folder part is kept as it is.
std::string launch_rules_name(const char *own_path);

// Splits line (changed in place; a trailing LF or CR LF is removed) into the
// five fields, each trimmed of spaces and tabs. 0 for an empty or "#" line, a
// line with fewer than four ';', or a program longer than LAUNCH_PROGRAM_MAX.
int launch_parse_rule(char *line, LaunchRule *rule);

// The command line without its surrounding double quotes (a leading quote and
// then a trailing one are removed).
std::string launch_unquote(const char *command_line);

// Scores one rule for file: the score, LAUNCH_SKIP, or LAUNCH_NO_MEMORY.
// *change_directory and *wait receive the rule's switches.
int launch_score_rule(const LaunchRule *rule, const LaunchFile *file, bool *change_directory,
                      bool *wait);

// Offers a scored rule to the table: a better score empties it first, a lower
// one, a program already held and a full table are refused. 1 when appended.
int launch_table_add(LaunchTable *table, const char *program, int score, bool change_directory,
                     bool wait);

// Reads every rule of rules into table (which it resets). 1, or 0 when the
// read buffer could not be had.
int launch_read_rules(std::FILE *rules, const LaunchFile *file, LaunchTable *table);

// Makes text the first entry (the user typed or browsed a command): it
// changes directory and does not wait. 0 when text does not fit an entry.
int launch_take_typed(LaunchTable *table, const char *text);

// The terminal selection: lists the candidates on out and reads the answer
// from in. An empty answer takes the first, a number its candidate, "q"
// cancels, any other text is a typed command (launch_take_typed). The index
// of the candidate to start, or -1 when cancelled (also at end of input).
int launch_choose(LaunchTable *table, std::FILE *in, std::FILE *out);

// The program text split into words at spaces and tabs; double quotes group
// and are removed ("" is an empty word).
std::vector<std::string> launch_split_words(const char *program);

// arg quoted as one argument of a Windows command line: always in double
// quotes, with quotes and the backslashes before them escaped so that the
// usual parsing gives back exactly arg.
std::string launch_quote_argument(const char *arg);

// The Windows command line: the program text, one space and the file as one
// quoted argument (nothing is appended for an empty file).
std::string launch_command_line(const char *program, const char *file);

// The rest of a Windows command line after the program's own name (quoted or
// not) and the blanks after it, with trailing blanks removed.
std::string launch_after_program_name(const char *command_line);

// The directory of an absolute file name: the name without its last
// component; a root keeps its separator ("/", "C:\\"); "" without one.
std::string launch_directory_of(const char *path);
