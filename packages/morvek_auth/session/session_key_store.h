#pragma once

#include "morvek_auth/session/session_protection_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace morvek_auth {

// The store cannot be reached at all (no service on the bus, no backend): not the same as a
// store that answers it has no key.
class KeyStoreUnavailable : public OsError {
public:
    using OsError::OsError;
    QString toString() const override { return QStringLiteral("KeyStoreUnavailable: ") + message(); }
};

// Where the session file's 32-byte wrapping key is kept.
class SessionKeyStore {
public:
    virtual ~SessionKeyStore() = default;
    // The key, or none when the store holds none. Throws KeyStoreUnavailable.
    virtual QCoro::Task<std::optional<QByteArray>> read() = 0;
    // Throws KeyStoreUnavailable or OsError.
    virtual QCoro::Task<void> write(QByteArray key) = 0;
    virtual QCoro::Task<void> remove() = 0;
    // Where the key lies, for the one line that says so.
    virtual QString place() const = 0;
};

#ifndef Q_OS_WIN
// The freedesktop Secret Service (or KWallet) through QtKeychain, the key named by the session
// file's path: the session file copied elsewhere, or to another computer, opens for no one.
class SecretServiceKeyStore : public SessionKeyStore {
public:
    explicit SecretServiceKeyStore(QString sessionFile);
    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<void> write(QByteArray key) override;
    QCoro::Task<void> remove() override;
    QString place() const override { return QStringLiteral("the secret service"); }

    static const QString serviceName;

private:
    QString entry_;
};
#endif

// A file beside the session file that only its owner may read: the fallback where no secret
// service answers.
class KeyFileStore : public SessionKeyStore {
public:
    explicit KeyFileStore(QString keyFile) : keyFile_(std::move(keyFile)) {}
    QCoro::Task<std::optional<QByteArray>> read() override;
    QCoro::Task<void> write(QByteArray key) override;
    QCoro::Task<void> remove() override;
    QString place() const override { return keyFile_; }

private:
    QString keyFile_;
};

}  // namespace morvek_auth
