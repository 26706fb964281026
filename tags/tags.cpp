// Tags: tags files, the jump to a tag and the per-window tag stack.
//
// Tags file line: name <blanks> file <blanks> command, where the command is a
// search ("/pat/" or "?pat?", optionally followed by ";\"\t..." which is
// ignored), a line number or another ex command. Lines longer than
// TAG_LINE_MAX - 1 bytes are skipped whole.
// Stack invariants (per Window):
//  1. 0 <= tag_index <= tag_count <= TAG_STACK_SIZE.
//  2. Entries below tag_index are jumps that can be returned from; their
//     line/col/buffer_number record where the jump started.
// A tag's search pattern is turned into one that matches the line literally
// and searched with magic on, so the outcome does not depend on the user's
// magic setting.

#include "tags/tags.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "efs/efs.h"
#include "excmd/cmdline.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "normal/motion.h"
#include "normal/typeahead.h"
#include "excmd/search.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"


enum { TAG_LINE_MAX = 512, TAG_FILE_NAME_MAX = 1024, TAG_PATTERN_MAX = 2 * TAG_LINE_MAX + 8 };

static const char em_tag_stack_empty[] = "tag stack empty";
static const char em_tag_bottom[] = "at bottom of tag stack";
static const char em_tag_top[] = "at top of tag stack";

/* ---- the stack ---- */

// Goes back to where entry t started.
static int tag_return_to(TagStackEntry *t)
{
    if (t->buffer_number != current_buffer->buffer_number) {
        if (!buffer_edit_alternate(t->buffer_number, t->line, 0))
            return 0;
    } else {
        current_window->cursor.line = t->line;
    }
    current_window->cursor.col = t->col;
    cursor_clamp();
    current_window->wanted_col_stale = 1;
    return 1;
}

// Pushes name: newer entries are forgotten, the oldest drops out at the top.
// The index of the new entry, or -1 when out of memory.
static int tag_push(Window *w, const char *name)
{
    char *copy = string_save(name);
    if (!copy)
        return -1;
    for (int i = w->tag_index; i < w->tag_count; i++) {
        std::free(w->tag_stack[i].name);
        w->tag_stack[i].name = nullptr;
    }
    w->tag_count = w->tag_index + 1;
    if (w->tag_count > TAG_STACK_SIZE) {
        std::free(w->tag_stack[0].name);
        std::memmove(w->tag_stack, w->tag_stack + 1, sizeof w->tag_stack[0] * (TAG_STACK_SIZE - 1));
        w->tag_stack[TAG_STACK_SIZE - 1].name = nullptr;
        w->tag_count = TAG_STACK_SIZE;
        w->tag_index--;
    }
    w->tag_stack[w->tag_index].name = copy;
    return w->tag_index;
}

int tag_command(const char *name, int kind, long count)
{
    Window *w = current_window;
    int target;
    if (name && *name) {
        target = tag_push(w, name);
        if (target < 0)
            return 0;
    } else {
        if (w->tag_count == 0) {
            msg_error(em_tag_stack_empty);
            return 0;
        }
        if (kind) {
            target = (int)(w->tag_index - count);
            if (target < 0) {
                msg_error(em_tag_bottom);
                if (w->tag_index == 0)
                    return 0;
                target = 0;
            } else if (target >= w->tag_count) {
                msg_error(em_tag_top);
                return 0;
            }
            if (!tag_return_to(&w->tag_stack[target]))
                return 0;
            w->tag_index = target;
            return 1;
        }
        target = (int)(w->tag_index + count - 1);
        if (target >= w->tag_count) {
            msg_error(em_tag_top);
            target = w->tag_count - 1;
        } else if (target < 0) {
            msg_error(em_tag_bottom);
            return 0;
        }
    }
    TagStackEntry *t = &w->tag_stack[target];
    t->line = w->cursor.line;
    t->col = w->cursor.col;
    t->buffer_number = current_buffer->buffer_number;
    char *tag = string_save(t->name);
    int ok = tag && tag_jump(tag);
    std::free(tag);
    // a split window carries a copy of the stack: both move on
    w->tag_index = ok ? target + 1 : target;
    if (current_window != w) {
        current_window->tag_index = w->tag_index;
        current_window->tag_count = w->tag_count;
    }
    return ok;
}

