// One request to the loopback control server, sent over a real socket and half-closed: whatever
// the bytes, the server answers or drops the connection, and goes on serving.
#include "fuzz/fuzz_target.h"
#include "route_core/loopback/control_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

struct Served {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<route_core::ControlServer> server;
};

QCoro::Task<void> startServer(route_core::ControlServer* server, bool* started) {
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
        route_core::ControlServerOptions options;
        options.idleTimeout = std::chrono::milliseconds(200);
        options.lingerTimeout = std::chrono::milliseconds(20);
        auto handler = [](const QString& method, const QString& path, const route_core::QueryParameters&,
                          const route_core::JsonMap& body) -> QCoro::Task<route_core::ControlAnswer> {
            route_core::ControlAnswer answer;
            answer.body["method"] = method.toStdString();
            answer.body["path"] = path.toStdString();
            answer.body["body"] = body;
            co_return answer;
        };
        out.server = std::make_unique<route_core::ControlServer>(handler, [](route_core::RequestLogEntryPtr) {}, 0, options);
        bool started = false;
        startServer(out.server.get(), &started);
        QDeadlineTimer deadline(5000);
        while (!started && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!started) std::abort();
        return out;
    }();
    return s;
}

}  // namespace

VEPRA_FUZZ_TARGET(control_request) {
    Served& s = served();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), s.server->boundPort());
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        socket.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        socket.flush();
#ifdef Q_OS_UNIX
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
#endif
    });
    // Far beyond the server's own idle time: a server that never closes is stuck.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    (void)socket.readAll();
    socket.abort();
    // Let the server finish with the connection before the next input.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return 0;
}
