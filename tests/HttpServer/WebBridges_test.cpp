// The web bridges over recording fakes: result mapping, the boot
// environment, the Wi-Fi texts, channel 1's frames and the pause reasons.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpServer/IniReports.h"
#include "HttpServer/ProcessGet.h"
#include "HttpServer/httpcmd/HttpCmd.h"
#include "Record/PauseReasonSet.h"
#include "support/TestBoard.h"
#include "tests/HttpServer/FakeWebPorts.h"

namespace {

class WebBridgesTest : public ::testing::Test {
protected:
    // The pause-reason set is process-wide, so it is cleared before and after each test to stop
    // held reasons leaking from one test into the next.
    void SetUp() override { CPauseReasonSet::instance()->Reset(); }
    void TearDown() override { CPauseReasonSet::instance()->Reset(); }
    CFakeWebPorts m_Ports;
    // Built once from the fake; tests steer the outcomes by changing fields of m_Ports, which the
    // roles reach.
    const WebBridgeRoles m_Bridges = m_Ports.Roles();  // what a request hands the bridges
};

TEST_F(WebBridgesTest, SuccessIsZeroAndFailureMinusOne)
{
    // recorded is the entry the fake logs for the call. When it is null, only the mapped result is
    // checked.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* recorded;
    };
    const std::vector<Case> cases = {
        {"DeleteCommonVideoFile", [this] { return DeleteCommonVideoFile(m_Bridges, "a.mp4"); }, "delc a.mp4"},
        {"DeleteAlarmVideoFile", [this] { return DeleteAlarmVideoFile(m_Bridges, "b.mp4"); }, "dela b.mp4"},
        {"DeleteAlarmImageFile", [this] { return DeleteAlarmImageFile(m_Bridges, "c.jpg"); }, "deli c.jpg"},
        {"CleanAllCommonVideoFile", [this] { return CleanAllCommonVideoFile(m_Bridges); }, "cleanc"},
        {"CleanAllAlarmVideoFile", [this] { return CleanAllAlarmVideoFile(m_Bridges); }, "cleana"},
        {"CleanAllAlarmImgFile", [this] { return CleanAllAlarmImgFile(m_Bridges); }, "cleani"},
        {"SetFileSpaceQuotaOnSD", [this] { return SetFileSpaceQuotaOnSD(m_Bridges, 60, 30, 10); }, "quota"},
        {"ForceFactoryTest", [this] { return ForceFactoryTest(m_Bridges); }, nullptr},
        {"ForceFactoryTestDone", [this] { return ForceFactoryTestDone(m_Bridges); }, nullptr},
        {"SetDisplaySpeedOSD", [this] { return SetDisplaySpeedOSD(m_Bridges, 1); }, nullptr},
        {"EnableCVBSOutput", [this] { return EnableCVBSOutput(m_Bridges); }, nullptr},
    };
    for (const Case& c : cases) {
        // Each bridge is run once with the fake reporting success and once reporting failure: TRUE
        // must map to 0 and FALSE to -1.
        for (BOOL r : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(c.name) + (r ? " ok" : " failing"));
            // Clearing the log makes Count see only the call under test, so each entry must appear
            // exactly once.
            m_Ports.calls.clear();
            m_Ports.result = r;
            EXPECT_EQ(c.call(), r ? 0 : -1);
            if (c.recorded != nullptr) {
                EXPECT_EQ(m_Ports.Count(c.recorded), 1);
            }
        }
    }
}

