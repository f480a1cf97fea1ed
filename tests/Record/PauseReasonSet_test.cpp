/*
 * Tests of CPauseReasonSet that check three things: a removal resumes only when no reason is left
 * held, speed-test holds are counted while AppStop and PowerLine hold once however often they are
 * added, and a released set resumes nothing until Reset. Each case builds a fresh set and passes
 * either counting lambdas or nullptr as the pause and resume actions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Record/PauseReasonSet.h"

namespace {

typedef CPauseReasonSet R;

// Steps over one set: each adds or removes a reason; `resumes` tells
// whether that removal resumed.
TEST(PauseReasons, ResumesOnlyWhenNothingHolds)
{
    // `resumes` is both the expected return of Remove and whether its resume action ran; adds
    // ignore it.
    struct tagStep {
        bool add;
        R::emPauseReason reason;
        bool resumes;
    };
    struct {
        const char* name;
        std::vector<tagStep> steps;
    } cases[] = {
        {"power cut and back", {{true, R::emPauseReason_PowerLine, false}, {false, R::emPauseReason_PowerLine, true}}},
        {"power back while the phone's stop holds",
         {{true, R::emPauseReason_AppStop, false},
          {true, R::emPauseReason_PowerLine, false},
          {false, R::emPauseReason_PowerLine, false},
          {false, R::emPauseReason_AppStop, true}}},
        {"the phone's resume during a power cut",
         {{true, R::emPauseReason_AppStop, false},
          {true, R::emPauseReason_PowerLine, false},
          {false, R::emPauseReason_AppStop, false},
          {false, R::emPauseReason_PowerLine, true}}},
        {"two downloads are counted",
         {{true, R::emPauseReason_SpeedTest, false},
          {true, R::emPauseReason_SpeedTest, false},
          {false, R::emPauseReason_SpeedTest, false},
          {false, R::emPauseReason_SpeedTest, true}}},
        {"a download ends while the web command holds",
         {{true, R::emPauseReason_HttpCommand, false},
          {true, R::emPauseReason_SpeedTest, false},
          {false, R::emPauseReason_SpeedTest, false},
          {false, R::emPauseReason_HttpCommand, true}}},
        {"a reason added twice is one reason",
         {{true, R::emPauseReason_AppStop, false},
          {true, R::emPauseReason_AppStop, false},
          {false, R::emPauseReason_AppStop, true}}},
        {"removing a reason not held removes no other",
         {{true, R::emPauseReason_PowerLine, false}, {false, R::emPauseReason_AppStop, false}}},
        {"first power-up resumes over an empty set", {{false, R::emPauseReason_PowerLine, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set per case keeps one case's reasons from holding in the next.
        R set;
        size_t adds = 0;
        int paused = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const tagStep& s = c.steps[i];
            if (s.add) {
                ++adds;
                // The pause action runs on every add, even for a reason already held, so "a reason
                // added twice" counts two pauses.
                set.Add(s.reason, [&] { ++paused; });
                EXPECT_TRUE(set.Holds(s.reason)) << i;
            } else {
                int resumed = 0;
                // In "two downloads are counted", the first removal drops the speed-test count
                // from 2 to 1 and returns FALSE. The second drops it to 0, returns TRUE and runs
                // the action once.
                EXPECT_EQ(set.Remove(s.reason, [&] { ++resumed; }), s.resumes ? TRUE : FALSE) << i;
                EXPECT_EQ(resumed, s.resumes ? 1 : 0) << i;
            }
        }
        // The last case has no adds, so paused stays 0 while its lone removal still resumes over
        // the empty set.
        EXPECT_EQ(static_cast<size_t>(paused), adds) << "every add runs its own pause";
    }
}

TEST(PauseReasons, SpeedTestHoldsAreCounted)
{
    R set;
    // Add and Remove are called here with nullptr actions; only the counts are checked.
    set.Add(R::emPauseReason_SpeedTest, nullptr);
    set.Add(R::emPauseReason_SpeedTest, nullptr);
    set.Add(R::emPauseReason_SpeedTest, nullptr);
    EXPECT_EQ(set.Count(R::emPauseReason_SpeedTest), 3);
    set.Remove(R::emPauseReason_SpeedTest, nullptr);
    EXPECT_EQ(set.Count(R::emPauseReason_SpeedTest), 2);
    // Two PowerLine adds still count 1, unlike the three counted speed-test holds.
    set.Add(R::emPauseReason_PowerLine, nullptr);
    set.Add(R::emPauseReason_PowerLine, nullptr);
    EXPECT_EQ(set.Count(R::emPauseReason_PowerLine), 1);
}

TEST(PauseReasons, ReleasedSetResumesNothing)
{
    R set;
    int resumed = 0;
    set.Add(R::emPauseReason_AppStop, nullptr);
    set.Release();
    // After Release, Remove still clears the reason but returns FALSE without resuming. Reset lets
    // the now empty set resume again.
    EXPECT_FALSE(set.Remove(R::emPauseReason_AppStop, [&] { ++resumed; }));
    EXPECT_FALSE(set.ResumeIfClear([&] { ++resumed; }));
    EXPECT_FALSE(set.Holds(R::emPauseReason_AppStop)) << "still removed";
    EXPECT_EQ(resumed, 0);
    set.Reset();
    EXPECT_TRUE(set.ResumeIfClear([&] { ++resumed; }));
    EXPECT_EQ(resumed, 1);
}

TEST(PauseReasons, ResumeIfClearIsForTheEndOfASwitch)
{
    R set;
    std::vector<std::string> log;
    set.Add(R::emPauseReason_AppStop, [&] { log.push_back("pause"); });
    // ResumeIfClear removes nothing; while AppStop holds, it returns FALSE and skips its action.
    EXPECT_FALSE(set.ResumeIfClear([&] { log.push_back("resume"); }));
    set.Remove(R::emPauseReason_AppStop, [&] { log.push_back("resume by the phone"); });
    EXPECT_TRUE(set.ResumeIfClear([&] { log.push_back("resume"); }));
    EXPECT_EQ(log, (std::vector<std::string>{"pause", "resume by the phone", "resume"}));
}

TEST(PauseReasons, OutOfRangeReasonsChangeNothing)
{
    R set;
    int runs = 0;
    // emPauseReason_MAX and -1 lie outside the reasons, so Add ignores them without running the
    // action.
    set.Add(static_cast<R::emPauseReason>(R::emPauseReason_MAX), [&] { ++runs; });
    set.Add(static_cast<R::emPauseReason>(-1), [&] { ++runs; });
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(set.Remove(static_cast<R::emPauseReason>(R::emPauseReason_MAX), [&] { ++runs; }));
    EXPECT_EQ(runs, 0);
}

}  // namespace
