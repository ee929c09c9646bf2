/*
 * Sends requests through the general request call and checks which plain http origins it refuses,
 * how it counts a time-out under each phase setting, and how it reports transport failures. The
 * tests set an answer on a fake server and run the task to its end, so a failure surfaces as an
 * exception at the call. Both timing tests share one helper that turns a time-out into an empty
 * result, which lets a table of cases state whether an answer is expected.
 */
#include "foundation/net/send.h"

#include "testing/fake_http_server.h"
#include "testing/proxy_network.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace foundation;
using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;

// The fake server acts as the proxy, so a request to a made-up host still arrives there and is
// recorded. An empty record after a refusal therefore shows that no request got out.
TEST(Send, HttpsOnlyRefusesPlainRemoteOriginsBeforeAByteLeaves) {
    FakeHttpServer proxy;
    proxy.answer(FakeReply::json(200, "{}"));
    auto network = testing_support::networkThroughProxy(proxy);
    struct Case {
        QString url;
        bool httpsOnly;
        bool sent;
    };
    const QString port = QString::number(proxy.port());
    const Case cases[] = {
        {QStringLiteral("http://auth.example.com/v1/anonymous"), true, false},
        {QStringLiteral("http://10.0.0.1/api/errors"), true, false},
        {QStringLiteral("http://localhost.example.com/x"), true, false},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(port), true, true},
        {QStringLiteral("http://localhost:%1/x").arg(port), true, true},
        {QStringLiteral("http://[::1]:%1/x").arg(port), true, true},
        {QStringLiteral("http://router.example.com/route"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Forgets the requests of the case before, so the counts below are per case. The answer
        // set above stays, since later cases still expect 200.
        proxy.clear();
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(c.url);
        request.headers = {{"x-api-key", "SECRET-KEY"}};
        request.body = QByteArray("{}");
        SendOptions options;
        options.httpsOnly = c.httpsOnly;
        if (c.sent) {
            EXPECT_EQ(runTask(send(*network, request, options)).status, 200);
            EXPECT_EQ(proxy.requests().size(), 1u);
        } else {
            // The exception type matters: it tells a refusal by rule from a connection that
            // failed.
            EXPECT_THROW(runTask(send(*network, request, options)), InsecureOriginException);
            EXPECT_TRUE(proxy.requests().empty());
        }
    }
}

namespace {

// One request with a 2 s time-out in the given phases; none when it timed out.
std::optional<HttpReply> sendWithin2s(QNetworkAccessManager& network, const QUrl& url, TimeoutPhases phases) {
    HttpRequest request;
    request.url = url;
    SendOptions options;
    options.timeout = 2000ms;
    options.phases = phases;
    try {
        return runTask(send(network, request, options));
    } catch (const TimeoutException&) {
        // Only a time-out becomes an empty result. Any other exception leaves the helper and fails
        // the calling test, so it cannot pass for an expected time-out.
        return std::nullopt;
    }
}

}  // namespace

TEST(Send, TheTimeOutStartsAfreshWhereThePhasesSay) {
    // 2.5 s in all against a 2 s time-out, no phase longer than 1.3 s: the phases that start
    // afresh keep 0.7 s in hand, enough for a loaded two-core machine.
    FakeHttpServer server;
    FakeReply reply = FakeReply::json(200, "{\"late\":true}");
    reply.headersAfter = 1200ms;
    reply.bodyAfter = 1300ms;
    server.answer(reply);
    auto network = makeNetworkAccessManager();
    struct Case {
        TimeoutPhases phases;
        bool answered;
    };
    // Only wholeExchange adds the two waits together: 1.2 s and 1.3 s make 2.5 s, which is over
    // the limit of 2 s. In the other three the arrival of the headers starts the count again.
    const Case cases[] = {{TimeoutPhases::eachStep, true},
                          {TimeoutPhases::headThenBody, true},
                          {TimeoutPhases::wholeExchange, false},
                          {TimeoutPhases::whileSilent, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phases));
        const std::optional<HttpReply> answer = sendWithin2s(*network, server.url(QStringLiteral("/slow")), c.phases);
        // A mismatch ends the test here, so an empty answer that gets further was expected and the
        // loop moves on.
        ASSERT_EQ(answer.has_value(), c.answered);
        if (!answer) continue;
        EXPECT_EQ(answer->body, "{\"late\":true}");
        EXPECT_EQ(answer->header("content-type"), QByteArray("application/json"));
    }
}

TEST(Send, ASilenceLimitLetsASlowBodyFinishAndEndsAStall) {
    // The body comes in two halves 1.2 s apart, 2.4 s after the head against a 2 s time-out:
    // no silence is longer than 1.2 s, but the body as one phase runs over.
    FakeHttpServer server;
    FakeReply trickle = FakeReply::json(200, "{\"slow\":\"body\"}");
    trickle.bodyAfter = 1200ms;
    trickle.secondHalfAfter = 1200ms;
    struct Case {
        FakeReply reply;
        TimeoutPhases phases;
        bool answered;
    };
    // The trickle case differs only in its phases: eachStep counts 1.2 s and 1.2 s as one body of
    // 2.4 s, while whileSilent starts again at the first half. The last two cases show that a
    // silence limit still ends a wait when nothing more arrives, after the headers or before them.
    const Case cases[] = {{trickle, TimeoutPhases::whileSilent, true},
                          {trickle, TimeoutPhases::eachStep, false},
                          {FakeReply::of(FakeReply::Mode::headersOnly, "{}"), TimeoutPhases::whileSilent, false},
                          {FakeReply::of(FakeReply::Mode::silent), TimeoutPhases::whileSilent, false}};
    auto network = makeNetworkAccessManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phases));
        server.answer(c.reply);
        const std::optional<HttpReply> answer =
            sendWithin2s(*network, server.url(QStringLiteral("/trickle")), c.phases);
        ASSERT_EQ(answer.has_value(), c.answered);
        if (answer) {
            EXPECT_EQ(answer->body, "{\"slow\":\"body\"}");
        }
    }
}

TEST(Send, TransportFailuresSayWhatTheClientSaw) {
    FakeHttpServer server;
    server.answer(FakeReply::of(FakeReply::Mode::hangUp));
    auto network = makeNetworkAccessManager();
    HttpRequest request;
    request.url = server.url(QStringLiteral("/gone"));
    try {
        runTask(send(*network, request));
        ADD_FAILURE() << "no failure";
    } catch (const HttpTransportException& e) {
        // Zero is Qt's value for no error, so a failure has to carry some other code.
        EXPECT_NE(e.networkError(), 0);
        EXPECT_FALSE(e.certificateRefused());
    }
    // Over the cap is a failure, not a cut-off body.
    server.answer(FakeReply::json(200, QByteArray(5000, 'a')));
    SendOptions options;
    // One byte less than the body, to pin the limit exactly.
    options.maxBodyBytes = 4999;
    EXPECT_THROW(runTask(send(*network, request, options)), NetworkException);
}
