/*
 * Writes one MP4 file in a single forward pass and can also finish a file cut off before its
 * trailer. WriteHeader lays out ftyp, two free boxes and an mdat header whose size is still 0.
 * Video packets go straight into mdat; audio packets are copied into an aligned holding buffer and
 * written as one run before each video key frame, or when the buffer fills. Each sample written
 * enters its track's CMovieEntry table, is appended to m_Events and is passed to the observer, so
 * Rewind and a journal replay (ReopenForTrailer, RestoreSample, RestoreLostTime) can rebuild the
 * same tables. Packets are refused until Init has made the tables and the holding buffer;
 * WriteTrailer then patches the mdat size, writes the optional skip box and moov, truncates, syncs
 * and closes.
 */
#include "Record/MP4/MP4Muxer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "Function/SystemTime.h"
#include "Function/common.h"
#include "Function/XLog.h"
#include "Record/MP4/MP4AudioAACTrack.h"
#include "Record/MP4/MP4SkipBox.h"
#include "Record/MP4/MP4VideoH264Track.h"

namespace {

// Track IDs of the two traks; mvhd's next-track-ID field (2 or 3) follows from them.
const int kVideoTrackID = 1;
const int kAudioTrackID = 2;

// Seconds from SystemGetSecondCount shifted by MP4_EPOCH_OFFSET, the form the mvhd and track time
// fields take.
uint64_t XMP4Now()
{
    return static_cast<uint64_t>(SystemGetSecondCount()) + MP4_EPOCH_OFFSET;
}

// A table of at least `frames` samples, or null with the reason in `err`.
std::unique_ptr<CMovieEntry> XMakeEntry(uint32_t frames, const char** err)
{
    // The CMovieEntry constructor can report failure by throwing a text or std::bad_alloc; both
    // become a null result.
    try {
        return std::unique_ptr<CMovieEntry>(new CMovieEntry(frames));
    } catch (const char* text) {
        *err = text;
    } catch (const std::bad_alloc&) {
        *err = "out of memory.\n";
    }
    return nullptr;
}

// A table of at least `frames` samples in `entry` (kept when it is large
// enough); 0, logged, when it cannot be made.
BOOL XEnsureEntry(std::unique_ptr<CMovieEntry>& entry, uint32_t& capacity, uint32_t frames, const char* kind)
{
    // Capacities only grow: with capacity 1000, a request for 800 keeps the table, and 1200 makes
    // a new one. On failure the old table and its capacity stay as they were.
    if (entry && frames <= capacity) {
        return 1;
    }
    const char* err = "";
    std::unique_ptr<CMovieEntry> e = XMakeEntry(frames, &err);
    if (!e) {
        XERROR("Init %s Entry Error: %s\n", kind, err);
        return 0;
    }
    entry = std::move(e);
    capacity = frames;
    return 1;
}

}  // namespace

// m_MdatPos starts at kMdatPos (56), where WriteFtypAndFree ends.
CMP4Muxer::CMP4Muxer()
    : m_bHasAudioTrack(FALSE),
      m_emVideoCodec(emAVMediaCodecType_None),
      m_emAudioCodec(emAVMediaCodecType_None),
      m_CreationTime(0),
      m_ModificationTime(0),
      m_MdatPos(kMdatPos),
      m_MdatSize(0),
      m_nTmpAudioBufferLen(0),
      m_lpTmpAudioBuffer(nullptr),
      m_TmpAudioPos(),
      m_nTmpAudioFrames(0),
      m_nTmpAudioDataSize(0),
      m_nTmpAudioDuration(0),
      m_bForceNextVideoTrunk(FALSE),
      m_bVideoBroken(FALSE),
      m_MaxVideoFrames(0),
      m_MaxAudioFrames(0),
      m_AlarmTrigger(0),
      m_lpAlarmAssociatedData(nullptr),
      m_lpObserver(nullptr)
{
}

// The tracks, tables and holding buffer are owned by unique_ptr and go with the muxer.
CMP4Muxer::~CMP4Muxer() = default;

