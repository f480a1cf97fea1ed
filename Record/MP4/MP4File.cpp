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

// emFrameType of an I-frame.
const int kIFrameType = 3;
// AudioSpecificConfig of the recorder's audio: AAC-LC, 8000 Hz, one channel.
const uint8_t kAudioSpecificConfig[2] = {0x15, 0x88};
// Highest frame rate the tables are sized for.
const int kMaxFrameRate = 240;
// Packets written ahead that the ring holds before it grows (the cache's
// six seconds at 30 fps with audio, and room).
const size_t kAheadRingStart = 1024;

}  // namespace

struct CMP4File::tagHandover {
    std::string path;
    int fd = -1;
    std::vector<CByteIOFile::tagPatch> patches;
    int64_t size = -1;
    uint64_t cut = 0;
    std::shared_ptr<CMP4Journal> journal;
    std::atomic<int> state{emHandover_Waiting};

    ~tagHandover()
    {
        if (fd >= 0) {
            XCardIO().Close(fd);
        }
    }

    // The journal says where the file ends, then the trailer goes in and
    // the file is synced and closed.
    BOOL Commit()
    {
        BOOL ok = fd >= 0;
        if (ok && journal && !journal->WriteCut(cut)) {
            ok = FALSE;
        }
        CCardIO& io = XCardIO();
        for (const CByteIOFile::tagPatch& p : patches) {
            if (!ok) {
                break;
            }
            ok = XCardPwriteAll(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) ==
                 static_cast<ssize_t>(p.bytes.size());
        }
        if (ok && size >= 0 && io.Truncate(fd, static_cast<off_t>(size)) != 0) {
            ok = FALSE;
        }
        if (ok && io.Sync(fd) != 0) {
            ok = FALSE;
        }
        if (fd >= 0 && io.Close(fd) != 0) {
            ok = FALSE;
        }
        fd = -1;
        patches.clear();
        if (!ok) {
            XERROR("THE TRAILER OF %s NOT WRITTEN\n", path.c_str());
        }
        state = ok ? emHandover_Done : emHandover_Failed;
        return ok;
    }
};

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
    DropEarly();
    if (m_Flag & emRecordFileFlag_Recording) {
        m_bDeferTrailer = FALSE;
        StopRecord();
    }
}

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
        const BOOL defer = m_bDeferTrailer;
        m_bDeferTrailer = FALSE;
        StopRecord();
        m_bDeferTrailer = defer;
    }
    // A file begun early for this one is taken over as it is.
    const BOOL bTakeOver = m_bEarly && m_strPath == filename && m_Early.timescale == timescale &&
                           m_Early.fps == framerate && m_Early.width == width && m_Early.height == height &&
                           m_Early.type == type && memcmp(&m_Early.spspps, spspps, sizeof(tagH264SPSPPS)) == 0;
    if (!bTakeOver) {
        m_bReplacedEarly = ReplaceEarly();
        const uint32_t alarmMask = 0;
        if (!CreateFile(filename, timescale, static_cast<uint32_t>(framerate), width, height, type, spspps, alarmMask,
                        nullptr)) {
            return 0;
        }
        ResetAhead();
        m_nFileSeq = m_nStartSeq;
        m_nAheadSeq = m_nStartSeq > 0 ? m_nStartSeq - 1 : 0;
    }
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
    m_nJournaledTriggers = m_totalTriggerType;
    m_lpJournaledRecords = m_lpAssociatedDataListHead;

    printf("*********************************************************\n");
    return 1;
}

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
        const BOOL bEarlyGone = m_bReplacedEarly && m_lpEarlyGone;
        m_bReplacedEarly = FALSE;
        const BOOL bContinues = (m_lpHandover && m_lpHandover->state == emHandover_Waiting) || bEarlyGone;
        if (bContinues) {
            const std::string& from = bEarlyGone ? m_lpEarlyGone->path : m_lpHandover->path;
            const size_t slash = from.rfind('/');
            const size_t dir = slash == std::string::npos || slash == 0 ? std::string::npos : from.rfind('/', slash - 1);
            previous.name = dir == std::string::npos ? from : from.substr(dir + 1);
            // A file begun early is held whole by this one: from its first sample.
            previous.cut = bEarlyGone ? static_cast<uint64_t>(CMP4Muxer::kMdatPos + 8) : m_lpHandover->cut;
        }
        std::shared_ptr<CMP4Journal> journal = std::make_shared<CMP4Journal>();
        if (journal->Begin(filename, mux->GetFD(), h, alarmMask, records, bContinues ? &previous : nullptr)) {
            m_lpJournal = journal;
        }
    }
    mux->SetSampleObserver(m_lpJournal.get());
    return 1;
}

