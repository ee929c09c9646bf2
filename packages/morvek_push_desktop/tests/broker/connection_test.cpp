/*
 * Drives PushConnection against a real Mosquitto broker and small fake servers, and checks what it
 * reports: payloads, state changes, failure counts and the back-off waits it asks for. A test sets
 * up the fixture's fields first, then calls make(), which copies them into the options, then
 * start(), and then polls with waitUntil while the callbacks fill the fixture's lists. The fake
 * timers record each requested wait and scale its length by a factor, so a factor of 0 lets a
 * failing connection run through pass after pass without delay. Tests of failures therefore mostly
 * look at the first recorded entries, since more may follow before stop() takes effect.
 */
#include "morvek_push_desktop/broker/connection.h"
#include "morvek_push_desktop/broker/failures.h"
#include "morvek_push_desktop/broker/mqtt_client.h"
#include "testing/fake_http_server.h"
#include "testing/fake_push_timers.h"
#include "testing/mosquitto_broker.h"
#include "testing/recording_listener.h"
#include "testing/run_task.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace morvek_push;
using testing_support::FakePushTimers;
using testing_support::MosquittoBroker;
using testing_support::waitUntil;
using State = MorvekPushConnectionState;
using std::chrono::milliseconds;

namespace {

// One call of onCount: the failure code, its reason and the port of the endpoint that failed. The
// defaulted comparison lets whole vectors of them be compared in one expectation.
struct Count {
    int code;
    QString reason;
    int port;
    bool operator==(const Count&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Count. A
// refusal on port 4000 prints as 1003:refused.4000 instead of raw bytes.
void PrintTo(const Count& c, std::ostream* os) { *os << c.code << ":" << c.reason.toStdString() << "." << c.port; }

class PushConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        VEPRA_NEEDS_BROKER_TOOLS();
        broker = std::make_unique<MosquittoBroker>(MosquittoBroker::Options{});
        // A fatal failure in SetUp keeps the test body from running, so the tests may use
        // broker->port() without checking the broker again.
        ASSERT_TRUE(broker->start()) << broker->output().toStdString();
    }

    // The default token is the one the tests publish with and the broker accepts; a test that
    // wants a rejection passes another. The ids "sub1" and "app1" reappear in the topics the tests
    // publish to, so a change here must be made there too. Endpoints are tried in list order.
    Registration registration(QList<PushEndpoint> endpoints, QString token = QStringLiteral("good-token")) {
        return Registration{QStringLiteral("desktop_1"), QStringLiteral("sub1"), QStringLiteral("app1"), token,
                            endpoints};
    }
    // The last field asks for a connection without TLS, which is possible here because the host is
    // this machine. The port is read at the call, so the broker must have been started.
    PushEndpoint plain() const { return {QStringLiteral("127.0.0.1"), broker->port(), false}; }

    // Copies the fixture's settings as they stand at the call: a later change of connectTimeout,
    // caFile, resolve or the timers pointer does not reach the connection. refreshToken is the
    // exception, since it is read through this when a refresh happens. The callbacks write into
    // the fixture, so the connection must not outlive it; the tests keep it in a local that goes
    // first.
    std::unique_ptr<PushConnection> make(Registration r, QString clientId = QStringLiteral("rp_app1_desktop_1_abcd")) {
        PushConnectionOptions options;
        options.clientId = clientId;
        options.registration = std::move(r);
        // Counts the request before answering it. With refreshToken unset the answer is nullopt,
        // which stands for a refresh that brought no token.
        options.refresh = [this]() -> QCoro::Task<std::optional<QString>> {
            ++refreshes;
            co_return refreshToken;
        };
        options.onPayload = [this](const QString& topic, const QString& payload) { payloads.append({topic, payload}); };
        options.onState = [this](State s) { states.push_back(s); };
        options.onCount = [this](int code, const QString& reason, int port) { counts.push_back({code, reason, port}); };
        options.timers = timers;
        // The middle of the random range makes the spread of the back-off neutral: 0.8 + 0.5 x 0.4
        // = 1.0, so the waits come out as exact seconds.
        options.random = [] { return 0.5; };
        options.connectTimeout = connectTimeout;
        options.caFile = caFile;
        options.resolve = resolve;
        return std::make_unique<PushConnection>(std::move(options));
    }

    // Counts all connected states since the list was last cleared, not new ones since the call.
    // After a first connection, waitConnected(2) therefore waits for one more.
    bool waitConnected(size_t times = 1) {
        return waitUntil([&] { return std::count(states.begin(), states.end(), State::connected) >= long(times); });
    }

