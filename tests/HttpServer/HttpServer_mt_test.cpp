// CHttpServer's thread beside the SD manager's callbacks: the root follows
// the card and no card file stays open once a callback has returned.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpServer/HttpEngine.h"
#include "HttpServer/HttpServer.h"
#include "Periphery/SD/SDManager.h"
#include "Platform/BoardRoot.h"
#include "support/TestBoard.h"
#include "tests/HttpServer/FakeWebPorts.h"
#include "tests/HttpServer/HttpTestClient.h"
#include "tests/MultiTask/Watchdog.h"
#include "tests/Periphery/SD/SDTestSupport.h"

namespace {

// Short names for the state bits; CheckSDCard returns I | M for an inserted, mounted card.
const int I = emSDState_Insert;
const int M = emSDState_Mount;

// Makes a sparse file of `bytes` with ftruncate; a failed ASSERT returns from this helper only,
// not from the test.
void XWrite(const std::string& path, size_t bytes)
{
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
}

class HttpServerThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        httpd_set_listen_address("127.0.0.1", 0);
        // The server gets the SD manager and the fake ports' roles, so commands reach m_Ports.
        CHttpServer::instance()->Bind({&m_SD, nullptr, m_Ports.Roles()});
        ASSERT_TRUE(CHttpServer::instance()->Init());
        m_nPort = httpd_listen_port();
        ASSERT_GT(m_nPort, 0);
        // Where the mounted card is expected; the tests create it with mkdir -p before writing
        // files there.
        m_strCard = m_Board.Path("/tmp/mmc0");
    }
    void TearDown() override
    {
        CHttpServer::instance()->CleanUp();
    }
    // A download of `name` that reads nothing: its socket, after its head.
    int SlowDownload(const std::string& name)
    {
        const int s = XTestConnect(m_nPort, 4096);
        if (s < 0 || !XTestSend(s, "GET /" + name + " HTTP/1.1\r\n\r\n")) {
            return -1;
        }
        return s;
    }
    // Bytes until the server closes the socket.
    static size_t Drain(int s)
    {
        size_t total = 0;
        char buf[65536];
        ssize_t n;
        while ((n = recv(s, buf, sizeof(buf), 0)) > 0) {
            total += static_cast<size_t>(n);
        }
        return total;
    }

    CTestBoard m_Board;
    CFakeSDSystem m_Sys;
    // Declared after m_Sys, so the system exists when the manager is built from its address.
    CSDManager m_SD{&m_Sys};
    CFakeWebPorts m_Ports;
    int m_nPort = 0;
    std::string m_strCard;
};

TEST_F(HttpServerThreads, RootFollowsTheCardAndCardDownloadsAreCut)
{
    EXPECT_EQ(httpd_root(), m_Board.Path("/tmp"));
    ASSERT_EQ(m_SD.CheckSDCard(), I | M);
    EXPECT_EQ(httpd_root(), m_strCard);

    // The mount directory is made here, after the mount, so the file has somewhere to go.
    XTestRun("mkdir -p '" + m_strCard + "'");
    const size_t size = 32u << 20;
    XWrite(m_strCard + "/big.mp4", size);
    const int s = SlowDownload("big.mp4");
    ASSERT_GE(s, 0);
    ASSERT_TRUE(XTestWaitFor([] { return httpd_num_requests() == 1; }));
    // Leaves the server time to open the file and start sending before the card goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    {
        // m_bInserted is shared with the manager's calls, so it is changed under the fake's lock.
        std::lock_guard<std::mutex> lock(m_Sys.m_Lock);
        m_Sys.m_bInserted = false;
    }
    EXPECT_EQ(m_SD.CheckSDCard(), 0);
    EXPECT_EQ(httpd_root(), m_Board.Path("/tmp"));
    // the download is cut: the file is no longer open in this process
    const std::string fds = XTestRun("ls -l /proc/" + std::to_string(getpid()) + "/fd");
    EXPECT_EQ(fds.find("big.mp4"), std::string::npos) << fds;
    // Fewer than 32 MiB reached the client before the close.
    EXPECT_LT(Drain(s), size);
    close(s);

    {
        std::lock_guard<std::mutex> lock(m_Sys.m_Lock);
        m_Sys.m_bInserted = true;
    }
    EXPECT_EQ(m_SD.CheckSDCard(), I | M);
    EXPECT_EQ(httpd_root(), m_strCard);
}

// The roles bound on the server are those its requests hand the bridges.
TEST_F(HttpServerThreads, CommandsReachTheRolesBoundOnTheServer)
{
    const int s = XTestConnect(m_nPort);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(XTestSend(s, "GET /ini.htm?cmd=deletecommonvideo&filename=a.mp4 HTTP/1.1\r\n\r\n"));
    const XTestReply r = XTestReadReply(s);
    close(s);
    ASSERT_TRUE(r.ok) << r.head;
    EXPECT_EQ(r.body, "OK deletecommonvideo");
    // The delete reached the bound fake ports once, as "delc" with the file name.
    EXPECT_EQ(m_Ports.Count("delc a.mp4"), 1);
}

TEST_F(HttpServerThreads, RootChangesWhileRequestsRun)
{
    ASSERT_EQ(m_SD.CheckSDCard(), I | M);
    XTestRun("mkdir -p '" + m_strCard + "'");
    XWrite(m_strCard + "/c.bin", 256u << 10);
    XWrite(m_Board.Path("/tmp") + "/c.bin", 256u << 10);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    // The whole exchange must end within 120 s, so a deadlock between the server and the manager
    // fails the test instead of hanging it.
    RunWithin(std::chrono::milliseconds(120000), "root changes under downloads", [&] {
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            // Odd clients fetch the listing, even ones c.bin, which exists both on the card and in
            // /tmp so a download succeeds under either root.
            clients.emplace_back([&, c] {
                while (!stop) {
                    const int s = XTestConnect(m_nPort);
                    if (s < 0) {
                        // A refused connect is simply tried again until stop is set.
                        continue;
                    }
                    const char* url = (c % 2) ? "GET / HTTP/1.1\r\n\r\n" : "GET /c.bin HTTP/1.1\r\n\r\n";
                    if (XTestSend(s, url)) {
                        XTestReply r = XTestReadReply(s);
                        // Any reply with a head counts, whatever its status.
                        if (!r.head.empty()) {
                            ++answered;
                        }
                    }
                    close(s);
                }
            });
        }
        for (int round = 0; round < 40; ++round) {
            {
                std::lock_guard<std::mutex> lock(m_Sys.m_Lock);
                // Even rounds remove the card and odd rounds insert it, 40 rounds 20 ms apart, so
                // the root flips about 40 times while the clients run.
                m_Sys.m_bInserted = (round % 2) != 0;
            }
            m_SD.CheckSDCard();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Clients stop only after the last round; each finishes its current request before it is
        // joined.
        stop = true;
        for (std::thread& t : clients) {
            t.join();
        }
    });
    EXPECT_GT(answered.load(), 0);
}

}  // namespace
