// Texts of the generated parts of the help file (tags/helpdoc.h).
#include "tags/helpdoc.h"

#include <cstdio>
#include <cstring>

#include "excmd/excmd_int.h"

// Turns option values and ex command names into text, each cut to the caller's buffer size by
// snprintf.
void help_option_value(const OptionDef *o, char *out, int size)
{
    // A local option may have a null var, so only a non-local one stops here, before the pointer
    // is read.
    if (!o->var && !(o->flags & OPT_LOCAL)) {
        std::snprintf(out, (size_t)size, "(none)");
        return;
    }
    void *v = get_varp(o);
    if (o->flags & OPT_BOOL)
        std::snprintf(out, (size_t)size, "%s", *(int32_t *)v ? "on" : "off");
    else if (o->flags & OPT_NUMBER)
        std::snprintf(out, (size_t)size, "%ld", (long)*(int32_t *)v);
    else
        std::snprintf(out, (size_t)size, "\"%s\"", *(char **)v ? *(char **)v : "");
}

void help_command_short_form(int index, char *out, int size)
{
    const char *name = ex_commands[index].name;
    int len = (int)std::strlen(name), n = 1;
    // The full length is never looked up: "wq" tries only "w", then n reaches 2 and no brackets
    // are written.
    while (n < len && ex_find_command(name, n) != index)
        n++;
    if (n >= len)
        std::snprintf(out, (size_t)size, "%s", name);
    else
        std::snprintf(out, (size_t)size, "%.*s[%s]", n, name, name + n);
}
