#pragma once

#include "testing/run_task.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <memory>
#include <optional>

namespace testing_support {

// One HTTP message as a peer wrote it: the first line, headers by lower-case name, the body.
struct HttpMessage {
    QByteArray firstLine;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    // The status of an answer's first line ("HTTP/1.1 200 OK" gives 200), or 0.
    int status() const {
        const QList<QByteArray> parts = firstLine.split(' ');
        return parts.size() >= 2 ? parts.at(1).toInt() : 0;
    }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

// Reads the message at the start of `raw` (its body by Content-Length, or up to the end).
// Leading "100 Continue" answers are skipped. Returns none while the head is incomplete.
inline std::optional<HttpMessage> parseHttpMessage(QByteArray raw, qsizetype* consumed = nullptr) {
    qsizetype skipped = 0;
    while (raw.startsWith("HTTP/1.1 100 ")) {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0) return std::nullopt;
        raw = raw.mid(end + 4);
        skipped += end + 4;
    }
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    HttpMessage message;
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    message.firstLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            message.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype bodyStart = headEnd + 4;
    qsizetype bodyLength = raw.size() - bodyStart;
    if (message.headers.contains("content-length")) {
        const qsizetype declared = message.headers.value("content-length").toLongLong();
        if (raw.size() - bodyStart < declared) return std::nullopt;
        bodyLength = declared;
    }
    message.body = raw.mid(bodyStart, bodyLength);
    if (consumed) *consumed = skipped + bodyStart + bodyLength;
    return message;
}

// A raw client: writes bytes on a new connection to 127.0.0.1 and collects what comes back
// until the peer closes or the time-out passes.
struct RawExchange {
    QByteArray received;
    bool closedByPeer = false;

    // Every answer in the received bytes, in order.
    QList<HttpMessage> answers() const {
        QList<HttpMessage> out;
        QByteArray rest = received;
        qsizetype used = 0;
        while (auto message = parseHttpMessage(rest, &used)) {
            out.append(*message);
            rest = rest.mid(used);
            if (used == 0) break;
        }
        return out;
    }
};

inline RawExchange rawExchange(quint16 port, const QByteArray& bytes,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    RawExchange result;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { result.received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { result.closedByPeer = true; });
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(bytes); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([&] { return result.closedByPeer || socket.state() == QAbstractSocket::UnconnectedState; }, timeout);
    result.received += socket.readAll();
    return result;
}

// A fake HTTP peer on 127.0.0.1 (ephemeral port) that records each request and answers it
// with fixed bytes, or never answers when `response` is empty.
class CannedHttpServer {
public:
    QByteArray response;
    // Whether the peer closes after answering; a kept-open peer lets a client reuse the connection.
    bool closeAfterAnswer = true;
    QList<HttpMessage> requests;

    CannedHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    qsizetype used = 0;
                    auto message = parseHttpMessage(*buffer, &used);
                    if (!message) return;
                    const bool hasLength = message->headers.contains("content-length");
                    if (!hasLength) message->body.clear();
                    requests.append(*message);
                    buffer->clear();
                    if (!response.isEmpty()) {
                        socket->write(response);
                        if (closeAfterAnswer) socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closed_;
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Connections accepted so far, and those the client has closed again.
    int connections() const { return connections_; }
    int closedConnections() const { return closed_; }

private:
    QTcpServer server_;
    int connections_ = 0;
    int closed_ = 0;
};

// Runs a program to its end on the event loop; exit code and standard output.
struct ProcessOutcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
inline ProcessOutcome runProcess(const QString& program, const QStringList& arguments,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QProcess process;
    process.start(program, arguments);
    ProcessOutcome outcome;
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

}  // namespace testing_support