    std::unique_ptr<MosquittoBroker> broker;
    // Factor 0: a wait is recorded in requested but takes no time. A connection that keeps failing
    // goes straight into its next pass, so counts and states can grow until it is stopped.
    std::shared_ptr<FakePushTimers> timers = std::make_shared<FakePushTimers>(0.0);
    // Unset by default, so a test that expects a refresh to succeed must fill it in.
    std::optional<QString> refreshToken;
    std::optional<QString> caFile;
    milliseconds connectTimeout{15000};
    // The system lookup, unless a test puts a table in its place before make().
    HostResolver resolve = lookUpHost;
    int refreshes = 0;
    QList<QPair<QString, QString>> payloads;
    std::vector<State> states;
    std::vector<Count> counts;
};

}  // namespace

TEST(PushConnectionNames, ClientIdTopicsAndConnack) {
    const QString id =
        connectionClientId(QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("com.example.desktop"));
    EXPECT_TRUE(id.startsWith(QStringLiteral("rp_A_D_")));
    // "rp_A_D_" takes 7 characters and the shortened hash of the third argument 8, so the id has
    // 15 however long that argument is.
    EXPECT_EQ(id.size(), 7 + 8);
    // SHA-256("abc") begins ba7816bf.
    EXPECT_EQ(connectionClientId(QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("abc")),
              QStringLiteral("rp_a_d_ba7816bf"));
    // Device id and token are left empty because the topics depend on the subscription and app ids
    // alone. The order of the list is part of the expectation.
    Registration r{QString(), QStringLiteral("S"), QStringLiteral("A"), QString(), {}};
    EXPECT_EQ(channelsFor(r),
              (QStringList{QStringLiteral("morvek_push/A/sub/S"), QStringLiteral("morvek_push/A/broadcast"),
                           QStringLiteral("morvek_push/A/topic/__in_app")}));
    // Zero is the CONNACK code for an accepted connection, so it yields no failure number, just as
    // a missing code does.
    EXPECT_EQ(connackNumber(0), std::nullopt);
    EXPECT_EQ(connackNumber(5), 5);
    EXPECT_EQ(connackNumber(std::nullopt), std::nullopt);
}

TEST_F(PushConnectionTest, ConnectsSubscribesAndPassesOnValidUtf8Payloads) {
    auto connection = make(registration({plain()}));
    connection->start();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::connected}));

    // Subscriptions travel after the CONNACK; publish until the first message comes back.
    const QByteArray bad("\xc3\x28", 2);
    // The broker does not keep these messages for a subscription that comes later, so a round
    // published too early is lost in part or whole. Each try empties the list and publishes all
    // five again. Three are expected back: the first payload is not UTF-8, as 0xC3 opens a
    // two-byte sequence that 0x28 cannot continue, and the last topic is not subscribed to.
    ASSERT_TRUE(waitUntil([&] {
        payloads.clear();
        testing_support::publishRaw(broker->port(), QStringLiteral("rp_pub"), QStringLiteral("good-token"),
                                    {{QStringLiteral("morvek_push/app1/sub/sub1"), bad},
                                     {QStringLiteral("morvek_push/app1/sub/sub1"), "{\"messageId\":\"m1\"}"},
                                     {QStringLiteral("morvek_push/app1/broadcast"), "b"},
                                     {QStringLiteral("morvek_push/app1/topic/__in_app"), "sig"},
                                     {QStringLiteral("morvek_push/app1/other"), "no"}});
        // The short inner limit ends a round that was lost; its false makes the outer wait publish
        // once more.
        return waitUntil([&] { return payloads.size() >= 3; }, milliseconds(500));
    }));
    // Comparing the whole list also shows that the invalid payload was left out rather than passed
    // on in a repaired form, and that the order of publication was kept.
    EXPECT_EQ(payloads, (QList<QPair<QString, QString>>{
                            {QStringLiteral("morvek_push/app1/sub/sub1"), QStringLiteral("{\"messageId\":\"m1\"}")},
                            {QStringLiteral("morvek_push/app1/broadcast"), QStringLiteral("b")},
                            {QStringLiteral("morvek_push/app1/topic/__in_app"), QStringLiteral("sig")}}));
    EXPECT_TRUE(counts.empty());
    connection->stop();
    // stop() only asks the loop to end. A count could still be reported until running() turns
    // false, so the check for none has to come after this wait.
    EXPECT_TRUE(waitUntil([&] { return !connection->running(); }));
    EXPECT_TRUE(counts.empty());  // a stop is not a lost connection
}

