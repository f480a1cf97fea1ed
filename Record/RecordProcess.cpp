// The packets that leave the cache: writing, and the closing and opening of
// files at I-frames.

#include <cstdio>
#include <cstring>
#include <string>

#include "Function/common.h"
#include "Platform/BoardRoot.h"
#include "Record/Journal/MP4JournalFormat.h"
#include "Record/Record.h"

namespace {

// Once a video write fails and the recorder's error count has reached this, continuous recording
// is switched off and the file is forced to pack.
const unsigned kMaxWriteErrors = 10;

}  // namespace

// Returns FALSE only for a null packet. Every other packet returns TRUE, even when a write fails
// or nothing is recording.
BOOL CRecord::ProcessPacket(const tagMediaDataInfo* pkt)
{
    if (pkt == nullptr) {
        return FALSE;
    }
    switch (pkt->emAVType) {
    case AVDATA_TYPE_VIDEO:
        if (pkt->emFrameType == AVDATA_TYPE_I_FRAME) {
            // A file cut back here hands its tail to the file opened next.
            m_lpRecorder->SetDeferTrailer(TRUE);
            CheckPackRecord(0);
            // The deferral covers only this check, so a pack forced later (after write errors, for
            // example) closes its file at once.
            m_lpRecorder->SetDeferTrailer(FALSE);
            // The timestamp is divided down to whole seconds for the file name. For example,
            // 1234567890123456 gives 1234567890.
            const BOOL bOpened = CheckStartRecord(static_cast<time_t>(pkt->nTimestamp / 1000000), pkt);
            // CheckStartRecord clears m_bEarly whenever it opens a file. If the flag is still set
            // once its key frame, or a later one, has passed, that early file was not used.
            if (m_bEarly && pkt->nSeq >= m_nEarlySeq) {
                // Its key frame left the cache without opening it.
                DropEarly();
            }
            if (m_lpPendingFinish) {
                // The flusher is only asked to write soon; the pending file is finished later,
                // once the new file holds its tail.
                if (bOpened && m_lpFlusher && m_lpFlusher->IsRunning()) {
                    m_lpFlusher->FlushSoon();
                } else {
                    // Nothing else will put the next file on the card soon
                    // (or no file holds the tail): the trailer goes in now.
                    FinishHandover(TRUE);
                }
            }
        }
        // This runs after the I-frame checks, so the key frame that opens a new file is its first
        // packet.
        if (m_lpRecorder->GetFlag() & emRecordFileFlag_Recording) {
            if (!m_lpRecorder->WriteVideoPacket(pkt) && m_lpRecorder->GetErrorCount() >= kMaxWriteErrors) {
                m_lpRecorder->RmFlag(emRecordFileFlag_Continuous);
                m_lpRecorder->CheckNeedPack(1);
            }
            if (!m_bFactoryTesting) {
                // The LED toggles once every m_nLedOnOffRate written video packets. With a rate of
                // 15, it toggles at counts 0, 15, 30 and so on. A rate of zero or below leaves it
                // unchanged.
                const unsigned counter = m_nLedCounter++;
                if (m_nLedOnOffRate > 0 && counter % static_cast<unsigned>(m_nLedOnOffRate) == 0) {
                    m_bLedState = !m_bLedState;
                    SetLed(m_bLedState);
                }
            }
        }
        break;
    case AVDATA_TYPE_IMAGE:
        // A title is saved at most once per file, because of the NeedTitle flag. Thumbnails are
        // not saved while parking.
        if (m_lpRecorder->GetFlag() & emRecordFileFlag_Recording) {
            CheckSaveTitle(pkt);
            if (!m_ParkingFlag.load()) {
                CheckSaveThumb(pkt);
            }
        }
        break;
    case AVDATA_TYPE_AUDIO:
        if ((m_lpRecorder->GetFlag() & emRecordFileFlag_Recording) && !m_lpRecorder->WriteAudioPacket(pkt)) {
            XERROR("WRITE AUDIO PKT TO FILE FRAME ERROR...\n");
        }
        break;
    default:
        break;
    }
    return TRUE;
}

