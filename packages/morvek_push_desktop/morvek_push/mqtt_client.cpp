/*
 * Drives a single MQTT connection through libmosquitto from the Qt event loop. connectToBroker
 * sets up the handle, starts the connection and suspends on settled_. Two socket notifiers and a
 * one-second timer then call step, which lets the library read, write or do its upkeep. The
 * library's callbacks leave their results in members, and afterStep acts on them once the library
 * call has returned: it emits the messages, then decides whether the connection is over. ended_ is
 * final, so a client is not reused for another connection.
 */
#include "morvek_push/mqtt_client.h"

#include "morvek_push/failures.h"
#include "morvek_push/timers.h"
#include "route_core/core/errors.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <cerrno>
#include <mutex>

namespace morvek_push {
namespace {

// Deleted from the loop: the object may be the sender of the signal being handled.
template <class T>
void dropLater(std::unique_ptr<T>& object) {
    if (!object) return;
    // Disconnected at once, because deleteLater keeps the object alive until the loop runs and its
    // signals must not reach the client meanwhile.
    QObject::disconnect(object.get(), nullptr, nullptr, nullptr);
    if constexpr (std::is_same_v<T, QSocketNotifier>) object->setEnabled(false);
    if constexpr (std::is_same_v<T, QTimer>) object->stop();
    // release leaves the pointer null, so a second drop does nothing and other methods can test
    // the pointer to see whether the object is in use.
    object.release()->deleteLater();
}

// The waiting coroutine resumes from the loop, never inside a library call.
void fireLater(OneShot* shot) {
    // The shot is also the context of the queued call, so Qt discards the call if the shot is
    // destroyed first.
    QMetaObject::invokeMethod(shot, [shot] { shot->fire(); }, Qt::QueuedConnection);
}

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {
    initLibrary();
    // Created here and not in connectToBroker, so fail and the destructor can use it without a
    // null check even when no connection was tried.
    settled_ = std::make_unique<OneShot>();
}

MqttClient::~MqttClient() {
    // The notifiers watch a descriptor that the library owns, so they go before the handle is
    // destroyed.
    unwatchSocket();
    dropLater(connectTimer_);
    // Releases a connectToBroker still waiting. The failure is stored before firing, so a
    // coroutine that resumes finds something to throw. fire is called directly, because a queued
    // call would be dropped together with settled_.
    if (!settled_->fired()) {
        if (!connected_ && !connectFailure_) {
            connectFailure_ = std::make_exception_ptr(route_core::StateError(QStringLiteral("The MQTT client was closed")));
        }
        settled_->fire();
    }
    if (mosq_) {
        mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
    }
}

void MqttClient::onConnect(struct mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    client->connack_ = rc;
    if (rc == 0) {
        client->connected_ = true;
        dropLater(client->connectTimer_);
        fireLater(client->settled_.get());
    } else {
        // This runs inside a step, so fail records the refusal and wakes the waiter, while
        // afterStep ends the connection.
        client->fail(std::make_exception_ptr(MqttRefusedException(rc)));
    }
}

void MqttClient::onDisconnect(struct mosquitto*, void* self, int) {
    // Sets a flag and no more, since the library is still in the middle of its own call. afterStep
    // reads it.
    static_cast<MqttClient*>(self)->endedInStep_ = true;
}

void MqttClient::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    // A payload of exactly kMaxPayloadBytes passes; one byte more is dropped without notice to the
    // receiver.
    if (message->payloadlen < 0 || message->payloadlen > kMaxPayloadBytes) return;
    // Topic and payload are copied, because the library frees the message after this callback
    // returns.
    client->received_.emplace_back(QString::fromUtf8(message->topic),
                                   QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

// The library reports certificate failures only in its log lines; nothing else is kept.
void MqttClient::onLog(struct mosquitto*, void* self, int, const char* text) {
    if (text && QByteArray(text).toLower().contains("certificate verify failed")) {
        static_cast<MqttClient*>(self)->certificateFailure_ = true;
    }
}

QCoro::Task<void> MqttClient::connectToBroker() {
    // mosq_ stays set after a failed or finished connection, so a second call throws then too.
    if (mosq_) throw route_core::StateError(QStringLiteral("The MQTT client connects only once"));
    const QByteArray id = settings_.clientId.toUtf8();
    // true asks for a clean session, and this is the pointer that the callbacks get back as self.
    mosq_ = mosquitto_new(id.constData(), true, this);
    if (!mosq_) throw route_core::StateError(QStringLiteral("The MQTT client could not be created"));
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
    const QByteArray user = settings_.username.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    mosquitto_username_pw_set(mosq_, user.constData(), password.constData());
    if (settings_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings_.caFile) {
            const QByteArray ca = settings_.caFile->toLocal8Bit();
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        // Each TLS step runs only if the one before succeeded, so the first error is the one
        // reported.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);  // verify the peer
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq_, false);          // and its host name
        if (rc != MOSQ_ERR_SUCCESS) {
            throw TlsException(QStringLiteral("TLS set-up failed: ") + QString::fromUtf8(mosquitto_strerror(rc)), false);
        }
    }

    // The client can be deleted while the coroutine is suspended. This pointer then turns null and
    // is tested before a member is touched.
    QPointer<MqttClient> self(this);
    connectTimer_ = std::make_unique<QTimer>();
    connectTimer_->setSingleShot(true);
    QObject::connect(connectTimer_.get(), &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(route_core::TimeoutException(QStringLiteral("The broker did not answer in time"))));
    });
    // The limit runs until the CONNACK, so a broker that accepts the socket but stays silent also
    // times out.
    connectTimer_->start(settings_.connectTimeout);

