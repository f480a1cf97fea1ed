/*
 * Parses a moov payload held in memory. Parse walks moov's children, requires mvhd, and hands each
 * trak (two at most) to a CTrackReader. That reader fills one tagMP4TrackTables in order: headers,
 * then the sample entry, then the sample tables. Every box is found with XChild, which keeps a
 * child inside its parent. Every count is checked against its box before it indexes anything. On
 * failure Fail writes the reason into the caller's problem string, and false runs back up to
 * Parse.
 */
#include "Record/Recovery/MP4MoovReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Function/ByteOrder.h"

namespace {

// The payload of a box inside another's.
struct tagBox {
    // A pointer and a length that never reach past the enclosing box.
    const uint8_t* p = nullptr;
    size_t n = 0;
};

// The payload of the first child `type` of `parent`, from `from` bytes in.
// Children are 32-bit boxes of 8 bytes at least that fit their parent.
bool XChild(const tagBox& parent, const char* type, tagBox& child, size_t from = 0)
{
    // Sizes 0 and 1 (to the end, 64-bit) fall under 8 and end the search with false, as does a
    // child that overruns its parent, even when the wanted type lies further on.
    size_t at = from;
    while (at <= parent.n && parent.n - at >= 8) {
        const uint32_t size = XGetBE32(parent.p + at);
        if (size < 8 || size > parent.n - at) {
            return false;
        }
        if (memcmp(parent.p + at + 4, type, 4) == 0) {
            child.p = parent.p + at + 8;
            child.n = size - 8;
            return true;
        }
        // Cannot pass n, because size <= n - at was checked.
        at += size;
    }
    return false;
}

// A full box's payload after its version and flags, with its entry count.
bool XTable(const tagBox& box, size_t head, size_t entryBytes, uint32_t& count, const uint8_t*& entries)
{
    // head is the count of bytes between version/flags and the entry count. With head 0, a 24-byte
    // stts has its count at 4 and room for two 8-byte entries. The product is taken in 64 bits so
    // a large count cannot wrap.
    if (box.n < 4 + head + 4) {
        return false;
    }
    count = XGetBE32(box.p + 4 + head);
    entries = box.p + 8 + head;
    return static_cast<uint64_t>(count) * entryBytes <= box.n - 8 - head;
}

class CTrackReader {
public:
    // Writes straight into the caller's track and problem string.
    CTrackReader(tagMP4TrackTables& t, std::string& problem) : m_t(t), m_strProblem(problem) {}

