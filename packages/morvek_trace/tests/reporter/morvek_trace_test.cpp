/*
 * Drives the reporter through its static entry points and checks what it posts to a fake HTTP
 * server and what it leaves in its offline file. A test first prepares server answers, stored
 * reports or a native channel, since start-up already uses them, then starts the harness, captures
 * something and reads the recorded requests. Session posts share the server with error and message
 * posts, so requests are looked up by path. The reporter is a single process-wide instance that a
 * new initialisation replaces, while time comes from the harness clock and moves when a test
 * advances it.
 */
#include "morvek_trace/reporter/morvek_trace.h"

#include "testing/proxy_network.h"
#include "testing/qt_printers.h"
#include "testing/trace_harness.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace morvek_trace;
using foundation::Json;
using testing_support::FakeReply;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::TraceHarness;
using testing_support::waitUntil;

namespace {

const QString kErrors = QStringLiteral("/api/errors");
const QString kMessages = QStringLiteral("/api/messages");
const QString kSessions = QStringLiteral("/api/sessions");

// Builds the exception without throwing it. The reporter derives two texts from it:
// "FormatException: broken" as the report message and "Exception: FormatException" as the
// breadcrumb.
std::exception_ptr failure(const QString& text) { return std::make_exception_ptr(foundation::FormatException(text)); }

// Runs the capture to its end, so the post has been answered, dropped or stored when this returns
// and callers can count requests without waiting. The fixed stack makes two captures with equal
// text identical, which the rate limit test depends on.
void capture(const QString& text, CaptureOptions options = {}) {
    runTask(MorvekTrace::captureException(failure(text), QStringLiteral("#0 caller"), std::move(options)));
}

// Needs at least one recorded request for the path, because back() has no element to return on an
// empty list. Callers capture or wait for one first.
Json lastBody(const TraceHarness& h, const QString& path) { return TraceHarness::bodyOf(h.requestsTo(path).back()); }

// Reads the file itself instead of asking the running store, so it proves what reached the disk. A
// file that cannot be opened counts as no stored reports, and the result keeps the file's order,
// oldest first.
QStringList storedMessages(const TraceHarness& h) {
    QFile f(h.offlineStorePath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const Json& e : foundation::decodeJson(f.readAll()))
        out << QString::fromStdString(e["message"].get<std::string>());
    return out;
}

// Stands in for the native side. It records each method name in call order and ignores the
// arguments.
class ScriptedChannel : public NativeChannel {
public:
    // Must be filled before start-up, when the reporter asks for it. Left unset, it is an invalid
    // QVariant, which stands for nothing pending.
    QVariant drained;
    QStringList calls;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap) override {
        calls << method;
        if (method == QLatin1String("drainPendingCrashReports")) co_return drained;
        co_return QVariant();
    }
};

}  // namespace

// The reporter may still exist from an earlier test, so it is reset first. Captures and instance()
// need a reporter and throw, whereas setUserId and setTags can be called early without an error.
TEST(MorvekTraceReporter, BeforeInitialisationEveryCallFailsWithTheStateError) {
    MorvekTrace::resetForTesting();
    const std::function<QCoro::Task<void>()> calls[] = {
        [] { return MorvekTrace::captureException(failure(QStringLiteral("x")), std::nullopt); },
        [] { return MorvekTrace::captureMessage(QStringLiteral("m")); },
    };
    // The task is both created and run inside the try block, so the error is caught whether it
    // leaves the call directly or comes out of the awaited task.
    for (const auto& call : calls) {
        try {
            runTask(call());
            ADD_FAILURE() << "no error";
        } catch (const foundation::StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("MorvekTrace not initialized. Call MorvekTrace.init() first."));
        }
    }
    EXPECT_THROW(MorvekTrace::instance(), foundation::StateError);
    EXPECT_NO_THROW(MorvekTrace::setUserId(QStringLiteral("u")));
    EXPECT_NO_THROW(MorvekTrace::setTags(Json{{"a", "b"}}));
}

