// Program entry, start-up order, main loop and the orderly end of the editor.
//
// Start-up runs in a fixed order that other modules rely on:
//   1. options have their defaults before the start-up files run;
//   2. the start-up files run before any file is read, so they can set
//      jcode, textmode or fexrc;
//   3. the screen is cleared only after the start-up files (start_up_in_progress);
//   4. redraw_blocked is 1 from the first window's set-up to the first full redraw.
// The command line wins over the start-up files for -K and -k (step 16).
//
// editor_exit restores only what start-up changed: the terminal mode once
// raw mode was entered, the title once it was set.
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buflist.h"
#include "buffers/mark.h"
#include "buffers/recover.h"
#include "buffers/window.h"
#include "core/message.h"
#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "efs/efs.h"
#include "efs/ftp.h"
#include "excmd/excmd.h"
#include "excmd/filecmd.h"
#include "excmd/option_vars.h"
#include "excmd/options.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "normal/motion.h"
#include "normal/normal.h"
#include "normal/register.h"
#include "normal/typeahead.h"
#include "efs/expand.h"
#include "platform/ime.h"
#include "platform/memory.h"
#include "platform/pathname.h"
#include "platform/platform.h"
#include "platform/sysinfo.h"
#include "storage/blockfile.h"
#include "storage/swapfile.h"
#include "tags/quickfix.h"

// What start-up has changed and editor_exit must put back.
static int terminal_was_raw;
static int title_was_set;

// Locals of the start-up that live through all of it.
struct StartupState {
    const char *initial_command;
    const char *tag_to_find;
    const char *terminal_name;
    int binary_requested;
    int windows_requested;
    int errorfile_mode;
    char *first_file;
    char saved_jmask[4];
    int jmask_given;
    char saved_jcode[2];
    int jcode_given;
};

/* ---- usage and exit ---- */

static const char *const usage_reasons[] = {"Unknown option\n", "Too many arguments\n",
                                            "Argument missing\n"};

static const char *const usage_lines[] = {
    "\noptions:\t-v\t\treadonly mode (view)\n",
    "\t\t-n\t\tno swap file, use memory only\n",
    "\t\t-b\t\tbinary mode\n",
    "\t\t-r\t\trecovery mode\n",
    "\t\t-T terminal\tset terminal type\n",
    "\t\t-o[N]\t\topen N windows (def: one for each file)\n",
    "\t\t+\t\tstart at end of file\n",
    "\t\t+lnum\t\tstart at line lnum\n",
    "\t\t-c command\texecute command first\n",
    "\t\t-s scriptin\tread commands from script file\n",
    "\t\t-w scriptout\twrite commands in script file\n",
    "\nhelp:\t\t:help in kob shows the help file kob.hlp; manual page kob(1)\n",
};

void usage_exit(int reason)
{
    if (reason >= 0 && reason <= 2)
        std::fputs(usage_reasons[reason], stderr);
    std::fputs("usage:", stderr);
    std::fputs(" kob [options] ", stderr);
    std::fputs("[file ..]\n", stderr);
    const char *tails[] = {"-t tag\n", "-e [errorfile]\n"};
    for (const char *t : tails) {
        std::fputs("   or:", stderr);
        std::fputs(" kob [options] ", stderr);
        std::fputs(t, stderr);
    }
    for (const char *line : usage_lines)
        std::fputs(line, stderr);
    std::fflush(stderr);
    editor_exit(1);
}

// FTP's own messages (a refused login, an ignored netrc) on the error line.
static void ftp_message(const char *text)
{
    msg_error(text);
}

static void restore_terminal()
{
    if (!terminal_was_raw)
        return;
    term_set_raw(0);
    term_stop();
    out_flush_buffer();
    terminal_was_raw = 0;
}

