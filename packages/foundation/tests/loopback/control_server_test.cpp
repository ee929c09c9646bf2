/*
 * Tests ControlServer over real loopback sockets, from parsing and refusals to connection limits.
 * The fixture starts a server on a port the system picks; its handler records each request in
 * calls and passes it to the replaceable respond, and its log callback fills log. Clients send raw
 * bytes, so malformed and partial requests can be tried too. Server and client sockets make
 * progress while runTask or waitUntil turns the event loop, so a state has to be waited for before
 * it is checked. A Gate holds handlers suspended until the test opens it.
 */
#include "foundation/core/errors.h"
#include "foundation/loopback/control_client.h"
#include "foundation/loopback/control_server.h"

#include "testing/gate.h"
#include "testing/loopback_http.h"
#include "testing/run_task.h"
#include "testing/socket_ends.h"
#include "testing/wine.h"

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace foundation {
namespace {

using testing_support::Gate;
using testing_support::HttpMessage;
using testing_support::rawExchange;
using testing_support::runProcess;
using testing_support::runTask;
using testing_support::waitUntil;

struct Call {
    QString method;
    QString path;
    QueryParameters query;
    JsonMap body;
};

JsonMap queryJson(const QueryParameters& query) {
    // Starting from an explicit object makes an empty query come out as {} and not as null.
    JsonMap out = JsonMap::object();
    for (auto it = query.begin(); it != query.end(); ++it) out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

// A client socket that stays open while the test looks at the server.
struct OpenClient {
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    explicit OpenClient(quint16 port) {
        // The lambdas hold this, so an OpenClient has to stay where it was built; the connections
        // end with the socket, which is a member.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // A server that answers at once may have closed again by the time this looks.
        waitUntil([this] { return closed || socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop, so that
        // calls made straight afterwards, such as finishSending, come after them.
        socket.flush();
    }
    // Ends what the client sends and goes on reading, as `nc -N` and some scripts do.
    void finishSending() { testing_support::finishSending(socket.socketDescriptor()); }
    // Leaves with a reset instead of an orderly close.
    void reset() {
        // The option is set through the socket's descriptor, so this has to come before abort()
        // closes it.
        testing_support::resetOnClose(socket.socketDescriptor());
        socket.abort();
    }
    // Parses everything received so far from the start on each call, so it can be polled while
    // more bytes come in.
    QList<HttpMessage> answers() const { return testing_support::RawExchange{received, closed}.answers(); }
};

class ControlServerTest : public ::testing::Test {
protected:
    // Handed to the server as its clock, which lets a log entry's time be compared exactly.
    const DateTime fixedTime = DateTime::local(2025, 3, 14, 9, 26, 53);
    std::vector<Call> calls;
    std::vector<RequestLogEntryPtr> log;
    // What the handler does with a call; echoes it by default.
    std::function<QCoro::Task<ControlAnswer>(Call)> respond = [](Call call) -> QCoro::Task<ControlAnswer> {
        co_return ControlAnswer{JsonMap{{"method", call.method.toStdString()},
                                        {"path", call.path.toStdString()},
                                        {"query", queryJson(call.query)},
                                        {"body", call.body}},
                                200};
    };
    // Declared after calls, log and respond, so it is destroyed before them; its callbacks use all
    // three through the fixture.
    std::unique_ptr<ControlServer> server;
    quint16 port = 0;

    void SetUp() override { startServer({}); }
    void TearDown() override {
        // Tests that destroy the server themselves leave this null.
        if (server) runTask(server->stop());
    }

    // Replaces the server that SetUp started, for tests that need other options. The new server
    // may get another port, so clients made earlier do not reach it.
    void startServer(ControlServerOptions options) {
        if (server) runTask(server->stop());
        // Overwrites any clock in the options, so each server the fixture starts logs the same
        // fixed time.
        options.clock = [this] { return fixedTime; };
        server = std::make_unique<ControlServer>(
            [this](const QString& method, const QString& path, const QueryParameters& query,
                   const JsonMap& body) -> QCoro::Task<ControlAnswer> {
                Call call{method, path, query, body};
                // The copy is recorded before the handler runs, so calls counts requests that
                // reached the handler, including those that fail or are still suspended.
                calls.push_back(call);
                // respond is looked up at each request, so a test can swap it while the server
                // runs. A coroutine lambda reads its captures from the lambda object stored in
                // respond, not from the task, so it must not be replaced while a handler is
                // suspended. The wrapper itself is no coroutine: what respond throws before it
                // returns a task goes straight to the server.
                return respond(std::move(call));
            },
            [this](RequestLogEntryPtr entry) { log.push_back(std::move(entry)); }, 0, std::move(options));
        runTask(server->start());
        // The server was asked for port 0, so the real number is known only once start() has
        // finished.
        port = server->boundPort();
        ASSERT_NE(port, 0);
    }

    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }

    // A request with a Host header for this server and a Content-Length for the body.
    QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                       const QByteArray& extraHeaders = {}) const {
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extraHeaders;
        // A POST states its length even when the body is empty, giving Content-Length: 0; other
        // methods do so only with a body.
        if (!body.isEmpty() || method == "POST") out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }

    // Writes the bytes on a new connection and collects answers until `count` have come and,
    // when the last one closes the connection, until the server has closed it.
    testing_support::RawExchange exchange(const QByteArray& bytes, int count) {
        OpenClient client(port);
        client.send(bytes);
        waitUntil([&] {
            const auto answers = client.answers();
            // A close ends the wait whatever the number of answers, so a dropped request returns
            // at once instead of using up the patience.
            if (client.closed) return true;
            // The size is checked first, which keeps last() from being called on an empty list. If
            // the last answer says close, the wait goes on until the close is seen.
            return answers.size() >= count && answers.last().header("connection") != "close";
        });
        // The result is a copy; the client goes out of scope here, which also ends a connection
        // the server had kept alive.
        return testing_support::RawExchange{client.received, client.closed};
    }

    HttpMessage exchangeOne(const QByteArray& bytes) {
        const auto exchange = this->exchange(bytes, 1);
        const auto answers = exchange.answers();
        EXPECT_EQ(answers.size(), 1) << exchange.received.constData();
        // An answer that closes the connection is followed by the close; a kept-alive one is not.
        EXPECT_EQ(exchange.closedByPeer, answers.value(0).header("connection") == "close")
            << exchange.received.constData();
        // value(0) gives an empty message when nothing came, so a failed exchange shows up as
        // failed expectations and not as an access out of range.
        return answers.value(0);
    }

    static JsonMap json(const HttpMessage& answer) { return JsonMap::parse(answer.body.toStdString()); }
    // Gives an empty string when the answer has no error member; a body that is not JSON at all
    // makes the parse throw.
    static std::string errorText(const HttpMessage& answer) { return json(answer).value("error", std::string()); }
};

TEST_F(ControlServerTest, BodiesReachTheHandlerAsObjects) {
    // Whatever is valid JSON but no object reaches the handler as an empty object. A body of
    // blanks does too, which ControlClient, reading an answer, treats as a format failure.
    const struct {
        const char* name;
        QByteArray body;
        JsonMap expected;
    } cases[] = {
        {"no body", "", JsonMap::object()},
        {"blanks and line breaks", "  \r\n\t \n", JsonMap::object()},
        {"a list", "[1, 2]", JsonMap::object()},
        {"a number", "42", JsonMap::object()},
        {"a string", "\"x\"", JsonMap::object()},
        {"null", "null", JsonMap::object()},
        {"an object", R"({"b": [1, 2.0], "a": "é"})", JsonMap::parse(R"({"b": [1, 2.0], "a": "é"})")},
        {"a repeated key keeps its last value", R"({"a": 1, "a": 2})", JsonMap{{"a", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same server handles all the cases, so the record is emptied to let each one count
        // its own single call.
        calls.clear();
        const HttpMessage answer = exchangeOne(request("POST", "/play", c.body));
        EXPECT_EQ(answer.status(), 200);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].body, c.expected);
        // JSON numbers compare by value, so 2.0 equals 2 and the check above would miss a lost
        // fraction; the dumped text does not.
        EXPECT_EQ(calls[0].body.dump(), c.expected.dump());  // key order and 2.0 stay
    }
}

TEST_F(ControlServerTest, ChunkedBodyIsReadWhole) {
    // The chunks of 5 and 3 bytes split the object after its colon and join to {"a": 7}.
    const QByteArray raw = "POST /play HTTP/1.1\r\nHost: " + host() +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n3\r\n 7}\r\n0\r\n\r\n";
    const HttpMessage answer = exchangeOne(raw);
    EXPECT_EQ(answer.status(), 200);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, (JsonMap{{"a", 7}}));
}

TEST_F(ControlServerTest, UnreadableBodiesAre400AndNeverReachTheHandler) {
    const struct {
        const char* name;
        // The last case holds C0 AF, a two-byte spelling of "/" that UTF-8 forbids, so a decoder
        // that merely checks the pattern of lead and continuation bytes would let it pass.
        QByteArray body;
    } cases[] = {
        {"an object cut off", R"({"route": "A", "speed": )"},
        {"text after the object", R"({"a": 1} x)"},
        {"bytes that are not UTF-8", "{\"a\": \"\xff\"}"},
        {"an overlong UTF-8 form", "{\"a\": \"\xc0\xaf\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The target carries a query so that the log entry can show it was cut from the path.
        const HttpMessage answer = exchangeOne(request("POST", "/play?x=1", c.body));
        EXPECT_EQ(answer.status(), 400);
        EXPECT_TRUE(QByteArray::fromStdString(errorText(answer)).startsWith("Body is not JSON: ")) << errorText(answer);
        // The answer must be longer than the prefix, which means a reason follows it.
        EXPECT_GT(errorText(answer).size(), std::string("Body is not JSON: ").size());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]->status, 400);
        EXPECT_EQ(log[0]->method, "POST");
        EXPECT_EQ(log[0]->path, "/play");
    }
    // calls is not cleared between the cases, so this covers all of them.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControlServerTest, QueryIsDecodedAndPathKeepsNoQuery) {
    // Each piece tests one rule: "+" becomes a space, the later x wins, flag without "=" gets an
    // empty value, "=skipped" has no name and is dropped, and the empty piece in "&&" is ignored.
    // Broken escapes such as %zz stay as they are, only the first "=" splits, so k is "v=w", and
    // "#frag" belongs to neither query nor path.
    const HttpMessage answer =
        exchangeOne(request("GET", "/search?q=a+b&x=1&x=2&flag&=skipped&pct=%C3%A9%2B%26&bad=%zz%4&&k=v=w#frag"));
    EXPECT_EQ(answer.status(), 200);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].path, "/search");
    const QueryParameters expected{{"q", "a b"},   {"x", "2"},       {"flag", ""},
                                   {"pct", "é+&"}, {"bad", "%zz%4"}, {"k", "v=w"}};
    EXPECT_EQ(calls[0].query, expected);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]->path, "/search");
    EXPECT_EQ(log[0]->method, "GET");
}

