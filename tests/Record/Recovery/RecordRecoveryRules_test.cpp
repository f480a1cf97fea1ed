// What the card scan makes of a video a cut left behind, rule by rule: its
// head is written again, a trailer is kept only when its tables hold and
// agree with the journal, a damaged journal loses what it names, a video
// without a readable journal keeps its video track from its data, and what
// nothing makes valid is deleted and never listed. The engine records made-up
// slices (no codecs), so this runs on the camera's ARM too; the files are
// read back by a box reader of the tests' own (MP4SampleCheck.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Function/ByteOrder.h"
#include "Record/MP4/MP4File.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/Record.h"
#include "Record/RecordPacker.h"
#include "Record/RecordFileTestSupport.h"
#include "Record/RecordSynthFeeder.h"
#include "Record/RecordTestCard.h"
#include "support/TestBoard.h"

namespace {

const int kCard = emSDState_Insert | emSDState_Mount;
const char* const kDir = "/tmp/mmc0/DCIM/100video";
// A finished video of the same camera, begun before the cut one.
const char* const kDonor = "20240105080000_10.MP4";

// What the tests' own reader says of a file: "video N keys K audio M ...",
// or the reason it refuses it.
std::string Walk(const std::string& path, int* status)
{
    return XTestRun(std::string(DASHCAM_PYTHON) + " " + DASHCAM_SOURCE_DIR + "/tests/Record/MP4SampleCheck.py '" +
                        path + "' 2>&1",
                    status);
}

uint32_t Field(const std::string& walk, const std::string& name)
{
    std::stringstream ss(walk);
    std::string word;
    while (ss >> word) {
        if (word == name && ss >> word) {
            return static_cast<uint32_t>(std::stoul(word));
        }
    }
    return 0;
}

// The files a cut left, and what the test makes of them.
struct tagCutFiles {
    std::string name;     // the recording name
    std::string video;
    std::string journal;
    bool bJournal = true;
    bool bDonor = false;
};

enum emOutcome {
    emOutcome_Journal,  // finished from its journal
    emOutcome_Whole,    // its trailer kept, the file as it was
    emOutcome_Data,     // its video track from its data, audio lost
    emOutcome_Deleted,
};

struct tagRuleCase {
    const char* name;
    std::function<void(tagCutFiles&)> change;
    emOutcome outcome;
    // Video frames it keeps; 0: every frame the journal names.
    std::function<uint32_t(const tagCutFiles&)> frames;
};

class RecordRecoveryRules : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_Board.Path(std::string(kDir) + "/" + name); }

    // Records `seconds`, the journal flushed every second as the flusher
    // does, and keeps what the card holds after the last flush: what a power
    // cut leaves then. The engine's own end afterwards is thrown away.
    void RecordAndCut(int seconds)
    {
        m_lpRecord.reset();
        m_lpCard.reset(new CFolderCard());
        CMP4File* writer = new CMP4File();
        m_lpRecord.reset(new CRecord(writer, new CRecordPacker(), m_lpCard->Roles()));
        ASSERT_TRUE(m_lpRecord->Init(30, 30, 320, 240));
        m_lpCard->Notify(kCard);
        m_lpRecord->ResumeCommonRecord();
        CSynthFeeder feeder(*m_lpRecord);
        for (int s = 0; s < seconds; ++s) {
            feeder.Feed(30);
            ASSERT_TRUE(writer->GetJournal() == nullptr || writer->GetJournal()->Flush());
        }
        ASSERT_NE(writer->GetJournal(), nullptr);
        for (const std::string& n : XRecListDir(m_Board.Path(kDir))) {
            m_Base.name = n;
        }
        ASSERT_NE(m_Base.name, "");
        m_Base.video = XRecReadFile(Path(m_Base.name));
        m_Base.journal = XRecReadFile(Path("." + m_Base.name + ".jnl"));
        m_lpRecord.reset();
        // A true cut: what waited in /tmp is gone with the power.
        std::filesystem::remove_all(m_Board.Path("/tmp/mmc0/DCIM"));
        std::filesystem::remove_all(m_Board.Path("/tmp/" + m_Base.name.substr(0, 14)));
        std::filesystem::remove(m_Board.Path("/tmp/" + m_Base.name.substr(0, 14) + ".JPG"));
    }

    // Records and cuts once, keeping what the cut left, the journal's count
    // of frames and the file the scan makes of it (whole: a finished video
    // of this stream).
    void Prepare()
    {
        RecordAndCut(12);
        ASSERT_FALSE(HasFatalFailure());
        tagMP4JournalContent c;
        ASSERT_TRUE(CMP4JournalReader::Parse(reinterpret_cast<const uint8_t*>(m_Base.journal.data()),
                                             m_Base.journal.size(), m_Base.video.size(), c));
        m_nFrames = c.videoSamples;
        ASSERT_GE(m_nFrames, 240u);
        Lay(m_Base);
        Mount();
        const std::vector<std::string> done = XRecListDir(m_Board.Path(kDir));
        ASSERT_EQ(done.size(), 1u);
        m_Whole = XRecReadFile(Path(done[0]));
        m_lpRecord.reset();
    }

    // The card as the cut left it, but for `f`.
    void Lay(const tagCutFiles& f)
    {
        std::filesystem::remove_all(m_Board.Path("/tmp/mmc0/DCIM"));
        XRecWriteFile(Path(f.name), f.video);
        if (f.bJournal) {
            XRecWriteFile(Path("." + f.name + ".jnl"), f.journal);
        }
        if (f.bDonor) {
            XRecWriteFile(Path(kDonor), m_Whole);
        }
    }

    void Mount()
    {
        m_lpRecord.reset();
        m_lpCard.reset(new CFolderCard());
        m_lpRecord.reset(new CRecord(new CMP4File(), new CRecordPacker(), m_lpCard->Roles()));
        ASSERT_TRUE(m_lpRecord->Init(30, 30, 320, 240));
        m_lpCard->Notify(kCard);
    }

    std::string List()
    {
        std::vector<char> buf(1 << 16);
        const int n = m_lpRecord->GetCommonVideoFileAsJson(buf.data(), static_cast<int>(buf.size()));
        return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
    }

    CTestBoard m_Board;
    std::unique_ptr<CFolderCard> m_lpCard;
    std::unique_ptr<CRecord> m_lpRecord;
    tagCutFiles m_Base;
    std::string m_Whole;
    uint32_t m_nFrames = 0;
};

