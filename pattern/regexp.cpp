// Regular expressions: compiler, matcher and substitute part.
//
// Program layout (RegProgram.program):
//   byte 0          RE_MAGIC_BYTE (0x9C)
//   byte 1...       nodes: opcode (1 byte), next offset (2 bytes, high byte
//                   first; 0 = none; backwards for RE_LOOP), operand
// Operands: RE_LITERAL a NUL-terminated literal; RE_IN_SET/RE_NOT_IN_SET a
// list of items 's' char or 'r' first last (chars of one or two bytes)
// ending in NUL; RE_STAR/RE_PLUS one simple node.
//
// Compiling makes two passes over the grammar: the first counts the size
// (emit == null), the second writes.
//
// Matching invariants:
//   1. Every position the matcher stands on is the first byte of a
//      character: positions only move by whole characters from a start.
//   2. The character before a position is found by counting the run of lead
//      bytes before it (see prev_char); nothing before line_start is read.
//   3. Choice points (alternatives, repetition counts, group saves) live on
//      a heap stack, so the depth of the C stack does not depend on the
//      subject or the pattern.
//   4. The work from one start position is bounded (step_limit): nested
//      repetitions can back-track exponentially, and such a match stops
//      with "Pattern too complex" instead of running for ever. The bound
//      grows with the subject and the program, so matches that need time
//      in proportion to them are never cut short.
#include "pattern/regexp.h"

#include <cstdlib>
#include <cstring>

#include "kanji/mbyte.h"
#include "pattern/pattern_env.h"
#include "platform/memory.h"

int re_magic = 1;
int re_ignore_case = 0;
int re_loose_japanese = 0;
int re_interrupted = 0;
PatternEnv pattern_env;

static void re_report_error(const char *text)
{
    if (pattern_env.report_error)
        pattern_env.report_error(text);
}

static int re_poll_interrupt() { return pattern_env.poll_interrupt ? pattern_env.poll_interrupt() : 0; }

static char *previous_substitute;
static char *previous_result;
static size_t previous_result_cap; // bytes allocated for previous_result

enum {
    RE_END = 0, RE_BOL = 1, RE_EOL = 2, RE_ANY = 3, RE_IN_SET = 4, RE_NOT_IN_SET = 5,
    RE_ALTERNATIVE = 6, RE_LOOP = 7, RE_LITERAL = 8, RE_EMPTY = 9, RE_STAR = 10,
    RE_PLUS = 11, RE_WORD_START = 12, RE_WORD_END = 13,
    RE_GROUP_OPEN = 20, RE_GROUP_CLOSE = 30, RE_BACKREF = 40
};
enum { RE_MAGIC_BYTE = 0x9C, RE_MAX_SIZE = 32767 };
// Piece flags.
enum { HAS_WIDTH = 1, SIMPLE = 2, STARTS_REPEAT = 4 };

static const char MSG_NULL[] = "Null argument";
static const char MSG_TOO_LONG[] = "Command too long";
static const char MSG_NO_MEMORY[] = "Out of memory!";
static const char MSG_OPEN[] = "Too many (";
static const char MSG_CLOSE[] = "Too many )";
static const char MSG_TRAILING[] = "Trailing characters";
static const char MSG_EMPTY_OPERAND[] = "*+ operand could be empty";
static const char MSG_NESTED[] = "Nested *=+";
static const char MSG_FOLLOWS_NOTHING[] = "=+* follows nothing";
static const char MSG_BACKREF[] = "Illegal back reference";
static const char MSG_RANGE[] = "Invalid range";
static const char MSG_BRACKET[] = "Too many [";
static const char MSG_NO_PREV_SUB[] = "No previous substitute";
static const char MSG_INTERNAL[] = "Internal error";
static const char MSG_CORRUPT[] = "Corrupted regexp program";
static const char MSG_DAMAGED[] = "Damaged match string";
static const char MSG_TOO_COMPLEX[] = "Pattern too complex";
enum : uint64_t { RE_MIN_STEP_LIMIT = 1ULL << 22 };

