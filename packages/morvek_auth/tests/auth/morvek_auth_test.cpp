/*
 * Drives the MorvekAuth client against a fake account service and an in-memory storage, then
 * checks the requests sent, the entries stored and the user reported. The client takes its time
 * from the fixture's clock, which moves only through later(), so tokens age by exact seconds
 * without waiting. Most calls run to their end in runTask; the tests of overlapping calls start
 * coroutines by hand, hold or delay an answer, and poll with waitUntil. Overrides replace the
 * service's normal answer to a path for one request, after which it answers normally again.
 */
#include "morvek_auth/auth/morvek_auth.h"

#include "testing/fake_account_service.h"
#include "testing/gate.h"
#include "testing/memory_auth_storage.h"
#include "testing/proxy_network.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace morvek_auth {
namespace {

using foundation::DateTime;
using testing_support::FakeAccountService;
using testing_support::FakeReply;
using testing_support::MemoryAuthStorage;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

const QByteArray apiKey = "mvk_test" + QByteArray(48, 'a');

// Each test gets its own service, storage and clock. Clients started within one test share them,
// so a later client finds the session an earlier one stored.
class MorvekAuthTest : public ::testing::Test {
protected:
    std::shared_ptr<MorvekAuth> start(std::chrono::milliseconds timeout = 15s) {
        MorvekAuthOptions options;
        // The client has to trim these blanks: the fake service and prefix() both work with the
        // bare key.
        options.apiKey = QString::fromLatin1("  " + apiKey + "\n");
        options.baseUrl = service.baseUrl();
        // Captures the fixture, so a client may ask for the time only while its test is alive.
        options.clock = [this] { return now; };
        options.requestTimeout = timeout;
        return runTask(MorvekAuth::initialize(storage, options));
    }
    // The first 12 hex digits are the first 6 bytes of the key's hash, which keeps sessions of
    // different keys apart in one storage. It is computed here independently of the client, so a
    // change to the naming, which would leave saved sessions unfound, fails the tests.
    QString prefix() const {
        return QStringLiteral("morvek_auth.") +
               QString::fromLatin1(QCryptographicHash::hash(apiKey, QCryptographicHash::Sha256).toHex().left(12));
    }
    void later(std::chrono::seconds by) { now = now.add(by); }

