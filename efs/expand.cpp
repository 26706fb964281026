// File-name expansion, the portable part.
//
// xargs_split reads one text word by word into two parallel buffers: the
// literal text (quotes removed, escapes resolved) and the pattern text (the
// same, except that an unquoted '{' is the brace marker XARGS_BRACE). A word
// with an unquoted '*', '?', '[' or '{' is globbed; when nothing matches,
// the literal word stands for itself.
// Invariants:
//  1. A Shift JIS lead byte (0x81-0x9F, 0xE0-0xFC) and its follower are
//     copied and compared as one character; a lone lead byte at the end of a
//     text is a plain byte.
//  2. Letter case is ignored for ASCII letters only.
//  3. Allocation failure in the splitter or globber ends the process with
//     "xargs: not enought mem" (the program cannot go on with half a list).
// The directory reading and the path separators come from the system file
// (platform/<os>/expand_<os>.cpp); folders inside archives ("a.lzh:doc/")
// are listed through the extended file system, and a ':' right after an
// archive's name separates components like a folder separator.

#include "efs/expand.h"

#include "efs/efs.h"
#include "platform/memory.h"
#include "platform/pathname.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int32_t literal_file_names;

const int ENV_EXPAND_MAX = 260;

/* ---- growing storage (fatal on failure) ---- */

static void out_of_memory()
{
    std::fputs("xargs: not enought mem\r\n", stderr);
    std::exit(1);
}

static void *must_realloc(void *p, size_t n)
{
    void *q = realloc_memory(p, n ? n : 1, 0);
    if (!q)
        out_of_memory();
    return q;
}

static char *must_strdup(const char *s)
{
    size_t n = std::strlen(s) + 1;
    char *p = (char *)must_realloc(nullptr, n);
    std::memcpy(p, s, n);
    return p;
}

// A word buffer: starts at 512 bytes, grows by 256, always NUL-terminated.
struct WordBuf {
    char *text;
    size_t len, cap;
};

static void wb_init(WordBuf *b)
{
    b->cap = 512;
    b->len = 0;
    b->text = (char *)must_realloc(nullptr, b->cap);
    b->text[0] = 0;
}

static void wb_add(WordBuf *b, int c)
{
    if (b->len + 2 > b->cap) {
        b->cap += 256;
        b->text = (char *)must_realloc(b->text, b->cap);
    }
    b->text[b->len++] = (char)c;
    b->text[b->len] = 0;
}

static void wb_adds(WordBuf *b, const char *s)
{
    while (*s)
        wb_add(b, (unsigned char)*s++);
}

// A list of owned names: starts at 256 entries, grows by 256.
struct NameList {
    char **names;
    int count, cap;
};

static void nl_init(NameList *l)
{
    l->cap = 256;
    l->count = 0;
    l->names = (char **)must_realloc(nullptr, sizeof(char *) * (size_t)l->cap);
}

static void nl_add_owned(NameList *l, char *name)
{
    if (l->count + 2 > l->cap) {
        l->cap += 256;
        l->names = (char **)must_realloc(l->names, sizeof(char *) * (size_t)l->cap);
    }
    l->names[l->count++] = name;
}

static char **nl_finish(NameList *l)
{
    l->names[l->count] = nullptr;
    return (char **)must_realloc(l->names, sizeof(char *) * (size_t)(l->count + 1));
}

static bool byte_less(const char *a, const char *b) { return std::strcmp(a, b) < 0; }

static void nl_sort_from(NameList *l, int from)
{
    std::sort(l->names + from, l->names + l->count, byte_less);
}

void name_vector_free(char **list)
{
    if (!list)
        return;
    for (char **p = list; *p; p++)
        std::free(*p);
    std::free(list);
}

/* ---- characters ---- */

static int is_lead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Reads one character at *p (16-bit for a Shift JIS pair) and advances.
static int get_char(const unsigned char **p)
{
    const unsigned char *s = *p;
    if (is_lead(s[0]) && ((s[1] >= 0x40 && s[1] <= 0x7E) || (s[1] >= 0x80 && s[1] <= 0xFC))) {
        *p = s + 2;
        return s[0] << 8 | s[1];
    }
    *p = s + (s[0] != 0);
    return s[0];
}

static int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

static int is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

/* ---- matching ---- */

