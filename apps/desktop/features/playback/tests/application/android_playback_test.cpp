// The player's Android runs end to end: the fake adb on PATH forwards to a fake companion app on
// 127.0.0.1, the one-second poll runs on a manual scheduler.
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/desktop_playback.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/common/application/provider_container.h"
#include "features/common/domain/companion_app.h"
#include "features/playback/data/companion_api.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_companion_app.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/qt_printers.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/scheduler_clock.h"
#include <chrono>
#include <tuple>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using foundation::Micros;
using route_core::GeoPoint;
using route_core::GeoRoute;
using route_core::PlaybackRepeat;
using testing_support::FakeCompanionApp;
using testing_support::FakeTools;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

const QString kSerial = QStringLiteral("R58N123");
// The bytes saved as the route's source file, which the /play request must carry unchanged in
// base64. The text holds no track points; the points the desktop plays come from line().
const QByteArray kSource = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><name>Canal walk</name></trk></gpx>\n";

using testing_support::SchedulerClock;

Device galaxy() {
    Device d;
    d.id = kSerial;
    d.name = QStringLiteral("Galaxy A52");
    d.platform = DevicePlatform::android;
    d.osVersion = QStringLiteral("14");
    d.connection = QStringLiteral("adb");
    d.state = DeviceState::ready;
    return d;
}

GeoPoint at(double lat, double lng) {
    GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// 200 m to the north; at 36 km/h it takes 20 s.
GeoRoute line() {
    GeoRoute r;
    r.name = QStringLiteral("Canal walk");
    const GeoPoint start = at(52.37, 4.89);
    r.points = {start, route_core::destination(start, 0, 200)};
    return r;
}

// Joins a real player to a fake adb, a fake companion app and a manual clock. Timers fire only
// when a test advances the scheduler, while requests and tool processes finish on the real event
// loop, so a test steps the first and waits for the second.
class AndroidPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The overrides are set before this container's first read, so the repository, the
        // settings and the player are all built on the temporary folder and the manual clock.
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        tools_.setAdbDevices({kSerial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"});
        // The forward's local end is the fake app's own port.
        tools_.setOption("adb.forward.port", QByteArray::number(app_.port()));
        saved_ = runTask(container_.read(routeRepositoryProvider)
                             .save(kSource, QStringLiteral("canal.gpx"), QStringLiteral("Canal walk"), line()));
        // Both values come back in the expected /play body, as 36.0 and "loop". Loop is also one
        // of the two modes that accept a live detour.
        settings().setSpeed(route_core::SpeedProfile::custom(36));
        settings().setRepeat(PlaybackRepeat::loop);
    }

    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    DesktopPlayerSettings& settings() { return container_.read(desktopPlayerSettingsProvider); }
    // A reference to the live state, not a snapshot: a test that compares before and after has to
    // take a copy first.
    const DesktopPlaybackState& state() { return player().state(); }

    // Returns once the start has settled, also when it failed. Success shows only in the state, so
    // callers check the status themselves.
    void play() { runTask(player().play(galaxy(), line(), saved_)); }
    // Plays, moving the manual clock through the pauses between enable broadcasts.
    void playThroughPauses() {
        // A start that retries sleeps on the manual scheduler, so simply awaiting it would never
        // return. Each round waits until the task has finished or left a timer pending, then moves
        // the clock by 250 ms to wake it.
        auto task = testing_support::startTask(player().play(galaxy(), line(), saved_));
        while (!task.finished()) {
            ASSERT_TRUE(waitUntil([&] { return task.finished() || scheduler_.pending() > 0; }));
            if (!task.finished()) scheduler_.advance(250ms);
        }
        task.result();
    }

    // One tick of the poll timer and the state change its answer makes.
    void poll() {
        // Connected on the first poll and only once, because a second pair of connections would
        // count every change double. Both signals are counted, as an answer may be announced
        // through either.
        if (!watching_) {
            watching_ = true;
            QObject::connect(&player(), &Notifier::changed, &player(), [this] { ++changes_; });
            QObject::connect(&player(), &DesktopPlayback::progressed, &player(), [this] { ++changes_; });
        }
        // Both counts are taken before the clock moves, so neither the request nor its effect can
        // be missed. The app having seen the request does not mean the player has applied the
        // answer, hence two waits. An answer that leaves the state as it was would make the second
        // one fail, so each poll needs a new answer.
        const int before = app_.count("/state");
        const int changes = changes_;
        scheduler_.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return app_.count("/state") > before; })) << "no poll reached the app";
        ASSERT_TRUE(waitUntil([&] { return changes_ > changes; })) << "the answer was not applied";
    }
    // Runs the loop until `pred` holds.
    bool until(const std::function<bool()>& pred) { return waitUntil(pred); }

    // Counts the removals since the last clearCalls, which the tests that play several runs in a
    // loop use to start again from zero.
    int removedForwards() {
        int n = 0;
        for (const QStringList& c : tools_.calls("adb")) n += c.contains("--remove") ? 1 : 0;
        return n;
    }
    QStringList removeCall() const {
        // The forward is removed by its local port, which is the fake app's own port because SetUp
        // told the fake adb to hand that one out.
        return {"-s", kSerial, "forward", "--remove", QStringLiteral("tcp:%1").arg(app_.port())};
    }

    QTemporaryDir support_;
    FakeTools tools_{{"adb"}};
    FakeCompanionApp app_;
    testing_support::ScopedErrorSink errors_;
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    // Declared after the fakes, the scheduler and the clock it refers to, so it is destroyed
    // before them and the player never outlives what it uses.
    ProviderContainer container_;
    route_core::SavedRoute saved_;
    bool watching_ = false;
    int changes_ = 0;
};