// Fixes the start-up order: the instance exists first, then the body runs, and only afterwards are
// release health and the native channel brought in.
TEST(MorvekTraceReporter, StartUpRunsTheBodyThenReleaseHealthAndTheNativeCalls) {
    TraceHarness h;
    auto channel = std::make_shared<ScriptedChannel>();
    h.nativeChannel = channel;
    bool bodyRan = false;
    h.start([&]() -> QCoro::Task<void> {
        bodyRan = true;
        // The body runs before the reporter's own start-up steps.
        EXPECT_EQ(MorvekTrace::instance().releaseHealth(), nullptr);
        co_return;
    });
    EXPECT_TRUE(bodyRan);
    // Comparing the whole list checks the order and also that no further native call is made.
    EXPECT_EQ(channel->calls, (QStringList{QStringLiteral("init"), QStringLiteral("drainPendingCrashReports")}));
    MorvekTrace& trace = MorvekTrace::instance();
    ASSERT_NE(trace.releaseHealth(), nullptr);
    EXPECT_TRUE(trace.offlineStore().isReady());
    ASSERT_TRUE(h.waitForRequests(kSessions, 1));
    // The start-up entry is the oldest in the trail, so it is read from the front.
    const Json first = trace.breadcrumbs().getBreadcrumbsJson().front();
    EXPECT_EQ(first["message"], Json("MorvekTrace SDK initialized"));
    EXPECT_EQ(
        first["data"],
        (Json{{"sdk_version", "0.3.1"}, {"environment", "production"}, {"platform", trace.platform().toStdString()}}));
}

// One capture checked field by field, from the headers down to the device and app details merged
// into extra.
TEST(MorvekTraceReporter, ErrorReportCarriesContextBreadcrumbsAndTags) {
    TraceHarness h;
    h.start();
    MorvekTrace::setTags(Json{{"app", "vepra"}, {"where", "global"}});
    // Tags given with a call win over global ones of the same name: "where" turns from "global"
    // into "routes", while "app" is kept from setTags. The first option member ends up in extra as
    // k.
    capture(QStringLiteral("broken"), CaptureOptions{Json{{"k", 1}}, std::nullopt, Json{{"where", "routes"}}});
    ASSERT_EQ(h.requestsTo(kErrors).size(), 1u);
    const RecordedRequest r = h.requestsTo(kErrors).front();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.header("x-api-key"), QByteArray(TraceHarness::kKey));
    EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(r.header("user-agent"), MorvekTrace::instance().userAgent().toUtf8());
    EXPECT_TRUE(r.header("user-agent")->startsWith("MorvekTrace-SDK/0.3.1 (desktop_"));

    const Json body = TraceHarness::bodyOf(r);
    EXPECT_EQ(body["message"], Json("FormatException: broken"));
    EXPECT_EQ(body["stack_trace"], Json("#0 caller"));
    EXPECT_EQ(body["environment"], Json("production"));
    EXPECT_EQ(body["release_version"], Json("vepra-windows@1.0.2+24"));
    // An exact time can be expected because the harness clock has not been advanced.
    EXPECT_EQ(body["timestamp"], Json("2026-03-14T09:26:53.000"));
    EXPECT_EQ(body["tags"], (Json{{"app", "vepra"}, {"where", "routes"}}));
    // The exception's breadcrumb is added before the body is built, so a report ends with its own
    // entry. Messages do this the other way round.
    EXPECT_EQ(body["breadcrumbs"].back()["message"], Json("Exception: FormatException"));
    EXPECT_EQ(body["breadcrumbs"].back()["type"], Json("error"));
    const Json extra = body["extra"];
    // With no user set, the field is sent as null.
    EXPECT_EQ(extra["user_id"], Json(nullptr));
    EXPECT_EQ(extra["session_id"], Json(MorvekTrace::instance().releaseHealth()->sessionId()->toStdString()));
    EXPECT_EQ(extra["k"], Json(1));
    EXPECT_EQ(extra["_sdk"]["sdk_version"], Json("0.3.1"));
    EXPECT_EQ(extra["device_info"]["os_build"], Json("26100"));
    EXPECT_EQ(extra["device_info"]["locale"], Json("fa-IR"));
    EXPECT_EQ(extra["app_info"]["build_number"], Json("24"));
}

