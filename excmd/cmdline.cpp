// Command-line editor.
//
// State while a line is read (cmdline_get is the only entry that moves
// between the states "not reading" and "reading"):
//   text/len/pos   the caller's buffer, the length of the text, the byte
//                  position of the cursor (always on the first byte of a
//                  character); text[len] is kept 0.
//   history        circular array of history_size owned strings (absent =
//                  null); history_newest is the newest entry, -1 when none;
//                  history_browse == history_size means "not browsing".
//   completion     comp_count -1 when no completion is active; otherwise
//                  comp_list holds comp_count owned names, comp_index the
//                  one shown, comp_start where the completed word begins.
//
// Invariants:
//   1. len <= CMDLINE_TYPED_MAX while typing; completion never makes the
//      text longer than CMDLINE_COMPLETE_MAX.
//   2. A two-byte character is inserted, deleted and stepped over whole.
//   3. The screen shows first_char and the text from command_row; every
//      change redraws through cmdline_redraw (unchanged cells are skipped by
//      the screen image).
#include "excmd/cmdline.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/ftp.h"
#include "excmd/excmd_int.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/typeahead.h"
#include "efs/expand.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/platform.h"

// Reads one line from the keyboard with editing, history and completion. cmdline_get takes keys
// from get_key, passes each to key_action and redraws until the line is accepted or abandoned;
// line_end then files the text in the history and, for a ':' line, in pending_cmdline. Completion
// asks cmdline_set_context what the word before the cursor stands for, collects names through
// cmdline_expand_names and lets expand_step choose the replacement. The helpers share text, len
// and pos, which cmdline_get saves and restores so that reads can nest.
char *pending_cmdline;
// When set, takes the place of the platform's expansion and of the name conversion around it.
// expand_files frees the returned list and its names with free().
int (*cmdline_expand_hook)(const char *pattern, int *count, char ***list);

enum {
    // Special keys carry 0x100 above their code, so a test against 0x100 separates them from bytes
    // that can be inserted.
    K_UP = 0x100 | KEY_CODE_UP, K_DOWN = 0x100 | KEY_CODE_DOWN,
    K_LEFT = 0x100 | KEY_CODE_LEFT, K_RIGHT = 0x100 | KEY_CODE_RIGHT,
    K_S_UP = 0x100 | KEY_CODE_S_UP, K_S_DOWN = 0x100 | KEY_CODE_S_DOWN,
    K_S_LEFT = 0x100 | KEY_CODE_S_LEFT, K_S_RIGHT = 0x100 | KEY_CODE_S_RIGHT,
    CTRL_A = 1, CTRL_B = 2, CTRL_C = 3, CTRL_D = 4, CTRL_E = 5, BS = 8, TAB = 9, NL = 10,
    CTRL_L = 12, CR = 13, CTRL_N = 14, CTRL_P = 16, CTRL_S = 19, CTRL_U = 21, CTRL_V = 22,
    CTRL_W = 23, ESC = 27
};

static char *text;          // the caller's buffer; null while not reading
static int len, pos;
static int first_char;
static int32_t cmdline_cell;  // cell of the cursor from the leading character

static char **history;
static int history_size, history_newest = -1, history_browse;
// Text before the cursor when a run of shifted history keys began; cmdline_get drops it at any
// other key.
static char *history_prefix;

// comp_context and comp_start are set when a completion starts and hold while it steps through the
// names.
static int comp_context, comp_start, comp_count = -1, comp_index;
static char **comp_list;

// Handed out by get_key as not typed, so it cannot trigger completion through the wildchar.
static int pushed_key = -1;  // a key to read again (after a literal's digits)

// Takes a null list, and a count of -1 (no completion) frees no names.
static void free_list(char **list, int count)
{
    for (int i = 0; list && i < count; i++)
        std::free(list[i]);
    std::free(list);
}

/* ---- drawing ---- */

static int char_width(const unsigned char *p)
{
    // A lead byte with nothing after it is measured like a single byte.
    if (mb_is_lead(p[0]) && p[1])
        return 2;
    // A byte may be displayed as several characters; each takes a cell.
    return (int)std::strlen(char_display_form(p[0]));
}

void cmdline_redraw()
{
    // Makes the call harmless while no line is being read or before the screen exists.
    if (!text || !screen_ready())
        return;
    msg_begin();
    more_lines_left = -1; // a long line scrolls without the pager
    char lead[2] = {(char)first_char, 0};
    msg_put_visible(lead, first_char ? 1 : 0);
    msg_put_visible(text, len);
    // Wipes what a longer earlier text left behind.
    msg_clear_rest();
    more_lines_left = -1;
}

void cmdline_redraw_all()
{
    if (!text)
        return;
    lines_scrolled = 0;
    cmdline_row_compute();
    cmdline_redraw();
}

// Screen row and column of byte offset `at` of the text, following the
// wrapping of the message writer (a two-byte character never starts in the
// last column).
static void cell_of(int at, int *row, int *col)
{
    // Column 0 holds the leading character, if there is one; `cells` counts the same way but
    // without wrapping.
    int r = command_row, c = first_char ? 1 : 0, cells = c;
    const unsigned char *u = (const unsigned char *)text;
    for (int i = 0; i < at && i < len;) {
        int w = char_width(u + i);
        // Width 2 alone is not enough, as a single byte displayed as two characters may be split
        // between rows. With 80 columns a two-byte character due at column 79 goes to column 0 of
        // the next row, and the cell left empty is counted too.
        if (w == 2 && mb_is_lead(u[i]) && c == screen_columns - 1) {
            c = 0;
            r++;
            cells++;
        }
        c += w;
        cells += w;
        while (c >= screen_columns) {
            c -= screen_columns;
            r++;
        }
        i += mb_char_len(text + i);
    }
    // The character under the cursor may itself have moved to the next row; the cursor has to
    // follow it.
    if (mb_is_lead(u[at]) && u[at + 1] && c == screen_columns - 1) {
        c = 0;
        r++;
    }
    cmdline_cell = cells;
    *row = r < screen_rows ? r : screen_rows - 1;
    *col = c;
}

