/*
 * Brings up the real camera class on a freshly reset simulated board and plugs test doubles into
 * every role it talks to. CaptureRig::SetUp resets the media, audio, codec and MIPI models and the
 * GPIO mapping. TearDown cleans up any camera before resetting them again, so each test starts
 * from idle hardware. Camera() creates a CRigCapture lazily and binds it to Roles(), which hands
 * the single CTestSink to the sink and record roles and the single CTestLinks to the overlay,
 * prompt, alarm, factory and settings roles. CTestSink logs packets and record calls under one
 * mutex, and tests poll it through WaitBeyond or WaitFor.
 */
#ifndef TESTS_AVCAPTURE_CAPTURERIG_H
#define TESTS_AVCAPTURE_CAPTURERIG_H

// The camera brought up for real on a fresh simulated board, with a sink
// that keeps every packet's description and thread, and links and settings
// of the test's own.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AVCapture/CaptureRoles.h"
#include "AVCapture/hi3516cv200/AVCapture.h"
#include "Periphery/GPIO/GPIO.h"
#include "Platform/AudioSim.h"
#include "Platform/MediaSim.h"
#include "Platform/host/audio/AcodecModel.h"
#include "Platform/host/devices/MipiModel.h"
#include "Record/PauseReasonSet.h"
#include "tests/support/FakeRoles.h"
#include "tests/support/TestBoard.h"

// One packet as the sink saw it.
struct tagSinkPacket {
    // A copy of the channel config passed with the packet, so later changes to the camera's row
    // don't alter what was seen.
    tagChannelConfig row;
    // Kernel thread id of the thread that delivered the packet, taken with the gettid syscall.
    pid_t tid;
    uint64_t pts;       // first pack's (video) or the stream's (audio) time stamp
    uint64_t arrivalUs; // wall clock
    BOOL bIdr;          // a video stream holding an IDR unit
};

// Microseconds since the Unix epoch from the system clock; it is wall time, so it can jump if the
// clock is set.
inline uint64_t XTestWallUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Stands in for both the packet sink and the record control. Every method except CleanUp and
// StopAllRecord takes m_Lock, so capture threads and the test body can call it at the same time.
class CTestSink : public CCaptureSink, public CRecordControl {
public:
    // Keeps only the latest init figures but counts every call; returning m_bInitResult lets a
    // test make init fail.
    BOOL Init(int fps, int gop, unsigned width, unsigned height) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Init = std::make_tuple(fps, gop, width, height);
        m_nInits++;
        return m_bInitResult;
    }
    // Counted through the atomic without m_Lock.
    BOOL CleanUp() override
    {
        m_nCleanUps++;
        return TRUE;
    }
    // Audio streams give their time stamp directly. Video streams take the first pack's PTS, or 0
    // when there are no packs, and are marked IDR if any one pack holds an IDR unit.
    void IncommingPacket(void* stream, const tagChannelConfig* config) override
    {
        tagSinkPacket p;
        p.row = *config;
        p.tid = static_cast<pid_t>(syscall(SYS_gettid));
        p.arrivalUs = XTestWallUs();
        p.pts = 0;
        p.bIdr = FALSE;
        if (config->av_type == AVDATA_TYPE_AUDIO) {
            p.pts = static_cast<AUDIO_STREAM_S*>(stream)->u64TimeStamp;
        } else {
            const VENC_STREAM_S* st = static_cast<VENC_STREAM_S*>(stream);
            if (st->u32PackCount > 0) {
                p.pts = st->pstPack[0].u64PTS;
            }
            for (uint32_t i = 0; i < st->u32PackCount; ++i) {
                const VENC_PACK_S& pk = st->pstPack[i];
                // Byte 4, just past a four-byte Annex B start code, holds the H.264 NAL unit type
                // in its low five bits, and type 5 is an IDR slice; the length check keeps index 4
                // inside the pack.
                if (pk.u32Len > 4 && (pk.pu8Addr[4] & 0x1F) == 5) {
                    p.bIdr = TRUE;
                }
            }
        }
        // The stream is read before the lock is taken, so the lock covers only the append.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Packets.push_back(p);
    }
    // Logs the flag pair in call order and marks recording paused even when m_bPauseResult is set
    // to FALSE.
    BOOL PauseAllRecord(BOOL bFlushBuffer, BOOL bImmediately) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Pauses.emplace_back(bFlushBuffer, bImmediately);
        m_bPaused = TRUE;
        return m_bPauseResult;
    }
    BOOL ResumeCommonRecord() override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_nResumes++;
        m_bPaused = FALSE;
        return TRUE;
    }
    BOOL StopAllRecord(BOOL, BOOL) override { return TRUE; }
    // Appends every call, repeats included, so tests can check the latest one or the full history.
    void SetRecordResolution(PIC_SIZE_E res, unsigned width, unsigned height) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Resolutions.emplace_back(res, width, height);
    }
    // Logs every call and keeps the latest value for GetParkingFlag.
    void SetParkingMode(BOOL bParking) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_ParkingModes.push_back(bParking);
        m_bParking = bParking;
    }
    BOOL GetParkingFlag() override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_bParking;
    }

    // Returns every field to its start value, including both forced results to TRUE. SetUp calls
    // it so one sink serves each test afresh.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Init = std::make_tuple(0, 0, 0u, 0u);
        m_nInits = 0;
        m_nCleanUps = 0;
        m_bInitResult = TRUE;
        m_bPauseResult = TRUE;
        m_bPaused = FALSE;
        m_bParking = FALSE;
        m_nResumes = 0;
        m_Packets.clear();
        m_Pauses.clear();
        m_Resolutions.clear();
        m_ParkingModes.clear();
    }

    // Returns a copy made under the lock, so callers can iterate while packets keep arriving.
    std::vector<tagSinkPacket> Packets()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Packets;
    }
    // Packets of one row.
    std::vector<tagSinkPacket> Packets(int row)
    {
        std::vector<tagSinkPacket> out;
        for (const tagSinkPacket& p : Packets()) {
            if (p.row.channel_id == row) {
                out.push_back(p);
            }
        }
        return out;
    }
    // Copies the whole packet list on each call, so the cost grows with the number of packets
    // received.
    size_t Count(int row) { return Packets(row).size(); }
    // Waits until row `row` has more than `count` packets.
    bool WaitBeyond(int row, size_t count, int ms = 20000)
    {
        // Checks every 10 ms for ms/10 rounds; the default of 20000 gives 2000 checks. Unlike
        // WaitFor, it makes no final check after the last sleep.
        for (int i = 0; i < ms / 10; ++i) {
            if (Count(row) > count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::pair<BOOL, BOOL>> Pauses()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Pauses;
    }
    std::vector<std::tuple<PIC_SIZE_E, unsigned, unsigned>> Resolutions()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Resolutions;
    }
    std::vector<BOOL> ParkingModes()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_ParkingModes;
    }
    BOOL IsPaused()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_bPaused;
    }
    int Resumes()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_nResumes;
    }

    // Guards every field below it except m_nCleanUps, which is atomic.
    std::mutex m_Lock;
    std::tuple<int, int, unsigned, unsigned> m_Init{0, 0, 0, 0};
    int m_nInits = 0;
    std::atomic<int> m_nCleanUps{0};
    // Forced results that let a test make Init or PauseAllRecord report failure.
    BOOL m_bInitResult = TRUE;
    BOOL m_bPauseResult = TRUE;
    BOOL m_bPaused = FALSE;
    BOOL m_bParking = FALSE;
    int m_nResumes = 0;
    std::vector<tagSinkPacket> m_Packets;
    std::vector<std::pair<BOOL, BOOL>> m_Pauses;
    std::vector<std::tuple<PIC_SIZE_E, unsigned, unsigned>> m_Resolutions;
    std::vector<BOOL> m_ParkingModes;
};

