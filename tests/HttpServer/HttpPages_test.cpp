// Generated pages byte for byte: error pages, the redirect, listings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <string>

#include "HttpServer/HttpEngine.h"
#include "HttpServer/HttpReply.h"
#include "HttpServer/ProcessGet.h"
#include "tests/HttpServer/HttpEngineFixture.h"

namespace {

// Returns 0, so every Date line reads the epoch and matches kDate byte for byte.
time_t XEpoch()
{
    return 0;
}

// The largest time_t, which rfc1123_date turns into an empty string, so a page stamped with it has
// no Date line.
time_t XFarFuture()
{
    return std::numeric_limits<time_t>::max();
}

// The Date line a head carries while the clock is XEpoch; Head puts it straight after the status
// line.
const char kDate[] = "Date: Thu, 01 Jan 1970 00:00:00 GMT\r\n";

class HttpPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so after the call tmpl names the created
        // directory; a null result stops the fixture before anything uses the root.
        char tmpl[] = "/tmp/http-pages-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strRoot = tmpl;
        // the pages' clock comes with the engine's links
        m_Links.clock = XEpoch;
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        httpd_set_listen_address("127.0.0.1", 0);
        init_exec_env(m_strRoot.c_str(), &m_Links);
        parse_commandline2((m_strRoot + "/").c_str());
    }
    void TearDown() override
    {
        // The engine is torn down before its root directory is deleted.
        deinit_exec_env();
        // The path is wrapped in single quotes for the shell; mkdtemp fills the X's with letters
        // and digits, so the name holds no quote.
        std::string cmd = "rm -rf '" + m_strRoot + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Creates or empties the file and sets its length with ftruncate, which writes no data, so the
    // file is sparse and even the 5 GiB file costs no disk space.
    void Make(const std::string& rel, off_t size)
    {
        const int fd = open((m_strRoot + rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    // The page is read as reply_length bytes from reply_start, so it does not rely on a
    // terminating NUL.
    static std::string Body(const connection& c)
    {
        return std::string(c.reply + c.reply_start, static_cast<size_t>(c.reply_length));
    }
    // The expected head of a generated page: status line, kDate, Accept-Ranges, the connection
    // line (keep-alive unless `conn` is given), then Content-Length as the body's byte count,
    // Content-Type, and the blank line.
    static std::string Head(const char* status, const std::string& body, const char* conn = "Keep-Alive: timeout=60\r\n")
    {
        return std::string("HTTP/1.1 ") + status + "\r\n" + kDate + "Accept-Ranges: bytes\r\n" + conn +
               "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Type: text/html\r\n\r\n";
    }
    // Runs process_get on a bare connection with no socket; conn_close 1 makes the reply carry
    // "Connection: close" in place of the keep-alive line.
    connection Get(const std::string& url, int conn_close = 0)
    {
        connection c;
        c.url = url;
        c.conn_close = conn_close;
        process_get(&c, m_Links.Bridges());  // none bound: the pages reach no bridge
        return c;
    }
    CTestEngineLinks m_Links;
    std::string m_strRoot;
};

TEST_F(HttpPagesTest, NotFoundAndBadUrlPages)
{
    // The URL holds <, >, & and double quotes, so the expected page checks that each comes back as
    // its HTML entity.
    connection c = Get("/x<y>&\"z\"");
    const std::string body = "<html><head><title>404 Not Found</title></head><body>\n<h1>Not Found</h1>\n"
                             "The URL you requested (/x&lt;y&gt;&amp;&quot;z&quot;) was not found.\n<hr>\n"
                             "</body></html>\n";
    EXPECT_EQ(c.http_code, 404);
    EXPECT_EQ(Body(c), body);
    EXPECT_EQ(c.header, Head("404 Not Found", body));
    // header_length must agree with the header string, or a sender would cut or overrun it.
    EXPECT_EQ(c.header_length, c.header.size());
    EXPECT_EQ(c.reply_type, REPLY_GENERATED);

    // A path climbing out with ".." gets 400, not 404; conn_close 1 checks the closing variant of
    // the head.
    connection bad = Get("/../<b>", 1);
    const std::string bad_body = "<html><head><title>400 Bad Request</title></head><body>\n<h1>Bad Request</h1>\n"
                                 "You requested an invalid URL: /../&lt;b&gt;\n<hr>\n</body></html>\n";
    EXPECT_EQ(Body(bad), bad_body);
    EXPECT_EQ(bad.header, Head("400 Bad Request", bad_body, "Connection: close\r\n"));
}

TEST_F(HttpPagesTest, RedirectEscapesTheBodyOnly)
{
    connection c;
    c.conn_close = 0;
    // The target goes through the "%s/" format, so the Location is the given path plus one slash.
    redirect(&c, "%s/", "/a\"<b>");
    const std::string body = "<html><head><title>301 Moved Permanently</title></head><body>\n"
                             "<h1>Moved Permanently</h1>\nMoved to: <a href=\"/a&quot;&lt;b&gt;/\">/a&quot;&lt;b&gt;/</a>\n"
                             "<hr>\n</body></html>\n";
    EXPECT_EQ(c.http_code, 301);
    EXPECT_EQ(Body(c), body);
    // Only the body escapes the target; the Location line carries it raw, and this head has no
    // Accept-Ranges line, unlike Head.
    EXPECT_EQ(c.header, std::string("HTTP/1.1 301 Moved Permanently\r\n") + kDate + "Location: /a\"<b>/\r\n" +
                            "Keep-Alive: timeout=60\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nContent-Type: text/html\r\n\r\n");
}

TEST_F(HttpPagesTest, ListingOfOddNames)
{
    ASSERT_EQ(mkdir((m_strRoot + "/sub").c_str(), 0755), 0);
    Make("/a b", 3);
    Make("/%&", 0);
    Make("/<x>", 12);
    // 5LL << 30 is 5368709120, exactly ten digits: it fills the size column with no leading space
    // and checks that sizes past 32 bits print whole.
    Make("/big.mp4", 5LL << 30);  // sparse
    Make("/.20240105083000_0.MP4.jnl", 40);  // hidden: neither listed nor counted in the padding
    connection c = Get("/");
    EXPECT_EQ(c.http_code, 200);
    // names padded to the longest (7 bytes), then the size in 10 columns
    const std::string expect =
        "<html>\n<head>\n <title>/</title>\n</head>\n<body>\n<h1>/</h1>\n<tt><pre>\n"
        "<a href=\"%25%26\">%&amp;</a>              0\n"
        "<a href=\"..\">..</a>/\n"
        "<a href=\"%3Cx%3E\">&lt;x&gt;</a>            12\n"
        "<a href=\"a b\">a b</a>             3\n"
        "<a href=\"big.mp4\">big.mp4</a>5368709120\n"
        "<a href=\"sub\">sub</a>/\n"
        "</pre></tt>\n<hr>\n</body>\n</html>\n";
    // Entries sort bytewise ("%&", "..", "<x>", "a b", "big.mp4", "sub"); hrefs percent-encode %,
    // & and angle brackets but keep the space; directories show "/" instead of a size. For "a b":
    // 4 spaces pad it to 7, then 9 spaces and "3" fill the 10 columns.
    EXPECT_EQ(Body(c), expect);
    EXPECT_EQ(c.header, Head("200 OK", expect));

    ASSERT_EQ(mkdir((m_strRoot + "/sub/<i>").c_str(), 0755), 0);
    // The URL percent-encodes the brackets; the title and heading show the decoded path as
    // entities, and the empty directory lists only "..".
    connection sub = Get("/sub/%3Ci%3E/");
    EXPECT_EQ(Body(sub), "<html>\n<head>\n <title>/sub/&lt;i&gt;/</title>\n</head>\n<body>\n"
                         "<h1>/sub/&lt;i&gt;/</h1>\n<tt><pre>\n<a href=\"..\">..</a>/\n"
                         "</pre></tt>\n<hr>\n</body>\n</html>\n");

    // A missing directory gives 500 carrying the system's error text, not a 404 page.
    connection missing = Get("/nowhere/");
    EXPECT_EQ(missing.http_code, 500);
    EXPECT_NE(Body(missing).find("Couldn't list directory: No such file or directory"), std::string::npos);
}

TEST_F(HttpPagesTest, DateThatCannotBeConvertedIsLeftOut)
{
    char date[64];
    EXPECT_STREQ(rfc1123_date(date, 0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The conversion fails for the largest time_t, and the function answers with an empty string
    // instead of a partial date.
    EXPECT_STREQ(rfc1123_date(date, std::numeric_limits<time_t>::max()), "");
    // Swapping the clock after SetUp takes effect on the next page, so the engine reads the clock
    // through the links for each reply.
    m_Links.clock = XFarFuture;
    connection c = Get("/x");
    EXPECT_EQ(c.http_code, 404);
    EXPECT_EQ(c.header.find("Date:"), std::string::npos);
    // 39 bytes are the 24-byte status line plus "Accept-Ranges: " (15), so the line after the
    // status comes straight in place of the Date.
    EXPECT_EQ(c.header.compare(0, 39, "HTTP/1.1 404 Not Found\r\nAccept-Ranges: "), 0);
}

}  // namespace
