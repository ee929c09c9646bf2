// The place hold against the fake pymobiledevice3 (real child processes) and a fake companion
// app over real HTTP.
#include "place_hold_fixture.h"

#include "features/places/application/place_joystick.h"
#include "features/phone/application/driver_providers.h"
#include "features/phone/application/phone_sessions.h"
#include "features/phone/data/android_driver.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "foundation/core/number_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>

namespace vepra {
namespace {

// The system's runner, counting the set processes it was asked to start.
class StartRecordingRunner final : public ProcessRunner {
public:
    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString executable, QStringList arguments) override {
        if (arguments.contains(QStringLiteral("set"))) ++sets_;
        auto starting = inner_.start(std::move(executable), std::move(arguments));
        std::unique_ptr<RunningProcess> process = co_await std::move(starting);
        // Counted two passes of the event loop after the end, so what its receivers posted ran.
        const auto settle = [this] {
            QTimer::singleShot(0, &context_, [this] { QTimer::singleShot(0, &context_, [this] { ++settled_; }); });
        };
        if (process->hasExited()) {
            settle();
        } else {
            QObject::connect(process.get(), &RunningProcess::exited, &context_, settle, Qt::QueuedConnection);
        }
        co_return process;
    }
    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                   std::optional<std::chrono::milliseconds> limit) override {
        auto running = inner_.run(std::move(executable), std::move(arguments), limit);
        co_return co_await std::move(running);
    }
    int sets() const { return sets_; }
    // The processes it started whose end the application has had its turn to handle.
    int endsSettled() const { return settled_; }

private:
    SystemProcessRunner inner_;
    QObject context_;
    int sets_ = 0;
    int settled_ = 0;
};

// How the tool is told which phone, on each route: before iOS 17, from 17.4 with the tool's own
// tunnel, and 17.0 to 17.3 through the tunnel service.
QStringList phoneArgs(Pmd3Route route) {
    switch (route) {
        case Pmd3Route::userspace: return {"--userspace", "--udid", kUdid};
        case Pmd3Route::tunneld: return {"--tunnel", kUdid};
        case Pmd3Route::lockdown: break;
    }
    return {"--udid", kUdid};
}

QStringList locationGroup(Pmd3Route route) {
    return route == Pmd3Route::lockdown ? QStringList{"developer", "simulate-location"}
                                        : QStringList{"developer", "dvt", "simulate-location"};
}

QStringList setArgs(Pmd3Route route, const GeoPoint& p) {
    return locationGroup(route) << "set" << phoneArgs(route) << "--" << foundation::numberText(p.lat)
                                << foundation::numberText(p.lng);
}

QStringList clearArgs(Pmd3Route route) { return locationGroup(route) << "clear" << phoneArgs(route); }

QStringList mountArgs(Pmd3Route route) { return QStringList{"mounter", "auto-mount"} << phoneArgs(route); }

TEST_F(PlaceHoldTest, AnIphoneHoldKeepsOneSetProcessPerPositionAndStopClearsIt) {
    struct Case {
        QString version;
        Pmd3Route route;
    } cases[] = {{"16.7.2", Pmd3Route::lockdown}, {"17.4", Pmd3Route::userspace}, {"17.2", Pmd3Route::tunneld}};
    tools_.serveTunnel({kUdid});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        tools_.clearCalls();
        const Device phone = iphone(c.version);
        const GeoPoint point = at(52.3731234, 4.8928765);

        EXPECT_EQ(holdAt(phone, point, QStringLiteral("Dam")), std::nullopt);
        ASSERT_TRUE(hold().state());
        EXPECT_EQ(hold().state()->point, point);
        EXPECT_EQ(hold().state()->bearing, 0);
        EXPECT_EQ(hold().state()->device, phone);
        EXPECT_EQ(hold().state()->place.name, "Dam");
        EXPECT_EQ(pmd3Calls("set", 1), QList<QStringList>{setArgs(c.route, point)});
        // Before iOS 17 the tool sets the place and ends; from 17 its process holds it.
        const bool heldByProcess = c.route != Pmd3Route::lockdown;
        const auto first = heldByProcess ? setChild() : std::nullopt;
        if (heldByProcess) {
            ASSERT_TRUE(first);
        }

        // A move sends the new point in a new process and ends the old one.
        runTask(hold().move(90, 100, 1.4));
        const GeoPoint moved = route_core::destination(point, 90, 100);
        EXPECT_EQ(hold().state()->point, moved);
        EXPECT_EQ(hold().state()->bearing, 90);
        ASSERT_EQ(pmd3Calls("set", 2).size(), 2);
        EXPECT_EQ(pmd3Calls("set")[1], setArgs(c.route, moved));
        if (heldByProcess) {
            EXPECT_TRUE(waitUntil([&] { return !processAlive(*first); }));
            const auto second = setChild();
            ASSERT_TRUE(second);
            EXPECT_NE(*second, *first);
        }

        runTask(hold().moveTo(at(52.1, 4.1), 45, 0));
        EXPECT_EQ(hold().state()->point, at(52.1, 4.1));
        EXPECT_EQ(pmd3Calls("set", 3).back(), setArgs(c.route, at(52.1, 4.1)));

        runTask(hold().stop());
        EXPECT_EQ(hold().state(), std::nullopt);
        EXPECT_EQ(pmd3Calls().back(), clearArgs(c.route));
        if (heldByProcess) {
            const auto last = tools_.hangingChild("pymobiledevice3");
            EXPECT_TRUE(waitUntil([&] { return !processAlive(*last); })) << "the set process outlived the stop";
        }
    }
    EXPECT_EQ(events_->events.count("placeHeld"), 3);
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();
}

