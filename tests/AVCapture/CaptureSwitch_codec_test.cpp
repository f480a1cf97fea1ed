// Resolution and parking switches of the main stream, and the analogue
// output, on a camera brought up on the simulated board.

#include <gtest/gtest.h>

#include <string>

#include "Platform/MpiSys.h"
#include "Platform/MpiVenc.h"
#include "Platform/MpiVo.h"
#include "Platform/host/media/MediaModules.h"
#include "Record/PauseReasonSet.h"
#include "tests/AVCapture/CaptureRig.h"

namespace {

// Error code passed to XMediaSimFail for injected faults; the tests rely only on the faulted call
// then failing.
constexpr HI_S32 kFault = static_cast<HI_S32>(0xA0078015u);

struct tagMainAttr {
    unsigned width, height, bitrate, gop, fps;
};

// Reads channel 0's attributes back from the simulated encoder, taking the H.264 size and CBR
// figures; fps is the CBR destination frame rate cast to unsigned.
tagMainAttr MainAttr()
{
    VENC_CHN_ATTR_S a;
    EXPECT_EQ(HI_MPI_VENC_GetChnAttr(0, &a), HI_SUCCESS);
    const VENC_ATTR_H264_S& h = a.stVeAttr.stAttrH264e;
    const auto& cbr = a.stRcAttr.stAttrH264Cbr;
    return {h.u32PicWidth, h.u32PicHeight, cbr.u32BitRate, cbr.u32Gop, static_cast<unsigned>(cbr.fr32DstFrmRate)};
}

}  // namespace

// Each test runs with media placeholders on, set after the rig's own SetUp.
class CaptureSwitch : public CaptureRig {
protected:
    void SetUp() override
    {
        CaptureRig::SetUp();
        XMediaSimUsePlaceholders(TRUE);
    }
    // Start is done once more than two main-stream packets (at least three) have reached the sink.
    void Start()
    {
        std::string out;
        ASSERT_TRUE(InitCaptured(&out)) << out;
        ASSERT_TRUE(m_Sink.WaitBeyond(0, 2));
    }
    // The switch's result with its standard output.
    BOOL Switch(const std::function<BOOL()>& call, std::string* out)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const BOOL ok = call();
        *out = testing::internal::GetCapturedStdout();
        *out += testing::internal::GetCapturedStderr();
        return ok;
    }
    // Main-stream packets arrive again, described with the row's new figures.
    void ExpectFlowing(unsigned width, unsigned bitrate)
    {
        // The count is taken first, so the wait needs at least three packets that arrive after
        // this point. On timeout, the message shows the pause, running and encoder counters.
        const size_t n = m_Sink.Count(0);
        // Zeroed so the message prints zeros when the encoder info cannot be read.
        MediaSimVenc info = {};
        ASSERT_TRUE(m_Sink.WaitBeyond(0, n + 2))
            << "paused " << Camera()->m_PauseCapture.load() << " running " << Camera()->CaptureRunning()
            << " encoded " << (XMediaSimVencInfo(0, &info) ? info.u64Encoded : 0) << " got " << info.u64Got
            << " queued " << info.u32Queued << " live " << XMediaSimChainLive();
        const tagSinkPacket last = m_Sink.Packets(0).back();
        EXPECT_EQ(last.row.width, width);
        EXPECT_EQ(last.row.bitrate, bitrate);
        EXPECT_FALSE(m_Sink.IsPaused());
    }
};