// The window is measured from the last report that was sent. At 59 s the repeat is dropped, and at
// exactly 60 s it passes. The dropped attempt does not renew the window, or the third capture
// would be only 1 s into a new one.
TEST(MorvekTraceReporter, SameReportWithinAMinuteGoesOutOnce) {
    TraceHarness h;
    h.start();
    capture(QStringLiteral("same"));
    h.clock.advance(std::chrono::seconds(59));
    capture(QStringLiteral("same"));
    EXPECT_EQ(h.requestsTo(kErrors).size(), 1u);
    h.clock.advance(std::chrono::seconds(1));
    capture(QStringLiteral("same"));
    EXPECT_EQ(h.requestsTo(kErrors).size(), 2u);
    // A rate-limited report is not kept either.
    EXPECT_TRUE(storedMessages(h).isEmpty());
}

// Fifty-one different keys push the map over its limit of 50, and it is cut to the newest 25, k26
// to k50. A key that was cut is forgotten and can be sent again at once.
TEST(MorvekTraceReporter, TheFiftyFirstKeyTrimsTheRateLimitToTheNewestTwentyFive) {
    TraceHarness h;
    h.start();
    for (int i = 0; i <= 50; ++i) {
        capture(QStringLiteral("k%1").arg(i));
        // Distinct times make it clear which keys are the newest. All 51 steps take 5.1 s, so no
        // key expires by age during the test.
        h.clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(h.requestsTo(kErrors).size(), 51u);
    // k0 fell out of the map, k50 is still in it; both are well within the minute.
    capture(QStringLiteral("k0"));
    // k50 is the newest survivor and k26 the oldest, so both ends of the kept range are tested.
    // Only k0 gets through, taking the count from 51 to 52.
    capture(QStringLiteral("k50"));
    capture(QStringLiteral("k26"));
    ASSERT_EQ(h.requestsTo(kErrors).size(), 52u);
    EXPECT_EQ(lastBody(h, kErrors)["message"], Json("FormatException: k0"));
}

// Any HTTP answer in the table, even 500, settles the report for a fresh capture. Only a
// connection that ends without an answer puts it into the offline file. The resend at start-up
// judges statuses differently: there 503 and 429 keep the report.
TEST(MorvekTraceReporter, OnlyATransportFailureKeepsTheReportOffline) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool kept;
    };
    const Case cases[] = {
        {"refused 400", FakeReply::json(400, "{}"), false},        {"server 500", FakeReply::json(500, "{}"), false},
        {"conflict 409", FakeReply::json(409, "{}"), false},       {"accepted 202", FakeReply::json(202, "{}"), false},
        {"hang-up", FakeReply::of(FakeReply::Mode::hangUp), true},
    };
    for (const Case& c : cases) {
        // A new harness for each case gives it its own reporter and offline file, so one case's
        // report cannot affect the next.
        TraceHarness h;
        h.start();
        h.server.answer(c.reply);
        capture(QStringLiteral("report"));
        EXPECT_EQ(storedMessages(h).size(), c.kept ? 1 : 0) << c.name;
        if (c.kept) {
            // The kept copy is the rebuilt report that was sent, with its own identifier.
            QFile f(h.offlineStorePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const Json kept = foundation::decodeJson(f.readAll())[0];
            EXPECT_EQ(kept["extra"]["_sdk"]["sdk_version"], Json("0.3.1"));
            // The equal event_id shows that the stored copy and the posted one are the same
            // report. The last request is taken because a dropped connection may have been tried
            // more than once.
            EXPECT_EQ(kept["event_id"], TraceHarness::bodyOf(h.requestsTo(kErrors).back())["event_id"]);
        }
    }
}

