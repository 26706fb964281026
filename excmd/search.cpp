// Pattern search in buffers.
//
// A simple search runs one compiled program over each line; a compound
// search (any "&&"/"||" or flag letter) evaluates the node chain of
// search_nodes over a window of search_lines lines, optionally joined into
// one text. Both are reached through first_match, which answers the
// earliest match on one line at or after a column; backward searches call
// it repeatedly to find the last match before the start column. A simple
// search with a literal (re_literal) first finds the next line holding it in
// the data blocks' text (ml_find_bytes).
//
// Invariants:
//   1. Columns handed to the engine are character starts, and the engine is
//      always given the whole line (re_exec_at), so '^' and word boundaries
//      see the real start of the line.
//   2. last_used_pattern aliases last_search_pattern or last_subst_pattern.
//   3. search_nodes[0].text is the first pattern of the last parsed search;
//      the nodes survive until the next pattern is typed (n and N reuse them).
#include "excmd/search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/mark.h"
#include "core/message.h"
#include "display/screen.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "normal/normal.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/memline.h"

char *last_search_pattern;
char *last_subst_pattern;
char *last_used_pattern;
int32_t last_search_dir = '/';
int32_t search_off_line;
int32_t search_off_end;
long search_off;
int32_t keep_search_state;
int32_t no_jump_mark;
int32_t search_cmd_len;
int32_t bol_pattern;

int32_t search_lines;
int32_t search_all_files;
int32_t search_join;
int32_t search_ignore_case;
int32_t search_loose_japanese;
SearchNode *search_nodes;
int32_t search_node_count;
static int32_t search_whole_words;

static const char MSG_HIT_BOTTOM[] = "search hit BOTTOM, continuing at TOP";
static const char MSG_HIT_TOP[] = "search hit TOP, continuing at BOTTOM";
static const char MSG_BOTTOM_NO_MATCH[] = "search hit BOTTOM without match";
static const char MSG_TOP_NO_MATCH[] = "search hit TOP without match";

enum { COL_UNLIMITED = 0x7FFFFFFF };

/* ---- the pattern-end scanner and the remembered patterns ---- */

char *pattern_skip(const char *text, int delimiter)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p && *p != delimiter) {
        int opens = (opt_magic && *p == '[') || (!opt_magic && p[0] == '\\' && p[1] == '[');
        if (opens) {
            p += *p == '[' ? 1 : 2;
            if (*p == '^')
                p++;
            if (*p == ']')
                p++;
            while (*p && *p != ']') {
                if (p[0] == '\\' && p[1])
                    p++;
                p += mb_char_len((const char *)p);
            }
            if (*p == ']')
                p++;
            continue;
        }
        if (p[0] == '\\' && p[1])
            p++;
        p += mb_char_len((const char *)p);
    }
    return (char *)p;
}

static void free_nodes()
{
    for (int i = 0; i < search_node_count; i++) {
        re_free(search_nodes[i].program);
        std::free(search_nodes[i].text);
    }
    std::free(search_nodes);
    search_nodes = nullptr;
    search_node_count = 0;
}

static void reset_compound()
{
    free_nodes();
    search_lines = search_all_files = search_join = 0;
    search_ignore_case = search_loose_japanese = search_whole_words = 0;
}

void search_free_all()
{
    reset_compound();
    std::free(last_search_pattern);
    std::free(last_subst_pattern);
    last_search_pattern = last_subst_pattern = last_used_pattern = nullptr;
}

static void set_switches()
{
    if (!keep_search_state) // a caller searching on its own behalf sets re_magic
        re_magic = opt_magic;
    re_ignore_case = opt_ignorecase || search_ignore_case;
    re_loose_japanese = opt_jignorecase || search_loose_japanese;
}

