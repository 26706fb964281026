// Buffer list and argument list.
//
// Buffers live in one doubly linked list (first_buffer .. last_buffer) in
// creation order and are found by full name or by number. States:
//   unloaded  block_file null (text not in memory; line_count 1, empty)
//   hidden    loaded, window_count 0
//   shown     loaded, window_count >= 1
// Invariants:
//   1. Buffer numbers are unique among the buffers in the list.
//   2. full_name and short_name are both set or both null; working_name
//      aliases one of them (full_name once directory_changed).
//   3. window_line_list holds at most one record per window, most recently
//      used first; window_free drops the records of the window it frees.
//   4. A buffer is freed only by buffer_unlink_free, which unlinks it first.
#include "buffers/buflist.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers_env.h"
#include "buffers/edit.h"
#include "buffers/fileread.h"
#include "buffers/mark.h"
#include "buffers/window.h"
#include "core/message.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "storage/blockfile.h"
#include "storage/memline.h"
#include "storage/swapfile.h"
#include "storage/undo.h"

/* ---- small helpers ---- */

// A copy of an option string; an absent string stays absent.
static char *option_copy(const char *s)
{
    return s ? string_save(s) : nullptr;
}

// The buffer-local option values of `from` become those of `to` (strings
// duplicated; a string that cannot be copied keeps its old value).
static void copy_buffer_options(const Buffer *from, Buffer *to)
{
    // Only the buffer-local options move here. Names, numbers, text and window lines of `to` stay
    // its own.
    to->autoindent = from->autoindent;
    to->smartindent = from->smartindent;
    to->readonly = from->readonly;
    to->binary = from->binary;
    to->endofline = from->endofline;
    to->expandtab = from->expandtab;
    to->modeline = from->modeline;
    to->shortname = from->shortname;
    to->textmode = from->textmode;
    to->shiftwidth = from->shiftwidth;
    to->tabstop = from->tabstop;
    to->textwidth = from->textwidth;
    to->wrapmargin = from->wrapmargin;
    to->fepctrl = from->fepctrl;
    to->ttrack = from->ttrack;
    to->foption = from->foption;
    // dst[i] and src[i] must name the same option, so a string option added to one array goes at
    // the same place in the other and the loop bound grows with them.
    char **dst[] = {&to->jcode, &to->jinsertmode, &to->trackset, &to->encode};
    const char *src[] = {from->jcode, from->jinsertmode, from->trackset, from->encode};
    for (int i = 0; i < 4; i++) {
        // Absent on both sides leaves nothing to do. An option absent only in `from` goes on to
        // the free below and becomes absent in `to` as well.
        if (!src[i] && !*dst[i])
            continue;
        char *copy = option_copy(src[i]);
        if (src[i] && !copy)
            continue;
        // The old string goes only once its replacement exists.
        std::free(*dst[i]);
        *dst[i] = copy;
    }
}

// Sets an alias, not a copy. It must run again whenever either name is replaced, and working_name
// is never freed on its own. An unnamed buffer ends up with a null working_name, which
// buffer_list_show prints as "No File".
static void set_working_name(Buffer *b)
{
    b->working_name = (directory_changed || !b->short_name) ? b->full_name : b->short_name;
}

// Empty, unchanged text without a block file (after unloading or at creation).
static void buffer_reset_text(Buffer *b)
{
    b->line_count = 1;
    b->changed = 0;
    b->endofline = 1;
    // The pointer is merely overwritten, so an open line tree must have gone through
    // buffer_free_text before this call.
    b->block_file = nullptr;
    b->tree_flags = TREE_EMPTY;
    b->cached_line_number = 0;
}

// Drops the text: undo list, line tree and swap file.
static void buffer_free_text(Buffer *b)
{
    undo_clear_all(b);
    if (b->block_file)
        line_tree_close(b);
    // The count of 0 is a passing state: callers either free the buffer next or put the count back
    // to 1 with buffer_reset_text.
    b->line_count = 0;
}

static void free_window_lines(Buffer *b)
{
    BufferWindowLine *r = b->window_line_list;
    while (r) {
        // The link is read before the record that holds it is freed.
        BufferWindowLine *next = r->next;
        std::free(r);
        r = next;
    }
    b->window_line_list = nullptr;
}

static void free_option_strings(Buffer *b)
{
    std::free(b->jcode);
    std::free(b->jinsertmode);
    std::free(b->trackset);
    std::free(b->encode);
    b->jcode = b->jinsertmode = b->trackset = b->encode = nullptr;
}

// working_name is only cleared, because it points at one of the two strings freed here. Callers
// that keep the buffer install new names and then call set_working_name.
static void free_names(Buffer *b)
{
    std::free(b->full_name);
    std::free(b->short_name);
    b->full_name = b->short_name = b->working_name = nullptr;
}