    bool Read(const tagBox& trak)
    {
        tagBox tkhd, mdia, mdhd, hdlr, minf, stbl;
        if (!XChild(trak, "tkhd", tkhd) || !XChild(trak, "mdia", mdia) || !XChild(mdia, "mdhd", mdhd) ||
            !XChild(mdia, "hdlr", hdlr) || !XChild(mdia, "minf", minf) || !XChild(minf, "stbl", stbl)) {
            return Fail("a track without its boxes");
        }
        // Version 1 widens the times to 64 bits, which moves tkhd's width from 76 to 88 and mdhd's
        // timescale from 12 to 20.
        const size_t sizeAt = tkhd.n > 0 && tkhd.p[0] == 1 ? 88 : 76;
        const size_t scaleAt = mdhd.n > 0 && mdhd.p[0] == 1 ? 20 : 12;
        if (tkhd.n < sizeAt + 8 || mdhd.n < scaleAt + 4 || hdlr.n < 12) {
            return Fail("a track header too short");
        }
        // Width and height are 16.16 fixed point, so the shift keeps whole pixels.
        m_t.width = XGetBE32(tkhd.p + sizeAt) >> 16;
        m_t.height = XGetBE32(tkhd.p + sizeAt + 4) >> 16;
        m_t.timescale = XGetBE32(mdhd.p + scaleAt);
        // hdlr's payload holds version/flags and pre_defined before the handler type at 8.
        if (memcmp(hdlr.p + 8, "vide", 4) == 0) {
            m_t.bVideo = true;
        } else if (memcmp(hdlr.p + 8, "soun", 4) != 0) {
            return Fail("a track of handler %.4s", reinterpret_cast<const char*>(hdlr.p + 8));
        }
        if (m_t.timescale == 0) {
            return Fail("a track of timescale 0");
        }
        // The entry is read first, because ReadEntry uses bVideo.
        return ReadEntry(stbl) && ReadTables(stbl);
    }

private:
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // A longer message is cut to 159 characters. The track kind named is bVideo as it stands
        // at the failure.
        char text[160];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof(text), fmt, ap);
        va_end(ap);
        m_strProblem = std::string(m_t.bVideo ? "video" : "audio") + " track: " + text;
        return false;
    }

    // The sample entry: avc1 with its avcC for video, mp4a for audio.
    bool ReadEntry(const tagBox& stbl)
    {
        tagBox stsd;
        // stsd has version/flags and an entry count before its entries. A count of 0 is refused,
        // and only the first avc1 or mp4a child among the entries is used.
        if (!XChild(stbl, "stsd", stsd) || stsd.n < 8 || XGetBE32(stsd.p + 4) == 0) {
            return Fail("no sample entry");
        }
        const tagBox entries = {stsd.p + 8, stsd.n - 8};
        tagBox entry;
        if (!XChild(entries, m_t.bVideo ? "avc1" : "mp4a", entry)) {
            return Fail("no %s entry", m_t.bVideo ? "avc1" : "mp4a");
        }
        if (!m_t.bVideo) {
            return true;
        }
        // avc1's own fields, then its boxes.
        const size_t kAvc1Fields = 78;
        tagBox avcC;
        // Requires configuration version 1 and the bytes up to the SPS count at 5 plus one more.
        if (entry.n < kAvc1Fields || !XChild(entry, "avcC", avcC, kAvc1Fields) || avcC.n < 7 || avcC.p[0] != 1) {
            return Fail("no avcC");
        }
        // The low two bits give the length size less one: 0x03 gives 4.
        m_t.nalLengthSize = (avcC.p[4] & 0x03) + 1u;
        // The low five bits count the SPS units. Only the first is kept; the others are read to
        // step over them.
        const uint32_t spsCount = avcC.p[5] & 0x1F;
        size_t at = 6;
        if (spsCount == 0 || !Unit(avcC, at, m_t.sps)) {
            return Fail("avcC without an SPS");
        }
        for (uint32_t i = 1; i < spsCount; ++i) {
            std::vector<uint8_t> other;
            if (!Unit(avcC, at, other)) {
                return Fail("avcC cut off");
            }
        }
        // A PPS count of 0 is refused. Only the first PPS is kept, and any others are not read.
        if (at >= avcC.n || avcC.p[at] == 0) {
            return Fail("avcC without a PPS");
        }
        ++at;
        if (!Unit(avcC, at, m_t.pps)) {
            return Fail("avcC without a PPS");
        }
        return true;
    }

    // Reads a 16-bit length and that many bytes, and moves at past them. At 6 with bytes 00 0A, it
    // copies 10 bytes from 8 and leaves at at 18. A length of 0 is refused.
    static bool Unit(const tagBox& b, size_t& at, std::vector<uint8_t>& out)
    {
        if (at > b.n || b.n - at < 2) {
            return false;
        }
        const size_t len = XGetBE16(b.p + at);
        at += 2;
        if (len == 0 || len > b.n - at) {
            return false;
        }
        out.assign(b.p + at, b.p + at + len);
        at += len;
        return true;
    }

    bool ReadTables(const tagBox& stbl)
    {
        tagBox stsz, stts, stsc, stco, stss;
        bool co64 = false;
        if (!XChild(stbl, "stsz", stsz) || !XChild(stbl, "stts", stts) || !XChild(stbl, "stsc", stsc)) {
            return Fail("sample tables missing");
        }
        // stco is used when present, otherwise co64 with 8-byte offsets.
        if (!XChild(stbl, "stco", stco)) {
            if (!XChild(stbl, "co64", stco)) {
                return Fail("no chunk offsets");
            }
            co64 = true;
        }
        // Sizes.
        if (stsz.n < 12) {
            return Fail("stsz too short");
        }
        // The fixed size is at 4 and the count at 8. Per-sample sizes from 12 are read only when
        // the fixed size is 0.
        const uint32_t fixed = XGetBE32(stsz.p + 4);
        const uint32_t count = XGetBE32(stsz.p + 8);
        // The cap on count bounds the resize below. With a fixed size, no table bytes are needed.
        if (count > CMP4MoovReader::kMaxSamples || (fixed == 0 && static_cast<uint64_t>(count) * 4 > stsz.n - 12)) {
            return Fail("stsz of %u samples in %zu bytes", count, stsz.n);
        }
        m_t.samples.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            m_t.samples[i].size = fixed != 0 ? fixed : XGetBE32(stsz.p + 12 + 4 * static_cast<size_t>(i));
            m_t.samples[i].bKey = false;
        }
        // Durations.
        uint32_t runs = 0;
        const uint8_t* e = nullptr;
        if (!XTable(stts, 0, 8, runs, e)) {
            return Fail("stts cut off");
        }
        uint32_t n = 0;
        // Each run gives a sample count and a duration. The test keeps n <= count, so a count of
        // 10 accepts the runs (6, 3000) and (4, 3000) but refuses a third.
        for (uint32_t r = 0; r < runs; ++r) {
            const uint32_t samples = XGetBE32(e + 8 * static_cast<size_t>(r));
            const uint32_t delta = XGetBE32(e + 8 * static_cast<size_t>(r) + 4);
            if (samples > count - n) {
                return Fail("stts names more than %u samples", count);
            }
            for (uint32_t i = 0; i < samples; ++i) {
                m_t.samples[n++].duration = delta;
            }
        }
        // The runs must cover the samples exactly.
        if (n != count) {
            return Fail("stts names %u of %u samples", n, count);
        }
        // Key frames: without stss every sample is one.
        if (XChild(stbl, "stss", stss)) {
            uint32_t keys = 0;
            if (!XTable(stss, 0, 4, keys, e)) {
                return Fail("stss cut off");
            }
            uint32_t last = 0;
            // Numbers are 1-based and must rise strictly: [1, 31, 61] marks samples 0, 30 and 60.
            for (uint32_t k = 0; k < keys; ++k) {
                const uint32_t number = XGetBE32(e + 4 * static_cast<size_t>(k));
                if (number <= last || number > count) {
                    return Fail("stss names sample %u", number);
                }
                m_t.samples[number - 1].bKey = true;
                last = number;
            }
        } else {
            for (tagMP4TableSample& s : m_t.samples) {
                s.bKey = true;
            }
        }
        // Chunks: offsets and the samples in each.
        uint32_t chunks = 0;
        const uint8_t* offsets = nullptr;
        if (!XTable(stco, 0, co64 ? 8 : 4, chunks, offsets)) {
            return Fail("%s cut off", co64 ? "co64" : "stco");
        }
        uint32_t entries = 0;
        // Entries of 12 bytes each. Chunks without entries are refused. With no chunks and no
        // entries, no sample is placed, so the test at the end passes only for 0 samples.
        if (!XTable(stsc, 0, 12, entries, e) || (entries == 0 && chunks != 0)) {
            return Fail("stsc cut off");
        }
        m_t.chunks = chunks;
        uint32_t sample = 0;
        for (uint32_t k = 0; k < entries; ++k) {
            const uint8_t* s = e + 12 * static_cast<size_t>(k);
            const uint32_t first = XGetBE32(s);
            const uint32_t perChunk = XGetBE32(s + 4);
            // A run of chunks ends at the next entry's first chunk, or after the last chunk. The
            // first entry must start at chunk 1, the firsts must rise, perChunk must be nonzero,
            // and the description index must be 1.
            const uint32_t next = k + 1 < entries ? XGetBE32(s + 12) : chunks + 1;
            if ((k == 0 && first != 1) || next <= first || next > chunks + 1 || perChunk == 0 ||
                XGetBE32(s + 8) != 1) {
                return Fail("stsc entry %u (%u, %u) does not fit %u chunks", k, first, perChunk, chunks);
            }
            for (uint32_t c = first; c < next; ++c) {
                // c - 1 is below chunks, because next <= chunks + 1 and XTable bounded the offsets
                // table.
                const uint8_t* o = offsets + (co64 ? 8 : 4) * static_cast<size_t>(c - 1);
                uint64_t at = co64 ? (static_cast<uint64_t>(XGetBE32(o)) << 32) | XGetBE32(o + 4) : XGetBE32(o);
                // Samples of a chunk sit back to back from its offset: a chunk at 64 holding 100,
                // 20 and 50 bytes puts them at 64, 164 and 184.
                if (perChunk > count - sample) {
                    return Fail("chunks name more than %u samples", count);
                }
                for (uint32_t i = 0; i < perChunk; ++i, ++sample) {
                    tagMP4TableSample& t = m_t.samples[sample];
                    if (at > UINT64_MAX - t.size) {
                        return Fail("sample %u beyond any file", sample + 1);
                    }
                    t.offset = at;
                    at += t.size;
                }
            }
        }
        // Every sample must fall in some chunk.
        if (sample != count) {
            return Fail("chunks name %u of %u samples", sample, count);
        }
        return true;
    }

    tagMP4TrackTables& m_t;
    std::string& m_strProblem;
};

}  // namespace

