/*
 * Builds a snapshot manager, fed by a picture-pumping thread, in front of a real recording engine
 * on a folder card. CSnapshotRig's constructor sets things up in a fixed order: config, then the
 * media layer up to the encoders, then stopping every channel but 2, then card, engine and ports,
 * and last the manager bound to the ports and the pump. CTestSnapshotPorts forwards image indexes
 * and associated data to the engine and counts those calls. It also hands a card notification
 * first to the card, then to the callback the manager registered.
 */
#ifndef TESTS_SNAPSHOT_SNAPSHOTRIG_H
#define TESTS_SNAPSHOT_SNAPSHOTRIG_H

// The snapshot manager on the simulated media layer's JPEG channel 2 (the
// camera object's own encoder set-up, pictures pumped by a thread), in
// front of a real recording engine on the board's card folder. Only channel
// 2 takes pictures; the others are stopped.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Function/SystemTime.h"
#include "IniConfig/IniConfig.h"
#include "Platform/MediaSim.h"
#include "Platform/MpiVenc.h"
#include "Record/MP4/MP4File.h"
#include "Record/Record.h"
#include "Record/RecordFileTestSupport.h"
#include "Record/RecordPacker.h"
#include "Record/RecordTestCard.h"
#include "Snapshot/Snapshot.h"
#include "support/CardRig.h"
#include "support/TestBoard.h"
#include "tests/AVCapture/TestCapture.h"

// The test's card, engine, GPS line and prompt list.
class CTestSnapshotPorts : public CSnapshotPorts, public CCardFiles, public CPrompts {
public:
    // Neither pointer is owned; card and engine must stay alive while anything calls through these
    // ports.
    CTestSnapshotPorts(CFolderCard* card, CRecord* engine) : m_lpCard(card), m_lpEngine(engine) {}

    // There is a single callback slot, so a later registration replaces the earlier one. A test
    // can set m_bRegisterOk to FALSE to see a failed registration, yet the callback is still
    // stored.
    BOOL RegisterSDStateCallback(SD_STATE_CALLBACK_FUN fun, void* priv) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_lpfn = fun;
        m_lpPriv = priv;
        return m_bRegisterOk;
    }
    BOOL UnregisterSDStateCallback(SD_STATE_CALLBACK_FUN fun, void* priv) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The slot is cleared only if both the function and its private pointer match the stored
        // pair. NotifyCard checks only the function, so the private pointer left behind is never
        // used.
        if (fun != m_lpfn || priv != m_lpPriv) {
            return FALSE;
        }
        m_lpfn = nullptr;
        return TRUE;
    }
    BOOL GetSDMountPath(char* path, size_t size) override { return m_lpCard->GetSDMountPath(path, size); }
    // Always reports state 0; the card's real state reaches the snapshot only through the callback
    // in NotifyCard.
    int GetSDState() override { return 0; }
    SnapshotRoles Roles() { return {this, this, this, CIniConfig::instance()}; }
    int GetVEncFD(int chn) override
    {
        // Counts how often the encoder descriptor is asked for.
        ++m_nFdFetches;
        return HI_MPI_VENC_GetFd(chn);
    }
    BOOL GetGPSData(char* buff, unsigned* length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // With no line set or a zero-length buffer, returns FALSE and leaves *length unchanged.
        if (!m_bGPS || *length == 0) {
            return FALSE;
        }
        // Copies at most *length bytes with no terminating NUL, and *length becomes the count
        // copied. For example, "N22.5,E114.0" (12 bytes) into a length of 8 gives the first 8
        // bytes and *length 8.
        const size_t n = std::min<size_t>(m_strGPS.size(), *length);
        memcpy(buff, m_strGPS.data(), n);
        *length = static_cast<unsigned>(n);
        return TRUE;
    }
    void PlayPrompt(int index) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Prompts.push_back(index);
    }
    BOOL AddAlarmImgIndex(const RECTIME& time, char type, int index, unsigned long size) override
    {
        // Counted before forwarding, so calls the engine refuses are counted too.
        ++m_nIndexAdds;
        return m_lpEngine->AddAlarmImgIndex(time, type, index, size);
    }
    BOOL AddAssociatedData(char type, const RECTIME& time, int index, const char* gps) override
    {
        ++m_nRecords;
        return m_lpEngine->AddAssociatedData(type, time, index, gps);
    }

    // The SD manager's round: the engine's callback, then the snapshot's.
    void NotifyCard(int state)
    {
        // The engine's card handling runs before the snapshot's callback. The callback is copied
        // under the lock and called outside it, so it can call back into these ports without
        // deadlocking on the mutex.
        m_lpCard->Notify(state);
        SD_STATE_CALLBACK_FUN fn;
        void* priv;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            fn = m_lpfn;
            priv = m_lpPriv;
        }
        if (fn != nullptr) {
            fn(state, priv);
        }
    }
    void SetGPS(const std::string* line)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A null line means no GPS, so GetGPSData then fails.
        m_bGPS = line != nullptr;
        m_strGPS = line != nullptr ? *line : "";
    }
    std::vector<int> Prompts()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Prompts;
    }
    void ClearPrompts()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Prompts.clear();
    }

    // The counters are atomic so the test can read them without the mutex.
    std::atomic<int> m_nFdFetches{0};
    std::atomic<int> m_nIndexAdds{0};
    std::atomic<int> m_nRecords{0};
    // Only the return value of RegisterSDStateCallback depends on this.
    BOOL m_bRegisterOk = TRUE;

