// The recovery journal: what the writer puts on the card, read back by the
// reader, and the reader against torn and hostile journals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Function/ByteOrder.h"
#include "Function/Crc32.h"
#include "Record/Journal/MP4Journal.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/RecordFileTestSupport.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// timescale is fps * 3000, so a video duration of 3000 is one frame at any fps.
tagMP4JournalHeader Header(uint32_t fps = 30)
{
    tagMP4JournalHeader h;
    h.fileType = 0;
    h.fps = fps;
    h.timescale = fps * 3000;
    h.width = 1920;
    h.height = 1080;
    h.creationTime = 3787000000ull;
    h.name = "20240105083000_0.MP4";
    h.sps = {0x67, 0x4d, 0x40, 0x28, 0x95};
    h.pps = {0x68, 0xee, 0x3c, 0x80};
    return h;
}

// The entry's offset is left 0. The reader derives offsets from the record's start offset and the
// sizes before it, as samples[1] at 64 + 5000 shows.
tagMP4JournalSample Video(uint32_t size, bool key)
{
    return tagMP4JournalSample{0, size, 3000, emMP4JournalEntry_Video,
                               static_cast<uint8_t>(key ? MP4_JOURNAL_FLAG_KEY : 0)};
}

tagMP4JournalSample Audio(uint32_t size)
{
    return tagMP4JournalSample{0, size, 1024, emMP4JournalEntry_Audio, 0};
}

// A journal of `gops` records of one GOP each (a key frame, 29 P-frames,
// two audio frames) from offset 64 on, and a names record.
struct tagJournal {
    Bytes bytes;
    std::vector<size_t> recordEnds;  // byte after each record
    uint64_t dataEnd = 64;
};

// Record numbers run 0 for the header, 1 to `gops` for the samples records, and gops + 1 for
// names. Each samples record holds its start offset, the entry count and 32 entries. One GOP adds
// 5000 + 29 * 700 + 410 = 25710 bytes, so 3 GOPs end at 64 + 77130 = 77194.
tagJournal MakeJournal(int gops, const tagMP4JournalHeader& h = Header())
{
    tagJournal j;
    CMP4JournalBuffer b;
    b.PutHead();
    uint32_t seq = 0;
    b.BeginRecord(emMP4JournalRecord_Header, seq++);
    b.PutHeader(h);
    b.EndRecord();
    j.recordEnds.push_back(b.Bytes().size());
    for (int g = 0; g < gops; ++g) {
        std::vector<tagMP4JournalSample> gop = {Video(5000, true)};
        gop.insert(gop.end(), 29, Video(700, false));
        gop.push_back(Audio(200));
        gop.push_back(Audio(210));
        b.BeginRecord(emMP4JournalRecord_Samples, seq++);
        b.Put64(j.dataEnd);
        b.Put32(static_cast<uint32_t>(gop.size()));
        for (const tagMP4JournalSample& s : gop) {
            b.PutEntry(s);
            j.dataEnd += s.size;
        }
        b.EndRecord();
        j.recordEnds.push_back(b.Bytes().size());
    }
    b.BeginRecord(emMP4JournalRecord_Names, seq++);
    // Names payload: resolution 720, parking 1, a 0 byte, then title index 2, as the reader test
    // reads them back.
    b.Put16(720);
    b.Put8(1);
    b.Put8(0);
    b.Put32(2);
    b.EndRecord();
    j.recordEnds.push_back(b.Bytes().size());
    j.bytes = b.Bytes();
    return j;
}

// Rewrites the CRC of the record ending at `end` after a change inside it.
void Reseal(Bytes& b, size_t start, size_t end)
{
    // The CRC covers the record from `start` up to its last four bytes, which hold it big-endian.
    // `start` must be the record's first byte.
    XPutBE32(&b[end - 4], crc32(0, &b[start], end - 4 - start));
}

