/*
 * Stresses the CTCPComm singleton from four threads at once. Three pushers send notices and
 * heartbeats in a loop, while a churn thread connects 24 phones in turn, so each new phone
 * displaces the previous one. Some of those phones say bye and some are built with 2048 as a
 * second argument. Afterwards the test checks that pushes went through and that a pipe the test
 * opened meanwhile still works.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FactoryTest/FactoryTest.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "Periphery/GPIO/GPIO.h"
#include "TCPComm/TCPComm.h"
#include "support/TestBoard.h"
#include "tests/TCPComm/TcpPhone.h"

namespace {

// Phones come and go (displaced, saying bye, falling silent) while other
// threads push; a descriptor opened meanwhile is never closed by the channel.
TEST(ChannelThreads, DisplacementDropsAndPushes)
{
    CTestBoard board;
    CGPIOManager::instance()->CleanUp();
    CFactoryTest::instance()->ReadEnvData();
    CTCPComm* chan = CTCPComm::instance();
    chan->Bind(CCameraWiring::instance()->ForApp());  // the camera's managers
    chan->SetTimeouts(400, 500);
    chan->SetListenPort(0);
    ASSERT_TRUE(chan->Init());
    const int port = chan->GetListenPort();

    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    std::vector<std::thread> pushers;
    for (int t = 0; t < 3; ++t) {
        pushers.emplace_back([&, t] {
            // Payloads of 100, 400 and 700 bytes, so pushes of different sizes interleave on
            // whichever phone is current.
            const std::string json(100 + 300 * t, 'x');
            while (!stop) {
                pushed += chan->NotifyCommonVideoUpdate(json.c_str(), static_cast<int>(json.size()));
                chan->SendHeartBeat();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Opened while the channel runs, so the checks at the end catch the channel closing a
    // descriptor number it did not open.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::thread churn([&] {
        for (int i = 0; i < 24; ++i) {
            // Phones 0, 3, ..., 21 get 2048 as second argument, and phones 1, 5, ..., 21 say bye
            // after their first read of up to 300 ms.
            auto phone = std::make_unique<CTcpPhone>(port, i % 3 == 0 ? 2048 : 0);
            CTcpPhone::tagIn in;
            phone->Read(in, 300);
            if (i % 4 == 1) {
                phone->Send(CMD_DISCONNECT_BY_CLIENT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + 20 * (i % 5)));
        }
    });
    churn.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    stop = true;
    for (auto& t : pushers) {
        t.join();
    }
    EXPECT_GT(pushed.load(), 0);
    // The test's own descriptor is still open and works.
    EXPECT_NE(fcntl(pipefd[0], F_GETFD), -1);
    EXPECT_EQ(write(pipefd[1], "k", 1), 1);
    char c = 0;
    EXPECT_EQ(read(pipefd[0], &c, 1), 1);
    EXPECT_EQ(c, 'k');
    close(pipefd[0]);
    close(pipefd[1]);
    chan->CleanUp();
    // Unbinds and puts back the 15000/2000 timeouts the other fixtures restore, because later
    // tests share the singleton.
    chan->Bind({});
    chan->SetTimeouts(15000, 2000);
    CGPIOManager::instance()->CleanUp();
}

}  // namespace
