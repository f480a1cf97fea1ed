// The video samples of a recording found in its media data alone: slices
// behind their lengths, audio runs between them, damage and a torn end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Function/ByteOrder.h"
#include "Record/Recovery/MP4DataScan.h"
#include "Record/MP4/MP4TestFile.h"

namespace {

using namespace mp4test;

typedef std::vector<uint8_t> Bytes;

// Bytes that look like compressed data.
class CNoise {
public:
    explicit CNoise(uint32_t seed) : m_State(seed) {}
    uint8_t Next()
    {
        m_State = m_State * 1103515245u + 12345u;
        return static_cast<uint8_t>(m_State >> 16);
    }

private:
    uint32_t m_State;
};

struct tagTruthUnit {
    uint64_t offset;
    uint32_t size;
    bool bKey;
};

// An mdat as the writer lays it out: GOPs of a key frame and P-frames,
// each an H.264 slice behind its 4-byte length (PPS id 0), and before every
// key frame but the first a run of audio frames whose first byte is 0 or
// 1 as raw AAC's is. The 64 bytes before it stand for the head.
struct tagData {
    Bytes bytes;
    std::vector<tagTruthUnit> units;

    void Slice(bool key, uint32_t body, CNoise& noise)
    {
        const uint8_t head[3] = {0x65, 0x88, 0x84};  // IDR, first MB 0, I slice, PPS 0
        const uint8_t pHead[2] = {0x41, 0x9A};       // non-IDR, first MB 0, P slice, PPS 0
        const uint32_t headLen = key ? 3 : 2;
        const uint32_t len = headLen + body;
        units.push_back({bytes.size(), 4 + len, key});
        uint8_t l[4];
        XPutBE32(l, len);
        bytes.insert(bytes.end(), l, l + 4);
        bytes.insert(bytes.end(), key ? head : pHead, (key ? head : pHead) + headLen);
        for (uint32_t i = 0; i < body; ++i) {
            bytes.push_back(noise.Next());
        }
    }
    void Audio(int frames, CNoise& noise)
    {
        for (int f = 0; f < frames; ++f) {
            bytes.push_back(static_cast<uint8_t>(f & 1));
            for (int i = 0; i < 40 + f * 3; ++i) {
                bytes.push_back(noise.Next());
            }
        }
    }
};

// Slices of `scale` times 3000 bytes (key frames) and about 550 bytes.
tagData MakeData(int gops, int gop = 15, uint32_t scale = 1)
{
    tagData d;
    d.bytes.assign(64, 0x11);
    CNoise noise(7);
    for (int g = 0; g < gops; ++g) {
        if (g > 0) {
            d.Audio(6, noise);
        }
        d.Slice(true, (3000 + g * 10) * scale, noise);
        for (int f = 1; f < gop; ++f) {
            d.Slice(false, (400 + (f * 37) % 300) * scale, noise);
        }
    }
    return d;
}

BOOL Scan(const Bytes& bytes, tagMP4DataScanResult& r, uint32_t ppsId = 0, uint32_t max = 100000)
{
    CScratchDir dir;
    const std::string path = dir / "v.mp4";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    const BOOL ok = CMP4DataScan::Scan(fd, bytes.size(), ppsId, 3000, max, r);
    close(fd);
    return ok;
}

struct tagScanCase {
    const char* name;
    // Changes the data; the indexes of the units that must come back as
    // samples, and of those that come back as lost time.
    std::function<void(tagData&, std::vector<size_t>& kept, std::vector<size_t>& dropped)> change;
};

// Indexes [from, to).
void Range(std::vector<size_t>& v, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        v.push_back(i);
    }
}

