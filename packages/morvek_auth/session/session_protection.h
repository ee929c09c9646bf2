#pragma once

#include "foundation/core/errors.h"

#include <QByteArray>
#include <QString>

namespace morvek_auth {

// A refusal of the operating system's protection (or of its stand-in): the data cannot be
// protected or does not open for this user.
class OsError : public route_core::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return QStringLiteral("OsError: ") + message(); }
};

#ifdef Q_OS_WIN
// Windows DPAPI bound to the current user, never prompting.
class Dpapi {
public:
    static QByteArray protect(const QByteArray& data);
    static QByteArray unprotect(const QByteArray& data);
};
#endif

// Where Windows has no DPAPI counterpart: AES-256-GCM under a random per-user key kept in its own
// file readable only by the owner. The session file alone, copied elsewhere or read by another
// user, opens for no one; a changed byte fails the tag check.
class UserKeyCipher {
public:
    explicit UserKeyCipher(QString keyFile) : keyFile_(std::move(keyFile)) {}
    // Makes the key file on first use.
    QByteArray protect(const QByteArray& data) const;
    QByteArray unprotect(const QByteArray& data) const;

private:
    QByteArray readKey() const;
    QByteArray makeKey() const;
    QString keyFile_;
};

// The protection this platform uses for the session file at `sessionFile`.
class SessionProtection {
public:
    explicit SessionProtection(const QString& sessionFile);
    QByteArray protect(const QByteArray& data) const;
    QByteArray unprotect(const QByteArray& data) const;

private:
#ifndef Q_OS_WIN
    UserKeyCipher cipher_;
#endif
};

}  // namespace morvek_auth