TEST_F(ControlServerTest, QueryThatIsNotUtf8Is400) {
    // %FF decodes to a byte that cannot occur in UTF-8. The answer uses the same prefix as for a
    // bad body, although the request has none.
    const HttpMessage answer = exchangeOne(request("GET", "/search?q=%FF"));
    EXPECT_EQ(answer.status(), 400);
    EXPECT_TRUE(QByteArray::fromStdString(errorText(answer)).startsWith("Body is not JSON: "));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControlServerTest, HandlerFailuresBecomeAnswersAndAreLogged) {
    const struct {
        const char* name;
        // Takes the request's body because the case of the wrongly typed field needs a real member
        // to read.
        std::function<void(const JsonMap&)> fail;
        // Format failures and parse errors of the JSON library count as the caller's mistake and
        // give 400, even when the handler itself raised them. Everything else gives 500 with its
        // text, and a thrown int, which has none, gives "unknown error".
        int status;
        std::string error;  // exact, or a prefix when it ends with "*"
    } cases[] = {
        {"format failure", [](const JsonMap&) { throw FormatException("speed is not a number"); }, 400,
         "Body is not JSON: speed is not a number"},
        {"JSON library parse failure", [](const JsonMap&) { const JsonMap unused = JsonMap::parse("{"); }, 400,
         "Body is not JSON: *"},
        {"socket failure", [](const JsonMap&) { throw SocketException("Connection refused"); }, 500,
         "SocketException: Connection refused"},
        {"time-out", [](const JsonMap&) { throw TimeoutException("too slow"); }, 500, "TimeoutException: too slow"},
        {"state error", [](const JsonMap&) { throw StateError("oops"); }, 500, "Bad state: oops"},
        {"standard exception", [](const JsonMap&) { throw std::runtime_error("boom"); }, 500, "boom"},
        {"wrongly typed field", [](const JsonMap& body) { (void)body.at("speed").get<std::string>(); }, 500,
         "[json.exception.type_error.302] type must be string*"},
        {"something that is no exception", [](const JsonMap&) { throw 42; }, 500, "unknown error"},
    };
    // The failure can reach the server in three ways: out of the plain call, out of a task that is
    // done when it is returned, or out of one that finishes later.
    const char* const modes[] = {"before returning a task", "inside the task", "after a wait"};
    for (int mode = 0; mode < 3; ++mode) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + modes[mode]);
            log.clear();
            if (mode == 0) {
                // Without co_await or co_return this is an ordinary function despite its return
                // type, so the exception leaves the call itself and no task is ever created.
                respond = [&c](Call call) -> QCoro::Task<ControlAnswer> {
                    c.fail(call.body);
                    // Reached only if the case failed to throw; the answer would then carry this
                    // text and the comparison would fail.
                    throw std::logic_error("the case did not fail");
                };
            } else {
                respond = [&c, mode](Call call) -> QCoro::Task<ControlAnswer> {
                    if (mode == 2) {
                        // A timer of one millisecond suspends the handler, so the exception is
                        // raised after the server's call to it has returned.
                        QTimer timer;
                        timer.setSingleShot(true);
                        timer.start(1);
                        co_await timer;
                    }
                    c.fail(call.body);
                    // Marks an answer that must not appear; the check for "never" below would find
                    // it.
                    co_return ControlAnswer{JsonMap{{"never", true}}, 200};
                };
            }
            // speed is a number on purpose: reading it as a string raises the library's type error
            // 302.
            const HttpMessage answer = exchangeOne(request("POST", "/play", R"({"speed": 5})"));
            EXPECT_EQ(answer.status(), c.status);
            const std::string error = errorText(answer);
            // A trailing star asks for a prefix match on the text before it, for messages whose
            // ending comes from the JSON library.
            if (c.error.ends_with('*')) {
                EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 1))) << error;
            } else {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_FALSE(json(answer).contains("never"));
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0]->status, c.status);
        }
    }
}

TEST_F(ControlServerTest, AnswersCarryStatusBodyAndHeaders) {
    for (const int status : {200, 201, 400, 404, 409, 501, 502, 503}) {
        SCOPED_TRACE(status);
        log.clear();
        respond = [status](Call) -> QCoro::Task<ControlAnswer> {
            // The value mixes a non-ASCII letter, a whole-numbered double and a null, with keys
            // out of alphabetical order, so a serializer that sorted keys or shortened 2.0 would
            // show.
            co_return ControlAnswer{JsonMap{{"z", "é"}, {"a", 2.0}, {"n", nullptr}}, status};
        };
        const HttpMessage answer = exchangeOne(request("GET", "/state"));
        EXPECT_EQ(answer.status(), status);
        EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(answer.header("connection"), "keep-alive");
        // max tells how many more requests this connection may carry. Each exchange opens a new
        // one, so it reads 999 every time, and an error status does not end the connection.
        EXPECT_EQ(answer.header("keep-alive"), "timeout=5, max=999");
        // The length counts bytes, so the "é" in the body counts as two.
        EXPECT_EQ(answer.header("content-length").toInt(), answer.body.size());
        EXPECT_EQ(answer.body, QByteArray(R"({"z":"é","a":2.0,"n":null})"));
        // Without such headers a browser does not let a page from another origin read the answer.
        for (auto it = answer.headers.begin(); it != answer.headers.end(); ++it) {
            EXPECT_FALSE(it.key().startsWith("access-control-")) << it.key().constData();
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]->time, fixedTime);
        EXPECT_EQ(log[0]->method, "GET");
        EXPECT_EQ(log[0]->path, "/state");
        EXPECT_EQ(log[0]->status, status);
    }
}

