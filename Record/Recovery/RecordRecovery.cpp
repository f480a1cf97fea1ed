// The card scan of the packer: videos whose recording never ended (a power
// cut, a card pulled) are finished from their recovery journals, named as
// the packer names closed files, and entered with the rest.

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Function/common.h"
#include "Platform/BoardRoot.h"
#include "Record/Index/RecordScan.h"
#include "Record/Recovery/MP4DataRecovery.h"
#include "Record/MP4/MP4File.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/MP4/MP4Types.h"
#include "Record/Recovery/MP4Recovery.h"
#include "Record/RecordPacker.h"
#include "Record/Recovery/RecordRecovery.h"
#include "Record/Recovery/RecoveryParams.h"

BOOL XPlaceRecoveredVideo(const tagRecoveryPlace& place, const RecFileNameFields& fields,
                          const tagMP4RecoveryResult& r, std::string& finalName)
{
    const BOOL alarm = r.type == emRecordFileType_Alarm;
    CRecordFileName videoName;
    videoName.SetFileName(fields.time, fields.index, 0);
    CRecordFileName titleName;
    titleName.SetFileName(fields.time, r.titleIndex < 0 ? 0 : r.titleIndex, 0);
    CRecordFileName thumbName;
    thumbName.SetFileName(fields.time, fields.index, 0);
    char thumbs[RECORD_NAME_BUF_SIZE];
    char src[RECORD_NAME_BUF_SIZE];
    tagRecordFinishInfo info = {};
    info.emType = r.type;
    info.szMountPath = place.strRoot.c_str();
    info.szRootPath = place.strRoot.c_str();
    info.szTmpPath = place.strTmp.c_str();
    info.lpVideoName = &videoName;
    info.lpTitleName = &titleName;
    info.lpThumbName = alarm ? nullptr : &thumbName;
    // A title image or thumbnails only when they are still in /tmp.
    info.bHasTitle =
        r.titleIndex >= 0 && titleName.GetFileName(place.strTmp.c_str(), nullptr, "JPG", FALSE, TRUE, src);
    info.bHasThumbs = !alarm && !r.bParking && thumbName.GetDirName(place.strTmp.c_str(), TRUE, TRUE, thumbs);
    info.bComplete = 1;
    info.nFrames = r.frames;
    info.nFps = r.fps;
    if (videoName.GetFileName(place.strRoot.c_str(), alarm ? RECORD_DIR_ALARM_VIDEO : RECORD_DIR_COMMON_VIDEO, "MP4",
                              TRUE, FALSE, src)) {
        size_t size = 0;
        info.nTotalSize = XGetFileSize(src, &size) ? static_cast<int64_t>(size) : 0;
    }
    info.nResFlag = r.resFlag;
    info.bParking = r.bParking;
    info.lpCommonIndex = place.lpCommon;
    info.lpAlarmIndex = place.lpAlarm;
    info.lpImageIndex = place.lpImage;
    return place.lpPacker->PlaceRecoveredFile(info, finalName);
}

namespace {

// The videos whose tails went on in another video, as those videos'
// journals tell (a cut before the first one's trailer went in): card path
// to where it ends.
std::map<std::string, uint64_t> XContinuedVideos(const std::string& root)
{
    std::map<std::string, uint64_t> out;
    const std::string dcim = root + "DCIM/";
    for (const char* dir : {RECORD_DIR_COMMON_VIDEO, RECORD_DIR_ALARM_VIDEO}) {
        const std::string folder = root + dir + "/";
        DIR_CTX ctx = {};
        XFileFindData fd;
        std::string video;
        for (BOOL more = XFindFirstFile(folder.c_str(), &ctx, &fd); more; more = XFindNextFile(&ctx, &fd)) {
            if (fd.is_dir || !XMP4JournalVideoName(fd.filename, video)) {
                continue;
            }
            // The previous record comes with the head, in its first bytes.
            uint8_t head[4096];
            const int in = open((folder + fd.filename).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in < 0) {
                continue;
            }
            const ssize_t n = SafeRead(in, head, sizeof(head));
            close(in);
            tagMP4JournalPrevious previous;
            if (n > 0 && CMP4JournalReader::ReadPrevious(head, static_cast<size_t>(n), previous)) {
                out[dcim + previous.name] = previous.cut;
            }
        }
        XCloseFindFile(&ctx, FALSE);
    }
    return out;
}

class CPackerRecoverer : public CRecordScanRecoverer {
public:
    explicit CPackerRecoverer(const tagRecoveryPlace& place)
        : m_Place(place), m_Continued(XContinuedVideos(place.strRoot))
    {
    }

