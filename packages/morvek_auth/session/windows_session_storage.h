#pragma once

#include "morvek_auth/auth/auth_storage.h"
#include "morvek_auth/session/session_protection.h"

#include <QMap>
#include <QString>

#include <optional>

namespace morvek_auth {

// The sign-in session kept as a small map of texts in one file protected for the current user on
// this computer (see SessionProtection). Loaded once on first use; rewritten whole after every
// change.
class WindowsSessionStorage : public MorvekAuthStorage {
public:
    explicit WindowsSessionStorage(QString file);
    WindowsSessionStorage(QString file, SessionProtection protection);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    // Throw FileSystemException or OsError when the file cannot be saved; the change stays in
    // memory for the rest of the run.
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    const QString& file() const { return file_; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> save();

    QString file_;
    SessionProtection protection_;
    std::optional<QMap<QString, QString>> cache_;
};

}  // namespace morvek_auth