TEST_F(ControlServerTest, AnswerThatCannotBeWrittenAsJsonIs500) {
    respond = [](Call) -> QCoro::Task<ControlAnswer> {
        // The lone byte E9 is not valid UTF-8, so the failure comes up only when the answer is
        // serialized, after the handler has succeeded. Client and log must both get 500 and not
        // the handler's 200.
        co_return ControlAnswer{JsonMap{{"name", std::string("caf\xe9")}}, 200};
    };
    const HttpMessage answer = exchangeOne(request("GET", "/places"));
    EXPECT_EQ(answer.status(), 500);
    EXPECT_NE(errorText(answer).find("UTF-8"), std::string::npos) << errorText(answer);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]->status, 500);
}

TEST_F(ControlServerTest, HeadAnswerHasNoBody) {
    // An answer to HEAD states a Content-Length that no body follows, so the raw bytes are
    // examined, and asking for a close gives them a definite end.
    const auto exchange = rawExchange(port, request("HEAD", "/state", {}, "Connection: close\r\n"));
    EXPECT_TRUE(exchange.closedByPeer);
    EXPECT_TRUE(exchange.received.startsWith("HTTP/1.1 200 OK\r\n")) << exchange.received.constData();
    // The header stays although the body is left out, and the received bytes have to end with the
    // blank line after the headers.
    EXPECT_TRUE(exchange.received.contains("\r\nContent-Length: "));
    EXPECT_TRUE(exchange.received.endsWith("\r\n\r\n"));
    EXPECT_EQ(exchange.received.count("HTTP/1.1"), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "HEAD");
}

TEST_F(ControlServerTest, StartTwiceStopTwiceAndStartAgain) {
    EXPECT_TRUE(server->isRunning());
    // Starting a running server changes nothing: the port stays and requests are still served.
    runTask(server->start());
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_EQ(exchangeOne(request("GET", "/state")).status(), 200);

    runTask(server->stop());
    // A second stop has to finish as well instead of waiting for something that is already gone.
    runTask(server->stop());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->boundPort(), 0);
    // port still holds the number from before the stop, and nothing may answer there any more.
    EXPECT_TRUE(rawExchange(port, request("GET", "/state")).received.isEmpty());

    runTask(server->start());
    // The server asks the system for a port again, so the number has to be read anew.
    port = server->boundPort();
    EXPECT_EQ(exchangeOne(request("GET", "/state")).status(), 200);
}

TEST_F(ControlServerTest, BusyPortReportsItsErrorToStart) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    // This server has a fixed port and an empty log callback, so it also has to cope without
    // anyone to log to.
    ControlServer busy([](const QString&, const QString&, const QueryParameters&,
                          const JsonMap&) -> QCoro::Task<ControlAnswer> { co_return ControlAnswer{}; },
                       {}, holder.serverPort());
    try {
        runTask(busy.start());
        FAIL() << "start succeeded on a busy port";
    } catch (const SocketException& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_TRUE(e.message().contains("in use", Qt::CaseInsensitive)) << e.message().toStdString();
    }
    EXPECT_FALSE(busy.isRunning());
    // Stopping a server whose start failed must finish without trouble.
    runTask(busy.stop());

    holder.close();
    // The same object can be started again once the port is free; the failed attempt leaves
    // nothing behind that prevents it.
    runTask(busy.start());
    EXPECT_TRUE(busy.isRunning());
    runTask(busy.stop());
}

TEST_F(ControlServerTest, StopDropsOpenConnectionsAndRequestsInProgress) {
    auto gate = std::make_shared<Gate>();
    respond = [gate](Call) -> QCoro::Task<ControlAnswer> {
        co_await gate->wait();
        co_return ControlAnswer{JsonMap{{"late", true}}, 200};
    };
    // The two connections stand for the two states a stop can meet: a request only partly
    // received, and one whose handler is suspended.
    OpenClient idle(port);
    idle.send("GET /sta");
    OpenClient waiting(port);
    waiting.send(request("GET", "/state"));
    // Both conditions are needed: the waiting handler alone would not show that the idle
    // connection had been accepted.
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1 && server->openConnections() == 2; }));

    runTask(server->stop());
    EXPECT_EQ(server->openConnections(), 0);
    EXPECT_TRUE(waitUntil([&] { return idle.closed && waiting.closed; }));

    // Opened only after the stop, so the handler resumes when its connection is gone; its answer
    // has to be dropped and not logged.
    gate->open();
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return gate->waiting() == 0; }));
    EXPECT_TRUE(idle.received.isEmpty());
    EXPECT_TRUE(waiting.received.isEmpty());
    EXPECT_TRUE(log.empty());
    // Destroys the server while it is stopped; TearDown then finds a null pointer and does
    // nothing.
    server.reset();
}