static int is_ascii_word(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
static int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static int swap_case(int c) { return c >= 'a' && c <= 'z' ? c - 32 : lower(c); }

/* ==== Compiler ==== */

// A code is a byte, MAGIC(byte) for a special character, or b1*256+b2 for a
// two-byte character.
static int MAGIC(int c) { return 0x5C00 + c; }

struct Compiler {
    const unsigned char *text;   // pattern start
    const unsigned char *p;      // next unread byte
    int cur;                     // code at p (read by peek), -1 = not read
    int cur_len;                 // bytes of cur
    int groups;                  // groups opened so far + 1
    int closed[RE_SUBEXP];       // group n is closed
    unsigned char *emit;         // null while sizing
    long size;                   // bytes emitted (or counted)
    int error;                   // an error was reported
};

static int fail(Compiler *c, const char *msg)
{
    if (!c->error)
        re_report_error(msg);
    c->error = 1;
    return 0;
}

// Reads the code at c->p without consuming it.
static int peek(Compiler *c)
{
    if (c->cur >= 0)
        return c->cur;
    const unsigned char *p = c->p;
    int b = p[0];
    int code, len = 1;
    if (b == 0) {
        code = 0;
        len = 0;
    } else if (mb_is_lead(b) && p[1]) {
        code = b * 256 + p[1];
        len = 2;
    } else if (b == '^') {
        code = p == c->text ? MAGIC('^') : '^';
    } else if (b == '$') {
        int last = p[1] == 0 || (p[1] == '\\' && p[2] == '|');
        code = last ? MAGIC('$') : '$';
    } else if (b == '.' || b == '[' || b == '*' || b == '~') {
        code = re_magic ? MAGIC(b) : b;
    } else if (b == '\\') {
        int n = p[1];
        if (n == 0) {
            code = '\\';
        } else if (std::strchr(".[()|=+*<>~123456789", n)) {
            int magic_now = (n == '.' || n == '[' || n == '*' || n == '~') ? re_magic : 0;
            code = magic_now ? n : MAGIC(n);
            len = 2;
        } else if (mb_is_lead(n) && p[2]) {
            code = n * 256 + p[2];
            len = 3;
        } else {
            code = n;
            len = 2;
        }
    } else {
        code = b;
    }
    c->cur = code;
    c->cur_len = len;
    return code;
}

static void skip(Compiler *c)
{
    peek(c);
    c->p += c->cur_len;
    c->cur = -1;
}

static int is_repeat(int code)
{
    return code == MAGIC('*') || code == MAGIC('+') || code == MAGIC('=');
}

static void put_byte(Compiler *c, int b)
{
    if (c->emit)
        c->emit[c->size] = (unsigned char)b;
    c->size++;
}

// Emits a node; its offset in the program.
static long node(Compiler *c, int op)
{
    long at = c->size;
    put_byte(c, op);
    put_byte(c, 0);
    put_byte(c, 0);
    return at;
}

static void put_char(Compiler *c, int code)
{
    if (code > 255)
        put_byte(c, code >> 8);
    put_byte(c, code & 0xFF);
}

static long next_of(const unsigned char *prog, long at)
{
    int off = prog[at + 1] * 256 + prog[at + 2];
    if (off == 0)
        return -1;
    return prog[at] == RE_LOOP ? at - off : at + off;
}

// Sets the next of the last node in the chain from at to target.
static void tail(Compiler *c, long at, long target)
{
    if (!c->emit)
        return;
    long scan = at;
    for (;;) {
        long n = next_of(c->emit, scan);
        if (n < 0)
            break;
        scan = n;
    }
    long off = c->emit[scan] == RE_LOOP ? scan - target : target - scan;
    c->emit[scan + 1] = (unsigned char)((off >> 8) & 0xFF);
    c->emit[scan + 2] = (unsigned char)(off & 0xFF);
}

// tail on the operand of an RE_ALTERNATIVE (nothing for other nodes).
static void op_tail(Compiler *c, long at, long target)
{
    if (!c->emit || c->emit[at] != RE_ALTERNATIVE)
        return;
    tail(c, at + 3, target);
}

// Inserts a node of op in front of the operand at `at`, moving it up.
static void insert(Compiler *c, int op, long at)
{
    if (c->emit) {
        std::memmove(c->emit + at + 3, c->emit + at, (size_t)(c->size - at));
        c->emit[at] = (unsigned char)op;
        c->emit[at + 1] = c->emit[at + 2] = 0;
    }
    c->size += 3;
}

static long reg(Compiler *c, int paren, int *flags);

// Reads one class member character (a backslash takes the next plainly);
// 0 at the end of the pattern.
static int class_char(Compiler *c)
{
    const unsigned char *p = c->p;
    if (p[0] == '\\' && p[1])
        p++;
    if (p[0] == 0)
        return 0;
    int code = p[0];
    int len = 1;
    if (mb_is_lead(p[0]) && p[1]) {
        code = p[0] * 256 + p[1];
        len = 2;
    }
    c->p = p + len;
    return code;
}

static long compile_class(Compiler *c, int *flags)
{
    long at;
    if (*c->p == '^') {
        c->p++;
        at = node(c, RE_NOT_IN_SET);
    } else {
        at = node(c, RE_IN_SET);
    }
    int first = 1;
    for (;;) {
        if (*c->p == 0)
            return fail(c, MSG_BRACKET);
        if (*c->p == ']' && !first) {
            c->p++;
            break;
        }
        int from;
        if (first && (*c->p == ']' || *c->p == '-')) {
            from = *c->p++;
        } else {
            from = class_char(c);
        }
        first = 0;
        if (c->p[0] == '-' && c->p[1] != ']' && c->p[1] != 0) {
            c->p++;
            int to = class_char(c);
            if ((from > 255) != (to > 255) || to < from - 1)
                return fail(c, MSG_RANGE);
            put_byte(c, 'r');
            put_char(c, from);
            put_char(c, to);
        } else {
            put_byte(c, 's');
            put_char(c, from);
        }
    }
    put_byte(c, 0);
    *flags = HAS_WIDTH | SIMPLE;
    return at;
}

// Emits a literal node of the bytes [s, s + n).
static long literal(Compiler *c, const unsigned char *s, long n, int *flags)
{
    long at = node(c, n > 0 ? RE_LITERAL : RE_EMPTY);
    if (n == 0) {
        *flags = 0;
        return at;
    }
    for (long i = 0; i < n; i++)
        put_byte(c, s[i]);
    put_byte(c, 0);
    int one = n == 1 || (n == 2 && mb_is_lead(s[0]));
    *flags = HAS_WIDTH | (one ? SIMPLE : 0);
    return at;
}

static long atom(Compiler *c, int *flags)
{
    int code = peek(c);
    *flags = 0;
    if (code == MAGIC('^')) { skip(c); return node(c, RE_BOL); }
    if (code == MAGIC('$')) { skip(c); return node(c, RE_EOL); }
    if (code == MAGIC('<')) { skip(c); return node(c, RE_WORD_START); }
    if (code == MAGIC('>')) { skip(c); return node(c, RE_WORD_END); }
    if (code == MAGIC('.')) {
        skip(c);
        *flags = HAS_WIDTH | SIMPLE;
        return node(c, RE_ANY);
    }
    if (code >= MAGIC('1') && code <= MAGIC('9')) {
        int n = code - MAGIC('0');
        if (!c->closed[n])
            return fail(c, MSG_BACKREF);
        skip(c);
        return node(c, RE_BACKREF + n);
    }
    if (code == MAGIC('(')) {
        skip(c);
        return reg(c, 1, flags);
    }
    if (code == MAGIC('|') || code == MAGIC(')'))
        return fail(c, MSG_INTERNAL);
    if (is_repeat(code))
        return fail(c, MSG_FOLLOWS_NOTHING);
    if (code == MAGIC('[')) {
        skip(c);
        return compile_class(c, flags);
    }
    if (code == MAGIC('~')) {
        skip(c);
        if (!previous_substitute)
            return fail(c, MSG_NO_PREV_SUB);
        const unsigned char *s = (const unsigned char *)previous_substitute;
        return literal(c, s, (long)std::strlen(previous_substitute), flags);
    }
    // A run of plain characters; its bytes are gathered without escapes.
    unsigned char run[512];
    long n = 0, last = 0;
    int chars = 0;
    while ((code = peek(c)) != 0 && !(code >= 0x5C00 && code < 0x5D00)) {
        if (n + 2 >= (long)sizeof run)
            break;
        const unsigned char *before = c->p;
        int saved_cur = c->cur, saved_len = c->cur_len;
        last = n;
        if (code > 255) {
            run[n++] = (unsigned char)(code >> 8);
            run[n++] = (unsigned char)(code & 0xFF);
        } else {
            run[n++] = (unsigned char)code;
        }
        skip(c);
        chars++;
        if (chars > 1 && is_repeat(peek(c))) {
            // The repetition applies to the last character only.
            n = last;
            c->p = before;
            c->cur = saved_cur;
            c->cur_len = saved_len;
            break;
        }
    }
    return literal(c, run, n, flags);
}

static long piece(Compiler *c, int *flags)
{
    int af;
    long at = atom(c, &af);
    if (c->error)
        return 0;
    int op = peek(c);
    if (!is_repeat(op)) {
        *flags = af;
        return at;
    }
    if (!(af & HAS_WIDTH) && op != MAGIC('='))
        return fail(c, MSG_EMPTY_OPERAND);
    skip(c);
    *flags = op == MAGIC('+') ? HAS_WIDTH | STARTS_REPEAT : STARTS_REPEAT;
    if (op == MAGIC('*') && (af & SIMPLE)) {
        insert(c, RE_STAR, at);
    } else if (op == MAGIC('+') && (af & SIMPLE)) {
        insert(c, RE_PLUS, at);
    } else if (op == MAGIC('*')) {
        // alt(x loop->alt) alt(empty)
        insert(c, RE_ALTERNATIVE, at);
        op_tail(c, at, node(c, RE_LOOP));
        op_tail(c, at, at);
        tail(c, at, node(c, RE_ALTERNATIVE));
        tail(c, at, node(c, RE_EMPTY));
    } else if (op == MAGIC('+')) {
        // x alt(loop->x) alt(empty)
        long next = node(c, RE_ALTERNATIVE);
        tail(c, at, next);
        tail(c, node(c, RE_LOOP), at);
        tail(c, next, node(c, RE_ALTERNATIVE));
        tail(c, at, node(c, RE_EMPTY));
    } else {
        // alt(x) alt(empty)
        insert(c, RE_ALTERNATIVE, at);
        tail(c, at, node(c, RE_ALTERNATIVE));
        long next = node(c, RE_EMPTY);
        tail(c, at, next);
        op_tail(c, at, next);
    }
    if (is_repeat(peek(c)))
        return fail(c, MSG_NESTED);
    return at;
}

static long branch(Compiler *c, int *flags)
{
    long at = node(c, RE_ALTERNATIVE);
    long chain = -1;
    *flags = 0;
    int first = 1;
    for (;;) {
        int code = peek(c);
        if (code == 0 || code == MAGIC('|') || code == MAGIC(')'))
            break;
        int pf;
        long latest = piece(c, &pf);
        if (c->error)
            return 0;
        *flags |= pf & HAS_WIDTH;
        if (first)
            *flags |= pf & STARTS_REPEAT;
        first = 0;
        if (chain >= 0)
            tail(c, chain, latest);
        chain = latest;
    }
    if (chain < 0)
        node(c, RE_EMPTY);
    return at;
}

static long reg(Compiler *c, int paren, int *flags)
{
    int n = 0;
    long ret = -1;
    *flags = HAS_WIDTH;
    if (paren) {
        if (c->groups >= RE_SUBEXP)
            return fail(c, MSG_OPEN);
        n = c->groups++;
        ret = node(c, RE_GROUP_OPEN + n);
    }
    for (;;) {
        int bf;
        long br = branch(c, &bf);
        if (c->error)
            return 0;
        if (ret >= 0)
            tail(c, ret, br);
        else
            ret = br;
        if (!(bf & HAS_WIDTH))
            *flags &= ~HAS_WIDTH;
        *flags |= bf & STARTS_REPEAT;
        if (peek(c) != MAGIC('|'))
            break;
        skip(c);
    }
    long ender = node(c, paren ? RE_GROUP_CLOSE + n : RE_END);
    tail(c, ret, ender);
    // Every branch's last node goes to the ender.
    if (c->emit) {
        for (long br = paren ? next_of(c->emit, ret) : ret; br >= 0 && c->emit[br] == RE_ALTERNATIVE;
             br = next_of(c->emit, br))
            op_tail(c, br, ender);
    }
    if (paren) {
        if (peek(c) != MAGIC(')'))
            return fail(c, MSG_OPEN);
        skip(c);
        c->closed[n] = 1;
    } else if (peek(c) == MAGIC(')')) {
        return fail(c, MSG_CLOSE);
    } else if (peek(c) != 0) {
        return fail(c, MSG_TRAILING);
    }
    return ret;
}

static int run_pass(Compiler *c, const char *pattern, unsigned char *emit)
{
    std::memset(c, 0, sizeof *c);
    c->text = c->p = (const unsigned char *)pattern;
    c->cur = -1;
    c->groups = 1;
    c->emit = emit;
    put_byte(c, RE_MAGIC_BYTE);
    int flags;
    reg(c, 0, &flags);
    return !c->error;
}

// first_char, anchored and required_text from the single top-level branch.
static void find_shortcuts(RegProgram *r)
{
    const unsigned char *prog = r->program;
    long scan = 1;
    if (next_of(prog, scan) >= 0 && prog[next_of(prog, scan)] == RE_ALTERNATIVE)
        return; // more than one branch
    scan += 3;
    if (prog[scan] == RE_LITERAL)
        r->first_char = prog[scan + 3];
    else if (prog[scan] == RE_BOL)
        r->anchored = 1;
    // The longest literal of the branch's main chain. Every match contains
    // it whatever the branch begins with; a literal first node is already
    // the first byte, so the search for it is only made for other starts.
    long best_len = 0;
    for (long s = scan; s >= 0 && prog[s] != RE_END; s = next_of(prog, s)) {
        if (prog[s] == RE_LOOP)
            break;
        if (prog[s] == RE_LITERAL) {
            long len = (long)std::strlen((const char *)prog + s + 3);
            if (len > best_len) {
                best_len = len;
                r->required_text = (const char *)prog + s + 3;
            }
        }
    }
    r->required_len = (int)best_len;
    if (prog[scan] == RE_LITERAL && r->required_text == (const char *)prog + scan + 3)
        r->required_text = nullptr, r->required_len = 0;
}

const char *re_literal(const RegProgram *r, int *len)
{
    const unsigned char *prog = r->program;
    *len = 0;
    if (next_of(prog, 1) >= 0 && prog[next_of(prog, 1)] == RE_ALTERNATIVE)
        return nullptr; // more than one branch
    const char *best = nullptr;
    for (long s = 4; s >= 0 && prog[s] != RE_END; s = next_of(prog, s)) {
        if (prog[s] == RE_LOOP)
            break;
        if (prog[s] == RE_LITERAL && (int)std::strlen((const char *)prog + s + 3) > *len) {
            best = (const char *)prog + s + 3;
            *len = (int)std::strlen(best);
        }
    }
    return best;
}

static void add_byte_case(uint8_t *set, int c)
{
    set[c] = 1;
    set[swap_case(c)] = 1;
}

// Adds the first bytes of a one-character node; 0 when any byte may come.
static int add_simple(const unsigned char *code, long at, uint8_t *set)
{
    if (code[at] == RE_LITERAL) {
        add_byte_case(set, code[at + 3]);
        return 1;
    }
    if (code[at] != RE_IN_SET)
        return 0;
    for (const unsigned char *i = code + at + 3; *i;) {
        int kind = *i++;
        int from_len = mb_is_lead(*i) && i[1] ? 2 : 1;
        int from = *i;
        i += from_len;
        int to = from;
        if (kind == 'r') {
            to = *i;
            i += mb_is_lead(*i) && i[1] ? 2 : 1;
        }
        for (int c = from; c <= to; c++)
            add_byte_case(set, c); // a two-byte range adds its lead bytes
    }
    return 1;
}

// Adds to set the bytes a match from node `at` can begin with; 0 when a match
// may begin with any byte or be empty.
static int first_bytes(const unsigned char *code, long at, uint8_t *set, int depth)
{
    if (depth > 40)
        return 0;
    while (at >= 0) {
        int op = code[at];
        long next = next_of(code, at);
        switch (op) {
        case RE_LITERAL:
        case RE_IN_SET:
            return add_simple(code, at, set);
        case RE_PLUS:
            return add_simple(code, at + 3, set);
        case RE_STAR:
            if (!add_simple(code, at + 3, set))
                return 0;
            break;
        case RE_ALTERNATIVE:
            if (next < 0 || code[next] != RE_ALTERNATIVE) {
                next = at + 3;
                break;
            }
            for (long b = at; b >= 0 && code[b] == RE_ALTERNATIVE; b = next_of(code, b))
                if (!first_bytes(code, b + 3, set, depth + 1))
                    return 0;
            return 1;
        case RE_BOL:
        case RE_WORD_START:
        case RE_WORD_END:
        case RE_EMPTY:
            break;
        default:
            if ((op > RE_GROUP_OPEN && op < RE_GROUP_OPEN + RE_SUBEXP) ||
                (op > RE_GROUP_CLOSE && op < RE_GROUP_CLOSE + RE_SUBEXP))
                break;
            return 0; // any character, the end, a back reference, a loop
        }
        at = next;
    }
    return 0;
}

RegProgram *re_compile(const char *pattern)
{
    if (!pattern) {
        re_report_error(MSG_NULL);
        return nullptr;
    }
    Compiler c;
    if (!run_pass(&c, pattern, nullptr))
        return nullptr;
    if (c.size >= RE_MAX_SIZE) {
        re_report_error(MSG_TOO_LONG);
        return nullptr;
    }
    long size = c.size;
    RegProgram *r = (RegProgram *)alloc_clear(1, sizeof(RegProgram) + (size_t)size + 1, 0);
    if (!r) {
        re_report_error(MSG_NO_MEMORY);
        return nullptr;
    }
    r->program = (unsigned char *)(r + 1);
    r->size = (int32_t)size;
    if (!run_pass(&c, pattern, r->program)) {
        std::free(r);
        return nullptr;
    }
    find_shortcuts(r);
    r->has_first_set = first_bytes(r->program, 1, r->first_set, 0);
    return r;
}

void re_free(RegProgram *prog) { std::free(prog); }

/* ==== Matcher ==== */

enum { F_ALT, F_SAVE, F_STAR };

struct Frame {
    int kind;                 // F_*
    int slot;                 // F_SAVE: 0-9 start, 10-19 end; F_STAR: count
    int min;                  // F_STAR: smallest count
    long node;                // F_ALT: branch to try; F_STAR: the star node
    const char *pos;          // F_ALT: where; F_SAVE: old value; F_STAR: end of count
    const char *base;         // F_STAR: where the repetition began
};

struct Matcher {
    RegProgram *prog;
    const unsigned char *code;
    const char *line_start;   // null when nothing before the subject is known
    Frame *stack;
    long depth, cap;
    uint64_t steps;
    uint64_t step_limit;      // steps allowed from one start position (invariant 4)
    uint64_t try_end;         // steps value at which the current start gives up
    int stopped;              // interrupted, out of memory or too complex
    const char *subject;      // measured only when a start needs more than the minimum
    int scaled;               // step_limit is the subject's own
};

// The step limit for a subject of `length` bytes (invariant 4).
static uint64_t step_limit_for(const RegProgram *prog, size_t length)
{
    uint64_t scale = (uint64_t)length + 1, size = (uint64_t)prog->size + 1;
    uint64_t limit = scale > RE_MIN_STEP_LIMIT / 16 / size ? scale * size * 16 : RE_MIN_STEP_LIMIT;
    return limit < RE_MIN_STEP_LIMIT ? RE_MIN_STEP_LIMIT : limit;
}

static Frame *matcher_stack;  // reused between matches
enum : long { MAX_FRAMES = 1L << 22 };
static long matcher_cap;

static int push(Matcher *m, const Frame &f)
{
    if (m->depth == m->cap) {
        long cap = m->cap ? m->cap * 2 : 256;
        // The bound keeps a loop over a huge line from taking all memory.
        Frame *s = cap > MAX_FRAMES ? nullptr
                   : (Frame *)realloc_memory(m->stack, (size_t)cap * sizeof(Frame), 0);
        if (!s) {
            re_report_error(MSG_NO_MEMORY);
            m->stopped = 1;
            return 0;
        }
        m->stack = matcher_stack = s;
        m->cap = matcher_cap = cap;
    }
    m->stack[m->depth++] = f;
    return 1;
}

// Start of the character before p, or null at line_start (or when nothing
// before p is known). Invariant 2: an odd run of lead bytes ending just
// before p - 1 means p - 2 leads a pair.
static const char *prev_char(const char *p, const char *limit)
{
    if (!limit || p <= limit)
        return nullptr;
    if (p - 1 == limit)
        return p - 1;
    const char *q = p - 2;
    size_t run = 0;
    while (q >= limit && mb_is_lead((unsigned char)*q)) {
        run++;
        q--;
    }
    return (run & 1) ? p - 2 : p - 1;
}

static int char_len(const char *p) { return mb_char_len(p); }

// Bytes of s matching the literal lit (len bytes) under the case rules; 0 = none.
static int compare_text(const char *s, const char *lit, int len)
{
    if (len == 0)
        return 0;
    if (re_loose_japanese)
        return mb_compare_folded(s, lit, len);
    const unsigned char *a = (const unsigned char *)s, *b = (const unsigned char *)lit;
    if (!re_ignore_case)
        return std::strncmp(s, lit, (size_t)len) == 0 ? len : 0;
    for (int i = 0; i < len;) {
        if (mb_is_lead(b[i]) && i + 1 < len) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return 0;
            i += 2;
        } else {
            if (upper(a[i]) != upper(b[i]))
                return 0;
            i++;
        }
    }
    return len;
}

