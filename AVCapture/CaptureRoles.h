#ifndef AVCAPTURE_CAPTUREROLES_H
#define AVCAPTURE_CAPTUREROLES_H

#include "Alarm/AlarmLinkages.h"
#include "IniConfig/Settings.h"
#include "OSD/CaptureOverlays.h"
#include "PlayAudio/Prompts.h"
#include "Record/CaptureSink.h"
#include "Record/PauseReasons.h"
#include "Record/RecordControl.h"
#include "Roles/FactoryState.h"
#include "Roles/Pins.h"

// What the camera object needs from the others, bound before Init. A part
// left null answers as a missing one: the recorder refuses (Init fails, a
// switch cannot pause it), no layout, no prompt, no linkage change, the
// factory flags off, every setting its default, no sensor strap to read (Init
// fails) and no pause reason holding a switch's resume.
typedef struct tagCaptureRoles {
    CCaptureSink* sink;
    CRecordControl* record;
    CCaptureOverlays* overlays;
    CPrompts* prompts;
    CAlarmLinkages* linkages;
    CFactoryState* factory;
    CSettings* settings;
    CPins* pins;             // the sensor's strap pins
    CPauseReasons* pauses;   // reasons that keep a switch from resuming
} CaptureRoles;

#endif
