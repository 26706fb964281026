// Option table and the set command.
//
// The table is an array of OptionDef rows in listing order: the options of
// the editor, then one row per terminal capability slot of display/term.h
// (filled in at first use from term_slot_names), ended by a row without a
// name. Values live in the globals of excmd/option_vars.h, in term_strings,
// or (OPT_LOCAL) in current_window / current_buffer, reached by get_varp.
//
// Invariants:
//   1. owned_values[i] is the string this module allocated for global option
//      i; a value is freed only while the variable still holds that pointer,
//      so static defaults, termcap areas and values other modules store
//      (term, jmask from -K) are never freed here. Buffer-local strings are
//      always owned by the buffer.
//   2. OPT_WAS_SET is set only by a set made by the user: never while
//      opt_modeline_active is raised.
//   3. OPT_UNSAFE options are not changed while opt_modeline_active is raised
//      or secure_state is non-zero, so that text inside a file cannot make
//      the editor run programs, write other files or talk to the terminal.
//      OPT_NO_MODELINE options (binary, foption) are not changed from a
//      modeline either: a file must not choose how it is written back.
//   4. opt_lines / opt_columns mirror screen_rows / screen_columns.
#include "excmd/options.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "buffers/edit.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "excmd/cmdline.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "buffers/mbyte_editor.h"
#include "normal/track_mode.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/swapfile.h"


// Local indices (get_varp).
enum {
    // Global rows carry 0 in their local field, so 0 must stay unused here: tests such as o->local
    // == LB_BINARY then cannot match a global row by accident.
    LV_LIST = 1, LV_NUMBER = 3, LV_SCROLL = 5, LV_WRAP = 7, LV_CRMARK = 37,
    LB_AUTOINDENT = 11, LB_BINARY = 13, LB_ENDOFLINE = 14, LB_EXPANDTAB = 15,
    LB_MODELINE = 17, LB_READONLY = 19, LB_SMARTINDENT = 21, LB_SHORTNAME = 23,
    LB_SHIFTWIDTH = 25, LB_TABSTOP = 27, LB_TEXTWIDTH = 29, LB_TEXTMODE = 31,
    LB_WRAPMARGIN = 33, LB_JCODE = 35, LB_TRACKSET = 39, LB_TTRACK = 41,
    LB_FEPCTRL = 43, LB_JINSERTMODE = 45, LB_FOPTION = 47, LB_ENCODE = 49
};

// The macro letters combine the type (B, N, S) with L for local, U for OPT_UNSAFE and E for
// OPT_EXPAND. Local rows store no address, because get_varp works it out from the current window
// or buffer on each call. A null variable in a row that is not local marks a name that is accepted
// and then ignored.
#define B(n, s, v) {n, s, OPT_BOOL, (void *)(v), 0}
#define BU(n, s, v) {n, s, OPT_BOOL | OPT_UNSAFE, (void *)(v), 0}
#define BL(n, s, i) {n, s, OPT_BOOL | OPT_LOCAL, nullptr, i}
#define N(n, s, v) {n, s, OPT_NUMBER, (void *)(v), 0}
#define NU(n, s, v) {n, s, OPT_NUMBER | OPT_UNSAFE, (void *)(v), 0}
#define NL(n, s, i) {n, s, OPT_NUMBER | OPT_LOCAL, nullptr, i}
#define S(n, s, v) {n, s, OPT_STRING, (void *)(v), 0}
#define SU(n, s, v) {n, s, OPT_STRING | OPT_UNSAFE, (void *)(v), 0}
#define SE(n, s, v) {n, s, OPT_STRING | OPT_EXPAND, (void *)(v), 0}
#define SEU(n, s, v) {n, s, OPT_STRING | OPT_EXPAND | OPT_UNSAFE, (void *)(v), 0}
#define SL(n, s, i) {n, s, OPT_STRING | OPT_LOCAL, nullptr, i}