// Bytes of the character at s that the class at items accepts; 0 = none.
static int class_match(const unsigned char *items, const char *s, int negate)
{
    const unsigned char *u = (const unsigned char *)s;
    if (!u[0])
        return 0;
    int len = char_len(s);
    int c = len == 2 ? u[0] * 256 + u[1] : u[0];
    int found = 0, used = len;
    const unsigned char *i = items;
    while (*i && !found) {
        int kind = *i++;
        int from = *i, from_len = mb_is_lead(*i) && i[1] ? 2 : 1;
        if (from_len == 2)
            from = i[0] * 256 + i[1];
        const unsigned char *from_p = i;
        i += from_len;
        int to = from;
        if (kind == 'r') {
            int to_len = mb_is_lead(*i) && i[1] ? 2 : 1;
            to = to_len == 2 ? i[0] * 256 + i[1] : i[0];
            i += to_len;
        }
        if (c >= from && c <= to) {
            found = 1;
        } else if (re_ignore_case && len == 1 && swap_case(c) >= from && swap_case(c) <= to) {
            found = 1;
        } else if (re_loose_japanese && kind == 's') {
            int n = mb_compare_folded(s, (const char *)from_p, from_len);
            if (n > 0) {
                found = 1;
                used = n;
            }
        }
    }
    if (negate)
        return found ? 0 : len;
    return found ? used : 0;
}

