#include "single_instance.h"

#include "foundation/storage/file_system_exception.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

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
constexpr char kQuit[] = "quit\n";
constexpr char kAnswer[] = "shown\n";
constexpr std::chrono::seconds kHangUpPatience{10};

#ifdef Q_OS_WIN
// The session's own names, or with a runtime folder (as tests give) names of that folder's own.
QString scopedId(const QString& applicationId, const QString& runtimeFolder) {
    if (runtimeFolder.isEmpty()) return applicationId;
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(runtimeFolder).toLower().toUtf8(), QCryptographicHash::Sha256);
    return applicationId + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(16));
}

QString channelFor(const QString& applicationId, const QString& runtimeFolder) {
    return QString::fromStdWString(
        desktop_platform::sessionScopedName(scopedId(applicationId, runtimeFolder).toStdWString()));
}

// The mutex "Local\<scoped id>", held by the caller from then on (nullptr when another process
// holds it). Throws when it cannot be made at all.
void* takeMutex(const QString& applicationId, const QString& runtimeFolder) {
    void* held = nullptr;
    const auto claim = desktop_platform::claimSingleInstance(
        L"Local\\" + scopedId(applicationId, runtimeFolder).toStdWString(), &held);
    if (claim == desktop_platform::InstanceClaim::failed) {
        throw foundation::FileSystemException(QStringLiteral("the single-instance mutex cannot be created"),
                                              applicationId);
    }
    return claim == desktop_platform::InstanceClaim::first ? held : nullptr;
}
#else
QString folderFor(QString runtimeFolder) {
    if (runtimeFolder.isEmpty()) runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty() || !QDir().mkpath(runtimeFolder)) {
        throw foundation::FileSystemException(QStringLiteral("no runtime folder for the single-instance lock"),
                                              runtimeFolder);
    }
    return runtimeFolder;
}

QString channelFor(const QString& applicationId, const QString& folder) {
    return QDir(folder).filePath(applicationId + QStringLiteral(".socket"));
}
#endif

}  // namespace

SingleInstance::SingleInstance(Role role, QString channel, QString applicationId, QString folder, int lockFd)
    : role_(role),
      channel_(std::move(channel)),
      applicationId_(std::move(applicationId)),
      folder_(std::move(folder)),
      lockFd_(lockFd) {}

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

namespace {

#ifndef Q_OS_WIN
// The lock's descriptor once taken; -1 while another process holds it. Throws when the lock
// file cannot be opened at all.
int takeLock(const QString& folder, const QString& applicationId) {
    const QByteArray lockPath = QFile::encodeName(QDir(folder).filePath(applicationId + QStringLiteral(".lock")));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw foundation::FileSystemException(QStringLiteral("the single-instance lock cannot be opened"),
                                              QString::fromLocal8Bit(lockPath));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& applicationId, QString runtimeFolder) {
#ifdef Q_OS_WIN
    void* held = takeMutex(applicationId, runtimeFolder);
    std::unique_ptr<SingleInstance> instance =
        withRole(held ? Role::first : Role::second, applicationId, runtimeFolder);
    instance->mutex_ = held;
    return instance;
#else
    const QString folder = folderFor(runtimeFolder);
    const int fd = takeLock(folder, applicationId);
    return std::unique_ptr<SingleInstance>(new SingleInstance(
        fd < 0 ? Role::second : Role::first, channelFor(applicationId, folder), applicationId, folder, fd));
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::withRole(Role role, const QString& applicationId,
                                                         QString runtimeFolder) {
#ifdef Q_OS_WIN
    const QString folder = runtimeFolder;
#else
    const QString folder = folderFor(runtimeFolder);
#endif
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(role, channelFor(applicationId, folder), applicationId, folder, -1));
}

bool SingleInstance::takeOver() {
    if (role_ == Role::first) return true;
    try {
#ifdef Q_OS_WIN
        // The mutex goes with the last handle to it, that is with the process that held it.
        void* held = takeMutex(applicationId_, folder_);
        if (!held) return false;
        mutex_ = held;
#else
        const int fd = takeLock(folder_, applicationId_);
        if (fd < 0) return false;
        lockFd_ = fd;
#endif
    } catch (const foundation::Exception&) {
        return false;
    }
    role_ = Role::first;
    return true;
}

bool SingleInstance::listen(Answer answer) {
    if (role_ != Role::first) return false;
    ready_ = answer == Answer::now;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    // One request a connection, a line; anything else on the channel is ignored.
                    if (!socket->canReadLine()) {
                        if (socket->bytesAvailable() >= qint64(sizeof(kActivate))) socket->disconnectFromServer();
                        return;
                    }
                    const QByteArray request = socket->readLine(sizeof(kActivate));
                    if (request == kQuit) {
                        // The asker learns of the end when the channel closes with the process.
                        QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
                        emit quitRequested();
                        return;
                    }
                    if (request != kActivate) {
                        socket->disconnectFromServer();
                        return;
                    }
                    waiting_.append(socket);
                    asked_ = true;
                    if (ready_) serve();
                });
            }
        });
    }
    if (server_->isListening()) return true;
    // We hold the lock, so a socket file left here is a killed copy's.
    QLocalServer::removeServer(channel_);
    return server_->listen(channel_);
}

