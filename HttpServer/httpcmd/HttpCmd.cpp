/*
 * Bridge functions behind the HTTP commands. Most of them pick one role pointer out of
 * WebBridgeRoles through XAsk and call it, returning a fixed failure value when that role is
 * missing; BOOL results become 0 or -1. Pausing and resuming recording go through a reason set, so
 * HTTP commands and the speed test each add and remove their own reason. Wi-Fi details are read
 * from the first line of a shell tool's output into static strings. GetFrame and
 * GetH264SubStreamData pull H.264 frames from encoder channel 1, using a pack vector and a
 * skip-to-IDR flag kept between calls.
 */
#include "HttpServer/httpcmd/HttpCmd.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

namespace {

// TRUE maps to 0 and FALSE to -1, the return convention of most functions here.
int XOk(BOOL ok)
{
    return ok ? 0 : -1;
}

// What `call` answers of the part `part` of the roles, or `missing` without one.
template <typename Role, typename R, typename Call>
R XAsk(const WebBridgeRoles& roles, Role* WebBridgeRoles::*part, R missing, Call call)
{
    // The member pointer selects which role to use; when that role is null, `missing` is returned
    // without calling `call`.
    Role* role = roles.*part;
    return role != nullptr ? call(*role) : missing;
}

void XPauseAll(const WebBridgeRoles& r)
{
    // Pauses recording, capture and snapshots, then syncs the file system; each step is skipped
    // when its role is missing.
    if (r.record != nullptr) {
        r.record->PauseAllRecord(FALSE, TRUE);
    }
    if (r.capture != nullptr) {
        r.capture->PauseCapture();
    }
    if (r.snapshots != nullptr) {
        r.snapshots->PauseSnapshot();
    }
    if (r.shell != nullptr) {
        r.shell->SyncFS();
    }
}

BOOL XResumeAll(const WebBridgeRoles& r)
{
    if (r.record != nullptr) {
        r.record->ResumeCommonRecord();
    }
    if (r.capture != nullptr) {
        r.capture->ResumeCapture();
    }
    // Only the snapshot resume decides the result, and it is false when there is no snapshots
    // role.
    return r.snapshots != nullptr && r.snapshots->ResumeSnapshot();
}

// The first line of a tool's output; false when it printed none.
bool XFirstLine(const WebBridgeRoles& roles, const char* cmd, std::string& line)
{
    std::vector<std::string> lines;
    // The call's result is ignored: with no shell role, or no output, the list stays empty and the
    // function reports false.
    XAsk(roles, &WebBridgeRoles::shell, 0, [&](CShell& shell) { return shell.ExecCommand2(cmd, lines); });
    if (lines.empty()) {
        return false;
    }
    line = lines.front();
    // Trailing CR and LF characters are stripped, so "aa\r\n" becomes "aa".
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return true;
}

}  // namespace

int GetCommonVideoJson(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::lists, -1,
                [&](CRecordLists& l) { return l.GetCommonVideoFileAsJson(buf, len); });
}

int GetAlarmVideoJson(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::lists, -1,
                [&](CRecordLists& l) { return l.GetAlarmVideoFileAsJSON(buf, len); });
}

int GetAlarmJpgJson(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::lists, -1, [&](CRecordLists& l) { return l.GetAlarmImgFileAsJSON(buf, len); });
}

int GetGPSDataFileJson(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1,
                [&](CWebBridgePorts& p) { return p.GetGPSFileListAsJSON(buf, len); });
}

emListBuild GetRecordFileList(const WebBridgeRoles& roles, emRecFileType type, size_t largest, RecordListBytes& out)
{
    return XAsk(roles, &WebBridgeRoles::lists, emListBuild_Refused,
                [&](CRecordLists& l) { return l.GetFileList(type, largest, out); });
}

int GetProductInfo(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1,
                [&](CWebBridgePorts& p) { return p.GetProductInfoAsJson(buf, len); });
}

int GetIniConfig(const WebBridgeRoles& roles, char* buf, int len)
{
    return XAsk(roles, &WebBridgeRoles::settings, -1, [&](CSettings& s) { return s.GetIniConfig(buf, len); });
}

