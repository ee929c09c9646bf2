/*
 * Drives one mosquitto connection from the Qt event loop, without a library thread.
 * connectToBroker looks the host up, starts the connection and waits on settled_; socket notifiers
 * and a timer meanwhile call step, which runs the library. The library's callbacks just record
 * what happened, and afterStep acts on it once the library call has returned: it emits messages,
 * then ends the client if the connection is gone. A client serves a single connection: once ended_
 * is set it stays set.
 */
#include "morvek_push_desktop/broker/mqtt_client.h"

#include "foundation/core/errors.h"
#include "morvek_push_desktop/broker/failures.h"
#include "morvek_push_desktop/core/timers.h"

#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <mutex>

#ifdef Q_OS_WIN
#include "desktop_platform/win/root_certificates.h"
#endif

namespace morvek_push {
namespace {

// Deleted from the loop: the object may be the sender of the signal being handled.
template <class T>
void dropLater(std::unique_ptr<T>& object) {
    if (!object) return;
    QObject::disconnect(object.get(), nullptr, nullptr, nullptr);
    // The object lives on until the loop deletes it, and the library may close the descriptor
    // before then, so watching has to end now.
    if constexpr (std::is_same_v<T, QSocketNotifier>) object->setEnabled(false);
    if constexpr (std::is_same_v<T, QTimer>) object->stop();
    object.release()->deleteLater();
}

// The waiting coroutine resumes from the loop, never inside a library call.
void fireLater(OneShot* shot) {
    // The signal is its own context object: if it is deleted before the call is delivered, the
    // call is dropped.
    QMetaObject::invokeMethod(
        shot, [shot] { shot->fire(); }, Qt::QueuedConnection);
}

// The system's trusted roots. OpenSSL's own folders on Linux; on Windows it has none (its built-in
// folders do not exist there), so the context is given the system's ROOT store instead.
bool trustSystemRoots(SSL_CTX* context) {
#ifdef Q_OS_WIN
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (const std::string& der : desktop_platform::systemRootCertificates()) {
        // d2i_X509 moves the pointer it is given, so it gets a local one.
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        if (!certificate) continue;
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        // The store holds its own reference, so ours is released whether or not the certificate
        // was added.
        X509_free(certificate);
    }
    // An unreadable certificate is skipped; only a store that took none at all is a failure.
    return added > 0;
#else
    return SSL_CTX_set_default_verify_paths(context) == 1;
#endif
}

void initLibrary() {
    static std::once_flag once;
    // The library must be initialised before its other functions are used, and that call is not
    // thread safe.
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The connection goes to an address, so the library would name the address in the TLS hello:
// name the host there instead, as the one the certificate was checked against.
void nameTheHost(const SSL* ssl, int where, int) {
    // The callback runs for many events; the start of the handshake is the one before the hello is
    // written, when the name can still be set.
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    auto* session = const_cast<SSL*>(ssl);
    // Null when setUpTls was given an address: then no name is sent, as the extension carries host
    // names only.
    if (const char* host = X509_VERIFY_PARAM_get0_host(SSL_get0_param(session), 0))
        SSL_set_tlsext_host_name(session, host);
}

}  // namespace

// Shared by the client and the running look-up, so an answer that comes after the client is gone
// still has somewhere to go. No addresses means the look-up failed.
struct MqttClient::Resolution {
    std::optional<QList<QHostAddress>> addresses;
    OneShot done;
};

QCoro::Task<QList<QHostAddress>> lookUpHost(QString host) {
    auto found = std::make_shared<std::optional<QHostInfo>>();
    auto done = std::make_unique<OneShot>();
    OneShot* signal = done.get();
    // The signal is the receiver, so the answer is delivered in its thread. The result is shared
    // with the callback rather than captured by reference.
    QHostInfo::lookupHost(host, signal, [found, signal](const QHostInfo& info) {
        *found = info;
        signal->fire();
    });
    co_await signal->wait();
    // A look-up that succeeds without addresses is a failure too. 11001 is the Windows socket code
    // for an unknown host.
    if (!*found || (*found)->error() != QHostInfo::NoError || (*found)->addresses().isEmpty()) {
        throw PushSocketException(QStringLiteral("Failed host lookup: ") + host, 11001);
    }
    co_return (*found)->addresses();
}

MqttClient::MqttClient(MqttSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings)) {
    initLibrary();
    // Made here so that fail and the destructor can use it even if no connect was started.
    settled_ = std::make_unique<OneShot>();
}

MqttClient::~MqttClient() {
    // A connect still waiting resumes here, so it must find the failure already set.
    if (!connected_ && !connectFailure_) {
        connectFailure_ = std::make_exception_ptr(foundation::StateError(QStringLiteral("The MQTT client was closed")));
    }
    // A pending connect waits on this signal during the look-up and on settled_ after it, so both
    // are fired.
    if (resolving_) resolving_->done.fire();
    unwatchSocket();
    dropLater(connectTimer_);
    if (!settled_->fired()) settled_->fire();
    if (mosq_) {
        mosquitto_disconnect(mosq_);
        // Last, because the callbacks carry this object as their user pointer and a resumed
        // connect may still read its members.
        mosquitto_destroy(mosq_);
    }
}

void MqttClient::onConnect(struct mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    // Kept apart from the failure, so that the caller can ask for the number and transportFailure
    // can tell a refusal by the broker from one by the network.
    client->connack_ = rc;
    if (rc == 0) {
        client->connected_ = true;
        dropLater(client->connectTimer_);
        fireLater(client->settled_.get());
    } else {
        // This runs inside a step, so fail records the refusal and leaves the ending to afterStep.
        client->fail(std::make_exception_ptr(MqttRefusedException(rc)));
    }
}

void MqttClient::onDisconnect(struct mosquitto*, void* self, int) {
    // Nothing is torn down here: the library is still running on the stack.
    static_cast<MqttClient*>(self)->endedInStep_ = true;
}

void MqttClient::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    // A payload of exactly the limit passes; a larger one is dropped without ending the session.
    if (message->payloadlen < 0 || message->payloadlen > kMaxPayloadBytes) return;
    // Copied, because the library frees the message after the callback. It is emitted later, as a
    // receiver may close or delete this client.
    client->received_.emplace_back(QString::fromUtf8(message->topic),
                                   QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

// The library reports certificate failures only in its log lines; nothing else is kept.
void MqttClient::onLog(struct mosquitto*, void* self, int, const char* text) {
    // Remembered until transportFailure adds it to the text of the TLS error, which would
    // otherwise not say why the handshake failed.
    if (text && QByteArray(text).toLower().contains("certificate verify failed")) {
        static_cast<MqttClient*>(self)->certificateFailure_ = true;
    }
}

QCoro::Task<void> MqttClient::connectToBroker() {
    if (mosq_) throw foundation::StateError(QStringLiteral("The MQTT client connects only once"));
    const QByteArray id = settings_.clientId.toUtf8();
    // A clean session: the broker keeps no subscriptions from before, so the caller subscribes
    // again after each connect.
    mosq_ = mosquitto_new(id.constData(), true, this);
    if (!mosq_) throw foundation::StateError(QStringLiteral("The MQTT client could not be created"));
    // CONNACK numbers 1 to 5 have their meaning in this version of the protocol; version 5 uses
    // others.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
    const QByteArray user = settings_.username.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    mosquitto_username_pw_set(mosq_, user.constData(), password.constData());
    if (settings_.tls) setUpTls();

    QPointer<MqttClient> self(this);
    // One timer covers the look-up, the TCP and TLS set-up and the wait for the CONNACK together,
    // so a slow step leaves less time for the rest.
    connectTimer_ = std::make_unique<QTimer>();
    connectTimer_->setSingleShot(true);
    QObject::connect(connectTimer_.get(), &QTimer::timeout, this, [this] {
        fail(
            std::make_exception_ptr(foundation::TimeoutException(QStringLiteral("The broker did not answer in time"))));
    });
    connectTimer_->start(settings_.connectTimeout);

    // The library would look the name up itself, blocking the event loop for as long as the
    // resolver takes: look it up off the loop, then connect by address.
    QString address = settings_.host;
    if (QHostAddress(settings_.host).isNull()) {
        auto resolution = std::make_shared<Resolution>();
        resolving_ = resolution;
        // The lambda captures nothing: a coroutine keeps its parameters in its frame, while
        // captures would go with the temporary lambda at the end of this statement.
        [](HostResolver resolve, QString host, std::shared_ptr<Resolution> into) -> QCoro::Task<void> {
            try {
                into->addresses = co_await resolve(host);
            } catch (...) {
                into->addresses.reset();
            }
            into->done.fire();
        }(settings_.resolve ? settings_.resolve : HostResolver(lookUpHost), settings_.host, resolution);
        co_await resolution->done.wait();
        if (!self) throw foundation::StateError(QStringLiteral("The MQTT client was closed"));
        resolving_.reset();
        // A timeout or a close also ends the wait. It is checked before the addresses, which would
        // be missing then and make it look like a failed look-up.
        if (connectFailure_) std::rethrow_exception(connectFailure_);
        if (!resolution->addresses || resolution->addresses->isEmpty()) {
            dropLater(connectTimer_);
            throw PushSocketException(QStringLiteral("Failed host lookup: ") + settings_.host, 11001);
        }
        // IPv4 first: the one that works on the most networks.
        address = resolution->addresses->first().toString();
        // A list of IPv6 then IPv4 gives the IPv4 address; without any IPv4 the first address
        // stays.
        for (const QHostAddress& candidate : *resolution->addresses) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate.toString();
                break;
            }
        }
    }