// Unplugged while the app plays: the run keeps its session until it is let go, so its stop and
// its ticks still reach a session that lives, and the phone stays counted as faking.
TEST_F(AndroidPlaybackTest, AnUnpluggedPhoneLeavesTheRunASessionToStopWith) {
    play();
    ASSERT_EQ(state().status, DesktopPlaybackStatus::playing);
    PhoneSessions& phones = container_.read(phoneSessionsProvider);
    phones.listed({}, true, true);
    // The lookup by serial and the list of faking phones have to disagree here: the first forgets
    // the phone with the listing, the second keeps it as long as the run holds its session.
    EXPECT_EQ(phones.find(kSerial), nullptr);
    ASSERT_EQ(phones.faking().size(), 1u);
    EXPECT_EQ(phones.faking()[0].second, Faking::route);
    app_.setState(Json::parse(R"({"status":"playing","cycle":0,"elapsedSeconds":4,"index":4})"));
    // An answer still arriving shows that the run's own link works although the phone is no longer
    // listed.
    poll();
    EXPECT_EQ(state().index, 4);
    runTask(player().stop());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::idle);
    EXPECT_EQ(app_.count("/stop"), 1);
    EXPECT_TRUE(phones.faking().empty()) << "the app took the stop";
}

TEST_F(AndroidPlaybackTest, PlayHandsTheSavedRouteToTheAppThenFollowsItsStateEverySecond) {
    play();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    ASSERT_TRUE(state().timeline);
    EXPECT_EQ(state().routeId, saved_.id);
    // The whole list is compared, so an extra or reordered command fails as well: the forward
    // first, then the app's activity, then the enable broadcast. With tcp:0 adb picks a free local
    // port itself.
    EXPECT_EQ(tools_.calls("adb"),
              (QList<QStringList>{{"-s", kSerial, "forward", "tcp:0", "tcp:8765"},
                                  {"-s", kSerial, "shell", "am", "start", "-n", companionActivity()},
                                  {"-s", kSerial, "shell", "am", "broadcast", "-a", companionEnableAction(), "--ez",
                                   "enabled", "true"}}));
    ASSERT_EQ(app_.requests().size(), 1u);
    const auto& playRequest = app_.requests()[0];
    EXPECT_EQ(playRequest.method, "POST");
    EXPECT_EQ(playRequest.path, "/play");
    EXPECT_EQ(playRequest.contentType, std::optional<QByteArray>("application/json; charset=utf-8"));
    // The serialized texts are compared, and ordered_json keeps the order of insertion, so the
    // order of the members is checked along with their values.
    EXPECT_EQ(playRequest.json.dump(), Json({{"route", "Canal walk"},
                                             {"fileName", "canal.gpx"},
                                             {"file", kSource.toBase64().toStdString()},
                                             {"speed", 36.0},
                                             {"repeat", "loop"},
                                             {"scenarios", Json::array()},
                                             {"detour", nullptr}})
                                           .dump());
    EXPECT_TRUE(errors_.reports().isEmpty()) << errors_.reports().join("\n").toStdString();

    const Micros cycle = state().timeline->cycleDuration();
    // A poll moves the progress only: the route, samples and metres are never copied.
    const auto shared = [this] {
        return std::tuple(state().route.pointer(), state().timeline.pointer(), state().cumulativeMeters.pointer());
    };
    // Taken once, before the first poll. The comparison is by pointer, so even a rebuilt timeline
    // with equal samples would fail it.
    const auto played = shared();
    // Each step starts from the state the one before it left. Seconds are rounded to milliseconds,
    // so cycle 2 with 12.3456 s gives two cycles plus 12,346,000 microseconds. A missing cycle or
    // elapsedSeconds counts as 0, while a missing index keeps the last one, 12. Fractions of whole
    // numbers are cut: cycle 1.9 counts as 1 and index 7.9 as 7.
    struct Step {
        const char* answer;
        DesktopPlaybackStatus status;
        Micros elapsed;
        int index;
    } steps[] = {
        {R"({"status":"playing","cycle":2,"elapsedSeconds":12.3456,"index":12})", DesktopPlaybackStatus::playing,
         cycle * 2 + Micros(12'346'000), 12},
        {R"({"status":"paused","elapsedSeconds":3.0005})", DesktopPlaybackStatus::paused, Micros(3'001'000), 12},
        {R"({"status":"playing"})", DesktopPlaybackStatus::playing, Micros(0), 12},
        {R"({"status":"finished","cycle":1.9,"elapsedSeconds":0,"index":7.9})", DesktopPlaybackStatus::finished, cycle,
         7},
        {R"({"status":"playing","cycle":0,"elapsedSeconds":4,"index":4})", DesktopPlaybackStatus::playing,
         Micros(4'000'000), 4},
    };
    // The finished step is followed by a playing one, so polling has to go on after a finished
    // answer too.
    for (const Step& s : steps) {
        app_.setState(Json::parse(s.answer));
        poll();
        EXPECT_EQ(state().status, s.status) << s.answer;
        EXPECT_EQ(state().elapsed, s.elapsed) << s.answer;
        EXPECT_EQ(state().index, s.index) << s.answer;
        EXPECT_FALSE(state().error) << s.answer;
        EXPECT_EQ(shared(), played) << s.answer;
    }
    const auto get = app_.requestsTo("/state").last();
    EXPECT_EQ(get.method, "GET");
    EXPECT_TRUE(get.body.isEmpty());
    EXPECT_FALSE(get.contentType) << "a request without a body has no content type";
    EXPECT_EQ(scheduler_.pending(), 1) << "one timer per run";
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, OnlyOneStateRequestIsOnItsWayAtATime) {
    play();
    // A held path takes the request but keeps its answer back until release, which leaves the
    // player with one request open.
    app_.hold("/state");
    scheduler_.advance(1s);
    ASSERT_TRUE(until([&] { return app_.count("/state") == 1; }));
    for (int i = 0; i < 3; ++i) scheduler_.advance(1s);
    // The predicate never holds, so this only runs the event loop for 100 ms. A surplus request
    // gets the time to arrive before the count is checked.
    waitUntil([&] { return false; }, 100ms);
    EXPECT_EQ(app_.count("/state"), 1) << "ticks while a request waits do nothing";

    app_.setState(Json::parse(R"({"status":"paused","index":3})"));
    app_.release("/state");
    ASSERT_TRUE(until([&] { return state().status == DesktopPlaybackStatus::paused; }));
    // An answer that changes nothing announces nothing: the next one moves on, so it shows.
    app_.setState(Json::parse(R"({"status":"paused","index":4})"));
    poll();
    EXPECT_EQ(app_.count("/state"), 2) << "the next tick asks again";
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, PauseAndResumeAskTheAppAndARefusalEndsTheRunButKeepsTheLink) {
    play();
    runTask(player().pause());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::paused);
    // The second call finds the run already paused and has to return without asking the app.
    runTask(player().pause());
    EXPECT_EQ(app_.count("/pause"), 1) << "pause while paused does nothing";
    runTask(player().resume());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    for (const char* path : {"/pause", "/resume"}) {
        const auto r = app_.requestsTo(path).last();
        EXPECT_EQ(r.method, "POST") << path;
        EXPECT_TRUE(r.body.isEmpty()) << path;
        EXPECT_FALSE(r.contentType) << path;
    }

    // The app refuses with a bare error word. The state must show the readable message for it
    // instead of mock_revoked.
    app_.answer("/pause", 403, R"({"error":"mock_revoked"})");
    runTask(player().pause());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    EXPECT_EQ(state().error, companion::mockAppMessage());
    EXPECT_EQ(scheduler_.pending(), 0) << "the poll stops with the failure";
    EXPECT_EQ(removedForwards(), 0) << "the link stays open until stop";
    EXPECT_TRUE(errors_.reports().isEmpty()) << "a refusal is not reported";

    runTask(player().stop());
    // The default state is the idle one, so this also proves that the error, the device, the route
    // and the timeline were cleared.
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_EQ(tools_.calls("adb").last(), removeCall());
}

