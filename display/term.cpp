// Terminal descriptions, the parameter formatter and the output channel.
//
// Descriptions: two builtin entries ("ntconsole", the protocol the platform
// layers interpret, and "pcansi"), or an entry of a termcap file. Loading a
// description clears every t_ slot and fills those the description names;
// builtin values point at static text, termcap values into termcap_area.
//
// Output: one buffer of OUT_BUFFER_SIZE bytes of Shift JIS text. Invariants:
//   1. out_fill <= OUT_BUFFER_SIZE; out_buffer[out_fill] is never read.
//   2. A write never ends on the first byte of a two-byte character: such a
//      byte stays in the buffer for the next write.
//   3. Conversion to the display encoding happens once per write.
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "display/screen_int.h"
#include "display/term_int.h"
#include "buffers/window.h"
#include "excmd/option_vars.h"
#include "platform/memory.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "platform/platform.h"

char *term_strings[TS_COUNT];
const char *const term_slot_names[TS_COUNT] = {
    "term", "t_el", "t_il", "t_cil", "t_dl", "t_cdl", "t_cs", "t_ed", "t_ci",
    "t_cv", "t_cvv", "t_tp", "t_ti", "t_tb", "t_se", "t_so", "t_ms", "t_cm",
    "t_sr", "t_cri", "t_vb", "t_ks", "t_ke", "t_ts", "t_te",
    "t_ku", "t_kd", "t_kl", "t_kr", "t_sku", "t_skd", "t_skl", "t_skr",
    "t_f1", "t_f2", "t_f3", "t_f4", "t_f5", "t_f6", "t_f7", "t_f8", "t_f9", "t_f10",
    "t_sf1", "t_sf2", "t_sf3", "t_sf4", "t_sf5", "t_sf6", "t_sf7", "t_sf8",
    "t_sf9", "t_sf10", "t_help", "t_del", "t_undo", "t_csc"};

int32_t terminal_started;
int32_t cursor_hidden;
int32_t scroll_region_ok;
int32_t term_raw_mode;
void (*term_write_hook)(const char *bytes, int length);

// ---- Builtin descriptions ----

struct CapValue {
    int slot;
    const char *value;
};
struct BuiltinTerm {
    const char *name;
    const CapValue *caps;  // ended by slot 0
};

#define NT_KEYS(p) \
    {TS_KU, p "H"}, {TS_KD, p "P"}, {TS_KL, p "K"}, {TS_KR, p "M"}, \
    {TS_SKL, p "s"}, {TS_SKR, p "t"}, \
    {TS_F1, p ";"}, {TS_F1 + 1, p "<"}, {TS_F1 + 2, p "="}, {TS_F1 + 3, p ">"}, \
    {TS_F1 + 4, p "?"}, {TS_F1 + 5, p "@"}, {TS_F1 + 6, p "A"}, {TS_F1 + 7, p "B"}, \
    {TS_F1 + 8, p "C"}, {TS_F1 + 9, p "D"}, \
    {TS_SF1, p "T"}, {TS_SF1 + 1, p "U"}, {TS_SF1 + 2, p "V"}, {TS_SF1 + 3, p "W"}, \
    {TS_SF1 + 4, p "X"}, {TS_SF1 + 5, p "Y"}, {TS_SF1 + 6, p "Z"}, {TS_SF1 + 7, p "["}, \
    {TS_SF1 + 8, p "\\"}, {TS_SF1 + 9, p "]"}

static const CapValue ntconsole_caps[] = {
    {TS_EL, "\033|K"}, {TS_IL, "\033|L"}, {TS_CIL, "\033|%dL"}, {TS_DL, "\033|M"},
    {TS_CDL, "\033|%dM"}, {TS_CS, "\033|%d;%dS"}, {TS_ED, "\033|J"},
    {TS_CI, "\033|v"}, {TS_CV, "\033|V"},
    {TS_TP, "\033|0m"}, {TS_TI, "\033|63m"}, {TS_TB, "\033|207m"},
    {TS_SE, "\033|0m"}, {TS_SO, "\033|121m"},
    {TS_MS, "\001"}, {TS_CM, "\033|%i%d;%dH"}, {TS_VB, "\007"},
    NT_KEYS("\xFD"),
    {TS_SKU, "\xFDI"}, {TS_SKD, "\xFDQ"}, {TS_HELP, "\xFD;"}, {TS_DEL, "\xFDS"},
    {0, nullptr}};