int DeleteAlarmVideoFile(const WebBridgeRoles& roles, const char* filename)
{
    return XAsk(roles, &WebBridgeRoles::files, -1,
                [&](CRecordFiles& f) { return XOk(f.DeleteAlarmVideoFile(filename)); });
}

int DeleteCommonVideoFile(const WebBridgeRoles& roles, const char* filename)
{
    return XAsk(roles, &WebBridgeRoles::files, -1,
                [&](CRecordFiles& f) { return XOk(f.DeleteCommonVideoFile(filename)); });
}

int DeleteAlarmImageFile(const WebBridgeRoles& roles, const char* filename)
{
    return XAsk(roles, &WebBridgeRoles::files, -1,
                [&](CRecordFiles& f) { return XOk(f.DeleteAlarmImgFile(filename)); });
}

int CleanAllCommonVideoFile(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [](CRecordFiles& f) { return XOk(f.CleanAllCommonVideoFile()); });
}

int CleanAllAlarmVideoFile(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [](CRecordFiles& f) { return XOk(f.CleanAllAlarmVideoFile()); });
}

int CleanAllAlarmImgFile(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [](CRecordFiles& f) { return XOk(f.CleanAllAlarmImgFile()); });
}

int ForceFactoryTest(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [](CWebBridgePorts& p) { return XOk(p.ForceRetest()); });
}

int ForceFactoryTestDone(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [](CWebBridgePorts& p) { return XOk(p.ForceTestDone()); });
}

int SetUbootEnv(const WebBridgeRoles& roles, const char* name, const char* value, int save)
{
    return XAsk(roles, &WebBridgeRoles::env, -1, [&](CBootEnv& env) {
        if (!env.SetEnv(name, value)) {
            return -1;
        }
        // Returns -1 when setting the variable fails, -2 when saving is requested and fails, and 0
        // otherwise.
        return save && !env.SaveEnvData() ? -2 : 0;
    });
}

const char* GetUbootEnv(const WebBridgeRoles& roles, const char* name)
{
    // Another thread's SetEnv moves the block: the value is copied under
    // the store's lock into storage of this bridge.
    static std::string s_Value;
    std::string value;
    const int found = XAsk(roles, &WebBridgeRoles::env, 0, [&](CBootEnv& env) {
        return name != nullptr && env.GetEnvValue(name, value) ? 1 : 0;
    });
    if (!found) {
        return nullptr;
    }
    // The static is replaced only on success, so the returned pointer stays valid until the next
    // successful call.
    s_Value.swap(value);
    return s_Value.c_str();
}

int GetSDCardState(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::card, 0, [](CCardFiles& c) { return c.GetSDState(); });
}

int GetSDInfo(const WebBridgeRoles& roles, int* state, uint64_t* totalspace, uint64_t* freespace)
{
    *state = GetSDCardState(roles);
    return XAsk(roles, &WebBridgeRoles::upkeep, -1,
                [&](CCardUpkeep& u) { return XOk(u.GetDiskSpaceInfo(totalspace, freespace)); });
}

int GetFileSize(const WebBridgeRoles& roles, uint64_t* commonvideo, uint64_t* alarmvideo, uint64_t* alarmimage)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [&](CRecordFiles& f) {
        f.GetTotalFileSize(*commonvideo, *alarmvideo, *alarmimage);
        return 0;
    });
}

int GetFileSpaceQuotaOnSD(const WebBridgeRoles& roles, uint32_t* commonvideo, uint32_t* alarmvideo,
                          uint32_t* alarmimage)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [&](CRecordFiles& f) {
        // Locals of type unsigned match the bridge's reference parameters and are then copied into
        // the uint32_t outputs.
        unsigned c = 0;
        unsigned a = 0;
        unsigned i = 0;
        f.GetFileSpaceQuotaOnSD(c, a, i);
        *commonvideo = c;
        *alarmvideo = a;
        *alarmimage = i;
        return 0;
    });
}

int SetFileSpaceQuotaOnSD(const WebBridgeRoles& roles, uint32_t commonvideo, uint32_t alarmvideo,
                          uint32_t alarmimage)
{
    return XAsk(roles, &WebBridgeRoles::files, -1, [&](CRecordFiles& f) {
        return XOk(f.SetFileSpaceQuotaOnSD(commonvideo, alarmvideo, alarmimage));
    });
}

