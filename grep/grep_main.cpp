// grep: prints the lines of files that match regular expressions.
//
// Start-up: the extended file system, the options (letters may be grouped;
// a value is the rest of its argument or the next one), the expressions
// (converted from the system encoding, wrapped for -w / -x, compiled and
// linked into the AND/OR chain), the window, then the driver over standard
// input, file arguments, -R directories and archive members.
//
// Expressions are compiled after all options are read, so that -K, -w and
// -x apply to every expression wherever they stand on the command line.
#include "grep/grep.h"
#include "efs/efs.h"
#include "kanji/kconv.h"
#include "efs/expand.h"
#include "platform/pathname.h"
#include "platform/sysinfo.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

GrepOptions grep_opt;
ExpressionNode *grep_nodes;
int grep_node_count;


static const char *const usage_lines[] = {
    "usage: grep [-[[ABL] ]<num>] [-[CVcijlnqsvwx]] [-K <code>] [-[efE]] <expr> [<files...>]\n",
    "\t-A <num>    print after match lines.\n",
    "\t-B <num>    print before match lines.\n",
    "\t-C          print context match two lines.\n",
    "\t-V          print version.\n",
    "\t-c          count match lines.\n",
    "\t-f <file>   regular expression define file.\n",
    "\t-i          ignore case.\n",
    "\t-l          print only file name.\n",
    "\t-n          print line number.\n",
    "\t-q          suppress error message.\n",
    "\t-s          suppress normal output.\n",
    "\t-v          print not match lines.\n",
    "\t-w          match words.\n",
    "\t-x          match lines.\n",
    "\t-j          ignore japanese case.\n",
    "\t-e <expr>   or regular expression.\n",
    "\t-E <expr>   and regular expression.\n",
    "\t-K <code>   file/disp/system kanji code. [jJeEsSuU][JES][JES]\n",
    "\t-L <num>    search lines.\n",
};

[[noreturn]] static void usage()
{
    for (const char *line : usage_lines)
        std::fputs(line, stderr);
    std::exit(GREP_TROUBLE);
}

// An expression as given, with the way it joins the chain.
struct PendingExpr {
    std::string text;
    int is_or;       // -e / -f: alternative of the previous node
    int internal;    // -f lines are already in the internal encoding
};

static std::vector<PendingExpr> pending_exprs;
static std::vector<std::string> directories;
static int expr_given;

// Context and window counts beyond this are refused as bad values.
enum { MAX_LINES = 1000000 };

static int parse_count(const char *text)
{
    if (!*text)
        usage();
    long v = 0;
    for (const char *p = text; *p; p++) {
        if (!std::isdigit((unsigned char)*p))
            usage();
        v = v * 10 + (*p - '0');
        if (v > MAX_LINES)
            usage();
    }
    return (int)v;
}

static void set_kanji_codes(const char *code)
{
    if (code[0] && std::strchr("EJSUTejsut", code[0]))
        grep_opt.kanji_codes[0] = code[0];
    for (int i = 1; i < 3 && code[0] && code[i]; i++) {
        char c = (char)std::toupper((unsigned char)code[i]);
        if (std::strchr("EJST", c))
            grep_opt.kanji_codes[i] = c;
        if (!code[i + 1])
            break;
    }
}

// Real names (links resolved) of the directories taken, so that a link back
// up the tree does not make the walk endless.
static std::set<std::string> visited_dirs;

static void add_directory_tree(const std::string &dir)
{
    static char real[4096];
    if (path_real(dir.c_str(), real, (int)sizeof real) && !visited_dirs.insert(real).second)
        return;
    directories.push_back(dir);
    // The listing pattern is the directory, a separator and "*".
    std::string prefix = dir;
    if (!prefix.empty() && (!path_is_separator((unsigned char)prefix.back()) || prefix.back() == ':'))
        prefix += (char)PATH_SEPARATOR;
    std::vector<std::string> subs;
    EfsFindData entry;
    intptr_t h = efs_find_first((prefix + "*").c_str(), &entry);
    if (h != -1) {
        do
            if (entry.attrib & EFS_ATTR_DIRECTORY)
                subs.push_back(entry.name);
        while (efs_find_next(h, &entry));
        efs_find_close(h);
    }
    for (const std::string &s : subs)
        add_directory_tree(prefix + s);
}