void editor_exit(int code)
{
    if (!name_buffer)
        window_mode = 0;
    restore_terminal();
    line_tree_close_all();
    if (title_was_set)
        platform_restore_title();
    if (script_out_file) {
        efs_fclose(script_out_file);
        script_out_file = nullptr;
    }
    efs_release();
    ime_release();
    std::fflush(stdout);
    std::fflush(stderr);
    platform_exit(code);
}

void editor_exit_storage_failure(int code)
{
    if (screen_rows > 0)
        cursor_goto(screen_rows - 1, 0);
    out_text("\r\n");
    out_flush_buffer();
    editor_exit(code);
}

// Swap files of changed buffers are kept (never deleted) so that the text can
// be recovered; everything else is restored as at a normal exit.
void editor_exit_hangup(const char *why)
{
    for (Buffer *b = first_buffer; b; b = b->next) {
        if (!b->block_file)
            continue;
        if (b->changed)
            swap_preserve(b, 0);
        else
            line_tree_close(b); // nothing to recover: no stale swap file left behind
    }
    restore_terminal();
    if (title_was_set)
        platform_restore_title();
    if (script_out_file)
        efs_fclose(script_out_file);
    efs_release();
    std::fputs(why, stderr);
    if (*why && why[std::strlen(why) - 1] != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
    platform_exit(1);
}

/* ---- the command line ---- */

static const char switch_letters[] = "vnbrxocswTdRKkhB";

// The value of a switch that takes the next argument; usage error when none.
static char *switch_value(int *i, int argc, char **argv)
{
    if (*i + 1 >= argc)
        usage_exit(2);
    return argv[++*i];
}

static void switch_n_family(const char *arg)
{
    int c = (unsigned char)arg[2];
    if (c == 'w')
        window_mode = 0;
    else if (c == 'o') {
        if (window_mode != 0)
            window_mode = '1';
    } else if (c >= '0' && c <= '9') {
        config_number = c - '0';
        if (config_number > 3)
            config_number = 0;
    } else
        opt_updatecount = 0;
}

// -K: exactly three letters of "EJST" (either case); anything else resets
// jmask to "not given" and does not count as given.
static void switch_jmask(StartupState *st, char *value)
{
    if (std::strlen(value) != 3)
        return;
    for (int k = 0; k < 3; k++)
        if (value[k] >= 'a' && value[k] <= 'z')
            value[k] = (char)(value[k] - 'a' + 'A');
    if (std::strspn(value, "EJST") == 3) {
        opt_jmask = value;
        std::memcpy(st->saved_jmask, value, 4);
        st->jmask_given = 1;
    } else {
        opt_jmask = (char *)"";
        st->jmask_given = 0;
    }
}

static void switch_jcode(StartupState *st, const char *value)
{
    if (std::strlen(value) != 1 || !std::strchr("EJSUTejsut", value[0]))
        return;
    st->saved_jcode[0] = value[0];
    st->saved_jcode[1] = '\0';
    std::free(current_buffer->jcode);
    current_buffer->jcode = string_save(st->saved_jcode);
    st->jcode_given = 1;
}

static FILE *open_or_die(const char *name, const char *mode, const char *fmt)
{
    efs_init(); // before the platform starts it: the name may be an archive member
    FILE *f = efs_fopen(name, mode);
    if (!f) {
        std::fprintf(stderr, fmt, name);
        std::fflush(stderr);
        editor_exit(2);
    }
    return f;
}

// One switch argument at argv[*i]; may consume the next argument.
static void scan_one_switch(StartupState *st, int *i, int argc, char **argv)
{
    char *arg = argv[*i];
    if (arg[0] == '+') {
        st->initial_command = arg[1] ? arg + 1 : "$";
        return;
    }
    switch (arg[1]) {
    case 'c': st->initial_command = switch_value(i, argc, argv); break;
    case 'v':
    case 'R':
        view_only_mode = 1;
        current_buffer->readonly = 1;
        switch_n_family(arg);
        break;
    case 'n': switch_n_family(arg); break;
    case 'b': st->binary_requested = 1; break;
    case 'r': recover_on_start = 1; break;
    case 'o':
        if (arg[2] && !(arg[2] >= '0' && arg[2] <= '9')) {
            std::fputs("-o option needs numeric argument (or none)\n", stderr);
            std::fflush(stderr);
            editor_exit(2);
        }
        st->windows_requested = std::atoi(arg + 2);
        break;
    case 'x': break;
    case 'h': usage_exit(9);
    case 'T': st->terminal_name = switch_value(i, argc, argv); break;
    case 's':
        script_in_file = open_or_die(switch_value(i, argc, argv), "rb",
                                     "cannot open %s for reading\n");
        break;
    case 'w':
        script_out_file = open_or_die(switch_value(i, argc, argv), "ab",
                                      "cannot open %s for output\n");
        break;
    case 'B': {
        const char *name = switch_value(i, argc, argv);
        bench_start_ticks = (int32_t)platform_ticks();
        efs_init();
        script_in_file = efs_fopen(name, "rb");
        if (!script_in_file)
            usage_exit(9);
        break;
    }
    case 'K': switch_jmask(st, switch_value(i, argc, argv)); break;
    case 'k': switch_jcode(st, switch_value(i, argc, argv)); break;
    case 'd': switch_value(i, argc, argv); break;
    }
}

// Scans the switches; returns the index of the first argument after them.
static int scan_switches(StartupState *st, int argc, char **argv)
{
    int i = 1;
    for (; i < argc; i++) {
        const char *a = argv[i];
        int is_switch = a[0] == '+'
                        || (a[0] == '-' && a[1] && std::strchr(switch_letters, a[1]));
        if (!is_switch)
            break;
        scan_one_switch(st, &i, argc, argv);
    }
    return i;
}

// The last-position forms (-e, -t) and the file list.
static void scan_rest(StartupState *st, int i, int argc, char **argv)
{
    if (i >= argc)
        return;
    const char *a = argv[i];
    if (a[0] == '-' && (a[1] == 'e' || a[1] == 't')) {
        const char *value = a[2] ? a + 2 : nullptr;
        int left = argc - i - 1;
        if (!value && left == 1)
            value = argv[i + 1];
        else if ((value && left > 0) || left > 1)
            usage_exit(1);
        if (a[1] == 'e') {
            if (value)
                opt_errorfile = string_save(value);
            st->errorfile_mode = 1;
        } else {
            if (!value)
                usage_exit(2);
            st->tag_to_find = value;
        }
        return;
    }
    if (a[0] == '-')
        usage_exit(0);
    for (int j = i; j < argc; j++)
        if (ftp_strip_logins(argv[j])) // never used, never kept
            ftp_message(ftp_login_hint());
    int count = 0;
    char **list = nullptr;
    if (expand_file_args(argc - i, argv + i, &count, &list, 1, 0) && count > 0) {
        argument_count = count;
        argument_files = list;
        st->first_file = list[0];
    }
}

/* ---- start-up command files ---- */

// Drops one leading and one trailing double quote.
static void execute_environment_value(const char *value)
{
    char line[IO_BUFFER_SIZE];
    std::snprintf(line, sizeof line, "%s", value + (value[0] == '"'));
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '"')
        line[n - 1] = '\0';
    ex_execute_line(line);
}

