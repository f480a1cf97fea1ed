/*
 * Takes the stream of a video recovered from its data alone from a finished video on the card.
 * XRecoveryStreamParams collects the finished videos of both folders and orders them by nearness
 * in time to the recovered one. It then tries at most kMaxTried of them through XStreamOf, which
 * checks the file and copies its video track's parameter sets, size and rate. The first that
 * passes fills `params` and names `source`.
 */
#include "Record/Recovery/RecoveryParams.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Function/common.h"
#include "Record/Index/RecordScan.h"
#include "Record/MP4/MP4File.h"
#include "Record/Recovery/MP4FileCheck.h"

namespace {

// Finished videos tried at most.
constexpr size_t kMaxTried = 8;

// A finished video found by its name: its start time, its full path for reading, and its bare name
// for printing and for breaking ties.
struct tagCandidate {
    RECTIME time;
    std::string path;
    std::string name;
};

// The stream of one finished video: its video track's parameter sets,
// picture size and frame rate (the writer's timescale is fps x 3000).
bool XStreamOf(const std::string& path, tagMP4JournalHeader& params)
{
    tagMP4FileFacts facts;
    std::string why;
    if (!CMP4FileCheck::CheckPath(path.c_str(), facts, why)) {
        printf("[RECOVER] %s cannot lend its parameter sets (%s).\n", path.c_str(), why.c_str());
        return false;
    }
    const tagMP4TrackTables& v = *facts.moov.Video();
    // The sample duration is fixed, so fps is the timescale divided by it: at 3000 a frame, 90000
    // gives 30. Any remainder means a stream the camera did not record.
    const uint32_t fps = v.timescale / CMP4File::kVideoSampleDuration;
    if (v.timescale % CMP4File::kVideoSampleDuration != 0 || fps == 0 ||
        fps > static_cast<uint32_t>(tagMP4JournalLimits::kMaxFps) || v.width == 0 || v.height == 0 ||
        v.width > tagMP4JournalLimits::kMaxPictureSide || v.height > tagMP4JournalLimits::kMaxPictureSide ||
        v.sps.size() > 128 || v.pps.size() > 128) {
        printf("[RECOVER] %s cannot lend its parameter sets (a stream the camera does not record).\n", path.c_str());
        return false;
    }
    // Type, name and creation time stay zero or empty here; the caller sets them for the video
    // being recovered.
    params = tagMP4JournalHeader();
    params.fileType = 0;
    params.fps = fps;
    params.timescale = v.timescale;
    params.width = v.width;
    params.height = v.height;
    params.creationTime = 0;
    params.sps = v.sps;
    params.pps = v.pps;
    return true;
}

}  // namespace

BOOL XRecoveryStreamParams(const std::string& root, const RECTIME& before, tagMP4JournalHeader& params,
                           std::string& source)
{
    std::vector<tagCandidate> found;
    for (emFileType type : {emFileType_Video, emFileType_AlarmVideo}) {
        const std::string dir = root + XGetFileTypeDir(type);
        DIR_CTX ctx = {};
        XFileFindData fd;
        for (BOOL more = XFindFirstFile(dir.c_str(), &ctx, &fd); more; more = XFindNextFile(&ctx, &fd)) {
            RecFileNameFields f{};
            // Only names with a duration are finished; a recording name has none.
            if (!fd.is_dir && XParseCardFileName(fd.filename, type, f) && f.duration != 0) {
                found.push_back({f.time, dir + "/" + fd.filename, fd.filename});
            }
        }
        XCloseFindFile(&ctx, FALSE);
    }
    // Begun before it first, newest first; then the ones after it, oldest first.
    std::sort(found.begin(), found.end(), [&before](const tagCandidate& a, const tagCandidate& b) {
        const bool aBefore = a.time <= before;
        const bool bBefore = b.time <= before;
        if (aBefore != bBefore) {
            return aBefore;
        }
        if (a.time != b.time) {
            return aBefore ? a.time > b.time : a.time < b.time;
        }
        return a.name < b.name;
    });
    // A candidate that fails prints why and leaves `params` untouched. With no candidate, or none
    // of the first eight passing, the result is 0.
    for (size_t i = 0; i < found.size() && i < kMaxTried; ++i) {
        if (XStreamOf(found[i].path, params)) {
            source = found[i].name;
            return 1;
        }
    }
    return 0;
}
