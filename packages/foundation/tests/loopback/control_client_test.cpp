/*
 * Runs ControlClient against small servers on the loopback address that give prepared answers,
 * stay silent or hang up. Each call opens its own connection and ends in a status with a JSON
 * object, or in one of three exceptions: FormatException for an unreadable body, SocketException
 * for a broken connection, TimeoutException for a silent peer. The peers live in the test's own
 * process, so they answer while runTask waits for the call.
 */
#include "foundation/core/errors.h"
#include "foundation/loopback/control_client.h"

#include "testing/loopback_http.h"
#include "testing/run_task.h"

#include <QNetworkProxy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace foundation {
namespace {

using namespace std::chrono_literals;
using testing_support::CannedHttpServer;
using testing_support::runTask;
using testing_support::waitUntil;

// Builds a complete answer that announces the close. Without a Content-Length the end of the body
// is marked only by the connection closing.
QByteArray answer(int status, const QByteArray& body, bool withLength = true) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
    if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "Connection: close\r\n\r\n" + body;
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Listening on port 0 lets the system choose a free port. The number has to be read before
    // close(), because a server that no longer listens reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TEST(ControlClientTest, AnswersGiveStatusAndObject) {
    // JSON that is valid but not an object becomes an empty object, as an empty body does, and
    // error statuses are returned rather than thrown. In the chunked case the pieces of 4, 5 and 4
    // bytes join to {"a": [1, 2]}, with the chunk extension and the trailer left out. In the last
    // case a Content-Length of 8 ends the body right after {"c": 3}, so "trailing" is not read.
    const struct {
        const char* name;
        QByteArray response;
        int status;
        JsonMap json;
    } cases[] = {
        {"an empty body", answer(200, ""), 200, JsonMap::object()},
        {"no content at all", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", 204, JsonMap::object()},
        {"a JSON list", answer(200, "[1, 2]"), 200, JsonMap::object()},
        {"a bare number", answer(200, "42"), 200, JsonMap::object()},
        {"an object", answer(200, R"({"state": "playing", "progress": 0.5})"), 200,
         JsonMap{{"state", "playing"}, {"progress", 0.5}}},
        {"an error status is not judged", answer(503, R"({"error": "busy"})"), 503, JsonMap{{"error", "busy"}}},
        {"a bad request is an answer", answer(400, R"({"error": "no"})"), 400, JsonMap{{"error", "no"}}},
        {"a conflict is an answer", answer(409, R"({"error": "no"})"), 409, JsonMap{{"error", "no"}}},
        {"not found is an answer", answer(404, R"({"error": "no"})"), 404, JsonMap{{"error", "no"}}},
        {"a refusal is an answer", answer(403, R"({"error": "no"})"), 403, JsonMap{{"error", "no"}}},
        {"too large is an answer", answer(413, R"({"error": "no"})"), 413, JsonMap{{"error", "no"}}},
        {"not implemented is an answer", answer(501, R"({"error": "no"})"), 501, JsonMap{{"error", "no"}}},
        {"a redirect is not followed",
         "HTTP/1.1 302 Found\r\nLocation: http://example.invalid/\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n",
         302, JsonMap::object()},
        {"a body read to the close", answer(200, R"({"a": 1})", false), 200, JsonMap{{"a", 1}}},
        {"a body in chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
         "4\r\n{\"a\"\r\n5;x=y\r\n: [1,\r\n4\r\n 2]}\r\n0\r\nX-End: 1\r\n\r\n",
         200, JsonMap{{"a", {1, 2}}}},
        {"an interim answer before the real one", "HTTP/1.1 100 Continue\r\n\r\n" + answer(201, R"({"b": true})"), 201,
         JsonMap{{"b", true}}},
        {"a length that holds less than the peer wrote",
         "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"c\": 3}trailing", 200, JsonMap{{"c", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedHttpServer peer;
        peer.response = c.response;
        ControlClient client(peer.port());
        const ControlCallResult result = runTask(client.call("GET", "/state"));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.json, c.json);
    }
}

TEST(ControlClientTest, BodiesThatAreNotJsonAreFormatFailures) {
    // Blanks alone are a failure here, although a body of no bytes at all counts as an empty
    // object.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"an object cut off", R"({"state": )"},
        {"only blanks", "   "},
        {"not UTF-8", "{\"a\": \"\xff\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedHttpServer peer;
        peer.response = answer(200, c.body);
        ControlClient client(peer.port());
        EXPECT_THROW(runTask(client.call("GET", "/state")), FormatException);
    }
}

TEST(ControlClientTest, SendsTheBodyAsJsonAndNothingWithout) {
    CannedHttpServer peer;
    peer.response = answer(200, "{}");
    ControlClient client(peer.port());
    // The target goes out as given: %20 in the request line is neither decoded nor escaped a
    // second time.
    runTask(client.call("POST", "/play?x=1%202", JsonMap{{"speed", 5.0}, {"name", "é"}}));
    runTask(client.call("GET", "/state"));
    runTask(client.call("POST", "/stop"));
    ASSERT_EQ(peer.requests.size(), 3);

    const auto& play = peer.requests[0];
    EXPECT_EQ(play.firstLine, "POST /play?x=1%202 HTTP/1.1");
    EXPECT_EQ(play.header("content-type"), "application/json; charset=utf-8");
    // Members keep the order in which they were written and 5.0 keeps its fraction, so the text
    // can be compared byte for byte.
    EXPECT_EQ(play.body, R"({"speed":5.0,"name":"é"})");
    EXPECT_EQ(play.header("host"), "127.0.0.1:" + QByteArray::number(peer.port()));

    EXPECT_EQ(peer.requests[1].firstLine, "GET /state HTTP/1.1");
    EXPECT_FALSE(peer.requests[1].headers.contains("content-type"));
    EXPECT_TRUE(peer.requests[1].body.isEmpty());
    EXPECT_EQ(peer.requests[2].firstLine, "POST /stop HTTP/1.1");
    EXPECT_FALSE(peer.requests[2].headers.contains("content-type"));
    // No connection is kept between calls.
    EXPECT_EQ(peer.connections(), 3);
}

TEST(ControlClientTest, KeepsNoConnectionToAPeerThatWouldKeepIt) {
    CannedHttpServer peer;
    // Neither the peer nor its answer asks for a close, so the client has to end the connection
    // itself once the two body bytes are in.
    peer.closeAfterAnswer = false;
    peer.response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    ControlClient client(peer.port());
    runTask(client.call("GET", "/state"));
    runTask(client.call("GET", "/state"));
    EXPECT_EQ(peer.requests.size(), 2);
    EXPECT_EQ(peer.connections(), 2);
    // The peer learns of the close through the event loop, possibly after the call has returned,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return peer.closedConnections() == 2; }));
}

TEST(ControlClientTest, RefusedPortIsASocketFailure) {
    ControlClient client(closedPort());
    EXPECT_THROW(runTask(client.call("GET", "/state")), SocketException);
    EXPECT_THROW(runTask(client.call("POST", "/play", JsonMap{{"a", 1}})), SocketException);
}

TEST(ControlClientTest, PeerThatClosesWithoutAnswerIsASocketFailure) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        // One newConnection signal can stand for several pending connections, so the queue is
        // emptied.
        while (QTcpSocket* socket = peer.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // Hanging up only after the request has come in makes this a lost answer and not a
                // refused connection.
                socket->readAll();
                socket->disconnectFromHost();
            });
        }
    });
    ControlClient client(peer.serverPort());
    EXPECT_THROW(runTask(client.call("GET", "/state")), SocketException);
}