static const CapValue pcansi_caps[] = {
    {TS_EL, "\033[K"}, {TS_IL, "\033[L"}, {TS_DL, "\033[M"}, {TS_ED, "\033[2J"},
    {TS_TP, "\033[0m"}, {TS_TI, "\033[7m"},
    {TS_MS, "\001"}, {TS_CM, "\033[%i%d;%dH"}, {TS_CRI, "\033[%dC"},
    NT_KEYS("\xCE"),
    {0, nullptr}};

static char ntconsole_name[] = "ntconsole";
static const BuiltinTerm builtin_terms[] = {
    {ntconsole_name, ntconsole_caps},
    {"pcansi", pcansi_caps},
};
enum { BUILTIN_COUNT = sizeof builtin_terms / sizeof builtin_terms[0] };

// Termcap names of the slots (null: not read from termcap).
static const char *const termcap_names[TS_COUNT] = {
    nullptr, "ce", "al", "AL", "dl", "DL", "cs", "cl", "vi", "ve", "vs",
    "me", "mr", "md", "se", "so", nullptr /* ms is a flag */, "cm", "sr", "RI", "vb",
    "ks", "ke", "ti", "te",
    "ku", "kd", "kl", "kr", nullptr, nullptr, "#4", "%i",
    "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k;",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "FA",
    "%1", nullptr, "&8", nullptr};

static char termcap_entry[TERMCAP_BUFFER_SIZE];
static char termcap_area[TERMCAP_AREA_SIZE];
static const char *tc_bc, *tc_up;  // "bc" and "up" for the '.' compensation
static int tc_pad;                 // first character of "pc"
static int termcap_rows, termcap_cols;
static char yes_text[] = "yes";

// Empties every capability slot (the option table frees what it owns).
static void clear_caps()
{
    buffers_hooks.opt_clear_terminal();
    for (int i = 1; i < TS_COUNT; i++)
        term_strings[i] = nullptr;
    tc_bc = tc_up = nullptr;
    tc_pad = 0;
}

static const char *chosen_name;  // builtin or termcap name loaded last

static void load_builtin(const BuiltinTerm *t)
{
    clear_caps();
    chosen_name = t->name;
    for (const CapValue *c = t->caps; c->slot; c++)
        term_strings[c->slot] = (char *)c->value;
    termcap_rows = termcap_cols = 0;
}

static const BuiltinTerm *find_builtin(const char *name)
{
    for (int i = 0; i < BUILTIN_COUNT; i++)
        if (strcmp(builtin_terms[i].name, name) == 0)
            return &builtin_terms[i];
    return nullptr;
}

// Fills the slots from the termcap entry in termcap_entry.
static void load_termcap()
{
    char *area = termcap_area;
    const char *end = termcap_area + sizeof termcap_area;
    clear_caps();
    for (int i = 1; i < TS_COUNT; i++)
        if (termcap_names[i])
            term_strings[i] = tc_getstr(termcap_names[i], &area, end);
    if (term_strings[TS_KL] && term_strings[TS_KL][0] == '\b')
        term_strings[TS_KL] = nullptr;  // backspace keeps its meaning
    if (tc_getflag("ms"))
        term_strings[TS_MS] = yes_text;
    tc_bc = tc_getstr("bc", &area, end);
    tc_up = tc_getstr("up", &area, end);
    const char *pc = tc_getstr("pc", &area, end);
    tc_pad = pc ? (unsigned char)pc[0] : 0;
    termcap_rows = tc_getnum("li");
    termcap_cols = tc_getnum("co");
}

// term_init's copy of the terminal name while the term option shows it.
static char *owned_term;

// Sets the term option to the table's own "ntconsole" (the option table
// never frees the term value: this layer may replace it), freeing
// term_init's copy when that was the value.
static void term_option_reset()
{
    if (owned_term && opt_term == owned_term) {
        std::free(owned_term);
        owned_term = nullptr;
    }
    opt_term = ntconsole_name;
}