// Compiles text (wrapped in "\<" "\>" for whole words); null after the message.
static RegProgram *compile_text(const char *text)
{
    if (!search_whole_words)
        return re_compile(text);
    size_t n = std::strlen(text);
    char *w = (char *)alloc_memory(n + 5, 1);
    if (!w)
        return nullptr;
    std::snprintf(w, n + 5, "\\<%s\\>", text);
    RegProgram *prog = re_compile(w);
    std::free(w);
    return prog;
}

static void store_pattern(char **slot, const char *text)
{
    if (*slot == text)
        return;
    char *copy = string_save(text);
    if (!copy)
        return;
    std::free(*slot);
    *slot = copy;
}

RegProgram *search_compile(const char *pattern, int store, int which)
{
    if (!pattern || !*pattern) {
        const char *chosen = which == 0 ? last_search_pattern
                             : which == 1 ? last_subst_pattern : last_used_pattern;
        if (!chosen) {
            msg_error(which == 1 ? em_no_previous_substitute : em_no_previous_regexp);
            return nullptr;
        }
        pattern = chosen;
    } else if (!keep_search_state) {
        // A new search pattern that is not the parsed compound one ends it.
        if ((store == 0 || store == 2) && search_node_count &&
            std::strcmp(search_nodes[0].text, pattern) != 0)
            reset_compound();
        // Stored copies are made before the old texts are freed (pattern may alias one).
        char *text = string_save(pattern);
        if (!text)
            return nullptr;
        if (store == 0 || store == 2) {
            store_pattern(&last_search_pattern, text);
            last_used_pattern = last_search_pattern;
        }
        if (store == 1 || store == 2) {
            store_pattern(&last_subst_pattern, text);
            last_used_pattern = last_subst_pattern;
        }
        std::free(text);
        pattern = last_used_pattern;
    }
    bol_pattern = pattern[0] == '^';
    set_switches();
    return compile_text(pattern);
}

/* ---- parsing a typed pattern ---- */

static int add_node(const char *text, size_t len)
{
    SearchNode *grown = (SearchNode *)realloc_memory(search_nodes,
                                                   sizeof(SearchNode) * (size_t)(search_node_count + 1), 1);
    if (!grown)
        return 0;
    search_nodes = grown;
    SearchNode *n = &search_nodes[search_node_count];
    std::memset(n, 0, sizeof *n);
    n->text = (char *)alloc_memory(len + 1, 1);
    if (!n->text)
        return 0;
    std::memcpy(n->text, text, len);
    n->text[len] = 0;
    search_node_count++;
    return 1;
}

// Flag letters after the last delimiter; the position after them.
static char *parse_flags(char *p)
{
    for (;;) {
        int c = (unsigned char)*p;
        if (c == 'i' || c == 'I') {
            if (!opt_ignorecase)
                search_ignore_case = 1;
        } else if (c == 'j' || c == 'c' || c == 'C') {
            if (!opt_jignorecase)
                search_loose_japanese = 1;
        } else if (c == 'l' || c == 'L') {
            long n = 0;
            while (p[1] >= '0' && p[1] <= '9' && n < 100000)
                n = n * 10 + (*++p - '0');
            if (n < 1)
                n = 1;
            if (n > search_lines)
                search_lines = (int32_t)n;
        } else if (c == 'J') {
            search_join = 1;
            if (search_lines < 2)
                search_lines = 2;
        } else if (c == 'w') {
            search_whole_words = 1;
        } else if (c == 'W') {
            search_all_files = 1;
        } else {
            return p;
        }
        if (search_lines < 1)
            search_lines = 1;
        p++;
    }
}

