#include "Function/Crc32.h"

#include <zlib.h>

// zlib's CRC-32 is the standard one, several bytes a step.
uint32_t crc32(uint32_t crc, const void* p, size_t len)
{
    if (p == nullptr) {
        return crc;
    }
    return static_cast<uint32_t>(crc32_z(static_cast<uLong>(crc), static_cast<const Bytef*>(p), len));
}

uint32_t crc32_no_comp(uint32_t crc, const void* buf, size_t len)
{
    return ~crc32(~crc, buf, len);
}
