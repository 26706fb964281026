// kob_helpgen: writes the help file "kob.hlp" for the help viewer.
//
//   kob_helpgen SOURCE_FOLDER OUTPUT_FILE
//
// SOURCE_FOLDER holds three UTF-8 files:
//   kob.hlp.txt   the pages. "#" at the start of a line is a comment;
//                 "@page TITLE" starts a page; "@index" (on the first page)
//                 is replaced by the list of pages with the letters that
//                 choose them; "@options" and "@commands" are replaced by the
//                 tables below, as many pages as they need. "«" and "»"
//                 start and end highlighted text.
//   options.txt   ("#" lines without "|" are comments)
//                 "name | default | Windows default | meaning" per option:
//                 an empty default is the value the editor's table gives; an
//                 empty Windows default means the same on Windows.
//   commands.txt  "name | meaning" per ex command.
// The option and command rows come from the editor's own tables, so every
// option and every command appears, in table order; their meanings come
// from the two files. The output is Shift JIS, lines end in LF, and a form
// feed ends each page.
//
// Page rules the viewer needs (checked here, failing the build): at most 52
// pages, at most 22 rows of at most 79 cells, and room on the first row for
// the version name at the top right (at most 68 cells).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/records.h"
#include "excmd/excmd_int.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "kanji/kconv.h"
#include "tags/helpdoc.h"