// Here nothing listens on the port, so the connection is never made, unlike the hang-up case where
// the server receives the request first. Both count as transport failures.
TEST(MorvekTraceReporter, NoConnectionAtAllKeepsTheReport) {
    TraceHarness h;
    auto config = h.config();
    config.apiUrl = QStringLiteral("http://127.0.0.1:%1").arg(testing_support::FakeHttpServer::closedPort());
    runTask(MorvekTrace::initWithZone(
        config, []() -> QCoro::Task<void> { co_return; }, h.environment()));
    capture(QStringLiteral("offline"));
    EXPECT_EQ(storedMessages(h), QStringList{QStringLiteral("FormatException: offline")});
}

// Start-up sends the stored reports from the end of the file to its beginning. A refusal that may
// pass later keeps the report and the walk goes on; a final answer removes it.
TEST(MorvekTraceReporter, StoredReportsAreResentNewestFirstAtTheNextStart) {
    TraceHarness h;
    // Five kept reports, oldest first.
    Json stored = Json::array();
    for (const char* m : {"r0", "r1", "r2", "r3", "r4"}) stored.push_back(Json{{"message", m}});
    {
        // The file has to exist before start(), since the resend walk belongs to start-up. The
        // inner scope closes it, so the bytes are on disk by then.
        QFile f(h.offlineStorePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(foundation::encodeJson(stored));
    }
    // r4: 503 kept; r3: 404 removed; r2: 429 kept; r1: 200 removed; r0: the connection drops.
    h.server.setHandler([](const RecordedRequest& r) {
        // Session posts go through the same handler and get a plain success, so that they do not
        // mix with the scripted answers.
        if (r.path != kErrors) return FakeReply::json(200, "{}");
        const std::string m = foundation::decodeJson(r.body)["message"].get<std::string>();
        if (m == "r4") return FakeReply::json(503, "{}");
        if (m == "r3") return FakeReply::json(404, "{}");
        if (m == "r2") return FakeReply::json(429, "{}");
        if (m == "r1") return FakeReply::json(200, "{}");
        return FakeReply::of(FakeReply::Mode::hangUp);
    });
    h.start();
    ASSERT_TRUE(h.waitForRequests(kErrors, 5));
    QStringList order;
    for (const RecordedRequest& r : h.requestsTo(kErrors)) {
        order << QString::fromStdString(foundation::decodeJson(r.body)["message"].get<std::string>());
        // Resent reports need the key header as well, although the stored JSON does not hold it.
        EXPECT_EQ(r.header("x-api-key"), QByteArray(TraceHarness::kKey));
    }
    // The network layer may try a dropped connection twice; the walk itself asks once each.
    order.removeDuplicates();
    EXPECT_EQ(order, (QStringList{QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("r2"),
                                  QStringLiteral("r1"), QStringLiteral("r0")}));
    ASSERT_TRUE(waitUntil([&] { return storedMessages(h).size() == 3; }));
    // Five reports shrink to three once r3 (404) and r1 (200) are removed. The wait is needed
    // because the file changes after the answers arrive. The remaining reports keep their
    // oldest-first order even though they were sent newest first.
    EXPECT_EQ(storedMessages(h), (QStringList{QStringLiteral("r0"), QStringLiteral("r2"), QStringLiteral("r4")}));
}

// A dropped connection ends the walk at once, while a status such as 503 lets it continue. With r2
// failing, r1 and r0 are not tried and all three stay stored.
TEST(MorvekTraceReporter, AConnectionFailureStopsTheResendWalk) {
    TraceHarness h;
    Json stored = Json::array();
    for (const char* m : {"r0", "r1", "r2"}) stored.push_back(Json{{"message", m}});
    {
        QFile f(h.offlineStorePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(foundation::encodeJson(stored));
    }
    h.server.setHandler([](const RecordedRequest& r) {
        // Only error posts are dropped. The message sent below is answered normally, so running it
        // gives the event loop time in which a further resend would show up.
        if (r.path == kErrors) return FakeReply::of(FakeReply::Mode::hangUp);
        return FakeReply::json(200, "{}");
    });
    h.start();
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    // Give a later post every chance to appear.
    runTask(MorvekTrace::captureMessage(QStringLiteral("after")));
    // Only the newest was tried (the network layer may try one dropped connection twice).
    for (const RecordedRequest& r : h.requestsTo(kErrors)) EXPECT_EQ(TraceHarness::bodyOf(r)["message"], Json("r2"));
    EXPECT_EQ(storedMessages(h).size(), 3);
}

// Framework errors are handed over without a task to run, so the test waits for the request. The
// details are turned into text for the stack and into separate fields in extra.
TEST(MorvekTraceReporter, FrameworkErrorsAreReportedDirectly) {
    TraceHarness h;
    h.start();
    // Lets the session traffic of start-up finish first, so that the second session post awaited
    // below comes from the error.
    ASSERT_TRUE(h.settleSessions());
    MorvekTrace::setUserId(QStringLiteral("user-7"));
    FrameworkErrorDetails details;
    details.exception = std::make_exception_ptr(std::runtime_error("Uncaught"));
    details.library = QStringLiteral("widgets library");
    details.context = QStringLiteral("while painting");
    // The two lines are joined for element_tree and also searched for element names. RouteCard
    // occurs twice but is listed once, and the names keep the order in which they first appear:
    // RouteCard, then MapView.
    details.diagnostics = [] {
        return QStringList{QStringLiteral("RouteCard(id: 3)"), QStringLiteral("MapView(x) RouteCard(y)")};
    };
    MorvekTrace::reportFrameworkError(details);
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    const Json body = lastBody(h, kErrors);
    // The message is put together from the exception's type and the context, "runtime_error" in
    // "while painting". The text "Uncaught" is not part of it.
    EXPECT_EQ(body["message"], Json("Desktop Error: runtime_error in while painting"));
    EXPECT_EQ(
        body["stack_trace"],
        Json("No stack trace available\nContext: while painting\nLibrary: widgets library\nCurrent Route: Unknown"));
    // Without global tags the key is left out altogether, whereas an unknown route is sent as null
    // and an empty route history as an empty list.
    EXPECT_FALSE(body.contains("tags"));
    const Json extra = body["extra"];
    EXPECT_EQ(extra["context"], Json("while painting"));
    EXPECT_EQ(extra["library"], Json("widgets library"));
    EXPECT_EQ(extra["exception_type"], Json("runtime_error"));
    EXPECT_EQ(extra["user_id"], Json("user-7"));
    EXPECT_EQ(extra["is_fatal"], Json(false));
    EXPECT_EQ(extra["current_route"], Json(nullptr));
    EXPECT_EQ(extra["route_history"], Json::array());
    EXPECT_EQ(extra["element_tree"], Json("RouteCard(id: 3)\nMapView(x) RouteCard(y)"));
    EXPECT_EQ(extra["elements_involved"], (Json{"RouteCard", "MapView"}));
    // The trail still ends with the entry left by setUserId, so this path puts no exception
    // breadcrumb into its own report, unlike captureException.
    EXPECT_EQ(body["breadcrumbs"].back()["message"], Json("User ID set"));
    // A framework error marks the session crashed.
    ASSERT_TRUE(waitUntil([&] { return h.requestsTo(kSessions).size() >= 2; }));
    const Json sessions = lastBody(h, kSessions)["sessions"];
    EXPECT_EQ(sessions.back()["status"], Json("crashed"));
    EXPECT_EQ(sessions.back()["userId"], Json("user-7"));
}

// Missing parts of a platform exception are replaced: the empty code becomes "unknown" and the
// absent message "No message", while the details "d" pass through unchanged.
TEST(MorvekTraceReporter, PlatformCallFailuresCarryTheirCodeAndMessage) {
    TraceHarness h;
    h.start();
    FrameworkErrorDetails details;
    details.exception =
        std::make_exception_ptr(PlatformException(QStringLiteral(""), std::nullopt, QStringLiteral("d")));
    details.stack = QStringLiteral("#0 native");
    details.library = QStringLiteral("services library");
    details.silent = true;
    MorvekTrace::reportFrameworkError(details);
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    const Json extra = lastBody(h, kErrors)["extra"];
    EXPECT_EQ(extra["is_platform_exception"], Json(true));
    EXPECT_EQ(extra["platform_error"], Json(true));
    EXPECT_EQ(extra["platform_code"], Json("unknown"));
    EXPECT_EQ(extra["platform_message"], Json("No message"));
    EXPECT_EQ(extra["platform_details"], Json("d"));
    EXPECT_EQ(extra["context"], Json(nullptr));
    // A given stack is sent as it is. The added context, library and route lines seen in the
    // previous test do not appear here, although a library is set.
    EXPECT_EQ(lastBody(h, kErrors)["stack_trace"], Json("#0 native"));
    // A silent error does not mark the session.
    runTask(MorvekTrace::captureMessage(QStringLiteral("settle")));
    // The message above ran the event loop, so a session post caused by the error has had time to
    // arrive. Every entry posted so far must still read "ok".
    for (const RecordedRequest& r : h.requestsTo(kSessions)) {
        const Json body = TraceHarness::bodyOf(r);
        for (const Json& s : body["sessions"]) EXPECT_EQ(s["status"], Json("ok"));
    }
}

// The instance exists before the body runs, so it can report the body's own failure. The later
// start-up steps are skipped, which leaves no release health and no session posts.
TEST(MorvekTraceReporter, ABodyThatThrowsIsReportedAndStopsTheStartUp) {
    TraceHarness h;
    h.start([]() -> QCoro::Task<void> {
        throw foundation::StateError(QStringLiteral("body failed"));
        // Never reached, but a co_return makes the lambda a coroutine. The exception therefore
        // ends up in the task instead of leaving the call.
        co_return;
    });
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    const Json body = lastBody(h, kErrors);
    EXPECT_EQ(body["message"], Json("Uncaught async error"));
    EXPECT_EQ(body["extra"]["error_type"], Json("async_zone_error"));
    EXPECT_EQ(body["extra"]["caught_by"], Json("guarded_zone"));
    // The report's message is a fixed text, so the exception's own wording is found in the
    // breadcrumb.
    EXPECT_EQ(body["breadcrumbs"].back()["data"]["message"], Json("Bad state: body failed"));
    EXPECT_EQ(MorvekTrace::instance().releaseHealth(), nullptr);
    EXPECT_TRUE(h.requestsTo(kSessions).empty());
}

// A worker posts a list of two items, the error text and the stack. The text here is only spaces,
// so the message falls back to a general one that names the platform.
TEST(MorvekTraceReporter, WorkerErrorsAreReportedAndMarkTheSession) {
    TraceHarness h;
    h.start();
    ASSERT_TRUE(h.settleSessions());
    WorkerErrors::post(QVariantList{QStringLiteral("  "), QStringLiteral("#0 worker")});
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    const Json body = lastBody(h, kErrors);
    EXPECT_EQ(body["message"],
              Json(QStringLiteral("Platform Error (%1)").arg(MorvekTrace::instance().platform()).toStdString()));
    EXPECT_EQ(body["stack_trace"], Json("#0 worker"));
    EXPECT_EQ(body["extra"]["error_type"], Json("worker_error"));
    EXPECT_EQ(body["extra"]["user_id"], Json(nullptr));
    // Only the presence of the key is checked, since no route was ever recorded.
    EXPECT_TRUE(body["extra"].contains("previous_route"));
    ASSERT_TRUE(waitUntil([&] { return h.requestsTo(kSessions).size() >= 2; }));
    EXPECT_EQ(lastBody(h, kSessions)["sessions"].back()["status"], Json("crashed"));
}

// A message adds its breadcrumb after its body has been built. Its own body therefore ends with an
// earlier entry, and the next report is the first to show it.
TEST(MorvekTraceReporter, MessagesCarryEarlierBreadcrumbsAndLeaveTheirOwn) {
    TraceHarness h;
    h.start();
    // Clearing the user also leaves a "User ID set" entry, which serves below as the earlier
    // breadcrumb.
    MorvekTrace::setUserId(std::nullopt);
    runTask(MorvekTrace::captureMessage(QStringLiteral("event: firstLaunch"), Json{{"n", 1}},
                                        Json{{"event", "firstLaunch"}}));
    ASSERT_EQ(h.requestsTo(kMessages).size(), 1u);
    const Json message = lastBody(h, kMessages);
    std::vector<std::string> keys;
    for (auto it = message.begin(); it != message.end(); ++it) keys.push_back(it.key());
    // The keys are compared in sequence and are not alphabetical, so this also checks that Json
    // keeps insertion order in the body.
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "level", "platform", "environment", "release", "timestamp",
                                              "user_id", "breadcrumbs", "extra", "tags"}));
    EXPECT_EQ(message["level"], Json("info"));
    EXPECT_EQ(message["user_id"], Json(nullptr));
    EXPECT_EQ(message["breadcrumbs"].back()["message"], Json("User ID set"));
    EXPECT_EQ(message["extra"]["n"], Json(1));
    EXPECT_EQ(message["extra"]["user_id"], Json(nullptr));
    EXPECT_EQ(message["extra"]["session_id"],
              Json(MorvekTrace::instance().releaseHealth()->sessionId()->toStdString()));
    EXPECT_EQ(message["tags"], (Json{{"event", "firstLaunch"}}));

    capture(QStringLiteral("next"));
    const Json next = lastBody(h, kErrors);
    const Json crumbs = next["breadcrumbs"];
    // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
    // to a huge number. The last entry belongs to the new exception and the one before it to the
    // message.
    ASSERT_GE(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[crumbs.size() - 2]["message"], Json("event: firstLaunch"));
    EXPECT_EQ(crumbs[crumbs.size() - 2]["type"], Json("info"));
    EXPECT_EQ(crumbs[crumbs.size() - 2]["data"], (Json{{"n", 1}}));
    EXPECT_EQ(next["extra"]["user_id"], Json(nullptr));
}

