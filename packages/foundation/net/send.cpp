/*
 * Sends one HTTP request through a QNetworkAccessManager as a coroutine and returns its status,
 * headers and body, or throws. After the address check, the request goes out with cookies, cache
 * and credential reuse switched off, and the coroutine waits for the reply to finish. Meanwhile
 * signal handlers collect the body, restart the timer and record in a shared ReplyState why a
 * reply was aborted. Those records are examined before Qt's own error, because an abort made here
 * would otherwise look like an ordinary cancellation.
 */
#include "foundation/net/send.h"

#include "foundation/core/number_text.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <memory>

namespace foundation {
namespace {

// Shared between the coroutine and the slots on the reply. timedOut and tooLarge are set before
// the abort they explain.
struct ReplyState {
    QByteArray body;
    bool timedOut = false;
    bool tooLarge = false;
    bool headersSeen = false;
    bool certificateRefused = false;
};

// Connection and proxy failures, and a broken exchange: no complete answer arrived, whatever
// status line may have come first. Every other error only reflects the HTTP status.
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers connection errors below 100 and proxy errors from 101 to 199. ProtocolFailure
    // lies outside that range and is named separately, while ContentNotFoundError (203), which a
    // 404 produces, yields false.
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

QString secondsText(std::chrono::milliseconds timeout) {
    const double seconds = static_cast<double>(timeout.count()) / 1000.0;
    QString text = numberText(seconds);
    // Whole seconds lose their fraction: a text of "10.0" for 10000 ms becomes "10".
    if (text.endsWith(QStringLiteral(".0"))) text.chop(2);
    return text;
}

// A Qt error text may quote the URL; keep queries (which may hold a key) out of it.
QString redactedError(QString text, const QUrl& url) {
    const QString safe = redactedUrl(url);
    // The text may quote the URL in encoded or readable form, so each spelling is replaced. Empty
    // ones are skipped, since replacing an empty string would insert the new text around every
    // character.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()}) {
        if (!form.isEmpty()) text.replace(form, safe);
    }
    // The query may also appear without the rest of the URL, so it is cut on its own, both encoded
    // and decoded.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        text.replace(query, QStringLiteral("…"));
        text.replace(url.query(QUrl::FullyDecoded), QStringLiteral("…"));
    }
    return text;
}

}  // namespace

std::optional<QByteArray> HttpReply::header(const QByteArray& name) const {
    const QByteArray wanted = name.toLower();
    // Names match without regard to case, and the first match wins when a header is repeated.
    for (const auto& [key, value] : headers) {
        if (key.toLower() == wanted) return value;
    }
    return std::nullopt;
}

SendOptions serviceSendOptions(std::chrono::milliseconds timeout, TimeoutPhases phases, qint64 maxBodyBytes) {
    SendOptions options;
    options.timeout = timeout;
    options.phases = phases;
    options.maxBodyBytes = maxBodyBytes;
    options.httpsOnly = true;
    // A 3xx answer then comes back to the caller as a status, and the request is not repeated at
    // another address.
    options.followRedirects = false;
    return options;
}

