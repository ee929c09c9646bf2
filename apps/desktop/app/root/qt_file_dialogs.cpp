/*
 * Runs each file dialog as a coroutine: ask for a path over the parent window, then read or write
 * the bytes there. A cancelled dialog ends either one with no value.
 */
#include "app/root/qt_file_dialogs.h"

#include "foundation/storage/atomic_file.h"
#include "l10n/app_localizations.h"

#include <QFileInfo>

namespace vepra {

QStringList fileDialogFilters(FileKind kind) {
    const QString own =
        kind == FileKind::backup
            ? T(QStringLiteral("Vepra backups (*.zip)"), QStringLiteral("پشتیبان‌های وپرا (*.zip)"))
            : T(QStringLiteral("Route files (*.gpx *.kml *.kmz *.geojson *.json)"),
                QStringLiteral("فایل‌های مسیر (*.gpx *.kml *.kmz *.geojson *.json)"));
    return {own, T(QStringLiteral("All files (*)"), QStringLiteral("همه‌ی فایل‌ها (*)"))};
}

QCoro::Task<std::optional<PickedFile>> QtOpenBytesDialog::openBytes(FileKind kind) {
    auto asking = askOpenPath(parent_, fileDialogFilters(kind));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) co_return std::nullopt;
    std::optional<QByteArray> bytes = foundation::readFileIfExists(*path);
    // A path that yields no bytes looks to the caller just like a cancelled dialog.
    if (!bytes) co_return std::nullopt;
    co_return PickedFile{QFileInfo(*path).fileName(), std::move(*bytes)};
}

// The bytes come by value so that they live in the coroutine's frame while the dialog is open; a
// reference could dangle by the time of the write.
QCoro::Task<std::optional<QString>> QtSaveBytesDialog::saveBytes(QByteArray bytes, QString suggestedName) {
    auto asking = askSavePath(parent_, std::move(suggestedName));
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) co_return std::nullopt;
    foundation::writeFileAtomically(*path, bytes);
    co_return path;
}

}  // namespace vepra