// Unlinks b from the list and frees it with everything it owns. A text still
// loaded is dropped too. current_buffer and windows showing b are cleared.
static void buffer_unlink_free(Buffer *b)
{
    // Undo memory can outlive or exist without a line tree, so either one is enough to call for
    // the clean-up.
    if (b->block_file || b->undo_pool)
        buffer_free_text(b);
    // A null prev means b heads the list, so first_buffer has to move; the same holds for next and
    // last_buffer below.
    if (b->prev)
        b->prev->next = b->next;
    else
        first_buffer = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        last_buffer = b->prev;
    // Window pointers are cleared whatever window_count says, so that none is left pointing at
    // freed memory. alternate_buffer needs no such care: it is a number, and looking it up finds
    // nothing unless the number has been given out again.
    for (Window *w = first_window; w; w = w->next)
        if (w->buffer == b)
            w->buffer = nullptr;
    // Code that runs after a deletion must allow for a null current_buffer, as buffer_enter does
    // before it copies options.
    if (current_buffer == b)
        current_buffer = nullptr;
    free_names(b);
    free_window_lines(b);
    free_option_strings(b);
    std::free(b);
}

static int number_in_use(int32_t n)
{
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->buffer_number == n)
            return 1;
    return 0;
}

// Next free buffer number. When the counter passes the largest value it
// restarts at 1 and skips the numbers still in use, so numbers stay unique.
static int32_t take_buffer_number()
{
    if (next_buffer_number <= 0) {
        msg_error("Warning: List of file names overflow");
        platform_delay(3000);
        next_buffer_number = 1;
    }
    // With 1 and 2 still in use after a restart, the search steps 1, 2, 3, hands out 3 and leaves
    // the counter at 4.
    while (number_in_use(next_buffer_number)) {
        // Wrapping by hand avoids signed overflow, which is undefined in C++.
        if (next_buffer_number == INT32_MAX)
            next_buffer_number = 1;
        else
            next_buffer_number++;
    }
    int32_t n = next_buffer_number;
    next_buffer_number = n == INT32_MAX ? 0 : n + 1; // 0: the next call warns
    return n;
}

// An unloaded buffer counts as empty, and that test comes first so that ml_get is never asked for
// a line of a buffer without a line tree. Otherwise the text is empty when the tree is flagged so
// or holds a single blank line.
static int buffer_has_empty_text(Buffer *b)
{
    if (!b->block_file || (b->tree_flags & TREE_EMPTY))
        return 1;
    return b->line_count == 1 && *ml_get(b, 1, 0) == '\0';
}

static BufferWindowLine *window_line_record(Buffer *b, Window *w)
{
    for (BufferWindowLine *r = b->window_line_list; r; r = r->next)
        if (r->window == w)
            return r;
    return nullptr;
}

static void window_line_to_front(Buffer *b, BufferWindowLine *r)
{
    // Needed for more than speed: relinking a record that is already in front would make its next
    // pointer refer to itself, and every walk of the list would then loop.
    if (b->window_line_list == r)
        return;
    if (r->prev)
        r->prev->next = r->next;
    if (r->next)
        r->next->prev = r->prev;
    r->prev = nullptr;
    r->next = b->window_line_list;
    if (r->next)
        r->next->prev = r;
    b->window_line_list = r;
}

// Full name of `name` as a new string: the absolute form, or the name itself
// when it cannot be made absolute.
static char *full_name_copy(const char *name)
{
    const char *full = file_name_full(name);
    // file_name_full answers in the shared name_buffer, so the result is copied before another
    // call can overwrite it. The caller owns the copy.
    return string_save(full ? full : name);
}

/* ---- creating and naming ---- */

Buffer *buffer_find_by_name(const char *full_name)
{
    if (!full_name)
        return nullptr;
    // The comparison is exact, so the caller has to pass the name in the form full_name_copy
    // gives. Unnamed buffers never match.
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->full_name && std::strcmp(b->full_name, full_name) == 0)
            return b;
    return nullptr;
}

Buffer *buffer_find_by_number(int number)
{
    // Numbers are handed out from 1 upwards, which leaves 0 free to mean the alternate buffer here
    // and "none" in alternate_buffer.
    if (number == 0) {
        if (!current_window)
            return nullptr;
        number = current_window->alternate_buffer;
        if (number == 0)
            return nullptr;
    }
    for (Buffer *b = first_buffer; b; b = b->next)
        if (b->buffer_number == number)
            return b;
    return nullptr;
}

// The reused or new buffer for buffer_new; null when allocation fails.
static Buffer *buffer_for_new(int reuse_current, int *reused)
{
    Buffer *cur = current_buffer;
    *reused = reuse_current && cur && !cur->full_name && cur->window_count <= 1 &&
              buffer_has_empty_text(cur);
    // A reused buffer keeps its place in the list, its number and its options; buffer_new replaces
    // its names and drops its text.
    if (*reused)
        return cur;
    return (Buffer *)alloc_memory(sizeof(Buffer), 1);
}

