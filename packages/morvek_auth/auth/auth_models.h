#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

namespace morvek_auth {

using foundation::Json;

// The signed-in user of the account service.
struct MorvekAuthUser {
    QString id;
    bool anonymous = false;
    bool emailVerified = false;
    std::optional<foundation::DateTime> createdAt;
    QStringList providers;

    // Throws JsonFieldException when "id" is not a text; every other field reads leniently.
    static MorvekAuthUser fromJson(const Json& json);
    // Keys in the order of the fields; "createdAt" in UTC and left out when none.
    Json toJson() const;
    // "MorvekAuthUser(<id>, anonymous: <true|false>)".
    QString toString() const;

    bool operator==(const MorvekAuthUser& other) const;
};

size_t qHash(const MorvekAuthUser& user, size_t seed = 0);

// The sign-in methods the service offers.
struct MorvekAuthMethods {
    QStringList methods;
    std::optional<QString> telegramBot;

    bool anonymous() const { return methods.contains(QStringLiteral("anonymous")); }
    // Throws JsonFieldException when "telegramBot" is present but not a text.
    static MorvekAuthMethods fromJson(const Json& json);
};

// A failure of the account service, with the service's code; network failures as "NETWORK_ERROR".
class MorvekAuthException : public foundation::Exception {
public:
    MorvekAuthException(QString code, QString message, std::optional<int> status = std::nullopt,
                        Json details = Json::object());

    const QString& code() const { return code_; }
    const std::optional<int>& status() const { return status_; }
    // The error answer's other keys.
    const Json& details() const { return details_; }

    bool isNetworkError() const { return code_ == QLatin1String("NETWORK_ERROR"); }
    // The service ended the session: the refresh token is of no further use.
    bool isSessionEnded() const;

    // "MorvekAuthException(<code>): <message>".
    QString toString() const override;

private:
    QString code_;
    std::optional<int> status_;
    Json details_;
};

// The service's "PROVIDER_ALREADY_LINKED".
class MorvekProviderAlreadyLinkedException : public MorvekAuthException {
public:
    using MorvekAuthException::MorvekAuthException;
};

// The error thrown for a non-2xx answer: the answer's "code" and "message" when texts, the rest
// as details.
MorvekAuthException errorFromStatus(int status, const std::optional<Json>& answer);
[[noreturn]] void throwErrorFromStatus(int status, const std::optional<Json>& answer);

}  // namespace morvek_auth