void cmdline_cursor()
{
    if (!text || !screen_ready())
        return;
    int row, col;
    cell_of(pos, &row, &col);
    cursor_goto(row, col);
}

/* ---- editing ---- */

// Start of the character before byte offset at.
static int char_before(int at)
{
    // Walks from the start of the text, because the second byte of a character can look like a
    // lead byte and stepping backwards would be ambiguous. The fallback step of 1 keeps the loop
    // moving if a length comes back as 0. Offset 0 yields 0.
    int prev = 0;
    for (int i = 0; i < at; i += mb_char_len(text + i) ? mb_char_len(text + i) : 1)
        prev = i;
    return prev;
}

// Removes bytes from `from` up to but not including `to`; both have to lie on character
// boundaries. In "abcdef" with the cursor at 5, removing 1 to 3 leaves "adef" and the cursor at 3;
// a cursor at 2 would land on 1.
static void delete_range(int from, int to)
{
    // The extra byte carries the terminating zero along.
    std::memmove(text + from, text + to, (size_t)(len - to + 1));
    len -= to - from;
    if (pos >= to)
        pos -= to - from;
    else if (pos > from)
        pos = from;
}

// All or nothing: returns 0 and leaves the line as it was when the result would pass `limit`.
// Typing and completion pass different limits.
static int insert_bytes(const char *s, int n, int limit)
{
    if (len + n > limit)
        return 0;
    // The tail, with its zero, has to move before the new bytes overwrite it; the areas may
    // overlap.
    std::memmove(text + pos + n, text + pos, (size_t)(len - pos + 1));
    std::memcpy(text + pos, s, (size_t)n);
    len += n;
    pos += n;
    return 1;
}

// Replaces the whole line and puts the cursor at its end; text beyond the typing limit is cut off.
static void set_text(const char *s)
{
    size_t n = std::strlen(s);
    if (n > CMDLINE_TYPED_MAX)
        n = CMDLINE_TYPED_MAX;
    std::memcpy(text, s, n);
    text[n] = 0;
    len = pos = (int)n;
}

static int is_blank_byte(int c)
{
    return c == ' ' || c == '\t';
}

// Class of the character at offset i for CTRL-W: 0 blank, 1 keyword, 2 other
// single-byte, 3 two-byte.
static int word_class(int i)
{
    unsigned char c = (unsigned char)text[i];
    if (is_blank_byte(c))
        return 0;
    // At the end of the text the following byte is the zero, so a lone lead byte is classed as a
    // single byte.
    if (mb_is_lead(c) && text[i + 1])
        return 3;
    return std::isalnum(c) || c == '_' || c >= 0x80 ? 1 : 2;
}

// Removes the blanks before the cursor and then one run of characters of the same class: "set ab+
// " becomes "set ab", because '+' and 'b' differ in class.
static void delete_word_before()
{
    int start = pos;
    while (start > 0 && word_class(char_before(start)) == 0)
        start = char_before(start);
    if (start > 0) {
        int cls = word_class(char_before(start));
        while (start > 0 && word_class(char_before(start)) == cls)
            start = char_before(start);
    }
    delete_range(start, pos);
}

/* ---- history ---- */

// Follows the history option: the newest entries stay, in order.
static void history_resize()
{
    int want = opt_history < 0 ? 0 : opt_history;
    if (want == history_size)
        return;
    // Allocated before the old array is touched, so that a failure loses no entry.
    char **grown = want ? (char **)alloc_clear((size_t)want, sizeof(char *), 1) : nullptr;
    if (want && !grown)
        return; // the old array stays
    int keep = 0;
    if (history_newest >= 0) {
        int have = history_size;
        keep = have < want ? have : want;
        // Entry k counted back from the newest goes to keep - 1 - k.
        for (int k = 0; k < have; k++) {
            // Adding `have` keeps the index from going negative. With 5 slots, the newest at 1 and
            // 3 wanted, k picks 1, 0, 4 for the new slots 2, 1, 0, and the entries at 3 and 2 are
            // freed.
            int from = ((history_newest - k) % have + have) % have;
            if (k < keep)
                grown[keep - 1 - k] = history[from];
            else
                std::free(history[from]);
        }
    }
    std::free(history);
    history = grown;
    history_size = want;
    // The next entry goes one past this index: into a free slot after growing, or onto the oldest
    // entry at index 0 when the array is full.
    history_newest = keep > 0 ? keep - 1 : (want ? want - 1 : -1);
    if (keep == 0 && want)
        history_newest = want - 1; // next entry goes to index 0
}

static int history_has_newest()
{
    // In an empty history the index may point at a slot that holds no string, hence the test of
    // the pointer.
    return history_size > 0 && history_newest >= 0 && history[history_newest];
}

static void history_add(const char *line)
{
    if (history_size <= 0)
        return;
    // Copied before the index moves; when memory runs out the history stays as it was.
    char *copy = string_save(line);
    if (!copy)
        return;
    ftp_strip_logins(copy); // a password typed into a name is not kept
    history_newest = (history_newest + 1) % history_size;
    // Frees the oldest entry once the circle is full; before that the slot is null.
    std::free(history[history_newest]);
    history[history_newest] = copy;
}