    const QByteArray host = address.toUtf8();
    // Cleared before and saved right after, so the number belongs to this call and not to an
    // earlier one or to the clean-up below.
    errno = 0;
    // Starts the TCP connection and returns without waiting for it; the steps do the rest.
    const int rc = mosquitto_connect_async(mosq_, host.constData(), settings_.port, settings_.keepAliveSeconds);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        dropLater(connectTimer_);
        if (rc == MOSQ_ERR_EAI) {
            throw PushSocketException(QStringLiteral("Failed host lookup: ") + settings_.host, 11001);
        }
        std::rethrow_exception(transportFailure(rc, savedErrno));
    }
    // Must come before the wait: without the notifiers nothing would run the library, and the
    // timer alone would end it.
    watchSocket();
    co_await settled_->wait();
    if (!self) throw foundation::StateError(QStringLiteral("The MQTT client was closed"));
    if (connectFailure_) std::rethrow_exception(connectFailure_);
}

// Our own TLS context: the peer's chain against the trusted certificates, and its name against
// the host name we were given, whatever address the connection went to.
void MqttClient::setUpTls() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) throw TlsException(QStringLiteral("TLS set-up failed: no context"), false);
    // Releases our reference on the throwing paths as well as at the end.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> owned(context, &SSL_CTX_free);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A given file takes the place of the system's roots; it is not added to them.
    const bool trusted = settings_.caFile ? SSL_CTX_load_verify_locations(
                                                context, settings_.caFile->toLocal8Bit().constData(), nullptr) == 1
                                          : trustSystemRoots(context);
    if (!trusted) throw TlsException(QStringLiteral("TLS set-up failed: no trusted certificates"), false);
    // On the client side this makes a chain that does not verify end the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    // A certificate for "*.example.org" can match, one for "w*.example.org" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray name = settings_.host.toUtf8();
    // Certificates list names and addresses in different fields, so an address must be set as one
    // to be matched. Length 0 means the name ends at its zero byte.
    const int named = QHostAddress(settings_.host).isNull() ? X509_VERIFY_PARAM_set1_host(param, name.constData(), 0)
                                                            : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    if (named != 1) throw TlsException(QStringLiteral("TLS set-up failed: bad host name"), false);
    SSL_CTX_set_info_callback(context, &nameTheHost);
    // The library takes its own reference; without its defaults it leaves the context as set.
    int rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, context);
    if (rc != MOSQ_ERR_SUCCESS) {
        throw TlsException(QStringLiteral("TLS set-up failed: ") + QString::fromUtf8(mosquitto_strerror(rc)), false);
    }
}

