// Text notation of the test tables.
//
// A field is plain text with escapes, so that control keys and odd bytes stay
// readable in a one-line table row. Three readings exist (NtKeyMode): file
// contents take only the escapes and the byte names; keys additionally take
// caret notation and special-key names, which become the bytes the editor
// reads for them: in a script-in file the console codes (0xFD and a scan
// letter), typed into a terminal the sequences an xterm sends.
#include "notation.h"

#include "proc.h"

#include <cctype>
#include <cstring>
#include <strings.h>

// Turns the written fields of a test table into raw bytes, and raw bytes back into readable text
// for failure reports. A table line is first split at its bars with escapes and quotes left in
// place; only then is a field decoded, because a decoded bar could no longer be told from a
// separator. File contents and argument lists are cut up further and pass their written pieces
// through the same decoder. Errors travel back as a 0 result with a message, and no state is kept
// between calls.
struct NtName {
    const char *name;
    const char *script;   // bytes in a script-in file (or in text)
    const char *terminal; // bytes typed into a terminal; null: same as script
    int key_only;         // a special key: no meaning in NT_TEXT
};

// The literals for F7 to F10 are split after \xfd because a hex escape takes every hex digit that
// follows: "\xfdA" would be one escape, not a byte and the letter A.
static const NtName NAMES[] = {
    {"Esc", "\x1b", nullptr, 0},      {"CR", "\r", nullptr, 0},
    {"NL", "\n", nullptr, 0},         {"LF", "\n", nullptr, 0},
    {"Tab", "\t", nullptr, 0},        {"BS", "\b", nullptr, 0},
    {"Del", "\x7f", "\x1b[3~", 0},    {"Space", " ", nullptr, 0},
    {"Bar", "|", nullptr, 0},         {"lt", "<", nullptr, 0},
    {"Up", "\xfdH", "\x1b[A", 1},     {"Down", "\xfdP", "\x1b[B", 1},
    {"Left", "\xfdK", "\x1b[D", 1},   {"Right", "\xfdM", "\x1b[C", 1},
    {"PageUp", "\xfdI", "\x1b[5~", 1}, {"PageDown", "\xfdQ", "\x1b[6~", 1},
    {"S-Left", "\xfds", "\x1b[1;2D", 1}, {"S-Right", "\xfdt", "\x1b[1;2C", 1},
    {"F1", "\xfd;", "\x1bOP", 1},     {"F2", "\xfd<", "\x1bOQ", 1},
    {"F3", "\xfd=", "\x1bOR", 1},     {"F4", "\xfd>", "\x1bOS", 1},
    {"F5", "\xfd?", "\x1b[15~", 1},   {"F6", "\xfd@", "\x1b[17~", 1},
    {"F7", "\xfd" "A", "\x1b[18~", 1}, {"F8", "\xfd" "B", "\x1b[19~", 1},
    {"F9", "\xfd" "C", "\x1b[20~", 1}, {"F10", "\xfd" "D", "\x1b[21~", 1},
    {"S-F1", "\xfdT", "\x1b[1;2P", 1}, {"S-F2", "\xfdU", "\x1b[1;2Q", 1},
    {"S-F3", "\xfdV", "\x1b[1;2R", 1}, {"S-F4", "\xfdW", "\x1b[1;2S", 1},
    {"S-F5", "\xfdX", "\x1b[15;2~", 1}, {"S-F6", "\xfdY", "\x1b[17;2~", 1},
    {"S-F7", "\xfdZ", "\x1b[18;2~", 1}, {"S-F8", "\xfd[", "\x1b[19;2~", 1},
    {"S-F9", "\xfd\\", "\x1b[20;2~", 1}, {"S-F10", "\xfd]", "\x1b[21;2~", 1},
};

static int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = std::tolower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static int is_ctrl_letter(int c)
{
    c = std::toupper(c);
    return (c >= '@' && c <= '_') || c == '?';
}

// Keeps the low five bits: 'A' (0x41) gives 1, '[' (0x5B) gives 0x1B and '@' gives 0. '?' is the
// exception and stands for 0x7F.
static char ctrl_of(int c)
{
    c = std::toupper(c);
    return c == '?' ? '\x7f' : static_cast<char>(c & 0x1f);
}

// Reads "<name>" at text[i]; appends its bytes and returns the length used,
// or 0 when it is no known name (the '<' is then literal).
static size_t decode_name(const std::string &text, size_t i, NtKeyMode mode, std::string *out)
{
    size_t end = text.find('>', i + 1);
    // A name may have at most 11 characters (the longest in the table has 8), so a lone '<' in
    // ordinary text does not pair with a '>' far behind it.
    if (end == std::string::npos || end - i > 12)
        return 0;
    std::string name = text.substr(i + 1, end - i - 1);
    if (name.size() == 3 && (name[0] == 'C' || name[0] == 'c') && name[1] == '-' && is_ctrl_letter(name[2])) {
        out->push_back(ctrl_of(name[2]));
        return end - i + 1;
    }
    if (name.size() == 3 && (name[0] == 'x' || name[0] == 'X') && hex_value(name[1]) >= 0 && hex_value(name[2]) >= 0) {
        out->push_back(static_cast<char>(hex_value(name[1]) * 16 + hex_value(name[2])));
        return end - i + 1;
    }
    // Handled apart from the table because its entries are C strings, and appending one that
    // starts with a zero byte would add nothing.
    if (strcasecmp(name.c_str(), "Nul") == 0) {
        out->push_back('\0');
        return end - i + 1;
    }
    for (const NtName &n : NAMES) {
        if (strcasecmp(name.c_str(), n.name) != 0)
            continue;
        // Nothing has been appended yet, so the caller can put out a literal '<' and go on: in
        // file contents <Up> stays the four characters as written.
        if (n.key_only && mode == NT_TEXT)
            return 0;
        out->append(mode == NT_TERMINAL && n.terminal ? n.terminal : n.script);
        return end - i + 1;
    }
    return 0;
}

