// Resolution and parking switches of the main stream: the encoders are
// rebuilt while capture is paused and the thread has seen the pause.

#include <cstdio>

#include "AVCapture/CommAVCapture.h"
#include "Function/XLog.h"
#include "Function/common.h"
#include "PlayAudio/PcmIndex.h"

namespace {

// The end of a switch: capture and recording go on unless a pause reason
// (the phone's stop, a power cut, a download) holds them; then they stay
// paused and the switch still counts as made.
BOOL XResumeAfterSwitch(CCommAVCapture* capture, CRecordControl* record, CPauseReasons* pauses)
{
    // The result reflects only the recorder's resume; the status from ResumeCapture is not looked
    // at. With no recorder the result is FALSE even though capture resumed. If ResumeIfClear does
    // not call resume, ok keeps its TRUE.
    BOOL ok = TRUE;
    const auto resume = [&] {
        capture->ResumeCapture();
        ok = record != nullptr && record->ResumeCommonRecord();
    };
    if (pauses != nullptr) {
        pauses->ResumeIfClear(resume);
    } else {
        resume();
    }
    return ok;
}

// The recorder's resolution, when there is a recorder.
void XRecordResolution(CCaptureSink* sink, PIC_SIZE_E res, const SIZE_S& size)
{
    if (sink != nullptr) {
        sink->SetRecordResolution(res, size.u32Width, size.u32Height);
    }
}

}  // namespace

// Called after InitVideoEnc failed in a switch. The half-built encoders are torn down, and the
// saved main row is put back under m_CfgLock, where the capture thread reads it. The encoders are
// then built from that row, and a second failure is only logged.
void CCommAVCapture::RestoreEncoders(const tagChannelConfig& row)
{
    CleanUpVideoEnc();
    {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        m_ChnCfg[ENCODE_CHN_H264_MAIN] = row;
    }
    if (!InitVideoEnc()) {
        XERROR("InitVideoEnc() Error.\n");
    }
}

BOOL CCommAVCapture::ResolutionSwitch(int ResolutionMode)
{
    CGuard guard(m_Mutex);
    // OldResolutionMode is static and starts from the sensor's input resolution the first time any
    // switch runs; after that it holds the mode last built.
    if (!m_bOldResolutionSet) {
        OldResolutionMode = m_SensorInputResolution;
        m_bOldResolutionSet = TRUE;
    }
    // These are saved so a refused pause or a failed rebuild can put the mode, the processing
    // input and the whole main row back.
    const PIC_SIZE_E prevMode = OldResolutionMode;
    const PIC_SIZE_E prevInput = m_SensorInputResolution;
    tagChannelConfig prevRow;
    {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        prevRow = m_ChnCfg[ENCODE_CHN_H264_MAIN];
    }
    // Mode 0 gives 720p at 4096, and any other value gives 1080p at 8192. For example, mode 2
    // takes the 1080p branch without the print.
    PIC_SIZE_E res = PIC_HD1080;
    unsigned bitrate = 8192;
    if (ResolutionMode == 0) {
        res = PIC_HD720;
        bitrate = 4096;
        printf("=========PIC_HD720============\n");
    } else if (ResolutionMode == 1) {
        printf("=========PIC_HD1080============\n");
    }
    m_SensorInputResolution = res;
    {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        // The bitrate is written to the row even when the switch then stops as a no-op below.
        m_ChnCfg[ENCODE_CHN_H264_MAIN].bitrate = bitrate;
    }
    // This counts every call, no-ops included.
    ResModeSwitchCount += 1;
    if (res == OldResolutionMode) {
        printf("****** NewResolutionMode == OldResolutionMode, Needn't switch ! *******\n");
        return TRUE;
    }
    SIZE_S size = {0, 0};
    if (!GetPicSize(m_enNorm, res, &size)) {
        XERROR("GetPicSize() Error.\n");
        return FALSE;
    }
    CCaptureSink* sink = m_Roles.sink;
    XRecordResolution(sink, res, size);
    {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        m_ChnCfg[ENCODE_CHN_H264_MAIN].res = res;
    }
    // Start-up trace: InitImageSensorType set 1080p, so with res_mode 0 the first call sees 720p
    // differ from it. It stores the size and row and returns here with OldResolutionMode set to
    // 720p, and iInit's InitVideoEnc then builds from this row.
    if (ResModeSwitchCount <= 1) {
        OldResolutionMode = res;  // start-up: the encoders do not exist yet
        return TRUE;
    }
    SIZE_S prevSize = {0, 0};
    GetPicSize(m_enNorm, prevRow.res, &prevSize);
    // Recording stops first, with its buffer flushed. If it refuses, nothing has been destroyed
    // yet, so only the sink size, the input resolution and the row are put back.
    if (!PauseRecorder(TRUE, TRUE)) {
        XERROR("g_Record.PauseAllRecord() Error.\n");
        XRecordResolution(sink, prevRow.res, prevSize);
        m_SensorInputResolution = prevInput;
        std::lock_guard<std::mutex> lock(m_CfgLock);
        m_ChnCfg[ENCODE_CHN_H264_MAIN] = prevRow;
        return FALSE;
    }
    // The capture thread must have acknowledged the pause before the encoder channels it reads are
    // destroyed.
    PauseAndWait();
    CleanUpVideoEnc();
    // In parking time-lapse the rebuilt main stream keeps the parking bitrate of 1024 in place of
    // 4096 or 8192.
    if (RecorderParking()) {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        m_ChnCfg[ENCODE_CHN_H264_MAIN].bitrate = 1024;
    }
    if (!InitVideoEnc()) {
        XERROR("InitVideoEnc() Error.\n");
        // back to the mode that ran before, and capture and recording go on
        OldResolutionMode = prevMode;
        m_SensorInputResolution = prevInput;
        XRecordResolution(sink, prevRow.res, prevSize);
        RestoreEncoders(prevRow);
        XResumeAfterSwitch(this, m_Roles.record, m_Roles.pauses);
        return FALSE;
    }
    OldResolutionMode = res;
    // A failed layout does not undo the switch: capture and recording still resume, and FALSE is
    // returned only after that.
    BOOL ok = TRUE;
    if (m_Roles.overlays == nullptr || !m_Roles.overlays->LayoutOSD(0)) {
        XERROR("g_OSDManager.LayoutOSD Error.\n");
        ok = FALSE;
    }
    if (!XResumeAfterSwitch(this, m_Roles.record, m_Roles.pauses)) {
        XERROR("g_Record.ResumeCommonRecord() Error.\n");
        return FALSE;
    }
    return ok;
}

