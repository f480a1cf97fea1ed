/*
 * Runs the receiver's reader thread against four other threads to check that the record line, the
 * file list, saving and card state can be shared. A feeder writes 400 lines of fixes and voids. A
 * snapshot thread reads the record line, the active flag and the position. An HTTP-like thread
 * builds the JSON list. A main thread alternates pause and resume while cycling card states. After
 * the feeder ends, one more fix must still come through while the others keep running, before all
 * threads stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/Periphery/GPS/GPSTestSupport.h"

namespace {

// The reader parses and logs fixes while the snapshot, HTTP and main threads
// read the record line and the list, pause and resume, and the card changes.
TEST(GPSThreads, ReaderAndCallersShareTheRecordFileAndList)
{
    CGPSRig rig;
    ASSERT_TRUE(rig.Ok());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(rig.m_GPS.Init());
    ASSERT_EQ(rig.Mount(), emSDState_Insert | emSDState_Mount);

    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            // Every seventh line is a void. Speeds cycle through 0 to 49 knots, so readers see
            // both valid and cleared states.
            rig.Feed({i % 7 == 6 ? XVoidRmc() : XFixRmc(std::to_string(i % 50) + ".0")});
        }
    });
    std::thread snapshot([&] {
        char data[GPS_BUFF_SIZE];
        unsigned int len = 0;
        while (!stop) {
            if (rig.m_GPS.GetGPSData(data, &len)) {
                // The returned length must match the terminated string, and no CR may leak into
                // the record line.
                EXPECT_EQ(strlen(data), len);
                EXPECT_EQ(std::string(data).find('\r'), std::string::npos);
            }
            rig.m_GPS.GPSModuleActive();
            char pos[64];
            rig.m_GPS.GetGPSPositon(pos, sizeof(pos));
        }
    });
    std::thread http([&] {
        char buf[256];
        while (!stop) {
            rig.m_GPS.GetGPSFileListAsJSON(buf, sizeof(buf));
        }
    });
    std::thread main([&] {
        // Mounted, read-only, removed and mounted again, repeated in that order.
        const int states[] = {emSDState_Insert | emSDState_Mount, emSDState_Insert | emSDState_Mount | emSDState_ReadOnly,
                              0, emSDState_Insert | emSDState_Mount};
        for (int i = 0; !stop; ++i) {
            if (i % 2 == 0) {
                rig.m_GPS.PauseSaveData();
            } else {
                rig.m_GPS.ResumeSaveData();
            }
            CGPS::SDCardStateChange(states[i % 4], &rig.m_GPS);
            std::this_thread::yield();
        }
    });
    feeder.join();
    // 99 knots is 183 km/h (183.35, truncated). The sync runs before `stop`, so the reader must
    // still make progress under contention.
    EXPECT_TRUE(rig.Sync("99.0", 183));
    stop = true;
    snapshot.join();
    http.join();
    main.join();
    // Cleaned up while output is still captured, so the shutdown messages stay out of the test
    // log.
    rig.m_GPS.CleanUp();
    testing::internal::GetCapturedStdout();
    // The active flag stays set after CleanUp.
    EXPECT_TRUE(rig.m_GPS.GPSModuleActive());
}

}  // namespace