// All allocations come before the first change to the list or to a reused buffer, so a null return
// leaves both as they were. A name already in the list gives back the existing buffer, whatever
// reuse_current says.
Buffer *buffer_new(const char *name, const char *short_name, LineNumber line, int reuse_current)
{
    char *full = nullptr, *shortn = nullptr;
    if (name) {
        if (!short_name)
            short_name = name;
        full = full_name_copy(name);
        if (!full)
            return nullptr;
        if (Buffer *found = buffer_find_by_name(full)) {
            std::free(full);
            // A line of 0 keeps whatever line was remembered before.
            if (line != 0)
                buffer_remember_line(found, line);
            // Until its first load a buffer takes its options afresh from the current one; after
            // that it keeps its own.
            if (found->never_loaded && current_buffer && found != current_buffer)
                copy_buffer_options(current_buffer, found);
            return found;
        }
        shortn = string_save(short_name);
        if (!shortn) {
            std::free(full);
            return nullptr;
        }
    }
    int reused;
    Buffer *b = buffer_for_new(reuse_current, &reused);
    if (!b) {
        std::free(full);
        std::free(shortn);
        return nullptr;
    }
    // A reused buffer must not be wiped, since its list links, number and options are still in
    // use.
    if (!reused)
        std::memset(b, 0, sizeof *b);
    if (!b->window_line_list) {
        BufferWindowLine *r = (BufferWindowLine *)alloc_memory(sizeof *r, 1);
        if (!r) {
            std::free(full);
            std::free(shortn);
            if (!reused)
                std::free(b);
            return nullptr;
        }
        std::memset(r, 0, sizeof *r);
        // This may be null when no window exists yet. The record still serves buffer_recall_line,
        // which falls back on the front record.
        r->window = current_window;
        r->line = line;
        b->window_line_list = r;
    }
    // The old names go only now that nothing more can fail. Ownership of full and shortn passes to
    // the buffer.
    free_names(b);
    b->full_name = full;
    b->short_name = shortn;
    if (reused) {
        buffer_free_text(b);
        // buffer_enter counts the window again, so a reused buffer shown in one window returns to
        // a count of 1 rather than reaching 2.
        b->window_count = 0;
    } else {
        if (current_buffer)
            copy_buffer_options(current_buffer, b);
        b->buffer_number = take_buffer_number();
        // Appending at the tail keeps the list in creation order, which the stepping in
        // command_target and the listing follow.
        b->prev = last_buffer;
        if (last_buffer)
            last_buffer->next = b;
        else
            first_buffer = b;
        last_buffer = b;
        if (!current_buffer)
            current_buffer = b;
    }
    set_working_name(b);
    b->undo_synced = 1;
    // Tells buffer_enter that options may still be copied in from the buffer being left;
    // buffer_open clears it.
    b->never_loaded = 1;
    // Runs after the options are copied, so endofline starts at 1 whatever the current buffer has.
    buffer_reset_text(b);
    marks_clear(b);
    return b;
}

// Both new names are built and the clash is settled before current_buffer is touched, so a result
// of 0 leaves its old names in place. current_buffer must not be null.
int buffer_set_name(const char *name, const char *short_name, int report)
{
    Buffer *cur = current_buffer;
    char *full = nullptr, *shortn = nullptr;
    if (name && *name) {
        // Copied first: the names may sit in the conversion buffers that
        // making the full name reuses.
        shortn = string_save(short_name ? short_name : name);
        if (!shortn)
            return 0;
        full = full_name_copy(name);
        if (!full) {
            std::free(shortn);
            return 0;
        }
        Buffer *other = buffer_find_by_name(full);
        if (other && other != cur) {
            // A buffer that is loaded or on show blocks the name even when report is 0; only the
            // message depends on report.
            if (other->block_file || other->window_count > 0) {
                if (report)
                    msg_error("Buffer with this name already exists");
                std::free(full);
                std::free(shortn);
                return 0;
            }
            // The unloaded namesake has to go, otherwise two buffers would share a full name and
            // buffer_find_by_name would return only the first.
            buffer_unlink_free(other);
        }
    }
    // Freed this late, so `name` and `short_name` may point into the old names.
    free_names(cur);
    cur->full_name = full;
    cur->short_name = shortn;
    set_working_name(cur);
    return 1;
}

/* ---- loading, entering, closing ---- */

// The extension of the file's tail (from its last '.', unless that is the
// tail's first character), or "".
static const char *file_extension(const char *name)
{
    // "src/a.tar.gz" gives ".gz", while "Makefile" and ".profile" give "". The result points into
    // `name` and lives no longer than it does.
    const char *tail = path_tail(name);
    const char *dot = std::strrchr(tail, '.');
    return (dot && dot != tail) ? dot : "";
}

// Sources one command file. A file of the current directory runs with
// secure_state from option secure, raised when another user could have
// written the file (as the start-up files of the current directory do).
static int source_file(const char *file, int local)
{
    if (!local)
        return buffers_hooks.source_file(file);
    // Saved and put back whether or not the file opened, so the setting lasts for this one file
    // and nested calls each restore the value they found.
    int saved = secure_state;
    secure_state = opt_secure;
    if (secure_state == 0 && !platform_file_is_private(file))
        secure_state = 1;
    int opened = buffers_hooks.source_file(file);
    secure_state = saved;
    return opened;
}

