#pragma once

#include "features/routes/application/open_bytes_dialog.h"
#include "features/routes/application/save_bytes_dialog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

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
// The open dialog's filters, the kind's own first and every file second, in the interface's
// language.
QStringList fileDialogFilters(FileKind kind);

// Qt's file dialogs, opened without a nested event loop: the caller's coroutine waits for the
// dialog's answer while the window goes on working.
class QtOpenBytesDialog final : public OpenBytesDialog {
public:
    explicit QtOpenBytesDialog(DialogParent parent) : parent_(std::move(parent)) {}
    QCoro::Task<std::optional<PickedFile>> openBytes(FileKind kind) override;

private:
    DialogParent parent_;
};

class QtSaveBytesDialog final : public SaveBytesDialog {
public:
    explicit QtSaveBytesDialog(DialogParent parent) : parent_(std::move(parent)) {}
    // Writes through the atomic write, so a failed write never leaves a cut-off file.
    QCoro::Task<std::optional<QString>> saveBytes(QByteArray bytes, QString suggestedName) override;

private:
    DialogParent parent_;
};

}  // namespace vepra
