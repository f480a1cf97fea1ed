// The web server on a real card (loop devices): a format during a download
// of a card file succeeds, and the root follows removal and insertion.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "HttpServer/HttpEngine.h"
#include "HttpServer/HttpServer.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/SD/SDSystem.h"
#include "support/CardRig.h"
#include "support/TestBoard.h"
#include "tests/HttpServer/HttpTestClient.h"

namespace {

// Short names for the state bits; CheckSDCard returns I | M for a card that is inserted and
// mounted.
const int I = emSDState_Insert;
const int M = emSDState_Mount;

// The camera's system calls without the retry pauses.
class CNoSleepSystem : public CSDSystem {
public:
    // Retries run back to back, keeping the test fast.
    void Sleep(unsigned) override {}
};

class HttpServerCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means loop devices can be used; anything else is the reason to skip.
        const std::string why = CCardRig::Unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        m_Rig.reset(new CCardRig(m_Board, 64));
        ASSERT_TRUE(m_Rig->Ok()) << m_Rig->Error();
        m_SD.reset(new CSDManager(&m_Sys));
        httpd_set_listen_address("127.0.0.1", 0);
        // Only the SD manager is bound, with no second port and empty roles.
        CHttpServer::instance()->Bind({m_SD.get(), nullptr, WebBridgeRoles{}});
        ASSERT_TRUE(CHttpServer::instance()->Init());
        // TearDown calls CleanUp only when Init succeeded; a skip or a failed Init leaves this
        // false.
        m_bStarted = true;
        m_nPort = httpd_listen_port();
    }
    void TearDown() override
    {
        if (m_bStarted) {
            CHttpServer::instance()->CleanUp();
        }
        m_SD.reset();
        m_Rig.reset();
    }

    CTestBoard m_Board;
    std::unique_ptr<CCardRig> m_Rig;
    CNoSleepSystem m_Sys;
    std::unique_ptr<CSDManager> m_SD;
    bool m_bStarted = false;
    int m_nPort = 0;
};

TEST_F(HttpServerCardTest, FormatDuringADownloadSucceedsAndTheRootFollowsTheCard)
{
    ASSERT_EQ(m_SD->CheckSDCard(), I | M);
    const std::string card = m_Rig->MountDir();
    EXPECT_EQ(httpd_root(), card);
    {
        const int fd = open((card + "/clip.mp4").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string chunk(1 << 20, 'v');
        // Twenty-four 1 MiB writes make a 24 MiB file, far more than the 4096-byte receive buffer
        // lets through before the format.
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        }
        close(fd);
    }
    const int s = XTestConnect(m_nPort, 4096);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(XTestSend(s, "GET /clip.mp4 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(XTestWaitFor([] { return httpd_num_requests() == 1; }));
    // 100 bytes received show the server has started sending the file.
    ASSERT_EQ(XTestRecvN(s, 100).size(), 100u);  // the download runs

    // The format's console output is captured and dropped to keep the test log short.
    testing::internal::CaptureStdout();
    const int formatted = m_SD->Format();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(formatted, 0);
    // Starts at 100 for the bytes already read.
    size_t total = 100;
    char buf[65536];
    ssize_t n;
    while ((n = recv(s, buf, sizeof(buf), 0)) > 0) {
        total += static_cast<size_t>(n);
    }
    EXPECT_EQ(n, 0);                  // closed by the server
    // Fewer than 24 MiB arrived, so the server closed the download rather than finishing it.
    EXPECT_LT(total, 24u << 20);      // before the end of the file
    close(s);

    ASSERT_EQ(m_SD->CheckSDCard(), I | M);
    EXPECT_EQ(httpd_root(), card);
    // Removal moves the root to the board's /tmp; insertion brings it back to the card's mount
    // directory.
    m_Board.Sim("card", "remove");
    EXPECT_EQ(m_SD->CheckSDCard(), 0);
    EXPECT_EQ(httpd_root(), m_Board.Path("/tmp"));
    m_Board.Sim("card", "insert");
    EXPECT_EQ(m_SD->CheckSDCard(), I | M);
    EXPECT_EQ(httpd_root(), card);
}

}  // namespace
