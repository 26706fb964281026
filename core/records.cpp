// Definitions of the global editor state declared in core/records.h
// (screen size, window mode, the break flag and bench_start_ticks are the
// platform layer's: platform/platform_env.cpp).
#include "core/records.h"

Buffer *current_buffer;
Window *current_window;
Buffer *first_buffer, *last_buffer;
Window *first_window, *last_window;
Window *previous_window;
int32_t next_buffer_number = 1;
int32_t directory_changed;
int32_t editor_state = STATE_NORMAL;
int32_t redraw_blocked;
int32_t start_up_in_progress = 1;
int32_t pending_redraw;
int32_t redraw_skip_once;
const char *kept_message;
Position visual_start;
int32_t view_only_mode;
int32_t recover_on_start;
int32_t exit_in_progress;
int32_t secure_state;
FILE *script_in_file;
FILE *script_out_file;
int32_t config_number;
int32_t argument_count;
char **argument_files;
int32_t argument_list_owned;
char *io_buffer;
int32_t visual_block;
int32_t rec_active;
int32_t cmdline_needs_redraw;
char *name_buffer;
