#pragma once

#include "foundation/core/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QObject;

namespace foundation {

// A transport failure of an HTTP request: no complete answer arrived.
class NetworkException : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

struct HttpResponse {
    QString body;
    int status = 0;

    bool operator==(const HttpResponse&) const = default;
};

// Header names and values in the order they are set.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpGetOptions {
    HttpHeaders headers;
    // Bounds connecting, waiting for the response and reading the body, each on its own.
    std::chrono::milliseconds timeout{10000};
    // A larger body fails with NetworkException instead of filling memory.
    qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
};

// One GET. Yields the body (strict UTF-8) and the status for any status, 4xx and 5xx included.
// Fails with NetworkException on socket, protocol and TLS failures, with TimeoutException when a
// phase runs over, and with FormatException when the body is not UTF-8.
// The manager must outlive the request; it is shared for the whole run.
QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager& network, QUrl url, HttpGetOptions options = {});

// The shape every web client sends its requests through, so tests and callers can swap it.
using HttpGetFunction = std::function<QCoro::Task<HttpResponse>(QUrl url, HttpGetOptions options)>;

// httpGet over the given long-lived manager.
HttpGetFunction httpGetThrough(QNetworkAccessManager& network);

// A manager for the run that keeps nothing between requests: no cookie jar, no cache.
std::unique_ptr<QNetworkAccessManager> makeNetworkAccessManager(QObject* parent = nullptr);

// The URL with its query replaced by the items in order, each percent-encoded except for the
// unreserved characters, so "+", "," and "|" reach the server unambiguously.
QUrl withQuery(QUrl url, const QList<QPair<QString, QString>>& items);

// The URL as text without query, fragment or user info: safe to put into a message or a log.
QString redactedUrl(const QUrl& url);

}  // namespace foundation
