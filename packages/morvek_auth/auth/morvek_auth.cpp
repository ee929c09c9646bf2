/*
 * Keeps one session with the account service and hands out access tokens for it. Requests go
 * through send; bearer adds a token and retries once after a refused one. Sign-ins end in
 * startSession, which takes over the tokens, saves the refresh token and settles the user, while
 * getToken renews an ageing token through a single shared Flight. Both startSession and
 * clearSession advance sessions_ before they first wait, so slower work begun for an earlier
 * session can tell that it is outdated. Storage failures are printed and the session lives on in
 * memory. initialize must have finished before instance is called.
 */
#include "morvek_auth/auth/morvek_auth.h"

#include "foundation/net/http_get.h"
#include "foundation/net/send.h"
#include "morvek_auth/auth/auth_config.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace morvek_auth {

using foundation::DateTime;
using foundation::fromStdString;
using foundation::toStdString;

namespace {

const char* const sdkHeader = "auth-desktop/0.5.0";
// An account answer is a few hundred bytes; a larger one is not the service's.
constexpr qint64 maxAnswerBytes = qint64(1) * 1024 * 1024;

// A static inside the function is built on first use, so the order in which other statics are
// initialised doesn't matter.
std::shared_ptr<MorvekAuth>& installed() {
    static std::shared_ptr<MorvekAuth> client;
    return client;
}

MorvekAuthException networkError() {
    return MorvekAuthException(QStringLiteral("NETWORK_ERROR"), QStringLiteral("Morvek Auth could not be reached"));
}

MorvekAuthException unexpectedAnswer() {
    return MorvekAuthException(QStringLiteral("UNKNOWN"), QStringLiteral("Unexpected answer from Morvek Auth"));
}

MorvekAuthException unexpectedSession() {
    return MorvekAuthException(QStringLiteral("UNKNOWN"), QStringLiteral("Unexpected session from Morvek Auth"));
}

MorvekAuthException noUser() {
    return MorvekAuthException(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("No user is signed in"));
}

// Diagnostic lines never quote a token or a password: only what failed and the failure's text.
void printLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString failureText(const std::exception_ptr& error) { return foundation::describeException(error); }

Json credentials(const QString& email, const QString& password) {
    Json body = Json::object();
    body["email"] = toStdString(email);
    body["password"] = toStdString(password);
    return body;
}

Json refreshBody(const QString& refreshToken) {
    Json body = Json::object();
    body["refreshToken"] = toStdString(refreshToken);
    return body;
}

}  // namespace

// One refresh shared by every caller of getToken while it runs.
struct MorvekAuth::Flight {
    bool done = false;
    std::optional<QString> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // Holds a share of the flight, so the result outlives runFlight and the reset of
    // pendingRefresh_ until the waiter has read it. A flight that finished without suspending is
    // ready at once and no handle is queued. A stored failure is rethrown to each waiter
    // separately.
    struct Awaiter {
        std::shared_ptr<Flight> flight;
        bool await_ready() const { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        std::optional<QString> await_resume() const {
            if (flight->error) std::rethrow_exception(flight->error);
            return flight->value;
        }
    };

