// launcher: rules, scores and candidates (see launcher.h).
//
// A rule line is "extension; flags; lines; match; program". Each rule is
// scored on its own, in file order:
//   extension matches       100 (an empty extension: 0; no match: skipped)
//   "s" / "c" key held      +10 each; key up: -10000, so it never wins
//   content test passes     +50 (fails, or cannot be tried: skipped)
// The table keeps the rules with the best score seen so far: a better score
// empties it, a lower one is refused, and a program text already held, or a
// 33rd entry, is not added. The best score starts at 0, so a rule with a key
// test failing never becomes a candidate.
//
// Lines mode reads the file through one read buffer shared by the whole run
// (64 KiB, halved on allocation failure down to 2048 bytes). The first block
// decides the encoding; the letter found stays the fall-back for later
// detections. UTF-16 is turned into internal bytes block by block before
// lines are cut; every other encoding is converted line by line. Lines end
// at LF or NUL; a CR before the LF is dropped.
#include "launcher/launcher.h"
#include "kanji/kconv.h"
#include "pattern/regexp.h"
#include "platform/memory.h"
#include "platform/pathname.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// ---- rules file name and rule lines ----

std::string launch_rules_name(const char *own_path)
{
    std::string name = own_path;
    size_t part = 0;
    for (size_t i = 0; i < name.size(); i++)
        if (path_is_separator((unsigned char)name[i]))
            part = i + 1;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > part)
        name.erase(dot);
    return name + ".ini";
}

static char *trim(char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    char *end = s + std::strlen(s);
    while (end > s && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    *end = '\0';
    return s;
}

int launch_parse_rule(char *line, LaunchRule *rule)
{
    size_t len = std::strlen(line);
    if (len && line[len - 1] == '\n')
        line[--len] = '\0';
    if (len && line[len - 1] == '\r')
        line[--len] = '\0';
    if (len == 0 || line[0] == '#')
        return 0;
    char *field[5];
    char *p = line;
    for (int i = 0; i < 4; i++) {
        char *semi = std::strchr(p, ';');
        if (!semi)
            return 0;
        *semi = '\0';
        field[i] = p;
        p = semi + 1;
    }
    field[4] = p; // the rest of the line, ';' included
    for (char *&f : field)
        f = trim(f);
    if (std::strlen(field[4]) > LAUNCH_PROGRAM_MAX)
        return 0; // would not fit a table entry: never start a cut command
    *rule = LaunchRule{field[0], field[1], field[2], field[3], field[4]};
    return 1;
}

std::string launch_unquote(const char *command_line)
{
    std::string s = command_line;
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        if (!s.empty() && s.back() == '"')
            s.pop_back();
    }
    return s;
}

// ---- extension and signature ----

static int same_ignoring_case(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return 0;
    return 1;
}

static int extension_matches(const LaunchFile *file, const char *field)
{
    const char *name = file->found_name ? file->found_name : file->command_line;
    const char *ext = std::strrchr(name, '.');
    if (!ext)
        return 0;
    size_t n = std::strlen(ext), want = std::strlen(field);
    if (n == want)
        return same_ignoring_case(ext, field, n);
    return n == want + 1 && ext[want] == '"' && same_ignoring_case(ext, field, want);
}

// One signature item: -1 for "x" (any byte, end of file included), the byte
// value, or -2 for an item that is not a hexadecimal byte (never matches).
static int signature_item(const char *item, size_t len)
{
    while (len && (*item == ' ' || *item == '\t'))
        item++, len--;
    while (len && (item[len - 1] == ' ' || item[len - 1] == '\t'))
        len--;
    if (len == 1 && (*item == 'x' || *item == 'X'))
        return -1;
    if (len == 0 || len > 8)
        return -2;
    char text[9];
    std::memcpy(text, item, len);
    text[len] = '\0';
    char *end;
    long v = std::strtol(text, &end, 16);
    return (*end || v < 0 || v > 0xFF || !std::isxdigit((unsigned char)text[0])) ? -2 : (int)v;
}