BOOL CMP4Muxer::Init(uint32_t maxVideoFrames, uint32_t maxAudioFrames, uint32_t maxAudioSizeInChunk)
{
    if (!XEnsureEntry(m_lpVideoClusters, m_MaxVideoFrames, maxVideoFrames, "Video") ||
        !XEnsureEntry(m_lpAudioClusters, m_MaxAudioFrames, maxAudioFrames, "Audio")) {
        return 0;
    }
    // The tables are emptied even when they were kept, so a second Init starts with no samples.
    m_lpVideoClusters->Reset();
    m_lpAudioClusters->Reset();
    m_Events.clear();
    // Room for one event per table slot; lost-time events can still make the vector grow.
    m_Events.reserve(static_cast<size_t>(m_MaxVideoFrames) + m_MaxAudioFrames);

    m_nTmpAudioFrames = 0;
    m_nTmpAudioDataSize = 0;
    m_nTmpAudioDuration = 0;
    // The holding buffer is only reallocated when it is missing or smaller than requested; held
    // frames are dropped either way by the counters above.
    if (!m_lpOriginTmpAudioBuffer || maxAudioSizeInChunk > m_nTmpAudioBufferLen) {
        // 64 spare bytes let the working pointer move forward to a 64-byte boundary and still have
        // maxAudioSizeInChunk bytes.
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[maxAudioSizeInChunk + 64u]());
        if (!buf) {
            XERROR("Init Audio Temp Buffer Error: out of memory.\n");
            return 0;
        }
        m_lpOriginTmpAudioBuffer = std::move(buf);
        uintptr_t base = reinterpret_cast<uintptr_t>(m_lpOriginTmpAudioBuffer.get());
        // Rounds up to the next multiple of 64: base % 64 == 40 advances 24 bytes, and base % 64
        // == 0 gives (64 - 0) % 64 = 0, no move.
        m_lpTmpAudioBuffer = m_lpOriginTmpAudioBuffer.get() + (64u - base % 64u) % 64u;
        m_nTmpAudioBufferLen = maxAudioSizeInChunk;
    }
    return 1;
}

// Drops everything tied to one file but keeps the tracks, codecs, table capacities and holding
// buffer, so the next file needs no new Init.
void CMP4Muxer::ResetFileState()
{
    m_bForceNextVideoTrunk = FALSE;
    m_bVideoBroken = FALSE;
    if (m_lpVideoClusters) {
        m_lpVideoClusters->Reset();
    }
    if (m_lpAudioClusters) {
        m_lpAudioClusters->Reset();
    }
    m_nTmpAudioFrames = 0;
    m_nTmpAudioDataSize = 0;
    m_nTmpAudioDuration = 0;
    m_bHasAudioTrack = FALSE;
    m_MdatSize = 0;
    m_AlarmTrigger = 0;
    m_lpAlarmAssociatedData = nullptr;
    m_Events.clear();
}

void CMP4Muxer::Entered(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                        BOOL bForceChunk)
{
    // Events are kept in the order entered, so replaying them in order gives the same table calls.
    m_Events.push_back(XMP4SampleEntry(bVideo, offset, size, duration, bChunkStart, bForceChunk));
    if (m_lpObserver != nullptr) {
        m_lpObserver->OnSample(bVideo, offset, size, duration, bChunkStart, bForceChunk);
    }
}

void CMP4Muxer::EnteredLostTime(BOOL bVideo, uint32_t duration)
{
    m_Events.push_back(XMP4LostTimeEntry(bVideo, duration));
    if (m_lpObserver != nullptr) {
        m_lpObserver->OnLostTime(bVideo, duration);
    }
}

tagMP4MuxMark CMP4Muxer::GetMark() const
{
    tagMP4MuxMark m;
    m.events = m_Events.size();
    // The logical position counts the bytes still pending in the write buffer, not only those
    // already written to the file.
    m.pos = m_Pos + (m_lpData - m_lpDataBuffer);
    m.mdat = m_MdatSize;
    m.held = m_nTmpAudioFrames;
    m.bForce = m_bForceNextVideoTrunk;
    m.bBroken = m_bVideoBroken;
    m.bHasAudio = m_bHasAudioTrack;
    return m;
}

