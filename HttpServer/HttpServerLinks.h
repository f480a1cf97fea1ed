#ifndef HTTPSERVER_HTTPSERVERLINKS_H
#define HTTPSERVER_HTTPSERVERLINKS_H

#include <time.h>

#include "HttpServer/HttpEngineLinks.h"

// The web server's links for its engine: a GET or HEAD answered by
// process_get, a speed-test download's end by ResumeRecordForSpeedTest, the
// live source bound, the system's clock.
class CHttpServerLinks : public CHttpEngineLinks {
public:
    // Before the engine starts; not owned, null: nothing is live.
    void Bind(CHttpFrameSource* frames);

    void ReplyGet(connection* conn) override;
    void ResumeRecord() override;
    CHttpFrameSource* FrameSource() override;
    time_t WallTime() override;

private:
    CHttpFrameSource* m_pFrames = nullptr;
};

#endif
