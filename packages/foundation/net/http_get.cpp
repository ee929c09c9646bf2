#include "foundation/net/http_get.h"

#include "foundation/core/number_text.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QCoro/QCoroSignal>

namespace route_core {
namespace {

// Keeps no cookie, so requests share nothing through the manager.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct ReplyState {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool headersSeen = false;
};

// Connection and proxy failures, and a broken exchange: no complete answer arrived, whatever
// status line may have come first. Every other error only reflects the HTTP status.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

QString secondsText(std::chrono::milliseconds timeout) {
    const double seconds = static_cast<double>(timeout.count()) / 1000.0;
    QString text = numberText(seconds);
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    return text;
}

// A Qt error text may quote the URL; keep queries (which may hold a key) out of it.
QString redactedError(QString text, const QUrl& url) {
    const QString safe = redactedUrl(url);
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()}) {
        if (!form.isEmpty()) text.replace(form, safe);
    }
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        text.replace(query, QStringLiteral("…"));
        text.replace(url.query(QUrl::FullyDecoded), QStringLiteral("…"));
    }
    return text;
}

}  // namespace

QString NetworkException::toString() const {
    return QStringLiteral("NetworkException: ") + message();
}

QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager& network, QUrl url, HttpGetOptions options) {
    QNetworkRequest request(url);
    // Nothing kept or reused between requests: no cookies, no cache, no saved credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);

    auto state = std::make_shared<ReplyState>();
    QNetworkReply* reply = network.get(request);
    // The reply may still be emitting when this frame ends: cut it loose, then delete it later.
    auto release = [](QNetworkReply* r) {
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
        r->deleteLater();
    };
    std::unique_ptr<QNetworkReply, decltype(release)> guard(reply, release);

    QTimer phase;
    phase.setSingleShot(true);
    phase.setTimerType(Qt::PreciseTimer);
    const auto timeout = options.timeout;
    const qint64 maxBody = options.maxBodyBytes;
    QObject::connect(&phase, &QTimer::timeout, reply, [state, reply] {
        state->timedOut = true;
        reply->abort();
    });
    // Connecting, waiting for the response and reading the body each get the whole time-out.
    QObject::connect(reply, &QNetworkReply::requestSent, &phase, [&phase, state, timeout] {
        if (!state->headersSeen) phase.start(timeout);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &phase, [&phase, state, timeout] {
        if (state->headersSeen) return;
        state->headersSeen = true;
        phase.start(timeout);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, maxBody] {
        if (state->tooLarge) return;
        state->body += reply->readAll();
        if (state->body.size() > maxBody) {
            state->tooLarge = true;
            state->body.clear();
            reply->abort();
        }
    });
    phase.start(timeout);

    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    phase.stop();

    const QString host = url.host();
    if (state->timedOut || reply->error() == QNetworkReply::TimeoutError) {
        throw TimeoutException(QStringLiteral("No answer from %1 within %2 s").arg(host, secondsText(timeout)));
    }
    if (state->tooLarge) {
        throw NetworkException(QStringLiteral("The reply from %1 is larger than %2 bytes").arg(host).arg(maxBody));
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && (isTransportError(error) || !statusValue.isValid())) {
        throw NetworkException(redactedError(reply->errorString(), url));
    }
    if (!statusValue.isValid()) {
        throw NetworkException(QStringLiteral("No HTTP status in the reply from %1").arg(host));
    }
    if (!state->tooLarge) state->body += reply->readAll();
    if (state->body.size() > maxBody) {
        throw NetworkException(QStringLiteral("The reply from %1 is larger than %2 bytes").arg(host).arg(maxBody));
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString body = decoder.decode(state->body);
    if (decoder.hasError()) throw FormatException(QStringLiteral("The reply from %1 is not valid UTF-8").arg(host));
    co_return HttpResponse{std::move(body), statusValue.toInt()};
}

HttpGetFunction httpGetThrough(QNetworkAccessManager& network) {
    QNetworkAccessManager* manager = &network;
    return [manager](QUrl url, HttpGetOptions options) { return httpGet(*manager, std::move(url), std::move(options)); };
}

std::unique_ptr<QNetworkAccessManager> makeNetworkAccessManager(QObject* parent) {
    auto manager = std::make_unique<QNetworkAccessManager>(parent);
    manager->setCookieJar(new NoCookieJar(manager.get()));
    manager->setCache(nullptr);
    return manager;
}

QUrl withQuery(QUrl url, const QList<QPair<QString, QString>>& items) {
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(name);
        query += '=';
        query += QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (items.isEmpty()) url.setQuery(QString());
    return url;
}

QString redactedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

}  // namespace route_core
