#pragma once

#include "foundation/storage/atomic_file.h"
#include "foundation/storage/blob_store.h"

#include <QString>

#include <functional>

namespace foundation {

// Gives a folder or file path; asked anew at every operation, so nothing is cached.
using PathGetter = std::function<QString()>;

// A getter that always gives the same path.
PathGetter fixedPath(QString path);

// Keeps each key as a file under a root folder. The root need not exist until the first write.
// Every operation but readEach, writeEach and existEach finishes without suspending, so a read followed by a write in
// one coroutine cannot interleave with another operation on the same store.
class DirectoryBlobStore : public BlobStore {
public:
    struct Options {
        // Files written are readable by their owner only (for stores that hold secrets).
        bool ownerOnly = false;
    };

    explicit DirectoryBlobStore(PathGetter root);
    DirectoryBlobStore(PathGetter root, Options options);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<void> write(QString key, QByteArray bytes) override;
    QCoro::Task<bool> exists(QString key) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> deleteFolder(QString name) override;
    QCoro::Task<QStringList> folders() override;
    QCoro::Task<QStringList> files(QString folder) override;
    // Lists and reads on the pool's threads; the only operation that suspends.
    QCoro::Task<std::vector<FolderRead>> readEach(QStringList folders, QString name, qint64 maxBytes) override;
    QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) override;
    QCoro::Task<void> sweepTemporaries(QString key) override;
    // On the pool's threads, suspending like readEach.
    QCoro::Task<void> writeEach(std::vector<KeyedBytes> writes) override;
    QCoro::Task<std::vector<bool>> existEach(QStringList keys) override;

    // The current root folder's path.
    QString rootPath() const;

protected:
    // The file of a key: the root's path, "/" and the key. A key that is empty, absolute or has
    // an empty, "." or ".." part is refused, so no key reaches outside the root.
    QString file(const QString& key) const;

    std::optional<QByteArray> readPath(const QString& path) const;
    void writePath(const QString& path, const QByteArray& bytes) const;
    static std::optional<QString> setAsidePath(const QString& path, const QString& suffix);

private:
    PathGetter root_;
    Options options_;
};

}  // namespace foundation