TEST_F(PushConnectionTest, AnOversizedPublicationIsDroppedBeforeItIsRead) {
    auto connection = make(registration({plain()}));
    connection->start();
    ASSERT_TRUE(waitConnected());
    // The limit is inclusive: a payload of exactly kMaxPayloadBytes arrives and one byte more is
    // dropped. The small message published last shows that the session goes on after the drop.
    const QByteArray big(kMaxPayloadBytes + 1, 'x');
    const QByteArray largest(kMaxPayloadBytes, 'y');
    ASSERT_TRUE(waitUntil([&] {
        payloads.clear();
        testing_support::publishRaw(broker->port(), QStringLiteral("rp_pub"), QStringLiteral("good-token"),
                                    {{QStringLiteral("morvek_push/app1/sub/sub1"), big},
                                     {QStringLiteral("morvek_push/app1/sub/sub1"), largest},
                                     {QStringLiteral("morvek_push/app1/broadcast"), "after"}});
        return waitUntil([&] { return payloads.size() >= 2; }, milliseconds(1000));
    }));
    // Fatal, because the next lines index the list. Exactly two also means that the oversized
    // payload was not delivered cut short.
    ASSERT_EQ(payloads.size(), 2);
    // The payload is plain ASCII, so the length of the string in UTF-16 units equals its length in
    // bytes.
    EXPECT_EQ(payloads[0].second.size(), kMaxPayloadBytes);
    EXPECT_EQ(payloads[1].second, QStringLiteral("after"));
    connection->stop();
}

TEST_F(PushConnectionTest, AStopWhileTheBrokerIsSilentCountsNoFailure) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto connection = make(registration({{QStringLiteral("127.0.0.1"), silent.serverPort(), false}}));
    connection->start();
    // The CONNECT went out and waits for a CONNACK that never comes.
    ASSERT_TRUE(silent.waitForNewConnection(5000));
    QTcpSocket* peer = silent.nextPendingConnection();
    // Bytes on the server's side prove that the client is past the TCP connect and waiting for the
    // reply. Stopping earlier would test a different moment.
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() > 0; }));
    connection->stop();
    ASSERT_TRUE(waitUntil([&] { return !connection->running(); }));
    EXPECT_TRUE(counts.empty());
    // No wait was asked for either, so the stop ended the loop instead of being handled as a
    // failed pass with a back-off after it.
    EXPECT_TRUE(timers->requested.empty());
}

TEST_F(PushConnectionTest, ASubscriptionRefusedOnALiveSessionClosesItAndCountsAFailedAttempt) {
    // A topic level holding "#" is not a valid filter: the client refuses to send it.
    Registration r = registration({plain()});
    // The app id becomes a level of every topic, giving morvek_push/app#1/sub/sub1. MQTT allows
    // "#" only as a whole level at the end of a filter. The broker itself accepts the login, so
    // the failure arises on an open session.
    r.appId = QStringLiteral("app#1");
    auto connection = make(r);
    connection->start();
    // The request for a wait marks the end of a failed pass, by which time the count and the
    // disconnected state have been reported.
    ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
    connection->stop();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), (Count{1000, QStringLiteral("state"), broker->port()}));
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], State::connecting);
    EXPECT_EQ(states[1], State::disconnected);
    // A session the client cannot subscribe on is not reported as connected, although its CONNACK
    // was positive.
    EXPECT_EQ(std::count(states.begin(), states.end(), State::connected), 0);
}

// The failure of one endpoint is counted at once but causes neither a disconnected state nor a
// wait while another endpoint is left to try: a single connecting covers the whole pass.
TEST_F(PushConnectionTest, ARefusedEndpointIsCountedAndTheNextConnectsInTheSamePass) {
    const quint16 closed = testing_support::FakeHttpServer::closedPort();
    auto connection = make(registration({{QStringLiteral("127.0.0.1"), closed, false}, plain()}));
    connection->start();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(counts, (std::vector<Count>{{1003, QStringLiteral("refused"), closed}}));
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::connected}));
    EXPECT_TRUE(timers->requested.empty());
}

// Return code 5 leads to one refresh and a new attempt with the new token. The rejection is still
// counted, and the new token replaces the stale one in the registration, so that later connections
// begin with it.
TEST_F(PushConnectionTest, ARejectedTokenIsRefreshedAndKept) {
    refreshToken = QStringLiteral("good-token");
    auto connection = make(registration({plain()}, QStringLiteral("stale")));
    connection->start();
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(counts, (std::vector<Count>{{1004, QStringLiteral("mqtt5"), broker->port()}}));
    EXPECT_EQ(connection->registration().token, QStringLiteral("good-token"));
}