// One step from index i: older or newer; -1 when there is no step.
static int history_step(int i, int older)
{
    // Index history_size stands for the new line below the newest entry. With 5 slots and the
    // newest at 1, older steps visit 1, 0, 4, 3, 2 and then give -1; newer steps go back the same
    // way and end at history_size.
    if (older) {
        if (i == history_size)
            return history_newest;
        if (i == (history_newest + 1) % history_size)
            return -1; // the oldest was reached
        return i == 0 ? history_size - 1 : i - 1;
    }
    if (i == history_size)
        return -1;
    if (i == history_newest)
        return history_size;
    return i == history_size - 1 ? 0 : i + 1;
}

static void history_move(int older, int use_prefix)
{
    if (history_size == 0 || history_newest < 0)
        return;
    // i is a trial position; history_browse changes only once an entry has been found.
    int i = history_browse;
    for (;;) {
        int j = history_step(i, older);
        if (j < 0 || (j < history_size && !history[j]))
            break; // an end, or an absent entry: stay
        i = j;
        if (!use_prefix || i == history_size || !history_prefix
            || std::strncmp(history[i], history_prefix, std::strlen(history_prefix)) == 0)
            break;
    }
    // The loop can also end on a skipped entry because the history ran out; the line then keeps
    // its present text.
    if (use_prefix && i != history_size && history_prefix
        && std::strncmp(history[i], history_prefix, std::strlen(history_prefix)) != 0)
        i = history_browse; // nothing with the prefix
    if (i == history_browse)
        return;
    history_browse = i;
    // Stepping past the newest entry gives an empty line, not what was typed before browsing.
    set_text(i == history_size ? "" : history[i]);
}

/* ---- completion ---- */

// Shell-style match of a prefix pattern: '*' any run, '?' one byte.
int completion_match(const char *pat, const char *s)
{
    // An exhausted pattern matches whatever is left of the name, so "se" matches "set" and "s*t"
    // matches "split".
    if (!*pat)
        return 1;
    if (*pat == '*') {
        // Tries the rest of the pattern at each tail of the name, the empty one included.
        for (;; s++) {
            if (completion_match(pat + 1, s))
                return 1;
            if (!*s)
                return 0;
        }
    }
    if (!*s)
        return 0;
    if (*pat == '?' || *pat == *s)
        return completion_match(pat + 1, s + 1);
    return 0;
}

int completion_add(char ***list, int *count, const char *name)
{
    // Room for the new name and the closing null.
    char **grown = (char **)realloc_memory(*list, sizeof(char *) * (size_t)(*count + 2), 1);
    if (!grown)
        return 0;
    *list = grown;
    // A failed copy writes null into the slot, so the list stays terminated, and the count is left
    // alone.
    if (!(grown[*count] = string_save(name)))
        return 0;
    grown[++*count] = nullptr;
    return 1;
}

static int has_wildcard(const char *s)
{
    return std::strpbrk(s, "*?[{") != nullptr;
}

// File names for word through the platform's expansion (names converted to
// and from the system encoding); directories only for CTX_DIRECTORY.
static int expand_files(const char *word, int directories, char ***out)
{
    // The 2 spare bytes are for the added '*' and the terminating zero.
    char pattern[CMDLINE_BUFFER + 2];
    const char *tail = word;
    for (const char *p = word; *p; p++)
        if (*p == '/' || *p == '\\')
            tail = p + 1;
    // "src/ma" is looked up as "src/ma*"; a last component that starts with '~' goes out without
    // the star.
    std::snprintf(pattern, sizeof pattern, "%s%s", word, *tail == '~' ? "" : "*");
    int count = 0;
    char **list = nullptr;
    int ok;
    if (cmdline_expand_hook) {
        ok = cmdline_expand_hook(pattern, &count, &list);
    } else {
        const char *sys = file_name_to_system(pattern, opt_kanji_options());
        char sysname[CMDLINE_BUFFER * 2];
        // The expansion takes writable strings, so the converted name is copied; if the conversion
        // gives null the pattern is used unconverted.
        std::snprintf(sysname, sizeof sysname, "%s", sys ? sys : pattern);
        char *names[1] = {sysname};
        ok = expand_file_args(1, names, &count, &list, 0, 0);
        for (int i = 0; ok && i < count; i++) {
            const char *back = file_name_from_system(list[i], opt_kanji_options());
            // When the copy cannot be made, the name simply stays in its system form.
            if (back && std::strcmp(back, list[i]) != 0) {
                if (char *copy = string_save(back)) {
                    std::free(list[i]);
                    list[i] = copy;
                }
            }
        }
    }
    if (!ok)
        return 0;
    char **kept = nullptr;
    int n = 0;
    for (int i = 0; i < count; i++) {
        size_t l = std::strlen(list[i]);
        if (has_wildcard(pattern) && std::strcmp(list[i], pattern) == 0)
            continue; // an unmatched pattern comes back as it is
        // Directories are recognised by the trailing '/' of the expanded name.
        if (directories && (l == 0 || list[i][l - 1] != '/'))
            continue;
        completion_add(&kept, &n, list[i]);
    }
    // The kept names are copies, so the whole expansion result can go.
    free_list(list, count);
    *out = kept;
    return n;
}

// Returns the number of names and hands the list to the caller, who frees it. An unknown context
// gives 0 and a null list.
int cmdline_expand_names(int context, const char *word, char ***list)
{
    *list = nullptr;
    int count = 0;
    switch (context) {
    case CTX_COMMAND:
        for (int i = 0; i < EX_COMMAND_COUNT; i++)
            if (completion_match(word, ex_commands[i].name))
                completion_add(list, &count, ex_commands[i].name);
        return count;
    case CTX_OPTION:
    case CTX_BOOL_OPTION:
        return opt_expand_names(word, context == CTX_BOOL_OPTION, list);
    case CTX_FILE:
    case CTX_DIRECTORY:
        return expand_files(word, context == CTX_DIRECTORY, list);
    case CTX_TAG:
        buffers_hooks.tag_names_matching(word, &count, list);
        return count;
    }
    return 0;
}

