/*
 * Gives tests one object that stands in for every role interface the web bridges take, with each
 * call forwarded to the camera's own implementation. The constructor fetches the camera's role set
 * from the wiring singleton once and keeps it in m_Camera. Every override then passes its
 * arguments straight to the matching role pointer and returns its answer unchanged. Roles() hands
 * this object out in every slot, so a subclass that overrides a method (as the fakes do)
 * intercepts that call, while every method it leaves alone still reaches the camera.
 * XBindCameraEngine separately points the recording singleton at the camera's recording
 * dependencies.
 */
#ifndef TESTS_HTTPSERVER_CAMERAWEBROLES_H
#define TESTS_HTTPSERVER_CAMERAWEBROLES_H

// Every part the web bridges reach, each call passed to the camera's own
// implementation as the composition root binds it: the base of the tests'
// fakes, which override what they record.

#include "HttpServer/httpcmd/WebBridgePorts.h"
#include "Main/Wiring/CameraWiring.h"
#include "Record/Record.h"

// The fourteen bases are exactly the role types that Roles() fills, so one object can sit in every
// slot. Each method below is virtual in its base, and a derived fake's override wins whichever
// slot a bridge calls through.
class CCameraWebRoles : public CWebBridgePorts,
                        public CRecordControl,
                        public CRecordFiles,
                        public CSettings,
                        public CBootEnv,
                        public CCardFiles,
                        public CCardUpkeep,
                        public CSnapshotControl,
                        public CCaptureControls,
                        public CSpeedOverlay,
                        public CSensorTests,
                        public CShell,
                        public CRecordLists,
                        public CPauseReasons {
public:
    // ForWeb() is called once per object, so a later change to the wiring's role set does not
    // reach an already built object. Each forwarded call goes through the pointers copied here.
    CCameraWebRoles() : m_Camera(CCameraWiring::instance()->ForWeb()) {}

    // This object in every part.
    WebBridgeRoles Roles()
    {
        // Each this converts to the base pointer type of the slot it initialises, so the list does
        // not depend on the order of WebBridgeRoles' fields, only on their count and on each field
        // type being one of the bases above. Calls made through these pointers dispatch virtually
        // to the most derived override.
        return {this, this, this, this, this, this, this, this, this, this, this, this, this, this};
    }

    // The ports slot carries the list, product, test, capture, image tuning and encoder stream
    // calls. Buffers, lengths and out-pointers pass through unchanged, so size limits and return
    // codes are whatever the camera's implementation gives.
    int GetGPSFileListAsJSON(char* buf, int len) override { return m_Camera.ports->GetGPSFileListAsJSON(buf, len); }
    int GetProductInfoAsJson(char* buf, int len) override { return m_Camera.ports->GetProductInfoAsJson(buf, len); }
    BOOL ForceRetest() override { return m_Camera.ports->ForceRetest(); }
    BOOL ForceTestDone() override { return m_Camera.ports->ForceTestDone(); }
    BOOL Capture(unsigned char* buf, unsigned* len) override { return m_Camera.ports->Capture(buf, len); }
    int GetCurExposureInfo(ISP_EXP_INFO_S* info, int* minexp, int* curdrc) override
    {
        return m_Camera.ports->GetCurExposureInfo(info, minexp, curdrc);
    }
    BOOL GetLDCAttr(VI_LDC_ATTR_S* attr) override { return m_Camera.ports->GetLDCAttr(attr); }
    BOOL SetLDCAttr(const VI_LDC_ATTR_S* attr) override { return m_Camera.ports->SetLDCAttr(attr); }
    BOOL SetAEAttr(unsigned strategy) override { return m_Camera.ports->SetAEAttr(strategy); }
    BOOL SetUseHighestContrastGamma(int use) override { return m_Camera.ports->SetUseHighestContrastGamma(use); }
    BOOL FPNCalibrate() override { return m_Camera.ports->FPNCalibrate(); }
    int GetAEGlobalHist5Statistics(void* stats, void* histThresh) override
    {
        return m_Camera.ports->GetAEGlobalHist5Statistics(stats, histThresh);
    }
    int GetVEncFD(int chn) override { return m_Camera.ports->GetVEncFD(chn); }
    HI_S32 VencQuery(VENC_CHN chn, VENC_CHN_STAT_S* stat) override { return m_Camera.ports->VencQuery(chn, stat); }
    HI_S32 VencGetStream(VENC_CHN chn, VENC_STREAM_S* stream, HI_S32 ms) override
    {
        return m_Camera.ports->VencGetStream(chn, stream, ms);
    }
    HI_S32 VencReleaseStream(VENC_CHN chn, VENC_STREAM_S* stream) override
    {
        return m_Camera.ports->VencReleaseStream(chn, stream);
    }

    // Recording control: the flush and now flags go through as given, in the same order.
    BOOL PauseAllRecord(BOOL bFlush, BOOL bNow) override { return m_Camera.record->PauseAllRecord(bFlush, bNow); }
    BOOL ResumeCommonRecord() override { return m_Camera.record->ResumeCommonRecord(); }
    BOOL StopAllRecord(BOOL bFlush, BOOL bNow) override { return m_Camera.record->StopAllRecord(bFlush, bNow); }
    BOOL GetParkingFlag() override { return m_Camera.record->GetParkingFlag(); }

    // Deletion takes a bare name per category, and the clean-all calls empty one whole category
    // each.
    BOOL DeleteCommonVideoFile(const char* n) override { return m_Camera.files->DeleteCommonVideoFile(n); }
    BOOL DeleteAlarmVideoFile(const char* n) override { return m_Camera.files->DeleteAlarmVideoFile(n); }
    BOOL DeleteAlarmImgFile(const char* n) override { return m_Camera.files->DeleteAlarmImgFile(n); }
    BOOL CleanAllCommonVideoFile() override { return m_Camera.files->CleanAllCommonVideoFile(); }
    BOOL CleanAllAlarmVideoFile() override { return m_Camera.files->CleanAllAlarmVideoFile(); }
    BOOL CleanAllAlarmImgFile() override { return m_Camera.files->CleanAllAlarmImgFile(); }
    // The three outputs, and the three quota values below, are ordered common video, alarm video,
    // alarm image, as the camera's implementation fills or reads them.
    void GetTotalFileSize(uint64_t& c, uint64_t& a, uint64_t& i) override { m_Camera.files->GetTotalFileSize(c, a, i); }
    void GetFileSpaceQuotaOnSD(unsigned& c, unsigned& a, unsigned& i) override
    {
        m_Camera.files->GetFileSpaceQuotaOnSD(c, a, i);
    }
    BOOL SetFileSpaceQuotaOnSD(unsigned c, unsigned a, unsigned i) override
    {
        return m_Camera.files->SetFileSpaceQuotaOnSD(c, a, i);
    }

    // The default is what the settings store answers when the key is absent. Section, key and
    // value go through unchanged.
    int GetInt(const char* section, const char* key, int def) override { return m_Camera.settings->GetInt(section, key, def); }
    int SetInt(const char* section, const char* key, int value) override
    {
        return m_Camera.settings->SetInt(section, key, value);
    }
    int GetGSnapVoiceCfg() override { return m_Camera.settings->GetGSnapVoiceCfg(); }
    int GetASnapVoiceCfg() override { return m_Camera.settings->GetASnapVoiceCfg(); }
    int GetMSnapVoiceCfg() override { return m_Camera.settings->GetMSnapVoiceCfg(); }
    int GetMAudioRecordCfg() override { return m_Camera.settings->GetMAudioRecordCfg(); }
    int GetConnectAuthCfg() override { return m_Camera.settings->GetConnectAuthCfg(); }
    int GetLanguageCfg() override { return m_Camera.settings->GetLanguageCfg(); }
    int GetGpsVoiceCfg() override { return m_Camera.settings->GetGpsVoiceCfg(); }
    int GetParkingVoiceCfg() override { return m_Camera.settings->GetParkingVoiceCfg(); }
    int GetSnapshotAssociateVideoCfg() override { return m_Camera.settings->GetSnapshotAssociateVideoCfg(); }
    int GetGestureCaptureCfg() override { return m_Camera.settings->GetGestureCaptureCfg(); }
    int GetGestureTriggerLevel() override { return m_Camera.settings->GetGestureTriggerLevel(); }
    int GetIniConfig(char* buf, int len) override { return m_Camera.settings->GetIniConfig(buf, len); }
    BOOL OpenFuncSetting() override { return m_Camera.settings->OpenFuncSetting(); }
    BOOL SaveFuncSetting() override { return m_Camera.settings->SaveFuncSetting(); }
    BOOL ResetIniConfig() override { return m_Camera.settings->ResetIniConfig(); }

    // Boot environment access: ReadEnvData, GetEnvValue, SetEnv and SaveEnvData reach the camera's
    // environment store as separate calls. Any ordering between reading, changing and saving is
    // left to the caller.
    BOOL ReadEnvData() override { return m_Camera.env->ReadEnvData(); }
    BOOL GetEnvValue(const char* name, std::string& value) override { return m_Camera.env->GetEnvValue(name, value); }
    BOOL SetEnv(const char* name, const char* value) override { return m_Camera.env->SetEnv(name, value); }
    BOOL SaveEnvData() override { return m_Camera.env->SaveEnvData(); }

    // The callback and its private pointer are registered on the camera's card object.
    // Unregistering takes the same pair.
    int GetSDState() override { return m_Camera.card->GetSDState(); }
    BOOL GetSDMountPath(char* path, size_t size) override { return m_Camera.card->GetSDMountPath(path, size); }
    BOOL RegisterSDStateCallback(int (*fun)(int, void*), void* priv) override
    {
        return m_Camera.card->RegisterSDStateCallback(fun, priv);
    }
    BOOL UnregisterSDStateCallback(int (*fun)(int, void*), void* priv) override
    {
        return m_Camera.card->UnregisterSDStateCallback(fun, priv);
    }
    // Card upkeep: checking, free space, formatting and the flags that report the outcome of those
    // steps.
    int CheckSDCard() override { return m_Camera.upkeep->CheckSDCard(); }
    void CheckSDCardFreeSpace() override { m_Camera.upkeep->CheckSDCardFreeSpace(); }
    BOOL GetDiskSpaceInfo(uint64_t* total, uint64_t* freeBytes) override
    {
        return m_Camera.upkeep->GetDiskSpaceInfo(total, freeBytes);
    }
    int Format() override { return m_Camera.upkeep->Format(); }
    void SetFormatStatusFlag(BOOL flag) override { m_Camera.upkeep->SetFormatStatusFlag(flag); }
    BOOL GetFormatStatusFlag() override { return m_Camera.upkeep->GetFormatStatusFlag(); }
    BOOL GetNoSpaceFlag() override { return m_Camera.upkeep->GetNoSpaceFlag(); }
    BOOL GetCardCheckFailed() override { return m_Camera.upkeep->GetCardCheckFailed(); }

    // Snapshot pause and resume go straight to the camera's snapshot control.
    BOOL PauseSnapshot() override { return m_Camera.snapshots->PauseSnapshot(); }
    BOOL ResumeSnapshot() override { return m_Camera.snapshots->ResumeSnapshot(); }

    // ResumeCapture returns an int32_t status where the other capture calls return BOOL.
    BOOL PauseCapture() override { return m_Camera.capture->PauseCapture(); }
    int32_t ResumeCapture() override { return m_Camera.capture->ResumeCapture(); }
    BOOL ResolutionSwitch(int mode) override { return m_Camera.capture->ResolutionSwitch(mode); }
    void SetParkingMonitoringEnable(int enable) override { m_Camera.capture->SetParkingMonitoringEnable(enable); }
    void SetParkingMonitoringTimeThreshold(unsigned threshold) override
    {
        m_Camera.capture->SetParkingMonitoringTimeThreshold(threshold);
    }
    BOOL StartVO() override { return m_Camera.capture->StartVO(); }
    BOOL StopVO() override { return m_Camera.capture->StopVO(); }

    // The speed overlay's display setting comes back through a reference argument rather than a
    // return value.
    void GetDisplayGPSSpeedOSD(int& display) override { m_Camera.speed->GetDisplayGPSSpeedOSD(display); }
    BOOL SetDisplayGPSSpeedOSD(int display) override { return m_Camera.speed->SetDisplayGPSSpeedOSD(display); }
    void ForceShowSpeed() override { m_Camera.speed->ForceShowSpeed(); }

    // The sensor test calls fill or take raw thresholds by reference. Their meaning is the camera
    // sensor implementation's.
    BOOL IRSensorActive() override { return m_Camera.sensors->IRSensorActive(); }
    BOOL GSensorActive() override { return m_Camera.sensors->GSensorActive(); }
    int TESTGetIRSensorParam(unsigned& init, unsigned& trigger, unsigned& cur, unsigned& max, unsigned& min) override
    {
        return m_Camera.sensors->TESTGetIRSensorParam(init, trigger, cur, max, min);
    }
    int TESTSetIRSensorParam(unsigned init, unsigned trigger) override
    {
        return m_Camera.sensors->TESTSetIRSensorParam(init, trigger);
    }
    int TESTCorrectIRSensor() override { return m_Camera.sensors->TESTCorrectIRSensor(); }
    int TESTGetGSensorParam(float& trigger) override { return m_Camera.sensors->TESTGetGSensorParam(trigger); }
    int TESTSetGSensorParam(float trigger) override { return m_Camera.sensors->TESTSetGSensorParam(trigger); }

    // ExecCommand2 collects the command's output into lines. RunCommand returns only a status.
    int RunCommand(const char* cmd) override { return m_Camera.shell->RunCommand(cmd); }
    int ExecCommand2(const char* cmd, std::vector<std::string>& lines) override
    {
        return m_Camera.shell->ExecCommand2(cmd, lines);
    }
    void SyncFS() override { m_Camera.shell->SyncFS(); }

    // The three JSON builders write into a caller buffer of len bytes and return the camera list
    // code's result.
    int GetCommonVideoFileAsJson(char* buf, int len) override { return m_Camera.lists->GetCommonVideoFileAsJson(buf, len); }
    int GetAlarmVideoFileAsJSON(char* buf, int len) override { return m_Camera.lists->GetAlarmVideoFileAsJSON(buf, len); }
    int GetAlarmImgFileAsJSON(char* buf, int len) override { return m_Camera.lists->GetAlarmImgFileAsJSON(buf, len); }
    // Returns the shared list bytes for one category. A subclass that overrides only the three
    // builders above still gets the camera's lists here unless it overrides this too.
    emListBuild GetFileList(emRecFileType type, size_t largest, RecordListBytes& out) override
    {
        return m_Camera.lists->GetFileList(type, largest, out);
    }

    // The pause and resume actions go through by reference, so the camera's pause-reason set
    // decides when they run.
    void Add(emPauseReason reason, const Action& pause) override { m_Camera.pauses->Add(reason, pause); }
    BOOL Remove(emPauseReason reason, const Action& resume) override { return m_Camera.pauses->Remove(reason, resume); }
    BOOL ResumeIfClear(const Action& resume) override { return m_Camera.pauses->ResumeIfClear(resume); }

private:
    // The camera's role set from the wiring. Every forwarded call above goes through its pointers.
    WebBridgeRoles m_Camera;
};

// The camera's recording engine as the root binds it: its card, settings
// and pins.
inline void XBindCameraEngine()
{
    // Gives the recording singleton the camera's own dependencies from the wiring, separately from
    // the web roles above.
    CRecord::instance()->Bind(CCameraWiring::instance()->ForRecord());
}

#endif