namespace {

const int PAGE_ROWS = 22, ROW_CELLS = 79, FIRST_ROW_CELLS = 68, MAX_PAGES = 52;

struct Page {
    std::string title;
    std::vector<std::string> rows; // UTF-8, markup already replaced
    std::string source;            // where it came from, for messages
};

struct OptionText {
    std::string value, windows, meaning;
};

int failures;

void fail(const std::string &where, const std::string &what)
{
    std::fprintf(stderr, "kob_helpgen: %s: %s\n", where.c_str(), what.c_str());
    failures++;
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> read_lines(const std::string &name)
{
    std::vector<std::string> lines;
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) {
        fail(name, "cannot open");
        return lines;
    }
    std::string line;
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += (char)c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

std::vector<std::string> split_bars(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        fields.push_back(trim(line.substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

// "name | ..." files: the fields after the name, by name. A row for a name
// the table does not know is reported later by the caller.
std::map<std::string, std::vector<std::string>> read_table_file(const std::string &name, size_t count)
{
    std::map<std::string, std::vector<std::string>> rows;
    std::vector<std::string> lines = read_lines(name);
    for (size_t i = 0; i < lines.size(); i++) {
        if (trim(lines[i]).empty() || (lines[i][0] == '#' && lines[i].find('|') == std::string::npos))
            continue; // a comment; "# | ..." is the row of the command #
        std::vector<std::string> f = split_bars(lines[i]);
        if (f.size() != count) {
            fail(name + ":" + std::to_string(i + 1), "needs " + std::to_string(count) + " fields");
            continue;
        }
        std::string key = f[0];
        f.erase(f.begin());
        rows[key] = f;
    }
    return rows;
}

// Cells of UTF-8 text: ASCII and half-width katakana one, the rest two.
int cells(const std::string &s)
{
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = 0;
        if (len == 3 && i + 2 < s.size())
            cp = ((c & 0x0Fu) << 12) | (((unsigned char)s[i + 1] & 0x3Fu) << 6) |
                 ((unsigned char)s[i + 2] & 0x3Fu);
        n += (len == 1 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
        i += (size_t)len;
    }
    return n;
}

// Words of text in rows of at most width cells.
std::vector<std::string> wrap(const std::string &text, int width)
{
    std::vector<std::string> rows;
    std::string row;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        std::string word = text.substr(i, end == std::string::npos ? end : end - i);
        i = end == std::string::npos ? text.size() : end + 1;
        if (word.empty())
            continue;
        if (!row.empty() && cells(row) + 1 + cells(word) > width) {
            rows.push_back(row);
            row.clear();
        }
        row += (row.empty() ? "" : " ") + word;
    }
    if (!row.empty())
        rows.push_back(row);
    return rows;
}

std::string pad(std::string s, int col)
{
    while (cells(s) < col)
        s += ' ';
    return s;
}

// Left block and meaning side by side: a meaning row goes beside a left row
// that ends two blanks before HELP_MEANING_COL, else below it.
void put_beside(std::vector<std::string> &out, const std::vector<std::string> &left,
                const std::vector<std::string> &right, int right_col)
{
    size_t l = 0, r = 0;
    while (l < left.size() || r < right.size()) {
        std::string row = l < left.size() ? left[l++] : "";
        if (r < right.size() && cells(row) <= right_col - 2)
            row = pad(row, right_col) + right[r++];
        out.push_back(row);
    }
}

bool is_terminal_slot(const OptionDef *o)
{
    return std::strncmp(o->name, "t_", 2) == 0;
}

// The rows of the option table.
std::vector<std::string> option_rows(const std::string &folder, const std::map<std::string, std::string> &pristine)
{
    auto texts = read_table_file(folder + "/options.txt", 4);
    std::vector<std::string> out, terminal;
    out.push_back("«" + pad(pad(pad(pad("name", HELP_SHORT_COL) + "short", HELP_TYPE_COL) + "t", HELP_DEFAULT_COL) +
                          "default", HELP_MEANING_COL) + "meaning»");
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if (is_terminal_slot(o)) {
            terminal.push_back(o->name);
            continue;
        }
        auto t = texts.find(o->name);
        std::vector<std::string> f = t != texts.end() ? t->second : std::vector<std::string>(3);
        if (t != texts.end())
            texts.erase(t);
        else
            std::fprintf(stderr, "kob_helpgen: option %s has no row in options.txt\n", o->name);
        std::string value = f[0];
        if (value.empty()) {
            auto p = pristine.find(o->name);
            value = p != pristine.end() ? p->second : "";
        }
        const char *type = o->flags & OPT_BOOL ? "b" : o->flags & OPT_NUMBER ? "n" : "s";
        std::string left = pad(pad(o->name, HELP_SHORT_COL) + (o->short_name ? o->short_name : ""),
                               HELP_TYPE_COL) + type + (o->flags & OPT_LOCAL ? "L" : "");
        std::vector<std::string> lefts{pad(left, HELP_DEFAULT_COL) + value};
        if (!f[1].empty())
            lefts.push_back(pad("", HELP_DEFAULT_COL) + "Windows: " + f[1]);
        put_beside(out, lefts, wrap(f[2], ROW_CELLS - HELP_MEANING_COL), HELP_MEANING_COL);
    }
    for (auto &left : texts)
        fail("options.txt", "no option named " + left.first);
    out.push_back("");
    out.push_back("«Terminal options» (strings, empty unless the terminal description sets them;");
    out.push_back("\":set termcap\" lists them):");
    std::string all;
    for (auto &name : terminal)
        all += (all.empty() ? "" : " ") + name;
    for (auto &row : wrap(all, ROW_CELLS - 2))
        out.push_back("  " + row);
    return out;
}

std::string command_marks(uint16_t flags)
{
    std::string m;
    m += flags & CMD_WHOLE_FILE ? '%' : flags & CMD_RANGE ? 'r' : ' ';
    m += flags & CMD_BANG ? '!' : ' ';
    m += flags & CMD_NEED_ARG ? 'a' : ' ';
    return m;
}

// The rows of the ex command table.
std::vector<std::string> command_rows(const std::string &folder)
{
    auto texts = read_table_file(folder + "/commands.txt", 2);
    std::vector<std::string> out;
    out.push_back("«" + pad(pad("command", 16) + "marks", 22) + "meaning»");
    for (int i = 0; i < EX_COMMAND_COUNT; i++) {
        const char *name = ex_commands[i].name;
        char form[64];
        help_command_short_form(i, form, (int)sizeof form);
        auto t = texts.find(name);
        std::string meaning;
        if (t != texts.end()) {
            meaning = t->second[0];
            texts.erase(t);
        } else {
            std::fprintf(stderr, "kob_helpgen: command %s has no row in commands.txt\n", name);
        }
        std::string left = pad(std::string(":") + form, 16) + command_marks(ex_commands[i].flags);
        put_beside(out, {left}, wrap(meaning, ROW_CELLS - 22), 22);
    }
    for (auto &left : texts)
        fail("commands.txt", "no command named " + left.first);
    return out;
}

// Splits generated rows into pages titled "title (n/m)"; the first row (the
// column heading) is repeated on each page.
void add_table_pages(std::vector<Page> &pages, const std::string &title, const std::vector<std::string> &rows,
                     const std::vector<std::string> &intro)
{
    const size_t head = 2 + intro.size(); // title, intro, column heading
    size_t per_page = PAGE_ROWS - 2;      // title and heading on every page
    size_t first = PAGE_ROWS - head;
    size_t rest = rows.size() - 1;
    size_t count = rest <= first ? 1 : 1 + (rest - first + per_page - 1) / per_page;
    size_t at = 1;
    for (size_t n = 1; n <= count; n++) {
        Page p;
        p.title = title;
        p.source = title;
        p.rows.push_back("«" + title + "» (" + std::to_string(n) + "/" + std::to_string(count) + ")");
        if (n == 1)
            p.rows.insert(p.rows.end(), intro.begin(), intro.end());
        size_t take = n == 1 ? first : per_page;
        if (n > 1 && rows[at].empty()) // the notes after the table: no heading
            at++;
        else
            p.rows.push_back(rows[0]);
        for (size_t k = 0; k < take && at < rows.size(); k++)
            p.rows.push_back(rows[at++]);
        pages.push_back(p);
    }
}

std::string page_letter(size_t n)
{
    if (n == 0)
        return "a";
    if (n <= 24)
        return std::string(1, (char)('c' + n - 1));
    if (n <= 50)
        return std::string(1, (char)('A' + n - 25));
    return "space";
}

// The index: one entry per title (a table's later pages share its entry).
std::vector<std::string> index_rows(const std::vector<Page> &pages)
{
    std::vector<std::string> entries;
    for (size_t n = 1; n < pages.size(); n++) {
        if (pages[n].title == pages[n - 1].title)
            continue;
        size_t last = n;
        while (last + 1 < pages.size() && pages[last + 1].title == pages[n].title)
            last++;
        std::string keys = page_letter(n) + (last > n ? "-" + page_letter(last) : "");
        entries.push_back(pad(keys, 5) + pages[n].title);
    }
    std::vector<std::string> rows;
    size_t half = (entries.size() + 1) / 2;
    for (size_t i = 0; i < half; i++)
        rows.push_back(i + half < entries.size() ? pad("  " + entries[i], 40) + entries[i + half]
                                                  : "  " + entries[i]);
    return rows;
}

// "«" and "»" become the viewer's highlight switches.
std::string markup(std::string s)
{
    const char *from[] = {"«", "»"};
    const char to[] = {2, 5};
    for (int k = 0; k < 2; k++)
        for (size_t at; (at = s.find(from[k])) != std::string::npos;)
            s.replace(at, std::strlen(from[k]), 1, to[k]);
    return s;
}

std::string visible(const std::string &row)
{
    std::string s = row;
    const char *marks[] = {"«", "»"};
    for (const char *m : marks)
        for (size_t at; (at = s.find(m)) != std::string::npos;)
            s.erase(at, std::strlen(m));
    return s;
}

std::string to_shift_jis(const std::string &utf8, const std::string &where)
{
    std::vector<char> out((size_t)kanji_dst_size((int)utf8.size()) + 1);
    ConversionCarry carry{};
    int n = kanji_to_internal(utf8.data(), (int)utf8.size(), out.data(), (int)out.size(), &carry, 'T');
    int m = n < 0 ? -1 : kanji_flush(out.data() + n, (int)out.size() - n, &carry, 'T');
    if (n < 0 || m < 0 || carry.bad_count)
        fail(where, "text that has no Shift JIS form");
    return n < 0 || m < 0 ? std::string() : std::string(out.data(), (size_t)(n + m));
}

void check_page(const Page &p, size_t number)
{
    std::string where = p.source + " (page " + page_letter(number) + ")";
    if (p.rows.size() > PAGE_ROWS)
        fail(where, std::to_string(p.rows.size()) + " rows, more than " + std::to_string(PAGE_ROWS));
    for (size_t r = 0; r < p.rows.size(); r++) {
        int width = cells(visible(p.rows[r]));
        if (width > (r == 0 ? FIRST_ROW_CELLS : ROW_CELLS))
            fail(where, "row " + std::to_string(r + 1) + " is " + std::to_string(width) + " cells wide");
    }
}

// Values of the global options as the program starts, before anything runs;
// then the local options' defaults after the start-up initialisation.
std::map<std::string, std::string> option_defaults()
{
    std::map<std::string, std::string> values;
    char text[300];
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if (!(o->flags & OPT_LOCAL)) {
            help_option_value(o, text, (int)sizeof text);
            values[o->name] = text;
        }
    }
    static Window window;
    static Buffer buffer;
    current_window = first_window = last_window = &window;
    current_buffer = &buffer;
    window.buffer = &buffer;
    screen_rows = 24;
    screen_columns = 80;
    opt_init();
    for (int i = 0; OptionDef *o = opt_entry(i); i++) {
        if (!o->name)
            break;
        if (o->flags & OPT_LOCAL) {
            help_option_value(o, text, (int)sizeof text);
            values[o->name] = text;
        }
    }
    return values;
}

// The pages of kob.hlp.txt with the tables put in; *index_page is the page
// that holds "@index" (-1 when none does).
std::vector<Page> read_pages(const std::string &folder, int *index_page)
{
    std::map<std::string, std::string> defaults = option_defaults();
    std::vector<Page> pages;
    std::vector<std::string> lines = read_lines(folder + "/kob.hlp.txt");
    *index_page = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        std::string where = "kob.hlp.txt:" + std::to_string(i + 1);
        if (!line.empty() && line[0] == '#')
            continue;
        if (line.rfind("@page ", 0) == 0) {
            pages.push_back(Page{trim(line.substr(6)), {}, where});
        } else if (pages.empty()) {
            if (!trim(line).empty())
                fail(where, "text before the first @page");
        } else if (line == "@index") {
            *index_page = (int)pages.size() - 1;
            pages.back().rows.push_back(line);
        } else if (line == "@options" || line == "@commands") {
            Page head = pages.back(); // its rows so far introduce the table
            pages.pop_back();
            add_table_pages(pages, head.title, line == "@options" ? option_rows(folder, defaults) : command_rows(folder),
                            head.rows);
        } else {
            pages.back().rows.push_back(line);
        }
    }
    return pages;
}

// Replaces the "@index" row of the first page by the list of pages.
void fill_index(std::vector<Page> &pages)
{
    std::vector<std::string> &rows = pages[0].rows;
    for (size_t r = 0; r < rows.size(); r++)
        if (rows[r] == "@index") {
            std::vector<std::string> index = index_rows(pages);
            rows.erase(rows.begin() + (long)r);
            rows.insert(rows.begin() + (long)r, index.begin(), index.end());
            return;
        }
}

// The whole file in Shift JIS: rows end in LF, a form feed between pages.
std::string encode(const std::vector<Page> &pages)
{
    std::string text;
    for (size_t n = 0; n < pages.size(); n++) {
        check_page(pages[n], n);
        std::string page;
        for (std::string row : pages[n].rows) {
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
            page += markup(row) + "\n";
        }
        text += (n ? "\f" : "") + to_shift_jis(page, pages[n].source);
    }
    return text;
}

// Writes through a temporary name, so a failed run leaves no partial file.
int write_file(const std::string &name, const std::string &text)
{
    std::string temp = name + ".new";
    FILE *out = std::fopen(temp.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0 ||
        std::rename(temp.c_str(), name.c_str()) != 0) {
        std::fprintf(stderr, "kob_helpgen: cannot write %s\n", name.c_str());
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kob_helpgen SOURCE_FOLDER OUTPUT_FILE\n");
        return 2;
    }
    int index_page;
    std::vector<Page> pages = read_pages(argv[1], &index_page);
    if (index_page != 0)
        fail("kob.hlp.txt", "the first page must hold @index");
    else
        fill_index(pages);
    if ((int)pages.size() > MAX_PAGES)
        fail("kob.hlp.txt", std::to_string(pages.size()) + " pages, more than the viewer's " +
                                std::to_string(MAX_PAGES));
    std::string text = encode(pages);
    return failures || !write_file(argv[2], text) ? 1 : 0;
}
