/*
 * Encodes and checks the journal's bytes: entry constructors for the writer's queue, the journal
 * name derived from a video path and back, a checked reader of one framed record, and the
 * big-endian encoders of CMP4JournalBuffer. BeginRecord and EndRecord bracket a record:
 * BeginRecord notes its start and writes a zero length, EndRecord patches the length and appends
 * the CRC-32 over the head and payload. EndRecordUnsealed leaves the CRC as zero for Seal to fill
 * in later. The reader checks in reverse: whole frame, length bound, CRC, then the head's zero
 * bytes.
 */
#include "Record/Journal/MP4JournalFormat.h"

#include <cstring>

#include "Function/ByteOrder.h"
#include "Function/Crc32.h"

tagMP4JournalSample XMP4SampleEntry(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                                    BOOL bForceChunk)
{
    tagMP4JournalSample e;
    e.offset = offset;
    e.size = size;
    e.duration = duration;
    e.kind = bVideo ? emMP4JournalEntry_Video : emMP4JournalEntry_Audio;
    // Both flags may be set at once, giving 0x03.
    e.flags = static_cast<uint8_t>((bChunkStart ? MP4_JOURNAL_FLAG_KEY : 0) |
                                   (bForceChunk ? MP4_JOURNAL_FLAG_FORCE_CHUNK : 0));
    return e;
}

tagMP4JournalSample XMP4LostTimeEntry(BOOL bVideo, uint32_t duration)
{
    // Zero-initialised, so offset, size and flags are 0; only the duration and kind carry
    // anything.
    tagMP4JournalSample e = {};
    e.duration = duration;
    e.kind = bVideo ? emMP4JournalEntry_VideoLost : emMP4JournalEntry_AudioLost;
    return e;
}

BOOL XMP4JournalPath(const char* videoPath, char* buf, size_t size)
{
    if (videoPath == nullptr || buf == nullptr || size == 0) {
        return 0;
    }
    const std::string path(videoPath);
    const size_t slash = path.rfind('/');
    // With no slash the whole path is the name, and the result is a bare .NAME.jnl.
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A path ending in '/' names no video: 0, with buf emptied.
    if (base >= path.size()) {
        buf[0] = '\0';
        return 0;
    }
    // Example: d/A.mp4 gives d/.A.mp4.jnl.
    const std::string journal =
        path.substr(0, base) + MP4_JOURNAL_PREFIX + path.substr(base) + MP4_JOURNAL_SUFFIX;
    // Needs room for the NUL too, hence >=.
    if (journal.size() >= size) {
        buf[0] = '\0';
        return 0;
    }
    memcpy(buf, journal.c_str(), journal.size() + 1);
    return 1;
}

BOOL XMP4JournalVideoName(const char* journalName, std::string& videoName)
{
    videoName.clear();
    if (journalName == nullptr) {
        return 0;
    }
    const size_t len = strlen(journalName);
    const size_t pre = strlen(MP4_JOURNAL_PREFIX);
    const size_t suf = strlen(MP4_JOURNAL_SUFFIX);
    // The length test rejects an empty video name (".jnl" alone fails: 4 <= 5); a '/' anywhere
    // rejects paths, so only bare names pass.
    if (len <= pre + suf || strncmp(journalName, MP4_JOURNAL_PREFIX, pre) != 0 ||
        strcmp(journalName + len - suf, MP4_JOURNAL_SUFFIX) != 0 || strchr(journalName, '/') != nullptr) {
        return 0;
    }
    videoName.assign(journalName + pre, len - pre - suf);
    return 1;
}

BOOL XMP4ReadJournalRecord(const uint8_t* data, size_t len, size_t at, uint32_t number, uint32_t maxPayload,
                           tagMP4JournalRecordView& record, std::string& problem)
{
    typedef tagMP4JournalLimits L;
    // left is 0 when `at` is at or past the end, so the first check also covers an offset beyond
    // the data.
    const size_t left = at < len ? len - at : 0;
    if (left < L::kRecordHeadBytes + L::kRecordTailBytes) {
        problem = "record " + std::to_string(number) + " cut off";
        return 0;
    }
    const uint8_t* r = data + at;
    const uint32_t payload = XGetBE32(r);
    // The previous check keeps this subtraction from underflowing; passing it puts the payload and
    // CRC within the data.
    if (payload > maxPayload || payload > left - L::kRecordHeadBytes - L::kRecordTailBytes) {
        problem = "record " + std::to_string(number) + " cut off or of absurd length " + std::to_string(payload);
        return 0;
    }
    const size_t body = L::kRecordHeadBytes + payload;
    // The CRC covers the 12-byte head and the payload and sits right after them.
    if (crc32(0, r, body) != XGetBE32(r + body)) {
        problem = "record " + std::to_string(number) + " fails its checksum";
        return 0;
    }
    // Checked after the CRC, so these bytes count only in a record whose checksum holds.
    if (r[5] != 0 || r[6] != 0 || r[7] != 0) {
        problem = "record " + std::to_string(number) + " has stray bytes in its head";
        return 0;
    }
    record.type = r[4];
    record.seq = XGetBE32(r + 8);
    record.payload = r + L::kRecordHeadBytes;
    record.length = payload;
    // Where the following record must begin; sequence checks are the caller's.
    record.next = at + body + L::kRecordTailBytes;
    return 1;
}

