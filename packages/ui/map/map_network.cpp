#include "ui/map/map_network.h"

#include "foundation/net/http_get.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include <memory>

namespace ui {

namespace {
constexpr int timeoutMs = 10000;
}

QString HttpException::toString() const { return QStringLiteral("HttpException: ") + message(); }

QNetworkAccessManager& mapNetwork() {
    // Parented to the application so it goes away with the event loop it lives on.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = route_core::makeNetworkAccessManager(QCoreApplication::instance()).release();
    return *manager;
}

QNetworkReply* startMapGet(const QUrl& url, const QString& userAgent) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return mapNetwork().get(request);
}

QByteArray takeMapReply(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString shown = route_core::redactedUrl(reply.url());
    if (status.isValid()) {
        if (status.toInt() != 200) {
            throw HttpException(status.toInt(), QStringLiteral("HTTP %1 for %2").arg(status.toInt()).arg(shown));
        }
        if (reply.error() == QNetworkReply::NoError) return reply.readAll();
    }
    if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError) {
        throw route_core::TimeoutException(
            QStringLiteral("No answer from %1 within %2 s").arg(reply.url().host()).arg(timeoutMs / 1000));
    }
    throw route_core::NetworkException(QStringLiteral("%1 for %2").arg(reply.errorString(), shown));
}

QCoro::Task<QByteArray> fetchMapBytes(QUrl url, QString userAgent) {
    QNetworkReply* reply = startMapGet(url, userAgent);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    co_return takeMapReply(*reply);
}

}  // namespace ui
