#pragma once

#include "foundation/storage/directory_blob_store.h"

namespace foundation {

// One single file seen as a store: `read` and `write` ignore the key and use the file itself;
// every other operation is the folder store's over the file's parent folder.
class FileBlobStore : public DirectoryBlobStore {
public:
    explicit FileBlobStore(PathGetter file);
    FileBlobStore(PathGetter file, Options options);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray bytes) override;
    // Like read and write, sets the store's own file aside whatever the key.
    QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) override;
    QCoro::Task<void> sweepTemporaries(QString key) override;
    // One by one through read, which ignores the key.
    QCoro::Task<std::vector<FolderRead>> readEach(QStringList folders, QString name, qint64 maxBytes) override;

    // The file's name: the last non-empty segment of its path.
    static QString nameOf(const QString& path);

private:
    QString ownPath() const;
    PathGetter file_;
};

}  // namespace foundation