void CMP4JournalBuffer::PutHead()
{
    // The 6 bytes of the magic without its NUL, then the 16-bit version: the 8-byte file head.
    PutBytes(MP4_JOURNAL_MAGIC, 6);
    Put16(MP4_JOURNAL_VERSION);
}

void CMP4JournalBuffer::BeginRecord(uint8_t type, uint32_t seq)
{
    // One open record at a time: a second BeginRecord before EndRecord moves the start.
    m_RecordStart = m_Bytes.size();
    Put32(0);  // payload length, patched by EndRecord
    Put8(static_cast<uint8_t>(type));
    Put8(0);
    Put8(0);
    Put8(0);
    Put32(seq);
}

void CMP4JournalBuffer::EndRecord()
{
    // Everything after the 12-byte head is payload; the length is patched before the CRC is taken,
    // so the CRC covers the final length.
    const size_t payload = m_Bytes.size() - m_RecordStart - tagMP4JournalLimits::kRecordHeadBytes;
    XPutBE32(&m_Bytes[m_RecordStart], static_cast<uint32_t>(payload));
    Put32(crc32(0, &m_Bytes[m_RecordStart], m_Bytes.size() - m_RecordStart));
}

void CMP4JournalBuffer::EndRecordUnsealed()
{
    const size_t payload = m_Bytes.size() - m_RecordStart - tagMP4JournalLimits::kRecordHeadBytes;
    XPutBE32(&m_Bytes[m_RecordStart], static_cast<uint32_t>(payload));
    Put32(0);
    // The start lets Seal find the length and the CRC slot.
    m_Unsealed.push_back(m_RecordStart);
}

void CMP4JournalBuffer::Seal()
{
    for (size_t start : m_Unsealed) {
        // Reads back the patched length; the CRC slot lies right after the body.
        const size_t body = tagMP4JournalLimits::kRecordHeadBytes + XGetBE32(&m_Bytes[start]);
        XPutBE32(&m_Bytes[start + body], crc32(0, &m_Bytes[start], body));
    }
    m_Unsealed.clear();
}

void CMP4JournalBuffer::Put16(uint16_t v)
{
    uint8_t b[2];
    XPutBE16(b, v);
    PutBytes(b, sizeof(b));
}

void CMP4JournalBuffer::Put32(uint32_t v)
{
    uint8_t b[4];
    XPutBE32(b, v);
    PutBytes(b, sizeof(b));
}

void CMP4JournalBuffer::Put64(uint64_t v)
{
    uint8_t b[8];
    XPutBE64(b, v);
    PutBytes(b, sizeof(b));
}

void CMP4JournalBuffer::PutBytes(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_Bytes.insert(m_Bytes.end(), b, b + n);
}

void CMP4JournalBuffer::PutHeader(const tagMP4JournalHeader& h)
{
    Put8(h.fileType);
    Put8(0);
    Put8(0);
    Put8(0);
    Put32(h.fps);
    Put32(h.timescale);
    Put32(h.width);
    Put32(h.height);
    Put64(h.creationTime);
    // Each unit is a 16-bit length followed by its bytes.
    auto putUnit = [this](const void* data, size_t len) {
        Put16(static_cast<uint16_t>(len));
        PutBytes(data, len);
    };
    putUnit(h.name.data(), h.name.size());
    putUnit(h.sps.data(), h.sps.size());
    putUnit(h.pps.data(), h.pps.size());
}

void CMP4JournalBuffer::PutEntry(const tagMP4JournalSample& s)
{
    // 10 bytes per entry, as kEntryBytes; no offset, since a record's samples lie back to back
    // from its first offset.
    Put8(s.kind);
    Put8(s.flags);
    Put32(s.size);
    Put32(s.duration);
}

void CMP4JournalBuffer::PutHeld(const tagMP4JournalHeld& h)
{
    Put32(static_cast<uint32_t>(h.sizes.size()));
    for (size_t i = 0; i < h.sizes.size(); ++i) {
        Put32(h.sizes[i]);
        // A frame with no duration given gets 0; the frames' bytes follow the whole table.
        Put32(i < h.durations.size() ? h.durations[i] : 0);
    }
    PutBytes(h.bytes.data(), h.bytes.size());
}

void CMP4JournalBuffer::PutNext(const tagMP4JournalNext& n)
{
    Put8(n.flags);
    Put8(0);
    Put8(0);
    Put8(0);
    Put64(n.keyOffset);
    Put32(n.keyTime);
    Put32(static_cast<uint32_t>(n.triggers.size()));
    for (const tagMP4JournalTrigger& t : n.triggers) {
        Put32(t.trigger);
        Put32(static_cast<uint32_t>(t.left));
    }
    // The count is whole 73-byte records, while every snapshot byte is written after it.
    Put32(static_cast<uint32_t>(n.snapshots.size() / tagMP4JournalLimits::kSnapshotBytes));
    PutBytes(n.snapshots.data(), n.snapshots.size());
}

void CMP4JournalBuffer::PutPrevious(const tagMP4JournalPrevious& p)
{
    // 16-bit name length, the name, then the 64-bit offset where that video ends.
    Put16(static_cast<uint16_t>(p.name.size()));
    PutBytes(p.name.data(), p.name.size());
    Put64(p.cut);
}
