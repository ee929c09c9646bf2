#include "foundation/loopback/control_client.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <optional>

namespace foundation {

namespace {

// Resumes the waiting call at the next event of its socket (connected, bytes, closed, failed) or
// when its time is up. It resumes at once from the signal, never from a queued copy of it, so no
// late wake-up can reach a call that has moved on or ended.
class SocketWait : public QObject {
public:
    // Goes with the socket, never while it is emitting.
    explicit SocketWait(QTcpSocket* socket) : QObject(socket) {
        connect(socket, &QTcpSocket::connected, this, [this] { wake(true); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { wake(true); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { wake(true); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { wake(true); });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { wake(false); });
    }

    // Completes with true at the next event, false when `left` passed first.
    auto next(std::chrono::milliseconds left) {
        struct Awaiter {
            SocketWait& wait;
            std::chrono::milliseconds left;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiting) {
                wait.waiting_ = waiting;
                wait.timer_.start(left);
            }
            bool await_resume() const noexcept { return wait.woke_; }
            // A call destroyed while it waits leaves nothing to resume.
            ~Awaiter() {
                wait.waiting_ = {};
                wait.timer_.stop();
            }
        };
        return Awaiter{*this, left};
    }

private:
    void wake(bool event) {
        if (!waiting_) return;
        timer_.stop();
        woke_ = event;
        std::exchange(waiting_, {}).resume();
    }

    QTimer timer_;
    std::coroutine_handle<> waiting_;
    bool woke_ = false;
};

// Closes the call's connection with force however the call ends; the socket goes once its
// signals are done.
struct SocketCloser {
    QTcpSocket* socket;
    ~SocketCloser() {
        socket->abort();
        socket->deleteLater();
    }
};

// The answer as it arrives: its head, then its body by length, by chunks or up to the close.
class AnswerReader {
public:
    // False while more bytes are needed; throws SocketException for bytes that are no HTTP answer.
    bool feed(const QByteArray& bytes) {
        buffer_ += bytes;
        if (!headDone_ && !readHead()) return false;
        return bodyDone();
    }
    // The peer closed: what was read so far is the whole answer, or the call failed.
    void closed() {
        if (headDone_ && !length_ && !chunked_) {
            body_ = buffer_;
            complete_ = true;
        }
    }

    bool headDone() const { return headDone_; }
    bool complete() const { return complete_; }
    int status() const { return status_; }
    const QByteArray& body() const { return body_; }

private:
    bool readHead() {
        for (;;) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) return false;
            const QList<QByteArray> lines = buffer_.left(end).split('\n');
            buffer_.remove(0, end + 4);
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            bool ok = false;
            const int status = first.value(1).toInt(&ok);
            if (!first.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
                throw SocketException(QStringLiteral("The peer did not answer in HTTP"));
            }
            // An interim answer (100 Continue) comes before the real one.
            if (status < 200) continue;
            status_ = status;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon <= 0) continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                if (name == "content-length") {
                    bool valid = false;
                    const qint64 length = value.toLongLong(&valid);
                    if (!valid || length < 0)
                        throw SocketException(QStringLiteral("The answer's length is unreadable"));
                    length_ = length;
                } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                    chunked_ = true;
                }
            }
            headDone_ = true;
            if (status_ == 204 || status_ == 304) length_ = 0;
            return true;
        }
    }

    bool bodyDone() {
        if (complete_) return true;
        if (chunked_) return readChunks();
        if (length_ && buffer_.size() >= *length_) {
            body_ = buffer_.left(*length_);
            complete_ = true;
        }
        return complete_;
    }

    bool readChunks() {
        for (;;) {
            const qsizetype lineEnd = buffer_.indexOf("\r\n", chunkAt_);
            if (lineEnd < 0) return false;
            QByteArray sizeText = buffer_.mid(chunkAt_, lineEnd - chunkAt_);
            if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0) sizeText.truncate(semicolon);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) throw SocketException(QStringLiteral("The answer's chunks are unreadable"));
            if (size == 0) {
                // The last chunk; its trailers, if any, end with an empty line.
                if (buffer_.indexOf("\r\n\r\n", lineEnd) < 0) return false;
                body_ = chunks_;
                complete_ = true;
                return true;
            }
            const qsizetype dataStart = lineEnd + 2;
            if (buffer_.size() < dataStart + size + 2) return false;
            chunks_ += buffer_.mid(dataStart, size);
            chunkAt_ = dataStart + size + 2;
        }
    }

    QByteArray buffer_;
    bool headDone_ = false;
    bool complete_ = false;
    int status_ = 0;
    std::optional<qint64> length_;
    bool chunked_ = false;
    qsizetype chunkAt_ = 0;
    QByteArray chunks_;
    QByteArray body_;
};

QByteArray requestBytes(const QString& method, const QString& path, quint16 port, const std::optional<JsonMap>& body) {
    // The path is sent as the address would carry it, encoded where it must be.
    const QUrl url(QStringLiteral("http://127.0.0.1") + path);
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (target.isEmpty()) target = "/";
    QByteArray out = method.toLatin1() + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nConnection: close\r\n";
    QByteArray content;
    if (body) {
        content = QByteArray::fromStdString(body->dump());
        out +=
            "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(content.size()) +
            "\r\n";
    }
    return out + "\r\n" + content;
}

}  // namespace

ControlClient::ControlClient(quint16 port, std::chrono::milliseconds timeout) : port_(port), timeout_(timeout) {}

QCoro::Task<ControlCallResult> ControlClient::call(QString method, QString path, std::optional<JsonMap> body) {
    // Copies, so nothing below touches the client after a wait.
    const std::chrono::milliseconds timeout = timeout_;
    const quint16 port = port_;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const auto timedOut = [&] {
        return TimeoutException(QStringLiteral("No answer from %1 within %2 ms").arg(address).arg(timeout.count()));
    };

    auto* socket = new QTcpSocket();
    SocketCloser closer{socket};
    auto* wait = new SocketWait(socket);
    socket->setProxy(QNetworkProxy::NoProxy);

    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    QDeadlineTimer deadline(timeout);
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState) throw SocketException(socket->errorString());
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() <= 0) throw timedOut();
        auto waiting = wait->next(left);
        const bool woke = co_await waiting;
        if (!woke) throw timedOut();
    }
    socket->write(requestBytes(method, path, port, body));
    // Sent now rather than on the event loop's next pass: one wake-up less a call.
    socket->flush();

    // One time-out until the answer's head arrives, a fresh one for reading its body.
    AnswerReader answer;
    deadline = QDeadlineTimer(timeout);
    for (;;) {
        const bool headBefore = answer.headDone();
        if (answer.feed(socket->readAll())) break;
        if (!headBefore && answer.headDone()) deadline = QDeadlineTimer(timeout);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            answer.closed();
            if (answer.complete()) break;
            throw SocketException(socket->error() == QAbstractSocket::RemoteHostClosedError
                                      ? QStringLiteral("Connection closed")
                                      : socket->errorString());
        }
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() <= 0) throw timedOut();
        auto waiting = wait->next(left);
        const bool woke = co_await waiting;
        if (!woke) throw timedOut();
    }

    const QByteArray& bytes = answer.body();
    if (const auto bad = findInvalidUtf8(std::string_view(bytes.constData(), bytes.size()))) {
        throw FormatException(QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(*bad));
    }
    ControlCallResult result;
    result.status = answer.status();
    if (!bytes.isEmpty()) {
        JsonMap value = decodeJson(bytes);
        if (value.is_object()) result.json = std::move(value);
    }
    co_return result;
}

}  // namespace foundation
