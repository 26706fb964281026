// Termcap reader: finds a terminal entry in the TERMCAP variable or a
// termcap file and decodes its capabilities.
//
// Entry format: "name1|name2|description:cap=value:num#80:flag:cap@:tc=other:".
// The entry found is kept in the caller's buffer (TERMCAP_BUFFER_SIZE bytes);
// capabilities are looked up from the start of that buffer, so definitions of
// the entry itself win over those appended from "tc" entries.
//
// Invariants:
//   1. Every copy is bounded by the buffer or area end; nothing is written
//      past buffer[TERMCAP_BUFFER_SIZE - 1] (the NUL).
//   2. A wanted name matches a whole name of an entry, never a prefix.
//   3. A "tc" chain ends after TC_MAX_DEPTH entries and never visits an entry
//      name twice.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/term.h"
#include "efs/efs.h"

enum { TC_NAME_SIZE = 32, TC_MAX_DEPTH = 8, TC_LINE_MAX = 4096 };

static const char *tc_entry;   // buffer of the last entry found (for tc_get*)

// Whether the names part of entry (up to the first ':') holds name as a
// whole name; names are separated by '|', runs of '|' skipped.
static int names_match(const char *entry, const char *name)
{
    size_t want = strlen(name);
    const char *p = entry;
    while (*p && *p != ':') {
        while (*p == '|')
            p++;
        const char *start = p;
        while (*p && *p != '|' && *p != ':')
            p++;
        if ((size_t)(p - start) == want && want > 0 && memcmp(start, name, want) == 0)
            return 1;
    }
    return 0;
}

// Reads one line into line (at most size - 1 bytes kept, the rest of a longer
// line discarded). CR LF counts as LF; the LF is not stored. 0 at end of file.
static int read_line(FILE *f, char *line, int size, int *len)
{
    int n = 0, c = 0, got = 0;
    while ((c = getc(f)) != EOF) {
        got = 1;
        if (c == '\n')
            break;
        if (n < size - 1)
            line[n++] = (char)c;
    }
    if (n > 0 && line[n - 1] == '\r')
        n--;
    line[n] = 0;
    *len = n;
    return got;
}

// Reads the next entry of f into dst (at most size - 1 bytes and the NUL),
// joining continued lines. 0 at end of file.
static int read_entry(FILE *f, char *dst, int size)
{
    static char line[TC_LINE_MAX];
    int used = 0, len = 0, continued = 0;
    dst[0] = 0;
    for (;;) {
        if (!read_line(f, line, sizeof line, &len))
            return used > 0;
        const char *p = line;
        if (!continued) {
            if (line[0] == '#' || len == 0)
                continue;
        } else {
            while (*p == ' ' || *p == '\t')
                p++;
            if (*p == ':' && used > 0 && dst[used - 1] == ':')
                p++;  // "...:\" followed by "\t:..." joins with one ':'
        }
        int n = len - (int)(p - line);
        continued = n > 0 && p[n - 1] == '\\';
        if (continued)
            n--;  // the backslash is dropped
        if (n > size - 1 - used)
            n = size - 1 - used;
        if (n > 0) {
            memcpy(dst + used, p, (size_t)n);
            used += n;
        }
        dst[used] = 0;
        if (!continued)
            return 1;
    }
}

// Finds the entry called name in f from the start into dst; 1 found.
static int find_in_file(FILE *f, const char *name, char *dst, int size)
{
    rewind(f);
    while (read_entry(f, dst, size)) {
        if (names_match(dst, name))
            return 1;
    }
    dst[0] = 0;
    return 0;
}

// Field of capname in entry: the text after the name, or null. Fields are
// separated by ':'; the names part is skipped. The character after the name
// must be one of ends ('\0' stands for the field end).
static const char *find_field(const char *entry, const char *capname)
{
    size_t n = strlen(capname);
    const char *p = strchr(entry, ':');
    while (p) {
        p++;
        if (strncmp(p, capname, n) == 0) {
            char c = p[n];
            if (c == '=' || c == '#' || c == '@' || c == ':' || c == 0)
                return p + n;
        }
        p = strchr(p, ':');
    }
    return nullptr;
}

