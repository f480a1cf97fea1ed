#ifndef RECORD_MP4_MP4MOOVREADER_H
#define RECORD_MP4_MP4MOOVREADER_H

// Reads the moov box of a recording back (a finished file, or one whose
// trailer a cut may have torn): every track's handler, timescale, picture
// size and parameter sets, and its sample tables (stsz, stco or co64, stsc,
// stts, stss) expanded into one entry per sample. Nothing read is trusted:
// every size and count is checked against its box before it is used, and
// tables that do not describe the same samples are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Function/types.h"

// One sample as the tables give it.
struct tagMP4TableSample {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
    bool bKey;
};

struct tagMP4TrackTables {
    bool bVideo = false;  // handler "vide" (else "soun")
    uint32_t timescale = 0;
    uint32_t width = 0;   // tkhd, whole pixels
    uint32_t height = 0;
    // avc1's avcC (video): the first SPS and PPS, and the NAL length size.
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    uint32_t nalLengthSize = 0;
    uint32_t chunks = 0;
    std::vector<tagMP4TableSample> samples;  // in decode order
};

struct tagMP4MoovInfo {
    std::vector<tagMP4TrackTables> tracks;
    // The video track, null without one.
    const tagMP4TrackTables* Video() const;
};

class CMP4MoovReader {
public:
    // Samples a track may name at most (the writer's tables at the highest
    // frame rate hold fewer).
    static constexpr uint32_t kMaxSamples = 1u << 17;

    // Parses the payload of a moov box: 1 with every video and audio track
    // (tracks of other kinds are refused); 0 with the reason in `problem`.
    static BOOL Parse(const uint8_t* moov, size_t len, tagMP4MoovInfo& info, std::string& problem);
};

#endif
