/*
 * Finishes recorded files. It saves image data to the card through the card IO layer and removes
 * the title image and thumbnail folder waiting in the tmp path. The keep finisher only discards:
 * it drops the waiting images and the snapshot records, then reports FALSE.
 */
#include "Record/RecordFinisher.h"

#include <fcntl.h>
#include <unistd.h>

#include "Function/CardIO.h"
#include "Function/common.h"

BOOL XSaveRecordImage(const char* path, const uint8_t* data, uint32_t len, BOOL bSync)
{
    CCardIO& io = XCardIO();
    const int fd = io.Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        XERROR("OPEN %s FAILED\n", path);
        return FALSE;
    }
    // The result is TRUE only when all len bytes were written, the optional sync succeeded and
    // close succeeded. The descriptor is closed even after a failed write.
    BOOL ok = XCardWriteAll(fd, data, len) == static_cast<ssize_t>(len);
    if (ok && bSync && io.Sync(fd) != 0) {
        ok = FALSE;
    }
    if (io.Close(fd) != 0) {
        ok = FALSE;
    }
    if (!ok) {
        XERROR("WRITE %s FAILED\n", path);
    }
    return ok;
}

void XDeleteWaitingImages(const tagRecordFinishInfo& info)
{
    char name[RECORD_NAME_BUF_SIZE];
    if (info.bHasTitle && info.lpTitleName != nullptr &&
        info.lpTitleName->GetFileName(info.szTmpPath, nullptr, "JPG", FALSE, TRUE, name)) {
        XDeleteFile(name);
    }
    if (info.bHasThumbs && info.lpThumbName != nullptr &&
        info.lpThumbName->GetDirName(info.szTmpPath, TRUE, TRUE, name)) {
        XRemoveDirectory(name, 0);
    }
}

BOOL CRecordKeepFinisher::FinishRecordFile(tagRecordFinishInfo& info)
{
    XDeleteWaitingImages(info);
    XPutAssociatedDataList(info.lpAssociatedData);
    // Clearing the pointer leaves info with no reference to records that have gone back to the
    // pool.
    info.lpAssociatedData = nullptr;
    return FALSE;
}