// "$HOME/" + tail into out; 0 when HOME is not set or it does not fit.
static int home_file(const char *tail, char *out, int size)
{
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return 0;
#if defined(KOB_WINDOWS)
    const char *sep = "\\";
#else
    const char *sep = "/";
#endif
    int n = std::snprintf(out, (size_t)size, "%s%s%s", home, sep, tail);
    return n > 0 && n < size;
}

// A file of the current directory that another user could have written is
// read as if `secure` were on. Returns whether the file could be opened.
static int source_local(const char *name)
{
    // The check applies to the variant that is actually read, which is then
    // read by its own name (no second choice between check and read).
    char used[NAME_BUFFER_SIZE];
    if (!ex_source_name(name, used))
        return 0;
    int raised = secure_state == 0 && !platform_file_is_private(used);
    if (raised)
        secure_state = 1;
    int opened = ex_source_file(used);
    if (raised && secure_state == 1)
        secure_state = 0; // nothing was refused: back to unrestricted
    return opened;
}

static void run_startup_files()
{
    char home_kobrc[NAME_BUFFER_SIZE], home_exrc[NAME_BUFFER_SIZE];
    int have_kobrc = home_file("_kobrc", home_kobrc, sizeof home_kobrc);
    int have_exrc = home_file("_exrc", home_exrc, sizeof home_exrc);
    if (const char *v = std::getenv("KOBINIT")) {
        execute_environment_value(v);
    } else if (!have_kobrc || !ex_source_file(home_kobrc)) {
        if (const char *e = std::getenv("EXINIT"))
            execute_environment_value(e);
        else if (have_exrc)
            ex_source_file(home_exrc);
    }
    if (!opt_exrc)
        return;
    secure_state = opt_secure;
    int sourced = 0;
    if (!have_kobrc || !path_same_file("_kobrc", home_kobrc))
        sourced = source_local("_kobrc");
    if (!sourced && (!have_exrc || !path_same_file("_exrc", home_exrc)))
        source_local("_exrc");
}