// Matches a '[' set at *p against c; advances *p past the ']'. -1 without ']'.
static int match_set(int c, const unsigned char **p)
{
    const unsigned char *s = *p + 1;
    int negate = *s == '^';
    if (negate)
        s++;
    int hit = 0;
    int lc = fold(c);
    int uc = lc >= 'a' && lc <= 'z' ? lc - 32 : lc;
    while (*s && *s != ']') {
        int lo = get_char(&s), hi = lo;
        if (*s == '-' && s[1] && s[1] != ']') {
            s++;
            hi = get_char(&s);
        }
        if ((c >= lo && c <= hi) || (lc >= lo && lc <= hi) || (uc >= lo && uc <= hi))
            hit = 1;
    }
    if (*s != ']')
        return -1;
    *p = s + 1;
    return hit != negate;
}

// Length of the longest brace alternative at *p that the name starts with
// (-1 none); *p is moved past the '}'. *bad: the pattern is broken there.
static int match_brace(const unsigned char *n, const unsigned char **p, int *bad)
{
    const unsigned char *s = *p + 1;
    if (!*s) {
        *bad = 1;
        return -1;
    }
    int best = -1;
    for (;;) {
        const unsigned char *m = n;
        int ok = 1;
        while (*s && *s != ',' && *s != '}') {
            int pc = get_char(&s);
            if (ok) {
                int nc = *m ? get_char(&m) : -1;
                ok = nc >= 0 && fold(nc) == fold(pc);
            }
        }
        if (!*s)
            return -1; // unfinished: no match
        if (ok && m - n > best)
            best = (int)(m - n);
        if (*s++ == '}')
            break;
    }
    *p = s;
    return best;
}

// full: sets and braces are special; otherwise only '*' and '?'.
static int match_from(const unsigned char *n, const unsigned char *p, int full)
{
    for (;;) {
        int pc = *p;
        if (!pc)
            return *n == 0;
        if (pc == '*') {
            p++;
            for (;;) {
                int r = match_from(n, p, full);
                if (r)
                    return r;
                if (!*n)
                    return 0;
                get_char(&n);
            }
        }
        if (pc == '?') {
            if (!*n)
                return 0;
            get_char(&n);
            p++;
            continue;
        }
        if (full && pc == '[') {
            if (!*n)
                return 0;
            int c = get_char(&n);
            int r = match_set(c, &p);
            if (r <= 0)
                return 0;
            continue;
        }
        if (full && pc == XARGS_BRACE) {
            int bad = 0;
            if (!*n) {
                // the end of the name fails, but a broken pattern is still reported
                match_brace(n, &p, &bad);
                return bad ? -1 : 0;
            }
            int len = match_brace(n, &p, &bad);
            if (bad)
                return -1;
            if (len < 0)
                return 0;
            n += len;
            continue;
        }
        int a = get_char(&p);
        if (!*n)
            return 0;
        int b = get_char(&n);
        if (fold(a) != fold(b))
            return 0;
    }
}

int xargs_match(const char *name, const char *pattern)
{
    return match_from((const unsigned char *)name, (const unsigned char *)pattern, 1);
}

int wildcard_position(const char *name)
{
    if (!name || !*name || literal_file_names)
        return 0;
    if (name[0] == '$' || name[0] == '~')
        return 1;
    const unsigned char *s = (const unsigned char *)name;
    for (int i = 0; s[i];) {
        if (s[i] == '*' || s[i] == '?' || s[i] == '[' || s[i] == '{')
            return i + 1;
        i += is_lead(s[i]) && s[i + 1] ? 2 : 1;
    }
    return 0;
}

/* ---- globbing ---- */

struct DirEntries {
    NameList names;
    char *is_dir; // parallel to names
    int dir_cap;
};

static void collect_entry(void *ctx, const char *name, int is_dir)
{
    DirEntries *d = (DirEntries *)ctx;
    if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return;
    nl_add_owned(&d->names, must_strdup(name));
    if (d->names.count > d->dir_cap) {
        d->dir_cap = d->names.cap;
        d->is_dir = (char *)must_realloc(d->is_dir, (size_t)d->dir_cap);
    }
    d->is_dir[d->names.count - 1] = (char)is_dir;
}