// Before Init, switching to the current mode 1 (1080p) does nothing. On a fresh camera, mode 0
// changes only the row and the record resolution: no encoder channel is created and recording is
// not paused.
TEST_F(CaptureSwitch, AtStartUpOnlySizesChange)
{
    CRigCapture* cam = Camera();
    std::string out;
    EXPECT_TRUE(Switch([&] { return cam->ResolutionSwitch(1); }, &out));
    EXPECT_EQ(out,
              "=========PIC_HD1080============\n"
              "****** NewResolutionMode == OldResolutionMode, Needn't switch ! *******\n");
    EXPECT_TRUE(m_Sink.Resolutions().empty());

    // Deleting the camera here makes the next Camera() call build a new one, whose constructor
    // resets the switch state.
    delete m_lpCapture;
    m_lpCapture = nullptr;
    cam = Camera();
    EXPECT_TRUE(Switch([&] { return cam->ResolutionSwitch(0); }, &out));
    EXPECT_EQ(out, "=========PIC_HD720============\n");
    ASSERT_EQ(m_Sink.Resolutions().size(), 1u);
    EXPECT_EQ(m_Sink.Resolutions()[0], std::make_tuple(PIC_HD720, 1280u, 720u));
    EXPECT_EQ(cam->Row(0).res, PIC_HD720);
    EXPECT_EQ(cam->Row(0).bitrate, 4096u);
    MediaSimVenc info;
    ASSERT_TRUE(XMediaSimVencInfo(0, &info));
    EXPECT_FALSE(info.bCreated);
    EXPECT_TRUE(m_Sink.Pauses().empty());

    // the sizes the overlays read
    struct Case {
        int chn;
        BOOL ok;
        unsigned w, h;
    } cases[] = {{0, TRUE, 1280, 720}, {1, TRUE, 640, 480}, {2, TRUE, 1920, 1080}, {3, TRUE, 176, 120},
                 {4, FALSE, 0, 0},     {-1, FALSE, 0, 0}};
    // Channels 0 to 3 report their sizes; 4 and -1 are refused and leave w and h at 0.
    for (const Case& c : cases) {
        unsigned w = 0;
        unsigned h = 0;
        EXPECT_EQ(cam->GetChannelResolution(c.chn, w, h), c.ok) << c.chn;
        EXPECT_EQ(w, c.w) << c.chn;
        EXPECT_EQ(h, c.h) << c.chn;
    }
}

TEST_F(CaptureSwitch, ResolutionAtRunTime)
{
    Start();
    std::string out;
    // Mode 0 rebuilds channel 0 at 1280x720 and 4096. Recording is paused with both flags TRUE,
    // and the overlay of channel 0 is laid out last.
    EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out)) << out;
    tagMainAttr a = MainAttr();
    EXPECT_EQ(a.width, 1280u);
    EXPECT_EQ(a.height, 720u);
    EXPECT_EQ(a.bitrate, 4096u);
    EXPECT_EQ(m_Sink.Resolutions().back(), std::make_tuple(PIC_HD720, 1280u, 720u));
    EXPECT_EQ(m_Sink.Pauses().back(), std::make_pair(TRUE, TRUE));
    EXPECT_EQ(m_Links.Calls().back(), "LayoutOSD(0)");
    ExpectFlowing(1280, 4096);

    // the same mode again: no rebuild (a rebuild would fail here)
    XMediaSimFail("HI_MPI_VENC_CreateChn", kFault, 0);
    // With CreateChn faulted, a TRUE result shows that no rebuild was tried.
    EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out));
    EXPECT_NE(out.find("Needn't switch"), std::string::npos);
    XMediaSimClearFaults();

    // 2 selects 1080p without the banner
    EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(2); }, &out)) << out;
    // Mode 2 rebuilds at 1920x1080 and 8192 without printing the banner that mode 1 prints.
    EXPECT_EQ(out.find("PIC_HD1080"), std::string::npos) << out;
    a = MainAttr();
    EXPECT_EQ(a.width, 1920u);
    EXPECT_EQ(a.bitrate, 8192u);
    ExpectFlowing(1920, 8192);
}

