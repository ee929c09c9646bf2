#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace foundation;

namespace {

struct Recorded {
    QString text;
    std::optional<QString> stack;
    QString area;
};

class RecordingSink : public AppErrorSink {
public:
    void report(std::exception_ptr error, const std::optional<QString>& stack, const QString& area) override {
        // The error is turned into text at once, so the tests compare strings and need not rethrow
        // a stored exception_ptr.
        seen.push_back({describeException(error), stack, area});
    }
    std::vector<Recorded> seen;
};

// Every way a sink can fail: a library error, an exception of our own and a thrown non-exception.
class ThrowingSink : public AppErrorSink {
public:
    explicit ThrowingSink(int how) : how_(how) {}
    void report(std::exception_ptr, const std::optional<QString>&, const QString&) override {
        // Counted before the throw, so the count shows that the sink was reached although it never
        // returns normally.
        ++calls;
        // Any value other than 0 and 1 ends in the default branch and throws an int, which no
        // handler for std::exception catches.
        switch (how_) {
            case 0: throw std::runtime_error("sink down");
            case 1: throw StateError("sink closed");
            default: throw 42;
        }
    }
    int calls = 0;

private:
    int how_;
};

class RecordingEvents : public AppEventSink {
public:
    void log(AppEvent event, const QVariantMap& properties) override { seen.push_back({event, properties}); }
    std::vector<std::pair<AppEvent, QVariantMap>> seen;
};

class AppSinks : public ::testing::Test {
protected:
    // Both sinks outlive a single test; without this a sink set here would go on receiving what
    // later tests report.
    void TearDown() override {
        AppErrors::setSink(nullptr);
        AppEvents::setSink(nullptr);
    }
};

}  // namespace

TEST_F(AppSinks, ReportSurvivesEveryKindOfFailingSink) {
    // The values 0, 1 and 2 reach each branch of ThrowingSink once, 2 by way of the default.
    for (int how = 0; how < 3; ++how) {
        auto sink = std::make_shared<ThrowingSink>(how);
        AppErrors::setSink(sink);
        bool continued = false;
        try {
            throw FormatException("bad file");
        } catch (...) {
            // Called inside a handler, as real callers do. If the sink's exception escaped, the
            // next line would be skipped and the exception would leave the test.
            AppErrors::report(std::current_exception(), std::nullopt, QStringLiteral("routes"));
            continued = true;
        }
        EXPECT_TRUE(continued) << how;
        EXPECT_EQ(sink->calls, 1) << how;
        // This overload takes the exception object itself instead of an exception_ptr, and has to
        // swallow the sink's failure in the same way.
        EXPECT_NO_THROW(AppErrors::report(EngineStoppedError(QStringLiteral("x")), QStringLiteral("stack"),
                                          QStringLiteral("playback")))
            << how;
    }
}

TEST_F(AppSinks, ReportHandsErrorStackAndAreaToTheInstalledSink) {
    auto sink = std::make_shared<RecordingSink>();
    AppErrors::setSink(sink);
    AppErrors::report(EngineStoppedError(QString()), std::nullopt, QStringLiteral("playback"));
    AppErrors::report(std::make_exception_ptr(StateError("x")), QStringLiteral("#0 main"),
                      QStringLiteral("edit_route"));
    ASSERT_EQ(sink->seen.size(), 2u);
    // An empty message leaves the prefix with its trailing space; nothing is trimmed.
    EXPECT_EQ(sink->seen[0].text, QStringLiteral("Playback stopped: "));
    EXPECT_EQ(sink->seen[0].stack, std::nullopt);
    EXPECT_EQ(sink->seen[0].area, QStringLiteral("playback"));
    EXPECT_EQ(sink->seen[1].text, QStringLiteral("Bad state: x"));
    EXPECT_EQ(sink->seen[1].stack, QStringLiteral("#0 main"));
    EXPECT_EQ(sink->seen[1].area, QStringLiteral("edit_route"));
}

TEST_F(AppSinks, DefaultsNeverThrowAndNullRestoresThem) {
    EXPECT_NO_THROW(AppErrors::report(StateError("early"), std::nullopt, QStringLiteral("routes")));
    EXPECT_NO_THROW(AppEvents::log(AppEvent::firstLaunch));

    auto events = std::make_shared<RecordingEvents>();
    AppEvents::setSink(events);
    AppEvents::log(AppEvent::playbackStarted);
    AppEvents::log(AppEvent::reroute, {{QStringLiteral("n"), 3}});
    AppEvents::setSink(nullptr);
    // This event comes after the sink was taken out, so the recorder must still hold just the two
    // events before it.
    AppEvents::log(AppEvent::placeHeld);
    ASSERT_EQ(events->seen.size(), 2u);
    EXPECT_EQ(events->seen[0].first, AppEvent::playbackStarted);
    EXPECT_TRUE(events->seen[0].second.isEmpty());
    EXPECT_EQ(events->seen[1].second.value(QStringLiteral("n")).toInt(), 3);
}

