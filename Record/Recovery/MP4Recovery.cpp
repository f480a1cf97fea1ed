/*
 * Recovers a recording that was cut, using the journal written beside it. Recover calls
 * ReadJournal, which takes the journal through ReadOwnFile, parses it against the video's size,
 * checks that it is this video's, and fills the result from its header. ReadJournal returns kNone,
 * kWhole when the file already holds a trailer that Check and Agrees accept, or kSamples. Only
 * kSamples goes on to Rebuild: it rewrites the head, lets CMP4File resume and finish the file from
 * the journal, then checks the result. MakeFromTail makes a separate recording from a key frame on
 * by copying samples out of a source file through a new writer.
 */
#include "Record/Recovery/MP4Recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Function/ByteOrder.h"
#include "Function/CardIO.h"
#include "Function/common.h"
#include "Record/MP4/AssociatedDataReader.h"
#include "Record/MP4/MP4File.h"
#include "Record/Recovery/MP4FileCheck.h"
#include "Record/Recovery/MP4FileHead.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/MP4/MP4Muxer.h"
#include "Record/MediaDataInfo.h"
#include "Record/TimeTypeMapping.h"

namespace {

// The first video sample kept is a key frame (a file starts on one).
BOOL XCheckFirstKeyFrame(const tagMP4JournalContent& c)
{
    // Decided by the first video entry alone: entries of other kinds before it are passed over,
    // and no video entry gives 0.
    for (const tagMP4JournalSample& s : c.samples) {
        if (s.kind == emMP4JournalEntry_Video) {
            return (s.flags & MP4_JOURNAL_FLAG_KEY) ? 1 : 0;
        }
    }
    return 0;
}

BOOL XRebuild(const char* videoPath, const tagMP4JournalContent& c, uint64_t& finalSize)
{
    // The head a cut may have torn is the writer's own: written again.
    const int fd = XCardIO().Open(videoPath, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    // The head goes down first with mdat size 0, so until StopRecord writes the size the file
    // reads as Open. When that write fails, nothing else is done.
    const BOOL head = fd >= 0 && XMP4WriteFileHead(fd);
    if (fd >= 0) {
        XCardIO().Close(fd);
    }
    if (!head) {
        printf("[RECOVER] %s: its head could not be written.\n", videoPath);
        return 0;
    }
    CMP4File writer(FALSE);
    if (!writer.ResumeRecord(videoPath, c)) {
        return 0;
    }
    const BOOL ok = writer.StopRecord();
    // A total size of 0 or below gives 0. finalSize is set even when StopRecord failed.
    finalSize = writer.GetTotalSize() > 0 ? static_cast<uint64_t>(writer.GetTotalSize()) : 0;
    if (!ok) {
        printf("[RECOVER] %s: its index could not be written.\n", videoPath);
    }
    return ok;
}

}  // namespace

BOOL CMP4Recovery::GetFileId(const char* path, tagFileId& id)
{
    struct stat st;
    // lstat gives the identity of a symbolic link itself, not its target.
    if (path == nullptr || lstat(path, &st) != 0) {
        return 0;
    }
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return 1;
}

CMP4Recovery::emOwnFile CMP4Recovery::ReadOwnFile(const char* path, const char* magic, size_t maxBytes,
                                                  const std::vector<tagFileId>& others, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    struct stat st;
    // A path that cannot be stat'd, opened or read is Missing and left alone. Not a regular file,
    // more than one link, one of others' inodes, or a wrong magic make it Garbage, and its name is
    // unlinked.
    if (lstat(path, &st) != 0) {
        return emOwnFile_Missing;
    }
    const tagFileId self = {st.st_dev, st.st_ino};
    const char* why = nullptr;
    const size_t magicLen = strlen(magic);
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (st.st_nlink != 1) {
        why = "a file of more than one name";
    } else {
        for (const tagFileId& other : others) {
            if (other == self) {
                why = "the file of a video";
            }
        }
    }
    if (why == nullptr) {
        // What cannot be read is left as it is.
        const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return emOwnFile_Missing;
        }
        CFdCloser closer(fd);
        struct stat now;
        // Compares the opened file with the one lstat saw, so a name replaced in between is left
        // as Missing.
        if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            return emOwnFile_Missing;
        }
        const uint64_t size = static_cast<uint64_t>(now.st_size);
        // At most maxBytes are read; a larger file is read only up to that, with a message below.
        bytes.resize(static_cast<size_t>(size < maxBytes ? size : maxBytes));
        if (!bytes.empty() && !XReadAt(fd, 0, bytes.data(), bytes.size())) {
            bytes.clear();
            return emOwnFile_Missing;
        }
        // A file shorter than the magic also counts as not of its kind.
        if (bytes.size() < magicLen || memcmp(bytes.data(), magic, magicLen) != 0) {
            why = "not a file of its kind";
        } else {
            if (size > bytes.size()) {
                printf("[RECOVER] %s: %" PRIu64 " bytes, more than a recovery file holds: only the first %zu read.\n",
                       path, size, bytes.size());
            }
            return emOwnFile_Read;
        }
    }
    bytes.clear();
    // Only the name goes: a file it shares an inode with stays as it is.
    printf("[RECOVER] %s: %s, its name deleted.\n", path, why);
    XCardIO().Unlink(path);
    return emOwnFile_Garbage;
}