// The root and tmp paths are kept in members so the c_str pointers placed in `info` stay valid
// after return. The memset leaves fields not set here, such as lpAssociatedData, at zero. Alarm
// files get no thumbnail name and no thumbnails.
void CRecord::FillFinishInfo(tagRecordFinishInfo& info, BOOL bComplete)
{
    m_strFinishRoot = XBoardPath(m_szSDMountPath);
    m_strFinishTmp = XBoardPath("/tmp");
    memset(&info, 0, sizeof(info));
    info.emType = m_lpRecorder->GetRecordFileType();
    const BOOL alarm = info.emType == emRecordFileType_Alarm;
    info.szMountPath = m_szSDMountPath;
    info.szRootPath = m_strFinishRoot.c_str();
    info.szTmpPath = m_strFinishTmp.c_str();
    info.lpVideoName = alarm ? &m_AlarmRecordFileName : &m_CommonRecordFileName;
    info.lpTitleName = alarm ? &m_AlarmRecordTitleFileName : &m_CommonRecordTitleFileName;
    info.lpThumbName = alarm ? nullptr : &m_CommonRecordThumbFileName;
    info.bHasTitle = m_bTitleWaiting;
    info.bHasThumbs = alarm ? FALSE : m_bThumbsWaiting;
    info.bComplete = bComplete;
    info.nFrames = m_lpRecorder->GetTotalFrames();
    info.nFps = m_lpRecorder->GetFps();
    info.nTotalSize = m_lpRecorder->GetTotalSize();
    info.nTriggers = m_lpRecorder->GetTotalAlarmTrigger();
    info.nResFlag = m_ResFlag;
    info.bParking = m_ParkingFlag.load();
    info.lpCommonIndex = &m_CommonRecordFileIndex;
    info.lpAlarmIndex = &m_AlarmRecordFileIndex;
    info.lpImageIndex = &m_AlarmImageFileIndex;
}

