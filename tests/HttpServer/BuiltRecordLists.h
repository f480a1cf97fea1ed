#ifndef TESTS_HTTPSERVER_BUILTRECORDLISTS_H
#define TESTS_HTTPSERVER_BUILTRECORDLISTS_H

#include <cstddef>

#include "HttpServer/HttpConnection.h"
#include "Record/RecordLists.h"

// A category's list as shared bytes, built anew by the lists' own builder
// in buffers of 2 MiB and up, as a recording engine without a cache would
// share it (the camera's builds it once per change of its index).
inline emListBuild XBuildRecordList(CRecordLists& lists, emRecFileType type, size_t largest, RecordListBytes& out)
{
    const auto build = [&lists, type](char* buf, int len) {
        switch (type) {
        case emRecFileType_AlarmVideo:
            return lists.GetAlarmVideoFileAsJSON(buf, len);
        case emRecFileType_AlarmImage:
            return lists.GetAlarmImgFileAsJSON(buf, len);
        case emRecFileType_CommonVideo:
            break;
        }
        return lists.GetCommonVideoFileAsJson(buf, len);
    };
    return XBuildListBytes(build, HTTP_JSON_BUFFER_CAPACITY, largest, out);
}

#endif