// The moov box of a file's bytes: its offset and size.
std::pair<size_t, size_t> Moov(const std::string& b)
{
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const size_t size = XGetBE32(reinterpret_cast<const uint8_t*>(b.data()) + at);
        if (b.compare(at + 4, 4, "moov") == 0 || size < 8) {
            return {at, size};
        }
        at += size;
    }
    return {0, 0};
}

// The offset of `type` inside the moov of `b` (its first occurrence after `from`).
size_t Find(const std::string& b, const char* type, size_t from = 0)
{
    const size_t at = b.find(type, std::max(from, Moov(b).first));
    return at == std::string::npos ? 0 : at - 4;
}

std::string Garbled(std::string b, size_t from, size_t len)
{
    for (size_t i = from; i < from + len && i < b.size(); ++i) {
        b[i] = static_cast<char>(b[i] ^ (0x5A + i * 13));
    }
    return b;
}

std::string Noise(size_t len, uint32_t seed)
{
    std::string s(len, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

TEST_F(RecordRecoveryRules, WhatTheScanMakesOfACut)
{
    Prepare();
    ASSERT_FALSE(HasFatalFailure());
    const std::string whole = m_Whole;
    auto journalFrames = [](const tagCutFiles& f) {
        tagMP4JournalContent c;
        CMP4JournalReader::Parse(reinterpret_cast<const uint8_t*>(f.journal.data()), f.journal.size(), f.video.size(),
                                 c);
        return c.videoSamples;
    };
    const tagRuleCase cases[] = {
        {"as the cut left it", [](tagCutFiles&) {}, emOutcome_Journal, nullptr},
        {"the head zeroed", [](tagCutFiles& f) { std::fill(f.video.begin(), f.video.begin() + 64, '\0'); },
         emOutcome_Journal, nullptr},
        {"bytes in the journal's middle garbled",
         [](tagCutFiles& f) { f.journal = Garbled(f.journal, f.journal.size() / 2, 64); }, emOutcome_Journal,
         journalFrames},
        {"its trailer written, its name kept", [&](tagCutFiles& f) { f.video = whole; }, emOutcome_Whole, nullptr},
        {"its trailer torn: the second half of moov zeroed",
         [&](tagCutFiles& f) {
             f.video = whole;
             const auto moov = Moov(f.video);
             std::fill(f.video.begin() + static_cast<std::ptrdiff_t>(moov.first + moov.second / 2), f.video.end(),
                       '\0');
         },
         emOutcome_Journal, nullptr},
        {"its trailer naming bytes outside mdat",
         [&](tagCutFiles& f) {
             f.video = whole;
             const size_t stco = Find(f.video, "stco");
             XPutBE32(reinterpret_cast<uint8_t*>(&f.video[stco + 20]), static_cast<uint32_t>(f.video.size()));
         },
         emOutcome_Journal, nullptr},
        {"its trailer naming fewer samples than the journal",
         [&](tagCutFiles& f) {
             // The video's last chunk (its last GOP) left out of its tables.
             f.video = whole;
             uint8_t* b = reinterpret_cast<uint8_t*>(&f.video[0]);
             const size_t stsc = Find(f.video, "stsc");
             const uint32_t entries = XGetBE32(b + stsc + 12);
             const uint32_t last = XGetBE32(b + stsc + 16 + 12 * (entries - 1) + 4);
             const size_t stco = Find(f.video, "stco");
             XPutBE32(b + stco + 12, XGetBE32(b + stco + 12) - 1);
             const size_t stsz = Find(f.video, "stsz");
             XPutBE32(b + stsz + 16, XGetBE32(b + stsz + 16) - last);
             const size_t stts = Find(f.video, "stts");
             XPutBE32(b + stts + 16, XGetBE32(b + stts + 16) - last);
             const size_t stss = Find(f.video, "stss");
             XPutBE32(b + stss + 12, XGetBE32(b + stss + 12) - 1);
         },
         emOutcome_Journal, nullptr},
        {"a journal of random bytes, a finished video on the card",
         [](tagCutFiles& f) {
             f.journal = Noise(f.journal.size(), 5);
             f.bDonor = true;
         },
         emOutcome_Data, nullptr},
        {"no journal, a finished video on the card",
         [](tagCutFiles& f) {
             f.bJournal = false;
             f.bDonor = true;
         },
         emOutcome_Data, nullptr},
        {"a journal of which only the header reads",
         [](tagCutFiles& f) {
             const size_t header = 8 + 12 + XGetBE32(reinterpret_cast<const uint8_t*>(f.journal.data()) + 8) + 4;
             f.journal = Garbled(f.journal, header, f.journal.size());
         },
         emOutcome_Data, nullptr},
        {"a journal of random bytes and no finished video", [](tagCutFiles& f) { f.journal = Noise(400, 9); },
         emOutcome_Deleted, nullptr},
        {"no journal and no finished video", [](tagCutFiles& f) { f.bJournal = false; }, emOutcome_Deleted, nullptr},
        {"no slice in its data",
         [](tagCutFiles& f) {
             f.video = f.video.substr(0, 64) + Noise(f.video.size() - 64, 3);
             f.journal = Noise(400, 9);
             f.bDonor = true;
         },
         emOutcome_Deleted, nullptr},
    };
    for (const tagRuleCase& k : cases) {
        SCOPED_TRACE(k.name);
        m_lpRecord.reset();
        tagCutFiles f = m_Base;
        k.change(f);
        const uint32_t frames = k.frames ? k.frames(f) : m_nFrames;
        Lay(f);
        Mount();
        std::vector<std::string> added;
        for (const std::string& n : XRecListDir(m_Board.Path(kDir))) {
            if (n != kDonor) {
                added.push_back(n);
            }
        }
        EXPECT_FALSE(XRecExists(Path("." + f.name + ".jnl")));
        EXPECT_FALSE(XRecExists(Path(f.name)));
        const std::string list = List();
        if (k.outcome == emOutcome_Deleted) {
            EXPECT_TRUE(added.empty());
            EXPECT_EQ(m_lpRecord->GetCommonRecordFileIndex().GetFileCount(), f.bDonor ? 1 : 0) << list;
            continue;
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_GT(frames, 0u);
        const std::string finalName = f.name.substr(0, 14) + "_" + std::to_string((frames + 29) / 30) + ".MP4";
        EXPECT_EQ(added[0], finalName);
        EXPECT_NE(list.find("\"filename\":\"" + finalName + "\""), std::string::npos) << list;
        int status = -1;
        const std::string walk = Walk(Path(added[0]), &status);
        EXPECT_EQ(status, 0) << walk;
        EXPECT_EQ(Field(walk, "video"), frames) << walk;
        if (k.outcome == emOutcome_Data) {
            EXPECT_EQ(Field(walk, "audio"), 0u) << walk;
        } else {
            EXPECT_GT(Field(walk, "audio"), 0u) << walk;
        }
        if (k.outcome == emOutcome_Whole) {
            EXPECT_TRUE(XRecReadFile(Path(added[0])) == f.video);
        }
    }
    m_lpRecord.reset();
}

}  // namespace

namespace {

struct tagLogCase {
    const char* name;
    std::function<void(tagCutFiles&)> change;
    std::vector<std::string> said;     // parts of lines the scan prints
    std::vector<std::string> notSaid;
};

}  // namespace

// What the scan prints says what was lost, and nothing it did not do.
TEST_F(RecordRecoveryRules, LogSaysWhatWasLost)
{
    Prepare();
    ASSERT_FALSE(HasFatalFailure());
    const tagLogCase cases[] = {
        {"as the cut left it", [](tagCutFiles&) {},
         {"video and", "audio samples on the card", "FINISHED AS"},
         {"only the first", "lost", "nothing to recover", "DELETED", "not the writer's", "not whole"}},
        {"bytes in the journal's middle garbled",
         [](tagCutFiles& f) { f.journal = Garbled(f.journal, f.journal.size() / 2, 64); },
         {"fails its checksum, read on at record", "journal records lost", "FINISHED AS"},
         {"nothing to recover", "DELETED"}},
        {"a journal of random bytes, a finished video on the card",
         [](tagCutFiles& f) {
             f.journal = Noise(f.journal.size(), 5);
             f.bDonor = true;
         },
         {"not a file of its kind", "journal unreadable, video recovered from its data (", "audio lost",
          std::string("the stream of ") + kDonor, "FINISHED AS"},
         {"nothing to recover", "DELETED"}},
        {"no journal and no finished video", [](tagCutFiles& f) { f.bJournal = false; },
         {"has no journal", "no finished video on the card", "DELETED"}, {"FINISHED AS"}},
    };
    for (const tagLogCase& k : cases) {
        SCOPED_TRACE(k.name);
        m_lpRecord.reset();
        tagCutFiles f = m_Base;
        k.change(f);
        Lay(f);
        testing::internal::CaptureStdout();
        Mount();
        const std::string out = testing::internal::GetCapturedStdout();
        std::string recover;
        std::stringstream ss(out);
        for (std::string line; std::getline(ss, line);) {
            if (line.rfind("[RECOVER]", 0) == 0) {
                recover += line + "\n";
            }
        }
        for (const std::string& s : k.said) {
            EXPECT_NE(recover.find(s), std::string::npos) << s << " in\n" << recover;
        }
        for (const std::string& s : k.notSaid) {
            EXPECT_EQ(recover.find(s), std::string::npos) << s << " in\n" << recover;
        }
    }
    m_lpRecord.reset();
}