// 1 when name ends in an extension listed in `suffixes`.
static int has_low_suffix(const char *name)
{
    // Only the last extension counts, and it has to equal a listed one in full. With ".bak.o" in
    // the option, "main.o" is compared with ".bak" and then ".o" and matches, while "main.obj"
    // does not.
    const char *dot = std::strrchr(name, '.');
    if (!dot || !opt_suffixes)
        return 0;
    size_t n = std::strlen(dot);
    for (const char *s = opt_suffixes; (s = std::strchr(s, '.')) != nullptr;) {
        const char *e = std::strchr(s + 1, '.');
        size_t l = e ? (size_t)(e - s) : std::strlen(s);
        if (l == n && std::strncmp(s, dot, n) == 0)
            return 1;
        s += l;
    }
    return 0;
}

// Index of the one name without a low-priority suffix; -1 when there is none or more than one. A
// single name wins whatever its suffix: with ".o" listed, main.c and main.o give main.c.
int cmdline_unique_match(char **list, int count)
{
    if (count == 1)
        return 0;
    int found = -1;
    for (int i = 0; i < count; i++)
        if (!has_low_suffix(list[i])) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

// The count of -1 makes the next complete() work out context and word afresh.
static void completion_end()
{
    free_list(comp_list, comp_count);
    comp_list = nullptr;
    comp_count = -1;
    comp_index = 0;
}

// The replacement text for the completed word (owned), or null.
static char *expand_step(const char *word, int mode)
{
    // Modes 1 and 2 step to the next and previous name and stop at the ends, 3 steps forward and
    // wraps, 4 returns all names joined by blanks, 5 the longest common beginning, and 0 starts
    // over with the best match.
    if (mode >= 1 && mode <= 3) {
        if (comp_count <= 0)
            return nullptr;
        if (mode == 2)
            comp_index = comp_index > 0 ? comp_index - 1 : 0;
        else if (comp_index + 1 < comp_count)
            comp_index++;
        else if (mode == 3)
            comp_index = 0;
        return string_save(comp_list[comp_index]);
    }
    // Modes 4 and 5 may reuse the names of a running completion; mode 0 drops them.
    if (mode != 4 && mode != 5)
        completion_end();
    if (comp_count < 0) {
        comp_count = cmdline_expand_names(comp_context, word, &comp_list);
        comp_index = 0;
    }
    if (comp_count <= 0)
        return nullptr;
    if (mode == 5) {
        // n shrinks with each name: "number" and "numbers" leave 6. A shorter name stops the
        // comparison at its zero, which differs from the first name's byte there.
        size_t n = std::strlen(comp_list[0]);
        for (int i = 1; i < comp_count; i++) {
            size_t k = 0;
            while (k < n && comp_list[i][k] == comp_list[0][k])
                k++;
            n = k;
        }
        char *common = (char *)alloc_memory(n + 1, 1);
        if (common) {
            std::memcpy(common, comp_list[0], n);
            common[n] = 0;
        }
        // No name is shown yet, so the next step in either direction lands on index 0.
        comp_index = -1;
        return common;
    }
    if (mode == 4) {
        // Each name is counted with one separator, plus one byte for the terminating zero.
        size_t total = 1;
        for (int i = 0; i < comp_count; i++)
            total += std::strlen(comp_list[i]) + 1;
        char *all = (char *)alloc_memory(total, 1);
        if (all) {
            all[0] = 0;
            for (int i = 0; i < comp_count; i++) {
                if (i)
                    std::strcat(all, " ");
                std::strcat(all, comp_list[i]);
            }
        }
        // All the names are now in the line, leaving nothing to step through.
        completion_end();
        return all;
    }
    int u = cmdline_unique_match(comp_list, comp_count);
    // Several equally good names: the first is shown with a beep and the others can be stepped to.
    if (u < 0) {
        u = 0;
        ring_bell();
    }
    comp_index = u;
    return string_save(comp_list[u]);
}

// Context of the text before the cursor; 0 when the line is not ':'.
static int context_here(const char **start)
{
    // The line is cut at the cursor for the scan, so text after it has no influence; the byte has
    // to be put back before anyone else reads the line.
    char saved = text[pos];
    text[pos] = 0;
    int ctx = cmdline_set_context(first_char, text, start);
    text[pos] = saved;
    return ctx;
}

// One completion step; 0 when there is nothing to complete here (the caller
// inserts the key).
static int complete(int mode)
{
    // Later steps reuse the stored start. Since each step leaves the cursor behind the inserted
    // name, the bytes from comp_start to pos are what the next one replaces.
    if (comp_count < 0) {
        const char *start = text + pos;
        comp_context = context_here(&start);
        comp_start = (int)(start - text);
    }
    // Returning 1 swallows the key after the beep, whereas CTX_NONE returns 0 and gets the key
    // inserted.
    if (comp_context == CTX_BEEP) {
        ring_bell();
        return 1;
    }
    if (comp_context == CTX_NONE)
        return 0;
    if (screen_ready()) {
        int row, col;
        cell_of(pos, &row, &col);
        // Shown while the names are being collected; the column is held back so that the dots fit
        // in the row.
        screen_put_text("...", row, col < screen_columns - 3 ? col : screen_columns - 3);
        out_flush_buffer();
    }
    char word[CMDLINE_BUFFER];
    std::snprintf(word, sizeof word, "%.*s", pos - comp_start, text + comp_start);
    char *result = expand_step(word, mode);
    if (result) {
        // Checked before anything is deleted, so a name that is too long leaves the line intact. A
        // line of 10 bytes whose 3-byte word becomes 8 bytes long ends up at 15.
        int new_len = len - (pos - comp_start) + (int)std::strlen(result);
        if (new_len > CMDLINE_COMPLETE_MAX) {
            msg_error(em_command_too_long);
        } else {
            delete_range(comp_start, pos);
            pos = comp_start;
            insert_bytes(result, (int)std::strlen(result), CMDLINE_COMPLETE_MAX);
        }
        std::free(result);
    } else if (comp_count <= 0) {
        ring_bell();
    }
    // With a single match there is nothing to cycle through; ending here lets the next press
    // complete from the new text, for instance inside a directory just completed.
    if (comp_count == 1 || comp_count == 0)
        completion_end();
    cmdline_redraw();
    return 1;
}

// CTRL-D: the matches in columns below the line; 0 in context 0.
static int list_matches()
{
    // Uses a list of its own and leaves the line and the stepping state alone.
    const char *start = text + pos;
    int ctx = context_here(&start);
    if (ctx == CTX_BEEP) {
        ring_bell();
        return 1;
    }
    if (ctx == CTX_NONE)
        return 0;
    char word[CMDLINE_BUFFER];
    std::snprintf(word, sizeof word, "%.*s", (int)(text + pos - start), start);
    char **list = nullptr;
    int count = cmdline_expand_names(ctx, word, &list);
    int row, col;
    // Measured at the end of the text, not at the cursor, so that the list starts below a wrapped
    // line.
    cell_of(len, &row, &col);
    msg_move_to(row, col);
    msg_put_char('\n');
    int width = 0;
    for (int i = 0; i < count; i++) {
        int w = text_cells(list[i]);
        if (w > width)
            width = w;
    }
    // Two blanks separate the columns. The last column needs none, hence the 2 added to the screen
    // width: with 80 columns and a longest name of 39 cells, 82 / 41 gives 2 columns.
    width += 2;
    int cols = (screen_columns + 2) / width;
    if (cols < 1)
        cols = 1;
    // Names run down the columns. Seven names in 3 columns need 3 rows: the first row shows names
    // 0, 3 and 6, the second 1 and 4.
    int rows = (count + cols - 1) / cols;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            int k = c * rows + r;
            if (k >= count)
                break;
            size_t l = std::strlen(list[k]);
            int dir = (ctx == CTX_FILE || ctx == CTX_DIRECTORY) && l && list[k][l - 1] == '/';
            if (dir && highlight_select('d'))
                highlight_on();
            int w = msg_put_visible(list[k], -1);
            if (dir)
                highlight_off();
            // Pads only when another name follows in this row.
            if (c + 1 < cols && k + rows < count)
                for (; w < width; w++)
                    msg_put_char(' ');
        }
        msg_put_char('\n');
    }
    free_list(list, count);
    // The list has pushed the line down; its new row has to be set before the redraw.
    command_row = message_row;
    cmdline_redraw();
    return 1;
}

