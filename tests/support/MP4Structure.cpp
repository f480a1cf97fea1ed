/*
 * Checks an MP4 recording from its bytes alone. Read splits the file into top-level boxes with
 * Boxes and picks single children with Child. It hands each trak box to ReadTrack, which turns its
 * sample tables into a list of samples, then checks that no two samples overlap and lets
 * CheckVideo walk the video track's H.264 units. Each finding goes through Problem into
 * m_Problems: structural failures return false at once, while others are recorded and reading goes
 * on, so Read's result is whether that list stayed empty. The bytes are reached through m_lpBytes
 * and must stay alive until Read returns.
 */
#include "support/MP4Structure.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

// Position suffix shared by the problem messages; 1024 gives " at 1024".
std::string XAt(uint64_t at)
{
    return " at " + std::to_string(at);
}

}  // namespace

uint32_t CMP4StructureReader::U32(uint64_t at) const
{
    const std::string& b = *m_lpBytes;
    // Big-endian, as MP4 stores numbers. Each char goes through uint8_t first, so a byte above
    // 0x7F is not sign-extended into the high bits; bytes 00 00 01 00 give 256.
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

uint64_t CMP4StructureReader::U64(uint64_t at) const
{
    // Two big-endian halves, the high word first.
    return static_cast<uint64_t>(U32(at)) << 32 | U32(at + 4);
}

bool CMP4StructureReader::Boxes(uint64_t from, uint64_t to, std::vector<tagBox>& out, const std::string& where)
{
    out.clear();
    uint64_t at = from;
    // Each box begins with a 4-byte size that counts its own header, then a 4-byte type. A 16-byte
    // box at 100 gets body 108 and end 116, and the next box is looked for at 116.
    while (at < to) {
        if (!Has(at, 8, to)) {
            Problem(where + ": " + std::to_string(to - at) + " bytes left over" + XAt(at));
            return false;
        }
        uint64_t size = U32(at);
        uint64_t header = 8;
        // Size 1 means the real size is the 64-bit number after the type, so the header is 16
        // bytes.
        if (size == 1) {
            if (!Has(at, 16, to)) {
                Problem(where + ": cut large box header" + XAt(at));
                return false;
            }
            size = U64(at + 8);
            header = 16;
        } else if (size == 0) {
            size = to - at;  // up to the end
        }
        tagBox box;
        box.type = m_lpBytes->substr(static_cast<size_t>(at + 4), 4);
        // A size smaller than its header, or one reaching past `to`, is refused. This keeps every
        // body inside its box and makes `at` always move forward.
        if (size < header || !Has(at, size, to)) {
            Problem(where + ": box '" + box.type + "' of " + std::to_string(size) + " bytes" + XAt(at) +
                    " does not fit in " + std::to_string(to - at));
            return false;
        }
        box.at = at;
        box.body = at + header;
        box.end = at + size;
        out.push_back(box);
        at += size;
    }
    return true;
}

const CMP4StructureReader::tagBox* CMP4StructureReader::Child(const std::vector<tagBox>& boxes, const char* type,
                                                              const std::string& where, bool bNeeded)
{
    const tagBox* found = nullptr;
    // A type that appears twice is reported even when bNeeded is false, and null is then returned
    // as if it were missing, so callers stop in either case.
    for (const tagBox& b : boxes) {
        if (b.type == type) {
            if (found != nullptr) {
                Problem(where + ": two '" + type + "' boxes");
                return nullptr;
            }
            found = &b;
        }
    }
    if (found == nullptr && bNeeded) {
        Problem(where + ": no '" + type + "'");
    }
    return found;
}

const tagMP4Track* CMP4StructureReader::GetVideo() const
{
    // The first track whose handler is "vide"; a later video track is never returned.
    for (const tagMP4Track& t : m_Tracks) {
        if (t.handler == "vide") {
            return &t;
        }
    }
    return nullptr;
}

bool CMP4StructureReader::Read(const std::string& bytes)
{
    // Problems and tracks are reset, so one reader can read several files in turn.
    m_lpBytes = &bytes;
    m_Problems.clear();
    m_Tracks.clear();
    std::vector<tagBox> top;
    if (!Boxes(0, bytes.size(), top, "file")) {
        return false;
    }
    // Boxes tiled the whole file, so top[0] is the file's first box.
    if (top.empty() || top[0].type != "ftyp") {
        Problem("file: does not begin with 'ftyp'");
        return false;
    }
    const tagBox* mdat = Child(top, "mdat", "file");
    const tagBox* moov = Child(top, "moov", "file");
    if (mdat == nullptr || moov == nullptr) {
        return false;
    }
    // Only recorded; the tracks are still read.
    if (moov->at < mdat->end) {
        Problem("file: 'moov' before 'mdat'");
    }
    // Kept for ReadTrack, which checks every sample against mdat's body.
    m_nMdatBody = mdat->body;
    m_nMdatEnd = mdat->end;
    std::vector<tagBox> inMoov;
    if (!Boxes(moov->body, moov->end, inMoov, "moov") || Child(inMoov, "mvhd", "moov") == nullptr) {
        return false;
    }
    // Tracks are numbered 1, 2, ... in trak order for the messages; other moov children are passed
    // over.
    int number = 0;
    for (const tagBox& b : inMoov) {
        if (b.type == "trak" && !ReadTrack(b, ++number)) {
            return false;
        }
    }
    const tagMP4Track* video = GetVideo();
    if (video == nullptr) {
        Problem("moov: no video track");
        return false;
    }
    // No two samples share a byte.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const tagMP4Track& t : m_Tracks) {
        for (const tagMP4Sample& s : t.samples) {
            spans.emplace_back(s.offset, s.offset + s.size);
        }
    }
    // Once sorted by start, any overlap shows between neighbours as a start below the previous
    // end: (0,10) and (8,12) meet at 8. Only the first overlap is reported.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            Problem("samples overlap" + XAt(spans[i].first));
            break;
        }
    }
    // The result covers problems from every step, including the ones that did not stop reading.
    CheckVideo(*video);
    return m_Problems.empty();
}