TEST(MP4DataScan, FindsTheSlicesTheWriterPutDown)
{
    const int kGops = 6;
    const int kGop = 15;
    const size_t all = kGops * kGop;
    const tagScanCase cases[] = {
        {"whole", [&](tagData&, std::vector<size_t>& kept, std::vector<size_t>&) { Range(kept, 0, all); }},
        {"an audio run that begins like a slice running over the key frame",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>&) {
             // The run before GOP 2: 4096 bytes of a P slice from its first frame on.
             const size_t at = d.units[2 * kGop - 1].offset + d.units[2 * kGop - 1].size;
             const uint8_t fake[6] = {0x00, 0x00, 0x10, 0x00, 0x41, 0x9A};
             std::copy(fake, fake + 6, d.bytes.begin() + static_cast<std::ptrdiff_t>(at));
             Range(kept, 0, all);
         }},
        {"2 KiB zeroed from a P-frame on: the frames after it up to the key frame are lost time",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>& dropped) {
             const size_t first = 2 * kGop + 5;
             const uint64_t from = d.units[first].offset;
             std::fill(d.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       d.bytes.begin() + static_cast<std::ptrdiff_t>(from + 2048), 0);
             size_t after = first;
             while (d.units[after].offset < from + 2048) {
                 ++after;
             }
             Range(kept, 0, first);
             Range(dropped, after, 3 * kGop);
             Range(kept, 3 * kGop, all);
         }},
        {"a key frame's head garbled: its GOP is lost time",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>& dropped) {
             d.bytes[d.units[3 * kGop].offset + 4] |= 0x80;
             Range(kept, 0, 3 * kGop);
             Range(dropped, 3 * kGop + 1, 4 * kGop);
             Range(kept, 4 * kGop, all);
         }},
        {"the last slice torn by the file's end",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>&) {
             d.bytes.resize(d.units.back().offset + d.units.back().size - 1);
             Range(kept, 0, all - 1);
         }},
        {"a key frame that reads as a P-frame: lost time up to the next key frame",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>& dropped) {
             d.bytes[d.units[3 * kGop].offset + 4] = 0x21;
             Range(kept, 0, 3 * kGop);
             Range(dropped, 3 * kGop, 4 * kGop);
             Range(kept, 4 * kGop, all);
         }},
        {"P-frames first: taken from the first key frame on",
         [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>&) {
             d.bytes[d.units[0].offset + 4] = 0x21;
             Range(kept, kGop, all);
         }},
        {"zeros after the last slice", [&](tagData& d, std::vector<size_t>& kept, std::vector<size_t>&) {
             d.bytes.insert(d.bytes.end(), 10000, 0);
             Range(kept, 0, all);
         }},
    };
    const tagData base = MakeData(kGops, kGop);
    for (const tagScanCase& k : cases) {
        SCOPED_TRACE(k.name);
        tagData d = base;
        std::vector<size_t> kept;
        std::vector<size_t> dropped;
        k.change(d, kept, dropped);
        tagMP4DataScanResult r;
        ASSERT_TRUE(Scan(d.bytes, r));
        std::vector<tagMP4JournalSample> video;
        size_t lost = 0;
        for (const tagMP4JournalSample& s : r.samples) {
            if (s.kind == emMP4JournalEntry_VideoLost) {
                EXPECT_EQ(s.duration, 3000u);
                ++lost;
            } else {
                ASSERT_EQ(s.kind, emMP4JournalEntry_Video);
                video.push_back(s);
            }
        }
        EXPECT_EQ(lost, dropped.size());
        EXPECT_EQ(r.dropped, dropped.size());
        ASSERT_EQ(video.size(), kept.size());
        EXPECT_EQ(r.videoSamples, kept.size());
        uint64_t end = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            const tagTruthUnit& u = base.units[kept[i]];
            EXPECT_EQ(video[i].offset, u.offset) << i;
            EXPECT_EQ(video[i].size, u.size) << i;
            EXPECT_EQ(video[i].duration, 3000u);
            EXPECT_EQ((video[i].flags & MP4_JOURNAL_FLAG_KEY) != 0, u.bKey) << i;
            // A P-frame after skipped bytes starts a chunk of its own.
            EXPECT_EQ((video[i].flags & MP4_JOURNAL_FLAG_FORCE_CHUNK) != 0, !u.bKey && video[i].offset != end) << i;
            end = video[i].offset + video[i].size;
        }
        EXPECT_TRUE(video[0].flags & MP4_JOURNAL_FLAG_KEY);
        EXPECT_EQ(r.dataEnd, end);
    }
}

