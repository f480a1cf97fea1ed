/*
 * The hi3516cv200 camera object. It reads the sensor type from two strap pins and registers the
 * matching sensor driver's callbacks. iInit then brings the platform up in a fixed order: pools,
 * sensor, ISP, processing group, the start-up resolution switch, encoders, audio, the recorder
 * sink, and last ISP tuning and the parking settings. Init starts the capture thread only after
 * every one of these steps has succeeded. CleanUp stops the thread first and then takes the steps
 * down in reverse.
 */
#include "AVCapture/hi3516cv200/AVCapture.h"

#include <cstdio>
#include <cstring>

#include "AVCapture/hi3516cv200/SensorDrivers.h"
#include "Function/XLog.h"

namespace {

// Board strap pins of the sensor type: type = pin 75 x 2 + pin 73.
const int kSensorStrapLow = 73;
const int kSensorStrapHigh = 75;

// Any mode other than the two detected sensors gives -1. InitImageSensor treats that as a failure,
// and CleanUpImageSensor ignores it.
int RegisterImageSensorCallback(int mode)
{
    switch (mode) {
    case CCommAVCapture::SONY_IMX290_MIPI:
        return sensor_register_callback_imx291();
    case CCommAVCapture::PANASONIC_MN34222_MIPI_1080P_30FPS:
        return sensor_register_callback_mn34222();
    default:
        return -1;
    }
}

int UnregisterImageSensorCallback(int mode)
{
    switch (mode) {
    case CCommAVCapture::SONY_IMX290_MIPI:
        return sensor_unregister_callback_imx291();
    case CCommAVCapture::PANASONIC_MN34222_MIPI_1080P_30FPS:
        return sensor_unregister_callback_mn34222();
    default:
        return -1;
    }
}

}  // namespace

CAVCapture::CAVCapture()
    : m_lpISPTuning(nullptr)
{
    // Zeroes the WDR attribute and starts in linear mode with no WDR.
    memset(&m_WdrMode, 0, sizeof(m_WdrMode));
    m_WdrMode.enWDRMode = WDR_MODE_NONE;
}

CAVCapture::~CAVCapture()
{
    ReleaseISPTuning();
}

// For example, a 1080-line picture in YUV 4:2:2 gets 1080 x 32 = 34560 bytes more than the base
// size, and in any other format 1080 x 24 = 25920.
BOOL CAVCapture::CalcPicVbBlkSize(VIDEO_NORM_E enNorm, PIC_SIZE_E enPicSize, PIXEL_FORMAT_E enPixFmt,
                                  HI_U32 u32AlignWidth, unsigned& size)
{
    if (!CCommAVCapture::CalcPicVbBlkSize(enNorm, enPicSize, enPixFmt, u32AlignWidth, size)) {
        return FALSE;
    }
    SIZE_S pic;
    GetPicSize(enNorm, enPicSize, &pic);
    // room for the processing's line data
    size += pic.u32Height * (enPixFmt == PIXEL_FORMAT_YUV_SEMIPLANAR_422 ? 32 : 24);
    return TRUE;
}

BOOL CAVCapture::InitSDKVideoCache()
{
    // Pools 1 to 3 are sized for the main H.264, sub H.264 and JPEG sub rows, with widths aligned
    // to 64. The main pool has 10 blocks and the JPEG pool 6; the sub pool has 3 when the sub
    // stream is 720p, else 6.
    const int rows[3] = {ENCODE_CHN_H264_MAIN, ENCODE_CHN_H264_SUB, ENCODE_CHN_JPEG_SUB};
    unsigned size[3] = {0, 0, 0};
    const unsigned count[3] = {10, m_ChnCfg[ENCODE_CHN_H264_SUB].res == PIC_HD720 ? 3u : 6u, 6};
    for (int i = 0; i < 3; ++i) {
        const tagChannelConfig& row = m_ChnCfg[rows[i]];
        if (!CalcPicVbBlkSize(row.tv_norm, row.res, m_PxlFmt, 64, size[i])) {
            return FALSE;
        }
    }
    return InitPools(size, count);
}