void SingleInstance::ready() {
    ready_ = true;
    serve();
}

void SingleInstance::serve() {
    QList<QPointer<QLocalSocket>> answering;
    answering.swap(waiting_);
    // Requests that waited for the start come forward once, not once each, also those whose
    // sender stopped waiting.
    if (std::exchange(asked_, false)) emit activationRequested();
    for (const QPointer<QLocalSocket>& socket : answering) {
        if (!socket) continue;
        socket->write(kAnswer);
        socket->flush();
        // The asker hangs up once it has read the answer: on Windows a pipe that this end
        // closes first drops what the other has not read yet, and it would ask again. One that
        // does not hang up is let go after a while.
        QLocalSocket* asker = socket.data();
        QTimer::singleShot(kHangUpPatience, asker, [asker] { asker->abort(); });
    }
}

bool SingleInstance::handOver(std::chrono::milliseconds patience) {
    if (role_ != Role::second) return false;
    QDeadlineTimer deadline(patience);
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    bool delivered = false;
    // The first copy may hold the lock a moment before it listens, and one that is still
    // starting answers only once its window shows.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(channel_);
        if (socket.waitForConnected(left())) {
            socket.write(kActivate);
            if (socket.waitForBytesWritten(left())) {
                delivered = true;
                QByteArray answer;
                while (answer.size() < qsizetype(sizeof(kAnswer) - 1) && !deadline.hasExpired()) {
                    if (!socket.waitForReadyRead(left())) break;
                    answer += socket.readAll();
                }
                if (answer.startsWith(kAnswer)) return true;
                // Hung up unanswered: it ended while starting.
                if (socket.state() == QLocalSocket::ConnectedState) continue;
                delivered = false;
            }
        }
        if (takeOver()) return false;
        QThread::msleep(50);
    }
    // Still starting with the request in hand: its window comes forward once it shows.
    if (delivered) return true;
    takeOver();
    return false;
}

bool SingleInstance::askToQuit(std::chrono::milliseconds patience) {
    if (role_ == Role::first) return true;
    QDeadlineTimer deadline(patience);
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    bool asked = false;
    // The first copy may hold the guard a moment before it listens; once asked, it is gone when
    // the guard is free.
    while (!deadline.hasExpired()) {
        if (!asked) {
            QLocalSocket socket;
            socket.connectToServer(channel_);
            if (socket.waitForConnected(left())) {
                socket.write(kQuit);
                if (socket.waitForBytesWritten(left())) {
                    asked = true;
                    if (socket.state() == QLocalSocket::ConnectedState) socket.waitForDisconnected(left());
                }
            }
        }
        if (takeOver()) return true;
        QThread::msleep(50);
    }
    return false;
}

}  // namespace vepra
