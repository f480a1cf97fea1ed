// The journal keeper under threads: the capture thread queues samples and
// opens and closes videos while the flusher writes every few milliseconds
// and another thread asks for flushes of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Record/Journal/MP4Journal.h"
#include "Record/Journal/MP4JournalReader.h"
#include "Record/RecordFileTestSupport.h"

namespace {

// The same header for every video in the test; only the name changes.
tagMP4JournalHeader Header(const std::string& name)
{
    tagMP4JournalHeader h;
    h.fileType = 0;
    h.fps = 30;
    h.timescale = 90000;
    h.width = 320;
    h.height = 240;
    h.creationTime = 1;
    h.name = name;
    h.sps = {0x67, 0x42, 0x00, 0x1e};
    h.pps = {0x68, 0xce};
    return h;
}

// Reads the whole journal and parses it against a file size of 1 GiB, so no sample is cut off by
// the video's end.
tagMP4JournalContent ReadBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tagMP4JournalContent c;
    EXPECT_TRUE(CMP4JournalReader::Parse(bytes.data(), bytes.size(), 1u << 30, c)) << path;
    return c;
}

TEST(MP4JournalThreads, QueuedSamplesReachTheJournalWhileTheFlusherRuns)
{
    CRecTempDir dir;
    std::mutex lock;
    std::shared_ptr<CMP4Journal> current;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> flushes{0};
    // Copies the current journal pointer under the lock, then flushes without holding it. The
    // shared_ptr keeps the journal alive if the main thread replaces or ends it in the meantime.
    std::thread other([&] {
        while (!done.load()) {
            std::shared_ptr<CMP4Journal> j;
            {
                std::lock_guard<std::mutex> g(lock);
                j = current;
            }
            if (j) {
                j->Flush();
                j->IsActive();
                flushes += j->GetStats().flushes;
            }
        }
    });
    const int kFiles = 4;
    const uint32_t kSamples = 3000;
    for (int f = 0; f < kFiles; ++f) {
        const std::string name = "2024010508300" + std::to_string(f) + "_0.MP4";
        const std::string video = dir / name;
        const int fd = open(video.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        std::shared_ptr<CMP4Journal> journal = std::make_shared<CMP4Journal>();
        ASSERT_TRUE(journal->Begin(video.c_str(), fd, Header(name)));
        close(fd);
        {
            std::lock_guard<std::mutex> g(lock);
            current = journal;
        }
        // 100-byte samples back to back from offset 64, with a key frame every 30th; 3000 of them
        // end at 300064.
        uint64_t at = 64;
        for (uint32_t i = 0; i < kSamples; ++i) {
            journal->OnSample(TRUE, at, 100, 3000, i % 30 == 0, FALSE);
            at += 100;
            // Names and alarm state change at i = 0, 500, ..., 2500, so the last values are title
            // index 5 and alarm state 2500.
            if (i % 500 == 0) {
                journal->SetNames(1080, FALSE, static_cast<int>(i / 500));
                journal->SetAlarmState(i, nullptr);
            }
        }
        ASSERT_TRUE(journal->Flush());
        journal->End();
        const tagMP4JournalContent c = ReadBack(dir / ("." + name + ".jnl"));
        EXPECT_EQ(c.problem, "");
        EXPECT_EQ(c.videoSamples, kSamples);
        EXPECT_EQ(c.dataEnd, 64u + 100u * kSamples);
        EXPECT_EQ(c.titleIndex, 5);
        EXPECT_EQ(c.alarmMask, 2500u);
        // Odd-numbered journals are removed under the lock, while the other thread may still hold
        // a pointer to them.
        if (f % 2 == 1) {
            std::lock_guard<std::mutex> g(lock);
            journal->Remove();
            EXPECT_FALSE(XRecExists(dir / ("." + name + ".jnl")));
        }
    }
    done = true;
    other.join();
}

}  // namespace