// Slices of hundreds of KiB, the data read a block at a time: damage across
// a block's edge, and audio runs whose resynchronisation reads ahead into
// other blocks.
TEST(MP4DataScan, SlicesAcrossBlocks)
{
    const int kGop = 15;
    const tagData base = MakeData(8, kGop, 90);
    ASSERT_GT(base.bytes.size(), 4u << 20);
    tagData d = base;
    // From the start of the slice that holds a block's edge to 1000 bytes past it.
    const uint64_t edge = (d.units[3 * kGop + 4].offset / (256 * 1024) + 1) * (256 * 1024);
    size_t hit = 0;
    while (d.units[hit].offset + d.units[hit].size <= edge) {
        ++hit;
    }
    std::fill(d.bytes.begin() + static_cast<std::ptrdiff_t>(d.units[hit].offset),
              d.bytes.begin() + static_cast<std::ptrdiff_t>(edge + 1000), 0);
    size_t after = hit;
    while (d.units[after].offset < edge + 1000) {
        ++after;
    }
    const size_t nextKey = (hit / kGop + 1) * kGop;
    tagMP4DataScanResult r;
    ASSERT_TRUE(Scan(d.bytes, r));
    std::vector<uint64_t> want;
    for (size_t i = 0; i < d.units.size(); ++i) {
        if (i < hit || i >= nextKey) {
            want.push_back(d.units[i].offset);
        }
    }
    std::vector<uint64_t> got;
    for (const tagMP4JournalSample& s : r.samples) {
        if (s.kind == emMP4JournalEntry_Video) {
            got.push_back(s.offset);
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.dropped, nextKey > after ? nextKey - after : 0);
}

TEST(MP4DataScan, NothingOfAnotherStreamOrOfNoise)
{
    const tagData d = MakeData(3);
    tagMP4DataScanResult r;
    EXPECT_FALSE(Scan(d.bytes, r, 1)) << "slices of another PPS";
    EXPECT_TRUE(r.samples.empty());
    Bytes noise(64 + 200000);
    CNoise n(99);
    for (uint8_t& b : noise) {
        b = n.Next();
    }
    EXPECT_FALSE(Scan(noise, r));
    EXPECT_TRUE(r.samples.empty());
    EXPECT_FALSE(Scan(Bytes(64 + 5000, 0), r));
    EXPECT_FALSE(Scan(Bytes(10, 0), r));
}

TEST(MP4DataScan, StopsAtTheTablesCapacity)
{
    const tagData d = MakeData(4);
    tagMP4DataScanResult r;
    ASSERT_TRUE(Scan(d.bytes, r, 0, 25));
    EXPECT_EQ(r.videoSamples, 25u);
    EXPECT_EQ(r.dataEnd, d.units[24].offset + d.units[24].size);
}

TEST(MP4DataScan, ReadsThePpsId)
{
    uint32_t id = 9;
    EXPECT_TRUE(CMP4DataScan::ReadPpsId({0x68, 0xCE, 0x3C, 0x80}, id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(CMP4DataScan::ReadPpsId({0x68, 0x23}, id));  // 00100: 3
    EXPECT_EQ(id, 3u);
    EXPECT_FALSE(CMP4DataScan::ReadPpsId({0x67, 0x80}, id)) << "an SPS";
    EXPECT_FALSE(CMP4DataScan::ReadPpsId({0x68}, id));
    EXPECT_FALSE(CMP4DataScan::ReadPpsId({0x68, 0x00, 0x00}, id)) << "no value";
}

}  // namespace