void tag_list()
{
    Window *w = current_window;
    msg_put_text("\n  # TO tag      FROM line in file\n");
    char line[IO_BUFFER_SIZE];
    for (int i = 0; i < w->tag_count && !interrupted; i++) {
        TagStackEntry *t = &w->tag_stack[i];
        const char *file = t->name ? buffer_name_of(t->buffer_number) : nullptr;
        if (!file)
            continue;
        std::snprintf(line, sizeof line, "%c%2d %-15s %4ld  %s\n", i == w->tag_index ? '>' : ' ',
                      i + 1, t->name, (long)t->line, file);
        msg_put_text(line);
    }
    if (w->tag_index == w->tag_count)
        msg_put_text(">\n");
}

/* ---- tags files ---- */

int tag_read_line(char *buffer, int size, FILE *file, long *line_counter)
{
    int n = 0, c = 0, too_long = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        if (n < size - 1)
            buffer[n++] = (char)c;
        else
            too_long = 1;
    }
    if (c == EOF && n == 0 && !too_long)
        return 1;
    if (n > 0 && buffer[n - 1] == '\r')
        n--;
    buffer[too_long ? 0 : n] = 0;
    (*line_counter)++;
    return 0;
}

static int tag_is_blank(int c) { return c == ' ' || c == '\t'; }

// Compares the tag name of a line with the wanted one over taglength
// characters (all when 0), with the engine's case rule.
static int tag_name_matches(const char *line, int line_len, const char *name)
{
    int name_len = (int)std::strlen(name);
    if (opt_taglength > 0) {
        if (line_len > opt_taglength)
            line_len = opt_taglength;
        if (name_len > opt_taglength)
            name_len = opt_taglength;
    }
    if (line_len != name_len)
        return 0;
    return opt_ignorecase ? strncasecmp(line, name, (size_t)name_len) == 0
                          : std::strncmp(line, name, (size_t)name_len) == 0;
}

// Writes the literal search text for a tags search command (cmd starts with
// its delimiter): the delimiter, optional '^', the pattern with every
// character that is special with magic on escaped, and the closing delimiter.
static void tag_literal_pattern(const char *cmd, char *out, int size)
{
    int delim = (unsigned char)*cmd++;
    int n = 0;
    auto put = [&](int c) {
        if (n < size - 2)
            out[n++] = (char)c;
    };
    put(delim);
    if (*cmd == '^')
        put(*cmd++);
    for (; *cmd; cmd++) {
        int c = (unsigned char)*cmd;
        if (c == '\\') {
            if (cmd[1] == '(')
                continue; // "\(" stands for '('
            put(c);
            if (!cmd[1])
                break;
            put((unsigned char)*++cmd);
            continue;
        }
        if (c == delim) {
            if (!cmd[1] || std::strncmp(cmd + 1, ";\"\t", 3) == 0 || !std::strcmp(cmd + 1, ";\""))
                break;
            put('\\');
            put(c);
            continue;
        }
        if (c == '*' || c == '.' || c == '^' || c == '[' || c == '~')
            put('\\');
        put(c);
    }
    out[n++] = (char)delim;
    out[n] = 0;
}

// A search that leaves the remembered pattern and the context mark alone.
static int tag_search(int dir, const char *text)
{
    return search_command(dir, text, 0, 1, 0, 0) != 0;
}

// The name escaped for a magic pattern.
static void tag_escape_name(const char *name, char *out, int size)
{
    int n = 0;
    for (; *name && n < size - 3; name++) {
        if (std::strchr("\\/.*[~^$", *name))
            out[n++] = '\\';
        out[n++] = *name;
    }
    out[n] = 0;
}

