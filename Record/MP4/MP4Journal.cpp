/*
 * Keeps a journal beside one MP4 video so the video can be recovered after a cut. Begin creates
 * the journal file with a header record, an alarm record for file type 1 and an optional reached
 * record, and publishes a session that holds its own descriptors. OnSample, OnLostTime,
 * SetAlarmState and SetNames queue changes under m_Lock; CollectLocked moves them into the flush
 * state, and WriteCollectedLocked encodes them, syncs the video's data, then writes and syncs the
 * journal. Flush runs both steps on the journal's own flusher; an outside driver calls SetDriven,
 * then Collect and WriteCollected separately. End drops the session, though a write cycle in
 * progress keeps its reference; Remove unlinks the journal of the last ended session.
 */
#include "Record/MP4/MP4Journal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Function/ByteOrder.h"
#include "Function/CardIO.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "Record/Index/AssociatedData.h"
#include "Record/Index/RecordFileName.h"
#include "Record/MP4/MP4SkipBox.h"

namespace {

// A negative fd means not open; resetting it to -1 makes a second call, or the session's
// destructor, do nothing.
void XCloseFd(int& fd)
{
    if (fd >= 0) {
        XCardIO().Close(fd);
        fd = -1;
    }
}

// The alarm record's payload: the trigger mask, then the snapshot records.
std::vector<uint8_t> XAlarmPayload(uint32_t mask, const CAssociatedData* list)
{
    // The mask and the count are only known after the loop, so 8 bytes are reserved first and
    // filled in at the end: two snapshots give 8 + 2 * MP4_ASCT_RECORD_SIZE bytes with count 2.
    std::vector<uint8_t> payload(8);
    uint32_t count = 0;
    for (const CAssociatedData* p = list; p != nullptr; p = p->GetNext()) {
        uint8_t rec[MP4_ASCT_RECORD_SIZE];
        XMP4EncodeAsctRecord(*p, rec);
        payload.insert(payload.end(), rec, rec + sizeof(rec));
        ++count;
    }
    XPutBE32(payload.data(), mask);
    XPutBE32(payload.data() + 4, count);
    return payload;
}

}  // namespace

// One video's journal: its own descriptors, closed when the last holder
// (the recorder, or a flush in progress) lets go.
struct CMP4Journal::tagSession {
    int mediaFd = -1;
    int journalFd = -1;
    int dirFd = -1;
    std::string path;
    uint32_t seq = 0;
    uint64_t dataEnd = 64;  // end of the last sample journaled (mdat payload start)
    uint64_t durableReached = 0;  // first value of the last reached record synced
    // Stays FALSE until the first write cycle syncs the folder; until then a cycle runs even when
    // it has nothing new to write.
    BOOL bDirSynced = FALSE;
    // Once set, every later write cycle of this session discards what it collected and returns 0.
    BOOL bBroken = FALSE;
    ~tagSession()
    {
        XCloseFd(mediaFd);
        XCloseFd(journalFd);
        XCloseFd(dirFd);
    }
};

// A period of 0 falls back to kDefaultPeriodMs; both queues reserve kMaxPending, the cap OnSample
// enforces, so pushes under the lock never reallocate.
CMP4Journal::CMP4Journal(unsigned periodMs)
    : m_bOverflow(FALSE),
      m_bAlarmDirty(FALSE),
      m_bNamesDirty(FALSE),
      m_NamesPayload(),
      m_bDriven(FALSE),
      m_bFlushAlarm(FALSE),
      m_bFlushNames(FALSE),
      m_FlushNames(),
      m_bFlushReached(FALSE),
      m_FlushReached(),
      m_nFlushes(0),
      m_nRecords(0),
      m_nBytes(0),
      m_Flusher(periodMs > 0 ? periodMs : kDefaultPeriodMs)
{
    m_Pending.reserve(kMaxPending);
    m_Flushing.reserve(kMaxPending);
}

CMP4Journal::~CMP4Journal()
{
    // The flusher's task calls Flush on this object, so it is stopped before any member goes away.
    m_Flusher.Stop();
}