TEST(MP4JournalReader, ReadsWhatTheFormatWrites)
{
    const tagJournal j = MakeJournal(3);
    tagMP4JournalContent c;
    ASSERT_TRUE(CMP4JournalReader::Parse(j.bytes.data(), j.bytes.size(), j.dataEnd, c));
    EXPECT_EQ(c.problem, "");
    // Header, three samples records and names; 3 * 32 = 96 samples.
    EXPECT_EQ(c.records, 5u);
    EXPECT_EQ(c.header.name, "20240105083000_0.MP4");
    EXPECT_EQ(c.header.fps, 30u);
    EXPECT_EQ(c.header.sps, Header().sps);
    EXPECT_EQ(c.videoSamples, 90u);
    EXPECT_EQ(c.videoKeyFrames, 3u);
    EXPECT_EQ(c.audioSamples, 6u);
    EXPECT_EQ(c.dataEnd, j.dataEnd);
    ASSERT_EQ(c.samples.size(), 96u);
    EXPECT_EQ(c.samples[0].offset, 64u);
    EXPECT_EQ(c.samples[1].offset, 64u + 5000u);
    // samples[32] is the second GOP's key frame at 64 + 25710.
    EXPECT_EQ(c.samples[32].offset, 64u + 5000u + 29u * 700u + 410u);
    EXPECT_TRUE(c.bHasNames);
    EXPECT_EQ(c.resFlag, 720);
    EXPECT_TRUE(c.bParking);
    EXPECT_EQ(c.titleIndex, 2);
}

// Cut at every byte: nothing is ever kept that the bytes before the cut do
// not hold whole, and a longer journal never keeps less.
TEST(MP4JournalReader, CutAtEveryByte)
{
    const tagJournal j = MakeJournal(3);
    size_t lastKept = 0;
    for (size_t len = 0; len <= j.bytes.size(); ++len) {
        tagMP4JournalContent c;
        const BOOL ok = CMP4JournalReader::Parse(j.bytes.data(), len, j.dataEnd, c);
        // Parse succeeds exactly when the header record is whole.
        EXPECT_EQ(ok != 0, len >= j.recordEnds[0]) << len;
        size_t whole = 0;
        // Counts the samples records wholly before the cut, never the names record. At len =
        // recordEnds[2] it gives 2, so 64 samples.
        while (whole + 1 < j.recordEnds.size() - 1 && j.recordEnds[whole + 1] <= len) {
            ++whole;
        }
        EXPECT_EQ(c.samples.size(), whole * 32) << len;
        EXPECT_GE(c.samples.size(), lastKept) << len;
        lastKept = c.samples.size();
        // A cut inside a record, short of the full journal, must be reported.
        if (ok && len != j.bytes.size() && std::find(j.recordEnds.begin(), j.recordEnds.end(), len) == j.recordEnds.end()) {
            EXPECT_NE(c.problem.find("cut off"), std::string::npos) << len << ": " << c.problem;
        }
    }
}

// Each case changes a copy of the 3-GOP journal and/or the file size it is read against.
struct tagHostileCase {
    const char* name;
    std::function<void(tagJournal&, uint64_t& fileSize)> change;
    bool bHeader;         // a usable header remains
    size_t keptSamples;
    const char* problem;  // part of the message, "" for none
};