char *search_parse_pattern(char *text, int delimiter)
{
    reset_compound();
    char *start = text;
    char *end = pattern_skip(start, delimiter);
    if (!add_node(start, (size_t)(end - start)))
        return end;
    char *first_end = end;
    char *p = end;
    // Continuations: delimiter "&&" or "||", an optional '~', the delimiter.
    while (*p == delimiter && (p[1] == '&' || p[1] == '|') && p[2] == p[1]) {
        int is_and = p[1] == '&';
        char *q = p + 3;
        int negate = *q == '~';
        if (negate)
            q++;
        if (*q != delimiter)
            break;
        char *s = q + 1;
        char *e = pattern_skip(s, delimiter);
        if (!add_node(s, (size_t)(e - s)))
            break;
        int prev = search_node_count - 2, cur = search_node_count - 1;
        if (is_and)
            search_nodes[prev].and_next = cur;
        else
            search_nodes[prev].or_next = cur;
        search_nodes[cur].negate = negate;
        if (search_lines < 1)
            search_lines = 1;
        p = e;
    }
    if (*p == delimiter)
        p = parse_flags(p + 1);
    // Compile every node now that the flags are known.
    set_switches();
    for (int i = 0; i < search_node_count && search_lines; i++) {
        search_nodes[i].program = compile_text(search_nodes[i].text);
        if (!search_nodes[i].program) {
            re_free(search_nodes[0].program);
            search_nodes[0].program = nullptr;
            break;
        }
    }
    *first_end = 0;
    return p;
}

/* ---- matching one line ---- */

static int is_blank_at(const unsigned char *p, int *len)
{
    if (*p == ' ' || *p == '\t') {
        *len = 1;
        return 1;
    }
    if (p[0] == 0x81 && p[1] == 0x40) {
        *len = 2;
        return 1;
    }
    return 0;
}

// Appends line text (from col) to the joined text, with the separator rules.
static int join_append(char **t, size_t *len, size_t *cap, const char *line, int leading)
{
    const unsigned char *s = (const unsigned char *)line;
    int n;
    if (leading)
        while (is_blank_at(s, &n))
            s += n;
    // Trailing blanks are dropped: find the end of the last non-blank.
    const unsigned char *e = s, *q = s;
    while (*q) {
        int l = mb_char_len((const char *)q);
        if (!is_blank_at(q, &n))
            e = q + l;
        q += l;
    }
    size_t add = (size_t)(e - s);
    if (*len + add + 2 > *cap) {
        size_t want = (*len + add + 2) * 2;
        char *g = (char *)realloc_memory(*t, want, 1);
        if (!g)
            return 0;
        *t = g;
        *cap = want;
    }
    if (*len > 0 && add > 0) {
        // One blank unless a two-byte character ends the text and begins the line.
        int prev_double = *len >= 2 && mb_byte_role_at(*t, *t + *len - 1) == MB_ROLE_SECOND;
        if (!(prev_double && mb_char_len((const char *)s) == 2))
            (*t)[(*len)++] = ' ';
    }
    std::memcpy(*t + *len, s, add);
    *len += add;
    (*t)[*len] = 0;
    return 1;
}

static char *make_joined(LineNumber lnum, int col, size_t *first_len)
{
    char *t = nullptr;
    size_t len = 0, cap = 0;
    LineNumber last = lnum + search_lines - 1;
    if (last > current_buffer->line_count)
        last = current_buffer->line_count;
    for (LineNumber l = lnum; l <= last; l++) {
        const char *line = ml_get_line(l);
        if (l == lnum) {
            // The current line keeps its text from col, trailing blanks dropped.
            if (!join_append(&t, &len, &cap, line + col, 0))
                break;
            *first_len = len;
        } else if (!join_append(&t, &len, &cap, line, 1)) {
            break;
        }
    }
    if (!t) {
        t = (char *)alloc_memory(1, 1);
        if (t)
            t[0] = 0;
        *first_len = 0;
    }
    return t;
}