TEST_F(AppSinks, ReportCurrentHandsOnTheErrorBeingHandled) {
    auto sink = std::make_shared<RecordingSink>();
    AppErrors::setSink(sink);
    try {
        throw FormatException("bad file");
    } catch (...) {
        // reportCurrent gets no error as an argument, so it has to be called while the exception
        // is still being handled.
        reportCurrent(QStringLiteral("routes"));
    }
    try {
        throw std::runtime_error("disk gone");
    } catch (const std::exception&) {
        reportCurrent(QStringLiteral("backup"));
    }
    QStringList seen;
    for (const Recorded& r : sink->seen)
        seen << r.area + QStringLiteral(": ") + r.text + (r.stack ? *r.stack : QString());
    EXPECT_EQ(seen,
              QStringList({QStringLiteral("routes: FormatException: bad file"), QStringLiteral("backup: disk gone")}));
}

namespace {
// At namespace scope because qInstallMessageHandler takes a plain function pointer, and a lambda
// with captures does not convert to one.
QStringList errorLogLines;
}  // namespace

// Without a sink a developer's run still shows what failed, under its own log category.
TEST_F(AppSinks, WithoutASinkReportsGoToTheErrorLog) {
    errorLogLines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtWarningMsg)
                errorLogLines.append(QString::fromLatin1(context.category) + QStringLiteral(" ") + message);
        });
    try {
        throw StateError("early");
    } catch (...) {
        reportCurrent(QStringLiteral("routes"));
    }
    // The stack gets a log line of its own, after the line with area and text, so this one report
    // yields two entries.
    AppErrors::report(EngineStoppedError(QStringLiteral("x")), QStringLiteral("#0 main"), QStringLiteral("playback"));
    auto sink = std::make_shared<RecordingSink>();
    AppErrors::setSink(sink);
    // With a sink installed the report goes there alone: "held" must be missing from the log and
    // be the sink's one entry.
    AppErrors::report(StateError("held"), std::nullopt, QStringLiteral("routes"));
    AppErrors::setSink(nullptr);
    AppErrors::report(StateError("late"), std::nullopt, QStringLiteral("map"));
    // The message handler belongs to the whole process, so it is put back before the checks.
    qInstallMessageHandler(previous);
    EXPECT_EQ(errorLogLines, QStringList({QStringLiteral("vepra.errors routes: Bad state: early"),
                                          QStringLiteral("vepra.errors playback: Playback stopped: x"),
                                          QStringLiteral("vepra.errors #0 main"),
                                          QStringLiteral("vepra.errors map: Bad state: late")}));
    EXPECT_EQ(sink->seen.size(), 1u);
}

TEST_F(AppSinks, EventLogLetsASinkFailurePass) {
    class Failing : public AppEventSink {
    public:
        void log(AppEvent, const QVariantMap&) override { throw std::runtime_error("no"); }
    };
    // Callers of AppEvents::log have to expect what the sink throws, unlike callers of
    // AppErrors::report.
    AppEvents::setSink(std::make_shared<Failing>());
    EXPECT_THROW(AppEvents::log(AppEvent::routeDrawn), std::runtime_error);
}

TEST(AppEventNames, InDeclaredOrder) {
    const char* names[] = {"firstLaunch",     "routeImported",    "routeDrawn", "routeFromDirections",
                           "playbackStarted", "playbackFinished", "placeHeld",  "reroute"};
    // The cast relies on the enumerators counting up from 0, so inserting or moving one shifts the
    // names after it and fails here.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(appEventName(static_cast<AppEvent>(i)), QString::fromLatin1(names[i]));
}

TEST(EngineStoppedErrorText, PrefixDirectlyFollowedByMessage) {
    EXPECT_EQ(EngineStoppedError(QStringLiteral("device gone")).toString(),
              QStringLiteral("Playback stopped: device gone"));
    EXPECT_EQ(EngineStoppedError(QString()).toString(), QStringLiteral("Playback stopped: "));
    EXPECT_EQ(exceptionTypeName(std::make_exception_ptr(EngineStoppedError(QString()))),
              QStringLiteral("EngineStoppedError"));
}
