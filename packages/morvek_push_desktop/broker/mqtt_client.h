#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;
class QTimer;

namespace morvek_push {

class OneShot;

// The addresses of a host name, found without blocking the event loop. Fails with
// PushSocketException when the name has none.
using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
// QHostInfo's lookup, which runs the system's resolver off the event loop.
QCoro::Task<QList<QHostAddress>> lookUpHost(QString host);

struct MqttSettings {
    QString host;
    int port = 0;
    bool tls = true;
    QString clientId;
    QString username;
    QString password;
    int keepAliveSeconds = 30;
    std::chrono::milliseconds connectTimeout{15000};
    // Trusted certificates for TLS; none uses the system's trusted certificates.
    std::optional<QString> caFile;
    // The connection goes to the first address; the certificate must still name `host`.
    HostResolver resolve = lookUpHost;
};

// The broker refused the session in its CONNACK.
class MqttRefusedException : public std::exception {
public:
    explicit MqttRefusedException(int code) : code_(code), what_("CONNACK " + std::to_string(code)) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    std::string what_;
};

// Larger publications are dropped unread: no message of the push service comes near it.
inline constexpr int kMaxPayloadBytes = 256 * 1024;

// One MQTT 3.1.1 session over libmosquitto, driven by the Qt event loop: socket notifiers call
// the library's read and write steps, a timer its keep-alive housekeeping. No library thread.
// Clean session, no automatic reconnect; certificates and host names are checked under TLS.
class MqttClient : public QObject {
    Q_OBJECT
public:
    explicit MqttClient(MqttSettings settings, QObject* parent = nullptr);
    ~MqttClient() override;

    // Completes once the broker accepted the session. Fails with MqttRefusedException for a
    // refusing CONNACK, TimeoutException after the connect time-out, TlsException or
    // PushSocketException for transport failures.
    QCoro::Task<void> connectToBroker();
    bool isConnected() const { return connected_; }
    // The CONNACK return code, once one came.
    std::optional<int> connackCode() const { return connack_; }

    // Throws StateError when the session is not up.
    void subscribe(const QStringList& topics, int qos);
    // Ends the session; `disconnected` follows unless it already ended.
    void disconnectFromBroker();

signals:
    // Publications of at most kMaxPayloadBytes.
    void messageReceived(const QString& topic, const QByteArray& payload);
    // Once, when an established or pending session ended.
    void disconnected();

private:
    static void onConnect(struct mosquitto*, void* self, int rc);
    static void onDisconnect(struct mosquitto*, void* self, int rc);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
    static void onLog(struct mosquitto*, void* self, int level, const char* text);

    void watchSocket();
    void unwatchSocket();
    void step(bool read, bool write, bool misc);
    void afterStep(int rc, int savedErrno);
    void fail(std::exception_ptr failure);
    void ended();
    std::exception_ptr transportFailure(int rc, int savedErrno) const;

    struct Resolution;
    void setUpTls();

    MqttSettings settings_;
    struct mosquitto* mosq_ = nullptr;
    std::shared_ptr<Resolution> resolving_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QTimer> miscTimer_;
    std::unique_ptr<QTimer> connectTimer_;
    std::unique_ptr<OneShot> settled_;
    std::exception_ptr connectFailure_;
    bool connected_ = false;
    bool ended_ = false;
    bool inStep_ = false;
    std::optional<int> connack_;
    bool certificateFailure_ = false;
    // Gathered during a library step, handed on after it returns.
    std::vector<std::pair<QString, QByteArray>> received_;
    bool endedInStep_ = false;
};

}  // namespace morvek_push