TEST(MP4JournalReader, HostileJournals)
{
    const tagHostileCase cases[] = {
        {"intact", [](tagJournal&, uint64_t&) {}, true, 96, ""},
        {"wrong magic", [](tagJournal& j, uint64_t&) { j.bytes[0] = 'X'; }, false, 0, "not a journal"},
        {"unknown version", [](tagJournal& j, uint64_t&) { j.bytes[7] = 3; }, false, 0, "version 3"},
        {"garbage", [](tagJournal& j, uint64_t&) { j.bytes.assign(300, 0xA5); }, false, 0, "not a journal"},
        {"header with absurd fps",
         [](tagJournal& j, uint64_t&) {
             // Offset 8 is where the header record starts, after the 8-byte head, so the value
             // lands inside its payload. Resealing keeps the CRC good, so only the value itself is
             // refused.
             XPutBE32(&j.bytes[8 + 12 + 4], 100000);
             Reseal(j.bytes, 8, j.recordEnds[0]);
         },
         false, 0, "no valid header"},
        {"checksum of the second record broken", [](tagJournal& j, uint64_t&) { j.bytes[j.recordEnds[1] + 40] ^= 1; },
         true, 64, "record 2 fails its checksum, read on at record 3"},
        {"garbage after the last record",
         [](tagJournal& j, uint64_t&) { j.bytes.insert(j.bytes.end(), 100, 0x5A); }, true, 96, "record 5"},
        {"garbage between two records",
         [](tagJournal& j, uint64_t&) { j.bytes.insert(j.bytes.begin() + j.recordEnds[1], 100, 0x5A); }, true, 96,
         "read on at record 2 (100 bytes skipped)"},
        {"last sample torn by the file's end", [](tagJournal&, uint64_t& size) { size -= 1; }, true, 95,
         "beyond the file end"},
        {"file ends inside the second key frame",
         [](tagJournal& j, uint64_t& size) { size = 64 + (j.dataEnd - 64) / 3 + 100; }, true, 32,
         "beyond the file end"},
        {"samples before the end of the last ones",
         [](tagJournal& j, uint64_t&) {
             // recordEnds[1] + 12 is the second samples record's start offset, set back to 64
             // where the first run began.
             XPutBE64(&j.bytes[j.recordEnds[1] + 12], 64);
             Reseal(j.bytes, j.recordEnds[1], j.recordEnds[2]);
         },
         true, 64, "before the end of the last one"},
        {"absurd entry count",
         [](tagJournal& j, uint64_t&) {
             // The count field of the first samples record, after its 12-byte record head and
             // 8-byte start offset.
             XPutBE32(&j.bytes[j.recordEnds[0] + 12 + 8], 0xFFFFFFFFu);
             Reseal(j.bytes, j.recordEnds[0], j.recordEnds[1]);
         },
         true, 64, "for 4294967295 entries"},
        {"absurd record length",
         [](tagJournal& j, uint64_t&) { XPutBE32(&j.bytes[j.recordEnds[2]], 0x7FFFFFF0u); }, true, 64,
         "absurd length"},
        {"the header's length garbled",
         [](tagJournal& j, uint64_t&) { XPutBE32(&j.bytes[8], 0x7FFFFFF0u); }, false, 0, "no valid header record"},
        {"record out of sequence",
         [](tagJournal& j, uint64_t&) {
             // +8 is the record number; 1 is already held by the record before.
             XPutBE32(&j.bytes[j.recordEnds[1] + 8], 1);
             Reseal(j.bytes, j.recordEnds[1], j.recordEnds[2]);
         },
         true, 64, "out of sequence"},
        {"unknown entry kind",
         [](tagJournal& j, uint64_t&) {
             // Entries are 10 bytes each from +24, so this is the first byte of entry 5. The five
             // entries before it survive, plus the 64 of the next two records.
             j.bytes[j.recordEnds[0] + 12 + 12 + 10 * 5] = 9;
             Reseal(j.bytes, j.recordEnds[0], j.recordEnds[1]);
         },
         true, 5 + 64, "unknown kind 9"},
        {"more video samples than a 1 fps file holds",
         [](tagJournal& j, uint64_t&) { j = MakeJournal(10, Header(1)); }, true, 32 * 8 + 24,
         "more video samples"},
        {"a cut record, every samples record garbled",
         [](tagJournal& j, uint64_t&) {
             // Flips a byte in samples records 1 to 3, leaving the header and names intact, then
             // appends a cut record numbered 5.
             for (size_t r = 0; r + 2 < j.recordEnds.size(); ++r) {
                 j.bytes[j.recordEnds[r] + 30] ^= 1;
             }
             CMP4JournalBuffer b;
             b.BeginRecord(emMP4JournalRecord_Cut, 5);
             b.Put64(64 + 5000);
             b.EndRecord();
             j.bytes.insert(j.bytes.end(), b.Bytes().begin(), b.Bytes().end());
         },
         true, 0, "read on at record 4"},
    };
    const tagJournal base = MakeJournal(3);
    for (const tagHostileCase& k : cases) {
        tagJournal j = base;
        uint64_t fileSize = base.dataEnd;
        k.change(j, fileSize);
        // When a case rebuilt the journal with another data end and left the size alone, the file
        // size follows the new end.
        if (j.dataEnd != base.dataEnd && fileSize == base.dataEnd) {
            fileSize = j.dataEnd;
        }
        tagMP4JournalContent c;
        const BOOL ok = CMP4JournalReader::Parse(j.bytes.data(), j.bytes.size(), fileSize, c);
        EXPECT_EQ(ok != 0, k.bHeader) << k.name;
        EXPECT_EQ(c.samples.size(), k.keptSamples) << k.name;
        if (k.problem[0] == '\0') {
            EXPECT_EQ(c.problem, "") << k.name;
        } else {
            EXPECT_NE(c.problem.find(k.problem), std::string::npos) << k.name << ": " << c.problem;
        }
        uint64_t end = 0;
        for (const tagMP4JournalSample& s : c.samples) {
            // No kept sample may reach past the file size. dataEnd is where the last video or
            // audio sample ends, or 0 when none is kept.
            EXPECT_LE(s.offset + s.size, fileSize) << k.name;
            end = s.kind == emMP4JournalEntry_Video || s.kind == emMP4JournalEntry_Audio ? s.offset + s.size : end;
        }
        EXPECT_EQ(c.dataEnd, end) << k.name;
    }
}

