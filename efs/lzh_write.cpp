// LZH writer. The -lh5- stream is a sequence of blocks; each block holds its
// code count (16 bits), the code lengths of the literal/length tree (sent
// through a small tree of their own), the lengths of the distance tree, and
// then the codes, all bits most significant first.
//   literal/length symbols: 0-255 bytes, 256 + (length - 3) for a match of
//   3..256 bytes; distance symbols: 0 for distance 1, else the bit count b
//   of (distance - 1) followed by its b - 1 low bits.
// Invariants:
//   1. Every Huffman code is complete and at most 16 bits long, which the
//      readers' table builders require; a tree with one used symbol is sent
//      as that symbol with no bits.
//   2. A match never reaches before the start of the member and never more
//      than 8192 bytes back.
#include "efs/lzh_write.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace {

enum {
    NC = 510, NT = 19, NP = 14, CBIT = 9, TBIT = 5, PBIT = 4, MAX_BITS = 16,
    WINDOW = 8192, MIN_MATCH = 3, MAX_MATCH = 256, BLOCK_CODES = 16384,
    HASH_BITS = 15, CHAIN_LIMIT = 96
};

struct BitOut {
    std::vector<uint8_t> *out;
    uint32_t acc = 0;
    int bits = 0;
    void put(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; i--) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++bits == 8) {
                out->push_back((uint8_t)acc);
                acc = 0;
                bits = 0;
            }
        }
    }
    void flush()
    {
        if (bits)
            put(8 - bits, 0);
    }
};

// Code lengths (at most MAX_BITS, complete) for the used symbols of freq.
// Answers the number of used symbols; with one, *single is that symbol.
int make_lengths(const uint32_t *freq, int n, uint8_t *len, int *single)
{
    std::memset(len, 0, (size_t)n);
    std::vector<int> used;
    for (int i = 0; i < n; i++)
        if (freq[i])
            used.push_back(i);
    *single = used.empty() ? 0 : used[0];
    if (used.size() < 2)
        return (int)used.size();
    // Huffman tree: nodes 0..n-1 leaves, parents after.
    std::vector<uint64_t> weight(freq, freq + n);
    std::vector<int> parent((size_t)n * 2, -1);
    typedef std::pair<uint64_t, int> Item;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    for (int s : used)
        q.push({weight[(size_t)s], s});
    int next = n;
    while (q.size() > 1) {
        Item a = q.top();
        q.pop();
        Item b = q.top();
        q.pop();
        weight.push_back(a.first + b.first);
        parent[(size_t)a.second] = parent[(size_t)b.second] = next;
        q.push({a.first + b.first, next++});
    }
    int count[MAX_BITS + 1] = {};
    for (int s : used) {
        int d = 0;
        for (int p = s; parent[(size_t)p] >= 0; p = parent[(size_t)p])
            d++;
        count[std::min(d, (int)MAX_BITS)]++;
    }
    // Lengths over the limit were clamped: lengthen shorter codes until the
    // code is complete again.
    uint32_t total = 0;
    for (int i = 1; i <= MAX_BITS; i++)
        total += (uint32_t)count[i] << (MAX_BITS - i);
    while (total > (1u << MAX_BITS)) {
        count[MAX_BITS]--;
        for (int i = MAX_BITS - 1; i > 0; i--)
            if (count[i]) {
                count[i]--;
                count[i + 1] += 2;
                break;
            }
        total--;
    }
    // The most frequent symbols get the shortest codes.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    size_t k = 0;
    for (int l = 1; l <= MAX_BITS; l++)
        for (int c = 0; c < count[l]; c++)
            len[used[k++]] = (uint8_t)l;
    return (int)used.size();
}

// Canonical codes for the lengths: shorter codes first, symbols in order.
void make_codes(const uint8_t *len, int n, uint16_t *code)
{
    int count[MAX_BITS + 2] = {};
    for (int i = 0; i < n; i++)
        count[len[i]]++;
    count[0] = 0;
    uint32_t next[MAX_BITS + 2] = {}, c = 0;
    for (int l = 1; l <= MAX_BITS; l++) {
        c = (c + (uint32_t)count[l - 1]) << 1;
        next[l] = c;
    }
    for (int i = 0; i < n; i++)
        code[i] = len[i] ? (uint16_t)next[len[i]]++ : 0;
}

void write_pt_len(BitOut *bo, const uint8_t *len, int n, int nbit, int special)
{
    while (n > 0 && len[n - 1] == 0)
        n--;
    bo->put(nbit, (uint32_t)n);
    int i = 0;
    while (i < n) {
        int k = len[i++];
        if (k <= 6)
            bo->put(3, (uint32_t)k);
        else
            bo->put(k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            while (i < 6 && len[i] == 0)
                i++;
            bo->put(2, (uint32_t)((i - 3) & 3));
        }
    }
}