BOOL CAVCapture::InitImageSensorType()
{
    // The 255 values only survive when a read fails, and that case returns before the type is
    // formed.
    int low = 255;
    int high = 255;
    CPins* pins = m_Roles.pins;
    if (pins == nullptr || !pins->ReadGpio(kSensorStrapLow, low) || !pins->ReadGpio(kSensorStrapHigh, high)) {
        XERROR("Get Image Sensor Type Error.\n");
        return FALSE;
    }
    // Low 0 and high 0 give 0, the MN34222; low 1 and high 0 give 1, the IMX290. Any set high pin
    // gives 2 or more and is refused.
    const int type = high * 2 + low;
    if (type > 1) {
        XERROR("Unkonwn Image Sensor Type %d\n", type);
        return FALSE;
    }
    m_SensorMode = type == 0 ? PANASONIC_MN34222_MIPI_1080P_30FPS : SONY_IMX290_MIPI;
    // Both sensors feed the processing group at 1080p, and ResolutionSwitch takes this as its
    // first OldResolutionMode.
    m_SensorInputResolution = PIC_HD1080;
    return TRUE;
}

BOOL CAVCapture::InitImageSensor()
{
    if (RegisterImageSensorCallback(m_SensorMode) != 0) {
        XERROR("RegisterImageSensorCallback() failed.\n");
        return FALSE;
    }
    printf("Init Sensor OK...\n");
    return TRUE;
}

BOOL CAVCapture::CleanUpImageSensor()
{
    UnregisterImageSensorCallback(m_SensorMode);
    printf("CleanUp Sensor OK...\n");
    return TRUE;
}

BOOL CAVCapture::iInit()
{
    if (!InitImageSensorType()) {
        printf("InitImageSensorType() Error.\n");
        return FALSE;
    }
    fprintf(stderr, "Init SDK...\n");
    if (!InitSDKVideoCache()) {
        printf("InitSDKVideoCache() Error.\n");
        return FALSE;
    }
    fprintf(stderr, "Init Sensor...\n");
    if (!InitImageSensor()) {
        printf("InitImageSensor() Error.\n");
        return FALSE;
    }
    fprintf(stderr, "Init ISP...\n");
    if (!InitISP()) {
        printf("InitISP() Error.\n");
        return FALSE;
    }
    fprintf(stderr, "Init VPSS...\n");
    if (!InitVPSS()) {
        printf("InitVPSS() Error.\n");
        return FALSE;
    }
    // This runs before InitVideoEnc because, as the first switch, it only writes the main row's
    // resolution and bitrate, and the encoders are then built from that row.
    if (!ResolutionSwitch(Setting("res_mode", 0))) {
        XERROR("ResolutionSwitch() Error.\n");
        return FALSE;
    }
    fprintf(stderr, "Init VENC...\n");
    if (!InitVideoEnc()) {
        printf("InitVideoEnc() Error.\n");
        return FALSE;
    }
    if (!InitSDKAudioIO()) {
        printf("InitSDKAudioIO() Error.\n");
        return FALSE;
    }
    const tagChannelConfig& main = m_ChnCfg[ENCODE_CHN_H264_MAIN];
    // The sink is initialised from the main row as it stands after the encoders were built.
    if (m_Roles.sink == nullptr ||
        !m_Roles.sink->Init(static_cast<int>(main.fps), static_cast<int>(main.gop), main.width, main.height)) {
        XERROR("Init Record Failed...\n");
        return FALSE;
    }
    CFactoryState* factory = m_Roles.factory;
    // During a factory test that has not passed yet, audio recording is forced on whatever the
    // setting says.
    if (factory != nullptr && factory->GetFactoryTesting() && !factory->GetFactoryTestOK()) {
        m_EnableAudioIn = TRUE;
    } else {
        m_EnableAudioIn = Setting("audiorecord", 0) != 0 ? TRUE : FALSE;
    }
    if (!InitISPTuning()) {
        XERROR("Init ISP Tuning error.\n");
        return FALSE;
    }
    // The parking settings are read last; the threshold defaults to 10.
    m_EnableParkingMonitor = Setting("enableparkingmonitor", 0);
    m_ParkingTimeThreshold = static_cast<unsigned>(Setting("parkingtimethreshold", 10));
    return TRUE;
}

BOOL CAVCapture::Init()
{
    if (!iInit()) {
        XERROR("Init Capture Failed...\n");
        return FALSE;
    }
    // The capture thread starts only once everything it reads exists.
    return CreateThread(99);
}

BOOL CAVCapture::CleanUp()
{
    // The thread is stopped and waited for first, so it no longer reads encoder streams or feeds
    // the sink while they are torn down.
    DestroyThread(TRUE);
    if (m_Roles.sink != nullptr) {
        m_Roles.sink->CleanUp();
    }
    StopVO();
    CleanUpSDKAudioIO();
    CleanUpVideoEnc();
    CleanUpVPSS();
    CleanUpISP();
    CleanUpImageSensor();
    CleanUpSDKVideoCache();
    return TRUE;
}
