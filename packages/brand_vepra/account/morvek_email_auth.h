#pragma once

#include "morvek_auth/auth/morvek_auth.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace brand_vepra {

// The sign-in client as the e-mail account uses it, plus the last e-mail signed in with, kept as
// plain text in a file of its own.
class MorvekEmailAuth {
public:
    explicit MorvekEmailAuth(QString file) : file_(std::move(file)) {}

    // Reads the stored address; a missing, empty or unreadable file gives none.
    QCoro::Task<void> load();
    // Holds the address and writes it (or an empty file); a file that cannot be written is ignored.
    QCoro::Task<void> saveEmail(std::optional<QString> email);
    const std::optional<QString>& email() const { return email_; }

    // None without a user, else whether the current user is anonymous.
    std::optional<bool> user() const;

    QCoro::Task<void> signInAnonymously();
    QCoro::Task<void> signInWithEmail(QString email, QString password);
    QCoro::Task<void> linkPassword(QString email, QString password);
    QCoro::Task<void> sendPasswordReset(QString email);
    QCoro::Task<void> signOut();

private:
    QString file_;
    std::optional<QString> email_;
};

}  // namespace brand_vepra