// -R: the expanded names; directories with their subdirectories, names that
// do not exist as given, other files left out.
static void add_directory_arg(const char *arg)
{
    char **names = efs_expand_names(arg, 0);
    int any = 0;
    for (char **p = names; p && *p; p++) {
        any = 1;
        std::string name = *p;
        while (name.size() > 1 && (name.back() == '/' || name.back() == '\\'))
            name.pop_back();
        EfsStat st;
        if (efs_stat(name.c_str(), &st) != 0)
            directories.push_back(name);
        else if ((st.mode & EFS_S_IFMT) == EFS_S_IFDIR)
            add_directory_tree(name);
    }
    if (!any)
        directories.push_back(arg);
    name_vector_free(names);
}

// The value of an option: the rest of the argument or the next argument.
static const char *option_value(const char *rest, int *i, int argc, char **argv)
{
    if (*rest)
        return rest;
    if (*i + 1 >= argc) {
        std::fputs("option unmatch.\n", stderr);
        usage();
    }
    return argv[++*i];
}

[[noreturn]] static void version()
{
    std::fprintf(stderr, "grep (kob companion) version 1.0, built %s %s\n", __DATE__, __TIME__);
    std::exit(0);
}

// Parses the options; returns the index of the first argument after them.
static int parse_options(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *arg = argv[i];
        for (const char *p = arg + 1; *p; p++) {
            char c = *p;
            if (std::isdigit((unsigned char)c)) {
                int v = grep_opt.before_lines * 10 + (c - '0');
                if (v > MAX_LINES)
                    usage();
                grep_opt.before_lines = grep_opt.after_lines = v;
                continue;
            }
            const char *value = nullptr;
            if (std::strchr("ABLKeEfR", c)) {
                value = option_value(p + 1, &i, argc, argv); // ends this argument
            }
            switch (c) {
            case 'A': grep_opt.after_lines = parse_count(value); break;
            case 'B': grep_opt.before_lines = parse_count(value); break;
            case 'L': grep_opt.window_lines = parse_count(value); break;
            case 'K': set_kanji_codes(value); break;
            case 'e': pending_exprs.push_back({value, 1, 0}); expr_given = 1; break;
            case 'E': pending_exprs.push_back({value, 0, 0}); expr_given = 1; break;
            case 'f': pending_exprs.push_back({value, 1, 2}); expr_given = 1; break;
            case 'R': add_directory_arg(value); break;
            case 'C':
                grep_opt.before_lines = grep_opt.after_lines = 2;
                grep_opt.suppress = 0;
                break;
            case 'V': version();
            case 'c':
                grep_opt.count_only = 1;
                grep_opt.suppress = grep_opt.files_only = grep_opt.line_numbers = 0;
                break;
            case 'l':
                grep_opt.files_only = 1;
                grep_opt.suppress = grep_opt.count_only = grep_opt.line_numbers = 0;
                break;
            case 'n':
                grep_opt.line_numbers = 1;
                grep_opt.suppress = grep_opt.count_only = grep_opt.files_only = 0;
                break;
            case 's':
                grep_opt.suppress = 1;
                grep_opt.count_only = grep_opt.files_only = grep_opt.line_numbers = 0;
                grep_opt.before_lines = grep_opt.after_lines = 0;
                break;
            case 'q': grep_opt.quiet = 1; break;
            case 'v': grep_opt.invert = 1; break;
            case 'w': grep_opt.words = 1; grep_opt.whole_lines = 0; break;
            case 'x': grep_opt.whole_lines = 1; grep_opt.words = grep_opt.join_window = 0; break;
            case 'i': grep_opt.ignore_case = 1; break;
            case 'j': grep_opt.ignore_japanese_case = 1; break;
            case 'J': grep_opt.join_window = 1; grep_opt.whole_lines = 0; break;
            default: usage();
            }
            if (value)
                break;
        }
    }
    return i;
}

/* ---- expressions ---- */