/* ---- contexts ---- */

// Past a pattern delimited by its first character (backslash escapes,
// two-byte characters whole).
static const char *skip_pattern(const char *p)
{
    // Expects p on the delimiter. "/a\/b/p" returns the address of "p"; an unclosed pattern
    // returns the end of the string.
    char delim = *p++;
    // Two-byte characters are passed whole because their second byte can have the value of a
    // backslash or of the delimiter.
    while (*p && *p != delim) {
        if (*p == '\\' && p[1])
            p++;
        else if (mb_is_lead((unsigned char)*p) && p[1])
            p++;
        p++;
    }
    return *p ? p + 1 : p;
}

static const char *skip_range(const char *p)
{
    // Passes over addresses without checking them: in "'a,/x/+1p" it stops at the "p".
    for (;;) {
        while (is_blank_byte(*p))
            p++;
        if (*p == '\'' && p[1])
            p += 2;
        else if (*p == '/' || *p == '?')
            p = skip_pattern(p);
        else if (*p && (std::strchr("$%.,;+-", *p) || std::isdigit((unsigned char)*p)))
            p++;
        else
            return p;
    }
}

// Where the argument of a command ends ('|' or newline not escaped); null
// when it runs to the end. *comment is set at an unescaped '"'.
static const char *argument_bar(const char *p, uint16_t flags, int *comment)
{
    *comment = 0;
    // With CMD_KEEP_QUOTE a '"' is part of the argument and does not end it.
    for (; *p; p++) {
        if (*p == CTRL_V && p[1]) {
            p++;
            continue;
        }
        if (*p == '\\' && (p[1] == '|' || p[1] == '\n' || p[1] == '"')) {
            p++;
            continue;
        }
        if (*p == '|' || *p == '\n')
            return p;
        if (*p == '"' && !(flags & CMD_KEEP_QUOTE)) {
            *comment = 1;
            return p;
        }
        if (mb_is_lead((unsigned char)*p) && p[1])
            p++;
    }
    return nullptr;
}

// Commands whose file argument may be followed by '|' and another command.
static int bar_continues(int cmd)
{
    static const int list[] = {CX_args, CX_buffer, CX_edit, CX_ex, CX_next, CX_new,
                               CX_split, CX_snext, CX_visual, CX_wnext};
    for (int c : list)
        if (c == cmd)
            return 1;
    return 0;
}