    FakeAccountService service{apiKey};
    std::shared_ptr<MemoryAuthStorage> storage = std::make_shared<MemoryAuthStorage>();
    DateTime now = DateTime::local(2026, 3, 1, 12, 0, 0);
};

TEST_F(MorvekAuthTest, APlainRemoteOriginIsRefusedAndNothingLeaves) {
    testing_support::FakeHttpServer proxy;
    // A complete session answer: if the request did leave, the sign-in would not fail merely for
    // want of a usable reply.
    proxy.answer(FakeReply::json(200, R"({"accessToken":"a","refreshToken":"r","userId":"u","expiresIn":3600})"));
    auto network = testing_support::networkThroughProxy(proxy);
    MorvekAuthOptions options;
    options.apiKey = QString::fromLatin1(apiKey);
    options.baseUrl = QStringLiteral("http://auth.example.com");
    options.network = network.get();
    auto auth = runTask(MorvekAuth::initialize(storage, options));
    try {
        runTask(auth->signInWithEmail("ana@example.com", "long-password"));
        ADD_FAILURE() << "signed in over plain http";
    } catch (const MorvekAuthException& e) {
        EXPECT_EQ(e.code(), "NETWORK_ERROR");
    }
    // The error code alone would also fit a failed connection; the empty list shows the refusal
    // came before sending.
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_FALSE(auth->currentUser());
}

TEST_F(MorvekAuthTest, AnAnswerOverAMegabyteIsANetworkError) {
    auto auth = start();
    // JSON allows blanks after a value, so the answer is well formed. The 1,048,576 blanks plus
    // the object itself pass one megabyte, which leaves size as the reason for the failure.
    const QByteArray padding(1024 * 1024, ' ');
    service.override(
        "/v1/anonymous",
        FakeReply::json(200, R"({"accessToken":"a","refreshToken":"r","userId":"u","expiresIn":3600})" + padding));
    try {
        runTask(auth->signInAnonymously());
        ADD_FAILURE() << "an oversized answer was read";
    } catch (const MorvekAuthException& e) {
        EXPECT_EQ(e.code(), "NETWORK_ERROR");
    }
    EXPECT_FALSE(auth->currentUser());
}

TEST_F(MorvekAuthTest, AnonymousSignInSendsTheServiceHeadersAndStoresTheSession) {
    auto auth = start();
    // Attached after the start, so it counts only what the sign-in announces.
    QSignalSpy changes(auth.get(), &MorvekAuth::userChanged);
    const MorvekAuthUser user = runTask(auth->signInAnonymously());

    ASSERT_EQ(service.requests().size(), 1u);
    const auto& request = service.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/anonymous");
    EXPECT_EQ(request.header("x-api-key"), apiKey);  // trimmed
    EXPECT_EQ(request.header("x-morvek-sdk"), QByteArray("auth-desktop/0.5.0"));
    EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
    // There is no access token yet; the API key alone identifies the caller.
    EXPECT_FALSE(request.header("authorization"));
    EXPECT_TRUE(request.body.isEmpty());

    EXPECT_TRUE(user.anonymous);
    EXPECT_FALSE(user.emailVerified);
    // The service was asked once and knows nothing of the fixture's clock, so this date is set by
    // the client, in UTC.
    EXPECT_EQ(user.createdAt, now.toUtc());
    EXPECT_EQ(auth->keyPrefix(), prefix());
    EXPECT_TRUE(service.isLive(storage->entries.value(prefix() + ".refresh")));
    EXPECT_EQ(MorvekAuthUser::fromJson(foundation::decodeJson(storage->entries.value(prefix() + ".user").toUtf8())),
              user);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(auth->currentUser(), user);

    // Already anonymous with a session: nothing is asked again.
    EXPECT_EQ(runTask(auth->signInAnonymously()), user);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(MorvekAuthTest, EmailSignInReadsTheUserAndRevokesTheReplacedSession) {
    const QString id = service.addAccount("ana@example.com", "secret-pass");
    auto auth = start();
    runTask(auth->signInAnonymously());
    // Copied now because the next sign-in overwrites the entry.
    const QString anonymousRefresh = storage->entries.value(prefix() + ".refresh");

    const MorvekAuthUser user = runTask(auth->signInWithEmail("ana@example.com", "secret-pass"));
    const auto signIn = service.requestsTo("/v1/password/sign-in");
    ASSERT_EQ(signIn.size(), 1u);
    EXPECT_EQ(signIn[0].header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(FakeAccountService::bodyOf(signIn[0]),
              FakeAccountService::Json({{"email", "ana@example.com"}, {"password", "secret-pass"}}));
    const auto me = service.requestsTo("/v1/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].method, "GET");
    // The rest of the token is made up by the service for each session, so only its start can be
    // compared.
    EXPECT_TRUE(me[0].header("authorization")->startsWith("Bearer access-"));

    EXPECT_EQ(user.id, id);
    EXPECT_FALSE(user.anonymous);
    EXPECT_TRUE(user.emailVerified);
    EXPECT_EQ(user.providers, QStringList{"password"});
    ASSERT_TRUE(user.createdAt);
    EXPECT_EQ(user.createdAt->toIso8601(), "2026-01-02T03:04:05.000Z");
    // Compares with the earlier copy to show that the new session took the place of the anonymous
    // one under the same storage key.
    EXPECT_NE(storage->entries.value(prefix() + ".refresh"), anonymousRefresh);
    // The old session's revocation may reach the service after the sign-in has returned, hence the
    // polling.
    ASSERT_TRUE(waitUntil([&] { return service.isRevoked(anonymousRefresh); }));
}

TEST_F(MorvekAuthTest, FailedAnswersBecomeServiceErrors) {
    struct Case {
        const char* name;
        FakeReply reply;
        const char* code;
        const char* message;
        std::optional<int> status;
        FakeAccountService::Json details;
    };
    // The page's text must not end up in the error: an answer that is not JSON gets the generic
    // message with its status.
    FakeReply html = FakeReply::text(500, "<html><body>Oops</body></html>");
    html.contentType = "text/html";
    // A code or message counts only when it is a string, so {"code":7,"message":["x"]} gives
    // UNKNOWN and "Request failed (400)". Other fields of the answer land in details, as retry
    // does. The status is set for answers that report a failure; a 200 whose session is unusable,
    // or whose body breaks off, carries none.
    const std::vector<Case> cases = {
        {"429 without code", FakeReply::json(429, "{}"), "RATE_LIMITED", "Request failed (429)", 429,
         FakeAccountService::Json::object()},
        {"500 with HTML", html, "UNKNOWN", "Request failed (500)", 500, FakeAccountService::Json::object()},
        {"code, message and more", FakeReply::json(401, R"({"code":"INVALID_CREDENTIALS","message":"No","retry":3})"),
         "INVALID_CREDENTIALS", "No", 401, FakeAccountService::Json({{"retry", 3}})},
        {"code of another type", FakeReply::json(400, R"({"code":7,"message":["x"]})"), "UNKNOWN",
         "Request failed (400)", 400, FakeAccountService::Json::object()},
        {"session answer missing a token", FakeReply::json(200, R"({"accessToken":"a","userId":"u","expiresIn":60})"),
         "UNKNOWN", "Unexpected session from Morvek Auth", std::nullopt, FakeAccountService::Json::object()},
        {"session answer that is a list", FakeReply::json(200, "[]"), "UNKNOWN", "Unexpected session from Morvek Auth",
         std::nullopt, FakeAccountService::Json::object()},
        {"body cut short", FakeReply::of(FakeReply::Mode::cutBody, R"({"accessToken":"abcdefgh"})"), "NETWORK_ERROR",
         "Morvek Auth could not be reached", std::nullopt, FakeAccountService::Json::object()},
    };
    // One client goes through every case, so a failure that left a trace would show in the checks
    // after the loop.
    auto auth = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.override("/v1/password/sign-in", c.reply);
        try {
            runTask(auth->signInWithEmail("a@b.c", "pw"));
            ADD_FAILURE() << "no failure";
        } catch (const MorvekAuthException& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.details(), c.details);
        }
    }
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(storage->entries.isEmpty());

    service.override("/v1/password/sign-in",
                     FakeReply::json(409, R"({"code":"PROVIDER_ALREADY_LINKED","message":"x"})"));
    // This code gets its own exception type, so callers can catch it apart from the other service
    // errors.
    EXPECT_THROW(runTask(auth->signInWithEmail("a@b.c", "pw")), MorvekProviderAlreadyLinkedException);
    EXPECT_EQ(MorvekAuthException("X", "m").toString(), "MorvekAuthException(X): m");
}

TEST_F(MorvekAuthTest, UnreachableAndSilentServicesFailAsNetworkErrors) {
    {
        MorvekAuthOptions options;
        options.apiKey = QString::fromLatin1(apiKey);
        // Nothing listens on this port, so the connection itself fails and there is no HTTP status
        // to report.
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(testing_support::FakeHttpServer::closedPort());
        auto auth = runTask(MorvekAuth::initialize(storage, options));
        try {
            runTask(auth->getMethods());
            ADD_FAILURE() << "no failure";
        } catch (const MorvekAuthException& error) {
            EXPECT_TRUE(error.isNetworkError());
            EXPECT_FALSE(error.status());
        }
    }
    // The timeout has to cover both waits: for the answer to begin, and for the body once the
    // headers have come. 300 ms replaces the fixture's 15 s to keep the test short.
    for (auto mode : {FakeReply::Mode::silent, FakeReply::Mode::headersOnly}) {
        auto auth = start(300ms);
        service.override("/v1/methods", FakeReply::of(mode, "{}"));
        try {
            runTask(auth->getMethods());
            ADD_FAILURE() << "no failure";
        } catch (const MorvekAuthException& error) {
            EXPECT_EQ(error.code(), "NETWORK_ERROR");
        }
    }
}

TEST_F(MorvekAuthTest, TokensAreRefreshedWithinHalfTheirLifeButAtMostTwoMinutesEarly) {
    struct Case {
        int life;
        int stillCachedAt;  // seconds before expiry
        int refreshedAt;
    };
    // The margin is the smaller of half the life and 120 s: a life of 3600 gives 120, 60 gives 30
    // and 200 gives 100. Each case looks one second before the margin and then exactly on it.
    for (const Case c : {Case{3600, 121, 120}, Case{60, 31, 30}, Case{200, 101, 100}}) {
        SCOPED_TRACE(c.life);
        service.setExpiresIn(c.life);
        auto auth = start();
        runTask(auth->signInAnonymously());
        const auto first = runTask(auth->getToken());
        ASSERT_TRUE(first);
        // For a life of 3600 this moves 3479 s and leaves 121, so the cached token still serves;
        // the later step of 1 s leaves 120 and makes the refresh due.
        later(std::chrono::seconds(c.life - c.stillCachedAt));
        EXPECT_EQ(runTask(auth->getToken()), first);
        EXPECT_TRUE(service.requestsTo("/v1/token/refresh").empty());
        later(std::chrono::seconds(c.stillCachedAt - c.refreshedAt));
        const auto second = runTask(auth->getToken());
        ASSERT_EQ(service.requestsTo("/v1/token/refresh").size(), 1u);
        EXPECT_NE(second, first);
        EXPECT_EQ(service.userOfAccess(*second), auth->currentUser()->id);
        EXPECT_TRUE(service.isLive(storage->entries.value(prefix() + ".refresh")));
        // Without this the next client would restore the session from the shared storage, and its
        // anonymous sign-in would ask the service for nothing.
        runTask(auth->signOut());
        // Forgets the recorded requests, so the next round counts its refreshes from zero.
        service.server().clear();
    }
}

TEST_F(MorvekAuthTest, AnAbsurdTokenLifeIsHeldToASaneRange) {
    // The longest life a token is given: 366 days, or 31,622,400 s.
    constexpr qint64 year = qint64(366) * 24 * 3600;
    struct Case {
        const char* expiresIn;       // as the answer writes it
        std::optional<qint64> life;  // seconds the token counts as alive; none: the answer is refused
    };
    // Numbers are held between 0 and the year, and a fraction is dropped, so 3600.9 counts as
    // 3600. Values such as 1e308 or 18446744073709551615 do not fit a signed 64-bit integer, so
    // the range has to be applied before any conversion to one. Anything that is not a JSON number
    // refuses the whole answer, even "3600" in quotes.
    const Case cases[] = {
        {"1e308", year},
        {"9223372036854775807", year},
        {"18446744073709551615", year},
        {"3600.9", 3600},
        {"0", 0},
        {"-5", 0},
        {"-1e308", 0},
        {"-9223372036854775808", 0},
        // Beyond a double: the JSON reader refuses the answer.
        {"1e999", std::nullopt},
        {"\"NaN\"", std::nullopt},
        {"\"Infinity\"", std::nullopt},
        {"\"3600\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        // Joined as raw text so that the number reaches the client digit for digit; 1e999 could
        // not be held in a JSON value built here.
        const QByteArray answer =
            QByteArray(R"({"accessToken":"a","refreshToken":"r","userId":"u","expiresIn":)") + c.expiresIn + "}";
        service.override("/v1/anonymous", FakeReply::json(200, answer));
        // The one refresh each readable case makes gets the same answer.
        if (c.life) service.override("/v1/token/refresh", FakeReply::json(200, answer));
        auto auth = start();
        // Taken as a baseline, because the checks below count refreshes relative to it.
        const size_t refreshes = service.requestsTo("/v1/token/refresh").size();
        if (!c.life) {
            try {
                runTask(auth->signInAnonymously());
                ADD_FAILURE() << "signed in";
            } catch (const MorvekAuthException& e) {
                EXPECT_EQ(e.code(), "UNKNOWN");
                EXPECT_EQ(e.message(), "Unexpected session from Morvek Auth");
            }
            // A refused answer created no session, so there is nothing to sign out.
            continue;
        }
        runTask(auth->signInAnonymously());
        if (*c.life == 0) {
            // Spent already: the first use refreshes it.
            EXPECT_EQ(runTask(auth->getToken()), QStringLiteral("a"));
            EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), refreshes + 1);
        } else {
            // Kept until two minutes before the end of its (held) life.
            later(std::chrono::seconds(*c.life - 121));
            EXPECT_EQ(runTask(auth->getToken()), QStringLiteral("a"));
            EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), refreshes);
            // With 1e308 the step before moved 31,622,400 - 121 = 31,622,279 s and the token was
            // kept; this second leaves 120 and the next call refreshes.
            later(std::chrono::seconds(1));
            runTask(auth->getToken());
            EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), refreshes + 1);
        }
        runTask(auth->signOut());
        service.server().clear();
    }
}

