#ifndef RECORD_MP4_MP4FILECHECK_H
#define RECORD_MP4_MP4FILECHECK_H

// Checks a recording that holds its trailer against its own bytes before it
// is trusted: the writer's fixed head with the mdat size, the boxes after
// mdat (the private skip box, then moov ending the file), and every track's
// sample tables as CMP4MoovReader reads them: each sample inside mdat, after
// the one before it and over no sample of the other track, the video track
// with its parameter sets and a key frame first. And against the journal
// that was kept beside it while it was written.

#include <cstdint>
#include <string>

#include "Function/types.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/Recovery/MP4MoovReader.h"

struct tagMP4FileFacts {
    uint64_t mdatEnd = 0;  // where the trailer begins
    tagMP4MoovInfo moov;
    uint32_t videoFrames = 0;
};

class CMP4FileCheck {
public:
    // Largest moov read back.
    static constexpr uint64_t kMaxMoovBytes = 16u << 20;

    // 1 when the file on `fd` of `fileSize` bytes is a whole recording, with
    // what it holds; 0 with the reason in `problem`.
    static BOOL Check(int fd, uint64_t fileSize, tagMP4FileFacts& facts, std::string& problem);
    static BOOL CheckPath(const char* path, tagMP4FileFacts& facts, std::string& problem);

    // Where a trailer was begun: the end of mdat when the head is the
    // writer's, its mdat size was written and a skip or moov box header
    // lies there. 0 when there is no sign of one.
    static uint64_t TrailerStart(int fd, uint64_t fileSize);

    // 1 when the tables hold every sample `c` names before the trailer
    // (those after it were overwritten by it); 0 with the first one they
    // lack in `problem`.
    static BOOL Agrees(const tagMP4FileFacts& facts, const tagMP4JournalContent& c, std::string& problem);
};

#endif
