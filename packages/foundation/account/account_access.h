#pragma once

#include "foundation/core/errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace foundation {

// An account failure as a short code the screens translate: "off", "offline", "wrong_password",
// "weak_password", "invalid_email", "email_not_verified", "too_many" or "failed".
class AccountException : public Exception {
public:
    explicit AccountException(QString code) : Exception(std::move(code)) {}
    const QString& code() const { return message(); }
    // "AccountException(<code>)".
    QString toString() const override;
};

// The signed-in account as the rest of the system sees it.
class AccountAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountAccess() override = default;

    // Whether an account service exists at all.
    virtual bool available() const = 0;
    // Whether a non-anonymous account is signed in.
    virtual bool signedIn() const = 0;
    virtual std::optional<QString> email() const = 0;

    // Fail with AccountException.
    virtual QCoro::Task<void> signInWithEmail(QString email, QString password) = 0;
    virtual QCoro::Task<void> sendPasswordReset(QString email) = 0;
    virtual QCoro::Task<void> signOut() = 0;

    // The access point in use; read it at each use, since start-up replaces the default.
    static std::shared_ptr<AccountAccess> instance();
    // Installed once at start-up; null puts back NoAccount.
    static void setInstance(std::shared_ptr<AccountAccess> access);

signals:
    // Fires whenever the account changes (sign-in, sign-out).
    void changes();
};

// The default access point: no account service.
class NoAccount final : public AccountAccess {
    Q_OBJECT
public:
    using AccountAccess::AccountAccess;

    bool available() const override { return false; }
    bool signedIn() const override { return false; }
    std::optional<QString> email() const override { return std::nullopt; }

    // Fails with AccountException "off".
    QCoro::Task<void> signInWithEmail(QString email, QString password) override;
    QCoro::Task<void> sendPasswordReset(QString email) override;
    QCoro::Task<void> signOut() override;
};

}  // namespace foundation