static int has_wild(const char *s, const char *end, int full)
{
    for (; s < end; s++)
        if (*s == '*' || *s == '?' || (full && (*s == '[' || *s == XARGS_BRACE)))
            return 1;
    return 0;
}

// True when prefix + [from, to) is an archive (the ':' at `to` then starts
// its members).
static int names_archive(const char *prefix, const char *from, const char *to)
{
    WordBuf b;
    wb_init(&b);
    wb_adds(&b, prefix);
    for (const char *p = from; p < to; p++)
        wb_add(&b, (unsigned char)*p);
    wb_adds(&b, ":*");
    int yes = efs_is_archive(b.text, ':');
    std::free(b.text);
    return yes;
}

// The entries of folder dir: inside an archive through the extended file
// system's listing, else the system's folder.
static void read_folder(const char *dir, DirEntries *d)
{
    WordBuf pat;
    wb_init(&pat);
    wb_adds(&pat, dir);
    wb_add(&pat, '*');
    if (*dir && efs_is_path(pat.text, ':')) {
        EfsFindData e;
        intptr_t h = efs_find_first(pat.text, &e);
        if (h != -1) {
            do
                collect_entry(d, e.name, (e.attrib & EFS_ATTR_DIRECTORY) != 0);
            while (efs_find_next(h, &e));
            efs_find_close(h);
        }
    } else {
        expand_dir_read(dir, collect_entry, d);
    }
    std::free(pat.text);
}

// A directory, also inside an archive.
static int is_directory(const char *name)
{
    return efs_is_path(name, ':') ? efs_is_directory(name) : expand_is_dir(name);
}

// Globs pattern (components after prefix) into out. full: sets and braces
// count; dir_slash: directories found get a trailing '/'.
static void glob_dir(const char *prefix, const char *pattern, NameList *out, int full,
                     int dir_slash)
{
    WordBuf pre;
    wb_init(&pre);
    wb_adds(&pre, prefix);
    // literal components go into the prefix unchecked
    const char *comp = pattern;
    for (;;) {
        const char *end = comp;
        while (*end && !path_is_separator((unsigned char)*end) &&
               !(*end == ':' && names_archive(pre.text, comp, end)))
            end++;
        if (has_wild(comp, end, full) || !*end)
            break;
        while (comp <= end)
            wb_add(&pre, (unsigned char)*comp++);
    }
    const char *end = comp;
    while (*end && !(path_is_separator((unsigned char)*end) && *end != ':'))
        end++;
    char *component = (char *)must_realloc(nullptr, (size_t)(end - comp) + 1);
    std::memcpy(component, comp, (size_t)(end - comp));
    component[end - comp] = 0;

    DirEntries d;
    nl_init(&d.names);
    d.dir_cap = d.names.cap;
    d.is_dir = (char *)must_realloc(nullptr, (size_t)d.dir_cap);
    read_folder(pre.text, &d);
    for (int i = 0; i < d.names.count; i++) {
        const unsigned char *n = (const unsigned char *)d.names.names[i];
        int r = match_from(n, (const unsigned char *)component, full);
        if (r < 0)
            break;
        if (!r)
            continue;
        WordBuf path;
        wb_init(&path);
        wb_adds(&path, pre.text);
        wb_adds(&path, d.names.names[i]);
        if (!*end) {
            if (dir_slash && d.is_dir[i])
                wb_add(&path, '/');
            nl_add_owned(out, path.text);
            continue;
        }
        if (d.is_dir[i]) {
            wb_add(&path, (unsigned char)*end);
            glob_dir(path.text, end + 1, out, full, dir_slash);
        }
        std::free(path.text);
    }
    for (int i = 0; i < d.names.count; i++)
        std::free(d.names.names[i]);
    std::free(d.names.names);
    std::free(d.is_dir);
    std::free(component);
    std::free(pre.text);
}

/* ---- splitting ---- */

