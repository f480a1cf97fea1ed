/*
 * Builds, binds and shuts down the recording engine and carries its control paths: card changes,
 * start, resume, stop and pause, packet intake and the recovery flusher. Nearly every method takes
 * m_Mutex, the recursive lock also held for a whole packet. Requests from other threads therefore
 * only change the writer's flags and pending state, which the packet path acts on. Bind,
 * SetRecorder and EnableRecoveryFlusher come before Init, which reads the roles and starts the
 * flusher. The card callback registered by Init drives OnSDCardStateChange: on a usable card it
 * rescans the indexes, makes the folders and restarts loop recording; otherwise it closes the open
 * file at once.
 */
#include "Record/Record.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Function/common.h"
#include "Platform/BoardRoot.h"
#include "Platform/SchedReset.h"

namespace {

// Set on every adopted writer; StartCommonRecord clears the Stopped bit and ResumeCommonRecord the
// Paused bit, each through ContinueRecord.
const int kRecorderStartFlags =
    emRecordFileFlag_Continuous | emRecordFileFlag_Stopped | emRecordFileFlag_Paused;

// A percentage of the card from the settings; the default without them, when
// the store is not loaded or holds no percentage.
unsigned XQuotaSetting(CSettings* settings, const char* key, unsigned def)
{
    const int v = settings ? settings->GetInt("storageset", key, static_cast<int>(def)) : static_cast<int>(def);
    // A stored value outside 0..100 falls back too: 120 for the common share gives 65.
    return (v < 0 || v > 100) ? def : static_cast<unsigned>(v);
}

// Makes the pools of index nodes, snapshot records and trigger nodes: a
// function-local static made before the engine is deleted after it at exit.
void XKeepRecordPools()
{
    CRecordFileIndexNodeManager::instance();
    CAssociatedDataManager::instance();
    CTimeTypeMappingNodeManager::instance();
}

}  // namespace

// No writer, finisher or roles: Init returns FALSE until SetRecorder and Bind supply them.
CRecord::CRecord() : CRecord(nullptr, nullptr, RecordRoles{})
{
}

// The pools the engine takes from are made while it is, so that they are
// deleted after it at exit.
CRecord::CRecord(CRecordFile* lpRecorder, CRecordFinisher* lpFinisher, const RecordRoles& roles,
                 uint32_t nRingSize)
    : m_RecordResolution(PIC_HD1080),
      m_ParkingFlag(FALSE),
      m_SDState(0),
      m_szSDMountPath(),
      m_lpRecorder(lpRecorder),
      m_lpFinisher(lpFinisher),
      m_Roles(roles),
      m_emNextRecordFileType(emRecordFileType_Common),
      m_lpNextRecordFileDuration(nullptr),
      m_lpPrevRecordFileLeftDuration(nullptr),
      m_lpNextRecordFileAssociatedData(nullptr),
      m_TimeScale(90000),
      m_RecordChnFps(30),
      m_RecordChnGop(30),
      m_RecordChnWidth(1920),
      m_RecordChnHeight(1080),
      m_nSensorFps(30),
      m_AlarmPreRecordTime(150),
      m_AlarmRecordDelayTime(150),
      m_AlarmRecordLeftTime(0),
      m_CommonRecordDuration(5400),
      m_CommonRecordThumbGranularity(600),
      m_ResFlag(1080),
      m_CommonRecordFileIndex(emRecFileType_CommonVideo),
      m_AlarmRecordFileIndex(emRecFileType_AlarmVideo),
      m_AlarmImageFileIndex(emRecFileType_AlarmImage),
      m_nMaxCommonVideoSize(~0ULL),
      m_nMaxAlarmVideoSize(~0ULL),
      m_nMaxAlarmImageSize(~0ULL),
      m_nCommonVideoOnSDQuota(65),
      m_nAlarmVideoOnSDQuota(30),
      m_nAlarmImageOnSDQuota(5),
      m_Ring(nRingSize),
      m_Intake(m_Ring, this),
      m_bFactoryTesting(FALSE),
      m_nLedOnOffRate(30),
      m_nLedCounter(0),
      m_bLedState(FALSE),
      m_bTitleWaiting(FALSE),
      m_bThumbsWaiting(FALSE),
      m_bCallbackRegistered(FALSE),
      m_bStartFlusher(FALSE),
      m_CanbeRecord(FALSE),
      m_bEarly(FALSE),
      m_nEarlySeq(0),
      m_EarlyType(emRecordFileType_Common),
      m_nOnCardUpTo(0)
{
    XKeepRecordPools();
    // Thirty frames a second for six seconds gives 180 frames; Init leaves this value, and
    // SetParkingMode recomputes it from the rate.
    m_Intake.SetCachingTime(30 * 6);
    AdoptRecorder();
}