/* ---- start-up ---- */

static void apply_binary_mode()
{
    Buffer *b = current_buffer;
    b->binary = 1;
    b->textwidth = 0;
    b->wrapmargin = 0;
    b->textmode = 0;
    b->modeline = 0;
    b->expandtab = 0;
    opt_textauto = 0;
}

// The command line wins over the start-up files.
static void restore_command_line_codes(StartupState *st)
{
    if (st->jmask_given && std::strcmp(opt_jmask, st->saved_jmask) != 0) {
        static char kept[4];
        std::memcpy(kept, st->saved_jmask, 4);
        opt_jmask = kept;
    }
    if (st->jcode_given && (!current_buffer->jcode
                            || std::strcmp(current_buffer->jcode, st->saved_jcode) != 0)) {
        std::free(current_buffer->jcode);
        current_buffer->jcode = string_save(st->saved_jcode);
    }
}

// A file argument converted from the system encoding, or null.
static char *argument_name(int index)
{
    if (index >= argument_count)
        return nullptr;
    const char *converted = file_name_from_system(argument_files[index], opt_kanji_options());
    if (!converted)
        return argument_files[index];
    static char name[KANJI_NAME_SIZE]; // the conversion's own buffers are reused by the next call
    std::snprintf(name, sizeof name, "%s", converted);
    return name;
}

static int program_is_view(const char *path)
{
    const char *tail = path;
    for (const char *p = path; *p; p++) {
        if (mb_is_lead((unsigned char)*p) && p[1]) {
            p++;
            continue;
        }
        if (*p == '/' || *p == '\\' || *p == ':')
            tail = p + 1;
    }
    return std::strcmp(tail, "view") == 0;
}

static void open_other_windows(int made)
{
    for (int i = 1; i < made; i++) {
        if (!current_window->next)
            break;
        window_enter(current_window->next, 0);
        char *name = argument_name(i);
        edit_file(name, name, nullptr, 0, 0);
        current_window->argument_index = i;
    }
    window_enter(first_window, 0);
}

[[noreturn]] static void main_loop()
{
    for (;;) {
        if (interrupted) {
            ta_get_key();
            interrupted = 0;
        }
        cursor_clamp();
        if (redraw_skip_once)
            redraw_skip_once = 0;
        else if (stuff_is_empty()) {
            cursor_update();
            if (visual_start.line != 0)
                screen_update(REDRAW_INVERTED);
            if (pending_redraw)
                screen_update(pending_redraw);
            if (kept_message)
                msg_show(kept_message);
            ruler_draw_current(0);
            cursor_to_window();
            cursor_show();
        }
        normal_dispatch();
    }
}