    void finish() {
        done = true;
        // Resumed from the loop, so no waiter runs inside the frame that finished the refresh.
        for (std::coroutine_handle<> handle : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

MorvekAuth::MorvekAuth(std::shared_ptr<MorvekAuthStorage> storage, MorvekAuthOptions options, QString apiKey,
                       QString baseUrl)
    : storage_(std::move(storage)),
      options_(std::move(options)),
      apiKey_(std::move(apiKey)),
      baseUrl_(std::move(baseUrl)) {
    // Storage keys carry the first 12 hex digits of the API key's SHA-256, as in "morvek_auth.<12
    // digits>.refresh". Clients with different API keys thus keep separate sessions in one
    // storage, and the API key itself doesn't show in the names. Changing this prefix would orphan
    // the sessions already saved.
    const QByteArray digest = QCryptographicHash::hash(apiKey_.toUtf8(), QCryptographicHash::Sha256).toHex();
    keyPrefix_ = QStringLiteral("morvek_auth.") + QString::fromLatin1(digest.left(12));
    if (options_.network) {
        network_ = options_.network;
    } else {
        ownNetwork_ = foundation::makeNetworkAccessManager();
        network_ = ownNetwork_.get();
    }
    if (!options_.clock) options_.clock = foundation::systemClock();
}

MorvekAuth::~MorvekAuth() = default;

QCoro::Task<std::shared_ptr<MorvekAuth>> MorvekAuth::initialize(std::shared_ptr<MorvekAuthStorage> storage,
                                                                MorvekAuthOptions options) {
    // Only a null key falls back to the build's default. One given as empty or blank is kept,
    // trimmed to nothing and rejected below.
    const QString apiKey = (options.apiKey.isNull() ? defaultApiKey() : options.apiKey).trimmed();
    if (apiKey.isEmpty())
        throw foundation::ArgumentError(QStringLiteral("apiKey"), QStringLiteral("must not be empty"));
    QString baseUrl = options.baseUrl.isNull() ? defaultAuthBaseUrl() : options.baseUrl;
    // The request paths begin with a slash, so a trailing one here would be doubled. Just one is
    // removed.
    if (baseUrl.endsWith(QLatin1Char('/'))) baseUrl.chop(1);

    // Must be owned by a shared_ptr before restore runs, because restore calls shared_from_this,
    // which also rules out restoring from the constructor.
    std::shared_ptr<MorvekAuth> client(new MorvekAuth(std::move(storage), std::move(options), apiKey, baseUrl));
    // Restored before it is installed, so instance() doesn't hand out a client whose saved session
    // is still being read.
    co_await client->restore();
    static bool cleanupRegistered = false;
    if (!cleanupRegistered && QCoreApplication::instance()) {
        // Released with the application: its network manager must not outlive the event loop.
        qAddPostRoutine([] { installed().reset(); });
        cleanupRegistered = true;
    }
    // The new client is in place before the old one is disposed. Coroutines still running on the
    // old one keep it alive, but its further requests fail as network errors and it emits no more
    // user changes.
    std::shared_ptr<MorvekAuth> previous = std::exchange(installed(), client);
    if (previous && previous != client) previous->dispose();
    co_return client;
}

std::shared_ptr<MorvekAuth> MorvekAuth::instance() {
    if (!installed()) throw foundation::StateError(QStringLiteral("MorvekAuth.initialize() must be called first."));
    return installed();
}

void MorvekAuth::dispose() { disposed_ = true; }

// --- Requests ---

QCoro::Task<std::optional<Json>> MorvekAuth::send(QByteArray method, QString path, std::optional<QString> token,
                                                  std::optional<Json> body) {
    // Keeps the client alive while the coroutine is suspended, even if the last outside owner lets
    // go. The other coroutines here take the same hold for the same reason.
    auto self = shared_from_this();
    if (disposed_) throw networkError();

    foundation::HttpRequest request;
    request.method = method;
    request.url = QUrl(baseUrl_ + path);
    request.headers = {{"x-api-key", apiKey_.toUtf8()}, {"x-morvek-sdk", sdkHeader}, {"accept", "application/json"}};
    if (token) request.headers.append(qMakePair(QByteArray("authorization"), "Bearer " + token->toUtf8()));
    if (body) {
        request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
        request.body = foundation::encodeJson(*body);
    } else if (method != "GET") {
        // A request such as the POST to /v1/anonymous has nothing to say and is given an empty
        // body explicitly; a GET leaves the field as it was.
        request.body = QByteArray();
    }
    // Sending and reading the answer each get the whole time limit.
    const foundation::SendOptions sending = foundation::serviceSendOptions(
        options_.requestTimeout, foundation::TimeoutPhases::headThenBody, maxAnswerBytes);
    foundation::HttpReply reply;
    try {
        auto sent = foundation::send(*network_, std::move(request), sending);
        reply = co_await std::move(sent);
    } catch (const foundation::Exception&) {
        throw networkError();
    }
    const QByteArray& bytes = reply.body;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Checked before the status, so an answer that isn't valid UTF-8 counts as a network error
    // even when the service reported a failure of its own.
    if (decoder.hasError()) throw networkError();

    std::optional<Json> answer;
    if (!text.isEmpty()) {
        try {
            answer = foundation::decodeJson(bytes);
        } catch (const foundation::FormatException&) {
            // Text that isn't JSON is treated like no answer. With a failing status the error is
            // then built from the status alone; with a 2xx status it is the caller's requireObject
            // or readTokens that objects, if the caller needs the content.
            answer.reset();
        }
    }
    const int status = reply.status;
    if (status < 200 || status > 299) throwErrorFromStatus(status, answer);
    co_return answer;
}

// Sends with the current token, and only a 401 with UNAUTHENTICATED on the first attempt leads to
// a second one with a renewed token. The same answer on the second attempt is thrown, so the loop
// ends after two requests at most.
QCoro::Task<std::optional<Json>> MorvekAuth::bearer(QByteArray method, QString path, std::optional<Json> body) {
    auto self = shared_from_this();
    std::optional<QString> token = co_await getToken();
    if (!token) throw noUser();
    for (int attempt = 0;; ++attempt) {
        // C++ doesn't allow co_await inside a catch handler, so the handler only notes what to do
        // and the waiting steps follow after it. The exception is kept to be thrown once the
        // session is cleared.
        std::exception_ptr disabled;
        bool again = false;
        try {
            co_return co_await send(method, path, token, body);
        } catch (const MorvekAuthException& error) {
            if (attempt == 0 && error.status() == 401 && error.code() == QLatin1String("UNAUTHENTICATED")) {
                again = true;
            } else if (error.code() == QLatin1String("USER_DISABLED")) {
                disabled = std::current_exception();
            } else {
                throw;
            }
        }
        if (disabled) {
            co_await clearSession();
            std::rethrow_exception(disabled);
        }
        if (again) {
            token = co_await getToken(true);
            if (!token) throw noUser();
        }
    }
}

const Json& MorvekAuth::requireObject(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object()) throw unexpectedAnswer();
    return *answer;
}

// All four fields are required; one that is missing or mistyped makes the whole answer an
// unexpected session, so no partly filled tokens reach applyTokens.
MorvekAuth::Tokens MorvekAuth::readTokens(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object()) throw unexpectedSession();
    const Json& json = *answer;
    auto text = [&](const char* key) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) throw unexpectedSession();
        return fromStdString(it->get<std::string>());
    };
    Tokens tokens;
    tokens.accessToken = text("accessToken");
    tokens.refreshToken = text("refreshToken");
    tokens.userId = text("userId");
    auto it = json.find("expiresIn");
    if (it == json.end() || !it->is_number()) throw unexpectedSession();
    // Held within what a token's life can be before it is converted: an absurd figure would
    // overflow the expiry. Below nothing the token is taken as spent already.
    constexpr qint64 kLongestLife = qint64(366) * 24 * 3600;
    // The limits are applied before the cast, since converting a double too large for qint64 is
    // undefined. Written as !(seconds > 0) so that NaN gives 0 too. 3600.9 becomes 3600, and 1e300
    // becomes the limit of 31622400 seconds.
    if (it->is_number_float()) {
        const double seconds = it->get<double>();
        tokens.expiresIn = !(seconds > 0)                    ? 0
                           : seconds >= double(kLongestLife) ? kLongestLife
                                                             : static_cast<qint64>(seconds);
    } else if (it->is_number_unsigned()) {
        // Compared as unsigned first: a figure above the signed range would turn negative if
        // converted before the limit is applied.
        tokens.expiresIn = static_cast<qint64>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kLongestLife));
    } else {
        tokens.expiresIn = std::clamp<qint64>(it->get<qint64>(), 0, kLongestLife);
    }
    return tokens;
}