void CMP4Muxer::CopyHeldAudio(tagMP4JournalHeld& held) const
{
    held.Clear();
    // Sizes and durations go out in holding order; the bytes are copied from the buffer start,
    // with no gaps between frames.
    for (int i = 0; i < m_nTmpAudioFrames; ++i) {
        held.sizes.push_back(m_TmpAudioPos[i].size);
        held.durations.push_back(m_TmpAudioPos[i].duration);
    }
    held.bytes.assign(m_lpTmpAudioBuffer, m_lpTmpAudioBuffer + m_nTmpAudioDataSize);
}

BOOL CMP4Muxer::Rewind(const tagMP4MuxMark& mark)
{
    // Every early return comes before the first change of state, so a refused Rewind leaves the
    // muxer as it was.
    if (!IsOpen() || mark.events > m_Events.size() || mark.held < 0 || mark.held > m_nTmpAudioFrames + kMaxTmpAudioFrames) {
        return 0;
    }
    // The frames held at the mark: still at the front of the holding buffer,
    // or the first frames of the run written after the mark.
    size_t run = m_Events.size();
    // The first audio event after the mark starts the run that wrote the frames held at the mark,
    // because a flush writes the held frames first and enters them in holding order.
    for (size_t i = mark.events; i < m_Events.size(); ++i) {
        if (m_Events[i].kind == emMP4JournalEntry_Audio) {
            run = i;
            break;
        }
    }
    std::vector<tagTmpAudioPos> frames;
    std::vector<uint8_t> bytes;
    if (mark.held > 0) {
        if (run < m_Events.size()) {
            // The run must hold at least mark.held audio samples, back to back in the file, and
            // fit the holding buffer.
            if (run + static_cast<size_t>(mark.held) > m_Events.size()) {
                return 0;
            }
            const uint64_t start = m_Events[run].offset;
            uint64_t end = start;
            for (int i = 0; i < mark.held; ++i) {
                const tagMP4JournalSample& e = m_Events[run + static_cast<size_t>(i)];
                if (e.kind != emMP4JournalEntry_Audio || e.offset != end) {
                    return 0;
                }
                // Positions are rebuilt relative to the run's start; for sizes 100, 200 and 50
                // they are 0, 100 and 300.
                frames.push_back(tagTmpAudioPos{static_cast<uint32_t>(end - start), e.size, e.duration});
                end += e.size;
            }
            if (end - start > m_nTmpAudioBufferLen) {
                return 0;
            }
            bytes.resize(static_cast<size_t>(end - start));
            // Buffered bytes are not in the file yet: none of the run's are.
            if (!bytes.empty() && !XReadAt(m_Fd, start, bytes.data(), bytes.size())) {
                return 0;
            }
        } else {
            // No run was written after the mark, so the frames held then are still the first
            // mark.held frames of the buffer.
            if (mark.held > m_nTmpAudioFrames) {
                return 0;
            }
            // Bytes up to the first frame not kept: with frames at 0, 100 and 300 and mark.held 2,
            // 300 bytes; with all frames kept, the whole data size.
            const uint32_t size = mark.held < m_nTmpAudioFrames ? m_TmpAudioPos[mark.held].pos
                                                               : static_cast<uint32_t>(m_nTmpAudioDataSize);
            frames.assign(m_TmpAudioPos, m_TmpAudioPos + mark.held);
            bytes.assign(m_lpTmpAudioBuffer, m_lpTmpAudioBuffer + size);
        }
    }
    // The tables again from the samples before the mark.
    m_lpVideoClusters->Reset();
    m_lpAudioClusters->Reset();
    for (size_t i = 0; i < mark.events; ++i) {
        const tagMP4JournalSample& e = m_Events[i];
        // Lost-time events count toward the track of their kind; they only lengthen the last
        // sample of that table.
        const BOOL video = e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_VideoLost;
        CMovieEntry* table = video ? m_lpVideoClusters.get() : m_lpAudioClusters.get();
        if (e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_Audio) {
            // The key flag goes where UpdateEntrys takes bChunkStart, as the original write passed
            // it.
            table->UpdateEntrys(e.offset, e.size, e.duration, (e.flags & MP4_JOURNAL_FLAG_KEY) ? 1 : 0,
                                (e.flags & MP4_JOURNAL_FLAG_FORCE_CHUNK) ? 1 : 0);
        } else {
            table->AddToLastDuration(e.duration);
        }
    }
    m_Events.resize(mark.events);
    if (!bytes.empty()) {
        // Copied only now, because the read-back run lay beyond the mark and the bytes were first
        // gathered into a vector.
        memcpy(m_lpTmpAudioBuffer, bytes.data(), bytes.size());
    }
    m_nTmpAudioFrames = static_cast<int>(frames.size());
    m_nTmpAudioDataSize = static_cast<int>(bytes.size());
    m_nTmpAudioDuration = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        m_TmpAudioPos[i] = frames[i];
        m_nTmpAudioDuration += frames[i].duration;
    }
    m_MdatSize = mark.mdat;
    m_bForceNextVideoTrunk = mark.bForce;
    m_bVideoBroken = mark.bBroken;
    m_bHasAudioTrack = mark.bHasAudio;
    // The logical position returns to the mark; later bytes of the file stay until overwritten or
    // cut by the trailer.
    ClearIOError();
    return URLFSeek(mark.pos, 0) == mark.pos ? 1 : 0;
}