TEST_F(WebBridgesTest, ForwardedResultsAndSpaceQueries)
{
    // FormatSD hands back the port's result unchanged, negative codes included, rather than
    // mapping it to 0 or -1.
    for (int r : {0, -1, -2, -3}) {
        m_Ports.formatResult = r;
        EXPECT_EQ(FormatSD(m_Bridges), r);
    }
    char buf[64];
    EXPECT_EQ(GetCommonVideoJson(m_Bridges, buf, sizeof(buf)), static_cast<int>(m_Ports.commonList.size()));
    // A 4-byte buffer is too small for the list and gives -1.
    EXPECT_EQ(GetCommonVideoJson(m_Bridges, buf, 4), -1);

    int state = -1;
    uint64_t total = 0;
    uint64_t freeBytes = 0;
    m_Ports.sdState = emSDState_Insert;
    m_Ports.result = FALSE;
    EXPECT_EQ(GetSDInfo(m_Bridges, &state, &total, &freeBytes), -1);
    // The state is written even though the space query failed, so callers can still tell whether a
    // card is inserted.
    EXPECT_EQ(state, emSDState_Insert);  // written whatever the query says
    m_Ports.result = TRUE;
    EXPECT_EQ(GetSDInfo(m_Bridges, &state, &total, &freeBytes), 0);
    // The 100 and 40 are the totals the fake reports once the query succeeds.
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(freeBytes, 40u);
}

TEST_F(WebBridgesTest, StubsFailAndWriteNothing)
{
    // The sentinels show that the failing stubs leave their output buffer and length untouched.
    char json[8] = "keep";
    int len = 8;
    EXPECT_EQ(SwitchToTrainMode(), -1);
    EXPECT_EQ(SwitchToWakeupMode(), -1);
    EXPECT_EQ(StartVoiceTrain(1, "x", 0), -1);
    EXPECT_EQ(ContinueVoiceTrain(), -1);
    EXPECT_EQ(RestartVoiceTrain(), -1);
    EXPECT_EQ(CancelVoiceTrain(1), -1);
    EXPECT_EQ(VoiceTrainDone(), -1);
    EXPECT_EQ(GetHWVoiceWakeUpInfoAsJSON(json, &len), -1);
    EXPECT_STREQ(json, "keep");
    EXPECT_EQ(len, 8);
    EXPECT_EQ(GetAEGlobalHist5Statistics(m_Bridges, nullptr, nullptr), -1);
    EXPECT_EQ(SetCSCAttr(), -1);
    EXPECT_EQ(GetCSCAttr(), -1);
}