// Row order is the order of listings, name completion and the written settings file. A new global
// row needs its variable's address with the type that its macro states, since the rest of the
// module casts the untyped pointer by the type flag alone; a new local row needs a case in
// get_varp.
static const OptionDef fixed_options[] = {
    BL("autoindent", "ai", LB_AUTOINDENT),
    B("autoprint", "ap", nullptr),
    B("autowrite", "aw", &opt_autowrite),
    N("backspace", "bs", &opt_backspace),
    B("backup", "bk", &opt_backup),
    SEU("backupdir", "bdir", &opt_backupdir),
    B("beautify", "bf", nullptr),
    {"binary", "bin", OPT_BOOL | OPT_LOCAL | OPT_NO_MODELINE, nullptr, LB_BINARY},
    N("cmdheight", "ch", &opt_cmdheight),
    N("codepage", "cpg", &opt_codepage),
    N("columns", "co", &opt_columns),
    B("compatible", "cp", &opt_compatible),
    BL("crmark", "cm", LV_CRMARK),
    S("decode", "dc", &opt_decode),
    SEU("directory", "dir", &opt_directory),
    B("edcompatible", nullptr, &opt_edcompatible),
    SL("encode", "ec", LB_ENCODE),
    BL("endofline", "eol", LB_ENDOFLINE),
    B("equalalways", "ea", &opt_equalalways),
    SEU("equalprg", "ep", &opt_equalprg),
    B("errorbells", "eb", &opt_errorbells),
    SEU("errorfile", "ef", &opt_errorfile),
    SU("errorformat", "efm", &opt_errorformat),
    B("esckeys", "ek", &opt_esckeys),
    BL("expandtab", "et", LB_EXPANDTAB),
    BU("exrc", nullptr, &opt_exrc),
    BL("fepctrl", "fc", LB_FEPCTRL),
    S("fepkey", "fk", &opt_fepkey),
    S("fepkeys", "fo", &opt_fepkeys),
    BU("fexrc", "fe", &opt_fexrc),
    {"foption", "fopt", OPT_NUMBER | OPT_LOCAL | OPT_NO_MODELINE, nullptr, LB_FOPTION},
    SEU("formatprg", "fp", &opt_formatprg),
    B("gdefault", "gd", &opt_gdefault),
    B("graphic", "gr", &opt_graphic),
    N("hardtabs", "ht", nullptr),
    SEU("helpfile", "hf", &opt_helpfile),
    B("hidden", "hid", &opt_hidden),
    S("highlight", "hl", &opt_highlight),
    N("history", "hi", &opt_history),
    B("icon", nullptr, &opt_icon),
    B("ignorecase", "ic", &opt_ignorecase),
    B("insertmode", "im", &opt_insertmode),
    B("joinspaces", "js", &opt_joinspaces),
    SL("jcode", "jc", LB_JCODE),
    N("jiauto", "ja", &opt_jiauto),
    B("jignorecase", "jic", &opt_jignorecase),
    SL("jinsertmode", "ji", LB_JINSERTMODE),
    B("jkanaconv", "jkc", &opt_jkanaconv),
    S("jmask", "jm", &opt_jmask),
    B("jreplace", "jrep", &opt_jreplace),
    B("jtilde", "jt", &opt_jtilde),
    SEU("keywordprg", "kp", &opt_keywordprg),
    N("laststatus", "ls", &opt_laststatus),
    N("lines", nullptr, &opt_lines),
    B("lisp", nullptr, nullptr),
    BL("list", nullptr, LV_LIST),
    B("magic", nullptr, &opt_magic),
    SEU("makeprg", "mp", &opt_makeprg),
    N("maxmem", "mm", &opt_maxmem),
    N("maxmemtot", "mmt", &opt_maxmemtot),
    B("mesg", nullptr, nullptr),
    {"modeline", "ml", OPT_BOOL | OPT_LOCAL | OPT_UNSAFE, nullptr, LB_MODELINE},
    NU("modelines", "mls", &opt_modelines),
    B("more", nullptr, &opt_more),
    B("nobuf", "nb", &opt_nobuf),
    BL("number", "nu", LV_NUMBER),
    B("open", nullptr, nullptr),
    B("optimize", "opt", nullptr),
    NU("option", nullptr, &opt_option),
    S("paragraphs", "para", &opt_paragraphs),
    B("paste", nullptr, &opt_paste),
    SU("patchmode", "pm", &opt_patchmode),
    SE("path", "pa", &opt_path),
    B("prompt", nullptr, nullptr),
    BL("readonly", "ro", LB_READONLY),
    B("redraw", nullptr, nullptr),
    B("remap", nullptr, &opt_remap),
    N("report", nullptr, &opt_report),
    B("revins", "ri", &opt_revins),
    B("ruler", "ru", &opt_ruler),
    NL("scroll", nullptr, LV_SCROLL),
    N("scrolljump", "sj", &opt_scrolljump),
    S("sections", "sect", &opt_sections),
    BU("secure", nullptr, &opt_secure),
    SEU("shell", "sh", &opt_shell),
    SU("shellpipe", "sp", &opt_shellpipe),
    N("shelltype", "st", &opt_shelltype),
    B("shiftround", "sr", &opt_shiftround),
    NL("shiftwidth", "sw", LB_SHIFTWIDTH),
    BL("shortname", "sn", LB_SHORTNAME),
    B("showcmd", "sc", &opt_showcmd),
    B("showmatch", "sm", &opt_showmatch),
    B("showmode", "smd", &opt_showmode),
    N("sidescroll", "ss", &opt_sidescroll),
    B("slowopen", "slow", nullptr),
    BL("smartindent", "si", LB_SMARTINDENT),
    B("smarttab", "sta", &opt_smarttab),
    B("softtabstop", "sts", nullptr),
    B("sourceany", nullptr, nullptr),
    B("splitbelow", "sb", &opt_splitbelow),
    S("suffixes", "su", &opt_suffixes),
    NL("tabstop", "ts", LB_TABSTOP),
    N("taglength", "tl", &opt_taglength),
    B("tagrelative", "tr", &opt_tagrelative),
    SEU("tags", nullptr, &opt_tags),
    {"term", nullptr, OPT_STRING | OPT_EXPAND | OPT_UNSAFE | OPT_TERMINAL, (void *)&opt_term, 0},
    B("terse", nullptr, &opt_terse),
    B("textauto", "ta", &opt_textauto),
    BL("textmode", "tx", LB_TEXTMODE),
    NL("textwidth", "tw", LB_TEXTWIDTH),
    B("tildeop", "to", &opt_tildeop),
    B("timeout", nullptr, &opt_timeout),
    N("timeoutlen", "tm", &opt_timeoutlen),
    B("title", nullptr, &opt_title),
    SL("trackset", "trs", LB_TRACKSET),
    B("ttimeout", nullptr, &opt_ttimeout),
    BL("ttrack", "tt", LB_TTRACK),
    B("ttyfast", "tf", &opt_ttyfast),
    S("ttytype", nullptr, nullptr),
    N("undolevels", "ul", &opt_undolevels),
    N("updatecount", "uc", &opt_updatecount),
    N("updatetime", "ut", &opt_updatetime),
    B("visualbell", "vb", &opt_visualbell),
    N("w300", nullptr, nullptr),
    N("w1200", nullptr, nullptr),
    N("w9600", nullptr, nullptr),
    B("warn", nullptr, &opt_warn),
    B("weirdinvert", "wi", &opt_weirdinvert),
    N("whichwrap", "ww", &opt_whichwrap),
    N("wildchar", "wc", &opt_wildchar),
    S("window", "win", &opt_window),
    N("winheight", "wh", &opt_winheight),
    BL("wrap", nullptr, LV_WRAP),
    NL("wrapmargin", "wm", LB_WRAPMARGIN),
    B("wrapscan", "ws", &opt_wrapscan),
    BU("writeany", "wa", &opt_writeany),
    B("writebackup", "wb", &opt_writebackup),
    B("yankendofline", "ye", &opt_yankendofline),
};

// Worked out from the table itself, so adding a row also enlarges options and owned_values and
// moves the terminal rows along.
static const int FIXED_COUNT = (int)(sizeof fixed_options / sizeof fixed_options[0]);
// Fixed rows, the terminal slots 1.. (slot 0 is the term row), the end row.
static OptionDef options[FIXED_COUNT + (int)TS_COUNT];
// Runs parallel to options, by the same index. Entries of local rows stay null, because one slot
// could not follow a separate string in every buffer.
static char *owned_values[FIXED_COUNT + (int)TS_COUNT];

// The table, built on first use.
static OptionDef *table()
{
    // The rows are copied out of the constant table because OPT_WAS_SET is kept in their flags and
    // changes at run time.
    static int ready;
    if (!ready) {
        ready = 1;
        for (int i = 0; i < FIXED_COUNT; i++)
            options[i] = fixed_options[i];
        // Slot s goes to row FIXED_COUNT + s - 1, so slot 1 directly follows the fixed rows. The
        // last array element is left zeroed by static storage, and its null name ends every loop
        // over the table.
        for (int s = 1; s < TS_COUNT; s++)
            options[FIXED_COUNT + s - 1] = {term_slot_names[s], nullptr,
                                            OPT_STRING | OPT_UNSAFE | OPT_TERMINAL,
                                            (void *)&term_strings[s], 0};
    }
    return options;
}

// The highest index accepted is FIXED_COUNT + TS_COUNT - 2, the last terminal slot; the nameless
// end row is refused like any other bad index.
OptionDef *opt_entry(int index)
{
    if (index < 0 || index >= FIXED_COUNT + (int)TS_COUNT - 1)
        return nullptr;
    return &table()[index];
}

// Two passes make a full name anywhere in the table win over a short name in an earlier row.
// Matching is exact and case-sensitive; the result -1 must be checked before it is used as an
// index unless the name is known to be in the table.
int opt_find(const char *name)
{
    OptionDef *t = table();
    for (int i = 0; t[i].name; i++)
        if (std::strcmp(t[i].name, name) == 0)
            return i;
    for (int i = 0; t[i].name; i++)
        if (t[i].short_name && std::strcmp(t[i].short_name, name) == 0)
            return i;
    return -1;
}

// For values that change outside the set command: the flag makes the option appear in the plain
// listing and in the output of opt_write_all. An unknown name is ignored.
void opt_mark_set(const char *name)
{
    int i = opt_find(name);
    if (i >= 0)
        table()[i].flags |= OPT_WAS_SET;
}