void CRecord::AdoptRecorder()
{
    // A null writer gets no flags and no flusher.
    if (m_lpRecorder) {
        m_lpRecorder->SetFlag(kRecorderStartFlags);
        if (m_lpRecorder->KeepsRecoveryData()) {
            // Without its thread it flushes when asked and at file changes.
            m_lpFlusher.reset(new CRecordFlusher(this, m_Mutex));
        }
    }
}

void CRecord::Bind(const RecordRoles& roles)
{
    CGuard guard(m_Mutex);
    m_Roles = roles;
}

CRecord::~CRecord()
{
    // The flusher's thread goes before anything it reads.
    if (m_lpFlusher) {
        m_lpFlusher->Stop();
    }
    // The card side may be gone already at exit: CleanUp unregisters first.
    // The pools were made before the engine and are still there.
    CloseAtShutDown();
    // Reset only after CloseAtShutDown, its thread already stopped above.
    m_lpFlusher.reset();
}

void CRecord::CloseAtShutDown()
{
    CGuard guard(m_Mutex);
    // TRUE waits, so the file closed last is finished before the open one is closed.
    FinishHandover(TRUE);
    DropEarly();
    // Only an open file is stopped, with its trailer; the pools are refilled afterwards.
    if (m_lpRecorder && (m_lpRecorder->GetFlag() & emRecordFileFlag_Recording)) {
        m_lpRecorder->StopRecord();
    }
    ReleasePoolObjects();
}

void CRecord::ReleasePoolObjects()
{
    ResetNextRecordToCommon();
    if (m_lpRecorder) {
        CAssociatedData* records = nullptr;
        m_lpRecorder->GetAssociatedData(records, TRUE);
        XPutAssociatedDataList(records);
    }
    CleanAllFileIndex();
}

BOOL CRecord::Init(int fps, int gop, unsigned width, unsigned height)
{
    // Started before the frame rate is checked, so a refused Init still starts it; the flag is set
    // only while a flusher exists (EnableRecoveryFlusher), and SetRecorder clears it.
    if (m_bStartFlusher) {
        m_bStartFlusher = FALSE;
        m_lpFlusher->Start();
    }
    // A non-positive rate would make the time scale and every duration zero or negative, so
    // nothing is stored.
    if (fps <= 0) {
        XERROR("Init: frame rate %d refused\n", fps);
        return FALSE;
    }
    {
        CGuard guard(m_Mutex);
        m_RecordChnFps = fps;
        m_nSensorFps = fps;
        m_RecordChnGop = gop;
        m_RecordChnWidth = width;
        m_RecordChnHeight = height;
        // At 30 fps: time scale 90000, pre-record and delay 150 (five seconds of frames), loop
        // duration 5400 (180 s), thumbnail step 600 (20 s), discard window 60, LED toggle every
        // 30.
        m_TimeScale = fps * 3000;
        m_AlarmPreRecordTime = static_cast<unsigned>(fps) * 5;
        m_AlarmRecordDelayTime = static_cast<unsigned>(fps) * 5;
        m_CommonRecordDuration = static_cast<unsigned>(fps) * 180;
        m_CommonRecordThumbGranularity = static_cast<unsigned>(fps) * 20;
        m_Intake.SetWillDiscardFrame(static_cast<uint32_t>(fps) * 2);
        m_nLedOnOffRate = fps;
        // Read again at every Init; the defaults 65, 30 and 5 add up to 100.
        m_nCommonVideoOnSDQuota = XQuotaSetting(m_Roles.settings, "commonvideoonsdquota", 65);
        m_nAlarmVideoOnSDQuota = XQuotaSetting(m_Roles.settings, "alarmvideoonsdquota", 30);
        m_nAlarmImageOnSDQuota = XQuotaSetting(m_Roles.settings, "alarmimageonsdquota", 5);
    }
    // The figures are kept even when no callback can be registered.
    if (!m_lpRecorder || !m_Roles.card) {
        return FALSE;
    }
    // Kept so CleanUp unregisters only a registration that succeeded.
    m_bCallbackRegistered = m_Roles.card->RegisterSDStateCallback(SDCardStateChange, this);
    return m_bCallbackRegistered;
}

