// Marks and the jump list.
//
// A mark is a Position; line 0 means unset. Buffer marks a-z, "[" and "]"
// live in the Buffer, file marks A-Z here (with the buffer's number), the
// context marks and the jump list in the Window.
// Jump list of a window:
//   1. entries 0 .. jump_count-1 are valid, oldest first; jump_count <= 30;
//   2. jump_index is in 0 .. jump_count; jump_count means "at the end";
//   3. two neighbouring entries never have the same line and buffer
//      (context_mark_set does not repeat the last one).
#include "buffers/mark.h"

#include <cstdio>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "core/message.h"

JumpEntry file_marks[26];
Position mark_other_file;

// Handed out by mark_get, context_mark_previous and jump_go.
static Position mark_result;
static int file_marks_cleared;

int mark_set(int c)
{
    Window *w = current_window;
    if (c >= 'a' && c <= 'z') {
        current_buffer->marks[c - 'a'] = w->cursor;
        return 1;
    }
    if (c >= 'A' && c <= 'Z') {
        JumpEntry *m = &file_marks[c - 'A'];
        m->line = w->cursor.line;
        m->col = w->cursor.col;
        m->buffer_number = current_buffer->buffer_number;
        return 1;
    }
    return 0;
}

void context_mark_set()
{
    Window *w = current_window;
    w->previous_context_mark = w->context_mark;
    w->context_mark = w->cursor;
    w->jump_index = w->jump_count;
    int32_t number = current_buffer->buffer_number;
    if (w->jump_count > 0) {
        const JumpEntry *last = &w->jump_list[w->jump_count - 1];
        if (last->line == w->context_mark.line && last->buffer_number == number)
            return;
    }
    if (++w->jump_count > JUMP_LIST_SIZE) {
        std::memmove(&w->jump_list[0], &w->jump_list[1],
                     sizeof(JumpEntry) * (JUMP_LIST_SIZE - 1));
        w->jump_count = JUMP_LIST_SIZE;
        w->jump_index--;
    }
    JumpEntry *e = &w->jump_list[w->jump_index++];
    e->line = w->context_mark.line;
    e->col = w->context_mark.col;
    e->buffer_number = number;
}

Position *context_mark_previous()
{
    Window *w = current_window;
    if (w->previous_context_mark.line == 0)
        return nullptr;
    if (w->context_mark.line == 0 || w->context_mark.line == w->cursor.line) {
        w->context_mark = w->previous_context_mark;
        w->previous_context_mark.line = 0;
        w->previous_context_mark.col = 0;
    }
    mark_result = w->context_mark;
    return &mark_result;
}

// Position of a jump-list or file-mark entry: in this buffer directly,
// otherwise after editing its buffer (&mark_other_file), or null.
static Position *entry_position(const JumpEntry *e, int set_mark)
{
    if (e->buffer_number == current_buffer->buffer_number) {
        mark_result.line = e->line;
        mark_result.col = e->col;
        return &mark_result;
    }
    ColumnNumber col = e->col;
    if (!buffer_edit_alternate(e->buffer_number, e->line, set_mark))
        return nullptr;
    current_window->cursor.col = col;
    return &mark_other_file;
}

Position *jump_go(int delta)
{
    Window *w = current_window;
    if (w->jump_count == 0)
        return nullptr;
    int target = w->jump_index + delta;
    if (target < 0 || target >= w->jump_count)
        return nullptr;
    if (w->jump_index == w->jump_count) {
        // Remember where we are, so that CTRL-I comes back here.
        context_mark_set();
        w->jump_index--;
        target = w->jump_index + delta;
    }
    // Entries whose lines were deleted are stepped over.
    int step = delta < 0 ? -1 : 1;
    while (target >= 0 && target < w->jump_count && w->jump_list[target].line == 0)
        target += step;
    if (target < 0 || target >= w->jump_count)
        return nullptr;
    w->jump_index = target;
    JumpEntry e = w->jump_list[target]; // copied: editing may change the list
    return entry_position(&e, 0);
}

// Unset marks (line 0) give null, so that no caller can take line 0 for a
// place in the text.
static Position *result_or_null(Position p)
{
    if (p.line == 0)
        return nullptr;
    mark_result = p;
    return &mark_result;
}

Position *mark_get(int c, int edit_other)
{
    Window *w = current_window;
    Buffer *b = current_buffer;
    if (c == '\'' || c == '`')
        return result_or_null(w->context_mark);
    if (c == '[' || c == ']') {
        Position p = c == '[' ? b->change_start : b->change_end;
        return p.line > b->line_count ? nullptr : result_or_null(p);
    }
    if (c >= 'a' && c <= 'z')
        return result_or_null(b->marks[c - 'a']);
    if (c >= 'A' && c <= 'Z') {
        // A file mark of another buffer is only reached by editing that
        // buffer; its line means nothing in this one.
        JumpEntry e = file_marks[c - 'A'];
        if (e.line == 0)
            return nullptr;
        if (e.buffer_number == b->buffer_number)
            return result_or_null(Position{e.line, e.col});
        return edit_other ? entry_position(&e, 1) : nullptr;
    }
    return nullptr;
}

