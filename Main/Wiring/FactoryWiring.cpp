/*
 * Forwards each factory-port call to its owner: the recording engine for the sensor check, testing
 * flag, AAC recording and LED rate; the GPS receiver for its module check; the capture object for
 * audio encoding. ForFactory binds the factory test to this port and the manager singletons.
 */
#include "Main/Wiring/FactoryWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "FactoryTest/FactoryTest.h"
#include "Main/Wiring/CameraWiring.h"
#include "Periphery/GPIO/GPIO.h"
#include "Periphery/GPS/GPS.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/Sensor/I2CDevManager.h"
#include "PlayAudio/PlayAudio.h"
#include "Record/Record.h"

BOOL CCameraFactoryPorts::ImageSensorActive()
{
    return CRecord::instance()->ImageSensorActive();
}

void CCameraFactoryPorts::SetFactoryTesting(BOOL bTesting)
{
    CRecord::instance()->SetFactoryTesting(bTesting);
}

BOOL CCameraFactoryPorts::StartRecordAAC(const char* filename)
{
    return CRecord::instance()->StartRecordAAC(filename);
}

BOOL CCameraFactoryPorts::StopRecordAAC()
{
    return CRecord::instance()->StopRecordAAC();
}

void CCameraFactoryPorts::SetLedOnOffRate(int frames)
{
    CRecord::instance()->SetLedOnOffRate(frames);
}

BOOL CCameraFactoryPorts::GPSModuleActive()
{
    return CGPS::instance()->GPSModuleActive();
}

BOOL CCameraFactoryPorts::EnableAudioEnc(BOOL bEnable)
{
    return CAVCapture::instance()->EnableAudioEnc(bEnable);
}

FactoryRoles CCameraWiring::ForFactory()
{
    // The port and the shell are the root's own members, so these two pointers stay valid only
    // while the root lives.
    return {&m_FactoryPorts,         CSDManager::instance(),  CGPIOManager::instance(), CPlayAudio::instance(),
            CI2CDevManager::instance(), CAVCapture::instance(), &m_Shell};
}

void CCameraWiring::WireFactory()
{
    const FactoryRoles roles = ForFactory();
    CFactoryTest::instance()->Bind(roles);
}