// Bytes that one simple node at `at` matches at s; 0 = none.
static int simple_match(const unsigned char *code, long at, const char *s)
{
    switch (code[at]) {
    case RE_ANY:
        return char_len(s);
    case RE_IN_SET:
        return class_match(code + at + 3, s, 0);
    case RE_NOT_IN_SET:
        return class_match(code + at + 3, s, 1);
    case RE_LITERAL: {
        const char *lit = (const char *)code + at + 3;
        if (!re_ignore_case && !re_loose_japanese) {
            int i = 0;
            while (lit[i] && s[i] == lit[i])
                i++;
            return lit[i] ? 0 : i;
        }
        return compare_text(s, lit, (int)std::strlen(lit));
    }
    }
    return 0;
}

static int is_word_start(const Matcher *m, const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    if (!u[0])
        return 0;
    const char *before = prev_char(p, m->line_start);
    const unsigned char *b = (const unsigned char *)before;
    if (char_len(p) == 2) {
        int cls = mb_word_class(u[0], u[1]);
        if (cls == 0)
            return 0;
        return !before || char_len(before) != 2 || mb_word_class(b[0], b[1]) != cls;
    }
    if (!is_ascii_word(u[0]))
        return 0;
    return !before || char_len(before) == 2 || !is_ascii_word(b[0]);
}

