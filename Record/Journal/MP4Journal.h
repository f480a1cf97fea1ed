#ifndef RECORD_MP4_MP4JOURNAL_H
#define RECORD_MP4_MP4JOURNAL_H

// Keeps the recovery journal (MP4JournalFormat.h) of one video while it is
// written. The writer only queues entries in memory (under its caller's
// lock); a flush, on the recording engine's flusher or wherever the caller
// asks for one, first syncs the video's data to the card and then appends
// and syncs the records that describe it, so that a journal never names
// bytes that are not on the card before it.
//
// Collect and WriteCollected make one flush: Collect under the lock the
// writer's caller holds (so that the entries taken describe one moment),
// WriteCollected off it. The caller runs one flush at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Function/types.h"
#include "Record/Journal/MP4JournalFormat.h"
#include "Record/MP4/MP4Muxer.h"

class CAssociatedData;

class CMP4Journal : public CMP4SampleObserver {
public:
    // Entries queued between two flushes at most; beyond that the video's
    // journal stops growing (a card stalled for minutes).
    static constexpr size_t kMaxPending = 8192;

    CMP4Journal();
    // Closes its descriptors; the journal file stays on the card.
    ~CMP4Journal() override;
    CMP4Journal(const CMP4Journal&) = delete;
    CMP4Journal& operator=(const CMP4Journal&) = delete;

    // Starts the journal of the video just opened at `videoPath` (`mediaFd`
    // its descriptor, duplicated here): a name left over is dropped, the
    // journal made new beside the video and its head written (into the
    // page cache; the first flush syncs it with the folder): the header
    // and, for an alarm file, its trigger mask and snapshot records, and the
    // video it continues when it takes over another's tail. 0,
    // logged, when it cannot: the video is then recorded without one.
    BOOL Begin(const char* videoPath, int mediaFd, const tagMP4JournalHeader& header, uint32_t alarmMask = 0,
               const CAssociatedData* records = nullptr, const tagMP4JournalPrevious* previous = nullptr);
    void OnSample(BOOL bVideo, uint64_t offset, uint32_t size, uint32_t duration, BOOL bChunkStart,
                  BOOL bForceChunk) override;
    void OnLostTime(BOOL bVideo, uint32_t duration) override;
    // The alarm file's trigger mask and snapshot records, as they are now.
    void SetAlarmState(uint32_t mask, const CAssociatedData* list);
    // Resolution flag, parking and the index of the title image in /tmp.
    void SetNames(int resFlag, BOOL bParking, int titleIndex);
    // The audio frames the writer holds now (journaled with the next flush
    // when they changed).
    void SetHeld(const tagMP4JournalHeld& held);
    // The file change the engine has decided on (flags 0: none).
    void SetNext(const tagMP4JournalNext& next);
    // No more entries: the video is closed (what is queued still goes out
    // with the next flush). The journal file stays until Remove.
    void End();

    // Under the caller's lock: takes what was queued since the last flush.
    void Collect();
    // Off that lock: the video's data synced, then the records taken
    // appended and synced (the folder too, the first time). 1 when they
    // are on the card (also when there was nothing to write).
    BOOL WriteCollected();
    // Collect and WriteCollected at once (tools and tests).
    BOOL Flush();
    // Appends a cut record (the video ends at `offset`) and syncs it.
    BOOL WriteCut(uint64_t offset);
    // Deletes the journal file, the folder synced after it: the name is
    // gone from the card before anything may take its place.
    BOOL Remove();

    BOOL IsActive() const;
    const std::string& GetPath() const { return m_strPath; }

    struct tagStats {
        uint64_t flushes;  // flushes that wrote records
        uint64_t records;
        uint64_t bytes;
    };
    tagStats GetStats() const;

private:
    // Encodes `entries` as samples records into m_Out.
    void EncodeSamples(const std::vector<tagMP4JournalSample>& entries);
    BOOL Append(const std::vector<uint8_t>& bytes);
    BOOL WriteCollectedLocked();

    std::string m_strPath;
    int m_MediaFd;
    int m_JournalFd;
    int m_DirFd;
    BOOL m_bDirSynced;
    BOOL m_bBroken;
    uint32_t m_nSeq;      // next record number
    uint64_t m_DataEnd;   // end of the last sample journaled

    mutable std::mutex m_Lock;  // the queue and state below
    BOOL m_bActive;
    std::vector<tagMP4JournalSample> m_Pending;
    BOOL m_bOverflow;
    BOOL m_bAlarmDirty;
    std::vector<uint8_t> m_AlarmPayload;
    BOOL m_bNamesDirty;
    uint8_t m_NamesPayload[8];
    BOOL m_bHeldDirty;
    tagMP4JournalHeld m_Held;
    BOOL m_bNextDirty;
    tagMP4JournalNext m_Next;

    // What Collect took for WriteCollected.
    std::vector<tagMP4JournalSample> m_Flushing;
    BOOL m_bFlushAlarm;
    std::vector<uint8_t> m_FlushAlarm;
    BOOL m_bFlushNames;
    uint8_t m_FlushNames[8];
    BOOL m_bFlushHeld;
    tagMP4JournalHeld m_FlushHeld;
    BOOL m_bFlushNext;
    tagMP4JournalNext m_FlushNext;
    CMP4JournalBuffer m_Out;
    std::mutex m_FlushLock;  // the journal file's writes one at a time

    std::atomic<uint64_t> m_nFlushes;
    std::atomic<uint64_t> m_nRecords;
    std::atomic<uint64_t> m_nBytes;
};

#endif