void CMP4Muxer::WriteFtypAndFree()
{
    // ftyp is 36 bytes: 8 of header, major brand, minor version and five compatible brands of 4
    // bytes each.
    PutBE32(36);
    PutTag("ftyp");
    PutTag("isom");
    PutBE32(0x00000200);
    PutTag("isom");
    PutTag("iso2");
    PutTag("avc1");
    PutTag("mp41");
    PutTag("mp42");
    // A 12-byte free box: 8 of header and 4 bytes of content.
    PutBE32(12);
    PutTag("free");
    PutTag("#*Q#");
    // An 8-byte free box with no content; WriteMdatSize can overwrite it with a 64-bit mdat
    // header.
    PutBE32(8);
    PutTag("free");
    // 36 + 12 + 8 puts this header at 56 (kMdatPos), so the payload starts at 64.
    PutBE32(0);  // mdat size, written at the trailer
    PutTag("mdat");
}

BOOL CMP4Muxer::WriteHeader(const char* filename)
{
    // A file left open by a failed trailer must not carry its samples over.
    ResetFileState();
    if (Open(filename, FALSE) != 0) {
        return 0;
    }
    WriteFtypAndFree();
    // Header bytes are flushed at once so an unwritable file fails here and not at the first
    // sample.
    if (!FlushBuffer() || HasIOError()) {
        Close();
        return 0;
    }
    m_CreationTime = XMP4Now();
    m_ModificationTime = m_CreationTime;
    m_MdatPos = kMdatPos;
    return 1;
}

BOOL CMP4Muxer::AddTrack(BOOL bVideo, emAVMediaCodecType codec, uint32_t timescale)
{
    if (codec == emAVMediaCodecType_None || timescale == 0) {
        return 0;
    }
    std::unique_ptr<CMP4Track>& track = bVideo ? m_lpVideoTrack : m_lpAudioTrack;
    emAVMediaCodecType& current = bVideo ? m_emVideoCodec : m_emAudioCodec;
    // A track is kept when the codec is unchanged, so only the language and timescale are set
    // again; a new codec makes a new track.
    if (codec != current || !track) {
        // One codec of each kind: H.264 video, AAC audio.
        if (codec != (bVideo ? emAVMediaCodecType_H264 : emAVMediaCodecType_AAC)) {
            return 0;
        }
        if (bVideo) {
            track.reset(new CMP4VideoH264Track(kVideoTrackID));
        } else {
            track.reset(new CMP4AudioAACTrack(kAudioTrackID));
        }
        current = codec;
    }
    track->SetLanguage("und");
    track->SetTimeScale(timescale);
    std::unique_ptr<CMovieEntry>& clusters = bVideo ? m_lpVideoClusters : m_lpAudioClusters;
    // Samples of an earlier track would not match the new timescale, so the table is emptied.
    if (clusters) {
        clusters->Reset();
    }
    return 1;
}

