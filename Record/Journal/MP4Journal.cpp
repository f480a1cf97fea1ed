/*
 * Implements the journal writer. Begin makes the journal file new beside the video, keeps its own
 * copy of the video's descriptor and writes the head records. The observer callbacks and setters
 * queue entries and payloads under m_Lock, and Collect moves that queue into the m_Flush* fields.
 * WriteCollectedLocked encodes what was moved into m_Out, syncs the video's data, then appends and
 * syncs the journal. m_nSeq numbers every record across Begin, the flushes and WriteCut. A failed
 * write or sync sets m_bBroken, and every later flush drops what it took.
 */
#include "Record/Journal/MP4Journal.h"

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

// Closes only a valid descriptor and marks it -1, so a second call (or the destructor after a
// failed Begin) closes nothing again.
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
    // The first 8 bytes are kept for the mask and the count, filled in after the loop once the
    // count is known; a null list gives an 8-byte payload with count 0.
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

// Triggers must match in order, so the same triggers in another order count as a change; snapshots
// compare as raw bytes.
bool XSameNext(const tagMP4JournalNext& a, const tagMP4JournalNext& b)
{
    if (a.flags != b.flags || a.keyOffset != b.keyOffset || a.keyTime != b.keyTime ||
        a.triggers.size() != b.triggers.size() || a.snapshots != b.snapshots) {
        return false;
    }
    for (size_t i = 0; i < a.triggers.size(); ++i) {
        if (a.triggers[i].trigger != b.triggers[i].trigger || a.triggers[i].left != b.triggers[i].left) {
            return false;
        }
    }
    return true;
}

}  // namespace

CMP4Journal::CMP4Journal()
    : m_MediaFd(-1),
      m_JournalFd(-1),
      m_DirFd(-1),
      m_bDirSynced(FALSE),
      m_bBroken(FALSE),
      m_nSeq(0),
      m_DataEnd(64),
      m_bActive(FALSE),
      m_bOverflow(FALSE),
      m_bAlarmDirty(FALSE),
      m_bNamesDirty(FALSE),
      m_NamesPayload(),
      m_bHeldDirty(FALSE),
      m_bNextDirty(FALSE),
      m_bFlushAlarm(FALSE),
      m_bFlushNames(FALSE),
      m_FlushNames(),
      m_bFlushHeld(FALSE),
      m_bFlushNext(FALSE),
      m_nFlushes(0),
      m_nRecords(0),
      m_nBytes(0)
{
}

CMP4Journal::~CMP4Journal()
{
    XCloseFd(m_MediaFd);
    XCloseFd(m_JournalFd);
    XCloseFd(m_DirFd);
}