TEST_F(AndroidPlaybackTest, APauseThatCannotReachThePhoneIsLostThePhone) {
    play();
    // Hanging up breaks the request itself instead of answering it with a status. The player
    // treats that as a lost phone and, unlike a refusal, reports it to the error sink.
    app_.hangUp("/pause");
    runTask(player().pause());
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().error->startsWith("Lost the phone: ")) << state().error->toStdString();
    // The advice about the cable goes with a failed poll only; a failed command ends with its
    // cause.
    EXPECT_FALSE(state().error->endsWith("Check the USB cable and adb.")) << state().error->toStdString();
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("playback: "));
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, StopTellsTheAppFirstThenRemovesTheForwardEvenWhenThePhoneIsGone) {
    // The closed app is not opened again, so the unplugged round has to come last.
    for (bool unplugged : {false, true}) {
        play();
        ASSERT_EQ(state().status, DesktopPlaybackStatus::playing);
        // Drops the commands of the start, so that the list checked after the stop holds the
        // removal alone.
        tools_.clearCalls();
        const int stops = app_.count("/stop");
        if (unplugged) app_.close();
        runTask(player().stop());
        EXPECT_EQ(state(), DesktopPlaybackState{}) << unplugged;
        if (!unplugged) {
            EXPECT_EQ(app_.count("/stop"), stops + 1);
            EXPECT_EQ(app_.requestsTo("/stop").last().method, "POST");
            EXPECT_TRUE(app_.requestsTo("/stop").last().body.isEmpty());
        }
        EXPECT_EQ(tools_.calls("adb"), (QList<QStringList>{removeCall()})) << unplugged;
        EXPECT_EQ(scheduler_.pending(), 0) << unplugged;
        // Three more poll intervals pass to show that no late tick brings the run back.
        scheduler_.advance(3s);
        EXPECT_EQ(state(), DesktopPlaybackState{});
    }
    EXPECT_TRUE(errors_.reports().isEmpty()) << "a failed POST /stop is ignored";
}