// Runs under m_Mutex. It returns FALSE when the pack flag is still set on a file that did not
// close, or when the card is not usable; otherwise it returns TRUE. A file counts as closed only
// if it was recording before the check and is not recording after it.
BOOL CRecord::CheckPackRecord(BOOL bForcePack)
{
    CGuard guard(m_Mutex);
    const BOOL bWasRecording = (m_lpRecorder->GetFlag() & emRecordFileFlag_Recording) != 0;
    m_lpRecorder->CheckNeedPack(bForcePack);
    // A file about to be packed could wait for a handover, so the file already pending is finished
    // first, flushing if needed.
    if (bWasRecording && (m_lpRecorder->GetFlag() & emRecordFileFlag_Pack) && m_lpPendingFinish) {
        // One file waits at a time: the one before goes first.
        FinishHandover(TRUE);
    }
    // The result tells whether the trailer was written, and it becomes bComplete.
    const BOOL bTrailer = m_lpRecorder->CheckPack();
    const BOOL bClosed = bWasRecording && !(m_lpRecorder->GetFlag() & emRecordFileFlag_Recording);
    if (!bClosed) {
        if (m_lpRecorder->GetFlag() & emRecordFileFlag_Pack) {
            printf("PACK ERR\n");
            return FALSE;
        }
        return TRUE;
    }
    printf("PROCESSING FILE NAME...\n");
    tagRecordFinishInfo info;
    FillFinishInfo(info, bTrailer);
    // These flags are cleared because `info` has already taken the waiting title and thumbnails.
    m_bTitleWaiting = FALSE;
    m_bThumbsWaiting = FALSE;

    CAssociatedData* records = nullptr;
    if (info.emType == emRecordFileType_Alarm) {
        // Decide what follows the alarm file.
        XPutTimeTypeMappingNodeList(m_lpPrevRecordFileLeftDuration);
        m_lpPrevRecordFileLeftDuration = nullptr;
        int maxLeft = 0;
        int leftFrames = 0;
        // The previous file's leftover duration list is freed and then refilled from the frames
        // the alarm has left.
        m_lpRecorder->GetLeftFrames(m_lpPrevRecordFileLeftDuration, maxLeft, leftFrames);
        m_lpRecorder->GetAssociatedData(records, TRUE);
        // The smaller of the two counts decides. At 30 fps, with leftFrames 20 and maxLeft 100,
        // left is 20, which is below 30, so the next file is common. StartNext is set only if
        // recording is continuous.
        int left = leftFrames < maxLeft ? leftFrames : maxLeft;
        m_AlarmRecordLeftTime = left;
        if (left < m_RecordChnFps) {
            ResetNextRecordToCommon();
            if (m_lpRecorder->GetFlag() & emRecordFileFlag_Continuous) {
                m_lpRecorder->AddFlag(emRecordFileFlag_StartNext);
            }
        } else {
            m_emNextRecordFileType = emRecordFileType_Alarm;
            // At least a second of alarm remains, so the next file is also an alarm and takes over
            // these records.
            MergeRecordAssociatedDataToNext(records);
        }
    }
    info.lpAssociatedData = records;
    // Recovery data is kept here, unlike the paths below, so the card scan can still finish the
    // file.
    if (!IsCardUsable() || !FetchMountPath()) {
        // The file keeps its recording name; the next card scan finishes it.
        XDeleteWaitingImages(info);
        XPutAssociatedDataList(info.lpAssociatedData);
        m_lpRecorder->ForgetHandover();
        return FALSE;
    }
    // The names, paths and associated data are copied into a heap record and `info` is pointed at
    // the copies. Opening the next file rewrites the member names and finish paths that `info`
    // points to.
    if (m_lpRecorder->GetHandover() != CRecordFile::emHandover_None) {
        // Its trailer waits until the next file holds the tail: finished then.
        std::unique_ptr<tagPendingFinish> p(new tagPendingFinish());
        p->info = info;
        p->video = *info.lpVideoName;
        p->title = *info.lpTitleName;
        if (info.lpThumbName != nullptr) {
            p->thumb = *info.lpThumbName;
        }
        p->mount = m_szSDMountPath;
        p->root = m_strFinishRoot;
        p->tmp = m_strFinishTmp;
        p->info.lpVideoName = &p->video;
        p->info.lpTitleName = &p->title;
        p->info.lpThumbName = info.lpThumbName != nullptr ? &p->thumb : nullptr;
        p->info.szMountPath = p->mount.c_str();
        p->info.szRootPath = p->root.c_str();
        p->info.szTmpPath = p->tmp.c_str();
        m_lpPendingFinish = std::move(p);
        return TRUE;
    }
    // Without a finisher, the waiting images and associated data are simply discarded.
    if (!m_lpFinisher) {
        XDeleteWaitingImages(info);
        XPutAssociatedDataList(info.lpAssociatedData);
    } else {
        m_lpFinisher->FinishRecordFile(info);
    }
    // Finished or given up: nothing is left for the card scan to recover.
    m_lpRecorder->DropRecoveryData();
    return TRUE;
}

// Returns with nothing done when no file is pending. A handover still waiting keeps the file
// pending unless bDrop is set. bWait first flushes the next file once, then reads the state again.
void CRecord::FinishHandover(BOOL bWait, BOOL bDrop)
{
    CGuard guard(m_Mutex);
    if (!m_lpPendingFinish) {
        return;
    }
    CRecordFile::emHandover state = m_lpRecorder->GetHandover();
    if (state == CRecordFile::emHandover_Waiting && bWait && !bDrop) {
        FlushNow();
        state = m_lpRecorder->GetHandover();
    }
    if (state == CRecordFile::emHandover_Waiting && !bDrop) {
        return;
    }
    // The record is taken out of the slot first, so the slot is empty whichever path follows.
    std::unique_ptr<tagPendingFinish> p = std::move(m_lpPendingFinish);
    m_lpRecorder->ForgetHandover();
    tagRecordFinishInfo& info = p->info;
    if (!bDrop && m_lpFinisher && IsCardUsable()) {
        // As a file closed at once: one whose trailer failed is not kept.
        info.bComplete = info.bComplete && state == CRecordFile::emHandover_Done;
        m_lpFinisher->FinishRecordFile(info);
        m_lpRecorder->DropRecoveryData();
        return;
    }
    // The file keeps its recording name and its journal: the card scan
    // finishes it.
    XDeleteWaitingImages(info);
    XPutAssociatedDataList(info.lpAssociatedData);
    // The list has already been returned, so its pointer is cleared before the record is freed at
    // scope end.
    info.lpAssociatedData = nullptr;
}