BOOL CMP4File::BeginEarly(const char* filename, int timescale, int framerate, unsigned width, unsigned height,
                          emRecordFileType type, const tagH264SPSPPS* spspps, uint32_t alarmMask)
{
    if (!m_bJournal || (m_Flag & emRecordFileFlag_Recording) || filename == nullptr || timescale <= 0 ||
        framerate <= 0 || framerate > kMaxFrameRate || !CMP4VideoH264Track::IsValidSpsPps(spspps)) {
        return 0;
    }
    DropEarly();
    if (!CreateFile(filename, timescale, static_cast<uint32_t>(framerate), width, height, type, spspps, alarmMask,
                    nullptr)) {
        return 0;
    }
    m_bEarly = TRUE;
    m_Early.timescale = timescale;
    m_Early.fps = framerate;
    m_Early.width = width;
    m_Early.height = height;
    m_Early.type = type;
    memcpy(&m_Early.spspps, spspps, sizeof(tagH264SPSPPS));
    ResetAhead();
    m_nFileSeq = m_nStartSeq;
    m_nAheadSeq = m_nStartSeq > 0 ? m_nStartSeq - 1 : 0;
    m_nStartSeq = 0;
    return 1;
}

BOOL CMP4File::ReplaceEarly()
{
    if (!m_bEarly) {
        return 0;
    }
    // Its packets go into the new file too: it goes only once that file is
    // on the card (whose journal names it as cut at its first sample).
    m_bEarly = FALSE;
    ResetAhead();
    if (m_lpMP4Muxer) {
        m_lpMP4Muxer->SetSampleObserver(nullptr);
        m_lpMP4Muxer->Close();
    }
    std::shared_ptr<tagEarlyGone> gone = std::make_shared<tagEarlyGone>();
    gone->path = m_strPath;
    gone->journal = std::move(m_lpJournal);
    m_lpJournal.reset();
    if (gone->journal) {
        gone->journal->End();
    }
    m_lpEarlyGone = gone;
    return 1;
}

void CMP4File::DropEarly()
{
    if (!m_bEarly) {
        return;
    }
    m_bEarly = FALSE;
    ResetAhead();
    if (m_lpMP4Muxer) {
        m_lpMP4Muxer->SetSampleObserver(nullptr);
        m_lpMP4Muxer->Close();
    }
    std::shared_ptr<CMP4Journal> journal = std::move(m_lpJournal);
    m_lpJournal.reset();
    if (journal) {
        journal->End();
        journal->Remove();
    }
    // What it held was never decided to be recorded.
    CCardIO& io = XCardIO();
    if (io.Unlink(m_strPath.c_str()) == 0) {
        const std::string dir = m_strPath.substr(0, m_strPath.rfind('/') + 1);
        XSyncDirectory(dir.c_str());
    }
    printf("EARLY FILE %s DROPPED\n", m_strPath.c_str());
    m_strPath.clear();
}

