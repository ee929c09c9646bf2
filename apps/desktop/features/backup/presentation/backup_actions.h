#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

class QWidget;

namespace vepra {

class BackupService;

// The backup actions of the screens. Each takes what it shows with (the window's snack bar,
// the language, the product name) before it waits, so its message still shows when the user
// went to another tab; nothing shows once the window itself has gone. None of them throws:
// failures are reported under "backup" and shown in the snack bar.

// Backs the library up: "Saved <file>", nothing on a cancel, else "Backup failed: <error>".
QCoro::Task<void> backUpLibrary(QWidget* context, BackupService& service);
// Asks for an archive and restores it: "Restored ..." or why it could not.
QCoro::Task<void> restoreLibrary(QWidget* context, BackupService& service);
// Restores an archive the routes page's import found; false at once when `context` has gone,
// else whether something was restored.
QCoro::Task<bool> restoreFromBytes(QWidget* context, BackupService& service, QByteArray bytes);

}  // namespace vepra
