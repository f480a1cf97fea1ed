// The engine over real sockets: keep-alive, request limits, pipelining,
// file and memory replies, idle close, live viewers and descriptor pressure.
#include <sys/resource.h>
#include <sys/wait.h>

#include <random>
#include <vector>

#include "tests/HttpServer/HttpEngineFixture.h"

namespace {

// Frame i: 4 KiB, a key frame (SPS) every 10th, its number after the NAL byte.
std::string Frame(uint32_t i)
{
    // Layout: four start-code bytes, then the NAL byte, then the number big-endian in bytes 5 to
    // 8, then 0xAA padding to 4096. For example, Frame(20) has NAL byte 0x67 and bytes 00 00 00
    // 14.
    std::string f = std::string("\0\0\0\1", 4) + static_cast<char>(i % 10 == 0 ? 0x67 : 0x41);
    for (int b = 3; b >= 0; --b) {
        f += static_cast<char>((i >> (8 * b)) & 0xFF);
    }
    f.resize(4096, static_cast<char>(0xAA));
    return f;
}

// Reads back the big-endian number that Frame writes at bytes 5 to 8. The string must hold at
// least 9 bytes.
uint32_t FrameNumber(const std::string& f)
{
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) {
        v = (v << 8) | static_cast<unsigned char>(f[5 + b]);
    }
    return v;
}

class HttpEngineTest : public HttpEngineFixture {
protected:
    std::string Curl(const std::string& args)
    {
        // stderr is merged into the returned text, so a -w status code and any curl message come
        // back together. If popen fails, the result is an empty string.
        const std::string cmd = "curl -s --max-time 20 " + args + " 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr) {
            return out;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
        return out;
    }
    // A live request; its first frame (number 0) is pushed once the handler waits for it.
    int StartViewer(int before, int rcvbuf = 0)
    {
        // before is s_nCalls ahead of this request. Reaching before + 1 means the handler is
        // already blocked in SubStreamData, so the frame 0 pushed next is the one it returns. A
        // small rcvbuf fills the viewer's socket quickly. On any failure the result is -1.
        const int s = XTestConnect(m_nPort, rcvbuf);
        if (s < 0 || !XTestSend(s, "GET /live HTTP/1.1\r\n\r\n") ||
            !XTestWaitFor([before] { return s_nCalls.load() == before + 1; })) {
            return -1;
        }
        m_pSource->Push(Frame(0));
        return s;
    }
    std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(m_nPort) + path; }
};

// Each row pairs a request with whether the connection must stay open. A kept connection must
// carry the Keep-Alive header and then serve a second request on the same socket. A closed one
// must carry Connection: close and be closed by the engine within 10 s.
TEST_F(HttpEngineTest, KeepAliveMatrix)
{
    struct Row {
        const char* request;
        bool keep;
    } rows[] = {
        {"GET /head HTTP/1.1\r\n\r\n", true},
        {"GET /head http/1.1\r\nHost: x\r\n\r\n", true},
        {"GET /head HTTP/1.1\n\n", true},                                 // LF only
        {"GET /head HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET /head HTTP/1.0\r\n\r\n", false},
        {"GET /head HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET /head\r\n\r\n", false},                                       // no version
        {"HEAD /mem/a/10 HTTP/1.1\r\n\r\n", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.request);
        const int s = XTestConnect(m_nPort);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(XTestSend(s, r.request));
        XTestReply rep = XTestReadReply(s, std::string(r.request).compare(0, 4, "HEAD") == 0);
        ASSERT_EQ(rep.head.compare(0, 15, "HTTP/1.1 200 OK"), 0) << rep.head;
        EXPECT_EQ(rep.head.find("Keep-Alive: timeout=60\r\n") != std::string::npos, r.keep) << rep.head;
        EXPECT_EQ(rep.head.find("Connection: close\r\n") != std::string::npos, !r.keep) << rep.head;
        if (r.keep) {
            ASSERT_TRUE(XTestSend(s, "GET /mem/k/3 HTTP/1.1\r\n\r\n"));
            XTestReply again = XTestReadReply(s);
            EXPECT_EQ(again.body, "kkk");
        } else {
            EXPECT_TRUE(XTestPeerCloses(s, 10000));
        }
        close(s);
    }
}

