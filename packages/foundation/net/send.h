#pragma once

#include "foundation/net/http_get.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace foundation {

// No complete answer arrived, with the HTTP client's own words for why.
class HttpTransportException : public NetworkException {
public:
    HttpTransportException(QString message, int networkError, bool certificateRefused)
        : NetworkException(std::move(message)), networkError_(networkError), certificateRefused_(certificateRefused) {}
    // The QNetworkReply::NetworkError.
    int networkError() const { return networkError_; }
    // The peer's certificate was refused during the handshake.
    bool certificateRefused() const { return certificateRefused_; }

private:
    int networkError_;
    bool certificateRefused_;
};

// The request was not sent: its origin is neither https nor this computer.
class InsecureOriginException : public NetworkException {
public:
    using NetworkException::NetworkException;
};

// Where a request's time-out starts afresh. Each phase gets the whole time-out.
enum class TimeoutPhases {
    wholeExchange,  // one limit from the start to the last byte
    headThenBody,   // until the response head, then again for the body
    eachStep,       // connecting and sending, waiting for the head, reading the body
    whileSilent,    // afresh whenever bytes move: a limit on silence, not on a slow transfer
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    // None sends no body.
    std::optional<QByteArray> body;
};

struct SendOptions {
    std::chrono::milliseconds timeout{10000};
    TimeoutPhases phases = TimeoutPhases::eachStep;
    // A larger body fails the request instead of filling memory.
    qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
    // Refuse an origin that is not https, unless it is this computer: what carries keys,
    // passwords and tokens must not travel in clear because a setting was mistyped.
    bool httpsOnly = false;
    bool followRedirects = true;
};

// What the clients of the maker's services send with: https only (or this computer), no
// redirects followed, the answer capped.
SendOptions serviceSendOptions(std::chrono::milliseconds timeout, TimeoutPhases phases, qint64 maxBodyBytes);

struct HttpReply {
    int status = 0;
    QByteArray body;
    // Names as the server wrote them, in its order.
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name, compared without case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Whether the URL's host is this computer (localhost, 127.0.0.0/8, ::1).
bool isLoopbackUrl(const QUrl& url);

// One request, nothing kept between requests (no cookies, cache or stored credentials). Yields
// the status, headers and body for any status. Fails with InsecureOriginException before
// sending, TimeoutException when a phase runs over, HttpTransportException on socket, protocol
// and TLS failures and NetworkException for a body over the cap or a reply without status.
// Error texts never hold the URL's query. The manager must outlive the request.
QCoro::Task<HttpReply> send(QNetworkAccessManager& network, HttpRequest request, SendOptions options = {});

}  // namespace foundation
