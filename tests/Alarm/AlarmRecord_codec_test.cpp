// The alarm thread in front of the real recording engine: the engine is fed
// libx264 and fdk-aac packets on a recorded clock onto a card folder, an
// alarm task is put at second 20, and the alarm file is read back with the
// box walker, ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Alarm/Alarm.h"
#include "AlarmFakes.h"
#include "Function/SystemTime.h"
#include "IniConfig/IniConfig.h"
#include "Record/MP4/MP4File.h"
#include "Record/Record.h"
#include "Record/RecordFeeder.h"
#include "Record/RecordFileTestSupport.h"
#include "Record/RecordPacker.h"
#include "Record/RecordTestCard.h"
#include "support/TestBoard.h"

namespace {

std::string Quote(const std::string& s)
{
    // Single-quotes a path so it passes through the shell as one argument.
    return "'" + s + "'";
}

class AlarmRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CIniConfig::instance()->Init());
        CIniConfig::instance()->SetInt("funcset", "snapshot_associate_video", 0);
        m_lpCard.reset(new CFolderCard());
        m_lpRecord.reset(new CRecord(new CMP4File(), new CRecordPacker(), m_lpCard->Roles()));
        // 30 fps, a 30-frame GOP and 320x240; the card is then reported inserted and mounted
        // before common recording resumes.
        ASSERT_TRUE(m_lpRecord->Init(30, 30, 320, 240));
        m_lpCard->Notify(emSDState_Insert | emSDState_Mount);
        m_lpRecord->ResumeCommonRecord();
        tagRecordFeederConfig cfg;
        // A pool of 90 frames, three seconds at 30 fps.
        cfg.poolFrames = 90;
        m_lpFeeder.reset(new CRecordFeeder(*m_lpRecord, cfg));
        ASSERT_TRUE(m_lpFeeder->Ok());
        m_lpConfig.reset(new CAlarmConfigManager());
        // The Record linkage's target: the test's engine.
        m_lpConfig->Bind({m_lpRecord.get(), &m_Snapshots, CIniConfig::instance()});
        m_lpManager.reset(new CAlarmManager(m_lpConfig.get()));
        ASSERT_TRUE(m_lpManager->Init());
    }

    void TearDown() override
    {
        // The manager goes first so no alarm reaches the configuration or engine while they are
        // torn down; the engine is cleaned up before the feeder and itself are freed.
        m_lpManager.reset();
        m_lpConfig.reset();
        if (m_lpRecord) {
            m_lpRecord->CleanUp();
        }
        m_lpFeeder.reset();
        m_lpRecord.reset();
    }

    // 20 s of video, an acceleration alarm (stale: stamped 1.5 s back),
    // served before a fresh gesture that only takes a snapshot, 20 s more,
    // then the stop of shut-down. The MP4 files of 101video.
    std::vector<std::string> Run(bool bStale)
    {
        // 600 frames at 30 fps: 20 s of media.
        m_lpFeeder->Feed(20 * 30);
        const uint32_t now = SystemGetMSCount();
        // 1500 ms back is past the 1000 ms limit, so the acceleration alarm is dropped; a fresh
        // one records.
        TASK alarm = XMakeAlarmTask(emAlarmType_Accelerate, bStale ? now - 1500 : now, 0, 'A');
        TASK gesture = XMakeAlarmTask(emAlarmType_Gesture, now, 300, 'G');
        EXPECT_TRUE(m_lpManager->PutTask(&alarm, TASK_PRIORITY_NORMAL));
        EXPECT_TRUE(m_lpManager->PutTask(&gesture, TASK_PRIORITY_NORMAL));
        // Tasks are served in order, so waiting for the gesture's snapshot, plus the
        // acceleration's one when fresh, means the alarm was handled before more video is fed.
        const size_t expected = bStale ? 1 : 2;
        EXPECT_TRUE(m_Snapshots.WaitCalls(expected));
        m_lpFeeder->Feed(20 * 30);
        // Flushing and stopping at once closes the files before the folder is listed.
        m_lpRecord->StopAllRecord(1, 1);
        std::vector<std::string> files;
        for (const std::string& n : XRecListDir(m_Board.Path("/tmp/mmc0/DCIM/101video"))) {
            // The size check keeps compare inside the name; only .MP4 names count.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".MP4") == 0) {
                files.push_back(m_Board.Path("/tmp/mmc0/DCIM/101video/") + n);
            }
        }
        return files;
    }

    CTestBoard m_Board;
    std::unique_ptr<CFolderCard> m_lpCard;
    std::unique_ptr<CRecord> m_lpRecord;
    std::unique_ptr<CRecordFeeder> m_lpFeeder;
    CAlarmCallLog m_Snapshots;
    std::unique_ptr<CAlarmConfigManager> m_lpConfig;
    std::unique_ptr<CAlarmManager> m_lpManager;
};

TEST_F(AlarmRecord, FreshAlarmGivesOneAlarmFileWithTriggerA)
{
    const std::vector<std::string> files = Run(false);
    // Snapshot(2,2,A) shows the fresh alarm ran Record as well, while the gesture takes only a
    // snapshot.
    EXPECT_EQ(m_Snapshots.Calls(), (std::vector<std::string>{"Snapshot(2,2,A)", "Snapshot(2,0,G)"}));
    ASSERT_EQ(files.size(), 1u);
    int status = -1;
    const std::string walk = XTestRun(std::string(DASHCAM_PYTHON) + " " + DASHCAM_SOURCE_DIR +
                                          "/tests/Record/MP4BoxWalker.py " + Quote(files[0]) + " 2>&1",
                                      &status);
    EXPECT_EQ(status, 0) << walk;
    EXPECT_NE(walk.find("altg 4\n"), std::string::npos) << walk;  // acceleration
    const std::string streams =
        XTestRun("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(files[0]), &status);
    EXPECT_EQ(status, 0);
    // One H.264 and one AAC stream, in that order.
    EXPECT_EQ(streams, "h264\naac\n");
    const std::string errors = XTestRun("ffmpeg -nostdin -v error -i " + Quote(files[0]) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    // A full decode to the null muxer that prints nothing means no decode errors.
    EXPECT_EQ(errors, "");
}

TEST_F(AlarmRecord, StaleAlarmGivesNoAlarmFile)
{
    testing::internal::CaptureStdout();
    const std::vector<std::string> files = Run(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[CAlarmManager] IGNORE ALARM 0x10 \n"), std::string::npos);
    EXPECT_EQ(m_Snapshots.Calls(), (std::vector<std::string>{"Snapshot(2,0,G)"}));
    EXPECT_TRUE(files.empty());
    // The common folder still has files, so only the alarm file is missing.
    EXPECT_FALSE(XRecListDir(m_Board.Path("/tmp/mmc0/DCIM/100video")).empty());
}

}  // namespace