bool CMP4StructureReader::ReadTrack(const tagBox& trak, int number)
{
    const std::string where = "trak " + std::to_string(number);
    std::vector<tagBox> inTrak, inMdia, inMinf, inStbl;
    const tagBox* mdia = nullptr;
    const tagBox* minf = nullptr;
    const tagBox* stbl = nullptr;
    // Walks trak, mdia, minf and stbl in turn. Each level's boxes must tile their parent and each
    // needed child must appear once; Boxes or Child has already recorded the problem when this
    // returns false.
    if (!Boxes(trak.body, trak.end, inTrak, where) || Child(inTrak, "tkhd", where) == nullptr ||
        (mdia = Child(inTrak, "mdia", where)) == nullptr || !Boxes(mdia->body, mdia->end, inMdia, where + " mdia")) {
        return false;
    }
    const tagBox* mdhd = Child(inMdia, "mdhd", where);
    const tagBox* hdlr = Child(inMdia, "hdlr", where);
    if (mdhd == nullptr || hdlr == nullptr || (minf = Child(inMdia, "minf", where)) == nullptr ||
        !Boxes(minf->body, minf->end, inMinf, where + " minf") || (stbl = Child(inMinf, "stbl", where)) == nullptr ||
        !Boxes(stbl->body, stbl->end, inStbl, where + " stbl")) {
        return false;
    }
    tagMP4Track track;
    // hdlr's handler type sits 8 bytes into its body. mdhd must hold 24 bytes so that a version 1
    // timescale at offset 20 can be read.
    if (!Has(hdlr->body, 12, hdlr->end) || !Has(mdhd->body, 24, mdhd->end)) {
        Problem(where + ": short hdlr or mdhd");
        return false;
    }
    track.handler = m_lpBytes->substr(static_cast<size_t>(hdlr->body + 8), 4);
    // The first body byte is the box version. Version 1 widens the two times before the timescale
    // to 8 bytes, which moves the timescale from 12 to 20.
    const bool v1 = (*m_lpBytes)[static_cast<size_t>(mdhd->body)] == 1;
    track.timescale = U32(mdhd->body + (v1 ? 20 : 12));
    const tagBox* stsd = Child(inStbl, "stsd", where);
    const tagBox* stts = Child(inStbl, "stts", where);
    const tagBox* stsc = Child(inStbl, "stsc", where);
    const tagBox* stsz = Child(inStbl, "stsz", where);
    // stss is optional; without it every sample counts as a key sample.
    const tagBox* stco = Child(inStbl, "stco", where, false);
    const tagBox* co64 = Child(inStbl, "co64", where, false);
    const tagBox* stss = Child(inStbl, "stss", where, false);
    if (stsd == nullptr || stts == nullptr || stsc == nullptr || stsz == nullptr) {
        return false;
    }
    // Exactly one offset table is allowed; having both or neither is refused.
    if ((stco == nullptr) == (co64 == nullptr)) {
        Problem(where + ": not one of 'stco' and 'co64'");
        return false;
    }
    // A full box's entry count and table, each entry `width` bytes.
    const auto table = [&](const tagBox* b, uint64_t skip, uint64_t width, uint32_t& count) {
        // Reads the entry count that follows version/flags and requires the table to fill the rest
        // of the box exactly: 3 entries of 8 bytes need a body of 8 + 24. The product is taken in
        // 64 bits so a huge count cannot wrap.
        if (!Has(b->body, 8 + skip, b->end)) {
            Problem(where + ": short '" + b->type + "'");
            return false;
        }
        count = U32(b->body + 4 + skip);
        if (!Has(b->body + 8 + skip, static_cast<uint64_t>(count) * width, b->end) ||
            b->body + 8 + skip + static_cast<uint64_t>(count) * width != b->end) {
            Problem(where + ": '" + b->type + "' of " + std::to_string(count) + " entries does not fill its box");
            return false;
        }
        return true;
    };
    if (!Has(stsd->body, 8, stsd->end)) {
        Problem(where + ": short 'stsd'");
        return false;
    }
    const uint32_t entries = U32(stsd->body + 4);
    // Only one sample description is accepted, so all samples of the track share it.
    if (entries != 1) {
        Problem(where + ": " + std::to_string(entries) + " sample descriptions");
        return false;
    }
    if (track.handler == "vide") {
        std::vector<tagBox> inStsd;
        if (!Boxes(stsd->body + 8, stsd->end, inStsd, where + " stsd")) {
            return false;
        }
        const tagBox* avc1 = Child(inStsd, "avc1", where + " stsd");
        std::vector<tagBox> inAvc1;
        // A visual sample entry holds 78 bytes of fixed fields before its child boxes, and avcC
        // must appear among those boxes.
        if (avc1 == nullptr || !Boxes(avc1->body + 78, avc1->end, inAvc1, where + " avc1") ||
            Child(inAvc1, "avcC", where + " avc1") == nullptr) {
            return false;
        }
    }
    uint32_t sizeCount = 0;
    if (!Has(stsz->body, 12, stsz->end)) {
        Problem(where + ": short 'stsz'");
        return false;
    }
    const uint32_t fixed = U32(stsz->body + 4);
    sizeCount = U32(stsz->body + 8);
    // A non-zero fixed size means every sample has that size and there is no per-sample table.
    // With 0, sizeCount entries of 4 bytes must fill the box.
    const uint64_t sizeTable = fixed == 0 ? static_cast<uint64_t>(sizeCount) * 4 : 0;
    if (!Has(stsz->body + 12, sizeTable, stsz->end) || stsz->body + 12 + sizeTable != stsz->end) {
        Problem(where + ": 'stsz' of " + std::to_string(sizeCount) + " samples does not fill its box");
        return false;
    }
    uint32_t runs = 0;
    if (!table(stts, 0, 8, runs)) {
        return false;
    }
    uint64_t timed = 0;
    // Each stts entry pairs a sample count with a time delta; only the counts are summed. A
    // mismatch is recorded but reading continues.
    for (uint32_t i = 0; i < runs; ++i) {
        timed += U32(stts->body + 8 + 8ull * i);
    }
    if (timed != sizeCount) {
        Problem(where + ": 'stts' times " + std::to_string(timed) + " samples, 'stsz' has " +
                std::to_string(sizeCount));
    }
    uint32_t chunks = 0;
    const tagBox* offsets = stco != nullptr ? stco : co64;
    if (!table(offsets, 0, stco != nullptr ? 4 : 8, chunks)) {
        return false;
    }
    uint32_t rows = 0;
    if (!table(stsc, 0, 12, rows)) {
        return false;
    }
    // Samples per chunk from the stsc rows.
    std::vector<uint32_t> perChunk(chunks, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t first = U32(stsc->body + 8 + 12ull * r);
        const uint32_t count = U32(stsc->body + 12 + 12ull * r);
        // A row runs up to the next row's first chunk, and the last row up to the final chunk.
        // With 4 chunks, rows (1, 2 samples) and (3, 1 sample) give 2, 2, 1, 1: 6 samples.
        const uint32_t next = r + 1 < rows ? U32(stsc->body + 8 + 12ull * (r + 1)) : chunks + 1;
        // Rows must start at chunk 1, rise strictly, stay within the chunks and hold samples, so
        // every chunk gets a count and perChunk is indexed in range.
        if (first < 1 || (r == 0 && first != 1) || next <= first || next > chunks + 1 || count == 0) {
            Problem(where + ": 'stsc' row " + std::to_string(r) + " (first chunk " + std::to_string(first) +
                    ", " + std::to_string(count) + " samples) does not fit " + std::to_string(chunks) +
                    " chunks");
            return false;
        }
        for (uint32_t c = first; c < next; ++c) {
            perChunk[c - 1] = count;
        }
    }
    uint64_t chunked = 0;
    for (uint32_t c : perChunk) {
        chunked += c;
    }
    // Must match exactly, since the loop below reads one stsz entry for each chunked sample.
    if (chunked != sizeCount) {
        Problem(where + ": chunks hold " + std::to_string(chunked) + " samples, 'stsz' has " +
                std::to_string(sizeCount));
        return false;
    }
    std::set<uint32_t> keys;
    if (stss != nullptr) {
        uint32_t n = 0;
        if (!table(stss, 0, 4, n)) {
            return false;
        }
        uint32_t last = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = U32(stss->body + 8 + 4ull * i);
            // stss numbers samples from 1 and must rise strictly, so keys holds distinct numbers
            // within the track.
            if (k <= last || k > sizeCount) {
                Problem(where + ": 'stss' entry " + std::to_string(k) + " out of order or past " +
                        std::to_string(sizeCount) + " samples");
                return false;
            }
            keys.insert(k);
            last = k;
        }
    }
    uint32_t sample = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        // A chunk's samples lie back to back from its offset, each starting where the previous one
        // ended.
        uint64_t at = stco != nullptr ? U32(offsets->body + 8 + 4ull * c) : U64(offsets->body + 8 + 8ull * c);
        for (uint32_t k = 0; k < perChunk[c]; ++k, ++sample) {
            tagMP4Sample s;
            s.offset = at;
            s.size = fixed != 0 ? fixed : U32(stsz->body + 12 + 4ull * sample);
            // `sample` counts from 0 here, while stss counts from 1.
            s.bKey = stss == nullptr || keys.count(sample + 1) != 0;
            // Each sample must be non-empty and lie wholly inside mdat's body. The overlap check
            // and CheckVideo rely on this.
            if (s.size == 0 || s.offset < m_nMdatBody || !Has(s.offset, s.size, m_nMdatEnd)) {
                Problem(where + ": sample " + std::to_string(sample + 1) + " (" + std::to_string(s.size) +
                        " bytes" + XAt(s.offset) + ") is not inside mdat (" + std::to_string(m_nMdatBody) + ".." +
                        std::to_string(m_nMdatEnd) + ")");
                return false;
            }
            track.samples.push_back(s);
            at += s.size;
        }
    }
    m_Tracks.push_back(track);
    return true;
}