private:
    CFolderCard* m_lpCard;
    CRecord* m_lpEngine;
    std::mutex m_Mutex;
    SD_STATE_CALLBACK_FUN m_lpfn = nullptr;
    void* m_lpPriv = nullptr;
    bool m_bGPS = false;
    std::string m_strGPS;
    std::vector<int> m_Prompts;
};

// Pumps pictures every few milliseconds until stopped.
class CPicturePump {
public:
    CPicturePump()
    {
        m_Thread = std::thread([this] {
            while (m_bRun) {
                // Pumps the simulated media layer, then sleeps 5 ms, until Stop clears m_bRun.
                XMediaSimPump(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~CPicturePump() { Stop(); }
    // Can be called more than once: after the first join the thread is no longer joinable.
    void Stop()
    {
        m_bRun = false;
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }

private:
    std::atomic<bool> m_bRun{true};
    std::thread m_Thread;
};

const int kUsableCard = emSDState_Insert | emSDState_Mount;

class CSnapshotRig {
public:
    // cardMB > 0: the board's card is a real ext2 image of that size on the
    // card rig, made before any thread starts (check CardRig()).
    explicit CSnapshotRig(BOOL bPlaceholders = TRUE, unsigned cardMB = 0)
        : m_lpCardRig(cardMB > 0 && CCardRig::Unavailable().empty() ? new CCardRig(m_Board, cardMB) : nullptr),
          m_Cap(bPlaceholders)
    {
        EXPECT_TRUE(CIniConfig::instance()->Init());
        // The encoder start-up's stdout is captured and thrown away to keep test output quiet.
        testing::internal::CaptureStdout();
        m_bMediaOk = m_Cap.UpToEncoders();
        testing::internal::GetCapturedStdout();
        // Leaves channel 2 as the only one taking pictures.
        for (int k : {0, 1, 3}) {
            HI_MPI_VENC_StopRecvPic(k);
        }
        m_lpCard.reset(new CFolderCard());
        m_lpEngine.reset(new CRecord(new CMP4File(), new CRecordPacker(), m_lpCard->Roles()));
        m_lpEngine->Init(30, 30, 320, 240);
        m_lpPorts.reset(new CTestSnapshotPorts(m_lpCard.get(), m_lpEngine.get()));
        m_lpManager.reset(new CSnapshotManager());
        // The manager is bound before the pump starts, so no picture is pumped to an unbound
        // manager.
        m_lpManager->Bind(m_lpPorts->Roles());
        m_lpPump.reset(new CPicturePump());
    }
    ~CSnapshotRig()
    {
        // Tear-down runs in reverse: the manager goes first, then the pump thread stops, then the
        // engine cleans up and is destroyed.
        m_lpManager.reset();
        m_lpPump.reset();
        m_lpEngine->CleanUp();
        m_lpEngine.reset();
    }

    BOOL Ok() const { return m_bMediaOk; }
    // Pictures channel 2 gave back so far.
    static uint64_t Released()
    {
        tagMediaSimVenc v;
        // Gives 0 when the simulated encoder's info cannot be read.
        return XMediaSimVencInfo(2, &v) ? v.u64Released : 0;
    }
    // Waits (up to 30 s) until channel 2 gave back `n` pictures in all.
    static bool WaitReleased(uint64_t n)
    {
        // Gives false after 30000 polls without reaching n.
        for (int i = 0; i < 30000; ++i) {
            if (Released() >= n) {
                return true;
            }
            XSleep(1);
        }
        return false;
    }
    std::string SnapDir() const { return m_Board.Path("/tmp/mmc0/DCIM/104snap"); }
    std::vector<std::string> Snaps() const { return XRecListDir(SnapDir()); }
    // The engine's image list as the app gets it.
    std::string ImageList()
    {
        std::vector<char> buf(1 << 16);
        const int n = m_lpEngine->GetAlarmImgFileAsJSON(buf.data(), static_cast<int>(buf.size()));
        // A negative count from the engine gives an empty string.
        return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
    }

    CTestBoard m_Board;
    std::unique_ptr<CCardRig> m_lpCardRig;
    CTestAVCapture m_Cap;
    BOOL m_bMediaOk = FALSE;
    std::unique_ptr<CFolderCard> m_lpCard;
    std::unique_ptr<CRecord> m_lpEngine;
    std::unique_ptr<CTestSnapshotPorts> m_lpPorts;
    std::unique_ptr<CSnapshotManager> m_lpManager;
    std::unique_ptr<CPicturePump> m_lpPump;
};

#endif