// A request without roles: every bridge fails as a missing part does, and
// nothing is written to what it was given.
TEST(WebBridgesUnboundTest, EveryBridgeFailsWithoutItsRole)
{
    // All roles are null. Every bridge must fail the way it does for a missing part and leave its
    // outputs as they were given.
    const WebBridgeRoles none{};
    char buf[16] = "keep";
    EXPECT_EQ(GetCommonVideoJson(none, buf, sizeof(buf)), -1);
    EXPECT_EQ(GetAlarmVideoJson(none, buf, sizeof(buf)), -1);
    EXPECT_EQ(GetAlarmJpgJson(none, buf, sizeof(buf)), -1);
    EXPECT_EQ(GetGPSDataFileJson(none, buf, sizeof(buf)), -1);
    EXPECT_EQ(GetIniConfig(none, buf, sizeof(buf)), -1);
    EXPECT_EQ(GetProductInfo(none, buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "keep");
    RecordListBytes bytes;
    // A list build without a lists role is refused and hands out no bytes.
    EXPECT_EQ(GetRecordFileList(none, emRecFileType_CommonVideo, 1u << 20, bytes), emListBuild_Refused);
    EXPECT_EQ(bytes, nullptr);

    EXPECT_EQ(DeleteCommonVideoFile(none, "a.mp4"), -1);
    EXPECT_EQ(CleanAllAlarmImgFile(none), -1);
    EXPECT_EQ(SetFileSpaceQuotaOnSD(none, 60, 30, 10), -1);
    EXPECT_EQ(ForceFactoryTest(none), -1);
    EXPECT_EQ(SetUbootEnv(none, "a", "1", 1), -1);
    EXPECT_EQ(GetUbootEnv(none, "a"), nullptr);
    // With no card role, the card state is 0, and GetSDInfo below also writes 0 into the state.
    EXPECT_EQ(GetSDCardState(none), 0);
    int state = -1;
    uint64_t total = 7;
    uint64_t freeBytes = 7;
    EXPECT_EQ(GetSDInfo(none, &state, &total, &freeBytes), -1);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(FormatSD(none), -1);
    uint32_t len = sizeof(buf);
    EXPECT_EQ(CaptureMainImage(none, buf, &len), -1);
    // The length is not touched on failure.
    EXPECT_EQ(len, sizeof(buf));
    int display = 5;
    EXPECT_EQ(GetDisplaySpeedOSD(none, &display), -1);
    EXPECT_EQ(display, 5);
    EXPECT_EQ(EnableCVBSOutput(none), -1);
    EXPECT_EQ(SetAEAttr(none, 1), -1);
    EXPECT_EQ(CorrectIRSensor(none), -1);
    EXPECT_EQ(SetGSensorParam(none, 1.0f), -1);
    EXPECT_EQ(GetWifiMacStr(none), nullptr);
    EXPECT_EQ(GetSubStreamEncFD(none), -1);
    // With no frame source, GetFrame gives 0 bytes and leaves the buffer alone.
    EXPECT_EQ(GetFrame(none, reinterpret_cast<uint8_t*>(buf), sizeof(buf), nullptr), 0);
    EXPECT_STREQ(buf, "keep");

    // no pause reasons: nothing is held, the release fails
    CPauseReasonSet::instance()->Reset();
    // Without a pauses role, these calls hold no reason, so the set stays empty and the release
    // fails with -1.
    PauseRecord(none);
    PauseRecordForSpeedTest(none);
    ResumeRecordForSpeedTest(none);
    EXPECT_EQ(ResumeRecord(none), -1);
    EXPECT_TRUE(CPauseReasonSet::instance()->IsEmpty());
}

TEST_F(WebBridgesTest, UbootEnvSetSaveAndCopiedValue)
{
    // A null value deletes the variable without saving, so flash is not rewritten.
    EXPECT_EQ(SetUbootEnv(m_Bridges, "a", nullptr, 0), 0);  // deleted in memory, flash untouched
    EXPECT_EQ(m_Ports.Count("delenv"), 1);
    EXPECT_EQ(m_Ports.Count("saveenv"), 0);
    m_Ports.saveEnvResult = FALSE;
    // A set that succeeds followed by a failed save gives -2. A failed set gives -1 and no save is
    // tried, so the save count stays at 1 from the previous call.
    EXPECT_EQ(SetUbootEnv(m_Bridges, "a", "1", 1), -2);
    m_Ports.setEnvResult = FALSE;
    EXPECT_EQ(SetUbootEnv(m_Bridges, "a", "1", 1), -1);
    EXPECT_EQ(m_Ports.Count("saveenv"), 1);  // not saved after a failed set

    m_Ports.envValue = "first";
    const char* v = GetUbootEnv(m_Bridges, "a");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "first");
    // The returned pointer is a copy, so later changes to the store do not alter it.
    m_Ports.envValue = "second";  // the store changes: the copy handed out stays
    EXPECT_STREQ(v, "first");
    m_Ports.envSet = false;
    // An unset variable gives null.
    EXPECT_EQ(GetUbootEnv(m_Bridges, "a"), nullptr);
}

