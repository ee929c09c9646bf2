/*
 * Keeps unsent error reports in one JSON array file, oldest first. Storing and removing both read
 * the whole list, change it and write it back through an atomic replace. The coroutine methods
 * that change the file take turns on a mutex, while storeErrorNow() does the same work
 * synchronously without it. File failures are printed and swallowed, so callers are not told that
 * a report was lost.
 */
#include "morvek_trace/services/offline_storage_service.h"

#include "foundation/core/json.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/support_folder.h"

#include <QDebug>
#include <QFile>

namespace morvek_trace {

using foundation::Json;

namespace {

void printLine(const QString& text) { qWarning().noquote() << text; }

QString failureText(const std::exception_ptr& error) { return foundation::describeException(error); }

}  // namespace

OfflineStorageService::OfflineStorageService(std::optional<QString> documentsDir, std::optional<QString> supportDir)
    : documentsDir_(std::move(documentsDir)), supportDir_(std::move(supportDir)) {}

// Settles the file path and throws if there is no folder for it. ready_ is set last, so a failed
// attempt leaves the store closed and a later call tries again.
void OfflineStorageService::open() {
    const QString name = QStringLiteral("morvek_trace_offline_errors.json");
    const QString documents = documentsDir_ ? *documentsDir_ : foundation::documentsFolder()();
#ifdef Q_OS_WIN
    const QString folder = documents;
    if (folder.isEmpty()) throw foundation::StateError(QStringLiteral("No documents folder"));
#else
    const QString folder = supportDir_ ? *supportDir_ : foundation::applicationSupportFolder()();
    if (folder.isEmpty()) throw foundation::StateError(QStringLiteral("No application support folder"));
    // Done before the first read, so that reports left in the old place are there when the list is
    // loaded.
    foundation::moveFileInto(documents, folder, name);
#endif
    file_ = folder + QLatin1Char('/') + name;
    foundation::sweepStaleTemporaries(file_);
    ready_ = true;
}

QCoro::Task<void> OfflineStorageService::initialize() {
    if (ready_) co_return;
    try {
        open();
    } catch (...) {
        printLine(QStringLiteral("MorvekTrace: Failed to initialize offline storage: ") +
                  failureText(std::current_exception()));
    }
}

// Returns the stored reports, or an empty list when the file is missing, blank or unreadable.
QList<Json> OfflineStorageService::readErrors() {
    QFile file(file_);
    if (!file.exists()) return {};
    try {
        // Checked before reading, so an oversized file costs no memory; the throw leads to the
        // set-aside path below.
        if (file.size() > kMaxFileBytes) throw foundation::FormatException(QStringLiteral("The file is too large"));
        if (!file.open(QIODevice::ReadOnly)) throw foundation::FormatException(file.errorString());
        const QByteArray bytes = file.readAll();
        file.close();
        if (bytes.trimmed().isEmpty()) return {};
        const Json decoded = foundation::decodeJson(bytes);
        if (!decoded.is_array()) throw foundation::FormatException(QStringLiteral("Expected a JSON list"));
        QList<Json> errors;
        // A stray entry costs only itself, not the reports beside it.
        for (const Json& entry : decoded) {
            if (entry.is_object()) errors.append(entry);
        }
        return errors;
    } catch (...) {
        printLine(QStringLiteral("MorvekTrace: Failed to read offline errors: ") +
                  failureText(std::current_exception()));
        // Keep the unreadable file aside rather than overwrite it with the next report.
        file.close();
        const QString aside = file_ + QStringLiteral(".damaged");
        // QFile::rename does not overwrite an existing file, so an earlier damaged copy has to go
        // first. Only the latest one is kept.
        QFile::remove(aside);
        QFile::rename(file_, aside);
        return {};
    }
}

void OfflineStorageService::writeErrors(const QList<Json>& errors) {
    Json list = Json::array();
    for (const Json& e : errors) list.push_back(e);
    // Reports carry error texts and the user id: owner-only.
    foundation::writeFileAtomically(file_, foundation::encodeJson(list), true);
}

QCoro::Task<void> OfflineStorageService::storeError(MorvekTraceError report) {
    co_await initialize();
    if (!ready_) co_return;
    // Held until the coroutine ends, so that a store and a removal cannot overlap.
    auto guard = co_await tail_.lock();
    append(report);
}

// Shared by the waiting and the immediate path, so it takes no lock itself and lets nothing
// escape.
void OfflineStorageService::append(const MorvekTraceError& report) noexcept {
    try {
        QList<Json> errors = readErrors();
        errors.append(report.toJson());
        while (errors.size() > kMaxStored) errors.removeFirst();
        writeErrors(errors);
    } catch (...) {
        printLine(QStringLiteral("MorvekTrace: Failed to store offline error: ") +
                  failureText(std::current_exception()));
    }
}

// Opens the store itself if needed and awaits nothing, since the event loop may not turn again in
// a process about to end.
void OfflineStorageService::storeErrorNow(const MorvekTraceError& report) noexcept {
    try {
        if (!ready_) open();
    } catch (...) {
        printLine(QStringLiteral("MorvekTrace: Failed to initialize offline storage: ") +
                  failureText(std::current_exception()));
        return;
    }
    append(report);
}

QCoro::Task<QList<Json>> OfflineStorageService::getStoredErrors() {
    co_await initialize();
    if (!ready_) co_return QList<Json>{};
    // Reads without the lock; readErrors() has no suspension point, so no other coroutine on the
    // event loop can run in the middle of it.
    co_return readErrors();
}

// The position counts in the list as getStoredErrors() returns it, and both skip stray entries
// alike. Each removal moves later reports down: after removing 0 from three, the former 1 is 0.
QCoro::Task<void> OfflineStorageService::removeError(int position) {
    if (!ready_) co_return;
    auto guard = co_await tail_.lock();
    try {
        QList<Json> errors = readErrors();
        // An out-of-range position, as when the list has shrunk meanwhile, changes nothing and
        // spares the write.
        if (position >= 0 && position < errors.size()) {
            errors.removeAt(position);
            writeErrors(errors);
        }
    } catch (...) {
        printLine(QStringLiteral("MorvekTrace: Failed to remove offline error: ") +
                  failureText(std::current_exception()));
    }
}

}  // namespace morvek_trace