BOOL CMP4Journal::Begin(const char* videoPath, int mediaFd, const tagMP4JournalHeader& header, uint64_t firstSeq,
                        uint32_t alarmMask, const CAssociatedData* records)
{
    // A journal still open is ended first, and its path becomes the one Remove would unlink.
    End();
    char path[RECORD_NAME_BUF_SIZE];
    if (!XMP4JournalPath(videoPath, path, sizeof(path)) || mediaFd < 0) {
        XERROR("no journal name for %s\n", videoPath != nullptr ? videoPath : "(null)");
        return 0;
    }
    std::shared_ptr<tagSession> s = std::make_shared<tagSession>();
    s->path = path;
    std::string dir(path);
    // Keeps the folder part up to and including the last '/'; its descriptor is synced on the
    // first flush.
    dir.resize(dir.rfind('/') + 1);
    // A name left over is dropped, never written through: it may be
    // another file's.
    CCardIO& io = XCardIO();
    io.Unlink(path);
    s->journalFd = io.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The video descriptor is duplicated so the session can sync it independently of the caller's
    // descriptor.
    s->mediaFd = fcntl(mediaFd, F_DUPFD_CLOEXEC, 0);
    s->dirFd = io.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A folder descriptor that fails to open is not fatal; only the folder sync is skipped.
    // Descriptors already opened are closed by the session's destructor when s goes.
    if (s->journalFd < 0 || s->mediaFd < 0) {
        XERROR("JOURNAL %s NOT CREATED: %s\n", path, strerror(errno));
        if (s->journalFd >= 0) {
            io.Unlink(path);
        }
        return 0;
    }
    CMP4JournalBuffer head;
    head.PutHead();
    head.BeginRecord(emMP4JournalRecord_Header, s->seq++);
    head.PutHeader(header);
    head.EndRecord();
    if (header.fileType == 1) {
        const std::vector<uint8_t> alarm = XAlarmPayload(alarmMask, records);
        head.BeginRecord(emMP4JournalRecord_Alarm, s->seq++);
        head.PutBytes(alarm.data(), alarm.size());
        head.EndRecord();
    }
    // Records the packet before the first one as already reached, in both values: firstSeq 500
    // writes 499 and 499. With firstSeq 0 there is no reached record.
    if (firstSeq != 0) {
        head.BeginRecord(emMP4JournalRecord_Reached, s->seq++);
        head.Put64(firstSeq - 1);
        head.Put64(firstSeq - 1);
        head.EndRecord();
    }
    // Into the page cache only; the first flush syncs it with the folder.
    if (XCardWriteAll(s->journalFd, head.Bytes().data(), head.Bytes().size()) !=
        static_cast<ssize_t>(head.Bytes().size())) {
        XERROR("JOURNAL %s NOT WRITTEN: %s\n", path, strerror(errno));
        io.Unlink(path);
        return 0;
    }
    BOOL bDriven = FALSE;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The flush-side state is not reset here; the next collect sees a different session and
        // clears it.
        m_Session = s;
        m_Pending.clear();
        m_bOverflow = FALSE;
        m_bAlarmDirty = FALSE;
        m_AlarmPayload.clear();
        m_bNamesDirty = FALSE;
        bDriven = m_bDriven;
    }
    if (bDriven) {
        // The engine's flusher writes the journal; no thread of its own.
        return 1;
    }
    // The task checks m_bDriven on every period, so a later SetDriven(TRUE) stops this thread's
    // flushing without stopping the thread.
    m_Flusher.Start([this] {
        BOOL bDrivenNow = FALSE;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            bDrivenNow = m_bDriven;
        }
        if (!bDrivenNow) {
            Flush();
        }
    });
    return 1;
}

void CMP4Journal::OnSample(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                           BOOL bForceChunk)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Session || m_bOverflow) {
        return;
    }
    // After overflow the rest of this session's samples are dropped, and CollectLocked collects no
    // more reached records, so the journal never claims a point beyond the gap.
    if (m_Pending.size() >= kMaxPending) {
        // A gap cannot be journaled: the journal keeps what it has.
        m_bOverflow = TRUE;
        XERROR("JOURNAL %s FULL: THE CARD DOES NOT KEEP UP\n", m_Session->path.c_str());
        return;
    }
    tagMP4JournalSample e;
    e.offset = offset;
    e.size = size;
    e.duration = duration;
    e.kind = bVideo ? emMP4JournalEntry_Video : emMP4JournalEntry_Audio;
    e.flags = static_cast<uint8_t>((bChunkStart ? MP4_JOURNAL_FLAG_KEY : 0) |
                                   (bForceChunk ? MP4_JOURNAL_FLAG_FORCE_CHUNK : 0));
    m_Pending.push_back(e);
}

void CMP4Journal::OnLostTime(BOOL bVideo, uint32_t duration)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // At the cap lost time is dropped silently, without setting overflow.
    if (!m_Session || m_bOverflow || m_Pending.size() >= kMaxPending) {
        return;
    }
    // A lost entry carries only its duration and kind; EncodeSamples does not move dataEnd for it.
    tagMP4JournalSample e = {};
    e.duration = duration;
    e.kind = bVideo ? emMP4JournalEntry_VideoLost : emMP4JournalEntry_AudioLost;
    m_Pending.push_back(e);
}

