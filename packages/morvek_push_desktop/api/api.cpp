/*
 * Talks to the push service by HTTP POST and turns its replies into registrations, tokens and
 * in-app messages. The public calls go through send, which fetches a user token, lets sendOnce do
 * one exchange, and repeats it once with a new token if the first was reported expired. sendOnce
 * adds the diagnostics report and maps transport failures to PushApiException, while HTTP error
 * statuses come back as a Response that readJson turns into an exception. Sign-in problems also go
 * to the auth hook. A registration is stored in a flatter form than the one received.
 */
#include "morvek_push_desktop/api/api.h"

#include "foundation/net/send.h"
#include "morvek_push_desktop/core/diagnostics.h"

#include <QNetworkReply>
#include <QUrl>

#include <cmath>

namespace morvek_push {
namespace {

constexpr qint64 maxReplyBytes = qint64(16) * 1024 * 1024;

// 503 gives "http503"; no status, or one outside 400 to 599 such as 302, gives "other".
QString defaultReason(std::optional<int> status) {
    if (status && *status >= 400 && *status <= 599) return QStringLiteral("http") + QString::number(*status);
    return QStringLiteral("other");
}

QString textForm(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

const Json& field(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw PushReplyException(QStringLiteral("Missing field \"%1\"").arg(QLatin1String(key)));
    return *it;
}

QString stringField(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string()) {
        throw PushReplyException(QStringLiteral("Field \"%1\" is not a string").arg(QLatin1String(key)));
    }
    return QString::fromStdString(value.get<std::string>());
}

// Drops the fraction before the range check, so 1883.9 becomes 1883 and 65535.7 passes as 65535,
// while 65536 throws. The check has to precede the cast, because converting a double that does not
// fit an int is undefined.
int intField(const Json& value, const char* key) {
    if (!value.is_number()) {
        throw PushReplyException(QStringLiteral("Field \"%1\" is not a number").arg(QLatin1String(key)));
    }
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || number < 0 || number > 65535) {
        throw PushReplyException(QStringLiteral("Field \"%1\" is not a port").arg(QLatin1String(key)));
    }
    return static_cast<int>(number);
}

// Only a literal false turns the flag off. A missing key, null, 0 or the text "false" count as
// true, so an unclear reply keeps TLS on.
bool notFalse(const Json& object, const char* key) {
    auto it = object.find(key);
    return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}

// What a transport failure of the HTTP client is, in the diagnostics' words.
QString causeReason(QNetworkReply::NetworkError error, bool certificateErrors) {
    switch (error) {
        case QNetworkReply::HostNotFoundError: return QStringLiteral("dns");
        case QNetworkReply::SslHandshakeFailedError:
            return certificateErrors ? QStringLiteral("cert") : QStringLiteral("tls_handshake");
        case QNetworkReply::ConnectionRefusedError: return QStringLiteral("refused");
        case QNetworkReply::RemoteHostClosedError: return QStringLiteral("reset");
        case QNetworkReply::TimeoutError: return QStringLiteral("timeout");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError: return QStringLiteral("socket");
        default: return QStringLiteral("other");
    }
}

// Held by askToken and userToken through a shared_ptr, so a provider that answers after the time
// limit still writes into a live object, which nobody reads any more.
struct TokenWait {
    std::optional<QString> value;
    bool failed = false;
    OneShot done;
};

// Runs apart from the caller so the caller can stop waiting after the time limit.
QCoro::Task<void> askToken(TokenProvider provider, std::shared_ptr<TokenWait> wait) {
    try {
        wait->value = co_await provider();
    } catch (...) {
        wait->failed = true;
    }
    // Fired last and on both paths, so whoever sees done fired finds the outcome already set.
    wait->done.fire();
}

}  // namespace

PushApiException::PushApiException(std::optional<int> status, QString message, std::optional<QString> reason,
                                   std::optional<QString> code)
    : Exception(std::move(message)),
      status_(status),
      reason_(reason ? *reason : defaultReason(status)),
      code_(std::move(code)) {}