void MqttClient::watchSocket() {
    unwatchSocket();
    // Remembered so that afterStep can tell when the library has closed or changed its socket.
    socket_ = mosquitto_socket(mosq_);
    if (socket_ < 0) return;
    readNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    writeNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { step(true, false, false); });
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { step(false, true, false); });
    miscTimer_ = std::make_unique<QTimer>();
    QObject::connect(miscTimer_.get(), &QTimer::timeout, this, [this] { step(false, false, true); });
    // Keep-alive pings and their time limit are handled in the misc call, so it has to run even
    // when no data moves.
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
    // inStep_ keeps a call made from within a library callback from entering the library a second
    // time.
    if (!mosq_ || ended_ || inStep_) return;
    inStep_ = true;
    errno = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (read) rc = mosquitto_loop_read(mosq_, 1);
    if (write && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_write(mosq_, 1);
    if (misc && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    const int savedErrno = errno;
    // Cleared before afterStep, so that a failure found there can end the client directly.
    inStep_ = false;
    afterStep(rc, savedErrno);
}

void MqttClient::afterStep(int rc, int savedErrno) {
    QPointer<MqttClient> self(this);
    // Hand on what arrived before looking at how the step ended.
    auto messages = std::move(received_);
    // A moved-from vector has no promised content. Taking the batch out also keeps a step started
    // by a receiver from emitting it again.
    received_.clear();
    for (const auto& [topic, payload] : messages) {
        emit messageReceived(topic, payload);
        // A receiver may have deleted this client; the rest of the batch is dropped then.
        if (!self) return;
    }
    // Also true when a receiver closed the client, since that sets socket_ to -1; ended then
    // returns at once.
    const bool socketGone = mosquitto_socket(mosq_) != socket_ || mosquitto_socket(mosq_) < 0;
    if (rc != MOSQ_ERR_SUCCESS || endedInStep_ || socketGone) {
        // Before the CONNACK the end is the connect's failure. On an open session nothing is
        // recorded and the disconnected signal alone tells of it.
        if (!connected_ && !connectFailure_) {
            fail(rc != MOSQ_ERR_SUCCESS ? transportFailure(rc, savedErrno)
                                        : std::make_exception_ptr(PushSocketException(
                                              QStringLiteral("The broker closed the connection"), std::nullopt)));
        }
        if (!self) return;
        ended();
        return;
    }
    // An open socket is writable nearly all the time, so the notifier would fire without pause if
    // it stayed on with nothing to send.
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
            // The text comes from the system's own number, the code from the Windows table:
            // ECONNREFUSED becomes 10061.
            const int code = winsockCodeOf(savedErrno);
            return std::make_exception_ptr(PushSocketException(QString::fromLocal8Bit(strerror(savedErrno)), code));
        }
        case MOSQ_ERR_EAI:
            return std::make_exception_ptr(
                PushSocketException(QStringLiteral("Failed host lookup: ") + settings_.host, 11001));
        case MOSQ_ERR_CONN_LOST:
            return std::make_exception_ptr(PushSocketException(QStringLiteral("Connection lost"), std::nullopt));
        case MOSQ_ERR_CONN_REFUSED:
            // With a CONNACK the broker itself said no, and its number is kept; without one the
            // connection was refused below MQTT.
            if (connack_) return std::make_exception_ptr(MqttRefusedException(*connack_));
            return std::make_exception_ptr(PushSocketException(QStringLiteral("Connection refused"), 10061));
        default:
            return std::make_exception_ptr(
                foundation::SocketException(QStringLiteral("MQTT: ") + QString::fromUtf8(mosquitto_strerror(rc))));
    }
}

