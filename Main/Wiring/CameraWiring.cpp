/*
 * Builds the composition root and runs its wiring: the constructor creates the card manager,
 * Wire() runs each consumer's Wire step in a fixed order, and each For... call gathers the
 * singletons and root-owned ports for one consumer. Prompt and app wiring live here.
 */
#include "Main/Wiring/CameraWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "Alarm/Alarm.h"
#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "OSD/OSDManager.h"
#include "Periphery/GPIO/GPIO.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/Sensor/I2CDevManager.h"
#include "PlayAudio/PlayAudio.h"
#include "Record/PauseReasonSet.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"
#include "TCPComm/TCPComm.h"

// The card's manager is made first, so it is deleted after every manager
// that registered with it.
CCameraWiring::CCameraWiring()
{
    CSDManager::instance();
}

void CCameraWiring::Wire()
{
    // The record step runs first, so the recording engine is created before the managers wired
    // after it and is deleted after them.
    WireRecord();
    WireAlarms();
    WireCapture();
    WireFactory();
    WireGPS();
    WireOSD();
    WirePrompts();
    WireSensors();
    WireSnapshots();
    WireApp();
    WireWeb();
}

PromptRoles CCameraWiring::ForPrompts()
{
    // The factory test object fills two of the six prompt roles, in PromptRoles' field order.
    return {CGPIOManager::instance(), CAVCapture::instance(), CFactoryTest::instance(), CSDManager::instance(),
            CFactoryTest::instance(), CIniConfig::instance()};
}

void CCameraWiring::WirePrompts()
{
    const PromptRoles roles = ForPrompts();
    CPlayAudio::instance()->Bind(roles);
}

AppRoles CCameraWiring::ForApp()
{
    CAVCapture* capture = CAVCapture::instance();
    // m_Shell is the root's own member; every other role is a singleton, and the recording engine
    // and the capture object each fill two adjacent roles.
    return {CRecord::instance(),        CRecord::instance(),      CSDManager::instance(),
            CAlarmManager::instance(),  CAlarmConfigManager::instance(), CSnapshotManager::instance(),
            capture,                    capture,                  CI2CDevManager::instance(),
            COSDManager::instance(),    CPlayAudio::instance(),   CGPIOManager::instance(),
            &m_Shell,                   CFactoryTest::instance(), CIniConfig::instance(),
            CPauseReasonSet::instance()};
}

void CCameraWiring::WireApp()
{
    const AppRoles roles = ForApp();
    CTCPComm::instance()->Bind(roles);
}