// Earliest match of node program at or after col on line lnum, or in the
// following lines of the window. Sets *on_line (matched on lnum) and the
// columns of that match on lnum.
static int node_match(RegProgram *prog, LineNumber lnum, int col, int *on_line, int *ms, int *me)
{
    *on_line = 0;
    if (!prog)
        return 0;
    if (search_join) {
        size_t first_len = 0;
        char *t = make_joined(lnum, col, &first_len);
        if (!t)
            return 0;
        int found = re_exec_at(prog, t, 0);
        size_t start = found ? (size_t)(prog->start[0] - t) : 0;
        // The match counts for this line when it starts inside its part.
        if (found && (start < first_len || start == 0)) {
            size_t end = (size_t)(prog->end[0] - t);
            *on_line = 1;
            *ms = col + (int)start;
            *me = col + (int)(end < first_len ? end : first_len);
        }
        std::free(t);
        return found;
    }
    const char *line = ml_get_line(lnum);
    int len = (int)std::strlen(line);
    if (col <= len && re_exec_at(prog, line, col)) {
        *on_line = 1;
        *ms = (int)(prog->start[0] - line);
        *me = (int)(prog->end[0] - line);
        return 1;
    }
    LineNumber last = lnum + (search_lines > 0 ? search_lines : 1) - 1;
    if (last > current_buffer->line_count)
        last = current_buffer->line_count;
    for (LineNumber l = lnum + 1; l <= last; l++)
        if (re_exec_at(prog, ml_get_line(l), 0))
            return 1;
    return 0;
}

// Earliest match on line lnum starting at or after col: the columns of its
// start and end. 1 when found.
static int first_match(RegProgram *prog, LineNumber lnum, int col, int *ms, int *me)
{
    if (!search_lines) {
        const char *line = ml_get_line(lnum);
        if (col > (int)std::strlen(line) || !re_exec_at(prog, line, col))
            return 0;
        *ms = (int)(prog->start[0] - line);
        *me = (int)(prog->end[0] - line);
        return 1;
    }
    int best = 0, bs = 0, be = 0;
    int i = 0;
    for (;;) {
        SearchNode *n = &search_nodes[i];
        int on_line, s, e;
        int matched = node_match(n->program, lnum, col, &on_line, &s, &e);
        if (re_interrupted)
            return 0;
        int holds = matched != n->negate;
        if (!holds) {
            if (n->or_next) {
                i = n->or_next;
                continue;
            }
            return 0;
        }
        if (matched && on_line && (!best || s < bs)) {
            best = 1;
            bs = s;
            be = e;
        }
        if (!n->and_next)
            break;
        i = n->and_next;
    }
    if (!best)
        return 0;
    *ms = bs;
    *me = be;
    return 1;
}

// Last match on lnum that starts at or before limit.
static int last_match(RegProgram *prog, LineNumber lnum, int limit, int *ms, int *me)
{
    int s, e, found = 0;
    int col = 0;
    while (first_match(prog, lnum, col, &s, &e) && s <= limit) {
        *ms = s;
        *me = e;
        found = 1;
        if (bol_pattern)
            break;
        const char *line = ml_get_line(lnum);
        if (!line[s])
            break;
        col = s + mb_char_len(line + s);
    }
    return found;
}

/* ---- searching ---- */

static void show_wrap_message(int forward, int with_messages)
{
    if (!with_messages || opt_terse)
        return;
    const char *text = forward ? MSG_HIT_BOTTOM : MSG_HIT_TOP;
    if (lines_scrolled && pending_redraw < REDRAW_NOT_VALID)
        pending_redraw = REDRAW_NOT_VALID; // messages scrolled the screen
    msg_show(text);
    kept_message = text;
}

// Edits the next (dir > 0) or previous argument file for 'W'; 1 when entered.
static int enter_next_file(int dir)
{
    int index = current_window->argument_index + dir;
    if (index < 0 || index >= argument_count)
        return 0;
    if (current_buffer->changed && !opt_hidden && !autowrite_buffer(current_buffer))
        return 0;
    int saved_more = opt_more;
    opt_more = 0;
    hit_return_suppressed++;
    int previous = current_window->argument_index;
    current_window->argument_index = index;
    int ok = edit_file(argument_files[index], argument_files[index], nullptr, opt_hidden, 0);
    if (!ok)
        current_window->argument_index = previous;
    hit_return_suppressed--;
    opt_more = saved_more;
    if (ok)
        screen_update(0);
    return ok;
}

