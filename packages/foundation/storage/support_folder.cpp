#include "foundation/storage/support_folder.h"

#include "foundation/storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace foundation {

PathGetter applicationSupportFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
}

PathGetter under(PathGetter folder, QString name) {
    return [folder = std::move(folder), name = std::move(name)] { return folder() + QLatin1Char('/') + name; };
}

PathGetter documentsFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}

bool moveFileInto(const QString& fromFolder, const QString& toFolder, const QString& name) noexcept {
    try {
        if (fromFolder.isEmpty() || toFolder.isEmpty()) return false;
        if (QDir::cleanPath(QFileInfo(fromFolder).absoluteFilePath()) ==
            QDir::cleanPath(QFileInfo(toFolder).absoluteFilePath())) {
            return false;
        }
        const QString from = fromFolder + QLatin1Char('/') + name;
        const QString to = toFolder + QLatin1Char('/') + name;
        if (!QFileInfo(from).isFile() || QFileInfo::exists(to)) return false;
        if (!QDir().mkpath(toFolder)) return false;
        std::error_code error;
        std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
        if (!error) return true;
        // Another file system: copy through the atomic write, then let go of the old file.
        const std::optional<QByteArray> bytes = readFileIfExists(from);
        if (!bytes) return false;
        writeFileAtomically(to, *bytes, true);
        QFile::remove(from);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace foundation
