// Character functions that read editor state: byte roles on lines of the
// current buffer and the kanji settings taken from the options.
//
// Header-only on purpose: kanji/ is linked into grep and launcher without the
// editor, so nothing in the library may call the line tree or read options.
// Only editor modules include this file.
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

// Makes kanji_settings follow the options jkanaconv, option (bit 0x40) and
// jmask (system letter); the options module calls it after each change.
inline void kanji_sync_settings()
{
    kanji_settings.kana_conv = opt_jkanaconv;
    kanji_settings.jis_escapes_only = (opt_option & 0x40) != 0;
    kanji_settings.system_code = opt_jmask && opt_jmask[0] && opt_jmask[1] && opt_jmask[2] ? opt_jmask[2] : 'S';
}
