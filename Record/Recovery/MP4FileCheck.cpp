/*
 * Checks a recording that claims a finished trailer against its own bytes, and against its
 * journal. Check reads the 64-byte head to learn where mdat ends. It then expects one optional
 * skip box and a moov box ending exactly at the file's end, parses moov with CMP4MoovReader, and
 * tests the video track and every sample's place. CheckPath opens a path and hands the descriptor
 * to Check. TrailerStart repeats only the head step to find where a trailer was begun. Agrees
 * walks the journal's samples and the table samples of the same kind forward together, both in
 * offset order.
 */
#include "Record/Recovery/MP4FileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "Function/common.h"
#include "Record/MP4/MP4BoxHeader.h"
#include "Record/Recovery/MP4FileHead.h"

namespace {

// Numbers the sample from one: ("video", 0, 64, 1000) gives "video sample 1 (1000 bytes at 64)".
// snprintf cuts anything past 127 characters.
std::string XSampleText(const char* kind, size_t index, uint64_t offset, uint32_t size)
{
    char text[128];
    snprintf(text, sizeof(text), "%s sample %zu (%u bytes at %" PRIu64 ")", kind, index + 1, size, offset);
    return text;
}

// Every sample of the tracks inside mdat's payload, each after the one
// before it in its track, none over another's.
bool XCheckPlaces(const tagMP4MoovInfo& moov, uint64_t mdatEnd, std::string& problem)
{
    // Collects [start, end) of every sample of both tracks so that overlaps between the tracks can
    // be found once they are sorted.
    std::vector<std::pair<uint64_t, uint64_t>> all;
    for (const tagMP4TrackTables& t : moov.tracks) {
        const char* kind = t.bVideo ? "video" : "audio";
        // Starts at the head's 64 bytes, so no sample may begin inside the head. It then holds the
        // end of the previous sample of this track.
        uint64_t end = tagMP4FileHead::kBytes;
        for (size_t i = 0; i < t.samples.size(); ++i) {
            const tagMP4TableSample& s = t.samples[i];
            // The size test runs only after offset <= mdatEnd holds, so mdatEnd - offset cannot
            // wrap. A sample of 0 bytes is refused.
            if (s.size == 0 || s.offset < end || s.offset > mdatEnd || s.size > mdatEnd - s.offset) {
                problem = XSampleText(kind, i, s.offset, s.size) +
                          (i > 0 && s.offset < end ? " before the end of the one before it" : " outside mdat");
                return false;
            }
            end = s.offset + s.size;
            all.emplace_back(s.offset, end);
        }
    }
    // After sorting by start, comparing each range with its predecessor is enough. If an earlier
    // range reached past range i, it would also reach past range i-1, and that pair is caught
    // first.
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i) {
        // Video at [64, 1064) and audio at [1000, 1200) fail here, because 1000 < 1064.
        if (all[i].first < all[i - 1].second) {
            char text[96];
            snprintf(text, sizeof(text), "samples at %" PRIu64 " and %" PRIu64 " overlap", all[i - 1].first,
                     all[i].first);
            problem = text;
            return false;
        }
    }
    return true;
}

}  // namespace

BOOL CMP4FileCheck::Check(int fd, uint64_t fileSize, tagMP4FileFacts& facts, std::string& problem)
{
    facts = tagMP4FileFacts();
    problem.clear();
    uint8_t head[tagMP4FileHead::kBytes];
    uint64_t mdatEnd = 0;
    // A file under 64 bytes cannot hold the head.
    if (fileSize < sizeof(head) || !XReadAt(fd, 0, head, sizeof(head))) {
        problem = "shorter than its head";
        return 0;
    }
    // Open means mdat's size is still 0. Anything not the writer's head is Foreign.
    const emMP4FileHead kind = XMP4ReadFileHead(head, sizeof(head), mdatEnd);
    if (kind != emMP4FileHead_Closed) {
        problem = kind == emMP4FileHead_Open ? "its mdat size was never written" : "its head is not the writer's";
        return 0;
    }
    if (mdatEnd > fileSize) {
        problem = "mdat runs past the file's end";
        return 0;
    }
    uint64_t pos = mdatEnd;
    tagMP4BoxHeader box;
    if (!XMP4ReadBoxHeader(fd, pos, fileSize, box)) {
        problem = "no whole box after mdat";
        return 0;
    }
    // Only one skip box is stepped over; a second one fails the moov test below.
    if (strcmp(box.type, "skip") == 0) {
        pos += box.size;
        if (!XMP4ReadBoxHeader(fd, pos, fileSize, box)) {
            problem = "no whole box after the skip box";
            return 0;
        }
    }
    // moov must end exactly at fileSize, so extra bytes after it or a cut moov both fail.
    if (strcmp(box.type, "moov") != 0 || pos + box.size != fileSize) {
        problem = std::string("a ") + box.type + " box where moov ending the file belongs";
        return 0;
    }
    // Bounds the allocation below before anything is read into it.
    if (box.size > kMaxMoovBytes) {
        problem = "moov too large";
        return 0;
    }
    // Only moov's payload is read, without its header.
    std::vector<uint8_t> moov(static_cast<size_t>(box.size - box.header));
    if (!XReadAt(fd, pos + box.header, moov.data(), moov.size())) {
        problem = "moov cannot be read";
        return 0;
    }
    if (!CMP4MoovReader::Parse(moov.data(), moov.size(), facts.moov, problem)) {
        return 0;
    }
    const tagMP4TrackTables* video = facts.moov.Video();
    if (video == nullptr || video->samples.empty()) {
        problem = "no video samples";
        return 0;
    }
    // The video stream must use 4-byte NAL lengths, the framing the scan and the writer use.
    if (video->sps.size() < 4 || video->pps.empty() || video->nalLengthSize != 4) {
        problem = "the video's parameter sets are not the writer's";
        return 0;
    }
    if (!video->samples[0].bKey) {
        problem = "the first video sample is no key frame";
        return 0;
    }
    if (!XCheckPlaces(facts.moov, mdatEnd, problem)) {
        return 0;
    }
    // mdatEnd and videoFrames are set only when every test has passed; facts.moov may already hold
    // parsed tables when a later test fails.
    facts.mdatEnd = mdatEnd;
    facts.videoFrames = static_cast<uint32_t>(video->samples.size());
    return 1;
}

