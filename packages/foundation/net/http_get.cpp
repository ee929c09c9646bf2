/*
 * Performs a GET through the shared send() and turns the raw reply into text and a status. Options
 * are copied into the request and its send settings, the reply is awaited, and the body is decoded
 * strictly. The other functions support such calls: they bind them to one manager, build a manager
 * that stores no cookies or cache, compose a query, and shorten a URL for messages.
 */
#include "foundation/net/http_get.h"

#include "foundation/net/send.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringDecoder>

namespace foundation {
namespace {

// Keeps no cookie, so requests share nothing through the manager.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

}  // namespace

QString NetworkException::toString() const { return QStringLiteral("NetworkException: ") + message(); }

QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager& network, QUrl url, HttpGetOptions options) {
    HttpRequest request;
    request.url = url;
    request.headers = std::move(options.headers);
    SendOptions sending;
    sending.timeout = options.timeout;
    sending.phases = TimeoutPhases::eachStep;
    sending.maxBodyBytes = options.maxBodyBytes;
    // The road-routing server is the user's own address and may well be plain http.
    sending.httpsOnly = false;
    auto sent = send(network, std::move(request), sending);
    const HttpReply reply = co_await std::move(sent);
    // Stateless makes a multi-byte sequence cut off at the end of the body an error, instead of
    // holding it back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString body = decoder.decode(reply.body);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("The reply from %1 is not valid UTF-8").arg(url.host()));
    co_return HttpResponse{std::move(body), reply.status};
}

HttpGetFunction httpGetThrough(QNetworkAccessManager& network) {
    // The returned function keeps a bare pointer, so the manager must outlive every copy of it and
    // each request it started.
    QNetworkAccessManager* manager = &network;
    return
        [manager](QUrl url, HttpGetOptions options) { return httpGet(*manager, std::move(url), std::move(options)); };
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
        // Encoding name and value separately keeps their own "&" and "=" apart from the
        // separators: "q" with "a+b" becomes "q=a%2Bb".
        query += QUrl::toPercentEncoding(name);
        query += '=';
        query += QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // A null string removes the query altogether, so an empty list leaves no trailing "?".
    if (items.isEmpty()) url.setQuery(QString());
    return url;
}

QString redactedUrl(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

}  // namespace foundation