// The builtin named name, else "ntconsole" (term reset to that name).
static void use_builtin(const char *name)
{
    const BuiltinTerm *t = find_builtin(name);
    if (!t) {
        term_option_reset();
        t = &builtin_terms[0];
    }
    load_builtin(t);
}

void term_init(const char *name)
{
    if (!name || !*name) {
#if defined(KOB_WINDOWS)
        name = getenv("TERM");
#else
        // A terminal description is taken from termcap only when asked for.
        name = getenv("TERMCAP") ? getenv("TERM") : nullptr;
#endif
    }
    char *copy = (name && *name) ? string_save(name) : nullptr;
    if (copy) {
        std::free(owned_term);
        owned_term = copy;
    }
    opt_term = copy ? copy : ntconsole_name;
    term_set(opt_term);
}

// Name that chooses the builtin directly, or null when termcap is asked first.
static const char *builtin_requested(const char *name)
{
    if (window_mode)
        return ntconsole_name;
    if (strncmp(name, "builtin_", 8) == 0)
        return name + 8;
    if (strcmp(name, "pcbios") == 0 || name == ntconsole_name)
        return ntconsole_name;
    return nullptr;
}

void term_set(const char *name)
{
    if (!name)
        name = ntconsole_name;
    const char *builtin = builtin_requested(name);
    if (builtin) {
        use_builtin(builtin);
    } else {
        int r = tc_getent(termcap_entry, name);
        if (r == 1) {
            load_termcap();
            chosen_name = name;
        } else {
            msg_error(r < 0 ? "Cannot open termcap file" : "terminal entry not found");
            use_builtin(name);
        }
    }
    term_strings[TS_TERM] = opt_term;
    const char *chosen = chosen_name ? chosen_name : "";
    term_strings[TS_CSC] = strcmp(chosen, "pcterm") == 0 ? yes_text : nullptr;
    is_ntconsole = strcmp(chosen, ntconsole_name) == 0;
    term_check_caps(1);
    int cols = termcap_cols, rows = termcap_rows;
    if (cols <= 0 || rows <= 0) {
        cols = 80;
        rows = 25;
    }
    screen_set_size(cols, rows, 0);
}

static int empty(const char *s)
{
    return !s || !*s;
}

// The Windows console cannot set a scroll region; the window front end and
// the POSIX terminal layer can.
static int ntconsole_has_scroll_region()
{
#if defined(KOB_WINDOWS)
    return window_mode != 0;
#else
    return 1;
#endif
}

void term_check_caps(int full)
{
    char **s = term_strings;
    const char *missing = nullptr;
    if (empty(s[TS_ED]))
        missing = "cl";
    if (empty(s[TS_CM]))
        missing = "cm";
    if (missing)
        msg_errorf("terminal capability %s required.\n", missing);
    scroll_region_ok = !empty(s[TS_CS]) && (!is_ntconsole || ntconsole_has_scroll_region());
    if (!full)
        return;
    if (empty(s[TS_TP]))
        s[TS_TP] = s[TS_TI] = s[TS_TB] = nullptr;
    if (empty(s[TS_SO]) != empty(s[TS_SE]))
        s[TS_SO] = s[TS_SE] = nullptr;
    if (empty(s[TS_CV]))
        s[TS_CI] = nullptr;
    if (empty(s[TS_TP])) {
        s[TS_TP] = s[TS_SE];
        s[TS_TI] = s[TS_TB] = s[TS_SO];
    }
    if (empty(s[TS_SO])) {
        s[TS_SE] = s[TS_TP];
        s[TS_SO] = s[TS_TI] ? s[TS_TI] : s[TS_TB];
    }
}

void term_size_from_termcap()
{
    if (!tc_current_entry())
        return;
    if (screen_columns == 0)
        screen_columns = tc_getnum("co");
    if (screen_rows == 0)
        screen_rows = tc_getnum("li");
}

// ---- Parameter formatter ----

// Appends s without padding and one '*' (the '.' compensation strings).
static int append_unpadded(char *out, int n, int size, const char *s)
{
    while ((*s >= '0' && *s <= '9') || *s == '.')
        s++;
    if (*s == '*')
        s++;
    while (*s && n < size - 1)
        out[n++] = *s++;
    return n;
}

static int to_bcd(int v)
{
    return ((v / 10) << 4) | (v % 10);
}