TEST_F(PlaceHoldTest, HoldingAPlaceStopsTheRouteThatPlays) {
    container_.read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::custom(36));
    route_core::GeoRoute route;
    route.name = QStringLiteral("Canal walk");
    route.points = {at(52.37, 4.89), route_core::destination(at(52.37, 4.89), 0, 80)};
    runTask(player().play(iphone("16.7.2"), route, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return tools_.playCount() == 1; }));
    const auto playPid = tools_.playPid(1);

    EXPECT_EQ(holdAt(iphone("16.7.2"), at(52.0, 4.0)), std::nullopt);
    EXPECT_EQ(player().state().status, DesktopPlaybackStatus::idle);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*playPid); }));
    // The player gave the phone back before the place went out.
    pmd3Calls("set", 1);
    const QList<QStringList> calls = pmd3Calls();
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls[calls.size() - 3], clearArgs(Pmd3Route::lockdown));
    EXPECT_EQ(calls[calls.size() - 2], mountArgs(Pmd3Route::lockdown)) << "the hold mounts the disk image before its first set";
    EXPECT_EQ(calls.back(), setArgs(Pmd3Route::lockdown, at(52.0, 4.0)));
}

TEST_F(PlaceHoldTest, PlayingARouteDropsTheHoldWithoutAClear) {
    EXPECT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    const auto child = setChild();
    ASSERT_TRUE(child);

    container_.read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::custom(36));
    route_core::GeoRoute route;
    route.name = QStringLiteral("Canal walk");
    route.points = {at(52.37, 4.89), route_core::destination(at(52.37, 4.89), 0, 80)};
    runTask(player().play(iphone("17.4"), route, std::nullopt));
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*child); }));
    ASSERT_TRUE(waitUntil([&] { return tools_.playCount() == 1; }));
    // From iOS 17 the place is held until the route's play has the phone.
    EXPECT_EQ(tools_.setHandovers(kUdid), QStringList{"overlap"});
    EXPECT_TRUE(pmd3Calls("clear").isEmpty()) << "forgetting a hold must not give the phone its location back";
    runTask(player().stop());
}

TEST_F(PlaceHoldTest, ANewHoldEndsTheOldOneWithAClearBeforeTheNewSet) {
    // Before iOS 17 the set ends at once and the phone keeps the place by itself.
    EXPECT_EQ(holdAt(iphone("16.7.2"), at(52.0, 4.0)), std::nullopt);
    EXPECT_EQ(holdAt(iphone("16.7.2"), at(51.0, 3.0)), std::nullopt);
    pmd3Calls("set", 2);
    EXPECT_EQ(pmd3Calls(), (QList<QStringList>{mountArgs(Pmd3Route::lockdown), setArgs(Pmd3Route::lockdown, at(52.0, 4.0)), clearArgs(Pmd3Route::lockdown),
                                                mountArgs(Pmd3Route::lockdown), setArgs(Pmd3Route::lockdown, at(51.0, 3.0))}));
    EXPECT_EQ(hold().state()->point, at(51.0, 3.0));
    runTask(hold().forget());
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_EQ(pmd3Calls("clear").size(), 1) << "forget ran a clear";
}