void editor_main(int argc, char **argv)
{
    StartupState st{};
    st.windows_requested = 1;

    editor_install_hooks();
    bf_init_allocator();
    platform_check_console();
    Window *w = window_alloc(nullptr);
    if (!w)
        editor_exit(0);
    current_window = first_window = last_window = w;
    if (!buffer_new(nullptr, nullptr, 0, 0))
        editor_exit(0);
    current_window->buffer = current_buffer;
    if (argc > 0 && program_is_view(argv[0])) {
        view_only_mode = 1;
        current_buffer->readonly = 1;
        opt_updatecount = 0;
    }
    int rest = scan_switches(&st, argc, argv);
    io_buffer = (char *)alloc_clear(IO_BUFFER_SIZE, 1, 1);
    name_buffer = (char *)alloc_clear(NAME_BUFFER_SIZE, 1, 1);
    if (!io_buffer || !name_buffer)
        editor_exit(0);
    ftp_message_hook = ftp_message;
    platform_init(argc - rest, argv + rest);
    opt_init();
    first_window->height = screen_rows - 1;
    command_row = screen_rows - 1;
    scan_rest(&st, rest, argc, argv);
    if (st.jmask_given)
        opt_mark_set("jmask");

    redraw_blocked = 1;
    current_buffer->window_count = 1;
    window_init(current_window);
    reg_init();
    term_init(st.terminal_name); // falls back to TERM or the builtin itself
    screen_image_alloc(0);
    msg_begin();

    hit_return_suppressed = 1;
    if (argument_count > 1)
        msg_showf("%d files to edit\n", argument_count);
    run_startup_files();

    term_set_raw(1);
    terminal_was_raw = 1;
    term_start();
    hit_return_suppressed = 0;
    if (secure_state == 2 || hit_return_pending)
        msg_hit_return(0);
    secure_state = 0;

    if (st.binary_requested)
        apply_binary_mode();
    restore_command_line_codes(&st);
    buffer_set_name(argument_name(0), argument_name(0), 0);
    window_title_update();
    title_was_set = 1;

    if (st.windows_requested == 0)
        st.windows_requested = argument_count;
    int made = st.windows_requested < 2 ? 1 : window_make_several(st.windows_requested);

    start_up_in_progress = 0;
    if (term_strings[TS_CVV] && *term_strings[TS_CVV]) {
        out_cap(term_strings[TS_CVV]);
        out_cap(term_strings[TS_CV]);
    }
    screen_image_alloc(1);
    // A message that needs RETURN (a read message longer than a row) waits
    // only after the text is drawn, so the prompt is not over an empty screen.
    hit_return_suppressed++;

    if (!recover_on_start)
        buffer_open();
    else {
        if (!line_tree_open())
            editor_exit_storage_failure(1);
        recovery_run();
    }
    context_mark_set();
    if (st.errorfile_mode && !error_list_read())
        editor_exit(3);
    open_other_windows(made);
    for (int i = made; i < argument_count; i++)
        buffer_add(argument_name(i));
    if (st.initial_command)
        ex_execute_line(st.initial_command);
    int wait_after_draw = 0;
    if (window_mode) {
        if (window_mode == 'w')
            platform_bring_to_front_later();
        hit_return_suppressed = 0;
        hit_return_pending = 0;
    } else {
        hit_return_suppressed--;
        wait_after_draw = hit_return_pending && hit_return_suppressed == 0;
        hit_return_pending = 0;
    }
    if (st.tag_to_find) {
        stuff_text(":ta ");
        stuff_text(st.tag_to_find);
        stuff_text("\n");
    }
    redraw_blocked = 0;
    screen_update(REDRAW_NOT_VALID);
    if (wait_after_draw) {
        cursor_update();
        msg_show_last();
    }
    if (opt_insertmode && stuff_is_empty())
        stuff_text("i");
    main_loop();
}