// Sources base+ext, or base alone when that fails or there is no extension.
static void source_with_extension(const char *base, const char *ext, int local)
{
    char file[NAME_BUFFER_SIZE];
    // With base "_kobrc" and extension ".c", "_kobrc.c" is tried first and "_kobrc" only if that
    // does not open. A combined name that does not fit is skipped rather than used cut short.
    if (*ext) {
        int n = std::snprintf(file, sizeof file, "%s%s", base, ext);
        if (n > 0 && n < (int)sizeof file && source_file(file, local))
            return;
    }
    source_file(base, local);
}

// Start-up files chosen by the extension of the file being loaded (fexrc).
static void source_extension_files(const char *full_name)
{
    const char *ext = file_extension(full_name);
    char home_rc[NAME_BUFFER_SIZE];
    const char *home = std::getenv("HOME");
    int have_home = 0;
    if (home && *home) {
        int n = std::snprintf(home_rc, sizeof home_rc, "%s%c_kobrc", home, (char)PATH_SEPARATOR);
        have_home = n > 0 && n < (int)sizeof home_rc;
    }
    // A counter rather than a flag, so nested uses balance; it covers both files sourced below.
    opt_modeline_active++;
    if (have_home)
        source_with_extension(home_rc, ext, 0);
    // When the current directory is the home directory both names mean one file, which would
    // otherwise run twice. have_home is tested first because home_rc is not filled in without it.
    if (opt_exrc && (!have_home || !same_file("_kobrc", home_rc)))
        source_with_extension("_kobrc", ext, 1);
    opt_modeline_active--;
}

// No line tree could be made for current_buffer: go to another loaded buffer
// or end the editor.
static void buffer_open_failed()
{
    Buffer *failed = current_buffer;
    // This takes back the window count that buffer_enter added. An unnamed buffer is freed by it,
    // so from here on `failed` is only compared, never read through.
    buffer_close(failed, 1, 0);
    Buffer *other = first_buffer;
    // Only a loaded buffer will do: entering an unloaded one would call buffer_open again and
    // could fail the same way without end.
    while (other && (!other->block_file || other == failed))
        other = other->next;
    if (!other) {
        msg_error("Cannot allocate buffer, exiting...");
        // The code below relies on editor_end not returning, as `other` is null here.
        editor_end(2);
    }
    msg_error("Cannot allocate buffer, using other one...");
    buffer_enter(other);
}

// Works on current_buffer alone, so buffer_enter makes the buffer current before calling it.
int buffer_open()
{
    Buffer *b = current_buffer;
    if (view_only_mode && b->full_name)
        b->readonly = 1;
    if (!line_tree_open()) {
        buffer_open_failed();
        return 0;
    }
    b->never_loaded = 0;
    int result = 1;
    if (b->full_name) {
        // The extension files run before the read, so options they set are already in force when
        // file_read starts.
        if (opt_fexrc)
            source_extension_files(b->full_name);
        result = file_read(b->full_name, b->short_name, 0, 1, 0, INT32_MAX);
    } else {
        msg_show("Empty Buffer");
    }
    // Text that has just come from the file counts as unmodified, even when file_read reports
    // failure.
    b->changed = 0;
    return result;
}

// The order matters. Options are copied while current_buffer is still the buffer being left, the
// new buffer is made current because buffer_open works on that, and the cursor is restored last
// because clamping it needs the line count of the loaded text.
void buffer_enter(Buffer *buf)
{
    if (buf->never_loaded && current_buffer && current_buffer != buf)
        copy_buffer_options(current_buffer, buf);
    current_window->buffer = buf;
    current_buffer = buf;
    buf->window_count++;
    // Noted before loading, since buffer_open creates the block file and the two cases could not
    // be told apart afterwards.
    int was_loaded = buf->block_file != nullptr;
    if (!was_loaded && !buffer_open())
        return; // buffer_open entered another buffer or reported the failure
    buffer_restore_cursor();
    window_title_update();
    buffers_hooks.redraw_later(REDRAW_NOT_VALID);
    if (was_loaded)
        file_info(directory_changed);
}

// Without `unload`, a buffer whose count drops to 0 keeps its text and becomes hidden. With it the
// text is dropped and the buffer may be freed, so callers must not use buf afterwards unless they
// know it is named and `remove` is 0.
void buffer_close(Buffer *buf, int unload, int remove)
{
    if (buf->window_count > 0)
        buf->window_count--;
    if (buf->window_count == 0 && unload) {
        buffer_free_text(buf);
        // Without a name there is no file to read the text from again, so keeping the entry would
        // serve nothing.
        if (!buf->full_name || remove) {
            buffer_unlink_free(buf);
            return;
        }
        // The entry stays in the list with its names, options and remembered lines, ready for
        // buffer_enter to load it again.
        buffer_reset_text(buf);
        return;
    }
    if (buf->window_count > 0 && buf == current_buffer)
        undo_sync();
}

/* ---- the buffer commands ---- */

