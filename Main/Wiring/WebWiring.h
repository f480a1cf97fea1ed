#ifndef MAIN_WIRING_WEBWIRING_H
#define MAIN_WIRING_WEBWIRING_H

#include "HttpServer/httpcmd/SubStreamSource.h"
#include "HttpServer/httpcmd/WebBridgePorts.h"

// The web bridges' own parts on the camera: the GPS receiver's list, the
// app channel's product JSON, the factory retest, the snapshot manager's
// picture, and the image controls and encoder channel 1 of the camera
// object.
class CCameraWebBridgePorts : public CWebBridgePorts {
public:
    int GetGPSFileListAsJSON(char* buf, int len) override;
    int GetProductInfoAsJson(char* buf, int len) override;
    BOOL ForceRetest() override;
    BOOL ForceTestDone() override;
    BOOL Capture(unsigned char* buf, unsigned* len) override;
    int GetCurExposureInfo(ISP_EXP_INFO_S* info, int* minexp, int* curdrc) override;
    BOOL GetLDCAttr(VI_LDC_ATTR_S* attr) override;
    BOOL SetLDCAttr(const VI_LDC_ATTR_S* attr) override;
    BOOL SetAEAttr(unsigned strategy) override;
    BOOL SetUseHighestContrastGamma(int use) override;
    BOOL FPNCalibrate() override;
    int GetAEGlobalHist5Statistics(void* stats, void* histThresh) override;
    int GetVEncFD(int chn) override;
    HI_S32 VencQuery(VENC_CHN chn, VENC_CHN_STAT_S* stat) override;
    HI_S32 VencGetStream(VENC_CHN chn, VENC_STREAM_S* stream, HI_S32 ms) override;
    HI_S32 VencReleaseStream(VENC_CHN chn, VENC_STREAM_S* stream) override;
};

#endif