// Three drained entries give two reports. The string is skipped because it is not a map, and the
// map whose message is the number 5 gets the default message and an empty stack.
TEST(MorvekTraceReporter, NativeCrashesOfThePreviousRunAreSentAtStartUp) {
    TraceHarness h;
    auto channel = std::make_shared<ScriptedChannel>();
    channel->drained = QVariantList{
        QVariantMap{{QStringLiteral("message"), QStringLiteral("SIGSEGV")},
                    {QStringLiteral("stack_trace"), QStringLiteral("#0 native")},
                    {QStringLiteral("timestamp"), QVariant::fromValue<qint64>(1700000000000)},
                    {QStringLiteral("extra"), QVariantMap{{QStringLiteral("signal"), 11}}}},
        QStringLiteral("not a map"),
        QVariantMap{{QStringLiteral("message"), 5}},
    };
    h.nativeChannel = channel;
    h.start();
    // Counted without waiting, because the crash reports are posted before start() returns.
    ASSERT_EQ(h.requestsTo(kErrors).size(), 2u);
    const Json first = TraceHarness::bodyOf(h.requestsTo(kErrors)[0]);
    EXPECT_EQ(first["message"], Json("SIGSEGV"));
    EXPECT_EQ(first["stack_trace"], Json("#0 native"));
    // The native side gives milliseconds and DateTime takes microseconds, hence the factor 1000.
    // The report keeps the time of the crash, not that of the start-up.
    EXPECT_EQ(first["timestamp"],
              Json(foundation::DateTime::fromMicrosSinceEpoch(1700000000000LL * 1000).toIso8601().toStdString()));
    EXPECT_EQ(first["extra"]["signal"], Json(11));
    const Json second = TraceHarness::bodyOf(h.requestsTo(kErrors)[1]);
    EXPECT_EQ(second["message"], Json("Native crash from previous session"));
    EXPECT_EQ(second["stack_trace"], Json(""));
}