void CRecord::PacketCached(const tagMediaDataInfo* pkt)
{
    // An early file is tried only when a key frame enters the cache and none is already begun.
    if (!m_bEarly && pkt->emAVType == AVDATA_TYPE_VIDEO && pkt->emFrameType == AVDATA_TYPE_I_FRAME) {
        CheckBeginEarly();
    }
    m_lpRecorder->AheadPacket(pkt);
}

void CRecord::CheckBeginEarly()
{
    const int flags = m_lpRecorder->GetFlag();
    // An early file begins only when the recorder keeps recovery data, no file is recording, the
    // next one is due (StartNext), recording is neither paused nor stopped, parking is off and the
    // card is mounted and usable.
    if (m_bEarly || !m_lpRecorder->KeepsRecoveryData() || (flags & emRecordFileFlag_Recording) ||
        !(flags & emRecordFileFlag_StartNext) || (flags & (emRecordFileFlag_Paused | emRecordFileFlag_Stopped)) ||
        m_ParkingFlag.load() || !IsCardUsable() || !FetchMountPath()) {
        return;
    }
    // The first key frame cached is the one that opens the next file.
    const tagMediaDataInfo* pkt = m_Ring.GetHead();
    // Packets up to m_nOnCardUpTo belong to the file the card took, so the search skips them. With
    // no such key frame in the cache, nothing begins.
    while (pkt != nullptr && !(pkt->emAVType == AVDATA_TYPE_VIDEO && pkt->emFrameType == AVDATA_TYPE_I_FRAME &&
                               pkt->nSeq > m_nOnCardUpTo)) {
        pkt = pkt->lpNext;
    }
    if (pkt == nullptr) {
        return;
    }
    const std::string root = XBoardPath(m_szSDMountPath);
    const BOOL alarm = m_emNextRecordFileType == emRecordFileType_Alarm;
    char name[RECORD_NAME_BUF_SIZE] = {0};
    if (!m_EarlyName.CreateFileName(root.c_str(), alarm ? RECORD_DIR_ALARM_VIDEO : RECORD_DIR_COMMON_VIDEO, "MP4",
                                    static_cast<time_t>(pkt->nTimestamp / 1000000), 0, name)) {
        return;
    }
    uint32_t mask = 0;
    // Only an alarm file gathers a trigger mask, an OR of the triggers in the next duration list.
    // A common file's mask stays 0.
    for (const TimeTypeMapping* n = m_lpNextRecordFileDuration; alarm && n != nullptr; n = n->next) {
        mask |= static_cast<uint32_t>(n->trigger);
    }
    // A zero picture size in the packet falls back to the channel's size.
    const unsigned width = pkt->nPicWidth != 0 ? pkt->nPicWidth : m_RecordChnWidth;
    const unsigned height = pkt->nPicHeight != 0 ? pkt->nPicHeight : m_RecordChnHeight;
    m_lpRecorder->SetRecoveryStart(pkt->nSeq);
    if (!m_lpRecorder->BeginEarly(name, m_TimeScale, m_RecordChnFps, width, height, m_emNextRecordFileType,
                                  &m_Intake.GetSpsPps(), mask)) {
        return;
    }
    m_bEarly = TRUE;
    // The sequence number and type are kept so that CheckStartRecord reuses this file only for the
    // same key frame and type.
    m_nEarlySeq = pkt->nSeq;
    m_EarlyType = m_emNextRecordFileType;
    m_strEarlyPath = name;
    // What the cache holds from that key frame on goes in now (the newest
    // packet, being cached, follows).
    for (const tagMediaDataInfo* p = pkt; p != nullptr; p = p->lpNext) {
        m_lpRecorder->AheadPacket(p);
    }
    if (m_lpFlusher) {
        m_lpFlusher->FlushSoon();
    }
}

