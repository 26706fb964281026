// The hook record of buffers_env.h, with what it does before the editor
// fills it, and the end of the editor through it.
#include "buffers/buffers_env.h"

#include <cstdlib>

static void no_adjust(int32_t, int32_t, long) {}
static int answer_0() { return 0; }
static void no_jump(int, long) {}
static void nothing() {}
static void nothing_int(int) {}
static int no_tag(const char *, int, long) { return 0; }
// Sets both outputs even though nothing matches, so a caller that ignores the result still sees an
// empty list.
static int no_names(const char *, int *count_out, char ***names_out)
{
    *count_out = 0;
    *names_out = nullptr;
    return 0;
}
static int no_help_page() { return -1; }
static int no_edit(const char *, const char *, const char *, int, LineNumber) { return 0; }
// Here 0 would mean the same file was reached, so failure is 1, unlike no_edit.
static int no_edit_at(const char *, const char *, int, LineNumber) { return 1; }
static int no_text(const char *) { return 0; }
static int no_set(char *) { return 0; }
static void no_mark(const char *) {}
static int no_cmdline(int, char *buffer)
{
    // Leaves a valid empty string behind the "abandoned" answer.
    buffer[0] = '\0';
    return 0;
}
static int no_search(int, const char *, int, long, int, int) { return 0; }
static void no_stuff(const char *) {}
static void no_stuff_long(long) {}
static const Position *no_match(int) { return nullptr; }
static void no_fill(int, int, int, int, int, int) {}
static int column_0(Window *, const Position *, int) { return 0; }

// Initialised by position: keep the order of the struct's fields, as swapping two of the same
// signature still compiles.
BuffersHooks buffers_hooks = {
    nullptr, no_adjust, answer_0, no_jump,   nothing, no_tag,    nothing,  no_names,
    nothing, no_help_page, no_edit, no_edit_at, no_text, no_text, no_set, no_mark,
    nothing, no_cmdline, nothing, no_search, no_stuff, nothing_int, no_stuff_long, no_match,
    nothing_int, nothing_int, nothing, no_fill, nothing, nothing, column_0, nothing, nothing_int};

void editor_end(int code)
{
    if (buffers_hooks.exit)
        buffers_hooks.exit(code);
    // Also reached when the hook returns, which keeps the [[noreturn]] promise.
    std::exit(code);
}