char *cap_expand(const char *cap, int p2, int p1)
{
    enum { RESULT_SIZE = 256 };
    static char result[RESULT_SIZE];
    static char oops[] = "OOPS";
    if (!cap)
        return oops;
    int cur = p1, other = p2, reversed = 0, n = 0, ups = 0, backs = 0;
    const unsigned char *p = (const unsigned char *)cap;
    while (*p) {
        int c = *p++;
        if (c != '%') {
            if (n < RESULT_SIZE - 1)
                result[n++] = (char)c;
            continue;
        }
        int tmp;
        switch (c = *p++) {
        case 'd': case '2': case '3': {
            char digits[16];
            int len = c == 'd' ? snprintf(digits, sizeof digits, "%d", cur)
                               : snprintf(digits, sizeof digits, "%0*d", c - '0', cur);
            for (int i = 0; i < len && n < RESULT_SIZE - 1; i++)
                result[n++] = digits[i];
            tmp = cur, cur = other, other = tmp;
            break;
        }
        case '+':
            if (!*p)
                return oops;
            cur += *p++;
            [[fallthrough]];
        case '.':
            if (cur == 0 || cur == 4 || cur == 9 || cur == 10) {
                cur++;  // NUL, ^D, TAB and LF cannot be sent: send one more, move back
                if ((reversed != 0) == (cur == other))
                    ups++;
                else
                    backs++;
            }
            if (n < RESULT_SIZE - 1)
                result[n++] = (char)cur;
            tmp = cur, cur = other, other = tmp;
            break;
        case '>':
            if (!p[0] || !p[1])
                return oops;
            if (cur > p[0]) cur += p[1];
            if (other > p[0]) other += p[1];
            p += 2;
            break;
        case 'r': tmp = cur, cur = other, other = tmp; reversed = 1; break;
        case 'i': cur++, other++; break;
        case 'n': cur ^= 0x60, other ^= 0x60; break;
        case 'B': cur = to_bcd(cur), other = to_bcd(other); break;
        case 'D': cur -= 2 * (cur % 16), other -= 2 * (other % 16); break;
        case '%':
            if (n < RESULT_SIZE - 1)
                result[n++] = '%';
            break;
        default:
            return oops;
        }
    }
    for (; ups > 0; ups--)
        if (tc_up)
            n = append_unpadded(result, n, RESULT_SIZE, tc_up);
    for (; backs > 0; backs--)
        n = append_unpadded(result, n, RESULT_SIZE, tc_bc ? tc_bc : "\b");
    result[n] = 0;
    return result;
}

// ---- Output buffer ----

static unsigned char out_buffer[OUT_BUFFER_SIZE + 1];
static int out_fill;

void out_byte(int c)
{
    out_buffer[out_fill++] = (unsigned char)c;
    if (out_fill >= OUT_BUFFER_SIZE)
        out_flush_buffer();
}

void out_byte2(int c1, int c2)
{
    if (out_fill >= OUT_BUFFER_SIZE - 1)
        out_flush_buffer();
    out_buffer[out_fill++] = (unsigned char)c1;
    out_buffer[out_fill++] = (unsigned char)c2;
    if (out_fill >= OUT_BUFFER_SIZE)
        out_flush_buffer();
}

void out_text(const char *s)
{
    if (out_fill > OUT_BUFFER_SIZE - 20)
        out_flush_buffer();
    while (*s)
        out_byte((unsigned char)*s++);
}

void out_cap(const char *s)
{
    if (!s)
        return;
    if (out_fill > OUT_BUFFER_SIZE - 20)
        out_flush_buffer();
    while ((*s >= '0' && *s <= '9') || *s == '.')
        s++;
    while (*s)
        out_byte((unsigned char)*s++);
    if (window_mode)
        out_flush_buffer();
}

static void write_out(const char *bytes, int length)
{
    if (length <= 0)
        return;
    if (term_write_hook)
        term_write_hook(bytes, length);
    else
        platform_write(bytes, length);
}

// Length of the longest prefix of the buffer that ends on a character
// boundary (invariant 2).
static int complete_length()
{
    int i = 0;
    while (i < out_fill)
        i += mb_is_lead(out_buffer[i]) ? 2 : 1;
    return i > out_fill ? out_fill - 1 : out_fill;
}

