#include "single_instance.h"

#include "foundation/storage/file_system_exception.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#include "desktop_platform/win/single_instance.h"

#include <QCryptographicHash>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vepra {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kAnswer[] = "shown\n";

#ifdef Q_OS_WIN
// The session's own names, or with a runtime folder (as tests give) names of that folder's own.
QString scopedId(const QString& applicationId, const QString& runtimeFolder) {
    if (runtimeFolder.isEmpty()) return applicationId;
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(runtimeFolder).toLower().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return applicationId + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(16));
}

QString channelFor(const QString& applicationId, const QString& runtimeFolder) {
    return QString::fromStdWString(
        desktop_platform::sessionScopedName(scopedId(applicationId, runtimeFolder).toStdWString()));
}
#else
QString folderFor(QString runtimeFolder) {
    if (runtimeFolder.isEmpty()) runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty() || !QDir().mkpath(runtimeFolder)) {
        throw route_core::FileSystemException(QStringLiteral("no runtime folder for the single-instance lock"),
                                              runtimeFolder);
    }
    return runtimeFolder;
}

QString channelFor(const QString& applicationId, const QString& folder) {
    return QDir(folder).filePath(applicationId + QStringLiteral(".socket"));
}
#endif

}  // namespace

SingleInstance::SingleInstance(Role role, QString channel, int lockFd, void* mutex)
    : role_(role), channel_(std::move(channel)), lockFd_(lockFd), mutex_(mutex) {}

SingleInstance::~SingleInstance() {
    // The channel closes before the guard goes, so the next holder finds the name free.
    delete server_;
    server_ = nullptr;
#ifdef Q_OS_WIN
    desktop_platform::releaseSingleInstance(mutex_);
#else
    if (lockFd_ >= 0) ::close(lockFd_);
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& applicationId, QString runtimeFolder) {
#ifdef Q_OS_WIN
    void* held = nullptr;
    const auto claim = desktop_platform::claimSingleInstance(
        L"Local\\" + scopedId(applicationId, runtimeFolder).toStdWString(), &held);
    if (claim == desktop_platform::InstanceClaim::failed) {
        throw route_core::FileSystemException(QStringLiteral("the single-instance mutex cannot be created"),
                                              applicationId);
    }
    const Role role = claim == desktop_platform::InstanceClaim::alreadyRunning ? Role::second : Role::first;
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(role, channelFor(applicationId, runtimeFolder), -1, held));
#else
    const QString folder = folderFor(runtimeFolder);
    const QByteArray lockPath = QFile::encodeName(QDir(folder).filePath(applicationId + QStringLiteral(".lock")));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw route_core::FileSystemException(QStringLiteral("the single-instance lock cannot be opened"),
                                              QString::fromLocal8Bit(lockPath));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::unique_ptr<SingleInstance>(new SingleInstance(Role::second, channelFor(applicationId, folder), -1));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::first, channelFor(applicationId, folder), fd));
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::withRole(Role role, const QString& applicationId, QString runtimeFolder) {
#ifdef Q_OS_WIN
    const QString folder = runtimeFolder;
#else
    const QString folder = folderFor(runtimeFolder);
#endif
    return std::unique_ptr<SingleInstance>(new SingleInstance(role, channelFor(applicationId, folder), -1));
}

bool SingleInstance::listen() {
    if (role_ != Role::first) return false;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    // Only the one request; anything else on the channel is ignored.
                    if (socket->bytesAvailable() < qint64(sizeof(kActivate) - 1)) return;
                    const QByteArray request = socket->read(sizeof(kActivate) - 1);
                    if (request == kActivate) {
                        emit activationRequested();
                        socket->write(kAnswer);
                        socket->flush();
                    }
                    socket->disconnectFromServer();
                });
            }
        });
    }
    if (server_->isListening()) return true;
    // We hold the lock, so a socket file left here is a killed copy's.
    QLocalServer::removeServer(channel_);
    return server_->listen(channel_);
}

bool SingleInstance::handOver(std::chrono::milliseconds patience) {
    if (role_ != Role::second) return false;
    QDeadlineTimer deadline(patience);
    // The first copy may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(channel_);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kActivate);
            if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) return false;
            QByteArray answer;
            while (answer.size() < qsizetype(sizeof(kAnswer) - 1) && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
                answer += socket.readAll();
            }
            return answer.startsWith(kAnswer);
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace vepra
