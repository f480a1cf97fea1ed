/*
 * Turns a journal's bytes into a tagMP4JournalContent by walking its records in numbered order
 * after the fixed head. Parse reads each record with XMP4ReadJournalRecord, and the first one must
 * be a header. That header creates the CSampleCheck, which checks every samples record against the
 * video size and table limits and appends to the shared content. When a record fails its frame,
 * CRC or numbering, XResync scans forward byte by byte for the next plausible record, the loss is
 * counted, and CSampleCheck makes video wait for a key frame. Other record types replace the
 * content's held, cut, previous, next, alarm or names fields, and a cut is applied by CutAt once
 * every record has been read.
 */
#include "Record/Journal/MP4JournalReader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Function/ByteOrder.h"

namespace {

// Short alias for the journal limit constants used by every parser below.
typedef tagMP4JournalLimits L;

// Seconds of frames the writer's video table holds, and its audio frames.
constexpr uint32_t kTableSeconds = 256 + 8;
// Cap on audio entries per file: CSampleCheck refuses audio past it, and MaxAudioSamples reports
// it.
constexpr uint32_t kAudioTable = 12800;
// Payload start of the mdat box.
constexpr uint64_t kMdatPayload = 64;
// Problems named in the content's text at most.
constexpr size_t kMaxProblemsTold = 4;

// Fills the header from a header payload: a type byte, 24 reserved bits, fps, timescale, width,
// height and creation time, then three units read by GetUnit (name, SPS, PPS) that must end the
// payload exactly. It returns false on any field out of range, and a name holding a NUL or a slash
// is refused.
bool XParseHeader(CMP4PayloadReader& p, tagMP4JournalHeader& h)
{
    if (!p.Has(4 + 16 + 8)) {
        return false;
    }
    h.fileType = p.Get8();
    // The three bytes after the type byte are read as one 24-bit value, and any set bit fails the
    // header.
    const uint32_t zero = (static_cast<uint32_t>(p.Get8()) << 16) | p.Get16();
    h.fps = p.Get32();
    h.timescale = p.Get32();
    h.width = p.Get32();
    h.height = p.Get32();
    h.creationTime = p.Get64();
    std::vector<uint8_t> name;
    if (zero != 0 || h.fileType > 1 || h.fps == 0 || h.fps > static_cast<uint32_t>(L::kMaxFps) ||
        h.timescale == 0 || h.width == 0 || h.width > L::kMaxPictureSide || h.height == 0 ||
        h.height > L::kMaxPictureSide || !p.GetUnit(1, 255, name) || !p.GetUnit(4, 128, h.sps) ||
        !p.GetUnit(1, 128, h.pps) || !p.Done()) {
        return false;
    }
    for (uint8_t c : name) {
        if (c == 0 || c == '/') {
            return false;
        }
    }
    h.name.assign(name.begin(), name.end());
    return true;
}

// Reads held audio frames: a count, then count pairs of size and duration, then exactly the sum of
// the sizes in frame bytes. Example: count 2 with sizes 100 and 60 needs exactly 160 bytes after
// the 20-byte table. On failure the output is cleared, so no partial frame list survives.
bool XParseHeld(CMP4PayloadReader& p, tagMP4JournalHeld& h)
{
    h.Clear();
    if (!p.Has(4)) {
        return false;
    }
    const uint32_t count = p.Get32();
    // The count is widened before multiplying so count * 8 cannot wrap, and Has guarantees every
    // table entry is present before the loop reads it.
    if (count > L::kMaxHeldFrames || !p.Has(static_cast<size_t>(count) * 8)) {
        return false;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        h.sizes.push_back(p.Get32());
        h.durations.push_back(p.Get32());
        total += h.sizes.back();
    }
    // Comparing with Left refuses both short payloads and payloads padded beyond the frames.
    if (p.Left() != total) {
        h.Clear();
        return false;
    }
    const uint8_t* b = p.Take(p.Left());
    h.bytes.assign(b, b + total);
    return true;
}

// Reads the name of the video this one continues and the offset where it was cut. The name must
// have exactly one slash, at neither end, with no NUL and no leading dot. The cut must lie at or
// past the mdat payload start.
bool XParsePrevious(CMP4PayloadReader& p, tagMP4JournalPrevious& prev)
{
    std::vector<uint8_t> name;
    if (!p.GetUnit(1, 255, name) || !p.Has(8)) {
        return false;
    }
    prev.cut = p.Get64();
    if (!p.Done() || prev.cut < kMdatPayload) {
        return false;
    }
    int slashes = 0;
    for (uint8_t ch : name) {
        slashes += ch == '/' ? 1 : 0;
        if (ch == 0) {
            return false;
        }
    }
    if (slashes != 1 || name.front() == '/' || name.back() == '/' || name[0] == '.') {
        return false;
    }
    prev.name.assign(name.begin(), name.end());
    return true;
}

// Reads a next record: a flags byte limited to the alarm flag, 24 zero bits, a key frame offset
// and time, and a list of (trigger, signed remaining) pairs. A snapshot count follows, whose
// snapshots must fill the rest of the payload exactly.
bool XParseNext(CMP4PayloadReader& p, tagMP4JournalNext& n)
{
    if (!p.Has(4 + 8 + 4 + 4)) {
        return false;
    }
    n.flags = p.Get8();
    const uint32_t zero = (static_cast<uint32_t>(p.Get8()) << 16) | p.Get16();
    n.keyOffset = p.Get64();
    n.keyTime = p.Get32();
    const uint32_t triggers = p.Get32();
    // The extra 4 bytes in the Has check guarantee the snapshot count after the triggers is
    // present.
    if (zero != 0 || (n.flags & ~MP4_JOURNAL_NEXT_ALARM) != 0 || triggers > L::kMaxTriggers ||
        !p.Has(static_cast<size_t>(triggers) * 8 + 4)) {
        return false;
    }
    for (uint32_t i = 0; i < triggers; ++i) {
        tagMP4JournalTrigger t;
        t.trigger = p.Get32();
        t.left = static_cast<int32_t>(p.Get32());
        n.triggers.push_back(t);
    }
    const uint32_t snapshots = p.Get32();
    if (snapshots > L::kMaxSnapshots || p.Left() != static_cast<size_t>(snapshots) * L::kSnapshotBytes) {
        return false;
    }
    const size_t bytes = p.Left();
    const uint8_t* b = p.Take(bytes);
    n.snapshots.assign(b, b + bytes);
    return true;
}

// Checks samples records for one content, appending accepted entries to its samples and keeping
// the counts and dataEnd current. It carries state from record to record: whether video must wait
// for a key frame, and whether the next audio sample opens a chunk. Lose sets both after any
// failure or resync.
class CSampleCheck {
public:
    // m_MaxVideo depends on the header's fps, so the object can only be built once the header has
    // been parsed.
    CSampleCheck(tagMP4JournalContent& c, uint64_t fileSize)
        : m_c(c), m_FileSize(fileSize), m_MaxVideo(CMP4JournalReader::MaxVideoSamples(c.header.fps))
    {
    }