TEST_F(PlaceHoldTest, AMissingToolFailsTheHoldAndLeavesNothingHeld) {
    tools_.remove("pymobiledevice3");
    const auto failure = holdAt(iphone("16.7.2"), at(52.0, 4.0));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("Could not start pymobiledevice3: ")) << failure->toStdString();
    EXPECT_EQ(hold().state(), std::nullopt);
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("places: ")) << errors_.reports()[0].toStdString();
    // The place was recorded all the same.
    EXPECT_EQ(runTask(places().future()).size(), 1u);
}

// Offline, the tool's download of the developer disk image raises requests' ConnectionError
// uncaught: a traceback of URLs, exit 1, no ERROR record. The hold says one sentence instead.
TEST_F(PlaceHoldTest, AFirstHoldOfflineSaysTheImageCouldNotBeDownloadedAndShowsNoTraceback) {
    const QByteArray traceback =
        "Traceback (most recent call last):\n"
        "  File \"/venv/lib/python3.11/site-packages/urllib3/connection.py\", line 198, in _new_conn\n"
        "    sock = connection.create_connection(\n"
        "socket.gaierror: [Errno -3] Temporary failure in name resolution\n\n"
        "The above exception was the direct cause of the following exception:\n\n"
        "urllib3.exceptions.NameResolutionError: <urllib3.connection.HTTPSConnection object at 0x7f3c>: Failed to "
        "resolve 'raw.githubusercontent.com' ([Errno -3] Temporary failure in name resolution)\n\n"
        "During handling of the above exception, another exception occurred:\n\n"
        "requests.exceptions.ConnectionError: HTTPSConnectionPool(host='raw.githubusercontent.com', port=443): Max retries exceeded "
        "with url: /doronz88/DeveloperDiskImage/main/PersonalizedImages/Xcode_iOS_DDI_Personalized/"
        "BuildManifest.plist (Caused by NameResolutionError(\"<urllib3.connection.HTTPSConnection object at "
        "0x7f3c>: Failed to resolve 'raw.githubusercontent.com'\"))\n";
    tools_.respond("pymobiledevice3", "mount-" + kUdid, {}, traceback, 1);
    const auto failure = holdAt(iphone("17.4"), at(52.0, 4.0));
    EXPECT_EQ(failure, QString("The iPhone's developer image could not be downloaded: this computer is offline"));
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_TRUE(pmd3Calls("set").isEmpty());
}

// A set that takes longer than a few seconds to reach the phone (a slow tunnel, a busy computer)
// is a hold only once the tool said it holds the point.
TEST_F(PlaceHoldTest, ASlowSetIsAHoldOnlyOnceThePhoneHasThePoint) {
    tools_.setOption("set.delay", "5.5");
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    EXPECT_EQ(tools_.setsGiven(kUdid).size(), 1) << "the hold answered before the phone had the point";
    runTask(hold().stop());
}

TEST_F(PlaceHoldTest, AnAndroidHoldSendsPlacesInOrderAndStopsThePhone) {
    // A saved place 10 m away is reused: the phone gets its name, the hold keeps the exact point.
    const route_core::Place home = runTask(places().use(at(52.0, 4.0), QStringLiteral("Home")));
    const GeoPoint near = route_core::destination(at(52.0, 4.0), 0, 10);
    EXPECT_EQ(holdAt(android(), near), std::nullopt);
    EXPECT_EQ(hold().state()->place.id, home.id);
    EXPECT_EQ(hold().state()->point, near);
    EXPECT_EQ(forwardsOpen(), 1);

    runTask(hold().move(180, 0, 0));  // a move of 0 m sends the point again with the bearing
    runTask(hold().move(90, 5, 1.5));
    const auto bodies = placeBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(foundation::encodeJson(bodies[0]),
              QByteArray(R"({"lat":)") + foundation::encodeJson(near.lat) + R"(,"lng":)" +
                  foundation::encodeJson(near.lng) + R"(,"name":"Home","bearing":0.0,"speed":0.0})");
    EXPECT_EQ(bodies[1]["lat"].get<double>(), near.lat);
    EXPECT_EQ(bodies[1]["bearing"].get<double>(), 180.0);
    EXPECT_FALSE(bodies[1].contains("name"));
    QStringList keys;
    for (const auto& item : bodies[2].items()) keys << QString::fromStdString(item.key());
    EXPECT_EQ(keys, (QStringList{"lat", "lng", "bearing", "speed"}));
    EXPECT_EQ(bodies[2]["speed"].get<double>(), 1.5);

    runTask(hold().stop());
    EXPECT_EQ(phone_.last().path, "/stop");
    EXPECT_EQ(phone_.last().method, "POST");
    EXPECT_EQ(forwardsOpenSettled(), 0);
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_TRUE(pmd3Calls().isEmpty());
}