bool isLoopbackUrl(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpReply> send(QNetworkAccessManager& network, HttpRequest request, SendOptions options) {
    const QUrl url = request.url;
    const QString host = url.host();
    // This runs before a reply is created, so nothing is sent to a refused address.
    if (options.httpsOnly && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 &&
        !isLoopbackUrl(url)) {
        throw InsecureOriginException(
            QStringLiteral("Refused to send to %1: not an https address").arg(redactedUrl(url)));
    }

    QNetworkRequest outgoing(url);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!options.followRedirects) {
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    for (const auto& [name, value] : request.headers) outgoing.setRawHeader(name, value);

    QNetworkReply* reply = nullptr;
    if (request.method == "GET" && !request.body) {
        reply = network.get(outgoing);
    } else if (request.method == "POST") {
        reply = network.post(outgoing, request.body.value_or(QByteArray()));
    } else {
        reply = network.sendCustomRequest(outgoing, request.method, request.body.value_or(QByteArray()));
    }
    // The reply may still be emitting when this frame ends: cut it loose, then delete it later.
    auto release = [](QNetworkReply* r) {
        // Disconnecting comes first because abort() can emit finished at once, and no slot may run
        // while the frame is being torn down.
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
        r->deleteLater();
    };
    std::unique_ptr<QNetworkReply, decltype(release)> guard(reply, release);

    auto state = std::make_shared<ReplyState>();
    // Declared after the guard, so it is destroyed first. Slots that hold its address also use it
    // as their context object, so their connections end with it.
    QTimer phase;
    phase.setSingleShot(true);
    phase.setTimerType(Qt::PreciseTimer);
    const auto timeout = options.timeout;
    const qint64 maxBody = options.maxBodyBytes;
    QObject::connect(&phase, &QTimer::timeout, reply, [state, reply] {
        state->timedOut = true;
        reply->abort();
    });
    // Each step gets the full time: with 10 s, connecting, waiting for the headers and reading the
    // body may take 10 s apiece. Once headers are seen, a late requestSent must not restart the
    // body's time.
    if (options.phases == TimeoutPhases::eachStep) {
        QObject::connect(reply, &QNetworkReply::requestSent, &phase, [&phase, state, timeout] {
            if (!state->headersSeen) phase.start(timeout);
        });
    }
    if (options.phases == TimeoutPhases::whileSilent) {
        auto restart = [&phase, timeout] { phase.start(timeout); };
        QObject::connect(reply, &QNetworkReply::requestSent, &phase, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, &phase, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &phase, restart);
    }
    // Only the first metaDataChanged restarts the timer, as the signal can come more than once.
    // Under wholeExchange nothing restarts it, so the single start below bounds everything.
    if (options.phases != TimeoutPhases::wholeExchange) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &phase, [&phase, state, timeout] {
            if (state->headersSeen) return;
            state->headersSeen = true;
            phase.start(timeout);
        });
    }
    // The errors are not ignored, so Qt still fails the connection; the flag only carries the
    // cause into the exception.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [state](const QList<QSslError>& errors) {
        if (!errors.isEmpty()) state->certificateRefused = true;
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [state, reply, maxBody] {
        if (state->tooLarge) return;
        state->body += reply->readAll();
        // A body of exactly maxBody bytes is accepted. One byte more frees what was collected and
        // ends the transfer.
        if (state->body.size() > maxBody) {
            state->tooLarge = true;
            state->body.clear();
            reply->abort();
        }
    });
    phase.start(timeout);

    // finished is not emitted again for a reply that is already done, so waiting for it then would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    phase.stop();

    if (state->timedOut || reply->error() == QNetworkReply::TimeoutError) {
        throw TimeoutException(QStringLiteral("No answer from %1 within %2 s").arg(host, secondsText(timeout)));
    }
    if (state->tooLarge) {
        throw NetworkException(QStringLiteral("The reply from %1 is larger than %2 bytes").arg(host).arg(maxBody));
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 has an error but also a status, so it is returned as an answer. A connection lost
    // after a 200 is a transport error and throws despite its status.
    if (error != QNetworkReply::NoError && (isTransportError(error) || !statusValue.isValid())) {
        throw HttpTransportException(redactedError(reply->errorString(), url), static_cast<int>(error),
                                     state->certificateRefused);
    }
    if (!statusValue.isValid()) {
        throw NetworkException(QStringLiteral("No HTTP status in the reply from %1").arg(host));
    }
    // Bytes may remain that no readyRead handler has taken, so they are added here and the limit
    // is checked again.
    state->body += reply->readAll();
    if (state->body.size() > maxBody) {
        throw NetworkException(QStringLiteral("The reply from %1 is larger than %2 bytes").arg(host).arg(maxBody));
    }

    HttpReply answer;
    answer.status = statusValue.toInt();
    answer.body = std::move(state->body);
    answer.headers = reply->rawHeaderPairs();
    co_return answer;
}

}  // namespace foundation
