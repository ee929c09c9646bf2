#include "foundation/loopback/control_server.h"

#include "foundation/core/errors.h"
#include "foundation/loopback/control_connection.h"
#include "foundation/loopback/control_log.h"
#include "foundation/loopback/tcp_stream.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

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
    : QObject(parent),
      handler_(std::move(handler)),
      onLog_(std::move(onLog)),
      port_(port),
      options_(std::move(options)) {
    admissionTimer_.setSingleShot(true);
    // Not before the connections that made the newcomer wait are past the floor.
    admissionTimer_.setTimerType(Qt::PreciseTimer);
    // Past the wait, the first newcomer is admitted if any place can be made, else refused.
    connect(&admissionTimer_, &QTimer::timeout, this, [this] { admitWaiting(true); });
}

ControlServer::~ControlServer() {
    // Connections are children; their sockets close with them.
    connections_.clear();
    for (const qintptr descriptor : std::exchange(waiting_, {})) closeDescriptor(descriptor);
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
    admissionTimer_.stop();
    for (const qintptr descriptor : std::exchange(waiting_, {})) closeDescriptor(descriptor);
    const QSet<Connection*> open = std::exchange(connections_, {});
    for (Connection* connection : open) {
        connection->finish();
        connection->deleteLater();
    }
    co_return;
}

void ControlServer::accept(qintptr descriptor) {
    // Admitted from the event loop, not inside the listener: making room may read other
    // connections and run their handlers, which may stop this server.
    waiting_.push_back(descriptor);
    scheduleAdmission();
}

void ControlServer::scheduleAdmission() {
    if (admissionQueued_) return;
    admissionQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            admissionQueued_ = false;
            admitWaiting(false);
        },
        Qt::QueuedConnection);
}

void ControlServer::admitWaiting(bool waited) {
    QPointer<ControlServer> self(this);
    while (!waiting_.empty()) {
        const qintptr descriptor = waiting_.front();
        if (!server_) {
            waiting_.pop_front();
            closeDescriptor(descriptor);
            continue;
        }
        // Room first, so that idle connections never keep a new client out. Connections accepted
        // in the same breath may hold whole requests not read yet: they are read (and answered,
        // if their handler answers at once) before any is judged.
        bool room = connections_.size() < options_.maxConnections;
        if (!room) {
            const std::vector<QPointer<Connection>> open(connections_.cbegin(), connections_.cend());
            for (const QPointer<Connection>& connection : open) {
                if (connection && connections_.contains(connection.data())) connection->readWaiting();
                if (!self) return;
            }
            if (!server_) continue;
            // A newcomer that has waited its time goes before connections that opened after it
            // began to wait and have still sent nothing.
            room = connections_.size() < options_.maxConnections || closeIdlest(waited);
        }
        // Every place held by a connection that has only just opened: the newcomer waits as long
        // as they may (or until a place comes free) rather than being refused at once. Only so
        // many wait (a burst of kept-alive clients several times the cap still does); the others
        // are refused.
        if (!room && !waited && waiting_.size() <= 4 * static_cast<std::size_t>(options_.maxConnections)) {
            if (!admissionTimer_.isActive()) admissionTimer_.start(options_.silentFloor + std::chrono::milliseconds(1));
            return;
        }
        waited = false;
        waiting_.pop_front();
        auto* connection = new Connection(this, descriptor);
        connections_.insert(connection);
        connection->begin();
        if (!room) connection->refuseBusy();
    }
}

void ControlServer::closeDescriptor(qintptr descriptor) { delete new TcpStream(descriptor); }

bool ControlServer::closeIdlest(bool any) {
    Connection* first = nullptr;
    Connection::Eviction best{};
    const qint64 floor = std::chrono::nanoseconds(options_.silentFloor).count();
    for (Connection* connection : std::as_const(connections_)) {
        const std::optional<Connection::Eviction> e = connection->eviction(floor);
        if (!e || (e->rank == Connection::Eviction::youngSilent && !any)) continue;
        if (!first || e->rank < best.rank || (e->rank == best.rank && e->age > best.age)) {
            first = connection;
            best = *e;
        }
    }
    if (!first) return false;
    first->finish();
    return true;
}

void ControlServer::onAcceptError() {
    // Qt stops accepting on any failure but a passing one; out of descriptors, an idle
    // connection makes room, and accepting resumes a moment later instead of never.
    if (!server_) return;
    qCWarning(lcAutomation) << "control server could not accept a connection:" << server_->errorString();
    closeIdlest(true);
    QTimer::singleShot(kAcceptRetry, this, [this] {
        if (server_) server_->resumeAccepting();
    });
}

void ControlServer::dropConnection(Connection* connection) {
    if (connections_.remove(connection)) connection->deleteLater();
    // A place came free for a newcomer that waits.
    if (!waiting_.empty() && connections_.size() < options_.maxConnections) scheduleAdmission();
}

}  // namespace foundation
