#pragma once

#include "foundation/core/date_time.h"
#include "foundation/loopback/control_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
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
    // After the last answer, how long input is still drained so the client reads the answer
    // before the connection closes.
    std::chrono::milliseconds lingerTimeout = std::chrono::seconds(2);
    // Requests one kept-alive connection carries; the last answer closes it.
    int maxRequestsPerConnection = 1000;
    // Connections open at once. Another one closes the connection idle the longest, or is
    // refused with 503 when none has been idle for `idleFloor`, so idle clients cannot lock
    // others out and kept-alive clients between two requests are not closed under each other.
    int maxConnections = 64;
    std::chrono::milliseconds idleFloor = std::chrono::seconds(1);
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
    using Handler = std::function<QCoro::Task<ControlAnswer>(
        const QString& method, const QString& path, const QueryParameters& query, const JsonMap& body)>;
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
    // Closes the connection idle the longest, if idle past the floor; false when none is.
    bool closeIdlest();
    void onAcceptError();
    void dropConnection(Connection* connection);

    Handler handler_;
    RequestLogCallback onLog_;
    quint16 port_;
    ControlServerOptions options_;
    QPointer<QTcpServer> server_;
    QSet<Connection*> connections_;

    friend class Connection;
};

}  // namespace foundation