static void error_with_number(const char *fmt, long n)
{
    char text[200];
    // fmt must hold exactly one %ld. A longer message is cut to fit.
    std::snprintf(text, sizeof text, fmt, n);
    msg_error(text);
}

// The buffer a command acts on, or null after the message.
static Buffer *command_target(int start, int direction, int count)
{
    // The search starts after the current buffer, wraps at the end of the list and stops at the
    // latest on the current buffer itself. With buffers 1 to 4, current 2, changed 1 and 3, a
    // count of 2 passes 3 and 4 and returns 1.
    if (start == BUF_START_MODIFIED) {
        Buffer *b = current_buffer;
        int n = count > 0 ? count : 1;
        for (;;) {
            b = b->next ? b->next : first_buffer;
            if (b->changed && --n <= 0)
                break;
            if (b == current_buffer)
                break;
        }
        if (!b->changed) {
            msg_error("No modified buffer found");
            return nullptr;
        }
        return b;
    }
    // Here count is a buffer number, not a number of steps. A count of 0 falls through and means
    // the first buffer in the list.
    if (start == BUF_START_FIRST && count != 0) {
        Buffer *b = buffer_find_by_number(count);
        if (!b)
            error_with_number("Cannot go to buffer %ld", count);
        return b;
    }
    Buffer *b = start == BUF_START_CURRENT ? current_buffer
              : start == BUF_START_FIRST ? first_buffer : last_buffer;
    // Steps do not wrap. From the last of three buffers, going back 2 reaches the first, while
    // going back 3 runs off the list and gives the error below.
    for (int i = 0; b && i < count; i++)
        b = direction == 1 ? b->next : b->prev;
    if (!b)
        msg_error(direction == 1 ? "Cannot go beyond last buffer" : "Cannot go before first buffer");
    return b;
}

// Unloading or deleting buf; the buffer to go to instead when buf is the
// current one (*target), else null with the work done. 0 on refusal.
static int unload_or_delete(int action, Buffer *buf, int force, Buffer **target)
{
    *target = nullptr;
    // The current window's own view of buf does not stand in the way. A count of 1 is therefore
    // accepted for the current buffer and refused for any other.
    int own = buf == current_buffer ? 1 : 0;
    if (buf->window_count > own) {
        error_with_number("Other window editing buffer %ld", buf->buffer_number);
        return 0;
    }
    if (buf->changed && !force) {
        error_with_number("No write since last change for buffer %ld (use ! to override)",
                          buf->buffer_number);
        return 0;
    }
    // With a single buffer there is no neighbour to go to, so an unnamed file is edited instead.
    // That may free or reuse the old buffer, so it is looked up again by number, and it is deleted
    // only if it still exists and is not the current one.
    if (first_buffer == last_buffer) {
        int32_t old = buf->buffer_number;
        buffers_hooks.edit_file(nullptr, nullptr, nullptr, 0, 0);
        Buffer *still = buffer_find_by_number(old);
        if (action == BUF_DELETE && still && still != current_buffer)
            buffer_close(still, 1, 1);
        return 1;
    }
    // A buffer no window shows can be closed at once. The current one is left to buffer_command,
    // which must save the cursor first; since the list holds at least two buffers here, a
    // neighbour exists for it to enter.
    if (!own) {
        buffer_close(buf, 1, action == BUF_DELETE);
        return 1;
    }
    *target = buf->next ? buf->next : buf->prev;
    return 1;
}

// The target is settled first, so a wrong number or a refusal changes no window. For unloading or
// deleting the current buffer, the target is then exchanged for the neighbour, and the common path
// below closes the old buffer and enters the new one.
int buffer_command(int action, int start, int direction, int count, int force)
{
    Buffer *buf = command_target(start, direction, count);
    if (!buf)
        return 0;
    if (action == BUF_UNLOAD || action == BUF_DELETE) {
        Buffer *target;
        if (!unload_or_delete(action, buf, force, &target))
            return 0;
        if (!target)
            return 1;
        buf = target;
    }
    if (action == BUF_SPLIT && !window_split(0, 0))
        return 0;
    if (buf == current_buffer)
        return 1;
    // This has to come before buffer_close and buffer_enter, because entering moves the cursor and
    // the line to return to would be lost.
    buffer_remember_cursor();
    // Depends on the order of the BUF_ values: BUF_GOTO and BUF_SPLIT only hide the buffer,
    // BUF_UNLOAD drops its text, and BUF_DELETE drops text and entry.
    buffer_close(current_buffer, action >= BUF_UNLOAD, action == BUF_DELETE);
    buffer_enter(buf);
    return 1;
}

