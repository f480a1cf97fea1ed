/*
 * Runs the HTTP engine inside a gtest fixture over real sockets, with a scripted frame source in
 * place of the camera's sub-stream. SetUp makes a temporary root and puts the fixture's static
 * Handler and the source in the links. It then starts the engine on an ephemeral loopback port and
 * starts a thread that calls httpd_poll in a loop. TearDown stops that thread before
 * deinit_exec_env. The statics s_pSource and s_nCalls let the static Handler reach the current
 * test's source and let tests count handler calls. Anything that rebinds the links must stop the
 * polling thread first, as BindBridges does.
 */
#ifndef TESTS_HTTPSERVER_HTTPENGINEFIXTURE_H
#define TESTS_HTTPSERVER_HTTPENGINEFIXTURE_H

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HttpServer/HttpEngine.h"
#include "HttpServer/HttpFrameSource.h"
#include "HttpServer/HttpReply.h"
#include "tests/HttpServer/HttpTestClient.h"
#include "tests/HttpServer/TestEngineLinks.h"

// Frames handed in by the test; the descriptor is readable while any wait.
class CScriptedFrameSource : public CHttpFrameSource {
public:
    CScriptedFrameSource()
    {
        // O_NONBLOCK keeps the one-byte writes in Push and the one-byte reads in SubStreamData
        // from blocking. If pipe2 fails, both ends become -1, and SubStreamFd then hands -1 to the
        // engine.
        if (pipe2(m_Pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_Pipe[0] = m_Pipe[1] = -1;
        }
    }
    ~CScriptedFrameSource() override
    {
        close(m_Pipe[0]);
        close(m_Pipe[1]);
    }
    // Each frame adds one byte to the pipe under the lock. The pipe's byte count therefore tracks
    // the queue length, and the read end stays readable until every queued frame is taken.
    void Push(const std::string& frame)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Frames.push_back(frame);
        const char b = 1;
        (void)!write(m_Pipe[1], &b, 1);
        // Wakes a SubStreamData call that is waiting with bWaitIDR set.
        m_Pushed.notify_all();
    }
    size_t Waiting()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Frames.size();
    }
    int SubStreamFd() override { return m_Pipe[0]; }
    // With bWaitIDR it waits up to 2 s for the next frame pushed.
    int SubStreamData(char* buffer, int capacity, int bWaitIDR) override
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        if (bWaitIDR) {
            // The wait ends as soon as a frame is queued. After 2 s with none, the empty check
            // below returns 0. Without bWaitIDR, an empty queue returns 0 at once.
            m_Pushed.wait_for(lock, std::chrono::seconds(2), [this] { return !m_Frames.empty(); });
        }
        if (m_Frames.empty()) {
            return 0;
        }
        const std::string f = m_Frames.front();
        // The frame and its pipe byte are both taken before the size check. A frame larger than
        // capacity is therefore consumed and only -1 is returned.
        m_Frames.pop_front();
        char b;
        (void)!read(m_Pipe[0], &b, 1);
        if (static_cast<int>(f.size()) > capacity) {
            return -1;
        }
        memcpy(buffer, f.data(), f.size());
        return static_cast<int>(f.size());
    }

private:
    // Index 0 is the read end handed to the engine; index 1 is the write end used by Push.
    int m_Pipe[2];
    std::mutex m_Lock;
    std::deque<std::string> m_Frames;
    // Notified by each Push and waited on only in SubStreamData.
    std::condition_variable m_Pushed;
};

