#include "foundation/loopback/control_server.h"

#include "foundation/core/errors.h"
#include "foundation/loopback/control_connection.h"
#include "foundation/loopback/control_log.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <utility>

namespace foundation {

Q_LOGGING_CATEGORY(lcAutomation, "vepra.automation")

namespace {

// Hands each accepted descriptor over as it is, without a QTcpSocket around it.
class DescriptorListener : public QTcpServer {
public:
    DescriptorListener(std::function<void(qintptr)> onAccepted, QObject* parent)
        : QTcpServer(parent), onAccepted_(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { onAccepted_(descriptor); }

private:
    std::function<void(qintptr)> onAccepted_;
};

// After the process runs out of descriptors, accepting waits this long before it tries again.
constexpr std::chrono::milliseconds kAcceptRetry(100);

}  // namespace

ControlServer::ControlServer(Handler handler, RequestLogCallback onLog, quint16 port, ControlServerOptions options,
                             QObject* parent)
    : QObject(parent), handler_(std::move(handler)), onLog_(std::move(onLog)), port_(port), options_(std::move(options)) {}

ControlServer::~ControlServer() {
    // Connections are children; their sockets close with them.
    connections_.clear();
}

bool ControlServer::isRunning() const { return server_ && server_->isListening(); }

quint16 ControlServer::boundPort() const { return isRunning() ? server_->serverPort() : 0; }

QCoro::Task<void> ControlServer::start() {
    if (server_) co_return;
    auto* server = new DescriptorListener([this](qintptr descriptor) { accept(descriptor); }, this);
    if (!server->listen(QHostAddress(QHostAddress::LocalHost), port_)) {
        const QString message = server->errorString();
        delete server;
        throw SocketException(message);
    }
    connect(server, &QTcpServer::acceptError, this, &ControlServer::onAcceptError);
    server_ = server;
    co_return;
}

QCoro::Task<void> ControlServer::stop() {
    if (!server_) co_return;
    QTcpServer* server = server_;
    server_ = nullptr;
    server->close();
    delete server;
    const QSet<Connection*> open = std::exchange(connections_, {});
    for (Connection* connection : open) {
        connection->finish();
        connection->deleteLater();
    }
    co_return;
}

void ControlServer::accept(qintptr descriptor) {
    // Room first, so that idle connections never keep a new client out.
    const bool room = connections_.size() < options_.maxConnections || closeIdlest();
    auto* connection = new Connection(this, descriptor);
    connections_.insert(connection);
    connection->begin();
    if (!room) connection->refuseBusy();
}

bool ControlServer::closeIdlest() {
    Connection* idlest = nullptr;
    // A kept-alive client is idle for a moment between any two of its requests.
    qint64 longest = std::chrono::nanoseconds(options_.idleFloor).count() - 1;
    for (Connection* connection : std::as_const(connections_)) {
        const std::optional<qint64> idle = connection->idleFor();
        if (idle && *idle > longest) {
            longest = *idle;
            idlest = connection;
        }
    }
    if (!idlest) return false;
    idlest->finish();
    return true;
}

void ControlServer::onAcceptError() {
    // Qt stops accepting on any failure but a passing one; out of descriptors, an idle
    // connection makes room, and accepting resumes a moment later instead of never.
    if (!server_) return;
    qCWarning(lcAutomation) << "control server could not accept a connection:" << server_->errorString();
    closeIdlest();
    QTimer::singleShot(kAcceptRetry, this, [this] {
        if (server_) server_->resumeAccepting();
    });
}

void ControlServer::dropConnection(Connection* connection) {
    if (connections_.remove(connection)) connection->deleteLater();
}

}  // namespace foundation
