/*
 * Holds one alarm kind's linkage mask and the four linkage objects it owns. Bind hands over the
 * Record and Snapshot targets and the settings, and LoadConfig then sets the mask this kind starts
 * with. EnalbeLinkage and DisableLinkage change bits at run time, and ProcessAlarmLinkage runs the
 * linkages whose bits are set.
 */
#include "Alarm/AlarmConfig.h"

// Until LoadConfig runs, the mask is emLinkageType_Mask.
CAlarmConfig::CAlarmConfig(unsigned alarm)
    : m_Alarm(alarm),
      m_Linkage(emLinkageType_Mask),
      m_lpLinkagePlaySound(new CAlarmLinkagePlaySound()),
      m_lpLinkageRecord(new CAlarmLinkageRecord()),
      m_lpLinkageSnapshot(new CAlarmLinkageSnapshot()),
      m_lpLinkageLedSpark(new CAlarmLinkageLedSpark()),
      m_lpSettings(nullptr)
{
}

CAlarmConfig::~CAlarmConfig()
{
    delete m_lpLinkagePlaySound;
    delete m_lpLinkageRecord;
    delete m_lpLinkageSnapshot;
    delete m_lpLinkageLedSpark;
}

void CAlarmConfig::Bind(const AlarmTargets& targets)
{
    m_lpLinkageRecord->Bind(targets.record);
    m_lpLinkageSnapshot->Bind(targets.snapshot);
    m_lpSettings = targets.settings;
}

// Bind must come first, because with no settings snapshot_associate_video counts as off. Calling
// this again overwrites any bits changed by EnalbeLinkage or DisableLinkage.
BOOL CAlarmConfig::LoadConfig()
{
    unsigned linkage = 0;
    switch (m_Alarm) {
    case emAlarmType_Gesture:
    case emAlarmType_SW_VoiceWakeUp:
        linkage = emLinkageType_Snapshot;
        if (m_lpSettings != nullptr && m_lpSettings->GetInt("funcset", "snapshot_associate_video", 0) != 0) {
            linkage |= emLinkageType_Record;
        }
        break;
    case emAlarmType_GPSLostSatellites:
    case emAlarmType_GPSConnSatellites:
        linkage = emLinkageType_PlaySound;
        break;
    case emAlarmType_Accelerate:
    case emAlarmType_TrafficReport:
        linkage = emLinkageType_Record | emLinkageType_Snapshot;
        break;
    default:  // SysErr, Manual, HW_VoiceWakeUp (its alarms bring their own)
        break;
    }
    // The mask is set before the linkages load. The first linkage whose LoadConfig fails stops the
    // loop, and the later ones are not loaded.
    m_Linkage = linkage;
    CAlarmLinkage* const linkages[] = {m_lpLinkagePlaySound, m_lpLinkageRecord, m_lpLinkageSnapshot,
                                       m_lpLinkageLedSpark};
    for (CAlarmLinkage* l : linkages) {
        if (!l->LoadConfig(m_Alarm)) {
            return FALSE;
        }
    }
    return TRUE;
}

void CAlarmConfig::EnalbeLinkage(unsigned linkage)
{
    m_Linkage |= linkage;
}

void CAlarmConfig::DisableLinkage(unsigned linkage)
{
    m_Linkage &= ~linkage;
}

BOOL CAlarmConfig::PrepareAlarmLinkage(unsigned alarm, unsigned wpa, unsigned long)
{
    // The wake-up's mask replaces the stored one and is still there for the next alarm of this
    // kind.
    if (alarm == emAlarmType_HW_VoiceWakeUp) {
        m_Linkage = wpa;
    }
    return TRUE;
}

BOOL CAlarmConfig::ProcessAlarmLinkage(unsigned alarm, unsigned wpa, unsigned long lpa)
{
    PrepareAlarmLinkage(alarm, wpa, lpa);
    return RunAlarmLinkage(m_Linkage, alarm, wpa, lpa);
}

BOOL CAlarmConfig::RunAlarmLinkage(unsigned linkage, unsigned alarm, unsigned wpa, unsigned long lpa)
{
    if (linkage & emLinkageType_PlaySound) {
        m_lpLinkagePlaySound->ProcessAlarm(alarm, wpa, lpa);
    }
    if (linkage & emLinkageType_Record) {
        m_lpLinkageRecord->ProcessAlarm(alarm, wpa, lpa);
    }
    if (linkage & emLinkageType_Snapshot) {
        // Snapshot gets the Record bit in place of wpa. For Accelerate, with mask Record |
        // Snapshot, Record runs first and Snapshot is then told that a recording goes with the
        // image.
        m_lpLinkageSnapshot->ProcessAlarm(alarm, linkage & emLinkageType_Record, lpa);
    }
    if (linkage & emLinkageType_LedSpark) {
        m_lpLinkageLedSpark->ProcessAlarm(alarm, wpa, lpa);
    }
    return TRUE;
}
