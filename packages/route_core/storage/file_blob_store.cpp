/*
 * Presents a single file as a blob store: the file's folder becomes the root of the directory
 * store beneath, and read() and write() go to that file whatever key they are given.
 */
#include "route_core/storage/file_blob_store.h"

#include <QFileInfo>

namespace route_core {

FileBlobStore::FileBlobStore(PathGetter file) : FileBlobStore(std::move(file), Options{}) {}

// The lambda holds its own copy of the getter, so moving `file` into file_ afterwards leaves the
// base's getter intact.
FileBlobStore::FileBlobStore(PathGetter file, Options options)
    : DirectoryBlobStore([file] { return QFileInfo(file()).absolutePath(); }, options), file_(std::move(file)) {}

// Empty parts are skipped, so "/a/b.json" gives "b.json" and "/" gives an empty name.
QString FileBlobStore::nameOf(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QCoro::Task<std::optional<QByteArray>> FileBlobStore::read(QString) {
    co_return readPath(rootPath() + QLatin1Char('/') + nameOf(file_()));
}

QCoro::Task<void> FileBlobStore::write(QString, QByteArray bytes) {
    writePath(rootPath() + QLatin1Char('/') + nameOf(file_()), bytes);
    co_return;
}

}  // namespace route_core
