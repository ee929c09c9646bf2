#pragma once

#include "morvek_trace/models/morvek_trace_config.h"
#include "morvek_trace/models/morvek_trace_error.h"
#include "morvek_trace/platform/native_channel.h"
#include "morvek_trace/platform/platform_handler.h"
#include "morvek_trace/services/device_context_service.h"
#include "morvek_trace/services/morvek_trace_breadcrumbs.h"
#include "morvek_trace/services/offline_storage_service.h"
#include "morvek_trace/services/session/release_health.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morvek_trace {

// What the reporter reaches outside itself; every default is the real one.
struct MorvekTraceEnvironment {
    // The offline store lives in the documents folder on Windows and in the support folder elsewhere
    // (where it moves from the documents folder, in which earlier builds kept it).
    std::optional<QString> documentsDir;       // default the user's documents folder
    std::optional<QString> appSupportDir;      // session file and offline store; default the application support folder
    QNetworkAccessManager* network = nullptr;  // default: one of the reporter's own
    std::shared_ptr<NativeChannel> nativeChannel;  // default: no native side
    std::optional<DeviceContextSources> deviceSources;
    foundation::Clock clock;
    std::function<foundation::Micros()> monotonic;  // release health's time away; default the steady clock
    std::function<double()> random;                 // uniform in [0, 1), for the sample rate
};

// One error that the UI framework caught.
struct FrameworkErrorDetails {
    std::exception_ptr exception;
    std::optional<QString> stack;
    QString library;
    std::optional<QString> context;
    bool silent = false;
    // Built only when the report is made.
    std::function<QStringList()> diagnostics;
};

struct CaptureOptions {
    std::optional<Json> extra;
    std::optional<QString> message;
    std::optional<Json> tags;
};

// The maker's error reporter: error reports, messages, release health and the offline store.
// One instance per process; everything runs on the event loop.
class MorvekTrace : public QObject {
    Q_OBJECT
public:
    // Sets the reporter up, runs `body` in the guarded zone, then finishes the reporter's start-up.
    static QCoro::Task<void> initWithZone(MorvekTraceConfig config, std::function<QCoro::Task<void>()> body,
                                          MorvekTraceEnvironment environment = {});

    // Throws StateError before initWithZone.
    static MorvekTrace& instance();
    static bool isInitialized();

    static QCoro::Task<void> captureException(std::exception_ptr error, std::optional<QString> stack,
                                              CaptureOptions options = {});
    static QCoro::Task<void> captureMessage(QString message, Json extra = Json::object(), Json tags = Json::object());
    static void setUserId(std::optional<QString> userId);
    static void setTags(const Json& tags);

    // The three hooks. None throws; none scrubs.
    static void reportFrameworkError(const FrameworkErrorDetails& details) noexcept;
    static void reportZoneError(std::exception_ptr error, std::optional<QString> stack) noexcept;
    // The zone's report for a process about to end (a terminate, a fatal message): kept in the
    // offline store and the session marked crashed on disk, at once and without sending.
    // `error` is the failure in flight, or none with `text` saying what happened.
    static void keepFatal(std::exception_ptr error, QString hook, std::optional<QString> text) noexcept;

    // The main window hidden or minimised, and shown again: release health's away and return.
    static void windowHidden() noexcept;
    static void windowShown() noexcept;

    // Drops the instance, so each test starts uninitialised.
    static void resetForTesting();

    const MorvekTraceConfig& config() const { return config_; }
    const QString& platform() const { return platform_; }
    QString userAgent() const;
    const std::optional<QString>& userId() const { return userId_; }
    const QString& reporterSessionId() const { return reporterSessionId_; }
    MorvekTraceBreadcrumbs& breadcrumbs() { return breadcrumbs_; }
    OfflineStorageService& offlineStore() { return *offline_; }
    ReleaseHealth* releaseHealth() const { return releaseHealth_.get(); }
    ReleaseHealthLifecycle* lifecycle() const { return lifecycle_.get(); }
    DeviceContextService& deviceContext() { return *deviceContext_; }

    ~MorvekTrace() override;

private:
    explicit MorvekTrace(MorvekTraceEnvironment environment);

    void initializeWithoutCrashDetection(MorvekTraceConfig config);
    void setupErrorHandling();
    void onFrameworkError(const FrameworkErrorDetails& details);
    void onWorkerError(MorvekTraceError report);
    void onZoneError(std::exception_ptr error, std::optional<QString> stack);
    void keepFatalReport(std::exception_ptr error, const QString& hook, const std::optional<QString>& text);
    void markSessionCrashed();

    QCoro::Task<void> captureExceptionImpl(std::exception_ptr error, std::optional<QString> stack,
                                           CaptureOptions options);
    QCoro::Task<void> captureMessageImpl(QString message, Json extra, Json tags);
    QCoro::Task<bool> captureError(MorvekTraceError report);
    QCoro::Task<bool> sendMessage(Json context, QString message, Json tags);
    QCoro::Task<Json> withContext(std::optional<Json> extra);
    QCoro::Task<void> drainNativeCrashesFromPreviousSession();
    QCoro::Task<void> startReleaseHealth();
    QCoro::Task<void> sendStoredErrors();
    QCoro::Task<int> post(QString path, QByteArray body);

    QString currentSessionId() const;
    Json mergedTags(const Json& given) const;
    foundation::DateTime now() const { return clock_(); }
    std::chrono::milliseconds httpTimeout() const;

    MorvekTraceEnvironment environment_;
    foundation::Clock clock_;
    MorvekTraceConfig config_;
    bool configured_ = false;
    std::unique_ptr<PlatformHandler> platformHandler_;
    QString platform_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, foundation::DateTime> rateLimit_;
    bool enabled_ = false;
    std::optional<QString> userId_;
    QString reporterSessionId_;
    Json globalTags_ = Json::object();
    std::unique_ptr<ReleaseHealth> releaseHealth_;
    std::unique_ptr<ReleaseHealthLifecycle> lifecycle_;
    MorvekTraceBreadcrumbs breadcrumbs_;
    std::unique_ptr<DeviceContextService> deviceContext_;
    std::unique_ptr<OfflineStorageService> offline_;
    MorvekTraceNative native_;
};

}  // namespace morvek_trace