BOOL CMP4Journal::Begin(const char* videoPath, int mediaFd, const tagMP4JournalHeader& header, uint32_t alarmMask,
                        const CAssociatedData* records, const tagMP4JournalPrevious* previous)
{
    char path[RECORD_NAME_BUF_SIZE];
    // Refuses when a journal is already open, the journal name does not fit or the descriptor is
    // invalid; nothing is opened in any of these cases.
    if (m_JournalFd >= 0 || !XMP4JournalPath(videoPath, path, sizeof(path)) || mediaFd < 0) {
        XERROR("no journal name for %s\n", videoPath != nullptr ? videoPath : "(null)");
        return 0;
    }
    std::string dir(path);
    // Keeps the folder up to and including the last slash; with no slash, npos + 1 wraps to 0, dir
    // is empty and m_DirFd ends up -1, which the folder syncs skip.
    dir.resize(dir.rfind('/') + 1);
    CCardIO& io = XCardIO();
    // A name left over is dropped, never written through: it may be
    // another file's.
    io.Unlink(path);
    // O_EXCL: if the name exists again after the unlink, Open fails instead of writing into that
    // file.
    m_JournalFd = io.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The duplicate lets each flush sync the video's data even after the caller closes mediaFd.
    m_MediaFd = fcntl(mediaFd, F_DUPFD_CLOEXEC, 0);
    // A folder that cannot be opened is not fatal: only the journal and media descriptors are
    // required below.
    m_DirFd = io.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // The journal is unlinked only when this call created it.
    if (m_JournalFd < 0 || m_MediaFd < 0) {
        XERROR("JOURNAL %s NOT CREATED: %s\n", path, strerror(errno));
        if (m_JournalFd >= 0) {
            io.Unlink(path);
        }
        XCloseFd(m_JournalFd);
        XCloseFd(m_MediaFd);
        XCloseFd(m_DirFd);
        return 0;
    }
    m_strPath = path;
    CMP4JournalBuffer head;
    head.PutHead();
    // On a new object the header is record 0, the alarm record 1, and the previous record 2 (or 1
    // without an alarm record).
    head.BeginRecord(emMP4JournalRecord_Header, m_nSeq++);
    head.PutHeader(header);
    head.EndRecord();
    // fileType 1 is the alarm file, whose head carries the alarm record at once.
    if (header.fileType == 1) {
        const std::vector<uint8_t> alarm = XAlarmPayload(alarmMask, records);
        head.BeginRecord(emMP4JournalRecord_Alarm, m_nSeq++);
        head.PutBytes(alarm.data(), alarm.size());
        head.EndRecord();
    }
    if (previous != nullptr) {
        head.BeginRecord(emMP4JournalRecord_Previous, m_nSeq++);
        head.PutPrevious(*previous);
        head.EndRecord();
    }
    // Written without a sync: m_bDirSynced is still FALSE, which forces the first flush past its
    // early return to sync this head and the folder.
    if (XCardWriteAll(m_JournalFd, head.Bytes().data(), head.Bytes().size()) !=
        static_cast<ssize_t>(head.Bytes().size())) {
        XERROR("JOURNAL %s NOT WRITTEN: %s\n", path, strerror(errno));
        io.Unlink(path);
        XCloseFd(m_JournalFd);
        XCloseFd(m_MediaFd);
        XCloseFd(m_DirFd);
        return 0;
    }
    // m_bActive is set under m_Lock because every callback and setter tests it under that lock.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bActive = TRUE;
    return 1;
}

void CMP4Journal::OnSample(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                           BOOL bForceChunk)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // m_bOverflow is never cleared, so after it every later sample of this journal is dropped;
    // what is queued still goes out.
    if (!m_bActive || m_bOverflow) {
        return;
    }
    if (m_Pending.size() >= kMaxPending) {
        // A gap cannot be journaled: the journal keeps what it has.
        m_bOverflow = TRUE;
        XERROR("JOURNAL %s FULL: THE CARD DOES NOT KEEP UP\n", m_strPath.c_str());
        return;
    }
    m_Pending.push_back(XMP4SampleEntry(bVideo, offset, size, duration, bChunkStart, bForceChunk));
}

void CMP4Journal::OnLostTime(BOOL bVideo, uint32_t duration)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Lost time beyond the limit is dropped without setting m_bOverflow.
    if (!m_bActive || m_bOverflow || m_Pending.size() >= kMaxPending) {
        return;
    }
    m_Pending.push_back(XMP4LostTimeEntry(bVideo, duration));
}

void CMP4Journal::SetAlarmState(uint32_t mask, const CAssociatedData* list)
{
    // Encoded before taking the lock, so the list walk stays outside it.
    std::vector<uint8_t> payload = XAlarmPayload(mask, list);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bActive) {
        // Replaces any payload not collected yet: only the latest alarm state is journaled.
        m_AlarmPayload.swap(payload);
        m_bAlarmDirty = TRUE;
    }
}

void CMP4Journal::SetNames(int resFlag, BOOL bParking, int titleIndex)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bActive) {
        return;
    }
    // Any resFlag other than 720 is written as 1080; a negative title index is written as
    // 0xFFFFFFFF, that is -1.
    XPutBE16(m_NamesPayload, static_cast<uint16_t>(resFlag == 720 ? 720 : 1080));
    m_NamesPayload[2] = bParking ? 1 : 0;
    m_NamesPayload[3] = 0;
    XPutBE32(m_NamesPayload + 4, static_cast<uint32_t>(titleIndex < 0 ? -1 : titleIndex));
    m_bNamesDirty = TRUE;
}