// --- Session ---

void MorvekAuth::applyTokens(const Tokens& tokens) {
    refreshToken_ = tokens.refreshToken;
    accessToken_ = tokens.accessToken;
    tokenLife_ = std::chrono::seconds(tokens.expiresIn);
    accessExpiry_ = options_.clock().add(std::chrono::seconds(tokens.expiresIn));
}

QCoro::Task<MorvekAuthUser> MorvekAuth::startSession(Tokens tokens, std::optional<MorvekAuthUser> knownUser) {
    auto self = shared_from_this();
    // Read before applyTokens overwrites it; at the end it tells which replaced session to revoke.
    const std::optional<QString> previous = refreshToken_;
    // From here a refresh still running for the old session finds its ticket outdated. Dropping
    // pendingRefresh_ as well lets the next getToken start a flight of its own instead of joining
    // that one.
    const foundation::RunTicket session = sessions_.next();
    pendingRefresh_.reset();
    applyTokens(tokens);
    co_await storeWrite(keyPrefix_ + QStringLiteral(".refresh"), tokens.refreshToken);

    std::optional<MorvekAuthUser> user = std::move(knownUser);
    if (!user) {
        try {
            const std::optional<Json> me =
                co_await send("GET", QStringLiteral("/v1/me"), tokens.accessToken, std::nullopt);
            user = MorvekAuthUser::fromJson(requireObject(me));
        } catch (const MorvekAuthException&) {
            // Failing to fetch the user doesn't undo the sign-in, because the tokens are already
            // valid and in use.
            user.reset();
        } catch (const foundation::JsonFieldException&) {
            // A user without an id is no user; the session's own id stands in below.
            user.reset();
        }
    }
    if (!user) {
        // When the id is unchanged the user already known is kept, with its providers and creation
        // time. Otherwise only the id is certain and the other fields take their plain defaults.
        if (currentUser_ && currentUser_->id == tokens.userId) {
            user = currentUser_;
        } else {
            user = MorvekAuthUser{tokens.userId, false, false, std::nullopt, {}};
        }
    }
    // A later session started while /v1/me was asked: that one's user stays.
    if (session.current()) co_await setUser(user);
    // Skipped when the service returned the same refresh token, as revoking it would end the
    // session just started.
    if (previous && *previous != tokens.refreshToken) revokeLater(*previous);
    co_return *user;
}

