/*
 * Opens, resumes, feeds and closes recordings on one CMP4Muxer that is reused from file to file.
 * StartRecord either takes over a file begun early with the same stream or creates a new one
 * through CreateFile, which writes the header, sets up the tracks and starts the journal;
 * ResetFileCounters then sets the per-file state. The packet writers pass each packet through
 * TakeAhead and count only video that went into the file. StopRecord ends the journal and rewinds
 * past packets still cached unless they are kept. It then writes the trailer or captures its bytes
 * as a handover. ResumeRecord rebuilds the muxer's tables from a journal so that StopRecord can
 * finish a file that was cut off.
 */
#include "Record/MP4/MP4File.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Function/CardIO.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "Record/MP4/AssociatedDataReader.h"
#include "Record/MP4/MP4SkipBox.h"
#include "Record/MP4/MP4VideoH264Track.h"

namespace {

// AudioSpecificConfig of the recorder's audio: AAC-LC, 8000 Hz, one channel.
const uint8_t kAudioSpecificConfig[2] = {0x15, 0x88};
// Packets written ahead that the ring holds before it grows (the cache's
// six seconds at 30 fps with audio, and room).
const size_t kAheadRingStart = 1024;

}  // namespace

// The ring starts with kAheadRingStart records, and both accept flags are set so the first packet
// of each kind is taken whatever its serial.
CMP4File::CMP4File(BOOL bJournal)
    : m_bJournal(bJournal),
      m_nJournaledTriggers(0),
      m_lpJournaledRecords(nullptr),
      m_bAcceptNextVideo(TRUE),
      m_bAcceptNextAudio(TRUE),
      m_bTableFullReported(FALSE),
      m_bDeferTrailer(FALSE),
      m_bKeepAhead(FALSE),
      m_bEarly(FALSE),
      m_bReplacedEarly(FALSE),
      m_Early(),
      m_nStartSeq(0),
      m_nFileSeq(0),
      m_nAheadSeq(0),
      m_Ahead(kAheadRingStart),
      m_nAheadFirst(0),
      m_nAheadCount(0),
      m_bNextSet(FALSE)
{
}

CMP4File::~CMP4File()
{
    // An early file that was never started is dropped first; a recording still open is then
    // finished with deferral cleared, since no next file will follow to take a handover.
    DropEarly();
    if (m_Flag & emRecordFileFlag_Recording) {
        m_bDeferTrailer = FALSE;
        StopRecord();
    }
}

// Each parameter-set call follows its own track, and a failure stops at that step; callers log the
// returned step name and close the muxer. The audio track is 8000 Hz, one channel, 16 bits.
const char* CMP4File::SetUpTracks(CMP4Muxer* mux, uint32_t timescale, unsigned width, unsigned height,
                                  const tagH264SPSPPS* spspps)
{
    if (!mux->AddVideoTrack(emAVMediaCodecType_H264, timescale, static_cast<int>(width), static_cast<int>(height))) {
        return "AddVideoTrack";
    }
    if (!mux->SetVideoVosData(spspps, sizeof(tagH264SPSPPS))) {
        return "SetVideoVosData";
    }
    if (!mux->AddAudioTrack(emAVMediaCodecType_AAC, 8000, 1, 16, 0)) {
        return "AddAudioTrack";
    }
    if (!mux->SetAudioVosData(kAudioSpecificConfig, sizeof(kAudioSpecificConfig))) {
        return "SetAudioVosData";
    }
    return nullptr;
}