TEST_F(ControlServerTest, DestroyingARunningServerDropsItsConnections) {
    auto gate = std::make_shared<Gate>();
    respond = [gate](Call) -> QCoro::Task<ControlAnswer> {
        co_await gate->wait();
        co_return ControlAnswer{};
    };
    OpenClient waiting(port);
    waiting.send(request("GET", "/state"));
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    // No stop() comes first, so the destructor has to close the connection by itself while a
    // handler is still suspended.
    server.reset();
    EXPECT_TRUE(waitUntil([&] { return waiting.closed; }));
    // The handler now finishes after its server was destroyed, so what runs after the resume must
    // not touch the server.
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return gate->waiting() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(waiting.received.isEmpty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlServerTest, ClientLeavingBeforeASlowHandlerAnswersIsHarmless) {
    if (testing_support::runningUnderWine()) {
        GTEST_SKIP() << "wine does not report a reset from the client to a socket the server is watching";
    }
    auto gate = std::make_shared<Gate>();
    respond = [gate](Call) -> QCoro::Task<ControlAnswer> {
        co_await gate->wait();
        co_return ControlAnswer{JsonMap{{"late", true}}, 200};
    };
    {
        OpenClient client(port);
        client.send(request("POST", "/play", R"({"route": "A"})"));
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
        // The reset has to come while the handler is held at the gate, which the wait above makes
        // sure of.
        client.reset();
    }
    // The server notices the loss while the handler is still suspended; it does not wait for an
    // answer it could no longer send.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 0; }));
    QCoreApplication::processEvents();
    // An entry is written for an answer that was sent, so a request whose client has left produces
    // none.
    EXPECT_TRUE(log.empty());

    // The handler is the same, but its gate is open now, so this request goes through and adds the
    // log's first entry.
    EXPECT_EQ(exchangeOne(request("GET", "/state")).status(), 200);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlServerTest, WebPagesAndOversizedRequestsAreRefusedBeforeTheHandler) {
    const QByteArray p = QByteArray::number(port);
    // Any port other than the server's own will do; after 65535, the highest one, it falls back to
    // 1.
    const QByteArray other = QByteArray::number(port == 65535 ? 1 : port + 1);
    // One byte beyond the cap: 1048577 against 1048576.
    const QByteArray bigBody(1024 * 1024 + 1, ' ');
    QByteArray bigChunks;
    // Each chunk holds 0x10000, or 65536, bytes. Sixteen of them would be exactly the cap, so the
    // seventeenth goes beyond it, with 1114112 in total.
    for (int i = 0; i < 17; ++i) bigChunks += "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
    bigChunks += "0\r\n\r\n";
    // Each case breaks one rule: a Host or Origin that is not this server's, a Sec-Fetch-Site from
    // elsewhere, or a size limit. The 10000000000 bytes are refused on the declared length alone,
    // before any body is sent. The padded headers come to more than 17408 bytes against 16384, and
    // the line that never ends shows that the limit applies without waiting for the end of the
    // headers.
    const struct {
        const char* name;
        QByteArray raw;
        int status;
        std::string error;
    } cases[] = {
        {"a foreign Host", "POST /play HTTP/1.1\r\nHost: evil.example:" + p + "\r\nContent-Length: 2\r\n\r\n{}", 403,
         "Requests from web pages are refused"},
        {"a loopback Host at another port", "POST /play HTTP/1.1\r\nHost: 127.0.0.1:" + other + "\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"a second, foreign Host", "POST /play HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"an absolute URI naming another host", "POST http://evil.example/play HTTP/1.1\r\nHost: localhost\r\n\r\n",
         403, "Requests from web pages are refused"},
        {"a foreign Origin", "POST /play HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n\r\n",
         403, "Requests from web pages are refused"},
        {"the null Origin", "POST /play HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: null\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"a loopback Origin at another port",
         "POST /play HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + other + "\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"Sec-Fetch-Site cross-site", "POST /play HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"Sec-Fetch-Site same-site", "POST /play HTTP/1.1\r\nSec-Fetch-Site: same-site\r\n\r\n", 403,
         "Requests from web pages are refused"},
        // Header names are read whatever their case.
        {"a foreign HOST in capitals", "POST /play HTTP/1.1\r\nHOST: evil.example\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"a foreign origin in lower case",
         "POST /play HTTP/1.1\r\nhost: 127.0.0.1:" + p + "\r\norigin: http://evil.example\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"sec-FETCH-site cross-site", "POST /play HTTP/1.1\r\nsec-FETCH-site: cross-site\r\n\r\n", 403,
         "Requests from web pages are refused"},
        {"a declared body beyond the cap, none of it sent",
         "POST /play HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 10000000000\r\n\r\n", 413,
         "Body is larger than 1048576 bytes"},
        {"a sent body beyond the cap",
         "POST /play HTTP/1.1\r\nContent-Length: " + QByteArray::number(bigBody.size()) + "\r\n\r\n" + bigBody, 413,
         "Body is larger than 1048576 bytes"},
        {"a chunked body beyond the cap", "POST /play HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + bigChunks, 413,
         "Body is larger than 1048576 bytes"},
        {"headers beyond the cap", "POST /play HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n", 431,
         "Request headers are larger than 16384 bytes"},
        {"a header line that never ends", "POST /play HTTP/1.1\r\nX-Pad: " + QByteArray(17 * 1024, 'a'), 431,
         "Request headers are larger than 16384 bytes"},
    };
    // Alone, and after a request served on the same kept-alive connection.
    for (const bool afterAnother : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (afterAnother ? ", after another request" : ""));
            log.clear();
            calls.clear();
            // Both requests go out in one write, so the refused one may already be in the server's
            // buffer while the first is being answered.
            const auto exchange =
                this->exchange((afterAnother ? request("GET", "/state") : QByteArray()) + c.raw, afterAnother ? 2 : 1);
            const auto answers = exchange.answers();
            ASSERT_EQ(answers.size(), afterAnother ? 2 : 1) << exchange.received.left(300).constData();
            // A refusal ends the connection even where the request before it had kept it alive.
            EXPECT_TRUE(exchange.closedByPeer);
            const HttpMessage& answer = answers.last();
            EXPECT_EQ(answer.status(), c.status);
            EXPECT_EQ(errorText(answer), c.error);
            EXPECT_EQ(answer.header("connection"), "close");
            EXPECT_FALSE(answer.headers.contains("access-control-allow-origin"));
            // Refusals are logged like answers from the handler, one entry for each.
            ASSERT_EQ(log.size(), answers.size());
            EXPECT_EQ(log.back()->status, c.status);
            EXPECT_EQ(log.back()->method, "POST");
            // Method and path come from the request line, so they are known even when the headers
            // after it are too large.
            EXPECT_EQ(log.back()->path, "/play");
            // The one call allowed is the ordinary request sent first; the refused one never adds
            // a second.
            EXPECT_EQ(calls.size(), afterAnother ? 1u : 0u);
        }
    }
}

TEST_F(ControlServerTest, ScriptsAndTheServersOwnPageAreServed) {
    const QByteArray p = QByteArray::number(port);
    // The counterpart to the refusals above: names match whatever their case, the port may be left
    // out, and a request without Host is accepted. A body of exactly 1048576 bytes still passes,
    // so the cap is inclusive, and as it is all blanks it counts as empty.
    const struct {
        const char* name;
        QByteArray raw;
    } cases[] = {
        {"Host with the port", "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n"},
        {"localhost in capitals", "GET /state HTTP/1.1\r\nHost: LOCALHOST:" + p + "\r\n\r\n"},
        {"Host without a port", "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"no Host at all", "GET /state HTTP/1.0\r\n\r\n"},
        {"the loopback origin", "GET /state HTTP/1.1\r\nHost: localhost:" + p + "\r\nOrigin: http://127.0.0.1:" + p +
                                    "\r\nSec-Fetch-Site: same-origin\r\n\r\n"},
        {"a typed address", "GET /state HTTP/1.1\r\nHost: localhost:" + p + "\r\nSec-Fetch-Site: none\r\n\r\n"},
        {"a body just at the cap",
         "POST /state HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + QByteArray(1024 * 1024, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(exchangeOne(c.raw).status(), 200);
        EXPECT_EQ(calls.size(), 1u);
    }
}

TEST_F(ControlServerTest, CurlIsServed) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The proxy option keeps a proxy set in the environment from diverting the request, and the
    // time limit ends a curl that gets no answer.
    const QStringList common{"-s", "--noproxy", "*", "--max-time", "10"};

    // The server lives in this process, so it can answer only if runProcess lets it work while
    // curl is running.
    auto post = runProcess(curl, common + QStringList{"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                                      R"({"route": "Home", "speed": 45})", base + "/play"});
    ASSERT_EQ(post.exitCode, 0) << post.err.constData();
    const JsonMap answer = JsonMap::parse(post.out.toStdString());
    EXPECT_EQ(answer["method"], "POST");
    EXPECT_EQ(answer["path"], "/play");
    EXPECT_EQ(answer["body"], JsonMap::parse(R"({"route": "Home", "speed": 45})"));

    // With -G the data goes into the query, and curl escapes the space and the "&"; the server has
    // to give back one parameter and not two.
    auto search = runProcess(curl, common + QStringList{"-G", "--data-urlencode", "q=a b&c", base + "/search"});
    ASSERT_EQ(search.exitCode, 0);
    EXPECT_EQ(JsonMap::parse(search.out.toStdString())["query"], (JsonMap{{"q", "a b&c"}}));

    // A client that waits for "100 Continue" before it sends the body.
    const std::string big = JsonMap{{"pad", std::string(4000, 'x')}}.dump();
    auto expect =
        runProcess(curl, common + QStringList{"-H", "Expect: 100-continue", "-H", "Content-Type: application/json",
                                              "--data-binary", QString::fromStdString(big), base + "/play"});
    ASSERT_EQ(expect.exitCode, 0);
    EXPECT_EQ(JsonMap::parse(expect.out.toStdString())["body"], JsonMap::parse(big));
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ControlServerTest, PipelinedRequestsAreAnsweredInOrderAndGarbageIsRefused) {
    {
        SCOPED_TRACE("pipelined requests, the first one slow");
        auto gate = std::make_shared<Gate>();
        respond = [gate](Call call) -> QCoro::Task<ControlAnswer> {
            // Only the first of the three waits at the gate, so a server that handled requests
            // side by side would already have called the handler for the others.
            if (call.path == "/state") co_await gate->wait();
            co_return ControlAnswer{JsonMap{{"path", call.path.toStdString()}}, call.path == "/stop" ? 409 : 200};
        };
        OpenClient client(port);
        // All three travel in one write. The last asks for a close, so the closed connection tells
        // the test that every answer is in.
        client.send(request("GET", "/state") + request("POST", "/play", R"({"route": "A"})") +
                    request("POST", "/stop", {}, "Connection: close\r\n"));
        ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
        // The next request is not handled before this one is answered.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls.size(), 1u);
        // One opening is enough: the two later requests never wait at the gate.
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return client.closed; }));
        const auto answers = client.answers();
        ASSERT_EQ(answers.size(), 3) << client.received.constData();
        const char* const paths[] = {"/state", "/play", "/stop"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(json(answers[i])["path"], paths[i]);
            // The close is announced on the last answer alone, even though the server had read all
            // three requests together.
            EXPECT_EQ(answers[i].header("connection"), i < 2 ? "keep-alive" : "close");
        }
        EXPECT_EQ(answers[2].status(), 409);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1].body, (JsonMap{{"route", "A"}}));
        ASSERT_EQ(log.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i]->path, paths[i]);
        EXPECT_EQ(log[2]->status, 409);
    }
    calls.clear();
    log.clear();
    // The gated handlers have all finished by now, so replacing respond destroys no lambda that a
    // suspended coroutine still needs.
    respond = [](Call) -> QCoro::Task<ControlAnswer> { co_return ControlAnswer{}; };
    const struct {
        const char* name;
        // The binary case passes its length of 8 explicitly, because its first byte is zero and it
        // would otherwise be taken for an empty string.
        QByteArray raw;
        std::string error;
    } cases[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", "Bad HTTP request: invalid HTTP method"},
        {"a method the parser does not know", "FROB /state HTTP/1.1\r\n\r\n", "Bad HTTP request: invalid HTTP method"},
        {"a header without a colon", "GET /state HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
         "Bad HTTP request: invalid character in header"},
        {"a bad version", "GET /state HTTP/x\r\n\r\n", "Bad HTTP request: invalid HTTP version"},
        {"binary noise", QByteArray("\x00\x01\x02\xff\r\n\r\n", 8), "Bad HTTP request: invalid HTTP method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // exchangeOne also checks that each of these answers closes the connection exactly when
        // its header says so.
        const HttpMessage answer = exchangeOne(c.raw);
        EXPECT_EQ(answer.status(), 400);
        EXPECT_EQ(errorText(answer), c.error);
    }
    EXPECT_TRUE(calls.empty());
    // Input that never became a request still leaves one log entry each, though the handler was
    // not called.
    EXPECT_EQ(log.size(), std::size(cases));
}

