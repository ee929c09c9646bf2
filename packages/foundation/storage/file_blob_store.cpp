/*
 * Keeps a single file behind the store interface by handing the folder store the file's parent as
 * root. Reads, writes, set-asides and temporary sweeps then rebuild the file's path from its
 * getter.
 */
#include "foundation/storage/file_blob_store.h"

#include <QFileInfo>

namespace foundation {

FileBlobStore::FileBlobStore(PathGetter file) : FileBlobStore(std::move(file), Options{}) {}

// The base is built before file_, so the lambda takes its own copy of the getter before the
// original is moved.
FileBlobStore::FileBlobStore(PathGetter file, Options options)
    : DirectoryBlobStore([file] { return QFileInfo(file()).absolutePath(); }, options), file_(std::move(file)) {}

QString FileBlobStore::nameOf(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty segments are skipped, so "a/b/" gives "b"; a path without segments gives an empty
    // name.
    return parts.isEmpty() ? QString() : parts.last();
}

QString FileBlobStore::ownPath() const { return rootPath() + QLatin1Char('/') + nameOf(file_()); }

QCoro::Task<std::optional<QByteArray>> FileBlobStore::read(QString) { co_return readPath(ownPath()); }

QCoro::Task<void> FileBlobStore::write(QString, QByteArray bytes) {
    writePath(ownPath(), bytes);
    co_return;
}

QCoro::Task<std::optional<QString>> FileBlobStore::setAside(QString, QString suffix) {
    co_return setAsidePath(ownPath(), suffix);
}

QCoro::Task<void> FileBlobStore::sweepTemporaries(QString) {
    sweepStaleTemporaries(ownPath());
    co_return;
}

QCoro::Task<std::vector<FolderRead>> FileBlobStore::readEach(QStringList folders, QString name, qint64 maxBytes) {
    // Calls the base of the folder store directly, passing over the pooled reading that would
    // build paths from keys.
    co_return co_await BlobStore::readEach(std::move(folders), std::move(name), maxBytes);
}

}  // namespace foundation