TEST_F(AndroidPlaybackTest, APhoneThatIsNotPlayingEndsTheRun) {
    // Each of these answers ends the run: an idle status, an object without a status, an error
    // code and an empty body. None counts as a lost phone, so the state goes to idle and not to
    // error.
    for (const auto& [status, body] : std::vector<std::pair<int, QByteArray>>{
             {200, R"({"status":"idle"})"}, {200, R"({})"}, {500, R"({"error":"crashed"})"}, {200, ""}}) {
        play();
        ASSERT_EQ(state().status, DesktopPlaybackStatus::playing);
        // This also resets what removedForwards counts, so every round can expect exactly one
        // removal.
        tools_.clearCalls();
        app_.setStateReply(status, body);
        poll();
        EXPECT_TRUE(until([&] { return state() == DesktopPlaybackState{}; })) << body.constData();
        // The forward is removed by a separate process that may finish after the state has turned
        // idle, so the removal is waited for.
        EXPECT_TRUE(until([&] { return removedForwards() == 1; })) << body.constData();
        EXPECT_EQ(scheduler_.pending(), 0) << body.constData();
        EXPECT_EQ(app_.count("/stop"), 0) << "the phone ended it already";
        app_.clearState();
    }
}

TEST_F(AndroidPlaybackTest, APhoneInErrorShowsItsMessageAndPollingGoesOn) {
    play();
    // An error the phone itself tells of differs from a failed poll: the link and the timer stay,
    // the index is still applied, and a later playing answer clears the error.
    app_.setState(Json::parse(R"({"status":"error","error":"mock_revoked","cycle":1,"elapsedSeconds":2.5,"index":3})"));
    poll();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    EXPECT_EQ(state().error, companion::mockAppMessage());
    EXPECT_EQ(state().index, 3);
    app_.setState(Json::parse(R"({"status":"playing","index":4})"));
    poll();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    EXPECT_FALSE(state().error);
    EXPECT_TRUE(errors_.reports().isEmpty());
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, AStateWithoutNumbersIsDroppedAndTheNextPollAsksAgain) {
    play();
    // The index is text where a number is expected. The whole answer is dropped, its paused status
    // included, so the state never takes on half of it.
    app_.setState(Json::parse(R"({"status":"paused","index":"3"})"));
    // The clock is advanced directly because poll() waits for a state change, and a dropped answer
    // makes none. The report in the error sink is the sign to wait for instead.
    scheduler_.advance(1s);
    ASSERT_TRUE(until([&] { return errors_.reports().size() == 1; }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing) << "the answer was dropped";
    app_.setState(Json::parse(R"({"status":"paused","index":3})"));
    poll();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::paused);
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, AFailedPollLosesThePhoneAndClosesTheLink) {
    play();
    app_.hangUp("/state");
    scheduler_.advance(1s);
    ASSERT_TRUE(until([&] { return state().status == DesktopPlaybackStatus::error; }));
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().error->startsWith("Lost the phone: ")) << state().error->toStdString();
    EXPECT_TRUE(state().error->endsWith(". Check the USB cable and adb.")) << state().error->toStdString();
    EXPECT_TRUE(state().timeline) << "the failed run stays visible";
    // Nobody called stop here: a failed poll gives up the link on its own, whereas a refused pause
    // keeps it open.
    EXPECT_TRUE(until([&] { return removedForwards() == 1; }));
    EXPECT_EQ(scheduler_.pending(), 0);
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("playback: "));

    runTask(player().stop());
    EXPECT_EQ(app_.count("/stop"), 0) << "no link is left to stop through";
}