QString PushApiException::toString() const {
    QString text = QStringLiteral("PushApiException(") +
                   (status_ ? QString::number(*status_) : QStringLiteral("null")) + QStringLiteral(", ");
    if (code_) text += *code_ + QStringLiteral(": ");
    return text + message() + QLatin1Char(')');
}

// An exception without a status, such as sendOnce throws for timeouts and transport errors, counts
// as retryable. Of the statuses, 408, 429 and 500 upwards do; 401 and 404 do not.
bool PushApiException::retryable() const {
    if (!status_) return true;
    return *status_ == 408 || *status_ == 429 || *status_ >= 500;
}

// failure must not be null, since rethrow_exception is undefined for null. Anything that is not a
// PushApiException counts as able to pass.
bool mayPassLater(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PushApiException& e) {
        return e.retryable();
    } catch (...) {
        return true;
    }
}

Registration Registration::parse(const Json& reply) {
    if (!reply.is_object()) throw PushReplyException(QStringLiteral("The registration reply is not an object"));
    const Json& mqtt = field(reply, "mqtt");
    if (!mqtt.is_object()) throw PushReplyException(QStringLiteral("Field \"mqtt\" is not an object"));
    PushEndpoint primary;
    primary.host = stringField(mqtt, "host");
    // tlsPort wins over port: 8883 with a port of 1883 gives 8883, and port is not looked at. A
    // null tlsPort counts as absent, and port is then required.
    auto tlsPort = mqtt.find("tlsPort");
    if (tlsPort != mqtt.end() && !tlsPort->is_null()) {
        primary.port = intField(*tlsPort, "tlsPort");
    } else {
        primary.port = intField(field(mqtt, "port"), "port");
    }
    primary.tls = notFalse(mqtt, "secure");

    QList<PushEndpoint> listed;
    auto extra = reply.find("mqttEndpoints");
    if (extra != reply.end() && extra->is_array()) {
        int taken = 0;
        for (const auto& item : *extra) {
            if (!item.is_object()) continue;
            // Counts objects, duplicates included. The sixth ends the loop before its fields are
            // read, so at most five are taken and a malformed sixth cannot make the reply fail.
            if (taken++ == 5) break;
            PushEndpoint endpoint{stringField(item, "host"), intField(field(item, "port"), "port"),
                                  notFalse(item, "tls")};
            if (!listed.contains(endpoint)) listed.append(endpoint);
        }
    }
    // The primary goes last unless the list already has it, so the result is never empty and holds
    // at most six endpoints.
    if (!listed.contains(primary)) listed.append(primary);

    Registration registration;
    // A missing deviceId is accepted and left empty, but a reply without subscriptionId must carry
    // that value as id.
    registration.deviceId = reply.contains("deviceId") ? stringField(reply, "deviceId") : QString();
    registration.subscriptionId =
        reply.contains("subscriptionId") ? stringField(reply, "subscriptionId") : stringField(reply, "id");
    registration.appId = stringField(reply, "appId");
    registration.token = stringField(mqtt, "token");
    registration.endpoints = listed;
    return registration;
}

// Puts token and endpoints at the top level, not under mqtt, so the result is meant for fromJson
// and cannot be read by parse.
Json Registration::toJson() const {
    Json out = Json::object();
    out["deviceId"] = deviceId.toStdString();
    out["subscriptionId"] = subscriptionId.toStdString();
    out["appId"] = appId.toStdString();
    out["token"] = token.toStdString();
    Json list = Json::array();
    for (const auto& e : endpoints)
        list.push_back(Json{{"host", e.host.toStdString()}, {"port", e.port}, {"tls", e.tls}});
    out["endpoints"] = std::move(list);
    return out;
}