void buffer_list_show()
{
    char name[NAME_BUFFER_SIZE];
    char line[NAME_BUFFER_SIZE + 64];
    for (Buffer *b = first_buffer; b && !interrupted; b = b->next) {
        if (b->working_name)
            home_abbreviate(b->working_name, name, (int)sizeof name);
        else
            std::snprintf(name, sizeof name, "No File");
        int alt = current_window && b->buffer_number == current_window->alternate_buffer;
        // The three flags are current or alternate, then '-' for unloaded or 'h' for hidden, then
        // '+' for changed. "  3 #h+" is buffer 3, the alternate one, hidden and modified.
        int n = std::snprintf(line, sizeof line, "%3d %c%c%c \"%s\"", b->buffer_number,
                              b == current_buffer ? '%' : alt ? '#' : ' ',
                              !b->block_file ? '-' : b->window_count ? ' ' : 'h',
                              b->changed ? '+' : ' ', name);
        if (n < 0)
            n = 0;
        // snprintf returns the length it wanted, not the length written, so n may lie past the
        // end. The 32 bytes kept hold at least one blank, "line ", up to 20 characters of number
        // and the closing null, 27 in all.
        if (n > (int)sizeof line - 32) // a name cut to leave room for the line number
            n = (int)sizeof line - 32;
        // At least one blank is always written. A text of 25 characters is padded so that "line"
        // starts at index 40; one of 60 gets a single blank. The overwritten null is supplied
        // again by the snprintf below.
        do
            line[n++] = ' ';
        while (n < 40);
        // The current buffer's record is brought up to date only when it is left, so the live
        // cursor is used for it.
        LineNumber at = b == current_buffer ? current_window->cursor.line : buffer_recall_line(b);
        std::snprintf(line + n, sizeof line - (size_t)n, "line %ld", (long)at);
        msg_put_char('\n');
        msg_put_text(line);
        buffers_hooks.out_flush();
        // Polled once per entry, and the loop ends before the next one when interrupted is set.
        platform_break_check();
    }
}

/* ---- remembered cursor lines ---- */

void buffer_remember_line(Buffer *buf, LineNumber line)
{
    // Both missing cases are ignored silently, as is a failed allocation below: a lost cursor line
    // is not worth an error.
    if (!buf || !current_window)
        return;
    BufferWindowLine *r = window_line_record(buf, current_window);
    if (!r) {
        r = (BufferWindowLine *)alloc_memory(sizeof *r, 1);
        if (!r)
            return;
        std::memset(r, 0, sizeof *r);
        r->window = current_window;
        r->next = buf->window_line_list;
        if (r->next)
            r->next->prev = r;
        buf->window_line_list = r;
    }
    // A new record is in front already and this returns at once; an older one moves up, which
    // keeps the most recent line where buffer_recall_line looks for it.
    window_line_to_front(buf, r);
    r->line = line;
}

LineNumber buffer_recall_line(Buffer *buf)
{
    BufferWindowLine *r = window_line_record(buf, current_window);
    // A line of 0, as buffer_new stores when it is given none, counts as nothing remembered. If
    // this window's record holds 0 and the front record, from another window, holds 42, the result
    // is 42.
    if (!r || r->line <= 0)
        r = buf->window_line_list;
    return (r && r->line > 0) ? r->line : 1;
}

void buffer_remember_cursor()
{
    if (current_buffer && current_window)
        buffer_remember_line(current_buffer, current_window->cursor.line);
}

// The recalled line is clamped to the buffer, so the cursor never lies
// beyond its last line.
void buffer_restore_cursor()
{
    LineNumber line = buffer_recall_line(current_buffer);
    if (line > current_buffer->line_count)
        line = current_buffer->line_count;
    if (line < 1)
        line = 1;
    current_window->cursor.line = line;
    current_window->cursor.col = 0;
    current_window->wanted_col_stale = 1;
}

/* ---- names ---- */

int buffer_add(const char *name)
{
    Buffer *b = buffer_new(name, nullptr, 0, 0);
    // 0 cannot be mistaken for a buffer, because take_buffer_number starts at 1. A file already in
    // the list gives its existing number.
    return b ? b->buffer_number : 0;
}

int buffer_add_alternate(const char *name, const char *short_name, LineNumber line)
{
    // reuse_current is 0, so an unnamed, empty current buffer is not taken over for the alternate
    // file.
    Buffer *b = buffer_new(name, short_name, line, 0);
    if (!b)
        return 0;
    if (current_window)
        current_window->alternate_buffer = b->buffer_number;
    return b->buffer_number;
}

char *buffer_name_of(int number)
{
    Buffer *b = buffer_find_by_number(number);
    if (!b || !b->full_name)
        return nullptr;
    // file_name_full writes to the same name_buffer, so a result that is needed longer must be
    // copied first.
    home_abbreviate(b->full_name, name_buffer, NAME_BUFFER_SIZE);
    return name_buffer;
}

// The name handed out belongs to the buffer: the caller must not free it, and it lasts only until
// the buffer is renamed or freed. On a result of 0 neither output is written.
int buffer_name_and_line(int number, char **name, LineNumber *line)
{
    Buffer *b = buffer_find_by_number(number);
    if (!b || !b->full_name)
        return 0;
    *name = b->full_name;
    *line = buffer_recall_line(b);
    return 1;
}

