// Raw key input: script-in files, the platform key reader, conversion from
// the keyboard encoding, and recognition of key-code sequences.
//
// Conversion state (kept between calls of term_read_input):
//   carry          the converter's state: an incomplete character that ended
//                  a read, and the JIS shift state.
//   key_pair_held  a read ended with the 0xFD of a special key.
//   left           converted bytes that did not fit into the caller's buffer.
// Invariants:
//   1. The pairs 0xFD x of the platform (special keys) never enter the
//      conversion; they are copied unchanged.
//   2. NUL becomes K_NUL after conversion, only in text bytes.
#include <cstring>

#include "core/records.h"
#include "display/screen.h"
#include "display/term.h"
#include "display/term_int.h"
#include "efs/efs.h"
#include "excmd/option_vars.h"
#include "kanji/kconv.h"
#include "platform/platform.h"

FILE *script_stack[SCRIPT_STACK_SIZE];
int (*term_read_hook)(char *buffer, int max, int wait_ms);
int32_t script_index;

enum { LEFT_SIZE = IO_BUFFER_SIZE, READ_MAX = 512, KEY_PAIR = 0xFD };

static ConversionCarry carry;    // incomplete character and JIS shift state
static int key_pair_held;        // a read ended with the first byte of a key pair
static unsigned char left[LEFT_SIZE];
static int left_len, left_pos;

void term_input_reset()
{
    carry = ConversionCarry{};
    key_pair_held = 0;
    left_len = left_pos = 0;
}

static int keyboard_letter()
{
    int c = opt_jmask && opt_jmask[0] ? (unsigned char)opt_jmask[0] : 'S';
    return c & ~0x20;
}

static int read_keys(char *buffer, int max, int wait_ms)
{
    return term_read_hook ? term_read_hook(buffer, max, wait_ms)
                          : platform_read_keys(buffer, max, wait_ms);
}

// ---- Script-in files ----

// Takes the -s file into the stack the first time it is seen.
static void adopt_script_file()
{
    if (!script_in_file)
        return;
    for (int i = 0; i < SCRIPT_STACK_SIZE; i++)
        if (script_stack[i] == script_in_file)
            return;
    if (!script_stack[script_index])
        script_stack[script_index] = script_in_file;
}

static void script_close_top()
{
    FILE *f = script_stack[script_index];
    if (f == script_in_file)
        script_in_file = nullptr;
    efs_fclose(f);
    script_stack[script_index] = nullptr;
    if (script_index > 0)
        script_index--;
}

// One byte from the script stack into *out: 1 read, 0 no script open,
// -1 a script was closed by the interrupt.
static int script_read(char *out)
{
    adopt_script_file();
    while (script_stack[script_index]) {
        if (!interrupted) {
            int c = getc(script_stack[script_index]);
            if (c != EOF) {
                *out = c == 0 ? (char)K_NUL : (char)c;
                return 1;
            }
        }
        int by_interrupt = interrupted != 0;
        script_close_top();
        if (by_interrupt)
            return -1;
    }
    return 0;
}

// ---- Conversion ----

static int append_left(const unsigned char *p, int n)
{
    if (n > LEFT_SIZE - left_len)
        n = LEFT_SIZE - left_len;
    memcpy(left + left_len, p, (size_t)n);
    left_len += n;
    return n;
}

// Converts a run of text bytes into left (NUL to K_NUL afterwards).
static void convert_text(int letter, const unsigned char *src, int n)
{
    if (n <= 0)
        return;
    int start = left_len;
    if (letter == 'S') {
        append_left(src, n);
    } else {
        int got = kanji_to_internal((const char *)src, n, (char *)left + left_len,
                                    LEFT_SIZE - left_len, &carry, (char)letter, nullptr);
        if (got < 0)
            append_left(src, n);  // no room for the converted form: keep the bytes
        else
            left_len += got;
    }
    for (int i = start; i < left_len; i++)
        if (left[i] == 0)
            left[i] = K_NUL;
}

