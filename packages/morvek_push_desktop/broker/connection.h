#pragma once

#include "morvek_push_desktop/api/api.h"
#include "morvek_push_desktop/broker/mqtt_client.h"
#include "morvek_push_desktop/core/timers.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace morvek_push {

enum class MorvekPushConnectionState { connecting, connected, disconnected };
enum class ConnectOutcome { connected, refused, unauthorized, failed };

// "rp_<appId>_<deviceId>_" and the first 8 hexadecimal digits of SHA-256 of the identifier.
QString connectionClientId(const QString& appId, const QString& deviceId, const QString& applicationIdentifier);
// The device topic, the broadcast topic and the in-app topic, in that order.
QStringList channelsFor(const Registration& registration);
// 1 to 5 for a refusing CONNACK; none for accepted or no CONNACK.
std::optional<int> connackNumber(std::optional<int> returnCode);

struct PushConnectionOptions {
    QString clientId;
    Registration registration;
    int keepAliveSeconds = 30;
    // Asks for a new broker token; none when there is none.
    std::function<QCoro::Task<std::optional<QString>>()> refresh;
    std::function<void(const QString& topic, const QString& payload)> onPayload;
    std::function<void(MorvekPushConnectionState)> onState;
    std::function<void(int code, const QString& reason, int port)> onCount;
    std::shared_ptr<PushTimers> timers = PushTimers::system();
    RandomUnit random = systemRandomUnit();
    std::chrono::milliseconds connectTimeout{15000};
    // A dropped session is tried again at once only the first time after one that lasted this
    // long; a broker that drops every session is then dialled at the back-off's pace.
    std::chrono::milliseconds lastingSession{60000};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // Trusted certificates for TLS endpoints; none uses the system's.
    std::optional<QString> caFile;
    // Finds the broker's addresses off the event loop.
    HostResolver resolve = lookUpHost;
};

// Keeps one MQTT connection to the push broker open: tries the endpoints in order, refreshes the
// token once when the broker rejects it, backs off with jitter when every endpoint failed, and
// reconnects at once after an established connection dropped, once (again after a session that
// lasted; otherwise the back-off applies).
class PushConnection : public QObject {
    Q_OBJECT
public:
    explicit PushConnection(PushConnectionOptions options, QObject* parent = nullptr);
    ~PushConnection() override;

    void start();
    void stop();
    // Ends a back-off wait early.
    void retryNow();

    bool running() const { return running_; }
    const Registration& registration() const { return options_.registration; }

private:
    QCoro::Task<void> loop();
    QCoro::Task<ConnectOutcome> connectOnce(PushEndpoint endpoint);
    void closeClient();
    void report(const PushEndpoint& endpoint, std::optional<int> connack, std::exception_ptr failure);
    void state(MorvekPushConnectionState s);

    PushConnectionOptions options_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<OneShot> backoff_;
    QPointer<OneShot> disconnect_;
    std::optional<int> connectedPort_;
    bool stopped_ = false;
    bool running_ = false;
};

}  // namespace morvek_push
