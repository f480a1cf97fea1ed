#include "Record/Recovery/MP4DataScan.h"

#include <algorithm>
#include <cstring>

#include "Function/ByteOrder.h"
#include "Function/common.h"

namespace {

constexpr uint64_t kDataStart = 64;
constexpr size_t kBlockBytes = 256 * 1024;
constexpr int kBlocks = 4;
// Units a resynchronisation point begins (or fewer that reach the data end).
constexpr int kResyncUnits = 3;
// Slice header bytes read, enough for its first three fields.
constexpr size_t kSliceHeadBytes = 16;
const uint8_t kNalSlice = 1;
const uint8_t kNalIDR = 5;
const uint8_t kNalPPS = 8;

// Bits of an H.264 unit after its emulation-prevention bytes are taken out.
class CBits {
public:
    CBits(const uint8_t* p, size_t n)
    {
        int zeros = 0;
        for (size_t i = 0; i < n && m_n < sizeof(m_Bytes); ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = p[i] == 0 ? zeros + 1 : 0;
            m_Bytes[m_n++] = p[i];
        }
    }

    // An unsigned exp-Golomb value.
    bool Ue(uint32_t& v)
    {
        int zeros = 0;
        bool bit = false;
        while (Bit(bit) && !bit) {
            if (++zeros > 31) {
                return false;
            }
        }
        if (!bit) {
            return false;
        }
        uint32_t rest = 0;
        for (int i = 0; i < zeros; ++i) {
            if (!Bit(bit)) {
                return false;
            }
            rest = (rest << 1) | (bit ? 1u : 0u);
        }
        v = ((1u << zeros) - 1u) + rest;
        return true;
    }

private:
    bool Bit(bool& bit)
    {
        if (m_At >= m_n * 8) {
            return false;
        }
        bit = (m_Bytes[m_At / 8] >> (7 - m_At % 8)) & 1;
        ++m_At;
        return true;
    }

    uint8_t m_Bytes[kSliceHeadBytes];
    size_t m_n = 0;
    size_t m_At = 0;
};

// The file's bytes below `end`, read a block at a time into a few blocks kept.
class CBlockReader {
public:
    CBlockReader(int fd, uint64_t end) : m_Fd(fd), m_End(end) {}

    // The `n` bytes at `at`; false when they pass the end or cannot be read.
    bool Read(uint64_t at, uint8_t* out, size_t n)
    {
        while (n > 0) {
            size_t have = 0;
            const uint8_t* p = Span(at, have);
            if (p == nullptr) {
                return false;
            }
            const size_t take = std::min(n, have);
            memcpy(out, p, take);
            out += take;
            at += take;
            n -= take;
        }
        return true;
    }

    // The bytes from `at` to the end of its block (`n` of them, at least 1);
    // null at the end or when the block cannot be read.
    const uint8_t* Span(uint64_t at, size_t& n)
    {
        if (at >= m_End) {
            return nullptr;
        }
        const uint64_t base = at - at % kBlockBytes;
        tagBlock* b = Load(base);
        if (b == nullptr || at - base >= b->bytes.size()) {
            return nullptr;
        }
        n = b->bytes.size() - static_cast<size_t>(at - base);
        return b->bytes.data() + (at - base);
    }

    uint64_t End() const { return m_End; }

private:
    struct tagBlock {
        uint64_t base = UINT64_MAX;
        uint64_t used = 0;
        std::vector<uint8_t> bytes;
    };

    tagBlock* Load(uint64_t base)
    {
        ++m_Tick;
        tagBlock* oldest = &m_Blocks[0];
        for (tagBlock& b : m_Blocks) {
            if (b.base == base) {
                b.used = m_Tick;
                return &b;
            }
            if (b.used < oldest->used) {
                oldest = &b;
            }
        }
        const size_t len = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, m_End - base));
        oldest->bytes.resize(len);
        if (!XReadAt(m_Fd, base, oldest->bytes.data(), len)) {
            oldest->base = UINT64_MAX;
            oldest->used = 0;
            return nullptr;
        }
        oldest->base = base;
        oldest->used = m_Tick;
        return oldest;
    }

    int m_Fd;
    uint64_t m_End;
    uint64_t m_Tick = 0;
    tagBlock m_Blocks[kBlocks];
};

struct tagUnit {
    uint64_t at;
    uint64_t end;
    bool bKey;
};

class CScanner {
public:
    CScanner(CBlockReader& data, uint32_t ppsId) : m_Data(data), m_PpsId(ppsId) {}

    // The unit at `at` when it is a slice of the stream that begins a picture.
    bool Unit(uint64_t at, tagUnit& u)
    {
        const uint64_t end = m_Data.End();
        uint8_t b[5 + kSliceHeadBytes];
        if (at >= end || end - at < 6) {
            return false;
        }
        const size_t have = static_cast<size_t>(std::min<uint64_t>(sizeof(b), end - at));
        if (!m_Data.Read(at, b, have)) {
            return false;
        }
        const uint32_t len = XGetBE32(b);
        const uint8_t type = b[4] & 0x1F;
        if (len < 2 || len > CMP4DataScan::kMaxUnitBytes || len > end - at - 4 || (b[4] & 0x80) != 0 ||
            (type != kNalSlice && type != kNalIDR) || (type == kNalIDR && (b[4] & 0x60) == 0)) {
            return false;
        }
        CBits bits(b + 5, std::min<size_t>(len - 1, have - 5));
        uint32_t firstMb = 0;
        uint32_t sliceType = 0;
        uint32_t ppsId = 0;
        if (!bits.Ue(firstMb) || firstMb != 0 || !bits.Ue(sliceType) || sliceType > 9 || !bits.Ue(ppsId) ||
            ppsId != m_PpsId) {
            return false;
        }
        // An IDR picture holds I or SI slices only.
        if (type == kNalIDR && sliceType % 5 != 2 && sliceType % 5 != 4) {
            return false;
        }
        u.at = at;
        u.end = at + 4 + len;
        u.bKey = type == kNalIDR;
        return true;
    }

