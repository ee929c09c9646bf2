/*
 * Checks that uncaught failures become error reports and crashed sessions, whether they come from
 * an event handler, a worker thread or a fatal end of the process. The first two fail inside this
 * process and are judged by the requests the harness received. For the fatal ones the program
 * starts itself as a child, lets it die, reads the files it left, and then starts the reporter on
 * the same folder to see them sent.
 */
#include "morvek_trace/platform/crash_hooks.h"

#include "foundation/core/errors.h"
#include "testing/run_task.h"
#include "testing/trace_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <thread>

using namespace morvek_trace;
using foundation::Json;
using testing_support::TraceHarness;
using testing_support::waitUntil;

namespace {

const QString kErrors = QStringLiteral("/api/errors");
const QString kSessions = QStringLiteral("/api/sessions");

// A faulty handler: it throws from the event loop.
class Throwing : public QObject {
    Q_OBJECT
public:
    int delivered = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            // Counted before the throw, so the tests can tell that the handler was entered
            // although it never returned.
            ++delivered;
            throw foundation::StateError(QStringLiteral("handler broke"));
        }
        return QObject::event(e);
    }
};

// A file that cannot be opened reads as null, which then fails the caller's is_array or is_object
// assertion instead of stopping here.
Json readJsonFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return foundation::decodeJson(f.readAll());
}

// Searches all session requests so far, since the "ok" and "crashed" reports of one session may
// travel in separate posts.
bool hasCrashedReport(const TraceHarness& h) {
    for (const auto& r : h.requestsTo(kSessions)) {
        const Json body = TraceHarness::bodyOf(r);
        for (const Json& s : body["sessions"]) {
            if (s["status"] == Json("crashed")) return true;
        }
    }
    return false;
}

}  // namespace

TEST(ReportingApplication, AnExceptionFromAnEventHandlerIsReportedAndStopsThere) {
    TraceHarness h;
    h.start();
    ASSERT_TRUE(h.settleSessions());
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    bool laterRan = false;
    QTimer::singleShot(0, &target, [&] { laterRan = true; });
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    EXPECT_EQ(target.delivered, 1);
    EXPECT_TRUE(laterRan);  // the loop went on

    const Json body = TraceHarness::bodyOf(h.requestsTo(kErrors).front());
    // The handler threw only "handler broke"; the "Bad state: " prefix comes from the text form of
    // StateError.
    EXPECT_EQ(body["message"], Json("Bad state: handler broke"));
    EXPECT_EQ(body["extra"]["library"], Json("qt event loop"));
    EXPECT_EQ(body["extra"]["exception_type"], Json("StateError"));
    // The context names the event type and the receiver's class, which is how a maintainer finds
    // the failing handler.
    EXPECT_EQ(body["extra"]["context"], Json("while delivering User to Throwing"));
    // One uncaught failure marks the session crashed, once.
    EXPECT_TRUE(waitUntil([&] { return hasCrashedReport(h); }));

    // A synchronous delivery returns to its sender instead of unwinding through it.
    QEvent again(QEvent::User);
    // The handler threw before giving a result, so the sender is told the event was not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &again));
    EXPECT_EQ(target.delivered, 2);
}

TEST(WorkerFailures, AFailureOnABackgroundThreadReachesTheReporterOnTheLoop) {
    TraceHarness h;
    h.start();
    ASSERT_TRUE(h.settleSessions());
    // An exception that leaves a std::thread's function ends the process through std::terminate,
    // so the body runs inside runGuarded, which hands the failure over instead.
    std::thread worker([] { runGuarded([] { throw foundation::FormatException(QStringLiteral("tile broke")); }); });
    worker.join();
    ASSERT_TRUE(h.waitForRequests(kErrors, 1));
    const Json body = TraceHarness::bodyOf(h.requestsTo(kErrors).front());
    EXPECT_EQ(body["message"], Json("FormatException: tile broke"));
    EXPECT_EQ(body["extra"]["error_type"], Json("worker_error"));
    EXPECT_TRUE(waitUntil([&] { return hasCrashedReport(h); }));
}