TEST_F(PlaceHoldTest, RefusedAndroidHoldsGiveTheirTextAndCloseTheLink) {
    const QString mockText = QStringLiteral(
        "Vepra is not the mock location app on the phone. On the phone: Developer Options › Select mock location "
        "app › Vepra.");
    struct Case {
        FakeReply reply;
        QString failure;
    } cases[] = {
        {FakeReply::json(403, R"({"error":"mock_revoked"})"), mockText},
        {FakeReply::json(403, R"({"error":"not_mock_app"})"), mockText},
        {FakeReply::json(409, R"({"error":"Vepra is not the selected mock location app"})"), mockText},
        {FakeReply::json(500, R"({})"), "HTTP 500"},
        {FakeReply::json(400, R"({"error":"bad_lat"})"), "bad_lat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        phone_.answer(c.reply);
        EXPECT_EQ(holdAt(android(), at(52.0, 4.0)), c.failure);
        EXPECT_EQ(hold().state(), std::nullopt);
        EXPECT_EQ(forwardsOpenSettled(), 0);
    }

    // Phones that cannot be reached: adb finds no forward, the app does not listen, no adb at all.
    tools_.respond("adb", "forward-" + kSerial, "", "error: device offline", 1);
    EXPECT_EQ(holdAt(android(), at(52.0, 4.0)), "adb could not reach Pixel 7: error: device offline");
    tools_.clearCalls();  // that forward was never made
    tools_.respond("adb", "forward-" + kSerial, QByteArray::number(testing_support::FakeHttpServer::closedPort()) + "\n");
    auto refused = holdAt(android(), at(52.0, 4.0));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("Could not reach Pixel 7: SocketException")) << refused->toStdString();
    EXPECT_EQ(forwardsOpenSettled(), 0);
    tools_.remove("adb");
    refused = holdAt(android(), at(52.0, 4.0));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("Could not reach Pixel 7: ")) << refused->toStdString();
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_EQ(errors_.reports().size(), 3) << errors_.reports().join("\n").toStdString();
    for (const QString& report : errors_.reports()) EXPECT_TRUE(report.startsWith("places: "));
}

TEST_F(PlaceHoldTest, OverlappingMovesReachThePhoneOneAtATimeAndOnlyTheNewestWaits) {
    EXPECT_EQ(holdAt(android(), at(52.0, 4.0)), std::nullopt);
    FakeReply slow = FakeReply::json(200, R"({"ok":true})");
    slow.headersAfter = 150ms;
    phone_.answer(slow);
    phone_.clear();
    int done = 0;
    auto moveAndCount = [&](double bearing) -> QCoro::Task<void> {
        co_await hold().move(bearing, 10, 2.8);
        ++done;
    };
    std::vector<QCoro::Task<void>> moves;
    for (double bearing : {0.0, 90.0, 180.0, 270.0}) moves.push_back(moveAndCount(bearing));
    // The state follows at once, before any send finished.
    EXPECT_EQ(hold().state()->bearing, 270);
    ASSERT_TRUE(waitUntil([&] { return done == 4; }));
    // The first went at once; of those that waited for it only the newest was sent.
    const auto bodies = placeBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["bearing"].get<double>(), 0.0);
    EXPECT_EQ(bodies[1]["bearing"].get<double>(), 270.0);
    EXPECT_EQ(bodies[1]["lat"].get<double>(), hold().state()->point.lat);
    EXPECT_EQ(bodies[1]["lng"].get<double>(), hold().state()->point.lng);
    // It was sent after the previous one was answered.
    const auto& rs = phone_.requests();
    EXPECT_GE(rs[1].receivedAt - rs[0].receivedAt, 140ms);
}

// The moves that come while a set is still reaching the phone: from iOS 17 the tool takes about a
// second for each, so a queue of every move would leave the phone ever further behind the stick.
TEST_F(PlaceHoldTest, MovesThatComeWhileASetReachesTheIphoneLeaveOnlyTheNewestWaiting) {
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    tools_.setOption("set.delay", "1");
    int done = 0;
    auto moveAndCount = [&]() -> QCoro::Task<void> {
        co_await hold().move(90, 10, 2.8);
        ++done;
    };
    std::vector<QCoro::Task<void>> moves;
    for (int i = 0; i < 7; ++i) moves.push_back(moveAndCount());
    const GeoPoint newest = hold().state()->point;
    ASSERT_TRUE(waitUntil([&] { return done == 7; })) << "a dropped move never completed";
    const auto sets = pmd3Calls("set");
    ASSERT_EQ(sets.size(), 3) << "the hold, the move under way when the others came, and the newest";
    EXPECT_EQ(sets[1], setArgs(Pmd3Route::userspace, route_core::destination(at(52.0, 4.0), 90, 10)));
    EXPECT_EQ(sets[2], setArgs(Pmd3Route::userspace, newest));
    ASSERT_EQ(tools_.setsGiven(kUdid).size(), 3);
    EXPECT_EQ(tools_.setsGiven(kUdid).back().lng, foundation::numberText(newest.lng));
    // Each set took over from the one before while it still held the phone.
    EXPECT_EQ(tools_.setHandovers(kUdid), QStringList(2, "overlap"));
}

