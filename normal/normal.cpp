// Normal-mode command dispatcher.
//
// A command is [count] ["x] key [argument]; an operator key only records the
// pending operator, and the next command (a motion) or the Visual area gives
// its region. States of one call of normal_dispatch:
//   reading  editor_state 17 (112 after CTRL-W): count digits, DEL, CTRL-W
//   argument editor_state 64: the character argument (two bytes for a
//            double-byte character)
//   running  editor_state 1: the command of the key (its row in
//            normal_commands: flags checked, then its function)
//   applying a pending operator after a motion or on the Visual area
//            (apply_operator), then the end-of-command work.
// Invariants:
//   1. operator_pending survives exactly one further command.
//   2. register_name survives only the '"' command, the commands whose
//      expansion is stuffed ("DCYSsXx." and '&'), and an operator key.
//   3. Every failure is op_cancel_beep: the bell and no pending operator.
#include "normal/normal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buffers/buffers_env.h"
#include "buffers/buflist.h"
#include "buffers/edit.h"
#include "buffers/mark.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "excmd/option_vars.h"
#include "kanji/mbyte.h"
#include "kanji/track.h"
#include "mime/mime.h"
#include "normal/insert.h"
#include "normal/motion.h"
#include "normal/ops.h"
#include "normal/register.h"
#include "normal/track_mode.h"
#include "normal/typeahead.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "storage/memline.h"
#include "storage/undo.h"

// A command_count of 0 means that no count was typed; commands that need a number use
// Command::count1 instead, which is then 1. operator_count holds the count typed before an
// operator or a register name until normal_dispatch multiplies it into the next command's count.
int32_t command_count, operator_count, operator_pending, register_name;
// Motions set motion_linewise and motion_inclusive, and apply_operator reads and may correct them
// before the operator runs. op_line_count and op_empty are worked out there from the ordered
// region.
int32_t motion_linewise, motion_inclusive, op_line_count, op_empty;
// Left and right display columns of a Visual block, both inside the block; apply_visual sets them
// before a block operator runs.
int32_t block_start_vcol, block_end_vcol;
// insert_restart_command holds the insert command to start again once a complete normal command
// has finished (see end_of_command); 0 means none.
int32_t insert_restart_command, track_mode, bang_redo_pending, visual_redo_pending;
int32_t last_visual_mode, fep_restore_pending;

// Size of the last Visual area an operator was applied to, used by a counted v, V or CTRL-V to
// select a similar area. The meaning of last_visual_cols depends on the mode; see apply_visual.
static int32_t last_visual_cols, last_visual_lines;
// Shape and count of the Visual area of the last repeatable operator. They are kept apart from the
// last_visual values because a yank or ":" updates those but must leave the repeatable change
// alone.
static int32_t redo_visual_mode, redo_visual_cols, redo_visual_lines, redo_visual_count;
static int32_t highlight_warned;

enum {
    CTRL_A = 1, CTRL_B = 2, CTRL_D = 4, CTRL_E = 5, CTRL_F = 6, CTRL_G = 7, CTRL_H = 8,
    CTRL_I = 9, CTRL_J = 10, CTRL_L = 12, CTRL_M = 13, CTRL_N = 14, CTRL_O = 15,
    CTRL_P = 16, CTRL_Q = 17, CTRL_R = 18, CTRL_S = 19, CTRL_T = 20, CTRL_U = 21,
    CTRL_V = 22, CTRL_W = 23, CTRL_X = 24, CTRL_Y = 25, CTRL_Z = 26, ESC = 27,
    CTRL_RSB = 29, CTRL_HAT = 30
};
enum {
    // Special keys carry bit 0x100, so they cannot collide with a byte of text. Code that accepts
    // characters tests for values below 0x100 to keep them out.
    K_UP = 0x100 | KEY_CODE_UP, K_DOWN = 0x100 | KEY_CODE_DOWN,
    K_LEFT = 0x100 | KEY_CODE_LEFT, K_RIGHT = 0x100 | KEY_CODE_RIGHT,
    K_S_UP = 0x100 | KEY_CODE_S_UP, K_S_DOWN = 0x100 | KEY_CODE_S_DOWN,
    K_S_LEFT = 0x100 | KEY_CODE_S_LEFT, K_S_RIGHT = 0x100 | KEY_CODE_S_RIGHT,
    K_HELP = 0x100 | KEY_CODE_HELP, K_UNDO = 0x100 | KEY_CODE_UNDO
};

// Indexed by operator number, with the blank at 0 for no operator. apply_operator turns a number
// into its key for the redo record, and normal_cmd_expand searches the string to turn a key into
// its number, so the order must match the OP_ constants.
static const char OP_KEYS[] = " dyc<>!~=Q:Uu";

// The command being executed.
struct Command {
    int key;          // command key (CTRL-W for window commands)
    int arg;          // character argument; 0 none
    int arg2;         // second byte of a double-byte argument
    long count1;      // command_count, or 1
    int op_at_entry;  // an operator was pending: this command is its motion
    // Set when the command entered insert mode, so that end_of_command neither starts insert mode
    // a second time nor overwrites the remembered input method state.
    int started_insert;
    // Makes end_of_command mark the other windows on the same buffer for redrawing.
    int changes_text;
    // Keeps register_name for the following command; without it normal_dispatch clears the name
    // once the command has run with no operator pending.
    int keep_register;
    char search[IO_BUFFER_SIZE]; // pattern of / and ? (for redo)
};

/* ---- small helpers ---- */

static Window *win() { return current_window; }
static const char *cur_line() { return ml_get_line(current_window->cursor.line); }
// May be null; normal_cmd_g tests it before the call and fails the command when it is not set.
void (*window_command_hook)(int command);

static int visual_active() { return visual_start.line != 0; }