// Runs the tag's command in the file just edited.
static void tag_run_command(const char *name, const char *cmd)
{
    int old_secure = secure_state, old_wrap = opt_wrapscan, old_magic = opt_magic;
    int old_keep = keep_search_state, old_nojump = no_jump_mark;
    secure_state = 1;
    keep_search_state = 1;
    no_jump_mark = 1;
    opt_wrapscan = 1;
    opt_magic = 1;
    current_window->cursor = {1, 0};
    if (*cmd == '/' || *cmd == '?') {
        char pattern[TAG_PATTERN_MAX];
        tag_literal_pattern(cmd, pattern, (int)sizeof pattern);
        if (!tag_search(*cmd, pattern + 1)) {
            char esc[TAG_LINE_MAX * 2], guess[TAG_LINE_MAX * 2 + 32];
            tag_escape_name(name, esc, (int)sizeof esc);
            std::snprintf(guess, sizeof guess, "^%s(/", esc);
            int found = tag_search('/', guess);
            if (!found) {
                std::snprintf(guess, sizeof guess, "^[#a-zA-Z_].*%s(/", esc);
                found = tag_search('/', guess);
            }
            if (found) {
                msg_show("Couldn't find tag, just guessing!");
                platform_delay(1000);
            } else {
                msg_error("Can't find tag pattern");
            }
        }
    } else {
        ex_execute_line(cmd);
    }
    if (secure_state == 2)
        msg_hit_return(1);
    secure_state = old_secure;
    keep_search_state = old_keep;
    no_jump_mark = old_nojump;
    opt_wrapscan = old_wrap;
    opt_magic = old_magic;
}

// Edits file (splitting first when asked) and runs cmd there.
static int tag_go(const char *name, const char *file, const char *cmd)
{
    redraw_blocked++;
    int split = tag_split_window && window_split(0, 0);
    int r = edit_file_at(file, file, 1, 1);
    if (r == 1 || r == 2) {
        if (split)
            window_close(0);
        tag_split_window = 0;
        redraw_blocked--;
        return 0;
    }
    tag_split_window = 0;
    redraw_blocked--;
    current_window->wanted_col_stale = 1;
    tag_run_command(name, cmd);
    if (opt_insertmode && r == -1)
        stuff_text("\x1b\x07i");
    else
        stuff_char(7);
    return 1;
}

// The file name of a tags line, expanded and made relative to the tags file.
static int tag_file_name(const char *tags_file, const char *name, char *out, int size)
{
    char expanded[TAG_FILE_NAME_MAX];
    env_expand(name, expanded, (int)sizeof expanded);
    const char *slash = nullptr;
    for (const char *p = tags_file; *p; p++)
        if (path_is_separator((unsigned char)*p))
            slash = p;
    int n;
    if (opt_tagrelative && slash && !path_is_absolute(expanded))
        n = std::snprintf(out, (size_t)size, "%.*s%s", (int)(slash - tags_file + 1), tags_file,
                          expanded);
    else
        n = std::snprintf(out, (size_t)size, "%s", expanded);
    return n >= 0 && n < size;
}

static int tag_file_exists(const char *name)
{
    const char *sys = file_name_to_system(name, opt_kanji_options());
    return sys && path_exists(sys);
}

static int tag_is_line_number(const char *cmd)
{
    const char *p = cmd;
    while (*p >= '0' && *p <= '9')
        p++;
    if (p == cmd)
        return 0;
    while (tag_is_blank((unsigned char)*p))
        p++;
    return *p == 0;
}

// Searches one tags file: 1 jumped, 0 failed after a message, -1 not there.
static int tag_search_file(const char *tags_file, FILE *f, const char *name)
{
    char line[TAG_LINE_MAX];
    long lnum = 0;
    while (!tag_read_line(line, (int)sizeof line, f, &lnum)) {
        char *p = line;
        while (*p && !tag_is_blank((unsigned char)*p))
            p++;
        if (p == line || !tag_name_matches(line, (int)(p - line), name))
            continue;
        while (tag_is_blank((unsigned char)*p))
            p++;
        char *file = p;
        while (*p && !tag_is_blank((unsigned char)*p))
            p++;
        char *file_end = p;
        while (tag_is_blank((unsigned char)*p))
            p++;
        if (file == file_end || !*p) {
            msg_errorf("Format error in tags file %s", tags_file);
            return 0;
        }
        *file_end = 0;
        char *cmd = p;
        if (*cmd != '/' && *cmd != '?') { // "12;\"\tf": the command ends at the marker
            char *mark = std::strstr(cmd, ";\"");
            if (mark)
                *mark = 0;
            // A tags file comes from outside: besides a search, only a line
            // number is taken, never another command.
            if (!tag_is_line_number(cmd)) {
                msg_errorf("Format error in tags file %s", tags_file);
                return 0;
            }
        }
        char path[TAG_FILE_NAME_MAX];
        if (!tag_file_name(tags_file, file, path, (int)sizeof path) || !tag_file_exists(path)) {
            msg_errorf("File \"%s\" does not exist", path);
            return 0;
        }
        efs_fclose(f);
        return tag_go(name, path, cmd) ? 1 : 2;
    }
    return -1;
}

