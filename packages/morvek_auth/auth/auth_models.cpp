#include "morvek_auth/auth/auth_models.h"

namespace morvek_auth {

using foundation::fromStdString;
using foundation::toStdString;

MorvekAuthUser MorvekAuthUser::fromJson(const Json& json) {
    MorvekAuthUser user;
    user.id = foundation::requireString(json, "id");
    user.anonymous = foundation::isTrue(json, "anonymous");
    user.emailVerified = foundation::isTrue(json, "emailVerified");
    // A creation time that is missing or not a text leaves createdAt empty instead of failing the
    // whole user.
    if (auto it = json.find("createdAt"); it != json.end() && it->is_string()) {
        user.createdAt = foundation::DateTime::parseIso8601(it->get_ref<const std::string&>());
    }
    if (auto it = json.find("providers"); it != json.end() && it->is_array()) {
        for (const Json& item : *it) {
            // Items that aren't texts are skipped one by one: ["google", 5] gives just "google".
            if (item.is_string()) user.providers.append(fromStdString(item.get<std::string>()));
        }
    }
    return user;
}

Json MorvekAuthUser::toJson() const {
    Json json = Json::object();
    json["id"] = toStdString(id);
    json["anonymous"] = anonymous;
    json["emailVerified"] = emailVerified;
    // Written in UTC, so the stored text doesn't depend on the machine's time zone; operator==
    // compares moments, so the restored user still equals this one.
    if (createdAt) json["createdAt"] = toStdString(createdAt->toUtc().toIso8601());
    Json list = Json::array();
    for (const QString& provider : providers) list.push_back(toStdString(provider));
    json["providers"] = std::move(list);
    return json;
}

QString MorvekAuthUser::toString() const {
    return QStringLiteral("MorvekAuthUser(%1, anonymous: %2)")
        .arg(id, anonymous ? QStringLiteral("true") : QStringLiteral("false"));
}

bool MorvekAuthUser::operator==(const MorvekAuthUser& other) const {
    // Moments compared as moments: a restored time equals the one it was written from.
    const bool sameTime = createdAt.has_value() == other.createdAt.has_value() &&
                          (!createdAt || createdAt->isAtSameMomentAs(*other.createdAt));
    return id == other.id && anonymous == other.anonymous && emailVerified == other.emailVerified && sameTime &&
           providers == other.providers;
}

// Must agree with operator==: the time enters as microseconds since the epoch, so one moment
// written in two time zones hashes alike. A missing time counts as -1; a real time with that value
// would merely collide, as equality still tells them apart. Providers are combined in order, just
// as the lists are compared.
size_t qHash(const MorvekAuthUser& user, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, user.id);
    seed = combine(seed, user.anonymous);
    seed = combine(seed, user.emailVerified);
    seed = combine(seed, user.createdAt ? user.createdAt->microsSinceEpoch() : qint64(-1));
    for (const QString& provider : user.providers) seed = combine(seed, provider);
    return seed;
}

MorvekAuthMethods MorvekAuthMethods::fromJson(const Json& json) {
    MorvekAuthMethods result;
    if (auto it = json.find("methods"); it != json.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (item.is_string()) result.methods.append(fromStdString(item.get<std::string>()));
        }
    }
    // Absent and null both mean no bot. Another type is an error, unlike in "methods", where items
    // of a wrong type are passed over.
    if (auto it = json.find("telegramBot"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw foundation::JsonFieldException(QStringLiteral("telegramBot is not a text"));
        result.telegramBot = fromStdString(it->get<std::string>());
    }
    return result;
}

MorvekAuthException::MorvekAuthException(QString code, QString message, std::optional<int> status, Json details)
    : Exception(std::move(message)), code_(std::move(code)), status_(status), details_(std::move(details)) {}

// Decides whether a failed refresh drops the stored session. Other codes, NETWORK_ERROR and
// RATE_LIMITED among them, leave it in place so a later attempt can succeed.
bool MorvekAuthException::isSessionEnded() const {
    return code_ == QLatin1String("SESSION_REVOKED") || code_ == QLatin1String("SESSION_EXPIRED") ||
           code_ == QLatin1String("TOKEN_INVALID") || code_ == QLatin1String("USER_DISABLED");
}

QString MorvekAuthException::toString() const {
    return QStringLiteral("MorvekAuthException(") + code_ + QStringLiteral("): ") + message();
}

namespace {

struct ErrorParts {
    QString code;
    QString message;
    Json details;
};

// For status 400 and {"code":"BAD","message":5,"field":"email"} this gives code "BAD", message
// "Request failed (400)" and details {"field":"email"}: the mistyped message is replaced and
// doesn't reappear in the details. An answer that is missing or no object is treated as an empty
// one, so status 429 without a body becomes RATE_LIMITED.
ErrorParts errorParts(int status, const std::optional<Json>& answer) {
    const Json body = answer && answer->is_object() ? *answer : Json::object();
    ErrorParts parts;
    if (auto it = body.find("code"); it != body.end() && it->is_string()) {
        parts.code = fromStdString(it->get<std::string>());
    } else {
        parts.code = status == 429 ? QStringLiteral("RATE_LIMITED") : QStringLiteral("UNKNOWN");
    }
    if (auto it = body.find("message"); it != body.end() && it->is_string()) {
        parts.message = fromStdString(it->get<std::string>());
    } else {
        parts.message = QStringLiteral("Request failed (%1)").arg(status);
    }
    parts.details = Json::object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() != "code" && it.key() != "message") parts.details[it.key()] = it.value();
    }
    return parts;
}

}  // namespace

// Returns the base type by value, so an already linked provider is recognisable here only by its
// code.
MorvekAuthException errorFromStatus(int status, const std::optional<Json>& answer) {
    ErrorParts parts = errorParts(status, answer);
    return MorvekAuthException(parts.code, parts.message, status, std::move(parts.details));
}

void throwErrorFromStatus(int status, const std::optional<Json>& answer) {
    ErrorParts parts = errorParts(status, answer);
    // Thrown as its own type so a caller can catch this case by type; handlers for
    // MorvekAuthException still receive it.
    if (parts.code == QLatin1String("PROVIDER_ALREADY_LINKED")) {
        throw MorvekProviderAlreadyLinkedException(parts.code, parts.message, status, std::move(parts.details));
    }
    throw MorvekAuthException(parts.code, parts.message, status, std::move(parts.details));
}

}  // namespace morvek_auth
