// Global option values. Each option of the option table (excmd/options) that
// is not local to a buffer or window is a plain global named opt_<name>; every
// module reads them directly. String values point at static text until the
// option is set by the user (the option table then owns the string).
// Defaults that depend on the environment are filled in by opt_init.
#pragma once

#include <cstdint>

#include "kanji/kconv.h"

extern int32_t opt_autowrite; // Write a modified buffer automatically before commands that leave it.
extern int32_t opt_backspace; // Which characters backspace may delete in insert mode, as a number.
extern int32_t opt_backup; // Keep a backup copy after writing a file.
extern char *opt_backupdir; // Directory for backup files; a leading '>' form is expanded after the '>'.
extern int32_t opt_cmdheight; // Rows of the command line (at least 1).
extern int32_t opt_codepage; // Code page for conversions to and from Unicode: encodings T and U and Unicode drawing in th
extern int32_t opt_columns; // Screen width; changing it resizes the screen.
extern int32_t opt_compatible; // Setting it switches off many options (see Algorithms).
extern char *opt_decode; // Letters choosing MIME decoding on reading, from "abuqr+*glcz".
extern char *opt_directory; // Directory for swap files; a leading '>' form is expanded after the '>'.
extern int32_t opt_edcompatible; // Flags of `:substitute` are remembered from the previous substitute.
extern int32_t opt_equalalways; // Make all windows the same height after splitting or closing.
extern char *opt_equalprg; // Program used by the '=' operator.
extern int32_t opt_errorbells; // Ring the bell on error messages.
extern char *opt_errorfile; // Name of the error file.
extern char *opt_errorformat; // scanf-like format of error file lines.
extern int32_t opt_esckeys; // Recognise key codes that start with ESC in insert mode.
extern int32_t opt_exrc; // Read start-up command files from the current directory.
extern char *opt_fepkey; // Letters of the control keys that toggle the input method ('@' to '_').
extern char *opt_fepkeys; // Normal-mode commands during which the buffer's input-method state is restored.
extern int32_t opt_fexrc; // Read start-up command files chosen by the extension of the file being edited.
extern char *opt_formatprg; // Program used by the format operator.
extern int32_t opt_gdefault; // `:substitute` acts as if 'g' were given.
extern int32_t opt_graphic; // Stored only.
extern char *opt_helpfile; // Name of the help file.
extern int32_t opt_hidden; // Keep a buffer loaded when it is abandoned.
extern char *opt_highlight; // Highlight mode per occasion.
extern int32_t opt_history; // Number of remembered command lines.
extern int32_t opt_icon; // Set the icon text of the window.
extern int32_t opt_ignorecase; // Ignore case of letters in patterns.
extern int32_t opt_insertmode; // Start in insert mode.
extern int32_t opt_joinspaces; // Insert two blanks after '.' when joining lines.
extern int32_t opt_jiauto; // Automatic switching of the remembered input-method state in insert mode after this many ch
extern int32_t opt_jignorecase; // Ignore case of two-byte (full-width) letters in patterns.
extern int32_t opt_jkanaconv; // Convert single-byte katakana in encoding conversion.
extern char *opt_jmask; // Three letters: keyboard, display and system encodings.
extern int32_t opt_jreplace; // Replacing keeps columns between one- and two-byte characters.
extern int32_t opt_jtilde; // The case-switch operator also acts on two-byte letters.
extern char *opt_keywordprg; // Program for the keyword lookup command.
extern int32_t opt_laststatus; // When the last window has a status line: 0 never, 1 with two or more windows, 2 always.
extern int32_t opt_lines; // Screen height; changing it resizes the screen.
extern int32_t opt_magic; // Pattern characters are special without a backslash.
extern char *opt_makeprg; // Program run by `make`.
extern int32_t opt_maxmem; // Memory in kilobytes one buffer may use before blocks are written to the swap file.
extern int32_t opt_maxmemtot; // Memory in kilobytes all buffers together may use.
extern int32_t opt_modelines; // Number of lines at the start and end of a file searched for modelines.
extern int32_t opt_more; // Pause long listings with "-- more --".
extern int32_t opt_nobuf; // Stored only.
extern int32_t opt_option; // Bit set of behaviour switches (see Algorithms).
extern char *opt_paragraphs; // Nroff macros that start paragraphs.
extern int32_t opt_paste; // Paste mode (see Algorithms).
extern char *opt_patchmode; // Suffix for keeping the original file when writing.
extern char *opt_path; // Directories searched for the file under the cursor.
extern int32_t opt_remap; // Mappings are applied recursively.
extern int32_t opt_report; // Threshold for reporting changed line counts.
extern int32_t opt_revins; // Reverse insert.
extern int32_t opt_ruler; // Show the cursor position.
extern int32_t opt_scrolljump; // Minimal number of lines to scroll when the cursor leaves the window.
extern char *opt_sections; // Nroff macros that start sections.
extern int32_t opt_secure; // Value of the secure mode for command files of the current directory.
extern char *opt_shell; // Command interpreter for shell commands.
extern char *opt_shellpipe; // Redirection used by `make`.
extern int32_t opt_shelltype; // Stored only.
extern int32_t opt_shiftround; // Round shifts to a multiple of shiftwidth.
extern int32_t opt_showcmd; // Show the partly typed command on the last line.
extern int32_t opt_showmatch; // Briefly jump to the matching bracket when one is typed.
extern int32_t opt_showmode; // Show the insert or replace mode message.
extern int32_t opt_sidescroll; // Columns to scroll horizontally with wrap off; 0 recentres.
extern int32_t opt_smarttab; // Tab at the start of a line uses shiftwidth.
extern int32_t opt_splitbelow; // New windows go below the current one.
extern char *opt_suffixes; // File-name extensions given lower priority in completion.
extern int32_t opt_taglength; // Significant characters of tag names; 0 all.
extern int32_t opt_tagrelative; // Tag file names are relative to the tags file's directory.
extern char *opt_tags; // Names of tags files.
extern char *opt_term; // Terminal name.
extern int32_t opt_terse; // Shorter messages.
extern int32_t opt_textauto; // Detect CR-LF or LF line ends when reading.
extern int32_t opt_tildeop; // The case-switch command behaves as an operator.
extern int32_t opt_timeout; // Time out on mappings.
extern int32_t opt_timeoutlen; // Time-out in milliseconds for mappings and key codes.
extern int32_t opt_title; // Set the title of the window.
extern int32_t opt_ttimeout; // Time out on key codes.
extern int32_t opt_ttyfast; // Fast terminal: redraw instead of inserting lines when other windows would move.
extern int32_t opt_undolevels; // Number of changes that can be undone.
extern int32_t opt_updatecount; // Typed characters after which the swap file is written; 0 no swap file.
extern int32_t opt_updatetime; // Milliseconds of inactivity after which the swap file is written.
extern int32_t opt_visualbell; // Visual instead of audible bell.
extern int32_t opt_warn; // Warn before a shell command when the buffer is modified.
extern int32_t opt_weirdinvert; // Re-send the highlight sequence before every character.
extern int32_t opt_whichwrap; // Which keys may move to the previous or next line, as bits.
extern int32_t opt_wildchar; // Key that starts completion on the command line.
extern char *opt_window; // Screen size as columns, a comma and rows; setting it resizes the screen.
extern int32_t opt_winheight; // Minimal height of the current window.
extern int32_t opt_wrapscan; // Searches wrap around the end of the buffer.
extern int32_t opt_writeany; // Write to any file without asking.
extern int32_t opt_writebackup; // Make a backup before overwriting a file.
extern int32_t opt_yankendofline; // 'Y' yanks to the end of the line.

// Counter raised while settings come from a modeline or a file chosen by the
// file's extension (fexrc): the set command then refuses OPT_UNSAFE options
// and does not mark options as set by the user.
extern int32_t opt_modeline_active;

struct KanjiOptions;
// The conversion settings of kanji/kconv.h taken from the options jkanaconv,
// option (bit 0x40) and jmask (third letter: the system code): the program-wide
// kanji_settings, brought up to date by kanji_sync_settings on every call.
const KanjiOptions *opt_kanji_options();

// Makes kanji_settings follow the options jkanaconv, option (bit 0x40) and
// jmask (system letter); the options module calls it after each change.
inline void kanji_sync_settings()
{
    kanji_settings.kana_conv = opt_jkanaconv;
    kanji_settings.jis_escapes_only = (opt_option & 0x40) != 0;
    kanji_settings.system_code = opt_jmask && opt_jmask[0] && opt_jmask[1] && opt_jmask[2] ? opt_jmask[2] : 'S';
}