// Reads one word at *s into lit and pat; returns 1 when it is a pattern.
static int read_word(const char **sp, WordBuf *lit, WordBuf *pat)
{
    const unsigned char *s = (const unsigned char *)*sp;
    int pattern = 0, quote = 0;
    const char *home = std::getenv("HOME");
    if (s[0] == '~' && (!s[1] || is_blank(s[1]) || s[1] == '/' || s[1] == '\\') && home) {
        wb_adds(lit, home);
        wb_adds(pat, home);
        s++;
    }
    while (*s) {
        int c = *s;
        if (!quote && is_blank(c))
            break;
        if (c == '\\' && (s[1] == '\'' || s[1] == '"' || (!quote && s[1] == '{'))) {
            wb_add(lit, s[1]);
            wb_add(pat, s[1]);
            s += 2;
            continue;
        }
        if (quote ? c == quote : c == '\'' || c == '"') {
            quote = quote ? 0 : c;
            s++;
            continue;
        }
        if (!quote && (c == '*' || c == '?' || c == '[' || c == '{'))
            pattern = 1;
        wb_add(lit, c);
        wb_add(pat, !quote && c == '{' ? XARGS_BRACE : c);
        s++;
        if (is_lead(c) && *s) {
            wb_add(lit, *s);
            wb_add(pat, *s);
            s++;
        }
    }
    *sp = (const char *)s;
    return pattern;
}

void xargs_split(char *text, int *count, char ***list)
{
    const char *opt = std::getenv("XARGS");
    int sort = !(opt && std::strstr(opt, "NO_SORT"));
    char *cr = std::strchr(text, '\r');
    if (cr)
        *cr = 0;
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t'))
        text[--len] = 0;

    NameList out;
    nl_init(&out);
    nl_add_owned(&out, *list ? (*list)[0] : nullptr);
    const char *s = text;
    for (;;) {
        while (is_blank((unsigned char)*s))
            s++;
        if (!*s)
            break;
        WordBuf lit, pat;
        wb_init(&lit);
        wb_init(&pat);
        int first = out.count;
        if (read_word(&s, &lit, &pat))
            glob_dir("", pat.text, &out, 1, 0);
        if (out.count == first)
            nl_add_owned(&out, must_strdup(lit.text));
        else if (sort)
            nl_sort_from(&out, first);
        std::free(lit.text);
        std::free(pat.text);
    }
    *count = out.count;
    *list = nl_finish(&out);
}

char **xargs_expand(const char *text)
{
    char *copy = must_strdup(text);
    char *head[1] = {nullptr};
    char **list = head;
    int count = 0;
    xargs_split(copy, &count, &list);
    std::free(copy);
    std::memmove(list, list + 1, sizeof(char *) * (size_t)count); // drop entry 0
    return list;
}

static void quote_for_splitter(const char *name, WordBuf *out);

// Wild cards by the expansion's own test: '$' or '~' first, or any of
// "*?[{".
static int still_wild(const char *s)
{
    return s[0] == '$' || s[0] == '~' || std::strpbrk(s, "*?[{") != nullptr;
}

// The splitter's expansion of one literal name (quoted so that it stays one
// word) into out.
static void expand_literal(const char *name, NameList *out)
{
    WordBuf text;
    wb_init(&text);
    quote_for_splitter(name, &text);
    char **found = xargs_expand(text.text);
    std::free(text.text);
    for (char **p = found; *p; p++)
        nl_add_owned(out, *p);
    std::free(found);
}

char **efs_expand_names(const char *name, int listing_mode)
{
    directory_listing = listing_mode;
    char **list = xargs_expand(name);
    NameList out;
    nl_init(&out);
    for (char **p = list; *p; p++) {
        const char *colon = std::strrchr(*p, ':');
        if (!still_wild(*p) || !colon || colon - *p < 2) {
            nl_add_owned(&out, *p);
            continue;
        }
        // "*.lzh:*.c": the archives first, then the members of each.
        std::string_view arc(*p, (size_t)(colon - *p));
        char *arc_pattern = (char *)must_realloc(nullptr, arc.size() + 1);
        std::memcpy(arc_pattern, arc.data(), arc.size());
        arc_pattern[arc.size()] = 0;
        char **archives = xargs_expand(arc_pattern);
        for (char **a = archives; *a; a++) {
            WordBuf member;
            wb_init(&member);
            wb_adds(&member, *a);
            wb_adds(&member, colon);
            expand_literal(member.text, &out);
            std::free(member.text);
        }
        name_vector_free(archives);
        std::free(arc_pattern);
        std::free(*p);
    }
    std::free(list);
    list = nl_finish(&out);
    directory_listing = 1;
    for (char **p = list; *p; p++) {
        char buf[1024];
        if (std::strlen(*p) < sizeof buf) {
            std::strcpy(buf, *p);
            expand_long_names(buf, (int)sizeof buf);
            if (std::strcmp(buf, *p)) {
                std::free(*p);
                *p = must_strdup(buf);
            }
        }
    }
    return list;
}

