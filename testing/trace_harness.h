#pragma once

#include "foundation/core/json.h"
#include "morvek_trace/reporter/morvek_trace.h"
#include "testing/fake_http_server.h"
#include "testing/run_task.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testing_support {

// A clock that tests move by hand.
struct ManualClock {
    std::shared_ptr<foundation::DateTime> now =
        std::make_shared<foundation::DateTime>(foundation::DateTime::local(2026, 3, 14, 9, 26, 53));
    std::shared_ptr<foundation::Micros> elapsed = std::make_shared<foundation::Micros>(foundation::Micros(0));
    foundation::Clock clock() const {
        auto at = now;
        return [at] { return *at; };
    }
    // The steady clock that moves with `advance` and ignores `setWallClock`.
    std::function<foundation::Micros()> monotonic() const {
        auto at = elapsed;
        return [at] { return *at; };
    }
    void advance(foundation::Micros by) {
        *now = now->add(by);
        *elapsed += by;
    }
    // The user or the network sets the computer's clock: no time passes.
    void setWallClock(foundation::DateTime to) { *now = to; }
};

// Device context sources that answer at once with fixed values.
inline morvek_trace::DeviceContextSources fixedDeviceSources(foundation::Clock clock) {
    morvek_trace::DeviceContextSources s;
    s.deviceInfo = []() -> QCoro::Task<std::optional<foundation::Json>> {
        co_return foundation::Json{{"os_name", "Windows 11 Pro"}, {"os_version", "24H2"}, {"os_build", "26100"}};
    };
    s.appInfo = []() -> QCoro::Task<std::optional<foundation::Json>> {
        co_return foundation::Json{{"version", "1.0.2"}, {"build_number", "24"}};
    };
    s.runtimeVersion = [] { return QStringLiteral("6.4.2 (x86_64)"); };
    s.localeTag = [] { return QStringLiteral("fa-IR"); };
    s.timeZoneName = [] { return QString(); };
    s.clock = std::move(clock);
    return s;
}

// The reporter set up against a local fake of the reporting service, in temporary folders.
class TraceHarness {
public:
    static constexpr const char* kKey = "mvk_test0123456789abcdef0123456789abcdef0123456789abcdef";

    TraceHarness() { server.answer(FakeReply::json(200, "{}")); }
    ~TraceHarness() { morvek_trace::MorvekTrace::resetForTesting(); }

    morvek_trace::MorvekTraceConfig config() const {
        morvek_trace::MorvekTraceConfig c;
        c.apiKey = QString::fromLatin1(kKey);
        c.apiUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        c.release = QStringLiteral("vepra-windows@1.0.2+24");
        return c;
    }

    morvek_trace::MorvekTraceEnvironment environment() const {
        morvek_trace::MorvekTraceEnvironment e;
        e.documentsDir = documents.path();
        e.appSupportDir = support.path();
        e.clock = clock.clock();
        e.monotonic = clock.monotonic();
        e.deviceSources = fixedDeviceSources(clock.clock());
        e.nativeChannel = nativeChannel;
        return e;
    }

    // Runs the whole start-up with an empty body and waits for the first session post.
    void start(std::function<QCoro::Task<void>()> body = {}) {
        if (!body) body = []() -> QCoro::Task<void> { co_return; };
        runTask(morvek_trace::MorvekTrace::initWithZone(config(), std::move(body), environment()));
    }

    std::vector<RecordedRequest> requestsTo(const QString& path) const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    bool waitForRequests(const QString& path, std::size_t count) {
        return waitUntil([&] { return requestsTo(path).size() >= count; });
    }
    // Until the start-up's session post has been answered.
    bool settleSessions() {
        return waitUntil([&] {
            auto* health = morvek_trace::MorvekTrace::instance().releaseHealth();
            return health && !requestsTo(QStringLiteral("/api/sessions")).empty() && !health->isFlushing();
        });
    }
    // Where the reporter keeps what it could not send: Documents on Windows, else the support folder.
    QString offlineStorePath() const {
#ifdef Q_OS_WIN
        return documents.path() + QStringLiteral("/morvek_trace_offline_errors.json");
#else
        return support.path() + QStringLiteral("/morvek_trace_offline_errors.json");
#endif
    }
    static foundation::Json bodyOf(const RecordedRequest& r) { return foundation::decodeJson(r.body); }

    QTemporaryDir documents;
    QTemporaryDir support;
    ManualClock clock;
    FakeHttpServer server;
    std::shared_ptr<morvek_trace::NativeChannel> nativeChannel;
};

}  // namespace testing_support
