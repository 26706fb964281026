// Differential test: generated patterns over ASCII subjects, matched by the
// engine and by two independent engines of the system, with the syntax
// translated: the system grep in basic mode with LC_ALL=C (which lines match)
// and python3's re module (the extent of the match and of every group; both
// are leftmost-first backtracking engines with greedy repetition). Any
// disagreement fails. The generator has a fixed seed, so every run checks the
// same cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pattern/regexp.h"

#if defined(KOB_POSIX)

namespace {

// Random patterns are built as parallel strings in three notations, and each subject's results are
// then compared. Generator grows a pattern recursively: expr calls branch, branch calls piece,
// piece calls atom, and atom goes back to expr for a group. The draws share one Rng state, so
// adding or moving a draw changes the cases after it. Python answers the whole batch first; the
// engine and grep then go pattern by pattern, and Python's answers are found by position. Rng must
// not start at zero, because shifts and xors would keep it there.
struct Rng {
    uint64_t s;
    unsigned next(unsigned n)
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (unsigned)(s % n);
    }
};

// One generated pattern in the three notations.
struct Gen {
    std::string ours, grep, py;
    int width;    // cannot match empty
};

struct Generator {
    Rng rng;
    int groups = 0;
    std::vector<int> closed; // group numbers that may be referred to

    Gen atom(int depth)
    {
        // From depth 2 on only 0 to 6 are drawn, which leaves out the group case and so ends the
        // recursion: groups nest at most two deep.
        unsigned k = rng.next(depth > 1 ? 7 : 9);
        static const char *lits[] = {"a", "b", "c", "A"};
        switch (k) {
        case 0: case 1: case 2: {
            std::string l = lits[rng.next(4)];
            return {l, l, l, 1};
        }
        case 3:
            return {".", ".", ".", 1};
        case 4: {
            static const char *classes[] = {"[ab]", "[^a]", "[a-c]", "[^ b]", "[]a]"};
            std::string c = classes[rng.next(5)];
            std::string p = c == "[]a]" ? "[\\]a]" : c;
            return {c, c, p, 1};
        }
        case 5:
            if (!closed.empty()) {
                int n = closed[rng.next((unsigned)closed.size())];
                std::string r = "\\" + std::to_string(n);
                // Width is 0 because the group referred to may itself have matched empty text.
                return {r, r, r, 0};
            }
            return {"b", "b", "b", 1};
        case 6:
            // Python's \b holds at both ends of a word, so a lookahead or lookbehind picks the
            // side. In "ab c", \b holds at 0 and 2, but with (?=\w) only 0 is left of those two.
            if (rng.next(2))
                return {"\\<", "\\<", "\\b(?=\\w)", 0};
            return {"\\>", "\\>", "\\b(?<=\\w)", 0};
        default: {
            if (groups >= 9)
                return {"c", "c", "c", 1};
            // The number is taken before the inside is built, so groups count by their opening
            // parenthesis. It enters closed only afterwards, so a group cannot refer to itself,
            // which the engine rejects as an illegal back reference.
            int n = ++groups;
            Gen inner = expr(depth + 1);
            closed.push_back(n);
            return {"\\(" + inner.ours + "\\)", "\\(" + inner.grep + "\\)", "(" + inner.py + ")",
                    inner.width};
        }
        }
    }

    Gen piece(int depth)
    {
        // Remembers the list's length so that groups added inside this atom can be dropped again.
        size_t closed_before = closed.size();
        Gen a = atom(depth);
        unsigned r = rng.next(6);
        if (a.ours == "\\<" || a.ours == "\\>")
            return a; // assertions are not repeated
        // A group that may match no time is unset: not referred to later.
        if (r == 2 || (r == 0 && a.width))
            closed.resize(closed_before);
        // Star and plus need an operand that cannot be empty, since the engine refuses others with
        // a compile error. An operand of width 0 falls through and stays unrepeated.
        if (r == 0 && a.width)
            return {a.ours + "*", a.grep + "*", a.py + "*", 0};
        if (r == 1 && a.width)
            return {a.ours + "\\+", a.grep + "\\+", a.py + "+", 1};
        if (r == 2)
            return {a.ours + "\\=", a.grep + "\\?", a.py + "?", 0};
        return a;
    }

