/*
 * Implements the I2C sensor manager's port: clocks and sleep from the system, parking-monitor
 * state and the snapshot channel's rate from the capture object, recording state from the engine,
 * and parking snapshots posted to the snapshot manager; ForSensors binds it with the alarm manager
 * and settings.
 */
#include "Main/Wiring/SensorWiring.h"

#include <time.h>
#include <unistd.h>

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "Alarm/Alarm.h"
#include "Function/SystemTime.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "MultiTask/Msg.h"
#include "Periphery/Sensor/I2CDevManager.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"

uint32_t CCameraI2CDevPorts::MSCount()
{
    return SystemGetMSCount();
}

uint32_t CCameraI2CDevPorts::MonoSeconds()
{
    timespec ts{};
    // A failed read gives 0 rather than an error code.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        return 0;
    }
    // Only whole seconds are kept and tv_nsec is dropped, so two reads within the same second
    // compare equal.
    return static_cast<uint32_t>(ts.tv_sec);
}

void CCameraI2CDevPorts::SleepUs(unsigned us)
{
    usleep(us);
}

BOOL CCameraI2CDevPorts::SendParkingSnapshot()
{
    // Asks for the snapshot by message at normal priority rather than by a direct call.
    return CSnapshotManager::instance()->SendMsg(XM_SNAPSHOT, 2, 0x5000, MSG_PRIORITY_NORMAL);
}

BOOL CCameraI2CDevPorts::ParkingMonitorEnabled()
{
    return CAVCapture::instance()->GetParkingMonitoringEnable();
}

unsigned CCameraI2CDevPorts::ParkingTimeThreshold()
{
    return CAVCapture::instance()->GetParkingMonitoringTimeThreshold();
}

unsigned CCameraI2CDevPorts::SnapshotChannelFps()
{
    // The JPEG main encode channel's rate stands for the snapshot rate.
    return CAVCapture::instance()->GetChannelFps(CCommAVCapture::ENCODE_CHN_JPEG_MAIN);
}

BOOL CCameraI2CDevPorts::ParkingMonitoringEnable(int enable)
{
    return CAVCapture::instance()->ParkingMonitoringEnable(enable);
}

BOOL CCameraI2CDevPorts::GetIsCanbeRecord()
{
    return CRecord::instance()->GetIsCanbeRecord();
}

int CCameraI2CDevPorts::GetIsPauseRecord()
{
    return CRecord::instance()->GetIsPauseRecord();
}

I2CDevRoles CCameraWiring::ForSensors()
{
    return {&m_I2CDevPorts, CAlarmManager::instance(), CIniConfig::instance()};
}

void CCameraWiring::WireSensors()
{
    const I2CDevRoles roles = ForSensors();
    CI2CDevManager::instance()->Bind(roles);
}