BOOL CRecord::CleanUp()
{
    // Unregistered first, so no card change runs while the engine closes.
    if (m_Roles.card && m_bCallbackRegistered) {
        m_Roles.card->UnregisterSDStateCallback(SDCardStateChange, this);
        m_bCallbackRegistered = FALSE;
    }
    if (m_lpFlusher) {
        m_lpFlusher->Stop();
    }
    // Nothing taken from a pool outlives the shut-down step: the indexes are
    // empty and the pending triggers and records are back before any static
    // object is deleted.
    CloseAtShutDown();
    return TRUE;
}

int CRecord::SDCardStateChange(int state, void* priv)
{
    // A null context is ignored; the callback always reports 0.
    if (priv != nullptr) {
        static_cast<CRecord*>(priv)->OnSDCardStateChange(state);
    }
    return 0;
}

BOOL CRecord::IsCardUsable() const
{
    // Reads the atomic state, so it needs no lock.
    return XSDStateWritable(m_SDState.load()) ? TRUE : FALSE;
}

BOOL CRecord::FetchMountPath()
{
    // A cached path is reused; OnSDCardStateChange clears it before fetching it anew.
    if (m_szSDMountPath[0] != '\0') {
        return TRUE;
    }
    // One byte larger than the member, so an over-long path is seen: with 256 bytes a
    // 255-character path fits and a 256-character one is refused.
    char path[sizeof(m_szSDMountPath) + 1] = {0};
    if (!m_Roles.card || !m_Roles.card->GetSDMountPath(path, sizeof(path)) || path[0] == '\0' ||
        strlen(path) >= sizeof(m_szSDMountPath)) {
        m_szSDMountPath[0] = '\0';
        return FALSE;
    }
    strcpy(m_szSDMountPath, path);
    return TRUE;
}