void CMP4StructureReader::CheckVideo(const tagMP4Track& track)
{
    // The first broken sample ends the walk; the track itself is left unchanged.
    if (track.samples.empty()) {
        Problem("video: no samples");
        return;
    }
    if (!track.samples[0].bKey) {
        Problem("video: the first sample is not a key frame");
    }
    for (size_t i = 0; i < track.samples.size(); ++i) {
        const tagMP4Sample& s = track.samples[i];
        const std::string where = "video sample " + std::to_string(i + 1);
        uint64_t at = s.offset;
        const uint64_t end = s.offset + s.size;
        bool idr = false;
        bool slice = false;
        while (at < end) {
            // A sample is a run of units, each led by a 4-byte big-endian length. At least 5 bytes
            // must remain, so the header byte after the length exists.
            if (!Has(at, 5, end)) {
                Problem(where + ": " + std::to_string(end - at) + " bytes left after its units");
                return;
            }
            const uint32_t len = U32(at);
            if (len == 0 || !Has(at + 4, len, end)) {
                Problem(where + ": unit of " + std::to_string(len) + " bytes" + XAt(at) + " passes the sample's " +
                        std::to_string(s.size));
                return;
            }
            const uint8_t head = static_cast<uint8_t>((*m_lpBytes)[static_cast<size_t>(at + 4)]);
            const int type = head & 0x1F;
            // The header's top bit must be clear and its low five bits a coded slice type from 1
            // to 5. 0x65 gives type 5, an IDR slice; 0x41 gives type 1.
            if ((head & 0x80) != 0 || type < 1 || type > 5) {
                char hex[8];
                snprintf(hex, sizeof(hex), "0x%02X", head);
                Problem(where + ": unit header " + hex + " is not a slice");
                return;
            }
            idr = idr || type == 5;
            slice = slice || type != 5;
            at += 4 + len;
        }
        // A sample must be wholly IDR or wholly other slices, and being IDR must match its key
        // mark from stss.
        if (idr && slice) {
            Problem(where + ": IDR and other slices in one sample");
            return;
        }
        if (idr != s.bKey) {
            Problem(where + (idr ? ": an IDR sample not marked as key" : ": a key sample without IDR"));
            return;
        }
    }
}