TEST_F(MorvekAuthTest, OverlappingCallersShareOneRefresh) {
    auto auth = start();
    runTask(auth->signInAnonymously());
    // The full life has passed, so no caller can be served from the cached token.
    later(3600s);
    // Keeps the first refresh under way while the other two calls arrive.
    service.delay("/v1/token/refresh", 100ms);

    std::optional<QString> a, b, c;
    // A QCoro task starts running when it is called, so the calls overlap without a running loop
    // between them. The lambda needs a name that outlives the task: its coroutine reaches the
    // captures through the lambda object after each suspension.
    auto ask = [&](std::optional<QString>& out) -> QCoro::Task<void> { out = co_await auth->getToken(); };
    auto first = ask(a);
    auto second = ask(b);
    // A forced refresh also joins the one under way instead of starting a second.
    auto forced = [&]() -> QCoro::Task<void> { c = co_await auth->getToken(true); };
    auto third = forced();
    ASSERT_TRUE(waitUntil([&] { return a && b && c; }));
    EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), 1u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_TRUE(service.userOfAccess(*a));
    // The next refresh is a new one.
    runTask(auth->getToken(true));
    EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), 2u);
}

TEST_F(MorvekAuthTest, ARefreshThatRacedWithASignInIsDiscardedAndRevoked) {
    const QString id = service.addAccount("ana@example.com", "secret-pass");
    auto auth = start();
    runTask(auth->signInAnonymously());
    later(3600s);
    // The refresh answers only after the sign-in has finished.
    auto answerRefresh = std::make_shared<testing_support::Gate>();
    service.hold("/v1/token/refresh", answerRefresh);

    // The outer optional tells whether the call has finished, the inner one whether it produced a
    // token.
    std::optional<std::optional<QString>> token;
    auto ask = [&]() -> QCoro::Task<void> { token = co_await auth->getToken(); };
    auto refresh = ask();
    // The refresh must have reached the service before the sign-in starts, or the two would not
    // race.
    ASSERT_TRUE(waitUntil([&] { return !service.requestsTo("/v1/token/refresh").empty(); }));
    runTask(auth->signInWithEmail("ana@example.com", "secret-pass"));
    answerRefresh->open();
    ASSERT_TRUE(waitUntil([&] { return token.has_value(); }));

    ASSERT_TRUE(*token);
    // The caller that waited on the old session's refresh gets a token of the new user, not the
    // stale one.
    EXPECT_EQ(service.userOfAccess(**token), id);
    EXPECT_EQ(auth->currentUser()->id, id);
    // Still one: the waiting caller was served from the new session without a further refresh.
    EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), 1u);
    // The refresh token the stale answer carried is given back to the service.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : service.requestsTo("/v1/sign-out")) {
            const auto body = FakeAccountService::bodyOf(r);
            // Looks for a sign-out whose token is revoked and is not the one now stored. The
            // anonymous session's own revocation fits that too, so the count of two is what shows
            // that the stale token was returned as well.
            if (body["refreshToken"] != storage->entries.value(prefix() + ".refresh").toStdString() &&
                service.isRevoked(QString::fromStdString(body["refreshToken"].get<std::string>())))
                return service.requestsTo("/v1/sign-out").size() == 2;  // the anonymous one and the stale one
        }
        return false;
    }));
    EXPECT_TRUE(service.isLive(storage->entries.value(prefix() + ".refresh")));
}

