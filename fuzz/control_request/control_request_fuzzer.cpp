// Bytes sent to the loopback control server over a real socket, then half-closed: whatever they
// are, the server answers each request it can frame, in order, in a well-formed answer, logs each
// answer once, closes the connection, and goes on serving. Requests whose path holds "slow" are
// answered after a pause, so that pipelined requests wait behind a handler that suspends.
#include "foundation/loopback/control_server.h"
#include "fuzz/fuzz_target.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

struct Served {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<foundation::ControlServer> server;
    std::vector<foundation::RequestLogEntryPtr> log;
};

QCoro::Task<void> startServer(foundation::ControlServer* server, bool* started) {
    try {
        co_await server->start();
        *started = true;
    } catch (...) {
    }
}

Served& served() {
    static Served s = [] {
        static int argc = 1;
        static char name[] = "control_request_fuzzer";
        static char* argv[] = {name, nullptr};
        Served out;
        if (!QCoreApplication::instance()) out.app = std::make_unique<QCoreApplication>(argc, argv);
        return out;
    }();
    if (!s.server) {
        // The product's own limits and times.
        foundation::ControlServerOptions options;
        auto handler = [](const QString& method, const QString& path, const foundation::QueryParameters&,
                          const foundation::JsonMap& body) -> QCoro::Task<foundation::ControlAnswer> {
            if (path.contains(QLatin1String("slow"))) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            foundation::ControlAnswer answer;
            answer.body["method"] = method.toStdString();
            answer.body["path"] = path.toStdString();
            answer.body["body"] = body;
            co_return answer;
        };
        s.server = std::make_unique<foundation::ControlServer>(
            handler, [](foundation::RequestLogEntryPtr entry) { s.log.push_back(std::move(entry)); }, 0, options);
        bool started = false;
        startServer(s.server.get(), &started);
        QDeadlineTimer deadline(5000);
        while (!started && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!started) std::abort();
    }
    return s;
}

// A broken promise about the answers: a finding.
[[noreturn]] void fault(const char* what) {
    fprintf(stderr, "control_request: %s\n", what);
    std::abort();
}

// The header of that name, when it appears exactly once.
std::optional<QByteArray> onlyHeader(const QList<QByteArray>& lines, const QByteArray& name) {
    std::optional<QByteArray> found;
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).toLower() != name) continue;
        if (found) return std::nullopt;
        found = line.mid(colon + 1).trimmed();
    }
    return found;
}

// Checks everything the server wrote on one connection against what it logged for it. After a
// reset the end of what it wrote may be lost: only the answers that came whole are checked.
void checkAnswers(QByteArray out, const std::vector<foundation::RequestLogEntryPtr>& log, bool whole) {
    static const QByteArray kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    size_t answers = 0;
    while (!out.isEmpty()) {
        // Interim answers come before a request's answer and are not logged.
        if (out.startsWith(kContinue)) {
            out.remove(0, kContinue.size());
            continue;
        }
        const qsizetype headEnd = out.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (!whole) return;
            fault("an answer's head is cut off");
        }
        // Every line of the head, each with its CR LF; the split leaves an empty piece last.
        QList<QByteArray> lines = (out.left(headEnd) + "\r\n").split('\n');
        lines.removeLast();
        for (const QByteArray& line : lines) {
            if (!line.endsWith('\r') || line.chopped(1).contains('\r')) fault("a head line that does not end in CR LF");
        }
        QList<QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) headers.append(lines[i].chopped(1));
        const QByteArray statusLine = lines[0].chopped(1);
        if (!statusLine.startsWith("HTTP/1.1 ") || statusLine.size() < 12 || statusLine.size() > 12 + 64) {
            fault("a malformed status line");
        }
        bool digits = true;
        for (int i = 9; i < 12; ++i) digits = digits && statusLine[i] >= '0' && statusLine[i] <= '9';
        if (!digits || (statusLine.size() > 12 && statusLine[12] != ' ')) fault("a malformed status code");
        const int status = statusLine.mid(9, 3).toInt();
        if (status < 200) fault("a final answer with an interim status");

        if (answers >= log.size()) fault("an answer that was not logged");
        const foundation::RequestLogEntry& entry = *log[answers];
        if (entry.status != status) fault("the log's status differs from the answer's");

        const auto length = onlyHeader(headers, "content-length");
        bool number = false;
        const qsizetype declared = length ? length->toLongLong(&number) : -1;
        if (!number || declared < 2) fault("no single, valid Content-Length");
        const auto connection = onlyHeader(headers, "connection");
        if (!connection || (*connection != "close" && *connection != "keep-alive"))
            fault("no single Connection header");
        if (*connection == "keep-alive" && !onlyHeader(headers, "keep-alive"))
            fault("kept alive without its Keep-Alive");

        out.remove(0, headEnd + 4);
        // Every body is a JSON object; an answer to HEAD has none.
        const bool bodyHere = out.startsWith('{');
        if (!bodyHere && entry.method != QLatin1String("HEAD")) fault("an answer without its body");
        if (bodyHere) {
            if (out.size() < declared) {
                if (!whole) return;
                fault("a body shorter than its Content-Length");
            }
            const QByteArray body = out.left(declared);
            out.remove(0, declared);
            const auto json = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
            if (!json.is_object()) fault("a body that is not one JSON object");
            if (status >= 400 && !json.contains("error")) fault("a refusal without its error text");
        }
        ++answers;
        if (*connection == "close" && !out.isEmpty()) fault("more after an answer that closes the connection");
    }
    if (whole && answers != log.size()) fault("a logged answer that was not sent");
}

}  // namespace

VEPRA_FUZZ_TARGET(control_request) {
    Served& s = served();
    s.log.clear();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), s.server->boundPort());
    QByteArray received;
    bool closedByServer = false;
    bool reset = false;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        closedByServer = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        closedByServer = true;
        reset = error != QAbstractSocket::RemoteHostClosedError;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        socket.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        socket.flush();
#ifdef Q_OS_UNIX
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
#endif
    });
    // Far beyond the server's own idle and linger times: a server that never closes is stuck.
    // A timer of this input's own, gone with it, rather than a single shot that outlives it.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, &loop, &QEventLoop::quit);
    stuck.start(15000);
    loop.exec();
    received += socket.readAll();
    if (!closedByServer) fault("the server neither answered nor closed the connection");
    checkAnswers(received, s.log, !reset);
    socket.abort();
    // Let the server finish with the connection before the next input, and free what this input
    // took, so that the leak check after an input has nothing to look at when nothing leaked.
    std::vector<foundation::RequestLogEntryPtr>().swap(s.log);
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