// A journal of `gops` GOPs of 30 frames written in two records each, as a
// flush in the middle of a GOP leaves them: a key frame, 14 P-frames and an
// audio frame; 15 P-frames and an audio frame. A held record at the end.
struct tagSplitJournal {
    Bytes bytes;
    std::vector<size_t> starts;  // start of each record, header first
    uint64_t dataEnd = 64;
};

// Each run record holds 16 entries: 12 + 8 + 4 + 160 + 4 = 188 bytes, the size the damage cases
// count in. One GOP is 5000 + 29 * 700 + 2 * 200 = 25700 bytes. `starts` ends with the held
// record's start and then the journal's end, so starts[2 * gops + 1] is the held record.
tagSplitJournal MakeSplitJournal(int gops)
{
    tagSplitJournal j;
    CMP4JournalBuffer b;
    b.PutHead();
    uint32_t seq = 0;
    j.starts.push_back(b.Bytes().size());
    b.BeginRecord(emMP4JournalRecord_Header, seq++);
    b.PutHeader(Header());
    b.EndRecord();
    for (int g = 0; g < gops * 2; ++g) {
        std::vector<tagMP4JournalSample> run;
        if (g % 2 == 0) {
            run.push_back(Video(5000, true));
            run.insert(run.end(), 14, Video(700, false));
        } else {
            run.insert(run.end(), 15, Video(700, false));
        }
        run.push_back(Audio(200));
        j.starts.push_back(b.Bytes().size());
        b.BeginRecord(emMP4JournalRecord_Samples, seq++);
        b.Put64(j.dataEnd);
        b.Put32(static_cast<uint32_t>(run.size()));
        for (const tagMP4JournalSample& s : run) {
            b.PutEntry(s);
            j.dataEnd += s.size;
        }
        b.EndRecord();
    }
    // One held 3-byte audio frame.
    tagMP4JournalHeld held;
    held.sizes = {3};
    held.durations = {1024};
    held.bytes = {1, 2, 3};
    j.starts.push_back(b.Bytes().size());
    b.BeginRecord(emMP4JournalRecord_Held, seq++);
    b.PutHeld(held);
    b.EndRecord();
    j.starts.push_back(b.Bytes().size());
    j.bytes = b.Bytes();
    return j;
}

struct tagDamageCase {
    const char* name;
    std::function<void(tagSplitJournal&)> damage;
    uint32_t lostRecords;
    uint32_t videoSamples;  // kept as samples
    uint32_t dropped;       // kept as lost time up to the next key frame
    uint32_t audioSamples;
    bool bHeld;
    const char* problem;  // part of the message, "" for none
};

