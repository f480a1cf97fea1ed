#ifndef HTTPSERVER_HTTPSERVERLINKS_H
#define HTTPSERVER_HTTPSERVERLINKS_H

#include <time.h>

#include "HttpServer/HttpEngineLinks.h"
#include "HttpServer/httpcmd/WebBridgePorts.h"

// The web server's links for its engine: a GET or HEAD answered by
// process_get, a speed-test download's end by ResumeRecordForSpeedTest, both
// handing the bridges the roles bound here; the live source bound; the
// system's clock.
class CHttpServerLinks : public CHttpEngineLinks {
public:
    // Before the engine starts, read without a lock while it runs; not
    // owned. A bridge whose role is missing fails; without frames nothing
    // is live.
    void Bind(const WebBridgeRoles& bridges, CHttpFrameSource* frames);
    const WebBridgeRoles& Bridges() const { return m_Bridges; }

    void ReplyGet(connection* conn) override;
    void ResumeRecord() override;
    CHttpFrameSource* FrameSource() override;
    time_t WallTime() override;

private:
    WebBridgeRoles m_Bridges{};
    CHttpFrameSource* m_pFrames = nullptr;
};

#endif
