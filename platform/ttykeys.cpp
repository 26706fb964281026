// Decoder of terminal key sequences (see ttykeys.h).
#include "platform/ttykeys.h"

#include <cstring>

// Turns terminal key bytes into key codes with a state machine kept in TtyKeys, so a sequence may
// be split between calls. tty_keys_feed hands each byte to one_byte, which collects a sequence
// through keep until a final byte leads to finish, where key_table decides the output.
// tty_keys_flush settles what is still held when input stops. key_pair_filter is a separate path
// for undecoded input and carries only its held flag between calls.
struct KeySequence {
    const char *seq;    // the bytes after ESC
    uint8_t code;       // scan code after 0xFD, or 127 alone for Delete
};

// The key table: cursor keys, their shifted and controlled forms, F1-F10 and
// Shift-F1-F10 in the forms xterm, rxvt and the Linux console send.
static const KeySequence key_table[] = {
    {"[A", 'H'}, {"OA", 'H'}, {"[B", 'P'}, {"OB", 'P'},
    {"[D", 'K'}, {"OD", 'K'}, {"[C", 'M'}, {"OC", 'M'},
    {"[1;2A", 'I'}, {"[a", 'I'}, {"[5~", 'I'},
    {"[1;2B", 'Q'}, {"[b", 'Q'}, {"[6~", 'Q'},
    {"[1;2D", 's'}, {"[1;5D", 's'}, {"[d", 's'}, {"Od", 's'},
    {"[1;2C", 't'}, {"[1;5C", 't'}, {"[c", 't'}, {"Oc", 't'},
    {"OP", ';'}, {"OQ", '<'}, {"OR", '='}, {"OS", '>'},
    {"[11~", ';'}, {"[12~", '<'}, {"[13~", '='}, {"[14~", '>'},
    {"[[A", ';'}, {"[[B", '<'}, {"[[C", '='}, {"[[D", '>'}, {"[[E", '?'},
    {"[15~", '?'}, {"[17~", '@'}, {"[18~", 'A'}, {"[19~", 'B'},
    {"[20~", 'C'}, {"[21~", 'D'},
    {"[1;2P", 'T'}, {"[1;2Q", 'U'}, {"[1;2R", 'V'}, {"[1;2S", 'W'},
    {"O2P", 'T'}, {"O2Q", 'U'}, {"O2R", 'V'}, {"O2S", 'W'},
    {"[15;2~", 'X'}, {"[17;2~", 'Y'}, {"[18;2~", 'Z'}, {"[19;2~", '['},
    {"[20;2~", '\\'}, {"[21;2~", ']'},
    {"[3~", 127},
};

// A complete sequence: the table's bytes for it, or nothing.
static int finish(TtyKeys *k, uint8_t *out)
{
    int stored = 0;
    if (!k->overflow) {
        for (auto &e : key_table) {
            size_t l = std::strlen(e.seq);
            // k->len counts the ESC and e.seq does not: ESC [ A has len 3 and matches the two
            // bytes "[A".
            if ((int)l + 1 == k->len && std::memcmp(e.seq, k->seq + 1, l) == 0) {
                if (e.code != 127)
                    out[stored++] = 0xFD;
                out[stored++] = e.code;
                break;
            }
        }
    }
    k->state = TK_TEXT;
    k->len = 0;
    k->overflow = 0;
    return stored;
}

static void keep(TtyKeys *k, uint8_t c)
{
    // Bytes past the limit are lost but reading goes on to the final byte, so the tail of a long
    // sequence does not leak out as text.
    if (k->len < TK_SEQ_MAX)
        k->seq[k->len++] = c;
    else
        k->overflow = 1;
}

// Takes one byte in TK_TEXT state.
static int text_byte(TtyKeys *k, uint8_t c, uint8_t *out)
{
    if (c == 0x1B) {
        k->state = TK_ESC;
        // Needed because an ESC followed by an ordinary key leaves len at 1.
        k->len = 0;
        keep(k, c);
        return 0;
    }
    if (c == 0xFD) {
        k->state = TK_FD;
        return 0;
    }
    out[0] = c;
    return 1;
}

