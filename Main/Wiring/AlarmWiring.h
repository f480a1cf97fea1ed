#ifndef MAIN_WIRING_ALARMWIRING_H
#define MAIN_WIRING_ALARMWIRING_H

#include "Alarm/AlarmTargets.h"

// The alarm linkages' record target on the camera: the recording engine.
class CCameraAlarmRecordTarget : public CAlarmRecordTarget {
public:
    BOOL StartAlarmRecord(unsigned alarm, unsigned long type) override;
};

#endif