    // Samples were lost: video samples from now on are lost time up to the
    // next key frame (the frames before it cannot be decoded without the
    // ones lost), and the next audio sample starts a chunk of its own.
    void Lose()
    {
        m_bNeedKey = true;
        m_bAudioChunk = true;
    }

    // The entries of one samples record; false (with the reason) at the
    // first one that does not fit, which loses the rest of the record.
    bool Record(CMP4PayloadReader& p)
    {
        // The head is a 64-bit start offset in the file and a 32-bit entry count; sample bytes
        // follow one another from that offset.
        if (!p.Has(L::kSamplesHeadBytes)) {
            return Fail("samples record too short");
        }
        uint64_t at = p.Get64();
        const uint32_t count = p.Get32();
        // Cleared for each record, so Torn reports only on this record's failure.
        m_bTorn = false;
        if (p.Left() != static_cast<uint64_t>(count) * L::kEntryBytes) {
            return Fail("samples record holds %zu bytes for %u entries", p.Left(), count);
        }
        // A record starting inside the mdat head or before the end of earlier kept data is refused
        // whole, so kept samples never overlap.
        if (at < kMdatPayload || at < m_c.dataEnd) {
            return Fail("samples at %llu before the end of the last one (%llu)", static_cast<unsigned long long>(at),
                        static_cast<unsigned long long>(m_c.dataEnd));
        }
        for (uint32_t i = 0; i < count; ++i) {
            tagMP4JournalSample s;
            s.kind = p.Get8();
            s.flags = p.Get8();
            s.size = p.Get32();
            s.duration = p.Get32();
            if (s.flags & ~(MP4_JOURNAL_FLAG_KEY | MP4_JOURNAL_FLAG_FORCE_CHUNK)) {
                return Fail("entry %u has unknown flags 0x%02x", i, s.flags);
            }
            switch (s.kind) {
            case emMP4JournalEntry_Video:
            case emMP4JournalEntry_Audio: {
                const bool video = s.kind == emMP4JournalEntry_Video;
                // With a 25 fps header, 6600 video entries are accepted and the next one fails.
                if ((video ? m_c.videoSamples >= m_MaxVideo : m_c.audioSamples >= kAudioTable)) {
                    return Fail("more %s samples than a file holds", video ? "video" : "audio");
                }
                // Two comparisons keep at + size from overflowing: a 100-byte sample at 950 in a
                // 1000-byte file fails because 950 > 900.
                if (s.size > m_FileSize || at > m_FileSize - s.size) {
                    m_bTorn = true;
                    return Fail("%s sample %u (%u bytes at %llu) beyond the file end (%llu): torn, dropped",
                                video ? "video" : "audio", video ? m_c.videoSamples : m_c.audioSamples, s.size,
                                static_cast<unsigned long long>(at), static_cast<unsigned long long>(m_FileSize));
                }
                s.offset = at;
                at += s.size;
                // at moves on even for a dropped frame, so later entries keep their true offsets;
                // dataEnd does not move for it.
                if (video && m_bNeedKey && !(s.flags & MP4_JOURNAL_FLAG_KEY)) {
                    // Its time stays; its bytes are left unnamed in mdat.
                    s = tagMP4JournalSample{0, 0, s.duration, emMP4JournalEntry_VideoLost, 0};
                    ++m_c.videoDropped;
                    break;
                }
                // Only kept samples extend dataEnd.
                m_c.dataEnd = at;
                if (video) {
                    m_bNeedKey = false;
                    ++m_c.videoSamples;
                    if (s.flags & MP4_JOURNAL_FLAG_KEY) {
                        ++m_c.videoKeyFrames;
                    }
                } else {
                    // The first audio sample after a loss is flagged as key, which marks the start
                    // of a new chunk.
                    if (m_bAudioChunk) {
                        s.flags |= MP4_JOURNAL_FLAG_KEY;
                        m_bAudioChunk = false;
                    }
                    ++m_c.audioSamples;
                }
                break;
            }
            case emMP4JournalEntry_VideoLost:
            case emMP4JournalEntry_AudioLost:
                // Lost-time entries carry only a duration; any size or flag refuses the record.
                if (s.size != 0 || s.flags != 0) {
                    return Fail("lost-time entry with a size");
                }
                s.offset = 0;
                break;
            default:
                return Fail("entry of unknown kind %u", s.kind);
            }
            // Entries accepted before a failure stay in samples; the failing entry and the rest of
            // its record do not.
            m_c.samples.push_back(s);
        }
        return true;
    }