BOOL CMP4Muxer::AddVideoTrack(emAVMediaCodecType codec, uint32_t timescale, int width, int height)
{
    if (!AddTrack(1, codec, timescale)) {
        return 0;
    }
    // AddTrack has left a track in place when it returns 1, so the dereference is backed by that
    // result.
    m_lpVideoTrack->SetVideoPictureSize(width, height);
    return 1;
}

BOOL CMP4Muxer::AddAudioTrack(emAVMediaCodecType codec, uint32_t timescale, int channels, int sampleSize,
                              int frameSize)
{
    if (!AddTrack(0, codec, timescale)) {
        return 0;
    }
    m_lpAudioTrack->SetAudioInfo(channels, sampleSize, frameSize);
    return 1;
}

BOOL CMP4Muxer::SetVideoVosData(const void* data, int len)
{
    return m_lpVideoTrack ? m_lpVideoTrack->SetVosData(data, len) : 0;
}

BOOL CMP4Muxer::SetAudioVosData(const void* data, int len)
{
    return m_lpAudioTrack ? m_lpAudioTrack->SetVosData(data, len) : 0;
}

BOOL CMP4Muxer::IsVideoTableFull() const
{
    // Without a table every video packet is refused, as if it were full.
    return !m_lpVideoClusters || m_lpVideoClusters->GetFreeEntrys() == 0;
}

BOOL CMP4Muxer::IsAudioTableFull() const
{
    // Held frames enter the table when they are written.
    return !m_lpAudioClusters ||
           m_lpAudioClusters->GetFreeEntrys() <= static_cast<uint32_t>(m_nTmpAudioFrames);
}

BOOL CMP4Muxer::WriteSample(const uint8_t* data, uint32_t size, int64_t* pos)
{
    *pos = URLFTell();
    // A null pointer is only accepted for a zero-length sample.
    if (*pos < 0 || (data == nullptr && size > 0)) {
        return 0;
    }
    if (PutData(data, size, FALSE)) {
        return 1;
    }
    // Nothing of a failed sample stays: the next write starts where it began.
    ClearIOError();
    if (URLFSeek(*pos, 0) != *pos) {
        return 0;
    }
    TruncateHere();
    ClearIOError();
    if (URLFTell() != *pos) {
        // The position is lost: the trailer must fail.
        m_bIOError = TRUE;
    }
    return 0;
}

BOOL CMP4Muxer::WriteVideoPacket(const uint8_t* data, uint32_t size, uint32_t duration, BOOL bIFrame)
{
    if (!IsOpen() || !m_lpVideoTrack || IsVideoTableFull()) {
        return 0;
    }
    // After a lost frame the next ones cannot be decoded: wait for a key frame.
    if (m_bVideoBroken && !bIFrame) {
        // The refused frame's time is added to the last video sample, so later samples keep their
        // times.
        KeepLostVideoTime(duration);
        return 0;
    }
    // Held audio is written before the key frame, so each run sits right before a key frame in the
    // file.
    if (bIFrame && m_bHasAudioTrack && !FlushTmpAudioData()) {
        m_bVideoBroken = TRUE;
        KeepLostVideoTime(duration);
        return 0;
    }
    int64_t pos = 0;
    if (!WriteSample(data, size, &pos)) {
        m_bVideoBroken = TRUE;
        KeepLostVideoTime(duration);
        return 0;
    }
    m_MdatSize += size;
    // The force flag makes this video sample start a chunk after an audio run; it is cleared right
    // after.
    m_lpVideoClusters->UpdateEntrys(static_cast<uint64_t>(pos), size, duration, bIFrame, m_bForceNextVideoTrunk);
    Entered(TRUE, static_cast<uint64_t>(pos), size, duration, bIFrame, m_bForceNextVideoTrunk);
    m_bForceNextVideoTrunk = FALSE;
    m_bVideoBroken = FALSE;
    return 1;
}