void CMP4Journal::SetHeld(const tagMP4JournalHeld& held)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bActive || m_bOverflow) {
        return;
    }
    // Unchanged frames do not mark it dirty; Collect may still resend them when new samples
    // arrive.
    if (held.sizes == m_Held.sizes && held.durations == m_Held.durations && held.bytes == m_Held.bytes) {
        return;
    }
    m_Held = held;
    m_bHeldDirty = TRUE;
}

void CMP4Journal::SetNext(const tagMP4JournalNext& next)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Unlike SetHeld, this still records a change after an overflow.
    if (!m_bActive || XSameNext(next, m_Next)) {
        return;
    }
    m_Next = next;
    m_bNextDirty = TRUE;
}

void CMP4Journal::End()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Only stops queueing; the descriptors stay open so the next flush still writes what is
    // queued.
    m_bActive = FALSE;
}

BOOL CMP4Journal::IsActive() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_bActive;
}

CMP4Journal::tagStats CMP4Journal::GetStats() const
{
    tagStats s;
    // The counters are atomics read without m_Lock, so the three values may come from different
    // flushes.
    s.flushes = m_nFlushes.load();
    s.records = m_nRecords.load();
    s.bytes = m_nBytes.load();
    return s;
}

void CMP4Journal::Collect()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Appends rather than replaces, so entries of an earlier Collect not yet written are kept in
    // order.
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
    // New samples make the held record before them stale: the frames still
    // held go out again after them.
    if (!m_Held.sizes.empty() && (m_bHeldDirty || !m_Flushing.empty())) {
        m_FlushHeld = m_Held;
        m_bFlushHeld = TRUE;
    }
    // Cleared even when nothing is held, so an empty held set is never journaled.
    m_bHeldDirty = FALSE;
    if (m_bNextDirty) {
        m_FlushNext = m_Next;
        m_bFlushNext = TRUE;
        m_bNextDirty = FALSE;
    }
}

void CMP4Journal::EncodeSamples(const std::vector<tagMP4JournalSample>& entries)
{
    typedef tagMP4JournalLimits L;
    // (1048576 - 12) / 10 = 104856 entries per record, so a samples payload is at most 12 +
    // 1048560 bytes, within kMaxPayload.
    const size_t maxEntries = (L::kMaxPayload - L::kSamplesHeadBytes) / L::kEntryBytes;
    size_t countPos = 0;
    uint32_t count = 0;
    bool open = false;
    // Patches the entry count written as 0 at countPos, then seals the record; does nothing when
    // no record is open.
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
        if (open && (count == maxEntries || (!lost && e.offset != m_DataEnd))) {
            close();
        }
        if (!open) {
            m_Out.BeginRecord(emMP4JournalRecord_Samples, m_nSeq++);
            // A run opened by lost time, which has no bytes, takes the end of the last journaled
            // sample as its offset.
            m_Out.Put64(lost ? m_DataEnd : e.offset);
            countPos = m_Out.Bytes().size();
            m_Out.Put32(0);
            count = 0;
            open = true;
        }
        m_Out.PutEntry(e);
        ++count;
        if (!lost) {
            // m_DataEnd outlives the flush; each flush still closes its last record, so the next
            // flush opens a new one.
            m_DataEnd = e.offset + e.size;
        }
    }
    close();
}