// For a local option the address belongs to whichever window or buffer is current at the call, so
// it must not be kept across a change of either. For a global row the result can be null when the
// option has no variable, and callers test for that first.
void *get_varp(const OptionDef *o)
{
    if (!(o->flags & OPT_LOCAL))
        return o->var;
    Window *w = current_window;
    Buffer *b = current_buffer;
    switch (o->local) {
    case LV_LIST: return &w->list;
    case LV_NUMBER: return &w->number;
    case LV_SCROLL: return &w->scroll;
    case LV_WRAP: return &w->wrap;
    case LV_CRMARK: return &w->crmark;
    case LB_AUTOINDENT: return &b->autoindent;
    case LB_BINARY: return &b->binary;
    case LB_ENDOFLINE: return &b->endofline;
    case LB_EXPANDTAB: return &b->expandtab;
    case LB_MODELINE: return &b->modeline;
    case LB_READONLY: return &b->readonly;
    case LB_SMARTINDENT: return &b->smartindent;
    case LB_SHORTNAME: return &b->shortname;
    case LB_SHIFTWIDTH: return &b->shiftwidth;
    case LB_TABSTOP: return &b->tabstop;
    case LB_TEXTWIDTH: return &b->textwidth;
    case LB_TEXTMODE: return &b->textmode;
    case LB_WRAPMARGIN: return &b->wrapmargin;
    case LB_JCODE: return &b->jcode;
    case LB_TRACKSET: return &b->trackset;
    case LB_TTRACK: return &b->ttrack;
    case LB_FEPCTRL: return &b->fepctrl;
    case LB_JINSERTMODE: return &b->jinsertmode;
    case LB_FOPTION: return &b->foption;
    case LB_ENCODE: return &b->encode;
    }
    // Reached when a local row has an index without a case above. The address returned merely
    // gives the caller something other than null to follow.
    msg_error("get_varp ERROR");
    return &b->wrapmargin;
}

// The name must be in the table and belong to a number or boolean option: a result of -1 from
// opt_find would index in front of the table.
static int32_t *num_var(const char *name)
{
    return (int32_t *)get_varp(&table()[opt_find(name)]);
}

// Stores a new string value (taken over) into o, freeing an owned old one.
static void store_string(OptionDef *o, char *value)
{
    // o must point into the table, because its distance from the start selects the entry in
    // owned_values. The value must come from the heap, since a later call frees it, and it must
    // not be the string now stored, which is freed before the assignment.
    char **var = (char **)get_varp(o);
    char **owned = &owned_values[o - table()];
    if (o->flags & OPT_LOCAL)
        std::free(*var); // buffer strings are owned by the buffer
    else if (*owned && *var == *owned)
        std::free(*var);
    *var = value;
    // With the new pointer recorded here, the next store can tell whether another module has
    // replaced the value in the meantime; if so, that foreign string is left alone.
    if (!(o->flags & OPT_LOCAL))
        *owned = value;
}

// Replaces a string option's value by a copy of text; 0 when memory is short.
static int set_string_copy(OptionDef *o, const char *text)
{
    // The copy is made before the old value is released, so text may point into the current value,
    // and a failed allocation leaves the option as it was.
    char *copy = string_save(text);
    if (!copy)
        return 0;
    store_string(o, copy);
    return 1;
}

static int set_named_string(const char *name, const char *text)
{
    return set_string_copy(&table()[opt_find(name)], text);
}

// Stores the text without the checks and side effects of string_changed and without setting
// OPT_WAS_SET, unlike a set argument. A bad index or an option that is not a string gives 0.
int opt_set_string(int index, const char *text)
{
    OptionDef *o = opt_entry(index);
    return o && (o->flags & OPT_STRING) && set_string_copy(o, text);
}

// Starts behind the fixed rows, so the term option itself keeps its value. Strings that this
// module does not own are dropped but not freed, and clearing OPT_WAS_SET keeps codes set for the
// former terminal out of a written settings file.
void opt_clear_terminal()
{
    OptionDef *t = table();
    for (int i = FIXED_COUNT; t[i].name; i++) {
        char **var = (char **)t[i].var;
        if (owned_values[i] && *var == owned_values[i])
            std::free(*var);
        owned_values[i] = nullptr;
        *var = nullptr;
        t[i].flags &= (uint16_t)~OPT_WAS_SET;
    }
}

/* ---- expansion of values ---- */

void opt_expand_value(int index, int free_old)
{
    // The test for a null variable also leaves out local options, so the code below may use
    // owned_values for the result.
    OptionDef *o = opt_entry(index);
    if (!o || !(o->flags & OPT_STRING) || !(o->flags & OPT_EXPAND) || !o->var)
        return;
    char **var = (char **)get_varp(o);
    const char *v = *var;
    if (!v)
        return;
    // For ">$HOME/x" arrow is 1: expansion reads from the '$' and writes from expanded[1], so the
    // '>' put in expanded[0] survives. Without the arrow, expansion starts at expanded[0] and
    // overwrites it.
    int arrow = (o->var == &opt_backupdir || o->var == &opt_directory) && v[0] == '>';
    const char *from = v + arrow;
    // Only a value that begins with '$' or '~' is expanded; a '$' further on does not start an
    // expansion by itself.
    if (*from != '$' && *from != '~')
        return;
    char expanded[NAME_BUFFER_SIZE];
    expanded[0] = '>';
    env_expand(from, expanded + arrow, (int)sizeof expanded - arrow);
    char *copy = string_save(expanded);
    if (!copy)
        return;
    // Even with free_old set, the old string is released only if this module allocated it, so a
    // static default is just replaced. The new copy is then recorded as owned.
    if (free_old && *var == owned_values[index])
        std::free(*var);
    *var = copy;
    owned_values[index] = copy;
}

/* ---- value checks of string options ---- */

// Replaces the value of o by text after showing msg (value checks that fail).
static void check_reset(OptionDef *o, const char *msg, const char *text)
{
    // Replacing the value frees the string the caller has been examining, so each check must stop
    // using its pointer after this call.
    msg_error(msg);
    set_string_copy(o, text);
}

// Falls back to 'S' just as kanji_sync_settings does, so the reset value of jcode agrees with the
// system code that conversion uses.
static void system_letter_text(char out[2])
{
    out[0] = opt_jmask && std::strlen(opt_jmask) >= 3 ? opt_jmask[2] : 'S';
    out[1] = 0;
}

// The length test comes first because strchr also finds the terminating zero, so an empty value
// would otherwise pass as a valid letter.
static void check_jcode(OptionDef *o)
{
    char *v = *(char **)get_varp(o);
    char sys[2];
    system_letter_text(sys);
    if (!v || std::strlen(v) != 1) {
        check_reset(o, "single letter", sys);
        return;
    }
    // 'n' is accepted as another spelling of 'j' with its case kept. Writing in place is allowed
    // because the value is the buffer's own allocated string.
    if (v[0] == 'n') v[0] = 'j';
    if (v[0] == 'N') v[0] = 'J';
    if (!std::strchr("EJSUTejsut", v[0]))
        check_reset(o, "EJSUTejsut", sys);
}

// Exactly three letters are required because kanji_sync_settings takes the third one. For example
// "sns" is stored as "SJS", while "sux" is refused at its second letter and the whole value
// becomes "SSS".
static void check_jmask(OptionDef *o)
{
    char *v = *(char **)get_varp(o);
    if (!v || std::strlen(v) != 3) {
        check_reset(o, "key, display, and system", "SSS");
        return;
    }
    for (int i = 0; i < 3; i++) {
        v[i] = (char)std::toupper((unsigned char)v[i]);
        if (v[i] == 'N')
            v[i] = 'J';
        if (!std::strchr("EJST", v[i])) {
            check_reset(o, "EJST", "SSS");
            return;
        }
    }
}

