#include "morvek_trace/platform/native_channel.h"
#include "morvek_trace/platform/platform_handler.h"

#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace morvek_trace;
using testing_support::runTask;
using testing_support::waitUntil;

TEST(PlatformHandler, PlatformTextAndUserAgent) {
    auto handler = createPlatformHandler();
#if defined(Q_OS_WIN)
    EXPECT_EQ(handler->getPlatform(), QStringLiteral("desktop_windows"));
#elif defined(Q_OS_LINUX)
    EXPECT_EQ(handler->getPlatform(), QStringLiteral("desktop_linux"));
#endif
    // The platform text is passed in, so the exact format is checked the same way on every system
    // the test is built for.
    EXPECT_EQ(userAgentText(QStringLiteral("desktop_windows"), QStringLiteral("vepra-windows@1.0.2+24")),
              QStringLiteral("MorvekTrace-SDK/0.3.1 (desktop_windows; vepra-windows@1.0.2+24)"));
    EXPECT_EQ(handler->getUserAgent(QStringLiteral("r")), userAgentText(handler->getPlatform(), QStringLiteral("r")));
}

TEST(PlatformHandler, WorkerErrorsBecomeReportsOnTheLoop) {
    auto handler = createPlatformHandler();
    std::vector<MorvekTraceError> got;
    handler->setupErrorHandling([&](MorvekTraceError r) { got.push_back(std::move(r)); });
    std::unique_ptr<QThread> worker(QThread::create([] {
        // A list of message and stack trace is the expected form. The bare string after it is not,
        // so its report gets another error type and keeps the value as raw_error.
        WorkerErrors::post(QVariantList{QStringLiteral("Bad state: x"), QStringLiteral("#0 worker")});
        WorkerErrors::post(QStringLiteral("odd"));
    }));
    worker->start();
    // This blocks the thread without running its event loop; the reports are awaited just below.
    worker->wait();
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].message, QStringLiteral("Bad state: x"));
    EXPECT_EQ(got[0].stackTrace, QStringLiteral("#0 worker"));
    EXPECT_EQ(got[0].extra, (Json{{"error_type", "worker_error"}}));
    EXPECT_EQ(got[1].message, QStringLiteral("Worker error: odd"));
    EXPECT_EQ(got[1].extra, (Json{{"error_type", "worker_error_unexpected_format"}, {"raw_error", "odd"}}));
    handler.reset();
    // No listener left: posting is harmless.
    WorkerErrors::post(QStringLiteral("late"));
    // Gives a delivery that was queued by mistake the chance to run, now that the handler is gone.
    QCoreApplication::processEvents();
}

namespace {
// Records the name of each call and leaves the result to answer, which must be set before the
// first call. Whatever answer throws reaches the awaiting caller.
class ScriptedChannel : public NativeChannel {
public:
    std::function<QVariant(const QString&, const QVariantMap&)> answer;
    QStringList calls;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override {
        calls << method;
        co_return answer(method, arguments);
    }
};
}  // namespace

TEST(MorvekTraceNative, MissingNativeSideReadsAsNothing) {
    // A null channel means there is no native side: calls finish quietly, with false or an empty
    // list where a result is due.
    MorvekTraceNative native(nullptr);
    EXPECT_NO_THROW(runTask(native.init(MorvekTraceConfig{})));
    EXPECT_FALSE(runTask(native.lastExitCrashed(0)));
    EXPECT_TRUE(runTask(native.drainPendingCrashReports()).isEmpty());
    EXPECT_NO_THROW(runTask(native.setUserId(QStringLiteral("u"))));
}

TEST(MorvekTraceNative, AnswersAndFailuresAreReadAsDocumented) {
    auto channel = std::make_shared<ScriptedChannel>();
    MorvekTraceNative native(channel);
    channel->answer = [](const QString& method, const QVariantMap& args) -> QVariant {
        // Only 42 yields true, so the two checks below show that the caller's time reaches the
        // channel and that its answer comes back unchanged.
        if (method == QLatin1String("lastExitCrashed")) return args.value(QStringLiteral("sinceMs")).toLongLong() == 42;
        // One map, a number and a null: only the map can be read as a crash report, hence the
        // single entry expected below.
        if (method == QLatin1String("drainPendingCrashReports"))
            return QVariantList{QVariantMap{{QStringLiteral("message"), QStringLiteral("m")}}, 7, QVariant()};
        // A PlatformException is absorbed by init, whereas the runtime_error below, thrown for
        // setUserId, must pass through.
        if (method == QLatin1String("init")) throw PlatformException(QStringLiteral("E"));
        throw std::runtime_error("other failure");
    };
    EXPECT_TRUE(runTask(native.lastExitCrashed(42)));
    EXPECT_FALSE(runTask(native.lastExitCrashed(1)));
    const auto drained = runTask(native.drainPendingCrashReports());
    ASSERT_EQ(drained.size(), 1);
    EXPECT_EQ(drained[0].value(QStringLiteral("message")).toString(), QStringLiteral("m"));
    EXPECT_NO_THROW(runTask(native.init(MorvekTraceConfig{})));
    // Other failures reach the caller.
    EXPECT_THROW(runTask(native.setUserId(std::nullopt)), std::runtime_error);
}
