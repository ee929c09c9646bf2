#include "foundation/storage/directory_blob_store.h"

#include "foundation/core/errors.h"
#include "foundation/storage/file_system_exception.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <memory>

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
            throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"), path);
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
            throw FileSystemException(QStringLiteral("Cannot open file (") + QString::fromLocal8Bit(std::strerror(error)) +
                                          QStringLiteral(")"),
                                      path);
        }
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw FileSystemException(QStringLiteral("Cannot read file (") + QString::fromLocal8Bit(std::strerror(error)) +
                                      QStringLiteral(")"),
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
        throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"), path);
    }
    const qint64 size = static_cast<qint64>(status.st_size);
#endif
    if (size > maxBytes) {
        throw FileSystemException(QStringLiteral("File is larger than %1 bytes").arg(maxBytes), path);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemException(QStringLiteral("Cannot read file (") + file.errorString() + QStringLiteral(")"), path);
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
        throw FileSystemException(QStringLiteral("Cannot open file (") + file.errorString() + QStringLiteral(")"), path);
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
        throw FileSystemException(QStringLiteral("Cannot write file (") + file.errorString() + QStringLiteral(")"), path);
    }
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
        const QFileInfoList entries = target.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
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

DirectoryBlobStore::DirectoryBlobStore(PathGetter root, Options options)
    : root_(std::move(root)), options_(options) {}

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
                throw ArgumentError::withText(QStringLiteral("folder"), QStringLiteral("not a folder in the store"), read.folder);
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