// Settings from a map (a missing key gives the caller's default), and the
// overlay, prompt and alarm calls kept in order.
class CTestLinks : public CCaptureOverlays,
                   public CPrompts,
                   public CAlarmLinkages,
                   public CTestFactoryState,
                   public CTestSettings {
public:
    // Records the channel and returns m_bLayoutResult, so a test can make layout fail.
    BOOL LayoutOSD(int chn) override
    {
        Note("LayoutOSD(" + std::to_string(chn) + ")");
        return m_bLayoutResult;
    }
    BOOL LayoutOSD() override
    {
        Note("LayoutOSD()");
        return m_bLayoutResult;
    }
    // Recorded as PlayAudio(index), the spelling the tests' expected call lists use.
    void PlayPrompt(int index) override { Note("PlayAudio(" + std::to_string(index) + ")"); }
    // Records the alarm's numeric value followed by the two masks in argument order, e.g.
    // "LinkageConfig(16,0,2)".
    BOOL LinkageConfig(emAlarmType alarm, unsigned add, unsigned remove) override
    {
        Note("LinkageConfig(" + std::to_string(alarm) + "," + std::to_string(add) + "," + std::to_string(remove) +
             ")");
        return TRUE;
    }
    BOOL GetFactoryTesting() override { return m_bFactoryTesting; }
    BOOL GetFactoryTestOK() override { return m_bFactoryTestOK; }
    // Looks up "section/key"; for example, section "funcset" with key "res_mode" finds the 1 that
    // SetUp stores. A missing key returns default_int.
    int GetInt(const char* section, const char* key, int default_int) override
    {
        auto it = m_Settings.find(std::string(section) + "/" + key);
        return it == m_Settings.end() ? default_int : it->second;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.clear();
    }

    // No lock guards it; the tests fill it before the camera starts.
    std::map<std::string, int> m_Settings;
    // Atomic so a test can change it while the camera is running, as FailedLayoutStillResumes
    // does.
    std::atomic<BOOL> m_bLayoutResult{TRUE};
    BOOL m_bFactoryTesting = FALSE;
    BOOL m_bFactoryTestOK = FALSE;

private:
    // Every recorded call goes through here under m_Lock, so Calls() sees the camera's calls in
    // order.
    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Calls.push_back(call);
    }
    std::mutex m_Lock;
    std::vector<std::string> m_Calls;
};

