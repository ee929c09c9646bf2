#pragma once

#include "foundation/core/date_time.h"
#include "foundation/loopback/control_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QTcpServer;

namespace foundation {

struct ControlServerOptions {
    // Bytes of the request line and headers, and of the decoded body, that one request may use.
    qsizetype maxHeaderBytes = 16 * 1024;
    qsizetype maxBodyBytes = 1024 * 1024;
    // A connection that waits this long for its client (for the next request, the rest of one,
    // or for it to read an answer) is closed; a request cut short gets no answer.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(5);
    // A request must have arrived whole this long after its first byte, however it trickles in;
    // else the connection is closed without an answer.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(5);
    // After the last answer, how long input is still drained so the client reads the answer
    // before the connection closes.
    std::chrono::milliseconds lingerTimeout = std::chrono::seconds(2);
    // Requests one kept-alive connection carries; the last answer closes it.
    int maxRequestsPerConnection = 1000;
    // Connections open at once. Another one makes room by closing, in this order, a connection
    // that has sent its last answer, the one whose unfinished request began the longest ago (or
    // that opened the longest ago and has sent nothing), and the kept-alive connection idle the
    // longest. While every connection is busy with a request or has only just opened, it waits
    // for a place up to `silentFloor`; then it takes the place of the oldest connection that has
    // still sent nothing, or is refused with 503 when every one is busy. Slow or silent clients
    // so cannot lock others out, and kept-alive clients beyond the cap are all served.
    int maxConnections = 64;
    // A connection that has sent nothing since it opened is not closed for a newcomer before
    // this long: its client may not have had the time to send its request.
    std::chrono::milliseconds silentFloor = std::chrono::milliseconds(100);
    Clock clock = systemClock();
};

// The local control interface's HTTP server on 127.0.0.1. It knows no commands: every request
// goes to the handler, every answer to the request-log callback just before it is written.
// Connections are kept alive (HTTP/1.1, or 1.0 asking for it); pipelined requests are handled
// one after another and answered in order. A client that half-closes after its request is
// still answered.
class ControlServer : public QObject {
    Q_OBJECT
public:
    // The arguments stay valid until the handler's task has finished.
    using Handler = std::function<QCoro::Task<ControlAnswer>(const QString& method, const QString& path,
                                                             const QueryParameters& query, const JsonMap& body)>;
    using RequestLogCallback = std::function<void(RequestLogEntryPtr)>;

    ControlServer(Handler handler, RequestLogCallback onLog, quint16 port, ControlServerOptions options = {},
                  QObject* parent = nullptr);
    ~ControlServer() override;

    // Binds 127.0.0.1 at the port and serves; nothing when already running. A failed bind
    // throws SocketException with the platform's text and leaves the server stopped.
    QCoro::Task<void> start();
    // Drops every open connection (requests in progress get no answer) and closes the listener.
    QCoro::Task<void> stop();

    quint16 port() const { return port_; }
    bool isRunning() const;
    // The port actually bound (differs from port() when that is 0); 0 while stopped.
    quint16 boundPort() const;
    int openConnections() const { return static_cast<int>(connections_.size()); }

    class Connection;

private:
    void accept(qintptr descriptor);
    void scheduleAdmission();
    // Admits the waiting newcomers while places can be made. The first one, once it `waited`,
    // may take the place of a connection that has sent nothing yet, or else is refused.
    void admitWaiting(bool waited);
    static void closeDescriptor(qintptr descriptor);
    // Closes the connection that is the first to go (see maxConnections); false when none may
    // go. `any` lets a silent connection younger than the floor go too.
    bool closeIdlest(bool any = false);
    void onAcceptError();
    void dropConnection(Connection* connection);

    Handler handler_;
    RequestLogCallback onLog_;
    quint16 port_;
    ControlServerOptions options_;
    QPointer<QTcpServer> server_;
    QSet<Connection*> connections_;
    // Accepted, not yet admitted.
    std::deque<qintptr> waiting_;
    bool admissionQueued_ = false;
    QTimer admissionTimer_;

    friend class Connection;
};

}  // namespace foundation
