/*
 * Plays the account server over HTTP for tests, keeping users and tokens in memory. Each request
 * goes through `handle`, which tries the test's overrides first, then the API key, then the
 * routes. Sign-in, linking and refresh all end in `session`, which issues a new token pair. A
 * refresh token lives in `refreshTokens_` until it is used, signed out or revoked, and is then
 * remembered in `revoked_`, so a later refresh can tell an ended session from an unknown token.
 */
#include "testing/fake_account_service.h"

namespace testing_support {

namespace {

using Json = FakeAccountService::Json;

FakeReply jsonReply(int status, const Json& body) {
    return FakeReply::json(status, QByteArray::fromStdString(body.dump()));
}

FakeReply error(int status, const char* code, const char* message) {
    return jsonReply(status, Json{{"code", code}, {"message", message}});
}

// Gives none for a body that is not an object, a missing key or a value that is not a string, so
// the routes answer all three with the same 400. An empty string counts as present.
std::optional<QString> textField(const Json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

FakeAccountService::FakeAccountService(QByteArray apiKey) : apiKey_(std::move(apiKey)) {
    methods_ = Json{{"methods", Json::array({"anonymous", "password"})}};
    server_.setHandler([this](const RecordedRequest& request) {
        FakeReply reply = handle(request);
        // Delays and holds are added after `handle`, so they apply to overridden replies too. They
        // go by path alone, whatever the method.
        if (auto it = delays_.find(request.path); it != delays_.end()) reply.headersAfter = it->second;
        if (auto it = holds_.find(request.path); it != holds_.end()) reply.heldBy = it->second;
        return reply;
    });
}

QString FakeAccountService::baseUrl() const { return server_.url(QStringLiteral("/")).toString(); }

std::vector<RecordedRequest> FakeAccountService::requestsTo(const QString& path) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server_.requests())
        if (request.path == path) found.push_back(request);
    return found;
}

FakeAccountService::Json FakeAccountService::bodyOf(const RecordedRequest& request) {
    if (request.body.isEmpty()) return Json();
    // With exceptions off, malformed JSON gives a discarded value instead of throwing. It is not
    // an object, so `textField` finds nothing in it.
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// Adds the user without a session: a client still has to sign in to get tokens. The counter is
// shared with the tokens, so the numbers in ids can have gaps.
QString FakeAccountService::addAccount(const QString& email, const QString& password, bool emailVerified) {
    User user;
    user.id = QStringLiteral("user-%1").arg(++counter_);
    user.anonymous = false;
    user.emailVerified = emailVerified;
    user.email = email;
    user.password = password;
    user.createdAt = QStringLiteral("2026-01-02T03:04:05.000Z");
    users_[user.id] = user;
    return user.id;
}

// Replies queue up per path. One marked `once` leaves after its use; any other stays at the front
// and hides those queued behind it. With A once and then B lasting, the first request gets A and
// all later ones B.
void FakeAccountService::override(const QString& path, FakeReply reply, bool once) {
    overrides_[path].push_back({std::move(reply), once});
}

// Only refresh tokens end here. Access tokens already given out still work, so the client notices
// at its next refresh, which answers SESSION_REVOKED.
void FakeAccountService::revokeAllOf(const QString& userId) {
    for (auto it = refreshTokens_.begin(); it != refreshTokens_.end();) {
        if (it->second == userId) {
            revoked_.insert(it->first);
            it = refreshTokens_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<QString> FakeAccountService::userOfAccess(const QString& accessToken) const {
    auto it = accessTokens_.find(accessToken);
    if (it == accessTokens_.end()) return std::nullopt;
    return it->second;
}

// Each call takes two numbers: with the counter at 4 it gives refresh-5 and access-6. Earlier
// sessions of the user stay valid. `expiresIn_` is only reported to the client, as `userOfAccess`
// checks no age.
FakeReply FakeAccountService::session(const QString& userId) {
    const QString refresh = QStringLiteral("refresh-%1").arg(++counter_);
    const QString access = QStringLiteral("access-%1").arg(++counter_);
    refreshTokens_[refresh] = userId;
    accessTokens_[access] = userId;
    return jsonReply(200, Json{{"accessToken", access.toStdString()},
                               {"refreshToken", refresh.toStdString()},
                               {"userId", userId.toStdString()},
                               {"expiresIn", expiresIn_}});
}

FakeReply FakeAccountService::userReply(const User& user) const {
    // The list follows the user's state, so an anonymous user who links a password changes from
    // "anonymous" to "password".
    Json providers = Json::array();
    if (user.anonymous) providers.push_back("anonymous");
    if (user.password) providers.push_back("password");
    Json body{{"id", user.id.toStdString()},
              {"anonymous", user.anonymous},
              {"emailVerified", user.emailVerified},
              {"createdAt", user.createdAt.toStdString()},
              {"providers", providers}};
    return jsonReply(200, body);
}

// Returns a pointer into `users_`, so what a route changes through it is kept. Null covers a
// missing header, another scheme and an unknown token alike.
FakeAccountService::User* FakeAccountService::bearerUser(const RecordedRequest& request) {
    const std::optional<QByteArray> header = request.header("authorization");
    if (!header || !header->startsWith("Bearer ")) return nullptr;
    // Skips the 7 characters of "Bearer ", space included.
    const std::optional<QString> id = userOfAccess(QString::fromUtf8(header->mid(7)));
    if (!id) return nullptr;
    auto it = users_.find(*id);
    return it == users_.end() ? nullptr : &it->second;
}

FakeReply FakeAccountService::handle(const RecordedRequest& request) {
    // Comes before the key check, so an override answers even a request with a wrong key.
    if (auto it = overrides_.find(request.path); it != overrides_.end() && !it->second.empty()) {
        // Copied first, because the erase below destroys the queued entry.
        FakeReply reply = it->second.front().first;
        if (it->second.front().second) it->second.erase(it->second.begin());
        return reply;
    }
    // A missing header compares unequal to the key, so it is refused like a wrong one.
    if (request.header("x-api-key") != apiKey_) return error(401, "INVALID_API_KEY", "Unknown API key");
    const Json body = bodyOf(request);
    const QString& path = request.path;
    const QByteArray& method = request.method;

    if (method == "GET" && path == QLatin1String("/v1/methods")) return jsonReply(200, methods_);
    if (method == "GET" && path == QLatin1String("/v1/me")) {
        User* user = bearerUser(request);
        if (!user) return error(401, "UNAUTHENTICATED", "Sign in first");
        return userReply(*user);
    }
    // The routes below take POST only; another method on their paths gets the 404 of an unknown
    // route.
    if (method != "POST") return error(404, "NOT_FOUND", "No such route");

    if (path == QLatin1String("/v1/anonymous")) {
        User user;
        user.id = QStringLiteral("user-%1").arg(++counter_);
        user.createdAt = QStringLiteral("2026-01-02T03:04:05.000Z");
        users_[user.id] = user;
        return session(user.id);
    }
    if (path == QLatin1String("/v1/password/sign-in")) {
        const auto email = textField(body, "email");
        const auto password = textField(body, "password");
        if (!email || !password) return error(400, "INVALID_INPUT", "email and password are required");
        // A user without an e-mail holds none and so never matches. An unknown address and a wrong
        // password get the same answer.
        for (auto& [id, user] : users_) {
            if (user.email == email) {
                if (user.password != password) return error(401, "INVALID_CREDENTIALS", "Wrong e-mail or password");
                return session(id);
            }
        }
        return error(401, "INVALID_CREDENTIALS", "Wrong e-mail or password");
    }
    if (path == QLatin1String("/v1/link/password")) {
        User* user = bearerUser(request);
        if (!user) return error(401, "UNAUTHENTICATED", "Sign in first");
        const auto email = textField(body, "email");
        const auto password = textField(body, "password");
        if (!email || !password) return error(400, "INVALID_INPUT", "email and password are required");
        // Seven characters are refused, eight pass.
        if (password->size() < 8) return error(400, "WEAK_PASSWORD", "Password too short");
        // The caller is among the users searched: linking again with the same address answers
        // EMAIL_TAKEN, with a new free one PROVIDER_ALREADY_LINKED.
        for (const auto& [id, other] : users_) {
            if (other.email == email) return error(409, "EMAIL_TAKEN", "This e-mail has an account");
        }
        if (user->password) return error(409, "PROVIDER_ALREADY_LINKED", "A password is linked already");
        // The user keeps its id, so what belonged to the anonymous account stays with it.
        user->anonymous = false;
        user->email = email;
        user->password = password;
        return session(user->id);
    }
    if (path == QLatin1String("/v1/token/refresh")) {
        const auto token = textField(body, "refreshToken");
        if (!token) return error(400, "INVALID_INPUT", "refreshToken is required");
        auto it = refreshTokens_.find(*token);
        if (it == refreshTokens_.end()) {
            if (revoked_.count(*token)) return error(401, "SESSION_REVOKED", "The session was ended");
            return error(401, "TOKEN_INVALID", "Unknown refresh token");
        }
        // Each refresh token works once. The id is copied before the erase ends the iterator, and
        // a second use of the token answers SESSION_REVOKED.
        const QString userId = it->second;
        refreshTokens_.erase(it);
        revoked_.insert(*token);
        return session(userId);
    }
    if (path == QLatin1String("/v1/password/forgot")) {
        // Accepted whether or not an account has this address.
        if (!textField(body, "email")) return error(400, "INVALID_INPUT", "email is required");
        return jsonReply(202, Json{{"ok", true}});
    }
    if (path == QLatin1String("/v1/sign-out")) {
        const auto token = textField(body, "refreshToken");
        if (!token) return error(400, "INVALID_INPUT", "refreshToken is required");
        // Erasing an unknown token does nothing, so signing out twice succeeds both times.
        refreshTokens_.erase(*token);
        revoked_.insert(*token);
        return jsonReply(200, Json{{"ok", true}});
    }
    return error(404, "NOT_FOUND", "No such route");
}

}  // namespace testing_support
