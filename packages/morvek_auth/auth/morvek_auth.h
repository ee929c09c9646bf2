#pragma once

#include "foundation/core/run_ticket.h"
#include "morvek_auth/auth/auth_models.h"
#include "morvek_auth/auth/auth_storage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace morvek_auth {

struct MorvekAuthOptions {
    // Empty means the build settings.
    QString apiKey;
    QString baseUrl;
    foundation::Clock clock = foundation::systemClock();
    // A manager to share; none makes the client its own.
    QNetworkAccessManager* network = nullptr;
    // For sending a request, and again for reading its answer.
    std::chrono::milliseconds requestTimeout{15000};
};

// The client of the maker's account service: one session per process (the user, a long-lived
// refresh token and a short-lived access token kept in memory only).
class MorvekAuth : public QObject, public std::enable_shared_from_this<MorvekAuth> {
    Q_OBJECT
public:
    ~MorvekAuth() override;

    // Restores the stored session and makes the new client the instance; the previous one is
    // disposed. An empty API key throws ArgumentError.
    static QCoro::Task<std::shared_ptr<MorvekAuth>> initialize(std::shared_ptr<MorvekAuthStorage> storage,
                                                               MorvekAuthOptions options = {});
    // Throws StateError before initialize.
    static std::shared_ptr<MorvekAuth> instance();

    const std::optional<MorvekAuthUser>& currentUser() const { return currentUser_; }
    // "morvek_auth." and the first 12 hex digits of the API key's SHA-256.
    const QString& keyPrefix() const { return keyPrefix_; }

    QCoro::Task<MorvekAuthUser> signInAnonymously();
    QCoro::Task<MorvekAuthUser> signInWithEmail(QString email, QString password);
    // Adds e-mail and password to the signed-in (anonymous) user.
    QCoro::Task<MorvekAuthUser> linkPassword(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    // Clears the local session first, then revokes its refresh token at the service.
    QCoro::Task<void> signOut();
    // The access token, refreshed when it is about to expire; none without a session. Callers
    // that overlap share one refresh.
    QCoro::Task<std::optional<QString>> getToken(bool forceRefresh = false);
    QCoro::Task<MorvekAuthMethods> getMethods();

    // Stops the user changes; later requests fail as unreachable.
    void dispose();

signals:
    // The new user, or none, whenever the current user changes.
    void userChanged(const std::optional<morvek_auth::MorvekAuthUser>& user);

private:
    struct Tokens {
        QString accessToken;
        qint64 expiresIn = 0;
        QString refreshToken;
        QString userId;
    };
    struct Flight;

    MorvekAuth(std::shared_ptr<MorvekAuthStorage> storage, MorvekAuthOptions options, QString apiKey, QString baseUrl);

    QCoro::Task<std::optional<Json>> send(QByteArray method, QString path, std::optional<QString> token,
                                          std::optional<Json> body);
    QCoro::Task<std::optional<Json>> bearer(QByteArray method, QString path, std::optional<Json> body);
    static Tokens readTokens(const std::optional<Json>& answer);
    static const Json& requireObject(const std::optional<Json>& answer);

    QCoro::Task<MorvekAuthUser> startSession(Tokens tokens, std::optional<MorvekAuthUser> knownUser);
    void applyTokens(const Tokens& tokens);
    QCoro::Task<void> setUser(std::optional<MorvekAuthUser> user);
    QCoro::Task<void> clearSession();
    QCoro::Task<void> revoke(QString refreshToken);
    void revokeLater(QString refreshToken);
    QCoro::Task<void> restore();

    QCoro::Task<std::optional<QString>> refresh();
    QCoro::Task<std::optional<QString>> refreshOnce();
    static QCoro::Task<void> runFlight(std::shared_ptr<MorvekAuth> self, std::shared_ptr<Flight> flight);
    bool usable(std::chrono::seconds margin) const;
    std::chrono::seconds effectiveMargin() const;

    QCoro::Task<void> storeWrite(QString key, QString value);
    QCoro::Task<void> storeRemove(QString key);

    std::shared_ptr<MorvekAuthStorage> storage_;
    MorvekAuthOptions options_;
    QString apiKey_;
    QString baseUrl_;
    QString keyPrefix_;
    std::unique_ptr<QNetworkAccessManager> ownNetwork_;
    QNetworkAccessManager* network_ = nullptr;
    bool disposed_ = false;

    std::optional<QString> refreshToken_;
    std::optional<QString> accessToken_;
    std::optional<foundation::DateTime> accessExpiry_;
    std::chrono::seconds tokenLife_{3600};
    std::optional<MorvekAuthUser> currentUser_;
    // Each sign-in and sign-out starts a session run; answers of an older one are not applied.
    foundation::RunTickets sessions_;
    std::shared_ptr<Flight> pendingRefresh_;
};

}  // namespace morvek_auth