// On Linux the tool's set from iOS 17 says that it holds the position with print(), which Python
// keeps in a buffer on a pipe unless told otherwise, and then waits: the hold learns that the phone
// has the place only from that line. A stick pushed for six seconds must not leave the phone behind.
TEST_F(PlaceHoldTest, OnLinuxTheHoldAnswersAtOnceAndASixSecondGestureEndsOnThePhoneWithTheRelease) {
    StartRecordingRunner runner;
    container_.overrideWithValue<ProcessRunner>(processRunnerProvider, runner);
    IphoneDriver::Limits limits;
    // Only the tool's line can answer the hold.
    limits.setReady = 2 * testing_support::kPatience;
    container_.override(iphoneDriverProvider, [limits](ProviderContainer& c) {
        return std::make_unique<IphoneDriver>(c.read(processRunnerProvider), limits);
    });
    // What a set takes to reach the phone.
    tools_.setOption("set.delay", "0.5");

    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    const qint64 holdMs = timer.elapsed();
    ASSERT_EQ(tools_.setsGiven(kUdid).size(), 1);

    QtScheduler realTime;
    qint64 releasedAt = 0;
    int startsAtRelease = 0;
    GeoPoint last;
    {
        PlaceJoystick stick(hold(), realTime, [] { return 18.0; });
        stick.changed(JoystickValue{90, 1});
        QElapsedTimer gesture;
        gesture.start();
        // Six seconds of pushing, and at least the three sets the order below is checked on.
        ASSERT_TRUE(waitUntil([&] { return gesture.elapsed() >= 6000 && tools_.setsGiven(kUdid).size() >= 3; }));
        stick.changed(std::nullopt);
        releasedAt = QDateTime::currentMSecsSinceEpoch();
        startsAtRelease = runner.sets();
        last = hold().state()->point;
    }
    const QString lng = foundation::numberText(last.lng);
    ASSERT_TRUE(waitUntil([&] {
        const auto given = tools_.setsGiven(kUdid);
        return !given.isEmpty() && given.back().lng == lng;
    }));
    EXPECT_LE(runner.sets() - startsAtRelease, 1) << "more than the newest move was still to go at the release";
    const auto given = tools_.setsGiven(kUdid);
    ASSERT_GE(given.size(), 3);
    for (int i = 1; i < given.size(); ++i) {
        EXPECT_GT(given[i].lng.toDouble(), given[i - 1].lng.toDouble()) << "the phone went back at " << i;
    }
    const qint64 reachedMs = given.back().msecsSinceEpoch - releasedAt;
    RecordProperty("holdMs", static_cast<int>(holdMs));
    RecordProperty("lastPointAfterReleaseMs", static_cast<int>(reachedMs));
    std::printf("[ figures  ] hold answered in %lld ms; the last point reached the phone %lld ms after the release; "
                "%d sets\n",
                static_cast<long long>(holdMs), static_cast<long long>(reachedMs), static_cast<int>(given.size()));
    runTask(hold().stop());
}

// From iOS 17 the set process is what holds the phone: when it ends on its own, the hold ends.
TEST_F(PlaceHoldTest, ASetThatEndsOnItsOwnEndsTheHoldWithTheToolsText) {
    tools_.setOption("set.dies.after", "3");
    // What the tool says when the phone went away (NoDeviceConnectedError): nothing to retry.
    tools_.setOption("set.dies.text", "Device is not connected.");
    QSignalSpy ended(&hold(), &DesktopPlaceHold::endedOnItsOwn);
    ASSERT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    ASSERT_TRUE(hold().state());
    ASSERT_TRUE(waitUntil([&] { return !hold().state().has_value(); }));
    const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();
    const QString message = QStringLiteral("The phone stopped holding the place: Device is not connected.");
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].toString(), message);
    EXPECT_EQ(hold().lastEnd(), std::optional<QString>(message));
    const auto died = tools_.setDiedAt(kUdid);
    ASSERT_TRUE(died);
    std::printf("[ figures  ] the hold ended %lld ms after the set wrote its error\n",
                static_cast<long long>(endedAt - *died));
    EXPECT_EQ(pmd3Calls("set").size(), 1) << "a refusal is not tried again";
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("places: ")) << errors_.reports()[0].toStdString();
    // The phone has its real position already: a stop now has nothing to give back.
    runTask(hold().stop());
    EXPECT_TRUE(pmd3Calls("clear").isEmpty());
}