BOOL CMP4File::MakeSpsPps(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, tagH264SPSPPS& out)
{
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
    if (m_Flag & emRecordFileFlag_Recording) {
        m_bDeferTrailer = FALSE;
        StopRecord();
    }
    if (!PrepareMuxer(h.fps)) {
        return 0;
    }
    CMP4Muxer* mux = m_lpMP4Muxer.get();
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
        const BOOL video = e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_VideoLost;
        if (e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_Audio) {
            mux->RestoreSample(video, e.offset, e.size, e.duration, (e.flags & MP4_JOURNAL_FLAG_KEY) ? 1 : 0,
                               (e.flags & MP4_JOURNAL_FLAG_FORCE_CHUNK) ? 1 : 0);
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
        if (size > journal.held.bytes.size() - at ||
            !mux->WriteAudioPacket(journal.held.bytes.data() + at, size, journal.held.durations[i])) {
            break;
        }
        at += size;
    }
    const emRecordFileType type = h.fileType == 1 ? emRecordFileType_Alarm : emRecordFileType_Common;
    ResetAhead();
    ResetFileCounters(static_cast<int>(h.fps), type);
    m_strPath = filename;
    m_TotalFrames = journal.videoSamples;
    m_TotalIFrames = journal.videoKeyFrames;
    // The recorded time, for the pack line: the samples' own durations.
    m_FirstFrameTime = 0;
    m_LastFrameTime = static_cast<unsigned>(h.timescale > 0 ? videoTime * 1000 / h.timescale : 0);
    if (type == emRecordFileType_Alarm) {
        m_totalTriggerType = journal.alarmMask;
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
    if (!m_lpJournal || m_emRecordFileType != emRecordFileType_Alarm ||
        (m_totalTriggerType == m_nJournaledTriggers && m_lpAssociatedDataListHead == m_lpJournaledRecords)) {
        return;
    }
    m_nJournaledTriggers = m_totalTriggerType;
    m_lpJournaledRecords = m_lpAssociatedDataListHead;
    m_lpJournal->SetAlarmState(m_totalTriggerType, m_lpAssociatedDataListHead);
}

void CMP4File::SetRecoveryStart(uint64_t firstSeq)
{
    m_nStartSeq = firstSeq;
}

void CMP4File::SetRecoveryInfo(int resFlag, BOOL bParking, int titleIndex)
{
    if (m_lpJournal && (m_Flag & emRecordFileFlag_Recording)) {
        m_lpJournal->SetNames(resFlag, bParking, titleIndex);
    }
}

CMP4File::emAhead CMP4File::WriteAheadVideo(const tagMediaDataInfo* pkt, uint64_t& offset)
{
    CMP4Muxer* mux = m_lpMP4Muxer.get();
    if (!m_bAcceptNextVideo && pkt->nFrameSerial <= m_LastVideoFrameSerial) {
        // A repeat (or an encoder restart): drop it and take the next one.
        m_LastVideoFrameSerial = 0;
        m_LastAudioFrameSerial = 0;
        m_bAcceptNextVideo = TRUE;
        m_bAcceptNextAudio = TRUE;
        return emAhead_Dropped;
    }
    if (mux->IsVideoTableFull()) {
        return emAhead_TableFull;
    }
    m_LastVideoFrameSerial = pkt->nFrameSerial;
    m_bAcceptNextVideo = FALSE;
    const BOOL bIFrame = pkt->emFrameType == kIFrameType ? TRUE : FALSE;
    if (!bIFrame && mux->IsVideoBroken()) {
        // It depends on a lost frame and waits for the key frame. The muxer
        // refuses it and keeps its time in the track.
        mux->WriteVideoPacket(pkt->lpData, pkt->nDataSize, kVideoSampleDuration, bIFrame);
        return emAhead_Refused;
    }
    const tagMP4MuxMark before = mux->GetMark();
    if (!mux->WriteVideoPacket(pkt->lpData, pkt->nDataSize, kVideoSampleDuration, bIFrame)) {
        XERROR("MP4 WriteVideoPacket() failed!\n");
        return emAhead_Failed;
    }
    // The sample ends where the muxer stands now.
    const tagMP4MuxMark after = mux->GetMark();
    offset = after.pos > 0 ? static_cast<uint64_t>(after.pos) - pkt->nDataSize : before.pos;
    return emAhead_Written;
}

CMP4File::emAhead CMP4File::WriteAheadAudio(const tagMediaDataInfo* pkt)
{
    CMP4Muxer* mux = m_lpMP4Muxer.get();
    if (!m_bAcceptNextAudio && pkt->nFrameSerial <= m_LastAudioFrameSerial) {
        return emAhead_Dropped;
    }
    if (mux->IsAudioTableFull()) {
        return emAhead_TableFull;
    }
    m_LastAudioFrameSerial = pkt->nFrameSerial;
    m_bAcceptNextAudio = FALSE;
    if (!mux->WriteAudioPacket(pkt->lpData, pkt->nDataSize, kAudioSampleDuration)) {
        XERROR("MP4 WriteAudioPacket() failed!\n");
        return emAhead_Failed;
    }
    return emAhead_Written;
}

void CMP4File::AheadPacket(const tagMediaDataInfo* pkt)
{
    if (!m_bJournal || !m_lpMP4Muxer || !IsFileOpen() || pkt == nullptr ||
        (pkt->emAVType != AVDATA_TYPE_VIDEO && pkt->emAVType != AVDATA_TYPE_AUDIO)) {
        return;
    }
    // A packet handed on at once has no number: it is written when it comes.
    if (pkt->nSeq == 0 || pkt->nSeq < m_nFileSeq || pkt->nSeq <= m_nAheadSeq) {
        return;
    }
    PushAhead(pkt);
}

void CMP4File::PushAhead(const tagMediaDataInfo* pkt)
{
    if (m_nAheadCount == m_Ahead.size()) {
        // Grows (rarely): the ring is laid out from its first record again.
        std::vector<tagAheadRecord> grown(m_Ahead.size() * 2);
        for (size_t i = 0; i < m_nAheadCount; ++i) {
            grown[i] = m_Ahead[(m_nAheadFirst + i) % m_Ahead.size()];
        }
        m_Ahead.swap(grown);
        m_nAheadFirst = 0;
    }
    const BOOL video = pkt->emAVType == AVDATA_TYPE_VIDEO;
    tagAheadRecord& r = m_Ahead[(m_nAheadFirst + m_nAheadCount) % m_Ahead.size()];
    r.seq = pkt->nSeq;
    r.mark = m_lpMP4Muxer->GetMark();
    r.offset = 0;
    r.time = static_cast<uint32_t>(pkt->nTimestamp / 1000000);
    r.bVideo = video;
    r.bKey = video && pkt->emFrameType == kIFrameType;
    r.outcome = video ? WriteAheadVideo(pkt, r.offset) : WriteAheadAudio(pkt);
    ++m_nAheadCount;
    if (pkt->nSeq > m_nAheadSeq) {
        m_nAheadSeq = pkt->nSeq;
    }
}

CMP4File::emAhead CMP4File::TakeAhead(const tagMediaDataInfo* pkt)
{
    // Records of packets that left the cache without reaching the writer
    // (none are expected) go first.
    while (m_nAheadCount > 0 && pkt->nSeq != 0) {
        const tagAheadRecord& front = m_Ahead[m_nAheadFirst];
        if (front.seq == 0 || front.seq >= pkt->nSeq) {
            break;
        }
        m_nAheadFirst = (m_nAheadFirst + 1) % m_Ahead.size();
        --m_nAheadCount;
    }
    if (m_nAheadCount > 0 && pkt->nSeq != 0 && m_Ahead[m_nAheadFirst].seq == pkt->nSeq) {
        const emAhead outcome = m_Ahead[m_nAheadFirst].outcome;
        m_nAheadFirst = (m_nAheadFirst + 1) % m_Ahead.size();
        --m_nAheadCount;
        return outcome;
    }
    // Not written ahead (no journal, parking, or cached before the file
    // began): written now, and taken at once.
    PushAhead(pkt);
    const size_t last = (m_nAheadFirst + m_nAheadCount - 1) % m_Ahead.size();
    const emAhead outcome = m_Ahead[last].outcome;
    --m_nAheadCount;
    return outcome;
}

BOOL CMP4File::WriteVideoPacket(const tagMediaDataInfo* pkt)
{
    if (!m_lpMP4Muxer || (m_Flag & emRecordFileFlag_Recording) == 0 || pkt == nullptr) {
        return 0;
    }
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
        m_FirstFrameTime = static_cast<unsigned>(pkt->nTimestamp2 / 1000);
    }
    m_TotalFrames++;
    m_LeftFrames--;
    CheckTypeMapping(1);
    m_LastFrameTime = static_cast<unsigned>(pkt->nTimestamp2 / 1000);
    if (pkt->emFrameType == kIFrameType) {
        m_TotalIFrames++;
    }
    JournalAlarmState();
    if (m_emRecordFileType == emRecordFileType_Common) {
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
    if (m_emRecordFileType == emRecordFileType_Alarm) {
        mux->SetAlarmTrigger(m_totalTriggerType);
        mux->SetAssociatedData(m_lpAssociatedDataListHead);
    }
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
    if (m_bKeepAhead) {
        // Everything written stays: the samples of the packets still cached too.
        m_nAheadCount = 0;
    } else if (m_nAheadCount > 0) {
        const tagMP4MuxMark mark = m_Ahead[m_nAheadFirst].mark;
        m_nAheadCount = 0;
        if (mux->Rewind(mark)) {
            bBeyond = TRUE;
            cut = static_cast<uint64_t>(mark.pos) + mux->GetHeldAudioBytes();
        } else {
            XERROR("%s NOT CUT BACK: its trailer follows the cache\n", m_strPath.c_str());
        }
    }
    BOOL ok = FALSE;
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
    m_lpClosedJournal = journal;
    m_Flag &= ~(emRecordFileFlag_Recording | emRecordFileFlag_Pack | emRecordFileFlag_NeedTitle |
                emRecordFileFlag_NeedThumb);
    if (m_Flag & emRecordFileFlag_Continuous) {
        m_Flag |= emRecordFileFlag_StartNext;
    }
    printf("PACK[FRAMES=%u,IFRAMES=%u,LEFT=%d,DURATION=%u(ms)]\n", m_TotalFrames, m_TotalIFrames, m_LeftFrames,
           m_LastFrameTime - m_FirstFrameTime);
    return ok;
}

CRecordFile::emHandover CMP4File::GetHandover()
{
    return m_lpHandover ? static_cast<emHandover>(m_lpHandover->state.load()) : emHandover_None;
}

void CMP4File::ForgetHandover()
{
    // A flush in progress holds a reference of its own.
    m_lpHandover.reset();
}

void CMP4File::DropRecoveryData()
{
    if (m_lpClosedJournal) {
        m_lpClosedJournal->Remove();
        m_lpClosedJournal.reset();
    }
}

void CMP4File::ReleaseRecoveryData()
{
    m_lpClosedJournal.reset();
    m_lpHandover.reset();
}

void CMP4File::SetRecoveryNext(uint8_t flags, const TimeTypeMapping* pending, const TimeTypeMapping* left,
                               const CAssociatedData* records)
{
    tagMP4JournalNext next;
    next.flags = flags;
    if (flags != 0) {
        for (const TimeTypeMapping* list : {pending, left}) {
            for (const TimeTypeMapping* t = list; t != nullptr; t = t->next) {
                bool known = t->trigger == emRecordTriggerType_Common;
                for (const tagMP4JournalTrigger& k : next.triggers) {
                    known = known || k.trigger == static_cast<uint32_t>(t->trigger);
                }
                if (!known && next.triggers.size() < tagMP4JournalLimits::kMaxTriggers) {
                    next.triggers.push_back(tagMP4JournalTrigger{static_cast<uint32_t>(t->trigger), t->lefttime});
                }
            }
        }
        uint32_t count = 0;
        for (const CAssociatedData* d = records; d != nullptr && count < tagMP4JournalLimits::kMaxSnapshots;
             d = d->GetNext(), ++count) {
            uint8_t rec[MP4_ASCT_RECORD_SIZE];
            XMP4EncodeAsctRecord(*d, rec);
            next.snapshots.insert(next.snapshots.end(), rec, rec + sizeof(rec));
        }
        // The change falls on the first key frame still cached; none written
        // yet: the first one after what is written.
        next.keyOffset = m_lpMP4Muxer && m_lpMP4Muxer->IsOpen() ? static_cast<uint64_t>(m_lpMP4Muxer->URLFTell()) : 0;
        for (size_t i = 0; i < m_nAheadCount; ++i) {
            const tagAheadRecord& r = m_Ahead[(m_nAheadFirst + i) % m_Ahead.size()];
            if (r.bKey && r.outcome == emAhead_Written) {
                next.keyOffset = r.offset;
                next.keyTime = r.time;
                break;
            }
        }
    }
    m_Next = next;
    m_bNextSet = TRUE;
}

void CMP4File::CollectRecoveryData()
{
    m_FlushLock.lock();
    if (m_lpJournal && IsFileOpen() && m_lpMP4Muxer) {
        tagMP4JournalHeld held;
        m_lpMP4Muxer->CopyHeldAudio(held);
        m_lpJournal->SetHeld(held);
        if (m_bNextSet) {
            m_lpJournal->SetNext(m_Next);
        }
        m_lpJournal->Collect();
        m_lpFlushJournal = m_lpJournal;
    }
    if (m_lpHandover && m_lpHandover->state == emHandover_Waiting) {
        m_lpFlushHandover = m_lpHandover;
    }
    if (m_lpEarlyGone && m_lpEarlyGone->bGone) {
        m_lpEarlyGone.reset();
    }
    m_lpFlushEarlyGone = m_lpEarlyGone;
}

BOOL CMP4File::WriteRecoveryData()
{
    std::shared_ptr<CMP4Journal> journal = std::move(m_lpFlushJournal);
    std::shared_ptr<tagHandover> handover = std::move(m_lpFlushHandover);
    std::shared_ptr<tagEarlyGone> gone = std::move(m_lpFlushEarlyGone);
    m_lpFlushJournal.reset();
    m_lpFlushHandover.reset();
    m_lpFlushEarlyGone.reset();
    BOOL ok = journal ? journal->WriteCollected() : 1;
    if (gone && ok) {
        // The file that holds it is on the card.
        if (gone->journal) {
            gone->journal->Remove();
        }
        if (XCardIO().Unlink(gone->path.c_str()) == 0) {
            XSyncDirectory(gone->path.substr(0, gone->path.rfind('/') + 1).c_str());
        }
        printf("EARLY FILE %s GAVE WAY\n", gone->path.c_str());
        gone->bGone = true;
    }
    if (handover) {
        // The next file and its journal are on the card now (or the card
        // fails anyway): the tail may go from this one.
        if (!ok) {
            XERROR("THE FILE AFTER %s NOT ON THE CARD: ITS TRAILER GOES IN ANYWAY\n", handover->path.c_str());
        }
        if (!handover->Commit()) {
            ok = FALSE;
        }
    }
    m_FlushLock.unlock();
    return ok;
}
