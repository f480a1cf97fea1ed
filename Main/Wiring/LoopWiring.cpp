/*
 * Implements the supervision loop's services by forwarding to the GPS receiver, the pause-reason
 * set, the app channel, the RTC check and the signal helpers, and gathers the loop's roles and
 * boot environment from the singletons.
 */
#include "Main/Wiring/LoopWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "FactoryTest/FactoryTest.h"
#include "Function/SystemTime.h"
#include "IniConfig/IniConfig.h"
#include "Main/RtcCheck.h"
#include "Main/Signals.h"
#include "Main/Wiring/CameraWiring.h"
#include "Periphery/GPIO/GPIO.h"
#include "Periphery/GPS/GPS.h"
#include "Periphery/SD/SDManager.h"
#include "PlayAudio/PlayAudio.h"
#include "Record/PauseReasonSet.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"
#include "TCPComm/TCPComm.h"

void CCameraLoopServices::SleepMs(unsigned ms)
{
    XSleep(ms);
}

void CCameraLoopServices::PauseGpsSaveData()
{
    CGPS::instance()->PauseSaveData();
}

void CCameraLoopServices::ResumeGpsSaveData()
{
    CGPS::instance()->ResumeSaveData();
}

void CCameraLoopServices::HoldForPowerLine(const std::function<void()>& pause)
{
    // Tagged as the power-line reason, so ReleasePowerLine removes this same reason and not
    // another.
    CPauseReasonSet::instance()->Add(CPauseReasons::emPauseReason_PowerLine, pause);
}

void CCameraLoopServices::ReleasePowerLine(const std::function<void()>& resume)
{
    // Capture restarts before the caller's own resume step; both run inside the one callback that
    // Remove runs.
    CPauseReasonSet::instance()->Remove(CPauseReasons::emPauseReason_PowerLine, [&resume] {
        CAVCapture::instance()->ResumeCapture();
        resume();
    });
}

BOOL CCameraLoopServices::IsRtcWork()
{
    return ::IsRtcWork();
}

BOOL CCameraLoopServices::GetLedStatus()
{
    return CTCPComm::instance()->GetLedStatus();
}

BOOL CCameraLoopServices::DeleteAccessAuthFile()
{
    return CTCPComm::instance()->DeleteAccessAuthFile();
}

void CCameraLoopServices::RequestQuit()
{
    // Setting the global flag is all this does; nothing is stopped here.
    g_SystemQuit = 1;
}

BOOL CCameraLoopServices::TakeUpdateRequest()
{
    return XTakeUpdateRequest();
}

LoopRoles CCameraWiring::ForLoop()
{
    // The GPIO manager serves as the pins, the capture object as the audio and the player as the
    // prompts; the SD manager is always given as the card, so its checks are scheduled.
    return {&m_LoopServices,  CGPIOManager::instance(),     CIniConfig::instance(), CAVCapture::instance(),
            CPlayAudio::instance(), CRecord::instance(), CSnapshotManager::instance(), &m_Shell,
            CSDManager::instance(), CFactoryTest::instance()};
}

CBootEnv* CCameraWiring::BootEnv()
{
    // The factory test object doubles as the boot environment.
    return CFactoryTest::instance();
}
