// Throughput of the CRC-32 over buffers of several sizes (the recovery
// journal's records, a test-station packet, a large block), beside zlib's
// crc32() called directly, which it wraps. Prints MB/s, best of a few rounds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Function/Crc32.h"

#ifdef DASHCAM_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr size_t kBytesPerRound = 256u << 20;
constexpr int kRounds = 5;

typedef uint32_t (*CrcFun)(uint32_t crc, const unsigned char* p, size_t len);

uint32_t XOurs(uint32_t crc, const unsigned char* p, size_t len)
{
    return crc32(crc, static_cast<const void*>(p), len);
}

#ifdef DASHCAM_BENCH_ZLIB
uint32_t XZlib(uint32_t crc, const unsigned char* p, size_t len)
{
    // zlib takes at most UINT_MAX bytes a call.
    uLong c = crc;
    c = ::crc32(c, p, static_cast<uInt>(len));
    return static_cast<uint32_t>(c);
}
#endif

// MB/s (10^6 bytes a second) of `fun` over `len` bytes at `p`, best of
// kRounds rounds of about kBytesPerRound bytes each; *pResult the last CRC.
double XMBps(CrcFun fun, const unsigned char* p, size_t len, uint32_t* pResult)
{
    const size_t calls = std::max<size_t>(1, kBytesPerRound / len);
    double best = 0;
    uint32_t crc = 0;
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < calls; ++i) {
            crc = fun(crc, p, len);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 0) {
            best = std::max(best, static_cast<double>(calls * len) / s / 1e6);
        }
    }
    *pResult = crc;
    return best;
}

}  // namespace

int main()
{
    const size_t sizes[] = {64, 1500, 64u << 10, 16u << 20};
    std::vector<unsigned char> data((16u << 20) + 8);
    uint32_t x = 1;
    for (unsigned char& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    bool same = true;
    printf("CRC-32, MB/s (best of %d rounds of %zu MiB)\n", kRounds, kBytesPerRound >> 20);
    for (size_t len : sizes) {
        for (size_t offset : {size_t(0), size_t(1)}) {
            const unsigned char* p = data.data() + offset;
            uint32_t ours = 0;
            const double mbps = XMBps(XOurs, p, len, &ours);
            printf("%9zu bytes, offset %zu: ours %8.0f", len, offset, mbps);
#ifdef DASHCAM_BENCH_ZLIB
            uint32_t ref = 0;
            const double zmbps = XMBps(XZlib, p, len, &ref);
            printf("   zlib crc32() %8.0f   ours/zlib %.2f", zmbps, zmbps > 0 ? mbps / zmbps : 0.0);
            if (ref != ours) {
                printf("   RESULTS DIFFER %08x %08x", ours, ref);
                same = false;
            }
#else
            printf("   (zlib not found: no reference)");
#endif
            printf("\n");
        }
    }
    return same ? 0 : 1;
}