    const std::string& Problem() const { return m_strProblem; }
    // The record failed at a sample the file's end tore (or cut off).
    bool Torn() const { return m_bTorn; }

private:
    // Formats the reason into at most 255 characters, stores it, and calls Lose, so every failure
    // also makes later video wait for a key frame.
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof(text), fmt, ap);
        va_end(ap);
        m_strProblem = text;
        Lose();
        return false;
    }

    tagMP4JournalContent& m_c;
    uint64_t m_FileSize;
    uint32_t m_MaxVideo;
    bool m_bNeedKey = false;
    bool m_bAudioChunk = false;
    bool m_bTorn = false;
    std::string m_strProblem;
};

// The next record at or after `from` whose frame and CRC hold, numbered
// from `seq` on and no further than the records the bytes skipped since
// `lostAt` can have held. `budget` bounds the bytes checksummed on the way
// (hostile bytes full of likely heads). 1 with the record; 0 when there is
// none.
BOOL XResync(const uint8_t* data, size_t len, size_t from, size_t lostAt, uint32_t seq, size_t& budget,
             tagMP4JournalRecordView& rec)
{
    // The smallest record is a head and a tail with an empty payload. That size drives both the
    // length guard and the bound on record numbers.
    const size_t minRecord = L::kRecordHeadBytes + L::kRecordTailBytes;
    std::string ignored;
    for (size_t at = from; at < len && len - at >= minRecord; ++at) {
        const uint8_t* r = data + at;
        const uint32_t payload = XGetBE32(r);
        const uint32_t number = XGetBE32(r + 8);
        // Each record takes at least minRecord bytes, so skipping k * minRecord bytes since lostAt
        // allows numbers only up to seq + k.
        const uint64_t maxSeq = static_cast<uint64_t>(seq) + (at - lostAt) / minRecord;
        // Cheap tests of length, type range, the three zero bytes and the number come before any
        // CRC work.
        if (payload > L::kMaxPayload || payload > len - at - minRecord || r[4] < emMP4JournalRecord_Header ||
            r[4] > emMP4JournalRecord_Next || r[5] != 0 || r[6] != 0 || r[7] != 0 || number < seq || number > maxSeq) {
            continue;
        }
        const size_t cost = L::kRecordHeadBytes + payload;
        // The budget belongs to the whole Parse call and is passed by reference, so once it runs
        // out no later resync scans either.
        if (cost > budget) {
            return 0;
        }
        budget -= cost;
        if (XMP4ReadJournalRecord(data, len, at, number, L::kMaxPayload, rec, ignored)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Example: 30 fps gives 30 * 264 = 7920 video samples.
uint32_t CMP4JournalReader::MaxVideoSamples(uint32_t fps)
{
    return fps * kTableSeconds;
}

uint32_t CMP4JournalReader::MaxAudioSamples()
{
    return kAudioTable;
}

BOOL CMP4JournalReader::Parse(const uint8_t* data, size_t len, uint64_t fileSize, tagMP4JournalContent& c)
{
    // Starts from a fresh content, so nothing from an earlier call stays in the result.
    c = tagMP4JournalContent();
    if (data == nullptr || len < L::kHeadBytes || memcmp(data, MP4_JOURNAL_MAGIC, 6) != 0) {
        c.problem = "not a journal";
        return 0;
    }
    const uint16_t version = XGetBE16(data + 6);
    if (version < MP4_JOURNAL_VERSION_MIN || version > MP4_JOURNAL_VERSION) {
        c.problem = "journal version " + std::to_string(XGetBE16(data + 6)) + " unknown";
        return 0;
    }
    // Bytes past kMaxJournalBytes are ignored rather than refused.
    if (len > L::kMaxJournalBytes) {
        len = L::kMaxJournalBytes;
    }
    size_t at = L::kHeadBytes;
    uint32_t seq = 0;  // number of the next record
    // Bytes checksummed while looking for the record after a damaged one.
    size_t budget = 2 * len + L::kMaxPayload;
    std::vector<std::string> problems;
    std::unique_ptr<CSampleCheck> check;
    // Each pass handles one record at at, where seq is the number it must carry. A bad read ends
    // the parse before the header, and afterwards either resyncs or ends the loop when no later
    // record holds.
    while (at < len) {
        tagMP4JournalRecordView rec;
        std::string problem;
        // problem stays empty when the record itself is good but carries the wrong number.
        if (!XMP4ReadJournalRecord(data, len, at, seq, L::kMaxPayload, rec, problem) || rec.seq != seq) {
            if (problem.empty()) {
                problem = "record " + std::to_string(seq) + " out of sequence (" + std::to_string(rec.seq) + ")";
            }
            // Nothing can be used without the header, so a damaged record 0 fails the whole
            // journal.
            if (seq == 0) {
                c.problem = "no valid header record: " + problem;
                return 0;
            }
            const size_t lostAt = at;
            if (!XResync(data, len, at + 1, lostAt, seq, budget, rec)) {
                problems.push_back(problem);
                break;
            }
            // Start offset of the record found, worked back from its end: next minus the payload,
            // head and tail.
            const size_t found = rec.next - rec.length - L::kRecordHeadBytes - L::kRecordTailBytes;
            problems.push_back(problem + ", read on at record " + std::to_string(rec.seq) + " (" +
                               std::to_string(found - lostAt) + " bytes skipped)");
            // The gap in numbers counts as lost records: expecting 5 and finding 8 adds 3.
            c.lostRecords += rec.seq - seq;
            // The held frames may have gone stale with what was lost.
            c.held.Clear();
            // check is set here, because seq above 0 means the header record has already been
            // parsed.
            check->Lose();
        }
        // Numbering continues from the record actually read, including one found by resync.
        seq = rec.seq + 1;
        at = rec.next;
        const uint8_t type = rec.type;
        const uint32_t payload = rec.length;
        CMP4PayloadReader p(rec.payload, payload);
        std::string bad;
        bool torn = false;
        if (!check) {
            // The first good record must be a header that parses; anything else fails the journal.
            if (type != emMP4JournalRecord_Header || !XParseHeader(p, c.header)) {
                c.header = tagMP4JournalHeader();
                c.problem = "no valid header record";
                return 0;
            }
            check.reset(new CSampleCheck(c, fileSize));
        } else if (type == emMP4JournalRecord_Samples) {
            // A samples record makes earlier held frames stale, so held only ever describes frames
            // after the last samples record.
            c.held.Clear();
            if (!check->Record(p)) {
                bad = check->Problem();
                torn = check->Torn();
            }
        } else if (type == emMP4JournalRecord_Reached && version == 1) {
            // The spilled cache's mark of old journals: nothing to take.
        } else if (type == emMP4JournalRecord_Held) {
            if (!XParseHeld(p, c.held)) {
                c.held.Clear();
                bad = "held record malformed";
            }
        } else if (type == emMP4JournalRecord_Cut) {
            // The offset is read only when the payload is exactly 8 bytes. Any cut outside the
            // mdat payload start to fileSize is reported and ignored, and a good one is applied by
            // CutAt after the loop.
            const uint64_t cut = payload == 8 ? p.Get64() : 0;
            if (cut < kMdatPayload || cut > fileSize) {
                bad = payload == 8 ? std::string("cut record beyond the video")
                                   : "cut record of " + std::to_string(payload) + " bytes";
            } else {
                c.cutOffset = cut;
            }
        } else if (type == emMP4JournalRecord_Previous) {
            if (!XParsePrevious(p, c.previous)) {
                c.previous = tagMP4JournalPrevious();
                bad = "previous record malformed";
            }
        } else if (type == emMP4JournalRecord_Next) {
            tagMP4JournalNext next;
            if (!XParseNext(p, next)) {
                bad = "next record malformed";
            } else {
                c.next = next;
            }
        } else if (type == emMP4JournalRecord_Alarm) {
            // Has(8) ensures both mask and count are present before either is read; a shorter
            // payload is reported through the payload < 8 test.
            const uint32_t mask = p.Has(8) ? p.Get32() : 0;
            const uint32_t count = p.Has(4) ? p.Get32() : 0;
            if (payload < 8 || p.Left() != static_cast<uint64_t>(count) * L::kSnapshotBytes) {
                bad = "alarm record holds " + std::to_string(p.Left()) + " bytes for " + std::to_string(count) +
                      " snapshots";
            } else {
                c.alarmMask = mask;
                const uint8_t* s = p.Take(p.Left());
                c.snapshots.assign(s, s + static_cast<size_t>(count) * L::kSnapshotBytes);
            }
        } else if (type == emMP4JournalRecord_Names) {
            // Each field is read only when the payload is exactly 8 bytes, so a short payload is
            // never read past its end.
            const uint16_t res = payload == 8 ? p.Get16() : 0;
            const uint8_t parking = payload == 8 ? p.Get8() : 0;
            const uint8_t zero = payload == 8 ? p.Get8() : 0;
            const int32_t title = payload == 8 ? static_cast<int32_t>(p.Get32()) : 0;
            if (payload != 8) {
                bad = "names record of " + std::to_string(payload) + " bytes";
            } else if ((res != 720 && res != 1080) || parking > 1 || zero != 0 || title < -1 || title > 255) {
                bad = "names record out of range";
            } else {
                c.bHasNames = 1;
                c.resFlag = res;
                c.bParking = parking;
                c.titleIndex = title;
            }
        } else if (type == emMP4JournalRecord_Header) {
            bad = "a second header record";
        } else {
            bad = "record of unknown type " + std::to_string(type);
        }
        // Good records are counted even when their content is refused.
        ++c.records;
        if (!bad.empty()) {
            // Only what it names is lost.
            problems.push_back("record " + std::to_string(rec.seq) + ": " + bad);
            // A torn samples record is still reported but is not counted in badRecords.
            c.badRecords += torn ? 0 : 1;
        }
    }
    // Reached when no complete record follows the head.
    if (!check) {
        c.problem = "no header record";
        return 0;
    }
    // Only the first four problems are spelled out: six problems give four joined by "; " followed
    // by "; 2 more".
    for (size_t i = 0; i < problems.size() && i < kMaxProblemsTold; ++i) {
        c.problem += (i == 0 ? "" : "; ") + problems[i];
    }
    if (problems.size() > kMaxProblemsTold) {
        c.problem += "; " + std::to_string(problems.size() - kMaxProblemsTold) + " more";
    }
    // The cut is applied last, so it trims samples from every samples record, whatever the order
    // of records.
    if (c.cutOffset != 0) {
        CMP4JournalReader::CutAt(c, c.cutOffset);
    }
    return 1;
}

BOOL CMP4JournalReader::ReadPrevious(const uint8_t* data, size_t len, tagMP4JournalPrevious& previous)
{
    previous = tagMP4JournalPrevious();
    if (data == nullptr || len < L::kHeadBytes || memcmp(data, MP4_JOURNAL_MAGIC, 6) != 0) {
        return 0;
    }
    // It follows the header and an alarm file's alarm record.
    size_t at = L::kHeadBytes;
    std::string problem;
    // Only records 0 to 2 are tried, and each must be good and correctly numbered; any failure
    // ends the search with 0.
    for (uint32_t n = 0; n < 3 && at < len; ++n) {
        tagMP4JournalRecordView rec;
        if (!XMP4ReadJournalRecord(data, len, at, n, L::kMaxPayload, rec, problem) || rec.seq != n) {
            return 0;
        }
        if (rec.type == emMP4JournalRecord_Previous) {
            CMP4PayloadReader p(rec.payload, rec.length);
            return XParsePrevious(p, previous) ? 1 : 0;
        }
        at = rec.next;
    }
    return 0;
}

// Finds the first real sample at or past offset. Lost-time entries never decide the cut, but those
// before it are kept. Counts and dataEnd are then rebuilt from what remains, with dataEnd the end
// of the last real sample, or 0 when none is left.
void CMP4JournalReader::CutAt(tagMP4JournalContent& c, uint64_t offset)
{
    size_t keep = c.samples.size();
    for (size_t i = 0; i < c.samples.size(); ++i) {
        const tagMP4JournalSample& s = c.samples[i];
        if ((s.kind == emMP4JournalEntry_Video || s.kind == emMP4JournalEntry_Audio) && s.offset >= offset) {
            keep = i;
            break;
        }
    }
    if (keep < c.samples.size()) {
        c.samples.resize(keep);
        // The frames held went to the file the samples went on in.
        c.held.Clear();
    }
    c.videoSamples = c.audioSamples = c.videoKeyFrames = 0;
    c.dataEnd = 0;
    for (const tagMP4JournalSample& s : c.samples) {
        if (s.kind == emMP4JournalEntry_Video) {
            ++c.videoSamples;
            c.videoKeyFrames += (s.flags & MP4_JOURNAL_FLAG_KEY) ? 1 : 0;
        } else if (s.kind == emMP4JournalEntry_Audio) {
            ++c.audioSamples;
        } else {
            continue;
        }
        c.dataEnd = s.offset + s.size;
    }
}