int CRecord::OnSDCardStateChange(int state)
{
    CGuard guard(m_Mutex);
    // Stored first, so IsCardUsable below sees the new state.
    m_SDState = state;
    printf("IN CRecord SD STATE CALLBACK...\n");
    // Every change empties the indexes and list caches; only the scan of a mounted card refills
    // them.
    CleanAllFileIndex();
    // A card counts as present only when it is both inserted and mounted.
    if (!((state & emSDState_Insert) && (state & emSDState_Mount))) {
        // The card is going away: nothing may stay open on it, so the
        // unmount can succeed.
        m_CanbeRecord = FALSE;
        CloseForLostCard();
        if (m_lpRecorder) {
            // Stopped and not continuous: only a later StartCommonRecord clears Stopped again.
            m_lpRecorder->AddFlag(emRecordFileFlag_Stopped);
            m_lpRecorder->RmFlag(emRecordFileFlag_Continuous);
        }
        m_szSDMountPath[0] = '\0';
        return 0;
    }
    // Cleared so a newly mounted card's path is asked for, not the old one reused.
    m_szSDMountPath[0] = '\0';
    // Without a finishing step the indexes stay empty.
    if (FetchMountPath() && m_lpFinisher) {
        const std::string root = XBoardPath(m_szSDMountPath);
        m_lpFinisher->ScanCard(root.c_str(), m_CommonRecordFileIndex, m_AlarmRecordFileIndex,
                               m_AlarmImageFileIndex);
        m_CommonRecordFileIndex.DumpInfo(m_szSDMountPath);
        m_AlarmRecordFileIndex.DumpInfo(m_szSDMountPath);
        m_AlarmImageFileIndex.DumpInfo(m_szSDMountPath);
    }
    // Mounted but not writable: the scanned indexes stay for the lists, while the file is closed
    // and recording stops without a flush and at once.
    if (!IsCardUsable()) {
        m_CanbeRecord = FALSE;
        CloseForLostCard();
        StopAllRecord(0, 1);
        return 0;
    }
    if (m_szSDMountPath[0] != '\0') {
        // Every folder now, with the card: none is made while recording.
        const std::string root = XBoardPath(m_szSDMountPath);
        for (const char* dir : {RECORD_DIR_COMMON_VIDEO, RECORD_DIR_ALARM_VIDEO, RECORD_DIR_COMMON_THUMB,
                                RECORD_DIR_COMMON_TITLE, RECORD_DIR_ALARM_IMAGE, RECORD_DIR_ALARM_TITLE}) {
            XCreateFullPathDir((root + dir).c_str(), 0777);
        }
    }
    // Limits come from the card just mounted, before loop recording asks for its first file.
    UpdateByteLimits();
    StartCommonRecord();
    // Set last, once the folders, limits and start request are in place.
    m_CanbeRecord = TRUE;
    return 0;
}

void CRecord::CloseForLostCard()
{
    // An alarm pending for the lost card does not open a file on the next one.
    ResetNextRecordToCommon();
    // A trailer waiting for its flush cannot reach the card any more.
    FinishHandover(FALSE, TRUE);
    DropEarly();
    // With no open file only the recovery data is dropped.
    if (!m_lpRecorder || !(m_lpRecorder->GetFlag() & emRecordFileFlag_Recording)) {
        if (m_lpRecorder) {
            m_lpRecorder->ReleaseRecoveryData();
        }
        return;
    }
    printf("CARD GONE, CLOSING THE RECORD FILE AT ONCE...\n");
    // What is cached is in the file already and stays there; the next file
    // begins after it.
    m_lpRecorder->SetKeepAhead(TRUE);
    const BOOL bComplete = m_lpRecorder->StopRecord();
    m_lpRecorder->SetKeepAhead(FALSE);
    m_nOnCardUpTo = m_lpRecorder->GetAheadSeq();
    m_lpRecorder->ReleaseRecoveryData();
    tagRecordFinishInfo info;
    // The images that would have moved with the file are deleted, and the flags cleared so the
    // next file does not expect them.
    FillFinishInfo(info, bComplete);
    XDeleteWaitingImages(info);
    m_bTitleWaiting = FALSE;
    m_bThumbsWaiting = FALSE;
    // Only an alarm file carries snapshot records; they go back to their pool.
    if (info.emType == emRecordFileType_Alarm) {
        CAssociatedData* records = nullptr;
        m_lpRecorder->GetAssociatedData(records, TRUE);
        XPutAssociatedDataList(records);
    }
}

void CRecord::ContinueRecord(int clearedFlag)
{
    CGuard guard(m_Mutex);
    // The flag is cleared even on an unusable card, but a new file is asked for only on a usable
    // one.
    m_lpRecorder->RmFlag(clearedFlag);
    if (IsCardUsable()) {
        m_lpRecorder->AddFlag(emRecordFileFlag_Continuous);
        // An open file goes on; StartNext is requested only when none is recording.
        if (!(m_lpRecorder->GetFlag() & emRecordFileFlag_Recording)) {
            m_lpRecorder->AddFlag(emRecordFileFlag_StartNext);
        }
    }
    CheckBeginEarly();
}