static int signature_matches(const char *name, const char *items)
{
    std::FILE *f = std::fopen(name, "rb");
    if (!f)
        return 0;
    int ok = 1;
    for (const char *p = items; ok; p++) {
        const char *comma = std::strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
        int want = signature_item(p, len);
        int got = std::getc(f);
        if (want != -1 && want != got)
            ok = 0;
        if (!comma)
            break;
        p = comma;
    }
    std::fclose(f);
    return ok;
}

// ---- lines mode ----

struct LineReader {
    std::FILE *fp;
    int unicode;            // the file is UTF-16: blocks are converted first
    const unsigned char *pos;
    long left;              // bytes left at pos
    int eof;
    ConversionCarry ucarry; // UTF-16 stream state
    int jis_mode;           // JIS shift state carried from line to line
    std::string line;       // raw line being assembled
    std::string text;       // the line in the internal code
};

static unsigned char *read_buffer; // shared by every open of the run
static long read_size;
static char *unicode_buffer;       // UTF-16 blocks in the internal code
static char file_letter = 'S';     // the last detected encoding

static int reader_alloc()
{
    for (long size = 65536; !read_buffer && size >= 2048; size /= 2) {
        read_buffer = (unsigned char *)alloc_memory((size_t)size, 0);
        read_size = size;
    }
    return read_buffer != nullptr;
}

// Makes pos/left the next block (converted when UTF-16); 0 at end of file.
static int reader_take(LineReader *rd, long n)
{
    if (n <= 0) {
        rd->eof = 1;
        if (!rd->unicode || !rd->ucarry.pending_count)
            return 0;
        n = kanji_flush(unicode_buffer, kanji_dst_size((int)read_size), &rd->ucarry, 'U');
        rd->pos = (const unsigned char *)unicode_buffer;
        rd->left = n > 0 ? n : 0;
        return rd->left > 0;
    }
    if (rd->unicode) {
        n = unicode_to_internal((const char *)read_buffer, (int)n, unicode_buffer,
                                kanji_dst_size((int)read_size), &rd->ucarry);
        rd->pos = (const unsigned char *)unicode_buffer;
        rd->left = n > 0 ? n : 0;
    } else {
        rd->pos = read_buffer;
        rd->left = n;
    }
    return 1;
}

// Opens name and detects its encoding from the first block. 1 when open, 0
// when it cannot be opened, LAUNCH_NO_MEMORY without a buffer.
static int reader_open(LineReader *rd, const char *name)
{
    if (!reader_alloc())
        return LAUNCH_NO_MEMORY;
    rd->fp = std::fopen(name, "rb");
    if (!rd->fp)
        return 0;
    long n = (long)std::fread(read_buffer, 1, (size_t)read_size, rd->fp);
    kanji_detect(&file_letter, read_buffer, (int)n);
    rd->unicode = file_letter == 'U';
    if (rd->unicode && !unicode_buffer) {
        unicode_buffer = (char *)alloc_memory((size_t)kanji_dst_size((int)read_size), 0);
        if (!unicode_buffer) {
            std::fclose(rd->fp);
            return LAUNCH_NO_MEMORY;
        }
    }
    reader_take(rd, n);
    return 1;
}

// The next line in rd->text (internal code). 0 at end of file.
static int reader_line(LineReader *rd)
{
    rd->line.clear();
    int got_any = 0;
    for (;;) {
        if (rd->left == 0) {
            if (rd->eof || !reader_take(rd, (long)std::fread(read_buffer, 1, (size_t)read_size, rd->fp))) {
                if (!got_any)
                    return 0;
                break;
            }
        }
        got_any = 1;
        const unsigned char *end = rd->pos, *stop = rd->pos + rd->left;
        while (end < stop && *end != '\n' && *end != 0)
            end++;
        rd->line.append((const char *)rd->pos, (size_t)(end - rd->pos));
        if (end < stop) {
            if (*end == '\n' && !rd->line.empty() && rd->line.back() == '\r')
                rd->line.pop_back();
            rd->left -= end + 1 - rd->pos;
            rd->pos = end + 1;
            break;
        }
        rd->left = 0;
    }
    if (rd->unicode) {
        rd->text = rd->line;
        return 1;
    }
    int len = (int)rd->line.size();
    rd->text.resize((size_t)(2 * len + 1 + 2 * CARRY_MAX));
    int got = kanji_to_internal(rd->line.data(), len, rd->text.data(), (int)rd->text.size(),
                                nullptr, file_letter, &rd->jis_mode);
    rd->text.resize(got > 0 ? (size_t)got : 0);
    return 1;
}