BOOL CMP4File::StartRecord(const char* filename, int timescale, int framerate, unsigned width, unsigned height,
                           const TimeTypeMappingNode* duration, unsigned thumbGranularity, emRecordFileType type,
                           const tagH264SPSPPS* spspps)
{
    // The rate is bounded because the tables are sized per frame of rate: 240 fps gives 240 * (256
    // + 16) = 65280 video entries.
    if (filename == nullptr || timescale <= 0 || framerate <= 0 || framerate > kMaxFrameRate) {
        XERROR("StartRecord() refuses timescale %d, frame rate %d\n", timescale, framerate);
        return 0;
    }
    if (!CMP4VideoH264Track::IsValidSpsPps(spspps)) {
        XERROR("StartRecord() refuses the parameter sets (SPS %u, PPS %u bytes)\n", spspps ? spspps->sps_len : 0u,
               spspps ? spspps->pps_len : 0u);
        return 0;
    }
    // A file still open is finished rather than lost.
    if (m_Flag & emRecordFileFlag_Recording) {
        // The file closed here gets its trailer at once, while the saved deferral still applies to
        // the file this call opens.
        const BOOL defer = m_bDeferTrailer;
        m_bDeferTrailer = FALSE;
        StopRecord();
        m_bDeferTrailer = defer;
    }
    // A file begun early for this one is taken over as it is.
    // (The SEI held with the parameter sets changes with every key frame and
    // is not in the file.)
    const tagH264SPSPPS& e = m_Early.spspps;
    // Every stream value must match, the SPS and PPS bytes included; memcmp runs only after both
    // lengths compared equal. Any difference replaces the early file with a new one.
    const BOOL bTakeOver = m_bEarly && m_strPath == filename && m_Early.timescale == timescale &&
                           m_Early.fps == framerate && m_Early.width == width && m_Early.height == height &&
                           m_Early.type == type && e.sps_len == spspps->sps_len && e.pps_len == spspps->pps_len &&
                           memcmp(e.sps, spspps->sps, e.sps_len) == 0 && memcmp(e.pps, spspps->pps, e.pps_len) == 0;
    if (!bTakeOver) {
        // ReplaceEarly must come before CreateFile, which reads m_bReplacedEarly to name the early
        // file in the new journal.
        m_bReplacedEarly = ReplaceEarly();
        const uint32_t alarmMask = 0;
        if (!CreateFile(filename, timescale, static_cast<uint32_t>(framerate), width, height, type, spspps, alarmMask,
                        nullptr)) {
            return 0;
        }
        ResetAhead();
        m_nFileSeq = m_nStartSeq;
        // The newest packet written ahead is set to the one before this file's first: a start of
        // 100 gives 99, and a start of 0 stays 0.
        m_nAheadSeq = m_nStartSeq > 0 ? m_nStartSeq - 1 : 0;
    }
    // Both branches clear the early state and consume the start serial, and the counters restart
    // even on a takeover, so packets written ahead into the early file are counted only as they
    // leave the cache.
    m_bEarly = FALSE;
    m_nStartSeq = 0;
    ResetFileCounters(framerate, type);
    m_Flag |= emRecordFileFlag_NeedTitle;
    SetDurationTime(duration);
    m_ThumbGranularity = static_cast<int>(thumbGranularity);
    m_LeftThumb = static_cast<int>(thumbGranularity);
    if (m_lpJournal && type == emRecordFileType_Alarm) {
        // The triggers as they are now; a file begun early had none yet.
        m_lpJournal->SetAlarmState(m_totalTriggerType, m_lpAssociatedDataListHead);
    }
    // This baseline is recorded for every file, so JournalAlarmState journals again only after the
    // triggers or the record list head change.
    m_nJournaledTriggers = m_totalTriggerType;
    m_lpJournaledRecords = m_lpAssociatedDataListHead;

    printf("*********************************************************\n");
    return 1;
}