TEST_F(MorvekAuthTest, OfTwoOverlappingSignInsTheLaterSessionKeepsItsUser) {
    service.addAccount("ana@example.com", "secret-pass");
    const QString bo = service.addAccount("bo@example.com", "other-pass");
    auto auth = start();
    // The first sign-in's user answer comes only after the second sign-in has finished.
    auto answerFirst = std::make_shared<testing_support::Gate>();
    service.hold("/v1/me", answerFirst);
    bool firstDone = false;
    auto signInAna = [&]() -> QCoro::Task<void> {
        co_await auth->signInWithEmail("ana@example.com", "secret-pass");
        firstDone = true;
    };
    auto first = signInAna();
    // Makes sure the first sign-in's lookup is the one caught by the gate.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/v1/me").size() == 1; }));
    // Later lookups are answered at once, while the request already waiting stays behind its gate.
    service.hold("/v1/me", nullptr);
    runTask(auth->signInWithEmail("bo@example.com", "other-pass"));
    answerFirst->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));

    // The late answer for the first user must change neither the current user, nor the stored one,
    // nor the session the token belongs to.
    EXPECT_EQ(auth->currentUser()->id, bo);
    EXPECT_EQ(MorvekAuthUser::fromJson(foundation::decodeJson(storage->entries.value(prefix() + ".user").toUtf8())).id,
              bo);
    EXPECT_EQ(service.userOfAccess(*runTask(auth->getToken())), bo);
}

