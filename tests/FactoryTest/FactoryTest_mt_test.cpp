/*
 * Runs the environment store and the discovery server under concurrent use, with stdout captured
 * to keep their messages out of the test output. One test rewrites and reloads the block on one
 * thread while another reads devmodel through GetEnvValue and GetModelString. Another rewrites the
 * card's title file and fires the card callback while discovery requests are answered. The last
 * starts discovery from two threads at once and expects one server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <atomic>
#include <string>
#include <thread>

#include "FactoryTest/FactoryFakes.h"
#include "FactoryTest/FactoryStation.h"
#include "FactoryTest/FactoryTest.h"
#include "Periphery/SD/SDManager.h"
#include "Platform/host/devices/MtdModel.h"
#include "support/TestBoard.h"

namespace {

// Readers on other threads take copies while one thread reloads, changes and
// saves the block: every copy is one of the values written, never torn.
TEST(EnvThreads, CopiesWhileAnotherThreadRewrites)
{
    CTestBoard board;
    CMtdModel::instance()->ResetModel();
    CFactoryTest env;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(env.ReadEnvData());
    // erased flash: saved only with the boot loader's variables
    ASSERT_TRUE(env.SetEnv("bootargs", "mem=64M"));
    ASSERT_TRUE(env.SetEnv("bootcmd", "bootm"));
    ASSERT_TRUE(env.SetEnv("devmodel", "AAAAAAAA"));
    std::atomic<bool> stop(false);
    std::atomic<int> bad(0);
    // The reader accepts only the two values the writer alternates between, 8 and 16 characters
    // long, so a copy taken mid-rewrite would show up as some other string.
    std::thread reader([&] {
        std::string v;
        char model[32];
        while (!stop.load()) {
            if (env.GetEnvValue("devmodel", v) && v != "AAAAAAAA" && v != "BBBBBBBBBBBBBBBB") {
                ++bad;
            }
            if (env.GetModelString(model, sizeof(model)) && std::string(model) != "AAAAAAAA" &&
                std::string(model) != "BBBBBBBBBBBBBBBB") {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        env.SetEnv("devmodel", i % 2 ? "AAAAAAAA" : "BBBBBBBBBBBBBBBB");
        env.SetEnv("other", "x");
        // Every fifth pass (i = 0, 5, 10, 15) saves and reloads, so reads also race the reload
        // from flash.
        if (i % 5 == 0) {
            env.SaveEnvData();
            env.ReadEnvData();
        }
    }
    stop = true;
    reader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad.load(), 0);
    CMtdModel::instance()->ResetModel();
}

}  // namespace

namespace {

// Card callbacks rewrite the title while the server builds discovery
// replies: every reply carries one whole title.
TEST(FactoryThreads, TitleRewrittenWhileDiscoveryAnswers)
{
    CTestBoard board;
    CMtdModel::instance()->ResetModel();
    CFakeFactoryPorts fake;
    CFakeFactoryPorts* ports = &fake;
    ports->mountPath = "/tmp/mmc0/";
    mkdir(board.Path("/tmp/mmc0").c_str(), 0755);
    mkdir(board.Path("/tmp/mmc0/tavika-ft").c_str(), 0755);
    const std::string cfg = board.Path("/tmp/mmc0/tavika-ft/.testcfg");
    // The two titles differ in length, 31 and 5 letters. The longer one leaves one byte of the
    // 32-byte field for a NUL, and a mix of the two would be caught.
    const std::string a(31, 'a');
    const std::string b(5, 'b');
    {
        CFactoryTest test;
        test.Bind(ports->Roles());
        test.SetServerPorts(0, 0);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(test.ReadEnvData());
        ASSERT_TRUE(test.EnableDiscovery());
        std::atomic<bool> stop(false);
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i) {
                std::ofstream(cfg) << "title=" << (i % 2 ? a : b) << "\n";
                test.OnSDCardStateChange(emSDState_Insert | emSDState_Mount);
            }
        });
        CStation udp(test.GetUdpPort(), true);
        int bad = 0;
        int answered = 0;
        for (int i = 0; i < 200; ++i) {
            tagStationReply r;
            // A request not answered within 10 s is skipped, but at least one must be answered.
            if (!udp.Send(0x0101, static_cast<uint16_t>(i)) || !udp.Read(r, 10000)) {
                continue;
            }
            ++answered;
            // c_str cuts the field at its first NUL, dropping the padding. "kx-recorder" is the
            // title seen with no card file.
            const std::string title = r.payload.substr(12, 32).c_str();
            if (title != a && title != b && title != "kx-recorder") {
                ++bad;
            }
        }
        stop = true;
        writer.join();
        testing::internal::GetCapturedStdout();
        EXPECT_GT(answered, 0);
        EXPECT_EQ(bad, 0);
    }
    // The inner scope has already destroyed the test object before the flash model is reset.
    CMtdModel::instance()->ResetModel();
}

// Two starts at once (a forced discovery from the card, start-up's Init)
// make one server.
TEST(FactoryThreads, TwoStartsMakeOneServer)
{
    CTestBoard board;
    CFakeFactoryPorts ports;
    CFactoryTest test;
    test.Bind(ports.Roles());
    test.SetServerPorts(0, 0);
    testing::internal::CaptureStdout();
    // Each thread increments go and spins until both have, so the two EnableDiscovery calls start
    // as close together as the threads allow.
    std::atomic<int> go(0);
    BOOL r1 = FALSE;
    BOOL r2 = FALSE;
    std::thread t1([&] {
        ++go;
        while (go.load() < 2) {
        }
        r1 = test.EnableDiscovery();
    });
    std::thread t2([&] {
        ++go;
        while (go.load() < 2) {
        }
        r2 = test.EnableDiscovery();
    });
    t1.join();
    t2.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r1);
    EXPECT_TRUE(r2);
    size_t starts = 0;
    // The start message is counted in the captured output. Exactly one means the second call found
    // a server already starting or running, yet still returned TRUE.
    for (size_t at = out.find("RUN FACTORY TEST TRHEAD."); at != std::string::npos;
         at = out.find("RUN FACTORY TEST TRHEAD.", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 1u);
    CStation s(test.GetTcpPort());
    EXPECT_TRUE(s.Ok());
    test.CleanUp();
}

}  // namespace
