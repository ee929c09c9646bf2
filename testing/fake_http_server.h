#pragma once

#include "testing/gate.h"
#include "testing/qt_printers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace testing_support {

// One request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                             // the request target exactly as sent
    QString path;                                  // decoded path
    QList<QPair<QString, QString>> query;          // decoded items, in the order sent
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in the order sent
    QByteArray body;                               // as many bytes as Content-Length announced
    std::chrono::steady_clock::time_point receivedAt;

    // The value of the first query item of that name.
    std::optional<QString> queryValue(const QString& name) const;
    // Every value of that name, in order.
    QStringList queryValues(const QString& name) const;
    QStringList queryNames() const;
    std::optional<QByteArray> header(QByteArray name) const;
};

// How the fake answers one request.
struct FakeReply {
    enum class Mode {
        respond,      // status line, headers and the whole body, then close
        silent,       // accept and never answer
        headersOnly,  // status line and headers announcing the body, then silence
        cutBody,      // announce the whole body, send its first half, then close
        hangUp,       // close the connection without a byte
    };
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    Mode mode = Mode::respond;
    // With Mode::respond: wait this long before the status line, then this long before the body.
    std::chrono::milliseconds headersAfter{0};
    std::chrono::milliseconds bodyAfter{0};
    // With Mode::respond: when set, the body's second half follows its first half after this wait.
    std::chrono::milliseconds secondHalfAfter{0};
    // With Mode::respond: nothing is sent until the test opens this gate, however long that takes.
    std::shared_ptr<Gate> heldBy;

    static FakeReply json(int status, QByteArray body);
    static FakeReply text(int status, QByteArray body);
    static FakeReply of(Mode mode, QByteArray body = {});
};

// A plain HTTP/1.1 server on 127.0.0.1 that records what it was asked and answers as told.
class FakeHttpServer : public QObject {
public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const { return server_.serverPort(); }
    // http://127.0.0.1:<port> followed by the path.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Answers every request with the same reply.
    void answer(FakeReply reply);
    // Answers requests with these replies in turn; the last one repeats.
    void answerInTurn(std::vector<FakeReply> replies);

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    const RecordedRequest& last() const { return requests_.back(); }
    void clear() { requests_.clear(); }

    // A port on 127.0.0.1 where nothing listens, for refused connections.
    static quint16 closedPort();

private:
    void onConnection();
    void onData(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::vector<QTcpSocket*> held_;
};

}  // namespace testing_support
