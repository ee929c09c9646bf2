#pragma once

// Private to the control server.

#include "foundation/loopback/control_server.h"
#include "foundation/loopback/tcp_stream.h"

#include <QTimer>

#include <http_parser.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace foundation {

// A single-shot time-out moved far more often than it comes due: every byte or answer moves a
// connection's. Moving it only notes the new deadline; the timer, when it fires before that,
// waits the rest, so a steady stream of requests never re-registers a timer.
class ControlTimeout {
public:
    explicit ControlTimeout(std::chrono::milliseconds interval);
    // Called once the deadline passes.
    void setOnDue(std::function<void()> onDue) { onDue_ = std::move(onDue); }
    // The deadline is the interval from now.
    void start() { start(std::chrono::steady_clock::now()); }
    void start(std::chrono::steady_clock::time_point now);
    void stop() { armed_ = false; }
    bool isActive() const { return armed_; }

private:
    void onTimer();

    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    std::function<void()> onDue_;
    QTimer timer_;
};

// One accepted connection: requests are parsed with http_parser one at a time, each handled and
// answered before the next is parsed, so pipelined requests are answered in order.
class ControlServer::Connection : public QObject {
public:
    Connection(ControlServer* server, qintptr descriptor);
    void begin();
    // Answers 503 at once and closes: the server has no room.
    void refuseBusy();
    // Drops the connection without an answer; the server forgets it.
    void finish();

    // How readily the connection may be closed to make room: the lower rank first, and within a
    // rank the greater age (nanoseconds). None while a handler runs or an answer is still being
    // sent.
    struct Eviction {
        enum Rank { answeredLast, unfinished, keptAlive, youngSilent };
        Rank rank = answeredLast;
        qint64 age = 0;
    };
    std::optional<Eviction> eviction(qint64 silentFloor) const;
    // Takes in what the client has sent meanwhile, so that a request already here counts as
    // such before the connection is ranked.
    void readWaiting();

private:
    enum class Phase { Reading, Handling, Closing, Closed };

    // What one request has shown so far.
    struct Request {
        QByteArray url;
        QByteArray field;
        QByteArray value;
        bool inValue = false;
        bool urlDone = false;
        bool headersDone = false;
        bool messageDone = false;
        // What the headers read so far say.
        bool fromWebPage = false;
        bool expectContinue = false;
        qsizetype headerBytes = 0;
        qsizetype headBytesParsed = 0;
        QByteArray body;
        // The path's place in the URL.
        qsizetype pathFrom = 0;
        qsizetype pathSize = 0;
        QByteArray query;
        bool head = false;
        bool keepAlive = false;
        std::optional<ControlAnswer> refusal;

        QByteArrayView path() const { return QByteArrayView(url).sliced(pathFrom, pathSize); }
        // Ready for the next request; the buffers keep their room.
        void reset();
    };

    struct Call {
        QString method;
        QString path;
        QByteArray query;
        QByteArray body;
        bool keepAlive = false;
        bool head = false;
    };

    static const http_parser_settings& settings();
    static Connection* of(http_parser* parser) { return static_cast<Connection*>(parser->data); }

    void onReadable();
    void onDrained();
    void pump();
    void parseNext();
    int headersComplete();
    // Weighs the header whose value is complete.
    void endHeader();
    QString pathText(QByteArrayView path);
    void addHeaderBytes(qsizetype count);
    void refuse(ControlAnswer answer);
    QString receivedMethod() const;
    QString receivedPath() const;
    void startHandling();
    static QCoro::Task<void> serve(QPointer<Connection> self, Handler handler, Call call);
    void answer(ControlAnswer answer, const QString& method, const QString& path, bool keepAlive, bool head);
    // Sends what is queued, then the end of output, and waits for the client to close.
    void closeAfterWriting();
    void updateReading();
    void touch(std::chrono::steady_clock::time_point now) { lastActive_ = now; }
    qsizetype unparsed() const { return in_.size() - inPos_; }

    ControlServer* server_;
    TcpStream* stream_;
    Phase phase_ = Phase::Reading;
    http_parser parser_{};
    Request request_;
    QByteArray in_;
    qsizetype inPos_ = 0;
    int served_ = 0;
    bool peerDone_ = false;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    // One clock reading serves every mark an event sets.
    std::chrono::steady_clock::time_point lastActive_;
    // Since the first byte of the request in hand (since the connection opened, before its
    // first request); invalid while none is.
    std::optional<std::chrono::steady_clock::time_point> requestSince_;
    // Started by the first byte of a request, stopped when the request is whole.
    ControlTimeout requestTimer_;
    ControlTimeout idleTimer_;
    ControlTimeout lingerTimer_;
    // The listener's port, which the Host and Origin headers must name.
    quint16 port_ = 0;
    // Clients ask for the same path again and again: its text is made once.
    QByteArray lastPathBytes_;
    QString lastPath_;
};

}  // namespace foundation