void CMP4Journal::SetAlarmState(uint32_t mask, const CAssociatedData* list)
{
    // Built before taking the lock and discarded without a session. A later call replaces a
    // payload not yet collected, so only the latest alarm state is written.
    std::vector<uint8_t> payload = XAlarmPayload(mask, list);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Session) {
        m_AlarmPayload.swap(payload);
        m_bAlarmDirty = TRUE;
    }
}

void CMP4Journal::SetNames(int resFlag, BOOL bParking, int titleIndex)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Session) {
        return;
    }
    // Eight bytes: resolution as BE16 (anything but 720 becomes 1080), the parking byte, a zero
    // byte, then the title index as BE32 (any negative value becomes 0xFFFFFFFF).
    XPutBE16(m_NamesPayload, static_cast<uint16_t>(resFlag == 720 ? 720 : 1080));
    m_NamesPayload[2] = bParking ? 1 : 0;
    m_NamesPayload[3] = 0;
    XPutBE32(m_NamesPayload + 4, static_cast<uint32_t>(titleIndex < 0 ? -1 : titleIndex));
    m_bNamesDirty = TRUE;
}

void CMP4Journal::End()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Session) {
        return;
    }
    m_strClosedPath = m_Session->path;
    // Entries already collected are still written by the next write cycle, which holds its own
    // reference; pending ones are dropped.
    m_Session.reset();
    m_Pending.clear();
    m_bAlarmDirty = FALSE;
    m_bNamesDirty = FALSE;
}

void CMP4Journal::Remove()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        path.swap(m_strClosedPath);
    }
    // Swapping emptied the stored path, so a second Remove does nothing; a journal already gone
    // (ENOENT) is not reported.
    if (!path.empty() && XCardIO().Unlink(path.c_str()) != 0 && errno != ENOENT) {
        XERROR("JOURNAL %s NOT REMOVED: %s\n", path.c_str(), strerror(errno));
    }
}

BOOL CMP4Journal::Flush()
{
    // Keeps a whole collect-and-write cycle apart from other cycles, including a driven Collect or
    // WriteCollected.
    std::lock_guard<std::mutex> cycle(m_CycleLock);
    CollectLocked(FALSE, 0, 0);
    return WriteCollectedLocked();
}

void CMP4Journal::SetDriven(BOOL bDriven)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bDriven = bDriven;
}

void CMP4Journal::Collect(uint64_t reachedAll, uint64_t reachedVideo)
{
    std::lock_guard<std::mutex> cycle(m_CycleLock);
    CollectLocked(TRUE, reachedAll, reachedVideo);
}

BOOL CMP4Journal::WriteCollected()
{
    std::lock_guard<std::mutex> cycle(m_CycleLock);
    return WriteCollectedLocked();
}

BOOL CMP4Journal::GetDurableReached(uint64_t& reachedAll) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Zero, and FALSE, when there is no session or no reached record has been synced yet.
    reachedAll = m_Session ? m_Session->durableReached : 0;
    return reachedAll != 0;
}

void CMP4Journal::SetPeriod(unsigned ms)
{
    m_Flusher.SetPeriod(ms > 0 ? ms : kDefaultPeriodMs);
}

BOOL CMP4Journal::IsActive() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Session ? TRUE : FALSE;
}

CMP4Journal::tagStats CMP4Journal::GetStats() const
{
    tagStats s;
    s.flushes = m_nFlushes.load();
    s.records = m_nRecords.load();
    s.bytes = m_nBytes.load();
    return s;
}

void CMP4Journal::EncodeSamples(tagSession& s, const std::vector<tagMP4JournalSample>& entries)
{
    typedef tagMP4JournalLimits L;
    // Caps the entries per record so a samples record fits within kMaxPayload.
    const size_t maxEntries = (L::kMaxPayload - L::kSamplesHeadBytes) / L::kEntryBytes;
    size_t countPos = 0;
    uint32_t count = 0;
    bool open = false;
    // Writes the final count into the placeholder reserved at countPos, then ends the record.
    auto close = [&]() {
        if (open) {
            XPutBE32(&m_Out.Bytes()[countPos], count);
            m_Out.EndRecord();
            open = false;
        }
    };
    for (const tagMP4JournalSample& e : entries) {
        const bool lost = e.kind == emMP4JournalEntry_VideoLost || e.kind == emMP4JournalEntry_AudioLost;
        // One record per run of samples lying back to back.
        if (open && (count == maxEntries || (!lost && e.offset != s.dataEnd))) {
            close();
        }
        if (!open) {
            m_Out.BeginRecord(emMP4JournalRecord_Samples, s.seq++);
            // A record opened by a lost entry starts at dataEnd, since the entry has no offset of
            // its own.
            m_Out.Put64(lost ? s.dataEnd : e.offset);
            countPos = m_Out.Bytes().size();
            m_Out.Put32(0);
            count = 0;
            open = true;
        }
        m_Out.PutEntry(e);
        ++count;
        if (!lost) {
            s.dataEnd = e.offset + e.size;
        }
    }
    close();
}