// Orders positions by line, then by column; equal positions are not less.
static int pos_lt(Position a, Position b)
{
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

// Does not leave the calling command, so callers return by themselves when they must not go on.
// With the operator gone, normal_dispatch skips apply_operator and drops the register name unless
// the command asked to keep it.
void op_cancel_beep()
{
    operator_pending = 0;
    ring_bell();
}

// A pending operator makes the calling command fail.
static int op_check_clear()
{
    if (!operator_pending)
        return 0;
    op_cancel_beep();
    return 1;
}

// As op_check_clear, but Visual mode fails the command too. The Visual area itself stays selected.
static int op_check_clear_visual()
{
    if (!operator_pending && !visual_active())
        return 0;
    op_cancel_beep();
    return 1;
}

// Rebuilds the keys of a command for the repeat command: register, count, key and up to three
// argument bytes. A count of 0 is left out. For "2d3w" the counts are already multiplied when this
// is called, so the record reads "6dw".
static void redo_set_command(long count, int key, int c1, int c2, int c3)
{
    redo_clear();
    if (register_name) {
        redo_append_char('"');
        redo_append_char(register_name);
    }
    if (count)
        redo_append_number(count);
    redo_append_char(key);
    if (c1)
        redo_append_char(c1);
    if (c2)
        redo_append_char(c2);
    // The third byte is used just when the second one is a lead byte, as for "df" with a
    // double-byte character; otherwise c3 is ignored.
    if (c2 && mb_is_lead(c2) && c3)
        redo_append_char(c3);
}

// Declares the kind of motion for a pending operator and marks the wanted column as stale, because
// a motion that is not vertical gives the cursor a new column. A command that sets its own wanted
// column, such as "$", must do so after this call.
static void motion(int linewise, int inclusive)
{
    motion_linewise = linewise;
    motion_inclusive = inclusive;
    win()->wanted_col_stale = 1;
}

// j and k keep the wanted column.
static void vertical_motion()
{
    motion_linewise = 1;
    motion_inclusive = 0;
}

// Leaves Visual mode without touching the cursor. visual_block has to be cleared as well, since it
// is tested separately from visual_start.line.
static void end_visual(int redraw)
{
    visual_start.line = 0;
    visual_block = 0;
    if (redraw)
        screen_redraw_later(REDRAW_NOT_VALID);
}

/* ---- command display ---- */

void showcmd_update(int c1, int c2)
{
    if (!opt_showcmd || !screen_ready())
        return;
    // Input that was not typed, such as stuffed text, is not drawn. The values -1 (clear the
    // field) and INT_MAX - 1 (show just the pending parts), and a blank, pass in either case.
    if (!(key_typed || c1 == INT_MAX - 1 || c1 == ' ' || c1 == -1))
        return;
    char buf[64];
    int n = 0;
    // The pending parts come in the order they were typed: operator count, register, operator key,
    // then the count of the current command.
    if (c1 != -1) {
        if (operator_count)
            n += std::snprintf(buf + n, sizeof buf - (size_t)n, "%d", operator_count);
        if (register_name && n < 40) {
            buf[n++] = '"';
            buf[n++] = (char)register_name;
        }
        if (c1 == CTRL_W) {
            buf[n++] = '^';
            buf[n++] = 'W';
        } else if (operator_pending == 'z') {
            buf[n++] = 'z';
        } else if (operator_pending > 0 && operator_pending <= OP_LOWER) {
            buf[n++] = OP_KEYS[operator_pending];
        }
        if (command_count && n < 40)
            n += std::snprintf(buf + n, sizeof buf - (size_t)n, "%d", command_count);
        for (int c : {c1, c2}) {
            if (c <= 0 || c >= 0x100 || c == INT_MAX - 1 || n > 50)
                continue;
            if (c == c2 && mb_is_lead(c1))
                continue;
            const char *form = char_display_form(c);
            n += std::snprintf(buf + n, sizeof buf - (size_t)n, "%s", form);
        }
    }
    // The field is 10 cells wide: longer text is cut, and shorter text is padded with blanks so
    // that nothing of the previous contents stays on the screen.
    if (n > 10)
        n = 10;
    while (n < 10)
        buf[n++] = ' ';
    buf[n] = 0;
    screen_put_text(buf, screen_rows - 1, showcmd_col);
    cursor_to_window();
}

/* ---- reading the command ---- */

// Reads the count (and CTRL-W) and returns the command key.
static int read_command_key(int *after_ctrl_w)
{
    editor_state = STATE_NORMAL_BUSY;
    *after_ctrl_w = 0;
    for (;;) {
        int c = ta_get_key();
        // A '0' is a digit only after another digit; with no count yet it is returned as the
        // command that goes to the line start.
        if ((c >= '1' && c <= '9') || (c == '0' && command_count)) {
            long n = (long)command_count * 10 + (c - '0');
            command_count = n > 999999999 ? 999999999 : (int32_t)n;
            showcmd_update(c, 0);
            continue;
        }
        // DEL takes back the last digit, so 123 becomes 12. Once the count is down to 0, DEL is
        // returned as an ordinary command key.
        if (c == K_DEL && command_count) {
            command_count /= 10;
            showcmd_update(INT_MAX - 1, 0);
            continue;
        }
        // The count typed before CTRL-W moves to operator_count so that a second count can follow,
        // and normal_dispatch multiplies the two. A second CTRL-W is not caught here but returned
        // as the window key, which makes CTRL-W CTRL-W possible.
        if (c == CTRL_W && !*after_ctrl_w) {
            *after_ctrl_w = 1;
            operator_count = command_count;
            command_count = 0;
            editor_state = STATE_CTRL_W;
            showcmd_update(CTRL_W, 0);
            continue;
        }
        return c;
    }
}

// A control key listed in fepkey (as the letter 64 above it; NUL as '@')
// toggles the input method while an argument is read.
static int is_fep_toggle_key(int c)
{
    // Toggle keys count only in a buffer with fepctrl set; elsewhere such a key is an ordinary
    // argument.
    return current_buffer->fepctrl && ime_key_toggles(c, K_NUL, opt_fepkey);
}

// Fills arg and, for a lead byte, arg2. Toggle keys are used up in the loop and do not become the
// argument. A special key arrives here as a value of 0x100 or more, which the commands have to
// refuse if they need a character.
static void read_argument(Command *cmd)
{
    editor_state = STATE_CHAR_ARG;
    cmd->arg = ta_get_key();
    while (is_fep_toggle_key(cmd->arg)) {
        ime_toggle();
        cmd->arg = ta_get_key();
    }
    // The range test comes first because mb_is_lead is meant for a byte, not for a special key
    // code.
    if (cmd->arg < 0x100 && mb_is_lead(cmd->arg))
        cmd->arg2 = ta_get_key();
    showcmd_update(cmd->key, cmd->arg);
}

/* ---- simple motions ---- */

static int whichwrap_allows(int flag) { return (opt_whichwrap & flag) != 0; }

// Moves left count1 characters. flag is the whichwrap bit of the key used, so each key can be
// allowed or forbidden to cross lines on its own. Going over a line start uses up one step of the
// count.
static void normal_cmd_left(Command *cmd, int flag)
{
    motion(0, 0);
    for (long n = cmd->count1; n > 0; n--) {
        if (cursor_one_left())
            continue;
        if (whichwrap_allows(flag) && win()->cursor.line > 1) {
            win()->cursor.line--;
            // The largest column puts the cursor on the last character of the line above.
            cursor_to_vcol(INT_MAX);
            continue;
        }
        // A delete or change stopped at the line start fails only when its count is 1. With a
        // larger count it works on what was crossed: "5dh" in column 2 of single-byte text deletes
        // the two characters before the cursor without a bell.
        if (operator_pending == OP_DELETE || operator_pending == OP_CHANGE) {
            if (cmd->count1 == 1)
                op_cancel_beep();
        } else {
            ring_bell();
        }
        return;
    }
}

// Moves right count1 characters, wrapping to the next line where the whichwrap bit in flag allows
// it. Without an operator, being stopped at the line end rings the bell; with one, the motion is
// made inclusive instead.
static void normal_cmd_right(Command *cmd, int flag)
{
    motion(0, 0);
    for (long n = cmd->count1; n > 0; n--) {
        if (cursor_one_right())
            continue;
        if (whichwrap_allows(flag) && win()->cursor.line < current_buffer->line_count) {
            win()->cursor.line++;
            win()->cursor.col = 0;
            continue;
        }
        if (!operator_pending) {
            ring_bell();
            return;
        }
        // The cursor cannot step past the last character, so an exclusive motion would leave that
        // character out. Making it inclusive lets "dl", and so "x", delete the last character.
        // "3dl" on the last but one moves once, then rings the bell and still deletes two
        // characters.
        motion_inclusive = 1;
        // An empty line has no character to include, so the operator is dropped.
        if (!*cur_line()) {
            op_cancel_beep();
            return;
        }
        if (n > 1)
            ring_bell();
        return;
    }
}

// Takes any number and forces it into 1..line_count, then goes to the first non-blank. Callers
// such as G and the percent command rely on this for counts past the end of the buffer.
static void goto_line(long n)
{
    if (n < 1)
        n = 1;
    if (n > current_buffer->line_count)
        n = current_buffer->line_count;
    win()->cursor.line = (LineNumber)n;
    cursor_first_nonblank();
}

// Returns the line after the last one shown. When bottom_line is not beyond top_line it is no
// usable value, and the window height, at least 1, gives an estimate.
static LineNumber window_bottom_line()
{
    Window *w = win();
    if (w->bottom_line > w->top_line)
        return w->bottom_line;
    return w->top_line + (w->height > 0 ? w->height : 1);
}

static void normal_cmd_screen_line(Command *cmd, int)
{
    int key = cmd->key;
    Window *w = win();
    context_mark_set();
    // The bottom line is one past the last line shown, hence the 1 less. The cap matters when the
    // estimate from the window height runs past the end of the buffer.
    LineNumber last_shown = window_bottom_line() - 1;
    if (last_shown > current_buffer->line_count)
        last_shown = current_buffer->line_count;
    long line;
    if (key == 'H') {
        line = (long)w->top_line + command_count;
        if (line > last_shown)
            line = last_shown;
    } else if (key == 'L') {
        line = (long)last_shown - command_count;
        if (line < w->top_line)
            line = w->top_line;
    } else {
        line = (long)w->top_line + (w->height - w->filler_rows) / 2;
        if (line > last_shown)
            line = last_shown;
    }
    motion(1, 0);
    goto_line(line);
}

// Jumps to the mark named by the argument. The quote key makes the motion linewise and goes to the
// first non-blank; the backquote keeps the mark's column and is exclusive.
static void normal_cmd_mark_jump(Command *cmd, int)
{
    Position *p = mark_get(cmd->arg, 1);
    if (!p) {
        op_cancel_beep();
        return;
    }
    // The address is compared, not the contents: this Position is the sign that the jump went to
    // another file. Its value is no target, so the cursor is left as it is.
    if (p == &mark_other_file) {
        motion(cmd->key == '\'', 0);
        return;
    }
    // Copied before the context mark is set, since p may point to a mark that the next call
    // changes.
    Position target = *p;
    context_mark_set();
    win()->cursor = target;
    // The mark's line or column may no longer exist after edits, so the position is brought back
    // onto real text.
    cursor_clamp();
    if (cmd->key == '\'') {
        motion(1, 0);
        cursor_first_nonblank();
    } else {
        motion(0, 0);
    }
}

static void normal_cmd_jump_list(Command *cmd, int)
{
    // CTRL-O walks back through the jump list and so passes a negative count; CTRL-I passes a
    // positive one.
    Position *p = jump_go(cmd->key == CTRL_O ? -(int)cmd->count1 : (int)cmd->count1);
    if (!p) {
        op_cancel_beep();
        return;
    }
    if (p != &mark_other_file) {
        win()->cursor = *p;
        cursor_clamp();
    }
    motion(0, 0);
}

// With a count it goes to that percentage of the buffer as a linewise motion; without one it goes
// to the match of the bracket, comment or conditional, with the character there included.
static void normal_cmd_percent(Command *, int)
{
    if (command_count) {
        if (command_count > 100) {
            op_cancel_beep();
            return;
        }
        context_mark_set();
        motion(1, 0);
        goto_line(((long)command_count * current_buffer->line_count + 99) / 100);
        return;
    }
    motion(0, 1);
    const Position *m = find_match(0);
    if (!m) {
        op_cancel_beep();
        return;
    }
    // The context mark is set after the match is found, so a failed search leaves the mark alone.
    context_mark_set();
    win()->cursor = *m;
}

static void normal_cmd_bracket(Command *cmd, int)
{
    int k = cmd->key, a = cmd->arg;
    if ((k == '[' && (a == '(' || a == '{')) || (k == ']' && (a == ')' || a == '}'))) {
        motion(0, 1);
        Position start = win()->cursor;
        // Each round starts from the match of the one before, so the count climbs that many
        // bracket levels. If one level is missing the whole command fails and the cursor returns
        // to where it started.
        for (long n = cmd->count1; n > 0; n--) {
            const Position *m = find_match(a);
            if (!m) {
                win()->cursor = start;
                op_cancel_beep();
                return;
            }
            win()->cursor = *m;
        }
        // The cursor goes back to the start for a moment so that the context mark records the
        // place before the jump, then forward to the match again.
        Position end = win()->cursor;
        win()->cursor = start;
        context_mark_set();
        win()->cursor = end;
        return;
    }
    if (a == 'f') {
        stuff_text("gf");
        return;
    }
    if (a == 'p') {
        if (op_check_clear_visual())
            return;
        redo_set_command(command_count, k, a, 0, 0);
        // Differs from plain p and P in the last argument, 1 here and 0 there. ']' puts after the
        // cursor and '[' before it.
        reg_put(k == ']' ? 1 : -1, cmd->count1, 1);
        cmd->changes_text = 1;
        return;
    }
    int what;
    // A doubled key ("[[" or "]]") looks for '{' sections, and a mixed pair ("[]" or "][") looks
    // for '}' sections.
    if (a == k)
        what = '{';
    else if (a == '[' || a == ']')
        what = '}';
    else {
        op_cancel_beep();
        return;
    }
    motion(0, 0);
    // With an operator pending, "]]" also stops at a '}', so that for instance a delete does not
    // run past the end of the section.
    int both = k == ']' && a == ']' && operator_pending;
    if (!paragraph_move(k == ']' ? 1 : -1, cmd->count1, what, both))
        op_cancel_beep();
}

// Runs / and ? with a pattern read from the command line, and n and N with no pattern of their
// own. The pattern is read into cmd->search because apply_operator needs its text for the redo
// record.
static void normal_cmd_search(Command *cmd, int)
{
    motion(0, 0);
    int r;
    if (cmd->key == '/' || cmd->key == '?') {
        if (!buffers_hooks.cmdline_get(cmd->key, cmd->search)) {
            // Leaving the pattern prompt drops the operator without a bell, unlike the other
            // failures of a motion.
            operator_pending = 0;
            return;
        }
        r = buffers_hooks.search_command(cmd->key, cmd->search, 0, cmd->count1, 1, 1);
    } else {
        r = buffers_hooks.search_command(0, "", cmd->key == 'N', cmd->count1, 1, 1);
    }
    if (r == 0)
        operator_pending = 0;
    else if (r == 2)
        motion_linewise = 1;
}

/* ---- word under the cursor ---- */

static int is_blank(int c) { return c == ' ' || c == '\t'; }

// Finds the word for #, *, K and CTRL-]; 0 when there is none.
static int cursor_word(int key, int *start, int *end, int *first_pass)
{
    const char *s = cur_line();
    const unsigned char *u = (const unsigned char *)s;
    int i = win()->cursor.col;
    // Looks forward from the cursor for the first word character or double-byte character, so with
    // the cursor on the '+' of "a + foo" the word found is "foo".
    while (u[i] && !mb_is_lead(u[i]) && !is_word_char(u[i]))
        i++;
    *first_pass = 1;
    if (u[i] && mb_is_lead(u[i]) && u[i + 1]) {
        int cls = mb_word_class(u[i], u[i + 1]);
        int a = i, b = i;
        // Widens a double-byte word in both directions over neighbours of the same class. Going
        // back uses pos_dec, because the byte before may be the second half of a character and
        // cannot be judged by itself.
        while (a > 0) {
            Position p = {win()->cursor.line, a};
            pos_dec(&p);
            if (!mb_is_lead(u[p.col]) || mb_word_class(u[p.col], u[p.col + 1]) != cls)
                break;
            a = p.col;
        }
        while (u[b] && mb_is_lead(u[b]) && u[b + 1] && mb_word_class(u[b], u[b + 1]) == cls)
            b += 2;
        *start = a;
        *end = b;
        return 1;
    }
    if (u[i]) {
        int a = i, b = i;
        while (a > 0 && is_word_char(u[a - 1]) && !mb_is_lead(u[a - 1])) {
            Position p = {win()->cursor.line, a};
            pos_dec(&p);
            if (p.col != a - 1)
                break; // the byte before is the second byte of a double-byte character
            a--;
        }
        while (u[b] && is_word_char(u[b]) && !mb_is_lead(u[b]))
            b++;
        *start = a;
        *end = b;
        return 1;
    }
    // Nothing word-like follows on the line. Only # and * accept other text: with the cursor on
    // the first '+' of "foo ++" they take "++", and first_pass is 0 so the caller adds no word
    // boundaries.
    if (key != '#' && key != '*')
        return 0;
    *first_pass = 0;
    i = win()->cursor.col;
    while (is_blank(u[i]))
        i++;
    int a = i, b = i;
    while (a > 0 && !is_blank(u[a - 1]) && !is_word_char(u[a - 1]))
        a--;
    while (u[b] && !is_blank(u[b]) && !mb_is_lead(u[b]))
        b++;
    *start = a;
    *end = b;
    return b > a;
}

// Builds a command line from the word under the cursor and stuffs it, so the search, tag jump or
// program runs as if it had been typed. "3*" on "foo" becomes "3/\<foo\>" and a line end.
static void normal_cmd_cursor_word(Command *cmd, int)
{
    int key = cmd->key;
    int start, end, first;
    if (!cursor_word(key, &start, &end, &first) || end <= start) {
        op_cancel_beep();
        return;
    }
    char word[IO_BUFFER_SIZE];
    // A longer word is cut to fit the buffer, with one byte kept for the closing zero.
    int n = end - start < IO_BUFFER_SIZE - 1 ? end - start : IO_BUFFER_SIZE - 1;
    std::memcpy(word, cur_line() + start, (size_t)n);
    word[n] = 0;
    if (command_count)
        stuff_number(command_count);
    if (key == '#' || key == '*') {
        stuff_text(key == '#' ? "?" : "/");
        // Word boundaries are added just for a real word. A run of other characters has no word
        // edge, and the search could not match with them.
        if (first)
            stuff_text("\\<");
    } else if (key == 'K') {
        stuff_text(":! ");
        stuff_text(opt_keywordprg ? opt_keywordprg : "");
        stuff_text(" ");
    } else {
        stuff_text(":ta ");
    }
    stuff_text(word);
    if ((key == '#' || key == '*') && first)
        stuff_text("\\>");
    stuff_text("\n");
}

/* ---- scrolling ---- */

static void normal_cmd_scroll_lines(Command *cmd, int)
{
    Window *w = win();
    if (cmd->key == CTRL_E)
        top_line_forward((int)cmd->count1);
    else
        top_line_back((int)cmd->count1);
    // When the wanted column is valid it is applied again, on whichever line the scroll left the
    // cursor. A stale one leaves the column as it is.
    if (!w->wanted_col_stale)
        cursor_to_vcol(w->wanted_col);
    cursor_clamp();
    screen_redraw_later(REDRAW_VALID);
}

// Scrolls the window and moves the cursor by the same number of lines. The command fails when the
// cursor is already on the last line (CTRL-D) or the first line (CTRL-U).
static void normal_cmd_half_page(Command *cmd, int)
{
    Window *w = win();
    // A count is remembered in the window and used by later CTRL-D and CTRL-U commands without
    // one. It is capped at the window height.
    if (command_count)
        w->scroll = command_count < w->height ? command_count : w->height;
    long n = w->scroll < w->height ? w->scroll : w->height;
    if (n < 1)
        n = 1;
    if (cmd->key == CTRL_D) {
        if (w->cursor.line >= current_buffer->line_count) {
            op_cancel_beep();
            return;
        }
        long top = (long)w->top_line + n;
        w->top_line = (LineNumber)(top > current_buffer->line_count ? current_buffer->line_count : top);
        long line = (long)w->cursor.line + n;
        w->cursor.line = (LineNumber)(line > current_buffer->line_count ? current_buffer->line_count : line);
    } else {
        if (w->cursor.line <= 1) {
            op_cancel_beep();
            return;
        }
        if (n > w->cursor.line - 1)
            n = w->cursor.line - 1;
        long top = (long)w->top_line - n;
        w->top_line = (LineNumber)(top < 1 ? 1 : top);
        w->cursor.line -= (LineNumber)n;
    }
    cursor_first_nonblank();
    screen_redraw_later(REDRAW_VALID);
}

// The z command.
static void normal_cmd_z(Command *cmd, int)
{
    Window *w = win();
    int a = cmd->arg;
    if (a >= '0' && a <= '9') {
        // Not an operator: the value 'z' makes showcmd_update show the command while the digits
        // are read. It must be reset before returning, or the next command would be taken for a
        // motion of an operator.
        operator_pending = 'z';
        operator_count = command_count;
        long n = a - '0';
        int c;
        for (;;) {
            showcmd_update(a, 0);
            c = ta_get_key();
            if (c == K_DEL)
                n /= 10;
            else if (c >= '0' && c <= '9')
                n = n * 10 + (c - '0') > 999999999 ? 999999999 : n * 10 + (c - '0');
            else
                break;
        }
        operator_pending = 0;
        operator_count = 0;
        // "z", digits and Return set the window height. DEL removes a digit, and another key ends
        // the number with a bell and no change.
        if (c == CTRL_M)
            window_set_height((int)n);
        else
            ring_bell();
        return;
    }
    // A count is a line number: the cursor goes there first, and the window is then arranged
    // around that line.
    if (command_count && command_count != w->cursor.line) {
        context_mark_set();
        w->cursor.line = command_count > current_buffer->line_count ? current_buffer->line_count
                                                                    : command_count;
        cursor_clamp();
    }
    long target;
    switch (a) {
    case CTRL_M:
    case CTRL_J:
        cursor_first_nonblank();
        [[fallthrough]];
    case 't':
        w->top_line = w->cursor.line;
        screen_redraw_later(REDRAW_VALID);
        return;
    case '.':
    case 'z':
        // Rows from the window top to the end of the cursor line when it is centred: for a one-row
        // line in a window of 24 rows, (1 + 24) / 2 = 12, so eleven one-row lines fit above it.
        target = (line_screen_rows(w, w->cursor.line) + w->height) / 2;
        break;
    case '-':
    case 'b':
        target = w->height;
        break;
    case CTRL_Q:
    case CTRL_S:
        screen_redraw_later(REDRAW_VALID);
        return;
    default:
        op_cancel_beep();
        return;
    }
    long used = 0;
    // Walks up from the cursor line while the lines still fit in target rows. top starts at the
    // cursor line, so a line taller than the target becomes the top line itself. Counting screen
    // rows instead of lines keeps this right when lines wrap.
    LineNumber top = w->cursor.line;
    for (LineNumber l = w->cursor.line; l >= 1; l--) {
        used += line_screen_rows(w, l);
        if (used > target)
            break;
        top = l;
    }
    w->top_line = top;
    if (a == '.' || a == '-')
        cursor_first_nonblank();
    screen_redraw_later(REDRAW_VALID);
}

/* ---- changes ---- */

// x X D C s S Y &: stuffed as their expansion.
static void normal_cmd_expand(Command *cmd, int)
{
    // Runs parallel to expansions: the position of the key selects the string, so both must be
    // changed together. 'Z' is not typed for this function; it is the internal key for "Y" when
    // yankendofline is set.
    static const char keys[] = "xXDCsSYZ&";
    static const char *const expansions[] = {"dl", "dh", "d$", "c$", "cl", "cc", "yy", "y$", ":s\r"};
    int key = cmd->key;
    if (visual_active()) {
        // Pairs of a key and the operator it stands for on a Visual area; just the even positions
        // are keys, which is why an odd position is refused. '&' has no pair and fails.
        static const char pairs[] = "ScYyDdCcxdXdsc";
        const char *p = std::strchr(pairs, key);
        if (!p || ((p - pairs) & 1)) {
            op_cancel_beep();
            return;
        }
        int op = (int)(std::strchr(OP_KEYS, p[1]) - OP_KEYS);
        // An upper-case key works on whole lines, and the end-of-line column in visual_start is
        // what marks the area as linewise. A block keeps its columns.
        if (key >= 'A' && key <= 'Z' && !visual_block)
            visual_start.col = WANTED_COL_END;
        if (operator_pending) {
            op_cancel_beep();
            return;
        }
        // Nothing is stuffed here: normal_dispatch sees the pending operator with Visual mode on
        // and applies it in the same call.
        operator_pending = op;
        cmd->keep_register = 1;
        return;
    }
    if (op_check_clear())
        return;
    if (key == 'Y' && opt_yankendofline)
        key = 'Z';
    int idx = (int)(std::strchr(keys, key) - keys);
    // The count goes first, so "3x" is stuffed as "3dl". The register name is kept for the stuffed
    // operator, so that a delete with x goes to the named register.
    if (command_count)
        stuff_number(command_count);
    stuff_text(expansions[idx]);
    cmd->keep_register = 1;
}

// The character after CTRL-V: up to three decimal digits give a code (0 is
// the NUL of a line, LF; 256 and more are taken modulo 128); the key that
// ended the digits is stuffed back; a double-byte character is read whole.
static int read_literal_key(int *second)
{
    int saved = editor_state;
    editor_state = STATE_CHAR_ARG;
    int code = 0, digits = 0, c;
    *second = 0;
    for (;;) {
        c = ta_get_key();
        if (c >= '0' && c <= '9' && digits < 3) {
            code = code * 10 + (c - '0');
            // The third digit ends the number by itself. c becomes -1 to show that no extra key
            // was read and so none has to go back.
            if (++digits == 3) {
                c = -1;
                break;
            }
            continue;
        }
        break;
    }
    if (digits) {
        // The key that ended a short number belongs to what follows. Typing 65 and then x gives
        // code 65, and x is read again later.
        if (c != -1)
            stuff_char(c);
        if (code >= 256)
            code %= 128;
        c = code == 0 ? '\n' : code;
    } else if (c == K_NUL) {
        c = '\n';
    } else if (c < 0x100 && mb_is_lead(c)) {
        *second = ta_get_key();
    }
    // An interrupt during the read counts as the character with code 3, and the flag is cleared so
    // that it does not stop the command.
    if (interrupted)
        c = 3;
    interrupted = 0;
    editor_state = saved;
    return c;
}

// Replaces count1 characters with the argument. On a Visual area the key acts as the change
// operator instead, and takes_argument has read no character for it.
static void normal_cmd_replace(Command *cmd, int)
{
    if (visual_active()) {
        operator_pending = OP_CHANGE;
        cmd->keep_register = 1;
        return;
    }
    if (op_check_clear_visual())
        return;
    Window *w = win();
    const char *s = cur_line();
    long rest = (long)std::strlen(s) - w->cursor.col;
    // Checked before anything is saved or changed, so too large a count fails and leaves the line
    // as it was.
    if (rest < cmd->count1) {
        op_cancel_beep();
        return;
    }
    int c = cmd->arg, c2 = cmd->arg2;
    // A line break cannot be put into the line as a character, so the work is handed to the R
    // command through stuffed keys, ended by ESC. Nothing in the buffer changes during this call.
    if (c == CTRL_I || c == CTRL_M || c == CTRL_J) {
        redo_set_command(cmd->count1, 'r', c, 0, 0);
        stuff_number(cmd->count1);
        stuff_char('R');
        stuff_char(c);
        stuff_char(ESC);
        return;
    }
    int literal = 0;
    if (c == CTRL_V) {
        literal = 1;
        c = read_literal_key(&c2);
    }
    if (c >= 0x100 && c != K_TEXT_A0) {
        op_cancel_beep();
        return;
    }
    if (c == K_TEXT_A0)
        c = K_NUL;
    redo_clear();
    redo_append_number(cmd->count1);
    redo_append_char('r');
    // The CTRL-V is recorded as well, so that on a repeat the character is read literally again.
    if (literal)
        redo_append_char(CTRL_V);
    redo_append_char(c);
    if (mb_is_lead(c) && c2)
        redo_append_char(c2);
    // The line must be saved for undo before the first change; when that fails, the command ends
    // with the text untouched.
    if (!undo_save_cursor_line())
        return;
    // Inserting moves the cursor, so the start is kept and the final position is worked out from
    // it: count1 - 1 characters to the right, or the start itself for a count of 1.
    Position start = w->cursor;
    int saved_state = editor_state;
    editor_state = STATE_REPLACE;
    for (long i = 0; i < cmd->count1; i++)
        cursor_insert_char(c, mb_is_lead(c) ? c2 : 0);
    editor_state = saved_state;
    w->cursor = start;
    if (cmd->count1 > 1) {
        // The cursor ends on the last replaced character.
        for (long i = 1; i < cmd->count1; i++)
            cursor_one_right();
    }
    cursor_clamp();
    buffer_changed();
    screen_update_line();
    cmd->changes_text = 1;
}

// ~ without tildeop: switches the case of count1 characters.
static void switch_case_chars(Command *cmd)
{
    if (op_check_clear_visual())
        return;
    Window *w = win();
    if (!*cur_line()) {
        op_cancel_beep();
        return;
    }
    if (!undo_save_cursor_line())
        return;
    // Stops quietly at the end of the line: "10~" on three remaining characters switches those
    // three and is no failure.
    for (long i = 0; i < cmd->count1; i++) {
        switch_case_at(&w->cursor);
        if (!cursor_one_right())
            break;
    }
    redo_set_command(command_count, '~', 0, 0, 0);
    screen_redraw_later(REDRAW_VALID_TO_CURSOR);
    cmd->changes_text = 1;
}

static void normal_cmd_join(Command *cmd, int)
{
    if (operator_pending) {
        op_cancel_beep();
        return;
    }
    long count = cmd->count1;
    // On a Visual area the number of selected lines replaces the count, and the cursor goes to the
    // upper end because the join works downwards from it.
    if (visual_active()) {
        LineNumber a = visual_start.line, b = win()->cursor.line;
        count = (a > b ? a - b : b - a) + 1;
        win()->cursor.line = a < b ? a : b;
        end_visual(1);
    }
    // Joining takes at least two lines, so J, 1J and 2J do the same.
    if (count < 2)
        count = 2;
    if (win()->cursor.line + count - 1 > current_buffer->line_count) {
        op_cancel_beep();
        return;
    }
    redo_set_command(command_count, 'J', 0, 0, 0);
    join_lines(count, 1, 1);
    cmd->changes_text = 1;
}

// Starts insert mode for a, A, i, I, o, O and R after placing the cursor or opening a line. In
// Visual mode only o and R mean something; the others fail at op_check_clear_visual.
static void normal_cmd_insert(Command *cmd, int)
{
    int key = cmd->key;
    if (visual_active() && key == 'o') {
        if (operator_pending) {
            op_cancel_beep();
            return;
        }
        Position p = visual_start;
        // In a linewise area the start column holds the end-of-line marker. It must not be
        // exchanged, or the area would stop being linewise and the cursor would get the marker as
        // its column.
        int linewise = visual_start.col == WANTED_COL_END;
        visual_start.line = win()->cursor.line;
        if (!linewise)
            visual_start.col = win()->cursor.col;
        win()->cursor.line = p.line;
        if (!linewise)
            win()->cursor.col = p.col;
        cursor_clamp();
        screen_redraw_later(REDRAW_INVERTED);
        return;
    }
    if (visual_active() && key == 'R') {
        // R on a Visual area changes whole lines, whatever mode the area was selected in, unless
        // it is a block.
        visual_start.col = WANTED_COL_END;
        operator_pending = OP_CHANGE;
        cmd->keep_register = 1;
        return;
    }
    if (op_check_clear_visual())
        return;
    Window *w = win();
    LineNumber line = w->cursor.line;
    if (key == 'o' || key == 'O') {
        if (!undo_save(key == 'o' ? line : line - 1, key == 'o' ? line + 1 : line))
            return;
        if (!open_new_line(key == 'o' ? 1 : -1, 1, 0))
            return;
    } else {
        if (!undo_save_cursor_line())
            return;
        const char *s = cur_line();
        // Goes past the whole character, two bytes for a double-byte one. On an empty line the
        // column stays 0.
        if (key == 'a' && *s)
            w->cursor.col += mb_char_len(s + w->cursor.col) ? mb_char_len(s + w->cursor.col) : 0;
        else if (key == 'A')
            w->cursor.col = (ColumnNumber)std::strlen(s);
        else if (key == 'I')
            cursor_first_nonblank();
    }
    cmd->started_insert = 1;
    cmd->changes_text = 1;
    insert_start(key, key == 'o' || key == 'O', cmd->count1);
}

/* ---- operators ---- */

static void normal_cmd_operator(Command *cmd, int op)
{
    if (operator_pending == op) {
        // A doubled operator key ("dd", ">>"): count1 whole lines.
        motion(1, 0);
        // The cursor line is the first of the count, so "3dd" goes down two lines. "2d3d" has the
        // count 6 by now and goes down five.
        if (!cursor_down(cmd->count1 - 1)) {
            op_cancel_beep();
            return;
        }
        // A yank does not change the text, so the cursor keeps its column.
        if (op != OP_YANK)
            cursor_first_nonblank();
        return;
    }
    if (op_check_clear())
        return;
    // Saved for the next call, where it is multiplied with the count of the motion.
    if (command_count)
        operator_count = command_count;
    // The cursor now is one end of the region; after the motion apply_operator takes the new
    // cursor as the other end and puts the two in order.
    current_buffer->change_start = win()->cursor;
    operator_pending = op;
    cmd->keep_register = 1;
}

// Leaves the command line open after the range, such as ":3,7", so that the caller or the user can
// add the command.
static void stuff_range(LineNumber a, LineNumber b)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, ":%ld,%ld", (long)a, (long)b);
    stuff_text(buf);
}