// One match from *pos in direction dir; 1 found (pos at its start, *end_col
// the end column), 0 not found (*why: 1 hit the end, 2 interrupted).
static int find_one(RegProgram *prog, Position *pos, int dir, int wrap, int with_messages,
                    int *end_col, int *why)
{
    LineNumber lnum = pos->line;
    LineNumber count = current_buffer->line_count;
    int col;
    const char *line = ml_get_line(lnum);
    if (dir > 0) {
        col = line[pos->col] ? pos->col + mb_char_len(line + pos->col) : pos->col + 1;
    } else if (pos->col == 0) {
        lnum--;
        col = COL_UNLIMITED;
    } else {
        col = pos->col - 1;
        if (col > 0 && mb_byte_role_at(line, line + col) == MB_ROLE_SECOND)
            col--;
    }
    LineNumber start_line = pos->line;
    int wrapped = 0;
    // A simple search whose every match holds a literal looks for that
    // literal in the blocks' text first and tries the pattern only on the
    // lines that hold it (re_literal: exact case, no loose matching).
    int literal_len = 0;
    const char *literal = !search_lines && !re_ignore_case && !re_loose_japanese ? re_literal(prog, &literal_len) : nullptr;
    for (long visited = 0;; visited++) {
        if (lnum < 1 || lnum > count) {
            if (!wrap) {
                *why = 1;
                return 0;
            }
            lnum = dir > 0 ? 1 : count;
            col = dir > 0 ? 0 : COL_UNLIMITED;
            if (wrapped) {
                *why = 1;
                return 0;
            }
            wrapped = 1;
            show_wrap_message(dir > 0, with_messages);
        }
        if ((visited & 15) == 15) {
            platform_break_check();
            if (interrupted) {
                *why = 2;
                return 0;
            }
        }
        if (literal && col == (dir > 0 ? 0 : COL_UNLIMITED)) { // a whole line, not the start's rest
            LineNumber limit = wrapped ? start_line : dir > 0 ? count : 1;
            LineNumber next = ml_find_bytes(current_buffer, lnum, limit, literal, (size_t)literal_len);
            if (next == 0 && wrapped) {
                *why = 1;
                return 0;
            }
            if (next == 0) { // none before the end: on to the wrap
                lnum = dir > 0 ? count + 1 : 0;
                continue;
            }
            if (next > 0)
                lnum = next; // (on an error the lines are tried one by one)
        }
        int s, e, ok;
        if (dir > 0)
            ok = first_match(prog, lnum, col, &s, &e);
        else
            ok = last_match(prog, lnum, col, &s, &e);
        if (re_interrupted) {
            *why = 2;
            return 0;
        }
        if (ok) {
            pos->line = lnum;
            pos->col = s;
            *end_col = e;
            return 1;
        }
        if (wrapped && lnum == start_line) {
            *why = 1;
            return 0;
        }
        lnum += dir;
        col = dir > 0 ? 0 : COL_UNLIMITED;
    }
}