int buffer_is_other_file(const char *name)
{
    if (!current_buffer->full_name)
        return 1;
    const char *full = file_name_full(name);
    // Falling back on the plain name matches full_name_copy, which stores the same form when a
    // name cannot be made absolute. The call overwrites name_buffer.
    return std::strcmp(full ? full : name, current_buffer->full_name) != 0;
}

int buffer_edit_alternate(int number, LineNumber line, int set_mark)
{
    Buffer *b = buffer_find_by_number(number);
    if (!b) {
        msg_error(em_no_alternate_file);
        return 0;
    }
    if (!b->full_name) {
        msg_error(em_no_file_name);
        return 0;
    }
    if (line == 0)
        line = buffer_recall_line(b);
    // The names are copied: editing may rename or free buffers.
    char *full = string_save(b->full_name);
    char *shortn = b->short_name ? string_save(b->short_name) : nullptr;
    // Only the full name is essential. If the short one could not be copied, null is passed on as
    // for a buffer without one.
    if (!full) {
        std::free(shortn);
        return 0;
    }
    // Raised and lowered as a counter, so a block set by a caller stays in force afterwards.
    redraw_blocked++;
    int r = buffers_hooks.edit_file_at(full, shortn, set_mark, line);
    redraw_blocked--;
    std::free(full);
    std::free(shortn);
    return r == 0 || r == -1;
}

// The name is converted to the system's encoding, made absolute there and converted back. A name
// too long at any stage gives null instead of a shortened path, and name_buffer is written only at
// the end, so `name` may itself lie in it.
char *file_name_full(const char *name)
{
    if (!name || !*name)
        return nullptr;
    char sys[NAME_BUFFER_SIZE];
    const char *conv = file_name_to_system(name, opt_kanji_options());
    if (!conv || std::strlen(conv) >= sizeof sys)
        return nullptr;
    // Copied out because conv may sit in a conversion buffer that the conversion back uses again.
    std::memcpy(sys, conv, std::strlen(conv) + 1);
    char abs_name[NAME_BUFFER_SIZE];
    if (!path_absolute(sys, abs_name, (int)sizeof abs_name))
        return nullptr;
    const char *back = file_name_from_system(abs_name, opt_kanji_options());
    if (!back || std::strlen(back) >= (size_t)NAME_BUFFER_SIZE)
        return nullptr;
    // memmove, unlike memcpy, allows the source to overlap name_buffer.
    std::memmove(name_buffer, back, std::strlen(back) + 1);
    return name_buffer;
}

/* ---- file information and title ---- */

// Code of the character under the cursor in the buffer's encoding.
static unsigned cursor_char_code(Buffer *b, char letter)
{
    if (!b->block_file)
        return 0;
    const unsigned char *text = (const unsigned char *)ml_get(b, current_window->cursor.line, 0);
    size_t len = std::strlen((const char *)text);
    // Covers an empty line and a cursor standing just past the last character.
    if ((size_t)current_window->cursor.col >= len)
        return 0;
    const unsigned char *p = text + current_window->cursor.col;
    if (*p == '\n')
        return 0;
    // A lead byte with nothing after it is not half of a pair, so it falls through to the
    // single-byte cases.
    if (mb_is_lead(p[0]) && p[1])
        return (unsigned)char_code_double(p[0], p[1], letter);
    if (mb_is_half_kana(p[0]))
        return (unsigned)char_code_single(p[0], letter);
    return p[0];
}

// Display columns (from 1) of the cursor and of the end of its line.
static void cursor_columns_for_info(Buffer *b, int *cursor_col, int *end_col)
{
    *cursor_col = 1;
    *end_col = 0;
    if (!b->block_file)
        return;
    // A copy, so moving its column to the end of the line below leaves the real cursor alone.
    Position pos = current_window->cursor;
    *cursor_col = buffers_hooks.vcol_of(current_window, &pos, 1) + 1;
    pos.col = (ColumnNumber)std::strlen(ml_get(b, pos.line, 0));
    *end_col = buffers_hooks.vcol_of(current_window, &pos, 2);
}

void file_info(int full)
{
    Buffer *b = current_buffer;
    char name[NAME_BUFFER_SIZE];
    const char *n = full ? b->full_name : (b->short_name ? b->short_name : b->full_name);
    if (n)
        home_abbreviate(n, name, (int)sizeof name);
    else
        std::snprintf(name, sizeof name, "No File");
    // The first letter of jcode picks the encoding for the character code and is shown in the
    // brackets; 'S' stands in when the option is absent or empty. toupper needs a value in the
    // unsigned char range, hence the cast.
    char letter = (char)std::toupper((unsigned char)(b->jcode && *b->jcode ? *b->jcode : 'S'));
    LineNumber line = current_window->cursor.line;
    // Avoids dividing by zero while line_count is 0. The message still shows the real count.
    LineNumber count = b->line_count > 0 ? b->line_count : 1;
    int percent = (int)((int64_t)line * 100 / count); // 64-bit: no overflow for long files
    int ccol, ecol;
    cursor_columns_for_info(b, &ccol, &ecol);
    char text[NAME_BUFFER_SIZE + 200];
    int len = std::snprintf(text, sizeof text,
                            "\"%s\"%s%s%s line %ld of %ld --%d%%-- col %d/%d ch 0x%x [%c]", name,
                            b->changed ? " [Modified]" : "", b->not_edited ? " [Not edited]" : "",
                            b->readonly ? " [readonly]" : "", (long)line, (long)b->line_count,
                            percent, ccol, ecol, cursor_char_code(b, letter), letter);
    // Appended only when the first part fitted whole, since otherwise text + len would lie outside
    // the array. argument_index counts from 0, so index 1 of 3 reads "(file 2 of 3)".
    if (argument_count > 1 && len > 0 && len < (int)sizeof text)
        std::snprintf(text + len, sizeof text - (size_t)len, " (file %d of %d)",
                      current_window->argument_index + 1, argument_count);
    msg_show(text);
}

