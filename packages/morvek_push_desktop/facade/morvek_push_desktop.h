#pragma once

#include "foundation/core/date_time.h"
#include "morvek_push_desktop/api/api.h"
#include "morvek_push_desktop/api/auth_error.h"
#include "morvek_push_desktop/api/device_info.h"
#include "morvek_push_desktop/broker/connection.h"
#include "morvek_push_desktop/core/diagnostics.h"
#include "morvek_push_desktop/core/store.h"
#include "morvek_push_desktop/core/timers.h"
#include "morvek_push_desktop/inapp/in_app_message.h"
#include "morvek_push_desktop/messages/message.h"
#include "morvek_push_desktop/notify/background_window.h"
#include "morvek_push_desktop/notify/notifications.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morvek_push {

// One constant of the build.
struct MorvekPushDesktopConfig {
    QString apiKey;
    TokenProvider tokenProvider;
    QString appName = QStringLiteral("Vepra");
    // The application identifier shared with the runner's single-instance mutex.
    QString appId;
    // The push service's HTTPS origin.
    QString baseUrl;
    std::chrono::seconds sessionTimeout{1800};
};

// What the client takes from its surroundings; tests replace any of it.
struct MorvekPushEnvironment {
    std::optional<QString> supportFolder;      // none: the application support folder
    QNetworkAccessManager* network = nullptr;  // none: one of its own for the run
    std::shared_ptr<PushTimers> timers = PushTimers::system();
    RandomUnit random = systemRandomUnit();
    std::function<std::unique_ptr<ToastBackend>()> toasts = [] { return ToastBackend::system(); };
    std::function<DeviceInfo()> deviceInfo = [] { return readDeviceInfo(); };
    std::function<foundation::DateTime()> now = [] { return foundation::DateTime::now(); };
    std::optional<QString> systemLanguageTag;  // none: the system's
    std::optional<QString> brokerCaFile;       // none: the system's trusted certificates
    HostResolver brokerResolve = lookUpHost;   // finds the broker's addresses
    QString packageName;
    std::chrono::milliseconds requestTimeout{20000};
};

// The desktop push client: registers the device, keeps the broker connection in the one running
// copy that holds the install lock, turns payloads into notifications and receipts, and counts
// usage sessions. One per process (`instance`), created before `init`.
class MorvekPushDesktop : public QObject {
    Q_OBJECT
public:
    MorvekPushDesktop(MorvekPushDesktopConfig config, MorvekPushEnvironment environment = {},
                      QObject* parent = nullptr);
    ~MorvekPushDesktop() override;

    // The process's client, once one was set.
    static MorvekPushDesktop* instance();
    static void setInstance(MorvekPushDesktop* client);

    QCoro::Task<void> init();
    const MorvekPushDesktopConfig& config() const { return config_; }
    // Completes after the registration is stored; fails when it failed and nothing was stored.
    QCoro::Task<void> registerDevice(std::optional<QString> userId);
    // The current connection's device id, else the stored one, else none.
    std::optional<QString> deviceId() const;
    QCoro::Task<void> enableBackgroundMode(QString openLabel, QString quitLabel, QString tooltip);
    QCoro::Task<void> hideWindow();

    void setBackground(std::shared_ptr<BackgroundWindow> background);
    void setOnAuthError(std::function<void(const MorvekPushAuthErrorEvent&)> hook) { onAuthError_ = std::move(hook); }
    // The in-app side: fetch, choose and schedule for a trigger; true when a message was scheduled.
    void setInAppFetcher(std::function<QCoro::Task<bool>(InAppTrigger)> fetcher) { inAppFetcher_ = std::move(fetcher); }

    // For the in-app side.
    PushApi* api() const { return api_.get(); }
    // A failure of the in-app side, to the client's error stream.
    void reportError(const std::exception_ptr& failure) { error(failure); }
    std::shared_ptr<DesktopPushStore> store() const { return store_; }
    int sessionCount() const { return sessions_; }
    const QString& applicationIdentifier() const { return appIdentifier_; }
    PushConnection* connection() const { return connection_.get(); }

    // The inbound path (called by the connection and the notifications).
    void onPayload(const QString& topic, const QString& text);
    QCoro::Task<void> handleMessage(MorvekPushMessage message);
    void onTap(const QString& payload, const std::optional<QString>& buttonId);
    // The application's lifecycle: resumed, or any other state.
    void lifecycleChanged(bool resumed);
    void visibilityChanged(bool visible);

    // The registration request body.
    Json registrationBody(const QString& deviceId, const std::optional<QString>& userId) const;

signals:
    void messageReceived(const morvek_push::MorvekPushMessage& message);
    void tapped(const morvek_push::MorvekPushMessage& message);
    void connectionStateChanged(morvek_push::MorvekPushConnectionState state);
    void errorRaised(const QString& description);

private:
    PushApi& require() const;
    void error(const std::exception_ptr& failure);
    void count(int code, const std::exception_ptr& failure);
    QCoro::Task<void> retryRegister(Json body);
    void connectWith(const Registration& registration);
    QCoro::Task<std::optional<QString>> refreshToken(QString deviceId);
    QCoro::Task<void> receipt(QString kind, Json body);
    void cameBack(bool fromHidden = false);
    QCoro::Task<void> newSession();
    QCoro::Task<bool> fetchInApp(InAppTrigger trigger);
    QCoro::Task<void> runDetached(QCoro::Task<void> task);

    MorvekPushDesktopConfig config_;
    MorvekPushEnvironment env_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    std::shared_ptr<DesktopPushStore> store_;
    std::shared_ptr<SdkDiagnostics> diagnostics_;
    std::unique_ptr<PushApi> api_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<PushConnection> connection_;
    std::shared_ptr<BackgroundWindow> background_;
    std::function<void(const MorvekPushAuthErrorEvent&)> onAuthError_;
    std::function<QCoro::Task<bool>(InAppTrigger)> inAppFetcher_;
    std::unique_ptr<PushTimer> inAppSignal_;
    std::vector<std::unique_ptr<PushTimer>> receiptTimers_;
    QString appIdentifier_;
    QString appName_;
    int sessions_ = 0;
    std::optional<foundation::DateTime> awaySince_;
    bool hidden_ = false;
    bool lifecycleWatched_ = false;
};

}  // namespace morvek_push