void CRecord::HaltRecord(int setFlag, BOOL bFlushBuffer, BOOL bImmediately)
{
    CGuard guard(m_Mutex);
    // Flushed first, so cached packets reach the open file before it closes.
    if (bFlushBuffer) {
        m_Intake.FlushRingBuffer();
    }
    m_lpRecorder->AddFlag(setFlag);
    m_lpRecorder->RmFlag(emRecordFileFlag_Continuous);
    FinishHandover(TRUE);
    // No file opens now: one begun early holds nothing recorded.
    DropEarly();
    // bImmediately forces the close now rather than at a later I-frame.
    CheckPackRecord(bImmediately);
}

BOOL CRecord::StartCommonRecord()
{
    ContinueRecord(emRecordFileFlag_Stopped);
    printf("STARTING COMMON RECORD...\n");
    return TRUE;
}

BOOL CRecord::ResumeCommonRecord()
{
    ContinueRecord(emRecordFileFlag_Paused);
    printf("RESUME COMMON RECORD...\n");
    return TRUE;
}

BOOL CRecord::StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately)
{
    HaltRecord(emRecordFileFlag_Stopped, bFlushBuffer, bImmediately);
    return TRUE;
}

BOOL CRecord::PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately)
{
    HaltRecord(emRecordFileFlag_Paused, bFlushBuffer, bImmediately);
    return TRUE;
}

int CRecord::GetIsPauseRecord()
{
    CGuard guard(m_Mutex);
    // Returns the bits themselves: nonzero when paused, stopped or both.
    return m_lpRecorder->GetFlag() & (emRecordFileFlag_Paused | emRecordFileFlag_Stopped);
}

int CRecord::GetRecorderFlag()
{
    CGuard guard(m_Mutex);
    return m_lpRecorder->GetFlag();
}

int CRecord::GetResFlag()
{
    CGuard guard(m_Mutex);
    return m_ResFlag;
}

void CRecord::GetByteLimits(uint64_t& common, uint64_t& alarm, uint64_t& image)
{
    CGuard guard(m_Mutex);
    common = m_nMaxCommonVideoSize;
    alarm = m_nMaxAlarmVideoSize;
    image = m_nMaxAlarmImageSize;
}

void CRecord::SetFactoryTesting(BOOL bTesting)
{
    CGuard guard(m_Mutex);
    m_bFactoryTesting = bTesting;
}

void CRecord::SetLedOnOffRate(int frames)
{
    CGuard guard(m_Mutex);
    m_nLedOnOffRate = frames;
}

void CRecord::CleanAllFileIndex()
{
    CGuard guard(m_Mutex);
    m_CommonRecordFileIndex.CleanAllFile();
    m_AlarmRecordFileIndex.CleanAllFile();
    m_AlarmImageFileIndex.CleanAllFile();
    for (CRecordListCache& cache : m_ListCache) {
        cache.Drop();
    }
}

BOOL CRecord::CheckOverflowFile()
{
    CGuard guard(m_Mutex);
    // FALSE only without a usable card or its path; failed deletions are logged, and the result is
    // still TRUE.
    if (!IsCardUsable() || !FetchMountPath()) {
        return FALSE;
    }
    const std::string root = XBoardPath(m_szSDMountPath);
    // Only alarm videos and images are trimmed here; loop files go through
    // DeleteOldestCommonRecordFile.
    if (!m_AlarmRecordFileIndex.DeleteOverflowFile(root.c_str(), m_nMaxAlarmVideoSize)) {
        XERROR("Delete overflow alarm video file failed.\n");
    }
    if (!m_AlarmImageFileIndex.DeleteOverflowFile(root.c_str(), m_nMaxAlarmImageSize)) {
        XERROR("Delete overflow alarm image file failed.\n");
    }
    return TRUE;
}

BOOL CRecord::DeleteOldestCommonRecordFile()
{
    return ChangeCardFiles(emRecFileType_CommonVideo, emCardFilesChange_DeleteOldest, nullptr);
}

void CRecord::SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height)
{
    CGuard guard(m_Mutex);
    m_RecordChnWidth = width;
    m_RecordChnHeight = height;
    // The size changes under the lock; the resolution is atomic for readers without it.
    m_RecordResolution.store(res);
}