// Turns every defect into nullopt, so a damaged record looks like no record. Endpoints that are
// not objects are skipped, but an object with a bad field rejects the whole record. An empty list
// is accepted.
std::optional<Registration> Registration::fromJson(const std::optional<Json>& stored) {
    if (!stored || !stored->is_object()) return std::nullopt;
    try {
        Registration r;
        r.deviceId = stringField(*stored, "deviceId");
        r.subscriptionId = stringField(*stored, "subscriptionId");
        r.appId = stringField(*stored, "appId");
        r.token = stringField(*stored, "token");
        const Json& list = field(*stored, "endpoints");
        if (!list.is_array()) return std::nullopt;
        for (const auto& item : list) {
            if (!item.is_object()) continue;
            r.endpoints.append(
                {stringField(item, "host"), intField(field(item, "port"), "port"), notFalse(item, "tls")});
        }
        return r;
    } catch (...) {
        return std::nullopt;
    }
}

// Relies on sendOnce having lowered the stored names. With repeated headers the first one wins.
std::optional<QByteArray> PushApi::Response::header(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower) return value;
    }
    return std::nullopt;
}

PushApi::PushApi(PushApiOptions options) : options_(std::move(options)) {
    // The paths given to send start with a slash, so a base ending in /v1// is cut to /v1.
    base_ = options_.baseUrl;
    while (base_.endsWith(QLatin1Char('/'))) base_.chop(1);
}