// The camera with its state open to the tests; its tuning steps counted.
class CRigCapture : public CAVCapture {
public:
    CRigCapture()
    {
        // the switches' process state starts afresh for every camera of the tests
        m_bOldResolutionSet = FALSE;
        ResModeSwitchCount = 0;
        LastParkingFlag = 0;
        m_bLastParkingSet = FALSE;
    }
    // Counts each call, then runs the base tuning unchanged.
    BOOL ISPTuning() override
    {
        m_nTunings++;
        return CAVCapture::ISPTuning();
    }
    // Reads the flag under m_StateLock while the capture thread may be changing it.
    BOOL CaptureRunning()
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        return m_bCaptureRunning;
    }
    BOOL PauseAcked()
    {
        std::lock_guard<std::mutex> lock(m_StateLock);
        return m_bPauseAcked;
    }
    // Read without a lock.
    pthread_t CaptureThread() { return m_CaptureSelf; }
    // Returns a copy of the row taken under m_CfgLock, so a switch shows up here only once it has
    // written the row.
    tagChannelConfig Row(int row)
    {
        std::lock_guard<std::mutex> lock(m_CfgLock);
        return m_ChnCfg[row];
    }

    std::atomic<int> m_nTunings{0};
    using CAVCapture::m_EnableAudioIn;
    using CAVCapture::m_EnableParkingMonitor;
    using CAVCapture::m_ISPThead;
    using CAVCapture::m_ParkingTimeThreshold;
    using CAVCapture::m_SensorInputResolution;
    using CAVCapture::m_SensorMode;
    using CAVCapture::m_PauseCapture;
};

// A fresh board with idle media, the test's sink and links plugged in;
// everything back at the end.
class CaptureRig : public testing::Test {
protected:
    // The GPIO cleanup comes first so that the later resets and the camera see the new board's
    // registers.
    void SetUp() override
    {
        CGPIOManager::instance()->CleanUp();  // map the new board's registers
        XMediaSimReset();
        XAudioSimReset();
        CAcodecModel::instance()->ResetModel();
        CMipiModel::instance()->ResetModel();
        m_Sink.Reset();
        m_Links.ClearCalls();
        // emplace leaves an existing key untouched, and m_Settings is never cleared, so a value a
        // test stored earlier survives a later SetUp.
        m_Links.m_Settings.emplace("funcset/res_mode", 1);  // as the settings file has it
    }
    // The camera is cleaned up and deleted before the models are reset, so its teardown runs
    // against the state it started on. Placeholders and dumping, which tests may switch on, are
    // turned off.
    void TearDown() override
    {
        if (m_lpCapture != nullptr) {
            m_lpCapture->CleanUp();
            delete m_lpCapture;
            m_lpCapture = nullptr;
        }
        XMediaSimUsePlaceholders(FALSE);
        XMediaSimSetDump(FALSE);
        XMediaSimReset();
        XAudioSimReset();
        CAcodecModel::instance()->ResetModel();
        CMipiModel::instance()->ResetModel();
        CGPIOManager::instance()->CleanUp();
    }

    // Creates the camera on first use and binds it to the test's roles. A test that deletes
    // m_lpCapture and nulls it gets a fresh camera on the next call.
    CRigCapture* Camera()
    {
        if (m_lpCapture == nullptr) {
            m_lpCapture = new CRigCapture;
            m_lpCapture->Bind(Roles());
        }
        return m_lpCapture;
    }

    // The test's sink and links in every part.
    CaptureRoles Roles()
    {
        // The sink fills the first two roles and the links the next five, followed by the
        // process-wide GPIO manager and pause reason set.
        return {&m_Sink,  &m_Sink,  &m_Links, &m_Links, &m_Links, &m_Links, &m_Links, CGPIOManager::instance(),
                CPauseReasonSet::instance()};
    }

    // Init with the standard and error output kept; Init's result.
    BOOL InitCaptured(std::string* out)
    {
        // Init's console output is collected so a failing assertion can print it.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const BOOL ok = Camera()->Init();
        std::string text = testing::internal::GetCapturedStdout();
        text += testing::internal::GetCapturedStderr();
        if (out != nullptr) {
            *out = text;
        }
        return ok;
    }

    // Polls `cond` every 10 ms for up to `ms`.
    static bool WaitFor(const std::function<bool()>& cond, int ms = 20000)
    {
        // Runs ms/10 rounds and then one last check, so a condition that becomes true during the
        // final sleep still counts; when ms is below 10, cond is checked exactly once.
        for (int i = 0; i < ms / 10; ++i) {
            if (cond()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cond();
    }

    // Declared first, so it is constructed before the sink, links and camera pointer and destroyed
    // after them.
    CTestBoard m_Board;
    CTestSink m_Sink;
    CTestLinks m_Links;
    CRigCapture* m_lpCapture = nullptr;
};

#endif