int CMP4Recovery::ReadJournal(const char* videoPath, const char* journalPath, tagMP4JournalContent& c,
                              tagMP4RecoveryResult& result)
{
    // The defaults of -1 and 1080 are set before anything can fail, so kNone still returns them.
    memset(&result, 0, sizeof(result));
    result.titleIndex = -1;
    result.resFlag = 1080;
    std::vector<uint8_t> journal;
    // Without the video's identity, the list is empty and no inode is excluded.
    std::vector<tagFileId> video(1);
    if (!GetFileId(videoPath, video[0])) {
        video.clear();
    }
    const emOwnFile found =
        ReadOwnFile(journalPath, MP4_JOURNAL_MAGIC, tagMP4JournalLimits::kMaxJournalBytes, video, journal);
    // Garbage was already reported by ReadOwnFile, so only Missing is reported here.
    if (found != emOwnFile_Read) {
        if (found == emOwnFile_Missing) {
            printf("[RECOVER] %s: journal %s cannot be read.\n", videoPath, journalPath);
        }
        return kNone;
    }
    const int fd = open(videoPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The closer does not exist yet, so this early return closes fd by hand.
        if (fd >= 0) {
            close(fd);
        }
        printf("[RECOVER] %s cannot be read.\n", videoPath);
        return kNone;
    }
    CFdCloser closer(fd);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (!CMP4JournalReader::Parse(journal.data(), journal.size(), fileSize, c)) {
        printf("[RECOVER] %s: no usable journal (%s).\n", videoPath, c.problem.c_str());
        return kNone;
    }
    // The journal records the bare file name. On a mismatch c is emptied so no other file's
    // samples remain.
    const char* slash = strrchr(videoPath, '/');
    const char* bare = slash != nullptr ? slash + 1 : videoPath;
    if (c.header.name != bare) {
        printf("[RECOVER] %s: the journal is of %s.\n", videoPath, c.header.name.c_str());
        c = tagMP4JournalContent();
        return kNone;
    }
    // fileType 1 means alarm. Without names, resFlag is 720 only for a height of 720.
    result.type = c.header.fileType == 1 ? emRecordFileType_Alarm : emRecordFileType_Common;
    result.fps = static_cast<int>(c.header.fps);
    result.resFlag = c.bHasNames ? c.resFlag : (c.header.height == 720 ? 720 : 1080);
    result.bParking = c.bParking;
    result.titleIndex = c.titleIndex;

    // A trailer written before the cut is kept only when its tables hold
    // together, fit the file and name every sample the journal names.
    tagMP4FileFacts facts;
    std::string why;
    // Taken before Check, so a trailer that fails Check or Agrees can still cut the journal. why
    // holds the reason from whichever of the two failed.
    const uint64_t trailer = CMP4FileCheck::TrailerStart(fd, fileSize);
    if (CMP4FileCheck::Check(fd, fileSize, facts, why) && CMP4FileCheck::Agrees(facts, c, why)) {
        printf("[RECOVER] %s holds its index already (%u frames).\n", videoPath, facts.videoFrames);
        result.frames = facts.videoFrames;
        return kWhole;
    }
    uint8_t head[tagMP4FileHead::kBytes];
    uint64_t mdatEnd = 0;
    // Only reported: recovery goes on, and Rebuild writes the head again.
    if (fileSize >= sizeof(head) && XReadAt(fd, 0, head, sizeof(head)) &&
        XMP4ReadFileHead(head, sizeof(head), mdatEnd) == emMP4FileHead_Foreign) {
        printf("[RECOVER] %s: its head is not the writer's.\n", videoPath);
    }
    if (trailer != 0) {
        printf("[RECOVER] %s: its trailer is not whole (%s).\n", videoPath, why.c_str());
        // What the journal names from there on was overwritten by it.
        if (c.cutOffset == 0 || trailer < c.cutOffset) {
            CMP4JournalReader::CutAt(c, trailer);
        }
    }
    if (!c.problem.empty()) {
        printf("[RECOVER] %s: %s.\n", videoPath, c.problem.c_str());
    }
    // The cut may have removed the first key frame, so this test comes after it.
    if (!XCheckFirstKeyFrame(c)) {
        printf("[RECOVER] %s: its journal names no complete key frame on the card.\n", videoPath);
        return kNone;
    }
    printf("[RECOVER] %s: %u video and %u audio samples on the card (%" PRIu64 " of %" PRIu64
           " bytes), %u journal records.\n",
           videoPath, c.videoSamples, c.audioSamples, c.dataEnd, fileSize, c.records);
    if (c.lostRecords > 0 || c.badRecords > 0 || c.videoDropped > 0) {
        printf("[RECOVER] %s: %u journal records lost, %u unusable: the samples they named left out, and %u frames "
               "up to the next key frame.\n",
               videoPath, c.lostRecords, c.badRecords, c.videoDropped);
    }
    // The journal's count; Rebuild replaces it with the checked file's count.
    result.frames = c.videoSamples;
    return kSamples;
}