TEST_F(AndroidPlaybackTest, ASavedRouteWhoseFileIsGoneEndsTheStartInError) {
    // Only the files named source.* are deleted. The route is still passed to play with its id and
    // points, so the failure comes when its source is read for the phone.
    for (const QString& file : QDir(support_.path() + "/routes/" + saved_.id).entryList({"source.*"}, QDir::Files)) {
        ASSERT_TRUE(QFile::remove(support_.path() + "/routes/" + saved_.id + "/" + file));
    }
    play();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    ASSERT_TRUE(state().error);
    EXPECT_TRUE(state().error->startsWith("Could not read the saved route: ")) << state().error->toStdString();
    EXPECT_EQ(app_.count("/play"), 0);
    // The link was already open when the read failed, so the start has a forward to take back.
    EXPECT_TRUE(until([&] { return removedForwards() == 1; }));
    EXPECT_EQ(errors_.reports().size(), 1);
    EXPECT_EQ(scheduler_.pending(), 0);
}

TEST_F(AndroidPlaybackTest, ALiveDetourIsSentToThePhoneAndOnlyTheDesktopTimelineIsRebuilt) {
    play();
    const auto detour = route_core::makeDetour("Bridge", {at(52.3702, 4.8903), at(52.3712, 4.8903)});
    // A full copy, since neither the refused detour nor the lost one below may change any part of
    // the state.
    const DesktopPlaybackState before = state();

    app_.answer("/detour", 403, R"({"error":"not_mock_app"})");
    EXPECT_EQ(runTask(player().detourNow(detour)), std::optional<QString>("not_mock_app"))
        << "the detour's refusal is shown as it came";
    EXPECT_EQ(state(), before);

    app_.hangUp("/detour");
    const auto lost = runTask(player().detourNow(detour));
    // detourNow returns none for success and the text to show otherwise. A failed detour does not
    // end the run, so the text never goes into the state's error.
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->startsWith("Lost the phone: ")) << lost->toStdString();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(errors_.reports().size(), 1);

    // The body is the detour's own map with leave added at the end; DetourLeave::atStart is sent
    // as "start".
    FakeCompanionApp::Json expected = detour->toMap();
    expected["leave"] = "start";
    app_.answer("/detour", 200, R"({"ok":true})");
    // The failed attempts above also went to /detour, so the check is on the difference and not on
    // a total.
    const int detoursBefore = app_.count("/detour");
    EXPECT_EQ(runTask(player().detourNow(detour, route_core::DetourLeave::atStart)), std::nullopt);
    EXPECT_EQ(app_.count("/detour"), detoursBefore + 1);
    const auto sent = app_.requestsTo("/detour").last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.contentType, std::optional<QByteArray>("application/json; charset=utf-8"));
    EXPECT_EQ(sent.json.dump(), expected.dump());
    ASSERT_TRUE(state().detour);
    // The state keeps the very detour that was passed in, and its route is now the detoured one,
    // from which the desktop's timeline was built again.
    EXPECT_EQ(state().detour->detour, detour);
    EXPECT_EQ(state().route, state().detour->route);
    EXPECT_NE(state().timeline, before.timeline);
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    EXPECT_EQ(app_.count("/play"), 1) << "the phone applies the detour itself: nothing restarts";

    // The mode is checked before anything is sent: the request count below has not grown since the
    // accepted detour.
    settings().setRepeat(PlaybackRepeat::pingPong);
    EXPECT_EQ(runTask(player().detourNow(detour)),
              std::optional<QString>("Live detours work with Once and Loop, not Ping-pong"));
    EXPECT_EQ(app_.count("/detour"), detoursBefore + 1);
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, ALiveDetourWhileTheRunStartsIsRefusedSoDesktopAndPhoneKeepOneRoute) {
    const auto detour = route_core::makeDetour("Bridge", {at(52.3702, 4.8903), at(52.3712, 4.8903)});
    // Holding the answer keeps the run in starting, when the app has not yet confirmed a route
    // that a detour could change.
    app_.hold("/play");
    auto start = testing_support::startTask(player().play(galaxy(), line(), saved_));
    ASSERT_TRUE(until([&] { return app_.count("/play") == 1; }));
    ASSERT_EQ(state().status, DesktopPlaybackStatus::starting);
    // Copied before the attempt, so the check below compares with the route the phone was asked to
    // play.
    const auto route = state().route;
    EXPECT_EQ(runTask(player().detourNow(detour)),
              std::optional<QString>("The phone is still starting the route; take the detour once it plays"));
    EXPECT_EQ(state().route, route) << "the desktop went on with a route the phone never got";
    EXPECT_FALSE(state().detour);
    app_.release("/play");
    ASSERT_TRUE(until([&] { return start.finished(); }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    EXPECT_EQ(app_.count("/detour"), 0);
    // Once it plays, the detour goes to the phone.
    EXPECT_EQ(runTask(player().detourNow(detour)), std::nullopt);
    EXPECT_EQ(app_.count("/detour"), 1);
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, AStopOrASecondPlayWhileTheAppIsAskedLeavesOnlyTheNewestRun) {
    app_.hold("/play");
    auto first = testing_support::startTask(player().play(galaxy(), line(), saved_));
    ASSERT_TRUE(until([&] { return app_.count("/play") == 1; }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::starting);
    // The stop does not wait for the held /play answer: the state is idle and the forward is gone
    // while that request is still open.
    runTask(player().stop());
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_TRUE(until([&] { return removedForwards() == 1; }));
    app_.release("/play");
    ASSERT_TRUE(until([&] { return first.finished(); }));
    EXPECT_EQ(state(), DesktopPlaybackState{}) << "the late answer changes nothing";
    EXPECT_EQ(scheduler_.pending(), 0) << "and starts no poll";

    app_.hold("/play");
    auto second = testing_support::startTask(player().play(galaxy(), line(), saved_));
    ASSERT_TRUE(until([&] { return app_.count("/play") == 2; }));
    // Lifting the hold lets the third start's request through at once, while the second start's
    // request stays unanswered until the release below. The older answer thus arrives after the
    // newer run is already playing.
    app_.unhold("/play");
    auto third = testing_support::startTask(player().play(galaxy(), line(), saved_));
    ASSERT_TRUE(until([&] { return third.finished(); }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    app_.release("/play");
    ASSERT_TRUE(until([&] { return second.finished(); }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::playing);
    EXPECT_EQ(scheduler_.pending(), 1) << "one poll timer, the newest run's";
    // One removal belongs to the stopped first run and one to the replaced second; the third run
    // still holds its own forward.
    EXPECT_EQ(removedForwards(), 2) << "the replaced run's forward went with its stop";
    runTask(player().stop());
}

TEST_F(AndroidPlaybackTest, AStopWhileTheLinkOpensRemovesItsForwardAndSendsNothing) {
    // With the app not listening at first, connecting has to pause between broadcasts, which gives
    // the test a moment to stop in before anything reaches the app.
    tools_.setOption("adb.companion.listening", "false");
    tools_.setOption("adb.companion.listening.after", "2");
    auto start = testing_support::startTask(player().play(galaxy(), line(), saved_));
    // The first broadcast went unanswered: connect waits out its pause.
    ASSERT_TRUE(until([&] { return scheduler_.pending() == 1; }));
    EXPECT_EQ(state().status, DesktopPlaybackStatus::starting);
    runTask(player().stop());
    EXPECT_EQ(state(), DesktopPlaybackState{});
    // The stopped start is still asleep on the manual scheduler and needs these 250 ms to wake up
    // and finish.
    scheduler_.advance(250ms);
    ASSERT_TRUE(until([&] { return start.finished(); }));
    EXPECT_TRUE(until([&] { return removedForwards() == 1; }));
    EXPECT_EQ(tools_.calls("adb").last(), removeCall());
    EXPECT_EQ(state(), DesktopPlaybackState{});
    EXPECT_TRUE(app_.requests().empty()) << "the stopped start told the phone nothing";
    EXPECT_EQ(scheduler_.pending(), 0);
}

TEST_F(AndroidPlaybackTest, DisposingOfThePlayerClosesTheLink) {
    {
        // A container of its own, so that leaving the block disposes of the player while the fakes
        // and the scheduler live on for the checks. It uses the fixture's support folder, where
        // the source file of saved_ lies.
        ProviderContainer container;
        container.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        runTask(container.read(desktopPlaybackProvider).play(galaxy(), line(), saved_));
        ASSERT_EQ(container.read(desktopPlaybackProvider).state().status, DesktopPlaybackStatus::playing);
    }
    EXPECT_EQ(scheduler_.pending(), 0);
    EXPECT_TRUE(until([&] { return removedForwards() == 1; }));
    EXPECT_EQ(app_.count("/stop"), 0) << "disposal closes the link without stopping the phone";
}

// One way for a start to fail. The arrange function changes the fakes before the play; the flags
// tell whether the failure reaches the error sink and whether a forward was opened that has to be
// removed again.
struct StartFailure {
    const char* what;
    std::function<void(FakeTools&, FakeCompanionApp&)> arrange;
    QString message;  // a prefix when it ends with ": "
    bool reported;
    bool forwardRemoved;
};
// A failing case is named, not dumped as bytes.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.what; }

// A refusal that the app answers with is not reported, while a failure to reach it is. The two
// cases where adb itself fails expect no removal, because no forward was made.
const StartFailure kStartFailures[] = {
    {"RefusedWithAnEmptyBody", [](FakeTools&, FakeCompanionApp& app) { app.answer("/play", 500, ""); }, "HTTP 500",
     false, true},
    {"NotTheMockApp",
     [](FakeTools&, FakeCompanionApp& app) { app.answer("/play", 403, R"({"error":"not_mock_app"})"); },
     companion::mockAppMessage(), false, true},
    {"ForwardFailed",
     [](FakeTools& tools, FakeCompanionApp&) {
         // Only the forward command for this serial is made to fail. The expected message repeats
         // the error text without its line end.
         tools.respond("adb", "forward-" + kSerial, "", "error: device unauthorized.\n", 1);
     },
     "adb could not reach Galaxy A52: error: device unauthorized.", true, false},
    {"AppNeverAnswers",
     [](FakeTools& tools, FakeCompanionApp&) { tools.setOption("adb.companion.listening", "false"); },
     "Vepra on Galaxy A52 did not answer. Unlock the phone, open Vepra once, then try again.", true, true},
    {"RequestFailed", [](FakeTools&, FakeCompanionApp& app) { app.hangUp("/play"); },
     "Could not talk to Galaxy A52: ", true, true},
    {"AdbMissing", [](FakeTools& tools, FakeCompanionApp&) { tools.remove("adb"); },
     "Could not talk to Galaxy A52: ", true, false},
};

class AndroidStartFailureTest : public AndroidPlaybackTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(AndroidStartFailureTest, EndsInErrorWithItsMessage) {
    const StartFailure& c = GetParam();
    c.arrange(tools_, app_);
    // When the app never answers, the start sleeps between its broadcasts on the manual clock, so
    // a plain play() would hang. The other cases go through the same helper and need no special
    // treatment.
    playThroughPauses();
    EXPECT_EQ(state().status, DesktopPlaybackStatus::error);
    ASSERT_TRUE(state().error);
    // A message ending in a colon and a space goes on with a cause whose wording comes from
    // elsewhere. Only the prefix is compared, and the greater length proves that a cause follows.
    if (c.message.endsWith(": ")) {
        EXPECT_TRUE(state().error->startsWith(c.message)) << state().error->toStdString();
        EXPECT_GT(state().error->size(), c.message.size());
    } else {
        EXPECT_EQ(*state().error, c.message);
    }
    EXPECT_TRUE(state().timeline) << "built before the link was opened";
    // Exactly one report or none: a failure reported twice on its way up would fail here as well.
    EXPECT_EQ(errors_.reports().size(), c.reported ? 1 : 0) << errors_.reports().join("\n").toStdString();
    if (c.reported) {
        EXPECT_TRUE(errors_.reports().value(0).startsWith("playback: "));
    }
    // The removal may finish after the start has ended, so it is waited for; where none is
    // expected the condition holds at once.
    EXPECT_TRUE(until([&] { return removedForwards() == (c.forwardRemoved ? 1 : 0); })) << removedForwards();
    EXPECT_EQ(scheduler_.pending(), 0) << "no poll for a run that never started";
    EXPECT_EQ(app_.count("/state"), 0);
}

// Names each case by its what text, as in
// Android/AndroidStartFailureTest.EndsInErrorWithItsMessage/ForwardFailed. GoogleTest requires
// these names to be unique and made of letters, digits and underscores, so a new case has to
// follow that.
INSTANTIATE_TEST_SUITE_P(Android, AndroidStartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace vepra