void marks_clear(Buffer *buf)
{
    if (!file_marks_cleared) {
        std::memset(file_marks, 0, sizeof file_marks);
        file_marks_cleared = 1;
    }
    std::memset(buf->marks, 0, sizeof buf->marks);
    buf->change_start.line = buf->change_start.col = 0;
    buf->change_end.line = buf->change_end.col = 0;
}

const char *mark_file_name(const JumpEntry *entry)
{
    if (current_buffer && entry->buffer_number == current_buffer->buffer_number)
        return "-current-";
    return buffer_name_of(entry->buffer_number);
}

static void put_flushed(const char *text)
{
    msg_put_text(text);
    buffers_hooks.out_flush();
}

void marks_show()
{
    char line[NAME_BUFFER_SIZE + 40];
    put_flushed("\nmark line  file\n");
    for (int i = 0; i < 26 && !interrupted; i++) {
        if (current_buffer->marks[i].line == 0)
            continue;
        std::snprintf(line, sizeof line, " %c %5ld\n", 'a' + i, (long)current_buffer->marks[i].line);
        put_flushed(line);
    }
    for (int i = 0; i < 26 && !interrupted; i++) {
        if (file_marks[i].line == 0)
            continue;
        const char *name = mark_file_name(&file_marks[i]);
        if (!name)
            continue;
        std::snprintf(line, sizeof line, " %c %5ld  %s\n", 'A' + i, (long)file_marks[i].line, name);
        put_flushed(line);
    }
}

void jumps_show()
{
    Window *w = current_window;
    char line[NAME_BUFFER_SIZE + 40];
    put_flushed("\n jump line  file\n");
    for (int i = 0; i < w->jump_count && !interrupted; i++) {
        if (w->jump_list[i].line == 0)
            continue;
        const char *name = mark_file_name(&w->jump_list[i]);
        if (!name)
            continue;
        std::snprintf(line, sizeof line, "%c %2d %5ld  %s\n", i == w->jump_index ? '>' : ' ',
                      i + 1, (long)w->jump_list[i].line, name);
        put_flushed(line);
    }
    if (w->jump_index == w->jump_count)
        put_flushed(">\n");
}

/* ---- following the text ---- */

struct Adjustment {
    LineNumber line1, line2;
    long amount;
    int deleted;
};

static int in_range(const Adjustment *a, LineNumber line)
{
    return line != 0 && line >= a->line1 && line <= a->line2;
}

// A mark in the range moves, or is cleared when its lines were deleted.
static void adjust_line(const Adjustment *a, LineNumber *line)
{
    if (in_range(a, *line))
        *line = a->deleted ? 0 : (LineNumber)(*line + a->amount);
}

// Where a cursor or top line inside a deleted range goes: line1, or the line
// before it when the range runs to the end of the buffer (line1 is then past
// the end once the lines are gone, whether this runs before or after that).
static LineNumber deleted_target(const Adjustment *a)
{
    LineNumber count = current_buffer->line_count;
    if (a->line2 >= count || a->line1 > count)
        return a->line1 > 1 ? a->line1 - 1 : 1;
    return a->line1;
}

static void adjust_other_window(const Adjustment *a, Window *w)
{
    if (in_range(a, w->top_line))
        w->top_line = a->deleted ? deleted_target(a) : (LineNumber)(w->top_line + a->amount);
    if (in_range(a, w->cursor.line)) {
        if (a->deleted) {
            w->cursor.line = deleted_target(a);
            w->cursor.col = 0;
        } else {
            w->cursor.line = (LineNumber)(w->cursor.line + a->amount);
        }
    }
}

void marks_adjust(LineNumber line1, LineNumber line2, long amount)
{
    if (line2 < line1 || amount == 0)
        return;
    Adjustment a = {line1, line2, amount, amount == (long)MARK_LINES_DELETED};
    Buffer *b = current_buffer;
    int32_t number = b->buffer_number;
    for (Position &m : b->marks)
        adjust_line(&a, &m.line);
    for (JumpEntry &m : file_marks)
        if (m.buffer_number == number)
            adjust_line(&a, &m.line);
    adjust_line(&a, &current_window->context_mark.line);
    adjust_line(&a, &current_window->previous_context_mark.line);
    buffers_hooks.error_lines_adjust(line1, line2, amount);
    for (Window *w = first_window; w; w = w->next) {
        for (int i = 0; i < w->jump_count; i++)
            if (w->jump_list[i].buffer_number == number)
                adjust_line(&a, &w->jump_list[i].line);
        if (w != current_window && w->buffer == b)
            adjust_other_window(&a, w);
    }
}
