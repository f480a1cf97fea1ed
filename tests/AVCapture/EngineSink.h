/*
 * Lets a caller's own CRecord serve as both the capture sink and the record control: every
 * override forwards its arguments unchanged to that engine and returns its result, so packets and
 * recorder changes all reach one object.
 */
#ifndef TESTS_AVCAPTURE_ENGINESINK_H
#define TESTS_AVCAPTURE_ENGINESINK_H

#include "Record/CaptureSink.h"
#include "Record/Record.h"
#include "Record/RecordControl.h"

// The capture's packets and recorder changes to an engine of the caller's own.
class CEngineSink : public CCaptureSink, public CRecordControl {
public:
    // The pointer is stored as given and every call dereferences it, so it must point to an engine
    // that outlives the sink.
    explicit CEngineSink(CRecord* lpRecord) : m_lpRecord(lpRecord) {}
    BOOL Init(int fps, int gop, unsigned width, unsigned height) override
    {
        return m_lpRecord->Init(fps, gop, width, height);
    }
    BOOL CleanUp() override { return m_lpRecord->CleanUp(); }
    void IncommingPacket(void* stream, const tagChannelConfig* config) override
    {
        m_lpRecord->IncommingPacket(stream, config);
    }
    BOOL PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override
    {
        return m_lpRecord->PauseAllRecord(bFlushBuffer, bImmediately);
    }
    BOOL ResumeCommonRecord() override { return m_lpRecord->ResumeCommonRecord(); }
    BOOL StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override
    {
        return m_lpRecord->StopAllRecord(bFlushBuffer, bImmediately);
    }
    void SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height) override
    {
        m_lpRecord->SetRecordResolution(res, width, height);
    }
    void SetParkingMode(BOOL bParking) override { m_lpRecord->SetParkingMode(bParking); }
    BOOL GetParkingFlag() override { return m_lpRecord->GetParkingFlag(); }

private:
    CRecord* m_lpRecord;
};

#endif
