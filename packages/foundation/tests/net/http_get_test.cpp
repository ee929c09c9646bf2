/*
 * Runs GET requests against a fake HTTP server on this machine and checks what comes back: a
 * response, or an exception of the right type. A test first tells the server how to answer, then
 * calls get(), which blocks until the request ends, and finally looks at the result or at the
 * requests the server recorded. An answer stays in force until the next one replaces it, so loops
 * over cases set it again before each request. The time-out tests wait in real time, and their
 * bounds leave room for a slow machine.
 */
#include "foundation/net/http_get.h"

#include "testing/fake_http_server.h"
#include "testing/run_task.h"
#include "testing/stalled_listener.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

#include <chrono>

using namespace foundation;
using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;

namespace {

// GoogleTest builds a new fixture for each test, so recorded requests and cookies cannot leak from
// one test into the next.
class HttpGetTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;

    // An exception thrown by the request comes out of this call, which the EXPECT_THROW checks and
    // try blocks below rely on.
    HttpResponse get(const QUrl& url, HttpGetOptions options = {}) {
        return runTask(httpGet(*network, url, std::move(options)));
    }
};

TEST_F(HttpGetTest, YieldsBodyAndStatusForEveryStatusAndSendsTheHeaders) {
    struct Case {
        int status;
        QByteArray body;
    };
    // Error statuses are results here, not exceptions: 404 or 500 must come back with its body
    // just as 200 does. The 503 case has no body and must give an empty string.
    const Case cases[] = {{200, "{\"ok\":true}"},
                          {404, "{\"error\":\"not found\"}"},
                          {500, "boom"},
                          {503, ""},
                          {429, "slow down"},
                          {401, "{}"},
                          {400, "{\"message\":\"bad\"}"},
                          {405, "no"},
                          {470, "{}"},
                          {485, "{\"code\":485}"}};
    for (const Case& c : cases) {
        server.answer(FakeReply::json(c.status, c.body));
        HttpGetOptions options;
        options.headers = {{"Accept", "application/json"}, {"User-Agent", "Vepra/test"}};
        const HttpResponse r = get(server.url("/a/b"), options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, QString::fromUtf8(c.body));
        // ASSERT ends the test here, so last() is not asked for a request when none arrived.
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.last().method, "GET");
        EXPECT_EQ(server.last().path, "/a/b");
        EXPECT_EQ(server.last().header("accept"), "application/json");
        EXPECT_EQ(server.last().header("user-agent"), "Vepra/test");
    }
}

TEST_F(HttpGetTest, DecodesTheBodyAsUtf8AndRefusesOtherBytes) {
    server.answer(FakeReply::json(200, QString::fromUtf8("تهران, Iran").toUtf8()));
    EXPECT_EQ(get(server.url()).body, QString::fromUtf8("تهران, Iran"));

    // In UTF-8 the byte E9 opens a three-byte sequence, but the text ends right after it, so these
    // four bytes are not valid. The request must throw rather than put a replacement character in
    // the body.
    server.answer(FakeReply::json(200, QByteArray("caf\xe9", 4)));
    EXPECT_THROW(get(server.url()), FormatException);
}

TEST_F(HttpGetTest, QueryItemsArriveExactlyAsGiven) {
    // The plus sign and the ampersand must be escaped: a bare + could be read back as a space, and
    // a bare & would split the value in two. The name q comes first and last to show that
    // duplicates and their order survive.
    const QUrl url = withQuery(server.url("/search"),
                               {{"q", "a+b & c"}, {"point", "1.0,2.0"}, {"waypoints", "1.0,2.0|3.0,4.0"}, {"q", "x"}});
    get(url);
    const auto& req = server.last();
    EXPECT_EQ(req.queryNames(), (QStringList{"q", "point", "waypoints", "q"}));
    EXPECT_EQ(req.queryValues("q"), (QStringList{"a+b & c", "x"}));
    EXPECT_EQ(req.queryValue("point"), "1.0,2.0");
    EXPECT_EQ(req.queryValue("waypoints"), "1.0,2.0|3.0,4.0");
}

