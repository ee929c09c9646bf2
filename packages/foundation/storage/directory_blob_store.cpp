#include "foundation/storage/directory_blob_store.h"

#include "foundation/core/errors.h"
#include "foundation/core/on_worker.h"
#include "foundation/storage/file_system_exception.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <map>
#include <memory>
#include <set>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace foundation {
namespace {

#ifdef Q_OS_WIN
constexpr int kOpenAttempts = 20;
#else
constexpr int kOpenAttempts = 3;
#endif

bool isRefusedFolderName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".")) return true;
    QString unified = trimmed;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Each part trimmed too: Windows drops white space at the end of a name, so "..  " is "..".
    for (const QString& part : unified.split(QLatin1Char('/')))
        if (part.trimmed() == QLatin1String("..")) return true;
    return false;
}

bool isRefusedKey(const QString& key) {
    if (key.isEmpty() || key.contains(QLatin1Char('\\')) || key.contains(QChar(0)) || QDir::isAbsolutePath(key))
        return true;
    for (const QString& part : key.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return true;
    }
    return false;
}

}  // namespace

PathGetter fixedPath(QString path) {
    return [path = std::move(path)] { return path; };
}

std::optional<QByteArray> readFileIfExists(const QString& path, qint64 maxBytes) {
    QFile file(path);
#ifdef Q_OS_WIN
    // A file another process removes and writes again meanwhile reads whole or as missing: a
    // failed open only counts while the file is still there, so look again.
    for (int attempt = 0; !file.open(QIODevice::ReadOnly); ++attempt) {
        const QFileInfo info(path);
        if (!info.exists() || info.isDir()) return std::nullopt;
        if (attempt == kOpenAttempts - 1) {
            throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"),
                                      path);
        }
        // Windows refuses the open while another handle replaces or removes the file (a
        // sharing violation): that lasts as long as the other's rename or delete.
        QThread::msleep(5);
    }
    const QFileInfo opened(path);
    if (opened.isDir()) return std::nullopt;
    if (!opened.isFile()) throw FileSystemException(QStringLiteral("Not a regular file"), path);
    const qint64 size = file.size();
#else
    // Opened without waiting, so a FIFO does not hold the open until a writer comes, and looked
    // at before a byte is read: only a regular file has an end to read to.
    const QByteArray native = QFile::encodeName(path);
    int descriptor = -1;
    for (int attempt = 0;; ++attempt) {
        descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) break;
        const int error = errno;
        if (error == EINTR) continue;
        // A file another process removes and writes again meanwhile reads whole or as missing:
        // a failed open only counts while the file is still there, so look again.
        if (error == ENOENT || error == ENOTDIR || !QFileInfo::exists(path)) return std::nullopt;
        if (attempt >= kOpenAttempts - 1) {
            throw FileSystemException(QStringLiteral("Cannot open file (") +
                                          QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")"),
                                      path);
        }
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw FileSystemException(
            QStringLiteral("Cannot read file (") + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")"),
            path);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw FileSystemException(QStringLiteral("Not a regular file"), path);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"),
                                  path);
    }
    const qint64 size = static_cast<qint64>(status.st_size);
#endif
    if (size > maxBytes) {
        throw FileSystemException(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), path);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemException(QStringLiteral("Cannot read file (") + file.errorString() + QStringLiteral(")"),
                                  path);
    }
    // A file that grew while it was read.
    if (bytes.size() > maxBytes) {
        throw FileSystemException(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), path);
    }
    return bytes;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, bool ownerOnly) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        throw FileSystemException(QStringLiteral("Cannot create folder"), parent);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"),
                                  path);
    }
    if (ownerOnly) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        throw FileSystemException(QStringLiteral("Cannot write file (") + reason + QStringLiteral(")"), path);
    }
    // Qt 6.4's commit() ignores a failed final flush (a full disk) and renames the cut-off file
    // over the old one, so flush and check first.
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        throw FileSystemException(QStringLiteral("Cannot write file (") + reason + QStringLiteral(")"), path);
    }
    // commit() syncs to disk and only then renames over the old file.
    if (!file.commit()) {
        throw FileSystemException(QStringLiteral("Cannot write file (") + file.errorString() + QStringLiteral(")"),
                                  path);
    }
}

namespace {

#ifndef Q_OS_WIN
// The atomic write's temporary name: the final name, a dot and six random letters or digits.
QString temporaryNameOf(const QString& path) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = path + QLatin1Char('.');
    for (int i = 0; i < 6; ++i) name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]);
    return name;
}

