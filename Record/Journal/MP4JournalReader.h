#ifndef RECORD_MP4_MP4JOURNALREADER_H
#define RECORD_MP4_MP4JOURNALREADER_H

// Reads a recovery journal (MP4JournalFormat.h) back from card bytes that
// may be cut at any point, garbled or made up, against the size of its
// video. Nothing read is trusted: every count, size and offset is checked
// before it is used. A damaged record loses what it names: reading goes on
// at the next record that holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Function/types.h"
#include "Record/Journal/MP4JournalFormat.h"

// What a journal gave back.
struct tagMP4JournalContent {
    tagMP4JournalHeader header;
    // Every sample and lost time kept, in the order written, each sample
    // wholly inside the video and after the one before it.
    std::vector<tagMP4JournalSample> samples;
    uint32_t videoSamples = 0;
    uint32_t audioSamples = 0;
    uint32_t videoKeyFrames = 0;
    // End of the last sample kept (the mdat payload ends there; 0: none).
    uint64_t dataEnd = 0;
    // The last alarm record.
    uint32_t alarmMask = 0;
    std::vector<uint8_t> snapshots;  // records of 73 bytes
    // The last names record.
    BOOL bHasNames = 0;
    int resFlag = 1080;
    BOOL bParking = 0;
    int titleIndex = -1;
    // The audio frames held after the last samples record (none when a
    // samples record followed the last held record).
    tagMP4JournalHeld held;
    // Where the video ends because its samples went on in the next video
    // (0: not cut).
    uint64_t cutOffset = 0;
    // The last next record.
    tagMP4JournalNext next;
    // The video this one continues (empty name: none).
    tagMP4JournalPrevious previous;
    uint32_t records = 0;      // good records, the header included
    uint32_t lostRecords = 0;  // records skipped as damaged (by their numbers)
    // Good records whose content did not fit (but for samples the file's
    // end tore).
    uint32_t badRecords = 0;
    // Video samples after a loss left out as lost time up to the next key
    // frame.
    uint32_t videoDropped = 0;
    // What was skipped or left out, and why; empty when everything was used.
    std::string problem;
};

class CMP4JournalReader {
public:
    // Table capacities of a file at `fps` (as the writer sizes them).
    static uint32_t MaxVideoSamples(uint32_t fps);
    static uint32_t MaxAudioSamples();

    // Reads `len` bytes of a journal whose video holds `fileSize` bytes.
    // 0 when there is no usable header (`problem` says why, the header
    // left empty); otherwise 1
    // with every good record used: a record that is cut, fails its CRC or
    // breaks the sequence is skipped up to the next one whose frame and CRC
    // hold and whose number follows the last good one's; a samples record
    // whose entries do not fit loses them from the first that does not.
    // After any loss, video samples up to the next key frame are kept as
    // lost time.
    static BOOL Parse(const uint8_t* data, size_t len, uint64_t fileSize, tagMP4JournalContent& content);
    // The previous record among the first records of a journal (the rest
    // is not read); 0 when there is none.
    static BOOL ReadPrevious(const uint8_t* data, size_t len, tagMP4JournalPrevious& previous);
    // Keeps the samples before the first one at or after `offset` (and no
    // held audio when any went), with the counts and the data end to match.
    static void CutAt(tagMP4JournalContent& content, uint64_t offset);
};

#endif