QCoro::Task<void> MorvekAuth::setUser(std::optional<MorvekAuthUser> user) {
    auto self = shared_from_this();
    // Compared before the assignment, which would make the two equal. The user is written to
    // storage either way, but listeners hear only of a real change, and only after the storage
    // step.
    const bool changed = user != currentUser_;
    currentUser_ = user;
    if (user) {
        co_await storeWrite(keyPrefix_ + QStringLiteral(".user"),
                            QString::fromUtf8(foundation::encodeJson(user->toJson())));
    } else {
        co_await storeRemove(keyPrefix_ + QStringLiteral(".user"));
    }
    if (changed && !disposed_) emit userChanged(user);
}

// Everything in memory is dropped before the first wait, so a getToken call made while storage is
// still busy already finds no session.
QCoro::Task<void> MorvekAuth::clearSession() {
    auto self = shared_from_this();
    sessions_.next();
    pendingRefresh_.reset();
    refreshToken_.reset();
    accessToken_.reset();
    accessExpiry_.reset();
    co_await storeRemove(keyPrefix_ + QStringLiteral(".refresh"));
    co_await setUser(std::nullopt);
}

QCoro::Task<void> MorvekAuth::revoke(QString refreshToken) {
    auto self = shared_from_this();
    try {
        // A failure of the service is swallowed: the session is already gone or replaced on this
        // side, whether or not the service could be told.
        co_await send("POST", QStringLiteral("/v1/sign-out"), std::nullopt, refreshBody(refreshToken));
    } catch (const MorvekAuthException&) {
    }
}

void MorvekAuth::revokeLater(QString refreshToken) {
    // The client and the token are parameters, not captures: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at its first
    // suspension. Nobody awaits the task, so the catch-all is where a failure gets reported.
    [](std::shared_ptr<MorvekAuth> self, QString token) -> QCoro::Task<void> {
        try {
            co_await self->revoke(std::move(token));
        } catch (...) {
            printLine(QStringLiteral("MorvekAuth: could not revoke a replaced session (%1)")
                          .arg(failureText(std::current_exception())));
        }
    }(shared_from_this(), std::move(refreshToken));
}