static void check_jinsertmode(OptionDef *o)
{
    const char *v = *(char **)get_varp(o);
    if (!v || std::strlen(v) != 1)
        check_reset(o, "single letter", "a");
    else if (!std::strchr("jJaA", v[0]))
        check_reset(o, "jinsert \"jJaA\"", "a");
}

// An unknown glyph set is reported (track_select) and "as" is used.
static void check_trackset(OptionDef *o)
{
    if (!track_select(*(char **)get_varp(o)))
        set_string_copy(o, "as");
}

// Accepts the ASCII characters from '@' to '_', so "A" passes and "a" is refused. An empty value
// passes, as the loop then has nothing to test.
static void check_fepkey(OptionDef *o)
{
    for (const char *v = *(char **)get_varp(o); v && *v; v++)
        if (*v < '@' || *v > '_') {
            check_reset(o, "fepkey '@' - '_'", "\\");
            return;
        }
}

// An empty value is valid and stays empty. "U" is stored as "u", while "bu" is too long and is
// replaced by "b".
static void check_encode(OptionDef *o)
{
    char *v = *(char **)get_varp(o);
    if (v && std::strlen(v) > 1) {
        check_reset(o, "Base64/Uuencode", "b");
        return;
    }
    if (v && *v) {
        v[0] = (char)std::tolower((unsigned char)v[0]);
        if (v[0] != 'b' && v[0] != 'u')
            check_reset(o, "Base64/Uuencode", "b");
    }
}

// At most two letters are kept, each turned to lower case before it is tested: "AB" becomes "ab",
// and "abu" is replaced by "a". An empty value passes.
static void check_decode(OptionDef *o)
{
    static const char msg[] = "Base64/Uuencode/Quoted-printable/Auto and read";
    char *v = *(char **)get_varp(o);
    if (v && std::strlen(v) > 2) {
        check_reset(o, msg, "a");
        return;
    }
    for (; v && *v; v++) {
        *v = (char)std::tolower((unsigned char)*v);
        if (!std::strchr("abuqr+*glcz", *v)) {
            check_reset(o, msg, "a");
            return;
        }
    }
}

// "%d,%d" of the screen size into `window`.
static void window_refresh()
{
    // Stores the text through set_named_string, which does not run string_changed, so check_window
    // can call this without calling itself again. The comparison avoids a new allocation when the
    // size is unchanged.
    char size[32];
    std::snprintf(size, sizeof size, "%d,%d", (int)screen_columns, (int)screen_rows);
    if (!opt_window || std::strcmp(opt_window, size) != 0)
        set_named_string("window", size);
    opt_columns = screen_columns;
    opt_lines = screen_rows;
}

// True while settings come from a modeline or a fexrc file and more than one window exists;
// check_window then leaves the screen size alone.
static int fexrc_with_windows()
{
    return opt_modeline_active && first_window && first_window->next;
}

// Reads "100,40" or "100:40" as n[0] = 100 columns and n[1] = 40 rows. A second separator or any
// other character gives the message, and the option goes back to the real size.
static void check_window(OptionDef *o)
{
    const char *v = *(char **)get_varp(o);
    long n[2] = {0, 0};
    int k = 0;
    // A number stops taking digits once it has reached 100000, so it stays below 1000000 however
    // long the input is and cannot overflow.
    for (const char *p = v ? v : ""; *p; p++) {
        if ((*p == ',' || *p == ':') && k == 0)
            k = 1;
        else if (*p >= '0' && *p <= '9')
            n[k] = n[k] < 100000 ? n[k] * 10 + (*p - '0') : n[k];
        else {
            msg_error("window=[0-9]*,[0-9]*");
            window_refresh();
            return;
        }
    }
    // Both numbers must be present and non-zero for a resize; each is cut to 1000, so "5000,40"
    // asks for 1000 columns.
    if (n[0] && n[1] && !fexrc_with_windows())
        screen_set_size((int)(n[0] > 1000 ? 1000 : n[0]), (int)(n[1] > 1000 ? 1000 : n[1]), 1);
    // Writes back the size the screen really has, which may differ from the request, and brings
    // every accepted spelling to the form with a comma.
    window_refresh();
}

/* ---- side effects ---- */

static int32_t paste_saved_showmatch, paste_saved_ruler, paste_saved_revins;

// Works in one direction: switching the option off later brings none of these values back. The
// buffer-local ones change in the current buffer alone.
static void set_compatible()
{
    opt_backspace = opt_whichwrap = 0;
    opt_backup = opt_esckeys = opt_gdefault = opt_history = opt_insertmode = 0;
    current_buffer->expandtab = current_buffer->modeline = current_buffer->smartindent = 0;
    current_buffer->textwidth = 0;
    opt_joinspaces = 1;
    opt_scrolljump = 1;
    opt_more = opt_ruler = opt_revins = opt_shiftround = opt_showcmd = opt_showmode = 0;
    opt_smarttab = opt_textauto = opt_tildeop = opt_ttimeout = opt_tagrelative = 0;
    opt_undolevels = opt_updatecount = opt_writebackup = opt_yankendofline = 0;
    // Moves the completion key from Tab (9) to CTRL-E (5), but leaves any other key the user has
    // chosen.
    if (opt_wildchar == 9)
        opt_wildchar = 5;
}

// Switches off wrapping, tab expansion and text mode, which could alter the bytes of a file.
// opt_textauto is global, so this reaches beyond the current buffer, and switching binary off
// restores nothing.
static void set_binary()
{
    Buffer *b = current_buffer;
    b->textwidth = b->wrapmargin = 0;
    b->textmode = b->modeline = b->expandtab = 0;
    opt_textauto = 0;
}

// Must run only on a real change, which bool_changed ensures by comparing with the old value. A
// second call with on set would save the zeros of the first and lose the user's values. What is
// set while paste is on gets lost too: with textwidth 72 saved, setting 60 and then leaving paste
// gives 72 again.
static void set_paste(int on)
{
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (on) {
            b->paste_saved_textwidth = b->textwidth;
            b->paste_saved_wrapmargin = b->wrapmargin;
            b->paste_saved_autoindent = b->autoindent;
            b->paste_saved_smartindent = b->smartindent;
            b->textwidth = b->wrapmargin = b->autoindent = b->smartindent = 0;
        } else {
            b->textwidth = b->paste_saved_textwidth;
            b->wrapmargin = b->paste_saved_wrapmargin;
            b->autoindent = b->paste_saved_autoindent;
            b->smartindent = b->paste_saved_smartindent;
        }
    }
    // These three options are global, so they are saved once, outside the loop over the buffers.
    if (on) {
        paste_saved_showmatch = opt_showmatch;
        paste_saved_ruler = opt_ruler;
        paste_saved_revins = opt_revins;
        opt_showmatch = opt_ruler = opt_revins = 0;
    } else {
        opt_showmatch = paste_saved_showmatch;
        opt_ruler = paste_saved_ruler;
        opt_revins = paste_saved_revins;
    }
}

static void set_title_icon()
{
    if (start_up_in_progress)
        return;
    if (opt_title || opt_icon) {
        const char *name = current_buffer && current_buffer->working_name
                               ? current_buffer->working_name : "kob";
        // A null argument stands for the part that is switched off, so title and icon text can be
        // chosen separately. The former title is restored once both are off.
        platform_set_title(opt_title ? name : nullptr, opt_icon ? name : nullptr);
    } else {
        platform_restore_title();
    }
}