// Appends a samples record numbered `seq` that fails its CRC and a names
// record after it.
void AppendLostSamplesAndNames(tagSplitJournal& j, uint32_t seq)
{
    // Byte 20 is the count field (12-byte head plus 8-byte offset). It is flipped after EndRecord,
    // so the CRC no longer matches. The names record after it carries title index -1.
    CMP4JournalBuffer b;
    b.BeginRecord(emMP4JournalRecord_Samples, seq);
    b.Put64(j.dataEnd);
    b.Put32(1);
    b.PutEntry(Audio(200));
    b.EndRecord();
    b.Bytes()[20] ^= 1;
    b.BeginRecord(emMP4JournalRecord_Names, seq + 1);
    b.Put16(1080);
    b.Put8(0);
    b.Put8(0);
    b.Put32(static_cast<uint32_t>(-1));
    b.EndRecord();
    j.bytes.insert(j.bytes.end(), b.Bytes().begin(), b.Bytes().end());
}

// A damaged record loses the samples it names and nothing more: reading
// goes on at the next record that holds, whose number follows; after a
// loss video is lost time up to the next key frame.
TEST(MP4JournalReader, DamageLosesOnlyWhatItNames)
{
    const int kGops = 8;
    // Record 1 + 2 * g is the first half of GOP g, 2 + 2 * g its second.
    const tagDamageCase cases[] = {
        {"intact", [](tagSplitJournal&) {}, 0, 240, 0, 16, true, ""},
        {"second half of a GOP fails its CRC", [](tagSplitJournal& j) { j.bytes[j.starts[4] + 30] ^= 0x10; }, 1, 225,
         0, 15, true, "record 4 fails its checksum, read on at record 5 (188 bytes skipped)"},
        {"first half of a GOP fails its CRC: its P-frames after it are lost time",
         [](tagSplitJournal& j) { j.bytes[j.starts[3] + 30] ^= 0x10; }, 1, 210, 15, 15, true,
         "record 3 fails its checksum"},
        {"2 KiB garbled across several records",
         [](tagSplitJournal& j) {
             // 2048 bytes from 50 bytes into record 3 reach (50 + 2047) / 188 = 11 records
             // further, so records 3 to 14 are hit. GOP 0 (records 1 and 2) and GOP 7 (records 15
             // and 16) keep 60 video and 4 audio samples.
             for (size_t i = 0; i < 2048; ++i) {
                 j.bytes[j.starts[3] + 50 + i] ^= static_cast<uint8_t>(0x5A + i);
             }
         },
         // Records of 188 bytes: 3 to 14 touched; 15 begins GOP 7.
         12, 60, 0, 4, true, "read on at record 15"},
        {"a record's length cut to 0", [](tagSplitJournal& j) { XPutBE32(&j.bytes[j.starts[5]], 0); }, 1, 210, 15, 15,
         true, "record 5 fails its checksum"},
        {"a stale copy of an earlier record between two is passed over",
         [](tagSplitJournal& j) {
             // A copy of record 1 placed before record 5 is passed over as out of sequence, and
             // nothing is lost.
             const Bytes copy(j.bytes.begin() + j.starts[1], j.bytes.begin() + j.starts[2]);
             j.bytes.insert(j.bytes.begin() + j.starts[5], copy.begin(), copy.end());
         },
         0, 240, 0, 16, true, "record 5 out of sequence (1), read on at record 5"},
        {"after a damaged record, one numbered beyond what the skipped bytes can hold is passed over",
         [](tagSplitJournal& j) {
             // Record 6 is renumbered 1000 and resealed, then placed after the garbled record 5.
             // Both are skipped, 2 * 188 = 376 bytes, and reading resumes at the real record 6.
             Bytes copy(j.bytes.begin() + j.starts[6], j.bytes.begin() + j.starts[7]);
             XPutBE32(&copy[8], 1000);
             Reseal(copy, 0, copy.size());
             j.bytes[j.starts[5] + 30] ^= 0x10;
             j.bytes.insert(j.bytes.begin() + j.starts[6], copy.begin(), copy.end());
         },
         1, 210, 15, 15, true, "read on at record 6 (376 bytes skipped)"},
        {"the held record after a lost one counts",
         [](tagSplitJournal& j) { j.bytes[j.starts[2 * kGops] + 30] ^= 0x10; }, 1, 225, 0, 15, true,
         "read on at record 17"},
        {"a record lost after the held one makes it stale",
         [](tagSplitJournal& j) { AppendLostSamplesAndNames(j, 2 * kGops + 2); }, 1, 240, 0, 16, false,
         "record 18 fails its checksum, read on at record 19"},
        {"the held record itself garbled", [](tagSplitJournal& j) { j.bytes[j.starts[2 * kGops + 1] + 14] ^= 0x10; },
         0, 240, 0, 16, false, "record 17 fails its checksum"},
    };
    // Intact, 8 GOPs give 240 video and 16 audio samples. Losing a first half also loses its key
    // frame, so the 15 P-frames of the second half become lost time: 240 - 15 - 15 = 210 kept and
    // 15 dropped.
    const tagSplitJournal base = MakeSplitJournal(kGops);
    for (const tagDamageCase& k : cases) {
        SCOPED_TRACE(k.name);
        tagSplitJournal j = base;
        k.damage(j);
        tagMP4JournalContent c;
        // Every case is read against the undamaged data end.
        ASSERT_TRUE(CMP4JournalReader::Parse(j.bytes.data(), j.bytes.size(), base.dataEnd, c));
        EXPECT_EQ(c.lostRecords, k.lostRecords) << c.problem;
        EXPECT_EQ(c.videoSamples, k.videoSamples) << c.problem;
        EXPECT_EQ(c.videoDropped, k.dropped) << c.problem;
        EXPECT_EQ(c.audioSamples, k.audioSamples) << c.problem;
        EXPECT_EQ(!c.held.sizes.empty(), k.bHeld) << c.problem;
        // Every sample where the writer put it; after a loss a key frame
        // first, the lost P-frames' time kept, the next audio frame starting
        // a chunk of its own.
        uint64_t end = 0;
        uint64_t videoTime = 0;
        bool lost = false;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            const tagMP4JournalSample& s = c.samples[i];
            // Lost time adds duration but occupies no bytes.
            if (s.kind == emMP4JournalEntry_VideoLost) {
                videoTime += s.duration;
                lost = true;
                continue;
            }
            ASSERT_TRUE(s.kind == emMP4JournalEntry_Video || s.kind == emMP4JournalEntry_Audio);
            EXPECT_GE(s.offset, end);
            // A jump in offsets is allowed only onto a key frame.
            if (s.offset != end && end != 0) {
                EXPECT_TRUE(s.flags & MP4_JOURNAL_FLAG_KEY) << "sample " << i << " after a gap";
            }
            if (s.kind == emMP4JournalEntry_Video) {
                videoTime += s.duration;
                // A GOP is 25700 bytes, so a video sample starts a GOP exactly when it is a key
                // frame.
                const uint64_t inGop = (s.offset - 64) % (5000 + 29 * 700 + 400);
                EXPECT_EQ(inGop == 0, (s.flags & MP4_JOURNAL_FLAG_KEY) != 0) << i;
            }
            end = s.offset + s.size;
        }
        EXPECT_EQ(lost, k.dropped > 0);
        // Kept and dropped video together must account for 3000 per frame.
        EXPECT_EQ(videoTime, 3000ull * (k.videoSamples + k.dropped));
        if (k.problem[0] == '\0') {
            EXPECT_EQ(c.problem, "");
        } else {
            EXPECT_NE(c.problem.find(k.problem), std::string::npos) << c.problem;
        }
    }
}