int search_in_buffer(Position *pos, int direction, const char *pattern, long count, int to_end,
                     int with_messages)
{
    // A pattern that does not compile has had its message from the engine;
    // no second one follows.
    RegProgram *prog = search_compile(pattern, 0, 2);
    if (!prog)
        return 0;
    if (search_lines && (!search_nodes || !search_nodes[0].program)) {
        re_free(prog); // a pattern of the chain did not compile (reported then)
        return 0;
    }
    int wrap = opt_wrapscan && !search_all_files;
    Position p = *pos;
    int end_col = 0, why = 0;
    long rounds = count < 1 ? 1 : count;
    Position first = {0, 0};
    for (long i = 0; i < rounds; i++) {
        int found = 0;
        if (i > 0 && (i & 63) == 0)
            platform_break_check(); // a huge count over a few matches runs long
        if (!interrupted)
            found = find_one(prog, &p, direction, wrap, with_messages, &end_col, &why);
        else
            why = 2;
        while (!found && why == 1 && search_all_files && enter_next_file(direction)) {
            // Continue from the first line (forward) or the end of the last line.
            LineNumber last = current_buffer->line_count;
            p.line = direction > 0 ? 1 : last;
            p.col = direction > 0 ? 0 : (int)std::strlen(ml_get_line(last));
            // Forward the first column counts too: start one before it.
            if (direction > 0) {
                int s, e;
                if (first_match(prog, 1, 0, &s, &e)) {
                    p.col = s;
                    end_col = e;
                    found = 1;
                    break;
                }
            }
            found = find_one(prog, &p, direction, 0, with_messages, &end_col, &why);
        }
        if (!found) {
            re_free(prog);
            if (why == 2 || interrupted) {
                if (interrupted || !re_interrupted)
                    msg_error(em_interrupted); // else the engine said why it stopped
            } else if (with_messages) {
                msg_error(opt_wrapscan && !search_all_files ? em_pattern_not_found
                          : direction > 0 ? MSG_BOTTOM_NO_MATCH : MSG_TOP_NO_MATCH);
            }
            return 0;
        }
        // Wrapping round, the matches repeat: a count larger than their
        // number skips the whole rounds instead of searching them.
        if (i == 0)
            first = p;
        else if (wrap && p.line == first.line && p.col == first.col)
            i = rounds - 1 - (rounds - 1 - i) % i;
    }
    re_free(prog);
    if (to_end && end_col > p.col) {
        const char *line = ml_get_line(p.line);
        int c = end_col - 1;
        if (c > 0 && mb_byte_role_at(line, line + c) == MB_ROLE_SECOND)
            c--;
        p.col = c;
    }
    *pos = p;
    return 1;
}

/* ---- the search command ---- */

// The compound search and its flags, set aside while a caller searches on
// its own behalf.
struct CompoundState {
    int taken;
    SearchNode *nodes;
    int32_t count, lines, all_files, join, ignore_case, loose, whole_words;
};

static CompoundState take_compound(int take)
{
    CompoundState c = {};
    if (!take)
        return c;
    c = {1, search_nodes, search_node_count, search_lines, search_all_files, search_join,
         search_ignore_case, search_loose_japanese, search_whole_words};
    search_nodes = nullptr;
    search_node_count = 0;
    return c;
}

// Puts a taken state back (the current nodes must have been freed).
static void restore_compound(CompoundState *c)
{
    if (!c->taken)
        return;
    search_nodes = c->nodes;
    search_node_count = c->count;
    search_lines = c->lines;
    search_all_files = c->all_files;
    search_join = c->join;
    search_ignore_case = c->ignore_case;
    search_loose_japanese = c->loose;
    search_whole_words = c->whole_words;
    c->taken = 0;
}

// Reads the offset at p into the remembered offset; the position after it.
static const char *parse_offset(const char *p, int echo)
{
    search_off_line = search_off_end = 0;
    search_off = 0;
    if (*p == '+' || *p == '-' || (*p >= '0' && *p <= '9')) {
        search_off_line = 1;
    } else if (echo && (*p == 'e' || *p == 's' || *p == 'b')) {
        search_off_end = *p == 'e';
        p++;
    }
    int sign = 1;
    int had_sign = 0;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        had_sign = 1;
        p++;
    }
    long n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 100000000)
            n = n * 10 + (*p - '0');
        p++;
        digits = 1;
    }
    if (had_sign && !digits)
        n = 1;
    search_off = sign * n;
    return p;
}