// Returns the length of the line when it holds nothing but blanks.
static int first_nonblank_col(LineNumber line)
{
    const char *s = ml_get_line(line);
    int i = 0;
    while (is_blank((unsigned char)s[i]))
        i++;
    return i;
}

// Visual part of applying an operator: block columns, the last-Visual
// values, the redo record and the motion type of the area.
static void apply_visual(Command *cmd, int op, int redo)
{
    Buffer *b = current_buffer;
    Window *w = win();
    int linewise = visual_start.col == WANTED_COL_END && !visual_block;
    Position start = b->change_start, end = b->change_end;
    if (linewise) {
        b->change_start.col = 0;
        // The end goes onto the last byte of the last line, or to column 0 if that line is empty.
        b->change_end.col = (ColumnNumber)std::strlen(ml_get_line(end.line));
        if (b->change_end.col > 0)
            b->change_end.col--;
        end = b->change_end;
    }
    // True when "$" was the last motion to set the wanted column; the area then reaches to the end
    // of each line, however long.
    int eol = w->wanted_col == WANTED_COL_END && !w->wanted_col_stale;
    if (visual_block) {
        const char *ls = ml_get_line(start.line);
        // The two corners may lie in either horizontal order, and a double-byte character covers a
        // second cell. Corners at column 8 and at a double-byte character in column 3 give the
        // block 3 to 8.
        int v1 = motion_vcol(ls, start.col);
        int v1e = v1 + (mb_is_lead((unsigned char)ls[start.col]) ? 1 : 0);
        const char *le = ml_get_line(end.line);
        int v2 = motion_vcol(le, end.col);
        int v2e = v2 + (mb_is_lead((unsigned char)le[end.col]) ? 1 : 0);
        block_start_vcol = v1 < v2 ? v1 : v2;
        block_end_vcol = v1e > v2e ? v1e : v2e;
        // After "$" the right edge follows the longest line of the area: the column behind its
        // last character, less one.
        if (eol) {
            for (LineNumber l = start.line; l <= end.line; l++) {
                const char *t = ml_get_line(l);
                int v = motion_vcol(t, (int)std::strlen(t)) - 1;
                if (v > block_end_vcol)
                    block_end_vcol = v;
            }
        }
        if (redo)
            block_end_vcol = block_start_vcol + redo_visual_cols - 1;
        // The cursor is on the first line by now, and this puts it on the block's left edge, so at
        // the upper left corner.
        cursor_to_vcol(block_start_vcol);
    }
    // What last_visual_cols holds depends on the area: the end-of-line marker after "$", the width
    // in cells of a block, the length in bytes within one line, or the end column for several
    // lines. Bytes 4 to 9 of one line give 6.
    last_visual_mode = visual_block ? (int)CTRL_V : linewise ? 'V' : 'v';
    if (eol)
        last_visual_cols = WANTED_COL_END;
    else if (visual_block)
        last_visual_cols = block_end_vcol - block_start_vcol + 1;
    else if (start.line == end.line)
        last_visual_cols = end.col - start.col + 1;
    else
        last_visual_cols = end.col;
    last_visual_lines = op_line_count;
    // A yank and ":" are not repeatable changes, so the earlier redo record survives them. For
    // other operators the record holds just 'v' and the operator key; the size of the area is kept
    // in the redo_visual variables.
    if (op != OP_YANK && op != OP_COLON) {
        redo_clear();
        redo_append_char('v');
        redo_append_char(OP_KEYS[op]);
        redo_visual_mode = last_visual_mode;
        redo_visual_cols = last_visual_cols;
        redo_visual_lines = last_visual_lines;
        redo_visual_count = command_count;
    }
    if (linewise) {
        motion_linewise = 1;
    } else {
        motion_linewise = 0;
        // On an empty last line the end column is on the closing zero, and there is no character
        // to include.
        motion_inclusive = ml_get_line(end.line)[end.col] != 0;
    }
    (void)cmd;
    visual_start.line = 0; // visual_block stays for the operator
    screen_redraw_later(REDRAW_NOT_VALID);
}