// Steps run in order: tables, header (which opens the file), tracks, then path and journal. A
// journal that fails to begin leaves m_lpJournal null, and the file is still recorded without one.
BOOL CMP4File::CreateFile(const char* filename, int timescale, uint32_t fps, unsigned width, unsigned height,
                          emRecordFileType type, const tagH264SPSPPS* spspps, uint32_t alarmMask,
                          const CAssociatedData* records)
{
    if (!PrepareMuxer(fps)) {
        return 0;
    }
    CMP4Muxer* mux = m_lpMP4Muxer.get();
    if (!mux->WriteHeader(filename)) {
        XERROR("WriteHeader() error...\n");
        return 0;
    }
    const char* failed = SetUpTracks(mux, static_cast<uint32_t>(timescale), width, height, spspps);
    if (failed != nullptr) {
        XERROR("%s() error...\n", failed);
        // Nothing will be written to it: close it now.
        mux->Close();
        return 0;
    }
    m_strPath = filename;
    // The previous file's journal is released before a new one is made; without m_bJournal the
    // muxer's observer ends up null.
    m_lpJournal.reset();
    if (m_bJournal) {
        tagMP4JournalHeader h;
        h.fileType = static_cast<uint8_t>(type == emRecordFileType_Alarm ? 1 : 0);
        h.fps = fps;
        h.timescale = static_cast<uint32_t>(timescale);
        h.width = width;
        h.height = height;
        h.creationTime = mux->GetCreationTime();
        const char* slash = strrchr(filename, '/');
        h.name = slash != nullptr ? slash + 1 : filename;
        h.sps.assign(spspps->sps, spspps->sps + spspps->sps_len);
        h.pps.assign(spspps->pps, spspps->pps + spspps->pps_len);
        // Taking over the tail of the file closed last: its journal says so,
        // so that a cut before that file's trailer goes in keeps one copy.
        tagMP4JournalPrevious previous;
        // The replacement flag is consumed here, so only the first file created after ReplaceEarly
        // claims the early file.
        const BOOL bEarlyGone = m_bReplacedEarly && m_lpEarlyGone;
        m_bReplacedEarly = FALSE;
        const BOOL bContinues = (m_lpHandover && m_lpHandover->state == emHandover_Waiting) || bEarlyGone;
        if (bContinues) {
            const std::string& from = bEarlyGone ? m_lpEarlyGone->path : m_lpHandover->path;
            const size_t slash = from.rfind('/');
            // The name keeps the last two path components: "/mnt/card/DCIM/A.mp4" gives
            // "DCIM/A.mp4". With one slash at position 0, or none, the whole path is kept.
            const size_t dir = slash == std::string::npos || slash == 0 ? std::string::npos : from.rfind('/', slash - 1);
            previous.name = dir == std::string::npos ? from : from.substr(dir + 1);
            // A file begun early is held whole by this one: from its first sample.
            previous.cut = bEarlyGone ? static_cast<uint64_t>(CMP4Muxer::kMdatPos + 8) : m_lpHandover->cut;
        }
        std::shared_ptr<CMP4Journal> journal = std::make_shared<CMP4Journal>();
        // Begin receives the muxer's descriptor; a handover or early file is named as the previous
        // file only when one continues into this file.
        if (journal->Begin(filename, mux->GetFD(), h, alarmMask, records, bContinues ? &previous : nullptr)) {
            m_lpJournal = journal;
        }
    }
    // Every sample the muxer writes from now on is reported to this journal, or to none.
    mux->SetSampleObserver(m_lpJournal.get());
    return 1;
}

BOOL CMP4File::MakeSpsPps(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, tagH264SPSPPS& out)
{
    // The output is zeroed first, so unused bytes are zero and a refused call leaves both lengths
    // at 0.
    memset(&out, 0, sizeof(out));
    if (sps.size() > sizeof(out.sps) || pps.size() > sizeof(out.pps)) {
        return 0;
    }
    memcpy(out.sps, sps.data(), sps.size());
    out.sps_len = static_cast<uint32_t>(sps.size());
    memcpy(out.pps, pps.data(), pps.size());
    out.pps_len = static_cast<uint32_t>(pps.size());
    return 1;
}

BOOL CMP4File::PrepareMuxer(uint32_t fps)
{
    // The tables grow with the frame rate of every new file, with room for
    // the frames until the next I-frame after the pack limit and for the
    // cache written ahead of it.
    const uint32_t maxVideoFrames = fps * (kMaxSecondsPerFile + kTableMarginSeconds);
    // The muxer is created once and re-initialised per file. A failed first Init drops the new
    // muxer so later calls see none; a failed Init of an existing muxer keeps it.
    const bool first = !m_lpMP4Muxer;
    if (first) {
        m_lpMP4Muxer.reset(new CMP4Muxer());
    }
    if (!m_lpMP4Muxer->Init(maxVideoFrames, kMaxAudioFrames, kMaxAudioBytesInChunk)) {
        if (first) {
            m_lpMP4Muxer.reset();
        }
        return 0;
    }
    return 1;
}

// The packing limit is the rate times kMaxSecondsPerFile: 30 fps packs at 7680 frames. m_Context
// advances once per file, and the flags of the previous file are cleared.
void CMP4File::ResetFileCounters(int framerate, emRecordFileType type)
{
    m_emRecordFileType = type;
    m_Flag |= emRecordFileFlag_Recording;
    m_Flag &= ~(emRecordFileFlag_StartNext | emRecordFileFlag_Pack | emRecordFileFlag_NeedThumb |
                emRecordFileFlag_NeedTitle);
    m_Fps = framerate;
    m_MaxLimitFrames = static_cast<unsigned>(framerate) * kMaxSecondsPerFile;
    m_RecFileTime.value = 0;
    m_RecFileIndex = 0;
    m_FirstFrameTime = 0;
    m_TotalFrames = m_LeftFrames = 0;
    m_curTriggerType = m_totalTriggerType = 0;
    m_Context++;
    m_Errors = 0;
    m_TotalSize = 0;
    ReleaseAssociatedData();
    ReleaseTypeMappings();
    m_LastFrameTime = 0;
    m_TotalIFrames = 0;
    m_bTableFullReported = FALSE;
    m_bNextSet = FALSE;
    m_Next = tagMP4JournalNext();
}

