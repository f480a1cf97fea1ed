/*
 * Backs the web bridges with the camera's parts. All CCameraWebBridgePorts methods but the
 * histogram call forward to the GPS receiver, the app channel, the factory test, the snapshot
 * manager, the capture object or the encoder MPI. ForWeb collects these ports with the singletons
 * that fill the other bridge roles, and WireWeb binds them, with the SD manager and the sub-stream
 * source, to the HTTP server.
 */
#include "Main/Wiring/WebWiring.h"

#include "AVCapture/hi3516cv200/AVCapture.h"
#include "FactoryTest/FactoryTest.h"
#include "HttpServer/HttpServer.h"
#include "IniConfig/IniConfig.h"
#include "Main/Wiring/CameraWiring.h"
#include "OSD/OSDManager.h"
#include "Periphery/GPS/GPS.h"
#include "Periphery/SD/SDManager.h"
#include "Periphery/Sensor/I2CDevManager.h"
#include "Record/PauseReasonSet.h"
#include "Record/Record.h"
#include "Snapshot/Snapshot.h"
#include "TCPComm/TCPComm.h"

int CCameraWebBridgePorts::GetGPSFileListAsJSON(char* buf, int len)
{
    return CGPS::instance()->GetGPSFileListAsJSON(buf, len);
}

int CCameraWebBridgePorts::GetProductInfoAsJson(char* buf, int len)
{
    return CTCPComm::instance()->GetProductInfoAsJson(buf, len);
}

BOOL CCameraWebBridgePorts::ForceRetest()
{
    return CFactoryTest::instance()->ForceRetest();
}

BOOL CCameraWebBridgePorts::ForceTestDone()
{
    return CFactoryTest::instance()->ForceTestDone();
}

BOOL CCameraWebBridgePorts::Capture(unsigned char* buf, unsigned* len)
{
    return CSnapshotManager::instance()->Capture(buf, len);
}

// Returns 0 whatever the capture object found; the results are only in the three outputs.
int CCameraWebBridgePorts::GetCurExposureInfo(ISP_EXP_INFO_S* info, int* minexp, int* curdrc)
{
    CAVCapture::instance()->GetCurExposureInfo(info, minexp, curdrc);
    return 0;
}

BOOL CCameraWebBridgePorts::GetLDCAttr(VI_LDC_ATTR_S* attr)
{
    return CAVCapture::instance()->GetLDCAttr(attr);
}

BOOL CCameraWebBridgePorts::SetLDCAttr(const VI_LDC_ATTR_S* attr)
{
    return CAVCapture::instance()->SetLDCAttr(attr);
}

// The number goes to the capture object as an ISP_AE_STRATEGY_E value, and the answer is TRUE in
// every case, as for the gamma switch below.
BOOL CCameraWebBridgePorts::SetAEAttr(unsigned strategy)
{
    CAVCapture::instance()->SetAEAttr(static_cast<ISP_AE_STRATEGY_E>(strategy));
    return TRUE;
}

BOOL CCameraWebBridgePorts::SetUseHighestContrastGamma(int use)
{
    CAVCapture::instance()->SetUseHighestContrastGamma(use);
    return TRUE;
}

BOOL CCameraWebBridgePorts::FPNCalibrate()
{
    return CAVCapture::instance()->FPNCalibrate();
}

int CCameraWebBridgePorts::GetAEGlobalHist5Statistics(void*, void*)
{
    return -1;  // this ISP has no zone statistics: nothing written
}

int CCameraWebBridgePorts::GetVEncFD(int chn)
{
    return CAVCapture::instance()->GetVEncFD(chn);
}

// The three encoder calls go straight to the MPI on the channel given and return its HI_S32 code.
HI_S32 CCameraWebBridgePorts::VencQuery(VENC_CHN chn, VENC_CHN_STAT_S* stat)
{
    return HI_MPI_VENC_Query(chn, stat);
}

HI_S32 CCameraWebBridgePorts::VencGetStream(VENC_CHN chn, VENC_STREAM_S* stream, HI_S32 ms)
{
    return HI_MPI_VENC_GetStream(chn, stream, ms);
}

HI_S32 CCameraWebBridgePorts::VencReleaseStream(VENC_CHN chn, VENC_STREAM_S* stream)
{
    return HI_MPI_VENC_ReleaseStream(chn, stream);
}

// The braces fill WebBridgeRoles in its member order, so the entries must follow that order; the
// recording engine fills three roles and the SD manager two.
WebBridgeRoles CCameraWiring::ForWeb()
{
    return {&m_WebPorts,              CRecord::instance(),      CRecord::instance(),
            CIniConfig::instance(),   CFactoryTest::instance(), CSDManager::instance(),
            CSDManager::instance(),   CSnapshotManager::instance(), CAVCapture::instance(),
            COSDManager::instance(),  CI2CDevManager::instance(), &m_Shell,
            CRecord::instance(),      CPauseReasonSet::instance()};
}

void CCameraWiring::WireWeb()
{
    // The HTTP server's roles wrap the bridge roles with the SD manager and this object's
    // sub-stream source.
    const HttpServerRoles roles = {CSDManager::instance(), &m_SubStream, ForWeb()};
    CHttpServer::instance()->Bind(roles);
}
