#ifndef RECORD_MP4_MP4FILE_H
#define RECORD_MP4_MP4FILE_H

// The recording engine's file writer over one long-lived MP4 muxer.
//
// With a journal, packets are written to the open file as they enter the
// engine's cache (AheadPacket), each sample journaled, so that a power cut
// finds the cache on the card too, once; the packet-write calls then only
// count what leaves the cache. Closing a file before all that was written
// ahead left the cache rewinds the muxer to the first packet still cached
// and writes the trailer there. When those packets must first reach the
// next file (SetDeferTrailer), the trailer waits as a handover: its bytes
// are kept and written by the next flush, after the next file and its
// journal are on the card.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Function/types.h"
#include "Record/Journal/MP4Journal.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/MP4/MP4Muxer.h"
#include "Record/MP4/MP4Types.h"
#include "Record/MediaDataInfo.h"
#include "Record/RecordFileBase.h"

// Deletes a video and its journal (null: none) for good.
void XRemoveVideoAndJournal(const std::string& video, CMP4Journal* journal);

class CMP4File : public CRecordFile {
public:
    // With bJournal, every file is recorded with its recovery journal beside
    // it (MP4Journal.h) and written ahead; the files themselves are the same
    // either way.
    explicit CMP4File(BOOL bJournal = TRUE);
    // A file still being recorded is finished first.
    ~CMP4File() override;

    // Opens `filename` (a path of this machine, as the engine built it).
    // Refuses parameter sets without profile bytes (SPS under 4 bytes), an
    // empty PPS or units over 128 bytes, before any file is created.
    BOOL StartRecord(const char* filename, int timescale, int framerate, unsigned width, unsigned height,
                     const TimeTypeMappingNode* duration, unsigned thumbGranularity, emRecordFileType type,
                     const tagH264SPSPPS* spspps) override;
    // 1 when the packet was taken or dropped (a repeated serial, a full
    // table, which asks for a pack, or a frame other than a key frame after
    // a lost one); 0 when not recording or on a write error. Only frames in
    // the file are counted.
    BOOL WriteAudioPacket(const tagMediaDataInfo* pkt) override;
    BOOL WriteVideoPacket(const tagMediaDataInfo* pkt) override;
    uint64_t GetFileSize() override;
    // 1 when the file was finished and synced (or its trailer waits as a
    // handover); 0 when none was open or its trailer could not be written.
    BOOL StopRecord() override;

    BOOL KeepsRecoveryData() override { return m_bJournal; }
    void SetRecoveryStart(uint64_t firstSeq) override;
    void SetRecoveryInfo(int resFlag, BOOL bParking, int titleIndex) override;
    void AheadPacket(const tagMediaDataInfo* pkt) override;
    BOOL BeginEarly(const char* filename, int timescale, int framerate, unsigned width, unsigned height,
                    emRecordFileType type, const tagH264SPSPPS* spspps, uint32_t alarmMask) override;
    void DropEarly() override;
    void SetKeepAhead(BOOL bKeep) override { m_bKeepAhead = bKeep; }
    uint64_t GetAheadSeq() const override { return m_nAheadSeq; }
    void SetDeferTrailer(BOOL bDefer) override { m_bDeferTrailer = bDefer; }
    emHandover GetHandover() override;
    void ForgetHandover() override;
    void DropRecoveryData() override;
    void ReleaseRecoveryData() override;
    void SetRecoveryNext(uint8_t flags, const TimeTypeMapping* pending, const TimeTypeMapping* left,
                         const CAssociatedData* records) override;
    void CollectRecoveryData() override;
    BOOL WriteRecoveryData() override;

    // Continues the file at `filename` that was cut off before its trailer
    // (the card scan): reopened after the samples `journal` names, with its
    // tables, frame count, triggers and snapshot records as the journal
    // gives them; StopRecord finishes the file.
    BOOL ResumeRecord(const char* filename, const tagMP4JournalContent& journal);

    const CMP4Muxer* GetMuxer() const { return m_lpMP4Muxer.get(); }
    // The open file's journal keeper, null without one.
    CMP4Journal* GetJournal() { return m_lpJournal.get(); }

    // The tracks of a recorded file on a muxer holding an open file: H.264
    // video with the stream's parameter sets, and the AAC track. The name of
    // the step that failed, or null.
    static const char* SetUpTracks(CMP4Muxer* mux, uint32_t timescale, unsigned width, unsigned height,
                                   const tagH264SPSPPS* spspps);
    // The parameter sets of `sps` and `pps` bytes; 0 when either is too long.
    static BOOL MakeSpsPps(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, tagH264SPSPPS& out);

