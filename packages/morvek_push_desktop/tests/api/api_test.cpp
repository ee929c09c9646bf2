/*
 * Exercises PushApi against a local fake HTTP server: what goes on the wire, how replies are read,
 * and how failures, tokens and diagnostics are treated. The fixture owns the network manager,
 * server, timers and token answers, and makeApi wires them into a client whose auth events land in
 * one list. A test first sets the server's answer, then runs the call to its end with runTask and
 * looks at the recorded request. Settings that makeApi copies, such as the timeout or a replaced
 * network, must be set before it is called.
 */
#include "foundation/net/http_get.h"
#include "morvek_push_desktop/api/api.h"
#include "morvek_push_desktop/core/diagnostics.h"
#include "testing/fake_http_server.h"
#include "testing/fake_push_timers.h"
#include "testing/proxy_network.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace morvek_push;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;

namespace {

class PushApiTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = foundation::makeNetworkAccessManager();
    FakeHttpServer server;
    std::shared_ptr<testing_support::FakePushTimers> timers = std::make_shared<testing_support::FakePushTimers>(0.0);
    std::vector<MorvekPushAuthErrorEvent> events;
    // The answers of the token provider in order, the last one repeating. Must hold at least one
    // entry, because the index is limited by size() - 1.
    std::vector<std::optional<QString>> tokens{QStringLiteral("user-token")};
    int tokenCalls = 0;
    // Short only where a silent service is the case.
    std::chrono::milliseconds requestTimeout = testing_support::kPatience;

    // The client gets a plain pointer to network and callbacks that use the fixture, so it must
    // not outlive the test.
    std::unique_ptr<PushApi> makeApi(QString base = {}, std::shared_ptr<SdkDiagnostics> diagnostics = nullptr) {
        PushApiOptions options;
        options.baseUrl = base.isEmpty() ? server.url(QString()).toString() : base;
        options.apiKey = QStringLiteral("vendor01") + QString(48, QLatin1Char('a'));
        options.tokenProvider = [this]() -> QCoro::Task<std::optional<QString>> {
            // With two tokens the calls read entries 0, 1, 1 and so on. The list is read at call
            // time, so a test may change it after makeApi.
            const size_t i = std::min<size_t>(tokenCalls++, tokens.size() - 1);
            co_return tokens[i];
        };
        options.diagnostics = std::move(diagnostics);
        options.network = network.get();
        options.timers = timers;
        options.requestTimeout = requestTimeout;
        auto api = std::make_unique<PushApi>(std::move(options));
        api->setAuthErrorHook([this](const MorvekPushAuthErrorEvent& e) { events.push_back(e); });
        return api;
    }

    // Carries both a plain and a TLS port, so that a test can see which one is chosen.
    static QByteArray registrationReply() {
        return R"({"deviceId":"dev1","subscriptionId":"sub1","appId":"app1",
                   "mqtt":{"host":"broker.example","port":1883,"tlsPort":8883,"token":"jwt1"}})";
    }
};

