/*
 * Sends errors and events through the two report sinks into a started reporter and reads what
 * arrives at a local server. Errors arrive at /api/errors and events at /api/messages, each as a
 * JSON body. Sending goes on after the sink call has returned, so every check first waits for the
 * request. The sinks must also be harmless before the reporter starts and usable from another
 * thread.
 */
#include "brand_vepra/reporting/trace_sinks.h"

#include "testing/trace_harness.h"

#include <gtest/gtest.h>

#include <QThread>

using brand_vepra::TraceErrorSink;
using brand_vepra::TraceEventSink;
using foundation::Json;
using testing_support::TraceHarness;

TEST(TraceSinks, ErrorGoesOutScrubbedWithItsAreaAndType) {
    TraceHarness h;
    h.start();
    TraceErrorSink sink;
    sink.report(std::make_exception_ptr(foundation::FormatException(QStringLiteral("bad file \"Home\" at 35.123456"))),
                QStringLiteral("#0 main"), QStringLiteral("routes"));
    // An ASSERT and not an EXPECT, because front() on an empty list is undefined.
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/errors"), 1));
    const Json body = TraceHarness::bodyOf(h.requestsTo(QStringLiteral("/api/errors")).front());
    // The type name stands there twice: once put in front by the sink, once as the start of the
    // exception's own text.
    EXPECT_EQ(body["message"], Json("FormatException: FormatException: bad file [text] at [coord]"));
    EXPECT_EQ(body["stack_trace"], Json("#0 main"));
    // The whole object is compared, so a further tag would fail the test too.
    EXPECT_EQ(body["tags"], (Json{{"where", "routes"}, {"error_type", "FormatException"}}));
    // The reporter's own breadcrumb names the wrapper type; the personal data never appears.
    EXPECT_EQ(body["breadcrumbs"].back()["message"], Json("Exception: ReportedError"));
    // Searching the dumped body covers every field, including ones this test does not name.
    EXPECT_EQ(body.dump().find("Home"), std::string::npos);
    EXPECT_EQ(body.dump().find("35.123456"), std::string::npos);
}

TEST(TraceSinks, ErrorWithoutStackCarriesTheStackAtTheCall) {
    TraceHarness h;
    h.start();
    // The sink is a temporary and is gone before the request arrives, so sending must not depend
    // on it.
    TraceErrorSink().report(std::make_exception_ptr(foundation::StateError(QStringLiteral("x"))), std::nullopt,
                            QStringLiteral("playback"));
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/errors"), 1));
    const Json body = TraceHarness::bodyOf(h.requestsTo(QStringLiteral("/api/errors")).front());
    // Only checked for being filled, since the frames differ between builds and platforms.
    EXPECT_FALSE(body["stack_trace"].get<std::string>().empty());
    EXPECT_EQ(body["tags"]["error_type"], Json("StateError"));
}

TEST(TraceSinks, EventGoesOutAsMessageWithScrubbedProperties) {
    TraceHarness h;
    h.start();
    QVariantMap props{{QStringLiteral("route"), QStringLiteral("«Tajrish»")},
                      {QStringLiteral("n"), 2},
                      {QStringLiteral("raw"), QVariantList{1}}};
    TraceEventSink().log(foundation::AppEvent::playbackStarted, props);
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/messages"), 1));
    const Json body = TraceHarness::bodyOf(h.requestsTo(QStringLiteral("/api/messages")).front());
    EXPECT_EQ(body["message"], Json("event: playbackStarted"));
    EXPECT_EQ(body["tags"], (Json{{"event", "playbackStarted"}}));
    // The number stays a JSON number and is not turned into text.
    EXPECT_EQ(body["extra"]["n"], Json(2));
    EXPECT_EQ(body["extra"]["route"], Json("[text]"));
    EXPECT_EQ(body["extra"]["raw"], Json("[dropped]"));
}

TEST(TraceSinks, NeverThrowBeforeTheReporterStartsNorFromAnotherThread) {
    TraceErrorSink errors;
    TraceEventSink events;
    // This has to come before h.start(): only then do the sinks meet a reporter that is not
    // running.
    EXPECT_NO_THROW(
        errors.report(std::make_exception_ptr(std::runtime_error("x")), std::nullopt, QStringLiteral("map")));
    EXPECT_NO_THROW(events.log(foundation::AppEvent::reroute, {}));
    // The not-initialised failure is dropped on the loop as well.
    QCoreApplication::processEvents();

    TraceHarness h;
    // The same two sink objects carry on after the start, so they need not be made anew once the
    // reporter runs.
    h.start();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        errors.report(std::make_exception_ptr(std::runtime_error("from a worker")), QStringLiteral("s"),
                      QStringLiteral("routes"));
    }));
    worker->start();
    // Blocks the main thread without a limit. A report that waited for the main event loop would
    // hang here, so it has to hand its work over and return.
    worker->wait();
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/errors"), 1));
    // The name comes without "std::". As the first request is the worker's, the report from before
    // the start was not sent ahead of it.
    EXPECT_EQ(TraceHarness::bodyOf(h.requestsTo(QStringLiteral("/api/errors")).front())["message"],
              Json("runtime_error: from a worker"));
}

TEST(TraceSinks, InstalledAsProcessSinksTheyCarryAppReports) {
    TraceHarness h;
    h.start();
    // These sinks belong to the whole process, not to the test.
    foundation::AppEvents::setSink(std::make_shared<TraceEventSink>());
    foundation::AppErrors::setSink(std::make_shared<TraceErrorSink>());
    foundation::AppErrors::report(foundation::EngineStoppedError(QStringLiteral("tool exited")), std::nullopt,
                                  QStringLiteral("playback"));
    foundation::AppEvents::log(foundation::AppEvent::firstLaunch);
    // Taken out before the first ASSERT, which would leave the test early and keep the sinks
    // installed for later ones.
    foundation::AppErrors::setSink(nullptr);
    foundation::AppEvents::setSink(nullptr);
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/errors"), 1));
    ASSERT_TRUE(h.waitForRequests(QStringLiteral("/api/messages"), 1));
    // This type's own text does not begin with its name, so the name appears once, unlike with
    // FormatException.
    EXPECT_EQ(TraceHarness::bodyOf(h.requestsTo(QStringLiteral("/api/errors")).front())["message"],
              Json("EngineStoppedError: Playback stopped: tool exited"));
}
