/*
 * Declares the two adapters through which other parts reach the recording engine's controls and
 * file store; the header names only the two interfaces, not CRecord, and each definition forwards
 * to the engine.
 */
#ifndef MAIN_WIRING_SHAREDROLES_H
#define MAIN_WIRING_SHAREDROLES_H

// The recording engine's shared roles on the camera.

#include "Record/RecordControl.h"
#include "Record/RecordFiles.h"

// Recording state: pausing, resuming and stopping, plus whether parking is flagged.
class CCameraRecordControl : public CRecordControl {
public:
    BOOL PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override;
    BOOL ResumeCommonRecord() override;
    BOOL StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override;
    BOOL GetParkingFlag() override;
};

// Files of each kind (common video, alarm video, alarm image): delete one, clean all, read their
// sizes and read or set their quotas.
class CCameraRecordFiles : public CRecordFiles {
public:
    BOOL DeleteCommonVideoFile(const char* name) override;
    BOOL DeleteAlarmVideoFile(const char* name) override;
    BOOL DeleteAlarmImgFile(const char* name) override;
    BOOL CleanAllCommonVideoFile() override;
    BOOL CleanAllAlarmVideoFile() override;
    BOOL CleanAllAlarmImgFile() override;
    void GetTotalFileSize(uint64_t& common, uint64_t& alarm, uint64_t& image) override;
    void GetFileSpaceQuotaOnSD(unsigned& common, unsigned& alarm, unsigned& image) override;
    BOOL SetFileSpaceQuotaOnSD(unsigned common, unsigned alarm, unsigned image) override;
};

#endif