// Decodes a termcap value (escapes, ^X) from src up to ':' into dst of size
// bytes; 0 when it does not fit.
static int decode_value(const char *src, char *dst, int size)
{
    int n = 0;
    const unsigned char *p = (const unsigned char *)src;
    while (*p && *p != ':') {
        int c = *p++;
        if (c == '\\' && *p) {
            c = *p++;
            switch (c) {
            case 'E': case 'e': c = 27; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int i = 0; i < 2 && *p >= '0' && *p <= '7'; i++)
                        v = v * 8 + (*p++ - '0');
                    c = v & 0xFF;
                }
                break;
            }
        } else if (c == '^' && *p) {
            c = *p++;
            c = (c == '?') ? 127 : (c & 0x1F);  // ^? is DEL; ^a equals ^A
        }
        if (n >= size - 1)
            return 0;
        dst[n++] = (char)c;
    }
    dst[n] = 0;
    return 1;
}

// Follows the "tc" chain of the entry in buffer, appending each referenced
// entry (without its names part) behind what is there. 1 when every named
// entry was found.
static int follow_tc(FILE *f, char *buffer)
{
    char seen[TC_MAX_DEPTH][TC_NAME_SIZE];
    int depth = 0;
    const char *latest = buffer;  // the entry read last
    static char part[TERMCAP_BUFFER_SIZE];
    for (;;) {
        const char *tc = find_field(latest, "tc");
        if (!tc || *tc != '=')
            return 1;
        char name[TC_NAME_SIZE];
        if (!decode_value(tc + 1, name, sizeof name))
            return 0;  // a name longer than the area is refused
        for (int i = 0; i < depth; i++)
            if (strcmp(seen[i], name) == 0)
                return 1;  // a loop: what was read so far stands
        if (depth == TC_MAX_DEPTH || names_match(buffer, name))
            return 1;
        strcpy(seen[depth++], name);
        if (!find_in_file(f, name, part, sizeof part))
            return 0;
        size_t used = strlen(buffer);
        const char *caps = strchr(part, ':');
        if (!caps)
            return 1;
        size_t room = TERMCAP_BUFFER_SIZE - 1 - used;
        size_t n = strlen(caps);
        if (n > room)
            n = room;
        memcpy(buffer + used, caps, n);
        buffer[used + n] = 0;
        latest = buffer + used;
        if (n == room)
            return 1;  // buffer full: no room for further entries
    }
}

// TERMCAP holding an entry itself: copies the entry if it names `name`.
static int entry_from_variable(char *buffer, const char *value, const char *name)
{
    if (!names_match(value, name))
        return 0;
    size_t n = strlen(value);
    if (n > TERMCAP_BUFFER_SIZE - 1)
        n = TERMCAP_BUFFER_SIZE - 1;
    memcpy(buffer, value, n);
    buffer[n] = 0;
    return 1;
}

int tc_getent(char *buffer, const char *name)
{
    const char *env = getenv("TERMCAP");
    buffer[0] = 0;
    tc_entry = buffer;
    if (env && *env && env[0] != '/' && env[0] != '\\' && env[1] != ':')
        return entry_from_variable(buffer, env, name);
    const char *path = (env && *env) ? env : "/etc/termcap";
    FILE *f = efs_fopen(path, "r");
    if (!f) {
        snprintf(buffer, TERMCAP_BUFFER_SIZE, "%s", path);
        return -1;
    }
    int found = find_in_file(f, name, buffer, TERMCAP_BUFFER_SIZE);
    if (found && !follow_tc(f, buffer))
        found = 0;
    efs_fclose(f);
    if (!found)
        buffer[0] = 0;
    return found;
}

char *tc_getstr(const char *capname, char **area, const char *area_end)
{
    if (!tc_entry)
        return nullptr;
    const char *p = find_field(tc_entry, capname);
    if (!p || *p != '=')
        return nullptr;  // absent, cancelled ('@') or not a string
    char *dst = *area;
    int size = (int)(area_end - dst);
    if (size <= 0 || !decode_value(p + 1, dst, size))
        return nullptr;
    *area = dst + strlen(dst) + 1;
    return dst;
}

int tc_getnum(const char *capname)
{
    if (!tc_entry)
        return 0;
    const char *p = find_field(tc_entry, capname);
    if (!p || *p != '#')
        return 0;
    char digits[16];
    if (!decode_value(p + 1, digits, sizeof digits))
        return 0;
    return atoi(digits);
}

int tc_getflag(const char *capname)
{
    if (!tc_entry)
        return 0;
    const char *p = find_field(tc_entry, capname);
    return p && (*p == ':' || *p == 0);
}

void tc_puts(const char *s, int affected_lines, void (*out)(int))
{
    (void)affected_lines;
    if (!s)
        return;
    while ((*s >= '0' && *s <= '9') || *s == '.')
        s++;
    while (*s)
        out((unsigned char)*s++);
}

// The entry last found (term_size_from_termcap).
const char *tc_current_entry()
{
    return tc_entry && *tc_entry ? tc_entry : nullptr;
}
