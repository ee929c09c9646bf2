/*
 * Runs MorvekPushDesktop from init() to toast taps against a fake HTTP service and, where a case
 * needs one, a Mosquitto broker or a recording listener. FacadeTest::make() hands the client these
 * fakes, together with a movable clock and timers that record the waits asked for. Cases choose
 * the replies first, then make the client, call init() and after it registerDevice(). Work goes on
 * after runTask() returns, so results are awaited with waitUntil(). A wait on a condition that
 * stays false gives unwanted requests time to show up.
 */
#include "foundation/net/http_get.h"
#include "morvek_push_desktop/broker/failures.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"
#include "testing/fake_http_server.h"
#include "testing/fake_push_timers.h"
#include "testing/mosquitto_broker.h"
#include "testing/recording_listener.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvek_push;
using std::chrono::milliseconds;
using testing_support::FakeHttpServer;
using testing_support::FakePushTimers;
using testing_support::FakeReply;
using testing_support::MosquittoBroker;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

struct Shown {
    quint32 id;
    QString title;
    QString body;
    QList<ToastButton> buttons;
    QString payload;
};

// Shared by the test and the FakeToasts that the client owns, so a case can set launch and answer
// before init() and still read what was shown later.
struct ToastLog {
    std::vector<Shown> shown;
    // Empty until initialise() has run, so a case must call init() before it taps a toast.
    std::function<void(const ToastActivation&)> activate;
    std::optional<ToastActivation> launch;
    // What initialise() reports. A case sets it to false to play a system where notifications
    // can't start.
    std::optional<bool> answer = true;
};

// Holds nothing but the shared log: calls are recorded there, and answers are read from it at the
// time of the call.
class FakeToasts final : public ToastBackend {
public:
    explicit FakeToasts(std::shared_ptr<ToastLog> log) : log_(std::move(log)) {}
    std::optional<bool> initialise(const QString&, const QString&, const QString&,
                                   std::function<void(const ToastActivation&)> onActivation) override {
        log_->activate = std::move(onActivation);
        return log_->answer;
    }
    void show(quint32 id, const QString& title, const QString& body, const QList<ToastButton>& buttons,
              const QString& payload) override {
        log_->shown.push_back({id, title, body, buttons, payload});
    }
    std::optional<ToastActivation> launchDetails() override { return log_->launch; }

private:
    std::shared_ptr<ToastLog> log_;
};

// Stands in for the tray window. Showing and hiding finish at once and report through the
// visibility callback, which is how the client learns of a change it did not ask for itself.
class FakeWindow final : public BackgroundWindow {
public:
    bool ready() const override { return true; }
    QCoro::Task<void> enable(QString appName, QString, QString, QString) override {
        enabledFor = appName;
        co_return;
    }
    QCoro::Task<void> showWindow() override {
        // Counted even when no callback is set, so a case can check that the client brought the
        // window up.
        ++shows;
        if (callback) callback(true);
        co_return;
    }
    QCoro::Task<void> hideWindow() override {
        if (callback) callback(false);
        co_return;
    }
    void setVisibilityCallback(std::function<void(bool)> cb) override { callback = std::move(cb); }

    std::function<void(bool)> callback;
    QString enabledFor;
    int shows = 0;
};