// Carries out the pending operator. It works out the two ends from the motion, the Visual area or
// a repeated Visual area, orders them, corrects the motion type and then calls or stuffs the
// operation. The cursor is put at the start of the region before the operation runs.
static void apply_operator(Command *cmd)
{
    Buffer *b = current_buffer;
    Window *w = win();
    int op = operator_pending;
    // Read at the start because apply_visual ends Visual mode, while the choices further down
    // still depend on it.
    int visual = visual_active();
    int redo = visual_redo_pending;
    // A yank must not replace the last repeatable change. Visual operators get their record in
    // apply_visual.
    if (op != OP_YANK && !visual) {
        redo_set_command(command_count, OP_KEYS[op], cmd->key, cmd->arg, cmd->arg2);
        if (cmd->key == '/' || cmd->key == '?') {
            redo_append_text(cmd->search);
            redo_append_char('\n');
        }
    }
    // Repeating a Visual operator: no area is selected, so one with the recorded number of lines
    // and columns is laid out from the cursor. It is cut at the end of the buffer if too few lines
    // are left.
    if (redo) {
        visual_redo_pending = 0;
        b->change_start = w->cursor;
        long line = (long)w->cursor.line + redo_visual_lines - 1;
        w->cursor.line = (LineNumber)(line > b->line_count ? b->line_count : line);
        if (redo_visual_mode == CTRL_V)
            visual_block = 1;
        else if (redo_visual_mode == 'V')
            visual_start.col = WANTED_COL_END;
        else if (redo_visual_cols != WANTED_COL_END) {
            // The recorded value is an end column for an area of several lines but a length for
            // one line: a length of 6 starting in column 10 ends in column 15.
            if (redo_visual_lines > 1)
                w->cursor.col = redo_visual_cols;
            else
                w->cursor.col += redo_visual_cols - 1;
        }
        if (redo_visual_cols == WANTED_COL_END) {
            w->wanted_col = WANTED_COL_END;
            w->wanted_col_stale = 0;
            cursor_to_vcol(WANTED_COL_END);
        }
        cursor_clamp();
        // The count of the original command comes back, so a repeated Visual shift moves the text
        // as far as before.
        command_count = redo_visual_count;
        visual = 1;
    } else if (visual) {
        b->change_start = visual_start;
        // The end-of-line marker of a linewise area is no real column and would upset the ordering
        // of the two ends.
        if (b->change_start.col == WANTED_COL_END)
            b->change_start.col = 0;
    }
    // Order the two ends.
    int cursor_was_later = !pos_lt(w->cursor, b->change_start);
    if (cursor_was_later) {
        b->change_end = w->cursor;
    } else {
        b->change_end = b->change_start;
        b->change_start = w->cursor;
    }
    w->cursor = b->change_start;
    op_line_count = b->change_end.line - b->change_start.line + 1;
    if (visual) {
        int linewise_area = visual_start.col == WANTED_COL_END && !visual_block;
        apply_visual(cmd, op, redo);
        if (op == OP_YANK && linewise_area && cursor_was_later)
            w->cursor.col = 0;
    } else if (op == OP_SHIFT_LEFT || op == OP_SHIFT_RIGHT) {
        // Without Visual mode the count has already chosen the lines, so they are shifted once:
        // "3>>" shifts three lines by one step. On a Visual area the count is the number of steps,
        // and "3>" shifts the area three times.
        cmd->count1 = 1;
    }
    long count1 = visual ? (command_count ? command_count : 1) : cmd->count1;
    // References into the buffer: the corrections below change change_start and change_end
    // themselves, where the operator functions find the region.
    Position &s = b->change_start, &e = b->change_end;
    // An exclusive region whose ends coincide holds no text. Delete, yank and the case operators
    // then do nothing, while change still enters insert mode.
    op_empty = !motion_linewise && !motion_inclusive && s.line == e.line && s.col == e.col;
    const char *el = ml_get_line(e.line);
    // Inclusive on a lead byte would cover half a character. With the lead byte in column 4, the
    // end becomes column 6, exclusive, which covers both bytes.
    if (!motion_linewise && motion_inclusive && mb_is_lead((unsigned char)el[e.col]) && el[e.col + 1]) {
        motion_inclusive = 0;
        e.col += 2;
    }
    if (!motion_linewise && !motion_inclusive && e.col == 0 && e.line > s.line) {
        op_line_count--;
        e.line--;
        if (s.col <= first_nonblank_col(s.line)) {
            motion_linewise = 1;
        } else {
            const char *t = ml_get_line(e.line);
            int len = (int)std::strlen(t);
            if (len > 0) {
                Position p = {e.line, len};
                pos_dec(&p);
                e.col = p.col;
                motion_inclusive = 1;
            } else {
                e.col = 0;
                motion_inclusive = 0;
            }
        }
    }
    switch (op) {
    case OP_DELETE:
        if (!op_empty) {
            oper_delete();
            cmd->changes_text = 1;
        }
        break;
    case OP_YANK:
        if (!op_empty)
            reg_yank(0);
        break;
    // Not tested for an empty region: a change with nothing to delete still has to start
    // inserting.
    case OP_CHANGE:
        cmd->started_insert = 1;
        cmd->changes_text = 1;
        oper_change();
        break;
    case OP_SHIFT_LEFT:
    case OP_SHIFT_RIGHT:
        oper_shift(op, 1, (int)count1);
        cmd->changes_text = 1;
        break;
    // Stuffs the range and "!" and leaves the command line open, so the user types the filter
    // program next.
    case OP_FILTER:
        bang_redo_pending = 1;
        stuff_range(s.line, e.line);
        stuff_text("!");
        break;
    // The same filter command line, but completed with the equalprg program and a line end, so it
    // runs without further typing.
    case OP_INDENT:
        stuff_range(s.line, e.line);
        stuff_text("!");
        stuff_text(opt_equalprg ? opt_equalprg : "");
        stuff_text("\n");
        break;
    case OP_COLON:
        stuff_range(s.line, e.line);
        break;
    // With formatprg set the lines go through that program by way of a stuffed command line;
    // otherwise the built-in formatting changes the buffer directly.
    case OP_FORMAT:
        if (opt_formatprg && *opt_formatprg) {
            stuff_range(s.line, e.line);
            stuff_text("!");
            stuff_text(opt_formatprg);
            stuff_text("\n");
        } else {
            oper_format();
            cmd->changes_text = 1;
        }
        break;
    case OP_TILDE:
    case OP_UPPER:
    case OP_LOWER:
        if (!op_empty) {
            oper_case();
            cmd->changes_text = 1;
        }
        break;
    default:
        break;
    }
    // The register name is cleared here because normal_dispatch leaves it alone while an operator
    // is pending. visual_block is cleared last, as the operator functions may still need it after
    // Visual mode has ended.
    operator_pending = 0;
    visual_block = 0;
    register_name = 0;
}