// Before iOS 17 the tool sets the position and ends (cli/developer/simulate_location.py has no
// wait), and the phone keeps the position: that end is no reason to end the hold.
TEST_F(PlaceHoldTest, ASetBeforeIos17ThatEndsAtOnceLeavesTheHoldHeld) {
    // A log line first: the driver may answer on it before the end is seen.
    tools_.respond("pymobiledevice3", "set-" + QString(kUdid), "",
                   "2026-12-16 21:30:00 fakehost pymobiledevice3.lockdown[4242] INFO Connected\n", 0);
    StartRecordingRunner runner;
    container_.overrideWithValue<ProcessRunner>(processRunnerProvider, runner);
    QSignalSpy ended(&hold(), &DesktopPlaceHold::endedOnItsOwn);
    ASSERT_EQ(holdAt(iphone("16.7.2"), at(52.0, 4.0)), std::nullopt);
    runTask(hold().move(90, 10, 2.8));
    ASSERT_EQ(pmd3Calls("set").size(), 2);
    ASSERT_EQ(runner.sets(), 2);
    // Both sets ended and the hold has had its turn to take those ends.
    ASSERT_TRUE(waitUntil([&] { return runner.endsSettled() == 2; }));
    EXPECT_TRUE(hold().state().has_value());
    EXPECT_EQ(ended.count(), 0);
    runTask(hold().stop());
    EXPECT_EQ(pmd3Calls("clear").size(), 1);
}

TEST_F(PlaceHoldTest, ASetWhoseConnectionIsLostIsSetOnceMoreThenTheHoldEnds) {
    // The tool's text when the connection to the phone was cut (ConnectionTerminatedError).
    const GeoPoint point = at(52.0, 4.0);
    QSignalSpy ended(&hold(), &DesktopPlaceHold::endedOnItsOwn);
    {
        SCOPED_TRACE("lost once: the new set holds the place");
        tools_.setOption("set.dies.after", "1");
        tools_.setOption("set.dies.once", "1");
        ASSERT_EQ(holdAt(iphone("17.4"), point), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return tools_.setsGiven(kUdid).size() == 2; }));
        EXPECT_EQ(pmd3Calls("set"), (QList<QStringList>{setArgs(Pmd3Route::userspace, point), setArgs(Pmd3Route::userspace, point)}));
        const auto holder = setChild();
        ASSERT_TRUE(holder);
        EXPECT_EQ(hold().state()->point, point);
        EXPECT_EQ(ended.count(), 0);
        runTask(hold().stop());
        EXPECT_TRUE(waitUntil([&] { return !processAlive(*holder); }));
    }
    {
        SCOPED_TRACE("lost again: the hold ends");
        QFile::remove(tools_.stateDir() + "/set.dies.once");
        tools_.setOption("set.dies.after", "1");
        tools_.clearCalls();
        ASSERT_EQ(holdAt(iphone("17.4"), point), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !hold().state().has_value(); }));
        EXPECT_EQ(pmd3Calls("set"), (QList<QStringList>{setArgs(Pmd3Route::userspace, point), setArgs(Pmd3Route::userspace, point)}))
            << "one new set for the same place, no more";
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended[0][0].toString(), "The phone stopped holding the place: Connection was terminated abruptly.");
    }
}