// Zero runs and lengths of the literal tree as symbols of the small tree.
template <class Fn> void walk_c_len(const uint8_t *c_len, Fn fn)
{
    int n = NC;
    while (n > 0 && c_len[n - 1] == 0)
        n--;
    int i = 0;
    while (i < n) {
        int k = c_len[i++];
        if (k == 0) {
            int run = 1;
            while (i < n && c_len[i] == 0) {
                i++;
                run++;
            }
            if (run <= 2) {
                for (int j = 0; j < run; j++)
                    fn(0, 0, 0);
            } else if (run <= 18) {
                fn(1, 4, run - 3);
            } else if (run == 19) {
                fn(0, 0, 0);
                fn(1, 4, 15);
            } else {
                fn(2, CBIT, run - 20);
            }
        } else {
            fn(k + 2, 0, 0);
        }
    }
}

struct Token {
    uint16_t c;     // literal/length symbol
    uint16_t dist;  // distance - 1 for a match
};

void send_block(BitOut *bo, const std::vector<Token> &tokens)
{
    uint32_t c_freq[NC] = {}, p_freq[NP] = {};
    for (const Token &t : tokens) {
        c_freq[t.c]++;
        if (t.c >= 256) {
            int b = 0;
            for (uint32_t d = t.dist; d; d >>= 1)
                b++;
            p_freq[b]++;
        }
    }
    uint8_t c_len[NC], pt_len[NT > NP ? NT : NP];
    uint16_t c_code[NC], pt_code[NT > NP ? NT : NP];
    int single;
    bo->put(16, (uint32_t)tokens.size());
    if (make_lengths(c_freq, NC, c_len, &single) >= 2) {
        make_codes(c_len, NC, c_code);
        uint32_t t_freq[NT] = {};
        walk_c_len(c_len, [&](int sym, int, int) { t_freq[sym]++; });
        int t_single;
        if (make_lengths(t_freq, NT, pt_len, &t_single) >= 2) {
            make_codes(pt_len, NT, pt_code);
            write_pt_len(bo, pt_len, NT, TBIT, 3);
        } else {
            std::memset(pt_len, 0, sizeof pt_len);
            std::memset(pt_code, 0, sizeof pt_code);
            bo->put(TBIT, 0);
            bo->put(TBIT, (uint32_t)t_single);
        }
        int used = NC;
        while (used > 0 && c_len[used - 1] == 0)
            used--;
        bo->put(CBIT, (uint32_t)used);
        walk_c_len(c_len, [&](int sym, int nbits, int value) {
            bo->put(pt_len[sym], pt_code[sym]);
            if (nbits)
                bo->put(nbits, (uint32_t)value);
        });
    } else {
        std::memset(c_len, 0, sizeof c_len);
        std::memset(c_code, 0, sizeof c_code);
        bo->put(TBIT, 0);
        bo->put(TBIT, 0);
        bo->put(CBIT, 0);
        bo->put(CBIT, (uint32_t)single);
    }
    int p_single;
    if (make_lengths(p_freq, NP, pt_len, &p_single) >= 2) {
        make_codes(pt_len, NP, pt_code);
        write_pt_len(bo, pt_len, NP, PBIT, -1);
    } else {
        std::memset(pt_len, 0, sizeof pt_len);
        std::memset(pt_code, 0, sizeof pt_code);
        bo->put(PBIT, 0);
        bo->put(PBIT, (uint32_t)p_single);
    }
    for (const Token &t : tokens) {
        bo->put(c_len[t.c], c_code[t.c]);
        if (t.c >= 256) {
            int b = 0;
            for (uint32_t d = t.dist; d; d >>= 1)
                b++;
            bo->put(pt_len[b], pt_code[b]);
            if (b > 1)
                bo->put(b - 1, t.dist & ((1u << (b - 1)) - 1));
        }
    }
}

void put16(std::vector<uint8_t> *o, uint32_t v)
{
    o->push_back((uint8_t)v);
    o->push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t> *o, uint32_t v)
{
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

} // namespace

