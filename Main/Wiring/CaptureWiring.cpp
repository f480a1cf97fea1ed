/*
 * Binds the capture object to its roles: the recording engine fills the first two, then the
 * overlay, prompt player, alarm configuration, factory test, settings store, GPIO and pause-reason
 * singletons follow in CaptureRoles' order, gathered by ForCapture.
 */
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

CaptureRoles CCameraWiring::ForCapture()
{
    CRecord* engine = CRecord::instance();
    return {engine,                   engine,                   COSDManager::instance(), CPlayAudio::instance(),
            CAlarmConfigManager::instance(), CFactoryTest::instance(), CIniConfig::instance(),
            CGPIOManager::instance(), CPauseReasonSet::instance()};
}

void CCameraWiring::WireCapture()
{
    const CaptureRoles roles = ForCapture();
    CAVCapture::instance()->Bind(roles);
}