/* ---- Visual mode ---- */

static void normal_cmd_visual(Command *cmd, int)
{
    if (visual_active()) {
        end_visual(1);
        return;
    }
    visual_block = 0;
    // The warning comes once; after that Visual mode starts without it, and the area works even if
    // it cannot be seen.
    if (!highlight_warned && !highlight_select('v')) {
        highlight_warned = 1;
        msg_error("Warning: terminal cannot highlight");
    }
    Window *w = win();
    visual_start = w->cursor;
    if (!command_count) {
        if (cmd->key == 'V')
            visual_start.col = WANTED_COL_END;
        else if (cmd->key == CTRL_V)
            visual_block = 1;
        screen_redraw_later(REDRAW_INVERTED);
        return;
    }
    // Reselect an area like the last one, count times as large.
    if (!last_visual_mode) {
        // visual_start was already set above, so Visual mode has to be switched off again before
        // failing.
        visual_start.line = 0;
        op_cancel_beep();
        return;
    }
    if (last_visual_lines > 1) {
        long line = (long)w->cursor.line + (long)command_count * last_visual_lines - 1;
        w->cursor.line = (LineNumber)(line > current_buffer->line_count ? current_buffer->line_count : line);
    }
    if (last_visual_mode == CTRL_V) {
        visual_block = 1;
    } else if (last_visual_mode == 'V') {
        visual_start.col = WANTED_COL_END;
    }
    if (last_visual_cols == WANTED_COL_END) {
        w->wanted_col = WANTED_COL_END;
        w->wanted_col_stale = 0;
        cursor_to_vcol(WANTED_COL_END);
    } else if (last_visual_mode == CTRL_V) {
        int v = motion_vcol(cur_line(), w->cursor.col);
        // A block 3 cells wide, started in column 4 with count 2, ends in column 2 * 3 + 4 - 1 =
        // 9, which makes it 6 cells wide.
        cursor_to_vcol((int)((long)command_count * last_visual_cols + v - 1));
    } else if (last_visual_mode == 'v') {
        // For several lines the remembered value is the column of the end and is used as it is;
        // for one line it is a length, multiplied by the count.
        long col = last_visual_lines > 1 ? last_visual_cols
                                         : (long)w->cursor.col + (long)command_count * last_visual_cols - 1;
        w->cursor.col = (ColumnNumber)(col > INT32_MAX ? INT32_MAX : col);
        cursor_clamp();
        w->wanted_col_stale = 1;
    }
    cursor_clamp();
    screen_redraw_later(REDRAW_NOT_VALID);
}

/* ---- g commands ---- */

// gg: the place "name:digits:" in the cursor line (the name may be in double
// quotes). The window of the last gg is reused while it still shows the file
// that gg opened; otherwise the window is split.
static Window *goto_file_window;
// Full name of the file the last gg opened. It tells whether the remembered window still shows
// that file or was given another one since.
static std::string goto_file_name;

// Takes the first colon outside double quotes that is followed by digits and another colon. In
// "src/x.c:12:5: error" that gives src/x.c and 12. A colon after a drive letter is passed over,
// since no digit follows it.
static int find_file_line(std::string *name, long *line)
{
    const char *s = cur_line();
    int in_quote = 0;
    for (int i = 0; s[i]; i += mb_char_len(s + i) ? mb_char_len(s + i) : 1) {
        if (s[i] == '"')
            in_quote = !in_quote;
        if (in_quote || s[i] != ':' || !(s[i + 1] >= '0' && s[i + 1] <= '9'))
            continue;
        int j = i + 1;
        while (s[j] >= '0' && s[j] <= '9')
            j++;
        if (s[j] != ':')
            continue;
        int a = 0, e = i;
        // For a quoted name the text between the quotes is taken; otherwise the name is everything
        // from the start of the line to the colon.
        if (e > 0 && s[e - 1] == '"') {
            e--;
            a = e;
            while (a > 0 && s[a - 1] != '"')
                a--;
        }
        if (e <= a)
            return 0;
        name->assign(s + a, (size_t)(e - a));
        *line = std::strtol(s + i + 1, nullptr, 10);
        return 1;
    }
    return 0;
}