// The expression from the rules file (system code) in the internal code.
static std::string pattern_to_internal(const char *match)
{
    int len = (int)std::strlen(match);
    std::string out((size_t)kanji_dst_size(len), '\0');
    int got = kanji_to_internal(match, len, out.data(), (int)out.size(), nullptr,
                                kanji_settings.system_code);
    out.resize(got > 0 ? (size_t)got : 0);
    return out;
}

// 1 when one of the first `lines` lines of name matches the expression, 0
// when none does or it cannot be tried, LAUNCH_NO_MEMORY.
static int lines_match(const char *name, const char *match, long lines)
{
    RegProgram *prog = re_compile(pattern_to_internal(match).c_str());
    if (!prog)
        return 0;
    LineReader rd{};
    int ok = reader_open(&rd, name);
    int found = 0;
    if (ok == 1) {
        for (long i = 0; i < lines && !found && reader_line(&rd); i++)
            found = re_exec(prog, rd.text.c_str(), 1);
        std::fclose(rd.fp);
    }
    re_free(prog);
    return ok == LAUNCH_NO_MEMORY ? LAUNCH_NO_MEMORY : found;
}

// ---- scoring and the table ----

int launch_score_rule(const LaunchRule *rule, const LaunchFile *file, bool *change_directory,
                      bool *wait)
{
    int score = 0;
    if (*rule->extension) {
        if (!extension_matches(file, rule->extension))
            return LAUNCH_SKIP;
        score = 100;
    }
    *change_directory = true;
    *wait = false;
    for (const char *f = rule->flags; *f; f++) {
        switch (*f) {
        case '+': *change_directory = true; break;
        case '-': *change_directory = false; break;
        case 'w': *wait = true; break;
        case 's': score += file->shift_held ? 10 : -10000; break;
        case 'c': score += file->ctrl_held ? 10 : -10000; break;
        default: break;
        }
    }
    if (*rule->match) {
        int hit;
        if (rule->lines[0] == 'b' || rule->lines[0] == 'B') {
            hit = signature_matches(file->name, rule->match);
        } else {
            long lines = *rule->lines ? std::strtol(rule->lines, nullptr, 0) : (long)LAUNCH_DEFAULT_LINES;
            hit = lines_match(file->name, rule->match, lines);
        }
        if (hit == LAUNCH_NO_MEMORY)
            return LAUNCH_NO_MEMORY;
        if (!hit)
            return LAUNCH_SKIP;
        score += 50;
    }
    return score;
}

int launch_table_add(LaunchTable *table, const char *program, int score, bool change_directory,
                     bool wait)
{
    if (score > table->best_score) {
        table->count = 0;
        table->best_score = score;
    } else if (score < table->best_score) {
        return 0;
    }
    for (int i = 0; i < table->count; i++)
        if (std::strcmp(table->entry[i].program, program) == 0)
            return 0;
    if (table->count >= LAUNCH_MAX_CANDIDATES || std::strlen(program) > LAUNCH_PROGRAM_MAX)
        return 0;
    LaunchCandidate &c = table->entry[table->count++];
    std::strcpy(c.program, program);
    c.change_directory = change_directory;
    c.score = score;
    c.wait_for_exit = wait;
    return 1;
}

// Reads one line into buf (LAUNCH_LINE_SIZE bytes). A line whose text does
// not fit is read to its end and reported as too long (*too_long), so that
// its tail is never taken for a rule of its own. 0 at end of file.
static int read_rule_line(std::FILE *f, char *buf, int *too_long)
{
    *too_long = 0;
    if (!std::fgets(buf, LAUNCH_LINE_SIZE, f))
        return 0;
    size_t len = std::strlen(buf);
    if (len == LAUNCH_LINE_SIZE - 1 && buf[len - 1] != '\n') {
        int c = std::getc(f); // only the line feed may be left over
        if (c != EOF && c != '\n') {
            *too_long = 1;
            while ((c = std::getc(f)) != EOF && c != '\n')
                ;
        }
    }
    return 1;
}