// Writes n bytes of the buffer converted to the display encoding.
static void write_converted(int n)
{
    int letter = opt_jmask && opt_jmask[0] && opt_jmask[1] ? opt_jmask[1] & ~0x20 : 'S';
    if (letter == 'S' || window_mode) {  // the window paints the internal text itself
        write_out((const char *)out_buffer, n);
        return;
    }
    unsigned char kept = out_buffer[n];
    out_buffer[n] = 0;
    int len = 0;
    char *conv = kanji_from_internal((const char *)out_buffer, (char)letter, &len, nullptr);
    out_buffer[n] = kept;
    if (!conv) {
        write_out((const char *)out_buffer, n);  // no memory: send unconverted
        return;
    }
    write_out(conv, len);
    free(conv);
}

void out_flush_buffer()
{
    if (out_fill == 0)
        return;
    int n = complete_length();
    write_converted(n);
    int rest = out_fill - n;  // 0, or 1 for a held first byte
    if (rest > 0)
        out_buffer[0] = out_buffer[n];
    out_fill = rest;
}

// ---- Cursor, start and stop, scroll regions, modes ----

void cursor_goto(int row, int col)
{
    out_cap(cap_expand(term_strings[TS_CM], col, row));
    term_cursor_row = row;
    term_cursor_col = col;
}

void cursor_to_window()
{
    Window *w = current_window;
    if (redraw_blocked || !w)
        return;
    int row = w->first_row + w->cursor_row, col = w->cursor_screen_col;
    if (row != term_cursor_row || col != term_cursor_col)  // already there: nothing to send
        cursor_goto(row, col);
}

void term_start()
{
    out_cap(term_strings[TS_TS]);
    out_cap(term_strings[TS_KS]);
    out_flush_buffer();
    terminal_started = 1;
}

void term_stop()
{
    out_cap(term_strings[TS_KE]);
    out_flush_buffer();
    terminal_started = 0;
    if (cursor_hidden) {
        out_cap(term_strings[TS_CV]);
        cursor_hidden = 0;
    }
    out_cap(term_strings[TS_TE]);
}

void cursor_hide()
{
    if (cursor_hidden)
        return;
    out_cap(term_strings[TS_CI]);
    cursor_hidden = 1;
}

void cursor_show()
{
    if (!cursor_hidden)
        return;
    if (visual_start.line != 0 && highlight_available('v'))
        return;  // the Visual area shows where the cursor is
    out_cap(term_strings[TS_CV]);
    cursor_hidden = 0;
}

void scroll_region_set(Window *w)
{
    out_cap(cap_expand(term_strings[TS_CS], w->first_row + w->height - 1, w->first_row));
    screen_cursor_unknown();
}

void scroll_region_reset()
{
    out_cap(cap_expand(term_strings[TS_CS], screen_rows - 1, 0));
    screen_cursor_unknown();
}

void term_set_raw(int on)
{
    if (on == term_raw_mode)
        return;
    term_raw_mode = on;
    console_set_raw(on);
}

// ---- Screen size ----

void screen_check_size()
{
    if (screen_columns < 5)
        screen_columns = 5;
    else if (screen_columns > 255)
        screen_columns = 255;
    if (screen_rows < 2)
        screen_rows = 2;
    if (first_window)
        window_fit_screen();
}

void screen_set_size(int cols, int rows, int force)
{
    if (cols < 0 || rows < 0)
        return;
    if (editor_state == STATE_HIT_RETURN || editor_state == STATE_SETSIZE) {
        editor_state = STATE_SETSIZE;
        return;
    }
    screen_clear();
    if (force) {
        screen_columns = cols;
        screen_rows = rows;
        platform_set_size();
    } else {
        platform_get_size();
    }
    screen_check_size();
    if (editor_state == STATE_HELP) {
        buffers_hooks.help_page_draw();
    } else if (!start_up_in_progress) {
        int blocked = redraw_blocked;
        redraw_blocked = 0;
        win_compute_botline_all();
        screen_update(REDRAW_CURSOR_UPDATE);
        if (editor_state == STATE_CMDLINE)
            buffers_hooks.cmdline_redraw_all();
        else
            cursor_to_window();
        redraw_blocked = blocked;
    }
    out_flush_buffer();
}
