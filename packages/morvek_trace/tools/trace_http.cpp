#include "morvek_trace/tools/trace_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QCoro/QCoroSignal>

#include <memory>

namespace morvek_trace {

route_core::HttpHeaders traceHeaders(const QString& apiKey, const QString& userAgent) {
    return {{"Content-Type", "application/json"}, {"X-API-Key", apiKey.toUtf8()}, {"User-Agent", userAgent.toUtf8()}};
}

QCoro::Task<int> postJson(QNetworkAccessManager& network, QUrl url, QByteArray body, route_core::HttpHeaders headers,
                          std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);

    QNetworkReply* reply = network.post(request, body);
    auto release = [](QNetworkReply* r) {
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
        r->deleteLater();
    };
    std::unique_ptr<QNetworkReply, decltype(release)> guard(reply, release);
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [timedOut, reply] {
        *timedOut = true;
        reply->abort();
    });
    limit.start(timeout);
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    limit.stop();

    const QString host = url.host();
    if (*timedOut || reply->error() == QNetworkReply::TimeoutError) {
        throw route_core::TimeoutException(QStringLiteral("No answer from %1 in time").arg(host));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // The error text names the host only, never the key or the body.
        throw route_core::NetworkException(
            QStringLiteral("No answer from %1 (network error %2)").arg(host).arg(static_cast<int>(reply->error())));
    }
    co_return status.toInt();
}

}  // namespace morvek_trace
