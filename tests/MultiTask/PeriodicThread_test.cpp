// The periodic thread's scheduling class: SCHED_FIFO at the priority given
// where the host grants it, default scheduling with one warning where not.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "MultiTask/PeriodicThread.h"

namespace {

// The scheduling each run of the work saw, and how many runs there were.
class CSchedLog {
public:
    void Ran()
    {
        struct sched_param param = {};
        int policy = -1;
        pthread_getschedparam(pthread_self(), &policy, &param);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_nPolicy = policy;
        m_nPriority = param.sched_priority;
        ++m_nRuns;
        m_Ran.notify_all();
    }
    bool WaitRun()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Ran.wait_for(lock, std::chrono::seconds(60), [this] { return m_nRuns > 0; });
    }

    std::mutex m_Lock;
    std::condition_variable m_Ran;
    int m_nRuns = 0;
    int m_nPolicy = -1;
    int m_nPriority = -1;
};

// Whether the kernel lets a thread of this process run at SCHED_FIFO
// `priority`, asked directly on a plain thread.
bool FifoGranted(int priority)
{
    bool granted = false;
    std::thread t([&] {
        struct sched_param param = {};
        param.sched_priority = priority;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    t.join();
    return granted;
}

// Takes the right to raise scheduling away from the calling thread (and the
// threads it makes): no CAP_SYS_NICE, and a real-time priority limit of 0.
bool RefuseRealTime()
{
    struct __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &head, data) != 0) {
        return false;
    }
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
    if (syscall(SYS_capset, &head, data) != 0) {
        return false;
    }
    const struct rlimit none = {0, 0};
    return setrlimit(RLIMIT_RTPRIO, &none) == 0;
}

}  // namespace

TEST(PeriodicThreadSched, RealTimeWhereGrantedDefaultOtherwise)
{
    const struct {
        int rtPriority;
        int policy;    // unless the host refuses it
        int priority;
    } cases[] = {{0, SCHED_OTHER, 0}, {-5, SCHED_OTHER, 0}, {90, SCHED_FIFO, 90}, {1, SCHED_FIFO, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtPriority);
        const bool granted = c.rtPriority > 0 && FifoGranted(c.rtPriority);
        CSchedLog log;
        CPeriodicThread thread(3600 * 1000, c.rtPriority);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(thread.Start([&] { log.Ran(); }));
        testing::internal::GetCapturedStderr();
        thread.RunSoon();
        ASSERT_TRUE(log.WaitRun());
        thread.Stop();
        const bool refused = c.rtPriority > 0 && !granted;
        EXPECT_EQ(log.m_nPolicy, refused ? SCHED_OTHER : c.policy);
        EXPECT_EQ(log.m_nPriority, refused ? 0 : c.priority);
    }
}

// In a child process that may not raise scheduling, two real-time periodic
// threads run at default scheduling, and the host's refusal is told once.
TEST(PeriodicThreadSched, RefusedRealTimeFallsBackWithOneWarning)
{
    // A program running under an emulator cannot re-execute itself.
    if (getenv("GTEST_DEATH_TEST_STYLE") == nullptr) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    EXPECT_EXIT(
        {
            if (!RefuseRealTime()) {
                std::_Exit(2);
            }
            if (FifoGranted(90)) {
                std::_Exit(3);  // still allowed: nothing to check
            }
            char errPath[] = "/tmp/periodic_sched_XXXXXX";
            const int errFd = mkstemp(errPath);
            const int savedErr = dup(2);
            if (errFd < 0 || savedErr < 0 || dup2(errFd, 2) < 0) {
                std::_Exit(4);
            }
            CSchedLog first;
            CSchedLog second;
            CPeriodicThread a(3600 * 1000, 90);
            CPeriodicThread b(3600 * 1000, 50);
            const bool started = a.Start([&] { first.Ran(); }) && b.Start([&] { second.Ran(); });
            a.RunSoon();
            b.RunSoon();
            const bool ran = started && first.WaitRun() && second.WaitRun();
            a.Stop();
            b.Stop();
            fflush(stderr);
            dup2(savedErr, 2);
            std::ifstream in(errPath);
            std::stringstream text;
            text << in.rdbuf();
            unlink(errPath);
            if (!ran) {
                std::_Exit(5);
            }
            if (first.m_nPolicy != SCHED_OTHER || second.m_nPolicy != SCHED_OTHER) {
                std::_Exit(6);
            }
            if (text.str() != "SCHED_FIFO 90 refused on this host, threads use default scheduling.\n") {
                fprintf(stderr, "stderr was: [%s]\n", text.str().c_str());
                std::_Exit(7);
            }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
