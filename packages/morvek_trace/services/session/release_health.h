#pragma once

#include "foundation/core/async_mutex.h"
#include "foundation/core/date_time.h"
#include "foundation/core/json.h"
#include "morvek_trace/services/session/session_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morvek_trace {

struct ReleaseHealthOptions {
    QString baseUrl;
    QString apiKey;
    QString platform;
    QString environment = QStringLiteral("production");
    QString release;
    QString userAgent;
    std::function<std::optional<QString>()> userId;
    std::chrono::seconds httpTimeout{30};
    std::chrono::seconds sessionTimeout{1800};
    std::shared_ptr<SessionStore> store;
    // Shared with the reporter; it outlives release health.
    QNetworkAccessManager* network = nullptr;
    // Whether the previous run ended in a crash since the given time in ms since the epoch.
    std::function<QCoro::Task<bool>(std::int64_t)> crashQuery;
    foundation::Clock clock = foundation::systemClock();
    // Measures the time away: a wall clock set forward or back is no time spent in the background.
    std::function<foundation::Micros()> monotonic = steadyMicros;

    static foundation::Micros steadyMicros();
};

// Usage sessions per release and which of them crashed, queued on disk and posted to the service.
class ReleaseHealth : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 50;

    explicit ReleaseHealth(ReleaseHealthOptions options, QObject* parent = nullptr);

    QCoro::Task<void> start();
    void paused();
    QCoro::Task<void> resumed();
    QCoro::Task<void> markCrashed();
    // For a process about to end: marks and saves at once, without the chain or a post.
    void markCrashedNow() noexcept;
    QCoro::Task<void> flush();

    std::optional<QString> sessionId() const;
    const QString& installationId() const { return did_; }
    const foundation::Json& queue() const { return queue_; }
    bool isFlushing() const { return flushing_; }

signals:
    // After each post, whatever its outcome.
    void flushed();

private:
    void load();
    void newSession();
    void enqueue(const foundation::Json& session, const char* status);
    void save();
    foundation::Json stateJson() const;

    ReleaseHealthOptions options_;
    QString did_;
    std::optional<foundation::Json> current_;
    foundation::Json queue_ = foundation::Json::array();
    std::optional<foundation::Micros> pausedAt_;
    bool started_ = false;
    foundation::AsyncMutex chain_;
    bool flushing_ = false;
};

// The application's lifecycle states as release health reads them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Sends the application's lifecycle to release health: paused and hidden pause, resumed resumes.
class ReleaseHealthLifecycle : public QObject {
    Q_OBJECT
public:
    explicit ReleaseHealthLifecycle(ReleaseHealth* health, QObject* parent = nullptr);

    void onState(AppLifecycleState state);
    // Follows the application's state changes when it is a GUI application.
    void registerWithApplication();
    // The main window hidden (to the notification area) or minimised, and shown again: the
    // desktop's background and foreground, which the application's states never report.
    void windowHidden() { onState(AppLifecycleState::hidden); }
    void windowShown() { onState(AppLifecycleState::resumed); }

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    QPointer<ReleaseHealth> health_;
};

}  // namespace morvek_trace