// Appends a compiled node and links the previous one to it.
static void add_expression(const char *shown, const char *text, int len, int is_or, int internal)
{
    int room = kanji_dst_size(len) + 8;
    char *conv = (char *)grep_alloc(room);
    int n;
    if (internal) {
        std::memcpy(conv, text, (size_t)len);
        n = len;
    } else {
        n = kanji_to_internal(text, len, conv, room - 1, nullptr, grep_opt.kanji_codes[2]);
        if (n < 0)
            n = 0;
    }
    conv[n] = 0;
    std::string pat = conv;
    std::free(conv);
    if (grep_opt.words)
        pat = std::string("\\<") + pat + "\\>";
    else if (grep_opt.whole_lines)
        pat = std::string("^\\(") + pat + "\\)$";
    RegProgram *prog = re_compile(pat.c_str());
    if (!prog) {
        grep_error("regular expression error \"%s\".\n", shown);
        std::exit(GREP_TROUBLE);
    }
    grep_nodes = (ExpressionNode *)grep_realloc(grep_nodes, (size_t)(grep_node_count + 1) * sizeof *grep_nodes);
    grep_nodes[grep_node_count] = ExpressionNode{0, 0, 0, prog};
    if (grep_node_count > 0) {
        ExpressionNode *prev = &grep_nodes[grep_node_count - 1];
        if (is_or)
            prev->or_next = grep_node_count;
        else
            prev->and_next = grep_node_count;
    }
    grep_node_count++;
}

static void add_file_line(void *, const char *line, int len)
{
    if (len > 0)
        add_expression(line, line, len, 1, 1);
}

static void compile_expressions()
{
    for (const PendingExpr &e : pending_exprs) {
        if (e.internal == 2) {
            if (!grep_read_lines(e.text.c_str(), add_file_line, nullptr)) {
                std::fprintf(stderr, "file open error <%s>.\n", e.text.c_str());
                std::exit(GREP_TROUBLE);
            }
        } else {
            add_expression(e.text.c_str(), e.text.c_str(), (int)e.text.size(), e.is_or, 0);
        }
    }
}

/* ---- driver ---- */

static int found;

static void search(const char *name)
{
    if (grep_search_file(name))
        found = 1;
}

// Searches every name a pattern expands to; directories are passed over.
static void search_expansion(const std::string &pattern)
{
    char **names = efs_expand_names(pattern.c_str(), 0);
    for (char **p = names; p && *p; p++)
        if (!efs_is_directory(*p))
            search(*p);
    name_vector_free(names);
}

// A path: a whole archive, archive members, a plain file or another
// extended-file-system path.
static void search_path(const char *path)
{
    if (efs_is_archive(path, 0)) {
        grep_opt.several_files = 1;
        search_expansion(std::string(path) + ":*");
    } else if (efs_is_archive(path, ':') || efs_is_path(path, ':')) {
        grep_opt.several_files = 1;
        search_expansion(path);
    } else if (EfsStat st; efs_stat(path, &st) != 0 && wildcard_position(path) > 0) {
        // members of several archives ("*.lzh:*.c")
        grep_opt.several_files = 1;
        search_expansion(path);
    } else {
        search(path);
    }
}

static std::string join_path(const std::string &dir, const std::string &name)
{
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        return dir + (char)PATH_SEPARATOR + name;
    return dir + name;
}

static const char *const archive_exts[] = {".lzh", ".tar", ".taZ", ".tgz", ".tar.gz",
                                           ".tar.Z", ".tar.bz2", ".gz", ".Z", ".bz2"};

static void run_driver(std::vector<std::string> &files)
{
    if (files.empty() && directories.empty()) {
        search(nullptr);
        return;
    }
    if (files.empty()) {
        for (const std::string &d : directories)
            search_expansion(join_path(d, "*"));
        return;
    }
    if (!directories.empty()) {
        int arc = std::getenv("GREP_ARC") != nullptr;
        for (const std::string &f : files)
            for (const std::string &d : directories) {
                search_expansion(join_path(d, f));
                if (arc)
                    for (const char *ext : archive_exts)
                        search_expansion(join_path(d, std::string("*") + ext + ":" + f));
            }
        return;
    }
    for (const std::string &f : files) {
        search_path(f.c_str());
        if (std::ferror(stdout))
            return;                 // nothing more can be written: stop reading
    }
}

// Skips n blank-separated words of text (quotes as the word splitter reads
// them: '...' and "..." group, a backslash before a quote escapes it).
static const char *skip_words(const char *s, int n)
{
    for (; n > 0; n--) {
        while (*s == ' ' || *s == '\t')
            s++;
        int quote = 0;
        for (; *s && (quote || (*s != ' ' && *s != '\t')); s++) {
            if (*s == '\\' && (s[1] == '\'' || s[1] == '"'))
                s++;
            else if (quote ? *s == quote : *s == '\'' || *s == '"')
                quote = quote ? 0 : *s;
        }
    }
    return s;
}