// refreshToken stays unset, so the refresh yields nothing. The second endpoint serves as a probe:
// had the pass gone on, its closed port would show up in the counts.
TEST_F(PushConnectionTest, ARefreshWithoutTokenEndsThePassAndBacksOff) {
    const quint16 closed = testing_support::FakeHttpServer::closedPort();
    auto connection =
        make(registration({plain(), {QStringLiteral("127.0.0.1"), closed, false}}, QStringLiteral("stale")));
    connection->start();
    ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
    connection->stop();
    EXPECT_EQ(counts.front(), (Count{1004, QStringLiteral("mqtt5"), broker->port()}));
    EXPECT_EQ(states[0], State::connecting);
    EXPECT_EQ(states[1], State::disconnected);
    // No further endpoint in that pass; the first wait is 1 s x 1.0 (0.8 to 1.2 s).
    EXPECT_EQ(std::count_if(counts.begin(), counts.end(), [&](const Count& c) { return c.port == closed; }), 0);
    // Only the first wait is compared, since with factor 0 further passes may have added theirs
    // before the stop.
    EXPECT_EQ(timers->requested.front(), milliseconds(1000));
}

// Answers every CONNECT with a CONNACK of the given return code, as a broker that refuses does.
class RefusingBroker : public QObject {
public:
    // Port 0 lets the system pick a free one. The reply is 0x20 for a CONNACK, 0x02 for the two
    // bytes that follow, 0x00 for no session present, then the return code.
    explicit RefusingBroker(int code) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this, code] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, code] {
                    socket->readAll();
                    // The length has to be given because the literal holds a zero byte: without it
                    // the array would end after two bytes. disconnectFromHost sends what is still
                    // buffered before it closes, so the client gets the code before the end of the
                    // stream.
                    socket->write(QByteArray("\x20\x02\x00", 3) + char(code));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// Accepts every CONNECT and closes the session as soon as the client goes on to subscribe, as
// a broker does whose policy closes sessions, or where another install takes the client id over.
class DroppingBroker : public QObject {
public:
    // Tells the two steps of a session apart by counting reads: the first is taken as the CONNECT
    // and answered with success, the next as the subscription and answered by closing.
    DroppingBroker() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++dials;
                socket->setParent(this);
                // One flag for each socket, shared with the handler because it must keep its value
                // between reads and outlive this turn of the loop.
                auto accepted = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, accepted] {
                    socket->readAll();
                    if (*accepted) {
                        socket->disconnectFromHost();
                        return;
                    }
                    *accepted = true;
                    // Both closing bytes are zero, for no session present and for accepted, so the
                    // explicit length of 4 is needed to keep them.
                    socket->write(QByteArray("\x20\x02\x00\x00", 4));
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Counts TCP connections, including one that a stop cuts off before it becomes a session.
    int dials = 0;

private:
    QTcpServer server_;
};

// Code 2 ends the pass, so the healthy second endpoint is not used; codes 3 and 1 let the pass go
// on to it. None of the three asks for a new token.
TEST_F(PushConnectionTest, RefusingConnacksAreCountedAndAnIdentifierRejectionEndsThePass) {
    struct Case {
        int connack;
        int code;
        bool nextTried;
    };
    // The real broker answers a bad password with 5 (covered above); 2 and 3 come from a fake.
    const Case cases[] = {{2, 1003, false}, {3, 1006, true}, {1, 1000, true}};
    for (const auto& c : cases) {
        counts.clear();
        states.clear();
        timers->requested.clear();
        RefusingBroker refusing(c.connack);
        auto connection = make(registration({{QStringLiteral("127.0.0.1"), refusing.port(), false}, plain()}));
        connection->start();
        // Waits for whichever end the case has: a back-off after an ended pass, or a connection to
        // the second endpoint.
        ASSERT_TRUE(waitUntil(
            [&] { return !timers->requested.empty() || (!states.empty() && states.back() == State::connected); }));
        connection->stop();
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), (Count{c.code, QStringLiteral("mqtt%1").arg(c.connack), refusing.port()}));
        // states[0] is connecting, so the second entry tells how the pass ended. No disconnected
        // comes in between when the next endpoint takes over.
        EXPECT_EQ(states[1], c.nextTried ? State::connected : State::disconnected) << c.connack;
        // The counter is not reset between cases, so this covers the earlier ones as well.
        EXPECT_EQ(refreshes, 0);
    }
}

// The wait doubles after each failed pass, 1, 2, 4 up to 32 s; the next step would be 64 s and is
// capped at 60, where it stays.
TEST_F(PushConnectionTest, BackOffGrowsToSixtySecondsAndStopEndsTheWait) {
    const quint16 closed = testing_support::FakeHttpServer::closedPort();
    auto connection = make(registration({{QStringLiteral("127.0.0.1"), closed, false}}));
    connection->start();
    ASSERT_TRUE(waitUntil([&] { return timers->requested.size() >= 8; }));
    const std::vector<milliseconds> expected{milliseconds(1000),  milliseconds(2000),  milliseconds(4000),
                                             milliseconds(8000),  milliseconds(16000), milliseconds(32000),
                                             milliseconds(60000), milliseconds(60000)};
    EXPECT_EQ(std::vector<milliseconds>(timers->requested.begin(), timers->requested.begin() + 8), expected);
    connection->stop();
    ASSERT_TRUE(waitUntil([&] { return !connection->running(); }));
    // The number of failures so far. The condition in the next wait is never true, so it lasts its
    // full 50 ms and gives a pass that outlived the stop time to show itself.
    const size_t passes = counts.size();
    waitUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(counts.size(), passes);
}

