#include "shell/platform/file_dialogs.h"

#include "foundation/storage/atomic_file.h"
#include "ui/widgets/awaited_dialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace vepra {
namespace {

// Answers the chosen path, or none when the dialog was cancelled or has gone.
QCoro::Task<std::optional<QString>> ask(QPointer<QFileDialog> dialog) {
    const std::optional<int> result = co_await ui::awaitAnswer(dialog.data());
    if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

}  // namespace

QCoro::Task<std::optional<PickedFile>> QtOpenBytesDialog::openBytes() {
    QPointer<QFileDialog> dialog = new QFileDialog(parent_ ? parent_() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    auto asked = ask(dialog);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path) co_return std::nullopt;
    std::optional<QByteArray> bytes = foundation::readFileIfExists(*path);
    if (!bytes) co_return std::nullopt;
    co_return PickedFile{QFileInfo(*path).fileName(), std::move(*bytes)};
}

QCoro::Task<std::optional<QString>> QtSaveBytesDialog::saveBytes(QByteArray bytes, QString suggestedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent_ ? parent_() : nullptr);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Documents when the user has one; the program never makes it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    dialog->selectFile(folder + QLatin1Char('/') + suggestedName);
    auto asked = ask(dialog);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path) co_return std::nullopt;
    foundation::writeFileAtomically(*path, bytes);
    co_return path;
}

}  // namespace vepra
