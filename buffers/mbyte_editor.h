// Character functions that read editor state: byte roles on lines of the
// current buffer (the kanji settings taken from the options are
// kanji_sync_settings of excmd/option_vars.h).
//
// Header-only, and kept out of kanji/: the kanji library is linked into grep
// and launcher without the editor, so it may not call the line tree or read
// options. Only editor modules include this file.
#pragma once

#include "core/records.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "kanji/mbyte.h"
#include "storage/memline.h"

// Role (MB_ROLE_*) of the byte at col of line in current_buffer.
inline int mb_line_byte_role(LineNumber line, ColumnNumber col)
{
    return mb_byte_role(ml_get(current_buffer, line, 0), col + 1);
}