TEST_F(CaptureSwitch, FailedRebuildRestoresThePreviousMode)
{
    Start();
    XMediaSimFail("HI_MPI_VENC_CreateChn", kFault, 0, 1);
    std::string out;
    // The injected CreateChn fault makes the rebuild fail. The encoder, row, sensor input and
    // record resolution all stay at 1080p, and packets keep flowing at 8192.
    EXPECT_FALSE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out));
    EXPECT_NE(out.find("InitVideoEnc() Error.\n"), std::string::npos) << out;
    tagMainAttr a = MainAttr();
    EXPECT_EQ(a.width, 1920u);
    EXPECT_EQ(a.bitrate, 8192u);
    EXPECT_EQ(Camera()->Row(0).res, PIC_HD1080);
    EXPECT_EQ(Camera()->m_SensorInputResolution, PIC_HD1080);
    EXPECT_EQ(m_Sink.Resolutions().back(), std::make_tuple(PIC_HD1080, 1920u, 1080u));
    ExpectFlowing(1920, 8192);
    // a retry rebuilds
    EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out)) << out;
    // After the failure, the retry is not treated as the same mode.
    EXPECT_EQ(out.find("Needn't switch"), std::string::npos) << out;
    EXPECT_EQ(MainAttr().width, 1280u);
    ExpectFlowing(1280, 4096);
}

TEST_F(CaptureSwitch, FailedLayoutStillResumes)
{
    Start();
    m_Links.m_bLayoutResult = FALSE;
    std::string out;
    // Layout failure makes the switch return FALSE, yet the encoder is already at 720p and
    // streaming resumes.
    EXPECT_FALSE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out));
    EXPECT_NE(out.find("g_OSDManager.LayoutOSD Error.\n"), std::string::npos) << out;
    ExpectFlowing(1280, 4096);
    // The parking switch also reports the layout failure, and the main stream still resumes at the
    // parking bitrate of 1024.
    EXPECT_FALSE(Switch([&] { return Camera()->ParkingMonitoringEnable(1); }, &out));
    EXPECT_NE(out.find("g_OSDManager.LayoutOSD Error.\n"), std::string::npos) << out;
    ExpectFlowing(1280, 1024);
}

// A switch made while a pause reason holds (the phone's stop) leaves
// capture and recording paused; they go on once the reason is dropped.
TEST_F(CaptureSwitch, AHeldPauseSurvivesBothSwitches)
{
    Start();
    CPauseReasonSet* reasons = CPauseReasonSet::instance();
    reasons->Reset();
    // The callback passed to Add pauses capture.
    reasons->Add(CPauseReasons::emPauseReason_AppStop, [&] { Camera()->PauseCapture(); });
    const int resumes = m_Sink.Resumes();
    std::string out;
    EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out)) << out;
    EXPECT_TRUE(Switch([&] { return Camera()->ParkingMonitoringEnable(1); }, &out)) << out;
    // Neither switch resumes recording while the reason is held.
    EXPECT_EQ(m_Sink.Resumes(), resumes);
    EXPECT_TRUE(Camera()->m_PauseCapture.load());
    // Remove returns TRUE and runs the resume callback; the stream then comes back at 720p with
    // the parking bitrate.
    EXPECT_TRUE(reasons->Remove(CPauseReasons::emPauseReason_AppStop, [&] {
        Camera()->ResumeCapture();
        m_Sink.ResumeCommonRecord();
    }));
    ExpectFlowing(1280, 1024);
    // The pause reason set is process-wide, so it is emptied again for later tests.
    reasons->Reset();
}

