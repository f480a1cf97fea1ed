#include "Function/Crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing by 8: kTables[k][n] is the register after byte n followed by k
// zero bytes, so eight bytes are taken in one step of eight lookups.
typedef std::array<std::array<uint32_t, 256>, 8> CrcTables;

constexpr CrcTables MakeTables()
{
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (kPolynomial ^ (c >> 1)) : (c >> 1);
        }
        t[0][n] = c;
    }
    for (size_t k = 1; k < t.size(); ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t prev = t[k - 1][n];
            t[k][n] = (prev >> 8) ^ t[0][prev & 0xFFu];
        }
    }
    return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du, "standard CRC-32 table");
static_assert(kTables[1][1] == 0x191B3141u && kTables[7][255] == 0x264B06E6u, "slicing tables");

inline uint32_t Step(uint32_t crc, unsigned char byte)
{
    return kTables[0][(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// The next four bytes as a little-endian word: the first byte in the low bits,
// which is the order the reflected register consumes them in.
inline uint32_t LoadLE32(const unsigned char* p)
{
    uint32_t w;
    memcpy(&w, p, sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

}  // namespace

uint32_t crc32_no_comp(uint32_t crc, const void* buf, size_t len)
{
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    if (p == nullptr) {
        return crc;
    }
    // Bytes up to a 4-byte boundary, then eight bytes a step, then the tail.
    while (len > 0 && (reinterpret_cast<uintptr_t>(p) & 3u) != 0) {
        crc = Step(crc, *p++);
        --len;
    }
    while (len >= 8) {
        const uint32_t lo = LoadLE32(p) ^ crc;
        const uint32_t hi = LoadLE32(p + 4);
        crc = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
              kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len > 0) {
        crc = Step(crc, *p++);
        --len;
    }
    return crc;
}

uint32_t crc32(uint32_t crc, const void* p, size_t len)
{
    return ~crc32_no_comp(~crc, p, len);
}