BOOL CCommAVCapture::ParkingMonitoringEnable(int enable)
{
    CGuard guard(m_Mutex);
    CCaptureSink* sink = m_Roles.sink;
    // LastParkingFlag is static and first taken from the recorder's parking state. It picks the
    // pause below: when the last state was parking, the buffer is not flushed; otherwise it is.
    if (!m_bLastParkingSet) {
        LastParkingFlag = RecorderParking();
        m_bLastParkingSet = TRUE;
    }
    const BOOL paused = LastParkingFlag ? PauseRecorder(FALSE, TRUE) : PauseRecorder(TRUE, TRUE);
    if (!paused) {
        XERROR("g_Record.PauseAllRecord() Error.\n");
        return FALSE;
    }
    PauseAndWait();
    CleanUpVideoEnc();
    printf("===========ParkingEnable: %d==========LastParkingFlag: %d===========\n", enable, LastParkingFlag);
    // This is read before the rows change. Leaving parking sets both fps and gop to the sensor
    // rate, so 30 fps gives a GOP of 30, one key frame per second.
    const unsigned fps = static_cast<unsigned>(m_nSensorInputFrameRate);
    // Parking is a time-lapse of 1 frame per second at 1024, with every frame a key frame. Record
    // is taken off the Accelerate and TrafficReport linkages, and also off Gesture and Manual when
    // snapshots bring video, so these alarms start no alarm recording.
    if (enable != 0) {
        {
            std::lock_guard<std::mutex> lock(m_CfgLock);
            tagChannelConfig& row = m_ChnCfg[ENCODE_CHN_H264_MAIN];
            row.fps = 1;
            row.gop = 1;
            row.bitrate = 1024;
        }
        if (sink != nullptr) {
            sink->SetParkingMode(TRUE);
        }
        if (ParkingVoice()) {
            m_Roles.prompts->PlayPrompt(PCM_START_PARKING_MONITOR);
        }
        if (SnapshotAssociatesVideo()) {
            ChangeLinkage(emAlarmType_Gesture, 0, emLinkageType_Record);
            ChangeLinkage(emAlarmType_Manual, 0, emLinkageType_Record);
        }
        ChangeLinkage(emAlarmType_Accelerate, 0, emLinkageType_Record);
        ChangeLinkage(emAlarmType_TrafficReport, 0, emLinkageType_Record);
    } else {
        {
            std::lock_guard<std::mutex> lock(m_CfgLock);
            tagChannelConfig& row = m_ChnCfg[ENCODE_CHN_H264_MAIN];
            row.fps = fps;
            row.gop = fps;
            row.bitrate = 8192;
        }
        if (sink != nullptr) {
            sink->SetParkingMode(FALSE);
        }
        if (ParkingVoice()) {
            m_Roles.prompts->PlayPrompt(PCM_EXIT_PARKING_MONITOR);
        }
        // Leaving parking gives Record back to the same linkages. The main row returns to 8192
        // whatever the resolution.
        ChangeLinkage(emAlarmType_Accelerate, emLinkageType_Record, 0);
        ChangeLinkage(emAlarmType_TrafficReport, emLinkageType_Record, 0);
        if (SnapshotAssociatesVideo()) {
            ChangeLinkage(emAlarmType_Gesture, emLinkageType_Record, 0);
            ChangeLinkage(emAlarmType_Manual, emLinkageType_Record, 0);
        }
    }
    // On a failed rebuild the rows stay as set above and LastParkingFlag is not updated.
    if (!InitVideoEnc()) {
        XERROR("InitVideoEnc() Error.\n");
        XResumeAfterSwitch(this, m_Roles.record, m_Roles.pauses);
        return FALSE;
    }
    BOOL ok = TRUE;
    if (m_Roles.overlays == nullptr || !m_Roles.overlays->LayoutOSD()) {
        XERROR("g_OSDManager.LayoutOSD Error.\n");
        ok = FALSE;
    }
    if (!XResumeAfterSwitch(this, m_Roles.record, m_Roles.pauses)) {
        XERROR("g_Record.ResumeCommonRecord() Error.\n");
        return FALSE;
    }
    // LastParkingFlag follows the recorder only after a full success, so the next call's flush
    // choice rests on the last switch that laid out.
    if (ok) {
        LastParkingFlag = RecorderParking();
    }
    return ok;
}