BOOL CMP4Muxer::WriteAudioPacket(const uint8_t* data, uint32_t size, uint32_t duration)
{
    if (!IsOpen() || !m_lpAudioTrack || !m_lpTmpAudioBuffer || IsAudioTableFull() ||
        size > m_nTmpAudioBufferLen || (data == nullptr && size > 0)) {
        return 0;
    }
    // A frame that would overflow the buffer, or the 257th frame, first writes the held frames
    // out; the new frame then starts an empty buffer.
    if (static_cast<uint64_t>(m_nTmpAudioDataSize) + size > m_nTmpAudioBufferLen ||
        m_nTmpAudioFrames >= kMaxTmpAudioFrames) {
        if (!FlushTmpAudioData()) {
            // On a failed flush the frames held stay held; only this frame's duration is kept, on
            // the last held frame.
            KeepLostAudioTime(duration);
            return 0;
        }
    }
    if (size > 0) {
        memcpy(m_lpTmpAudioBuffer + m_nTmpAudioDataSize, data, size);
    }
    tagTmpAudioPos& held = m_TmpAudioPos[m_nTmpAudioFrames];
    held.pos = static_cast<uint32_t>(m_nTmpAudioDataSize);
    held.size = size;
    held.duration = duration;
    m_nTmpAudioFrames++;
    m_nTmpAudioDataSize += static_cast<int>(size);
    m_nTmpAudioDuration += duration;
    // Set by the first frame held, so moov gets an audio trak only once an audio packet has been
    // taken.
    m_bHasAudioTrack = TRUE;
    return 1;
}

void CMP4Muxer::KeepLostVideoTime(uint32_t duration)
{
    // AddToLastDuration refuses when the table has no sample; the loss is then neither kept nor
    // logged.
    if (m_lpVideoClusters->AddToLastDuration(duration)) {
        EnteredLostTime(TRUE, duration);
    }
}

void CMP4Muxer::KeepLostAudioTime(uint32_t duration)
{
    // Held frames come after the table's last sample.
    if (m_nTmpAudioFrames > 0) {
        // Lost time goes onto the last held frame, which enters the table and the journal later
        // with the longer duration, so no lost-time event is logged here.
        uint32_t& last = m_TmpAudioPos[m_nTmpAudioFrames - 1].duration;
        // Saturates: a last duration of 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF rather than
        // wrapping.
        last = duration > 0xFFFFFFFFu - last ? 0xFFFFFFFFu : last + duration;
        m_nTmpAudioDuration += duration;
        return;
    }
    if (m_lpAudioClusters->AddToLastDuration(duration)) {
        EnteredLostTime(FALSE, duration);
    }
}

BOOL CMP4Muxer::FlushTmpAudioData()
{
    if (m_nTmpAudioFrames == 0) {
        return 1;
    }
    int64_t pos = 0;
    // The whole run goes out in one write; each frame's offset is the run's position plus its
    // place in the buffer.
    if (!WriteSample(m_lpTmpAudioBuffer, static_cast<uint32_t>(m_nTmpAudioDataSize), &pos)) {
        return 0;
    }
    m_MdatSize += static_cast<uint64_t>(m_nTmpAudioDataSize);
    for (int i = 0; i < m_nTmpAudioFrames; ++i) {
        const tagTmpAudioPos& held = m_TmpAudioPos[i];
        // A run right after the previous one (no video between) continues its chunk.
        BOOL chunkStart = (i == 0 && !m_bForceNextVideoTrunk) ? TRUE : FALSE;
        m_lpAudioClusters->UpdateEntrys(static_cast<uint64_t>(pos) + held.pos, held.size, held.duration, chunkStart,
                                        FALSE);
        Entered(FALSE, static_cast<uint64_t>(pos) + held.pos, held.size, held.duration, chunkStart, FALSE);
    }
    m_nTmpAudioFrames = 0;
    m_nTmpAudioDataSize = 0;
    m_nTmpAudioDuration = 0;
    // The next video sample does not follow the previous one in the file.
    m_bForceNextVideoTrunk = TRUE;
    return 1;
}

BOOL CMP4Muxer::ReopenForTrailer(const char* filename, int64_t dataEnd, uint64_t creationTime)
{
    ResetFileState();
    // dataEnd must lie at or past the payload start (64), or the mdat header would be cut.
    if (dataEnd < kMdatPos + 8 || OpenExisting(filename) != 0) {
        return 0;
    }
    // Later writes start at dataEnd, so the trailer goes over whatever followed the samples kept.
    if (URLFSeek(dataEnd, 0) != dataEnd) {
        Close();
        return 0;
    }
    m_CreationTime = creationTime;
    m_ModificationTime = creationTime;
    m_MdatPos = kMdatPos;
    return 1;
}

