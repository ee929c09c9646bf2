#pragma once

#include "foundation/core/errors.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

class QNetworkAccessManager;
class QNetworkReply;

namespace ui {

// A map fetch that got an answer other than 200: "HTTP <status> for <url>".
class HttpException : public route_core::Exception {
public:
    HttpException(int status, QString message) : Exception(std::move(message)), status_(status) {}
    int status() const { return status_; }
    QString toString() const override;

private:
    int status_;
};

// The one manager every map request goes through, alive for the whole run.
QNetworkAccessManager& mapNetwork();

// A GET with the map's user agent and its 10-second time-out; the caller owns the reply.
QNetworkReply* startMapGet(const QUrl& url, const QString& userAgent);

// Fails with HttpException for a status other than 200, TimeoutException when the server stays
// silent for 10 s, NetworkException when no answer arrived.
QCoro::Task<QByteArray> fetchMapBytes(QUrl url, QString userAgent);

// The reply's body, or the failure as one of the exceptions above.
QByteArray takeMapReply(QNetworkReply& reply);

}  // namespace ui