int FormatSD(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::upkeep, -1, [](CCardUpkeep& u) { return u.Format(); });
}

int CaptureMainImage(const WebBridgeRoles& roles, char* buff, uint32_t* buff_len)
{
    // The length is in/out: the capacity goes in, the captured size comes back, and it is written
    // back even on failure.
    unsigned len = *buff_len;
    const int r = XAsk(roles, &WebBridgeRoles::ports, -1, [&](CWebBridgePorts& p) {
        return XOk(p.Capture(reinterpret_cast<unsigned char*>(buff), &len));
    });
    *buff_len = len;
    return r;
}

int GetExposureInfo(const WebBridgeRoles& roles, ISP_EXP_INFO_S* info, int* minexp, int* curdrc)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1,
                [&](CWebBridgePorts& p) { return p.GetCurExposureInfo(info, minexp, curdrc); });
}

int GetDisplaySpeedOSD(const WebBridgeRoles& roles, int* display)
{
    return XAsk(roles, &WebBridgeRoles::speed, -1, [&](CSpeedOverlay& s) {
        s.GetDisplayGPSSpeedOSD(*display);
        return 0;
    });
}

int SetDisplaySpeedOSD(const WebBridgeRoles& roles, int display)
{
    return XAsk(roles, &WebBridgeRoles::speed, -1,
                [&](CSpeedOverlay& s) { return XOk(s.SetDisplayGPSSpeedOSD(display)); });
}

int EnableCVBSOutput(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::capture, -1, [](CCaptureControls& c) { return XOk(c.StartVO()); });
}

int DisableCVBSOutput(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::capture, -1, [](CCaptureControls& c) { return XOk(c.StopVO()); });
}

int GetLDCAttr(const WebBridgeRoles& roles, VI_LDC_ATTR_S* attr)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [&](CWebBridgePorts& p) { return XOk(p.GetLDCAttr(attr)); });
}

int SetLDCAttr(const WebBridgeRoles& roles, VI_LDC_ATTR_S* attr)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [&](CWebBridgePorts& p) { return XOk(p.SetLDCAttr(attr)); });
}

int SetAEAttr(const WebBridgeRoles& roles, uint32_t strategy)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [&](CWebBridgePorts& p) { return XOk(p.SetAEAttr(strategy)); });
}

int SetUseHighestContrastGamma(const WebBridgeRoles& roles, int use)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1,
                [&](CWebBridgePorts& p) { return XOk(p.SetUseHighestContrastGamma(use)); });
}

int FPNCalibration(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [](CWebBridgePorts& p) { return XOk(p.FPNCalibrate()); });
}

int GetIRSensorParam(const WebBridgeRoles& roles, uint32_t* initvalue, uint32_t* threshold, uint32_t* curvalue,
                     uint32_t* maxvalue, uint32_t* minvalue)
{
    return XAsk(roles, &WebBridgeRoles::sensors, -1, [&](CSensorTests& s) {
        return s.TESTGetIRSensorParam(*initvalue, *threshold, *curvalue, *maxvalue, *minvalue);
    });
}

int SetIRSensorParam(const WebBridgeRoles& roles, uint32_t initvalue, uint32_t threshold)
{
    return XAsk(roles, &WebBridgeRoles::sensors, -1,
                [&](CSensorTests& s) { return s.TESTSetIRSensorParam(initvalue, threshold); });
}

int CorrectIRSensor(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::sensors, -1, [](CSensorTests& s) { return s.TESTCorrectIRSensor(); });
}

int GetGSensorParam(const WebBridgeRoles& roles, float* threshold)
{
    return XAsk(roles, &WebBridgeRoles::sensors, -1,
                [&](CSensorTests& s) { return s.TESTGetGSensorParam(*threshold); });
}

int SetGSensorParam(const WebBridgeRoles& roles, float threshold)
{
    return XAsk(roles, &WebBridgeRoles::sensors, -1, [&](CSensorTests& s) { return s.TESTSetGSensorParam(threshold); });
}

int GetSubStreamEncFD(const WebBridgeRoles& roles)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1, [](CWebBridgePorts& p) { return p.GetVEncFD(1); });
}