// One argument as a word for the splitter: blanks and quote characters are
// quoted, wild cards and braces stay active.
static std::string as_word(const std::string &arg)
{
    std::string w;
    for (char c : arg) {
        if (c == ' ' || c == '\t')
            w += std::string("'") + c + "'";
        else if (c == '\'' || c == '"')
            w += std::string("\\") + c;
        else
            w += c;
    }
    return w;
}

// The file arguments, split and expanded by the word splitter of file-name
// expansion (shell-like quoting, home directory, wild cards and braces,
// sorted unless XARGS holds NO_SORT). Where the system hands over its raw
// command line, that text is split after the program name and the words the
// option parser took (first_file of them, the program included); elsewhere
// the shell has split the words and only those that still hold wild cards
// and name no file are expanded.
static void expand_arguments(std::vector<std::string> &files, int first_file)
{
    std::vector<std::string> out;
    const char *raw = platform_command_line();
    if (raw) {
        std::vector<char> text;
        const char *rest = skip_words(raw, first_file);
        text.assign(rest, rest + std::strlen(rest) + 1);
        char **names = xargs_expand(text.data());
        for (char **p = names; *p; p++)
            out.push_back(*p);
        name_vector_free(names);
        files.swap(out);
        return;
    }
    for (const std::string &f : files) {
        EfsStat st;
        const char *colon = std::strrchr(f.c_str(), ':');
        int members = colon && colon - f.c_str() >= 2; // left to search_path (flat listing)
        if (!members && wildcard_position(f.c_str()) > 0 && efs_stat(f.c_str(), &st) != 0) {
            char **names = xargs_expand(as_word(f).c_str());
            for (char **p = names; *p; p++)
                out.push_back(*p);
            name_vector_free(names);
            continue;
        }
        out.push_back(f);
    }
    files.swap(out);
}

static void on_interrupt(int)
{
    grep_close_current();
    efs_remove_temporaries();
    std::_Exit(0);
}

static int grep_run(int argc, char **argv)
{
    grep_env_install();
    efs_init();
    grep_opt = GrepOptions{};
    grep_opt.window_lines = 1;
    std::strcpy(grep_opt.kanji_codes, "SSS");
#if !defined(KOB_WINDOWS)
    // The terminal and the command line speak the locale's encoding.
    grep_opt.kanji_codes[1] = grep_opt.kanji_codes[2] = platform_locale_letter();
#endif
    int i = parse_options(argc, argv);
    grep_opt.after_lines += 1;
    if (grep_opt.window_lines < 1)
        grep_opt.window_lines = 1;
    if (grep_opt.join_window && grep_opt.window_lines < 2)
        grep_opt.window_lines = 2;
    kanji_settings.system_code = grep_opt.kanji_codes[2];
    if (!expr_given) {
        if (i >= argc)
            usage();
        pending_exprs.push_back({argv[i++], 0, 0});
    }
    // The compiler's literal shortcuts depend on the case rules as well.
    re_ignore_case = grep_opt.ignore_case;
    re_loose_japanese = grep_opt.ignore_japanese_case;
    compile_expressions();
    grep_window_init();

    std::vector<std::string> files(argv + i, argv + argc);
    if (directories.empty() && !files.empty())
        expand_arguments(files, i);
    if (files.size() > 1 || !directories.empty())
        grep_opt.several_files = 1;
    grep_opt.using_dirs = !directories.empty();

    std::signal(SIGINT, on_interrupt);
#if defined(SIGBREAK)
    std::signal(SIGBREAK, on_interrupt);
#endif
    run_driver(files);
    // Output that could not be written (a full disk) is trouble, not success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "grep: write error on standard output: %s\n", std::strerror(errno));
        efs_release();
        return GREP_TROUBLE;
    }
    efs_release();
    return found ? GREP_FOUND : GREP_NONE;
}

int main(int argc, char **argv)
{
    grep_init_allocator();
    try {
        return grep_run(argc, argv);
    } catch (const std::bad_alloc &) {  // a container of grep's own code could not grow
        grep_out_of_memory();
    } catch (const std::length_error &) {
        grep_out_of_memory();
    }
}