TEST_F(HttpEngineTest, OneBytePerSend)
{
    const int s = XTestConnect(m_nPort);
    ASSERT_GE(s, 0);
    // The request goes one byte per write with 1 ms gaps, so the engine reads the head in many
    // pieces. A call count of 1 shows the handler ran once, only after the head was whole.
    const std::string req = "GET /mem/z/5 HTTP/1.1\r\nUser-Agent: slow\r\n\r\n";
    for (char c : req) {
        ASSERT_TRUE(XTestSend(s, std::string(1, c)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XTestReply rep = XTestReadReply(s);
    EXPECT_EQ(rep.body, "zzzzz");
    EXPECT_EQ(s_nCalls.load(), 1);
    close(s);
}

TEST_F(HttpEngineTest, RequestLimitIsCheckedBeforeTheHandler)
{
    const std::string line = "GET /head HTTP/1.1\r\nX: ";
    // The 4 is the closing "\r\n\r\n". With this pad the first row is exactly 4000 bytes and the
    // second (pad + 1) is 4001. The third row never ends its head and still passes 4000 bytes.
    const size_t pad = 4000 - line.size() - 4;
    const std::string exact = line + std::string(pad, 'p') + "\r\n\r\n";
    ASSERT_EQ(exact.size(), 4000u);
    struct Row {
        std::string bytes;
        int calls;
        const char* status;
    } rows[] = {
        {exact, 1, "HTTP/1.1 200 OK"},
        {line + std::string(pad + 1, 'p') + "\r\n\r\n", 0, "HTTP/1.1 413 Request Entity Too Large"},
        {line + std::string(4001, 'p'), 0, "HTTP/1.1 413 Request Entity Too Large"},   // never complete
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes.size());
        s_nCalls = 0;
        const int s = XTestConnect(m_nPort);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(XTestSend(s, r.bytes));
        XTestReply rep = XTestReadReply(s);
        EXPECT_EQ(rep.head.compare(0, strlen(r.status), r.status), 0) << rep.head;
        // Rows over the limit must be answered 413 and closed without the handler being called at
        // all.
        EXPECT_EQ(s_nCalls.load(), r.calls);
        if (r.calls == 0) {
            EXPECT_NE(rep.body.find("Your request was dropped because it was too long."), std::string::npos);
            EXPECT_NE(rep.head.find("Connection: close\r\n"), std::string::npos);
            EXPECT_TRUE(XTestPeerCloses(s, 10000));
        }
        close(s);
    }
}

// The limit counts every byte received for the request, also bytes that
// follow a complete head in the same read; sent in one write, or in two
// split inside the head so that the end of the head comes with the extra.
TEST_F(HttpEngineTest, RequestLimitCountsBytesBehindTheHead)
{
    const std::string line = "GET /head HTTP/1.1\r\nX: ";
    // A head of `head` bytes, then `extra` bytes.
    const auto request = [&](size_t head, size_t extra) {
        // `head` counts the closing CRLFs too, so the total sent is head + extra, and the row
        // comments give that total against the 4000-byte limit.
        return line + std::string(head - line.size() - 4, 'p') + "\r\n\r\n" + std::string(extra, 'b');
    };
    struct Row {
        size_t head, extra;
        bool tooLong;
    } rows[] = {
        {2998, 1500, true},   // 4498 in all
        {2998, 1001, false},  // 3999
        {2998, 1003, true},   // 4001
        {3000, 1000, false},  // 4000
        {3000, 1001, true},   // 4001
        {100, 3900, false},   // 4000
        {100, 3901, true},    // 4001
        {3999, 2, true},      // 4001
    };
    for (const Row& r : rows) {
        for (bool split : {false, true}) {
            const std::string bytes = request(r.head, r.extra);
            SCOPED_TRACE(std::to_string(r.head) + " + " + std::to_string(r.extra) + (split ? ", two writes" : ""));
            s_nCalls = 0;
            const int s = XTestConnect(m_nPort);
            ASSERT_GE(s, 0);
            if (split) {
                // the first part ends inside the head: nothing is answered yet
                const size_t cut = r.head / 2;
                ASSERT_TRUE(XTestSend(s, bytes.substr(0, cut)));
                struct pollfd p = {s, POLLIN, 0};
                EXPECT_EQ(poll(&p, 1, 100), 0);
                ASSERT_TRUE(XTestSend(s, bytes.substr(cut)));
            } else {
                ASSERT_TRUE(XTestSend(s, bytes));
            }
            XTestReply rep = XTestReadReply(s);
            const char* status = r.tooLong ? "HTTP/1.1 413 Request Entity Too Large" : "HTTP/1.1 200 OK";
            EXPECT_EQ(rep.head.compare(0, strlen(status), status), 0) << rep.head;
            EXPECT_EQ(s_nCalls.load(), r.tooLong ? 0 : 1);
            if (r.tooLong) {
                EXPECT_NE(rep.body.find("Your request was dropped because it was too long."), std::string::npos);
                EXPECT_NE(rep.head.find("Connection: close\r\n"), std::string::npos);
                EXPECT_TRUE(XTestPeerCloses(s, 10000));
            } else {
                // what followed the head was dropped; the connection serves on
                ASSERT_TRUE(XTestSend(s, "GET /mem/k/3 HTTP/1.1\r\n\r\n"));
                EXPECT_EQ(XTestReadReply(s).body, "kkk");
            }
            close(s);
        }
    }
}

TEST_F(HttpEngineTest, OtherMethodsAndBadHeadsAreAnsweredAndClosed)
{
    // curl's -d sends a POST with a body. Only the status code is printed, and it must be 501.
    const std::string post = Curl("-o /dev/null -w '%{http_code}' -d x " + Url("/head"));
    EXPECT_EQ(post, "501");
    struct Row {
        std::string bytes;
        const char* status;
        const char* text;
    } rows[] = {
        {"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 501 Not Implemented",
         "The method you specified (POST) is not implemented."},
        {"FOO /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "FOO is not a valid HTTP/1.1 method."},
        {"<B> /x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "&lt;B&gt; is not a valid HTTP/1.1 method."},
        {std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), "HTTP/1.1 400 Bad Request",
         "You sent a request that the server couldn't understand."},
        {"GET   \r\n\r\n", "HTTP/1.1 400 Bad Request", "You sent a request that the server couldn't understand."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        const int s = XTestConnect(m_nPort);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(XTestSend(s, r.bytes));
        XTestReply rep = XTestReadReply(s);
        EXPECT_EQ(rep.head.compare(0, strlen(r.status), r.status), 0) << rep.head;
        EXPECT_NE(rep.body.find(r.text), std::string::npos) << rep.body;
        EXPECT_TRUE(XTestPeerCloses(s, 10000));
        close(s);
    }
    // No row reaches the handler; the engine answers all of these bad methods and heads itself.
    EXPECT_EQ(s_nCalls.load(), 0);
}

TEST_F(HttpEngineTest, PipelinedSecondRequestIsDroppedAndTheConnectionKept)
{
    const int s = XTestConnect(m_nPort);
    ASSERT_GE(s, 0);
    // Both requests go in one write, so the second arrives in the same read as the first.
    ASSERT_TRUE(XTestSend(s, "GET /mem/a/2 HTTP/1.1\r\n\r\nGET /mem/b/2 HTTP/1.1\r\n\r\n"));
    XTestReply first = XTestReadReply(s);
    EXPECT_EQ(first.body, "aa");
    // nothing more comes for the dropped one; the connection still serves
    struct pollfd p = {s, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0);
    ASSERT_TRUE(XTestSend(s, "GET /mem/c/2 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(XTestReadReply(s).body, "cc");
    // The two calls are /mem/a and /mem/c; the dropped /mem/b never reached the handler.
    EXPECT_EQ(s_nCalls.load(), 2);
    close(s);
}

TEST_F(HttpEngineTest, LargeFilesAreByteIdentical)
{
    // A fixed seed gives the same file content on every run. 4194305 is one byte over 4 MiB.
    std::mt19937 rng(7);
    for (size_t size : {size_t(5000000), size_t(4194305)}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (char& c : data) {
            c = static_cast<char>(rng());
        }
        MakeFile("/f.bin", data);
        const std::string out = m_strRoot + "/got.bin";
        EXPECT_EQ(Curl("-o '" + out + "' -w '%{http_code}' " + Url("/file/f.bin")), "200");
        // cmp -s exits 0 only when the two files match byte for byte.
        EXPECT_EQ(system(("cmp -s '" + out + "' '" + m_strRoot + "/f.bin'").c_str()), 0);
    }
}

TEST_F(HttpEngineTest, MemoryReplyKeepsItsBytesWhileOthersAreBuilt)
{
    const size_t big = 1500000;
    // A 4096-byte receive buffer stalls this reply while most of its body is unsent. The next two
    // replies are therefore built in the shared buffer before this one finishes.
    const int slow = XTestConnect(m_nPort, 4096);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(XTestSend(slow, "GET /mem/A/" + std::to_string(big) + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(XTestWaitFor([] { return s_nCalls.load() == 1; }));
    // Both refill the shared JSON buffer, with 'B' and 'j', over more bytes than the first reply
    // holds.
    for (const char* url : {"/mem/B/1600000", "/json/1700000"}) {
        const int other = XTestConnect(m_nPort);
        ASSERT_GE(other, 0);
        ASSERT_TRUE(XTestSend(other, std::string("GET ") + url + " HTTP/1.1\r\n\r\n"));
        XTestReply r = XTestReadReply(other);
        EXPECT_TRUE(r.ok);
        close(other);
    }
    XTestReply first = XTestReadReply(slow);
    ASSERT_EQ(first.body.size(), big);
    // The stalled reply must still be all 'A'. That shows its bytes did not change when the shared
    // buffer was refilled.
    EXPECT_EQ(first.body.find_first_not_of('A'), std::string::npos);
    close(slow);
}

// Counts calls to the resume link, which this file points at XResume.
std::atomic<int> g_nResumed{0};

void XResume()
{
    ++g_nResumed;
}

TEST_F(HttpEngineTest, SpeedTestRepliesResumeRecordingWhenTheyEnd)
{
    m_Links.resume = XResume;
    g_nResumed = 0;
    const int s = XTestConnect(m_nPort);
    ASSERT_GE(s, 0);
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(XTestSend(s, "GET /speed HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(XTestReadReply(s).body, "ssss");
        // The handler marks each /speed reply with url_type 1. The count must rise by one per
        // reply while the connection stays open.
        EXPECT_TRUE(XTestWaitFor([i] { return g_nResumed.load() == i; }));  // kept alive, resumed
    }
    ASSERT_TRUE(XTestSend(s, "GET /mem/x/1 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(XTestReadReply(s).body, "x");
    close(s);
    // The pause gives any late resume time to appear. The count must stay at 2 after a plain
    // request and the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g_nResumed.load(), 2);
    m_Links.resume = nullptr;
}

TEST_F(HttpEngineTest, FileRepliesCutFromARequestOfTheSamePass)
{
    // 16 MiB is far more than three 4096-byte receive buffers hold, so all three file replies are
    // still sending when /cut runs.
    MakeFile("/big", std::string(16 << 20, 'b'));
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        const int s = XTestConnect(m_nPort, 4096);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(XTestSend(s, "GET /file/big HTTP/1.1\r\n\r\n"));
        slow.push_back(s);
    }
    ASSERT_TRUE(XTestWaitFor([] { return s_nCalls.load() == 3; }));
    // the cutting request and another ready one in the same pass
    const int cut = XTestConnect(m_nPort);
    const int other = XTestConnect(m_nPort);
    ASSERT_GE(cut, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(XTestSend(other, "GET /mem/o/2 HTTP/1.1\r\n\r\n"));
    // other is sent first, so both requests are ready in the pass that handles /cut.
    ASSERT_TRUE(XTestSend(cut, "GET /cut HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(XTestReadReply(cut).ok);
    EXPECT_EQ(XTestReadReply(other).body, "oo");
    for (int s : slow) {
        size_t total = 0;
        char buf[65536];
        ssize_t n;
        // recv ending with 0 shows the engine closed each cut reply; fewer than 16 MiB must have
        // arrived.
        while ((n = recv(s, buf, sizeof(buf), 0)) > 0) {
            total += static_cast<size_t>(n);
        }
        EXPECT_EQ(n, 0);
        EXPECT_LT(total, 16u << 20);
        close(s);
    }
    close(cut);
    close(other);
}

TEST_F(HttpEngineTest, IdleConnectionsCloseOnTheMonotonicClock)
{
    // With 2 s of idle time, the quiet socket may not close in under 1.5 s and must close within
    // 15 s, timed on steady_clock.
    httpd_set_idletime(2);
    // a connection that never sends
    const int quiet = XTestConnect(m_nPort);
    ASSERT_GE(quiet, 0);
    // a stalled reply: a large body that is never read
    std::string data(8 << 20, 'x');
    MakeFile("/big", data);
    const int stalled = XTestConnect(m_nPort, 4096);
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(XTestSend(stalled, "GET /file/big HTTP/1.1\r\n\r\n"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(XTestPeerCloses(quiet, 15000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    // The stalled reply goes as well, even though it still has unsent bytes, so the count reaches
    // 0.
    EXPECT_TRUE(XTestWaitFor([] { return httpd_connection_count() == 0; }));
    close(quiet);
    close(stalled);
}

TEST_F(HttpEngineTest, LiveViewersEachGetEveryFrameAndALaggardResumesAtAKeyFrame)
{
    // a is the first viewer. Its head must carry the open-ended Content-Length that the handler
    // writes, and its first frame must be number 0.
    httpd_set_live_backlog(8, 1u << 20);
    const int a = StartViewer(0);
    ASSERT_GE(a, 0);
    EXPECT_NE(XTestReadHead(a).find("Content-Length: 18446744073709551615\r\n"), std::string::npos);
    EXPECT_EQ(FrameNumber(XTestRecvN(a, 4096)), 0u);
    // b is the second viewer, with a 4096-byte receive buffer. It is not read while 600 frames go
    // out, so it falls behind.
    const int b = StartViewer(1, 4096);
    ASSERT_GE(b, 0);

    // a reads as frames come; b reads nothing
    const uint32_t kFrames = 600;
    // a reads each frame right after its push, so it must get every number from 1 to 600 in order.
    for (uint32_t i = 1; i <= kFrames; ++i) {
        m_pSource->Push(Frame(i));
        const std::string f = XTestRecvN(a, 4096);
        ASSERT_EQ(f.size(), 4096u);
        ASSERT_EQ(FrameNumber(f), i);
    }
    // b now reads: its head, its first frame, then whole frames in order,
    // skipping only up to a key frame
    ASSERT_EQ(XTestReadHead(b).compare(0, 15, "HTTP/1.1 200 OK"), 0);
    uint32_t last = FrameNumber(XTestRecvN(b, 4096));
    EXPECT_EQ(last, 0u);
    bool skipped = false;
    // Frame numbers must keep rising for b. Any gap must land on a multiple of 10, the key frames
    // Frame makes, and at least one gap must occur.
    while (last < kFrames) {
        const std::string f = XTestRecvN(b, 4096);
        ASSERT_EQ(f.size(), 4096u) << "after frame " << last;
        ASSERT_EQ(f.compare(0, 4, std::string("\0\0\0\1", 4)), 0);
        const uint32_t n = FrameNumber(f);
        ASSERT_GT(n, last);
        if (n != last + 1) {
            EXPECT_EQ(n % 10, 0u) << "resumed at " << n;
            skipped = true;
        }
        last = n;
    }
    EXPECT_TRUE(skipped);
    close(a);
    close(b);
}

TEST_F(HttpEngineTest, AFifthLiveViewerGetsTheLiveErrorPage)
{
    std::vector<int> viewers;
    // Each viewer waits until the previous one has reached the handler. The first four get a 200
    // head and frame 0. The fifth gets a head whose first 34 characters are the 500 status line.
    for (int i = 0; i < 5; ++i) {
        const int s = StartViewer(i);
        ASSERT_GE(s, 0);
        const std::string head = XTestReadHead(s);
        if (i < 4) {
            EXPECT_EQ(head.compare(0, 15, "HTTP/1.1 200 OK"), 0) << head;
            EXPECT_EQ(FrameNumber(XTestRecvN(s, 4096)), 0u);
        } else {
            EXPECT_EQ(head.compare(0, 34, "HTTP/1.1 500 internal server error"), 0) << head;
        }
        viewers.push_back(s);
    }
    for (int s : viewers) {
        close(s);
    }
}

TEST_F(HttpEngineTest, ManyConnectionsUnderADescriptorLimit)
{
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    // This process's soft limit is lowered to 128, while the child shell raises its own limit to
    // 1024 to open 300 sockets.
    low.rlim_cur = 128;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // 300 connections from another process, held, then closed
    const std::string py = "ulimit -n 1024 && " + std::string(DASHCAM_PYTHON) +
                           " -c 'import socket,sys,time\n"
                           "s=[socket.create_connection((\"127.0.0.1\"," + std::to_string(m_nPort) + ")) for i in range(300)]\n"
                           "time.sleep(1)\n"
                           "[x.close() for x in s]\n'";
    const int rc = system(py.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    // Even with 300 clients the count stays at or under HTTP_MAX_CONNECTIONS. Once they have
    // closed, it must fall to at most one.
    EXPECT_LE(httpd_connection_count(), static_cast<size_t>(HTTP_MAX_CONNECTIONS));
    ASSERT_TRUE(XTestWaitFor([] { return httpd_connection_count() <= 1; }));
    const int s = XTestConnect(m_nPort);
    ASSERT_GE(s, 0);
    // A fresh request after the burst must still be accepted and served.
    ASSERT_TRUE(XTestSend(s, "GET /mem/q/4 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(XTestReadReply(s).body, "qqqq");
    close(s);
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(HttpEngineTest, ListingAndNotFoundThroughTheEngine)
{
    MakeFile("/a b.txt", "12");
    // With no handler, requests go to process_get. The root listing shows "a b.txt" with its space
    // kept, a path with .. sent as is (--path-as-is) gets 400, and a missing file gets 404.
    m_Links.handler = nullptr;  // process_get itself
    const std::string listing = Curl(Url("/"));
    EXPECT_NE(listing.find("<a href=\"a b.txt\">a b.txt</a>"), std::string::npos) << listing;
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' --path-as-is " + Url("/../x")), "400");
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/x")), "404");
}

// The figures printed at the end are those of the run that ends: a second
// run of the engine in the process counts from zero again.
TEST(HttpEngineRunTest, UsageFiguresCountOneRun)
{
    // No fixture here: each run polls on this thread, for up to 100 passes, until one request is
    // counted.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        httpd_set_listen_address("127.0.0.1", 0);
        init_exec_env("/tmp", nullptr);
        EXPECT_EQ(httpd_num_requests(), 0u);
        const int port = httpd_listen_port();
        ASSERT_GT(port, 0);
        std::thread client([port] {
            const int s = XTestConnect(port);
            if (s >= 0) {
                XTestSend(s, "GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n");
                XTestReadReply(s);
                close(s);
            }
        });
        for (int i = 0; i < 100 && httpd_num_requests() == 0; ++i) {
            httpd_poll();
        }
        client.join();
        EXPECT_EQ(httpd_num_requests(), 1u);
        testing::internal::CaptureStdout();
        deinit_exec_env();
        const std::string out = testing::internal::GetCapturedStdout();
        // 44 is the request's byte count: "GET /nothing HTTP/1.1" (21), "Connection: close" (17)
        // and three CRLFs (6).
        EXPECT_NE(out.find("Requests: 1\nBytes: 44 in, "), std::string::npos) << out;
    }
}

TEST(HttpEngineBindTest, ABusyPortIsRetriedFromThePasses)
{
    // hold a port, start the engine on it, then let it go
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<struct sockaddr*>(&a), &len), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    const int port = ntohs(a.sin_port);

    testing::internal::CaptureStderr();
    httpd_set_listen_address("127.0.0.1", port);
    init_exec_env("/tmp", nullptr);
    // init returns even though the bind failed, and the engine reports port 0.
    EXPECT_EQ(httpd_listen_port(), 0);
    httpd_poll();
    httpd_poll();
    const std::string err = testing::internal::GetCapturedStderr();
    // find equals rfind when the text occurs at most once, so the two failing passes must not log
    // it twice.
    EXPECT_EQ(err.find("bind(port"), err.rfind("bind(port")) << err;  // logged once
    close(holder);
    // Once the holder closes, up to 10 passes must bind the same port again.
    for (int i = 0; i < 10 && httpd_listen_port() == 0; ++i) {
        httpd_poll();
    }
    EXPECT_EQ(httpd_listen_port(), port);
    std::thread client([port] {
        const int s = XTestConnect(port);
        if (s >= 0) {
            XTestSend(s, "GET /nothing HTTP/1.1\r\n\r\n");
            XTestReadReply(s);
            close(s);
        }
    });
    // The request is served from passes run on this thread, up to 100 of them.
    for (int i = 0; i < 100 && httpd_num_requests() == 0; ++i) {
        httpd_poll();
    }
    client.join();
    EXPECT_EQ(httpd_num_requests(), 1u);
    deinit_exec_env();
}

}  // namespace
