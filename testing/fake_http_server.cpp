/*
 * Listens on a free loopback port, collects each socket's bytes until headers and body are
 * complete, and turns them into a recorded request. The current handler then chooses a reply, and
 * the reply's mode decides how much of it is sent and whether the connection closes. Handlers are
 * called on arrival, even when the reply waits for a gate or a timer, so replies taken in turn
 * follow the order in which requests were completed. All waiting is done by Qt signals and timers,
 * so the thread's event loop has to run.
 */
#include "testing/fake_http_server.h"

#include "testing/free_port.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

QByteArray head(const FakeReply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // Announces the length of the whole body, also for modes that send only part of it or none;
    // that is how a client can tell the body was cut short.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Sends the reply and closes. The waits add up: with headersAfter 100 ms and bodyAfter 50 ms the
// body leaves about 150 ms after the call. The timers use the socket as context, so they die with
// it, and the lambdas hold their own copy of the reply.
void respond(QTcpSocket* socket, const FakeReply& reply) {
    if (reply.headersAfter.count() == 0 && reply.bodyAfter.count() == 0 && reply.secondHalfAfter.count() == 0) {
        socket->write(head(reply) + reply.body);
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(reply.headersAfter, socket, [socket, reply] {
        socket->write(head(reply));
        QTimer::singleShot(reply.bodyAfter, socket, [socket, reply] {
            if (reply.secondHalfAfter.count() == 0) {
                socket->write(reply.body);
                socket->disconnectFromHost();
                return;
            }
            // An odd body puts the extra byte in the second part: 5 bytes go out as 2 and then 3.
            const qsizetype half = reply.body.size() / 2;
            socket->write(reply.body.left(half));
            QTimer::singleShot(reply.secondHalfAfter, socket, [socket, reply, half] {
                socket->write(reply.body.mid(half));
                socket->disconnectFromHost();
            });
        });
    });
}

}  // namespace

std::optional<QString> RecordedRequest::queryValue(const QString& name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

QStringList RecordedRequest::queryValues(const QString& name) const {
    QStringList values;
    for (const auto& [n, v] : query)
        if (n == name) values << v;
    return values;
}

QStringList RecordedRequest::queryNames() const {
    QStringList names;
    for (const auto& item : query) names << item.first;
    return names;
}

std::optional<QByteArray> RecordedRequest::header(QByteArray name) const {
    // onData stores header names in lower case, so lowering the argument makes the lookup ignore
    // case.
    name = name.toLower();
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return std::nullopt;
}

FakeReply FakeReply::json(int status, QByteArray body) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeReply FakeReply::text(int status, QByteArray body) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

FakeReply FakeReply::of(Mode mode, QByteArray body) {
    FakeReply r;
    r.mode = mode;
    r.body = std::move(body);
    return r;
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake server cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    // Gives handler_ a target from the start, so a request that comes before any setup gets 200
    // with an empty JSON object.
    answer(FakeReply::json(200, "{}"));
}

FakeHttpServer::~FakeHttpServer() {
    for (QTcpSocket* s : held_) {
        // held_ has every accepted socket, answered or not. The link is cut before the abort so
        // that onData cannot run during destruction.
        s->disconnect(this);
        s->abort();
    }
}

QUrl FakeHttpServer::url(const QString& path) const {
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(port());
    u.setPath(path);
    return u;
}

void FakeHttpServer::answer(FakeReply reply) {
    handler_ = [reply](const RecordedRequest&) { return reply; };
}

void FakeHttpServer::answerInTurn(std::vector<FakeReply> replies) {
    // List and position are shared, so copies of the handler go on from the same place. The list
    // needs at least one reply. With two replies, requests get index 0, 1, 1 and so on.
    auto queue = std::make_shared<std::vector<FakeReply>>(std::move(replies));
    auto next = std::make_shared<size_t>(0);
    handler_ = [queue, next](const RecordedRequest&) {
        const size_t i = std::min(*next, queue->size() - 1);
        ++*next;
        return (*queue)[i];
    };
}

quint16 FakeHttpServer::closedPort() { return freePort(); }

void FakeHttpServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        held_.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    }
}

void FakeHttpServer::onData(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // Stays 0 without a Content-Length header, so such a request is complete at the blank line. If
    // the blank line starts at byte 100 and the length is 20, 124 bytes must be there before the
    // request is handled.
    qsizetype bodyLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.toLower().startsWith("content-length:")) bodyLength = line.mid(15).trimmed().toLongLong();
    }
    // Wait for the whole body before answering.
    if (buffer.size() - (end + 4) < bodyLength) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Bytes beyond this request are kept and come before whatever is read next.
    socket->setProperty("buffer", buffer.mid(end + 4 + bodyLength));

    RecordedRequest request;
    request.receivedAt = std::chrono::steady_clock::now();
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + request.target);
    request.path = target.path(QUrl::FullyDecoded);
    // Split by hand so "+" and "%2B" stay distinguishable, then decode each part.
    const QByteArray rawQuery = target.query(QUrl::FullyEncoded).toLatin1();
    if (!rawQuery.isEmpty()) {
        // Items are split while still encoded, so %26 inside a value does not start a new item:
        // "q=a%26b&x" gives q with "a&b" and x with an empty value.
        for (const QByteArray& item : rawQuery.split('&')) {
            const qsizetype eq = item.indexOf('=');
            const QByteArray name = eq < 0 ? item : item.left(eq);
            const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
            request.query.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                                  QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or without a name before it. Only the first colon separates,
        // so a value such as a host with a port stays whole.
        if (colon <= 0) continue;
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    request.body = buffer.mid(end + 4, bodyLength);
    // Stored before the handler runs, so a handler that looks at requests() already finds the
    // current one there.
    requests_.push_back(request);

    const FakeReply reply = handler_(request);
    switch (reply.mode) {
        case FakeReply::Mode::respond:
            if (reply.heldBy && !reply.heldBy->isOpen()) {
                FakeReply released = reply;
                // The copy waiting on the gate must not own that gate, or gate and connection
                // would keep each other alive. The wait is for one opening only and ends if the
                // socket is destroyed first. The reply's own delays start after the gate opens.
                released.heldBy.reset();
                connect(
                    reply.heldBy.get(), &Gate::opened, socket, [socket, released] { respond(socket, released); },
                    Qt::SingleShotConnection);
                break;
            }
            respond(socket, reply);
            break;
        case FakeReply::Mode::silent: break;
        // The connection stays open, so the client goes on waiting for the announced body.
        case FakeReply::Mode::headersOnly: socket->write(head(reply)); break;
        case FakeReply::Mode::cutBody:
            // The length in the head is the full one: of a 5-byte body, 2 bytes are sent before
            // the close.
            socket->write(head(reply) + reply.body.left(reply.body.size() / 2));
            socket->disconnectFromHost();
            break;
        case FakeReply::Mode::hangUp: socket->abort(); break;
    }
}

}  // namespace testing_support