TEST_F(PushConnectionTest, StopDuringARealBackOffWaitEndsTheLoopAtOnce) {
    timers = std::make_shared<FakePushTimers>(1000.0);  // the 1 s wait would take 1000 s
    const quint16 closed = testing_support::FakeHttpServer::closedPort();
    auto connection = make(registration({{QStringLiteral("127.0.0.1"), closed, false}}));
    connection->start();
    ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
    connection->stop();
    EXPECT_TRUE(waitUntil([&] { return !connection->running(); }));
    // One endpoint and one pass give one failure; a second would mean that the stop had started a
    // new pass instead of ending the loop.
    EXPECT_EQ(counts.size(), 1u);
}

TEST_F(PushConnectionTest, ALostConnectionIsCountedAndReconnectedAtOnce) {
    auto connection = make(registration({plain()}));
    connection->start();
    ASSERT_TRUE(waitConnected());
    // Another session with the same client id takes over; the broker drops ours.
    MqttSettings thief{QStringLiteral("127.0.0.1"),
                       broker->port(),
                       false,
                       QStringLiteral("rp_app1_desktop_1_abcd"),
                       QStringLiteral("jwt"),
                       QStringLiteral("good-token")};
    MqttClient other(thief);
    // MQTT requires a broker to close the older session when a client id connects again. This
    // works only while the id in these settings equals the default of make().
    testing_support::runTask(other.connectToBroker());
    ASSERT_TRUE(waitConnected(2));
    EXPECT_EQ(counts, (std::vector<Count>{{1002, QStringLiteral("eof"), broker->port()}}));
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::connected, State::disconnected, State::connecting,
                                          State::connected}));
    // After a lost session the first new attempt comes without a wait, unlike the one after a
    // failed pass.
    EXPECT_TRUE(timers->requested.empty());
    connection->stop();
}

TEST_F(PushConnectionTest, ABrokerThatDropsEverySessionIsRetriedAtOnceOnlyOnceThenBackedOff) {
    struct Case {
        const char* what;
        // How long each session seems to have lasted.
        std::chrono::seconds session;
        // How many waits had been asked for when each session began.
        std::vector<size_t> waitsAtSession;
    };
    // The first session and the quick retry both start with 0 waits asked for, and each later one
    // follows one more wait. Sessions of 61 s count as having held, so each loss earns a quick
    // retry again and no wait is ever asked for.
    const Case cases[] = {
        {"sessions dropped at once", std::chrono::seconds(0), {0, 0, 1, 2, 3, 4}},
        {"sessions that lasted past a minute", std::chrono::seconds(61), {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DroppingBroker dropping;
        timers->requested.clear();
        counts.clear();
        std::vector<size_t> waitsAtSession;
        // The clock moves on by a session's length whenever it is read.
        auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
        // Built here because the test needs its own clock and an onState that notes how many waits
        // had been requested when each session began. The callbacks refer to locals of this turn
        // of the loop, so those are declared before the connection and outlive it.
        auto connection = [&] {
            PushConnectionOptions options;
            options.clientId = QStringLiteral("rp_app1_desktop_1_abcd");
            options.registration = registration({{QStringLiteral("127.0.0.1"), dropping.port(), false}});
            options.onState = [&](State s) {
                if (s == State::connected) waitsAtSession.push_back(timers->requested.size());
            };
            options.onCount = [this](int code, const QString& reason, int port) {
                counts.push_back({code, reason, port});
            };
            options.timers = timers;
            options.random = [] { return 0.5; };
            // Any two readings lie at least one step apart, so a session seems to last 61 s or
            // more in the second case. With a step of 0 the clock stands still and each session
            // seems to last no time.
            options.now = [clock, step = c.session] { return *clock += step; };
            return std::make_unique<PushConnection>(std::move(options));
        }();
        connection->start();
        ASSERT_TRUE(waitUntil([&] { return waitsAtSession.size() >= c.waitsAtSession.size(); }));
        connection->stop();
        // The numbers compared below keep changing until the loop has ended.
        ASSERT_TRUE(waitUntil([&] { return !connection->running(); }));
        // More sessions may have begun before the stop, so just the first six are compared.
        EXPECT_EQ(std::vector<size_t>(waitsAtSession.begin(), waitsAtSession.begin() + long(c.waitsAtSession.size())),
                  c.waitsAtSession);
        // Every dial but one the stop cut short was a session.
        EXPECT_GE(dropping.dials, static_cast<int>(waitsAtSession.size()));
        EXPECT_LE(dropping.dials, static_cast<int>(waitsAtSession.size()) + 1);
        if (c.session.count() == 0) {
            // The back-off after the one quick retry: 1, 2, 4, 8 s, so over the first 15 s the broker
            // is dialled 6 times (at 0, 0, 1, 3, 7 and 15 s) instead of hundreds.
            ASSERT_GE(timers->requested.size(), 4u);
            EXPECT_EQ(std::vector<milliseconds>(timers->requested.begin(), timers->requested.begin() + 4),
                      (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                                 milliseconds(8000)}));
        }
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), (Count{1002, QStringLiteral("eof"), dropping.port()}));
    }
}