// Returns the exception instead of handling it, so a test can check its type and fields; null
// means that nothing was thrown.
std::exception_ptr failureOf(std::function<void()> call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

TEST_F(PushApiTest, APlainRemoteOriginIsRefusedAndNothingLeaves) {
    FakeHttpServer proxy;
    // The proxy would answer with success, so a request that did leave would show up both in the
    // result and in its list.
    proxy.answer(FakeReply::json(200, registrationReply()));
    // Replaced before makeApi, which hands the current manager's pointer to the client.
    network = testing_support::networkThroughProxy(proxy);
    auto api = makeApi(QStringLiteral("http://push.example.com"));
    const std::exception_ptr failure =
        failureOf([&] { testing_support::runTask(api->registerDevice(Json::object())); });
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const PushApiException& e) {
        // No status, since no reply was involved.
        EXPECT_EQ(e.status(), std::nullopt);
        EXPECT_EQ(e.reason(), QStringLiteral("insecure"));
    }
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(PushApiTest, RegisterSendsTheWireFormAndParsesTheReply) {
    server.answer(FakeReply::json(200, registrationReply()));
    // The three extra slashes must vanish: the target checked below has a single one at its start.
    auto api = makeApi(server.url(QString()).toString() + QStringLiteral("///"));
    const Registration r =
        runTask(api->registerDevice(Json::parse(R"({"deviceId":"desktop_1","platform":"windows"})")));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/devices/register");
    EXPECT_EQ(*request.header("x-api-key"), QByteArray("vendor01") + QByteArray(48, 'a'));
    EXPECT_EQ(*request.header("content-type"), "application/json");
    EXPECT_EQ(*request.header("x-morvek-sdk"), "windows-desktop/0.1.2");
    EXPECT_EQ(*request.header("x-user-token"), "user-token");
    // This client was built without diagnostics, so it has no report to send.
    EXPECT_FALSE(request.header("x-morvek-sdk-report"));
    EXPECT_EQ(request.body, R"({"deviceId":"desktop_1","platform":"windows"})");

    EXPECT_EQ(r.deviceId, QStringLiteral("dev1"));
    EXPECT_EQ(r.subscriptionId, QStringLiteral("sub1"));
    EXPECT_EQ(r.token, QStringLiteral("jwt1"));
    // The reply offers 1883 and 8883; the TLS port is taken and the endpoint is marked as TLS.
    EXPECT_EQ(r.endpoints, (QList<PushEndpoint>{{QStringLiteral("broker.example"), 8883, true}}));
    EXPECT_TRUE(events.empty());
}

TEST_F(PushApiTest, RegistrationEndpointsFirstFiveThenThePrimary) {
    Json reply = Json::parse(R"({"id":"sub9","appId":"a","mqtt":{"host":"h","port":8883,"secure":false,"token":"t"}})");
    Json list = Json::array();
    list.push_back(1);  // not an object: skipped
    // The fraction checks that ports are cut and not rounded: 1000.9 becomes 1000. Leaving out
    // "tls" checks that it reads as true.
    for (int i = 0; i < 7; ++i) list.push_back(Json{{"host", "e" + std::to_string(i)}, {"port", 1000.9 + i}});
    list.push_back(Json{{"host", "h"}, {"port", 8883}, {"tls", false}});
    reply["mqttEndpoints"] = list;
    Registration r = Registration::parse(reply);
    // The reply has no "subscriptionId", so its "id" is used; the missing device id reads as an
    // empty string.
    EXPECT_EQ(r.subscriptionId, QStringLiteral("sub9"));
    EXPECT_EQ(r.deviceId, QString());
    // The skipped number takes no place: e0 to e4 fill the five, e5, e6 and the listed h are cut,
    // and the primary h is then added as the sixth.
    ASSERT_EQ(r.endpoints.size(), 6);
    EXPECT_EQ(r.endpoints[0], (PushEndpoint{QStringLiteral("e0"), 1000, true}));
    EXPECT_EQ(r.endpoints[4].host, QStringLiteral("e4"));
    EXPECT_EQ(r.endpoints[5], (PushEndpoint{QStringLiteral("h"), 8883, false}));

    // The primary among the first five is not added again.
    reply["mqttEndpoints"] = Json::parse(R"([{"host":"h","port":8883,"tls":false},{"host":"x","port":1}])");
    // The listed h equals the primary in host, port and TLS, so only h and x remain.
    EXPECT_EQ(Registration::parse(reply).endpoints.size(), 2);

    // Stored form round trip; a mistyped field gives none.
    EXPECT_EQ(*Registration::fromJson(r.toJson()), r);
    Json broken = r.toJson();
    broken["token"] = 5;
    EXPECT_FALSE(Registration::fromJson(broken));
    EXPECT_FALSE(Registration::fromJson(std::nullopt));
    // The 14 characters cover the opening brace, the quoted name, the colon and the empty value,
    // so deviceId must lead the stored text.
    EXPECT_EQ(QString::fromStdString(r.toJson().dump()).left(14), QStringLiteral("{\"deviceId\":\"\""));
}

TEST_F(PushApiTest, FailedRepliesThrowWithStatusMessageCodeAndReason) {
    struct Case {
        int status;
        QByteArray body;
        QString text;
        QString reason;
    };
    // Covers the forms of the text: a code stands before the message, a missing or unreadable
    // message becomes "HTTP 404", and a message that is an object is printed as JSON. The reason
    // names the status for 400, 404 and 500, while 304 gives "other".
    const Case cases[] = {
        {500, R"({"message":"down","code":"E1"})", QStringLiteral("PushApiException(500, E1: down)"),
         QStringLiteral("http500")},
        {404, "not json", QStringLiteral("PushApiException(404, HTTP 404)"), QStringLiteral("http404")},
        {304, "", QStringLiteral("PushApiException(304, HTTP 304)"), QStringLiteral("other")},
        {400, R"({"message":{"a":1}})", QStringLiteral("PushApiException(400, {\"a\":1})"), QStringLiteral("http400")},
    };
    // One client serves all the cases, so a failed call must leave it usable for the next.
    auto api = makeApi();
    for (const auto& c : cases) {
        server.answer(FakeReply::json(c.status, c.body));
        auto failure = failureOf([&] { runTask(api->registerDevice(Json::object())); });
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const PushApiException& e) {
            EXPECT_EQ(e.toString(), c.text);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(*e.status(), c.status);
        }
    }
}

