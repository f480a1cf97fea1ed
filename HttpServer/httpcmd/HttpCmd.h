#ifndef HTTPSERVER_HTTPCMD_HTTPCMD_H
#define HTTPSERVER_HTTPCMD_HTTPCMD_H

#include <cstdint>

#include "HttpServer/httpcmd/WebBridgePorts.h"
#include "Platform/MpiIspTuning.h"
#include "Platform/MpiVi.h"
#include "Record/RecordListCache.h"
#include "Record/RecordTypes.h"

// The web server's bridges to the application: plain functions on the
// roles the request was handed (CHttpServerLinks), 0 for success and -1 for
// failure unless told otherwise.

// Lists: the length written, -1 when it does not fit or the card is not usable.
int GetCommonVideoJson(const WebBridgeRoles& roles, char* buf, int len);
int GetAlarmVideoJson(const WebBridgeRoles& roles, char* buf, int len);
int GetAlarmJpgJson(const WebBridgeRoles& roles, char* buf, int len);
int GetGPSDataFileJson(const WebBridgeRoles& roles, char* buf, int len);
// A recording list as shared bytes, at most `largest` (CRecordLists).
emListBuild GetRecordFileList(const WebBridgeRoles& roles, emRecFileType type, size_t largest, RecordListBytes& out);
// The product JSON of the app channel for the web command "getproductinfo":
// its length, or -1 when it does not fit `len` bytes (not terminated).
int GetProductInfo(const WebBridgeRoles& roles, char* buf, int len);
// Raw text of the settings file: its byte count or -1.
int GetIniConfig(const WebBridgeRoles& roles, char* buf, int len);

int DeleteAlarmVideoFile(const WebBridgeRoles& roles, const char* filename);
int DeleteCommonVideoFile(const WebBridgeRoles& roles, const char* filename);
int DeleteAlarmImageFile(const WebBridgeRoles& roles, const char* filename);
int CleanAllCommonVideoFile(const WebBridgeRoles& roles);
int CleanAllAlarmVideoFile(const WebBridgeRoles& roles);
int CleanAllAlarmImgFile(const WebBridgeRoles& roles);

int ForceFactoryTest(const WebBridgeRoles& roles);
int ForceFactoryTestDone(const WebBridgeRoles& roles);
// -1 when the variable cannot be set, -2 when saving failed, else 0.
int SetUbootEnv(const WebBridgeRoles& roles, const char* name, const char* value, int save);
// A copy of the value owned by the bridge, valid until its next call; null
// when unset.
const char* GetUbootEnv(const WebBridgeRoles& roles, const char* name);

// The card's emSDState bits; 0 without a card.
int GetSDCardState(const WebBridgeRoles& roles);
// The state is always written; 0/-1 of the space query.
int GetSDInfo(const WebBridgeRoles& roles, int* state, uint64_t* totalspace, uint64_t* freespace);
int GetFileSize(const WebBridgeRoles& roles, uint64_t* commonvideo, uint64_t* alarmvideo, uint64_t* alarmimage);
int GetFileSpaceQuotaOnSD(const WebBridgeRoles& roles, uint32_t* commonvideo, uint32_t* alarmvideo,
                          uint32_t* alarmimage);
int SetFileSpaceQuotaOnSD(const WebBridgeRoles& roles, uint32_t commonvideo, uint32_t alarmvideo, uint32_t alarmimage);
// 0, -1 no card, -2 unmount failed, -3 format failed.
int FormatSD(const WebBridgeRoles& roles);
// buff_len: the capacity on entry, the JPEG's length on return.
int CaptureMainImage(const WebBridgeRoles& roles, char* buff, uint32_t* buff_len);

int GetExposureInfo(const WebBridgeRoles& roles, ISP_EXP_INFO_S* info, int* minexp, int* curdrc);
int GetDisplaySpeedOSD(const WebBridgeRoles& roles, int* display);
int SetDisplaySpeedOSD(const WebBridgeRoles& roles, int display);
int EnableCVBSOutput(const WebBridgeRoles& roles);
int DisableCVBSOutput(const WebBridgeRoles& roles);
int GetLDCAttr(const WebBridgeRoles& roles, VI_LDC_ATTR_S* attr);
int SetLDCAttr(const WebBridgeRoles& roles, VI_LDC_ATTR_S* attr);
int SetAEAttr(const WebBridgeRoles& roles, uint32_t strategy);
int SetUseHighestContrastGamma(const WebBridgeRoles& roles, int use);
int FPNCalibration(const WebBridgeRoles& roles);
int GetIRSensorParam(const WebBridgeRoles& roles, uint32_t* initvalue, uint32_t* threshold, uint32_t* curvalue,
                     uint32_t* maxvalue, uint32_t* minvalue);
int SetIRSensorParam(const WebBridgeRoles& roles, uint32_t initvalue, uint32_t threshold);
int CorrectIRSensor(const WebBridgeRoles& roles);
int GetGSensorParam(const WebBridgeRoles& roles, float* threshold);
int SetGSensorParam(const WebBridgeRoles& roles, float threshold);
// Pollable descriptor of encoder channel 1, below 0 on failure.
int GetSubStreamEncFD(const WebBridgeRoles& roles);

// Stubs: no effect, -1.
int SwitchToTrainMode();
int SwitchToWakeupMode();
int StartVoiceTrain(int index, const char* name, uint32_t linkage);
int ContinueVoiceTrain();
int RestartVoiceTrain();
int CancelVoiceTrain(int continous);
int VoiceTrainDone();
int GetHWVoiceWakeUpInfoAsJSON(char* jsonbuff, int* bufflen);
int GetAEGlobalHist5Statistics(const WebBridgeRoles& roles, void* stats, void* histThresh);
int SetCSCAttr();
int GetCSCAttr();

// The web command's pause of recording, capture and snapshots (one hold of
// its own among the pause reasons), and its release: -1 without the pause
// reasons, else 1, or 0 when the resume ran and the snapshots did not resume.
void PauseRecord(const WebBridgeRoles& roles);
int ResumeRecord(const WebBridgeRoles& roles);
// One hold per speed-test download, and its release.
void PauseRecordForSpeedTest(const WebBridgeRoles& roles);
void ResumeRecordForSpeedTest(const WebBridgeRoles& roles);

// Wi-Fi texts: valid until the next call of the same bridge; null when the
// tool printed no usable line.
const char* GetWifiMacStr(const WebBridgeRoles& roles);
const char* GetWifiSignalLevelStr(const WebBridgeRoles& roles);

// Live sub-stream of encoder channel 1: bytes copied, 0 when nothing is
// ready, -1 when the pack table cannot be had. init: drop what is queued and
// wait (about 1.5 s) for a frame starting with an IDR picture.
int GetH264SubStreamData(const WebBridgeRoles& roles, char* buff, int buff_len, int init);
// One frame (SPS, PPS and slices, no SEI); a frame larger than buff_len is
// dropped (0). With no buffer the frame is only taken (1).
int GetFrame(const WebBridgeRoles& roles, uint8_t* buff, int buff_len, int* idr);

#endif