TEST_F(PushConnectionTest, ABrokerThatNeverAnswersTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Must be set before make(). The limit runs in real time and is not among the waits the fake
    // timers record, so the first entry in requested still means that the pass is over.
    connectTimeout = milliseconds(200);
    auto connection = make(registration({{QStringLiteral("127.0.0.1"), silent.serverPort(), false}}));
    connection->start();
    ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
    connection->stop();
    EXPECT_EQ(counts.front(), (Count{1001, QStringLiteral("timeout"), silent.serverPort()}));
}

namespace {

// One TLS connection to the broker: connected without a count, or the count of its failure.
void expectTlsOutcome(const MosquittoBroker& broker, const QString& host, const QString& ca,
                      const std::optional<Count>& count, HostResolver resolve = lookUpHost) {
    // Names the host in failure messages, since several cases share this helper.
    SCOPED_TRACE(host.toStdString());
    // Its own lists and timers, because the TLS tests do not use the fixture. They are declared
    // before the connection, whose callbacks refer to them, and so are destroyed after it.
    std::vector<State> states;
    std::vector<Count> counts;
    auto timers = std::make_shared<FakePushTimers>(0.0);
    PushConnectionOptions options;
    options.clientId = QStringLiteral("rp_tls");
    options.registration = Registration{QStringLiteral("d"),
                                        QStringLiteral("s"),
                                        QStringLiteral("a"),
                                        QStringLiteral("good-token"),
                                        {{host, broker.tlsPort(), true}}};
    options.onState = [&](State s) { states.push_back(s); };
    options.onCount = [&](int code, const QString& reason, int port) { counts.push_back({code, reason, port}); };
    options.timers = timers;
    options.caFile = ca;
    options.resolve = std::move(resolve);
    PushConnection connection(options);
    connection.start();
    if (!count) {
        // A fatal assertion leaves this helper alone, so the caller still goes on to its next
        // case.
        ASSERT_TRUE(waitUntil([&] { return !states.empty() && states.back() == State::connected; }));
        EXPECT_TRUE(counts.empty());
    } else {
        ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), *count);
    }
    connection.stop();
}

}  // namespace

TEST(PushConnectionTls, ConnectsWithTheTrustedCaAndRefusesAnUntrustedCertificate) {
    VEPRA_NEEDS_BROKER_TOOLS();
    QTemporaryDir dir;
    auto certs = testing_support::makeCertificates(dir.path(), QStringLiteral("a"));
    auto strangers = testing_support::makeCertificates(dir.path(), QStringLiteral("b"));
    ASSERT_TRUE(certs && strangers);
    MosquittoBroker broker(MosquittoBroker::Options{QStringLiteral("good-token"), certs, QStringLiteral("rp_")});
    ASSERT_TRUE(broker.start()) << broker.output().toStdString();

    struct Case {
        QString host;
        QString ca;
        std::optional<Count> count;
    };
    // Both cases use the same host and broker and differ in the CA file, so the certificate
    // failure can come only from the chain not leading to that CA.
    const Case cases[] = {
        {QStringLiteral("localhost"), certs->caFile, std::nullopt},
        {QStringLiteral("localhost"), strangers->caFile, Count{1005, QStringLiteral("cert"), broker.tlsPort()}},
    };
    for (const auto& c : cases) expectTlsOutcome(broker, c.host, c.ca, c.count);
}

namespace {

// Answers from a fixed table, as a resolver would; an unknown name never gets an answer.
HostResolver tableResolver(std::map<QString, QString> table, int* asked = nullptr) {
    // Three kinds of answer: a listed address is returned, a name listed with an empty address
    // fails with an exception, and an unlisted name stays pending. The table is copied into the
    // lambda, so the iterator stays valid across a suspension for as long as the resolver itself
    // lives.
    return [table, asked](QString host) -> QCoro::Task<QList<QHostAddress>> {
        if (asked) ++*asked;
        auto it = table.find(host);
        if (it == table.end()) {
            // Nothing can fire this local, so the coroutine stays suspended here. That also
            // protects the lines below, which would otherwise read through the end iterator.
            OneShot never;
            co_await never.wait();
        }
        if (it->second.isEmpty()) throw PushSocketException(QStringLiteral("Failed host lookup: ") + host, 11001);
        co_return QList<QHostAddress>{QHostAddress(it->second)};
    };
}

}  // namespace

