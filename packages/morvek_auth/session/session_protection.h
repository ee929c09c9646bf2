#pragma once

#include "morvek_auth/session/session_key_store.h"
#include "morvek_auth/session/session_protection_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace morvek_auth {

#ifdef Q_OS_WIN
// Windows DPAPI bound to the current user, never prompting.
class Dpapi {
public:
    static QByteArray protect(const QByteArray& data);
    static QByteArray unprotect(const QByteArray& data);
};
#else
// AES-256-GCM under a 32-byte key: "VSS1", the nonce, the sealed bytes and the tag. A changed
// byte fails the tag check.
namespace key_cipher {
constexpr int keyBytes = 32;
QByteArray newKey();
QByteArray seal(const QByteArray& key, const QByteArray& data);
// Throws OsError when the bytes do not open with the key.
QByteArray open(const QByteArray& key, const QByteArray& data);
}  // namespace key_cipher

struct SessionKeyStores {
    std::shared_ptr<SessionKeyStore> preferred;  // the secret service
    std::shared_ptr<SessionKeyStore> fallback;   // the owner-only key file
};
#endif

// The protection of the session file at `sessionFile`, readable by the current user on this
// computer only: DPAPI on Windows; elsewhere the cipher above with its key in the secret service,
// or in an owner-only file beside the session (announced in one line) when no secret service
// answers. A key file left by an older build moves into the secret service once it answers.
class SessionProtection {
public:
    explicit SessionProtection(const QString& sessionFile);
#ifndef Q_OS_WIN
    SessionProtection(const QString& sessionFile, SessionKeyStores stores);
#endif

    QCoro::Task<QByteArray> protect(QByteArray data);
    // Throws OsError when the data does not open for this user.
    QCoro::Task<QByteArray> unprotect(QByteArray data);
    // After the protected bytes were saved: drops a key file that the secret service replaced.
    QCoro::Task<void> saved();

private:
#ifndef Q_OS_WIN
    QCoro::Task<void> lookUp();
    QCoro::Task<std::optional<QByteArray>> fileKey();
    void announceFallback() const;

    SessionKeyStores stores_;
    bool looked_ = false;
    bool preferredAnswers_ = false;
    std::optional<QByteArray> preferredKey_;
#endif
};

}  // namespace morvek_auth