// The client is a local of each case, so it is destroyed before these members. That matters
// because it holds a plain pointer to network and lambdas that use this fixture.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler looks at registerReply and receiptReply on each request, so a case can
        // change the service's answer while a client is running.
        server.setHandler([this](const testing_support::RecordedRequest& r) {
            if (r.path == QLatin1String("/devices/register")) return registerReply;
            if (r.path.startsWith(QLatin1String("/receipts/"))) return receiptReply;
            return FakeReply::json(200, "{}");
        });
    }

    // timers and brokerResolve are copied here, so a case that wants others must set them before
    // this call. The clock, the device and the toast log are looked up through the fixture when
    // the client asks for them.
    std::unique_ptr<MorvekPushDesktop> make(QString folder = {}) {
        MorvekPushDesktopConfig config;
        config.apiKey = QStringLiteral("vendor01") + QString(48, QLatin1Char('0'));
        // The surrounding spaces are deliberate: the registration case expects the identifier to
        // be sent without them.
        config.appId = QStringLiteral("  com.example.vepra.desktop ");
        config.baseUrl = server.url(QString()).toString();
        config.tokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("user"); };
        MorvekPushEnvironment env;
        env.supportFolder = folder.isEmpty() ? dir.path() : folder;
        env.network = network.get();
        env.timers = timers;
        // A fixed 0.5 takes the spread out of the retry waits: the factor 0.8 + 0.4 x 0.5 is
        // exactly 1.
        env.random = [] { return 0.5; };
        env.toasts = [this] { return std::make_unique<FakeToasts>(toasts); };
        env.deviceInfo = [this] { return device; };
        env.now = [this] { return now; };
        env.systemLanguageTag = QStringLiteral("en-us");
        env.requestTimeout = testing_support::kPatience;
        env.brokerResolve = brokerResolve;
        auto client = std::make_unique<MorvekPushDesktop>(config, env);
        client->setInAppFetcher([this](InAppTrigger t) -> QCoro::Task<bool> {
            // Each fetch is noted with its trigger in the order it came, and by default answers
            // false.
            fetches.push_back(t);
            co_return pickInApp;
        });
        return client;
    }

    // Matches by the start of the path, so "/receipts/" collects receipts of each kind and a
    // longer prefix just one.
    std::vector<testing_support::RecordedRequest> requestsTo(const QString& prefix) const {
        std::vector<testing_support::RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.path.startsWith(prefix)) out.push_back(r);
        }
        return out;
    }

    // A reply that sends the client to a broker on this machine without TLS. The device id is
    // empty on purpose, so the client has to fill in its own.
    Json registrationReply(quint16 port) const {
        return Json{{"deviceId", ""},
                    {"subscriptionId", "sub1"},
                    {"appId", "app1"},
                    {"mqtt", {{"host", "127.0.0.1"}, {"port", port}, {"secure", false}, {"token", "good-token"}}}};
    }

    QTemporaryDir dir;
    std::unique_ptr<QNetworkAccessManager> network = foundation::makeNetworkAccessManager();
    FakeHttpServer server;
    FakeReply registerReply = FakeReply::json(200, "{}");
    FakeReply receiptReply = FakeReply::json(200, "{}");
    std::shared_ptr<FakePushTimers> timers = std::make_shared<FakePushTimers>(0.0);
    std::shared_ptr<ToastLog> toasts = std::make_shared<ToastLog>();
    // The missing country and the build as text both matter below: the first must leave its key
    // out of the body, the second must be sent as a number.
    DeviceInfo device{QStringLiteral("1.2.3"),      QStringLiteral("45"),
                      QStringLiteral("fa"),         std::nullopt,
                      QStringLiteral("10.0.22631"), QStringLiteral("Windows 11 Pro"),
                      QStringLiteral("{MACHINE}")};
    foundation::DateTime now = foundation::DateTime::utc(2026, 1, 1, 12);
    std::vector<InAppTrigger> fetches;
    bool pickInApp = false;
    HostResolver brokerResolve = lookUpHost;
};

}  // namespace

TEST_F(FacadeTest, RegisterBeforeInitFails) {
    auto client = make();
    try {
        runTask(client->registerDevice(std::nullopt));
        // Reached only if nothing was thrown. The error has to come out of runTask(), since
        // registerDevice() is a task.
        FAIL();
    } catch (const foundation::StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Call MorvekPushDesktop.init first"));
    }
}

