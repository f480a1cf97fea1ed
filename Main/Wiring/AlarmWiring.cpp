#include "Main/Wiring/AlarmWiring.h"

#include "Alarm/AlarmConfigManager.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"

BOOL CCameraAlarmRecordTarget::StartAlarmRecord(unsigned alarm, unsigned long type)
{
    return CRecord::instance()->StartAlarmRecord(alarm, type);
}

AlarmTargets CCameraWiring::ForAlarms()
{
    return {&m_AlarmRecord, CSnapshotManager::instance(), CIniConfig::instance()};
}

void CCameraWiring::WireAlarms()
{
    const AlarmTargets targets = ForAlarms();
    CAlarmConfigManager::instance()->Bind(targets);
}