BOOL CMP4Recovery::Rebuild(const char* videoPath, const tagMP4JournalContent& c, tagMP4RecoveryResult& result)
{
    uint64_t finalSize = 0;
    if (!XRebuild(videoPath, c, finalSize)) {
        return 0;
    }
    tagMP4FileFacts facts;
    std::string why;
    // The rebuilt file is read back with the same check a finished recording gets. frames and
    // bRebuilt are set only when it passes.
    if (!CMP4FileCheck::CheckPath(videoPath, facts, why)) {
        printf("[RECOVER] %s: the finished file fails its check (%s).\n", videoPath, why.c_str());
        return 0;
    }
    result.frames = facts.videoFrames;
    result.bRebuilt = 1;
    return 1;
}

BOOL CMP4Recovery::Recover(const char* videoPath, const char* journalPath, tagMP4RecoveryResult& result)
{
    tagMP4JournalContent c;
    const int found = ReadJournal(videoPath, journalPath, c, result);
    if (found != kSamples) {
        // kWhole is a success with nothing written; kNone fails.
        return found == kWhole ? 1 : 0;
    }
    return Rebuild(videoPath, c, result);
}

BOOL CMP4Recovery::MakeFromTail(const char* srcPath, const tagMP4JournalContent& c, size_t first, const char* newPath,
                                emRecordFileType type, const std::vector<tagMP4JournalTrigger>& triggers,
                                const std::vector<uint8_t>& snapshots, uint32_t& frames)
{
    frames = 0;
    const tagMP4JournalHeader& h = c.header;
    tagH264SPSPPS spspps;
    // first must index a video key frame, and the journal's SPS and PPS must make a parameter set
    // for the writer.
    if (first >= c.samples.size() || c.samples[first].kind != emMP4JournalEntry_Video ||
        !(c.samples[first].flags & MP4_JOURNAL_FLAG_KEY) || !CMP4File::MakeSpsPps(h.sps, h.pps, spspps)) {
        return 0;
    }
    const int src = open(srcPath, O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        return 0;
    }
    CFdCloser closer(src);
    TimeTypeMapping* list = nullptr;
    // Each node is pushed at the front, so the list runs in reverse order of triggers. A null node
    // is skipped.
    for (const tagMP4JournalTrigger& t : triggers) {
        TimeTypeMapping* n = XGetTimeTypeMappingNode();
        if (n != nullptr) {
            n->trigger = static_cast<emRecordTriggerType>(t.trigger);
            n->lefttime = t.left;
            n->next = list;
            list = n;
        }
    }
    CMP4File writer(FALSE);
    const BOOL started = writer.StartRecord(newPath, static_cast<int>(h.timescale), static_cast<int>(h.fps), h.width,
                                            h.height, list, h.fps * 20, type, &spspps);
    // The list is handed back whether or not StartRecord succeeded.
    XPutTimeTypeMappingNodeList(list);
    if (!started) {
        return 0;
    }
    // Only whole records count: a trailing partial one is dropped. Only alarm files get them.
    const uint32_t count = static_cast<uint32_t>(snapshots.size() / tagMP4JournalLimits::kSnapshotBytes);
    CAssociatedData* records = nullptr;
    if (type == emRecordFileType_Alarm && count > 0 &&
        CAssociatedDataReader::DecodeRecords(snapshots.data(), count, &records)) {
        writer.SetAssociatedData(records);
    }
    std::vector<uint8_t> bytes;
    uint32_t videoSerial = 0;
    uint32_t audioSerial = 0;
    BOOL ok = TRUE;
    auto put = [&](BOOL video, BOOL key, const uint8_t* data, uint32_t size) {
        tagMediaDataInfo m;
        memset(&m, 0, sizeof(m));
        m.emAVType = video ? AVDATA_TYPE_VIDEO : AVDATA_TYPE_AUDIO;
        m.emFrameType = key ? AVDATA_TYPE_I_FRAME : AVDATA_TYPE_P_FRAME;
        // Each kind has its own serial, from 1.
        m.nFrameSerial = video ? ++videoSerial : ++audioSerial;
        // Arrival times only give the length in the pack line.
        m.nTimestamp2 = static_cast<uint64_t>(videoSerial) * 1000000u / (h.fps > 0 ? h.fps : 1);
        m.lpData = const_cast<uint8_t*>(data);
        m.nDataSize = size;
        return video ? writer.WriteVideoPacket(&m) : writer.WriteAudioPacket(&m);
    };
    for (size_t i = first; ok && i < c.samples.size(); ++i) {
        const tagMP4JournalSample& e = c.samples[i];
        if (e.kind != emMP4JournalEntry_Video && e.kind != emMP4JournalEntry_Audio) {
            continue;
        }
        bytes.resize(e.size);
        // An entry of 0 bytes is put without a read. The first failed read or write ends the loop.
        ok = (e.size == 0 || XReadAt(src, e.offset, bytes.data(), e.size)) &&
             put(e.kind == emMP4JournalEntry_Video, (e.flags & MP4_JOURNAL_FLAG_KEY) != 0, bytes.data(), e.size);
    }
    size_t at = 0;
    // The held audio is put after the samples, one size at a time, while each fits the bytes left.
    // at never passes bytes.size(), so the subtraction cannot wrap.
    for (size_t i = 0; ok && i < c.held.sizes.size() && c.held.sizes[i] <= c.held.bytes.size() - at; ++i) {
        ok = put(FALSE, FALSE, c.held.bytes.data() + at, c.held.sizes[i]);
        at += c.held.sizes[i];
    }
    // Read before StopRecord; it is replaced by the checked count on success.
    frames = writer.GetTotalFrames();
    // StopRecord runs even after a failed packet, so the writer is finished either way.
    if (!writer.StopRecord() || !ok) {
        printf("[RECOVER] %s could not be made.\n", newPath);
        return 0;
    }
    tagMP4FileFacts facts;
    std::string why;
    if (!CMP4FileCheck::CheckPath(newPath, facts, why)) {
        printf("[RECOVER] %s fails its check (%s).\n", newPath, why.c_str());
        return 0;
    }
    frames = facts.videoFrames;
    return 1;
}
