#ifndef TESTS_SUPPORT_MP4STRUCTURE_H
#define TESTS_SUPPORT_MP4STRUCTURE_H

// A recording read back on its own, from its bytes alone: the top-level
// boxes must tile the file (ftyp first, one mdat, one moov after it), every
// track's sample tables must agree with each other (stts, stsc, stsz, stco
// or co64, stss) and put every sample inside mdat without two overlapping,
// and the video track must begin with a key frame and hold whole H.264
// units, each with its 4-byte length, IDR slices exactly in the key samples.

#include <cstdint>
#include <string>
#include <vector>

struct tagMP4Sample {
    uint64_t offset;
    uint32_t size;
    bool bKey;
};

struct tagMP4Track {
    std::string handler;  // "vide", "soun"
    uint32_t timescale = 0;
    std::vector<tagMP4Sample> samples;
};

class CMP4StructureReader {
public:
    // Reads `bytes`; true when nothing is wrong with them.
    bool Read(const std::string& bytes);
    const std::vector<std::string>& GetProblems() const { return m_Problems; }
    const std::vector<tagMP4Track>& GetTracks() const { return m_Tracks; }
    // The video track, null when there is none.
    const tagMP4Track* GetVideo() const;

private:
    struct tagBox {
        uint64_t at;      // where the box begins
        uint64_t body;    // where its contents begin
        uint64_t end;
        std::string type;
    };

    // The boxes from `from` to `to`; false (with a problem) when they do not tile it.
    bool Boxes(uint64_t from, uint64_t to, std::vector<tagBox>& out, const std::string& where);
    // The one child of `type`; null (with a problem when `bNeeded`) when there is none.
    const tagBox* Child(const std::vector<tagBox>& boxes, const char* type, const std::string& where,
                        bool bNeeded = true);
    bool ReadTrack(const tagBox& trak, int number);
    void CheckVideo(const tagMP4Track& track);
    uint32_t U32(uint64_t at) const;
    uint64_t U64(uint64_t at) const;
    bool Has(uint64_t at, uint64_t len, uint64_t end) const { return at <= end && len <= end - at; }
    void Problem(const std::string& what) { m_Problems.push_back(what); }

    const std::string* m_lpBytes = nullptr;
    uint64_t m_nMdatBody = 0;
    uint64_t m_nMdatEnd = 0;
    std::vector<std::string> m_Problems;
    std::vector<tagMP4Track> m_Tracks;
};

#endif