void CRecord::DropEarly()
{
    // Calling this again, or with no early file, does nothing.
    if (m_bEarly) {
        m_bEarly = FALSE;
        m_lpRecorder->DropEarly();
    }
}

void CRecord::CollectRecoveryData()
{
    const int flags = m_lpRecorder->GetFlag();
    // An alarm file that the next key frame leaving the cache begins.
    const BOOL bAlarmNext = (flags & emRecordFileFlag_Recording) && (flags & emRecordFileFlag_StartNext) &&
                            m_emNextRecordFileType == emRecordFileType_Alarm;
    m_lpRecorder->SetRecoveryNext(bAlarmNext ? MP4_JOURNAL_NEXT_ALARM : 0, m_lpNextRecordFileDuration,
                                  m_lpPrevRecordFileLeftDuration, m_lpNextRecordFileAssociatedData);
    m_lpRecorder->CollectRecoveryData();
}

BOOL CRecord::WriteRecoveryData()
{
    return m_lpRecorder->WriteRecoveryData();
}

// All three next-file lists are returned and their pointers cleared, so a later free does nothing
// twice.
void CRecord::ResetNextRecordToCommon()
{
    m_AlarmRecordLeftTime = 0;
    m_emNextRecordFileType = emRecordFileType_Common;
    XPutTimeTypeMappingNodeList(m_lpPrevRecordFileLeftDuration);
    m_lpPrevRecordFileLeftDuration = nullptr;
    XPutTimeTypeMappingNodeList(m_lpNextRecordFileDuration);
    m_lpNextRecordFileDuration = nullptr;
    XPutAssociatedDataList(m_lpNextRecordFileAssociatedData);
    m_lpNextRecordFileAssociatedData = nullptr;
}

