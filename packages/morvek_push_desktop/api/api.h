#pragma once

#include "foundation/core/errors.h"
#include "morvek_push_desktop/api/auth_error.h"
#include "morvek_push_desktop/core/store.h"
#include "morvek_push_desktop/core/timers.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morvek_push {

class SdkDiagnostics;

// A failed call to the push service: a status outside 2xx, or no status for a transport failure.
class PushApiException : public foundation::Exception {
public:
    // Without a reason: "http<status>" for 400..599, else "other".
    PushApiException(std::optional<int> status, QString message, std::optional<QString> reason = std::nullopt,
                     std::optional<QString> code = std::nullopt);
    const std::optional<int>& status() const { return status_; }
    const QString& reason() const { return reason_; }
    const std::optional<QString>& code() const { return code_; }
    // "PushApiException(<status or null>, [<code>: ]<message>)".
    QString toString() const override;

    // Whether the call may pass later: a transport failure, 408, 429 or 500 and up.
    bool retryable() const;

private:
    std::optional<int> status_;
    QString reason_;
    std::optional<QString> code_;
};

// A reply that decoded but lacks a field or holds one of the wrong type.
class PushReplyException : public foundation::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return QStringLiteral("PushReplyException: ") + message(); }
};

// Whether a failure may pass later (see PushApiException::retryable); other failures count as
// passing later too.
bool mayPassLater(const std::exception_ptr& failure);

struct PushEndpoint {
    QString host;
    int port = 0;
    bool tls = true;

    bool operator==(const PushEndpoint&) const = default;
    // "host:port".
    QString toString() const { return host + QLatin1Char(':') + QString::number(port); }
};

// The device's broker registration as the push service answered it.
struct Registration {
    QString deviceId;
    QString subscriptionId;
    QString appId;
    QString token;                  // the broker password
    QList<PushEndpoint> endpoints;  // in the order to try

    bool operator==(const Registration&) const = default;

    // From the register reply; a missing or mistyped field throws a FormatException.
    static Registration parse(const Json& reply);
    // The stored form under the state key "registration".
    Json toJson() const;
    // Reads the stored form; any missing or mistyped field gives none.
    static std::optional<Registration> fromJson(const std::optional<Json>& stored);

    Registration withDeviceId(QString id) const {
        Registration copy = *this;
        copy.deviceId = std::move(id);
        return copy;
    }
    Registration withToken(QString newToken) const {
        Registration copy = *this;
        copy.token = std::move(newToken);
        return copy;
    }
};

// The user's access token, or none when nobody is signed in.
using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

struct PushApiOptions {
    // The push service's HTTPS origin; trailing "/" are dropped.
    QString baseUrl;
    QString apiKey;
    TokenProvider tokenProvider;
    std::shared_ptr<SdkDiagnostics> diagnostics;
    // Shared for the run; must outlive the client.
    QNetworkAccessManager* network = nullptr;
    std::shared_ptr<PushTimers> timers = PushTimers::system();
    std::chrono::milliseconds requestTimeout{20000};
    std::chrono::milliseconds tokenTimeout{10000};
};

struct InAppFetchResult {
    std::optional<QString> etag;
    QList<Json> messages;
};

// The push client's only road to the push service: JSON POSTs with the API key, the client kind,
// the user token and the diagnostics headers.
class PushApi {
public:
    static constexpr const char* sdkHeader = "windows-desktop/0.1.2";

    explicit PushApi(PushApiOptions options);

    // POST /devices/register.
    QCoro::Task<Registration> registerDevice(Json body);
    // POST /devices/<id>/mqtt-token/refresh; the new broker token.
    QCoro::Task<QString> refreshToken(QString deviceId);
    // POST /receipts/<kind>.
    QCoro::Task<void> receipt(QString kind, Json body);
    // POST /in-app/fetch; none on 304.
    QCoro::Task<std::optional<InAppFetchResult>> fetchInApp(Json body, std::optional<QString> etag);
    // POST /in-app/impression.
    QCoro::Task<void> inAppEvent(Json body);

    // Takes every authentication event; failures inside it are swallowed.
    void setAuthErrorHook(std::function<void(const MorvekPushAuthErrorEvent&)> hook) { authHook_ = std::move(hook); }

    struct Response {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    // The auth event a reply reports, if any.
    static std::optional<MorvekPushAuthErrorEvent> authFailureOf(const Response& response);

private:
    QCoro::Task<Response> send(QString path, std::optional<Json> body, QList<QPair<QByteArray, QByteArray>> extra = {});
    QCoro::Task<Response> sendOnce(const QString& path, const std::optional<Json>& body,
                                   const QList<QPair<QByteArray, QByteArray>>& extra,
                                   const std::optional<QString>& token);
    QCoro::Task<std::optional<QString>> userToken();
    void hand(const MorvekPushAuthErrorEvent& event) noexcept;
    static Json readJson(const Response& response);

    PushApiOptions options_;
    QString base_;
    std::function<void(const MorvekPushAuthErrorEvent&)> authHook_;
};

}  // namespace morvek_push