TEST(MP4JournalFormat, JournalNames)
{
    char path[256];
    // The journal sits in the video's folder, named with a leading dot and a trailing ".jnl".
    ASSERT_TRUE(XMP4JournalPath("/c/DCIM/100video/20240105083000_0(1).MP4", path, sizeof(path)));
    EXPECT_STREQ(path, "/c/DCIM/100video/.20240105083000_0(1).MP4.jnl");
    std::string video;
    EXPECT_TRUE(XMP4JournalVideoName(".20240105083000_0(1).MP4.jnl", video));
    EXPECT_EQ(video, "20240105083000_0(1).MP4");
    EXPECT_FALSE(XMP4JournalVideoName(".jnl", video));
    // A name without the leading dot is refused, as is one ending in something other than ".jnl".
    EXPECT_FALSE(XMP4JournalVideoName("20240105083000_0.MP4.jnl", video));
    EXPECT_FALSE(XMP4JournalVideoName(".x.jnl.tmp", video));
    // A path ending in a slash has no file name. 12 bytes are too small for "/c/.a.MP4.jnl", which
    // is 13 characters plus the NUL.
    EXPECT_FALSE(XMP4JournalPath("/c/dir/", path, sizeof(path)));
    EXPECT_FALSE(XMP4JournalPath("/c/a.MP4", path, 12));
}