// Ring records are forgotten without rewinding the muxer, which is only right when nothing cached
// belongs to the open file; the ring's storage stays allocated.
void CMP4File::ResetAhead()
{
    m_LastVideoFrameSerial = m_LastAudioFrameSerial = 0;
    m_bAcceptNextVideo = TRUE;
    m_bAcceptNextAudio = TRUE;
    m_nAheadFirst = 0;
    m_nAheadCount = 0;
}

BOOL CMP4File::ResumeRecord(const char* filename, const tagMP4JournalContent& journal)
{
    const tagMP4JournalHeader& h = journal.header;
    tagH264SPSPPS spspps;
    if (filename == nullptr || h.fps == 0 || h.fps > static_cast<uint32_t>(kMaxFrameRate) ||
        !MakeSpsPps(h.sps, h.pps, spspps)) {
        return 0;
    }
    // A recording still open is finished outright before the muxer is re-initialised for the
    // resumed file.
    if (m_Flag & emRecordFileFlag_Recording) {
        m_bDeferTrailer = FALSE;
        StopRecord();
    }
    if (!PrepareMuxer(h.fps)) {
        return 0;
    }
    CMP4Muxer* mux = m_lpMP4Muxer.get();
    // The muxer continues writing after journal.dataEnd, the end of the journaled samples.
    if (!mux->ReopenForTrailer(filename, static_cast<int64_t>(journal.dataEnd), h.creationTime)) {
        XERROR("[RECOVER] %s cannot be opened for its index.\n", filename);
        return 0;
    }
    const char* failed = SetUpTracks(mux, h.timescale, h.width, h.height, &spspps);
    if (failed != nullptr) {
        XERROR("[RECOVER] %s: %s() failed.\n", filename, failed);
        mux->Close();
        return 0;
    }
    BOOL bLastAudio = FALSE;
    uint64_t videoTime = 0;
    for (const tagMP4JournalSample& e : journal.samples) {
        // Lost video counts as video for the running time and for the chunk rule, but it restores
        // only a duration, never a sample.
        const BOOL video = e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_VideoLost;
        if (e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_Audio) {
            mux->RestoreSample(video, e.offset, e.size, e.duration, (e.flags & MP4_JOURNAL_FLAG_KEY) ? 1 : 0,
                               (e.flags & MP4_JOURNAL_FLAG_FORCE_CHUNK) ? 1 : 0);
            // Only real samples set bLastAudio; lost entries leave it as it was.
            bLastAudio = !video;
        } else {
            mux->RestoreLostTime(video, e.duration);
        }
        if (video) {
            videoTime += e.duration;
        }
    }
    // An audio run last: the next video sample starts a chunk, as it would have.
    mux->SetForceNextVideoChunk(bLastAudio);
    // The audio the writer still held: the trailer writes it after the samples.
    size_t at = 0;
    for (size_t i = 0; i < journal.held.sizes.size(); ++i) {
        const uint32_t size = journal.held.sizes[i];
        // The size is compared with the bytes left, so the check cannot overflow. The loop stops
        // at the first packet that does not fit or fails to write, keeping the ones before it.
        if (size > journal.held.bytes.size() - at ||
            !mux->WriteAudioPacket(journal.held.bytes.data() + at, size, journal.held.durations[i])) {
            break;
        }
        at += size;
    }
    const emRecordFileType type = h.fileType == 1 ? emRecordFileType_Alarm : emRecordFileType_Common;
    // The counters are reset before the journal's totals are copied in, since ResetFileCounters
    // zeroes them.
    ResetAhead();
    ResetFileCounters(static_cast<int>(h.fps), type);
    m_strPath = filename;
    m_TotalFrames = journal.videoSamples;
    m_TotalIFrames = journal.videoKeyFrames;
    // The recorded time, for the pack line: the samples' own durations.
    m_FirstFrameTime = 0;
    // Lost video time is included: three 3000-tick samples and one lost at 90000 ticks per second
    // give 12000 * 1000 / 90000 = 133 ms.
    m_LastFrameTime = static_cast<unsigned>(h.timescale > 0 ? videoTime * 1000 / h.timescale : 0);
    if (type == emRecordFileType_Alarm) {
        m_totalTriggerType = journal.alarmMask;
        // Only whole snapshot records are decoded, and trailing bytes are ignored. When decoding
        // is refused or there are none, the list is set to null.
        const uint32_t count = static_cast<uint32_t>(journal.snapshots.size() / tagMP4JournalLimits::kSnapshotBytes);
        CAssociatedData* records = nullptr;
        if (count > 0 && !CAssociatedDataReader::DecodeRecords(journal.snapshots.data(), count, &records)) {
            printf("[RECOVER] %s: the %u snapshot records are refused.\n", filename, count);
        }
        SetAssociatedData(records);
    }
    return 1;
}