    BOOL RecoverVideo(const std::string& folder, const std::string& name, const std::string& journal,
                      emFileType type, const RecFileNameFields& fields, std::string& finalName) override
    {
        const std::string video = folder + name;
        const std::string journalPath = journal.empty() ? std::string() : folder + journal;
        const emRecordFileType folderType =
            type == emFileType_AlarmVideo ? emRecordFileType_Alarm : emRecordFileType_Common;
        tagMP4RecoveryResult r;
        tagMP4JournalContent c;
        int found = CMP4Recovery::kNone;
        if (journal.empty()) {
            printf("[RECOVER] %s has no journal.\n", video.c_str());
        } else {
            found = CMP4Recovery::ReadJournal(video.c_str(), journalPath.c_str(), c, r);
        }
        BOOL ok = found == CMP4Recovery::kWhole;
        const auto continued = m_Continued.find(video);
        if (found == CMP4Recovery::kSamples && continued != m_Continued.end()) {
            printf("[RECOVER] %s: the video after it holds what followed %" PRIu64 ".\n", video.c_str(),
                   continued->second);
            CMP4JournalReader::CutAt(c, continued->second);
            c.next = tagMP4JournalNext();
        }
        if (found == CMP4Recovery::kSamples) {
            // A loop file cut for an alarm (an alarm file going on in the
            // next is left whole: the scan of its folder has begun).
            if ((c.next.flags & MP4_JOURNAL_NEXT_ALARM) && type == emFileType_Video &&
                r.type == emRecordFileType_Common) {
                SplitForAlarm(video, fields, c, r);
            }
            ok = CMP4Recovery::Rebuild(video.c_str(), c, r);
        } else if (found == CMP4Recovery::kNone) {
            const char* why = journal.empty()           ? "no journal"
                              : !c.header.sps.empty() ? "no whole key frame in its journal"
                                                      : "journal unreadable";
            ok = RecoverFromData(video, fields, folderType, why, c, r);
        }
        if (ok && r.type != folderType) {
            printf("[RECOVER] %s: the journal is of a%s file.\n", video.c_str(),
                   r.type == emRecordFileType_Alarm ? "n alarm" : " loop");
            ok = 0;
        }
        if (ok) {
            ok = XPlaceRecoveredVideo(m_Place, fields, r, finalName);
        }
        if (!ok) {
            printf("[RECOVER] %s DELETED.\n", video.c_str());
            XDeleteFile(video.c_str());
        }
        if (!journalPath.empty()) {
            XDeleteFile(journalPath.c_str());
        }
        if (ok) {
            printf("[RECOVER] %s FINISHED AS %s (%u frames).\n", video.c_str(), finalName.c_str(), r.frames);
        }
        return ok;
    }

private:
    // No journal to finish it from: its video track from its media data,
    // with the stream of its journal's header when that much was read, else
    // of the newest finished video of the card.
    BOOL RecoverFromData(const std::string& video, const RecFileNameFields& fields, emRecordFileType folderType,
                         const char* why, const tagMP4JournalContent& c, tagMP4RecoveryResult& r)
    {
        const char* slash = strrchr(video.c_str(), '/');
        tagMP4JournalHeader params;
        std::string source;
        if (!c.header.sps.empty() && c.header.name == slash + 1) {
            params = c.header;
            source = "its journal's header";
        } else if (XRecoveryStreamParams(m_Place.strRoot, fields.time, params, source)) {
            params.fileType = folderType == emRecordFileType_Alarm ? 1 : 0;
            params.name = slash + 1;
            time_t start = 0;
            RECTIME2Second(fields.time, start);
            params.creationTime = static_cast<uint64_t>(start) + MP4_EPOCH_OFFSET;
            source = "the stream of " + source;
        } else {
            printf("[RECOVER] %s: %s, and no finished video on the card to take the stream's parameter sets from.\n",
                   video.c_str(), why);
            return 0;
        }
        uint32_t dropped = 0;
        if (!CMP4DataRecovery::Recover(video.c_str(), params, r, dropped)) {
            return 0;
        }
        printf("[RECOVER] %s: %s, video recovered from its data (%u frames, audio lost; %s).\n", video.c_str(), why,
               r.frames, source.c_str());
        if (dropped > 0) {
            printf("[RECOVER] %s: %u frames after gaps in its data left out up to the next key frame.\n",
                   video.c_str(), dropped);
        }
        return 1;
    }