// The first '|' or newline of p not escaped by a backslash or CTRL-V
// (two-byte characters skipped whole); null when there is none.
static const char *unescaped_bar(const char *p)
{
    // Unlike argument_bar, any byte after a backslash is skipped and quotes have no meaning.
    for (; *p; p++) {
        if ((*p == '\\' || *p == CTRL_V) && p[1])
            p++;
        else if (*p == '|' || *p == '\n')
            return p;
        else if (mb_is_lead((unsigned char)*p) && p[1])
            p++;
    }
    return nullptr;
}

static int command_index(const char *name, int n, const char **after)
{
    *after = name + n;
    if (name[0] == 'k' && n >= 1) {
        // With "ka" the command is k and "a" its argument, unless a command is found whose name is
        // at least as long as the letters typed.
        int i = ex_find_command("k", 1);
        int full = ex_find_command(name, n);
        if (n == 1 || full < 0 || std::strlen(ex_commands[full].name) < (size_t)n) {
            *after = name + 1; // the letters after 'k' are its argument
            return i;
        }
        return full;
    }
    int i = ex_find_command(name, n);
    // Letters that name no command but start with "sc", "sg" or "sr" are taken as a substitute
    // with its flags attached.
    if (i < 0 && name[0] == 's' && n >= 2 && std::strchr("cgr", name[1]))
        return CX_substitute;
    return i;
}

// Goes through the line command by command, restarting after each '|' or newline that separates
// two of them, and answers for the last one. *start is set to the word to complete: "1,5wri" gives
// CTX_COMMAND with *start at "wri".
int cmdline_set_context(int first, const char *line, const char **start)
{
    *start = line + std::strlen(line);
    if (first != ':')
        return CTX_NONE;
    const char *p = line;
    for (;;) {
        while (is_blank_byte(*p) || *p == ':' || *p == '|')
            p++;
        if (*p == '"')
            return CTX_NONE;
        p = skip_range(p);
        const char *name = p;
        // The test of *p comes first because strchr would also find the terminating zero.
        if (*p && std::strchr("@!=><&~#", *p))
            p++;
        else
            while (std::isalpha((unsigned char)*p) || *p == '*')
                p++;
        // The name reaches the cursor and is still being typed; an empty line counts too and
        // offers the command names.
        if (!*p) {
            *start = name;
            return CTX_COMMAND;
        }
        const char *after;
        // A character that cannot start a name leaves p at name, which is treated like an unknown
        // command.
        int cmd = p > name ? command_index(name, (int)(p - name), &after) : -1;
        if (cmd < 0)
            return CTX_BEEP;
        p = after;
        if (*p == '!')
            p++;
        int shell = 0;
        if (cmd == CX_write) {
            if (p[0] == '>' && p[1] == '>')
                p += 2;
            else if (*p == '!')
                shell = 1, p++;
        } else if (cmd == CX_read && *p == '!') {
            shell = 1;
            p++;
        } else if (cmd == CX_lshift || cmd == CX_rshift) {
            while (*p == '<' || *p == '>')
                p++;
        }
        uint16_t flags = ex_commands[cmd].flags;
        while (is_blank_byte(*p))
            p++;
        const char *arg = p;
        // With `shell` set a '|' belongs to the shell's command line, so it is not taken as a
        // separator.
        if ((flags & CMD_BAR_ENDS) && !shell) {
            int comment;
            const char *bar = argument_bar(arg, flags, &comment);
            if (bar && comment)
                return CTX_NONE;
            if (bar) {
                p = bar + 1;
                continue;
            }
        }
        if (!(flags & CMD_ARGUMENT))
            return CTX_NONE;
        if (bar_continues(cmd)) {
            if (const char *bar = unescaped_bar(arg)) {
                p = bar + 1;
                continue;
            }
        }
        if (cmd == CX_global || cmd == CX_vglobal) {
            if (!*arg)
                return CTX_NONE;
            // What follows the pattern is a command of its own, so the loop starts over there:
            // "g/x/pri" completes "pri".
            p = skip_pattern(arg);
            continue;
        }
        if (cmd == CX_substitute || cmd == CX_amp) {
            if (*arg && cmd == CX_substitute) {
                // In "s/a/b/g|pri" this passes "/a/", the loop below passes "b/", and the flags
                // are then skipped up to '|', where the next command begins.
                const char *q = skip_pattern(arg);
                if (*q) {
                    char delim = *arg;
                    while (*q && *q != delim) {
                        if (*q == '\\' && q[1])
                            q++;
                        q++;
                    }
                    if (*q)
                        q++;
                }
                arg = q;
            }
            while (*arg && !std::strchr("|\"#", *arg))
                arg++;
            if (*arg == '|') {
                p = arg + 1;
                continue;
            }
            return CTX_NONE;
        }
        const char *word = arg;
        for (const char *q = arg; *q; q++) {
            if (*q == '\\' && q[1])
                q++;
            else if (is_blank_byte(*q))
                word = q + 1;
        }
        if (cmd == CX_set)
            return opt_set_context(arg, start);
        if (cmd == CX_tag) {
            *start = arg;
            return CTX_TAG;
        }
        *start = word;
        if (cmd == CX_cd || cmd == CX_chdir)
            return CTX_DIRECTORY;
        if (flags & CMD_FILES)
            return CTX_FILE;
        return CTX_NONE;
    }
}

/* ---- keys ---- */

static int get_key(int *typed)
{
    // A key pushed back is served before the typeahead and reported as not typed.
    if (pushed_key >= 0) {
        int k = pushed_key;
        pushed_key = -1;
        *typed = 0;
        return k;
    }
    int k = ta_get_key();
    *typed = key_typed;
    if (!is_ntconsole && (k == 17 || k == 29)) {
        int second = 0;
        k = console_key_emulation(k, &second);
        // One key may stand for two; the second waits for the next call.
        if (second)
            pushed_key = second;
    }
    return k;
}

