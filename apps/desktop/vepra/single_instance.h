#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace vepra {

// One running copy per user session. The first start holds the guard (on Linux an exclusive
// lock on a file in the user's runtime folder, released by the kernel when the process ends, so
// a killed copy never blocks the next; on Windows the runner's named mutex, which the system
// releases the same way) and listens on a local socket (a named pipe on Windows); a later start
// hands its activation over that channel and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { first, second };

    // Linux: takes the lock "<runtime folder>/<id>.lock". Throws FileSystemException when the
    // runtime folder cannot be used. Windows: takes the mutex "Local\<id>" (the logon session's),
    // or with a runtime folder one of that folder's own; held until this object ends.
    static std::unique_ptr<SingleInstance> claim(const QString& applicationId, QString runtimeFolder = {});
    // Windows: the runner's mutex already decided the role.
    static std::unique_ptr<SingleInstance> withRole(Role role, const QString& applicationId, QString runtimeFolder = {});
    ~SingleInstance() override;

    Role role() const { return role_; }
    // The channel's name (a socket path on Linux, a pipe name on Windows).
    const QString& channel() const { return channel_; }

    // First: answers later starts; each one emits activationRequested.
    bool listen();
    // Second: asks the first copy to come forward; false when nobody answered in time.
    bool handOver(std::chrono::milliseconds patience = std::chrono::seconds(5));

signals:
    void activationRequested();

private:
    SingleInstance(Role role, QString channel, int lockFd, void* mutex = nullptr);

    Role role_;
    QString channel_;
    int lockFd_ = -1;
    void* mutex_ = nullptr;
    QLocalServer* server_ = nullptr;
};

}  // namespace vepra