// Splits raw input into text runs (converted) and special-key pairs (copied
// unchanged: they are no text in any encoding).
static void convert_input(const unsigned char *raw, int n)
{
    int letter = keyboard_letter();
    int i = 0;
    while (i < n) {
        int j = i;
        while (j < n && raw[j] != KEY_PAIR)
            j++;
        convert_text(letter, raw + i, j - i);
        if (j >= n)
            break;
        if (j + 1 < n) {
            append_left(raw + j, 2);
            i = j + 2;
        } else {
            key_pair_held = 1;  // its second byte is still to come
            i = n;
        }
    }
}

// Moves up to maxlen bytes of left into buf.
static int take_left(char *buf, int maxlen)
{
    int n = left_len - left_pos;
    if (n > maxlen)
        n = maxlen;
    memcpy(buf, left + left_pos, (size_t)n);
    left_pos += n;
    if (left_pos == left_len)
        left_pos = left_len = 0;
    return n;
}

// The bytes of an incomplete character (or a lone 0xFD), unconverted.
static int take_held(char *buf, int maxlen)
{
    int n = 0;
    for (int i = 0; i < carry.pending_count && n < maxlen; i++)
        buf[n++] = (char)(carry.pending[i] ? (int)carry.pending[i] : (int)K_NUL);
    if (key_pair_held && n < maxlen)
        buf[n++] = (char)KEY_PAIR;
    int mode = carry.mode;
    carry = ConversionCarry{};
    carry.mode = mode;
    key_pair_held = 0;
    return n;
}

// Discards all pending raw input after an interrupt.
static void discard_input()
{
    char junk[READ_MAX];
    while (read_keys(junk, sizeof junk, 0) > 0) {
    }
    term_input_reset();
}

int term_read_input(char *buf, int maxlen, int wait_ms)
{
    if (maxlen <= 0)
        return 0;
    if (wait_ms == -1 || wait_ms > 100) {
        cursor_show();
        out_flush_buffer();
    }
    int s = script_read(buf);
    if (s > 0)
        return 1;
    if (interrupted) {
        discard_input();
        if (s < 0) {
            buf[0] = 27;  // a script ended by the interrupt: ESC ends what it began
            return 1;
        }
        return 0;
    }
    if (left_len > left_pos)
        return take_left(buf, maxlen);
    unsigned char raw[READ_MAX + 1];
    int want = maxlen < READ_MAX ? maxlen : READ_MAX, got, held = 0;
    if (key_pair_held || carry.pending_count > 0) {
        got = read_keys((char *)raw + key_pair_held, want, opt_timeoutlen);
        if (got <= 0)
            return take_held(buf, maxlen);  // nothing more came: as they are
        if (key_pair_held) {
            raw[0] = KEY_PAIR;
            key_pair_held = 0;
            held = 1;
        }
    } else {
        got = read_keys((char *)raw, want, wait_ms);
        if (got <= 0)
            return 0;
    }
    convert_input(raw, held + got);
    return take_left(buf, maxlen);
}

// ---- Key-code sequences ----

int term_match_key(char *buf)
{
    int len = (int)strlen(buf);
    for (int slot = TS_KU; slot <= TS_UNDO; slot++) {
        const char *cap = term_strings[slot];
        if (!cap || !*cap)
            continue;
        int cap_len = (int)strlen(cap);
        int n = cap_len < len ? cap_len : len;
        if (n == 0 || memcmp(buf, cap, (size_t)n) != 0)
            continue;
        if (len < cap_len)
            return -1;  // only the beginning of the sequence has arrived
        int code_len = slot == TS_DEL ? 1 : 2;
        memmove(buf + code_len, buf + cap_len, (size_t)(len - cap_len + 1));
        if (slot == TS_DEL) {
            buf[0] = (char)K_DEL;
        } else {
            buf[0] = (char)K_SPECIAL;
            buf[1] = (char)('A' + slot - TS_KU);
        }
        return len - cap_len + code_len;
    }
    return 0;
}
