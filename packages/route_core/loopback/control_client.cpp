#include "route_core/loopback/control_client.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace route_core {

namespace {

// Replies that carry an HTTP status are answers; only transport and protocol failures fail.
// Qt files a 400 answer under ProtocolInvalidOperationError; with a status it is an answer too.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::ProtocolInvalidOperationError) return false;
    const int code = static_cast<int>(error);
    return (code > 0 && code < 200) || (code >= 300 && code < 400);
}

// Closes the call's connection with force, whatever happened: the reply first, then the
// manager that holds the connection.
struct CallCloser {
    QNetworkAccessManager* network;
    QNetworkReply* reply = nullptr;
    ~CallCloser() {
        if (reply) {
            if (!reply->isFinished()) reply->abort();
            reply->deleteLater();
        }
        network->deleteLater();
    }
};

}  // namespace

ControlClient::ControlClient(quint16 port, std::chrono::milliseconds timeout) : port_(port), timeout_(timeout) {}

QCoro::Task<ControlCallResult> ControlClient::call(QString method, QString path, std::optional<JsonMap> body) {
    // Copies, so nothing below touches the client after a wait.
    const std::chrono::milliseconds timeout = timeout_;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port_);

    QNetworkRequest request(QUrl(QStringLiteral("http://") + address + path));
    // Every call has its own connection, and answers never send it elsewhere.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // A manager of its own per call: a shared one keeps connections open between calls even
    // when the request asks to close.
    auto* network = new QNetworkAccessManager();
    CallCloser closer{network};
    network->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = nullptr;
    const QByteArray verb = method.toLatin1();
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        reply = network->sendCustomRequest(request, verb, QByteArray::fromStdString(body->dump()));
    } else {
        reply = network->sendCustomRequest(request, verb);
    }
    closer.reply = reply;

    // One time-out until the answer's head arrives, a fresh one for reading its body.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(timeout);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&timer] { timer.start(); });
    timer.start();
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    timer.stop();

    if (timedOut || reply->error() == QNetworkReply::TimeoutError) {
        throw TimeoutException(QStringLiteral("No answer from %1 within %2 ms").arg(address).arg(timeout.count()));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(reply->error())) {
        throw SocketException(reply->errorString());
    }

    const QByteArray bytes = reply->readAll();
    if (const auto bad = findInvalidUtf8(std::string_view(bytes.constData(), bytes.size()))) {
        throw FormatException(QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(*bad));
    }
    ControlCallResult result;
    result.status = status.toInt();
    if (!bytes.isEmpty()) {
        JsonMap value = decodeJson(bytes);
        if (value.is_object()) result.json = std::move(value);
    }
    co_return result;
}

}  // namespace route_core