uint16_t lzh_crc16(uint16_t crc, const uint8_t *data, size_t n)
{
    static uint16_t table[256];
    if (!table[1])
        for (unsigned i = 0; i < 256; i++) {
            unsigned r = i;
            for (int k = 0; k < 8; k++)
                r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
            table[i] = (uint16_t)r;
        }
    for (size_t i = 0; i < n; i++)
        crc = (uint16_t)(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

void lzh_compress_lh5(const uint8_t *data, size_t n, std::vector<uint8_t> *out)
{
    BitOut bo;
    bo.out = out;
    std::vector<int32_t> head((size_t)1 << HASH_BITS, -1), prev(WINDOW, -1);
    auto hash = [&](size_t i) {
        return ((uint32_t)data[i] << 10 ^ (uint32_t)data[i + 1] << 5 ^ data[i + 2]) & ((1u << HASH_BITS) - 1);
    };
    auto insert = [&](size_t i) {
        if (i + MIN_MATCH > n)
            return;
        uint32_t h = hash(i);
        prev[i & (WINDOW - 1)] = head[h];
        head[h] = (int32_t)i;
    };
    std::vector<Token> tokens;
    tokens.reserve(BLOCK_CODES);
    size_t i = 0;
    while (i < n) {
        size_t best = 0, best_pos = 0;
        if (i + MIN_MATCH <= n) {
            size_t limit = std::min((size_t)MAX_MATCH, n - i);
            int32_t cand = head[hash(i)];
            for (int chain = 0; cand >= 0 && chain < CHAIN_LIMIT; chain++) {
                if (i - (size_t)cand > WINDOW)
                    break;
                const uint8_t *a = data + cand, *b = data + i;
                if (a[best] == b[best]) {
                    size_t l = 0;
                    while (l < limit && a[l] == b[l])
                        l++;
                    if (l > best) {
                        best = l;
                        best_pos = (size_t)cand;
                        if (l == limit)
                            break;
                    }
                }
                cand = prev[(size_t)cand & (WINDOW - 1)];
            }
        }
        if (best >= MIN_MATCH) {
            tokens.push_back(Token{(uint16_t)(256 + best - MIN_MATCH), (uint16_t)(i - best_pos - 1)});
            for (size_t k = 0; k < best; k++)
                insert(i + k);
            i += best;
        } else {
            tokens.push_back(Token{data[i], 0});
            insert(i);
            i++;
        }
        if (tokens.size() == BLOCK_CODES) {
            send_block(&bo, tokens);
            tokens.clear();
        }
    }
    if (!tokens.empty())
        send_block(&bo, tokens);
    bo.flush();
}

int lzh_write_archive(const LzhEntry *entries, int count, std::vector<uint8_t> *out)
{
    for (int e = 0; e < count; e++) {
        const LzhEntry &m = entries[e];
        size_t name_len = std::strlen(m.name);
        if (name_len == 0 || name_len > 60000)
            return 0;
        std::vector<uint8_t> packed;
        int folder = m.name[name_len - 1] == '/';
        const char *method = folder ? "-lhd-" : "-lh5-";
        if (m.size && !folder)
            lzh_compress_lh5(m.data, m.size, &packed);
        if (!folder && (!m.size || packed.size() >= m.size)) {
            method = "-lh0-";
            packed.assign(m.data, m.data + m.size);
        }
        // Folder and file name go into their own extended headers; the folder
        // uses 0xFF between its parts and after the last one.
        const char *slash = std::strrchr(m.name, '/');
        std::vector<uint8_t> dir, file;
        if (slash) {
            for (const char *p = m.name; p <= slash; p++)
                dir.push_back(*p == '/' ? 0xFF : (uint8_t)*p);
            file.assign((const uint8_t *)slash + 1, (const uint8_t *)m.name + name_len);
        } else {
            file.assign((const uint8_t *)m.name, (const uint8_t *)m.name + name_len);
        }
        std::vector<uint8_t> h;
        h.reserve(64 + dir.size() + file.size()); // one allocation for the fixed part
        put16(&h, 0); // total size, filled in below
        h.insert(h.end(), method, method + 5);
        put32(&h, (uint32_t)packed.size());
        put32(&h, folder ? 0 : (uint32_t)m.size);
        put32(&h, (uint32_t)m.mtime);
        h.push_back(0x20); // archive attribute
        h.push_back(2);    // header level
        put16(&h, folder ? 0 : lzh_crc16(0, m.data, m.size));
        h.push_back('U');
        // Extended headers: size (counting type, data and the next size),
        // then each holds the next one's size.
        put16(&h, 5); // the common header (header CRC)
        h.push_back(0x00);
        size_t crc_at = h.size();
        put16(&h, 0);
        put16(&h, (uint32_t)(3 + file.size()));
        h.push_back(0x01);
        h.insert(h.end(), file.begin(), file.end());
        if (!dir.empty()) {
            put16(&h, (uint32_t)(3 + dir.size()));
            h.push_back(0x02);
            h.insert(h.end(), dir.begin(), dir.end());
        }
        put16(&h, 5);
        h.push_back(0x50); // permissions
        put16(&h, m.mode ? m.mode & 07777 : 0644);
        put16(&h, 0); // no further header
        // A total size with a zero low byte would read as the end mark.
        if ((h.size() & 0xFF) == 0)
            h.push_back(0);
        h[0] = (uint8_t)h.size();
        h[1] = (uint8_t)(h.size() >> 8);
        uint16_t hcrc = lzh_crc16(0, h.data(), h.size());
        h[crc_at] = (uint8_t)hcrc;
        h[crc_at + 1] = (uint8_t)(hcrc >> 8);
        out->insert(out->end(), h.begin(), h.end());
        out->insert(out->end(), packed.begin(), packed.end());
    }
    out->push_back(0);
    return 1;
}
