#ifndef HTTPSERVER_HTTPCMD_SUBSTREAMSOURCE_H
#define HTTPSERVER_HTTPCMD_SUBSTREAMSOURCE_H

#include "HttpServer/HttpFrameSource.h"
#include "HttpServer/httpcmd/WebBridgePorts.h"

// The engine's live source: encoder channel 1 through the bridges, on the
// ports given (not owned).
class CSubStreamSource : public CHttpFrameSource {
public:
    explicit CSubStreamSource(CWebBridgePorts* ports);

    int SubStreamFd() override;
    int SubStreamData(char* buffer, int capacity, int bWaitIDR) override;

private:
    WebBridgeRoles m_Bridges{};
    int m_nFd = -1;
};

#endif