static int one_byte(TtyKeys *k, uint8_t c, uint8_t *out)
{
    switch (k->state) {
    case TK_TEXT:
        return text_byte(k, c, out);
    case TK_FD:
        k->state = TK_TEXT;
        if (c >= 0xA1 && c != 0xFF) {          // an EUC character, not a key
            out[0] = 0xFD;
            out[1] = c;
            return 2;
        }
        return text_byte(k, c, out);           // invariant 3: the 0xFD goes
    case TK_ESC:
        if (c == '[' || c == 'O') {
            keep(k, c);
            k->state = c == '[' ? TK_CSI : TK_SS3;
            return 0;
        }
        // Set before text_byte, which may choose a new state: ESC ESC [ A delivers one ESC, then
        // 0xFD 'H'.
        k->state = TK_TEXT;                    // ESC then an ordinary key
        out[0] = 0x1B;
        return 1 + text_byte(k, c, out + 1);
    case TK_MOUSE:
        if (--k->mouse_left == 0)
            k->state = TK_TEXT;
        return 0;
    case TK_SS3:
        if (c >= '0' && c <= '9') { keep(k, c); return 0; }
        if (c >= 0x40 && c <= 0x7E) { keep(k, c); return finish(k, out); }
        break;
    case TK_CSI:
        // '[' lies in the final-byte range, so without this case ESC [ [ A would end early and
        // leave 'A' as text.
        if (k->len == 2 && c == '[') { keep(k, c); return 0; }   // "\e[[A"
        if (k->len == 3 && k->seq[2] == '[') {
            if (c >= 0x40 && c <= 0x7E) { keep(k, c); return finish(k, out); }
            break;
        }
        if (c >= 0x20 && c <= 0x3F) { keep(k, c); return 0; }
        if (c >= 0x40 && c <= 0x7E) {
            // Only an M directly after ESC [ counts; the report bytes can have any value, so they
            // are counted, not examined.
            if (c == 'M' && k->len == 2) {      // old mouse report: 3 bytes follow
                k->state = TK_MOUSE;
                k->mouse_left = 3;
                k->len = 0;
                return 0;
            }
            keep(k, c);
            return finish(k, out);
        }
        break;
    }
    // Invariant 2: the sequence is dropped, the byte is text.
    k->state = TK_TEXT;
    k->len = 0;
    k->overflow = 0;
    return text_byte(k, c, out);
}

// An ESC held from the previous call can make the first byte store two, so out must not share in's
// buffer.
int tty_keys_feed(TtyKeys *k, const uint8_t *in, int n, uint8_t *out)
{
    int stored = 0;
    for (int i = 0; i < n; i++)
        stored += one_byte(k, in[i], out + stored);
    return stored;
}

int tty_keys_pending(const TtyKeys *k)
{
    return k->state != TK_TEXT;
}

int tty_keys_flush(TtyKeys *k, uint8_t *out)
{
    int stored = 0;
    // len == 2 means nothing followed the '[' or 'O'. A held 0xFD fails this test and is dropped
    // too.
    if (k->state == TK_ESC || ((k->state == TK_CSI || k->state == TK_SS3) && k->len == 2)) {
        for (int i = 0; i < k->len; i++)
            out[stored++] = k->seq[i];
    }
    k->state = TK_TEXT;
    k->len = 0;
    k->overflow = 0;
    return stored;
}

int key_pair_code_known(int code)
{
    static const char codes[] = "HPKMIQst;<=>?@ABCDTUVWXYZ[\\]S";
    // The lower bound matters: strchr would find code 0 at the string's terminator.
    return code > 0 && code < 128 && std::strchr(codes, code) != nullptr;
}

int key_pair_filter(KeyPairFilter *f, const uint8_t *in, int n, uint8_t *out)
{
    int stored = 0;
    for (int i = 0; i < n; i++) {
        uint8_t c = in[i];
        if (f->held) {
            f->held = 0;
            // Unlike the decoder, a rejected pair loses both bytes: 0xFD 'x' gives nothing here,
            // but 'x' from tty_keys_feed.
            if (key_pair_code_known(c) || (c >= 0xA1 && c != 0xFF)) {
                out[stored++] = 0xFD;
                out[stored++] = c;
            }
            continue;
        }
        if (c == 0xFD)
            f->held = 1;
        else
            out[stored++] = c;
    }
    return stored;
}