QCoro::Task<void> MorvekAuth::restore() {
    auto self = shared_from_this();
    const QString refreshKey = keyPrefix_ + QStringLiteral(".refresh");
    const QString userKey = keyPrefix_ + QStringLiteral(".user");
    bool removeBoth = false;
    try {
        const std::optional<QString> refresh = co_await storage_->read(refreshKey);
        const std::optional<QString> user = co_await storage_->read(userKey);
        // Token and user count only as a pair; half of one is removed from storage below. The user
        // is parsed before the token is set, so a damaged user text leaves nobody signed in. No
        // access token is restored, which makes the first getToken refresh.
        if (refresh && user) {
            currentUser_ = MorvekAuthUser::fromJson(foundation::decodeJson(user->toUtf8()));
            refreshToken_ = *refresh;
        } else if (refresh || user) {
            removeBoth = true;
        }
    } catch (...) {
        // After a failed read the saved entries aren't removed, so a temporary storage failure
        // doesn't cost the user the session.
        refreshToken_.reset();
        currentUser_.reset();
        printLine(QStringLiteral("MorvekAuth: saved session could not be read (%1)")
                      .arg(failureText(std::current_exception())));
    }
    if (removeBoth) {
        co_await storeRemove(refreshKey);
        co_await storeRemove(userKey);
    }
}

QCoro::Task<void> MorvekAuth::storeWrite(QString key, QString value) {
    auto self = shared_from_this();
    try {
        co_await storage_->write(std::move(key), std::move(value));
    } catch (...) {
        printLine(
            QStringLiteral("MorvekAuth: could not save the session (%1)").arg(failureText(std::current_exception())));
    }
}

QCoro::Task<void> MorvekAuth::storeRemove(QString key) {
    auto self = shared_from_this();
    try {
        co_await storage_->remove(std::move(key));
    } catch (...) {
        printLine(QStringLiteral("MorvekAuth: could not clear the saved session (%1)")
                      .arg(failureText(std::current_exception())));
    }
}

// --- Operations ---

QCoro::Task<MorvekAuthUser> MorvekAuth::signInAnonymously() {
    auto self = shared_from_this();
    // An anonymous session that already exists is reused without a request, so repeated calls
    // don't create further accounts.
    if (currentUser_ && currentUser_->anonymous && refreshToken_) co_return MorvekAuthUser(*currentUser_);
    const std::optional<Json> answer =
        co_await send("POST", QStringLiteral("/v1/anonymous"), std::nullopt, std::nullopt);
    Tokens tokens = readTokens(answer);
    // The new account's details are known without asking, so startSession skips /v1/me; the
    // creation time comes from the local clock.
    MorvekAuthUser known{tokens.userId, true, false, options_.clock().toUtc(), {}};
    co_return co_await startSession(std::move(tokens), std::move(known));
}

QCoro::Task<MorvekAuthUser> MorvekAuth::signInWithEmail(QString email, QString password) {
    auto self = shared_from_this();
    const std::optional<Json> answer =
        co_await send("POST", QStringLiteral("/v1/password/sign-in"), std::nullopt, credentials(email, password));
    co_return co_await startSession(readTokens(answer), std::nullopt);
}

QCoro::Task<MorvekAuthUser> MorvekAuth::linkPassword(QString email, QString password) {
    auto self = shared_from_this();
    // Sent with the current user's token, and the answer carries a complete new session.
    // startSession swaps it in and revokes the previous refresh token if it differs.
    const std::optional<Json> answer =
        co_await bearer("POST", QStringLiteral("/v1/link/password"), credentials(email, password));
    co_return co_await startSession(readTokens(answer), std::nullopt);
}

QCoro::Task<void> MorvekAuth::sendPasswordReset(QString email) {
    auto self = shared_from_this();
    Json body = Json::object();
    body["email"] = toStdString(email);
    co_await send("POST", QStringLiteral("/v1/password/forgot"), std::nullopt, std::move(body));
}

QCoro::Task<void> MorvekAuth::signOut() {
    auto self = shared_from_this();
    // Copied first because clearSession empties the member. Signing out locally comes before the
    // request, so it takes effect even when the service can't be reached.
    const std::optional<QString> token = refreshToken_;
    co_await clearSession();
    if (token) co_await revoke(*token);
}

QCoro::Task<MorvekAuthMethods> MorvekAuth::getMethods() {
    auto self = shared_from_this();
    const std::optional<Json> answer = co_await send("GET", QStringLiteral("/v1/methods"), std::nullopt, std::nullopt);
    try {
        co_return MorvekAuthMethods::fromJson(requireObject(answer));
    } catch (const foundation::JsonFieldException&) {
        // Turned into the client's own exception, so a malformed answer looks the same to callers
        // as one that is no object.
        throw unexpectedAnswer();
    }
}

