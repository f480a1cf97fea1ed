/*
 * Rebuilds a video whose journal cannot be used, working from its media data alone. The result is
 * first reset and given the header's type, resolution and frame rate, so these are filled even
 * when the call fails. The header's parameters and PPS id are checked, and the file is opened
 * without following links and must be a regular file. Its data is then scanned up to any trailer
 * for slices of that PPS. The samples found, with the header, form the journal content that
 * CMP4Recovery::Rebuild finishes.
 */
#include "Record/Recovery/MP4DataRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Function/common.h"
#include "Record/Recovery/MP4DataScan.h"
#include "Record/MP4/MP4File.h"
#include "Record/Recovery/MP4FileCheck.h"
#include "Record/Journal/MP4JournalReader.h"

BOOL CMP4DataRecovery::Recover(const char* videoPath, const tagMP4JournalHeader& params,
                               tagMP4RecoveryResult& result, uint32_t& dropped)
{
    memset(&result, 0, sizeof(result));
    result.titleIndex = -1;
    result.resFlag = params.height == 720 ? 720 : 1080;
    result.type = params.fileType == 1 ? emRecordFileType_Alarm : emRecordFileType_Common;
    result.fps = static_cast<int>(params.fps);
    dropped = 0;
    uint32_t ppsId = 0;
    // A zero or too high frame rate, or a PPS whose id cannot be read, fails before the file is
    // opened.
    if (videoPath == nullptr || params.fps == 0 || params.fps > static_cast<uint32_t>(tagMP4JournalLimits::kMaxFps) ||
        !CMP4DataScan::ReadPpsId(params.pps, ppsId)) {
        return 0;
    }
    tagMP4JournalContent c;
    {
        const int fd = open(videoPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        CFdCloser closer(fd);
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return 0;
        }
        const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        // A trailer begun ends the media data.
        const uint64_t trailer = CMP4FileCheck::TrailerStart(fd, fileSize);
        tagMP4DataScanResult found;
        if (!CMP4DataScan::Scan(fd, trailer != 0 ? trailer : fileSize, ppsId, CMP4File::kVideoSampleDuration,
                                CMP4JournalReader::MaxVideoSamples(params.fps), found)) {
            printf("[RECOVER] %s: no whole key frame in its data.\n", videoPath);
            return 0;
        }
        c.samples.swap(found.samples);
        c.videoSamples = found.videoSamples;
        c.videoKeyFrames = found.keyFrames;
        c.dataEnd = found.dataEnd;
        c.videoDropped = found.dropped;
    }
    c.header = params;
    // Each sample lasts kVideoSampleDuration ticks, so a timescale of fps times that makes a frame
    // last 1/fps of a second.
    c.header.timescale = params.fps * CMP4File::kVideoSampleDuration;
    const char* slash = strrchr(videoPath, '/');
    // The header keeps only the base name after the last slash, or the whole path when it has
    // none.
    c.header.name = slash != nullptr ? slash + 1 : videoPath;
    dropped = c.videoDropped;
    return CMP4Recovery::Rebuild(videoPath, c, result);
}
