// The parts of the help file that are made from the editor's own tables:
// the text of an option's value and the short form of an ex command, as the
// help generator writes them and the help-file test reads them back.
#pragma once

#include "excmd/options.h"

// Layout of a row of the option table in the help file: the full name at
// column 0, the short name, the type, the default, and the meaning. A second
// row starting with "Windows: " at HELP_DEFAULT_COL gives the Windows default
// where it differs. Two blanks always end a default.
enum { HELP_SHORT_COL = 14, HELP_TYPE_COL = 20, HELP_DEFAULT_COL = 23, HELP_MEANING_COL = 37 };

// Writes the current value of option o as the help file shows a default:
// "on"/"off", the number, or the string in double quotes; "(none)" for an
// option that is accepted and does nothing. Uses the current buffer and
// window for local options, which must then exist.
void help_option_value(const OptionDef *o, char *out, int size);

// Writes ex command `index` of the command table in its shortest form with
// the rest in brackets ("s[ubstitute]", "wq"): the shortest prefix that the
// dispatcher's search finds as this command.
void help_command_short_form(int index, char *out, int size);