// The engine on an ephemeral 127.0.0.1 port, its passes on a thread of the
// fixture, with a test handler that fills the connection as process_get does.
class HttpEngineFixture : public ::testing::Test {
public:
    // Counts every Handler entry, including those that return false. Tests wait on it to learn
    // that a request has reached the handler.
    static std::atomic<int> s_nCalls;
    static CScriptedFrameSource* s_pSource;

protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so tmpl then holds the path of the directory it
        // created.
        char tmpl[] = "/tmp/http-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strRoot = tmpl;
        // With SIGPIPE ignored, a peer that closes mid-reply makes writes fail with an error
        // instead of ending the test process.
        signal(SIGPIPE, SIG_IGN);  // as the camera does
        s_nCalls = 0;
        m_pSource.reset(new CScriptedFrameSource());
        // Set before init so the static Handler can reach the source as soon as requests arrive.
        s_pSource = m_pSource.get();
        // Port 0 lets the system pick a free port. httpd_listen_port reports the port that was
        // bound, and a result of 0 or less fails the test.
        httpd_set_listen_address("127.0.0.1", 0);
        m_Links.handler = Handler;
        m_Links.source = m_pSource.get();
        init_exec_env(m_strRoot.c_str(), &m_Links);
        m_nPort = httpd_listen_port();
        ASSERT_GT(m_nPort, 0);
        // Polling starts only after the port is known, so every test begins with the engine
        // serving.
        StartPasses();
    }

    void TearDown() override
    {
        // Stopped before deinit_exec_env, so no httpd_poll call runs while the engine is torn
        // down.
        StopPasses();
        deinit_exec_env();
        // Puts back the idle time and live backlog that some tests change, so the next test starts
        // from 60 s and these backlog values.
        httpd_set_idletime(60);
        httpd_set_live_backlog(30, 1u << 20);
        s_pSource = nullptr;
        // Removes the temporary root and everything the tests wrote under it.
        const std::string cmd = "rm -rf '" + m_strRoot + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void StartPasses()
    {
        m_bRun = true;
        // m_bRun is atomic because the test thread clears it while this thread reads it. It is
        // checked only between passes, so StopPasses waits for the current httpd_poll to return.
        m_Thread = std::thread([this] {
            while (m_bRun) {
                httpd_poll();
            }
        });
    }
    void StopPasses()
    {
        m_bRun = false;
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }
    // The roles the next requests hand the bridges, bound as the server
    // binds them: while no pass runs.
    void BindBridges(const WebBridgeRoles& roles)
    {
        StopPasses();
        m_Links.Bind(roles, nullptr);
        StartPasses();
    }

    void MakeFile(const std::string& rel, const std::string& data)
    {
        const int fd = open((m_strRoot + rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }

public:
    // Builds a 200 head from keep_alive's lines and the given length; for example, length 3 ends
    // it with "Content-Length: 3\r\n\r\n". header_length and http_code are set to match.
    static void Head200(connection* conn, off_t length)
    {
        conn->header = "HTTP/1.1 200 OK\r\n" + std::string(keep_alive(conn)) +
                       "Content-Length: " + std::to_string(static_cast<long long>(length)) + "\r\n\r\n";
        conn->header_length = conn->header.size();
        conn->http_code = 200;
    }

    // /file/NAME: the file under the root; /mem/C/N: N bytes of C built in
    // the shared buffer; /json/N: a list of N bytes; /head: head only;
    // /live: the live stream; /cut: cuts the file replies as the SD
    // callback does on this thread; anything else: false (process_get).
    static bool Handler(connection* conn)
    {
        ++s_nCalls;
        const std::string& u = conn->url;
        if (u.compare(0, 6, "/file/") == 0) {
            // The path is httpd_root() plus the rest of the URL, so /file/f.bin opens ROOT/f.bin.
            // A failed open or fstat answers 404 and still returns true, so process_get is not
            // tried.
            const int fd = open((httpd_root() + "/" + u.substr(6)).c_str(), O_RDONLY | O_NONBLOCK);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0) {
                default_reply(conn, 404, "Not Found", "none");
                return true;
            }
            // The connection takes the descriptor as reply_fd, and the reply is the whole file,
            // from offset 0 for st_size bytes.
            conn->reply_type = REPLY_FROMFILE;
            conn->buffer_type = emReplyBuffer_Ordinary;
            conn->reply_fd = fd;
            conn->reply_start = 0;
            conn->reply_length = st.st_size;
            Head200(conn, st.st_size);
        } else if (u.compare(0, 5, "/mem/") == 0) {
            // The fill byte is u[5] and the count starts at index 7, so the fill must be a single
            // character: /mem/a/10 gives ten 'a' bytes.
            const size_t n = std::stoul(u.substr(7));
            memset(httpd_json_buffer(), u[5], n);
            conn->reply_type = REPLY_GENERATED;
            conn->reply = httpd_json_buffer();
            // Set because the reply points into the shared JSON buffer, which this connection did
            // not allocate.
            conn->reply_dont_free = 1;
            conn->reply_length = static_cast<off_t>(n);
            Head200(conn, static_cast<off_t>(n));
        } else if (u.compare(0, 6, "/json/") == 0) {
            const size_t n = std::stoul(u.substr(6));
            memset(httpd_json_buffer(), 'j', n);
            // Unlike /mem, reply is left unset; only the buffer type marks the body as lying in
            // the shared JSON buffer.
            conn->buffer_type = emReplyBuffer_CommonVideoJson;
            conn->reply_length = static_cast<off_t>(n);
            Head200(conn, static_cast<off_t>(n));
        } else if (u == "/speed") {
            // the speed-test download: recording paused for it
            conn->url_type = 1;
            memset(httpd_json_buffer(), 's', 4);
            conn->reply = httpd_json_buffer();
            conn->reply_dont_free = 1;
            conn->reply_length = 4;
            Head200(conn, 4);
        } else if (u == "/cut") {
            // a format from a command: the root goes away under this very pass
            httpd_cut_file_replies();
            Head200(conn, 0);
        } else if (u == "/head") {
            Head200(conn, 0);
            // header_only is set after Head200, so only the head goes out, with a Content-Length
            // of 0.
            conn->header_only = 1;
        } else if (u == "/live") {
            // One static buffer serves every live request. No frame within 2 s, or a frame larger
            // than the buffer, gives the 500 page.
            static char video_buff[HTTP_LIVE_BUFFER_SIZE];
            const int len = s_pSource->SubStreamData(video_buff, sizeof(video_buff), 1);
            if (len <= 0) {
                default_reply(conn, 500, "internal server error", "video not alive or out of memory.");
                return true;
            }
            conn->buffer_type = emReplyBuffer_Live;
            conn->reply_type = REPLY_GENERATED;
            conn->reply = video_buff;
            // raw_buff_len gives the full buffer size, while reply_length is only the first
            // frame's length.
            conn->raw_buff_len = HTTP_LIVE_BUFFER_SIZE;
            conn->reply_length = len;
            conn->data_ready = 1;
            conn->reply_dont_free = 1;
            conn->header = "HTTP/1.1 200 OK\r\n" + std::string(keep_alive(conn)) +
                           "Content-Length: 18446744073709551615\r\nContent-Type: application/octet-stream\r\n\r\n";
            conn->header_length = conn->header.size();
            conn->http_code = 200;
        } else {
            // Returning false passes the request on to process_get.
            return false;
        }
        return true;
    }

protected:
    CTestEngineLinks m_Links;
    std::string m_strRoot;
    int m_nPort = 0;
    std::atomic<bool> m_bRun{false};
    std::thread m_Thread;
    std::unique_ptr<CScriptedFrameSource> m_pSource;
};

// Inline static definitions (C++17) give a single copy across every file that includes this
// header.
inline std::atomic<int> HttpEngineFixture::s_nCalls{0};
inline CScriptedFrameSource* HttpEngineFixture::s_pSource = nullptr;

#endif
