#include "shell/platform/file_dialogs.h"

#include "ui/widgets/awaited_dialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace vepra {
namespace {

QString& lastFolder() {
    static QString folder;
    return folder;
}

// Answers the chosen path, or none when the dialog was cancelled or has gone.
QCoro::Task<std::optional<QString>> ask(QPointer<QFileDialog> dialog) {
    const std::optional<int> result = co_await ui::awaitAnswer(dialog.data());
    if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) co_return std::nullopt;
    rememberFileDialogChoice(files.first());
    co_return files.first();
}

}  // namespace

QString fileDialogStartFolder(const QString& lastUsed, const QString& downloads, const QString& documents,
                              const QString& home) {
    for (const QString& folder : {lastUsed, downloads, documents}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return home;
}

QString nextFileDialogFolder() {
    return fileDialogStartFolder(lastFolder(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath());
}

void rememberFileDialogChoice(const QString& chosenFile) {
    const QString folder = QFileInfo(chosenFile).absolutePath();
    if (!folder.isEmpty()) lastFolder() = folder;
}

QCoro::Task<std::optional<QString>> askOpenPath(DialogParent parent, QStringList filters) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(nextFileDialogFolder());
    dialog->setNameFilters(filters);
    auto asked = ask(dialog);
    co_return co_await std::move(asked);
}

QCoro::Task<std::optional<QString>> askSavePath(DialogParent parent, QString suggestedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent() : nullptr);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The program never makes Downloads or Documents; it only opens in them when they exist.
    dialog->selectFile(nextFileDialogFolder() + QLatin1Char('/') + suggestedName);
    auto asked = ask(dialog);
    co_return co_await std::move(asked);
}

}  // namespace vepra