    // The engine had decided on an alarm file that the key frame at the
    // next record's offset begins: the samples from there on become that
    // file (unless a file of that frame's time holds them already) and
    // `c` keeps the ones before it.
    void SplitForAlarm(const std::string& video, const RecFileNameFields& fields, tagMP4JournalContent& c,
                       const tagMP4RecoveryResult& r)
    {
        size_t first = c.samples.size();
        uint64_t videoTime = 0;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            const tagMP4JournalSample& e = c.samples[i];
            if (e.kind == emMP4JournalEntry_Video && (e.flags & MP4_JOURNAL_FLAG_KEY) && e.offset >= c.next.keyOffset &&
                i > 0) {
                first = i;
                break;
            }
            if (e.kind == emMP4JournalEntry_Video || e.kind == emMP4JournalEntry_VideoLost) {
                videoTime += e.duration;
            }
        }
        if (first == c.samples.size()) {
            printf("[RECOVER] %s: the alarm file it was cut for had not begun.\n", video.c_str());
            return;
        }
        time_t t = static_cast<time_t>(c.next.keyTime);
        if (t == 0) {
            // The key frame's time from the video's own start and length.
            RECTIME2Second(fields.time, t);
            t += static_cast<time_t>(c.header.timescale > 0 ? videoTime / c.header.timescale : 0);
        }
        RECTIME when;
        Second2RECTIME(t, when);
        if (XAlarmFileOfTime(when)) {
            printf("[RECOVER] %s: its alarm file holds the rest already.\n", video.c_str());
        } else {
            CRecordFileName name;
            char path[RECORD_NAME_BUF_SIZE] = {0};
            uint32_t frames = 0;
            if (!name.CreateFileName(m_Place.strRoot.c_str(), RECORD_DIR_ALARM_VIDEO, "MP4", t, 0, path) ||
                !CMP4Recovery::MakeFromTail(video.c_str(), c, first, path, emRecordFileType_Alarm, c.next.triggers,
                                            c.next.snapshots, frames)) {
                // Nothing half made stays for a later scan to take for a video.
                if (path[0] != '\0' && XFilePathExists(path)) {
                    XRemoveVideoAndJournal(path, nullptr);
                }
                printf("[RECOVER] %s: its alarm file could not be made.\n", video.c_str());
                return;
            }
            RecFileNameFields alarmFields{};
            const char* slash = strrchr(path, '/');
            tagMP4RecoveryResult ar = r;
            ar.type = emRecordFileType_Alarm;
            ar.frames = frames;
            ar.titleIndex = -1;
            std::string placed;
            if (XParseCardFileName(slash + 1, emFileType_AlarmVideo, alarmFields) &&
                XPlaceRecoveredVideo(m_Place, alarmFields, ar, placed)) {
                printf("[RECOVER] %s: ITS ALARM FILE MADE AS %s (%u frames).\n", video.c_str(), placed.c_str(), frames);
            } else {
                XDeleteFile(path);
            }
        }
        CMP4JournalReader::CutAt(c, c.samples[first].offset);
    }

    // A video of the alarm folder begun at `when`: finished, or still
    // under its recording name with its journal.
    BOOL XAlarmFileOfTime(const RECTIME& when) const
    {
        const std::string folder = m_Place.strRoot + RECORD_DIR_ALARM_VIDEO + "/";
        DIR_CTX ctx = {};
        XFileFindData fd;
        BOOL found = FALSE;
        for (BOOL more = XFindFirstFile(folder.c_str(), &ctx, &fd); more && !found; more = XFindNextFile(&ctx, &fd)) {
            RecFileNameFields f{};
            if (fd.is_dir || !XParseCardFileName(fd.filename, emFileType_AlarmVideo, f) || f.time != when) {
                continue;
            }
            char journal[RECORD_NAME_BUF_SIZE];
            found = f.duration != 0 ||
                    (XMP4JournalPath((folder + fd.filename).c_str(), journal, sizeof(journal)) &&
                     XFilePathExists(journal));
        }
        XCloseFindFile(&ctx, FALSE);
        return found;
    }

    const tagRecoveryPlace& m_Place;
    const std::map<std::string, uint64_t> m_Continued;
};

}  // namespace

void CRecordPacker::ScanCard(const char* rootPath, CRecordFileIndex& common, CRecordFileIndex& alarm,
                             CRecordFileIndex& image)
{
    if (rootPath == nullptr || rootPath[0] == '\0') {
        return;
    }
    std::string root(rootPath);
    if (root.back() != '/') {
        root += '/';
    }
    const tagRecoveryPlace place = {this, root, XBoardPath("/tmp"), &common, &alarm, &image};
    // The spilled cache of earlier versions is of no use any more.
    for (const char* spill : {"DCIM/.cache0.spl", "DCIM/.cache1.spl"}) {
        const std::string path = root + spill;
        if (XFilePathExists(path.c_str())) {
            XDeleteFile(path.c_str());
        }
    }
    CPackerRecoverer recoverer(place);
    CRecordScan scan(common, alarm, image, &recoverer);
    scan.ScanCard(root.c_str());
}