// --- Tokens ---

std::chrono::seconds MorvekAuth::effectiveMargin() const { return std::min(tokenLife_ / 2, std::chrono::seconds(120)); }

// The margin from effectiveMargin is half the token's life, at most 120 seconds. A token of 3600
// seconds is therefore renewed from second 3480 on, one of 60 seconds from second 30. The
// comparison is strict: exactly at the margin the token no longer counts as usable.
bool MorvekAuth::usable(std::chrono::seconds margin) const {
    return accessToken_ && accessExpiry_ && options_.clock().add(margin).isBefore(*accessExpiry_);
}

QCoro::Task<std::optional<QString>> MorvekAuth::getToken(bool forceRefresh) {
    auto self = shared_from_this();
    // An empty result means that nobody is signed in; a refresh that fails for another reason
    // throws instead.
    if (!refreshToken_) co_return std::nullopt;
    // A member given to co_return would be moved from: hand out copies.
    if (!forceRefresh && usable(effectiveMargin())) co_return std::optional<QString>(accessToken_);
    co_return co_await refresh();
}

QCoro::Task<std::optional<QString>> MorvekAuth::refresh() {
    auto self = shared_from_this();
    std::shared_ptr<Flight> flight = pendingRefresh_;
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Stored before the flight starts, because runFlight may finish without suspending and
        // must then find its own flight here to clear it.
        pendingRefresh_ = flight;
        runFlight(self, flight);
    }
    // A named awaiter: this compiler mishandles the lifetime of an awaiter made inside co_await.
    Flight::Awaiter awaiter{flight};
    std::optional<QString> token = co_await awaiter;
    co_return token;
}

QCoro::Task<void> MorvekAuth::runFlight(std::shared_ptr<MorvekAuth> self, std::shared_ptr<Flight> flight) {
    try {
        flight->value = co_await self->refreshOnce();
    } catch (...) {
        flight->error = std::current_exception();
    }
    // The member may already hold a newer session's flight, which must stay. Cleared before
    // finish, so a waiter that asks again starts a new refresh instead of joining a finished one.
    if (self->pendingRefresh_ == flight) self->pendingRefresh_.reset();
    flight->finish();
}

QCoro::Task<std::optional<QString>> MorvekAuth::refreshOnce() {
    auto self = shared_from_this();
    if (!refreshToken_) co_return std::nullopt;
    // Taken before the request goes out, so that a session change during the wait shows up below.
    const foundation::RunTicket session = sessions_.current();
    std::exception_ptr failure;
    bool sessionEnded = false;
    std::optional<Tokens> tokens;
    try {
        tokens = readTokens(
            co_await send("POST", QStringLiteral("/v1/token/refresh"), std::nullopt, refreshBody(*refreshToken_)));
    } catch (const MorvekAuthException& error) {
        // An answer without proper tokens lands here as well, under code UNKNOWN, and so doesn't
        // end the session.
        failure = std::current_exception();
        sessionEnded = error.isSessionEnded();
    }
    if (!session.current()) {
        // A sign-in or sign-out happened meanwhile: this answer belongs to an older session.
        if (tokens) revokeLater(tokens->refreshToken);
        co_return co_await getToken();
    }
    if (tokens) {
        applyTokens(*tokens);
        // The new refresh token replaces the saved one, so the next start doesn't resume with the
        // token just exchanged.
        co_await storeWrite(keyPrefix_ + QStringLiteral(".refresh"), tokens->refreshToken);
        co_return tokens->accessToken;
    }
    if (sessionEnded) {
        co_await clearSession();
        co_return std::nullopt;
    }
    // Renewal starts before expiry, so a passing failure is hidden while the old token lasts: with
    // a 3600-second token there are up to 120 seconds left to try again. Only a token that has run
    // out lets the failure through.
    if (usable(std::chrono::seconds(0))) co_return std::optional<QString>(accessToken_);
    std::rethrow_exception(failure);
}

}  // namespace morvek_auth
