// LZH archive writer: level-2 headers, members compressed with the -lh5-
// method (8 KiB window, static Huffman blocks) or stored (-lh0-) when that is
// no larger. Portable; the archive kinds' write-back uses it where no
// archiver library writes LZH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzhEntry {
    const char *name;      // path inside the archive, '/' between folders;
                           // a name ending in '/' is a folder entry (-lhd-)
    const uint8_t *data;
    size_t size;
    int64_t mtime;         // seconds since 1970
    uint32_t mode;         // permission bits (0 = 0644)
};

// CRC-16 (polynomial 0xA001, reflected) as the format uses it.
uint16_t lzh_crc16(uint16_t crc, const uint8_t *data, size_t n);
// The -lh5- bit stream of data appended to out.
void lzh_compress_lh5(const uint8_t *data, size_t n, std::vector<uint8_t> *out);
// A whole archive (every member, then the end mark) appended to out. 0 when
// a name does not fit a header (longer than 60000 bytes or empty).
int lzh_write_archive(const LzhEntry *entries, int count, std::vector<uint8_t> *out);