void CMP4File::JournalAlarmState()
{
    // A change is detected by the mask and by the identity of the list head, not by the records'
    // contents.
    if (!m_lpJournal || m_emRecordFileType != emRecordFileType_Alarm ||
        (m_totalTriggerType == m_nJournaledTriggers && m_lpAssociatedDataListHead == m_lpJournaledRecords)) {
        return;
    }
    m_nJournaledTriggers = m_totalTriggerType;
    m_lpJournaledRecords = m_lpAssociatedDataListHead;
    m_lpJournal->SetAlarmState(m_totalTriggerType, m_lpAssociatedDataListHead);
}

BOOL CMP4File::WriteVideoPacket(const tagMediaDataInfo* pkt)
{
    if (!m_lpMP4Muxer || (m_Flag & emRecordFileFlag_Recording) == 0 || pkt == nullptr) {
        return 0;
    }
    // TakeAhead writes the packet when it was not written ahead; only emAhead_Written goes on to
    // the counters below.
    switch (TakeAhead(pkt)) {
    case emAhead_Dropped:
    case emAhead_Refused:
        return 1;
    case emAhead_TableFull:
        // Not a write error: the engine closes the file at the next I-frame.
        if (!m_bTableFullReported) {
            XERROR("video table full (%u frames): packing\n", m_TotalFrames);
            m_bTableFullReported = TRUE;
        }
        m_Flag |= emRecordFileFlag_Pack;
        return 1;
    case emAhead_Failed:
        // Told when it failed; counted now.
        m_Errors++;
        return 0;
    case emAhead_Written:
        break;
    }
    // Only frames in the file count towards its length.
    if (m_TotalFrames == 0) {
        // The first and last times use the same division, so their difference is the DURATION on
        // the pack line.
        m_FirstFrameTime = static_cast<unsigned>(pkt->nTimestamp2 / 1000);
    }
    m_TotalFrames++;
    m_LeftFrames--;
    CheckTypeMapping(1);
    m_LastFrameTime = static_cast<unsigned>(pkt->nTimestamp2 / 1000);
    if (pkt->emFrameType == AVDATA_TYPE_I_FRAME) {
        m_TotalIFrames++;
    }
    JournalAlarmState();
    if (m_emRecordFileType == emRecordFileType_Common) {
        // Thumbnails are asked for only in common files, every m_ThumbGranularity written frames:
        // with 30, at frames 30, 60 and so on. A granularity of 0 asks at every frame.
        if (--m_LeftThumb <= 0) {
            m_LeftThumb = m_ThumbGranularity;
            m_Flag |= emRecordFileFlag_NeedThumb;
        }
    }
    return 1;
}

BOOL CMP4File::WriteAudioPacket(const tagMediaDataInfo* pkt)
{
    if (!m_lpMP4Muxer || (m_Flag & emRecordFileFlag_Recording) == 0 || pkt == nullptr) {
        return 0;
    }
    // Audio is never counted here; each outcome except a failure returns 1.
    switch (TakeAhead(pkt)) {
    case emAhead_Written:
    case emAhead_Dropped:
    case emAhead_Refused:
        return 1;
    case emAhead_TableFull:
        if (!m_bTableFullReported) {
            XERROR("audio table full: packing\n");
            m_bTableFullReported = TRUE;
        }
        m_Flag |= emRecordFileFlag_Pack;
        return 1;
    case emAhead_Failed:
        break;
    }
    m_Errors++;
    return 0;
}