TEST(ControlClientTest, SilentPeersTimeOut) {
    // The second case sends 4 of 100 promised body bytes. A limit that covered only the wait for
    // the first byte would never end that call.
    const struct {
        const char* name;
        QByteArray response;  // written, and then nothing more
    } cases[] = {
        {"no answer at all", ""},
        {"a head but not all of the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer peer;
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&peer, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = peer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                    socket->readAll();
                    if (!c.response.isEmpty()) socket->write(c.response);
                });
            }
        });
        // The short limit keeps the test quick; the call has no other way to end, since the peer
        // never closes.
        ControlClient client(peer.serverPort(), 150ms);
        EXPECT_THROW(runTask(client.call("GET", "/state")), TimeoutException);
    }
}

TEST(ControlClientTest, ProxySettingsAreIgnored) {
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    // The proxy points at a port where nobody listens, so a client that used it would fail instead
    // of reaching the peer.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", closedPort()));
    CannedHttpServer peer;
    peer.response = answer(200, R"({"ok": true})");
    ControlClient client(peer.port());
    ControlCallResult result;
    // A throw is caught here so that the line restoring the process-wide proxy is always reached.
    EXPECT_NO_THROW(result = runTask(client.call("GET", "/state")));
    QNetworkProxy::setApplicationProxy(before);
    EXPECT_EQ(result.json, (JsonMap{{"ok", true}}));
}

TEST(ControlClientTest, CallOutlivesItsClient) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    auto client = std::make_unique<ControlClient>(peer.serverPort(), 100ms);
    // The task has to hold all it needs, the time limit included, because the client is destroyed
    // before the task ends. The peer never answers, so that limit of 100 ms is what finishes it.
    auto task = client->call("GET", "/state");
    client.reset();
    EXPECT_THROW(runTask(std::move(task)), TimeoutException);
}

}  // namespace
}  // namespace foundation