static void echo_search(int dir, const char *pattern)
{
    char text[IO_BUFFER_SIZE];
    int n = std::snprintf(text, sizeof text, "%c%s", dir, pattern);
    if (n < 0 || n >= (int)sizeof text)
        n = (int)sizeof text - 1;
    if (search_off_line || search_off_end || search_off) {
        const char *kind = search_off_end ? "e" : search_off_line ? "" : "s";
        if (search_off_line || search_off)
            std::snprintf(text + n, sizeof text - (size_t)n, "%c%s%+ld", dir, kind, search_off);
        else
            std::snprintf(text + n, sizeof text - (size_t)n, "%c%s", dir, kind);
    }
    msg_move_to(command_row, 0);
    msg_put_visible(text, -1);
    msg_clear_rest();
}

// Moves the column by n characters (negative: back), within the line.
static int move_chars(const char *line, int col, long n)
{
    for (; n < 0 && col > 0; n++) {
        col--;
        if (col > 0 && mb_byte_role_at(line, line + col) == MB_ROLE_SECOND)
            col--;
    }
    for (; n > 0; n--) {
        int len = mb_char_len(line + col);
        if (len == 0 || line[col + len] == 0)
            break;
        col += len;
    }
    return col;
}

int search_command(int dir_char, const char *text, int reverse, long count, int echo,
                   int with_messages)
{
    int saved_dir = last_search_dir, saved_line = search_off_line, saved_end = search_off_end;
    long saved_off = search_off;
    // A search on a caller's behalf leaves the remembered compound search too.
    CompoundState saved_compound = take_compound(keep_search_state);
    if (dir_char == '/' || dir_char == '?') {
        if (!keep_search_state)
            last_search_dir = dir_char;
    } else {
        dir_char = last_search_dir;
    }
    int dir = dir_char == '/' ? 1 : -1;
    if (reverse)
        dir = -dir;
    if (!text)
        text = "";
    char buf[IO_BUFFER_SIZE];
    std::snprintf(buf, sizeof buf, "%s", text);
    char pattern[IO_BUFFER_SIZE];
    search_cmd_len = 0;
    if (!buf[0] || buf[0] == dir_char) {
        if (!last_search_pattern) {
            msg_error(em_no_previous_regexp);
            restore_compound(&saved_compound);
            return 0;
        }
        std::snprintf(pattern, sizeof pattern, "%s", last_search_pattern);
        if (buf[0] == dir_char) {
            const char *after = parse_offset(buf + 1, echo);
            search_cmd_len = (int32_t)(after - buf);
        }
    } else {
        char *after = search_parse_pattern(buf, dir_char);
        std::snprintf(pattern, sizeof pattern, "%s", buf);
        const char *end = parse_offset(after, echo);
        search_cmd_len = (int32_t)(end - buf);
    }
    if (echo)
        echo_search(dir_char, pattern);
    Position pos = current_window->cursor;
    int result = search_in_buffer(&pos, dir, pattern, count, search_off_end, with_messages);
    if (result) {
        result = 1;
        if (search_off_end)
            motion_inclusive = 1;
        if (!no_jump_mark)
            context_mark_set();
        if (search_off_line) {
            long l = pos.line + search_off;
            if (l < 1)
                l = 1;
            if (l > current_buffer->line_count)
                l = current_buffer->line_count;
            pos.line = (LineNumber)l;
            pos.col = 0;
            result = 2;
        } else if (search_off) {
            pos.col = move_chars(ml_get_line(pos.line), pos.col, search_off);
        }
        current_window->cursor = pos;
        current_window->wanted_col_stale = 1;
    }
    if (keep_search_state) {
        last_search_dir = saved_dir;
        search_off_line = saved_line;
        search_off_end = saved_end;
        search_off = saved_off;
        reset_compound();
        restore_compound(&saved_compound);
    }
    return result;
}