// A negative value is reported and becomes 0. With a single window nothing is resized, since no
// other window could give up rows.
static void set_winheight()
{
    if (opt_winheight < 0) {
        msg_error(em_argument_not_positive);
        opt_winheight = 0;
    } else if (opt_winheight > 0 && first_window && first_window->next
               && current_window->height < opt_winheight) {
        window_set_height(opt_winheight);
        screen_redraw_later(REDRAW_CLEAR);
    }
}

// Effects of a boolean that was just set (old = its previous value).
static void bool_changed(OptionDef *o, int32_t old)
{
    // The chain tests o->var for global options and o->local for local ones. The compatible and
    // binary branches act on switching on alone, whereas title and icon act both ways, because
    // switching them off has to change the title as well.
    int32_t now = *(int32_t *)get_varp(o);
    if (o->var == &opt_compatible && now)
        set_compatible();
    else if (o->local == LB_BINARY && now)
        set_binary();
    else if (o->var == &opt_paste && now != old)
        set_paste(now);
    else if (o->var == &opt_title || o->var == &opt_icon)
        set_title_icon();
    else if (o->local == LB_FEPCTRL && now && !fepctrl_in_use) {
        // The input method is taken over once for the whole program, and fepctrl_in_use then keeps
        // this branch from running again. If that fails, the option is cleared in the current
        // buffer, so it does not claim a control that is absent.
        if (ime_take_over()) {
            fepctrl_in_use = 1;
            if (!start_up_in_progress)
                screen_set_size(0, 0, 0); // the console may have changed its size
        } else
            current_buffer->fepctrl = 0; // no input method to control
    }
    else if (o->var == &opt_jkanaconv)
        kanji_sync_settings();
}

// Handles the numbers that need an action at once; plain range limits are left to global_checks. A
// laststatus of 5 becomes 2 and -1 becomes 0, both with a message, and the windows are updated
// only once there are any.
static void number_changed(OptionDef *o)
{
    if (o->var == &opt_winheight)
        set_winheight();
    else if (o->var == &opt_laststatus) {
        if (opt_laststatus < 0 || opt_laststatus > 2) {
            msg_error(em_invalid_argument);
            opt_laststatus = opt_laststatus < 0 ? 0 : 2;
        }
        if (last_window)
            window_laststatus_changed();
    } else if (o->var == &opt_option)
        kanji_sync_settings();
}

// Must follow store_string, because several checks edit the value in place and would otherwise
// write into a literal. opt_term is tested before OPT_TERMINAL, since the term row carries that
// flag too and needs term_set rather than the check for single capabilities.
static void string_changed(OptionDef *o)
{
    if (o->local == LB_JCODE) check_jcode(o);
    else if (o->var == &opt_jmask) { check_jmask(o); kanji_sync_settings(); }
    else if (o->local == LB_JINSERTMODE) check_jinsertmode(o);
    else if (o->local == LB_TRACKSET) check_trackset(o);
    else if (o->var == &opt_fepkey) check_fepkey(o);
    else if (o->local == LB_ENCODE) check_encode(o);
    else if (o->var == &opt_decode) check_decode(o);
    else if (o->var == &opt_window) check_window(o);
    else if (o->var == &opt_term) term_set(opt_term);
    else if (o->flags & OPT_TERMINAL) {
        term_check_caps(0);
        // This capability is sent to the terminal as soon as it is set, and the screen is then
        // cleared and marked for a full redraw.
        if (o->var == &term_strings[TS_TP]) {
            out_cap(term_strings[TS_TP]);
            screen_clear();
            screen_redraw_later(REDRAW_CLEAR);
        }
    }
}

/* ---- global checks after each argument ---- */

struct RangeCheck {
    const char *name;     // option
    int32_t low, high;    // allowed range
    const char *message;  // shown when outside
    // Used when the value lies below low; a value above high becomes high instead. So shiftwidth
    // -3 becomes 8, but 20000 becomes 10000.
    int32_t fallback;     // value given then
};

// Values that would break the editor are replaced (and reported).
static const RangeCheck range_checks[] = {
    {"tabstop", 1, 10000, em_argument_not_positive, 8},
    {"shiftwidth", 1, 10000, em_argument_not_positive, 8},
    {"timeoutlen", 0, INT32_MAX, em_argument_not_positive, 0},
    {"report", 0, INT32_MAX, em_argument_not_positive, 1},
    {"updatecount", 0, INT32_MAX, em_argument_not_positive, 100},
    {"cmdheight", 1, INT32_MAX, em_argument_not_positive, 1},
    {"updatetime", 0, INT32_MAX, em_argument_not_positive, 2000},
    {"sidescroll", 0, INT32_MAX, em_argument_not_positive, 0},
    {"history", 0, 10000, em_argument_not_positive, 20},
    {"textwidth", 0, INT32_MAX, em_argument_not_positive, 0},
    {"wrapmargin", 0, INT32_MAX, em_argument_not_positive, 0},
    {"taglength", 0, INT32_MAX, em_argument_not_positive, 0},
    {"modelines", 0, INT32_MAX, em_argument_not_positive, 5},
};

// Screen size options: columns below 1 are refused; larger sizes than the
// display supports are clamped by the terminal layer.
static void check_screen_size(const char **error)
{
    // A bad width goes back to the current one, while a height below 2 becomes 2, so "lines=1"
    // reports an error and still shrinks the screen to two lines.
    if (opt_columns < 1) {
        *error = em_argument_not_positive;
        opt_columns = screen_columns;
    }
    if (opt_lines < 2) {
        *error = "Need at least 2 lines";
        opt_lines = 2;
    }
    if (opt_lines > 1000)
        opt_lines = 1000;
    if (opt_columns > 1000)
        opt_columns = 1000;
    // Resizes only when a value really differs. window_refresh then copies the size the screen
    // actually got into columns, lines and window.
    if (opt_lines != screen_rows || opt_columns != screen_columns) {
        screen_set_size(opt_columns, opt_lines, 1);
        window_refresh();
    }
}

// A value out of range is replaced; *error receives the message, which is
// shown with the argument that caused it.
static void global_checks(const char **error)
{
    // All limits are tested after each argument, whichever option it named, and local options are
    // tested in the current window and buffer. A later failure overwrites *error, so one argument
    // shows at most one message, the last.
    for (const RangeCheck &c : range_checks) {
        int32_t *v = num_var(c.name);
        if (*v < c.low || *v > c.high) {
            *error = *v < c.low ? c.message : em_invalid_argument;
            *v = *v < c.low ? c.fallback : c.high;
        }
    }
    // Runs before the limits below, because cmdheight and scrolljump are compared with
    // screen_rows, which this call may change.
    check_screen_size(error);
    // Tries the new code page only when it differs from the active one; if it is refused, the
    // option returns to the page in use.
    if (opt_codepage != kanji_codepage() && !kanji_set_codepage(opt_codepage)) {
        *error = "Code page not available";
        opt_codepage = kanji_codepage();
    }
    if (opt_cmdheight > screen_rows - 1)
        opt_cmdheight = screen_rows - 1;
    Window *w = current_window;
    // A scroll of 0 quietly asks for half the window height, while other values out of range are
    // reported first. A height of 25 gives 12, and a height of 1 gives 1 rather than 0.
    if (w && w->height > 0 && (w->scroll < 1 || w->scroll > w->height)) {
        if (w->scroll != 0)
            *error = em_invalid_scroll_size;
        w->scroll = w->height / 2 > 0 ? w->height / 2 : 1;
    }
    if (opt_scrolljump < 0 || opt_scrolljump >= screen_rows) {
        *error = em_invalid_scroll_size;
        opt_scrolljump = 1;
    }
}