// Compares addresses without looking into target, because the remembered window may have been
// closed and its memory released.
static int window_exists(const Window *target)
{
    for (Window *w = first_window; w; w = w->next)
        if (w == target)
            return 1;
    return 0;
}

static int buffer_has_name(const Buffer *b, const char *name)
{
    return b && b->full_name && same_file(b->full_name, name);
}

// Returns 0 only when the line names no place, which makes the caller ring the bell. Other
// failures return 1, as the messages belong to the calls made here, and leave the remembered
// window as it was.
static int goto_file_line_body()
{
    std::string name;
    long line;
    if (!find_file_line(&name, &line))
        return 0;
    Window *w = goto_file_window;
    if (w && window_exists(w) && buffer_has_name(w->buffer, goto_file_name.c_str())) {
        if (w != current_window)
            window_enter(w, 1);
        // The named file is already in this window, so moving the cursor is enough and unsaved
        // changes do no harm.
        if (buffer_has_name(current_buffer, name.c_str())) {
            goto_line(line);
            // Opening another file here would abandon a changed buffer that no other window shows.
            // It is refused unless hidden or autowrite is set.
            screen_redraw_later(REDRAW_CURSOR_UPDATE);
        } else if (current_buffer->changed && current_buffer->window_count <= 1 && !opt_hidden &&
                   !opt_autowrite) {
            msg_error(em_no_write_since_change);
            return 1;
        } else if (!buffers_hooks.edit_file(name.c_str(), name.c_str(), nullptr, 0, (LineNumber)line)) {
            return 1;
        }
    } else {
        if (!window_split(0, 1))
            return 1;
        buffers_hooks.edit_file(name.c_str(), name.c_str(), nullptr, 0, (LineNumber)line);
    }
    // Remembered after the file is open, and with the buffer's full name where there is one, so
    // the next gg compares against what the window really shows.
    goto_file_window = current_window;
    goto_file_name = current_buffer->full_name ? current_buffer->full_name : name;
    return 1;
}

// The names may fail to grow: the command ends (reported).
static int goto_file_line()
{
    return memory_guard(1, [&] { return goto_file_line_body(); });
}

static void normal_cmd_g(Command *cmd, int)
{
    switch (cmd->arg) {
    case 'f': {
        char *name = file_name_at_cursor();
        if (!name) {
            op_cancel_beep();
            return;
        }
        context_mark_set();
        stuff_text(":e ");
        stuff_text(name);
        stuff_text("\n");
        // The name belongs to this function; it is freed once its text has been stuffed.
        std::free(name);
        return;
    }
    case 'g':
        if (!goto_file_line())
            op_cancel_beep();
        return;
    case 'h':
        buffers_hooks.help_show();
        return;
    case 's':
        // Waits in count1 separate steps and looks for a break after each, so that a long sleep
        // can be interrupted.
        for (long n = cmd->count1; n > 0 && !interrupted; n--) {
            platform_delay(1000);
            platform_break_check();
        }
        return;
    case 'u': {
        // Decodes the MIME text of the Visual lines in place.
        if (!visual_active() || operator_pending) {
            op_cancel_beep();
            return;
        }
        // The cursor may be at either end of the area, so the lines are ordered first. Visual mode
        // ends before the decoding because that can change the lines the area was laid on.
        LineNumber a = visual_start.line, b = win()->cursor.line;
        Buffer *buf = current_buffer;
        buf->change_start = {a < b ? a : b, 0};
        buf->change_end = {a < b ? b : a, 0};
        end_visual(1);
        mime_decode_range(buf->change_start.line, buf->change_end.line, 0);
        screen_redraw_later(REDRAW_NOT_VALID);
        cmd->changes_text = 1;
        return;
    }
    case 'x':
        track_mode = !track_mode;
        if (track_mode)
            track_show_mode();
        else
            msg_show("");
        return;
    case 'n':
    case 'p':
        // Outside track mode there is no step to choose, so gn and gp fail.
        if (!track_mode) {
            op_cancel_beep();
            return;
        }
        track_step_set(cmd->arg == 'n');
        return;
    case 'V':
    case 'C':
    case 'X':
        if (window_mode && window_command_hook) {
            window_command_hook(cmd->arg == 'V' ? 1056 : cmd->arg == 'C' ? 1024 : 1040);
            return;
        }
        op_cancel_beep();
        return;
    default:
        op_cancel_beep();
        return;
    }
}

// In track mode the character and line motions first draw a step that way.
static void track_step_for_key(int key)
{
    static const struct { int key, direction; } keys[] = {
        {'h', TRACK_LEFT}, {CTRL_H, TRACK_LEFT}, {K_DEL, TRACK_LEFT}, {K_LEFT, TRACK_LEFT},
        {'l', TRACK_RIGHT}, {' ', TRACK_RIGHT}, {K_RIGHT, TRACK_RIGHT},
        {'k', TRACK_UP}, {CTRL_P, TRACK_UP}, {K_UP, TRACK_UP},
        {'j', TRACK_DOWN}, {CTRL_J, TRACK_DOWN}, {CTRL_N, TRACK_DOWN}, {K_DOWN, TRACK_DOWN},
    };
    for (const auto &k : keys)
        if (k.key == key) {
            track_draw(k.direction);
            return;
        }
}

/* ---- commands of the table ---- */

// Each command is called as fn(cmd, param) with the param of its table row.

// k j and their aliases: param -1 up, 1 down; the wanted column stays.
static void normal_cmd_vertical(Command *cmd, int direction)
{
    // Leaves the wanted column valid, so that passing a short line does not lose the column for
    // the longer ones after it.
    vertical_motion();
    if (!(direction < 0 ? cursor_up(cmd->count1) : cursor_down(cmd->count1)))
        op_cancel_beep();
}

// - + CTRL-M: param -1 up, 1 down, then to the first non-blank.
static void normal_cmd_line_nonblank(Command *cmd, int direction)
{
    motion(1, 0);
    if (!(direction < 0 ? cursor_up(cmd->count1) : cursor_down(cmd->count1)))
        op_cancel_beep();
    cursor_first_nonblank();
}

// Linewise over count1 lines from the cursor line, so "_" alone stays on the line and "d3_" covers
// three. After a yank the column is kept, as with the doubled operator.
static void normal_cmd_underscore(Command *cmd, int)
{
    motion(1, 0);
    if (!cursor_down(cmd->count1 - 1))
        op_cancel_beep();
    else if (operator_pending != OP_YANK)
        cursor_first_nonblank();
}

// 0 ^: param 1 goes to the first non-blank.
static void normal_cmd_line_begin(Command *, int nonblank)
{
    motion(0, 0);
    cursor_line_start(nonblank);
}

// Goes count1 - 1 lines down and to the last character. The end-of-line marker in the wanted
// column makes later vertical motions stay at line ends, and apply_visual recognises an area that
// reaches to the end of each line by it.
static void normal_cmd_dollar(Command *cmd, int)
{
    motion(0, 1);
    win()->wanted_col = WANTED_COL_END;
    win()->wanted_col_stale = 0;
    if (!cursor_down(cmd->count1 - 1))
        op_cancel_beep();
    cursor_to_vcol(WANTED_COL_END);
    // Set once more after the calls above, so that the marker holds whatever they did to the
    // wanted column.
    win()->wanted_col = WANTED_COL_END;
    win()->wanted_col_stale = 0;
}

static void normal_cmd_column(Command *cmd, int)
{
    motion(0, 1);
    // Display columns count from 0 here but from 1 for the user: "5|" goes to column 4. The wanted
    // column takes the same value, even when the line is too short to reach it.
    cursor_to_vcol((int)cmd->count1 - 1);
    win()->wanted_col = (int32_t)cmd->count1 - 1;
    win()->wanted_col_stale = 0;
}

// w W K_shift-right: param 1 for blank-separated words.
static void normal_cmd_word_forward(Command *cmd, int big)
{
    // "cw" on a word goes to the end of the word, so the blanks after it survive the change. For
    // word class 0 the ordinary motion is used.
    if (operator_pending == OP_CHANGE && word_class_at(cur_line() + win()->cursor.col) != 0) {
        motion(0, 1);
        if (word_end(cmd->count1, big, 1))
            op_cancel_beep();
        return;
    }
    motion(0, 0);
    if (word_forward(cmd->count1, big, operator_pending != 0))
        op_cancel_beep();
}

static void normal_cmd_word_backward(Command *cmd, int big)
{
    motion(0, 0);
    if (word_backward(cmd->count1, big))
        op_cancel_beep();
}

static void normal_cmd_word_end(Command *cmd, int big)
{
    motion(0, 1);
    if (word_end(cmd->count1, big, 0))
        op_cancel_beep();
}

// f F t T + char.
static void normal_cmd_char_search(Command *cmd, int)
{
    int key = cmd->key;
    // Forward searches include the character they end on, and backward searches leave out the one
    // they started from.
    motion(0, key == 'f' || key == 't');
    // A special key is no character to search for and fails before char_search is called.
    if (cmd->arg >= 0x100 ||
        !char_search(cmd->arg, cmd->arg2, (key == 'f' || key == 't') ? 1 : -1,
                     key == 't' || key == 'T', cmd->count1))
        op_cancel_beep();
}

// ; ,: param 1 searches in the opposite direction.
static void normal_cmd_char_repeat(Command *cmd, int reverse)
{
    motion(0, 1);
    if (!char_search(0, 0, reverse, 0, cmd->count1))
        op_cancel_beep();
}

static void normal_cmd_sentence(Command *cmd, int direction)
{
    motion(0, 0);
    if (!sentence_move(direction, cmd->count1))
        op_cancel_beep();
}

static void normal_cmd_paragraph(Command *cmd, int direction)
{
    motion(0, 0);
    if (!paragraph_move(direction, cmd->count1, 0, 0))
        op_cancel_beep();
}

static void normal_cmd_goto_line(Command *, int)
{
    motion(1, 0);
    context_mark_set();
    // Without a count G goes to the last line; goto_line cuts a count that is too large.
    goto_line(command_count ? command_count : current_buffer->line_count);
}

static void normal_cmd_mark_set(Command *cmd, int)
{
    if (!mark_set(cmd->arg))
        op_cancel_beep();
}

static void normal_cmd_tag_pop(Command *cmd, int)
{
    buffers_hooks.tag_command("", 2, cmd->count1);
}

static void normal_cmd_alternate(Command *, int)
{
    buffer_edit_alternate(command_count, 0, 1);
}

static void normal_cmd_file_info(Command *, int)
{
    file_info(command_count != 0 || directory_changed);
}

static void normal_cmd_redraw(Command *, int)
{
    screen_redraw_later(REDRAW_CLEAR);
}