// These commands are not supported by this bridge and always return -1.
int SwitchToTrainMode() { return -1; }
int SwitchToWakeupMode() { return -1; }
int StartVoiceTrain(int, const char*, uint32_t) { return -1; }
int ContinueVoiceTrain() { return -1; }
int RestartVoiceTrain() { return -1; }
int CancelVoiceTrain(int) { return -1; }
int VoiceTrainDone() { return -1; }
int GetHWVoiceWakeUpInfoAsJSON(char*, int*) { return -1; }

int GetAEGlobalHist5Statistics(const WebBridgeRoles& roles, void* stats, void* histThresh)
{
    return XAsk(roles, &WebBridgeRoles::ports, -1,
                [&](CWebBridgePorts& p) { return p.GetAEGlobalHist5Statistics(stats, histThresh); });
}

int SetCSCAttr() { return -1; }
int GetCSCAttr() { return -1; }

void PauseRecord(const WebBridgeRoles& roles)
{
    printf("http cmd PauseRecord\n");
    if (roles.pauses != nullptr) {
        roles.pauses->Add(CPauseReasons::emPauseReason_HttpCommand, [&roles] { XPauseAll(roles); });
    }
}

int ResumeRecord(const WebBridgeRoles& roles)
{
    printf("http cmd ResumeRecord\n");
    if (roles.pauses == nullptr) {
        return -1;
    }
    // The result stays TRUE unless the resume callback runs. The function returns 1 on success, 0
    // when the snapshot resume fails, and -1 when there is no pause set.
    BOOL result = TRUE;
    roles.pauses->Remove(CPauseReasons::emPauseReason_HttpCommand, [&] { result = XResumeAll(roles); });
    return result;
}

void PauseRecordForSpeedTest(const WebBridgeRoles& roles)
{
    printf("http cmd PauseRecord\n");
    if (roles.pauses != nullptr) {
        roles.pauses->Add(CPauseReasons::emPauseReason_SpeedTest, [&roles] { XPauseAll(roles); });
    }
}

void ResumeRecordForSpeedTest(const WebBridgeRoles& roles)
{
    printf("http cmd ResumeRecord\n");
    if (roles.pauses != nullptr) {
        roles.pauses->Remove(CPauseReasons::emPauseReason_SpeedTest, [&roles] { XResumeAll(roles); });
    }
}

const char* GetWifiMacStr(const WebBridgeRoles& roles)
{
    static std::string s_Mac;
    std::string line;
    if (!XFirstLine(roles, "ifconfig wlan0 | grep -i Hwaddr", line)) {
        return nullptr;
    }
    printf("cmdret %s\n", line.c_str());
    // The MAC is taken as the line's last 19 characters; a shorter line gives nullptr.
    if (line.size() < 19) {
        return nullptr;
    }
    s_Mac = line.substr(line.size() - 19);
    return s_Mac.c_str();
}

const char* GetWifiSignalLevelStr(const WebBridgeRoles& roles)
{
    static std::string s_Level;
    std::string line;
    if (!XFirstLine(roles, "iwconfig wlan0 | grep -i Signal", line)) {
        return nullptr;
    }
    printf("cmdret %s\n", line.c_str());
    static const char kKey[] = "Signal level=";
    const size_t at = line.find(kKey);
    // At least 7 characters must follow the key, and exactly 7 are returned.
    if (at == std::string::npos || line.size() - (at + sizeof(kKey) - 1) < 7) {
        return nullptr;
    }
    s_Level = line.substr(at + sizeof(kKey) - 1, 7);
    return s_Level.c_str();
}

namespace {

const int kSubStreamChn = 1;
std::vector<VENC_PACK_S> g_Packs;  // kept between calls, HTTP thread only
bool g_bSkipToIdr = false;         // a frame was dropped: the stream waits for an IDR

int XNalType(const VENC_PACK_S& pack)
{
    // Reads the byte after a 4-byte start code as the NAL header. Packs of 4 bytes or fewer, or
    // with no address, give -1 and are skipped.
    return pack.u32Len > 4 && pack.pu8Addr != nullptr ? pack.pu8Addr[4] : -1;
}

}  // namespace

