// The packets written to the open file as they enter the engine's cache,
// and the file begun before the engine opens it.

#include <cstdio>
#include <cstring>

#include "Function/CardIO.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "Record/MP4/MP4File.h"
#include "Record/MP4/MP4VideoH264Track.h"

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
    }
    // What it held was never decided to be recorded.
    XRemoveVideoAndJournal(m_strPath, journal.get());
    printf("EARLY FILE %s DROPPED\n", m_strPath.c_str());
    m_strPath.clear();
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
    const BOOL bIFrame = pkt->emFrameType == AVDATA_TYPE_I_FRAME ? TRUE : FALSE;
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
    r.bKey = video && pkt->emFrameType == AVDATA_TYPE_I_FRAME;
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
