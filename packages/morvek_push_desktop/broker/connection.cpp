/*
 * Runs one coroutine that dials the broker endpoints in order, holds the session it gets and dials
 * again when that session ends. connectOnce makes a fresh client per attempt and boils the result
 * down to an outcome; loop turns the outcome into a token refresh, the next endpoint, a held
 * session or a wait. Two one-shot signals steer the loop: one cuts the back-off short, the other
 * tells that the session is gone. stopped_ is shared by both sides: stopping sets it first and
 * then ends the waits, so the resumed loop finds it set.
 */
#include "morvek_push_desktop/broker/connection.h"

#include "morvek_push_desktop/broker/mqtt_client.h"
#include "morvek_push_desktop/core/diagnostics.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace morvek_push {
namespace {

// The broker password is the device's push token: off this machine it goes under TLS only,
// whatever the service's answer or a stored endpoint says. A broker on this machine may be plain.
bool onLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Host names other than localhost are not looked up here: they do not parse as an address, so
    // they count as remote even if they would resolve to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

QString connectionClientId(const QString& appId, const QString& deviceId, const QString& applicationIdentifier) {
    // MQTT lets a broker keep one connection per client id, so two applications on the same device
    // need different ids; the hash part tells them apart. The same inputs give the same id on a
    // reconnect.
    const QByteArray hash =
        QCryptographicHash::hash(applicationIdentifier.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("rp_") + appId + QLatin1Char('_') + deviceId + QLatin1Char('_') +
           QString::fromLatin1(hash.left(8));
}

QStringList channelsFor(const Registration& r) {
    const QString base = QStringLiteral("morvek_push/") + r.appId;
    return {base + QStringLiteral("/sub/") + r.subscriptionId, base + QStringLiteral("/broadcast"),
            base + QStringLiteral("/topic/__in_app")};
}

std::optional<int> connackNumber(std::optional<int> returnCode) {
    // 0 means accepted and gives none, as does a value outside the range such as 6; 5 comes back
    // as 5.
    if (returnCode && *returnCode >= 1 && *returnCode <= 5) return returnCode;
    return std::nullopt;
}

PushConnection::PushConnection(PushConnectionOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

PushConnection::~PushConnection() {
    // Set before the waits are ended, so that a loop resuming during one of the calls below finds
    // it and leaves.
    stopped_ = true;
    if (backoff_) backoff_->fire();
    closeClient();
    if (disconnect_) disconnect_->fire();
}

void PushConnection::start() {
    // One loop at a time: running_ stays true until loop itself has ended.
    if (running_) return;
    running_ = true;
    stopped_ = false;
    // The coroutine runs at once up to its first wait. Dropping the returned task does not end it,
    // which is why loop guards itself with a QPointer.
    loop();
}

void PushConnection::stop() {
    stopped_ = true;
    retryNow();
    closeClient();
    if (disconnect_) disconnect_->fire();
}

void PushConnection::retryNow() {
    // Without a back-off in progress this does nothing. A wait cut short still counts as an
    // attempt, so the next one is not shorter for it.
    if (backoff_) backoff_->fire();
}

void PushConnection::state(MorvekPushConnectionState s) {
    try {
        if (options_.onState) options_.onState(s);
    } catch (...) {
    }
}

void PushConnection::closeClient() {
    if (!client_) return;
    // client_ is emptied first, so a call that comes back here while the client closes finds
    // nothing to do. Payloads are cut off, but the disconnected signal stays connected: it is what
    // wakes a loop holding this session.
    auto client = std::move(client_);
    QObject::disconnect(client.get(), &MqttClient::messageReceived, this, nullptr);
    try {
        client->disconnectFromBroker();
    } catch (...) {
    }
    // Deleted from the loop: it may be inside one of its own signals right now.
    client.release()->deleteLater();
}

QCoro::Task<void> PushConnection::loop() {
    QPointer<PushConnection> self(this);
    try {
        int attempt = 0;
        // The one retry without delay after a dropped session; a session that lasted gives it back.
        bool quickRetryUsed = false;
        for (;;) {
            if (stopped_) break;
            state(MorvekPushConnectionState::connecting);
            // A copy, because a refreshed token replaces options_.registration while this list is
            // being walked.
            const QList<PushEndpoint> endpoints = options_.registration.endpoints;
            ConnectOutcome outcome = ConnectOutcome::failed;
            for (const PushEndpoint& endpoint : endpoints) {
                if (stopped_) break;
                outcome = co_await connectOnce(endpoint);
                // The object may have been deleted during the wait; no member may be touched
                // before this check, here and after the other waits.
                if (!self) co_return;
                if (outcome == ConnectOutcome::unauthorized && !stopped_) {
                    std::optional<QString> token;
                    try {
                        if (options_.refresh) token = co_await options_.refresh();
                    } catch (...) {
                        token.reset();
                    }
                    if (!self) co_return;
                    if (token && !stopped_) {
                        // Stored rather than used once: connectOnce reads the token from here, so
                        // later rounds send the new one too.
                        options_.registration = options_.registration.withToken(*token);
                        outcome = co_await connectOnce(endpoint);
                        if (!self) co_return;
                    }
                }
                // Failed moves on to the next endpoint. Refused, or still unauthorized after the
                // refresh, ends the round, and the back-off follows.
                if (outcome != ConnectOutcome::failed) break;
            }
            if (stopped_) break;
            if (outcome == ConnectOutcome::connected) {
                state(MorvekPushConnectionState::connected);
                const auto since = options_.now();
                if (disconnect_) co_await disconnect_->wait();
                if (!self) co_return;
                if (stopped_) break;
                // Reached only when nobody asked for a stop, so a deliberate close is not counted
                // as a drop.
                if (connectedPort_) {
                    try {
                        if (options_.onCount) options_.onCount(1002, QStringLiteral("eof"), *connectedPort_);
                    } catch (...) {
                    }
                }
                state(MorvekPushConnectionState::disconnected);
                if (options_.now() - since >= options_.lastingSession) {
                    attempt = 0;
                    quickRetryUsed = false;
                }
                // With the default limit of 60 seconds, a first session dropped after 5 seconds is
                // redialled at once. If the next one drops as fast, it waits; one that lasted 61
                // seconds would have given the quick retry back and set attempt to 0.
                if (!quickRetryUsed) {
                    quickRetryUsed = true;
                    continue;
                }
            } else {
                state(MorvekPushConnectionState::disconnected);
            }
            // Attempts 0 to 5 give 1, 2, 4, 8, 16 and 32; from attempt 6 on, 64 is cut to 60. The
            // exponent is capped as well, so a long outage cannot make the power grow.
            const double base = std::min(std::pow(2.0, std::min(attempt, 6)), 60.0);
            backoff_ = std::make_unique<OneShot>();
            co_await sleepOrWake(options_.timers, jittered(base, options_.random()), backoff_.get());
            if (!self) co_return;
            backoff_.reset();
            ++attempt;
        }
    } catch (...) {
        // Nothing in the loop is meant to throw; should it, the loop ends like a stop.
    }
    if (self) running_ = false;
}

QCoro::Task<ConnectOutcome> PushConnection::connectOnce(PushEndpoint endpoint) {
    QPointer<PushConnection> self(this);
    // A client connects once and then is spent, so the old one is closed and a new one made, under
    // the same client id.
    closeClient();
    MqttSettings settings;
    settings.host = endpoint.host;
    settings.port = endpoint.port;
    // Never a plain retry: an endpoint that refuses TLS is a failed attempt like any other.
    settings.tls = endpoint.tls || !onLoopback(endpoint.host);
    settings.clientId = options_.clientId;
    settings.username = QStringLiteral("jwt");
    settings.password = options_.registration.token;
    settings.keepAliveSeconds = options_.keepAliveSeconds;
    settings.connectTimeout = options_.connectTimeout;
    settings.caFile = options_.caFile;
    settings.resolve = options_.resolve;
    client_ = std::make_unique<MqttClient>(settings);
    MqttClient* client = client_.get();
    // A child of the client, so it goes when the client goes and disconnect_ turns null by itself.
    // It is connected before dialling, so an early end is not missed.
    auto* waiter = new OneShot(client);
    QObject::connect(client, &MqttClient::disconnected, waiter, &OneShot::fire);
    connectedPort_.reset();

    std::exception_ptr failure;
    try {
        co_await client->connectToBroker();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return ConnectOutcome::failed;
    // Only the pointer is compared: a client replaced or closed during the wait may already be
    // deleted and must not be used.
    const bool current = client_.get() == client;
    // A stop closed the client while it connected: that attempt did not fail, it was called off.
    if (stopped_ || !current) co_return ConnectOutcome::failed;
    // The wait resumes from the event loop, a moment after the broker accepted; the session can be
    // lost in between with no exception, hence the second test.
    if (failure || !client->isConnected()) {
        const std::optional<int> connack = client->connackCode();
        report(endpoint, connackNumber(connack), failure);
        const std::optional<int> n = connackNumber(connack);
        // 4 (bad user name or password) and 5 (not authorized) make the loop ask for a new token,
        // 2 (client id rejected) ends the round, and 1, 3 or no answer let it try the next
        // endpoint.
        if (n == 4 || n == 5) co_return ConnectOutcome::unauthorized;
        if (n == 2) co_return ConnectOutcome::refused;
        co_return ConnectOutcome::failed;
    }

    disconnect_ = waiter;
    connectedPort_ = endpoint.port;
    QObject::connect(client, &MqttClient::messageReceived, this,
                     [this](const QString& topic, const QByteArray& payload) {
                         QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                         // The conversion to QString does the decoding, so the type must be
                         // spelled out for hasError to have an answer. Being stateless, the
                         // decoder treats a sequence cut off at the end as an error, and the
                         // message is dropped.
                         const QString text = decoder.decode(payload);
                         if (decoder.hasError()) return;
                         try {
                             if (options_.onPayload) options_.onPayload(topic, text);
                         } catch (...) {
                         }
                     });
    try {
        client->subscribe(channelsFor(options_.registration), 1);
    } catch (...) {
        // The connection ended while subscribing: the loop sees it as a lost connection. A
        // refusal on a live session would leave it connected to nothing: close it, count it.
        if (client_.get() == client && client->isConnected()) {
            const std::exception_ptr refusal = std::current_exception();
            // Both are cleared before closing, so the loop has no session to wait for and no port
            // to count a drop on; the attempt is reported once, as a failure.
            disconnect_.clear();
            connectedPort_.reset();
            closeClient();
            report(endpoint, std::nullopt, refusal);
            co_return ConnectOutcome::failed;
        }
    }
    co_return ConnectOutcome::connected;
}

void PushConnection::report(const PushEndpoint& endpoint, std::optional<int> connack, std::exception_ptr failure) {
    // 1000 stays for whatever is not recognised below. A CONNACK goes before the exception: 5
    // gives 1004 with "mqtt5", 1 gives 1000 with "mqtt1".
    int code = 1000;
    QString reason;
    if (connack) {
        const int n = *connack;
        code = n == 2 ? 1003 : n == 3 ? 1006 : (n == 4 || n == 5) ? 1004 : 1000;
        reason = QStringLiteral("mqtt") + QString::number(n);
    } else {
        reason = failure ? SdkDiagnostics::reasonOf(failure) : QStringLiteral("other");
        if (reason == QLatin1String("timeout")) {
            code = 1001;
        } else if (reason == QLatin1String("cert") || reason == QLatin1String("tls_handshake") ||
                   reason == QLatin1String("tls")) {
            code = 1005;
        } else if (reason == QLatin1String("refused")) {
            // The same code as CONNACK 2; the reason, "refused" or "mqtt2", tells them apart.
            code = 1003;
        }
    }
    try {
        if (options_.onCount) options_.onCount(code, reason, endpoint.port);
    } catch (...) {
    }
}

}  // namespace morvek_push
