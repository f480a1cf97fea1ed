// The recording's fixed head as recovery writes and reads it, against the
// head the writer itself puts down.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Function/ByteOrder.h"
#include "Record/Recovery/MP4FileHead.h"
#include "Record/MP4/MP4TestFile.h"

namespace {

using namespace mp4test;

TEST(MP4FileHead, IsTheHeadTheWriterPutsDown)
{
    CScratchDir dir;
    CMP4Muxer mux;
    // Opening the muxer writes only the fixed head, so the file holds exactly kBytes.
    ASSERT_TRUE(XOpenTestMuxer(mux, dir / "a.mp4"));
    const std::vector<uint8_t> written = XReadAll(dir / "a.mp4");
    ASSERT_EQ(written.size(), tagMP4FileHead::kBytes);
    uint8_t head[tagMP4FileHead::kBytes];
    XMP4MakeFileHead(head);
    EXPECT_EQ(std::vector<uint8_t>(head, head + sizeof(head)), written);
    // `end` starts at 1 so that the reader's reset to 0 for an open head can be seen.
    uint64_t end = 1;
    EXPECT_EQ(XMP4ReadFileHead(written.data(), written.size(), end), emMP4FileHead_Open);
    EXPECT_EQ(end, 0u);
}

struct tagHeadCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    emMP4FileHead kind;
    uint64_t mdatEnd;
};

TEST(MP4FileHead, ReadsWhatACutLeft)
{
    // mdatEnd is mdat's header offset plus its size. Closed gives 56 + 1000 = 1056. The large form
    // starts at 48 with high word 1 and low word 16, so 48 + 2^32 + 16. Open (size 0) gives 0, as
    // does a size of 7, which is below the 8-byte header.
    const tagHeadCase cases[] = {
        {"closed", [](std::vector<uint8_t>& h) { XPutBE32(&h[56], 1000); }, emMP4FileHead_Closed, 1056},
        {"open", [](std::vector<uint8_t>&) {}, emMP4FileHead_Open, 0},
        {"large mdat header",
         [](std::vector<uint8_t>& h) {
             // The large header starts at 48, the 64-bit size fills 56..63 and the type moves to
             // 52.
             XPutBE32(&h[48], 1);
             memcpy(&h[52], "mdat", 4);
             XPutBE32(&h[56], 1);
             XPutBE32(&h[60], 16);
         },
         emMP4FileHead_Closed, 48 + (1ull << 32) + 16},
        {"zeroed", [](std::vector<uint8_t>& h) { h.assign(h.size(), 0); }, emMP4FileHead_Foreign, 0},
        {"a brand changed", [](std::vector<uint8_t>& h) { h[20] ^= 0x20; }, emMP4FileHead_Foreign, 0},
        {"the free box's mark changed", [](std::vector<uint8_t>& h) { h[44] = '!'; }, emMP4FileHead_Foreign, 0},
        {"mdat's type lost", [](std::vector<uint8_t>& h) { memset(&h[60], 0, 4); }, emMP4FileHead_Foreign, 0},
        {"mdat below its header", [](std::vector<uint8_t>& h) { XPutBE32(&h[56], 7); }, emMP4FileHead_Foreign, 0},
        {"short", [](std::vector<uint8_t>& h) { h.resize(63); }, emMP4FileHead_Foreign, 0},
    };
    uint8_t base[tagMP4FileHead::kBytes];
    XMP4MakeFileHead(base);
    for (const tagHeadCase& k : cases) {
        std::vector<uint8_t> h(base, base + sizeof(base));
        k.change(h);
        // It is checked that a foreign head leaves `end` at 0.
        uint64_t end = 0;
        EXPECT_EQ(XMP4ReadFileHead(h.data(), h.size(), end), k.kind) << k.name;
        EXPECT_EQ(end, k.mdatEnd) << k.name;
    }
}

TEST(MP4FileHead, WrittenOverWhatACutLeft)
{
    CScratchDir dir;
    const std::string path = dir / "v.mp4";
    // The 0xEE filler shows which bytes the head write touches.
    std::vector<uint8_t> bytes(200, 0xEE);
    bytes[0] = 0;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(XMP4WriteFileHead(fd));
    close(fd);
    const std::vector<uint8_t> now = XReadAll(path);
    uint8_t head[tagMP4FileHead::kBytes];
    XMP4MakeFileHead(head);
    ASSERT_EQ(now.size(), 200u);
    // Only the first 64 bytes are replaced. The other 136 stay as they were and the file keeps its
    // size of 200.
    EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 64), std::vector<uint8_t>(head, head + 64));
    EXPECT_EQ(std::vector<uint8_t>(now.begin() + 64, now.end()), std::vector<uint8_t>(136, 0xEE));
}

}  // namespace
