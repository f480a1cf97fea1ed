/*
 * Adapts the recording engine to two narrower roles: CCameraRecordControl covers pausing,
 * resuming, stopping and the parking flag. CCameraRecordFiles covers deleting, cleaning, sizing
 * and setting SD quotas for common video, alarm video and alarm images. Every method looks up
 * CRecord::instance() at call time and passes its arguments through, returning the engine's answer
 * where there is one, so neither object holds state.
 */
#include "Main/Wiring/SharedRoles.h"

#include "Record/Record.h"

BOOL CCameraRecordControl::PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately)
{
    return CRecord::instance()->PauseAllRecord(bFlushBuffer, bImmediately);
}

BOOL CCameraRecordControl::ResumeCommonRecord()
{
    return CRecord::instance()->ResumeCommonRecord();
}

BOOL CCameraRecordControl::StopAllRecord(BOOL bFlushBuffer, BOOL bImmediately)
{
    return CRecord::instance()->StopAllRecord(bFlushBuffer, bImmediately);
}

BOOL CCameraRecordControl::GetParkingFlag()
{
    return CRecord::instance()->GetParkingFlag();
}

BOOL CCameraRecordFiles::DeleteCommonVideoFile(const char* name)
{
    return CRecord::instance()->DeleteCommonVideoFile(name);
}

BOOL CCameraRecordFiles::DeleteAlarmVideoFile(const char* name)
{
    return CRecord::instance()->DeleteAlarmVideoFile(name);
}

BOOL CCameraRecordFiles::DeleteAlarmImgFile(const char* name)
{
    return CRecord::instance()->DeleteAlarmImgFile(name);
}

BOOL CCameraRecordFiles::CleanAllCommonVideoFile()
{
    return CRecord::instance()->CleanAllCommonVideoFile();
}

BOOL CCameraRecordFiles::CleanAllAlarmVideoFile()
{
    return CRecord::instance()->CleanAllAlarmVideoFile();
}

BOOL CCameraRecordFiles::CleanAllAlarmImgFile()
{
    return CRecord::instance()->CleanAllAlarmImgFile();
}

// The totals arrive only through the three references, which the engine fills; nothing is
// returned.
void CCameraRecordFiles::GetTotalFileSize(uint64_t& common, uint64_t& alarm, uint64_t& image)
{
    CRecord::instance()->GetTotalFileSize(common, alarm, image);
}

void CCameraRecordFiles::GetFileSpaceQuotaOnSD(unsigned& common, unsigned& alarm, unsigned& image)
{
    CRecord::instance()->GetFileSpaceQuotaOnSD(common, alarm, image);
}

// All three quotas go in one call, so the engine receives them together.
BOOL CCameraRecordFiles::SetFileSpaceQuotaOnSD(unsigned common, unsigned alarm, unsigned image)
{
    return CRecord::instance()->SetFileSpaceQuotaOnSD(common, alarm, image);
}