// The writer's journal, read back: samples back to back in one record,
// a gap starting another, lost time, the alarm state and the names.
TEST(MP4Journal, WriterRecordsWhatTheReaderNeeds)
{
    CRecTempDir dir;
    const std::string video = dir / "20240105083000_0.MP4";
    const int fd = open(video.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    // The video is 100000 bytes, so every sample fits within the file size given to Parse.
    ASSERT_EQ(ftruncate(fd, 100000), 0);
    CMP4Journal journal;
    ASSERT_TRUE(journal.Begin(video.c_str(), fd, Header()));
    close(fd);  // the journal keeps its own descriptor
    EXPECT_TRUE(XRecExists(dir / ".20240105083000_0.MP4.jnl"));
    // First run: a key frame at 64, a P-frame at 5064, a frame's worth of lost time, then audio at
    // 5764 right after.
    journal.OnSample(TRUE, 64, 5000, 3000, TRUE, FALSE);
    journal.OnSample(TRUE, 5064, 700, 3000, FALSE, FALSE);
    journal.OnLostTime(TRUE, 3000);
    journal.OnSample(FALSE, 5764, 200, 1024, TRUE, FALSE);
    ASSERT_TRUE(journal.Flush());
    // The last argument TRUE is read back as the force-chunk flag on samples[4].
    journal.OnSample(TRUE, 9000, 800, 3000, FALSE, TRUE);  // after a hole
    journal.SetNames(1080, FALSE, 0);
    ASSERT_TRUE(journal.Flush());
    EXPECT_TRUE(journal.Flush());  // nothing new

    std::ifstream in(dir / ".20240105083000_0.MP4.jnl", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tagMP4JournalContent c;
    ASSERT_TRUE(CMP4JournalReader::Parse(bytes.data(), bytes.size(), 100000, c));
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.records, 4u);  // header, two samples runs and names
    ASSERT_EQ(c.samples.size(), 5u);
    EXPECT_EQ(c.samples[2].kind, emMP4JournalEntry_VideoLost);
    EXPECT_EQ(c.samples[3].offset, 5764u);
    EXPECT_EQ(c.samples[4].offset, 9000u);
    // The force-chunk flag alone; this P-frame is not a key frame.
    EXPECT_EQ(c.samples[4].flags, MP4_JOURNAL_FLAG_FORCE_CHUNK);
    // 9000 + 800.
    EXPECT_EQ(c.dataEnd, 9800u);
    EXPECT_EQ(c.titleIndex, 0);

    journal.End();
    journal.OnSample(TRUE, 9800, 800, 3000, FALSE, FALSE);  // after the close: not journaled
    EXPECT_TRUE(journal.Flush());
    // End leaves the journal on the card; only Remove deletes it.
    EXPECT_TRUE(XRecExists(dir / ".20240105083000_0.MP4.jnl"));
    journal.Remove();
    EXPECT_FALSE(XRecExists(dir / ".20240105083000_0.MP4.jnl"));
}

}  // namespace