TEST_F(PushApiTest, SuccessfulBodiesThatAreEmptyOrNotObjectsReadAsEmpty) {
    auto api = makeApi();
    // An empty body and a valid array both count as an empty object, which is enough for a
    // receipt.
    for (const QByteArray& body : {QByteArray(), QByteArray("[1,2]")}) {
        server.answer(FakeReply::json(200, body));
        EXPECT_NO_THROW(runTask(api->receipt(QStringLiteral("delivered"), Json::object())));
        // refreshToken needs "token": an empty object lacks it, and that is not a parse failure.
        auto failure = failureOf([&] { runTask(api->refreshToken(QStringLiteral("d"))); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(SdkDiagnostics::reasonOf(failure), QStringLiteral("other"));
    }
    // Broken JSON is kept apart from the bodies above: here even a receipt fails, with the reason
    // "parse".
    server.answer(FakeReply::json(200, "{oops"));
    EXPECT_EQ(
        SdkDiagnostics::reasonOf(failureOf([&] { runTask(api->receipt(QStringLiteral("opened"), Json::object())); })),
        QStringLiteral("parse"));
    EXPECT_EQ(server.last().target, "/receipts/opened");
}

TEST_F(PushApiTest, RefreshTokenEncodesTheDeviceId) {
    server.answer(FakeReply::json(200, R"({"token":"new"})"));
    auto api = makeApi();
    EXPECT_EQ(runTask(api->refreshToken(QStringLiteral("a/b c"))), QStringLiteral("new"));
    // The slash in the id is encoded as %2F, so it cannot split the path, and the space as %20.
    EXPECT_EQ(server.last().target, "/devices/a%2Fb%20c/mqtt-token/refresh");
    EXPECT_TRUE(server.last().body.isEmpty());
}

TEST_F(PushApiTest, TokenProviderAnswers) {
    server.answer(FakeReply::json(200, "{}"));
    // An empty token: no header and no event.
    tokens = {QString()};
    // The provider does answer here, only with an empty string, so this is no failure and raises
    // no event.
    auto api = makeApi();
    runTask(api->receipt(QStringLiteral("opened"), Json::object()));
    EXPECT_FALSE(server.last().header("x-user-token"));
    EXPECT_TRUE(events.empty());

    // A provider that never answers: the call goes on without a token after the wait.
    PushApiOptions options;
    // Built by hand, because the provider that makeApi installs always answers.
    options.baseUrl = server.url(QString()).toString();
    options.network = network.get();
    options.timers = timers;
    options.tokenProvider = []() -> QCoro::Task<std::optional<QString>> {
        OneShot never;
        // Nothing fires this shot, so the provider stays suspended and only the client's own time
        // limit can end the wait.
        co_await never.wait();
        co_return QStringLiteral("late");
    };
    PushApi stuck(options);
    stuck.setAuthErrorHook([this](const MorvekPushAuthErrorEvent& e) { events.push_back(e); });
    runTask(stuck.receipt(QStringLiteral("opened"), Json::object()));
    EXPECT_FALSE(server.last().header("x-user-token"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, QStringLiteral("token_provider_failed"));
    EXPECT_EQ(events[0].message, QStringLiteral("tokenProvider failed or did not answer in 10 s"));
    // The fake timers record each wait asked for; the last is 10000 ms, the 10 s named in the
    // event's message.
    EXPECT_EQ(timers->requested.back(), std::chrono::milliseconds(10000));

    // A provider that throws counts the same.
    options.tokenProvider = []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("no");
        // Not reached, but it makes the lambda a coroutine, so the exception is carried by the
        // task and not thrown by the call itself.
        co_return std::nullopt;
    };
    PushApi throwing(options);
    int hookCalls = 0;
    // The hook throws as well: the receipt must still go through, and the count shows that the
    // hook was called once.
    throwing.setAuthErrorHook([&](const MorvekPushAuthErrorEvent&) {
        ++hookCalls;
        throw std::runtime_error("hook fails");  // swallowed
    });
    EXPECT_NO_THROW(runTask(throwing.receipt(QStringLiteral("opened"), Json::object())));
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(PushApiTest, AnExpiredTokenIsRefreshedOnce) {
    const FakeReply expired = FakeReply::json(401, R"({"code":"token_expired","message":""})");
    // Token sent: two requests; a 2xx second reply reports nothing.
    tokens = {QStringLiteral("old"), QStringLiteral("new")};
    // The first reply rejects "old". The client asks the provider again, gets "new" and repeats
    // the request.
    server.answerInTurn({expired, FakeReply::json(200, "{}")});
    auto api = makeApi();
    runTask(api->receipt(QStringLiteral("opened"), Json::object()));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(*server.requests()[1].header("x-user-token"), "new");
    EXPECT_TRUE(events.empty());

    // No token sent: one request, one event.
    server.clear();
    // Without a token there is nothing to renew, so the 401 is not retried and is reported at
    // once.
    tokens = {QString()};
    tokenCalls = 0;
    server.answer(expired);
    EXPECT_THROW(runTask(api->receipt(QStringLiteral("opened"), Json::object())), PushApiException);
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(events.size(), 1u);
    // The reply's message is empty, so the event repeats the code in its place.
    EXPECT_EQ(events[0], (MorvekPushAuthErrorEvent{QStringLiteral("token_expired"), QStringLiteral("token_expired")}));
}

TEST_F(PushApiTest, AuthFailuresAreClassified) {
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> code;
    };
    // A 401 counts only with a known token code. A 403 is judged by its message, whatever the
    // letter case, and only when the body is an object. A 500 does not count even with a token
    // code.
    const Case cases[] = {
        {401, R"({"code":"token_invalid","message":"bad"})", QStringLiteral("token_invalid")},
        {401, R"({"code":"token_required"})", QStringLiteral("token_required")},
        {401, R"({"code":"other"})", std::nullopt},
        {403, R"({"message":"Device Does Not Match The User Token"})", QStringLiteral("token_mismatch")},
        {403, R"({"message":"forbidden"})", std::nullopt},
        {403, R"(["does not match the user token"])", std::nullopt},
        {500, R"({"code":"token_expired"})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Built directly, since the classification needs no server.
        PushApi::Response response{c.status, c.body, {}};
        auto event = PushApi::authFailureOf(response);
        // The body is added to the output to show which case failed.
        EXPECT_EQ(event ? std::optional<QString>(event->code) : std::nullopt, c.code) << c.body.toStdString();
    }
}

TEST_F(PushApiTest, DiagnosticsRideAlongAndAreAcknowledgedOn2xx) {
    auto diagnostics = std::make_shared<SdkDiagnostics>(DesktopPushStore::inMemory());
    // The three counts share code, reason and port, so they add up to one entry: "1001=3" and
    // "1001:timeout.8883=3".
    for (int i = 0; i < 3; ++i) diagnostics->count(1001, QStringLiteral("timeout"), 8883);
    auto api = makeApi({}, diagnostics);

    server.answer(FakeReply::json(503, "{}"));
    EXPECT_THROW(runTask(api->receipt(QStringLiteral("opened"), Json::object())), PushApiException);
    EXPECT_EQ(*server.last().header("x-morvek-sdk-report"), "1001=3");
    EXPECT_EQ(*server.last().header("x-morvek-sdk-report-reasons"), "1001:timeout.8883=3");
    // The 503 did not confirm the report, so the counts stay and go out again with the next
    // request.
    EXPECT_EQ(diagnostics->codes().at("1001"), 3);

    server.answer(FakeReply::json(200, "{}"));
    runTask(api->receipt(QStringLiteral("opened"), Json::object()));
    // The 200 confirms the report and clears the counts, so the request after it carries no report
    // header.
    EXPECT_TRUE(diagnostics->codes().empty());
    runTask(api->receipt(QStringLiteral("opened"), Json::object()));
    EXPECT_FALSE(server.last().header("x-morvek-sdk-report"));
}

TEST_F(PushApiTest, TransportFailuresHaveNoStatus) {
    // Set before makeApi copies it; the silent server then costs 300 ms and not the fixture's
    // longer patience.
    requestTimeout = std::chrono::milliseconds(300);
    auto api = makeApi();
    server.answer(FakeReply::of(FakeReply::Mode::silent));
    try {
        runTask(api->receipt(QStringLiteral("opened"), Json::object()));
        // Reached only if the call did not throw, which would otherwise pass unnoticed.
        FAIL();
    } catch (const PushApiException& e) {
        // The missing status is printed as null.
        EXPECT_EQ(e.toString(), QStringLiteral("PushApiException(null, timeout)"));
        EXPECT_EQ(e.reason(), QStringLiteral("timeout"));
        EXPECT_TRUE(e.retryable());
    }
    // A plain http address is accepted here because it is the local machine, unlike the remote
    // origin in the first test.
    auto refused = makeApi(QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort()));
    try {
        runTask(refused->receipt(QStringLiteral("opened"), Json::object()));
        FAIL();
    } catch (const PushApiException& e) {
        EXPECT_FALSE(e.status());
        // The message stays general, while the reason tells what went wrong.
        EXPECT_EQ(e.message(), QStringLiteral("network"));
        EXPECT_EQ(e.reason(), QStringLiteral("refused"));
    }
}

TEST_F(PushApiTest, FetchInApp) {
    auto api = makeApi();
    server.answer(FakeReply::json(304, ""));
    // A 304 gives no value at all, which tells "unchanged" from the empty list that follows below.
    EXPECT_FALSE(runTask(api->fetchInApp(Json{{"deviceId", "d"}}, QStringLiteral("\"v1\""))));
    // The tag is sent exactly as given, with its quotes.
    EXPECT_EQ(*server.last().header("if-none-match"), "\"v1\"");
    EXPECT_EQ(server.last().target, "/in-app/fetch");

    server.answer(FakeReply::json(200, ""));
    auto empty = runTask(api->fetchInApp(Json::object(), std::nullopt));
    // An empty 200 is a real answer: a value with no messages and no tag.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->messages.isEmpty());
    EXPECT_FALSE(empty->etag);
    EXPECT_FALSE(server.last().header("if-none-match"));

    // The string between the two objects is skipped, so three entries give two messages.
    FakeReply listed = FakeReply::json(200, R"({"messages":[{"id":1},"x",{"id":2}]})");
    listed.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v2\"")));
    server.answer(listed);
    auto full = runTask(api->fetchInApp(Json::object(), std::nullopt));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full->etag, QStringLiteral("\"v2\""));
    EXPECT_EQ(full->messages.size(), 2);

    // Only 304 is read as "unchanged"; a server error throws as in the other calls.
    server.answer(FakeReply::json(500, "{}"));
    EXPECT_THROW(runTask(api->fetchInApp(Json::object(), std::nullopt)), PushApiException);
}
