// The engine on the capture thread while alarms, snapshots, pauses, card
// changes and the getters come from other threads, as on the camera.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Record/MP4/MP4File.h"
#include "Record/Record.h"
#include "Record/TimeTypeMapping.h"
#include "RecordSynthFeeder.h"
#include "RecordTestCard.h"
#include "support/TestBoard.h"

// Capture is fed on one thread while three others raise alarms, pause and resume, and flip the
// card until the feed ends; afterwards the engine must not be recording, must have finished at
// least one file and must have returned every trigger node.
TEST(RecordThreads, CaptureAgainstEveryOtherCaller)
{
    CTestBoard board;
    std::vector<tagFinished> finished;
    // Counted before the engine exists, so the last check compares against the pool as it stood
    // before this test.
    const int freeNodes = CTimeTypeMappingNodeManager::instance()->GetFreeCount();
    CFolderCard card;
    // The finisher appends each closed file to `finished`; the card is declared before `owner`, so
    // it outlives the engine made over it.
    std::unique_ptr<CRecord> owner(new CRecord(new CMP4File(), new CNoteFinisher(&finished), card.Roles()));
    CRecord& record = *owner;
    ASSERT_TRUE(record.Init(30, 30, 320, 240));
    card.Notify(emSDState_Insert | emSDState_Mount);
    record.ResumeCommonRecord();

    std::atomic<bool> done{false};
    std::thread capture([&] {
        CSynthFeeder feeder(record);
        feeder.Feed(3000);
        // Set only after Feed returns; the other three loops poll it, so they stop once capture
        // has stopped.
        done = true;
    });
    std::thread alarms([&] {
        const unsigned kinds[] = {emAlarmType_Accelerate, emAlarmType_Gesture, emAlarmType_TrafficReport};
        for (int i = 0; !done; ++i) {
            record.StartAlarmRecord(kinds[i % 3], 'A');
            CAssociatedData* d = CAssociatedDataManager::instance()->GetNode();
            d->SetRecType('A');
            // When the engine refuses the record, it is handed back to its pool here.
            if (!record.SetAssociatedData(d)) {
                XPutAssociatedDataList(d);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    std::thread app([&] {
        for (int i = 0; !done; ++i) {
            record.PauseAllRecord(i % 2, 1);
            (void)record.GetIsPauseRecord();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            record.ResumeCommonRecord();
            (void)record.GetParkingFlag();
            (void)record.GetIsCanbeRecord();
            std::this_thread::sleep_for(std::chrono::milliseconds(11));
        }
    });
    std::thread sd([&] {
        for (int i = 0; !done; ++i) {
            // Odd passes report the card gone (state 0), even ones inserted and mounted.
            card.Notify(i % 2 ? 0 : emSDState_Insert | emSDState_Mount);
            std::this_thread::sleep_for(std::chrono::milliseconds(23));
        }
        // Leaves the card mounted, so the stop and its finishing steps after the joins run with a
        // card present.
        card.Notify(emSDState_Insert | emSDState_Mount);
    });
    capture.join();
    alarms.join();
    app.join();
    sd.join();
    // Every thread is joined by now, so nothing else calls into the engine while it stops.
    record.StopAllRecord(1, 1);
    EXPECT_FALSE(record.GetRecorderFlag() & emRecordFileFlag_Recording);
    EXPECT_FALSE(finished.empty());
    record.CleanUp();
    owner.reset();
    // Every trigger node went back to the pool.
    EXPECT_EQ(CTimeTypeMappingNodeManager::instance()->GetFreeCount(), freeNodes);
}