TEST_F(WebBridgesTest, WifiTexts)
{
    struct Case {
        std::vector<std::string> lines;  // what the tool printed
        const char* expected;            // null: no text
    };
    // The expected texts are the last 19 characters of the first line, with its newline dropped. A
    // line shorter than 19 characters gives no text.
    const std::vector<Case> macs = {
        {{"wlan0     Link encap:Ethernet  HWaddr 02:11:22:33:44:55  "}, "02:11:22:33:44:55  "},
        {{"wlan0     Link encap:Ethernet  HWaddr 02:11:22:33:44:55  \n", "second line"}, "02:11:22:33:44:55  "},
        {{}, nullptr},                               // wlan0 absent
        {{"HWaddr 02:11:22:33"}, nullptr},           // shorter than 19
        {{"x02:11:22:33:44:55  "}, "02:11:22:33:44:55  "},
    };
    for (const Case& c : macs) {
        SCOPED_TRACE(c.lines.empty() ? std::string("none") : c.lines.front());
        m_Ports.shellLines = c.lines;
        const char* mac = GetWifiMacStr(m_Bridges);
        if (c.expected != nullptr) {
            ASSERT_NE(mac, nullptr);
            EXPECT_EQ(std::string(mac), c.expected);
        } else {
            EXPECT_EQ(mac, nullptr);
        }
    }
    // The expected texts are the 7 characters after "Signal level=", which cuts "-100 dBm" to
    // "-100 dB". Fewer than 7 characters, or no such field, gives no text.
    const std::vector<Case> levels = {
        {{"          Link Quality=70/70  Signal level=-45 dBm  Noise level=-92 dBm"}, "-45 dBm"},
        {{"          Signal level=-100 dBm"}, "-100 dB"},
        {{}, nullptr},
        {{"  Link Quality=70/70"}, nullptr},         // no level
        {{"  Signal level=-45"}, nullptr},           // fewer than 7 after it
        {{"  Signal level="}, nullptr},
        {{"  Signal level=-45 dBm"}, "-45 dBm"},     // exactly 7
    };
    for (const Case& c : levels) {
        SCOPED_TRACE(c.lines.empty() ? std::string("none") : c.lines.front());
        m_Ports.shellLines = c.lines;
        const char* level = GetWifiSignalLevelStr(m_Bridges);
        if (c.expected != nullptr) {
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(std::string(level), c.expected);
        } else {
            EXPECT_EQ(level, nullptr);
        }
    }
    // Every lookup runs its shell command exactly once, whatever the tool printed.
    EXPECT_EQ(m_Ports.Count("sh ifconfig wlan0 | grep -i Hwaddr"), static_cast<int>(macs.size()));
    EXPECT_EQ(m_Ports.Count("sh iwconfig wlan0 | grep -i Signal"), static_cast<int>(levels.size()));
}