// A literal character: up to three decimal digits form a code; a key that
// ends the digits is read again afterwards. *second is set for a two-byte
// character.
static int read_literal(int *second)
{
    int saved = editor_state;
    editor_state = STATE_CHAR_ARG;
    int typed, code = 0, digits = 0, c;
    *second = 0;
    for (;;) {
        c = get_key(&typed);
        if (interrupted) {
            c = CTRL_C;
            break;
        }
        // "65x" gives code 65 and leaves x for the next read. After a third digit c becomes -1,
        // since no extra key was read that would have to be pushed back.
        if (c >= '0' && c <= '9' && digits < 3) {
            code = code * 10 + (c - '0');
            digits++;
            if (digits < 3)
                continue;
            c = -1;
        }
        break;
    }
    if (digits) {
        if (c >= 0)
            pushed_key = c;
        // Code 0 becomes a newline byte, because a zero would end the text; 300 becomes 300 % 128
        // = 44.
        c = code == 0 ? NL : code >= 256 ? code % 128 : code;
    } else if (c == K_NUL) {
        c = NL;
    } else if (c < 0x100 && mb_is_lead(c)) {
        *second = get_key(&typed);
    }
    editor_state = saved;
    // An interrupt that arrived here has become a literal CTRL-C; left set, it would make
    // cmdline_get abandon the line at the next key.
    interrupted = 0;
    return c;
}

static void insert_key(int c, int second)
{
    char unit[2];
    int n = 1;
    unit[0] = (char)c;
    if (second) {
        unit[1] = (char)second;
        n = 2;
    }
    // Both bytes go in one call, so at the length limit a two-byte character is dropped whole.
    insert_bytes(unit, n, CMDLINE_TYPED_MAX);
}

// Abbreviation before key (key + 256 for the ending keys); 1 when expanded.
static int abbrev_check(int key)
{
    // Only the text before the cursor is offered for matching, through pos.
    if (opt_paste || no_abbreviations)
        return 0;
    return abbr_check(key, text, pos, 0);
}

// Actions of the editing keys; returns 1 when the key was handled.
static int edit_key(int c)
{
    switch (c) {
    case CTRL_B: pos = 0; return 1;
    case CTRL_E: pos = len; return 1;
    case K_LEFT:
        if (pos > 0)
            pos = char_before(pos);
        return 1;
    case K_RIGHT:
        if (pos < len)
            pos += mb_char_len(text + pos);
        return 1;
    case K_S_LEFT:
        // The first step leaves the start of the present word; the loop then runs to the start of
        // the one before. In "ab cd" position 3 goes to 0.
        if (pos > 0)
            pos = char_before(pos);
        while (pos > 0 && !is_blank_byte(text[char_before(pos)]))
            pos = char_before(pos);
        return 1;
    case K_S_RIGHT:
        // Stops at the blank after a word, not at the next word: in "ab cd" position 0 goes to 2.
        if (pos < len)
            pos += mb_char_len(text + pos);
        while (pos < len && !is_blank_byte(text[pos]))
            pos += mb_char_len(text + pos);
        return 1;
    case CTRL_W: delete_word_before(); return 1;
    case CTRL_U: len = pos = 0; text[0] = 0; return 1;
    }
    return 0;
}

enum { LINE_GOES_ON, LINE_ACCEPTED, LINE_ABANDONED };

// The order of the tests matters: the wildchar comes before its ordinary meaning, and CTRL-N and
// CTRL-P step through matches while a completion is active before they serve the history.
static int key_action(int c, int typed, int *after_wild_esc)
{
    // Only a typed wildchar completes; one from a mapping is handled as an ordinary key. When ESC
    // is the wildchar, a second ESC in a row is not wild and abandons the line.
    int wild = c == opt_wildchar && typed && !(c == ESC && *after_wild_esc);
    *after_wild_esc = 0;
    if (wild) {
        *after_wild_esc = c == ESC;
        if (complete(comp_count >= 0 ? 3 : 0))
            return LINE_GOES_ON;
        insert_key(c, 0);
        return LINE_GOES_ON;
    }
    // An ESC that was not typed, as from a mapping, accepts the line; a typed one abandons it
    // further down.
    if (c == CR || c == NL || (c == ESC && !typed)) {
        if (abbrev_check(c + 256))
            return LINE_GOES_ON;
        return LINE_ACCEPTED;
    }
    if (c == ESC || c == CTRL_C)
        return LINE_ABANDONED;
    if (c == CTRL_A || c == CTRL_L) {
        if (!complete(c == CTRL_A ? 4 : 5))
            insert_key(c, 0);
        return LINE_GOES_ON;
    }
    if ((c == CTRL_N || c == CTRL_P) && comp_count >= 0) {
        complete(c == CTRL_N ? 1 : 2);
        return LINE_GOES_ON;
    }
    if (c == CTRL_D) {
        if (!list_matches())
            insert_key(c, 0);
        return LINE_GOES_ON;
    }
    // Delete at the end of the text acts like backspace. On an empty line both abandon it;
    // backspace at the start of a line with text does nothing.
    if (c == BS || (c == K_DEL && pos == len)) {
        if (len == 0)
            return LINE_ABANDONED;
        if (pos > 0)
            delete_range(char_before(pos), pos);
        return LINE_GOES_ON;
    }
    if (c == K_DEL) {
        delete_range(pos, pos + mb_char_len(text + pos));
        return LINE_GOES_ON;
    }
    if (edit_key(c))
        return LINE_GOES_ON;
    if (c == K_UP || c == CTRL_P || c == K_S_UP || c == K_DOWN || c == CTRL_N || c == K_S_DOWN) {
        int shifted = c == K_S_UP || c == K_S_DOWN;
        // Taken once per run of shifted keys: each move replaces the text and cursor, yet the
        // search goes on with the original beginning. If the allocation fails, the move is made
        // without a prefix.
        if (shifted && !history_prefix) {
            history_prefix = (char *)alloc_memory((size_t)pos + 1, 1);
            if (history_prefix) {
                std::memcpy(history_prefix, text, (size_t)pos);
                history_prefix[pos] = 0;
            }
        }
        history_move(c == K_UP || c == CTRL_P || c == K_S_UP, shifted);
        return LINE_GOES_ON;
    }
    if (c == CTRL_V || (c == CTRL_S && window_mode)) {
        if (screen_ready()) {
            int row, col;
            cell_of(pos, &row, &col);
            // Marks the cursor position until the literal key has been read; the later redraw
            // removes it.
            screen_put_char('^', row, col);
            cursor_goto(row, col);
            out_flush_buffer();
        }
        int second;
        int lit = read_literal(&second);
        if (lit < 0x100)
            insert_key(lit, second);
        return LINE_GOES_ON;
    }
    if (c == K_NUL) {
        insert_key(NL, 0); // a newline byte stands for NUL
        return LINE_GOES_ON;
    }
    if (c == K_TEXT_A0) {
        insert_key(0xA0, 0);
        return LINE_GOES_ON;
    }
    if (c >= 0x100)
        return LINE_GOES_ON; // other special keys have no text form
    int second = 0;
    if (mb_is_lead(c)) {
        int t;
        second = get_key(&t);
        // A special key cannot be a second byte, so the lead byte is inserted alone.
        if (second >= 0x100)
            second = 0;
    }
    // A character that cannot belong to a keyword ends the word before it, so abbreviations are
    // tried before it is inserted.
    if (!second && !(std::isalnum(c) || c == '_' || c >= 0x80) && abbrev_check(c))
        return LINE_GOES_ON; // the key follows from the typeahead
    insert_key(c, second);
    return LINE_GOES_ON;
}