/* ---- showing ---- */

static int show_started;  // something was shown by the current set command

// "name=value" or "noname" for o into out (size bytes); the value in
// printable form is added by the caller through msg_put_visible.
static const char *value_text(const OptionDef *o, char *out, int size)
{
    // The window text is brought up to date first, so a listing shows the present size.
    if (o->var == &opt_window)
        window_refresh();
    const char *v = *(char **)get_varp(o);
    if (!v)
        v = "";
    // Expanded values are shown with the home directory shortened, which needs the caller's
    // buffer. Other values are returned as the stored pointer, so the result must be used before
    // the option changes or the buffer goes away.
    if (o->flags & OPT_EXPAND) {
        home_abbreviate(v, out, size);
        return out;
    }
    return v;
}

void opt_show_one(const OptionDef *o)
{
    // Two blanks take the place of "no", so names line up: a boolean that is off shows as
    // "nolist", one that is on as "  list", and a number as "  tabstop=8".
    int off = (o->flags & OPT_BOOL) && !*(int32_t *)get_varp(o);
    msg_put_text(off ? "no" : "  ");
    msg_put_text(o->name);
    if (o->flags & OPT_NUMBER) {
        msg_put_char('=');
        msg_put_number((long)*(int32_t *)get_varp(o));
    } else if (o->flags & OPT_STRING) {
        char buf[NAME_BUFFER_SIZE];
        msg_put_char('=');
        msg_put_visible(value_text(o, buf, (int)sizeof buf), -1);
    }
}

static void show_argument(const OptionDef *o)
{
    // The first option shown by a set command begins the message, and each later one starts a new
    // line. opt_set clears the flag before its loop and reads it afterwards to decide whether to
    // wait.
    if (!show_started) {
        msg_begin();
        show_started = 1;
    } else {
        msg_clear_rest(); // the typed command line may still be on this row
        msg_put_char('\n');
    }
    opt_show_one(o);
}

// Width in cells of o as the listing shows it, for choosing the pass.
static int item_width(const OptionDef *o)
{
    // Leaves out the leading "no" or blanks, the '=' and the digits of a number; the gap between
    // SHORT_ITEM and LIST_COLUMN makes room for these.
    int n = (int)std::strlen(o->name);
    if (!(o->flags & OPT_STRING))
        return n;
    char buf[NAME_BUFFER_SIZE];
    const char *v = value_text(o, buf, (int)sizeof buf);
    int w = 0;
    // A two-byte character counts as two cells and is stepped over whole; any other byte counts as
    // long as its display form, which can be more than one cell.
    for (const unsigned char *p = (const unsigned char *)v; *p; p++)
        if (mb_is_lead(*p) && p[1]) {
            w += 2;
            p++;
        } else
            w += (int)std::strlen(char_display_form(*p));
    return n + w;
}

// Kind 0 selects options set by the user, 1 everything but terminal capabilities, and 2 the
// capabilities alone. The term option counts as an ordinary one although it carries OPT_TERMINAL,
// and names without a variable are left out of all three.
static int listed(const OptionDef *o, int kind)
{
    if (!o->var && !(o->flags & OPT_LOCAL))
        return 0;
    int terminal = (o->flags & OPT_TERMINAL) && o->var != &opt_term;
    if (kind == 2)
        return terminal;
    if (kind == 1)
        return !terminal;
    return (o->flags & OPT_WAS_SET) != 0;
}

// A string item of 15 cells plus two for the prefix and one for '=' takes 18, so at least one
// blank is left before the next column.
enum { LIST_COLUMN = 19, SHORT_ITEM = 15 };

void opt_show_list(int kind)
{
    msg_begin();
    msg_put_text("--- Parameters ---\n");
    OptionDef *t = table();
    int total = 0;
    for (int i = 0; t[i].name; i++)
        total++;
    // Sized for every row in the table, so filling it below needs no bounds check.
    int *items = (int *)alloc_memory(sizeof(int) * (size_t)total, 1);
    if (!items)
        return;
    // Pass 1: short items in columns filled downwards.
    int n = 0;
    for (int i = 0; t[i].name; i++)
        if (listed(&t[i], kind) && item_width(&t[i]) <= SHORT_ITEM)
            items[n++] = i;
    int cols = screen_columns / LIST_COLUMN;
    if (cols < 1)
        cols = 1;
    // Rounds up so that all items fit. With 80 columns cols is 4, and 10 items need 3 rows: the
    // first row shows items 0, 3, 6 and 9, and the second 1, 4 and 7, where index 10 ends the row.
    int rows = (n + cols - 1) / cols;
    for (int r = 0; r < rows && !interrupted; r++) {
        for (int c = 0; c < cols; c++) {
            int k = c * rows + r;
            if (k >= n)
                break;
            msg_move_to(-1, c * LIST_COLUMN);
            opt_show_one(&t[items[k]]);
        }
        msg_put_char('\n');
    }
    // Pass 2: long strings, one per line.
    for (int i = 0; t[i].name && !interrupted; i++)
        if (listed(&t[i], kind) && item_width(&t[i]) > SHORT_ITEM) {
            opt_show_one(&t[i]);
            msg_put_char('\n');
        }
    std::free(items);
    msg_hit_return(0);
}

/* ---- the set command ---- */

static int is_name_char(int c)
{
    return std::isalnum(c) || c == '_';
}

static int is_blank_char(int c)
{
    return c == ' ' || c == '\t';
}

// End of the argument at p: the first blank not escaped by a backslash.
static char *argument_end(char *p)
{
    while (*p && !is_blank_char((unsigned char)*p)) {
        if (*p == '\\' && p[1])
            p++;
        else if (mb_is_lead((unsigned char)*p) && p[1])
            p++;
        p++;
    }
    return p;
}

