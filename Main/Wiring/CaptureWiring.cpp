#include "Main/Wiring/CaptureWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "Alarm/AlarmConfigManager.h"
#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "OSD/OSDManager.h"
#include "Periphery/GPIO/GPIO.h"
#include "PlayAudio/PlayAudio.h"
#include "Record/PauseReasonSet.h"
#include "Record/Record.h"

BOOL CCameraCaptureSink::Init(int fps, int gop, unsigned width, unsigned height)
{
    return CRecord::instance()->Init(fps, gop, width, height);
}

BOOL CCameraCaptureSink::CleanUp()
{
    return CRecord::instance()->CleanUp();
}

void CCameraCaptureSink::IncommingPacket(void* stream, const tagChannelConfig* config)
{
    CRecord::instance()->IncommingPacket(stream, config);
}

void CCameraCaptureSink::SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height)
{
    CRecord::instance()->SetRecordResolution(res, width, height);
}

void CCameraCaptureSink::SetParkingMode(BOOL bParking)
{
    CRecord::instance()->SetParkingMode(bParking);
}

CaptureRoles CCameraWiring::ForCapture()
{
    return {&m_CaptureSink,          &m_RecordControl,         COSDManager::instance(), CPlayAudio::instance(),
            CAlarmConfigManager::instance(), CFactoryTest::instance(), CIniConfig::instance(),
            CGPIOManager::instance(), CPauseReasonSet::instance()};
}

void CCameraWiring::WireCapture()
{
    const CaptureRoles roles = ForCapture();
    CAVCapture::instance()->Bind(roles);
}
