#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <vector>

namespace foundation {

// One folder's files and the bytes of one of them, as readEach found them.
struct FolderRead {
    QString folder;
    QStringList files;
    // The named file's bytes; none when it is not there.
    std::optional<QByteArray> bytes;
    // What listing or reading the folder threw; files and bytes are then not to be used.
    std::exception_ptr error;
};

// A keyed store of bytes. A key is a relative path with "/" between its parts.
class BlobStore {
public:
    virtual ~BlobStore() = default;

    // The stored bytes, or none when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Replaces whatever the key held; complete only once the bytes are on disk.
    virtual QCoro::Task<void> write(QString key, QByteArray bytes) = 0;
    // True when a file, or else a folder, of that path exists.
    virtual QCoro::Task<bool> exists(QString key) = 0;
    // Deletes the key's file when there is one ("delete" in the store's vocabulary).
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Removes a direct sub-folder with everything in it.
    virtual QCoro::Task<void> deleteFolder(QString name) = 0;
    // Names of the root's direct sub-folders, in the order the file system lists them.
    virtual QCoro::Task<QStringList> folders() = 0;
    // Names of the files directly in a sub-folder (not its folders), in the order the file system
    // lists them; empty when there is no such folder. The name is checked as deleteFolder checks it.
    virtual QCoro::Task<QStringList> files(QString folder) = 0;
    // For each folder, in order, what files() and then read() of "<folder>/<name>" give, a file
    // over `maxBytes` failing that folder's read. A store on disk does them all off the caller's
    // thread; this one does them one by one.
    virtual QCoro::Task<std::vector<FolderRead>> readEach(QStringList folders, QString name, qint64 maxBytes);
    // Renames the key's file to its name followed by `suffix` (and "-2", "-3", ... when that is
    // taken), so a damaged file is kept rather than overwritten. Gives the new file's path, or
    // none when there was no file.
    virtual QCoro::Task<std::optional<QString>> setAside(QString key, QString suffix) = 0;
    // Deletes what cut-off writes of the key's file left beside it, once they are stale (see
    // sweepStaleTemporaries); a store without files has none. Stores call it when they open.
    virtual QCoro::Task<void> sweepTemporaries(QString /*key*/) { co_return; }
};

}  // namespace foundation