TEST_F(CaptureSwitch, ParkingEnterAndLeave)
{
    // voice and associate feed funcset/voice_parking and funcset/snapshot_associate_video; enter
    // and leave are the link calls expected in order.
    struct Case {
        int voice, associate;
        std::vector<std::string> enter, leave;
    } cases[] = {
        {1, 0,
         {"PlayAudio(31)", "LinkageConfig(16,0,2)", "LinkageConfig(256,0,2)", "LayoutOSD()"},
         {"PlayAudio(32)", "LinkageConfig(16,2,0)", "LinkageConfig(256,2,0)", "LayoutOSD()"}},
        {0, 1,
         {"LinkageConfig(2,0,2)", "LinkageConfig(32,0,2)", "LinkageConfig(16,0,2)", "LinkageConfig(256,0,2)",
          "LayoutOSD()"},
         {"LinkageConfig(16,2,0)", "LinkageConfig(256,2,0)", "LinkageConfig(2,2,0)", "LinkageConfig(32,2,0)",
          "LayoutOSD()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.associate);
        // Each case runs on a freshly reset board and camera. m_Settings is not cleared, so both
        // keys are assigned for every case.
        TearDown();
        SetUp();
        m_Links.m_Settings["funcset/voice_parking"] = c.voice;
        m_Links.m_Settings["funcset/snapshot_associate_video"] = c.associate;
        Start();
        // Clearing after Start leaves only the parking switch's own calls in the list.
        m_Links.ClearCalls();
        std::string out;
        EXPECT_TRUE(Switch([&] { return Camera()->ParkingMonitoringEnable(1); }, &out)) << out;
        EXPECT_NE(out.find("===========ParkingEnable: 1==========LastParkingFlag: 0===========\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(m_Links.Calls(), c.enter);
        EXPECT_EQ(m_Sink.ParkingModes(), std::vector<BOOL>{TRUE});
        EXPECT_EQ(m_Sink.Pauses().back(), std::make_pair(TRUE, TRUE));
        tagMainAttr a = MainAttr();
        // Parking drops the encoder to 1 fps, GOP 1 and 1024, while the row keeps a sensor rate of
        // 30.
        EXPECT_EQ(a.fps, 1u);
        EXPECT_EQ(a.gop, 1u);
        EXPECT_EQ(a.bitrate, 1024u);
        EXPECT_EQ(Camera()->Row(0).vi_fps, 30u);

        // 720p in parking keeps 1024
        EXPECT_TRUE(Switch([&] { return Camera()->ResolutionSwitch(0); }, &out)) << out;
        // A resolution switch during parking keeps the parking bitrate.
        EXPECT_EQ(MainAttr().bitrate, 1024u);
        EXPECT_EQ(MainAttr().width, 1280u);

        m_Links.ClearCalls();
        EXPECT_TRUE(Switch([&] { return Camera()->ParkingMonitoringEnable(0); }, &out)) << out;
        EXPECT_NE(out.find("===========ParkingEnable: 0==========LastParkingFlag: 1===========\n"),
                  std::string::npos)
            << out;
        // leaving parking flushes nothing
        EXPECT_EQ(m_Sink.Pauses().back(), std::make_pair(FALSE, TRUE));
        EXPECT_EQ(m_Links.Calls(), c.leave);
        a = MainAttr();
        // Leaving parking restores 30 fps, GOP 30 and 8192 while keeping the 720p size.
        EXPECT_EQ(a.fps, 30u);
        EXPECT_EQ(a.gop, 30u);
        EXPECT_EQ(a.bitrate, 8192u);  // also at 720p
        EXPECT_EQ(a.width, 1280u);
        ExpectFlowing(1280, 8192);
    }
}

TEST_F(CaptureSwitch, FailedParkingSwitchResumes)
{
    Start();
    XMediaSimFail("HI_MPI_VENC_CreateChn", kFault, 0, 1);
    std::string out;
    // After the failed parking switch, neither recording nor capture is left paused.
    EXPECT_FALSE(Switch([&] { return Camera()->ParkingMonitoringEnable(1); }, &out));
    EXPECT_NE(out.find("InitVideoEnc() Error.\n"), std::string::npos) << out;
    EXPECT_FALSE(m_Sink.IsPaused());
    EXPECT_FALSE(Camera()->m_PauseCapture.load());
    // a retry succeeds
    EXPECT_TRUE(Switch([&] { return Camera()->ParkingMonitoringEnable(1); }, &out)) << out;
    // The retry enters parking at the unchanged 1080p size with bitrate 1024.
    ExpectFlowing(1920, 1024);
}

TEST_F(CaptureSwitch, AnalogueOutput)
{
    Start();
    // The video output channel 0 is enabled with CVBS PAL settings and bound to the video input
    // unit.
    EXPECT_TRUE(Camera()->StartVO());
    EXPECT_TRUE(XMediaVoChnEnabled(0));
    VO_PUB_ATTR_S pub;
    ASSERT_EQ(HI_MPI_VO_GetPubAttr(0, &pub), HI_SUCCESS);
    EXPECT_EQ(pub.u32BgColor, 0x0000FFu);
    EXPECT_EQ(pub.enIntfType, VO_INTF_CVBS);
    EXPECT_EQ(pub.enIntfSync, VO_OUTPUT_PAL);
    MPP_CHN_S dst = {HI_ID_VOU, 0, 0};
    MPP_CHN_S src;
    ASSERT_EQ(HI_MPI_SYS_GetBindbyDest(&dst, &src), HI_SUCCESS);
    EXPECT_EQ(src.enModId, HI_ID_VIU);
    // a second start configures nothing (every step would fail)
    XMediaSimFail("HI_MPI_VO_SetPubAttr", kFault);
    XMediaSimFail("HI_MPI_VO_SetChnAttr", kFault);
    XMediaSimFail("HI_MPI_SYS_Bind", kFault);
    // With all three configuration calls faulted, a TRUE result shows that a second start
    // configures nothing.
    EXPECT_TRUE(Camera()->StartVO());
    XMediaSimClearFaults();
    // Stopping removes the binding and disables the channel, so the next start configures it
    // again.
    EXPECT_TRUE(Camera()->StopVO());
    EXPECT_NE(HI_MPI_SYS_GetBindbyDest(&dst, &src), HI_SUCCESS);
    EXPECT_FALSE(XMediaVoChnEnabled(0));
    // once stopped it starts again
    EXPECT_TRUE(Camera()->StartVO());
    EXPECT_TRUE(XMediaVoChnEnabled(0));
}

// Calls the static GetVOParam without a camera. The sync values 7, 8, 11, 12 and 19 are refused
// and leave all three outputs at 0.
TEST(CaptureVoParam, SyncTable)
{
    struct Case {
        int sync;
        BOOL ok;
        unsigned w, h, rate;
    } cases[] = {
        {0, TRUE, 720, 576, 25},     {1, TRUE, 720, 480, 30},     {2, TRUE, 1920, 1080, 24},
        {3, TRUE, 1920, 1080, 25},   {4, TRUE, 1920, 1080, 30},   {5, TRUE, 1280, 720, 50},
        {6, TRUE, 1280, 720, 60},    {7, FALSE, 0, 0, 0},         {8, FALSE, 0, 0, 0},
        {9, TRUE, 1920, 1080, 50},   {10, TRUE, 1920, 1080, 60},  {11, FALSE, 0, 0, 0},
        {12, FALSE, 0, 0, 0},        {13, TRUE, 800, 600, 60},    {14, TRUE, 1024, 768, 60},
        {15, TRUE, 1280, 1024, 60},  {16, TRUE, 1366, 768, 60},   {17, TRUE, 1440, 900, 60},
        {18, TRUE, 1280, 800, 60},   {19, FALSE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned w = 0;
        unsigned h = 0;
        unsigned rate = 0;
        EXPECT_EQ(CCommAVCapture::GetVOParam(static_cast<VO_INTF_SYNC_E>(c.sync), &w, &h, &rate), c.ok) << c.sync;
        EXPECT_EQ(w, c.w) << c.sync;
        EXPECT_EQ(h, c.h) << c.sync;
        EXPECT_EQ(rate, c.rate) << c.sync;
    }
}
