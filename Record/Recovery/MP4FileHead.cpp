/*
 * Lays down and recognises the fixed 64-byte head. XMP4MakeFileHead builds it with an mdat size of
 * 0, and XMP4WriteFileHead writes it at offset 0. XMP4ReadFileHead compares a file's first bytes
 * with a freshly made head and reads mdat's size, either from the 32-bit header at 56 or from a
 * 16-byte large header laid over the second free box at 48.
 */
#include "Record/Recovery/MP4FileHead.h"

#include <cstring>

#include "Function/ByteOrder.h"
#include "Function/CardIO.h"

void XMP4MakeFileHead(uint8_t (&head)[tagMP4FileHead::kBytes])
{
    static const char kTypes[] = "ftypisom\0\0\x02\0isomiso2avc1mp41mp42";
    memset(head, 0, sizeof(head));
    XPutBE32(head, 36);
    // memcpy rather than a string copy, because the 32 bytes hold zero bytes.
    memcpy(head + 4, kTypes, 32);
    XPutBE32(head + 36, 12);
    memcpy(head + 40, "free#*Q#", 8);
    // The header-only free box at 48 leaves exactly 16 bytes to the first sample, room for a large
    // mdat header.
    XPutBE32(head + 48, 8);
    memcpy(head + 52, "free", 4);
    memcpy(head + 60, "mdat", 4);
}

emMP4FileHead XMP4ReadFileHead(const uint8_t* head, size_t len, uint64_t& mdatEnd)
{
    mdatEnd = 0;
    uint8_t want[tagMP4FileHead::kBytes];
    XMP4MakeFileHead(want);
    // The first 48 bytes must match the writer's exactly.
    if (head == nullptr || len < sizeof(want) || memcmp(head, want, tagMP4FileHead::kLargeMdatPos) != 0) {
        return emMP4FileHead_Foreign;
    }
    const uint8_t* large = head + tagMP4FileHead::kLargeMdatPos;
    // An intact free box means a 32-bit size: 0 is open, 1 to 7 are foreign, and 1000 gives an
    // mdatEnd of 1056.
    if (memcmp(large, want + tagMP4FileHead::kLargeMdatPos, 8) == 0) {
        const uint32_t size = XGetBE32(head + tagMP4FileHead::kMdatPos);
        if (memcmp(head + 60, "mdat", 4) != 0 || (size != 0 && size < 8)) {
            return emMP4FileHead_Foreign;
        }
        if (size == 0) {
            return emMP4FileHead_Open;
        }
        mdatEnd = tagMP4FileHead::kMdatPos + size;
        return emMP4FileHead_Closed;
    }
    // A large header needs size field 1, "mdat" and a 64-bit size of at least its own 16 bytes;
    // 5000 gives 5048. The upper bound keeps the addition from wrapping.
    const uint64_t size = (static_cast<uint64_t>(XGetBE32(large + 8)) << 32) | XGetBE32(large + 12);
    if (XGetBE32(large) != 1 || memcmp(large + 4, "mdat", 4) != 0 || size < 16 ||
        size > UINT64_MAX - tagMP4FileHead::kLargeMdatPos) {
        return emMP4FileHead_Foreign;
    }
    mdatEnd = tagMP4FileHead::kLargeMdatPos + size;
    return emMP4FileHead_Closed;
}

BOOL XMP4WriteFileHead(int fd)
{
    uint8_t head[tagMP4FileHead::kBytes];
    XMP4MakeFileHead(head);
    // Succeeds only when all 64 bytes were written.
    return XCardPwriteAll(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) ? 1 : 0;
}