// Returns TRUE only when a new file has started. Paused or stopped recording, or a missing
// StartNext, returns before the lock is taken.
BOOL CRecord::CheckStartRecord(time_t t, const tagMediaDataInfo* pkt)
{
    const int flags = m_lpRecorder->GetFlag();
    if ((flags & (emRecordFileFlag_Paused | emRecordFileFlag_Stopped)) || !(flags & emRecordFileFlag_StartNext)) {
        return FALSE;
    }
    CGuard guard(m_Mutex);
    if (!IsCardUsable() || !FetchMountPath()) {
        return FALSE;
    }
    // A sequence number of 0 skips this check. The first key frame past m_nOnCardUpTo resets it to
    // 0.
    if (pkt->nSeq != 0 && pkt->nSeq <= m_nOnCardUpTo) {
        // In the file the card took with it: the next key frame begins one.
        return FALSE;
    }
    m_nOnCardUpTo = 0;
    // The file begun early for this key frame is the one to open; another
    // one opened instead takes its packets, and the writer deletes it once
    // that one is on the card (not opened: ProcessPacket drops it).
    const BOOL bEarly = m_bEarly && pkt->nSeq == m_nEarlySeq && m_EarlyType == m_emNextRecordFileType;
    const std::string root = XBoardPath(m_szSDMountPath);
    char name[RECORD_NAME_BUF_SIZE] = {0};
    // The file carries the picture of the I-frame that opens it, which may
    // still be of the size before a resolution switch.
    const unsigned width = pkt->nPicWidth != 0 ? pkt->nPicWidth : m_RecordChnWidth;
    const unsigned height = pkt->nPicHeight != 0 ? pkt->nPicHeight : m_RecordChnHeight;
    const tagH264SPSPPS& spspps = m_Intake.GetSpsPps();
    CRecordFileName* fileName = nullptr;
    m_lpRecorder->SetRecoveryStart(pkt->nSeq);
    if (m_emNextRecordFileType == emRecordFileType_Alarm) {
        fileName = &m_AlarmRecordFileName;
        if (bEarly) {
            *fileName = m_EarlyName;
            snprintf(name, sizeof(name), "%s", m_strEarlyPath.c_str());
        } else if (!fileName->CreateFileName(root.c_str(), RECORD_DIR_ALARM_VIDEO, "MP4", t, 0, name)) {
            return FALSE;
        }
        // The previous alarm's remaining durations join the next file's list and are then freed.
        // If the start fails, both next lists are freed.
        MergeRecordDurationToNext(m_lpPrevRecordFileLeftDuration);
        XPutTimeTypeMappingNodeList(m_lpPrevRecordFileLeftDuration);
        m_lpPrevRecordFileLeftDuration = nullptr;
        if (!m_lpRecorder->StartRecord(name, m_TimeScale, m_RecordChnFps, width, height, m_lpNextRecordFileDuration,
                                       m_CommonRecordThumbGranularity, emRecordFileType_Alarm, &spspps)) {
            XPutTimeTypeMappingNodeList(m_lpNextRecordFileDuration);
            m_lpNextRecordFileDuration = nullptr;
            XPutAssociatedDataList(m_lpNextRecordFileAssociatedData);
            m_lpNextRecordFileAssociatedData = nullptr;
            XERROR("Start Alarm Record Error...\n");
            return FALSE;
        }
        if (m_lpNextRecordFileAssociatedData != nullptr) {
            // The pointer is cleared once the recorder has the data, so ResetNextRecordToCommon
            // does not return it a second time.
            m_lpRecorder->SetAssociatedData(m_lpNextRecordFileAssociatedData);
            m_lpNextRecordFileAssociatedData = nullptr;
        }
    } else {
        fileName = &m_CommonRecordFileName;
        if (bEarly) {
            *fileName = m_EarlyName;
            snprintf(name, sizeof(name), "%s", m_strEarlyPath.c_str());
        } else if (!fileName->CreateFileName(root.c_str(), RECORD_DIR_COMMON_VIDEO, "MP4", t, 0, name)) {
            return FALSE;
        }
        XPutTimeTypeMappingNodeList(m_lpNextRecordFileDuration);
        // A common file gets a one-node list: the common duration with a common trigger.
        m_lpNextRecordFileDuration = XGetTimeTypeMappingNode();
        if (m_lpNextRecordFileDuration == nullptr) {
            XERROR("GetNode Err...\n");
            return FALSE;
        }
        m_lpNextRecordFileDuration->lefttime = static_cast<int>(m_CommonRecordDuration);
        m_lpNextRecordFileDuration->trigger = emRecordTriggerType_Common;
        m_lpNextRecordFileDuration->next = nullptr;
        if (!m_lpRecorder->StartRecord(name, m_TimeScale, m_RecordChnFps, width, height, m_lpNextRecordFileDuration,
                                       m_CommonRecordThumbGranularity, m_emNextRecordFileType, &spspps)) {
            XPutTimeTypeMappingNodeList(m_lpNextRecordFileDuration);
            m_lpNextRecordFileDuration = nullptr;
            XERROR("Start Common Record Error...\n");
            return FALSE;
        }
    }
    // The next duration list is freed once either kind of file has started. m_bEarly is cleared
    // whether the early file was used or not.
    XPutTimeTypeMappingNodeList(m_lpNextRecordFileDuration);
    m_lpNextRecordFileDuration = nullptr;
    m_bEarly = FALSE;
    m_lpRecorder->SetFileNameInfo(fileName->GetFileNameTime(), fileName->GetFileNameIndex());
    // A packet with a sequence number of 0 does not trigger this feed of cached packets into the
    // new file.
    if (pkt->nSeq != 0) {
        // What the cache holds from this key frame on is the new file's.
        for (const tagMediaDataInfo* p = pkt; p != nullptr; p = p->lpNext) {
            m_lpRecorder->AheadPacket(p);
        }
    }
    m_AlarmRecordLeftTime = 0;
    m_bTitleWaiting = FALSE;
    m_bThumbsWaiting = FALSE;
    // Only a height of exactly 720 gives 720. Any other height, such as 1080, 1088 or 480, gives
    // 1080.
    m_ResFlag = height == 720 ? 720 : 1080;
    // The title index stays -1 until CheckSaveTitle creates a title name.
    m_lpRecorder->SetRecoveryInfo(m_ResFlag, m_ParkingFlag.load(), -1);
    if (m_lpFlusher) {
        // The new file's names and its journal's head on the card at once:
        // a cut before the next period would find no trace of it.
        m_lpFlusher->FlushSoon();
    }
    printf("STARTING RECORD [%s]...\n", name);
    return TRUE;
}