BOOL CMP4Muxer::RestoreSample(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                              BOOL bForceChunk)
{
    CMovieEntry* table = bVideo ? m_lpVideoClusters.get() : m_lpAudioClusters.get();
    // The observer is not told, so a replay from the journal is not logged again.
    if (!IsOpen() || table == nullptr || !table->UpdateEntrys(offset, size, duration, bChunkStart, bForceChunk)) {
        return 0;
    }
    m_Events.push_back(XMP4SampleEntry(bVideo, offset, size, duration, bChunkStart, bForceChunk));
    m_MdatSize += size;
    if (!bVideo) {
        m_bHasAudioTrack = TRUE;
    }
    return 1;
}

BOOL CMP4Muxer::RestoreLostTime(BOOL bVideo, uint32_t duration)
{
    CMovieEntry* table = bVideo ? m_lpVideoClusters.get() : m_lpAudioClusters.get();
    if (!IsOpen() || table == nullptr || !table->AddToLastDuration(duration)) {
        return 0;
    }
    m_Events.push_back(XMP4LostTimeEntry(bVideo, duration));
    return 1;
}

BOOL CMP4Muxer::WriteMdatSize(int64_t moovPos)
{
    // Example: moov at 1064 gives a payload of 1000 and a box size of 1008, written at 56.
    int64_t payload = moovPos - (kMdatPos + 8);
    if (payload < 0) {
        return 0;
    }
    uint64_t n = static_cast<uint64_t>(payload);
    if (n + 8 <= 0xFFFFFFFFull) {
        if (URLFSeek(kMdatPos, 0) != kMdatPos || !PutBE32(static_cast<uint32_t>(n + 8))) {
            return 0;
        }
    } else {
        // One 16-byte large header over the 8-byte free box.
        if (URLFSeek(kMdatPos - 8, 0) != kMdatPos - 8 || !PutBE32(1) || !PutTag("mdat") || !PutBE64(n + 16)) {
            return 0;
        }
    }
    // Returns to the end of the data so the next boxes follow it.
    return URLFSeek(moovPos, 0) == moovPos;
}

void CMP4Muxer::WriteSkipTag()
{
    int64_t pos = BeginBox("skip");
    if (m_AlarmTrigger != 0) {
        // altg is 16 bytes: 8 of header, 4 of version and flags, 4 of the mask.
        PutBE32(16);
        PutTag("altg");
        PutBE32(0);
        PutBE32(m_AlarmTrigger);
    }
    if (m_lpAlarmAssociatedData != nullptr) {
        XMP4WriteAsctBox(this, m_lpAlarmAssociatedData);
    }
    // BeginBox left a size to fill; UpdateSize writes the box's length once its content is known.
    UpdateSize(pos);
}

void CMP4Muxer::WriteMvhdTag()
{
    // The movie duration is taken from the video table only, rescaled from the video timescale to
    // MP4_MOVIE_TIMESCALE.
    uint64_t own = static_cast<uint64_t>(m_lpVideoClusters->GetDuration());
    uint64_t duration = XMP4Rescale(own, m_lpVideoTrack->GetTimeScale(), MP4_MOVIE_TIMESCALE);
    // Version 1 is chosen when either duration no longer fits 32 bits; the times are then written
    // with 64 bits.
    bool v1 = own >= kMovieVersion1Duration || duration >= kMovieVersion1Duration;
    static const uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

    // 108 bytes in version 0; version 1 adds 4 bytes to each of the two times and to the duration,
    // giving 120.
    PutBE32(v1 ? 120 : 108);
    PutTag("mvhd");
    PutByte(v1 ? 1 : 0);
    PutBE24(0);
    if (v1) {
        PutBE64(m_CreationTime);
        PutBE64(m_ModificationTime);
        PutBE32(MP4_MOVIE_TIMESCALE);
        PutBE64(duration);
    } else {
        PutBE32(static_cast<uint32_t>(m_CreationTime));
        PutBE32(static_cast<uint32_t>(m_ModificationTime));
        PutBE32(MP4_MOVIE_TIMESCALE);
        PutBE32(static_cast<uint32_t>(duration));
    }
    PutBE32(0x00010000);  // rate
    PutBE16(0x0100);      // volume
    PutZeros(10);
    for (uint32_t v : kMatrix) {
        PutBE32(v);
    }
    PutZeros(24);
    // Next track ID: one past the highest trak written (1 for video, 2 for audio).
    PutBE32(m_bHasAudioTrack ? 3 : 2);
}

