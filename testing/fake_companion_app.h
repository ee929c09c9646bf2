#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

class QTcpSocket;

namespace testing_support {

// The companion app's HTTP server as the desktop reaches it through an adb forward: plain HTTP
// on 127.0.0.1, JSON in and out. Point the fake adb's forward at `port()`.
//
// By itself it behaves as the app does: POST /play starts playing, /pause, /resume and /stop
// change what GET /state reports, POST /detour is accepted. Tests can override any path's
// answer, hold requests unanswered, hang up, or stop listening.
class FakeCompanionApp : public QObject {
public:
    using Json = nlohmann::ordered_json;

    struct Request {
        QByteArray method;
        QString path;
        std::optional<QByteArray> contentType;
        QByteArray body;
        // The body parsed; null when it was empty.
        Json json;
    };

    FakeCompanionApp(QObject* parent = nullptr);
    ~FakeCompanionApp() override;

    quint16 port() const { return port_; }

    // What GET /state answers from now on (status 200), instead of the app's own state.
    void setState(Json state);
    void setStateReply(int status, QByteArray body);
    // The app's own state again.
    void clearState();
    // Answers requests to `path` so from now on (instead of hanging up).
    void answer(const QString& path, int status, QByteArray body);
    // Requests to `path` wait unanswered until `release`.
    void hold(const QString& path);
    void release(const QString& path);
    // New requests to `path` are answered again; those already waiting keep waiting.
    void unhold(const QString& path) { held_.remove(path); }
    // Requests to `path` get the connection closed without a byte (instead of an answer).
    void hangUp(const QString& path);
    // Requests to `path` get the app's own answer again.
    void answerOwn(const QString& path);
    // Stops listening and drops every connection: further calls are refused.
    void close();

    const std::vector<Request>& requests() const { return requests_; }
    QList<Request> requestsTo(const QString& path) const;
    int count(const QString& path) const { return static_cast<int>(requestsTo(path).size()); }
    // The phone's own status: "idle", "playing", "paused".
    const QString& ownStatus() const { return own_; }

private:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    void onConnection();
    void onData(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const Request& request);
    Reply ownAnswer(const Request& request);
    static void write(QTcpSocket* socket, const Reply& reply);

    QTcpServer server_;
    quint16 port_ = 0;
    QString own_ = QStringLiteral("idle");
    std::optional<Reply> state_;
    QMap<QString, Reply> answers_;
    QSet<QString> held_;
    QSet<QString> hangUps_;
    QList<QPair<QTcpSocket*, Request>> waiting_;
    std::vector<QTcpSocket*> sockets_;
    std::vector<Request> requests_;
};

}  // namespace testing_support