void CRecord::CheckSaveTitle(const tagMediaDataInfo* pkt)
{
    if (!(m_lpRecorder->GetFlag() & emRecordFileFlag_NeedTitle)) {
        return;
    }
    // The flag is cleared first, so each file gets a single attempt even if creating the name
    // fails.
    m_lpRecorder->RmFlag(emRecordFileFlag_NeedTitle);
    const BOOL alarm = m_lpRecorder->GetRecordFileType() == emRecordFileType_Alarm;
    CRecordFileName& title = alarm ? m_AlarmRecordTitleFileName : m_CommonRecordTitleFileName;
    const CRecordFileName& video = alarm ? m_AlarmRecordFileName : m_CommonRecordFileName;
    const std::string tmp = XBoardPath("/tmp");
    char name[RECORD_NAME_BUF_SIZE] = {0};
    if (!title.CreateFileName(tmp.c_str(), nullptr, "JPG", video.GetFileNameTime(), name)) {
        return;
    }
    // The title is marked as waiting before the save, so it stays marked even when
    // XSaveRecordImage fails.
    m_bTitleWaiting = TRUE;
    m_lpRecorder->SetRecoveryInfo(m_ResFlag, m_ParkingFlag.load(), title.GetFileNameIndex());
    if (XSaveRecordImage(name, pkt->lpData, pkt->nDataSize, FALSE)) {
        printf("SAVED TITLE IMAGE %s\n", name);
    }
}

void CRecord::CheckSaveThumb(const tagMediaDataInfo* pkt)
{
    // Only common files take thumbnails, and only while NeedThumb is set. The flag is cleared
    // before the name is made.
    if (m_lpRecorder->GetRecordFileType() != emRecordFileType_Common ||
        !(m_lpRecorder->GetFlag() & emRecordFileFlag_NeedThumb)) {
        return;
    }
    m_lpRecorder->RmFlag(emRecordFileFlag_NeedThumb);
    // Both sides in the writer's 32-bit milliseconds, so the offset stays
    // right when that clock wraps.
    const uint32_t now = static_cast<uint32_t>(pkt->nTimestamp2 / 1000);
    // The subtraction is unsigned and wraps. For example, a start of 4294967000 and a now of 200
    // give an offset of 496.
    const uint32_t offset = now - static_cast<uint32_t>(m_lpRecorder->GetStartTime());
    const std::string tmp = XBoardPath("/tmp");
    char name[RECORD_NAME_BUF_SIZE] = {0};
    if (!m_CommonRecordThumbFileName.CreateFileName(tmp.c_str(), nullptr, "JPG", m_CommonRecordFileName.GetFileNameTime(),
                                                    m_CommonRecordFileName.GetFileNameIndex(), offset, name)) {
        return;
    }
    m_bThumbsWaiting = TRUE;
    XSaveRecordImage(name, pkt->lpData, pkt->nDataSize, TRUE);
}