// CTRL-F CTRL-B and the shifted up and down keys: param 1 forward, -1 back.
static void normal_cmd_page(Command *cmd, int direction)
{
    if (!page_scroll(direction, cmd->count1))
        op_cancel_beep();
}

// Just "ZZ" does something: it stuffs the command line ":x". Another second key rings the bell.
static void normal_cmd_write_quit(Command *cmd, int)
{
    if (cmd->arg == 'Z')
        stuff_text(":x\n");
    else
        op_cancel_beep();
}

static void normal_cmd_suspend(Command *, int)
{
    operator_pending = 0;
    end_visual(1);
    stuff_text(":st\r");
}

static void normal_cmd_colon(Command *cmd, int)
{
    if (visual_active()) {
        // On a Visual area ":" is an operator, so apply_operator stuffs the range of its lines and
        // the user completes the command line.
        normal_cmd_operator(cmd, OP_COLON);
        return;
    }
    if (op_check_clear())
        return;
    // The count becomes a range that starts at the cursor line: 3 is stuffed as ".,.+2", three
    // lines, and 1 as ".". The text is stuffed before execute_line is called, so it is there when
    // the command line is read.
    if (command_count) {
        stuff_text(".");
        if (command_count > 1) {
            stuff_text(",.+");
            stuff_number(command_count - 1);
        }
    }
    buffers_hooks.execute_line(nullptr);
}

// p P: param 1 after, -1 before.
static void normal_cmd_put(Command *cmd, int direction)
{
    redo_set_command(command_count, cmd->key, 0, 0, 0);
    reg_put(direction, cmd->count1, 0);
    cmd->changes_text = 1;
}

static void normal_cmd_tilde(Command *cmd, int)
{
    // With tildeop set, or on a Visual area, the key is an operator that takes a region; otherwise
    // it switches characters from the cursor on.
    if (opt_tildeop || visual_active()) {
        normal_cmd_operator(cmd, OP_TILDE);
        return;
    }
    switch_case_chars(cmd);
}

// u and the Undo key; param is the operator "u" is in Visual mode (0 none).
static void normal_cmd_undo(Command *cmd, int visual_op)
{
    // The Undo key passes 0 and so has no meaning as an operator; on a Visual area it fails in the
    // check below instead.
    if (visual_op && visual_active()) {
        normal_cmd_operator(cmd, visual_op);
        return;
    }
    if (op_check_clear_visual())
        return;
    undo_command(cmd->count1);
    cmd->changes_text = 1;
}

static void normal_cmd_redo(Command *cmd, int)
{
    redo_command(cmd->count1);
    cmd->changes_text = 1;
}

static void normal_cmd_undo_line(Command *cmd, int)
{
    if (visual_active()) {
        normal_cmd_operator(cmd, OP_UPPER);
        return;
    }
    if (op_check_clear_visual())
        return;
    undo_line_restore();
    cmd->changes_text = 1;
}

static void normal_cmd_repeat(Command *cmd, int)
{
    if (!redo_start(command_count))
        op_cancel_beep();
    // The register typed before "." must last until the replayed command uses it.
    cmd->keep_register = 1;
}

static void normal_cmd_record(Command *cmd, int)
{
    // A q inside an executed register is ignored without a bell, so replaying a register cannot
    // start or stop a recording.
    if (register_executing)
        return;
    if (op_check_clear())
        return;
    // While a recording is on, 0 is passed to end it, which fits takes_argument reading no
    // register name in that case.
    if (!rec_toggle(rec_active ? 0 : cmd->arg))
        op_cancel_beep();
}

static void normal_cmd_execute_register(Command *cmd, int)
{
    // Checks for a break after each execution, so that a large count can be interrupted. The first
    // failure also ends the loop.
    for (long n = cmd->count1; n > 0; n--)
        if (!reg_execute(cmd->arg) || (platform_break_check(), interrupted)) {
            op_cancel_beep();
            return;
        }
}

static void normal_cmd_register(Command *cmd, int)
{
    if (cmd->arg == 0 || cmd->arg >= 0x100 || !reg_valid(cmd->arg, 0)) {
        op_cancel_beep();
        return;
    }
    register_name = cmd->arg;
    // A count typed before the register is kept for the command after it, as with an operator: a
    // count of 2 before the name and 3 after it make 6.
    operator_count = command_count;
    cmd->keep_register = 1;
}

// CTRL-A CTRL-X.
static void normal_cmd_add_number(Command *cmd, int)
{
    if (number_add(cmd->key, cmd->count1)) {
        // Records count1, so a count of 1 is written out even when none was typed. A failed change
        // leaves the redo record alone.
        redo_set_command(cmd->count1, cmd->key, 0, 0, 0);
        cmd->changes_text = 1;
    } else {
        op_cancel_beep();
    }
}

static void normal_cmd_window(Command *cmd, int)
{
    window_command(cmd->arg, command_count);
}

static void normal_cmd_help(Command *, int)
{
    if (!operator_pending)
        buffers_hooks.help_show();
}

// Gives up one thing at a time: track mode first, then the Visual area, then a pending operator,
// count or register name. The bell rings only when there was nothing to give up.
static void normal_cmd_escape(Command *, int)
{
    if (track_mode) {
        track_mode = 0;
        msg_show("");
    } else if (visual_active()) {
        end_visual(1);
    } else if (operator_pending || command_count || register_name) {
        operator_pending = 0;
    } else {
        op_cancel_beep();
    }
}

/* ---- the command table ---- */

// Flag bits of a command-table row; the dispatcher acts on them before it
// calls the row's function.
enum : uint16_t {
    NC_CHAR_ARG = 0x01,             // a character argument follows the key
    NC_ARG_UNLESS_VISUAL = 0x02,    // an argument follows unless Visual mode is on (r)
    NC_ARG_UNLESS_RECORDING = 0x04, // an argument follows unless a recording is on or
                                    // a register is being executed (q)
    NC_NO_OPERATOR = 0x08,          // fails when an operator is pending
    NC_NO_OPERATOR_VISUAL = 0x10,   // fails when an operator is pending or Visual mode is on
    NC_KEEP_STATE = 0x20            // reads more input itself: editor_state stays busy
};

// One row of the command table.
struct NormalCommandDef {
    int key;                             // a byte, or 0x100 | a special-key code
    uint16_t flags;                      // NC_* bits
    void (*fn)(Command *cmd, int param); // runs the command
    int param;                           // passed to fn (a direction, an operator, ...)
};

// The order of the rows does not matter, since normal_index_build records where each key stands. A
// key may appear once, and several keys may share a function, which then tells them apart by param
// or by cmd->key.
static constexpr NormalCommandDef normal_commands[] = {
    // Characters and lines.
    {'h', 0, normal_cmd_left, 4}, // param: the whichwrap flag of the key
    {CTRL_H, 0, normal_cmd_left, 1},
    {K_DEL, 0, normal_cmd_left, 1},
    {K_LEFT, 0, normal_cmd_left, 8},
    {'l', 0, normal_cmd_right, 4},
    {' ', 0, normal_cmd_right, 2},
    {K_RIGHT, 0, normal_cmd_right, 8},
    {'k', 0, normal_cmd_vertical, -1},
    {CTRL_P, 0, normal_cmd_vertical, -1},
    {K_UP, 0, normal_cmd_vertical, -1},
    {'j', 0, normal_cmd_vertical, 1},
    {CTRL_J, 0, normal_cmd_vertical, 1},
    {CTRL_N, 0, normal_cmd_vertical, 1},
    {K_DOWN, 0, normal_cmd_vertical, 1},
    {'-', 0, normal_cmd_line_nonblank, -1},
    {'+', 0, normal_cmd_line_nonblank, 1},
    {CTRL_M, 0, normal_cmd_line_nonblank, 1},
    {'_', 0, normal_cmd_underscore, 0},
    {'0', 0, normal_cmd_line_begin, 0},
    {'^', 0, normal_cmd_line_begin, 1},
    {'$', 0, normal_cmd_dollar, 0},
    {'|', 0, normal_cmd_column, 0},
    // Words, characters, text objects.
    {'w', 0, normal_cmd_word_forward, 0},
    {'W', 0, normal_cmd_word_forward, 1},
    {K_S_RIGHT, 0, normal_cmd_word_forward, 0},
    {'b', 0, normal_cmd_word_backward, 0},
    {'B', 0, normal_cmd_word_backward, 1},
    {K_S_LEFT, 0, normal_cmd_word_backward, 0},
    {'e', 0, normal_cmd_word_end, 0},
    {'E', 0, normal_cmd_word_end, 1},
    {'f', NC_CHAR_ARG, normal_cmd_char_search, 0},
    {'F', NC_CHAR_ARG, normal_cmd_char_search, 0},
    {'t', NC_CHAR_ARG, normal_cmd_char_search, 0},
    {'T', NC_CHAR_ARG, normal_cmd_char_search, 0},
    {';', 0, normal_cmd_char_repeat, 0},
    {',', 0, normal_cmd_char_repeat, 1},
    {'(', 0, normal_cmd_sentence, -1},
    {')', 0, normal_cmd_sentence, 1},
    {'{', 0, normal_cmd_paragraph, -1},
    {'}', 0, normal_cmd_paragraph, 1},
    {'[', NC_CHAR_ARG, normal_cmd_bracket, 0},
    {']', NC_CHAR_ARG, normal_cmd_bracket, 0},
    {'%', 0, normal_cmd_percent, 0},
    // Jumps, marks, searches.
    {'G', 0, normal_cmd_goto_line, 0},
    {'H', 0, normal_cmd_screen_line, 0},
    {'L', 0, normal_cmd_screen_line, 0},
    {'M', 0, normal_cmd_screen_line, 0},
    {'\'', NC_CHAR_ARG, normal_cmd_mark_jump, 0},
    {'`', NC_CHAR_ARG, normal_cmd_mark_jump, 0},
    {CTRL_O, 0, normal_cmd_jump_list, 0},
    {CTRL_I, 0, normal_cmd_jump_list, 0},
    {'m', NC_CHAR_ARG, normal_cmd_mark_set, 0},
    {'/', NC_KEEP_STATE, normal_cmd_search, 0},
    {'?', NC_KEEP_STATE, normal_cmd_search, 0},
    {'n', 0, normal_cmd_search, 0},
    {'N', 0, normal_cmd_search, 0},
    {'#', 0, normal_cmd_cursor_word, 0},
    {'*', 0, normal_cmd_cursor_word, 0},
    {'K', 0, normal_cmd_cursor_word, 0},
    {CTRL_RSB, NC_NO_OPERATOR_VISUAL, normal_cmd_cursor_word, 0},
    {CTRL_T, NC_NO_OPERATOR, normal_cmd_tag_pop, 0},
    {CTRL_HAT, NC_NO_OPERATOR, normal_cmd_alternate, 0},
    {CTRL_G, NC_NO_OPERATOR, normal_cmd_file_info, 0},
    // Scrolling and the screen.
    {CTRL_L, NC_NO_OPERATOR, normal_cmd_redraw, 0},
    {CTRL_E, NC_NO_OPERATOR, normal_cmd_scroll_lines, 0},
    {CTRL_Y, NC_NO_OPERATOR, normal_cmd_scroll_lines, 0},
    {CTRL_D, NC_NO_OPERATOR, normal_cmd_half_page, 0},
    {CTRL_U, NC_NO_OPERATOR, normal_cmd_half_page, 0},
    {CTRL_F, NC_NO_OPERATOR, normal_cmd_page, 1},
    {CTRL_B, NC_NO_OPERATOR, normal_cmd_page, -1},
    {K_S_DOWN, NC_NO_OPERATOR, normal_cmd_page, 1},
    {K_S_UP, NC_NO_OPERATOR, normal_cmd_page, -1},
    {'z', NC_CHAR_ARG | NC_NO_OPERATOR | NC_KEEP_STATE, normal_cmd_z, 0},
    {'Z', NC_CHAR_ARG | NC_NO_OPERATOR, normal_cmd_write_quit, 0},
    {CTRL_Z, 0, normal_cmd_suspend, 0},
    {':', NC_KEEP_STATE, normal_cmd_colon, 0},
    // Operators and changes.
    {'Q', 0, normal_cmd_operator, OP_FORMAT},
    {'!', 0, normal_cmd_operator, OP_FILTER},
    {'=', 0, normal_cmd_operator, OP_INDENT},
    {'<', 0, normal_cmd_operator, OP_SHIFT_LEFT},
    {'>', 0, normal_cmd_operator, OP_SHIFT_RIGHT},
    {'c', 0, normal_cmd_operator, OP_CHANGE},
    {'d', 0, normal_cmd_operator, OP_DELETE},
    {'y', 0, normal_cmd_operator, OP_YANK},
    {'x', 0, normal_cmd_expand, 0},
    {'X', 0, normal_cmd_expand, 0},
    {'D', 0, normal_cmd_expand, 0},
    {'C', 0, normal_cmd_expand, 0},
    {'s', 0, normal_cmd_expand, 0},
    {'S', 0, normal_cmd_expand, 0},
    {'Y', 0, normal_cmd_expand, 0},
    {'&', 0, normal_cmd_expand, 0},
    {'p', NC_NO_OPERATOR_VISUAL, normal_cmd_put, 1},
    {'P', NC_NO_OPERATOR_VISUAL, normal_cmd_put, -1},
    {'J', 0, normal_cmd_join, 0},
    {'r', NC_ARG_UNLESS_VISUAL, normal_cmd_replace, 0},
    {'~', 0, normal_cmd_tilde, 0},
    {'u', 0, normal_cmd_undo, OP_LOWER},
    {K_UNDO, 0, normal_cmd_undo, 0},
    {CTRL_R, NC_NO_OPERATOR_VISUAL, normal_cmd_redo, 0},
    {'U', 0, normal_cmd_undo_line, 0},
    {'.', NC_NO_OPERATOR_VISUAL, normal_cmd_repeat, 0},
    {CTRL_A, NC_NO_OPERATOR_VISUAL, normal_cmd_add_number, 0},
    {CTRL_X, NC_NO_OPERATOR_VISUAL, normal_cmd_add_number, 0},
    // Registers.
    {'q', NC_ARG_UNLESS_RECORDING, normal_cmd_record, 0},
    {'@', NC_CHAR_ARG | NC_NO_OPERATOR, normal_cmd_execute_register, 0},
    {'"', NC_CHAR_ARG, normal_cmd_register, 0},
    // Insert and Visual mode, windows, the rest.
    {'a', 0, normal_cmd_insert, 0},
    {'A', 0, normal_cmd_insert, 0},
    {'i', 0, normal_cmd_insert, 0},
    {'I', 0, normal_cmd_insert, 0},
    {'o', 0, normal_cmd_insert, 0},
    {'O', 0, normal_cmd_insert, 0},
    {'R', 0, normal_cmd_insert, 0},
    {'v', NC_NO_OPERATOR, normal_cmd_visual, 0},
    {'V', NC_NO_OPERATOR, normal_cmd_visual, 0},
    {CTRL_V, NC_NO_OPERATOR, normal_cmd_visual, 0},
    {CTRL_W, NC_NO_OPERATOR, normal_cmd_window, 0}, // the window key is the argument
    {'g', NC_CHAR_ARG, normal_cmd_g, 0},
    {K_HELP, 0, normal_cmd_help, 0},
    {ESC, 0, normal_cmd_escape, 0},
};