TEST_F(WebBridgesTest, FramePackTable)
{
    const std::string sps = XNal(0x67, 10);
    const std::string pps = XNal(0x68, 4);
    const std::string sei = XNal(0x06, 20);
    const std::string idrSlice = XNal(0x65, 100);
    const std::string p = XNal(0x61, 50);
    std::vector<uint8_t> out(1024, 0);
    int idr = -1;

    // SPS, PPS and IDR are packed in order with the SEI dropped, and idr is set to 1.
    m_Ports.frames.push_back({sps, pps, sei, idrSlice});
    int n = GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)), sps + pps + idrSlice);
    EXPECT_EQ(idr, 1);

    // A lone P frame is copied as it is, with idr cleared to 0.
    m_Ports.frames.push_back({p});
    n = GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)), p);
    EXPECT_EQ(idr, 0);

    // a 4-byte pack (start code only) and a SEI-only frame copy nothing
    m_Ports.frames.push_back({std::string("\0\0\0\1", 4), p});
    n = GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr);
    EXPECT_EQ(n, static_cast<int>(p.size()));
    m_Ports.frames.push_back({sei});
    EXPECT_EQ(GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr), 0);
    // Every pack taken, copied or dropped, has been released back to the source.
    EXPECT_EQ(m_Ports.held, 0);

    // nothing queued: 0, not a failure
    EXPECT_EQ(GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr), 0);

    // too large: released, not copied, and the P frames up to the next IDR go too
    out.assign(1024, 0xEE);
    // The 2000-byte IDR does not fit in the 1024-byte buffer. It is released without writing
    // (out[0] stays 0xEE), the P frame after it is dropped too, and the next IDR is delivered
    // whole.
    m_Ports.frames.push_back({sps, pps, XNal(0x65, 2000)});
    m_Ports.frames.push_back({p});
    m_Ports.frames.push_back({sps, pps, idrSlice});
    EXPECT_EQ(GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr), 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr), 0);
    n = GetFrame(m_Bridges, out.data(), static_cast<int>(out.size()), &idr);
    EXPECT_EQ(n, static_cast<int>(sps.size() + pps.size() + idrSlice.size()));
    EXPECT_EQ(idr, 1);
    // The queue is empty and nothing is held, so all three frames were consumed.
    EXPECT_TRUE(m_Ports.frames.empty());
    EXPECT_EQ(m_Ports.held, 0);

    // no buffer: taken and dropped
    m_Ports.frames.push_back({p});
    // With no buffer, a queued frame is still taken and dropped, and the call gives 1.
    EXPECT_EQ(GetFrame(m_Bridges, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(m_Ports.frames.empty());
}

TEST_F(WebBridgesTest, NewStreamDrainsThenWaitsForIdr)
{
    const std::string p = XNal(0x61, 50);
    const std::string key = XNal(0x67, 8) + XNal(0x68, 4);
    std::vector<char> out(4096);
    for (int i = 0; i < 5; ++i) {
        m_Ports.frames.push_back({p});
    }
    // queued frames are dropped; with only P frames it gives up with 0
    EXPECT_EQ(GetH264SubStreamData(m_Bridges, out.data(), static_cast<int>(out.size()), 1), 0);
    EXPECT_TRUE(m_Ports.frames.empty());

    m_Ports.frames.push_back({XNal(0x67, 8), XNal(0x68, 4), XNal(0x65, 30)});
    // key.size() covers SPS and PPS, so 35 is the length of the IDR NAL built with XNal(0x65, 30).
    EXPECT_EQ(GetH264SubStreamData(m_Bridges, out.data(), static_cast<int>(out.size()), 0),
              static_cast<int>(key.size() + 35));
}

TEST(FormatSpaceTest, Thresholds)
{
    // Below 1024 a value is shown in whole bytes. Each larger unit starts at the next power of
    // 1024 and shows two decimals, and 1048575 rounds to "1024.00 KB" rather than switching unit.
    // GB is the largest unit, so the uint64 maximum, 2^64 / 2^30 = 17179869184, is shown in GB.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {31914983424ULL, "29.72 GB"},
        {18446744073709551615ULL, "17179869184.00 GB"},
    };
    for (const auto& c : cases) {
        uint64_t n = c.first;
        // 24 bytes hold the longest expected text, which has 17 characters plus its terminator.
        char out[24] = {};
        format_space_as_str(&n, out);
        EXPECT_EQ(std::string(out), c.second) << c.first;
    }
}

TEST_F(WebBridgesTest, PauseReasonsHaveOwners)
{
    // the web command's pause, a download and the power line each hold their own
    PauseRecord(m_Bridges);
    EXPECT_EQ(m_Ports.Count("pause"), 1);
    EXPECT_EQ(m_Ports.Count("cap-pause"), 1);
    EXPECT_EQ(m_Ports.Count("snap-pause"), 1);
    EXPECT_EQ(m_Ports.Count("sync"), 1);
    PauseRecordForSpeedTest(m_Bridges);
    PauseRecordForSpeedTest(m_Bridges);
    // The command's own reason is released, but the two speed-test holds keep recording paused, so
    // no resume is sent.
    EXPECT_EQ(ResumeRecord(m_Bridges), TRUE);
    EXPECT_EQ(m_Ports.Count("resume"), 0);
    ResumeRecordForSpeedTest(m_Bridges);
    EXPECT_EQ(m_Ports.Count("resume"), 0);
    // A power-line reason keeps recording paused even after the last speed-test hold goes.
    CPauseReasonSet::instance()->Add(CPauseReasons::emPauseReason_PowerLine, [] {});
    ResumeRecordForSpeedTest(m_Bridges);
    EXPECT_EQ(m_Ports.Count("resume"), 0);  // the power is still cut
    ResumeRecord(m_Bridges);  // not held by the command: nothing dropped
    CPauseReasonSet::instance()->Remove(CPauseReasons::emPauseReason_PowerLine, [] {});
    EXPECT_EQ(m_Ports.Count("resume"), 0);

    // With no other reason held, the last speed-test release resumes the engine, the capture and
    // the snapshot once each.
    PauseRecordForSpeedTest(m_Bridges);
    ResumeRecordForSpeedTest(m_Bridges);
    EXPECT_EQ(m_Ports.Count("resume"), 1);
    EXPECT_EQ(m_Ports.Count("cap-resume"), 1);
    EXPECT_EQ(m_Ports.Count("snap-resume"), 1);

    // shut-down: a download ending then resumes nothing
    PauseRecordForSpeedTest(m_Bridges);
    // After Release, the set resumes nothing, so a download that ends at shut-down leaves
    // recording paused.
    CPauseReasonSet::instance()->Release();
    ResumeRecordForSpeedTest(m_Bridges);
    EXPECT_EQ(m_Ports.Count("resume"), 1);
}

