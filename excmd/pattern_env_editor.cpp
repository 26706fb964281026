// The editor's side of the pattern engine's hooks: errors are shown as
// messages and the interrupt poll is the platform's break check.
#include "pattern/pattern_env.h"

#include "core/message.h"
#include "core/records.h"
#include "platform/platform.h"

void re_report_error(const char *text) { msg_error(text); }

int re_poll_interrupt()
{
    platform_break_check();
    return interrupted != 0;
}
