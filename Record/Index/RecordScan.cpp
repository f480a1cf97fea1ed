/*
 * Maps the six card file kinds to their folders and extensions, parses and rebuilds their
 * canonical names, and rebuilds the recording indexes from a mounted card. ScanCard runs ScanDir
 * on each folder in a fixed order. ScanDir lists a folder whole, deletes empty or unparsable
 * files, renames the rest to canonical names through MakeEntry, and enters them oldest first with
 * EnterFile. Videos with a zero duration go to the recoverer after the finished files, and
 * leftover journals are deleted. EnterFile routes each kind to the common, alarm or alarm-image
 * index given to the constructor.
 */
#include "Record/Index/RecordScan.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Function/common.h"
#include "Record/MP4/AssociatedDataReader.h"
#include "Record/Journal/MP4JournalFormat.h"
#include "Record/RecordTypes.h"

namespace {

struct tagFileTypeInfo {
    const char* dir;
    const char* ext;
};

// Indexed by emFileType, so the row order must follow the enum. The first row stands for
// emFileType_Unknown and is never read, because every lookup passes XIsValidType first.
const tagFileTypeInfo kFileTypes[] = {
    {nullptr, nullptr},
    {RECORD_DIR_COMMON_VIDEO, "MP4"},
    {RECORD_DIR_COMMON_TITLE, "JPG"},
    {RECORD_DIR_COMMON_THUMB, "TGZ"},
    {RECORD_DIR_ALARM_VIDEO, "MP4"},
    {RECORD_DIR_ALARM_TITLE, "JPG"},
    {RECORD_DIR_ALARM_IMAGE, "JPG"},
};

// The first page of an alarm video, where the walk of its boxes starts.
constexpr off_t kAlarmHeadBytes = 4096;

// Relies on the enum's values 1 to 6 being contiguous.
bool XIsValidType(emFileType type)
{
    return type >= emFileType_Video && type <= emFileType_AlarmImg;
}

bool XIsVideoType(emFileType type)
{
    return type == emFileType_Video || type == emFileType_AlarmVideo;
}

uint64_t XFileSizeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

BOOL MatchFileType(const char* extension, emFileType type)
{
    if (extension == nullptr || !XIsValidType(type)) {
        return 0;
    }
    // Case is ignored, so "mp4" matches an MP4 folder.
    return strcasecmp(extension, kFileTypes[type].ext) == 0 ? 1 : 0;
}

const char* XGetFileTypeDir(emFileType type)
{
    return XIsValidType(type) ? kFileTypes[type].dir : nullptr;
}

const char* XGetFileTypeExt(emFileType type)
{
    return XIsValidType(type) ? kFileTypes[type].ext : nullptr;
}

BOOL XParseCardFileName(const char* name, emFileType type, RecFileNameFields& fields)
{
    if (!XIsValidType(type)) {
        // The fields are reset so a caller never reads stale values after a 0.
        fields = RecFileNameFields{};
        return 0;
    }
    // Videos parse under the video rule, alarm images under the image rule, and the other kinds as
    // plain names.
    const emRecFileNameKind kind = XIsVideoType(type)            ? emRecFileNameKind_Video
                                   : type == emFileType_AlarmImg ? emRecFileNameKind_Image
                                                                 : emRecFileNameKind_Plain;
    return XParseRecFileName(name, kind, kFileTypes[type].ext, fields, emRecFileNameRule_Card);
}

BOOL XMakeCardFileName(char* buf, size_t size, emFileType type, const RecFileNameFields& fields)
{
    if (!XIsValidType(type)) {
        return 0;
    }
    RecFileNameFields f = fields;
    // Non-video kinds always get the same duration flag, resolution and parking values, so their
    // canonical name does not depend on what was parsed for these.
    if (!XIsVideoType(type)) {
        f.bHasDuration = 0;
        f.resolution = 1080;
        f.bParking = 0;
    }
    // Only alarm images keep their type letter.
    if (type != emFileType_AlarmImg) {
        f.type = '\0';
    }
    // Null folder parts give the bare name.
    return XMakeRecFilePath(buf, size, nullptr, nullptr, f, kFileTypes[type].ext);
}

// One file that passed the checks, under its canonical name.
struct CRecordScan::tagScanEntry {
    RecFileNameFields fields;
    uint64_t size;
    std::string path;
};

CRecordScan::CRecordScan(CRecordFileIndex& common, CRecordFileIndex& alarm, CRecordFileIndex& image,
                         CRecordScanRecoverer* recoverer)
    : m_CommonRecordFileIndex(common),
      m_AlarmRecordFileIndex(alarm),
      m_AlarmImageFileIndex(image),
      m_lpRecoverer(recoverer)
{
}

void CRecordScan::ScanCard(const char* rootPath)
{
    static const emFileType kOrder[] = {emFileType_Video,      emFileType_TitleImg,      emFileType_TimestampImg,
                                        emFileType_AlarmVideo, emFileType_AlarmTitleImg, emFileType_AlarmImg};
    if (rootPath == nullptr || rootPath[0] == '\0') {
        return;
    }
    const size_t len = strlen(rootPath);
    // Adds a missing slash: "/mnt/sd" and "/mnt/sd/" both give "/mnt/sd/".
    const std::string root = std::string(rootPath) + (rootPath[len - 1] == '/' ? "" : "/");
    for (emFileType type : kOrder) {
        ScanDir((root + kFileTypes[type].dir).c_str(), type);
    }
}

BOOL CRecordScan::MakeEntry(const std::string& folder, const std::string& name, uint64_t size, emFileType type,
                            tagScanEntry& entry)
{
    const std::string path = folder + name;
    char canonical[RECORD_NAME_BUF_SIZE];
    // A name that does not parse, or whose canonical form does not fit the buffer, is deleted
    // rather than entered.
    if (!XParseCardFileName(name.c_str(), type, entry.fields) ||
        !XMakeCardFileName(canonical, sizeof(canonical), type, entry.fields)) {
        XDeleteFile(path.c_str());
        return 0;
    }
    entry.path = folder + canonical;
    entry.size = size;
    // Case too: the indexes name files in their canonical spelling.
    if (strcmp(canonical, name.c_str()) != 0) {
        // Never over another file: a name taken already (other than this
        // file itself on a card that ignores case) counts as a failure.
        struct stat target;
        struct stat self;
        // Example: when the two names differ only in case on a card that ignores case, lstat finds
        // the target with the same device and inode as the file itself, so the name is not taken.
        const bool taken = lstat(entry.path.c_str(), &target) == 0 &&
                           !(lstat(path.c_str(), &self) == 0 && self.st_dev == target.st_dev &&
                             self.st_ino == target.st_ino);
        // The file is deleted rather than left under a name the indexes do not use.
        if (taken || !XRenameFile(path.c_str(), entry.path.c_str())) {
            printf("RENAME FILE %s to %s FAILED.\n", path.c_str(), entry.path.c_str());
            XDeleteFile(path.c_str());
            return 0;
        }
        // The new name on the card before it is listed.
        XSyncDirectory(folder.c_str());
    }
    return 1;
}

BOOL CRecordScan::ScanDir(const char* dir, emFileType type)
{
    if (dir == nullptr || !XIsValidType(type)) {
        return 1;
    }
    // The listing is read whole before any file is renamed or deleted: a
    // folder changed while it is read may hand out a renamed file again.
    struct tagFound {
        std::string name;
        uint64_t size;
        RecFileNameFields fields;
    };
    std::vector<tagFound> found;
    // Recovery journals of the videos in the folder, by video name.
    std::map<std::string, std::string> journals;
    std::string folder;
    {
        DIR_CTX ctx = {};
        XFileFindData fd;
        std::string video;
        // Subdirectories are skipped. Files with neither the folder's extension nor a journal name
        // are left on the card untouched.
        for (BOOL more = XFindFirstFile(dir, &ctx, &fd); more; more = XFindNextFile(&ctx, &fd)) {
            if (fd.is_dir) {
                continue;
            }
            if (MatchFileType(fd.extname, type)) {
                found.push_back({fd.filename, fd.size, RecFileNameFields{}});
            } else if (XIsVideoType(type) && XMP4JournalVideoName(fd.filename, video)) {
                journals[video] = fd.filename;
            }
        }
        // The folder prefix comes from the find context and is used for every path built below.
        folder = ctx.path;
        XCloseFindFile(&ctx, FALSE);
    }
    std::vector<tagScanEntry> entries;
    std::vector<tagFound> unfinished;
    entries.reserve(found.size());
    for (tagFound& file : found) {
        const std::string path = folder + file.name;
        // Empty files are deleted before any parse.
        if (file.size == 0) {
            XDeleteFile(path.c_str());
            continue;
        }
        // A parse failure here is not final: the file still goes through MakeEntry, which deletes
        // it.
        if (XIsVideoType(type) && XParseCardFileName(file.name.c_str(), type, file.fields) &&
            file.fields.duration == 0) {
            // Its recording never ended: finished from its journal or its
            // data, or gone.
            if (m_lpRecoverer != nullptr) {
                // Kept with its parsed fields, which RecoverVideo receives.
                unfinished.push_back(file);
            } else {
                XDeleteFile(path.c_str());
            }
            continue;
        }
        tagScanEntry entry;
        if (MakeEntry(folder, file.name, file.size, type, entry)) {
            entries.push_back(std::move(entry));
        }
    }

    // Oldest first, as the files were made: every file then goes to the head
    // of its index, and the lists do not depend on the directory's order.
    std::sort(entries.begin(), entries.end(), [](const tagScanEntry& a, const tagScanEntry& b) {
        // Ties on time fall back to the index and then the type letter, giving the same order on
        // every scan.
        if (a.fields.time != b.fields.time) {
            return a.fields.time < b.fields.time;
        }
        if (a.fields.index != b.fields.index) {
            return a.fields.index < b.fields.index;
        }
        return a.fields.type < b.fields.type;
    });
    if (type == emFileType_AlarmVideo) {
        // Each alarm video's boxes are walked below from the first one, one
        // file after the other: ask for all their first pages at once, so a
        // freshly mounted card reads them together instead of one per file.
        const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const tagScanEntry& entry : entries) {
            // openat takes the name relative to the folder, found by cutting the folder prefix
            // from the canonical path.
            const int fd = dirFd >= 0 ? openat(dirFd, entry.path.c_str() + folder.size(), O_RDONLY | O_CLOEXEC) : -1;
            if (fd >= 0) {
                posix_fadvise(fd, 0, kAlarmHeadBytes, POSIX_FADV_WILLNEED);
                close(fd);
            }
        }
        if (dirFd >= 0) {
            close(dirFd);
        }
    }
    for (const tagScanEntry& entry : entries) {
        EnterFile(entry, type);
    }
    // After the finished files, so that a recovered one takes a free index.
    for (const tagFound& file : unfinished) {
        // A used journal is taken out of the map, so the journals left afterwards belong to no
        // unfinished video.
        const auto it = journals.find(file.name);
        std::string journal;
        if (it != journals.end()) {
            journal = it->second;
            journals.erase(it);
        }
        std::string finalName;
        // Nothing is entered for a video that could not be recovered.
        if (!m_lpRecoverer->RecoverVideo(folder, file.name, journal, type, file.fields, finalName)) {
            continue;
        }
        tagScanEntry entry;
        // The size is read again under the finished name, since the one listed before recovery no
        // longer applies; that name passes the same parse, rename and checks.
        if (MakeEntry(folder, finalName, XFileSizeOf(folder + finalName), type, entry)) {
            EnterFile(entry, type);
        }
    }
    // This includes journals of videos that had finished, were empty, or were deleted for lack of
    // a recoverer.
    for (const auto& orphan : journals) {
        printf("[SCAN] JOURNAL %s%s WITHOUT ITS VIDEO, DELETED.\n", folder.c_str(), orphan.second.c_str());
        XDeleteFile((folder + orphan.second).c_str());
    }
    return 1;
}