    const QByteArray host = settings_.host.toUtf8();
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepAliveSeconds);
    // Saved at once, before another call can overwrite errno.
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        dropLater(connectTimer_);
        if (rc == MOSQ_ERR_EAI) {
            throw PushSocketException(QStringLiteral("Failed host lookup: ") + settings_.host, 11001);
        }
        std::rethrow_exception(transportFailure(rc, savedErrno));
    }
    // Must come before the wait: without the notifiers nothing would move the connection forward.
    watchSocket();
    co_await settled_->wait();
    if (!self) throw route_core::StateError(QStringLiteral("The MQTT client was closed"));
    if (connectFailure_) std::rethrow_exception(connectFailure_);
}

void MqttClient::watchSocket() {
    unwatchSocket();
    socket_ = mosquitto_socket(mosq_);
    if (socket_ < 0) return;
    readNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    writeNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { step(true, false, false); });
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { step(false, true, false); });
    miscTimer_ = std::make_unique<QTimer>();
    QObject::connect(miscTimer_.get(), &QTimer::timeout, this, [this] { step(false, false, true); });
    miscTimer_->start(std::chrono::milliseconds(1000));
    // Writable once the connection is made; the first write sends the CONNECT.
    writeNotifier_->setEnabled(true);
}

void MqttClient::unwatchSocket() {
    dropLater(readNotifier_);
    dropLater(writeNotifier_);
    dropLater(miscTimer_);
    socket_ = -1;
}