BOOL CMP4Journal::Append(const std::vector<uint8_t>& bytes)
{
    // A short write and a failed sync both set m_bBroken; after that WriteCut and every flush
    // refuse to write.
    if (XCardWriteAll(m_JournalFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        XSyncFileData(m_JournalFd) != 0) {
        XERROR("JOURNAL %s NOT WRITTEN: %s\n", m_strPath.c_str(), strerror(errno));
        m_bBroken = TRUE;
        return 0;
    }
    return 1;
}

BOOL CMP4Journal::WriteCollected()
{
    std::lock_guard<std::mutex> flush(m_FlushLock);
    return WriteCollectedLocked();
}

BOOL CMP4Journal::WriteCollectedLocked()
{
    // Without a journal the taken entries are dropped and success is reported.
    if (m_JournalFd < 0) {
        m_Flushing.clear();
        return 1;
    }
    const BOOL bAlarm = m_bFlushAlarm;
    const BOOL bNames = m_bFlushNames;
    const BOOL bHeld = m_bFlushHeld;
    const BOOL bNext = m_bFlushNext;
    // The flags are cleared before the broken check, so a broken journal discards the collected
    // payloads too.
    m_bFlushAlarm = m_bFlushNames = m_bFlushHeld = m_bFlushNext = FALSE;
    if (m_bBroken) {
        m_Flushing.clear();
        return 0;
    }
    // Nothing taken and the folder synced: no syncs at all.
    if (m_Flushing.empty() && !bAlarm && !bNames && !bHeld && !bNext && m_bDirSynced) {
        return 1;
    }
    // The record counter adds how many records this flush numbered, counted from here.
    const uint32_t firstSeq = m_nSeq;
    m_Out.Clear();
    // Samples records come first, so a held record written in the same flush follows the samples
    // it comes after.
    EncodeSamples(m_Flushing);
    m_Flushing.clear();
    if (bAlarm) {
        m_Out.BeginRecord(emMP4JournalRecord_Alarm, m_nSeq++);
        m_Out.PutBytes(m_FlushAlarm.data(), m_FlushAlarm.size());
        m_Out.EndRecord();
    }
    if (bNames) {
        m_Out.BeginRecord(emMP4JournalRecord_Names, m_nSeq++);
        m_Out.PutBytes(m_FlushNames, sizeof(m_FlushNames));
        m_Out.EndRecord();
    }
    if (bHeld) {
        m_Out.BeginRecord(emMP4JournalRecord_Held, m_nSeq++);
        m_Out.PutHeld(m_FlushHeld);
        m_Out.EndRecord();
    }
    if (bNext) {
        m_Out.BeginRecord(emMP4JournalRecord_Next, m_nSeq++);
        m_Out.PutNext(m_FlushNext);
        m_Out.EndRecord();
    }
    // The samples first, then the records that name them.
    if (XSyncFileData(m_MediaFd) != 0) {
        XERROR("JOURNAL %s: VIDEO NOT SYNCED: %s\n", m_strPath.c_str(), strerror(errno));
        m_bBroken = TRUE;
        return 0;
    }
    const std::vector<uint8_t>& out = m_Out.Bytes();
    if (!out.empty()) {
        if (!Append(out)) {
            return 0;
        }
        m_nFlushes++;
        m_nRecords += m_nSeq - firstSeq;
        m_nBytes += out.size();
    } else if (XSyncFileData(m_JournalFd) != 0) {
        m_bBroken = TRUE;
        return 0;
    }
    // Done once, after the journal's first sync; m_bDirSynced is set whether or not the folder
    // could be opened.
    if (!m_bDirSynced) {
        // The names of the video and its journal survive a cut.
        if (m_DirFd >= 0) {
            XCardIO().Sync(m_DirFd);
        }
        m_bDirSynced = TRUE;
    }
    return 1;
}

BOOL CMP4Journal::Flush()
{
    std::lock_guard<std::mutex> flush(m_FlushLock);
    Collect();
    return WriteCollectedLocked();
}

// Holds m_FlushLock so its sequence number cannot fall between a flush's records; the video is not
// synced first.
BOOL CMP4Journal::WriteCut(uint64_t offset)
{
    std::lock_guard<std::mutex> flush(m_FlushLock);
    if (m_JournalFd < 0 || m_bBroken) {
        return 0;
    }
    CMP4JournalBuffer b;
    b.BeginRecord(emMP4JournalRecord_Cut, m_nSeq++);
    b.Put64(offset);
    b.EndRecord();
    return Append(b.Bytes());
}

BOOL CMP4Journal::Remove()
{
    std::lock_guard<std::mutex> flush(m_FlushLock);
    // An empty path means never begun or already removed, so removing twice succeeds.
    if (m_strPath.empty()) {
        return 1;
    }
    CCardIO& io = XCardIO();
    // A journal already gone counts as removed.
    if (io.Unlink(m_strPath.c_str()) != 0 && errno != ENOENT) {
        XERROR("JOURNAL %s NOT REMOVED: %s\n", m_strPath.c_str(), strerror(errno));
        return 0;
    }
    // Cleared before the folder sync, so after a failed sync a retry returns 1 at once.
    m_strPath.clear();
    // The name is gone from the card before anything may reuse its inode.
    if (m_DirFd >= 0 && io.Sync(m_DirFd) != 0) {
        return 0;
    }
    return 1;
}