TEST_F(PushConnectionTest, TheBrokerNameIsLookedUpOffTheLoopAndTheConnectionGoesToItsAddress) {
    struct Case {
        QString host;
        std::optional<Count> count;  // none: connected
    };
    // A name on this machine, so that the plain broker may serve it.
    const Case cases[] = {
        {QStringLiteral("localhost"), std::nullopt},
        {QStringLiteral("unknown.test"), Count{1000, QStringLiteral("dns"), 0}},
        {QStringLiteral("silent.test"), Count{1001, QStringLiteral("timeout"), 0}},
    };
    // The limit covers the name lookup as well as the connect, which is how "silent.test" ends in
    // a timeout.
    connectTimeout = milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        counts.clear();
        states.clear();
        timers->requested.clear();
        // The resolver keeps a pointer to this, so it is declared before the connection that holds
        // the resolver.
        int asked = 0;
        PushConnectionOptions options;
        options.clientId = QStringLiteral("rp_app1_desktop_1_abcd");
        options.registration = registration({{c.host, broker->port(), false}});
        options.onState = [this](State s) { states.push_back(s); };
        options.onCount = [this](int code, const QString& reason, int port) { counts.push_back({code, reason, port}); };
        options.timers = timers;
        options.random = [] { return 0.5; };
        options.connectTimeout = connectTimeout;
        // "silent.test" is not in the table: its lookup never ends, as with a DNS server that does not answer.
        options.resolve = tableResolver(
            {{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}, {QStringLiteral("unknown.test"), QString()}},
            &asked);
        PushConnection connection(options);
        connection.start();
        if (!c.count) {
            ASSERT_TRUE(waitConnected());
            EXPECT_TRUE(counts.empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
            ASSERT_FALSE(counts.empty());
            // The table of cases carries port 0 as a filler, and the broker's port is put in here.
            // A failed lookup is thus counted under the endpoint's port although nothing was
            // dialled.
            EXPECT_EQ(counts.front(), (Count{c.count->code, c.count->reason, broker->port()}));
        }
        // At least one, not exactly one: the failing cases start over without delay and may ask
        // again before the stop.
        EXPECT_GE(asked, 1);
        connection.stop();
    }
}

TEST_F(PushConnectionTest, OffThisMachineTheTokenGoesOnlyUnderTlsWhateverTheEndpointSays) {
    testing_support::RecordingListener listener;
    ASSERT_TRUE(listener.server.isListening());
    // Both names lead to the same address, so a difference in outcome cannot come from where they
    // resolve to.
    resolve = tableResolver({{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                             {QStringLiteral("broker.test"), QStringLiteral("127.0.0.1")}});
    // One pass each: the back-off after a failed one outlasts the test.
    timers = std::make_shared<FakePushTimers>(1000.0);
    struct Case {
        QString host;
        quint16 port;
        std::optional<Count> count;  // none: connected in the clear, which only this machine may do
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), broker->port(), std::nullopt},
        {QStringLiteral("localhost"), broker->port(), std::nullopt},
        // A name that leads here all the same: decided by the name, never by where it leads.
        {QStringLiteral("broker.test"), broker->port(), Count{1005, QStringLiteral("tls_handshake"), broker->port()}},
        {QStringLiteral("broker.test"), listener.port(), Count{1005, QStringLiteral("tls_handshake"), listener.port()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.host + QLatin1Char(':') + QString::number(c.port)).toStdString());
        counts.clear();
        states.clear();
        timers->requested.clear();
        listener.received.clear();
        listener.connections = 0;
        // Every case says false for TLS. For "broker.test" TLS is used all the same, and a broker
        // that speaks plain MQTT on that port cannot complete the handshake.
        auto connection = make(registration({{c.host, c.port, false}}));
        connection->start();
        if (!c.count) {
            ASSERT_TRUE(waitConnected());
            EXPECT_TRUE(counts.empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !timers->requested.empty(); }));
            // One attempt per pass, and it failed: no second, plain one.
            EXPECT_EQ(counts, (std::vector<Count>{*c.count}));
            EXPECT_EQ(std::count(states.begin(), states.end(), State::connected), 0);
        }
        connection->stop();
        if (c.port == listener.port()) {
            EXPECT_EQ(listener.connections, 1);
            // What came was the start of a TLS handshake, and the token was not in it.
            ASSERT_FALSE(listener.received.isEmpty());
            // 0x16 is the record type of a TLS handshake; a plain MQTT connection would begin with
            // 0x10.
            EXPECT_EQ(listener.received.at(0), '\x16');
            EXPECT_FALSE(listener.received.contains("good-token"));
            // "jwt" travels beside the token in the MQTT settings, so finding it would betray a
            // CONNECT sent in the clear.
            EXPECT_FALSE(listener.received.contains("jwt"));
        }
    }
}