int launch_read_rules(std::FILE *rules, const LaunchFile *file, LaunchTable *table)
{
    table->count = 0;
    table->best_score = 0;
    static char line[LAUNCH_LINE_SIZE];
    int too_long;
    while (read_rule_line(rules, line, &too_long)) {
        LaunchRule rule;
        if (too_long || !launch_parse_rule(line, &rule))
            continue;
        bool cd, wait;
        int score = launch_score_rule(&rule, file, &cd, &wait);
        if (score == LAUNCH_NO_MEMORY)
            return 0;
        if (score != LAUNCH_SKIP)
            launch_table_add(table, rule.program, score, cd, wait);
    }
    return 1;
}

int launch_take_typed(LaunchTable *table, const char *text)
{
    if (std::strlen(text) > LAUNCH_PROGRAM_MAX)
        return 0;
    LaunchCandidate &c = table->entry[0];
    std::strcpy(c.program, text);
    c.change_directory = true;
    c.wait_for_exit = false;
    if (table->count == 0)
        table->count = 1;
    return 1;
}

// ---- terminal selection ----

int launch_choose(LaunchTable *table, std::FILE *in, std::FILE *out)
{
    std::fprintf(out, "SELECT APPLICATION\n");
    for (int i = 0; i < table->count; i++)
        std::fprintf(out, "%3d  %s\n", i + 1, table->entry[i].program);
    for (;;) {
        std::fprintf(out, "Number, command or q [1]: ");
        std::fflush(out);
        char answer[LAUNCH_LINE_SIZE];
        if (!std::fgets(answer, sizeof answer, in))
            return -1;
        size_t len = std::strlen(answer);
        int complete = len && answer[len - 1] == '\n';
        if (!complete && !std::feof(in)) {
            int c;
            while ((c = std::getc(in)) != EOF && c != '\n')
                ;
            std::fprintf(out, "The command is too long.\n");
            continue;
        }
        while (len && (answer[len - 1] == '\n' || answer[len - 1] == '\r'))
            answer[--len] = '\0';
        const char *text = trim(answer);
        if (!*text)
            return 0;
        if (std::strcmp(text, "q") == 0)
            return -1;
        if (std::strspn(text, "0123456789") == std::strlen(text)) {
            long n = std::strtol(text, nullptr, 10);
            if (n >= 1 && n <= table->count)
                return (int)n - 1;
            std::fprintf(out, "No such number.\n");
            continue;
        }
        if (launch_take_typed(table, text))
            return 0;
        std::fprintf(out, "The command is too long.\n");
    }
}

// ---- command words and quoting ----

std::vector<std::string> launch_split_words(const char *program)
{
    std::vector<std::string> words;
    const char *p = program;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        std::string word;
        int quoted = 0;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
            if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
        }
        words.push_back(word);
    }
    return words;
}

std::string launch_quote_argument(const char *arg)
{
    std::string out = "\"";
    size_t slashes = 0;
    for (const char *p = arg; *p; p++) {
        if (*p == '\\') {
            slashes++;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(*p == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += *p;
    }
    out.append(2 * slashes, '\\'); // before the closing quote
    out += '"';
    return out;
}

std::string launch_command_line(const char *program, const char *file)
{
    std::string cmd = program;
    if (*file) {
        cmd += ' ';
        cmd += launch_quote_argument(file);
    }
    return cmd;
}

std::string launch_after_program_name(const char *command_line)
{
    const char *p = command_line;
    if (*p == '"') {
        const char *close = std::strchr(p + 1, '"');
        p = close ? close + 1 : p + std::strlen(p);
    }
    while (*p && *p != ' ' && *p != '\t')
        p++;
    while (*p == ' ' || *p == '\t')
        p++;
    std::string rest = p;
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    return rest;
}

std::string launch_directory_of(const char *path)
{
    std::string s = path;
    size_t last = std::string::npos;
    for (size_t i = 0; i < s.size(); i++)
        if (path_is_separator((unsigned char)s[i]) && s[i] != ':')
            last = i;
    if (last == std::string::npos)
        return "";
    // "/name" and "C:\name" keep the separator: the root itself.
    if (last == 0 || (last == 2 && s[1] == ':'))
        return s.substr(0, last + 1);
    return s.substr(0, last);
}
