#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "Periphery/GPIO/GPIO.h"
#include "Periphery/SD/SDManager.h"
#include "Record/MP4/MP4File.h"
#include "Record/Record.h"
#include "Record/RecordPacker.h"

RecordRoles CCameraWiring::ForRecord()
{
    return {CSDManager::instance(), CSDManager::instance(), CIniConfig::instance(), CGPIOManager::instance()};
}

void CCameraWiring::WireRecord()
{
    // Made before the managers that reach it, so it is deleted after them;
    // the root and the SD manager behind its card outlive it.
    CRecord* engine = CRecord::instance();
    engine->SetRecorder(new CMP4File());
    engine->SetFinisher(new CRecordPacker());
    engine->Bind(ForRecord());
    // The open file's recovery data goes to the card once a second.
    engine->EnableRecoveryFlusher();
    // The card's free-space policy trims and stops the engine (it runs from
    // the supervision loop only, after every Init).
    CSDManager::instance()->SetRecordClient(engine);
}