static int is_word_end(const Matcher *m, const char *p)
{
    const char *before = prev_char(p, m->line_start);
    if (!before)
        return 0;
    const unsigned char *b = (const unsigned char *)before, *u = (const unsigned char *)p;
    int next_double = u[0] && char_len(p) == 2;
    if (char_len(before) == 2) {
        int cls = mb_word_class(b[0], b[1]);
        if (cls == 0)
            return 0;
        return !next_double || mb_word_class(u[0], u[1]) != cls;
    }
    if (!is_ascii_word(b[0]))
        return 0;
    return next_double || !u[0] || !is_ascii_word(u[0]);
}

// Group text n compared at s; bytes used, -1 on mismatch.
static int backref_match(const Matcher *m, int n, const char *s)
{
    const char *gs = m->prog->start[n], *ge = m->prog->end[n];
    if (!gs || !ge || ge <= gs)
        return 0;
    int len = (int)(ge - gs);
    int used = compare_text(s, gs, len);
    if (used == 0)
        return -1;
    return used;
}

static long next_node(const Matcher *m, long at) { return next_of(m->code, at); }

// The first branch from b on whose leading literal can match at pos (exact
// comparison only; otherwise b itself); -1 when b is not a branch or none can.
static long viable_branch(const unsigned char *code, long b, const char *pos)
{
    if (b < 0 || code[b] != RE_ALTERNATIVE)
        return -1;
    if (re_ignore_case || re_loose_japanese)
        return b;
    while (b >= 0 && code[b] == RE_ALTERNATIVE) {
        if (code[b + 3] != RE_LITERAL || code[b + 6] == (unsigned char)*pos)
            return b;
        b = next_of(code, b);
    }
    return -1;
}

