#ifndef RECORD_MP4_MP4FILEHEAD_H
#define RECORD_MP4_MP4FILEHEAD_H

// The fixed head every recording begins with, as the writer puts it down:
// ftyp (36 bytes), free (12, "#*Q#"), free (8, room for a 64-bit mdat
// header) and the mdat header at 56, the first sample at 64. Recovery
// writes it again rather than trust what a cut left of it.

#include <cstddef>
#include <cstdint>

#include "Function/types.h"

struct tagMP4FileHead {
    static constexpr size_t kBytes = 64;
    static constexpr uint64_t kMdatPos = 56;
    static constexpr uint64_t kLargeMdatPos = 48;
};

// The head with an mdat size of 0 (not finished).
void XMP4MakeFileHead(uint8_t (&head)[tagMP4FileHead::kBytes]);

// What the first 64 bytes of a file are.
enum emMP4FileHead {
    emMP4FileHead_Foreign,  // not the writer's head
    emMP4FileHead_Open,     // the writer's, mdat's size not written yet
    emMP4FileHead_Closed,   // the writer's with mdat's size (`mdatEnd`)
};
// Reads `head` (`len` bytes): with emMP4FileHead_Closed, the end of the mdat
// box it names in `mdatEnd` (its 32-bit size at 56, or the 16-byte large
// header at 48).
emMP4FileHead XMP4ReadFileHead(const uint8_t* head, size_t len, uint64_t& mdatEnd);

// Writes the head (mdat size 0) over the first 64 bytes of the file on `fd`.
BOOL XMP4WriteFileHead(int fd);

#endif
