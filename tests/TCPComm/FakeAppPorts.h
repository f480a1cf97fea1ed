/*
 * Fakes the managers behind the app's commands. Each override records its arguments or bumps a
 * counter under the one mutex m, and returns a result field the test can set. Roles() starts from
 * the board's app roles and replaces ten of them with this object. Format and the three clean-all
 * calls pass through a gate: they count themselves in workersInside and block while the gate is
 * closed. A test can therefore close the gate, send a command, watch Inside(), then open the gate.
 * The constructor binds the CRecord singleton to the wiring's record roles, so quota changes reach
 * the real engine.
 */
#ifndef TESTS_TCPCOMM_FAKEAPPPORTS_H
#define TESTS_TCPCOMM_FAKEAPPPORTS_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Main/Wiring/CameraWiring.h"
#include "Record/Record.h"
#include "support/FakeRoles.h"
#include "TCPComm/AppRoles.h"

// The managers behind the app's commands, recording what they are asked.
// The clock, the shell, prompts, pins, file sync, the boot environment and
// the quotas' store stay the board's own. Card workers can be held at a gate.
class CFakeAppPorts : public CRecordControl,
                      public CRecordFiles,
                      public CCardUpkeep,
                      public CAlarmTasks,
                      public CAlarmLinkages,
                      public CSnapshotControl,
                      public CCaptureControls,
                      public CCaptureAudio,
                      public CTestSensorTests,
                      public CSpeedOverlay {
public:
    // Copied from a task's alarm context by PutAlarmTask; the task itself is not kept.
    struct tagAlarm {
        unsigned type, wpa;
        uint32_t lpa;
    };
    // The arguments of one LinkageConfig call, with add and remove cast to int.
    struct tagLinkage {
        int alarm, add, remove;
    };

    // The quotas reach the camera's engine with its roles as the root binds them.
    CFakeAppPorts() { CRecord::instance()->Bind(CCameraWiring::instance()->ForRecord()); }

    // Mutable so the const Inside and Get can lock it; it guards every field below.
    mutable std::mutex m;
    std::condition_variable cv;
    bool gateOpen = true;
    // Counts workers from Enter until they leave, including those blocked at the gate.
    int workersInside = 0;

    BOOL parking = FALSE;
    int pauseCapture = 0, resumeCapture = 0, pauseRecord = 0, resumeRecord = 0;
    int pauseSnapshot = 0, resumeSnapshot = 0;
    // -1 until the first PauseAllRecord.
    BOOL lastPauseFlush = -1;
    BOOL volumeOk = TRUE;
    // -1 until a SetVolume succeeds.
    int volume = -1;
    std::vector<int> volumes;  // every volume asked for, in order
    // -1 until input mute is enabled (1) or disabled (0).
    int muted = -1;
    std::vector<tagLinkage> linkages;
    float gsensor = -1.0f;
    int irResult = 0;
    BOOL switchOk = TRUE;
    std::vector<int> switches;
    int parkingEnable = -1, parkingTime = -1;
    int forceShowSpeed = 0;
    BOOL diskOk = TRUE;
    uint64_t total = 0, freeBytes = 0;
    // Indexed 0 common videos, 1 alarm videos, 2 images, as GetTotalFileSize and
    // GetFileSpaceQuotaOnSD hand them out.
    uint64_t sizes[3] = {};
    unsigned quotas[3] = {};
    std::vector<std::string> deleted;
    BOOL deleteResult = TRUE;
    BOOL cleanResult = TRUE;
    std::vector<int> cleaned;  // 0 images, 1 alarm videos, 2 common videos
    int formatResult = 0;
    int formats = 0;
    std::vector<int> formatFlags;
    std::vector<tagAlarm> alarms;

    // Affects only workers that reach the wait after this; one already past it carries on.
    void CloseGate()
    {
        std::lock_guard<std::mutex> hold(m);
        gateOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> hold(m);
            gateOpen = true;
        }
        // Wakes every blocked worker after the lock is released.
        cv.notify_all();
    }
    int Inside() const
    {
        std::lock_guard<std::mutex> hold(m);
        return workersInside;
    }
    // Reads a field by value under the lock, for example Get(parking).
    template <typename T>
    T Get(const T& field) const
    {
        std::lock_guard<std::mutex> hold(m);
        return field;
    }

    // These fakes, and the board's own prompts, pins, shell and environment.
    AppRoles Roles()
    {
        // Starting from the board's roles keeps the clock, shell, prompts, pins and environment
        // real.
        AppRoles r = CCameraWiring::instance()->ForApp();
        r.record = this;
        r.files = this;
        r.card = this;
        r.alarms = this;
        r.linkages = this;
        r.snapshots = this;
        r.capture = this;
        r.audio = this;
        r.sensors = this;
        r.speed = this;
        return r;
    }

    BOOL GetParkingFlag() override { return Get(parking); }
    // The second flag is ignored; only bFlush is kept.
    BOOL PauseAllRecord(BOOL bFlush, BOOL) override
    {
        std::lock_guard<std::mutex> hold(m);
        ++pauseRecord;
        lastPauseFlush = bFlush;
        return TRUE;
    }
    BOOL ResumeCommonRecord() override
    {
        Bump(resumeRecord);
        return TRUE;
    }
    BOOL StopAllRecord(BOOL, BOOL) override { return TRUE; }
    // Recorded with a kind prefix: "common:" plus "A.MP4" becomes "common:A.MP4".
    BOOL DeleteCommonVideoFile(const char* name) override { return Delete("common:", name); }
    BOOL DeleteAlarmVideoFile(const char* name) override { return Delete("video:", name); }
    BOOL DeleteAlarmImgFile(const char* name) override { return Delete("image:", name); }
    BOOL CleanAllCommonVideoFile() override { return Clean(2); }
    BOOL CleanAllAlarmVideoFile() override { return Clean(1); }
    BOOL CleanAllAlarmImgFile() override { return Clean(0); }
    void GetTotalFileSize(uint64_t& c, uint64_t& a, uint64_t& i) override
    {
        std::lock_guard<std::mutex> hold(m);
        c = sizes[0];
        a = sizes[1];
        i = sizes[2];
    }
    void GetFileSpaceQuotaOnSD(unsigned& c, unsigned& a, unsigned& i) override
    {
        std::lock_guard<std::mutex> hold(m);
        c = quotas[0];
        a = quotas[1];
        i = quotas[2];
    }
    BOOL SetFileSpaceQuotaOnSD(unsigned c, unsigned a, unsigned i) override
    {
        // Goes to the real engine singleton bound in the constructor.
        return CRecord::instance()->SetFileSpaceQuotaOnSD(c, a, i);
    }
    int CheckSDCard() override { return 0; }
    void CheckSDCardFreeSpace() override {}
    BOOL GetFormatStatusFlag() override { return FALSE; }
    BOOL GetNoSpaceFlag() override { return FALSE; }
    BOOL GetCardCheckFailed() override { return FALSE; }
    BOOL GetDiskSpaceInfo(uint64_t* t, uint64_t* f) override
    {
        std::lock_guard<std::mutex> hold(m);
        *t = total;
        *f = freeBytes;
        return diskOk;
    }
    void SetFormatStatusFlag(BOOL flag) override
    {
        std::lock_guard<std::mutex> hold(m);
        formatFlags.push_back(flag);
    }
    int Format() override
    {
        // Enter returns with the lock released after the gate opens. The lock is taken again to
        // count the format and leave the gate.
        Enter();
        std::lock_guard<std::mutex> hold(m);
        ++formats;
        --workersInside;
        return formatResult;
    }
    BOOL PutAlarmTask(TASK* task) override
    {
        std::lock_guard<std::mutex> hold(m);
        const AlarmContext& a = task->context.alarm;
        alarms.push_back({a.type, a.wpa, a.lpa});
        return TRUE;
    }
    BOOL LinkageConfig(emAlarmType alarm, unsigned add, unsigned remove) override
    {
        std::lock_guard<std::mutex> hold(m);
        linkages.push_back({alarm, static_cast<int>(add), static_cast<int>(remove)});
        return TRUE;
    }
    BOOL PauseSnapshot() override
    {
        Bump(pauseSnapshot);
        return TRUE;
    }
    BOOL ResumeSnapshot() override
    {
        Bump(resumeSnapshot);
        return TRUE;
    }
    BOOL PauseCapture() override { Bump(pauseCapture); return TRUE; }
    int32_t ResumeCapture() override { Bump(resumeCapture); return 0; }
    BOOL SetVolume(int v) override
    {
        std::lock_guard<std::mutex> hold(m);
        volumes.push_back(v);
        // Every request goes into volumes, but volume changes only when volumeOk is TRUE.
        if (volumeOk) {
            volume = v;
        }
        return volumeOk;
    }
    BOOL GetIsOutputVolumeMute() override { return FALSE; }
    BOOL AudioInputMuteEnable() override { Set(muted, 1); return TRUE; }
    BOOL AudioInputMuteDisable() override { Set(muted, 0); return TRUE; }
    BOOL ResolutionSwitch(int mode) override
    {
        std::lock_guard<std::mutex> hold(m);
        switches.push_back(mode);
        return switchOk;
    }
    void SetParkingMonitoringEnable(int v) override { Set(parkingEnable, v); }
    void SetParkingMonitoringTimeThreshold(unsigned v) override { Set(parkingTime, static_cast<int>(v)); }
    BOOL StartVO() override { return TRUE; }
    BOOL StopVO() override { return TRUE; }
    int TESTGetGSensorParam(float& trigger) override
    {
        trigger = Get(gsensor);
        return 0;
    }
    int TESTSetGSensorParam(float level) override
    {
        std::lock_guard<std::mutex> hold(m);
        gsensor = level;
        return 0;
    }
    int TESTCorrectIRSensor() override { return Get(irResult); }
    void GetDisplayGPSSpeedOSD(int& display) override { display = 0; }
    BOOL SetDisplayGPSSpeedOSD(int) override { return TRUE; }
    void ForceShowSpeed() override { Bump(forceShowSpeed); }

private:
    void Bump(int& n)
    {
        std::lock_guard<std::mutex> hold(m);
        ++n;
    }
    void Set(int& field, int v)
    {
        std::lock_guard<std::mutex> hold(m);
        field = v;
    }
    BOOL Delete(const char* kind, const char* name)
    {
        std::lock_guard<std::mutex> hold(m);
        deleted.push_back(std::string(kind) + name);
        return deleteResult;
    }
    void Enter()
    {
        std::unique_lock<std::mutex> hold(m);
        ++workersInside;
        // The counter rises before waiting, so Inside() shows workers blocked at the gate.
        cv.wait(hold, [this] { return gateOpen; });
    }
    BOOL Clean(int kind)
    {
        // Kind codes follow the cleaned field: images 0, alarm videos 1, common videos 2.
        Enter();
        std::lock_guard<std::mutex> hold(m);
        cleaned.push_back(kind);
        --workersInside;
        return cleanResult;
    }
};

#endif
