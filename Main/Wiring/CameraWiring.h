#ifndef MAIN_WIRING_CAMERAWIRING_H
#define MAIN_WIRING_CAMERAWIRING_H

// The composition root: Wire() binds every manager to the owners of what it
// needs (one Wire step per consumer, in the consumer's file), and the root
// keeps as its own only the ports that mix several owners. main() makes the
// root before any manager and wires it before the first Init, so the root
// is deleted at exit after every manager. The For... calls give one
// consumer's roles as the root binds them (tests run a consumer against the
// camera's own parts with them).

#include "AVCapture/CaptureRoles.h"
#include "Alarm/AlarmTargets.h"
#include "Function/Shell.h"
#include "Main/Wiring/FactoryWiring.h"
#include "Main/Wiring/GPSWiring.h"
#include "Main/Wiring/LoopWiring.h"
#include "Main/Wiring/OSDWiring.h"
#include "Main/Wiring/SensorWiring.h"
#include "Main/Wiring/SnapshotWiring.h"
#include "Main/Wiring/WebWiring.h"
#include "MultiTask/Singleton.h"
#include "PlayAudio/PromptRoles.h"
#include "Record/RecordRoles.h"
#include "TCPComm/AppRoles.h"

class CCameraWiring : public CSingleton<CCameraWiring> {
public:
    // Binds every manager to the owners of its roles.
    void Wire();

    AlarmTargets ForAlarms();
    CaptureRoles ForCapture();
    FactoryRoles ForFactory();
    GPSRoles ForGPS();
    PromptRoles ForPrompts();
    RecordRoles ForRecord();
    I2CDevRoles ForSensors();
    SnapshotRoles ForSnapshots();
    AppRoles ForApp();
    WebBridgeRoles ForWeb();
    // The supervision loop's, and the boot environment the start-up hands
    // the version file to.
    LoopRoles ForLoop();
    CBootEnv* BootEnv();

private:
    friend class CSingleton<CCameraWiring>;
    CCameraWiring();
    ~CCameraWiring() = default;

    void WireAlarms();
    void WireCapture();
    void WireFactory();
    void WireGPS();
    void WireOSD();
    void WirePrompts();
    void WireRecord();
    void WireSensors();
    void WireSnapshots();
    void WireApp();
    void WireWeb();

    CSystemShell m_Shell;

    // The ports that mix several owners, one consumer's each.
    CCameraFactoryPorts m_FactoryPorts;
    CCameraGPSLinks m_GPSLinks;
    CCameraOSDSources m_OSDSources;
    CCameraI2CDevPorts m_I2CDevPorts;
    CCameraSnapshotPorts m_SnapshotPorts;
    CCameraWebBridgePorts m_WebPorts;
    CSubStreamSource m_SubStream{&m_WebPorts};
    CCameraLoopServices m_LoopServices;
};

#endif
