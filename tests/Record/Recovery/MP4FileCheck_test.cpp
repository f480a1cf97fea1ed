// A recording holding its trailer, checked before it is trusted: its head,
// the boxes after mdat and every track's sample tables against the file,
// and the tables against the journal kept beside it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Function/ByteOrder.h"
#include "Record/Recovery/MP4FileCheck.h"
#include "Record/Recovery/MP4MoovReader.h"
#include "Record/MP4/MP4TestFile.h"

namespace {

using namespace mp4test;

typedef std::vector<uint8_t> Bytes;

const char* const kStbl0 = "moov/trak[0]/mdia/minf/stbl/";

// A finished file of three GOPs of ten frames, audio before each key frame.
Bytes MakeFile(const std::string& path)
{
    CMP4Muxer mux;
    if (!XOpenTestMuxer(mux, path)) {
        return {};
    }
    uint32_t video = 0;
    uint32_t audio = 0;
    for (int g = 0; g < 3; ++g) {
        for (int a = 0; a < 3; ++a, ++audio) {
            const Bytes s = XMarkedSample('A', audio, 40);
            mux.WriteAudioPacket(s.data(), 40, 1024);
        }
        for (int f = 0; f < 10; ++f, ++video) {
            const Bytes s = XMarkedSample('V', video, 300 + video % 7);
            mux.WriteVideoPacket(s.data(), static_cast<uint32_t>(s.size()), 3000, f == 0);
        }
    }
    int64_t size = 0;
    return mux.WriteTrailer(&size) ? XReadAll(path) : Bytes();
}

void Write(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

BOOL Check(const std::string& path, tagMP4FileFacts& facts, std::string& problem)
{
    return CMP4FileCheck::CheckPath(path.c_str(), facts, problem);
}

// Offset of the first entry of a full box's table (after `skip` bytes past
// its version and flags).
size_t Entries(const Bytes& b, const std::string& box, size_t skip = 4)
{
    // The 12 bytes skipped are the 8-byte box header plus the 4 bytes of version and flags, and
    // `skip` then passes the first field; a box that is not found gives 0.
    const tagBox found = XFindBox(b, box);
    return found.found ? found.offset + 12 + skip : 0;
}

struct tagCheckCase {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* problem;  // part of the reason; "" when the file passes
};

TEST(MP4FileCheck, TablesAgainstTheFile)
{
    CScratchDir dir;
    const Bytes base = MakeFile(dir / "base.mp4");
    ASSERT_FALSE(base.empty());
    const tagBox moov = XFindBox(base, "moov");
    const tagBox mdat = XFindBox(base, "mdat");
    ASSERT_TRUE(moov.found && mdat.found);
    const std::string stbl = kStbl0;
    // Each change targets a field by offset. With the default skip, Entries lands on stsz's sample
    // count and on the first entry of stts (its sample count), stss (a 1-based sample number, so
    // +8 is the third), stsc (first chunk; +4 is samples per chunk, so 3 chunks of 11 name 33 of
    // 30) and stco (first chunk offset; +4 is the second chunk's). &b[56] is mdat's 32-bit size.
    // 64 + 3 * 40 + 100 is 100 bytes into the first video chunk, which begins at 184 after the
    // 64-byte head and three 40-byte audio samples.
    const tagCheckCase cases[] = {
        {"whole", [](Bytes&) {}, ""},
        {"the second half of moov zeroed",
         [&](Bytes& b) { std::fill(b.begin() + moov.offset + moov.size / 2, b.end(), 0); }, "track"},
        {"moov cut short", [](Bytes& b) { b.resize(b.size() - 100); }, "no whole box after mdat"},
        {"bytes after moov", [](Bytes& b) { b.insert(b.end(), 8, 0); }, "moov ending the file"},
        {"the head zeroed", [](Bytes& b) { std::fill(b.begin(), b.begin() + 64, 0); }, "head is not the writer's"},
        {"mdat's size never written", [](Bytes& b) { XPutBE32(&b[56], 0); }, "mdat size was never written"},
        {"mdat's size 4 too large", [](Bytes& b) { XPutBE32(&b[56], XGetBE32(&b[56]) + 4); },
         "no whole box after mdat"},
        {"mdat's size 8 too small", [](Bytes& b) { XPutBE32(&b[56], XGetBE32(&b[56]) - 8); }, "after mdat"},
        {"mdat's size in the large form", [&](Bytes& b) {
             // The large form starts mdat's header 8 bytes sooner, at 48: size 1 there, the type
             // at 52 and a 64-bit size over 56..63. The box now begins 8 bytes earlier, so its
             // size grows by 8, mdat still ends where it did, and the file must pass.
             XPutBE32(&b[48], 1);
             memcpy(&b[52], "mdat", 4);
             // The high word is 0 because this file's mdat size fits in 32 bits.
             XPutBE32(&b[56], 0);
             XPutBE32(&b[60], static_cast<uint32_t>(mdat.size + 8));
         },
         ""},
        {"a video chunk beyond mdat",
         [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stco") + 4], static_cast<uint32_t>(mdat.offset + mdat.size)); },
         "outside mdat"},
        {"a video chunk over an audio run",
         [&](Bytes& b) {
             // Sample 9 is the last of the first video chunk. 20 bytes past its end falls inside
             // the first 40-byte audio sample of the second GOP, which the writer puts before that
             // GOP's key frame.
             const tagSampleRef last = XSampleMap(b, 0)[9];
             XPutBE32(&b[Entries(b, stbl + "stco") + 4], static_cast<uint32_t>(last.offset + last.size + 20));
         },
         "overlap"},
        {"a video chunk before the one before it",
         [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stco") + 4], 64 + 3 * 40 + 100); }, "before the end"},
        {"stsz one sample short",
         [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stsz")], 29); }, "stts names more than 29 samples"},
        {"stts one sample short", [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stts")], 29); }, "stts names 29"},
        {"stss names sample 0", [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stss")], 0); }, "stss names sample 0"},
        {"stss beyond the samples", [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stss") + 8], 31); },
         "stss names sample 31"},
        {"the first video sample no key frame", [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stss")], 2); },
         "no key frame"},
        {"stsc beginning at chunk 2", [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stsc")], 2); }, "stsc entry 0"},
        {"stsc naming more samples than stsz",
         [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stsc") + 4], 11); }, "more than 30 samples"},
        {"an absurd sample count",
         [&](Bytes& b) { XPutBE32(&b[Entries(b, stbl + "stsz")], 0xFFFFFFF0u); }, "stsz of"},
        {"avcC without its PPS",
         [&](Bytes& b) {
             // In avcC the 6 bytes after the header run through the SPS count, and the 16-bit SPS
             // length sits at +14. Skipping that length past +16 reaches the PPS count, which is
             // zeroed here.
             const tagBox avcC = XFindBox(b, stbl + "stsd/avc1/avcC");
             b[avcC.offset + 8 + 6 + 2 + XBE16(b, avcC.offset + 8 + 6)] = 0;
         },
         "avcC without a PPS"},
    };
    // Every case starts from a fresh copy of the base and overwrites the same path, so no change
    // carries over to the next case.
    for (const tagCheckCase& k : cases) {
        Bytes b = base;
        k.change(b);
        Write(dir / "v.mp4", b);
        tagMP4FileFacts facts;
        std::string problem;
        const BOOL ok = Check(dir / "v.mp4", facts, problem);
        // An empty expected reason marks a passing case. It must still report 30 video frames (3
        // GOPs of ten) and the mdat end found in the unchanged base.
        if (k.problem[0] == '\0') {
            EXPECT_TRUE(ok) << k.name << ": " << problem;
            EXPECT_EQ(facts.videoFrames, 30u) << k.name;
            EXPECT_EQ(facts.mdatEnd, mdat.offset + mdat.size) << k.name;
        } else {
            EXPECT_FALSE(ok) << k.name;
            // The reason is matched as a substring, so the table only names the part that
            // identifies the rule broken.
            EXPECT_NE(problem.find(k.problem), std::string::npos) << k.name << ": " << problem;
        }
    }
}

// What the reader takes back is what the writer's tables say, sample by
// sample, as the tests' own box reader places them.
TEST(MP4FileCheck, ReadsEverySampleWhereTheWriterPutIt)
{
    CScratchDir dir;
    const Bytes b = MakeFile(dir / "a.mp4");
    tagMP4FileFacts facts;
    std::string problem;
    ASSERT_TRUE(Check(dir / "a.mp4", facts, problem)) << problem;
    ASSERT_EQ(facts.moov.tracks.size(), 2u);
    // Track 0 is video and track 1 audio. Each sample is compared with the offset and size found
    // by the tests' own walk of the same tables.
    for (int t = 0; t < 2; ++t) {
        const tagMP4TrackTables& tables = facts.moov.tracks[t];
        EXPECT_EQ(tables.bVideo, t == 0);
        const std::vector<tagSampleRef> map = XSampleMap(b, t);
        ASSERT_EQ(tables.samples.size(), map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(tables.samples[i].offset, map[i].offset) << t << " " << i;
            EXPECT_EQ(tables.samples[i].size, map[i].size) << t << " " << i;
            // Durations are the ones MakeFile passed, 3000 per video sample and 1024 per audio
            // sample.
            EXPECT_EQ(tables.samples[i].duration, t == 0 ? 3000u : 1024u);
            // Every audio sample counts as a key, while video is keyed only on the first of each
            // ten.
            EXPECT_EQ(tables.samples[i].bKey, t == 1 || i % 10 == 0) << t << " " << i;
        }
    }
    const tagMP4TrackTables& v = *facts.moov.Video();
    EXPECT_EQ(v.timescale, 90000u);
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.height, 1080u);
    const tagH264SPSPPS vos = XTestSpsPps();
    EXPECT_EQ(v.sps, Bytes(vos.sps, vos.sps + vos.sps_len));
    EXPECT_EQ(v.pps, Bytes(vos.pps, vos.pps + vos.pps_len));
}

// A moov cut at every byte is refused without reading past its end; cut
// between two of its boxes, what it holds is read.
TEST(MP4MoovReader, CutAtEveryByte)
{
    CScratchDir dir;
    const Bytes b = MakeFile(dir / "a.mp4");
    const tagBox moov = XFindBox(b, "moov");
    ASSERT_TRUE(moov.found);
    // The 8-byte moov header is left out, since Parse is given only the payload.
    const size_t payload = static_cast<size_t>(moov.size) - 8;
    std::vector<size_t> boundaries;
    for (const tagBox& c : XChildren(b, moov.offset + 8, moov.offset + moov.size)) {
        // Each boundary is the end of one child, measured from the start of the payload.
        boundaries.push_back(c.offset + c.size - moov.offset - 8);
    }
    ASSERT_EQ(boundaries.size(), 3u);  // mvhd, the video and the audio track
    for (size_t len = 0; len <= payload; ++len) {
        // A buffer of its own, so that a read past the cut is caught.
        const Bytes cut(b.begin() + moov.offset + 8, b.begin() + moov.offset + 8 + len);
        tagMP4MoovInfo info;
        std::string problem;
        const BOOL ok = CMP4MoovReader::Parse(cut.data(), cut.size(), info, problem);
        const bool boundary = std::find(boundaries.begin(), boundaries.end(), len) != boundaries.end();
        // Parse must succeed exactly at child boundaries. Length 0 is not one of them, so an empty
        // payload is refused.
        EXPECT_EQ(ok != 0, boundary) << len << ": " << problem;
        if (ok) {
            // The track count equals the boundary's index: 0 after mvhd, 1 after the video trak, 2
            // at the full payload.
            EXPECT_EQ(info.tracks.size(), static_cast<size_t>(boundary ? std::find(boundaries.begin(), boundaries.end(),
                                                                                   len) -
                                                                             boundaries.begin()
                                                                       : 0));
        }
    }
}

struct tagAgreeCase {
    const char* name;
    std::function<void(std::vector<tagMP4JournalSample>&, uint64_t mdatEnd)> change;
    bool bAgrees;
};

TEST(MP4FileCheck, TablesAgainstTheJournal)
{
    CScratchDir dir;
    // Only the file on disk is used here, so the returned bytes are dropped.
    MakeFile(dir / "a.mp4");
    tagMP4FileFacts facts;
    std::string problem;
    ASSERT_TRUE(Check(dir / "a.mp4", facts, problem)) << problem;
    // The journal the writer would have kept: every sample in file order.
    std::vector<tagMP4JournalSample> all;
    for (const tagMP4TrackTables& t : facts.moov.tracks) {
        for (const tagMP4TableSample& s : t.samples) {
            all.push_back({s.offset, s.size, s.duration,
                           static_cast<uint8_t>(t.bVideo ? emMP4JournalEntry_Video : emMP4JournalEntry_Audio), 0});
        }
    }
    // Sorting by offset gives file order, interleaving the tracks as MakeFile wrote them: three
    // audio samples, then ten video, per GOP.
    std::sort(all.begin(), all.end(),
              [](const tagMP4JournalSample& a, const tagMP4JournalSample& b) { return a.offset < b.offset; });
    const tagAgreeCase cases[] = {
        {"the same samples", [](std::vector<tagMP4JournalSample>&, uint64_t) {}, true},
        {"the journal lagging behind", [](std::vector<tagMP4JournalSample>& j, uint64_t) { j.resize(j.size() - 12); },
         true},
        {"a sample more than the tables, inside mdat",
         [](std::vector<tagMP4JournalSample>& j, uint64_t) {
             // The last sample is shrunk by 100 bytes so that the added 100-byte sample ends where
             // it did, still inside mdat.
             j.back().size -= 100;
             j.push_back({j.back().offset + j.back().size, 100, 3000, emMP4JournalEntry_Video, 0});
         },
         false},
        {"samples after mdat's end (the trailer went over them)",
         [](std::vector<tagMP4JournalSample>& j, uint64_t end) {
             j.push_back({end, 300, 3000, emMP4JournalEntry_Video, 0});
             j.push_back({end + 300, 40, 1024, emMP4JournalEntry_Audio, 0});
         },
         true},
        {"a sample of another size", [](std::vector<tagMP4JournalSample>& j, uint64_t) { j[5].size += 1; }, false},
        {"an audio sample the tables take for video",
         [](std::vector<tagMP4JournalSample>& j, uint64_t) { j[0].kind = emMP4JournalEntry_Video; }, false},
        {"lost time between", [](std::vector<tagMP4JournalSample>& j, uint64_t) {
             // A lost-time entry carries no bytes, offset and size 0, so it names no place in the
             // file.
             j.insert(j.begin() + 8, {0, 0, 3000, emMP4JournalEntry_VideoLost, 0});
         },
         true},
    };
    for (const tagAgreeCase& k : cases) {
        tagMP4JournalContent c;
        c.samples = all;
        // mdatEnd is passed in so that a case can place samples at and past it.
        k.change(c.samples, facts.mdatEnd);
        EXPECT_EQ(CMP4FileCheck::Agrees(facts, c, problem) != 0, k.bAgrees) << k.name << ": " << problem;
    }
}

TEST(MP4FileCheck, TrailerStart)
{
    CScratchDir dir;
    const Bytes base = MakeFile(dir / "a.mp4");
    const tagBox mdat = XFindBox(base, "mdat");
    // When the trailer is found, this value is where it starts.
    const uint64_t end = mdat.offset + mdat.size;
    struct {
        const char* name;
        std::function<void(Bytes&)> change;
        uint64_t start;
    } cases[] = {
        {"whole", [](Bytes&) {}, end},
        {"moov torn after its header", [&](Bytes& b) { std::fill(b.begin() + end + 8, b.end(), 0); }, end},
        {"mdat's size not written", [](Bytes& b) { XPutBE32(&b[56], 0); }, 0},
        {"no box header where mdat ends", [&](Bytes& b) { std::fill(b.begin() + end, b.end(), 0); }, 0},
        {"the head zeroed", [](Bytes& b) { std::fill(b.begin(), b.begin() + 64, 0); }, 0},
    };
    for (const auto& k : cases) {
        Bytes b = base;
        k.change(b);
        Write(dir / "v.mp4", b);
        const int fd = open((dir / "v.mp4").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The trailer start is mdat's end when a box header sits there, even if the moov after
        // that header is zeroed. It is 0 when mdat's size was never written, when nothing but
        // zeros follows mdat, or when the head is not the writer's.
        EXPECT_EQ(CMP4FileCheck::TrailerStart(fd, b.size()), k.start) << k.name;
        close(fd);
    }
}

}  // namespace