    Gen branch(int depth)
    {
        Gen b = {"", "", "", 0};
        int n = 1 + (int)rng.next(3);
        for (int i = 0; i < n; i++) {
            Gen p = piece(depth);
            b.ours += p.ours;
            b.grep += p.grep;
            b.py += p.py;
            // One piece that must consume text is enough for the whole branch: "a*b" has width 1,
            // "a*" has 0.
            b.width |= p.width;
        }
        return b;
    }

    Gen expr(int depth)
    {
        // Groups of a branch may not be referred to from another branch.
        size_t closed_before = closed.size();
        Gen e = branch(depth);
        if (rng.next(4) == 0) {
            closed.resize(closed_before);
            Gen b = branch(depth);
            // The second branch's groups are dropped too, because whatever follows the alternation
            // cannot know which side matched. Width needs both sides: "a\|b*" may match empty, so
            // it gets 0.
            closed.resize(closed_before);
            e = {e.ours + "\\|" + b.ours, e.grep + "\\|" + b.grep, e.py + "|" + b.py,
                 e.width && b.width};
        }
        return e;
    }

    Gen pattern()
    {
        groups = 0;
        closed.clear();
        Gen g = expr(0);
        if (rng.next(5) == 0)
            g = {"^" + g.ours, "^" + g.grep, "^" + g.py, g.width}; // binds to the first branch
        if (rng.next(5) == 0)
            g = {g.ours + "$", g.grep + "$", g.py + "$", g.width}; // and to the last
        return g;
    }

    std::string subject()
    {
        // Six characters match next(6), so the closing NUL is not drawn. Without tab or newline
        // here, a subject cannot split a field or line of the case file.
        static const char alphabet[] = "abcAB ";
        std::string s;
        int n = (int)rng.next(9);
        for (int i = 0; i < n; i++)
            s += alphabet[rng.next(6)];
        return s;
    }
};

// Prints one line for each input line, even on a pattern error, so that answers stay aligned with
// cases. Only the newline is stripped, because a subject may end in blanks that count. Unset
// groups have a span of -1 and are left out, as ours() does.
const char PYTHON[] = R"(import re, sys
for line in open(sys.argv[1]):
    flags, pat, subj = line.rstrip('\n').split('\t')
    try:
        m = re.search(pat, subj, re.I if flags == 'i' else 0)
    except re.error as e:
        print('error'); continue
    if not m:
        print('no'); continue
    out = '%d,%d' % m.span()
    for i in range(1, (m.re.groups or 0) + 1):
        s, e = m.span(i)
        if s >= 0:
            out += ' %d:%d,%d' % (i, s, e)
    print(out)
)";

std::string temp_dir()
{
    const char *t = std::getenv("KOB_TEST_TMP");
    std::string d = t && *t ? t : "/tmp";
    std::string cmd = "mkdir -p '" + d + "'";
    if (std::system(cmd.c_str()) != 0)
        return "/tmp";
    return d;
}

// Writes the result exactly as the Python script does, so plain string comparison covers the match
// and its groups. For "\(a\)b" on "cab" both give "1,3 1:1,2". The offsets are pointer
// differences, so they must be taken from the same buffer that was passed to re_exec.
std::string ours(RegProgram *p, const std::string &subject)
{
    if (!re_exec(p, subject.c_str(), 1))
        return "no";
    const char *s = subject.c_str();
    std::string out = std::to_string(p->start[0] - s) + "," + std::to_string(p->end[0] - s);
    for (int i = 1; i < RE_SUBEXP; i++)
        if (p->start[i] && p->end[i])
            out += " " + std::to_string(i) + ":" + std::to_string(p->start[i] - s) + "," +
                   std::to_string(p->end[i] - s);
    return out;
}