// The pauses hold the reasons of the roles, not the process's own set.
TEST_F(WebBridgesTest, PausesHoldTheBoundReasons)
{
    CPauseReasonSet own;
    WebBridgeRoles roles = m_Bridges;
    // Pointing the roles at a set of the test's own shows that the bridges use the bound set and
    // leave the process-wide one empty.
    roles.pauses = &own;
    PauseRecord(roles);
    PauseRecordForSpeedTest(roles);
    EXPECT_TRUE(own.Holds(CPauseReasons::emPauseReason_HttpCommand));
    EXPECT_EQ(own.Count(CPauseReasons::emPauseReason_SpeedTest), 1);
    EXPECT_TRUE(CPauseReasonSet::instance()->IsEmpty());
    // Each pause call reaches the engine, even though a reason was already held.
    EXPECT_EQ(m_Ports.Count("pause"), 2);
    ResumeRecordForSpeedTest(roles);
    EXPECT_EQ(m_Ports.Count("resume"), 0);  // the command still holds it
    // Only dropping the last held reason, here the command's own, resumes the engine.
    EXPECT_EQ(ResumeRecord(roles), TRUE);
    EXPECT_TRUE(own.IsEmpty());
    EXPECT_EQ(m_Ports.Count("resume"), 1);
}

}  // namespace

namespace {

// The camera's own ports on a simulated board: the tools' lines follow the
// board's wlan0.
TEST(WebBridgesBoardTest, WifiTextsFollowTheBoard)
{
    CTestBoard board;
    // The roles are the camera's own wiring, so the texts come from the simulated board's wlan0
    // rather than from a fake.
    const WebBridgeRoles bridges = CCameraWiring::instance()->ForWeb();
    struct Case {
        const char* mac;     // sim/board mac value
        const char* signal;  // sim/board signal value
        const char* macText;
        const char* levelText;
    };
    const std::vector<Case> cases = {
        {"02:11:22:33:44:55", "-45", "02:11:22:33:44:55  ", "-45 dBm"},
        {"0a:bc:de:f0:12:34", "-71", "0A:BC:DE:F0:12:34  ", "-71 dBm"},
        {"02:11:22:33:44:55", "-100", "02:11:22:33:44:55  ", "-100 dB"},
        {"02:11:22:33:44:55", "missing", "02:11:22:33:44:55  ", nullptr},
        {"missing", "-45", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mac) + " " + c.signal);
        board.Sim("mac", c.mac);
        board.Sim("signal", c.signal);
        const char* mac = GetWifiMacStr(bridges);
        if (c.macText != nullptr) {
            ASSERT_NE(mac, nullptr);
            EXPECT_EQ(std::string(mac), c.macText);
        } else {
            EXPECT_EQ(mac, nullptr);
        }
        const char* level = GetWifiSignalLevelStr(bridges);
        if (c.levelText != nullptr) {
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(std::string(level), c.levelText);
        } else {
            EXPECT_EQ(level, nullptr);
        }
    }
}

}  // namespace