TEST_F(FacadeTest, RegistersConnectsAndHandlesMessages) {
    MosquittoBroker broker(MosquittoBroker::Options{});
    ASSERT_TRUE(broker.start());
    // The broker must be running by now, because the reply carries its port.
    registerReply = FakeReply::json(200, QByteArray::fromStdString(registrationReply(broker.port()).dump()));
    auto client = make();
    std::vector<MorvekPushConnectionState> states;
    // Connected before init(), so no state change is missed.
    QObject::connect(client.get(), &MorvekPushDesktop::connectionStateChanged,
                     [&](MorvekPushConnectionState s) { states.push_back(s); });
    int received = 0;
    QObject::connect(client.get(), &MorvekPushDesktop::messageReceived, [&](const MorvekPushMessage&) { ++received; });
    runTask(client->init());
    // The first init() on an empty folder already counts as a session.
    EXPECT_EQ(client->sessionCount(), 1);
    runTask(client->registerDevice(QStringLiteral("user-7")));

    // The body, keys in order; no "country" for a locale without one.
    const auto reg = requestsTo(QStringLiteral("/devices/register"));
    ASSERT_EQ(reg.size(), 1u);
    const Json body = foundation::decodeJson(reg[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"deviceId", "platform", "appIdentifier", "userId", "appVersion", "appBuild",
                                        "language", "osVersion", "deviceModel", "installId", "sdkName", "sdkVersion"}));
    EXPECT_EQ(body["appIdentifier"], "com.example.vepra.desktop");
    EXPECT_EQ(body["appBuild"], 45);
    EXPECT_EQ(body["platform"], "windows");
    // The device's own value, "{MACHINE}", has nine characters, so a length of 32 shows that it is
    // not sent as it stands.
    EXPECT_EQ(body["installId"].get<std::string>().size(), 32u);
    const QString localId = QString::fromStdString(body["deviceId"].get<std::string>());
    EXPECT_TRUE(localId.startsWith(QStringLiteral("desktop_")));

    // The empty device id of the reply is replaced by the local one, in the store and the connection.
    const auto stored = Registration::fromJson(client->store()->get("registration"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deviceId, localId);
    EXPECT_EQ(client->deviceId(), localId);
    ASSERT_TRUE(waitUntil([&] { return !states.empty() && states.back() == MorvekPushConnectionState::connected; }));
    // The first registration also asks once for in-app messages, as if the app had just been
    // opened.
    EXPECT_EQ(fetches, (std::vector<InAppTrigger>{InAppTrigger::appOpen}));

    // The same message twice: two receipts, one event, one toast.
    const QString topic = QStringLiteral("morvek_push/app1/sub/sub1");
    const QByteArray message = R"({"messageId":"m1","title":"Hi","body":"There","actions":[{"id":"go","title":"Go"}]})";
    ASSERT_TRUE(waitUntil([&] {
        // Published again every 300 ms until one arrives, so the case does not depend on the
        // subscription being in place for the first. Repeats carry the same message id and don't
        // disturb the counts of events and toasts.
        testing_support::publishRaw(broker.port(), QStringLiteral("rp_pub"), QStringLiteral("good-token"),
                                    {{topic, message}});
        return waitUntil([&] { return received > 0; }, milliseconds(300));
    }));
    // A second delivery without the broker, so there is a repeat even if just one published copy
    // came through.
    client->onPayload(topic, QString::fromUtf8(message));
    // At least two, not exactly two, because more than one published copy may have arrived. Each
    // delivery gets its receipt, repeats included.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/delivered")).size() >= 2; }));
    EXPECT_EQ(received, 1);
    ASSERT_EQ(toasts->shown.size(), 1u);
    // The toast's number is worked out from the message id.
    EXPECT_EQ(toasts->shown[0].id, notificationId(QStringLiteral("m1")));
    EXPECT_EQ(toasts->shown[0].title, QStringLiteral("Hi"));
    EXPECT_EQ(toasts->shown[0].buttons.size(), 1);
    const Json receipt = foundation::decodeJson(requestsTo(QStringLiteral("/receipts/delivered"))[0].body);
    EXPECT_EQ(receipt, (Json{{"messageId", "m1"}, {"deviceId", localId.toStdString()}, {"transport", "pn"}}));

    // Taps: the body opens, a known button clicks, an unknown one opens.
    toasts->activate({toasts->shown[0].payload, QString(), false});
    toasts->activate({toasts->shown[0].payload, QStringLiteral("go"), true});
    toasts->activate({toasts->shown[0].payload, QStringLiteral("nope"), true});
    // Two opened receipts come from the tap on the body and from "nope", which matches no action.
    // "go" gives the one click.
    ASSERT_TRUE(waitUntil([&] {
        return requestsTo(QStringLiteral("/receipts/opened")).size() == 2 &&
               requestsTo(QStringLiteral("/receipts/clicked")).size() == 1;
    }));
    EXPECT_EQ(foundation::decodeJson(requestsTo(QStringLiteral("/receipts/clicked"))[0].body),
              (Json{{"messageId", "m1"}, {"deviceId", localId.toStdString()}, {"actionId", "go"}}));
    EXPECT_FALSE(foundation::decodeJson(requestsTo(QStringLiteral("/receipts/opened"))[0].body).contains("actionId"));
}

