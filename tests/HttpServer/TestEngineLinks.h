#ifndef TESTS_HTTPSERVER_TESTENGINELINKS_H
#define TESTS_HTTPSERVER_TESTENGINELINKS_H

#include <time.h>

#include <atomic>

#include "HttpServer/HttpServerLinks.h"

// The web server's links with hooks a test sets, each in place of the
// server's own while set: a GET handler (false: not one of its URLs, the
// server's process_get answers), a resume hook, a frame source and a clock.
class CTestEngineLinks : public CHttpServerLinks {
public:
    typedef bool (*GetHandler)(connection* conn);
    typedef time_t (*WallClock)();

    std::atomic<GetHandler> handler{nullptr};
    std::atomic<void (*)()> resume{nullptr};
    std::atomic<CHttpFrameSource*> source{nullptr};
    std::atomic<WallClock> clock{nullptr};

    void ReplyGet(connection* conn) override
    {
        GetHandler h = handler.load();
        if (h == nullptr || !h(conn)) {
            CHttpServerLinks::ReplyGet(conn);
        }
    }
    void ResumeRecord() override
    {
        if (void (*r)() = resume.load()) {
            r();
        } else {
            CHttpServerLinks::ResumeRecord();
        }
    }
    CHttpFrameSource* FrameSource() override
    {
        CHttpFrameSource* s = source.load();
        return s != nullptr ? s : CHttpServerLinks::FrameSource();
    }
    time_t WallTime() override
    {
        WallClock c = clock.load();
        return c != nullptr ? c() : CHttpServerLinks::WallTime();
    }
};

#endif
