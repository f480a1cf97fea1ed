#ifndef RECORD_MP4_MP4DATASCAN_H
#define RECORD_MP4_MP4DATASCAN_H

// Finds the video samples of a recording in its media data alone, for a
// video whose journal is lost. Every video sample the writer puts in mdat
// is one H.264 slice behind a 4-byte big-endian length; audio runs lie
// between them before key frames. A unit is taken for a slice when its
// length fits, its NAL header is a slice (type 1, or 5 with a reference
// index) and its slice header begins a picture (first macroblock 0) of a
// known slice type with the stream's PPS id; where the units stop
// following one another the scan resynchronises on the next one that
// begins a run of such units, and a unit that such a run begins inside of
// was none. Nothing read is trusted; the data is read in bounded blocks.

#include <cstdint>
#include <vector>

#include "Function/types.h"
#include "Record/Journal/MP4JournalFormat.h"

struct tagMP4DataScanResult {
    // Video samples and lost time in file order, as a journal gives them:
    // a key frame first, each key frame flagged, a sample after skipped
    // bytes starting a chunk; frames after a gap up to the next key frame
    // as lost time.
    std::vector<tagMP4JournalSample> samples;
    uint32_t videoSamples = 0;
    uint32_t keyFrames = 0;
    uint32_t dropped = 0;      // frames kept as lost time only
    uint64_t dataEnd = 0;      // end of the last sample
    uint64_t skippedBytes = 0; // bytes between the samples (audio, damage)
};

class CMP4DataScan {
public:
    // Bytes of a slice at most (below 16 MiB).
    static constexpr uint32_t kMaxUnitBytes = (16u << 20) - 1;

    // Scans [64, end) of the file on `fd` for the slices of the stream whose
    // PPS has `ppsId`, taking at most `maxSamples` frames of `duration`
    // each. 1 with at least one key frame.
    static BOOL Scan(int fd, uint64_t end, uint32_t ppsId, uint32_t duration, uint32_t maxSamples,
                     tagMP4DataScanResult& result);

    // The id of a PPS unit (from its NAL header on); 0 when it is none.
    static BOOL ReadPpsId(const std::vector<uint8_t>& pps, uint32_t& id);
};

#endif
