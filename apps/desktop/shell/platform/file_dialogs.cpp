#include "shell/platform/file_dialogs.h"

#include "foundation/storage/atomic_file.h"
#include "l10n/app_localizations.h"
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
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                 QDir::homePath());
}

void rememberFileDialogChoice(const QString& chosenFile) {
    const QString folder = QFileInfo(chosenFile).absolutePath();
    if (!folder.isEmpty()) lastFolder() = folder;
}

QStringList fileDialogFilters(FileKind kind) {
    const QString own = kind == FileKind::backup
                            ? T(QStringLiteral("Vepra backups (*.zip)"), QStringLiteral("پشتیبان‌های وپرا (*.zip)"))
                            : T(QStringLiteral("Route files (*.gpx *.kml *.kmz *.geojson *.json)"),
                                QStringLiteral("فایل‌های مسیر (*.gpx *.kml *.kmz *.geojson *.json)"));
    return {own, T(QStringLiteral("All files (*)"), QStringLiteral("همه‌ی فایل‌ها (*)"))};
}

QCoro::Task<std::optional<PickedFile>> QtOpenBytesDialog::openBytes(FileKind kind) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent_ ? parent_() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(nextFileDialogFolder());
    dialog->setNameFilters(fileDialogFilters(kind));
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
    // The program never makes Downloads or Documents; it only opens in them when they exist.
    dialog->selectFile(nextFileDialogFolder() + QLatin1Char('/') + suggestedName);
    auto asked = ask(dialog);
    const std::optional<QString> path = co_await std::move(asked);
    if (!path) co_return std::nullopt;
    foundation::writeFileAtomically(*path, bytes);
    co_return path;
}

}  // namespace vepra