TEST_F(PlaceHoldTest, TheJoystickMovesAtOnceThenEverySecondWhilePushed) {
    EXPECT_EQ(holdAt(android(), at(52.0, 4.0)), std::nullopt);
    phone_.clear();
    double kmh = 18;
    {
        PlaceJoystick stick(hold(), scheduler_, [&] { return kmh; });
        stick.changed(JoystickValue{90, 0.5});  // 18 km/h at half push: 2.5 m a second
        ASSERT_TRUE(waitUntil([&] { return placeBodies().size() == 1; }));
        EXPECT_EQ(hold().state()->point, route_core::destination(at(52.0, 4.0), 90, 2.5));
        EXPECT_EQ(placeBodies()[0]["speed"].get<double>(), 2.5);

        stick.changed(JoystickValue{0, 1});  // a new value while running waits for the tick
        EXPECT_EQ(placeBodies().size(), 1u);
        scheduler_.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return placeBodies().size() == 2; }));
        EXPECT_EQ(placeBodies()[1]["bearing"].get<double>(), 0.0);
        EXPECT_EQ(placeBodies()[1]["speed"].get<double>(), 5.0);

        stick.changed(std::nullopt);
        EXPECT_FALSE(stick.running());
        scheduler_.advance(3s);
        stick.changed(JoystickValue{180, 1});
        ASSERT_TRUE(waitUntil([&] { return placeBodies().size() == 3; }));
    }
    // The stick's view went away: no more moves.
    scheduler_.advance(3s);
    QCoreApplication::processEvents();
    EXPECT_EQ(scheduler_.pending(), 0);
    EXPECT_EQ(placeBodies().size(), 3u);
}

TEST_F(PlaceHoldTest, AStopWhileTheFirstSendWaitsLeavesNothingBehind) {
    FakeReply slow = FakeReply::json(200, R"({"ok":true})");
    slow.headersAfter = 200ms;
    phone_.answer(slow);
    std::optional<std::optional<QString>> result;
    auto holding = [&]() -> QCoro::Task<void> { result = co_await hold().hold(android(), at(52.0, 4.0), std::nullopt); };
    auto task = holding();
    ASSERT_TRUE(waitUntil([&] { return !phone_.requests().empty(); }));
    runTask(hold().stop());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value()) << "a hold that was ended reported success";
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_EQ(forwardsOpenSettled(), 0);
}

// The moves that wait behind one under way belong to the hold: once it is stopped or forgotten
// they send nothing, not even the newest.
TEST_F(PlaceHoldTest, MovesStillWaitingWhenTheHoldIsStoppedOrForgottenSendNothing) {
    for (const bool stopping : {true, false}) {
        SCOPED_TRACE(stopping ? "stop" : "forget");
        ASSERT_NO_FATAL_FAILURE(holdOnASlowAndroidPhone(200ms));
        int done = 0;
        auto underWay = countedMove(hold(), 0, done);
        auto waiting = countedMove(hold(), 90, done);
        if (stopping) {
            runTask(hold().stop());
        } else {
            runTask(hold().forget());
        }
        ASSERT_TRUE(waitUntil([&] { return done == 2; }));
        const auto bodies = placeBodies();
        ASSERT_EQ(bodies.size(), 1u) << "a move that waited was sent after the hold ended";
        EXPECT_EQ(bodies[0]["bearing"].get<double>(), 0.0);
        EXPECT_EQ(hold().state(), std::nullopt);
        EXPECT_EQ(forwardsOpenSettled(), 0);
    }
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();
}

// A new hold first ends the one before, which waits for a move still reaching the phone: a stop
// asked for meanwhile is the last word, and the new hold gives up rather than hold its place.
TEST_F(PlaceHoldTest, AStopWhileANewHoldStillEndsTheOldOneLeavesNothingHeld) {
    ASSERT_NO_FATAL_FAILURE(holdOnASlowAndroidPhone(200ms));
    int done = 0;
    auto moving = countedMove(hold(), 90, done);
    std::optional<std::optional<QString>> result;
    auto holding = [&]() -> QCoro::Task<void> {
        auto next = hold().hold(android(), at(51.0, 3.0), QStringLiteral("Elsewhere"));
        result = co_await std::move(next);
    };
    auto newHold = holding();
    runTask(hold().stop());
    ASSERT_TRUE(waitUntil([&] { return result.has_value() && done == 1; }));
    EXPECT_EQ(*result, std::optional<QString>("The hold was ended before the phone had the place"));
    EXPECT_EQ(hold().state(), std::nullopt);
    const auto bodies = placeBodies();
    ASSERT_EQ(bodies.size(), 1u) << "the new hold sent its place after the stop";
    EXPECT_EQ(bodies[0]["bearing"].get<double>(), 90.0);
    EXPECT_EQ(forwardsOpenSettled(), 0);
}