// Decimal number at *p with an optional sign, saturating at 32 bits; 0 when
// there is no digit.
static int parse_number(const char **p, int32_t *out)
{
    const char *s = *p;
    int negative = 0;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    if (!std::isdigit((unsigned char)*s))
        return 0;
    int64_t v = 0;
    while (std::isdigit((unsigned char)*s)) {
        // The value is held at one above INT32_MAX, so 64 bits cannot overflow and a negative
        // number can still reach INT32_MIN. Thus "-9999999999" gives -2147483648 and the same
        // digits without a sign give 2147483647.
        v = v * 10 + (*s++ - '0');
        if (v > INT32_MAX)
            v = (int64_t)INT32_MAX + 1;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *out = (int32_t)v;
    *p = s;
    return 1;
}

// The value of a string argument: up to the first blank, a backslash taking
// the next character literally. A new string, or null when memory is short.
static char *parse_string(const char *s)
{
    // Room for the whole rest of the line is enough, because dropping backslashes can only shorten
    // the text.
    char *out = (char *)alloc_memory(std::strlen(s) + 1, 1);
    if (!out)
        return nullptr;
    char *d = out;
    while (*s && !is_blank_char((unsigned char)*s)) {
        if (*s == '\\' && s[1])
            s++;
        if (mb_is_lead((unsigned char)*s) && s[1])
            *d++ = *s++;
        *d++ = *s++;
    }
    *d = 0;
    return out;
}

// SET_OK is also returned for a refused argument; the failure is then told by *error, so callers
// have to look at both.
enum { SET_OK = 0, SET_SHOWN = 1, SET_NO_MEMORY = 2 };

// One argument of set; *error receives the message of a failure.
// The option named at the start of arg, after an optional "no" or "inv"
// (*prefix 1 or 2); *after is set behind the name. -1 when unknown.
static int find_argument_option(char *arg, int *prefix, char **after)
{
    char *p = arg;
    *prefix = 0;
    // The prefix is split off before the name is looked up: "noai" becomes prefix 1 with "ai", and
    // "invnu" becomes prefix 2 with "nu".
    if (std::strncmp(p, "no", 2) == 0) {
        *prefix = 1;
        p += 2;
    } else if (std::strncmp(p, "inv", 3) == 0) {
        *prefix = 2;
        p += 3;
    }
    char name[64];
    int len = 0;
    while (is_name_char((unsigned char)p[len]))
        len++;
    // The limit counts the prefix as well, because the second attempt below copies prefix and name
    // together, with a closing zero, into the same 64 bytes.
    if (len == 0 || p - arg + len >= (int)sizeof name)
        return -1;
    std::memcpy(name, p, (size_t)len);
    name[len] = 0;
    int index = opt_find(name);
    if (index < 0 && *prefix) { // "nobuf": the prefix is part of the name
        int full = (int)(p - arg) + len;
        std::memcpy(name, arg, (size_t)full);
        name[full] = 0;
        if ((index = opt_find(name)) >= 0) {
            *prefix = 0;
            p = arg;
            len = full;
        }
    }
    *after = p + len;
    return index;
}

// A number after '=' or ':'; for option and foption "+n" sets and "-n"
// clears bits. 0 with *error set when it is malformed.
static int set_number(OptionDef *o, const char *s, const char **error)
{
    // For the two bit sets, "option=+64" turns bit 64 on and "option=-64" turns it off, with the
    // other bits kept. For any other number the sign belongs to the value.
    int32_t *var = (int32_t *)get_varp(o);
    int bits = (o->var == &opt_option || o->local == LB_FOPTION) && (*s == '+' || *s == '-');
    int sign = *s;
    int32_t n;
    if (bits)
        s++;
    if (!parse_number(&s, &n)) {
        *error = em_number_expected;
        return 0;
    }
    // Text right behind the digits, as in "ts=8x", is refused before the variable is touched, so
    // the old value stays.
    if (*s && !is_blank_char((unsigned char)*s)) {
        *error = em_invalid_argument;
        return 0;
    }
    if (bits)
        *var = sign == '+' ? (*var | n) : (*var & ~n);
    else
        *var = n;
    number_changed(o);
    return 1;
}

// One argument of set; *error receives the message of a failure.
static int set_argument(char *arg, const char **error)
{
    int prefix;
    char *p;
    int index = find_argument_option(arg, &prefix, &p);
    if (index < 0) {
        *error = "Unknown option";
        return SET_OK;
    }
    OptionDef *o = &table()[index];
    char c = *p;
    // Names without a variable are accepted without a message, so a command file that uses them
    // runs on.
    if (!o->var && !(o->flags & OPT_LOCAL))
        return SET_OK;
    int is_bool = (o->flags & OPT_BOOL) != 0;
    int has_value = c == '=' || c == ':';
    // A number or string without a value is a query, whereas a boolean needs '?', because its bare
    // name switches it on. Queries come before the permission tests below since they change
    // nothing.
    if (c == '?' || (!prefix && !is_bool && !has_value)) {
        show_argument(o);
        return SET_SHOWN;
    }
    if ((o->flags & (OPT_UNSAFE | OPT_NO_MODELINE)) && opt_modeline_active) {
        *error = "Not allowed in a modeline";
        return SET_OK;
    }
    // The modeline test above comes first, so its message wins when both restrictions apply.
    if ((o->flags & OPT_UNSAFE) && secure_state) {
        secure_state = 2;
        *error = em_not_allowed_here;
        return SET_OK;
    }
    // Equal flags mean either a boolean with a value or a number or string without one. The second
    // test adds the case where a prefix and a value come together, as in "nots=4".
    if (is_bool == has_value || (!is_bool && prefix)) {
        *error = em_invalid_argument; // "ai=1", "nots", "ts"+prefix
        return SET_OK;
    }
    if (is_bool) {
        int32_t *var = (int32_t *)get_varp(o);
        // The old value is kept both for "inv" and for bool_changed, which must tell a real change
        // of paste from a repeated one.
        int32_t old = *var;
        *var = prefix == 2 ? !old : prefix == 0;
        bool_changed(o, old);
    } else if (o->flags & OPT_NUMBER) {
        if (!set_number(o, p + 1, error))
            return SET_OK;
    } else {
        char *text = parse_string(p + 1);
        if (!text)
            return SET_NO_MEMORY;
        // The order matters: storing makes the text owned, expansion may then free and replace it,
        // and the checks see the final value.
        store_string(o, text);
        opt_expand_value(index, 1);
        string_changed(o);
    }
    // A number that failed has already returned and is not marked. A string that its check
    // replaced by a default still gets here and counts as set by the user.
    if (!opt_modeline_active)
        o->flags |= OPT_WAS_SET;
    return SET_OK;
}

// "message: argument" with the argument up to the next blank.
static void show_argument_error(const char *error, const char *arg)
{
    char text[IO_BUFFER_SIZE];
    int n = (int)(argument_end((char *)arg) - arg);
    std::snprintf(text, sizeof text, "%s: %.*s", error, n, arg);
    // The counter is raised around the message and lowered again at once; opt_set decides about a
    // single wait after the last argument.
    hit_return_suppressed++;
    msg_error(text);
    hit_return_suppressed--;
}

// The character behind the word must not belong to a name, so "all" matches in "all ts=4" but not
// in "allx".
static int word_is(const char *arg, const char *word)
{
    size_t n = std::strlen(word);
    return std::strncmp(arg, word, n) == 0 && !is_name_char((unsigned char)arg[n]);
}

// Handles the arguments from left to right through set_argument and global_checks, and leaves the
// costly effects on swap files, windows and redrawing until all are done. A bad argument is
// reported and the rest still take effect; 0 is returned if any failed. After "all" or "termcap"
// the rest of the line is ignored.
int opt_set(char *arguments)
{
    assert(current_buffer && current_window); // local options live there
    char *arg = arguments;
    while (is_blank_char((unsigned char)*arg))
        arg++;
    if (!*arg) {
        opt_show_list(0);
        return 1;
    }
    if (word_is(arg, "all")) {
        opt_show_list(1);
        return 1;
    }
    if (word_is(arg, "termcap")) {
        opt_show_list(2);
        return 1;
    }
    // Copies the real size first, because check_screen_size takes any difference as a request to
    // resize, and stale values would trigger one.
    opt_columns = screen_columns;
    opt_lines = screen_rows;
    // These values are kept to compare with the final ones, so changing an option twice in one
    // command causes its effect once at most.
    int32_t old_updatecount = opt_updatecount, old_cmdheight = opt_cmdheight;
    int32_t old_equalalways = opt_equalalways;
    int errors = 0;
    if (!hit_return_suppressed)
        hit_return_pending = 0;
    show_started = 0;
    while (*arg) {
        const char *error = nullptr;
        int r = set_argument(arg, &error);
        if (r == SET_NO_MEMORY) {
            errors++;
            break;
        }
        // Runs even if the argument failed, and before the next one is read, so that a message is
        // shown with the argument that caused it.
        global_checks(&error);
        if (error) {
            show_argument_error(error, arg);
            errors++;
        }
        arg = argument_end(arg);
        while (is_blank_char((unsigned char)*arg))
            arg++;
    }
    if (old_updatecount == 0 && opt_updatecount != 0)
        swap_open_all(); // buffers kept in memory get their swap files now
    if (opt_cmdheight != old_cmdheight && last_window)
        window_cmdheight_changed();
    columns_compute();
    for (Window *w = first_window; w; w = w->next)
        w->status_redraw = 1;
    if (opt_equalalways && !old_equalalways && first_window)
        window_equalize(nullptr, 1);
    // A message that scrolled or reached the ruler waits now, unless messages
    // are stacking up for one wait at the end.
    int waiting = hit_return_pending && !msg_stack_mode;
    if (show_started)
        msg_clear_rest();
    // The cases go from the strictest down: a pending wait with something to read, then shown
    // options that need a wait, then output that stays visible while the windows are redrawn, and
    // last a redraw when nothing was printed.
    if (waiting && (show_started || errors)) {
        msg_hit_return(1); // the message already ended its line
    } else if (show_started && msg_needs_wait()) {
        msg_put_char('\n');
        msg_hit_return(1);
    } else if (show_started || errors) {
        if (first_window)
            win_redraw_later(first_window); // the windows, keeping the message
    } else {
        screen_redraw_later(REDRAW_NOT_VALID);
    }
    show_started = 0;
    return errors == 0;
}

/* ---- writing for mkexrc ---- */

// Writes text escaped so that the command parser and the set command give
// it back unchanged, in the system encoding. 0 on a write error.
static int write_value(FILE *file, const char *text)
{
    size_t n = std::strlen(text);
    // At worst every byte gets one more in front of it, so twice the length plus the closing zero
    // is enough.
    char *esc = (char *)alloc_memory(n * 2 + 1, 1);
    if (!esc)
        return 0;
    char *d = esc;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        // Both bytes of a two-byte character are copied as they are; escaping the second one would
        // split the character.
        if (mb_is_lead(*p) && p[1]) {
            *d++ = (char)*p++;
            *d++ = (char)*p;
            continue;
        }
        if (*p < ' ' || *p == 127)
            *d++ = 22; // CTRL-V: the parser takes the next byte as it is
        else if (*p == ' ' || *p == '\\' || *p == '|' || *p == '"')
            *d++ = '\\';
        *d++ = (char)*p;
    }
    *d = 0;
    const KanjiOptions *k = opt_kanji_options();
    char *sys = kanji_from_internal(esc, k->system_code);
    int ok = sys && std::fputs(sys, file) != EOF;
    std::free(sys);
    std::free(esc);
    return ok;
}

