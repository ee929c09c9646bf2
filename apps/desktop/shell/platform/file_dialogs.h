#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vepra {

// The window dialogs are opened over, asked at each opening; null opens them on their own.
using DialogParent = std::function<QWidget*()>;

// Where a file dialog opens: the folder of the last file chosen in any of them during this run,
// else the user's Downloads, else Documents, else the home folder; the first that exists. The
// program's own folder (a shortcut's working folder) is never where a user keeps routes.
QString fileDialogStartFolder(const QString& lastUsed, const QString& downloads, const QString& documents,
                              const QString& home);
// The folder the next dialog opens in, and remembering a chosen file's folder for it.
QString nextFileDialogFolder();
void rememberFileDialogChoice(const QString& chosenFile);
// Qt's file dialogs, opened without a nested event loop: the caller's coroutine waits for the
// dialog's answer while the window goes on working. Each answers the chosen path, or none when
// the user cancelled, and remembers the chosen file's folder for the next one.
QCoro::Task<std::optional<QString>> askOpenPath(DialogParent parent, QStringList filters);
QCoro::Task<std::optional<QString>> askSavePath(DialogParent parent, QString suggestedName);

}  // namespace vepra