TEST_F(MorvekAuthTest, AnEndedSessionSignsOutWhileOtherRefreshFailuresKeepIt) {
    auto auth = start();
    runTask(auth->signInAnonymously());
    const auto token = runTask(auth->getToken());

    // A network failure with a token that is still valid: that token is used.
    service.override("/v1/token/refresh", FakeReply::of(FakeReply::Mode::cutBody, R"({"accessToken":"abcdefgh"})"));
    EXPECT_EQ(runTask(auth->getToken(true)), token);
    // Expired: the failure reaches the caller, the session stays.
    later(3600s);
    service.override("/v1/token/refresh", FakeReply::json(503, "{}"));
    // With no valid token to fall back on the error is thrown, but a 503 does not say that the
    // session is over, so the user and the stored entries remain.
    EXPECT_THROW(runTask(auth->getToken()), MorvekAuthException);
    EXPECT_TRUE(auth->currentUser());
    EXPECT_TRUE(storage->entries.contains(prefix() + ".refresh"));

    // Created only now, so the single change it counts is the end of the session.
    QSignalSpy changes(auth.get(), &MorvekAuth::userChanged);
    service.revokeAllOf(auth->currentUser()->id);
    // An ended session is reported as no token rather than as an exception.
    EXPECT_EQ(runTask(auth->getToken()), std::nullopt);
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(storage->entries.isEmpty());
    ASSERT_EQ(changes.size(), 1);
    // The signal carries an empty optional, which is how listeners learn of the sign-out.
    EXPECT_FALSE(changes[0][0].value<std::optional<MorvekAuthUser>>());
    EXPECT_EQ(runTask(auth->getToken()), std::nullopt);
}

