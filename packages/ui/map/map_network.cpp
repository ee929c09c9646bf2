/*
 * Runs the map's HTTP GETs over one shared network manager and turns each outcome into a body or
 * an exception. There are two routes: startMapGet hands out a raw reply that takeMapReply judges
 * later, while fetchMapBytes is a coroutine that sends and judges in one go. Both use the same
 * time limit and the same test for an unreachable server, so isOfflineFailure can sort failures
 * from either. reportMapFailure counts the offline ones and reports the others once per server, in
 * state that lasts until it is reset.
 */
#include "ui/map/map_network.h"

#include "foundation/events/app_errors.h"
#include "foundation/net/http_get.h"
#include "foundation/net/send.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <optional>

namespace ui {

namespace {
// Milliseconds. The time-out message divides this by 1000 as an integer, so 10500 would be shown
// as 10 s.
constexpr int timeoutMs = 10000;

// What a computer without a network, or with the server gone, gets from Qt.
bool unreachable(int networkError) {
    switch (networkError) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError: return true;
        default: return false;
    }
}

struct MapFailures {
    QSet<QString> reportedServers;
    int offline = 0;
};

MapFailures& mapFailures() {
    static MapFailures failures;
    return failures;
}

}  // namespace

QString HttpException::toString() const { return QStringLiteral("HttpException: ") + message(); }

bool isOfflineFailure(const std::exception_ptr& error) {
    // std::rethrow_exception has undefined behaviour on a null pointer, so no error has to be
    // answered before the try.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const UnreachableException&) {
        return true;
    } catch (const foundation::TimeoutException&) {
        return true;
    } catch (const foundation::HttpTransportException& e) {
        return unreachable(e.networkError());
    } catch (...) {
        return false;
    }
}

// Everything runs inside a catch-all because an exception leaving a noexcept function ends the
// program.
void reportMapFailure(const std::exception_ptr& error, const QUrl& url) noexcept {
    try {
        MapFailures& failures = mapFailures();
        if (isOfflineFailure(error)) {
            ++failures.offline;
            return;
        }
        // The port is filled in from the scheme, so an https URL with an explicit 443 and one with
        // no port give the same key and are reported once between them.
        const QString server =
            url.host() + QLatin1Char(':') + QString::number(url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
        if (failures.reportedServers.contains(server)) return;
        // Recorded before the report goes out, so a report that throws is not tried again for this
        // server.
        failures.reportedServers.insert(server);
        foundation::AppErrors::report(error, std::nullopt, QStringLiteral("map"));
    } catch (...) {
    }
}

int offlineMapFailures() { return mapFailures().offline; }

void resetMapFailuresForTesting() { mapFailures() = MapFailures{}; }

QNetworkAccessManager& mapNetwork() {
    // Parented to the application so it goes away with the event loop it lives on.
    static QPointer<QNetworkAccessManager> manager;
    // QPointer becomes null when the manager is destroyed, so a later call builds a new one
    // instead of returning a dangling reference.
    if (!manager) manager = foundation::makeNetworkAccessManager(QCoreApplication::instance()).release();
    return *manager;
}

QNetworkReply* startMapGet(const QUrl& url, const QString& userAgent) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    // Qt aborts the transfer when no bytes move for this long, and the reply then ends with one of
    // the two errors that takeMapReply turns into a TimeoutException.
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return mapNetwork().get(request);
}

// Call this once the reply has finished, since readAll gives only what has arrived. It consumes
// the body and leaves the reply itself to the caller.
QByteArray takeMapReply(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString shown = foundation::redactedUrl(reply.url());
    // A status means the server answered, so it is judged before the network error: Qt also sets
    // an error for a 404, which would otherwise end as a NetworkException. A 200 whose transfer
    // broke off falls through to the checks below.
    if (status.isValid()) {
        if (status.toInt() != 200) {
            throw HttpException(status.toInt(), QStringLiteral("HTTP %1 for %2").arg(status.toInt()).arg(shown));
        }
        if (reply.error() == QNetworkReply::NoError) return reply.readAll();
    }
    if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError) {
        throw foundation::TimeoutException(
            QStringLiteral("No answer from %1 within %2 s").arg(reply.url().host()).arg(timeoutMs / 1000));
    }
    if (unreachable(reply.error()))
        throw UnreachableException(QStringLiteral("%1 for %2").arg(reply.errorString(), shown));
    throw foundation::NetworkException(QStringLiteral("%1 for %2").arg(reply.errorString(), shown));
}

// Both arguments are taken by value because the coroutine may still be suspended when the caller's
// own are gone, and the URL is read again after the await.
QCoro::Task<QByteArray> fetchMapBytes(QUrl url, QString userAgent) {
    foundation::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", userAgent.toUtf8()}};
    foundation::SendOptions options;
    options.timeout = std::chrono::milliseconds(timeoutMs);
    // As the tiles' transfer time-out: a slow style or sprite sheet is fine, a silent one is not.
    options.phases = foundation::TimeoutPhases::whileSilent;
    auto sending = foundation::send(mapNetwork(), std::move(request), options);
    std::optional<foundation::HttpReply> reply;
    try {
        reply = co_await std::move(sending);
    } catch (const foundation::HttpTransportException& e) {
        const QString text = QStringLiteral("%1 for %2").arg(e.message(), foundation::redactedUrl(url));
        // Splits transport failures as takeMapReply does, so callers of either route can catch the
        // same types.
        if (unreachable(e.networkError())) throw UnreachableException(text);
        throw foundation::NetworkException(text);
    }
    if (reply->status != 200) {
        throw HttpException(reply->status,
                            QStringLiteral("HTTP %1 for %2").arg(reply->status).arg(foundation::redactedUrl(url)));
    }
    co_return reply->body;
}

}  // namespace ui