    // The unit at `at` begins `units` of them back to back (or fewer that
    // end at the data's end).
    bool Run(uint64_t at, int units)
    {
        tagUnit u;
        for (int i = 0; i < units; ++i) {
            if (!Unit(at, u)) {
                return false;
            }
            if (u.end == m_Data.End()) {
                return true;
            }
            at = u.end;
        }
        return true;
    }

    // The first offset from `from` on that begins a run; the data end when
    // there is none.
    uint64_t Resync(uint64_t from)
    {
        const uint64_t end = m_Data.End();
        uint64_t at = from;
        while (at < end) {
            size_t n = 0;
            const uint8_t* p = m_Data.Span(at, n);
            if (p == nullptr) {
                return end;
            }
            // A length below 16 MiB: its first byte is 0; then a slice's NAL header.
            size_t i = 0;
            while (i < n && (p[i] != 0 || (i + 4 < n && (p[i + 4] & 0x9B) != 0x01))) {
                ++i;
            }
            at += i;
            if (i == n) {
                continue;
            }
            // Run reads blocks of its own: `p` is not used after it.
            if (Run(at, kResyncUnits)) {
                return at;
            }
            ++at;
        }
        return end;
    }

private:
    CBlockReader& m_Data;
    uint32_t m_PpsId;
};

// Turns the units found into samples.
class CSampleList {
public:
    CSampleList(tagMP4DataScanResult& r, uint32_t duration, uint32_t maxSamples)
        : m_r(r), m_Duration(duration), m_Max(maxSamples)
    {
        m_r = tagMP4DataScanResult();
        m_r.dataEnd = kDataStart;
    }

    bool Full() const { return m_r.videoSamples >= m_Max; }

    void Take(const tagUnit& u)
    {
        const bool gap = u.at != m_LastEnd;
        if (!u.bKey && (gap || m_r.videoSamples == 0)) {
            // Frames before it may be missing: none decodes up to a key frame.
            m_bNeedKey = true;
        }
        m_r.skippedBytes += u.at - m_LastEnd;
        m_LastEnd = u.end;
        if (m_bNeedKey && !u.bKey) {
            if (m_r.videoSamples > 0) {
                m_r.samples.push_back(tagMP4JournalSample{0, 0, m_Duration, emMP4JournalEntry_VideoLost, 0});
                ++m_r.dropped;
            }
            return;
        }
        m_bNeedKey = false;
        tagMP4JournalSample s;
        s.offset = u.at;
        s.size = static_cast<uint32_t>(u.end - u.at);
        s.duration = m_Duration;
        s.kind = emMP4JournalEntry_Video;
        s.flags = u.bKey ? MP4_JOURNAL_FLAG_KEY : 0;
        if (!u.bKey && gap) {
            s.flags |= MP4_JOURNAL_FLAG_FORCE_CHUNK;
        }
        m_r.samples.push_back(s);
        ++m_r.videoSamples;
        m_r.keyFrames += u.bKey ? 1 : 0;
        m_r.dataEnd = u.end;
    }

    void Skip(uint64_t to)
    {
        if (to > m_LastEnd) {
            m_r.skippedBytes += to - m_LastEnd;
            m_LastEnd = to;
        }
    }

private:
    tagMP4DataScanResult& m_r;
    uint32_t m_Duration;
    uint32_t m_Max;
    uint64_t m_LastEnd = kDataStart;
    bool m_bNeedKey = true;
};

}  // namespace

BOOL CMP4DataScan::Scan(int fd, uint64_t end, uint32_t ppsId, uint32_t duration, uint32_t maxSamples,
                        tagMP4DataScanResult& result)
{
    CBlockReader data(fd, end);
    CScanner scan(data, ppsId);
    CSampleList list(result, duration, maxSamples);
    uint64_t at = kDataStart;
    while (at < end && !list.Full()) {
        tagUnit u;
        if (!scan.Unit(at, u)) {
            at = scan.Resync(at + 1);
            continue;
        }
        tagUnit next;
        if (u.end == end || scan.Unit(u.end, next)) {
            list.Take(u);
            at = u.end;
            continue;
        }
        // The units stop following one another here: a unit that the next
        // run begins inside of was none.
        const uint64_t resync = scan.Resync(at + 1);
        if (resync >= u.end) {
            list.Take(u);
        }
        at = resync;
    }
    list.Skip(std::min<uint64_t>(at, end));
    return result.keyFrames > 0 ? 1 : 0;
}

BOOL CMP4DataScan::ReadPpsId(const std::vector<uint8_t>& pps, uint32_t& id)
{
    id = 0;
    if (pps.size() < 2 || (pps[0] & 0x9F) != kNalPPS) {
        return 0;
    }
    CBits bits(pps.data() + 1, pps.size() - 1);
    return bits.Ue(id) && id <= 255 ? 1 : 0;
}