TEST_F(ControlServerTest, IncompleteRequestsAreDroppedWithoutAnswer) {
    {
        OpenClient client(port);
        // Promises 10 body bytes and sends 4, so the request stays unfinished when the client
        // leaves.
        client.send("POST /play HTTP/1.1\r\nContent-Length: 10\r\n\r\n{\"a\"");
        ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1; }));
        client.socket.disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
    }
    // The second half repeats this with a client that stays but falls silent, which only the idle
    // time-out can end; 50 ms keeps that wait short.
    ControlServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(50);
    startServer(options);
    OpenClient silent(port);
    silent.send("GET /state HTTP/1.1\r\n");
    EXPECT_TRUE(waitUntil([&] { return silent.closed; }));
    // The connection just closes: there is no error answer, and nothing is logged for a request
    // that never became complete.
    EXPECT_TRUE(silent.received.isEmpty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlServerTest, ConnectionsStayOpenUnlessTheClientAsksToClose) {
    const struct {
        const char* name;
        QByteArray version;
        QByteArray connection;  // the request's Connection header, if any
        // HTTP/1.1 keeps the connection unless asked to close, HTTP/1.0 closes unless asked to
        // keep it, and the header's value is compared without regard to case.
        bool keptAlive;
    } cases[] = {
        {"HTTP/1.1", "HTTP/1.1", {}, true},
        {"HTTP/1.1 asking to close", "HTTP/1.1", "close", false},
        {"HTTP/1.1 asking to close in capitals", "HTTP/1.1", "Close", false},
        {"HTTP/1.0", "HTTP/1.0", {}, false},
        {"HTTP/1.0 asking to keep the connection", "HTTP/1.0", "keep-alive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const QByteArray raw = "GET /state " + c.version + "\r\nHost: " + host() + "\r\n" +
                               (c.connection.isEmpty() ? QByteArray() : "Connection: " + c.connection + "\r\n") +
                               "\r\n";
        OpenClient client(port);
        client.send(raw);
        // For a connection that closes, the close itself is awaited too, since it can arrive after
        // the answer's last byte.
        ASSERT_TRUE(waitUntil([&] { return client.answers().size() == 1 && (c.keptAlive || client.closed); }));
        EXPECT_EQ(client.answers()[0].header("connection"), c.keptAlive ? "keep-alive" : "close");
        if (!c.keptAlive) continue;
        // The same connection serves the next request.
        client.send(raw);
        ASSERT_TRUE(waitUntil([&] { return client.answers().size() == 2; }));
        // Both answers came over the one socket, and the single open connection below confirms
        // that the server did not replace it.
        EXPECT_EQ(client.answers()[1].status(), 200);
        EXPECT_FALSE(client.closed);
        EXPECT_EQ(server->openConnections(), 1);
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST_F(ControlServerTest, LastRequestAConnectionMayCarryClosesIt) {
    ControlServerOptions options;
    // With 3 allowed, the answers count down max=2 and max=1, and the third says close and leaves
    // out the Keep-Alive header.
    options.maxRequestsPerConnection = 3;
    startServer(options);
    OpenClient client(port);
    QByteArray five;
    // Five requests are sent ahead so that two, /n3 and /n4, are left over when the limit is
    // reached; they must neither be answered nor reach the handler.
    for (int i = 0; i < 5; ++i) five += request("GET", "/n" + QByteArray::number(i));
    client.send(five);
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    const auto answers = client.answers();
    ASSERT_EQ(answers.size(), 3) << client.received.constData();
    EXPECT_EQ(answers[0].header("keep-alive"), "timeout=5, max=2");
    EXPECT_EQ(answers[1].header("keep-alive"), "timeout=5, max=1");
    EXPECT_EQ(answers[2].header("connection"), "close");
    EXPECT_FALSE(answers[2].headers.contains("keep-alive"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].path, "/n2");
    EXPECT_EQ(log.size(), 3u);
    // A new connection starts a new count.
    EXPECT_EQ(exchangeOne(request("GET", "/state")).header("keep-alive"), "timeout=5, max=2");
}

TEST_F(ControlServerTest, IdleKeptAliveConnectionIsClosed) {
    ControlServerOptions options;
    options.idleTimeout = std::chrono::milliseconds(100);
    startServer(options);
    OpenClient client(port);
    client.send(request("GET", "/state"));
    ASSERT_TRUE(waitUntil([&] { return client.answers().size() == 1; }));
    // The header counts whole seconds, so a time-out of 100 ms is announced as 1 and not as 0,
    // while the close follows the real value.
    EXPECT_EQ(client.answers()[0].header("keep-alive"), "timeout=1, max=999");
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    EXPECT_EQ(server->openConnections(), 0);
    // Closing an idle connection sends nothing further: there is still one answer and one log
    // entry.
    EXPECT_EQ(client.answers().size(), 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlServerTest, ClientThatStopsSendingAfterItsRequestsIsAnswered) {
    auto gate = std::make_shared<Gate>();
    // The gate is captured by reference because the loop puts in a new one after each case. A copy
    // would keep the first gate, already open, and later slow requests would not wait.
    respond = [&gate](Call call) -> QCoro::Task<ControlAnswer> {
        if (call.path == "/slow") co_await gate->wait();
        co_return ControlAnswer{JsonMap{{"path", call.path.toStdString()}}, 200};
    };
    const struct {
        const char* name;
        QByteArray raw;
        std::vector<std::string> paths;
    } cases[] = {
        {"a quick request", request("POST", "/play", R"({"route": "A"})"), {"/play"}},
        {"a slow request", request("GET", "/slow"), {"/slow"}},
        {"two requests in one go", request("GET", "/slow") + request("GET", "/state"), {"/slow", "/state"}},
        {"a request and the start of another", request("GET", "/state") + "GET /rou", {"/state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        log.clear();
        OpenClient client(port);
        client.send(c.raw);
        // Ends only the client's sending side. The server must not take that for a client that has
        // left, or it would drop answers still owed.
        client.finishSending();
        if (c.paths[0] == "/slow") {
            ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
            // Let the end of the client's input arrive while the handler still runs.
            QCoreApplication::processEvents();
            gate->open();
        }
        ASSERT_TRUE(waitUntil([&] {
            if (client.closed) return true;
            // Wine does not tell a client that ended its own sending of the server's close:
            // there the server's side is looked at, once every answer is in.
            return testing_support::runningUnderWine() && server->openConnections() == 0 &&
                   client.answers().size() == static_cast<qsizetype>(c.paths.size());
        })) << client.received.constData();
        const auto answers = client.answers();
        ASSERT_EQ(answers.size(), static_cast<qsizetype>(c.paths.size())) << client.received.constData();
        ASSERT_EQ(log.size(), c.paths.size());
        for (size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(answers[static_cast<qsizetype>(i)].status(), 200);
            EXPECT_EQ(json(answers[static_cast<qsizetype>(i)])["path"], c.paths[i]);
            EXPECT_EQ(log[i]->path.toStdString(), c.paths[i]);
            EXPECT_EQ(log[i]->status, 200);
        }
        EXPECT_EQ(calls.size(), c.paths.size());
        // With no more input to come, the server closes after the last owed answer instead of
        // keeping the connection alive.
        EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
        // Each case needs a closed gate of its own, and the handler sees the new one through its
        // reference.
        gate = std::make_shared<Gate>();
    }
}

TEST_F(ControlServerTest, ConnectionCapClosesTheIdlestOrRefusesWhenAllAreBusy) {
    ControlServerOptions options;
    // The cap is set to two so that two kept-alive clients fill it and a third forces a choice.
    options.maxConnections = 2;
    // Only the cap may close a connection here: a loaded machine can leave the kept-alive second
    // connection idle past the usual five seconds before its next request.
    options.idleTimeout = 2 * testing_support::kPatience;
    startServer(options);
    auto gate = std::make_shared<Gate>();
    respond = [gate](Call call) -> QCoro::Task<ControlAnswer> {
        if (call.path == "/slow") co_await gate->wait();
        co_return ControlAnswer{JsonMap{{"path", call.path.toStdString()}}, 200};
    };

    // Two kept-alive connections, the first idle the longest.
    OpenClient first(port);
    first.send(request("GET", "/state"));
    ASSERT_TRUE(waitUntil([&] { return first.answers().size() == 1; }));
    OpenClient second(port);
    second.send(request("GET", "/state"));
    ASSERT_TRUE(waitUntil([&] { return second.answers().size() == 1; }));
    // This third connection can be served only if the server closes another one for it.
    EXPECT_EQ(exchangeOne(request("GET", "/third")).status(), 200);
    // The count falls to 1 because first was closed by the server and the newcomer's client went
    // away when exchangeOne returned; second is what remains.
    EXPECT_TRUE(waitUntil([&] { return first.closed && server->openConnections() == 1; }));
    EXPECT_FALSE(second.closed);

    // Both places busy: a newcomer is refused at once, and logged.
    second.send(request("GET", "/slow"));
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    OpenClient busy(port);
    busy.send(request("GET", "/slow"));
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 2; }));
    // Emptied so that the refusal is the one entry left to look at.
    log.clear();
    const HttpMessage refused = exchangeOne(request("GET", "/state"));
    EXPECT_EQ(refused.status(), 503);
    EXPECT_EQ(errorText(refused), "Too many open connections");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]->status, 503);
    gate->open();
    // second has two answers by now, the one from before and the slow one; neither busy connection
    // was harmed by the refusal.
    ASSERT_TRUE(waitUntil([&] { return second.answers().size() == 2 && busy.answers().size() == 1; }));
    EXPECT_EQ(json(busy.answers()[0])["path"], "/slow");
    // The refused connection held a place of its own until its client's close reached the server,
    // which the client's end of the exchange does not wait for.
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() <= 2; })) << server->openConnections();
}

