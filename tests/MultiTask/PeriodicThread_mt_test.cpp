// The periodic thread's runs: the first one period after the start, then one
// a period; RunSoon and SetPeriod; Stop after the work in progress, for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "MultiTask/PeriodicThread.h"
#include "Watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const milliseconds kLong(3600 * 1000);  // a period that never ends in a test
const milliseconds kPatience(60 * 1000);  // what a busy machine may take to get round

// The times the work ran at.
class CRuns {
public:
    void Ran()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Times.push_back(Clock::now());
        m_Ran.notify_all();
    }
    // Waits until the work has run `n` times in all.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Ran.wait_for(lock, kPatience, [&] { return m_Times.size() >= n; });
    }
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Times;
    }
    size_t Count() { return Times().size(); }

private:
    std::mutex m_Lock;
    std::condition_variable m_Ran;
    std::vector<Clock::time_point> m_Times;
};

milliseconds Between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<milliseconds>(b - a);
}

}  // namespace

TEST(PeriodicThread, FirstRunOnePeriodAfterStartThenOneAPeriod)
{
    const milliseconds period(40);
    CRuns runs;
    CPeriodicThread thread(static_cast<unsigned>(period.count()));
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(thread.Start([&] { runs.Ran(); }));
    ASSERT_TRUE(runs.WaitFor(4));
    RunWithin(kPatience, "Stop", [&] { thread.Stop(); });
    const std::vector<Clock::time_point> t = runs.Times();
    EXPECT_GE(Between(start, t[0]), period);
    for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_GE(Between(t[i - 1], t[i]), period) << "run " << i;
    }
}

TEST(PeriodicThread, PeriodZeroIsOneSecond)
{
    CRuns runs;
    CPeriodicThread thread(0);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(thread.Start([&] { runs.Ran(); }));
    ASSERT_TRUE(runs.WaitFor(1));
    thread.Stop();
    EXPECT_GE(Between(start, runs.Times()[0]), milliseconds(1000));
}

TEST(PeriodicThread, RunSoonRunsOnceAndSetPeriodTakesTheNextWait)
{
    CRuns runs;
    CPeriodicThread thread(static_cast<unsigned>(kLong.count()));
    ASSERT_TRUE(thread.Start([&] { runs.Ran(); }));
    // within an hour's period only RunSoon makes it run
    thread.RunSoon();
    ASSERT_TRUE(runs.WaitFor(1));
    // the thread waits out the hour it began to wait; the new period counts
    // from the run RunSoon asks for
    const milliseconds period(30);
    thread.SetPeriod(static_cast<unsigned>(period.count()));
    thread.RunSoon();
    ASSERT_TRUE(runs.WaitFor(4));
    // 0 keeps the period
    const size_t before = runs.Count();
    thread.SetPeriod(0);
    thread.RunSoon();
    ASSERT_TRUE(runs.WaitFor(before + 4));
    RunWithin(kPatience, "Stop", [&] { thread.Stop(); });
    const std::vector<Clock::time_point> t = runs.Times();
    for (size_t i = 2; i < t.size(); ++i) {
        if (i == before || i == before + 1) {
            continue;  // the run RunSoon asked for is one of these
        }
        EXPECT_GE(Between(t[i - 1], t[i]), period) << "run " << i;
    }
}

TEST(PeriodicThread, StopWaitsForTheWorkInProgressAndEndsForGood)
{
    std::mutex gateLock;
    std::condition_variable gateCv;
    bool open = false;
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
    CRuns runs;
    CPeriodicThread thread(static_cast<unsigned>(kLong.count()));
    ASSERT_TRUE(thread.Start([&] {
        entered++;
        runs.Ran();
        std::unique_lock<std::mutex> lock(gateLock);
        gateCv.wait(lock, [&] { return open; });
        returned++;
    }));
    thread.RunSoon();
    ASSERT_TRUE(runs.WaitFor(1));

    // Stop asked while the work is held at the gate
    std::atomic<bool> stopCalled{false};
    std::atomic<int> returnedWhenStopped{-1};
    std::thread stopper([&] {
        stopCalled = true;
        thread.Stop();
        returnedWhenStopped = returned.load();
    });
    while (!stopCalled) {
        std::this_thread::yield();
    }
    thread.RunSoon();  // too late: the thread ends after the work in hand
    {
        std::lock_guard<std::mutex> lock(gateLock);
        open = true;
    }
    gateCv.notify_all();
    RunWithin(kPatience, "Stop from another thread", [&] { stopper.join(); });
    EXPECT_EQ(returnedWhenStopped.load(), 1) << "Stop returned before the work did";

    // stopped for good: no second start, and nothing more runs
    CRuns other;
    EXPECT_FALSE(thread.Start([&] { other.Ran(); }));
    thread.RunSoon();
    RunWithin(kPatience, "second Stop", [&] { thread.Stop(); });
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(other.Count(), 0u);
}

TEST(PeriodicThread, SecondStartKeepsTheFirstWork)
{
    CRuns first;
    CRuns second;
    CPeriodicThread thread(static_cast<unsigned>(kLong.count()));
    ASSERT_TRUE(thread.Start([&] { first.Ran(); }));
    EXPECT_TRUE(thread.Start([&] { second.Ran(); })) << "it runs already";
    thread.RunSoon();
    ASSERT_TRUE(first.WaitFor(1));
    thread.Stop();
    EXPECT_EQ(second.Count(), 0u);
}

TEST(PeriodicThread, StopAndDestroyWithoutStartOrWithAWaitingThread)
{
    RunWithin(kPatience, "never started", [] {
        CPeriodicThread thread(10);
        thread.Stop();
        thread.Stop();
        EXPECT_FALSE(thread.Start([] {}));
    });
    CRuns runs;
    RunWithin(kPatience, "destroyed while waiting an hour", [&] {
        CPeriodicThread thread(static_cast<unsigned>(kLong.count()));
        ASSERT_TRUE(thread.Start([&] { runs.Ran(); }));
        thread.RunSoon();
        ASSERT_TRUE(runs.WaitFor(1));
    });
    EXPECT_EQ(runs.Count(), 1u);
}

// Stops from two threads at once end the thread once, with no double join.
TEST(PeriodicThread, ConcurrentStops)
{
    for (int round = 0; round < 50; ++round) {
        CRuns runs;
        CPeriodicThread thread(1);
        ASSERT_TRUE(thread.Start([&] { runs.Ran(); }));
        std::thread a([&] { thread.Stop(); });
        std::thread b([&] { thread.Stop(); });
        RunWithin(kPatience, "concurrent stops", [&] {
            a.join();
            b.join();
        });
    }
}
