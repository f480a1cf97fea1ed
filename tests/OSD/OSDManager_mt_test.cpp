// The overlay manager under concurrent callers: layouts from the capture's
// switches, the app's settings and the encoders blending the regions, while
// the overlay thread draws ticks and speeds.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/MediaSim.h"
#include "Platform/host/media/RgnCompositor.h"
#include "tests/OSD/OSDTestSupport.h"

namespace {

// Two threads keep laying out the regions, one without the speed and one in the no-argument form,
// so both rewrite the same places. A third thread sends module and speed messages and toggles the
// speed display. A fourth blends the regions into a frame. Clean-up then runs while all four are
// still going.
TEST(OSDManagerThreads, LayoutsDrawingAndBlendingTogether)
{
    XMediaSimReset();
    CTestBoard board;
    XTestSetModel("MX1");
    {
        CTestOSDSources sources;
        CTestOSDManager osd;
        osd.Bind(&sources, nullptr);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(osd.Init());
        testing::internal::GetCapturedStdout();
        std::atomic<bool> stop{false};
        std::atomic<int> layoutFailures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                while (!stop) {
                    if (!(t == 0 ? osd.LayoutOSD(0) : osd.LayoutOSD())) {
                        ++layoutFailures;
                    }
                }
            });
        }
        threads.emplace_back([&] {
            unsigned speed = 0;
            while (!stop) {
                // speed & 1 flips the module between active and inactive on every round, and speed
                // / 7 % 2 turns the display switch on and off every seven speeds.
                osd.SendMsg(XM_GPS_MODULE_ACTIVE, speed & 1, 0);
                osd.SendMsg(XM_GPS_SPEED, 0, speed++ % 120);
                osd.SetDisplayGPSSpeedOSD(static_cast<int>(speed / 7 % 2));
                // Setting the force on every round makes each speed message draw, even when the
                // speed repeats.
                osd.m_forceshowspeed = 1;
                int shown = 0;
                osd.GetDisplayGPSSpeedOSD(shown);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        threads.emplace_back([&] {
            // A 640 x 480 planar frame with quarter-size chroma planes, for the compositor to
            // blend into on every round.
            std::vector<uint8_t> y(640 * 480, 100);
            std::vector<uint8_t> u(320 * 240, 128);
            std::vector<uint8_t> v(320 * 240, 128);
            while (!stop) {
                XRgnCompose(1, {y.data(), 640, u.data(), v.data(), 320, 1, 640, 480});
            }
        });
        // Clean-up waits until the speed region has been drawn more than 20 times and channel 0's
        // timestamp more than once, so all the threads are known to overlap.
        ASSERT_TRUE(XTestWaitFor([] { return XTestRgn(4).u64SetBitMap > 20 && XTestRgn(0).u64SetBitMap > 1; }));
        // shut-down while everything runs
        testing::internal::CaptureStdout();
        EXPECT_TRUE(osd.CleanUp());
        testing::internal::GetCapturedStdout();
        // The threads are stopped only after CleanUp has returned, so it runs against live
        // callers.
        stop = true;
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_TRUE(XRgnSimHandles().empty());
        EXPECT_EQ(0, layoutFailures.load()) << "layouts fail only after clean-up";
    }
    // Clearing the model and resetting the simulator keeps the MX1 regions out of later tests.
    XTestSetModel(nullptr);
    XMediaSimReset();
}

}  // namespace
