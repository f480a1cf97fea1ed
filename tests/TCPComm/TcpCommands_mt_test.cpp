/*
 * Runs phone commands that CTCPComm hands to worker threads, or that change the pause-reason set,
 * while other threads act on the same state. The fixture binds the channel to m_Ports, whose gate
 * can hold calls inside it; Inside() counts the held calls, so a test can freeze workers mid-call.
 * TearDown opens the gate before CleanUp, so a test that fails with the gate closed still lets
 * CleanUp finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "Periphery/GPIO/GPIO.h"
#include "Record/PauseReasonSet.h"
#include "TCPComm/TCPComm.h"
#include "support/TestBoard.h"
#include "tests/TCPComm/FakeAppPorts.h"
#include "tests/TCPComm/TcpPhone.h"
#include "tests/TCPComm/TcpTestUtil.h"

namespace {

typedef CTcpPhone::tagIn tagIn;

class CommandThreadsTest : public ::testing::Test {
protected:
    CTestBoard m_Board;
    CFakeAppPorts m_Ports;
    CTCPComm* m_Chan = CTCPComm::instance();

    void SetUp() override
    {
        CGPIOManager::instance()->CleanUp();
        CFactoryTest::instance()->ReadEnvData();
        CIniConfig::instance()->OpenFuncSetting();
        CPauseReasonSet::instance()->Reset();
        m_Chan->Bind(m_Ports.Roles());
        m_Chan->SetListenPort(0);
        ASSERT_TRUE(m_Chan->Init());
    }
    void TearDown() override
    {
        m_Ports.OpenGate();
        m_Chan->CleanUp();
        m_Chan->Bind({});
        CPauseReasonSet::instance()->Reset();
        CGPIOManager::instance()->CleanUp();
    }
    // Reads the three greeting frames so the next Read sees replies.
    void Connect(CTcpPhone& phone)
    {
        ASSERT_TRUE(phone.Connected());
        tagIn in;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(phone.Read(in));
        }
    }
};

// Shut-down while every worker kind runs: CleanUp returns only once they
// are done, and nothing is sent after it.
TEST_F(CommandThreadsTest, CleanUpWaitsForTheWorkers)
{
    CTcpPhone phone(m_Chan->GetListenPort());
    Connect(phone);
    m_Ports.CloseGate();
    // Each of the four commands starts a worker that blocks at the closed gate, so four calls end
    // up inside.
    for (uint32_t cmd : {0x800Fu, 0x8011u, 0x8013u, 0x8015u}) {
        phone.Send(cmd);
    }
    ASSERT_TRUE(WaitFor([&] { return m_Ports.Inside() == 4; }, 10000));
    std::atomic<bool> done{false};
    std::thread closer([&] {
        m_Chan->CleanUp();
        done = true;
    });
    // 200 ms is ample for a CleanUp that does not wait for its workers to have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "CleanUp returned under running workers";
    m_Ports.OpenGate();
    closer.join();
    EXPECT_EQ(m_Ports.Inside(), 0);
    // Every held call ran to its end: three entries in cleaned and one format.
    EXPECT_EQ(m_Ports.Get(m_Ports.cleaned).size(), 3u);
    EXPECT_EQ(m_Ports.Get(m_Ports.formats), 1);
}

// The phone's stop and resume against power cuts on another thread: the
// set stays consistent and ends empty.
TEST_F(CommandThreadsTest, StopAndResumeBesideThePowerLine)
{
    CTcpPhone phone(m_Chan->GetListenPort());
    Connect(phone);
    CPauseReasonSet* reasons = CPauseReasonSet::instance();
    std::atomic<bool> stop{false};
    // Adds and removes the PowerLine reason in a tight loop while the phone's 50 stops and resumes
    // go through.
    std::thread power([&] {
        while (!stop) {
            reasons->Add(CPauseReasons::emPauseReason_PowerLine, nullptr);
            reasons->Remove(CPauseReasons::emPauseReason_PowerLine, nullptr);
        }
    });
    for (int i = 0; i < 50; ++i) {
        phone.Send(CMD_STOP_RECORD);
        phone.Send(CMD_RESUME_RECORD);
    }
    phone.Send(CMD_HEARTBEAT);
    tagIn in;
    // Reading until the heartbeat's answer, up to 20 s, waits out the 100 commands sent before it.
    EXPECT_TRUE(phone.ReadUntil(CMD_HEARTBEAT, in, 20000));
    stop = true;
    power.join();
    EXPECT_TRUE(reasons->IsEmpty());
    // Each stop reached the pause call once despite the power thread: 50 in all, and the set ends
    // empty.
    EXPECT_EQ(m_Ports.Get(m_Ports.pauseRecord), 50);
}

}  // namespace
