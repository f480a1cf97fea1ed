#ifndef RECORD_RECORDLISTS_H
#define RECORD_RECORDLISTS_H

#include <cstddef>

#include "Record/RecordListCache.h"
#include "Record/RecordTypes.h"

// The recorded files' JSON lists as the phone app reads them (web bridges):
// each category's document and its length, -1 when the buffer is too short
// or the card is not usable; or the same document shared, at most `largest`
// bytes with its terminator. CRecord is the camera's.
class CRecordLists {
public:
    virtual ~CRecordLists() = default;
    virtual int GetCommonVideoFileAsJson(char* buff, int buff_len) = 0;
    virtual int GetAlarmVideoFileAsJSON(char* buff, int buff_len) = 0;
    virtual int GetAlarmImgFileAsJSON(char* buff, int buff_len) = 0;
    virtual emListBuild GetFileList(emRecFileType type, size_t largest, RecordListBytes& out) = 0;
};

#endif