BOOL CMP4FileCheck::CheckPath(const char* path, tagMP4FileFacts& facts, std::string& problem)
{
    // A null path counts as unopenable. O_NOFOLLOW makes a symbolic link at the path fail to open.
    const int fd = path != nullptr ? open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0) {
        problem = "cannot be opened";
        return 0;
    }
    // The closer closes fd on every return below.
    CFdCloser closer(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a file";
        return 0;
    }
    return Check(fd, static_cast<uint64_t>(st.st_size), facts, problem);
}

// A closed head gives an mdatEnd of at least 64, since a 32-bit size is at least 8 and a large one
// at least 16. That lets 0 mean no trailer.
uint64_t CMP4FileCheck::TrailerStart(int fd, uint64_t fileSize)
{
    uint8_t head[tagMP4FileHead::kBytes];
    uint64_t mdatEnd = 0;
    if (fileSize < sizeof(head) || !XReadAt(fd, 0, head, sizeof(head)) ||
        XMP4ReadFileHead(head, sizeof(head), mdatEnd) != emMP4FileHead_Closed || mdatEnd > fileSize) {
        return 0;
    }
    // A torn box still shows its type.
    uint8_t next[8];
    // Only the type field at bytes 4 to 7 is compared and the size is ignored, so a box cut short
    // still counts.
    if (fileSize - mdatEnd < sizeof(next) || !XReadAt(fd, mdatEnd, next, sizeof(next)) ||
        (memcmp(next + 4, "moov", 4) != 0 && memcmp(next + 4, "skip", 4) != 0)) {
        return 0;
    }
    return mdatEnd;
}

BOOL CMP4FileCheck::Agrees(const tagMP4FileFacts& facts, const tagMP4JournalContent& c, std::string& problem)
{
    problem.clear();
    const tagMP4TrackTables* tracks[2] = {nullptr, nullptr};
    for (const tagMP4TrackTables& t : facts.moov.tracks) {
        // Slot 0 holds the video track and slot 1 the audio track.
        tracks[t.bVideo ? 0 : 1] = &t;
    }
    size_t next[2] = {0, 0};
    size_t named[2] = {0, 0};
    for (const tagMP4JournalSample& s : c.samples) {
        if (s.kind != emMP4JournalEntry_Video && s.kind != emMP4JournalEntry_Audio) {
            continue;
        }
        // A sample ending past mdatEnd lies where the trailer was written, so the walk stops
        // there.
        if (s.offset + s.size > facts.mdatEnd) {
            break;
        }
        const int k = s.kind == emMP4JournalEntry_Video ? 0 : 1;
        const tagMP4TrackTables* t = tracks[k];
        // Table samples the journal does not name are passed over. Each journal sample must then
        // match the next table sample exactly in offset and size. A journal sample lower than one
        // already matched is reported as lacking.
        while (t != nullptr && next[k] < t->samples.size() && t->samples[next[k]].offset < s.offset) {
            ++next[k];
        }
        if (t == nullptr || next[k] == t->samples.size() || t->samples[next[k]].offset != s.offset ||
            t->samples[next[k]].size != s.size) {
            // named[k] counts matched journal samples of this kind, so a failing third video
            // record is reported as "video sample 3".
            problem = "its index lacks " + XSampleText(k == 0 ? "video" : "audio", named[k], s.offset, s.size) +
                      " of the journal";
            return 0;
        }
        ++named[k];
        ++next[k];
    }
    return 1;
}