void window_title_update()
{
    if (!opt_title && !opt_icon)
        return;
    char text[IO_BUFFER_SIZE];
    const char *icon = "No File";
    text[0] = '\0';
    Buffer *b = current_buffer;
    if (b && b->full_name) {
        home_abbreviate(b->full_name, text, (int)sizeof text);
        size_t len = std::strlen(text);
        if (argument_count > 1 && current_window)
            std::snprintf(text + len, sizeof text - len, " (%d of %d)",
                          current_window->argument_index + 1, argument_count);
        icon = path_tail(b->full_name);
    }
    // "KOB - " takes 6 characters, so even a full text array fits with its closing null.
    char title[IO_BUFFER_SIZE + 8];
    std::snprintf(title, sizeof title, "KOB - %s", text);
    // The display encoding is the second letter of opt_jmask. Both letters are tested so that a
    // string of one character is not read past its end.
    char display = opt_jmask && opt_jmask[0] && opt_jmask[1] ? opt_jmask[1] : 'S';
    char *t = kanji_from_internal(title, display, nullptr, nullptr);
    char *i = kanji_from_internal(icon, display, nullptr, nullptr);
    // Null is passed for a text whose option is off or whose conversion failed. The converted
    // strings belong to this function and are freed after the call.
    platform_set_title(opt_title && t ? t : nullptr, opt_icon && i ? i : nullptr);
    std::free(t);
    std::free(i);
}

/* ---- a window for each argument or buffer ---- */

void windows_for_arguments()
{
    if (argument_count < 2) {
        msg_error("Argument list contains less than 2 files");
        return;
    }
    window_only(0);
    current_window->argument_index = 0;
    // Fewer windows than asked for may be made, so the loop is bound by `made`. With 5 arguments
    // and 3 windows, the first three files are shown.
    int made = window_make_several(argument_count);
    Window *w = first_window;
    for (int i = 0; i < made && w; i++, w = w->next) {
        // The window is entered first because edit_file takes no window and the index below is
        // stored in current_window.
        window_enter(w, 1);
        buffers_hooks.edit_file(argument_files[i], argument_files[i], nullptr, 0, 0);
        current_window->argument_index = i;
    }
    window_enter(first_window, 1);
}

// Instead of entering the buffers itself, it builds a string of keys, one ":buf" command per
// window, and hands it to stuff_text. The count decides how many windows are asked for; the list
// is then walked again with the same test.
void windows_for_buffers(int all)
{
    int count = 0;
    for (Buffer *b = first_buffer; b; b = b->next)
        if (all || b->block_file)
            count++;
    if (count == 0) {
        msg_error("No relevant entries in buffer list");
        return;
    }
    window_only(0);
    current_window->argument_index = 0;
    int made = window_make_several(count);
    // An entry needs at most 18 bytes: 3 for the newline and two Ctrl-W, 5 for ":buf " and 10 for
    // the largest number. The closing keys need 7 with their null, so 24 per window and 16 extra
    // are enough.
    size_t size = (size_t)made * 24 + 16;
    char *keys = (char *)alloc_memory(size, 1);
    if (!keys)
        return;
    size_t len = 0;
    int done = 0;
    for (Buffer *b = first_buffer; b && done < made; b = b->next) {
        if (!all && !b->block_file)
            continue;
        // \027 is octal for Ctrl-W, and two of them move to the next window. Buffers 1 and 4 give
        // ":buf 1", newline, Ctrl-W Ctrl-W, ":buf 4".
        len += (size_t)std::snprintf(keys + len, size - len, "%s:buf %d",
                                     done ? "\n\027\027" : "", b->buffer_number);
        done++;
    }
    // The newline ends the last command, and a count of 100 with Ctrl-W k then goes up to the top
    // window.
    std::snprintf(keys + len, size - len, "\n100\027k");
    buffers_hooks.stuff_text(keys);
    std::free(keys);
}

void buffer_free_all()
{
    // buffer_unlink_free moves first_buffer on each time, so the loop ends, and it clears
    // current_buffer and the window pointers on the way.
    while (first_buffer)
        buffer_unlink_free(first_buffer);
    // Numbering can start over because no buffer is left to hold an old number.
    next_buffer_number = 1;
}
