// Definitions and static defaults of the global options (excmd/option_vars.h);
// the options the platform layer reads (codepage, jmask, shell, updatetime,
// visualbell) are defined there (platform/platform_env.cpp).
#include "excmd/option_vars.h"

// Gives the global option variables their storage and start values; other code reads and writes
// them directly, so no accessor catches a change. The string defaults are literals cast to char *,
// so nothing may write through them or free them; the option table puts an allocated copy in their
// place when an option is set. Literals such as "$HOME" keep the unexpanded name until
// opt_expand_value replaces them. The one function at the end copies the conversion options into
// the shared record before it hands out the record's address.
int32_t opt_autowrite = 0;
int32_t opt_backspace = 0;
int32_t opt_backup = 1;
char *opt_backupdir = (char *)"$HOME";
int32_t opt_cmdheight = 1;
// Zero is a placeholder, as for opt_lines: opt_set copies the real screen size into both before it
// handles an argument, because its checks refuse a width below 1.
int32_t opt_columns = 0;
int32_t opt_compatible = 0;
char *opt_decode = (char *)"a";
char *opt_directory = (char *)"$TMP";
int32_t opt_edcompatible = 0;
int32_t opt_equalalways = 1;
char *opt_equalprg = (char *)"indent";
int32_t opt_errorbells = 0;
char *opt_errorfile = (char *)"errors";
#if defined(KOB_WINDOWS)
char *opt_errorformat = (char *)"%f(%l) : %m %t%n:%m";
#else
// The forms of GCC, Clang and GNU make.
char *opt_errorformat = (char *)"%f:%l:%c: %m,%f:%l: %m,make: *** %m";
#endif
int32_t opt_esckeys = 1;
int32_t opt_exrc = 0;
char *opt_fepkey = (char *)"\\@";
char *opt_fepkeys = (char *)"r";
int32_t opt_fexrc = 0;
char *opt_formatprg = (char *)"";
int32_t opt_gdefault = 0;
int32_t opt_graphic = 1;
#if defined(KOB_WINDOWS)
char *opt_helpfile = (char *)"$HOME\\kob.hlp";
#else
char *opt_helpfile = (char *)"$HOME/kob.hlp";
#endif
int32_t opt_hidden = 0;
char *opt_highlight = (char *)"db,es,hs,rs,vi,si";
int32_t opt_history = 20;
int32_t opt_icon = 0;
int32_t opt_ignorecase = 0;
int32_t opt_insertmode = 0;
int32_t opt_joinspaces = 1;
int32_t opt_jiauto = 0;
int32_t opt_jignorecase = 0;
int32_t opt_jkanaconv = 1;
int32_t opt_jreplace = 1;
int32_t opt_jtilde = 0;
#if defined(KOB_WINDOWS)
char *opt_keywordprg = (char *)"ref";
#else
char *opt_keywordprg = (char *)"man";
#endif
int32_t opt_laststatus = 1;
int32_t opt_lines = 0;
int32_t opt_magic = 1;
#if defined(KOB_WINDOWS)
char *opt_makeprg = (char *)"nmake";
#else
char *opt_makeprg = (char *)"make";
#endif
int32_t opt_maxmem = 256;
int32_t opt_maxmemtot = 1048575;
int32_t opt_modelines = 5;
int32_t opt_more = 1;
int32_t opt_nobuf = 0;
int32_t opt_option = 0;
char *opt_paragraphs = (char *)"IPLPPPQPP LIpplpipbp";
int32_t opt_paste = 0;
char *opt_patchmode = (char *)"";
char *opt_path = (char *)".";
int32_t opt_remap = 1;
int32_t opt_report = 2;
int32_t opt_revins = 0;
int32_t opt_ruler = 0;
int32_t opt_scrolljump = 1;
char *opt_sections = (char *)"SHNHH HUnhsh";
int32_t opt_secure = 0;
#if defined(KOB_WINDOWS)
char *opt_shellpipe = (char *)">";
#else
char *opt_shellpipe = (char *)"2>&1| tee";
#endif
int32_t opt_shelltype = 0;
int32_t opt_shiftround = 0;
int32_t opt_showcmd = 1;
int32_t opt_showmatch = 0;
int32_t opt_showmode = 1;
int32_t opt_sidescroll = 0;
int32_t opt_smarttab = 0;
int32_t opt_splitbelow = 0;
char *opt_suffixes = (char *)".bak.o.h.info.swp";
int32_t opt_taglength = 0;
int32_t opt_tagrelative = 1;
char *opt_tags = (char *)"tags";
char *opt_term = (char *)"";
int32_t opt_terse = 0;
int32_t opt_textauto = 1;
int32_t opt_tildeop = 0;
int32_t opt_timeout = 1;
int32_t opt_timeoutlen = 1000;
int32_t opt_title = 1;
int32_t opt_ttimeout = 0;
int32_t opt_ttyfast = 0;
int32_t opt_undolevels = 100;
int32_t opt_updatecount = 200;
int32_t opt_warn = 1;
int32_t opt_weirdinvert = 0;
int32_t opt_whichwrap = 3;
int32_t opt_wildchar = 9;
char *opt_window = (char *)"";
int32_t opt_winheight = 0;
int32_t opt_wrapscan = 1;
int32_t opt_writeany = 0;
int32_t opt_writebackup = 1;
int32_t opt_yankendofline = 0;
// Starts at zero by static initialisation, so settings count as made by the user. As it is a
// counter, every raise needs its own decrease.
int32_t opt_modeline_active;

// The result points at the one shared record, so later syncs change what the caller sees through
// it; copy the fields if a stable snapshot is needed, and do not free it.
const KanjiOptions *opt_kanji_options()
{
    kanji_sync_settings(); // one rule for the program-wide settings and this record
    return &kanji_settings;
}