int nt_decode(const std::string &field, NtKeyMode mode, std::string *out, std::string *err)
{
    std::string text = field;
    // The size test keeps a single quote character from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                *err = "backslash at the end of \"" + field + "\"";
                return 0;
            }
            char e = text[++i];
            switch (e) {
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'e': out->push_back('\x1b'); break;
            // Writing <\@ is how a literal "<@" gets past nt_decode_content, which searches the
            // text before escapes are decoded.
            case '\\': case '|': case '"': case '<': case '^': case '@': case ' ':
                out->push_back(e);
                break;
            case 'x':
                // Here i is on the 'x'. Exactly two digits are taken, so \x41B gives 'A' and then
                // a plain 'B'.
                if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
                    out->push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
                    i += 2;
                    break;
                }
                *err = "\\x needs two hex digits in \"" + field + "\"";
                return 0;
            default:
                *err = std::string("unknown escape \\") + e + " in \"" + field + "\"";
                return 0;
            }
        } else if (c == '<') {
            // The length includes both brackets, and the loop adds a step of its own: for <CR> it
            // is 4, and i moves 3, onto the '>'.
            size_t used = decode_name(text, i, mode, out);
            if (used == 0)
                out->push_back('<');
            else
                i += used - 1;
        } else if (c == '^' && mode != NT_TEXT && i + 1 < text.size() &&
                   (std::isupper(static_cast<unsigned char>(text[i + 1])) || std::strchr("@[\\]^_?", text[i + 1]))) {
            out->push_back(ctrl_of(text[++i]));
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    return 1;
}

int nt_decode_content(const std::string &field, const std::string &data_dir, std::string *out, std::string *err)
{
    std::string text = field, piece;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    out->clear();
    size_t pos = 0;
    for (;;) {
        size_t at = text.find("<@", pos);
        // A "<@" with no '>' after it is no reference; the rest is then decoded as plain text.
        size_t end = at == std::string::npos ? std::string::npos : text.find('>', at);
        std::string plain = text.substr(pos, at == std::string::npos || end == std::string::npos ? std::string::npos : at - pos);
        // nt_decode takes one outer pair off whatever it is given. A field written ""a"" is "a" by
        // now, is wrapped again to ""a"" and so comes out as "a".
        if (plain.size() >= 2 && plain.front() == '"' && plain.back() == '"')
            plain = "\"" + plain + "\""; // quotes already taken off: keep these
        if (!nt_decode(plain, NT_TEXT, &piece, err))
            return 0;
        out->append(piece);
        if (at == std::string::npos || end == std::string::npos)
            return 1;
        std::string name = text.substr(at + 2, end - at - 2), data;
        if (!proc_read_file(data_dir + name, &data)) {
            *err = "cannot read data file " + name;
            return 0;
        }
        // File bytes go in as they are, so a backslash or '<' in the data file has no special
        // meaning.
        out->append(data);
        pos = end + 1;
    }
}

static std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> nt_split_fields(const std::string &line)
{
    std::vector<std::string> fields;
    std::string cur;
    int quoted = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        // The escape is copied whole, so an escaped '|' does not split and an escaped '"' does not
        // open a quote; nt_decode resolves it later.
        if (c == '\\' && i + 1 < line.size()) {
            cur.push_back(c);
            cur.push_back(line[++i]);
        } else if (c == '"') {
            // The quotes stay in the field: they shield the blanks inside them from trim, and
            // nt_decode removes them.
            quoted = !quoted;
            cur.push_back(c);
        } else if (c == '|' && !quoted) {
            fields.push_back(trim(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The last field has no bar behind it: "a|b|" gives three fields, the last one empty.
    fields.push_back(trim(cur));
    return fields;
}

int nt_split_args(const std::string &field, std::vector<std::string> *out, std::string *err)
{
    out->clear();
    size_t i = 0;
    while (i < field.size()) {
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
            i++;
        if (i >= field.size())
            break;
        std::string word;
        int quoted = 0;
        for (; i < field.size(); i++) {
            char c = field[i];
            if (c == '\\' && i + 1 < field.size()) {
                // The backslash is kept for nt_decode; copying the pair keeps an escaped blank
                // from ending the word.
                word.push_back(c);
                word.push_back(field[++i]);
            } else if (c == '"') {
                // Dropped here, since quotes may cover just part of a word: a" b"c is the one word
                // a bc. A bare "" still yields an empty argument.
                quoted = !quoted;
            } else if ((c == ' ' || c == '\t') && !quoted) {
                break;
            } else {
                word.push_back(c);
            }
        }
        if (quoted) {
            *err = "unbalanced quote in \"" + field + "\"";
            return 0;
        }
        std::string arg;
        if (!nt_decode(word, NT_TEXT, &arg, err))
            return 0;
        out->push_back(arg);
    }
    return 1;
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not one.
static size_t utf8_length(const std::string &s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // A sequence cut off by the end of the string counts as none, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; k++)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
            return 0;
    return n;
}

std::string nt_show(const std::string &bytes)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n;
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == 0x1b)
            out += "\\e";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            out.push_back(static_cast<char>(c));
        else if (c >= 0x80 && (n = utf8_length(bytes, i)) > 0) {
            // The sequence is copied whole and i moves to its last byte, so its continuation bytes
            // are not shown again as hex.
            out.append(bytes, i, n);
            i += n - 1;
        } else {
            out += "\\x";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}