// Runs the program from node 1 at pos; 1 on a match (end[0] set).
static int run(Matcher *m, const char *pos)
{
    RegProgram *r = m->prog;
    const unsigned char *code = m->code;
    long base_depth = m->depth;
    long pc = 1;
    for (;;) {
        if ((++m->steps & 0xFFFF) == 0 && re_poll_interrupt()) {
            re_interrupted = 1;
            m->stopped = 1;
            m->depth = base_depth;
            return 0;
        }
        if (m->steps >= m->try_end && !m->scaled) {
            // The minimum is spent: the subject is measured for its own limit.
            m->scaled = 1;
            uint64_t limit = step_limit_for(r, std::strlen(m->subject));
            m->try_end += limit - m->step_limit;
            m->step_limit = limit;
        }
        if (m->steps >= m->try_end) {
            re_report_error(MSG_TOO_COMPLEX);
            re_interrupted = 1;
            m->stopped = 1;
            m->depth = base_depth;
            return 0;
        }
        int ok = 1;
        int op = code[pc];
        long next = next_node(m, pc);
        switch (op) {
        case RE_END:
            r->end[0] = pos;
            m->depth = base_depth;
            return 1;
        case RE_BOL:
            ok = pos == m->line_start;
            break;
        case RE_EOL:
            ok = *pos == 0;
            break;
        case RE_ANY:
        case RE_IN_SET:
        case RE_NOT_IN_SET:
        case RE_LITERAL: {
            int n = *pos ? simple_match(code, pc, pos) : 0;
            ok = n > 0;
            pos += n;
            break;
        }
        case RE_EMPTY:
        case RE_LOOP:
            break;
        case RE_WORD_START:
            ok = is_word_start(m, pos);
            break;
        case RE_WORD_END:
            ok = is_word_end(m, pos);
            break;
        case RE_ALTERNATIVE: {
            long b = viable_branch(code, pc, pos);
            if (b < 0) {
                ok = 0;
                break;
            }
            long later = viable_branch(code, next_of(code, b), pos);
            if (later >= 0 && !push(m, Frame{F_ALT, 0, 0, later, pos, nullptr}))
                return 0;
            next = b + 3;
            break;
        }
        case RE_STAR:
        case RE_PLUS: {
            int count = 0;
            const char *p = pos;
            int n;
            while (*p && (n = simple_match(code, pc + 3, p)) > 0) {
                p += n;
                count++;
            }
            int min = op == RE_PLUS ? 1 : 0;
            if (count < min) {
                ok = 0;
                break;
            }
            if (!push(m, Frame{F_STAR, count, min, pc, p, pos}))
                return 0;
            ok = 0; // let the back-off below choose the first candidate
            break;
        }
        default:
            if (op > RE_GROUP_OPEN && op < RE_GROUP_OPEN + RE_SUBEXP) {
                int n = op - RE_GROUP_OPEN;
                if (!push(m, Frame{F_SAVE, n, 0, 0, r->start[n], nullptr}))
                    return 0;
                r->start[n] = pos;
            } else if (op > RE_GROUP_CLOSE && op < RE_GROUP_CLOSE + RE_SUBEXP) {
                int n = op - RE_GROUP_CLOSE;
                if (!push(m, Frame{F_SAVE, RE_SUBEXP + n, 0, 0, r->end[n], nullptr}))
                    return 0;
                r->end[n] = pos;
            } else if (op > RE_BACKREF && op < RE_BACKREF + RE_SUBEXP) {
                int n = backref_match(m, op - RE_BACKREF, pos);
                ok = n >= 0;
                if (ok)
                    pos += n;
            } else {
                re_report_error(MSG_CORRUPT);
                m->stopped = 1;
                m->depth = base_depth;
                return 0;
            }
        }
        if (ok) {
            if (next < 0) {
                re_report_error(MSG_CORRUPT);
                m->stopped = 1;
                m->depth = base_depth;
                return 0;
            }
            pc = next;
            continue;
        }
        // Back-track to the latest choice point.
        int resumed = 0;
        while (!resumed && m->depth > base_depth) {
            Frame *f = &m->stack[m->depth - 1];
            if (f->kind == F_SAVE) {
                if (f->slot < RE_SUBEXP)
                    r->start[f->slot] = f->pos;
                else
                    r->end[f->slot - RE_SUBEXP] = f->pos;
                m->depth--;
            } else if (f->kind == F_ALT) {
                pc = f->node;
                pos = f->pos;
                m->depth--;
                resumed = 1;
                // The branch itself: its operand, and a later branch as the next choice.
                long later = viable_branch(code, next_node(m, pc), pos);
                if (later >= 0 && !push(m, Frame{F_ALT, 0, 0, later, pos, nullptr}))
                    return 0;
                pc += 3;
            } else {
                long star = f->node;
                long rest = next_node(m, star);
                int lit = -1;
                if (rest >= 0 && code[rest] == RE_LITERAL && !re_loose_japanese)
                    lit = code[rest + 3];
                while (f->slot >= f->min) {
                    const char *p = f->pos;
                    if (f->slot > f->min) {
                        f->pos = prev_char(p, f->base);
                        f->slot--;
                    } else {
                        f->slot = -1;
                    }
                    if (lit < 0 || (unsigned char)*p == lit ||
                        (re_ignore_case && upper((unsigned char)*p) == upper(lit))) {
                        pc = rest;
                        pos = p;
                        resumed = 1;
                        break;
                    }
                }
                if (f->slot < f->min)
                    m->depth--; // no candidates left after this one
            }
        }
        if (!resumed) {
            m->depth = base_depth;
            return 0;
        }
    }
}

