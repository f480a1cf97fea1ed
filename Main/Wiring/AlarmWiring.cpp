/*
 * Hands the alarm configuration manager its targets, all process-wide singletons: the recording
 * engine, the snapshot manager and the settings store.
 */
#include "Alarm/AlarmConfigManager.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"

AlarmTargets CCameraWiring::ForAlarms()
{
    return {CRecord::instance(), CSnapshotManager::instance(), CIniConfig::instance()};
}

void CCameraWiring::WireAlarms()
{
    const AlarmTargets targets = ForAlarms();
    CAlarmConfigManager::instance()->Bind(targets);
}