// The first video track.
const tagMP4TrackTables* tagMP4MoovInfo::Video() const
{
    for (const tagMP4TrackTables& t : tracks) {
        if (t.bVideo) {
            return &t;
        }
    }
    return nullptr;
}

BOOL CMP4MoovReader::Parse(const uint8_t* moov, size_t len, tagMP4MoovInfo& info, std::string& problem)
{
    info = tagMP4MoovInfo();
    problem.clear();
    // A null moov reads as empty and fails on mvhd.
    const tagBox box = {moov, moov != nullptr ? len : 0};
    tagBox mvhd;
    // mvhd must be present but nothing in it is read.
    if (!XChild(box, "mvhd", mvhd)) {
        problem = "no mvhd";
        return 0;
    }
    size_t at = 0;
    // Unlike XChild, walks every child and requires the children to fill moov exactly. Children
    // other than trak are stepped over.
    while (box.n - at >= 8) {
        const uint32_t size = XGetBE32(box.p + at);
        if (size < 8 || size > box.n - at) {
            problem = "a box of moov runs past its end";
            return 0;
        }
        if (memcmp(box.p + at + 4, "trak", 4) == 0) {
            if (info.tracks.size() == 2) {
                problem = "more than two tracks";
                return 0;
            }
            info.tracks.emplace_back();
            // On failure the partly filled track stays in info while 0 is returned.
            CTrackReader reader(info.tracks.back(), problem);
            if (!reader.Read(tagBox{box.p + at + 8, size - 8u})) {
                return 0;
            }
        }
        at += size;
    }
    if (at != box.n) {
        problem = "moov ends inside a box";
        return 0;
    }
    // Two tracks must be one video and one audio. A single track of either kind passes.
    if (info.tracks.size() == 2 && info.tracks[0].bVideo == info.tracks[1].bVideo) {
        problem = "two tracks of one kind";
        return 0;
    }
    return 1;
}