TEST_F(MorvekAuthTest, SignOutClearsFirstThenRevokes) {
    auto auth = start();
    runTask(auth->signInAnonymously());
    // Signing out empties the storage, so the token is copied first for the comparison with the
    // request.
    const QString refresh = storage->entries.value(prefix() + ".refresh");
    service.override("/v1/sign-out", FakeReply::json(500, "{}"));  // ignored
    runTask(auth->signOut());
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(storage->entries.isEmpty());
    // The request is already recorded when signOut returns, so no polling is needed here.
    const auto signOut = service.requestsTo("/v1/sign-out");
    ASSERT_EQ(signOut.size(), 1u);
    EXPECT_EQ(FakeAccountService::bodyOf(signOut[0]),
              FakeAccountService::Json({{"refreshToken", refresh.toStdString()}}));
    // Without a session nothing is sent.
    runTask(auth->signOut());
    EXPECT_EQ(service.requestsTo("/v1/sign-out").size(), 1u);
}

TEST_F(MorvekAuthTest, LinkingRetriesOnceWithAFreshTokenAndADisabledUserEndsTheSession) {
    auto auth = start();
    runTask(auth->signInAnonymously());
    // Only the first attempt gets this 401; the retry meets the normal answer and succeeds.
    service.override("/v1/link/password", FakeReply::json(401, R"({"code":"UNAUTHENTICATED","message":"expired"})"));
    const MorvekAuthUser user = runTask(auth->linkPassword("ana@example.com", "long-password"));
    EXPECT_FALSE(user.anonymous);
    const auto links = service.requestsTo("/v1/link/password");
    ASSERT_EQ(links.size(), 2u);
    // Different headers show that the retry carried the refreshed token and did not repeat the
    // refused one.
    EXPECT_NE(links[0].header("authorization"), links[1].header("authorization"));
    EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), 1u);

    // The linked user is no longer anonymous; the second half needs a fresh anonymous session.
    runTask(auth->signOut());
    runTask(auth->signInAnonymously());
    service.override("/v1/link/password", FakeReply::json(403, R"({"code":"USER_DISABLED","message":"off"})"));
    try {
        runTask(auth->linkPassword("bo@example.com", "long-password"));
        ADD_FAILURE() << "no failure";
    } catch (const MorvekAuthException& error) {
        EXPECT_EQ(error.code(), "USER_DISABLED");
        EXPECT_TRUE(error.isSessionEnded());
    }
    // USER_DISABLED ends the session as a side effect of the failed call: both memory and storage
    // are cleared before the error is seen.
    EXPECT_FALSE(auth->currentUser());
    EXPECT_TRUE(storage->entries.isEmpty());

    // The same call now fails for want of a session, under another code than before.
    try {
        runTask(auth->linkPassword("bo@example.com", "long-password"));
        ADD_FAILURE() << "no failure";
    } catch (const MorvekAuthException& error) {
        EXPECT_EQ(error.code(), "UNAUTHENTICATED");
        EXPECT_EQ(error.message(), "No user is signed in");
    }
}