// Row of each key (-1: the key is no command), built at compile time; a key
// that is out of range or appears twice stops the build.
enum { NORMAL_KEY_LIMIT = 0x200 };
// A direct lookup from key to row. The limit covers plain bytes and the special keys, which have
// bit 0x100 set.
struct NormalKeyIndex {
    int16_t row[NORMAL_KEY_LIMIT];
};

void normal_table_key_out_of_range_or_repeated(); // never defined: named in the compile error

static constexpr NormalKeyIndex normal_index_build()
{
    NormalKeyIndex index{};
    for (int16_t &r : index.row)
        r = -1;
    int16_t n = 0;
    for (const NormalCommandDef &c : normal_commands) {
        if (c.key <= 0 || c.key >= NORMAL_KEY_LIMIT || index.row[c.key] != -1)
            normal_table_key_out_of_range_or_repeated();
        index.row[c.key] = n++;
    }
    return index;
}

static constexpr NormalKeyIndex normal_key_index = normal_index_build();

// The table row of key; null when the key is no command.
static const NormalCommandDef *normal_command_find(int key)
{
    // The range is tested before the index is read, because keys come straight from the input.
    if (key <= 0 || key >= NORMAL_KEY_LIMIT || normal_key_index.row[key] < 0)
        return nullptr;
    return &normal_commands[normal_key_index.row[key]];
}

// Decides before the command runs whether one more character is to be read. Both conditional cases
// match their functions: q ends a recording without a name, and r on a Visual area is the change
// operator.
static int takes_argument(int key)
{
    const NormalCommandDef *c = normal_command_find(key);
    if (!c)
        return 0;
    if (c->flags & NC_CHAR_ARG)
        return 1;
    if (c->flags & NC_ARG_UNLESS_RECORDING)
        return !rec_active && !register_executing;
    if (c->flags & NC_ARG_UNLESS_VISUAL)
        return !visual_active();
    return 0;
}

// Draws the track step, checks the flags of the row and calls its function. A flag check that
// fails has already rung the bell and dropped the operator, so the function is not called at all.
static void execute(Command *cmd)
{
    if (track_mode && !operator_pending && !visual_active())
        track_step_for_key(cmd->key);
    const NormalCommandDef *c = normal_command_find(cmd->key);
    if (!c) {
        op_cancel_beep();
        return;
    }
    if ((c->flags & NC_NO_OPERATOR) && op_check_clear())
        return;
    if ((c->flags & NC_NO_OPERATOR_VISUAL) && op_check_clear_visual())
        return;
    c->fn(cmd, c->param);
}

/* ---- one command ---- */

static void end_of_command(Command *cmd)
{
    showcmd_update(-1, 0);
    // Insert mode resumes only when the command is really complete. A pending operator, a Visual
    // area, stuffed keys still to be read or a chosen register mean that more is to come.
    if (insert_restart_command && !operator_pending && !visual_active() && !cmd->started_insert &&
        stuff_is_empty() && !register_name) {
        int c = insert_restart_command;
        insert_start(c, 0, 1);
    } else if (current_buffer->fepctrl) {
        // Normal mode types no text: remember the input method's state for
        // the next command that wants it and switch it off.
        if (fep_restore_pending && !cmd->started_insert)
            current_buffer->fep_state = ime_is_open();
        if (ime_is_open())
            ime_close();
    }
    fep_restore_pending = 0;
    if (cmd->changes_text) {
        for (Window *w = first_window; w; w = w->next)
            if (w != current_window && w->buffer == current_buffer) {
                // The redraw level is raised but not lowered, so a window already due for a more
                // thorough redraw keeps that.
                if (w->redraw_kind < REDRAW_NOT_VALID)
                    w->redraw_kind = REDRAW_NOT_VALID;
                w->status_redraw = 1;
            }
    }
}

// Reads and runs one command, and is called again for each further one. An operator and its motion
// take two calls, with operator_pending, operator_count and register_name carrying the state from
// one to the next.
void normal_dispatch()
{
    // Local: a command may run others (source! inside :global).
    Command cmd{};
    if (track_mode)
        track_show_mode();
    command_count = 0;
    // Noted before a key is read: it tells a motion that completes an operator from the operator
    // key itself, which must wait for the next call.
    cmd.op_at_entry = operator_pending != 0;
    // A count saved by an operator or by a register name still belongs to the coming command;
    // otherwise it is left over and dropped.
    if (!operator_pending && !register_name)
        operator_count = 0;
    if (opt_showcmd && (key_typed || !ta_peek_key()))
        showcmd_update(INT_MAX - 1, 0);

    int after_ctrl_w;
    int key = read_command_key(&after_ctrl_w);
    // Multiplies the two counts, so "2d3w" deletes 6 words, while "2dw" has no second count and
    // keeps 2. operator_count is cleared so that it is not used twice.
    if (operator_count) {
        long n = command_count ? (long)operator_count * command_count : operator_count;
        command_count = n > 999999999 ? 999999999 : (int32_t)n;
        operator_count = 0;
    }
    cmd.count1 = command_count ? command_count : 1;
    cmd.key = key;
    showcmd_update(key, 0);
    if (after_ctrl_w) {
        // The key read after CTRL-W becomes the argument, and the command looked up in the table
        // is CTRL-W itself.
        cmd.key = CTRL_W;
        cmd.arg = key;
    } else {
        // A command listed in fepkeys wants the input method: it is opened if it was on when last
        // remembered. The flag tells end_of_command that its state is worth remembering again.
        if (key > 0 && key < 0x100 && opt_fepkeys && std::strchr(opt_fepkeys, key)) {
            fep_restore_pending = 1;
            if (current_buffer->fepctrl && current_buffer->fep_state && !ime_is_open())
                ime_open();
        }
        if (takes_argument(key))
            read_argument(&cmd);
    }
    const NormalCommandDef *def = normal_command_find(key);
    if (!def || !(def->flags & NC_KEEP_STATE))
        editor_state = STATE_NORMAL;
    // ESC in place of an argument gives the command up without a bell. After CTRL-W it is passed
    // on as a window key.
    if (cmd.arg == ESC && cmd.key != CTRL_W) {
        operator_pending = 0;
    } else {
        execute(&cmd);
    }
    editor_state = STATE_NORMAL;
    // With an operator pending the register name stays, since apply_operator below, or the next
    // call, still needs it.
    if (!cmd.keep_register && !operator_pending)
        register_name = 0;
    // Applies the operator when its region is known: a Visual area is on, or this command was the
    // motion. A freshly typed operator without Visual mode waits for the next call.
    if (operator_pending && operator_pending != 'z' && (visual_active() || cmd.op_at_entry))
        apply_operator(&cmd);
    end_of_command(&cmd);
}
