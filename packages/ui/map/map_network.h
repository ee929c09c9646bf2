#pragma once

#include "foundation/core/errors.h"
#include "foundation/net/http_get.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <exception>

class QNetworkAccessManager;
class QNetworkReply;

namespace ui {

// A map fetch that got an answer other than 200: "HTTP <status> for <url>".
class HttpException : public foundation::Exception {
public:
    HttpException(int status, QString message) : Exception(std::move(message)), status_(status) {}
    int status() const { return status_; }
    QString toString() const override;

private:
    int status_;
};

// A map server that could not be reached at all: no such host, the connection refused, or no
// network. Offline, this is what every map fetch gives.
class UnreachableException : public foundation::NetworkException {
public:
    using NetworkException::NetworkException;
};

// Whether a map fetch failed as it does offline: the server unreachable (UnreachableException,
// or a transport failure of that kind) or silent until the time-out.
bool isOfflineFailure(const std::exception_ptr& error);

// A failed map fetch from `url`. Offline failures are expected: they are counted, not reported.
// Any other failure is reported (area "map") once per server for the run, not once per tile or
// map. Never throws.
void reportMapFailure(const std::exception_ptr& error, const QUrl& url) noexcept;
// The offline failures counted so far in this run.
int offlineMapFailures();
void resetMapFailuresForTesting();

// The one manager every map request goes through, alive for the whole run.
QNetworkAccessManager& mapNetwork();

// A GET with the map's user agent and its 10-second time-out; the caller owns the reply.
QNetworkReply* startMapGet(const QUrl& url, const QString& userAgent);

// Fails with HttpException for a status other than 200, TimeoutException when the server stays
// silent for 10 s, UnreachableException when it cannot be reached, NetworkException when no
// answer arrived for another reason.
QCoro::Task<QByteArray> fetchMapBytes(QUrl url, QString userAgent);

// The reply's body, or the failure as one of the exceptions above.
QByteArray takeMapReply(QNetworkReply& reply);

}  // namespace ui