int opt_write_all(FILE *file)
{
    OptionDef *t = table();
    for (int i = 0; t[i].name; i++) {
        const OptionDef *o = &t[i];
        // Skips options the user has not set. Local options are written with the value of the
        // current window or buffer, so which one is current at the call decides the output.
        if (!(o->flags & OPT_WAS_SET) || (!o->var && !(o->flags & OPT_LOCAL)))
            continue;
        int ok;
        if (o->flags & OPT_BOOL)
            ok = std::fprintf(file, "set %s%s", *(int32_t *)get_varp(o) ? "" : "no", o->name) > 0;
        else if (o->flags & OPT_NUMBER)
            ok = std::fprintf(file, "set %s=%ld", o->name, (long)*(int32_t *)get_varp(o)) > 0;
        else {
            const char *v = *(char **)get_varp(o);
            ok = std::fprintf(file, "set %s=", o->name) > 0 && write_value(file, v ? v : "");
        }
        // The first failed write ends the loop, so a return value of 0 can leave a partly written
        // file behind.
        if (!ok || std::fputs("\r\n", file) == EOF)
            return 0;
    }
    return 1;
}

/* ---- completion ---- */

int opt_set_context(const char *text, const char **start)
{
    const char *word = text;
    for (const char *p = text; *p; p++) {
        if (*p == '\\' && p[1])
            p++;
        else if (is_blank_char((unsigned char)*p))
            word = p + 1;
    }
    *start = word;
    const char *p = word;
    int booleans = 0;
    if (std::strncmp(p, "no", 2) == 0) {
        booleans = 1;
        p += 2;
    } else if (std::strncmp(p, "inv", 3) == 0) {
        booleans = 1;
        p += 3;
    }
    const char *name = p;
    while (is_name_char((unsigned char)*p))
        p++;
    if (*p != '=' && *p != ':') {
        // With "nobu" the completion starts behind the "no" and offers booleans, while the
        // complete name "nobuf" is found in the table and keeps its start.
        if (booleans && opt_find(word) < 0) // "nobuf" is an option of its own
            *start = name;
        return booleans && *start == name ? 5 : 4;
    }
    // A value after a prefixed name, as in "noai=", is not valid, so nothing is offered.
    if (booleans)
        return 0;
    char buf[64];
    int len = (int)(p - name);
    if (len <= 0 || len >= (int)sizeof buf)
        return 0;
    std::memcpy(buf, name, (size_t)len);
    buf[len] = 0;
    int i = opt_find(buf);
    if (i < 0 || !(table()[i].flags & OPT_STRING))
        return 0;
    *start = p + 1;
    // Returns 3 for the three options that hold directories and 2 for other strings. Numbers,
    // booleans and unknown names have already returned 0.
    const void *v = table()[i].var;
    return v == &opt_backupdir || v == &opt_directory || v == &opt_path ? 3 : 2;
}

int opt_expand_names(const char *word, int booleans_only, char ***list)
{
    *list = nullptr;
    int count = 0;
    OptionDef *t = table();
    // These two words are arguments of the set command rather than options, so they are left out
    // after "no" or "inv".
    if (!booleans_only) {
        if (completion_match(word, "all")) completion_add(list, &count, "all");
        if (completion_match(word, "termcap")) completion_add(list, &count, "termcap");
    }
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; t[i].name; i++) {
            const OptionDef *o = &t[i];
            int terminal = (o->flags & OPT_TERMINAL) && o->var != &opt_term;
            if (terminal != (pass == 1) || (!o->var && !(o->flags & OPT_LOCAL)))
                continue;
            if (booleans_only && !(o->flags & OPT_BOOL))
                continue;
            // A match on the short name adds the full name, so "ai" completes to "autoindent". One
            // test covers both names, so an option is added once even if both match.
            if (completion_match(word, o->name) || (o->short_name && completion_match(word, o->short_name)))
                completion_add(list, &count, o->name);
        }
        if (count > 0)
            break; // terminal options only when nothing else matched
    }
    // With no match the caller gets a null list, so there is nothing to free.
    if (count == 0) {
        std::free(*list);
        *list = nullptr;
    }
    return count;
}