/* ---- argument lists ---- */

// A leading "$NAME" or "~" replaced by its value into out (size bytes); the
// name unchanged when there is no value or the result would not fit.
static void expand_leading_env(const char *name, char *out, size_t size)
{
    const char *value = nullptr, *rest = name;
    if (name[0] == '~' && (!name[1] || name[1] == '/' || name[1] == '\\' || is_blank(name[1]))) {
        value = std::getenv("HOME");
        rest = name + 1;
    } else if (name[0] == '$') {
        char var[ENV_EXPAND_MAX];
        size_t n = 0;
        rest = name + 1;
        while ((std::isalnum((unsigned char)*rest) || *rest == '_') && n + 1 < sizeof var)
            var[n++] = *rest++;
        var[n] = 0;
        value = n ? std::getenv(var) : nullptr;
    }
    if (!value || std::strlen(value) + std::strlen(rest) + 1 > size) {
        std::snprintf(out, size, "%s", name);
        return;
    }
    size_t value_len = std::strlen(value); // both fit: checked above
    std::memcpy(out, value, value_len);
    std::memcpy(out + value_len, rest, std::strlen(rest) + 1);
}

// Writes name as splitter text that stays one word: the literal part (all of
// it in literal mode, else up to the first '*' or '?') in double quotes when
// it holds a blank or '{'; quote characters escaped everywhere; blanks after
// the wild card quoted one by one.
static void quote_for_splitter(const char *name, WordBuf *out)
{
    const char *wild = literal_file_names ? nullptr : std::strpbrk(name, "*?");
    const char *lit_end = wild ? wild : name + std::strlen(name);
    int quote = literal_file_names;
    for (const char *s = name; s < lit_end; s++)
        if (*s == ' ' || *s == '\t' || *s == '{')
            quote = 1;
    if (quote)
        wb_add(out, '"');
    for (const char *s = name; *s; s++) {
        int c = (unsigned char)*s;
        if (s == lit_end && quote)
            wb_add(out, '"');
        if (c == '"' || c == '\'') {
            wb_add(out, '\\');
            wb_add(out, c);
        } else if (s >= lit_end && is_blank(c)) {
            wb_add(out, '"');
            wb_add(out, c);
            wb_add(out, '"');
        } else {
            wb_add(out, c);
        }
    }
    if (!*lit_end && quote)
        wb_add(out, '"');
}

int expand_file_args(int n, char **names, int *out_count, char ***out_list, int no_dir_slash,
                     int keep)
{
    (void)keep;
    NameList out;
    nl_init(&out);
    for (int i = 0; i < n; i++) {
        char name[ENV_EXPAND_MAX + 1];
        const char *src = names[i]; // longer names are taken without expansion
        if (std::strlen(src) <= ENV_EXPAND_MAX && !literal_file_names) {
            expand_leading_env(src, name, sizeof name);
            src = name;
        }
        // A whole archive stands for all its members, listed flat.
        int whole = !literal_file_names && efs_is_archive(src, 0);
        WordBuf text, arg;
        wb_init(&arg);
        wb_adds(&arg, src);
        if (whole)
            wb_adds(&arg, ":*");
        wb_init(&text);
        quote_for_splitter(arg.text, &text);
        std::free(arg.text);
        char **found = efs_expand_names(text.text, whole ? 0 : 1);
        std::free(text.text);
        for (char **p = found; *p; p++) {
            if (!literal_file_names && std::strpbrk(*p, "*?")) {
                int first = out.count;
                glob_dir("", *p, &out, 0, 1);
                nl_sort_from(&out, first);
                std::free(*p);
                continue;
            }
            if (!no_dir_slash && is_directory(*p)) {
                size_t len = std::strlen(*p);
                char *with = (char *)must_realloc(*p, len + 2);
                with[len] = '/';
                with[len + 1] = 0;
                *p = with;
            }
            nl_add_owned(&out, *p);
        }
        std::free(found); // the names moved over
    }
    *out_count = out.count;
    *out_list = nl_finish(&out);
    return 1;
}