namespace {

// A client that keeps its connection alive: each answer is followed at once by the next
// request, until it has its number of answers or is refused. As curl and browsers do, a request
// cut off by the close of a connection that had served it before is sent again on a new one.
struct KeptAliveClient {
    QTcpSocket socket;
    quint16 port;
    QByteArray pending;
    QByteArray request;
    int wanted = 0;
    // Counts answers with status 200 over all connections, so it survives a reconnect.
    int answered = 0;
    // Counts answers on the present connection only and starts again at 0 after a reconnect. It
    // decides whether a lost request may be sent again.
    int answeredHere = 0;
    int retried = 0;
    // A single close can raise both disconnected and errorOccurred; this keeps the second from
    // starting another reconnect.
    bool reconnecting = false;
    bool refused = false;
    // Closed by the server with a request still unanswered on a new connection.
    bool cut = false;
    bool closed = false;

    KeptAliveClient(quint16 serverPort, QByteArray asked, int count)
        : port(serverPort), request(std::move(asked)), wanted(count) {
        // Runs on the first connection and after each reconnect, so the request that was cut off
        // is sent again without further code.
        QObject::connect(&socket, &QTcpSocket::connected, [this] { socket.write(request); });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { read(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { ended(); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { ended(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool done() const { return closed; }

private:
    void read() {
        pending += socket.readAll();
        qsizetype used = 0;
        // One read can bring several answers or part of one. Each complete answer is cut off the
        // front by its length, and the rest stays in pending for the next read.
        while (auto answer = testing_support::parseHttpMessage(pending, &used)) {
            pending = pending.mid(used);
            // The refusal is noted but not counted as an answer, so ended() does not try again.
            if (answer->status() == 503) {
                refused = true;
                continue;
            }
            ++answeredHere;
            // The order matters: answered grows only on a 200, and the next request goes out only
            // while more are wanted, so the twentieth of 20 sends none. An answer with another
            // status asks for nothing more.
            if (answer->status() == 200 && ++answered < wanted) socket.write(request);
        }
        // The client ends the connection itself; the disconnected signal then leads to ended(),
        // which marks it as closed.
        if (answered == wanted && !closed) socket.disconnectFromHost();
    }
    void ended() {
        if (closed || reconnecting) return;
        // The last answer may arrive together with the close, so what is left in the socket is
        // read before the outcome is judged.
        read();
        // Sent again only when this connection had already given an answer. A close on a fresh
        // connection is final and counts as cut.
        if (!refused && answered < wanted && answeredHere > 0) {
            // Deferred: the socket is inside its own signal.
            ++retried;
            reconnecting = true;
            QTimer::singleShot(0, &socket, [this] {
                // abort() can signal a disconnect once more; reconnecting is still true at this
                // point, so ended() ignores it.
                socket.abort();
                answeredHere = 0;
                // Part of an answer from the old connection must not be joined to the first bytes
                // of the new one.
                pending.clear();
                reconnecting = false;
                socket.connectToHost(QHostAddress::LocalHost, port);
            });
            return;
        }
        closed = true;
        cut = !refused && answered < wanted;
    }
};

// A client that sends a request's head one byte at a time and never finishes it; closed, it
// comes back.
struct DripClient {
    QTcpSocket socket;
    QTimer timer;
    quint16 port;
    qsizetype sent = 0;
    // Counts openings, the first included, so a value above 1 means the client has come back.
    int connections = 0;
    QByteArray received;

    DripClient(quint16 serverPort, std::chrono::milliseconds every) : port(serverPort) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&timer, &QTimer::timeout, [this] { drip(); });
        timer.start(every);
        open();
    }

private:
    void open() {
        ++connections;
        // Every connection starts the head from its first byte.
        sent = 0;
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void drip() {
        // A tick that finds the connection closed only opens a new one; dripping goes on with a
        // later tick.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            open();
            return;
        }
        // Still connecting: the byte is held back, so sent does not run ahead of what the server
        // can receive.
        if (socket.state() != QAbstractSocket::ConnectedState) return;
        static const QByteArray head = "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        // After the prepared head each byte lengthens the value of X-Slow. The line break that
        // would end it never comes, so the request stays unfinished.
        socket.write(sent < head.size() ? head.mid(sent, 1) : QByteArray("a"));
        ++sent;
    }
};

}  // namespace

TEST_F(ControlServerTest, KeptAliveClientsBeyondTheCapAreAllServed) {
    if (testing_support::runningUnderWine()) {
        // Not understood yet: under wine the clients never all see their end, while the other
        // kept-alive and cap cases pass there. To be tried on Windows itself.
        GTEST_SKIP() << "under wine these clients never all see their end";
    }
    ControlServerOptions options;
    startServer(options);
    // Taken from the options' default, so the number of clients follows if that cap is changed.
    const int cap = options.maxConnections;
    const int wanted = 20;
    std::vector<std::unique_ptr<KeptAliveClient>> clients;
    // Twice as many clients as places: with every place taken, the others are served only because
    // the server closes idle connections between requests.
    for (int i = 0; i < 2 * cap; ++i)
        clients.push_back(std::make_unique<KeptAliveClient>(port, request("GET", "/state"), wanted));
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->done(); }); }));
    int served = 0, refused = 0, cut = 0, retried = 0;
    for (const auto& c : clients) {
        // Adds 1 or 0 for each client. Served means that all 20 answers came, however many
        // connections that took.
        served += c->answered == wanted;
        refused += c->refused;
        cut += c->cut;
        retried += c->retried;
    }
    EXPECT_EQ(served, 2 * cap) << refused << " refused, " << cut << " cut off, " << retried << " sent again";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(cut, 0);
    // One log entry per answer.
    EXPECT_EQ(static_cast<int>(log.size()), 2 * cap * wanted);
    EXPECT_TRUE(waitUntil([&] { return server->openConnections() == 0; }));
}

