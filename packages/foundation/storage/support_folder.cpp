/*
 * Supplies getters for the folders state lives in and moves state from one folder to another. The
 * getters compute their path when called, so a later change of the standard locations is seen.
 * Both movers try a rename first and fall back to copying when it fails; what already stands at
 * the destination is left alone, and exceptions end inside them.
 */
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
    return [] {
#ifdef Q_OS_WIN
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#else
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    };
}

PathGetter roamingSettingsFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
}

QStringList roamingSettingNames() {
    return {QStringLiteral("vepra-session.dpapi"), QStringLiteral("vepra-account-email"), QStringLiteral("morvek_push"),
            QStringLiteral("morvek_trace_session.json")};
}

PathGetter under(PathGetter folder, QString name) {
    // The inner getter runs at each call of the outer one, so the joined path follows a folder
    // that changes. No separator is checked: "/data" and "routes" give "/data/routes".
    return [folder = std::move(folder), name = std::move(name)] { return folder() + QLatin1Char('/') + name; };
}

PathGetter documentsFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
}

bool moveFileInto(const QString& fromFolder, const QString& toFolder, const QString& name) noexcept {
    try {
        if (fromFolder.isEmpty() || toFolder.isEmpty()) return false;
        // Both paths are made absolute and cleaned first, so "/data/x/.." and "/data" count as one
        // folder.
        if (QDir::cleanPath(QFileInfo(fromFolder).absoluteFilePath()) ==
            QDir::cleanPath(QFileInfo(toFolder).absoluteFilePath())) {
            return false;
        }
        const QString from = fromFolder + QLatin1Char('/') + name;
        const QString to = toFolder + QLatin1Char('/') + name;
        // The check for an existing target has to come before the rename, which can replace a file
        // already there. A folder called `name` is not moved either.
        if (!QFileInfo(from).isFile() || QFileInfo::exists(to)) return false;
        if (!QDir().mkpath(toFolder)) return false;
        // With an error code the rename reports failure without throwing, which lets the copy
        // below take over.
        std::error_code error;
        std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
        if (!error) return true;
        // Another file system: copy through the atomic write, then let go of the old file.
        const std::optional<QByteArray> bytes = readFileIfExists(from);
        if (!bytes) return false;
        writeFileAtomically(to, *bytes, true);
        // The old file goes only after the new one is written; if the write throws, the source is
        // still there.
        QFile::remove(from);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Marks a copy still being made: "routes" is built as "routes.moving". Entries ending so are
// neither moved nor kept in the destination.
constexpr char kMovingSuffix[] = ".moving";

bool samePlace(const QString& a, const QString& b) {
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
               .compare(QDir::cleanPath(QFileInfo(b).absoluteFilePath()),
#ifdef Q_OS_WIN
                        Qt::CaseInsensitive
#else
                        Qt::CaseSensitive
#endif
                        ) == 0;
}

// A whole copy of a file or folder tree; false at the first thing that cannot be copied.
bool copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // Links are copied as links, so a link inside the tree does not pull in what it points to.
    std::filesystem::copy(
        from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    return !error;
}

}  // namespace

QStringList moveFolderContents(const QString& fromFolder, const QString& toFolder,
                               const QStringList& staying) noexcept {
    // Declared outside the try, so the names moved before an exception are still returned.
    QStringList moved;
    try {
        if (fromFolder.isEmpty() || toFolder.isEmpty() || samePlace(fromFolder, toFolder)) return moved;
        const QDir from(fromFolder);
        if (!from.exists()) return moved;
        // The names are listed before anything moves, so the renames do not disturb the loop.
        // Hidden and system entries are included.
        const QStringList names =
            from.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (staying.contains(name) || name.endsWith(QLatin1String(kMovingSuffix))) continue;
            const QString target = toFolder + QLatin1Char('/') + name;
            // A link whose target is gone does not count as existing, so links are asked about
            // separately to keep them from being replaced.
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
            // Made only once there is something to move, so an empty source creates no folder.
            if (!QDir().mkpath(toFolder)) return moved;
            const std::filesystem::path source = (fromFolder + QLatin1Char('/') + name).toStdU16String();
            const std::filesystem::path destination = target.toStdU16String();
            std::error_code error;
            std::filesystem::rename(source, destination, error);
            if (error) {
                // Another file system: a whole copy under a name no store reads, then its name.
                const std::filesystem::path partial = (target + QLatin1String(kMovingSuffix)).toStdU16String();
                // A leftover partial copy must go first, since copying without an overwrite option
                // fails on files that already exist.
                std::filesystem::remove_all(partial, error);
                if (!copyTree(source, partial)) {
                    std::filesystem::remove_all(partial, error);
                    // One entry that cannot be copied does not stop the others; its source is
                    // untouched.
                    continue;
                }
                std::filesystem::rename(partial, destination, error);
                if (error) {
                    std::filesystem::remove_all(partial, error);
                    continue;
                }
                // Reached only once the whole copy has its final name. An error here is ignored:
                // the entry counts as moved, and a source left behind is skipped next time because
                // the target exists.
                std::filesystem::remove_all(source, error);
            }
            moved << name;
        }
        // A copy a start left cut short is not kept.
        for (const QString& left : QDir(toFolder).entryList({QStringLiteral("*") + QLatin1String(kMovingSuffix)},
                                                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            std::error_code error;
            std::filesystem::remove_all((toFolder + QLatin1Char('/') + left).toStdU16String(), error);
        }
    } catch (...) {
    }
    return moved;
}

}  // namespace foundation