// The folders to sync for what was written under them: on Linux one of each file system (its
// syncfs is one journal commit however many files there are), found with one stat a folder;
// elsewhere each folder itself.
std::vector<QString> foldersToSync(const std::set<QString>& folders) {
#ifdef Q_OS_LINUX
    std::map<dev_t, QString> devices;
    for (const QString& folder : folders) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            throw FileSystemException(QStringLiteral("Cannot open folder to sync it"), folder);
        devices.emplace(info.st_dev, folder);
    }
    std::vector<QString> out;
    for (const auto& [device, folder] : devices) out.push_back(folder);
    return out;
#else
    return std::vector<QString>(folders.begin(), folders.end());
#endif
}

void syncFolders(const std::vector<QString>& folders) {
    for (const QString& folder : folders) {
        const QByteArray native = QFile::encodeName(folder);
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw FileSystemException(QStringLiteral("Cannot open folder to sync it"), folder);
#ifdef Q_OS_LINUX
        const bool ok = ::syncfs(fd) == 0;
#else
        const bool ok = ::fsync(fd) == 0;
#endif
        ::close(fd);
        if (!ok) throw FileSystemException(QStringLiteral("Cannot sync to disk"), folder);
    }
}
#endif

}  // namespace

void writeFilesAtomically(const std::vector<FileBytes>& files, bool ownerOnly) {
    // The folders first, one by one: made from several threads at once, two that share a parent
    // could both try to make it, and the one that loses fails (seen on Windows).
    std::set<QString> folders;
    for (const FileBytes& f : files) folders.insert(QFileInfo(f.path).absolutePath());
    for (const QString& folder : folders)
        if (!QDir().mkpath(folder)) throw FileSystemException(QStringLiteral("Cannot create folder"), folder);
#ifdef Q_OS_WIN
    // Windows has no sync of a whole file system: each file is written as writeFileAtomically
    // writes it, many at once.
    std::vector<std::exception_ptr> errors(files.size());
    std::vector<std::size_t> each(files.size());
    for (std::size_t i = 0; i < each.size(); ++i) each[i] = i;
    QtConcurrent::blockingMap(&foundation::innerWorkers(), each, [&](std::size_t i) {
        try {
            writeFileAtomically(files[i].path, files[i].bytes, ownerOnly);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
#else
    struct Slot {
        QString temporary;
        std::exception_ptr error;
    };
    std::vector<Slot> pending(files.size());
    auto removeTemporaries = [&] {
        for (const Slot& slot : pending)
            if (!slot.temporary.isEmpty()) QFile::remove(slot.temporary);
    };
    auto firstError = [&]() -> std::exception_ptr {
        for (const Slot& slot : pending)
            if (slot.error) return slot.error;
        return nullptr;
    };
    std::vector<std::size_t> indices(files.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;

    // Never throws: a worker's exception would reach the pool.
    QtConcurrent::blockingMap(&foundation::innerWorkers(), indices, [&](std::size_t i) {
        Slot& slot = pending[i];
        try {
            QFile file;
            for (int attempt = 0;; ++attempt) {
                file.setFileName(temporaryNameOf(files[i].path));
                if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
                // Only a name that is taken is worth another try.
                if (attempt == 9 || !QFileInfo(file.fileName()).exists()) {
                    throw FileSystemException(
                        QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"), files[i].path);
                }
            }
            slot.temporary = file.fileName();
            if (ownerOnly) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (file.write(files[i].bytes) != files[i].bytes.size() || !file.flush()) {
                throw FileSystemException(
                    QStringLiteral("Cannot write file (") + file.errorString() + QStringLiteral(")"), files[i].path);
            }
#ifndef Q_OS_LINUX
            if (::fsync(file.handle()) != 0)
                throw FileSystemException(QStringLiteral("Cannot sync file to disk"), files[i].path);
#endif
            file.close();
            if (file.error() != QFileDevice::NoError) {
                throw FileSystemException(
                    QStringLiteral("Cannot write file (") + file.errorString() + QStringLiteral(")"), files[i].path);
            }
        } catch (...) {
            slot.error = std::current_exception();
        }
    });
    if (std::exception_ptr error = firstError()) {
        removeTemporaries();
        std::rethrow_exception(error);
    }
    std::vector<QString> toSync;
    try {
        toSync = foldersToSync(folders);
        syncFolders(toSync);
    } catch (...) {
        removeTemporaries();
        throw;
    }
    // Only now do the files take their names: each is on disk before any of them replaces a file.
    QtConcurrent::blockingMap(&foundation::innerWorkers(), indices, [&](std::size_t i) {
        Slot& slot = pending[i];
        if (::rename(QFile::encodeName(slot.temporary).constData(), QFile::encodeName(files[i].path).constData()) !=
            0) {
            const int failed = errno;
            slot.error = std::make_exception_ptr(FileSystemException(QStringLiteral("Cannot rename file (") +
                                                                         QString::fromLocal8Bit(std::strerror(failed)) +
                                                                         QStringLiteral(")"),
                                                                     files[i].path));
        } else {
            slot.temporary.clear();
        }
    });
    if (std::exception_ptr error = firstError()) {
        removeTemporaries();
        std::rethrow_exception(error);
    }
    syncFolders(toSync);
#endif
}

namespace {

// The atomic write's temporary: the final name, a dot and six random letters (QSaveFile's
// pattern), digits allowed too.
bool isTemporaryOf(const QString& name, const QString& prefix) {
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

void sweepStaleTemporaries(const QString& path, std::chrono::seconds age) noexcept {
    try {
        const QFileInfo target(path);
        const QString prefix = target.fileName() + QLatin1Char('.');
        if (prefix.size() < 2) return;
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-age.count());
        const QFileInfoList entries =
            target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            if (!isTemporaryOf(entry.fileName(), prefix) || entry.isSymLink() || !entry.isFile()) continue;
            // A time in the future (a clock set back) is not old.
            if (entry.lastModified().toUTC() > cutoff) continue;
            QFile::remove(entry.absoluteFilePath());
        }
    } catch (...) {
        // A leftover is harmless; failing to sweep it is no reason to fail the store.
    }
}

DirectoryBlobStore::DirectoryBlobStore(PathGetter root) : DirectoryBlobStore(std::move(root), Options{}) {}

DirectoryBlobStore::DirectoryBlobStore(PathGetter root, Options options) : root_(std::move(root)), options_(options) {}

QString DirectoryBlobStore::rootPath() const { return root_(); }

QString DirectoryBlobStore::file(const QString& key) const {
    if (isRefusedKey(key)) {
        throw ArgumentError::withText(QStringLiteral("key"), QStringLiteral("not a key in the store"), key);
    }
    return root_() + QLatin1Char('/') + key;
}

std::optional<QByteArray> DirectoryBlobStore::readPath(const QString& path) const { return readFileIfExists(path); }

void DirectoryBlobStore::writePath(const QString& path, const QByteArray& bytes) const {
    writeFileAtomically(path, bytes, options_.ownerOnly);
}

QCoro::Task<std::optional<QByteArray>> DirectoryBlobStore::read(QString key) { co_return readPath(file(key)); }

QCoro::Task<void> DirectoryBlobStore::write(QString key, QByteArray bytes) {
    writePath(file(key), bytes);
    co_return;
}

QCoro::Task<bool> DirectoryBlobStore::exists(QString key) {
    const QString path = file(key);
    QFileInfo info(path);
    co_return info.exists() || info.isSymLink();
}

QCoro::Task<void> DirectoryBlobStore::remove(QString key) {
    const QString path = file(key);
    QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isDir()) {
        QFile f(path);
        if (!f.remove()) {
            throw FileSystemException(QStringLiteral("Cannot delete file (") + f.errorString() + QStringLiteral(")"),
                                      path);
        }
    }
    co_return;
}

QCoro::Task<void> DirectoryBlobStore::deleteFolder(QString name) {
    if (isRefusedFolderName(name)) {
        throw ArgumentError::withText(QStringLiteral("folder"), QStringLiteral("not a folder in the store"), name);
    }
    const QString path = root_() + QLatin1Char('/') + name;
    QFileInfo info(path);
    if (info.isSymLink()) {
        // A link is removed itself; its target lies outside what this store owns.
        if (!QFile::remove(path)) throw FileSystemException(QStringLiteral("Cannot delete link"), path);
    } else if (info.isDir()) {
        if (!QDir(path).removeRecursively()) throw FileSystemException(QStringLiteral("Cannot delete folder"), path);
    }
    co_return;
}

std::optional<QString> DirectoryBlobStore::setAsidePath(const QString& path, const QString& suffix) {
    QFileInfo info(path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    QString target = path + suffix;
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n) {
        target = path + suffix + QStringLiteral("-") + QString::number(n);
    }
    QFile file(path);
    if (!file.rename(target)) {
        throw FileSystemException(QStringLiteral("Cannot rename file (") + file.errorString() + QStringLiteral(")"),
                                  path);
    }
    return target;
}

QCoro::Task<std::optional<QString>> DirectoryBlobStore::setAside(QString key, QString suffix) {
    co_return setAsidePath(file(key), suffix);
}

QCoro::Task<void> DirectoryBlobStore::sweepTemporaries(QString key) {
    sweepStaleTemporaries(file(key));
    co_return;
}

QCoro::Task<QStringList> DirectoryBlobStore::files(QString folder) {
    if (isRefusedFolderName(folder)) {
        throw ArgumentError::withText(QStringLiteral("folder"), QStringLiteral("not a folder in the store"), folder);
    }
    QDir dir(root_() + QLatin1Char('/') + folder);
    if (!dir.exists()) co_return QStringList{};
    co_return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

QCoro::Task<QStringList> DirectoryBlobStore::folders() {
    QDir dir(root_());
    if (!dir.exists()) co_return QStringList{};
    co_return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
}

QCoro::Task<void> DirectoryBlobStore::writeEach(std::vector<KeyedBytes> writes) {
    // The paths are worked out here: a root getter may read settings of this thread.
    std::vector<FileBytes> files;
    files.reserve(writes.size());
    for (KeyedBytes& w : writes) files.push_back(FileBytes{file(w.key), std::move(w.bytes)});
    writes.clear();
    auto writing = onWorker(
        [files = std::move(files), ownerOnly = options_.ownerOnly] { writeFilesAtomically(files, ownerOnly); });
    co_await std::move(writing);
}

QCoro::Task<std::vector<bool>> DirectoryBlobStore::existEach(QStringList keys) {
    QStringList paths;
    paths.reserve(keys.size());
    for (const QString& key : keys) paths.push_back(file(key));
    auto asking = onWorker([paths = std::move(paths)] {
        std::vector<char> found(static_cast<std::size_t>(paths.size()));
        QtConcurrent::blockingMap(&foundation::innerWorkers(), found, [&](char& f) {
#ifdef Q_OS_WIN
            const QFileInfo info(paths[&f - found.data()]);
            f = info.exists() || info.isSymLink();
#else
            // One lstat: a link counts, even a dangling one.
            struct stat info {};
            f = ::lstat(QFile::encodeName(paths[&f - found.data()]).constData(), &info) == 0;
#endif
        });
        return found;
    });
    const std::vector<char> found = co_await std::move(asking);
    co_return std::vector<bool>(found.begin(), found.end());
}

QCoro::Task<std::vector<FolderRead>> DirectoryBlobStore::readEach(QStringList folders, QString name, qint64 maxBytes) {
    // The root and the keys are worked out here: a root getter may read settings of this thread.
    struct Work {
        QString dir;
        QString path;
    };
    auto reads = std::make_shared<std::vector<FolderRead>>(static_cast<std::size_t>(folders.size()));
    auto work = std::make_shared<std::vector<Work>>(reads->size());
    const QString root = root_();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        FolderRead& read = (*reads)[static_cast<std::size_t>(i)];
        read.folder = folders[i];
        try {
            if (isRefusedFolderName(read.folder)) {
                throw ArgumentError::withText(QStringLiteral("folder"), QStringLiteral("not a folder in the store"),
                                              read.folder);
            }
            (*work)[static_cast<std::size_t>(i)].path = file(read.folder + QLatin1Char('/') + name);
            (*work)[static_cast<std::size_t>(i)].dir = root + QLatin1Char('/') + read.folder;
        } catch (...) {
            read.error = std::current_exception();
        }
    }
    auto todo = std::make_shared<std::vector<std::size_t>>();
    for (std::size_t i = 0; i < reads->size(); ++i)
        if (!(*reads)[i].error) todo->push_back(i);
    // Never throws: a worker's exception would reach the pool. The shared vectors live as long as
    // the map runs, whatever becomes of this coroutine.
    QFuture<void> done = QtConcurrent::map(*todo, [reads, work, todo, maxBytes](std::size_t i) {
        FolderRead& read = (*reads)[i];
        try {
            const QDir dir((*work)[i].dir);
            if (dir.exists()) read.files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
            read.bytes = readFileIfExists((*work)[i].path, maxBytes);
        } catch (...) {
            read.error = std::current_exception();
        }
    });
    co_await done;
    co_return std::move(*reads);
}

}  // namespace foundation