// A new alarm file's journal tells from its first write, before any flush,
// which file it is and its triggers; a journal name left over as another
// file's name is not written through. The held audio, the pending file
// change and the cut read back as written; held audio goes stale once
// samples follow it without it.
TEST(MP4Journal, HeadHeldNextAndCutReadBack)
{
    CRecTempDir dir;
    const std::string video = dir / "20240105083000_0.MP4";
    const std::string other = dir / "20240105082000_9.MP4";
    XRecWriteFile(other, "another video");
    // The journal's name is already a hard link to another video. Begin must not write into the
    // linked file, as the unchanged content shows here and at the end.
    ASSERT_EQ(link(other.c_str(), (dir / ".20240105083000_0.MP4.jnl").c_str()), 0);
    const int fd = open(video.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100000), 0);
    CMP4Journal journal;
    tagMP4JournalHeader h = Header();
    h.fileType = 1;
    // fileType 1 with trigger mask 0x4 puts the header and an alarm record on the card before any
    // flush.
    ASSERT_TRUE(journal.Begin(video.c_str(), fd, h, 0x4));
    close(fd);
    EXPECT_EQ(XRecReadFile(other), "another video");

    // Reads the whole journal and parses it against the 100000-byte video.
    auto read = [&](tagMP4JournalContent& c) {
        const std::string bytes = XRecReadFile(dir / ".20240105083000_0.MP4.jnl");
        ASSERT_TRUE(CMP4JournalReader::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 100000, c));
    };
    tagMP4JournalContent c;
    read(c);
    EXPECT_EQ(c.records, 2u);  // header, alarm
    EXPECT_EQ(c.alarmMask, 0x4u);
    EXPECT_TRUE(c.samples.empty());

    journal.OnSample(TRUE, 64, 5000, 3000, TRUE, FALSE);
    tagMP4JournalHeld held;
    held.sizes = {3, 2};
    held.durations = {1024, 1024};
    held.bytes = {1, 2, 3, 4, 5};
    journal.SetHeld(held);
    tagMP4JournalNext next;
    next.flags = MP4_JOURNAL_NEXT_ALARM;
    next.keyOffset = 5064;
    next.keyTime = 1704443400;
    // A trigger with -1 left must read back as -1.
    next.triggers = {{4, 300}, {2, -1}};
    next.snapshots.assign(73, 0x5A);
    journal.SetNext(next);
    ASSERT_TRUE(journal.Flush());
    read(c);
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.samples.size(), 1u);
    EXPECT_EQ(c.held.sizes, held.sizes);
    EXPECT_EQ(c.held.durations, held.durations);
    EXPECT_EQ(c.held.bytes, held.bytes);
    EXPECT_EQ(c.next.flags, MP4_JOURNAL_NEXT_ALARM);
    EXPECT_EQ(c.next.keyOffset, 5064u);
    EXPECT_EQ(c.next.keyTime, 1704443400u);
    ASSERT_EQ(c.next.triggers.size(), 2u);
    EXPECT_EQ(c.next.triggers[1].left, -1);
    EXPECT_EQ(c.next.snapshots.size(), 73u);
    EXPECT_EQ(c.cutOffset, 0u);

    // Samples without held frames after them: the frames went into the video.
    journal.OnSample(FALSE, 5064, 5, 1024, TRUE, FALSE);
    // Clearing the held frames and the next flags is read back as empty held and flags 0. The
    // 5-byte audio sample at 5064 moves dataEnd to 5069.
    journal.SetHeld(tagMP4JournalHeld());
    next.flags = 0;
    journal.SetNext(next);
    ASSERT_TRUE(journal.Flush());
    read(c);
    EXPECT_TRUE(c.held.sizes.empty());
    EXPECT_EQ(c.next.flags, 0u);
    EXPECT_EQ(c.dataEnd, 5069u);

    // The cut is readable straight after WriteCut, without a Flush.
    ASSERT_TRUE(journal.WriteCut(5064));
    read(c);
    EXPECT_EQ(c.cutOffset, 5064u);
    journal.End();
    ASSERT_TRUE(journal.Remove());
    EXPECT_FALSE(XRecExists(dir / ".20240105083000_0.MP4.jnl"));
    EXPECT_EQ(XRecReadFile(other), "another video");
}