uint64_t CMP4File::GetFileSize()
{
    if (!m_lpMP4Muxer || (m_Flag & emRecordFileFlag_Recording) == 0 || !m_lpMP4Muxer->IsOpen()) {
        return 0;
    }
    // What the file holds of the packets that left the cache.
    const int64_t pos = m_nAheadCount > 0 ? m_Ahead[m_nAheadFirst].mark.pos : m_lpMP4Muxer->URLFTell();
    return pos > 0 ? static_cast<uint64_t>(pos) : 0;
}

BOOL CMP4File::StopRecord()
{
    if ((m_Flag & emRecordFileFlag_Recording) == 0 || !m_lpMP4Muxer) {
        return 0;
    }
    CMP4Muxer* mux = m_lpMP4Muxer.get();
    // The alarm triggers and records are handed over before the trailer, which writes them.
    if (m_emRecordFileType == emRecordFileType_Alarm) {
        mux->SetAlarmTrigger(m_totalTriggerType);
        mux->SetAssociatedData(m_lpAssociatedDataListHead);
    }
    // The observer is detached and the journal ended before the trailer, so the trailer's writes
    // are not journaled as samples.
    mux->SetSampleObserver(nullptr);
    std::shared_ptr<CMP4Journal> journal = std::move(m_lpJournal);
    m_lpJournal.reset();
    if (journal) {
        journal->End();
    }
    // The packets written ahead that are still cached are not this file's:
    // back to the first of them.
    BOOL bBeyond = FALSE;
    uint64_t cut = 0;
    // With the cache kept, the ring is emptied without rewinding, so those samples end the file.
    if (m_bKeepAhead) {
        // Everything written stays: the samples of the packets still cached too.
        m_nAheadCount = 0;
    } else if (m_nAheadCount > 0) {
        const tagMP4MuxMark mark = m_Ahead[m_nAheadFirst].mark;
        m_nAheadCount = 0;
        if (mux->Rewind(mark)) {
            bBeyond = TRUE;
            // The held audio bytes are added to the mark: a mark at 5000000 with 4096 held bytes
            // gives a cut at 5004096.
            cut = static_cast<uint64_t>(mark.pos) + mux->GetHeldAudioBytes();
        } else {
            XERROR("%s NOT CUT BACK: its trailer follows the cache\n", m_strPath.c_str());
        }
    }
    BOOL ok = FALSE;
    // A handover needs a rewind, deferral and a journal. The trailer is captured as patches, and
    // the descriptor stays open for the handover; a negative descriptor marks it failed.
    if (bBeyond && m_bDeferTrailer && journal) {
        // The tail stays in this file until the next one holds it.
        std::shared_ptr<tagHandover> h = std::make_shared<tagHandover>();
        h->path = m_strPath;
        h->cut = cut;
        h->journal = journal;
        mux->BeginCapture();
        ok = mux->WriteTrailer(&m_TotalSize);
        h->fd = mux->EndCapture(h->patches, h->size);
        if (h->fd < 0) {
            ok = FALSE;
            h->state = emHandover_Failed;
        }
        m_lpHandover = h;
    } else {
        if (bBeyond && journal) {
            // The journal stops where the trailer begins before the tail is
            // overwritten.
            journal->WriteCut(cut);
        }
        ok = mux->WriteTrailer(&m_TotalSize);
    }
    if (!ok) {
        XERROR("WriteTrailer() failed!\n");
    }
    // The journal of the file closed last is kept, or null when there was none.
    m_lpClosedJournal = journal;
    m_Flag &= ~(emRecordFileFlag_Recording | emRecordFileFlag_Pack | emRecordFileFlag_NeedTitle |
                emRecordFileFlag_NeedThumb);
    // A continuous recording asks the engine for the next file.
    if (m_Flag & emRecordFileFlag_Continuous) {
        m_Flag |= emRecordFileFlag_StartNext;
    }
    printf("PACK[FRAMES=%u,IFRAMES=%u,LEFT=%d,DURATION=%u(ms)]\n", m_TotalFrames, m_TotalIFrames, m_LeftFrames,
           m_LastFrameTime - m_FirstFrameTime);
    return ok;
}