int GetFrame(const WebBridgeRoles& roles, uint8_t* buff, int buff_len, int* idr)
{
    CWebBridgePorts* ports = roles.ports;
    VENC_CHN_STAT_S status;
    memset(&status, 0, sizeof(status));
    // A missing ports role, a failed query or an empty queue all return 0, meaning no frame.
    if (ports == nullptr || ports->VencQuery(kSubStreamChn, &status) != HI_SUCCESS || status.u32CurPacks == 0) {
        return 0;
    }
    // The vector only grows and is reused between calls. If growing it fails, its memory is
    // released and -1 is returned.
    if (g_Packs.size() < status.u32CurPacks) {
        try {
            g_Packs.resize(status.u32CurPacks);
        } catch (const std::bad_alloc&) {
            std::vector<VENC_PACK_S>().swap(g_Packs);
            return -1;
        }
    }
    VENC_STREAM_S stream;
    memset(&stream, 0, sizeof(stream));
    stream.pstPack = g_Packs.data();
    stream.u32PackCount = status.u32CurPacks;
    if (ports->VencGetStream(kSubStreamChn, &stream, 0) != HI_SUCCESS) {
        return 0;
    }
    // A null buffer discards one frame and returns 1, which lets the drain loop go on.
    if (buff == nullptr) {
        ports->VencReleaseStream(kSubStreamChn, &stream);
        return 1;
    }
    // What would be copied, and whether it holds an IDR slice.
    size_t need = 0;
    bool hasIdr = false;
    for (uint32_t i = 0; i < stream.u32PackCount; ++i) {
        const int type = XNalType(stream.pstPack[i]);
        // Type 0x06 (SEI) is neither counted nor copied. 0x65 marks an IDR slice.
        if (type < 0 || type == 0x06) {
            continue;
        }
        need += stream.pstPack[i].u32Len;
        hasIdr = hasIdr || type == 0x65;
    }
    // A frame larger than the buffer is dropped and sets the skip flag. Frames without an IDR are
    // then dropped until one with an IDR fits. For example, a 120000-byte frame against a
    // 100000-byte buffer is dropped, and so are the P frames after it.
    if (need > static_cast<size_t>(buff_len > 0 ? buff_len : 0) || (g_bSkipToIdr && !hasIdr)) {
        g_bSkipToIdr = true;
        ports->VencReleaseStream(kSubStreamChn, &stream);
        return 0;
    }
    g_bSkipToIdr = false;
    size_t total = 0;
    for (uint32_t i = 0; i < stream.u32PackCount; ++i) {
        const VENC_PACK_S& pack = stream.pstPack[i];
        const int type = XNalType(pack);
        if (type < 0 || type == 0x06) {
            continue;
        }
        memcpy(buff + total, pack.pu8Addr, pack.u32Len);
        total += pack.u32Len;
        // SPS (0x67) and PPS (0x68) leave idr unchanged, so it reflects the last slice copied.
        if (type != 0x67 && type != 0x68 && idr != nullptr) {
            *idr = type == 0x65 ? 1 : 0;
        }
    }
    ports->VencReleaseStream(kSubStreamChn, &stream);
    return static_cast<int>(total);
}

int GetH264SubStreamData(const WebBridgeRoles& roles, char* buff, int buff_len, int init)
{
    uint8_t* out = reinterpret_cast<uint8_t*>(buff);
    if (!init) {
        return GetFrame(roles, out, buff_len, nullptr);
    }
    // Drops what is queued (bounded: the encoder keeps producing).
    for (int i = 0; i < 2 * VENC_MAX_QUEUED_PICTURES && GetFrame(roles, nullptr, 0, nullptr) > 0; ++i) {
    }
    int idr = 0;
    int len = 0;
    // Sleeps 30 ms before each try and reads at most 51 frames; on the 52nd pass it returns 0,
    // after about 1.56 s of sleeping. A negative GetFrame result is passed straight back.
    for (int tries = 0; !(len > 0 && idr); ++tries) {
        usleep(30000);
        if (tries >= 51) {
            return 0;
        }
        len = GetFrame(roles, out, buff_len, &idr);
        if (len < 0) {
            return len;
        }
    }
    return len;
}