// Opens the next readable file of the list of option `tags` (*list moves on
// past it); its expanded name goes to tags_file. Null at the end of the list.
static FILE *tag_open_next(const char **list, char *tags_file)
{
    while (**list) {
        while (**list == ' ')
            (*list)++;
        const char *end = *list;
        while (*end && *end != ' ')
            end++;
        if (end == *list)
            break;
        char given[TAG_FILE_NAME_MAX];
        int len = (int)(end - *list);
        std::snprintf(given, sizeof given, "%.*s", len < TAG_FILE_NAME_MAX ? len : TAG_FILE_NAME_MAX - 1,
                      *list);
        *list = end;
        env_expand(given, tags_file, TAG_FILE_NAME_MAX);
        const char *sys = file_name_to_system(tags_file, opt_kanji_options());
        FILE *f = sys ? efs_fopen(sys, "rb") : nullptr;
        if (f)
            return f;
    }
    return nullptr;
}

int tag_jump(const char *name)
{
    const char *list = opt_tags ? opt_tags : "";
    int opened = 0, reported = 0;
    char tags_file[TAG_FILE_NAME_MAX];
    while (FILE *f = tag_open_next(&list, tags_file)) {
        opened = 1;
        int r = tag_search_file(tags_file, f, name);
        if (r == 1)
            return 1;
        if (r == 2) // the file was found but could not be edited
            return 0;
        efs_fclose(f);
        if (r == 0)
            reported = 1;
    }
    if (!reported)
        msg_error(opened ? "tag not found" : "No tags file");
    return 0;
}

/* ---- completion ---- */

// Appends a copy of name to the growing array (100 entries first, then
// doubled); 0 when memory is short.
static int tag_name_add(char ***names, int *count, int *room, const char *name, int len)
{
    if (*count + 1 >= *room) {
        int grown_room = *room ? *room * 2 : 100;
        char **grown = (char **)realloc_memory(*names, sizeof(char *) * (size_t)grown_room, 1);
        if (!grown)
            return 0;
        *names = grown;
        *room = grown_room;
    }
    char *copy = (char *)alloc_memory((size_t)len + 1, 1);
    if (!copy)
        return 0;
    std::memcpy(copy, name, (size_t)len);
    copy[len] = 0;
    (*names)[(*count)++] = copy;
    (*names)[*count] = nullptr;
    return 1;
}

int tag_names_matching(const char *word, int *count_out, char ***names_out)
{
    *count_out = 0;
    *names_out = nullptr;
    const char *list = opt_tags ? opt_tags : "";
    char tags_file[TAG_FILE_NAME_MAX], line[TAG_LINE_MAX];
    std::unordered_set<std::string> seen;
    int room = 0, ok = 1;
    while (ok) {
        FILE *f = tag_open_next(&list, tags_file);
        if (!f)
            break;
        long lnum = 0;
        while (ok && !tag_read_line(line, (int)sizeof line, f, &lnum)) {
            int n = 0;
            while (line[n] && !tag_is_blank((unsigned char)line[n]))
                n++;
            if (n == 0)
                continue;
            line[n] = 0;
            if (!completion_match(word, line))
                continue;
            // A set that cannot grow ends the search (reported); the names
            // found so far stay and the file is closed below.
            int fresh = memory_guard(-1, [&] { return seen.insert(line).second ? 1 : 0; });
            if (fresh < 0)
                ok = 0;
            else if (fresh)
                ok = tag_name_add(names_out, count_out, &room, line, n);
        }
        efs_fclose(f);
    }
    return *count_out > 0;
}