void MqttClient::step(bool read, bool write, bool misc) {
    // inStep_ stops a nested call from re-entering the library, and ended_ makes late signals
    // harmless.
    if (!mosq_ || ended_ || inStep_) return;
    inStep_ = true;
    errno = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (read) rc = mosquitto_loop_read(mosq_, 1);
    if (write && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_write(mosq_, 1);
    if (misc && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    const int savedErrno = errno;
    // Cleared before afterStep, so that a fail called from there may end the connection itself.
    inStep_ = false;
    afterStep(rc, savedErrno);
}

void MqttClient::afterStep(int rc, int savedErrno) {
    QPointer<MqttClient> self(this);
    // Hand on what arrived before looking at how the step ended.
    auto messages = std::move(received_);
    received_.clear();
    for (const auto& [topic, payload] : messages) {
        emit messageReceived(topic, payload);
        // A slot may have deleted the client, after which no member may be read.
        if (!self) return;
    }
    // The library may close its socket within a call. The notifiers would still watch the old
    // descriptor, so a changed one counts as the end.
    const bool socketGone = mosquitto_socket(mosq_) != socket_ || mosquitto_socket(mosq_) < 0;
    if (rc != MOSQ_ERR_SUCCESS || endedInStep_ || socketGone) {
        // A refusal already stored by onConnect is kept. Otherwise an error code gives its own
        // failure, and a close without an error gives the exception built here.
        if (!connected_ && !connectFailure_) {
            fail(rc != MOSQ_ERR_SUCCESS ? transportFailure(rc, savedErrno)
                                        : std::make_exception_ptr(PushSocketException(
                                              QStringLiteral("The broker closed the connection"), std::nullopt)));
        }
        if (!self) return;
        ended();
        return;
    }
    // An idle socket is nearly always writable, so the write notifier is on only while the library
    // has output waiting; otherwise it would fire without pause.
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

std::exception_ptr MqttClient::transportFailure(int rc, int savedErrno) const {
    switch (rc) {
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE: {
        QString text = QStringLiteral("TLS failed: ") + QString::fromUtf8(mosquitto_strerror(rc));
        if (certificateFailure_) text += QStringLiteral(" (CERTIFICATE_VERIFY_FAILED)");
        return std::make_exception_ptr(TlsException(text, !connected_));
    }
    case MOSQ_ERR_ERRNO: {
        const int code = winsockCodeOf(savedErrno);
        return std::make_exception_ptr(PushSocketException(QString::fromLocal8Bit(strerror(savedErrno)), code));
    }
    case MOSQ_ERR_EAI:
        return std::make_exception_ptr(PushSocketException(QStringLiteral("Failed host lookup: ") + settings_.host, 11001));
    case MOSQ_ERR_CONN_LOST:
        return std::make_exception_ptr(PushSocketException(QStringLiteral("Connection lost"), std::nullopt));
    case MOSQ_ERR_CONN_REFUSED:
        // A received CONNACK tells the broker's refusal from a refused socket: code 5 gives
        // MqttRefusedException(5), no CONNACK gives the socket exception.
        if (connack_) return std::make_exception_ptr(MqttRefusedException(*connack_));
        return std::make_exception_ptr(PushSocketException(QStringLiteral("Connection refused"), 10061));
    default:
        return std::make_exception_ptr(
            route_core::SocketException(QStringLiteral("MQTT: ") + QString::fromUtf8(mosquitto_strerror(rc))));
    }
}

void MqttClient::fail(std::exception_ptr failure) {
    // The first failure wins, and once connected a later error is no longer a connect failure.
    if (connected_ || connectFailure_) return;
    connectFailure_ = std::move(failure);
    dropLater(connectTimer_);
    fireLater(settled_.get());
    // Inside a step the ending is left to afterStep, because ended calls into the library.
    if (!ended_ && !inStep_) ended();
}

void MqttClient::ended() {
    if (ended_) return;
    // Set first, so a nested call returns at once. The signal comes last, since its slots may call
    // back into the client; it is sent after failed attempts as well.
    ended_ = true;
    connected_ = false;
    unwatchSocket();
    dropLater(connectTimer_);
    if (mosq_) mosquitto_disconnect(mosq_);
    emit disconnected();
}

// Throws at the first topic the library rejects; the topics before it have already been handed
// over.
void MqttClient::subscribe(const QStringList& topics, int qos) {
    if (!connected_ || ended_) throw route_core::StateError(QStringLiteral("Not connected to the broker"));
    for (const QString& topic : topics) {
        const QByteArray bytes = topic.toUtf8();
        const int rc = mosquitto_subscribe(mosq_, nullptr, bytes.constData(), qos);
        if (rc != MOSQ_ERR_SUCCESS) {
            throw route_core::StateError(QStringLiteral("Subscribing failed: ") + QString::fromUtf8(mosquitto_strerror(rc)));
        }
    }
    // A SUBSCRIBE may still be queued in the library, and the write notifier is what gets it sent.
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::disconnectFromBroker() {
    if (!mosq_ || ended_) return;
    if (!connected_) {
        fail(std::make_exception_ptr(route_core::StateError(QStringLiteral("The MQTT client was closed"))));
        ended();
        return;
    }
    ended();
}

}  // namespace morvek_push