TEST_F(MorvekAuthTest, RestoresAStoredSessionAndDropsAHalfOne) {
    {
        auto auth = start();
        runTask(auth->signInAnonymously());
    }
    // A copy, since the cases below overwrite the storage with parts of it.
    const auto saved = storage->entries;
    auto restored = start();
    ASSERT_TRUE(restored->currentUser());
    EXPECT_TRUE(restored->currentUser()->anonymous);
    service.server().clear();
    const auto token = runTask(restored->getToken());
    // The access token is not restored with the session, so the first use has to fetch one with
    // the stored refresh token.
    EXPECT_EQ(service.requestsTo("/v1/token/refresh").size(), 1u);
    EXPECT_EQ(service.userOfAccess(*token), restored->currentUser()->id);

    struct Case {
        const char* name;
        QMap<QString, QString> entries;
        QMap<QString, QString> left;
    };
    // A user without a token, or a token without a user, is removed at the start. Entries under
    // another key's prefix belong to a different client and stay as they are.
    const std::vector<Case> cases = {
        {"only the user", {{prefix() + ".user", saved.value(prefix() + ".user")}}, {}},
        {"only the token", {{prefix() + ".refresh", "r"}}, {}},
        {"another key's session",
         {{"morvek_auth.000000000000.refresh", "r"}},
         {{"morvek_auth.000000000000.refresh", "r"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage->entries = c.entries;
        auto auth = start();
        EXPECT_FALSE(auth->currentUser());
        EXPECT_EQ(storage->entries, c.left);
        EXPECT_EQ(runTask(auth->getToken()), std::nullopt);
    }

    // Both halves are present, so the start gets as far as parsing the user and fails there
    // instead of in the check for a half session.
    storage->entries = {{prefix() + ".refresh", "r"}, {prefix() + ".user", "{not json"}};
    ::testing::internal::CaptureStderr();
    auto damaged = start();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(damaged->currentUser());
    EXPECT_NE(printed.find("MorvekAuth: saved session could not be read ("), std::string::npos);
    EXPECT_EQ(runTask(damaged->getToken()), std::nullopt);
}

TEST_F(MorvekAuthTest, StorageFailuresArePrintedAndTheOperationGoesOn) {
    auto auth = start();
    // Saving and clearing both fail from here on, yet neither call may throw.
    storage->failWrites = true;
    ::testing::internal::CaptureStderr();
    const MorvekAuthUser user = runTask(auth->signInAnonymously());
    runTask(auth->signOut());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(user.anonymous);
    EXPECT_NE(printed.find("MorvekAuth: could not save the session (FormatException"), std::string::npos);
    EXPECT_NE(printed.find("MorvekAuth: could not clear the saved session ("), std::string::npos);
    // The messages must not give away the refresh token that could not be saved.
    EXPECT_EQ(printed.find("refresh-"), std::string::npos);
}

TEST_F(MorvekAuthTest, MethodsAndPasswordReset) {
    // The 3 is not a string and is left out of the list without failing the answer.
    service.setMethods({{"methods", {"anonymous", 3, "password"}}, {"telegramBot", "vepra_bot"}});
    auto auth = start();
    const MorvekAuthMethods methods = runTask(auth->getMethods());
    EXPECT_EQ(methods.methods, (QStringList{"anonymous", "password"}));
    EXPECT_EQ(methods.telegramBot, "vepra_bot");
    EXPECT_TRUE(methods.anonymous());

    // A bot name of the wrong type refuses the answer, while the empty object below is accepted
    // and simply offers no methods.
    service.setMethods({{"telegramBot", 5}});
    EXPECT_THROW(runTask(auth->getMethods()), MorvekAuthException);
    service.setMethods(FakeAccountService::Json::object());
    EXPECT_FALSE(runTask(auth->getMethods()).anonymous());

    runTask(auth->sendPasswordReset("ana@example.com"));
    const auto forgot = service.requestsTo("/v1/password/forgot");
    ASSERT_EQ(forgot.size(), 1u);
    EXPECT_EQ(FakeAccountService::bodyOf(forgot[0]), FakeAccountService::Json({{"email", "ana@example.com"}}));
}

TEST_F(MorvekAuthTest, InitializeReplacesTheInstanceAndNeedsAKey) {
    auto first = start();
    EXPECT_EQ(MorvekAuth::instance(), first);
    // Watches the first client through its replacement, so an announcement made while it is
    // disposed would be counted too.
    QSignalSpy changes(first.get(), &MorvekAuth::userChanged);
    auto second = start();
    EXPECT_EQ(MorvekAuth::instance(), second);
    // The disposed client announces nothing and reaches nobody.
    EXPECT_THROW(runTask(first->signInAnonymously()), MorvekAuthException);
    EXPECT_EQ(changes.size(), 0);

    MorvekAuthOptions options;
    // Blanks alone are trimmed to nothing, so this counts as an empty key.
    options.apiKey = QStringLiteral(" \t ");
    try {
        runTask(MorvekAuth::initialize(storage, options));
        ADD_FAILURE() << "no failure";
    } catch (const foundation::ArgumentError& error) {
        EXPECT_EQ(error.name(), "apiKey");
        EXPECT_EQ(error.message(), "must not be empty");
    }
    // The refused call left the working instance in place.
    EXPECT_EQ(MorvekAuth::instance(), second);
}

TEST(MorvekAuthUserTest, ReadsLenientlyAndWritesInFieldOrder) {
    const auto json = foundation::decodeJson(QByteArray(
        R"({"providers":["password",1],"createdAt":"2026-01-02T03:04:05+01:00","anonymous":"true","emailVerified":true,"id":"u1"})"));
    // Fields of the wrong type fall back instead of failing: the text "true" does not count as
    // true, and the 1 among the providers is dropped.
    const MorvekAuthUser user = MorvekAuthUser::fromJson(json);
    EXPECT_FALSE(user.anonymous);
    EXPECT_TRUE(user.emailVerified);
    EXPECT_EQ(user.providers, QStringList{"password"});
    // Compared as text to pin the field order: id comes first although it was read last. The time
    // is written in UTC, so 03:04:05+01:00 becomes 02:04:05Z.
    EXPECT_EQ(
        foundation::encodeJson(user.toJson()),
        R"({"id":"u1","anonymous":false,"emailVerified":true,"createdAt":"2026-01-02T02:04:05.000Z","providers":["password"]})");
    EXPECT_EQ(user.toString(), "MorvekAuthUser(u1, anonymous: false)");
    EXPECT_EQ(MorvekAuthUser::fromJson(user.toJson()), user);
    // Equal users must have equal hashes, or a QHash or QSet would not find them.
    EXPECT_EQ(qHash(MorvekAuthUser::fromJson(user.toJson())), qHash(user));

    const MorvekAuthUser bare =
        MorvekAuthUser::fromJson(foundation::decodeJson(QByteArray(R"({"id":"u2","createdAt":"soon"})")));
    // "soon" is no date: the field stays empty and is left out when written, while the other
    // defaults are written in full.
    EXPECT_FALSE(bare.createdAt);
    EXPECT_EQ(foundation::encodeJson(bare.toJson()),
              R"({"id":"u2","anonymous":false,"emailVerified":false,"providers":[]})");
    // The id is the exception to the lenient reading: a wrong type there throws.
    EXPECT_THROW(MorvekAuthUser::fromJson(foundation::decodeJson(QByteArray(R"({"id":3})"))),
                 foundation::JsonFieldException);
}

}  // namespace
}  // namespace morvek_auth