TEST(PushConnectionTls, TheCertificateMustNameTheHostWhateverAddressItResolvedTo) {
    VEPRA_NEEDS_BROKER_TOOLS();
    QTemporaryDir dir;
    auto certs = testing_support::makeCertificates(dir.path(), QStringLiteral("n"));
    ASSERT_TRUE(certs);
    MosquittoBroker broker(MosquittoBroker::Options{QStringLiteral("good-token"), certs, QStringLiteral("rp_")});
    ASSERT_TRUE(broker.start()) << broker.output().toStdString();
    struct Case {
        QString host;
        std::optional<Count> count;
    };
    // The certificate names localhost and 127.0.0.1; both names below lead to 127.0.0.1.
    const Case cases[] = {
        {QStringLiteral("localhost"), std::nullopt},
        {QStringLiteral("broker.test"), Count{1005, QStringLiteral("cert"), broker.tlsPort()}},
    };
    const HostResolver resolve = tableResolver({{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                                                {QStringLiteral("broker.test"), QStringLiteral("127.0.0.1")}});
    // Address, broker and CA are the same in both cases, which leaves the name as the reason for
    // the refusal: the certificate is checked against the host that was asked for, not the address
    // behind it.
    for (const auto& c : cases) expectTlsOutcome(broker, c.host, certs->caFile, c.count, resolve);
}

TEST(PushConnectionTls, TheTlsHelloNamesTheHostNotTheAddressItWentTo) {
    VEPRA_NEEDS_BROKER_TOOLS();
    const QString python = testing_support::findTool(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    auto certs = testing_support::makeCertificates(dir.path(), QStringLiteral("h"));
    ASSERT_TRUE(certs);
    // A TLS server that prints the name the client's hello asked for.
    const QString script = QStringLiteral(
        "import socket, ssl, sys\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
        "ctx.sni_callback = lambda sock, name, c: print('sni=%s' % name, flush=True)\n"
        "srv = socket.socket()\n"
        "srv.bind(('127.0.0.1', 0))\n"
        "srv.listen(1)\n"
        "print('port=%d' % srv.getsockname()[1], flush=True)\n"
        "conn, _ = srv.accept()\n"
        "try:\n"
        "    ctx.wrap_socket(conn, server_side=True).recv(1)\n"
        "except Exception:\n"
        "    pass\n");
    QProcess server;
    // With -c, Python sets sys.argv[0] to "-c", so the certificate and key arrive as argv[1] and
    // argv[2], as the script expects. It flushes each print because output to a pipe would
    // otherwise stay in its buffer.
    server.start(python, {QStringLiteral("-c"), script, certs->certFile, certs->keyFile});
    QByteArray printed;
    ASSERT_TRUE(waitUntil([&] {
        // Output may come in pieces, so it is collected; the newline shows that the port number is
        // complete.
        printed += server.readAllStandardOutput();
        return printed.contains("port=") && printed.contains('\n');
    }));
    // Skips the 5 characters of "port=" and strips the newline: "port=40123" gives 40123. No other
    // line can follow yet, as no client has connected.
    const int port = QString::fromLatin1(printed.mid(printed.indexOf("port=") + 5).trimmed()).toInt();

    // The script accepts a single connection, so the back-off is stretched to keep a second pass
    // from dialling a port that no longer answers.
    auto timers = std::make_shared<FakePushTimers>(1000.0);
    PushConnectionOptions options;
    options.clientId = QStringLiteral("rp_sni");
    options.registration = Registration{QStringLiteral("d"),
                                        QStringLiteral("s"),
                                        QStringLiteral("a"),
                                        QStringLiteral("good-token"),
                                        {{QStringLiteral("localhost"), port, true}}};
    options.timers = timers;
    options.caFile = certs->caFile;
    options.resolve = tableResolver({{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}});
    PushConnection connection(options);
    connection.start();
    ASSERT_TRUE(waitUntil([&] {
        printed += server.readAllStandardOutput();
        // The whole line: its end may come in a later read.
        const qsizetype sni = printed.indexOf("sni=");
        return sni >= 0 && printed.indexOf('\n', sni) >= 0;
    }));
    EXPECT_TRUE(printed.contains("sni=localhost\n")) << printed.toStdString();
    connection.stop();
    // The script may still be waiting in accept or recv. Killing it and waiting lets the process
    // end before its QProcess and the folder with its certificate files are destroyed.
    server.kill();
    server.waitForFinished(5000);
}