TEST_F(FacadeTest, SilentIgnoredAndUndecodablePayloads) {
    auto client = make();
    runTask(client->init());
    int received = 0;
    QObject::connect(client.get(), &MorvekPushDesktop::messageReceived, [&](const MorvekPushMessage&) { ++received; });
    const QString topic = QStringLiteral("morvek_push/a/broadcast");
    // Of the five payloads this is the one expected to count: a silent message raises the event,
    // is marked as seen and gets a receipt, but shows no toast. The others are an ignored type, an
    // id that is not text, JSON that is no object, and broken JSON.
    client->onPayload(topic, QStringLiteral(R"({"messageId":"s","silent":true})"));
    client->onPayload(topic, QStringLiteral(R"({"messageId":"i","type":"inbox_update"})"));
    client->onPayload(topic, QStringLiteral(R"({"messageId":5})"));
    client->onPayload(topic, QStringLiteral("[1]"));
    client->onPayload(topic, QStringLiteral("{"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/")).size() >= 1; }));
    // Gives a second receipt time to arrive before the exact count is checked.
    waitUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(toasts->shown.empty());
    EXPECT_TRUE(client->store()->seen(QStringLiteral("s")));
    EXPECT_EQ(requestsTo(QStringLiteral("/receipts/")).size(), 1u);
}

TEST_F(FacadeTest, ReceiptsRetryOnlyWhatMayPassLater) {
    auto client = make();
    runTask(client->init());
    // A 503 may pass, so the receipt is sent four times in all: once, then three retries. The
    // waits asked for include 5 s and 120 s.
    receiptReply = FakeReply::json(503, "{}");
    client->onPayload(QStringLiteral("t"), QStringLiteral(R"({"messageId":"r1"})"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/")).size() == 4; }));
    EXPECT_NE(std::find(timers->requested.begin(), timers->requested.end(), milliseconds(5000)),
              timers->requested.end());
    EXPECT_NE(std::find(timers->requested.begin(), timers->requested.end(), milliseconds(120000)),
              timers->requested.end());

    server.clear();
    // A 404 is final, so one request is all that may come. The message id is new, which keeps this
    // apart from the receipt above.
    receiptReply = FakeReply::json(404, "{}");
    client->onPayload(QStringLiteral("t"), QStringLiteral(R"({"messageId":"r2"})"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/")).size() == 1; }));
    waitUntil([] { return false; }, milliseconds(100));
    EXPECT_EQ(requestsTo(QStringLiteral("/receipts/")).size(), 1u);
}

TEST_F(FacadeTest, AStoredRegistrationServesWhenTheServiceIsDownAndRetriesFollow) {
    MosquittoBroker broker(MosquittoBroker::Options{});
    ASSERT_TRUE(broker.start());
    {
        auto earlier = DesktopPushStore::open(dir.path());
        Registration r = Registration::parse(registrationReply(broker.port()));
        // The reply's device id is empty, so a stored registration needs one put in. "desktop_old"
        // also shows later which registration the client used.
        earlier->set("registration", r.withDeviceId(QStringLiteral("desktop_old")).toJson());
    }
    registerReply = FakeReply::json(503, "{}");
    timers = std::make_shared<FakePushTimers>(0.0);
    auto client = make();
    std::vector<QString> errors;
    QObject::connect(client.get(), &MorvekPushDesktop::errorRaised, [&](const QString& e) { errors.push_back(e); });
    std::vector<MorvekPushConnectionState> states;
    QObject::connect(client.get(), &MorvekPushDesktop::connectionStateChanged,
                     [&](MorvekPushConnectionState s) { states.push_back(s); });
    runTask(client->init());
    // Does not throw although the service answers 503: the stored registration takes over, and the
    // failure is reported through errorRaised instead.
    runTask(client->registerDevice(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !states.empty() && states.back() == MorvekPushConnectionState::connected; }));
    EXPECT_EQ(client->deviceId(), QStringLiteral("desktop_old"));
    EXPECT_FALSE(errors.empty());
    // 1 + 8 retries, the first after 4 s x (0.8 + 0.4 x 0.5).
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/devices/register")).size() == 9; }));
    EXPECT_EQ(timers->requested.front(), milliseconds(4000));
    // Each of the nine failed attempts adds one to code 1400, and no successful request has taken
    // any of them away. The wait is there because a count may be written after its request has
    // reached the server.
    EXPECT_TRUE(waitUntil([&] { return client->store()->get("diagnostics")->at("codes").at("1400") == 9; }));

    // A 403 stops the retries.
    server.clear();
    registerReply = FakeReply::json(403, "{}");
    // The first client still exists, but its eight retries are used up, so the requests counted
    // from here are the second's.
    auto second = make();
    runTask(second->init());
    runTask(second->registerDevice(std::nullopt));
    // The first retry comes on its own time; once it is refused nothing follows.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/devices/register")).size() >= 2; }));
    // Time for a third request, which must not come: the first attempt and one retry make two.
    waitUntil([] { return false; }, milliseconds(200));
    EXPECT_EQ(requestsTo(QStringLiteral("/devices/register")).size(), 2u);
}

TEST_F(FacadeTest, WithoutAStoredRegistrationTheFailureReachesTheCaller) {
    registerReply = FakeReply::json(500, R"({"message":"down"})");
    auto client = make();
    runTask(client->init());
    // Here nothing is stored to fall back on, so the same kind of failure is thrown to the caller
    // and no connection is made.
    EXPECT_THROW(runTask(client->registerDevice(std::nullopt)), PushApiException);
    EXPECT_EQ(client->connection(), nullptr);
}

TEST_F(FacadeTest, ASecondCopyRegistersWithoutBrokerConnection) {
    // The port is closed, so nothing could answer there if a connection were tried.
    registerReply =
        FakeReply::json(200, QByteArray::fromStdString(registrationReply(FakeHttpServer::closedPort()).dump()));
    // Plays the copy that is already running. It uses the folder that make() uses and stays in
    // scope to the end, so the client can't get the install lock.
    auto holder = DesktopPushStore::open(dir.path());
    ASSERT_TRUE(holder->claimInstall());
    auto client = make();
    runTask(client->init());
    runTask(client->registerDevice(std::nullopt));
    EXPECT_EQ(client->connection(), nullptr);
    // Losing the lock costs only the broker connection here; the registration and the in-app fetch
    // go ahead.
    EXPECT_EQ(fetches, (std::vector<InAppTrigger>{InAppTrigger::appOpen}));
}

TEST_F(FacadeTest, ComingBackCountsSessionsAndFetchesInApp) {
    auto client = make();
    auto window = std::make_shared<FakeWindow>();
    // Set before init() and enableBackgroundMode(), so both find the window in place.
    client->setBackground(window);
    runTask(client->init());
    runTask(client->enableBackgroundMode(QStringLiteral("Open"), QStringLiteral("Quit"), QStringLiteral("Vepra")));
    // The name is the third argument of enableBackgroundMode() but the first of enable(), so this
    // checks that it lands in the right place.
    EXPECT_EQ(window->enabledFor, QStringLiteral("Vepra"));
    const int start = client->sessionCount();

    // One absence: how the app went away, for how long, and what its return must bring.
    struct Step {
        bool hidden;  // hidden to the tray, else deactivated
        int minutes;
        int sessionsAdded;
        std::vector<InAppTrigger> fetched;
    };
    // A return after 10 minutes adds no session and one after 31 does. Coming back from the tray
    // fetches for appOpen even after a short absence, while a short deactivation fetches nothing.
    // In a long absence sessionStart comes before appOpen.
    const Step steps[] = {
        {true, 10, 0, {InAppTrigger::appOpen}},
        {true, 31, 1, {InAppTrigger::sessionStart, InAppTrigger::appOpen}},
        {false, 5, 0, {}},
        {false, 40, 1, {InAppTrigger::sessionStart, InAppTrigger::appOpen}},
    };
    int sessions = start;
    for (const auto& s : steps) {
        fetches.clear();
        if (s.hidden) {
            runTask(client->hideWindow());
        } else {
            client->lifecycleChanged(false);
        }
        // The clock moves only here, between leaving and returning, so the absence is exactly the
        // row's minutes.
        now = now.add(std::chrono::minutes(s.minutes));
        if (s.hidden) {
            // Shown through the window and not the client, as from the tray. The client hears of
            // it through the visibility callback.
            runTask(window->showWindow());
        } else {
            client->lifecycleChanged(true);
        }
        // For a row that expects no fetch the condition holds at once, and the checks follow
        // without a wait.
        waitUntil([&] { return fetches.size() >= s.fetched.size(); });
        sessions += s.sessionsAdded;
        EXPECT_EQ(client->sessionCount(), sessions) << s.minutes;
        EXPECT_EQ(fetches, s.fetched) << s.minutes;
    }
    // The count is also saved, so the next run carries on from it.
    EXPECT_EQ(*client->store()->get("sessions"), Json(sessions));
}

TEST_F(FacadeTest, InAppSignalsCollapseIntoOneFetch) {
    auto client = make();
    runTask(client->init());
    // The topic alone marks the signal: the body "x" is not JSON and would be dropped as a
    // message.
    for (int i = 0; i < 3; ++i) client->onPayload(QStringLiteral("morvek_push/a/topic/__in_app"), QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return !fetches.empty(); }));
    // Lets a second or third fetch show up if the signals were not joined into one.
    waitUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(fetches, (std::vector<InAppTrigger>{InAppTrigger::sessionStart}));
    // The last wait asked for is 30 s, however quickly the fake timers let it pass.
    EXPECT_EQ(timers->requested.back(), milliseconds(30000));
    EXPECT_TRUE(requestsTo(QStringLiteral("/receipts/")).empty());
}

TEST_F(FacadeTest, AToastThatLaunchedTheProcessIsOpenedAfterInit) {
    // Set before init(), because the client reads the launch details once the toasts have started.
    toasts->launch = ToastActivation{QStringLiteral(R"({"messageId":"launch"})"), QString(), false};
    auto client = make();
    auto window = std::make_shared<FakeWindow>();
    client->setBackground(window);
    runTask(client->init());
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/opened")).size() == 1; }));
    EXPECT_EQ(foundation::decodeJson(requestsTo(QStringLiteral("/receipts/opened"))[0].body)["messageId"], "launch");
    // Opening the toast also brings the window up, exactly once.
    EXPECT_TRUE(waitUntil([&] { return window->shows == 1; }));
}

TEST_F(FacadeTest, NotificationsThatCannotStartLeaveTheRestWorking) {
    // initialise() now says no. The launch toast set next must then be left alone, so no opened
    // receipt is expected.
    toasts->answer = false;
    toasts->launch = ToastActivation{QStringLiteral(R"({"messageId":"launch"})"), QString(), false};
    auto client = make();
    runTask(client->init());
    int received = 0;
    QObject::connect(client.get(), &MorvekPushDesktop::messageReceived, [&](const MorvekPushMessage&) { ++received; });
    // It has a title and is not silent, so it would be shown if toasts worked. The event and the
    // delivered receipt must come all the same.
    client->onPayload(QStringLiteral("t"), QStringLiteral(R"({"messageId":"n1","title":"x"})"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/receipts/delivered")).size() == 1; }));
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(toasts->shown.empty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/receipts/opened")).empty());
}

TEST_F(FacadeTest, ARejectedBrokerTokenIsRefreshedThroughTheServiceAndStored) {
    MosquittoBroker broker(MosquittoBroker::Options{});
    ASSERT_TRUE(broker.start());
    Json reply = registrationReply(broker.port());
    // A device id from the service is kept, unlike the empty one in the other cases, and it
    // becomes part of the refresh path below.
    reply["deviceId"] = "dev-9";
    // The broker turns this token down, which sends the client to the refresh path.
    reply["mqtt"]["token"] = "stale";
    registerReply = FakeReply::json(200, QByteArray::fromStdString(reply.dump()));
    // Replaces the handler from SetUp(), so registration has to be answered here as well.
    server.setHandler([this](const testing_support::RecordedRequest& r) {
        if (r.path == QLatin1String("/devices/register")) return registerReply;
        if (r.path == QLatin1String("/devices/dev-9/mqtt-token/refresh"))
            return FakeReply::json(200, R"({"token":"good-token"})");
        return FakeReply::json(200, "{}");
    });
    auto client = make();
    std::vector<MorvekPushConnectionState> states;
    QObject::connect(client.get(), &MorvekPushDesktop::connectionStateChanged,
                     [&](MorvekPushConnectionState s) { states.push_back(s); });
    runTask(client->init());
    runTask(client->registerDevice(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !states.empty() && states.back() == MorvekPushConnectionState::connected; }));
    // The new token is saved, so the next run does not start with the stale one.
    EXPECT_EQ(Registration::fromJson(client->store()->get("registration"))->token, QStringLiteral("good-token"));
    EXPECT_EQ(client->deviceId(), QStringLiteral("dev-9"));
    // The refresh carried the count of the rejected attempt, and its 2xx took it away.
    const auto refresh = requestsTo(QStringLiteral("/devices/dev-9/mqtt-token/refresh"));
    ASSERT_EQ(refresh.size(), 1u);
    // One rejected attempt gives "1004=1", and the reasons header adds the cause and the broker's
    // port. Both describe the attempt before this request, not the request itself.
    EXPECT_EQ(*refresh[0].header("x-morvek-sdk-report"), "1004=1");
    EXPECT_EQ(*refresh[0].header("x-morvek-sdk-report-reasons"),
              "1004:mqtt5." + QByteArray::number(broker.port()) + "=1");
    EXPECT_FALSE(client->store()->get("diagnostics"));
}

TEST_F(FacadeTest, TheTokenNeverGoesInTheClearToABrokerOffThisMachine) {
    testing_support::RecordingListener listener;
    ASSERT_TRUE(listener.server.isListening());
    // The broker's name is not this machine's, though it leads to the listener here.
    brokerResolve = [](QString host) -> QCoro::Task<QList<QHostAddress>> {
        // Any other name fails as a real lookup would, so the case never depends on the network's
        // name service.
        if (host != QLatin1String("mqtt.push.example"))
            throw PushSocketException(QStringLiteral("Failed host lookup: ") + host, 11001);
        co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    };
    // Both places that can name a broker, "mqtt" and "mqttEndpoints", say that TLS is off, so
    // whichever the client uses asks for a connection in the clear.
    Json reply = registrationReply(listener.port());
    reply["mqtt"]["host"] = "mqtt.push.example";
    reply["mqttEndpoints"] =
        Json::array({Json{{"host", "mqtt.push.example"}, {"port", listener.port()}, {"tls", false}}});
    const struct {
        const char* name;
        bool serviceDown;
    } cases[] = {{"the service answers \"secure\": false", false}, {"a stored endpoint says \"tls\": false", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the registration saved by the first can't serve the second.
        QTemporaryDir folder;
        // With the service down, the endpoint has to come from the stored registration; otherwise
        // it comes from the fresh reply.
        if (c.serviceDown) {
            auto earlier = DesktopPushStore::open(folder.path());
            earlier->set("registration",
                         Registration::parse(reply).withDeviceId(QStringLiteral("desktop_old")).toJson());
            registerReply = FakeReply::json(503, "{}");
        } else {
            registerReply = FakeReply::json(200, QByteArray::fromStdString(reply.dump()));
        }
        // The listener is shared by both cases, so bytes and connections from the first must not
        // count for the second.
        listener.received.clear();
        listener.connections = 0;
        timers = std::make_shared<FakePushTimers>(0.0);
        auto client = make(folder.path());
        std::vector<MorvekPushConnectionState> states;
        QObject::connect(client.get(), &MorvekPushDesktop::connectionStateChanged,
                         [&](MorvekPushConnectionState s) { states.push_back(s); });
        runTask(client->init());
        runTask(client->registerDevice(std::nullopt));
        // Several passes over the endpoint, each a failed attempt.
        ASSERT_TRUE(waitUntil(
            [&] { return std::count(states.begin(), states.end(), MorvekPushConnectionState::disconnected) >= 3; }));
        // Destroying the client first ends its attempts, so the states and the recorded bytes no
        // longer change while they are checked.
        client.reset();
        EXPECT_EQ(std::count(states.begin(), states.end(), MorvekPushConnectionState::connected), 0);
        ASSERT_GE(listener.connections, 3);
        EXPECT_EQ(listener.received.at(0), '\x16');  // the start of a TLS handshake
        // Looks through all the recorded bytes of the case, not just the first attempt's.
        EXPECT_FALSE(listener.received.contains("good-token"));
    }
}
