#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vepra {

// One running copy per user session. The first start holds the guard (on Linux an exclusive
// lock on a file in the user's runtime folder, released by the kernel when the process ends, so
// a killed copy never blocks the next; on Windows a named mutex, which the system releases the
// same way) and listens on a local socket (a named pipe on Windows); a later start hands its
// activation over that channel and exits.
//
// A first copy that is still starting keeps later starts' requests unanswered until it is
// ready (its window shows); one that fails meanwhile ends, and the later start that waited
// takes the guard itself, so no start is lost to a copy that never showed a window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { first, second };
    enum class Answer { now, onceReady };

    // Linux: takes the lock "<runtime folder>/<id>.lock". Throws FileSystemException when the
    // runtime folder cannot be used. Windows: takes the mutex "Local\<id>" (the logon session's),
    // or with a runtime folder one of that folder's own; held until this object ends.
    static std::unique_ptr<SingleInstance> claim(const QString& applicationId, QString runtimeFolder = {});
    // Windows: the runner's mutex already decided the role.
    static std::unique_ptr<SingleInstance> withRole(Role role, const QString& applicationId,
                                                    QString runtimeFolder = {});
    ~SingleInstance() override;

    Role role() const { return role_; }
    // The channel's name (a socket path on Linux, a pipe name on Windows).
    const QString& channel() const { return channel_; }

    // First: answers later starts; each one emits activationRequested. With `onceReady` the
    // requests wait, unanswered, for `ready()`, and are then served as one activation.
    bool listen(Answer answer = Answer::now);
    void ready();
    // The requests received and not yet answered (they wait for `ready()`).
    qsizetype waitingRequests() const { return waiting_.size(); }
    // Second: asks the first copy to come forward. True once it answered, or took the request
    // while still starting. When the first copy has ended meanwhile, this start takes the guard
    // itself: false, with the role first from then on (call listen()).
    bool handOver(std::chrono::milliseconds patience = std::chrono::seconds(5));
    // Second: asks the first copy to end as its Quit does (the phones given back first) and
    // waits until it has gone. True once it has (or when none runs); false when it still runs
    // at the end of the patience (a copy too old to know the request, say).
    bool askToQuit(std::chrono::milliseconds patience);

signals:
    void activationRequested();
    // First: a later start asked this copy to end (an installer or uninstaller at work).
    void quitRequested();

private:
    SingleInstance(Role role, QString channel, QString applicationId, QString folder, int lockFd);
    // Takes the guard when nobody holds it any more.
    bool takeOver();
    void serve();

    Role role_;
    QString channel_;
    QString applicationId_;
    QString folder_;
    int lockFd_ = -1;
    void* mutex_ = nullptr;  // Windows: the mutex this object holds, if it took one
    QLocalServer* server_ = nullptr;
    bool ready_ = true;
    bool asked_ = false;
    QList<QPointer<QLocalSocket>> waiting_;
};

}  // namespace vepra