    // Frames a file is packed at per frame of rate, and the table margin
    // beyond that (seconds of frames: several GOPs of up to 4 s, and the
    // cache written ahead).
    static constexpr uint32_t kMaxSecondsPerFile = 256;
    static constexpr uint32_t kTableMarginSeconds = 16;
    static constexpr uint32_t kMaxAudioFrames = 12800;
    static constexpr uint32_t kMaxAudioBytesInChunk = 1048576;
    // Video sample duration (the engine's timescale is fps x 3000) and AAC frame length.
    static constexpr uint32_t kVideoSampleDuration = 3000;
    static constexpr uint32_t kAudioSampleDuration = 1024;
    // Highest frame rate the tables are sized for.
    static constexpr int kMaxFrameRate = 240;

private:
    // What became of a packet written ahead.
    enum emAhead : uint8_t {
        emAhead_Written,
        emAhead_Dropped,    // a repeated serial
        emAhead_TableFull,  // the file must be packed
        emAhead_Refused,    // waits for a key frame after a lost one
        emAhead_Failed,     // a write error
    };
    struct tagAheadRecord {
        uint64_t seq;
        tagMP4MuxMark mark;  // the muxer before the packet
        uint64_t offset;     // where a video sample went
        uint32_t time;       // encoder time, seconds
        BOOL bVideo;
        BOOL bKey;
        emAhead outcome;
    };
    // A file cut back whose trailer waits for the next file (see above).
    struct tagHandover {
        std::string path;
        int fd = -1;
        std::vector<CByteIOFile::tagPatch> patches;
        int64_t size = -1;
        uint64_t cut = 0;
        std::shared_ptr<CMP4Journal> journal;
        std::atomic<int> state{emHandover_Waiting};
        ~tagHandover();
        // The journal says where the file ends, then the trailer goes in and
        // the file is synced and closed; 1 when all of it reached the card.
        BOOL Commit();
    };
    // A file begun early that another file, opened at once, holds whole:
    // deleted once that one is on the card.
    struct tagEarlyGone {
        std::string path;
        std::shared_ptr<CMP4Journal> journal;
        std::atomic<bool> bGone{false};
    };

    // Journals the alarm file's triggers and snapshot records when they changed.
    void JournalAlarmState();
    // The tables for a file at `fps`; 0 when they cannot be made.
    BOOL PrepareMuxer(uint32_t fps);
    // The counts and flags of a file just opened.
    void ResetFileCounters(int framerate, emRecordFileType type);
    // The packets written ahead and the serials taken: none yet.
    void ResetAhead();
    // A file begun early gives way to the one StartRecord opens instead;
    // 1 when there was one.
    BOOL ReplaceEarly();
    // Creates the file and its journal (StartRecord, BeginEarly).
    BOOL CreateFile(const char* filename, int timescale, uint32_t fps, unsigned width, unsigned height,
                    emRecordFileType type, const tagH264SPSPPS* spspps, uint32_t alarmMask,
                    const CAssociatedData* records);
    // A file open for writing: recording, or begun early.
    BOOL IsFileOpen() const { return (m_Flag & emRecordFileFlag_Recording) != 0 || m_bEarly; }
    emAhead WriteAheadVideo(const tagMediaDataInfo* pkt, uint64_t& offset);
    emAhead WriteAheadAudio(const tagMediaDataInfo* pkt);
    // Writes `pkt` and keeps its record as the newest.
    void PushAhead(const tagMediaDataInfo* pkt);
    // The record of `pkt` written ahead (written now when it was not).
    emAhead TakeAhead(const tagMediaDataInfo* pkt);

    std::unique_ptr<CMP4Muxer> m_lpMP4Muxer;
    const BOOL m_bJournal;
    std::shared_ptr<CMP4Journal> m_lpJournal;        // the open file's
    std::shared_ptr<CMP4Journal> m_lpClosedJournal;  // the file closed last
    std::shared_ptr<tagHandover> m_lpHandover;
    std::shared_ptr<tagEarlyGone> m_lpEarlyGone;
    std::string m_strPath;
    uint32_t m_nJournaledTriggers;
    const CAssociatedData* m_lpJournaledRecords;
    // The next packet is taken whatever its serial (new file, or after a repeat).
    BOOL m_bAcceptNextVideo;
    BOOL m_bAcceptNextAudio;
    // The pack request for a full table is printed once per file.
    BOOL m_bTableFullReported;
    BOOL m_bDeferTrailer;
    BOOL m_bKeepAhead;
    // A file begun early and its stream, for StartRecord to take over.
    BOOL m_bEarly;
    BOOL m_bReplacedEarly;  // by the file StartRecord is creating
    struct tagEarlyStream {
        int timescale;
        int fps;
        unsigned width;
        unsigned height;
        emRecordFileType type;
        tagH264SPSPPS spspps;
    } m_Early;
    uint64_t m_nStartSeq;    // first packet of the file StartRecord opens next
    uint64_t m_nFileSeq;     // first packet of the open file
    uint64_t m_nAheadSeq;    // newest packet written ahead
    // Packets written ahead and not taken yet, oldest first (a ring).
    std::vector<tagAheadRecord> m_Ahead;
    size_t m_nAheadFirst;
    size_t m_nAheadCount;
    tagMP4JournalNext m_Next;  // journaled with the next flush
    BOOL m_bNextSet;

    // One flush at a time: locked by CollectRecoveryData, unlocked by
    // WriteRecoveryData; the journal and handover that flush took.
    std::mutex m_FlushLock;
    std::shared_ptr<CMP4Journal> m_lpFlushJournal;
    std::shared_ptr<tagHandover> m_lpFlushHandover;
    std::shared_ptr<tagEarlyGone> m_lpFlushEarlyGone;
};

#endif
