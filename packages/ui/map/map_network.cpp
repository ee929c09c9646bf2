#include "ui/map/map_network.h"

#include "foundation/net/http_get.h"
#include "foundation/net/send.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <chrono>
#include <optional>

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
    route_core::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", userAgent.toUtf8()}};
    route_core::SendOptions options;
    options.timeout = std::chrono::milliseconds(timeoutMs);
    // As the tiles' transfer time-out: a slow style or sprite sheet is fine, a silent one is not.
    options.phases = route_core::TimeoutPhases::whileSilent;
    auto sending = route_core::send(mapNetwork(), std::move(request), options);
    std::optional<route_core::HttpReply> reply;
    try {
        reply = co_await std::move(sending);
    } catch (const route_core::HttpTransportException& e) {
        throw route_core::NetworkException(QStringLiteral("%1 for %2").arg(e.message(), route_core::redactedUrl(url)));
    }
    if (reply->status != 200) {
        throw HttpException(reply->status,
                            QStringLiteral("HTTP %1 for %2").arg(reply->status).arg(route_core::redactedUrl(url)));
    }
    co_return reply->body;
}

}  // namespace ui
