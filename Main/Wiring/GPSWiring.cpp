/*
 * Gives the GPS receiver its links: overlay messages posted at normal priority, the wall clock
 * from time() and sleeps through XSleep, bound alongside the prompt, factory, settings and card
 * singletons.
 */
#include "Main/Wiring/GPSWiring.h"

#include "FactoryTest/FactoryTest.h"
#include "Function/SystemTime.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "OSD/OSDManager.h"
#include "Periphery/GPS/GPS.h"
#include "Periphery/SD/SDManager.h"
#include "PlayAudio/PlayAudio.h"

void CCameraGPSLinks::SendOSDMsg(unsigned int msg, unsigned int wpa, uint32_t lpa)
{
    COSDManager::instance()->SendMsg(msg, wpa, lpa, MSG_PRIORITY_NORMAL);
}

time_t CCameraGPSLinks::Now()
{
    // Seconds since the epoch, or -1 when the clock cannot be read.
    return time(nullptr);
}

void CCameraGPSLinks::SleepMs(unsigned int ms)
{
    XSleep(ms);
}

GPSRoles CCameraWiring::ForGPS()
{
    return {&m_GPSLinks, CPlayAudio::instance(), CFactoryTest::instance(), CIniConfig::instance(), CSDManager::instance()};
}

void CCameraWiring::WireGPS()
{
    const GPSRoles roles = ForGPS();
    CGPS::instance()->Bind(roles);
}