void CRecordScan::EnterFile(const tagScanEntry& entry, emFileType type)
{
    const RecFileNameFields& f = entry.fields;
    const RECTIME& t = f.time;
    const unsigned duration = static_cast<unsigned>(f.duration);
    // Sizes above 32 bits are capped: a 5 GiB file is entered as 0xFFFFFFFF bytes.
    const unsigned long size = entry.size > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<unsigned long>(entry.size);
    // Example: resolution 1080, index 3 and parking give (1080 << 16) | (3 << 8) | 1 = 70779649.
    const int packed = (f.resolution << 16) | (f.index << 8) | (f.bParking ? 1 : 0);
    const char* path = entry.path.c_str();
    // The year and the clamped duration are used only in the log lines.
    const int year = static_cast<int>(t.year()) + 2000;
    const int month = static_cast<int>(t.month());
    const int day = static_cast<int>(t.day());
    const int hour = static_cast<int>(t.hour());
    const int minute = static_cast<int>(t.minute());
    const int second = static_cast<int>(t.second());
    const int shownDuration = static_cast<int>(f.duration > 0x7FFFFFFF ? 0x7FFFFFFF : f.duration);

    switch (type) {
    case emFileType_Video:
        // A video the index refuses stays on the card; only title and timestamp images are deleted
        // when refused.
        if (!m_CommonRecordFileIndex.AddRecFile(t, duration, packed, size)) {
            printf("m_CommonRecordFileIndex.AddRecFile(%s) ERROR[%04d/%02d/%02d %02d:%02d:%02d,%d,%d]...\n", path,
                   year, month, day, hour, minute, second, shownDuration, f.index);
        }
        break;
    case emFileType_TitleImg:
    case emFileType_TimestampImg: {
        const BOOL ok = type == emFileType_TitleImg ? m_CommonRecordFileIndex.AddRecFileTitle(t, f.index, size)
                                                    : m_CommonRecordFileIndex.AddRecFileTimestamp(t, f.index, size);
        if (!ok) {
            XDeleteFile(path);
            printf("m_CommonRecordFileIndex.AddRecFile(%s) ERROR[%04d/%02d/%02d %02d:%02d:%02d,%d,%d]...\n", path,
                   year, month, day, hour, minute, second, shownDuration, f.index);
        }
        break;
    }
    case emFileType_AlarmVideo: {
        uint32_t trigger = 0;
        CAssociatedData* records = nullptr;
        // trigger starts at 0 and records at null, so when the reader fills nothing, trigger 0 is
        // entered and the associated data is skipped.
        CAssociatedDataReader::GetAlarmVideoFileAssociatedData(path, &trigger, &records);
        if (!m_AlarmRecordFileIndex.AddRecFile(t, duration, packed, size, trigger)) {
            printf("m_AlarmRecordFileIndex.AddRecFile(%s) ERROR[%04d/%02d/%02d %02d:%02d:%02d,%d,%d]...\n", path,
                   year, month, day, hour, minute, second, shownDuration, f.index);
            // XPutAssociatedDataList is called here only where an add fails; after a successful
            // AddRecAssociatedData the list is not put back here.
            XPutAssociatedDataList(records);
        } else if (records != nullptr && !m_AlarmRecordFileIndex.AddRecAssociatedData(t, f.index, records)) {
            printf("m_AlarmRecordFileIndex.AddRecAssociatedData(%s) ERROR...\n", path);
            XPutAssociatedDataList(records);
        }
        break;
    }
    case emFileType_AlarmTitleImg:
        if (!m_AlarmRecordFileIndex.AddRecFileTitle(t, f.index, size)) {
            XDeleteFile(path);
            printf("m_AlarmRecordFileIndex.AddRecFile(%s) ERROR[%04d/%02d/%02d %02d:%02d:%02d,%d,%d]...\n", path,
                   year, month, day, hour, minute, second, shownDuration, f.index);
        }
        break;
    case emFileType_AlarmImg:
        // Alarm images are entered with no duration and keep their type letter.
        if (!m_AlarmImageFileIndex.AddRecFile(t, 0u, f.type, f.index, size)) {
            printf("m_AlarmRecordFileIndex.AddRecFile(%s) ERROR[%04d/%02d/%02d %02d:%02d:%02d,%d,%d]...\n", path,
                   year, month, day, hour, minute, second, 0, f.index);
        }
        break;
    default:
        break;
    }
}