// Non-zero when p is the first byte of a character, given that `known` (at or
// before p) is one: an even run of lead bytes ends just before p.
static int at_char_start(const char *known, const char *p)
{
    size_t run = 0;
    for (const char *q = p - 1; q >= known && mb_is_lead((unsigned char)*q); q--)
        run++;
    return (run & 1) == 0;
}

// Whether the required text occurs in s at a character start.
static int contains_required(const RegProgram *r, const char *s)
{
    if (!re_ignore_case) {
        for (const char *p = s; (p = std::strstr(p, r->required_text)) != nullptr; p++)
            if (at_char_start(s, p))
                return 1;
        return 0;
    }
    int first = (unsigned char)r->required_text[0];
    for (const char *p = s; *p; p += char_len(p)) {
        int c = (unsigned char)*p;
        if (upper(c) == upper(first) && compare_text(p, r->required_text, r->required_len) > 0)
            return 1;
    }
    return 0;
}

static int try_at(Matcher *m, const char *pos)
{
    for (int i = 0; i < RE_SUBEXP; i++)
        m->prog->start[i] = m->prog->end[i] = nullptr;
    m->try_end = m->steps + m->step_limit;
    if (!run(m, pos))
        return 0;
    m->prog->start[0] = pos;
    return 1;
}

static int exec(RegProgram *prog, const char *subject, const char *line_start)
{
    re_interrupted = 0;
    if (!prog || !subject) {
        re_report_error(MSG_NULL);
        return 0;
    }
    if (prog->program[0] != RE_MAGIC_BYTE) {
        re_report_error(MSG_CORRUPT);
        return 0;
    }
    // The shortcuts compare bytes; loose comparison may match other bytes.
    int shortcuts = !re_loose_japanese;
    // A program that begins with a literal (first_char set) finds its
    // candidates as that literal (the first node, at offset 4).
    const char *lead = shortcuts && prog->first_char && !re_ignore_case
                       ? (const char *)prog->program + 7 : nullptr;
    if (shortcuts && prog->required_text && !contains_required(prog, subject))
        return 0;
    Matcher m = {prog, prog->program, line_start, matcher_stack, 0, matcher_cap, 0, RE_MIN_STEP_LIMIT, 0, 0, subject, 0};
    if (prog->anchored)
        return subject == line_start && try_at(&m, subject);
    const uint8_t *set = shortcuts && prog->has_first_set ? prog->first_set : nullptr;
    const char *known = subject; // a character start at or before p
    for (const char *p = subject;;) {
        if (lead) {
            const char *u = std::strstr(p, lead);
            if (!u)
                return 0;
            if (!at_char_start(known, u)) {
                p = u + 1;
                continue;
            }
            p = known = u;
        } else if (set) {
            // Candidates are bytes of the set at character starts.
            const unsigned char *u = (const unsigned char *)p;
            while (*u && !set[*u])
                u++;
            if (!*u)
                return 0;
            if (!at_char_start(known, (const char *)u)) {
                p = (const char *)u + 1;
                continue;
            }
            p = known = (const char *)u;
        }
        if (try_at(&m, p))
            return 1;
        if (m.stopped || !*p)
            return 0;
        p += char_len(p);
        known = p;
        if ((++m.steps & 0xFFFF) == 0 && re_poll_interrupt()) {
            re_interrupted = 1;
            return 0;
        }
    }
}