void CRecord::SetParkingMode(BOOL bParking)
{
    CGuard guard(m_Mutex);
    DropEarly();
    // Parking: 1 fps, GOP 1, time scale 3000, no cache, pre-record or delay; the loop duration
    // becomes 180 frames, still 180 s. Leaving restores the rate Init stored in m_nSensorFps; the
    // thumbnail step is not recomputed.
    const int fps = bParking ? 1 : m_nSensorFps;
    m_RecordChnFps = fps;
    m_RecordChnGop = fps;
    m_TimeScale = fps * 3000;
    m_Intake.SetCachingTime(bParking ? 0 : static_cast<uint32_t>(fps) * 6);
    m_AlarmPreRecordTime = bParking ? 0 : static_cast<unsigned>(fps) * 5;
    m_AlarmRecordDelayTime = bParking ? 0 : static_cast<unsigned>(fps) * 5;
    m_CommonRecordDuration = static_cast<unsigned>(fps) * 180;
    m_nLedOnOffRate = fps;
    m_ParkingFlag = bParking ? TRUE : FALSE;
}

void CRecord::IncommingPacket(void* stream, const tagChannelConfig* config)
{
    // Shell commands run from this thread (the thumbnail archive) must not
    // inherit its real-time priority.
    static thread_local bool s_bSchedChecked = false;
    // Done once per thread, on its first packet.
    if (!s_bSchedChecked) {
        s_bSchedChecked = true;
        XResetSchedOnFork();
    }
    CGuard guard(m_Mutex);
    // A file closed earlier whose trailer waits is finished here without waiting, before the
    // packet goes in.
    if (m_lpPendingFinish) {
        FinishHandover(FALSE);
    }
    m_Intake.IncommingPacket(stream, config, m_ParkingFlag.load());
}

void CRecord::FlushRingBuffer()
{
    CGuard guard(m_Mutex);
    m_Intake.FlushRingBuffer();
}

BOOL CRecord::StartRecordAAC(const char* filename)
{
    CGuard guard(m_Mutex);
    return m_Intake.StartRecordAAC(filename);
}

BOOL CRecord::StopRecordAAC()
{
    CGuard guard(m_Mutex);
    return m_Intake.StopRecordAAC();
}

BOOL CRecord::ImageSensorActive()
{
    CGuard guard(m_Mutex);
    return m_Intake.ImageSensorActive();
}

void CRecord::SetRecorder(CRecordFile* lpRecorder)
{
    // The old writer's flusher stops off the lock.
    m_lpFlusher.reset();
    // A flusher made for the new writer needs EnableRecoveryFlusher again before Init starts it.
    m_bStartFlusher = FALSE;
    CGuard guard(m_Mutex);
    m_lpRecorder.reset(lpRecorder);
    AdoptRecorder();
}

void CRecord::SetFinisher(CRecordFinisher* lpFinisher)
{
    CGuard guard(m_Mutex);
    m_lpFinisher.reset(lpFinisher);
}

void CRecord::SetPacketClock(XUSClockFunc lpfnClock)
{
    CGuard guard(m_Mutex);
    m_Intake.SetClock(lpfnClock);
}

BOOL CRecord::EnableRecoveryFlusher()
{
    if (!m_lpFlusher) {
        return FALSE;
    }
    // Started by Init: the thread keeps the signal mask the start-up gives
    // the managers' threads.
    m_bStartFlusher = TRUE;
    return TRUE;
}

BOOL CRecord::FlushRecoveryData()
{
    // No flusher: there is no recovery data, which counts as success.
    return m_lpFlusher ? m_lpFlusher->Flush() : TRUE;
}

void CRecord::SetRecoveryPeriod(unsigned ms)
{
    if (m_lpFlusher) {
        m_lpFlusher->SetPeriod(ms);
    }
}

BOOL CRecord::FlushNow()
{
    return m_lpFlusher ? m_lpFlusher->FlushLocked() : TRUE;
}

void CRecord::SetLed(BOOL bOn)
{
    // Without the pins role the LED is left as it is.
    if (m_Roles.pins) {
        m_Roles.pins->WriteGpio(RECORD_LED_GPIO, bOn ? 1 : 0);
    }
}
