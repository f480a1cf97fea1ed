// Alarms: cutting the loop file, re-arming triggers, and what the next alarm
// file starts with (triggers and snapshot records).

#include <cstdio>

#include "Function/common.h"
#include "Record/Record.h"

namespace {

// Unknown alarm kinds fall through to the gesture trigger. A gesture alarm whose type is 'M'
// counts as a manual trigger instead.
emRecordTriggerType XTriggerOfAlarm(unsigned alarm, unsigned long type)
{
    switch (alarm) {
    case emAlarmType_Gesture:
        return type == 'M' ? emRecordTriggerType_Manual : emRecordTriggerType_GestureAlarm;
    case emAlarmType_Accelerate:
        return emRecordTriggerType_AcceleratorAlarm;
    case emAlarmType_HW_VoiceWakeUp:
    case emAlarmType_SW_VoiceWakeUp:
        return emRecordTriggerType_VoiceWakeUp;
    case emAlarmType_TrafficReport:
        return emRecordTriggerType_TrafficReport;
    default:
        return emRecordTriggerType_GestureAlarm;
    }
}

}  // namespace

// Under the engine lock, the recorder's flags choose one of four cases. If the recorder is paused
// or stopped, nothing happens. If an alarm file is already recording, the trigger is re-armed in
// it. If a common file is recording, that file is marked to be packed, the next file is set to
// alarm, and the trigger is queued for it. If nothing is recording, the next file starts as an
// alarm file. The length is pre-record plus delay time, for example 10 + 20 = 30. The result is
// TRUE even when paused.
BOOL CRecord::StartAlarmRecord(unsigned alarm, unsigned long type)
{
    {
        CGuard guard(m_Mutex);
        const int flags = m_lpRecorder->GetFlag();
        const emRecordTriggerType trigger = XTriggerOfAlarm(alarm, type);
        const unsigned length = m_AlarmPreRecordTime + m_AlarmRecordDelayTime;
        if (flags & (emRecordFileFlag_Paused | emRecordFileFlag_Stopped)) {
            // Recording is paused or stopped: the alarm has no file.
        } else if ((flags & emRecordFileFlag_Recording) && m_lpRecorder->GetRecordFileType() == emRecordFileType_Alarm) {
            printf("**********CURRENT RECORDING FILE TYPE:%d \n", m_lpRecorder->GetRecordFileType());
            m_lpRecorder->AddTypeMapping(trigger, length);
        } else if (flags & emRecordFileFlag_Recording) {
            printf("**********PACK COMMON*********\n");
            m_lpRecorder->AddFlag(emRecordFileFlag_StartNext | emRecordFileFlag_Pack);
            m_emNextRecordFileType = emRecordFileType_Alarm;
            MergeTriggerToNext(trigger, static_cast<int>(length));
        } else {
            printf("**********BEGIN ALARM RECORDING...\n");
            m_lpRecorder->AddFlag(emRecordFileFlag_StartNext);
            m_emNextRecordFileType = emRecordFileType_Alarm;
            MergeTriggerToNext(trigger, static_cast<int>(length));
        }
    }
    printf("STARTING ALARM RECORD...\n");
    // FlushSoon only wakes the flusher thread when that thread is running. If the thread never
    // started, the call does nothing.
    if (m_lpFlusher) {
        // The pending alarm file reaches the journal at once.
        m_lpFlusher->FlushSoon();
    }
    return TRUE;
}

// Appends the trigger to the pending list of the next file, in arrival order. Only the first
// length of a repeated trigger is kept.
void CRecord::MergeTriggerToNext(emRecordTriggerType trigger, int lefttime)
{
    TimeTypeMapping* last = nullptr;
    for (TimeTypeMapping* n = m_lpNextRecordFileDuration; n != nullptr; n = n->next) {
        if (n->trigger == trigger) {
            return;  // a pending trigger keeps its first length
        }
        last = n;
    }
    TimeTypeMapping* node = XGetTimeTypeMappingNode();
    // Both branches only log, so the trigger is lost when the pool is empty.
    if (node == nullptr) {
        if (last == nullptr) {
            XERROR("GetNode Err.\n");
        } else {
            XERROR("Get Node Error...\n");
        }
        return;
    }
    node->lefttime = lefttime;
    node->trigger = trigger;
    node->next = nullptr;
    if (last == nullptr) {
        m_lpNextRecordFileDuration = node;
    } else {
        last->next = node;
    }
}

// Carries every non-Common trigger of `list` into the pending list, so the loop trigger never
// moves to the next file.
void CRecord::MergeRecordDurationToNext(const TimeTypeMapping* list)
{
    for (const TimeTypeMapping* n = list; n != nullptr; n = n->next) {
        if (n->trigger == emRecordTriggerType_Common) {
            continue;
        }
        MergeTriggerToNext(n->trigger, n->lefttime);
    }
}

// Pushes a pooled copy of the record onto the head of the pending list. Records merged one after
// another therefore end up in reverse order. If the record, the pool or a free node is missing,
// nothing happens.
void CRecord::MergeRecordAssociatedDataToNext(const CAssociatedData* record)
{
    if (record == nullptr || CAssociatedDataManager::instance() == nullptr) {
        return;
    }
    CAssociatedData* copy = CAssociatedDataManager::instance()->GetNode();
    if (copy == nullptr) {
        return;
    }
    copy->CopyFrom(*record);
    copy->SetNext(m_lpNextRecordFileAssociatedData);
    m_lpNextRecordFileAssociatedData = copy;
}

// A null gps is stored as an empty string. If the record is refused, its node goes back to the
// pool. If it is accepted, ownership passes on.
BOOL CRecord::AddAssociatedData(char type, const RECTIME& time, int index, const char* gps)
{
    CAssociatedDataManager* pool = CAssociatedDataManager::instance();
    CAssociatedData* data = pool != nullptr ? pool->GetNode() : nullptr;
    if (data == nullptr) {
        return FALSE;
    }
    data->SetRecType(type);
    data->SetRecTime(time);
    data->SetRecIndex(index);
    data->SetGPSPosition(gps != nullptr ? gps : "");
    if (!SetAssociatedData(data)) {
        pool->PutNode(data);
        return FALSE;
    }
    return TRUE;
}

// A paused or stopped recorder refuses the record. A running alarm file takes it at once. A
// pending alarm file (StartNext set with alarm next) takes it at the head of the pending list.
// Every other case refuses it, and on FALSE the caller keeps the node.
BOOL CRecord::SetAssociatedData(CAssociatedData* lpData)
{
    if (lpData == nullptr) {
        return FALSE;
    }
    CGuard guard(m_Mutex);
    const int flags = m_lpRecorder->GetFlag();
    if (flags & (emRecordFileFlag_Paused | emRecordFileFlag_Stopped)) {
        return FALSE;
    }
    if ((flags & emRecordFileFlag_Recording) && m_lpRecorder->GetRecordFileType() == emRecordFileType_Alarm) {
        // Cutting the node loose makes the recorder take exactly this one record in front of its
        // own.
        lpData->SetNext(nullptr);
        m_lpRecorder->SetAssociatedData(lpData);
        return TRUE;
    }
    if ((flags & emRecordFileFlag_Recording) && !(flags & emRecordFileFlag_Pack) &&
        m_emNextRecordFileType == emRecordFileType_Common) {
        return FALSE;
    }
    if ((flags & emRecordFileFlag_StartNext) && m_emNextRecordFileType == emRecordFileType_Alarm) {
        lpData->SetNext(m_lpNextRecordFileAssociatedData);
        m_lpNextRecordFileAssociatedData = lpData;
        return TRUE;
    }
    return FALSE;
}
