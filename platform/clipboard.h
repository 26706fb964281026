// The system clipboard's text, for the clipboard register '@'.
//
// Text comes and goes in the encoding platform_clipboard_letter() names
// ('U' UTF-16LE on Windows, 'T' UTF-8 on Linux), its lines ending in CR LF
// whatever the system uses; the register converts to and from the internal
// code. Failures are silent: 0, and the register keeps its own contents.
#pragma once

#include <string>

char platform_clipboard_letter();
// The clipboard's text (without a terminating zero unit). 0 when there is
// no clipboard, it holds no text, or it cannot be read.
int platform_clipboard_get(std::string *text);
// Makes text the clipboard's contents. 0 on failure.
int platform_clipboard_set(const std::string &text);
