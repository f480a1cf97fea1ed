// The live source on channel 1 of the simulated encoder: placeholder
// streams, an oversized frame, a SEI-only stream and stopped production.
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpServer/httpcmd/HttpCmd.h"
#include "HttpServer/httpcmd/WebBridgePorts.h"
#include "Platform/MediaSim.h"
#include "tests/HttpServer/CameraWebRoles.h"
#include "tests/Platform/MediaChain.h"

namespace {

// Collects the NAL unit type (the low five bits of the byte after each four-byte 00 00 00 01 start
// code) in the order found, so 0x67 gives 7 and 0x65 gives 5. Three-byte start codes are not
// counted, and the bound i + 4 < len keeps buf[i + 4] inside the first len bytes.
std::vector<int> XNalTypes(const std::vector<char>& buf, int len)
{
    std::vector<int> types;
    for (int i = 0; i + 4 < len; ++i) {
        if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 0 && buf[i + 3] == 1) {
            types.push_back(static_cast<unsigned char>(buf[i + 4]) & 0x1F);
        }
    }
    return types;
}

class SubStreamSimTest : public ::testing::Test {
protected:
    // Brings up the simulated chain and an H.264 encoder on channel 1 at 640x480 that is bound and
    // receiving, so channel 1 already produces frames when a test starts.
    void SetUp() override
    {
        ASSERT_EQ(m_Chain.Live(), HI_SUCCESS);
        VENC_CHN_ATTR_S a = XTestH264Attr(640, 480, 30, 30, 5);
        ASSERT_EQ(HI_MPI_VENC_CreateChn(1, &a), HI_SUCCESS);
        ASSERT_EQ(CTestMediaChain::BindEncoder(1), HI_SUCCESS);
        ASSERT_EQ(HI_MPI_VENC_StartRecvPic(1), HI_SUCCESS);
        // 256 KiB, which is smaller than the 300 KiB IDR that the oversize test pads, so that
        // frame cannot fit.
        m_Buf.assign(262144, 0);
    }
    // init 1 asks for a new stream and init 0 for the next frame of the current one; the result is
    // the byte count written, and 0 means nothing was delivered.
    int Get(int init) { return GetH264SubStreamData(m_Bridges, m_Buf.data(), static_cast<int>(m_Buf.size()), init); }

    const WebBridgeRoles m_Bridges = CCameraWiring::instance()->ForWeb();  // the camera's own
    CTestMediaChain m_Chain;
    std::vector<char> m_Buf;
};

TEST_F(SubStreamSimTest, NewStreamStartsAtAnIdrWithoutSei)
{
    ASSERT_GE(GetSubStreamEncFD(m_Bridges), 0);
    // These three frames are already queued when the stream starts, and the new stream must skip
    // them rather than return them.
    ASSERT_EQ(XMediaSimPump(3), 3);  // an IDR and two P frames, queued: drained
    ASSERT_TRUE(XMediaSimVencQueueSei(1));
    std::thread pump([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XMediaSimPump(5);  // two more P frames, then the next IDR
    });
    // Blocks until the pump thread, after its 100 ms sleep, produces the next IDR. The reply must
    // start with SPS, PPS and IDR, with the queued SEI (type 6) left out.
    const int len = Get(1);
    pump.join();
    ASSERT_GT(len, 0);
    EXPECT_EQ(XNalTypes(m_Buf, len), (std::vector<int>{7, 8, 5}));
    tagMediaSimVenc info;
    ASSERT_TRUE(XMediaSimVencInfo(1, &info));
    // No frame may stay held by the source once a call has returned.
    EXPECT_EQ(info.u32Held, 0u);
}

TEST_F(SubStreamSimTest, SeiOnlyIsNothingAndOversizeWaitsForTheNextIdr)
{
    ASSERT_TRUE(XMediaSimVencQueueSei(1));
    // A stream that holds nothing but SEI gives 0 bytes.
    EXPECT_EQ(Get(0), 0);

    XMediaSimVencPadNext(1, 300 * 1024);
    ASSERT_EQ(XMediaSimPump(1), 1);  // IDR with 300 KiB of filler
    // The padded IDR cannot fit in m_Buf, so it is dropped and the call gives 0.
    EXPECT_EQ(Get(0), 0);
    ASSERT_EQ(XMediaSimPump(5), 5);  // four P frames, then an IDR
    for (int i = 0; i < 4; ++i) {
        // P frames depend on the dropped IDR, so each gives 0 until the next IDR arrives.
        EXPECT_EQ(Get(0), 0) << "P frame " << i << " follows a dropped frame";
    }
    const int len = Get(0);
    ASSERT_GT(len, 0);
    EXPECT_EQ(XNalTypes(m_Buf, len), (std::vector<int>{7, 8, 5}));
    ASSERT_EQ(XMediaSimPump(1), 1);
    // Once the stream has recovered, a plain P frame comes back alone as type 1.
    EXPECT_EQ(XNalTypes(m_Buf, Get(0)), (std::vector<int>{1}));
    tagMediaSimVenc info;
    ASSERT_TRUE(XMediaSimVencInfo(1, &info));
    EXPECT_EQ(info.u32Held, 0u);
    EXPECT_EQ(info.u32Queued, 0u);
}

TEST_F(SubStreamSimTest, StoppedProductionGivesUpAfterTheWait)
{
    XMediaSimStall(1, 60000);
    const auto start = std::chrono::steady_clock::now();
    // Production is stalled for 60 s, but the call returns 0 after its own wait. That wait must
    // last at least 1.3 s, and it ends long before the stall does.
    EXPECT_EQ(Get(1), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1300));
    // Lifts the stall so that later tests get frames.
    XMediaSimStall(1, 0);
}

}  // namespace