// Toggles the input method for a typed control key listed in fepkey; 1 when
// the key was consumed.
static int fep_key(int c, int typed)
{
    if (!typed || !current_buffer || !current_buffer->fepctrl || !ime_key_toggles(c, K_NUL, opt_fepkey))
        return 0;
    ime_toggle();
    return 1;
}

static void line_end(int accepted)
{
    text[len] = 0;
    if (len > 0) {
        // With this bit set abandoned lines and repeats are stored as well; otherwise only
        // accepted lines that differ from the newest entry.
        int every = (opt_option & 0x10) != 0;
        history_resize();
        if ((accepted || every) && history_size > 0
            && (every || !history_has_newest() || std::strcmp(history[history_newest], text) != 0))
            history_add(text);
        if (first_char == ':') {
            std::free(pending_cmdline);
            // Set for abandoned lines too. Logins are stripped from the copy, while the caller's
            // buffer keeps the full text.
            pending_cmdline = string_save(text);
            if (pending_cmdline)
                ftp_strip_logins(pending_cmdline);
        }
    }
    if (current_buffer && current_buffer->fepctrl && ime_is_open())
        ime_close();
}

// Returns 1 when the line was accepted and 0 when it was abandoned. The buffer needs room for the
// longest text the limits allow plus the terminating zero, and it holds the text in either case.
int cmdline_get(int first, char *buffer)
{
    char *outer = text; // a nested line (a mapping's command) keeps the caller's
    int outer_len = len, outer_pos = pos, outer_first = first_char;
    text = buffer;
    len = pos = 0;
    text[0] = 0;
    first_char = first;
    history_resize();
    // Set after the resize, because "not browsing" is expressed by the current history_size.
    history_browse = history_size;
    std::free(history_prefix);
    history_prefix = nullptr;
    completion_end();
    int saved_state = editor_state;
    editor_state = STATE_CMDLINE;
    cmdline_redraw();
    int after_wild_esc = 0, result;
    for (;;) {
        cmdline_cursor();
        out_flush_buffer();
        int typed;
        int c = get_key(&typed);
        // An interrupt replaces whatever key was read and so takes the normal way of abandoning a
        // line.
        if (interrupted) {
            interrupted = 0;
            c = CTRL_C;
        }
        if (c != K_S_UP && c != K_S_DOWN) {
            std::free(history_prefix);
            history_prefix = nullptr;
        }
        // Done before the key is acted on, so that a key that edits the text finds no completion
        // still tied to the old word.
        if (comp_count >= 0 && !(c == opt_wildchar && typed) && c != CTRL_A && c != CTRL_L
            && c != CTRL_N && c != CTRL_P)
            completion_end();
        if (fep_key(c, typed))
            continue;
        result = key_action(c, typed, &after_wild_esc);
        if (result != LINE_GOES_ON)
            break;
        // Any other key ends the browsing; the next step up starts again at the newest entry.
        if (c != K_UP && c != K_DOWN && c != K_S_UP && c != K_S_DOWN && c != CTRL_N
            && c != CTRL_P)
            history_browse = history_size;
        cmdline_redraw();
    }
    completion_end();
    // Has to run before the outer line is restored below, since it reads the shared text and
    // first_char.
    line_end(result == LINE_ACCEPTED);
    if (result == LINE_ABANDONED)
        msg_show("");
    out_flush_buffer();
    editor_state = saved_state;
    text = outer;
    len = outer_len;
    pos = outer_pos;
    first_char = outer_first;
    return result == LINE_ACCEPTED;
}