TEST_F(HttpGetTest, EachPhaseTimesOutOnItsOwn) {
    struct Case {
        const char* what;
        FakeReply reply;
    };
    // The silent server leaves the client waiting for the headers; the other one gets it as far as
    // the body. Both waits must end by themselves.
    const Case cases[] = {
        {"accepts and stays silent", FakeReply::of(FakeReply::Mode::silent)},
        {"sends headers, never the body", FakeReply::of(FakeReply::Mode::headersOnly, "{\"never\":1}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(c.reply);
        HttpGetOptions options;
        options.timeout = 200ms;
        const auto started = std::chrono::steady_clock::now();
        try {
            get(server.url(), options);
            ADD_FAILURE() << "no time-out";
        } catch (const TimeoutException& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        const auto took = std::chrono::steady_clock::now() - started;
        // The lower bound is 10 ms under the 200 ms limit, leaving room for a timer that fires a
        // little early. It still catches a request that gives up at once.
        EXPECT_GE(took, 190ms);
        EXPECT_LT(took, testing_support::kPatience);
    }
}

TEST_F(HttpGetTest, ConnectingTimesOut) {
    testing_support::StalledListener stalled;
    if (!stalled.ok()) GTEST_SKIP() << "no way to stall a connection here";
    QUrl url = server.url();
    // Only the port changes, so the request goes to the same host but to a listener where
    // connecting stalls.
    url.setPort(stalled.port());
    HttpGetOptions options;
    options.timeout = 200ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(get(url, options), TimeoutException);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing_support::kPatience);
}

TEST_F(HttpGetTest, ResponseAndBodyEachGetTheWholeTimeOut) {
    // 5 s in all, but no phase longer than 2.6 s: a single overall deadline of 4 s would fail. Each
    // phase keeps 1.4 s to spare for a loaded machine.
    FakeReply reply = FakeReply::json(200, "{\"late\":true}");
    reply.headersAfter = 2400ms;
    reply.bodyAfter = 2600ms;
    server.answer(reply);
    HttpGetOptions options;
    options.timeout = 4s;
    EXPECT_EQ(get(server.url(), options).body, "{\"late\":true}");
}

TEST_F(HttpGetTest, TransportFailuresBecomeNetworkExceptionsWithoutTheQuery) {
    QUrl refused = server.url("/route");
    refused.setPort(FakeHttpServer::closedPort());
    struct Case {
        const char* what;
        // A function rather than a ready URL, because two cases also set the server's answer. If
        // that happened while the array was built, the last answer would serve for both.
        std::function<QUrl()> prepare;
    };
    const Case cases[] = {
        {"refused", [&] { return refused; }},
        {"hung up",
         [&] {
             server.answer(FakeReply::of(FakeReply::Mode::hangUp));
             return server.url("/route");
         }},
        {"body cut off",
         [&] {
             server.answer(FakeReply::of(FakeReply::Mode::cutBody, QByteArray(4000, 'x')));
             return server.url("/route");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key stands in the query, so an exception message that quotes the full URL would give
        // it away.
        const QUrl url = withQuery(c.prepare(), {{"key", "SECRET-KEY-123"}});
        try {
            get(url);
            ADD_FAILURE() << "no failure";
        } catch (const NetworkException& e) {
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_FALSE(e.message().contains("SECRET")) << e.message().toStdString();
            EXPECT_TRUE(e.toString().startsWith("NetworkException: "));
        }
    }
}

TEST_F(HttpGetTest, BoundsTheBody) {
    server.answer(FakeReply::json(200, QByteArray(5000, 'a')));
    HttpGetOptions options;
    // The limit counts as allowed: 5000 bytes fail against 1000 but pass against exactly 5000.
    options.maxBodyBytes = 1000;
    EXPECT_THROW(get(server.url(), options), NetworkException);
    options.maxBodyBytes = 5000;
    EXPECT_EQ(get(server.url(), options).body.size(), 5000);
}

TEST_F(HttpGetTest, KeepsNoCookiesBetweenRequests) {
    FakeReply first = FakeReply::json(200, "{}");
    // Path=/ makes the cookie valid for /two as well, so a client that kept cookies would send it
    // with the second request.
    first.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server.answer(first);
    get(server.url("/one"));
    get(server.url("/two"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(server.requests()[1].header("cookie").has_value());
}

TEST_F(HttpGetTest, RedactedUrlDropsQueryAndUserInfo) {
    // The port and the path stay; the user name, password, query and fragment go.
    EXPECT_EQ(redactedUrl(QUrl("https://user:pw@example.org:8443/api/1/route?key=abc#x")),
              "https://example.org:8443/api/1/route");
}

}  // namespace