int re_exec(RegProgram *prog, const char *subject, int at_line_start)
{
    return exec(prog, subject, at_line_start ? subject : nullptr);
}

int re_exec_at(RegProgram *prog, const char *line, int col)
{
    if (!line) {
        re_report_error(MSG_NULL);
        return 0;
    }
    return exec(prog, line + col, line);
}

/* ==== Substitute part ==== */

const char *re_previous_result() { return previous_result; }

void re_forget_previous()
{
    std::free(previous_substitute);
    std::free(previous_result);
    previous_substitute = previous_result = nullptr;
    previous_result_cap = 0;
}

struct Builder {
    char *dest;   // null while sizing
    size_t len;
    int one;      // 'u', 'l' for the next character, or 0
    int all;      // 'U', 'L', or 0
};

static void add_byte(Builder *b, int c)
{
    if (b->dest)
        b->dest[b->len] = (char)c;
    b->len++;
}

// Adds one character (two bytes for a two-byte character), case converted.
static void add_char(Builder *b, const unsigned char *s, int len)
{
    if (len == 2) {
        add_byte(b, s[0]);
        add_byte(b, s[1]);
        b->one = 0;
        return;
    }
    int c = s[0];
    int how = b->one ? b->one : b->all;
    if (how == 'u' || how == 'U')
        c = upper(c);
    else if (how == 'l' || how == 'L')
        c = lower(c);
    b->one = 0;
    add_byte(b, c);
}

int re_substitute(RegProgram *prog, const char *source, char *dest, int copy, int magic)
{
    if (!prog || !source || (copy && !dest)) {
        re_report_error(MSG_NULL);
        return 0;
    }
    if (prog->program[0] != RE_MAGIC_BYTE) {
        re_report_error(MSG_CORRUPT);
        return 0;
    }
    Builder b = {copy ? dest : nullptr, 0, 0, 0};
    const unsigned char *s = (const unsigned char *)source;
    while (*s) {
        int group = -1;
        if (*s == '&' && magic) {
            group = 0;
            s++;
        } else if (*s == '\\' && s[1]) {
            int n = s[1];
            if (n == '&' && !magic) {
                group = 0;
            } else if (n >= '0' && n <= '9') {
                group = n - '0';
            } else if (n == 'u' || n == 'l') {
                b.one = n;
                s += 2;
                continue;
            } else if (n == 'U' || n == 'L') {
                b.all = n;
                s += 2;
                continue;
            } else if (n == 'e' || n == 'E') {
                b.one = b.all = 0;
                s += 2;
                continue;
            } else {
                s++; // the next character as it is
                int len = mb_char_len((const char *)s);
                add_char(&b, s, len);
                s += len;
                continue;
            }
            s += 2;
        }
        if (group < 0) {
            int len = mb_char_len((const char *)s);
            add_char(&b, s, len);
            s += len;
            continue;
        }
        const unsigned char *gs = (const unsigned char *)prog->start[group];
        const unsigned char *ge = (const unsigned char *)prog->end[group];
        if (!gs || !ge)
            continue;
        while (gs < ge) {
            if (*gs == 0) {
                re_report_error(MSG_DAMAGED);
                return 0;
            }
            int len = (mb_is_lead(*gs) && gs + 1 < ge) ? 2 : 1;
            add_char(&b, gs, len);
            gs += len;
        }
    }
    add_byte(&b, 0);
    if (b.len > (size_t)INT32_MAX) { // the size is answered as an int
        re_report_error(MSG_TOO_LONG);
        return 0;
    }
    if (copy) {
        // Kept in the block of the last result when it fits: a substitution
        // of every line makes one allocation, not one per match.
        if (b.len > previous_result_cap) {
            char *keep = (char *)alloc_memory(b.len, 1);
            if (keep) {
                std::free(previous_result);
                previous_result = keep;
                previous_result_cap = b.len;
            }
        }
        if (b.len <= previous_result_cap)
            std::memcpy(previous_result, dest, b.len);
    }
    return (int)b.len;
}

// Appends n bytes of s to the growing text *t (length *len, capacity *cap).
static int append(char **t, size_t *len, size_t *cap, const char *s, size_t n)
{
    if (*len + n + 1 > *cap) {
        size_t want = (*len + n + 1) * 2;
        char *grown = (char *)realloc_memory(*t, want, 1);
        if (!grown)
            return 0;
        *t = grown;
        *cap = want;
    }
    std::memcpy(*t + *len, s, (size_t)n);
    *len += n;
    (*t)[*len] = 0;
    return 1;
}

const char *re_tilde(const char *source, int magic)
{
    if (!source) {
        re_report_error(MSG_NULL);
        return nullptr;
    }
    char *t = nullptr;
    size_t len = 0, cap = 0;
    int ok = append(&t, &len, &cap, "", 0);
    const char *s = source;
    while (ok && *s) {
        const char *insert = nullptr;
        size_t skip_n;
        if (magic && s[0] == '~' && s[1] == '!') {
            insert = previous_result ? previous_result : "";
            skip_n = 2;
        } else if ((magic && s[0] == '~') || (!magic && s[0] == '\\' && s[1] == '~')) {
            insert = previous_substitute ? previous_substitute : "";
            skip_n = magic ? 1 : 2;
        } else {
            skip_n = (size_t)((s[0] == '\\' && s[1]) ? 1 + mb_char_len(s + 1) : mb_char_len(s));
            ok = append(&t, &len, &cap, s, skip_n);
            s += skip_n;
            continue;
        }
        ok = append(&t, &len, &cap, insert, std::strlen(insert));
        s += skip_n;
    }
    if (!ok) {
        std::free(t);
        re_report_error(MSG_NO_MEMORY);
        return nullptr;
    }
    std::free(previous_substitute);
    previous_substitute = t;
    return t;
}