int64_t CMP4Muxer::WriteMoovTag()
{
    if (!m_lpVideoTrack || !m_lpVideoClusters) {
        return 0;
    }
    int64_t pos = URLFTell();
    if (pos < 0) {
        return 0;
    }
    // Placeholder size; UpdateSize patches it after both traks and returns the box's result, 0 or
    // less meaning failure.
    PutBE32(0);
    PutTag("moov");
    WriteMvhdTag();
    m_lpVideoTrack->SetTimes(m_CreationTime, m_ModificationTime);
    if (m_lpVideoTrack->WriteTrakTag(this, m_lpVideoClusters.get()) <= 0) {
        return 0;
    }
    // The audio trak is written only when audio frames were entered, even if an audio track was
    // added.
    if (m_bHasAudioTrack) {
        if (!m_lpAudioTrack) {
            return 0;
        }
        m_lpAudioTrack->SetTimes(m_CreationTime, m_ModificationTime);
        if (m_lpAudioTrack->WriteTrakTag(this, m_lpAudioClusters.get()) <= 0) {
            return 0;
        }
    }
    return UpdateSize(pos);
}

BOOL CMP4Muxer::WriteTrailer(int64_t* totalSize)
{
    if (!IsOpen()) {
        ResetFileState();
        return 0;
    }
    BOOL ok = TRUE;
    m_ModificationTime = XMP4Now();
    // Held audio that cannot be written is dropped; the index still goes out
    // so that the file stays readable, but the trailer counts as failed.
    if (m_bHasAudioTrack && !FlushTmpAudioData()) {
        ok = FALSE;
        uint64_t lost = 0;
        for (int i = 0; i < m_nTmpAudioFrames; ++i) {
            lost += m_TmpAudioPos[i].duration;
        }
        m_nTmpAudioFrames = 0;
        m_nTmpAudioDataSize = 0;
        m_nTmpAudioDuration = 0;
        // The time of the dropped frames goes onto the last audio sample of the table, capped at
        // 32 bits.
        m_lpAudioClusters->AddToLastDuration(lost > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(lost));
    }
    int64_t moovPos = URLFTell();
    printf("MOOV POS = %lld\n", static_cast<long long>(moovPos));
    // Before the payload start or after an I/O error no box is written, since positions in the
    // file are not known to hold.
    if (moovPos < kMdatPos + 8 || HasIOError()) {
        ok = FALSE;
    } else {
        // The mdat size is written first; WriteMdatSize seeks back to moovPos so the boxes follow
        // the data.
        if (!WriteMdatSize(moovPos)) {
            ok = FALSE;
        }
        if (m_AlarmTrigger != 0 || m_lpAlarmAssociatedData != nullptr) {
            WriteSkipTag();
        }
        if (WriteMoovTag() <= 0) {
            ok = FALSE;
        }
        if (!FlushBuffer() || HasIOError()) {
            ok = FALSE;
        }
        // Bytes of a failed last write may lie beyond the end of moov.
        if (ok && !TruncateHere()) {
            ok = FALSE;
        }
        // The file must hold its moov before it is renamed to its final name.
        if (!SyncFile()) {
            ok = FALSE;
        }
    }
    if (totalSize != nullptr) {
        int64_t size = URLFSize();
        *totalSize = size > 0 ? size : 0;
    }
    // The file is closed even when a step above failed, and the per-file state is cleared after
    // it.
    if (Close() != 0) {
        ok = FALSE;
    }
    ResetFileState();
    return ok;
}