// With a rate of 0.5, a draw of 0.9 drops the report and 0.3 lets it through.
TEST(MorvekTraceReporter, SampleRateDropsDrawsAboveIt) {
    TraceHarness h;
    auto config = h.config();
    config.sampleRate = 0.5;
    auto env = h.environment();
    double draw = 0.9;
    // The lambda holds a reference, so changing draw later steers the reporter that is already
    // running.
    env.random = [&] { return draw; };
    runTask(MorvekTrace::initWithZone(
        config, []() -> QCoro::Task<void> { co_return; }, env));
    capture(QStringLiteral("dropped"));
    EXPECT_TRUE(h.requestsTo(kErrors).empty());
    draw = 0.3;
    capture(QStringLiteral("sent"));
    EXPECT_EQ(h.requestsTo(kErrors).size(), 1u);
}

TEST(MorvekTraceReporter, ASecondInitialisationReplacesTheReporter) {
    TraceHarness h;
    h.start();
    // Only the address is kept for comparison. It must not be followed after the second start,
    // because the old object is deleted by the event loop.
    MorvekTrace* first = &MorvekTrace::instance();
    MorvekTrace::setUserId(QStringLiteral("u"));
    h.start();
    EXPECT_NE(&MorvekTrace::instance(), first);
    EXPECT_EQ(MorvekTrace::instance().userId(), std::nullopt);
    // The replaced one is deleted from the loop without trouble.
    QCoreApplication::processEvents();
    capture(QStringLiteral("after"));
    // A single request shows that the replaced reporter does not send alongside the new one, and
    // the lost user id shows that no state is carried over.
    EXPECT_EQ(h.requestsTo(kErrors).size(), 1u);
}