void MqttClient::fail(std::exception_ptr failure) {
    // The first failure wins, and none is recorded once connected. A timeout followed by the
    // closing it causes is still thrown as a timeout.
    if (connected_ || connectFailure_) return;
    connectFailure_ = std::move(failure);
    dropLater(connectTimer_);
    // The connect may be at either wait, so both signals are fired, from the loop.
    if (resolving_) fireLater(&resolving_->done);
    fireLater(settled_.get());
    // Inside a step the library is on the stack, so afterStep does the ending instead.
    if (!ended_ && !inStep_) ended();
}

void MqttClient::ended() {
    if (ended_) return;
    // Set before the library call and the signal, as both can lead back into this object.
    ended_ = true;
    connected_ = false;
    unwatchSocket();
    dropLater(connectTimer_);
    if (mosq_) mosquitto_disconnect(mosq_);
    // Last, because a receiver may drop the client.
    emit disconnected();
}

void MqttClient::subscribe(const QStringList& topics, int qos) {
    if (!connected_ || ended_) throw foundation::StateError(QStringLiteral("Not connected to the broker"));
    for (const QString& topic : topics) {
        const QByteArray bytes = topic.toUtf8();
        // A failure throws at the first topic that cannot be sent; those before it have already
        // been asked for.
        const int rc = mosquitto_subscribe(mosq_, nullptr, bytes.constData(), qos);
        if (rc != MOSQ_ERR_SUCCESS) {
            throw foundation::StateError(QStringLiteral("Subscribing failed: ") +
                                         QString::fromUtf8(mosquitto_strerror(rc)));
        }
    }
    // What could not be written at once waits for the write notifier, which is off while the
    // library is idle.
    if (writeNotifier_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::disconnectFromBroker() {
    if (!mosq_ || ended_) return;
    if (!connected_) {
        // A connect still waiting then throws this instead of staying suspended.
        fail(std::make_exception_ptr(foundation::StateError(QStringLiteral("The MQTT client was closed"))));
        // Needed where fail does not end the client itself: inside a step, or when a failure was
        // already recorded.
        ended();
        return;
    }
    ended();
}

}  // namespace morvek_push