// Runs only as the child of the test below, which reads what it left on disk.
TEST(ProcessHooks, Child) {
    const QByteArray mode = qgetenv("VEPRA_HOOKS_CHILD");
    // In an ordinary run of the whole suite the variable is unset, and going on would kill the
    // test program.
    if (mode.isEmpty()) GTEST_SKIP() << "the child of the fatal-failure test";
    const QString dir = QString::fromLocal8Bit(qgetenv("VEPRA_HOOKS_DIR"));
    TraceHarness h;
    auto environment = h.environment();
    // Both folders are the parent's temporary one, so the offline reports and the session file
    // land where the parent looks for them.
    environment.documentsDir = dir;
    environment.appSupportDir = dir;
    testing_support::runTask(MorvekTrace::initWithZone(
        h.config(), []() -> QCoro::Task<void> { co_return; }, environment));
    // Only a current session can be marked crashed, so the failure must come after the session has
    // been opened.
    ASSERT_TRUE(h.settleSessions());
    ::prctl(PR_SET_DUMPABLE, 0);  // no core file from the abort
    if (mode == "terminate") {
        // Deliberately unguarded: the exception leaves the thread's function and std::terminate
        // ends the process, so the join is not expected to return.
        std::thread([] { throw foundation::StateError(QStringLiteral("worker broke")); }).join();
    } else {
        // qFatal gives its text to the installed message handler and then aborts.
        qFatal("the model is gone");
    }
}

TEST(ProcessHooks, AFatalFailureIsKeptOnDiskWithTheSessionCrashedAndSentAtTheNextStart) {
    // The mode picks how the child fails; the other three are what its report must contain: the
    // hook that caught it, and the title and text of the last breadcrumb.
    struct Case {
        const char* mode;
        const char* hook;
        const char* breadcrumb;
        const char* text;
    };
    const Case cases[] = {
        {"terminate", "terminate", "Exception: StateError", "Bad state: worker broke"},
        {"fatal", "qt_fatal", "Exception: QtFatalMsg", "the model is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEPRA_HOOKS_CHILD"), QString::fromLatin1(c.mode));
        env.insert(QStringLiteral("VEPRA_HOOKS_DIR"), dir.path());
        child.setProcessEnvironment(env);
        // The filter names the child test alone; without it the child would run this test too and
        // start children of its own.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ProcessHooks.Child")});
        ASSERT_TRUE(child.waitForFinished(60000));
        // Tells a death by abort from an ordinary exit, which would mean that the child stopped at
        // an assertion or outlived its failure.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();

        const Json kept = readJsonFile(dir.filePath(QStringLiteral("morvek_trace_offline_errors.json")));
        ASSERT_TRUE(kept.is_array());
        ASSERT_EQ(kept.size(), 1u);
        const Json& report = kept[0];
        // The report carries a general message; what actually failed is in its last breadcrumb,
        // checked below.
        EXPECT_EQ(report["message"], Json("Uncaught async error"));
        EXPECT_EQ(report["extra"]["error_type"], Json("async_zone_error"));
        EXPECT_EQ(report["extra"]["caught_by"], Json("guarded_zone"));
        EXPECT_EQ(report["extra"]["hook"], Json(c.hook));
        EXPECT_FALSE(report["stack_trace"].get<std::string>().empty());
        const Json& last = report["breadcrumbs"].back();
        EXPECT_EQ(last["message"], Json(c.breadcrumb));
        EXPECT_EQ(last["data"]["message"], Json(c.text));

        const Json session = readJsonFile(dir.filePath(QStringLiteral("morvek_trace_session.json")));
        ASSERT_TRUE(session.is_object());
        EXPECT_EQ(session["current"]["crashed"], Json(true));
        bool queued = false;
        for (const Json& s : session["queue"]) {
            // The sid must match as well, since the crashed report has to belong to the session
            // saved as current.
            queued = queued || (s["status"] == Json("crashed") && s["sid"] == session["current"]["sid"]);
        }
        EXPECT_TRUE(queued);

        // The next start sends the kept report and the crashed session.
        TraceHarness next;
        auto environment = next.environment();
        environment.documentsDir = dir.path();
        environment.appSupportDir = dir.path();
        testing_support::runTask(MorvekTrace::initWithZone(
            next.config(), []() -> QCoro::Task<void> { co_return; }, environment));
        ASSERT_TRUE(next.waitForRequests(kErrors, 1));
        // The same event_id shows that the report kept on disk was sent, not a new one made at
        // this start.
        EXPECT_EQ(TraceHarness::bodyOf(next.requestsTo(kErrors).front())["event_id"], report["event_id"]);
        EXPECT_TRUE(waitUntil([&] { return hasCrashedReport(next); }));
        // The next case initialises the reporter again in this same process, so its state must be
        // cleared first.
        MorvekTrace::resetForTesting();
    }
}

#include "hooks_test.moc"