// Hiding and showing the window tells release health when the user leaves and returns. After 31
// minutes away the return opens a new session, which is posted as well.
TEST(MorvekTraceReporter, TheMainWindowDrivesReleaseHealthsAwayAndReturn) {
    TraceHarness h;
    // Before the reporter runs there is nothing to tell.
    MorvekTrace::windowHidden();
    MorvekTrace::windowShown();
    h.start();
    ASSERT_TRUE(h.settleSessions());
    ReleaseHealth* health = MorvekTrace::instance().releaseHealth();
    // A copy of the id, because the value inside release health changes when the new session
    // begins.
    const QString first = *health->sessionId();
    MorvekTrace::windowHidden();
    h.clock.advance(std::chrono::minutes(31));
    MorvekTrace::windowShown();
    ASSERT_TRUE(waitUntil([&] { return *health->sessionId() != first; }));
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/sessions"), 2));
}

// A remote address with plain http is refused before any connection. The error goes to the offline
// file, but the message does not, so one entry is stored.
TEST(MorvekTraceReporter, APlainRemoteReportingServiceIsSentNothing) {
    TraceHarness h;
    testing_support::FakeHttpServer proxy;
    proxy.answer(FakeReply::json(200, "{}"));
    // All traffic would pass through this fake proxy, so an attempt to send would be recorded
    // there without the remote host having to exist. The environment takes a plain pointer, and
    // ownership stays with network.
    auto network = testing_support::networkThroughProxy(proxy);
    auto config = h.config();
    config.apiUrl = QStringLiteral("http://trace.example.com");
    auto environment = h.environment();
    environment.network = network.get();
    runTask(MorvekTrace::initWithZone(
        config, []() -> QCoro::Task<void> { co_return; }, environment));
    capture(QStringLiteral("kept"));
    runTask(MorvekTrace::captureMessage(QStringLiteral("event: x")));
    EXPECT_TRUE(proxy.requests().empty());
    // Not sent, so kept for a start with a sound address.
    EXPECT_EQ(storedMessages(h), QStringList{QStringLiteral("FormatException: kept")});
}

TEST(MorvekTraceReporter, AnAnswerOverAMegabyteIsAFailedRequest) {
    TraceHarness h;
    h.start();
    // One byte over 1 MiB, 1048577 in all. The status is 200, yet the oversized answer makes the
    // request count as failed and the report is stored.
    h.server.answer(FakeReply::json(200, QByteArray(1024 * 1024 + 1, ' ')));
    capture(QStringLiteral("big answer"));
    EXPECT_EQ(storedMessages(h), QStringList{QStringLiteral("FormatException: big answer")});
}