// Line numbers (1-based) of the subjects file that grep finds.
std::vector<int> grep_lines(const std::string &pattern, int ignore_case, const std::string &file)
{
    std::string cmd = "LC_ALL=C grep -G -n " + std::string(ignore_case ? "-i " : "") + "-e '" +
                      pattern + "' '" + file + "'";
    std::vector<int> lines;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        lines.push_back(std::atoi(buf));
    // The exit status is not checked, as grep returns 1 when no line matches, which is an ordinary
    // result here.
    pclose(f);
    return lines;
}

} // namespace

TEST(Differential, AgainstGrepAndPython)
{
    const int PATTERNS = 300, SUBJECTS = 24;
    Generator gen{{0x2545F4914F6CDD1DULL}, 0, {}};
    std::string dir = temp_dir();
    std::string script = dir + "/pattern_diff.py", cases = dir + "/pattern_diff.txt";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before python3 starts.
    std::ofstream(script) << PYTHON;

    struct Case { Gen pat; int ic; std::vector<std::string> subjects; };
    std::vector<Case> all;
    std::ofstream out(cases);
    for (int i = 0; i < PATTERNS; i++) {
        // Braced initialisers are evaluated left to right, so the pattern is drawn before the case
        // flag on every compiler.
        Case c{gen.pattern(), (int)(gen.rng.next(4) == 0), {}};
        for (int j = 0; j < SUBJECTS; j++) {
            c.subjects.push_back(gen.subject());
            out << (c.ic ? "i" : "-") << '\t' << c.pat.py << '\t' << c.subjects.back() << '\n';
        }
        all.push_back(c);
    }
    // Flushes the cases; Python could otherwise read a file cut short.
    out.close();

    std::string cmd = "python3 '" + script + "' '" + cases + "'";
    FILE *py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    std::vector<std::string> py_results;
    char buf[512];
    while (std::fgets(buf, sizeof buf, py)) {
        std::string s = buf;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        py_results.push_back(s);
    }
    ASSERT_EQ(pclose(py), 0) << "python3 is needed for this test";
    // Guards the indexing below: answers are stored by pattern, then subject, so pattern 2 with
    // subject 5 is at 2 * 24 + 5 = 53.
    ASSERT_EQ(py_results.size(), (size_t)(PATTERNS * SUBJECTS));

    int disagreements = 0;
    std::string subjects_file = dir + "/pattern_diff_subjects.txt";
    // The limit is tested between patterns, so a pattern already begun still reports its remaining
    // subjects.
    for (int i = 0; i < PATTERNS && disagreements < 20; i++) {
        const Case &c = all[i];
        // These switches are globals, set for each pattern before compiling and matching, so
        // nothing left by an earlier test or pattern counts.
        re_magic = 1;
        re_ignore_case = c.ic;
        re_loose_japanese = 0;
        RegProgram *p = re_compile(c.pat.ours.c_str());
        ASSERT_NE(p, nullptr) << c.pat.ours;
        std::ofstream sf(subjects_file);
        for (const std::string &s : c.subjects)
            sf << s << '\n';
        // Closed before grep is started so that it sees all subjects; the next pattern's stream
        // truncates the file again.
        sf.close();
        std::vector<int> grep_found = grep_lines(c.pat.grep, c.ic, subjects_file);
        for (int j = 0; j < SUBJECTS; j++) {
            std::string mine = ours(p, c.subjects[j]);
            const std::string &theirs = py_results[(size_t)(i * SUBJECTS + j)];
            int in_grep = 0;
            for (int l : grep_found)
                in_grep |= l == j + 1;
            // Grep is asked only whether the line matches, because POSIX matching prefers the
            // longest alternative and its extent could rightly differ.
            if (mine != theirs || (mine != "no") != in_grep) {
                ADD_FAILURE() << "pattern \"" << c.pat.ours << "\" (python \"" << c.pat.py
                              << "\"" << (c.ic ? ", ignore case" : "") << ") subject \""
                              << c.subjects[j] << "\": ours " << mine << ", python " << theirs
                              << ", grep " << (in_grep ? "matches" : "no match");
                disagreements++;
            }
        }
        re_free(p);
    }
}

#endif