void CMP4Journal::CollectLocked(BOOL bReached, uint64_t reachedAll, uint64_t reachedVideo)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // A different session means End or a new Begin happened since the last collect.
    if (m_Collected != m_Session) {
        // Entries of a video closed meanwhile are of no use any more.
        m_Collected = m_Session;
        m_Flushing.clear();
        m_bFlushAlarm = FALSE;
        m_bFlushNames = FALSE;
        m_bFlushReached = FALSE;
    }
    if (!m_Session) {
        return;
    }
    m_Flushing.insert(m_Flushing.end(), m_Pending.begin(), m_Pending.end());
    m_Pending.clear();
    if (m_bAlarmDirty) {
        m_FlushAlarm.swap(m_AlarmPayload);
        m_bFlushAlarm = TRUE;
        m_bAlarmDirty = FALSE;
    }
    if (m_bNamesDirty) {
        memcpy(m_FlushNames, m_NamesPayload, sizeof(m_FlushNames));
        m_bFlushNames = TRUE;
        m_bNamesDirty = FALSE;
    }
    // Reached values are taken only when no sample has been lost to overflow.
    if (bReached && !m_bOverflow) {
        m_FlushReached[0] = reachedAll;
        m_FlushReached[1] = reachedVideo;
        m_bFlushReached = TRUE;
    }
}

BOOL CMP4Journal::WriteCollectedLocked()
{
    // The collected session is taken once; a second write without a collect writes nothing and
    // returns 1.
    std::shared_ptr<tagSession> s = m_Collected;
    m_Collected.reset();
    if (!s) {
        return 1;
    }
    const BOOL bAlarm = m_bFlushAlarm;
    const BOOL bNames = m_bFlushNames;
    const BOOL bReached = m_bFlushReached;
    m_bFlushAlarm = FALSE;
    m_bFlushNames = FALSE;
    m_bFlushReached = FALSE;
    if (s->bBroken) {
        m_Flushing.clear();
        return 0;
    }
    if (m_Flushing.empty() && !bAlarm && !bNames && !bReached && s->bDirSynced) {
        return 1;
    }
    // Used to count the records this cycle adds, for the stats.
    const uint32_t firstSeq = s->seq;
    m_Out.Clear();
    EncodeSamples(*s, m_Flushing);
    m_Flushing.clear();
    if (bAlarm) {
        m_Out.BeginRecord(emMP4JournalRecord_Alarm, s->seq++);
        m_Out.PutBytes(m_FlushAlarm.data(), m_FlushAlarm.size());
        m_Out.EndRecord();
    }
    if (bNames) {
        m_Out.BeginRecord(emMP4JournalRecord_Names, s->seq++);
        m_Out.PutBytes(m_FlushNames, sizeof(m_FlushNames));
        m_Out.EndRecord();
    }
    if (bReached) {
        m_Out.BeginRecord(emMP4JournalRecord_Reached, s->seq++);
        m_Out.Put64(m_FlushReached[0]);
        m_Out.Put64(m_FlushReached[1]);
        m_Out.EndRecord();
    }
    // The samples first, then the records that name them.
    if (XSyncFileData(s->mediaFd) != 0) {
        XERROR("JOURNAL %s: VIDEO NOT SYNCED: %s\n", s->path.c_str(), strerror(errno));
        s->bBroken = TRUE;
        return 0;
    }
    if (!s->bDirSynced) {
        // The names of the video and its journal survive a cut.
        if (s->dirFd >= 0) {
            XCardIO().Sync(s->dirFd);
        }
        s->bDirSynced = TRUE;
    }
    const std::vector<uint8_t>& out = m_Out.Bytes();
    if (!out.empty()) {
        if (XCardWriteAll(s->journalFd, out.data(), out.size()) != static_cast<ssize_t>(out.size()) ||
            XSyncFileData(s->journalFd) != 0) {
            XERROR("JOURNAL %s NOT WRITTEN: %s\n", s->path.c_str(), strerror(errno));
            s->bBroken = TRUE;
            return 0;
        }
        m_nFlushes++;
        m_nRecords += s->seq - firstSeq;
        m_nBytes += out.size();
    } else if (XSyncFileData(s->journalFd) != 0) {
        s->bBroken = TRUE;
        return 0;
    }
    if (bReached) {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Updated only after the journal sync succeeded, under m_Lock because GetDurableReached
        // reads it.
        s->durableReached = m_FlushReached[0];
    }
    return 1;
}