TEST_F(ControlServerTest, ARequestMustArriveWholeWithinItsBoundHoweverItTrickles) {
    ControlServerOptions options;
    // Far below the usual five seconds of the idle time-out, so the time of the close tells which
    // of the two limits acted.
    options.requestTimeout = std::chrono::milliseconds(300);
    startServer(options);
    // A byte every 20 ms keeps the connection from idling out, but not the request from its bound.
    OpenClient drip(port);
    const QByteArray head = "GET /state HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: " + QByteArray(16 * 1024, 'a');
    QElapsedTimer since;
    since.start();
    // At one byte every 20 ms about fifteen bytes get out within the 300 ms. The long header only
    // makes sure that the client does not run out of bytes first.
    for (qsizetype i = 0; i < head.size() && !drip.closed; ++i) {
        drip.send(head.mid(i, 1));
        // Used as the pause between two bytes, which ends early as soon as the server has closed.
        waitUntil([&] { return drip.closed; }, std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(drip.closed);
    // Closed by the bound (timers may fire a little early), long before the idle time-out.
    EXPECT_GE(since.elapsed(), 250);
    EXPECT_LT(since.elapsed(), 5000);
    EXPECT_TRUE(drip.received.isEmpty());
    EXPECT_TRUE(calls.empty());

    // The bound is each request's own: a kept-alive connection outlives it, and a request that
    // came in pieces within it is answered.
    OpenClient kept(port);
    const QByteArray whole = request("GET", "/state");
    // Sends "GET /" alone and waits until the server has the connection, so the request really
    // does arrive in two pieces.
    kept.send(whole.left(5));
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1; }));
    kept.send(whole.mid(5));
    ASSERT_TRUE(waitUntil([&] { return kept.answers().size() == 1; }));
    since.restart();
    // Waits 400 ms with nothing under way, longer than the bound of 300 ms. A bound that ran on
    // from the first request would close the connection here.
    waitUntil([&] { return kept.closed || since.hasExpired(400); });
    kept.send(whole);
    ASSERT_TRUE(waitUntil([&] { return kept.answers().size() == 2 || kept.closed; }));
    EXPECT_EQ(kept.answers().size(), 2);
    EXPECT_FALSE(kept.closed);
}

TEST_F(ControlServerTest, ANewcomerClosesAnUnfinishedRequestBeforeAKeptAliveConnection) {
    struct Case {
        const char* what;
        QByteArray sent;  // by the second client, after the kept-alive one's answer
        // The time for which a connection that has sent nothing is spared when a newcomer needs
        // its place. The 60 seconds in the first case show that a connection with a started
        // request gets no such grace.
        std::chrono::milliseconds silentFloor;
        bool secondCloses;  // else the kept-alive one does
    };
    const Case cases[] = {
        {"a request under way, however young", "GET /state HTTP/1.1\r\nHo", std::chrono::seconds(60), true},
        {"a connection silent past the floor", {}, std::chrono::milliseconds(0), true},
        {"a connection silent for less than the floor", {}, std::chrono::milliseconds(300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlServerOptions options;
        options.maxConnections = 2;
        options.silentFloor = c.silentFloor;
        // Each case gets a new server, because the cap and the floor are set when it is built.
        startServer(options);
        OpenClient kept(port);
        kept.send(request("GET", "/state"));
        ASSERT_TRUE(waitUntil([&] { return kept.answers().size() == 1; }));
        // The second came later than the kept-alive connection's answer, yet it goes first.
        OpenClient second(port);
        if (!c.sent.isEmpty()) second.send(c.sent);
        // The server must have taken in the second connection before the newcomer arrives;
        // otherwise there would still be a free place and nothing would be closed.
        ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 2; }));
        EXPECT_EQ(exchangeOne(request("GET", "/newcomer")).status(), 200);
        // Whichever of the two is expected to go, the next line checks that the other stayed.
        EXPECT_TRUE(waitUntil([&] { return (c.secondCloses ? second : kept).closed; }));
        EXPECT_FALSE((c.secondCloses ? kept : second).closed);
        // The connection that gives way is closed without any answer, not with a refusal.
        EXPECT_TRUE(second.received.isEmpty());
        if (c.secondCloses) continue;
        // Only silent young connections: a newcomer waits until the older one is past the floor,
        // and that one goes.
        OpenClient third(port);
        // The kept-alive connection and the first newcomer are gone, so second and third now fill
        // both places and neither has sent a byte.
        ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 2; }));
        // Neither may be closed at first, so this request is answered only once second has been
        // silent for 300 ms.
        EXPECT_EQ(exchangeOne(request("GET", "/late")).status(), 200);
        EXPECT_TRUE(second.closed);
        // third connected later and is younger, so it keeps its place when second goes.
        EXPECT_FALSE(third.closed);
    }
}

TEST_F(ControlServerTest, ClientsThatDripBytesLockNobodyOut) {
    if (testing_support::runningUnderWine()) GTEST_SKIP() << "under wine these clients never all see their end";
    ControlServerOptions options;
    // The pace of the real clients, ten times as fast: a byte every 30 ms, the bound 500 ms.
    options.requestTimeout = std::chrono::milliseconds(500);
    startServer(options);
    const int cap = options.maxConnections;
    std::vector<std::unique_ptr<DripClient>> drips;
    for (int i = 0; i < cap; ++i) drips.push_back(std::make_unique<DripClient>(port, std::chrono::milliseconds(30)));
    // Every place has to be taken by a drip before the good clients start, or they could be served
    // from free places.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() >= cap; }));
    // Kept-alive clients beyond the cap on top, and each of their requests answered.
    const int wanted = 20;
    std::vector<std::unique_ptr<KeptAliveClient>> clients;
    for (int i = 0; i < 2 * cap; ++i)
        clients.push_back(std::make_unique<KeptAliveClient>(port, request("GET", "/state"), wanted));
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->done(); }); }));
    int served = 0, refused = 0, cut = 0;
    for (const auto& c : clients) {
        served += c->answered == wanted;
        refused += c->refused;
        cut += c->cut;
    }
    // A client counts only with all its 20 answers, so neither a refusal nor a lost request can
    // hide in the total.
    EXPECT_EQ(served, 2 * cap) << refused << " refused, " << cut << " cut off";
    // A good client alone, one request after another on new connections, while the drips go on.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(exchangeOne(request("GET", "/state", {}, "Connection: close\r\n")).status(), 200) << i;
    // The drips themselves never got an answer.
    for (const auto& d : drips) EXPECT_FALSE(d->received.contains("HTTP/1.1 200")) << d->received.constData();
    // The kept-alive clients account for 2 * cap * 20 calls and the single client for 20 more. The
    // drips add nothing, as an unfinished request never reaches the handler.
    EXPECT_EQ(static_cast<int>(calls.size()), 2 * cap * wanted + 20);
    drips.clear();
}