// An exception leaving a noexcept function ends the program, so whatever the hook throws is
// swallowed here.
void PushApi::hand(const MorvekPushAuthErrorEvent& event) noexcept {
    try {
        if (authHook_) authHook_(event);
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> PushApi::userToken() {
    if (!options_.tokenProvider) co_return std::nullopt;
    auto wait = std::make_shared<TokenWait>();
    // Not awaited: a QCoro task starts at once and runs on after its handle is dropped, which
    // leaves the wait below free to end at the time limit.
    askToken(options_.tokenProvider, wait);
    co_await sleepOrWake(options_.timers, options_.tokenTimeout, &wait->done);
    // done not fired means the time ran out; failed means the provider threw. Both are reported,
    // and the request then goes out without a token.
    if (!wait->done.fired() || wait->failed) {
        hand({QStringLiteral("token_provider_failed"),
              QStringLiteral("tokenProvider failed or did not answer in 10 s")});
        co_return std::nullopt;
    }
    if (!wait->value || wait->value->isEmpty()) co_return std::nullopt;
    co_return wait->value;
}

// The arguments are taken by value and live in this coroutine's frame, because sendOnce holds
// references to them while suspended and may run twice.
QCoro::Task<PushApi::Response> PushApi::send(QString path, std::optional<Json> body,
                                             QList<QPair<QByteArray, QByteArray>> extra) {
    std::optional<QString> token = co_await userToken();
    Response response = co_await sendOnce(path, body, extra, token);
    std::optional<MorvekPushAuthErrorEvent> event = authFailureOf(response);
    if (!event) co_return response;
    // One repeat at most. A second answer is final even if it says token_expired again, and if it
    // succeeds the first failure is not reported. Without a new token, the first failure is handed
    // over below.
    if (event->code == QLatin1String("token_expired") && token) {
        std::optional<QString> again = co_await userToken();
        if (again) {
            Response second = co_await sendOnce(path, body, extra, again);
            if (auto secondEvent = authFailureOf(second)) hand(*secondEvent);
            co_return second;
        }
    }
    hand(*event);
    co_return response;
}

QCoro::Task<PushApi::Response> PushApi::sendOnce(const QString& path, const std::optional<Json>& body,
                                                 const QList<QPair<QByteArray, QByteArray>>& extra,
                                                 const std::optional<QString>& token) {
    // Taken once, so that the report sent and the one acknowledged after a 2xx reply are the same;
    // a failed request acknowledges nothing.
    std::optional<DiagnosticsSnapshot> snapshot;
    if (options_.diagnostics) snapshot = options_.diagnostics->snapshot();

    foundation::HttpRequest request;
    request.method = "POST";
    // StrictMode does not repair the text, so path must arrive percent-encoded, as refreshToken
    // does for the device id.
    request.url = QUrl::fromEncoded((base_ + path).toUtf8(), QUrl::StrictMode);
    // In the wire order; a later header of the same name replaces an earlier one.
    foundation::HttpHeaders headers{
        {"x-api-key", options_.apiKey.toUtf8()}, {"Content-Type", "application/json"}, {"X-Morvek-SDK", sdkHeader}};
    if (token && !token->isEmpty()) headers.append(qMakePair(QByteArray("x-user-token"), token->toUtf8()));
    if (snapshot) {
        const auto header = snapshot->headerValue();
        const auto reasons = snapshot->reasonsValue();
        if (header) headers.append(qMakePair(QByteArray("X-Morvek-SDK-Report"), header->toUtf8()));
        if (reasons) headers.append(qMakePair(QByteArray("X-Morvek-SDK-Report-Reasons"), reasons->toUtf8()));
    }
    headers.append(extra);
    request.headers = std::move(headers);
    request.body = body ? foundation::encodeJson(*body) : QByteArray();

    if (!options_.network) throw PushApiException(std::nullopt, QStringLiteral("network"), QStringLiteral("state"));
    // The head gets the whole time; the body gets it again once the head is in.
    const foundation::SendOptions sending =
        foundation::serviceSendOptions(options_.requestTimeout, foundation::TimeoutPhases::headThenBody, maxReplyBytes);
    foundation::HttpReply reply;
    // Failures caught here leave as a PushApiException without a status and differ in their
    // reason. Handlers are tried from the top, so the plain NetworkException takes what the ones
    // before it did not match.
    try {
        auto sent = foundation::send(*options_.network, std::move(request), sending);
        reply = co_await std::move(sent);
    } catch (const foundation::TimeoutException&) {
        throw PushApiException(std::nullopt, QStringLiteral("timeout"), QStringLiteral("timeout"));
    } catch (const foundation::InsecureOriginException&) {
        throw PushApiException(std::nullopt, QStringLiteral("network"), QStringLiteral("insecure"));
    } catch (const foundation::HttpTransportException& e) {
        throw PushApiException(
            std::nullopt, QStringLiteral("network"),
            causeReason(static_cast<QNetworkReply::NetworkError>(e.networkError()), e.certificateRefused()));
    } catch (const foundation::NetworkException&) {
        throw PushApiException(std::nullopt, QStringLiteral("network"), QStringLiteral("other"));
    }

    Response response;
    response.status = reply.status;
    response.body = std::move(reply.body);
    for (const auto& [name, value] : reply.headers) response.headers.append({name.toLower(), value});
    if (response.status >= 200 && response.status <= 299 && snapshot) options_.diagnostics->acknowledge(*snapshot);
    co_return response;
}

// A 401 is recognised by one of three codes, a 403 by its message text in lower case. Anything
// else, an undecodable body included, gives nullopt, and send returns the reply without an event.
std::optional<MorvekPushAuthErrorEvent> PushApi::authFailureOf(const Response& response) {
    if (response.status != 401 && response.status != 403) return std::nullopt;
    try {
        const Json body = foundation::decodeJson(response.body);
        if (!body.is_object()) return std::nullopt;
        QString message;
        if (auto it = body.find("message"); it != body.end() && !it->is_null()) message = textForm(*it);
        if (response.status == 401) {
            auto it = body.find("code");
            if (it == body.end() || !it->is_string()) return std::nullopt;
            const QString code = QString::fromStdString(it->get<std::string>());
            if (code != QLatin1String("token_expired") && code != QLatin1String("token_invalid") &&
                code != QLatin1String("token_required")) {
                return std::nullopt;
            }
            return MorvekPushAuthErrorEvent{code, message.isEmpty() ? code : message};
        }
        if (message.toLower().contains(QLatin1String("does not match the user token"))) {
            return MorvekPushAuthErrorEvent{QStringLiteral("token_mismatch"), message};
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Outside 200 to 299 this throws and never returns. A 502 with an HTML body keeps the message
// "HTTP 502", because the failed decoding is swallowed, and gets the reason http502.
Json PushApi::readJson(const Response& response) {
    if (response.status < 200 || response.status > 299) {
        QString message = QStringLiteral("HTTP ") + QString::number(response.status);
        std::optional<QString> code;
        try {
            const Json body = foundation::decodeJson(response.body);
            if (body.is_object()) {
                if (auto it = body.find("message"); it != body.end() && !it->is_null()) message = textForm(*it);
                if (auto it = body.find("code"); it != body.end() && it->is_string()) {
                    code = QString::fromStdString(it->get<std::string>());
                }
            }
        } catch (...) {
        }
        throw PushApiException(response.status, message, std::nullopt, code);
    }
    // An empty body, or JSON that is not an object, becomes {}, so a caller that needs a field
    // then fails on the missing field. A decoding error in a successful reply is not caught here.
    if (response.body.isEmpty()) return Json::object();
    Json body = foundation::decodeJson(response.body);
    if (body.is_object()) return body;
    return Json::object();
}

QCoro::Task<Registration> PushApi::registerDevice(Json body) {
    const Response response = co_await send(QStringLiteral("/devices/register"), std::move(body));
    co_return Registration::parse(readJson(response));
}

QCoro::Task<QString> PushApi::refreshToken(QString deviceId) {
    // Encoding keeps the id within one path segment: a/b becomes a%2Fb.
    const QString path = QStringLiteral("/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)) +
                         QStringLiteral("/mqtt-token/refresh");
    const Response response = co_await send(path, std::nullopt);
    const Json reply = readJson(response);
    co_return stringField(reply, "token");
}

QCoro::Task<void> PushApi::receipt(QString kind, Json body) {
    // kind goes into the path unencoded, so it has to be a plain path segment already.
    const Response response = co_await send(QStringLiteral("/receipts/") + kind, std::move(body));
    readJson(response);
}

// nullopt means not modified, so the list fetched with that etag still holds; an empty messages
// list means the reply had no usable entries.
QCoro::Task<std::optional<InAppFetchResult>> PushApi::fetchInApp(Json body, std::optional<QString> etag) {
    QList<QPair<QByteArray, QByteArray>> extra;
    if (etag) extra.append({"If-None-Match", etag->toUtf8()});
    const Response response = co_await send(QStringLiteral("/in-app/fetch"), std::move(body), extra);
    // Has to come before the status check below, where readJson would turn 304 into an exception.
    if (response.status == 304) co_return std::nullopt;
    InAppFetchResult result;
    if (auto tag = response.header("etag")) result.etag = QString::fromUtf8(*tag);
    if (response.status < 200 || response.status > 299) readJson(response);
    if (!response.body.isEmpty()) {
        // The list itself, or an object holding it under "messages".
        const Json reply = foundation::decodeJson(response.body);
        // Points into reply and is null when the object has no messages, which gives an empty
        // result and no error. Entries that are not objects are dropped.
        const Json* list = &reply;
        if (reply.is_object()) {
            auto it = reply.find("messages");
            list = it != reply.end() ? &*it : nullptr;
        }
        if (list && list->is_array()) {
            for (const auto& item : *list) {
                if (item.is_object()) result.messages.append(item);
            }
        }
    }
    co_return result;
}

QCoro::Task<void> PushApi::inAppEvent(Json body) {
    const Response response = co_await send(QStringLiteral("/in-app/impression"), std::move(body));
    // Called for its exception on a failed status; the decoded reply is dropped.
    readJson(response);
}

}  // namespace morvek_push