// The hold can go (the program ends) while a set is still reaching the phone and a move waits
// behind it: the set it was starting ends when it comes, and the move sends nothing.
TEST_F(PlaceHoldTest, AHoldDestroyedWhileASetStartsEndsThatSetAndSendsNoMore) {
    auto own = std::make_unique<DesktopPlaceHold>(player(), places(), container_.read(phoneSessionsProvider));
    ASSERT_EQ(runTask(own->hold(iphone("17.4"), at(52.0, 4.0))), std::nullopt);
    const auto first = tools_.setHolder(kUdid);
    ASSERT_TRUE(first);
    tools_.setOption("set.delay", "1");
    int done = 0;
    auto underWay = countedMove(*own, 90, done);
    auto waiting = countedMove(*own, 180, done);
    ASSERT_EQ(pmd3Calls("set", 2).size(), 2);
    own.reset();
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    ASSERT_TRUE(waitUntil([&] { return tools_.setsGiven(kUdid).size() == 2; }));
    const auto holder = tools_.setHolder(kUdid);
    ASSERT_TRUE(holder);
    ASSERT_NE(*holder, *first);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*holder); })) << "the set outlived the hold that started it";
    EXPECT_EQ(pmd3Calls("set").size(), 2) << "a move that waited was sent after the hold was gone";
}

// From iOS 17 the phone holds a simulated position only while the set process that made it
// lives: every move starts the next one before the last one ends.
TEST_F(PlaceHoldTest, AJoystickPushedForFiveSecondsOnIos17NeverLeavesThePhoneWithoutASet) {
    EXPECT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::nullopt);
    {
        PlaceJoystick stick(hold(), scheduler_, [] { return 18.0; });
        stick.changed(JoystickValue{90, 1});
        pmd3Calls("set", 2);
        for (int second = 1; second <= 5; ++second) {
            scheduler_.advance(1s);
            ASSERT_EQ(pmd3Calls("set", 2 + second).size(), 2 + second);
            ASSERT_TRUE(waitUntil([&] { return tools_.setHandovers(kUdid).size() == 1u + second; }));
        }
        stick.changed(std::nullopt);
    }
    EXPECT_EQ(tools_.setHandovers(kUdid), QStringList(6, "overlap"));
    const auto holder = tools_.setHolder(kUdid);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(processAlive(*holder));
    runTask(hold().stop());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*holder); }));
}

TEST_F(PlaceHoldTest, ASetThatLogsAnErrorAndExitsZeroFailsTheHold) {
    tools_.respond("pymobiledevice3", "set-" + kUdid, "",
                   FakeTools::pmd3ErrorRecord("Device is password protected. Please unlock and retry"));
    EXPECT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)),
              std::optional<QString>("Device is password protected. Please unlock and retry"));
    EXPECT_EQ(hold().state(), std::nullopt);

    tools_.respond("pymobiledevice3", "mount-" + kUdid, "", FakeTools::pmd3ErrorRecord("Device is not connected"));
    EXPECT_EQ(holdAt(iphone("17.4"), at(52.0, 4.0)), std::optional<QString>("Device is not connected"));
    EXPECT_TRUE(pmd3Calls("set").size() == 1) << "no set after a failed mount";
}

TEST_F(PlaceHoldTest, AHungAdbStepEndsTheHoldWithinItsLimitAndFreesTheStop) {
    AndroidDriver::Options options;
    options.stepLimit = 1s;
    container_.override(androidDriverProvider, [options](ProviderContainer& c) {
        return std::make_unique<AndroidDriver>(c.read(processRunnerProvider), c.read(schedulerProvider), options);
    });
    tools_.hang("adb", "forward-" + kSerial);
    std::optional<std::optional<QString>> result;
    auto holding = [&]() -> QCoro::Task<void> { result = co_await hold().hold(android(), at(52.0, 4.0), std::nullopt); };
    auto task = holding();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << "the hold waits on adb for ever";
    EXPECT_EQ(*result, std::optional<QString>("adb did not answer for Pixel 7 within 1 s. Unplug the phone, plug it "
                                              "in again and try again."));
    const auto hung = tools_.hangingChild("adb");
    ASSERT_TRUE(hung);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(*hung); }));
    bool stopped = false;
    auto stopping = [&]() -> QCoro::Task<void> {
        co_await hold().stop();
        stopped = true;
    };
    auto stop = stopping();
    EXPECT_TRUE(waitUntil([&] { return stopped; })) << "the send lock was never given back";
}

TEST_F(PlaceHoldTest, MovesWhileNothingIsHeldDoNothing) {
    runTask(hold().move(90, 10, 1));
    runTask(hold().moveTo(at(1, 1), 0, 0));
    runTask(hold().stop());
    EXPECT_EQ(hold().state(), std::nullopt);
    EXPECT_TRUE(pmd3Calls().isEmpty());
    EXPECT_TRUE(phone_.requests().empty());
}

}  // namespace
}  // namespace vepra
