/*
 * Accepts loopback connections, gathers each socket's bytes until a whole request is there,
 * records it, then parks or answers it. Answers come from handle, which tries a fixed order: hang
 * up, the fixed /state reply, a fixed answer for the path, and last the app's own behaviour, the
 * one branch that changes the play status. The fixed choices go by path alone, so they cover GET
 * and POST alike. Parked requests pass through handle on release and get whatever is set up by
 * then.
 */
#include "testing/fake_companion_app.h"

#include "testing/loopback_http.h"

#include <QTcpSocket>

#include <stdexcept>

namespace testing_support {

FakeCompanionApp::FakeCompanionApp(QObject* parent) : QObject(parent) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake companion app cannot listen");
    // Kept in a field because serverPort() gives 0 once the server is closed, while port() still
    // has to name the port that now refuses calls.
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, &FakeCompanionApp::onConnection);
}

FakeCompanionApp::~FakeCompanionApp() {
    for (QTcpSocket* s : sockets_) {
        // Cuts the readyRead link first, so no socket calls back into this object while it is
        // being torn down.
        s->disconnect(this);
        s->abort();
    }
}

void FakeCompanionApp::setState(Json state) { state_ = Reply{200, QByteArray::fromStdString(state.dump())}; }

void FakeCompanionApp::setStateReply(int status, QByteArray body) { state_ = Reply{status, std::move(body)}; }

void FakeCompanionApp::clearState() { state_.reset(); }

void FakeCompanionApp::answer(const QString& path, int status, QByteArray body) {
    // handle looks at hangUps_ before answers_, so an entry left here would hide the new reply.
    // For /state, a reply from setState or setStateReply still comes before this one.
    hangUps_.remove(path);
    answers_.insert(path, Reply{status, std::move(body)});
}

void FakeCompanionApp::hold(const QString& path) { held_.insert(path); }

void FakeCompanionApp::release(const QString& path) {
    held_.remove(path);
    // Works on a copy while the list is emptied and refilled with the requests to other paths, in
    // their old order. With /play, /stop, /play parked, release("/play") answers the first and
    // third and leaves /stop waiting.
    const auto waiting = waiting_;
    waiting_.clear();
    for (const auto& [socket, request] : waiting) {
        if (request.path == path) {
            handle(socket, request);
        } else {
            waiting_.append({socket, request});
        }
    }
}

void FakeCompanionApp::hangUp(const QString& path) {
    answers_.remove(path);
    hangUps_.insert(path);
}

void FakeCompanionApp::answerOwn(const QString& path) {
    // A reply held in state_ is not touched here; that takes clearState(). A hold on the path
    // stays as well.
    answers_.remove(path);
    hangUps_.remove(path);
}

void FakeCompanionApp::close() {
    server_.close();
    for (QTcpSocket* s : sockets_) {
        s->disconnect(this);
        s->abort();
    }
    // Parked requests point at sockets that were just aborted, so a later release must not find
    // them.
    waiting_.clear();
}

QList<FakeCompanionApp::Request> FakeCompanionApp::requestsTo(const QString& path) const {
    QList<Request> out;
    for (const Request& r : requests_)
        if (r.path == path) out.append(r);
    return out;
}

void FakeCompanionApp::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Moves the socket from the server to this object, so the pointers in sockets_ stay valid
        // for as long as the fake lives.
        socket->setParent(this);
        sockets_.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    }
}

void FakeCompanionApp::onData(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    qsizetype used = 0;
    const auto message = parseHttpMessage(buffer, &used);
    // A request may arrive in pieces: the bytes so far wait in the socket's "buffer" property and
    // are put in front of the next read.
    if (!message) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", buffer.mid(used));
    Request request;
    const QList<QByteArray> parts = message->firstLine.split(' ');
    request.method = parts.value(0);
    request.path = QString::fromUtf8(parts.value(1));
    if (message->headers.contains("content-type")) request.contentType = message->headers.value("content-type");
    request.body = message->headers.contains("content-length") ? message->body : QByteArray();
    // With exceptions off, a malformed body gives a discarded Json value instead of throwing
    // inside the slot.
    if (!request.body.isEmpty()) request.json = Json::parse(request.body.toStdString(), nullptr, false);
    // Recorded before the hold check, so a test can see that a request has arrived while it is
    // still unanswered.
    requests_.push_back(request);
    if (held_.contains(request.path)) {
        waiting_.append({socket, request});
        return;
    }
    handle(socket, request);
}

void FakeCompanionApp::handle(QTcpSocket* socket, const Request& request) {
    if (hangUps_.contains(request.path)) {
        socket->abort();
        return;
    }
    if (request.path == QLatin1String("/state") && state_) {
        write(socket, *state_);
    } else if (answers_.contains(request.path)) {
        write(socket, answers_.value(request.path));
    } else {
        write(socket, ownAnswer(request));
    }
}

FakeCompanionApp::Reply FakeCompanionApp::ownAnswer(const Request& request) {
    const QString& path = request.path;
    if (request.method == "GET" && path == QLatin1String("/state")) {
        Json state = Json::object();
        state["status"] = own_.toStdString();
        // Idle reports the status alone; after POST /play the answer also carries cycle 0,
        // elapsedSeconds 0.0 and index 0.
        if (own_ != QLatin1String("idle")) {
            state["cycle"] = 0;
            state["elapsedSeconds"] = 0.0;
            state["index"] = 0;
        }
        return {200, QByteArray::fromStdString(state.dump())};
    }
    // From here on only POST counts: GET /play gives 404 and leaves the status alone. /detour and
    // /place are accepted without changing it.
    if (request.method != "POST") return {404, R"({"error":"not_found"})"};
    if (path == QLatin1String("/play")) {
        own_ = QStringLiteral("playing");
    } else if (path == QLatin1String("/pause")) {
        own_ = QStringLiteral("paused");
    } else if (path == QLatin1String("/resume")) {
        own_ = QStringLiteral("playing");
    } else if (path == QLatin1String("/stop")) {
        own_ = QStringLiteral("idle");
    } else if (path != QLatin1String("/detour") && path != QLatin1String("/place")) {
        return {404, R"({"error":"not_found"})"};
    }
    return {200, R"({"ok":true})"};
}

void FakeCompanionApp::write(QTcpSocket* socket, const Reply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out + reply.body);
    // Closes only after the pending bytes are written; abort() would drop them.
    socket->disconnectFromHost();
}

}  // namespace testing_support