TEST_F(ControlServerTest, SlowClientsThatDripBytesAtTheRealPaceLockNobodyOut) {
    if (testing_support::runningUnderWine()) GTEST_SKIP() << "under wine these clients never all see their end";
    // The server's own bounds against the pace of the clients that locked others out: a header
    // byte every 0.3 s on every slot.
    ControlServerOptions options;
    startServer(options);
    const int cap = options.maxConnections;
    std::vector<std::unique_ptr<DripClient>> drips;
    for (int i = 0; i < cap; ++i) drips.push_back(std::make_unique<DripClient>(port, std::chrono::milliseconds(300)));
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() >= cap; }));
    // connections includes the first opening, so more than 2 means that each drip was closed and
    // came back at least twice.
    const auto everyDripCameBack = [&](int times) {
        return std::all_of(drips.begin(), drips.end(), [&](const auto& d) { return d->connections > times; });
    };
    const int wanted = 20;
    std::vector<std::unique_ptr<KeptAliveClient>> clients;
    // Adds to the same list on each use. With both waves there are 4 * cap clients, the number
    // that the final check expects.
    const auto keptAliveWave = [&] {
        for (int i = 0; i < 2 * cap; ++i)
            clients.push_back(std::make_unique<KeptAliveClient>(port, request("GET", "/state"), wanted));
    };
    // Kept-alive clients beyond the cap while the drips are young, and again once the first drips
    // reached their request's bound; a good client, one request after another on new connections,
    // for three of those bounds and until every drip came back twice (closed for a newcomer or by
    // its bound).
    keptAliveWave();
    bool secondWave = false;
    // The number of single requests depends on how long the loop runs, so it is counted for the
    // total of calls at the end.
    int good = 0;
    QElapsedTimer since;
    since.start();
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(options.requestTimeout).count();
    // Both parts are needed: the time covers several rounds of the bound, and the count shows that
    // no drip held on to its place throughout.
    const auto enough = [&] { return since.elapsed() > 3 * bound && everyDripCameBack(2); };
    while (!enough()) {
        // Without this limit a server that never cut the drips off would keep the loop running for
        // ever.
        ASSERT_LT(since.elapsed(), 20 * bound) << "the drips were never cut off";
        // The flag makes the second wave start once, in the first round after the bound has
        // passed.
        if (!secondWave && since.elapsed() > bound) {
            keptAliveWave();
            secondWave = true;
        }
        EXPECT_EQ(exchangeOne(request("GET", "/state", {}, "Connection: close\r\n")).status(), 200) << good;
        ++good;
        // Sets the pace of the good client at up to 100 ms between requests and stops early when
        // the goal is reached.
        waitUntil(enough, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->done(); }); }));
    int served = 0, refused = 0, cut = 0;
    for (const auto& c : clients) {
        served += c->answered == wanted;
        refused += c->refused;
        cut += c->cut;
    }
    EXPECT_EQ(served, 4 * cap) << refused << " refused, " << cut << " cut off";
    for (const auto& d : drips) EXPECT_FALSE(d->received.contains("HTTP/1.1 200")) << d->received.constData();
    // Two waves of 2 * cap clients with 20 requests each, plus the single requests counted in
    // good; again the drips contribute none.
    EXPECT_EQ(static_cast<int>(calls.size()), 4 * cap * wanted + good);
    drips.clear();
}

#ifndef Q_OS_WIN
// Holds the process's open files to `extra` more than it has now, as a low system limit would.
class OpenFileLimit {
public:
    // Lowers the limit for the whole process, so it is to be held only for as long as the test
    // needs it; the destructor puts the old one back.
    explicit OpenFileLimit(rlim_t extra) {
        getrlimit(RLIMIT_NOFILE, &previous_);
        // Counts the descriptors now open. Sockets and pipes appear there as links without a real
        // target, which QDir lists only when System is given.
        const auto open = static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd"))
                                                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                                  .size());
        rlimit limit = previous_;
        // Only the soft limit changes, and it never goes above the hard one. Because the hard
        // limit is left alone, the destructor may raise the soft one again without special rights.
        limit.rlim_cur = std::min(previous_.rlim_max, open + extra);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &previous_); }
    // A copy would restore the limit a second time, at the end of its own life.
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit previous_{};
};
#endif

TEST_F(ControlServerTest, IdleConnectionsFromAnotherProgramCannotLockOthersOut) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no per-process limit of open files to run the server out of";
#else
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    if (!QDir(QStringLiteral("/proc/self/fd")).exists()) GTEST_SKIP() << "no /proc/self/fd";
    // Another program opens many connections and leaves them silent, then asks for the state.
    const QString script = QStringLiteral(R"(
import resource, socket, sys, time
# This program has its own, usual limit.
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, count = int(sys.argv[1]), int(sys.argv[2])
idle = []
for _ in range(count):
    try:
        idle.append(socket.create_connection(("127.0.0.1", port), timeout=2))
    except OSError:
        pass
# Refused while every connection is younger than the server's idle floor; asked again, served.
for attempt in range(600):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.sendall(b"GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError as e:
        data += b" " + str(e).encode()
    s.close()
    if not data.startswith(b"HTTP/1.1 503 "):
        break
    time.sleep(0.1)
print(len(idle), data.split(b"\r\n")[0].decode())
)");
    // The 160 connections asked for are more than the 120 further files allowed here, so a server
    // that kept them all would have no descriptor left for the request that counts.
    const OpenFileLimit limit(120);
    const auto outcome = runProcess(python, {"-c", script, QString::number(port), "160"}, std::chrono::seconds(60));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.constData();
    // The line starts with the number of idle connections, which may vary, so only its end is
    // compared.
    EXPECT_TRUE(outcome.out.trimmed().endsWith("HTTP/1.1 200 OK")) << outcome.out.constData();
    EXPECT_LE(server->openConnections(), ControlServerOptions{}.maxConnections);
    ASSERT_FALSE(log.empty());
    // The script stops at its first answer other than 503, so that request must be the last one
    // logged.
    EXPECT_EQ(log.back()->status, 200);
#endif
}

TEST_F(ControlServerTest, OverlappingRequestsAreAnsweredIndependently) {
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    respond = [first, second](Call call) -> QCoro::Task<ControlAnswer> {
        // Each path waits at a gate of its own, so the test decides which of the two handlers
        // finishes first.
        co_await (call.path == "/first" ? first : second)->wait();
        co_return ControlAnswer{JsonMap{{"path", call.path.toStdString()}}, 200};
    };
    OpenClient a(port);
    a.send(request("GET", "/first"));
    OpenClient b(port);
    b.send(request("GET", "/second"));
    ASSERT_TRUE(waitUntil([&] { return first->waiting() == 1 && second->waiting() == 1; }));
    // The request that came second is released first and has to be answered while the other is
    // still suspended: answers keep their order within one connection, not between two.
    second->open();
    ASSERT_TRUE(waitUntil([&] { return b.answers().size() == 1; }));
    EXPECT_TRUE(a.received.isEmpty());
    first->open();
    ASSERT_TRUE(waitUntil([&] { return a.answers().size() == 1; }));
    EXPECT_EQ(a.answers()[0].body, R"({"path":"/first"})");
    EXPECT_EQ(b.answers()[0].body, R"({"path":"/second"})");
    ASSERT_EQ(log.size(), 2u);
    // Entries are in the order of the answers and not in that of the requests.
    EXPECT_EQ(log[0]->path, "/second");
    EXPECT_EQ(log[1]->path, "/first");
}

TEST_F(ControlServerTest, ThrowingLogCallbackStillAnswers) {
    // Runs beside the fixture's server on a port of its own, because the fixture's log callback
    // does not throw.
    ControlServer throwing([](const QString&, const QString&, const QueryParameters&,
                              const JsonMap&) -> QCoro::Task<ControlAnswer> { co_return ControlAnswer{}; },
                           [](RequestLogEntryPtr) { throw std::runtime_error("log is full"); }, 0);
    runTask(throwing.start());
    const auto answers =
        rawExchange(throwing.boundPort(), "GET /state HTTP/1.1\r\nConnection: close\r\n\r\n").answers();
    // The callback's exception must neither replace the answer nor stop it from being sent.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].status(), 200);
    // A ControlAnswer left at its defaults is sent as status 200 with an empty object.
    EXPECT_EQ(answers[0].body, "{}");
    runTask(throwing.stop());
}

TEST_F(ControlServerTest, ControlClientTalksToTheServer) {
    ControlClient client(port);
    // Joins the two halves that are otherwise tested apart: the client sends %20 untouched and the
    // server decodes it, so the handler sees "a b".
    const auto result = runTask(client.call("POST", "/play?device=a%20b", JsonMap{{"route", "Home"}}));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.json["path"], "/play");
    EXPECT_EQ(result.json["query"], (JsonMap{{"device", "a b"}}));
    EXPECT_EQ(result.json["body"], (JsonMap{{"route", "Home"}}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]->status, 200);
}

}  // namespace
}  // namespace foundation
