// Live reroutes of a route that the player plays to the fake pymobiledevice3, with a fake
// routing service.
#include "features/reroute/application/live_reroute.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "foundation/events/app_events.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_routing_provider.h"
#include "testing/fake_tools.h"
#include "testing/gate.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include "testing/scheduler_clock.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using route_core::GeoPoint;
using route_core::RerouteKind;
using route_core::SpeedProfile;
using route_core::TravelMode;
using testing_support::FakeRoutingProvider;
using testing_support::runTask;
using testing_support::waitUntil;

GeoPoint at(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

using testing_support::SchedulerClock;

// Keeps only the names of logged events, in order, and drops their parameters. Tests compare or
// count the names.
class RecordingEvents final : public foundation::AppEventSink {
public:
    void log(foundation::AppEvent event, const QVariantMap&) override {
        events.append(foundation::appEventName(event));
    }
    QStringList events;
};

// A ready iOS device on USB, the same for each run.
Device iphone() {
    Device d;
    d.id = QStringLiteral("00008030-001A2B3C4D5E802E");
    d.name = QStringLiteral("Test iPhone");
    d.platform = DevicePlatform::ios;
    d.osVersion = QStringLiteral("16.7.2");
    d.connection = QStringLiteral("USB");
    d.state = DeviceState::ready;
    return d;
}

// A straight route of two points: bearing 0 runs due north from the start, so line(200) ends 200 m
// north of it. The name lets a test tell two runs apart.
route_core::GeoRoute line(double metres, const QString& name = QStringLiteral("Canal walk")) {
    route_core::GeoRoute r;
    r.name = name;
    r.points = {at(52.37, 4.89), route_core::destination(at(52.37, 4.89), 0, metres)};
    return r;
}

// Plays routes on a hand-driven scheduler with fake tools and a fake routing service. The
// container is declared last and so destroyed first, while the scheduler, clock and fakes that its
// objects may refer to still exist.
class LiveRerouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is global to the process, so TearDown has to clear it again or later tests
        // would log into this fixture's list.
        foundation::AppEvents::setSink(events_);
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        // The overrides go in before a test first reads a provider, so that what is built from
        // them uses the test's time.
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        tools_.setOption("play.mode", "no-exit");
        tools_.setOption("play.seconds", "gate");
        // The road given unless a test sets another answer: three points, first east and then
        // north.
        road_->answer(FakeRoutingProvider::road({at(52.3705, 4.89), at(52.3705, 4.895), at(52.371, 4.895)}));
    }
    void TearDown() override { foundation::AppEvents::setSink(nullptr); }

    // The reroute over the fake service instead of the chosen one.
    void useFakeRoad() {
        // A local copy lets the lambdas share ownership of the fake instead of capturing the
        // fixture.
        auto road = road_;
        container_.override(liveRerouteProvider, [road](ProviderContainer& c) {
            return makeLiveReroute(
                c, [road]() -> QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> { co_return road; });
        });
    }

    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    LiveReroute& reroute() { return container_.read(liveRerouteProvider); }

    // Speed and repeat are set before the run starts. A failed assertion here leaves only this
    // helper, not the test that called it.
    void play(SpeedProfile speed, route_core::PlaybackRepeat repeat, route_core::GeoRoute route = line(200)) {
        auto& settings = container_.read(desktopPlayerSettingsProvider);
        settings.setSpeed(speed);
        settings.setRepeat(repeat);
        runTask(player().play(iphone(), route, std::nullopt));
        ASSERT_EQ(player().state().status, DesktopPlaybackStatus::playing);
    }

    // Runs the reroute to its end. An empty result means the detour was taken; a value says why it
    // was not.
    std::optional<RerouteFailure> rerouteTo(GeoPoint target, RerouteKind kind,
                                            std::optional<TravelMode> mode = std::nullopt) {
        return runTask(reroute().reroute(target, kind, mode));
    }

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    testing_support::FakeTools tools_{{"pymobiledevice3"}};
    testing_support::ScopedErrorSink errors_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    std::shared_ptr<FakeRoutingProvider> road_ = std::make_shared<FakeRoutingProvider>();
    ProviderContainer container_;
};

// The fake road is not installed here. Nothing plays either, yet the failure is noKey and not
// notPlaying, which fixes the order of the two checks.
TEST_F(LiveRerouteTest, WithoutARoutingServiceNothingIsAskedEvenWhenNothingPlays) {
    const auto failure = rerouteTo(at(52.38, 4.9), RerouteKind::goTo);
    EXPECT_EQ(failure,
              (RerouteFailure{RerouteFailureKind::noKey, "Add a routing service in Settings › Routing first"}));
    EXPECT_EQ(failure->httpStatus(), 412);
    // An attempt is logged even when it is turned down.
    EXPECT_EQ(events_->events, QStringList{"reroute"});
    EXPECT_EQ(reroute().state(), std::nullopt);
}

// Covers both refusals that depend on the run: none playing, and one in ping-pong. The fake
// service is installed, so neither can come from a missing service.
TEST_F(LiveRerouteTest, ARunThatCannotTakeADetourIsRefused) {
    useFakeRoad();
    const auto idle = rerouteTo(at(52.38, 4.9), RerouteKind::goTo);
    EXPECT_EQ(idle, (RerouteFailure{RerouteFailureKind::notPlaying, "Nothing is playing"}));
    EXPECT_EQ(idle->httpStatus(), 409);

    play(SpeedProfile::custom(36), route_core::PlaybackRepeat::pingPong);
    const auto pingPong = rerouteTo(at(52.38, 4.9), RerouteKind::via);
    EXPECT_EQ(pingPong,
              (RerouteFailure{RerouteFailureKind::refused, "Live detours work with Once and Loop, not Ping-pong"}));
    EXPECT_EQ(pingPong->httpStatus(), 409);
    // Both refusals must come before the routing service is asked.
    EXPECT_TRUE(road_->requests.empty());
    runTask(player().stop());
}

// Holds the first reroute inside the routing request, tries a second, then lets the first finish.
TEST_F(LiveRerouteTest, ASecondRerouteWhileTheFirstWaitsIsRefusedAndTheFirstIsTaken) {
    useFakeRoad();
    play(SpeedProfile::custom(36), route_core::PlaybackRepeat::once);
    // 36 km/h is 10 m/s, so the 200 m line takes about 20 s and the run is still well under way
    // after 3 s.
    scheduler_.advance(3s);
    // Taken before the reroute. The scheduler is not advanced again, so the request must start
    // from exactly this position.
    const auto here = player().state().sample();
    ASSERT_TRUE(waitUntil([&] { return tools_.playCount() == 1; }));

    testing_support::Gate gate;
    // From here the fake service waits at the gate before it answers.
    road_->gate = &gate;
    // The outer optional tells whether the reroute has finished, the inner one whether it failed.
    // A plain optional could not tell "still waiting" from "done without failure".
    std::optional<std::optional<RerouteFailure>> first;
    // The lambda is kept in a named variable because a coroutine lambda reads its captures from
    // the closure object, which has to outlive the suspended task.
    auto firstTaskBody = [&]() -> QCoro::Task<void> {
        first = co_await reroute().reroute(at(52.371, 4.895), RerouteKind::goTo);
    };
    auto firstTask = firstTaskBody();
    // Without this wait the second call could come before the first has reached the service.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(reroute().state(), RerouteKind::goTo);

    const auto second = rerouteTo(at(52.38, 4.9), RerouteKind::via);
    EXPECT_EQ(second, (RerouteFailure{RerouteFailureKind::refused, "Already finding a road; wait for it"}));
    // The refused call must not replace or clear the kind that the first one shows as under way.
    EXPECT_EQ(reroute().state(), RerouteKind::goTo);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, std::nullopt);
    EXPECT_EQ(reroute().state(), std::nullopt);
    // One request in all: the second reroute never got as far as the service.
    ASSERT_EQ(road_->requests.size(), 1u);
    // The request holds bare coordinates, so the sample is reduced to latitude and longitude
    // before comparing.
    EXPECT_EQ(road_->requests[0].points.front(), at(here->lat, here->lng));
    EXPECT_EQ(road_->requests[0].points.back(), at(52.371, 4.895));
    EXPECT_EQ(road_->requests[0].mode, TravelMode::car);  // 36 km/h
    ASSERT_TRUE(player().state().detour);
    EXPECT_TRUE(isReroute(player().state().detour->detour));
    // The phone was given the new way from where it was.
    EXPECT_TRUE(waitUntil([&] { return tools_.playCount() == 2; }));
    runTask(player().stop());
    // Both attempts count, the refused one too.
    EXPECT_EQ(events_->events.count("reroute"), 2);
}

// Checks the three sources of the travel mode: a mode asked for outright, the current speed, and
// the speed profile when the position stands still.
TEST_F(LiveRerouteTest, TheTravelModeFollowsTheSpeedOrTheRoutesProfile) {
    useFakeRoad();
    // A stop at the start holds the position still, so the profile decides there.
    route_core::GeoRoute stopFirst = line(300);
    // The 30 s stop lies on the first point, so the position has speed 0 as soon as the run
    // starts.
    stopFirst.waypoints = {route_core::Waypoint{QStringLiteral("Start"), stopFirst.points.front(), 30s}};
    // With a moving position, 40, 20 and 5 km/h give car, bike and foot. The stopped rows would
    // all look like the slowest mode if speed alone decided. The last row asks for foot while a
    // car profile is moving, and the request wins.
    struct Case {
        SpeedProfile speed;
        bool stopped;
        std::optional<TravelMode> asked;
        TravelMode expected;
    } cases[] = {
        {SpeedProfile::custom(40), false, std::nullopt, TravelMode::car},
        {SpeedProfile::custom(20), false, std::nullopt, TravelMode::bike},
        {SpeedProfile::custom(5), false, std::nullopt, TravelMode::foot},
        {SpeedProfile::walk(), true, std::nullopt, TravelMode::foot},
        {SpeedProfile::bike(), true, std::nullopt, TravelMode::bike},
        {SpeedProfile::car(), true, std::nullopt, TravelMode::car},
        {SpeedProfile::car(), false, TravelMode::foot, TravelMode::foot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed.kmh);
        // Each case plays a fresh run, since the one before took a detour and was stopped.
        play(c.speed, route_core::PlaybackRepeat::once, c.stopped ? stopFirst : line(300));
        if (c.stopped) {
            // Confirms the premise of the stopped rows; otherwise they could pass by speed alone.
            ASSERT_EQ(player().state().sample()->speed, 0);
        }
        // The fake keeps its requests between cases, and the check below expects exactly one.
        road_->requests.clear();
        EXPECT_EQ(rerouteTo(at(52.371, 4.895), RerouteKind::via, c.asked), std::nullopt);
        ASSERT_EQ(road_->requests.size(), 1u);
        EXPECT_EQ(road_->requests[0].mode, c.expected);
        runTask(player().stop());
    }
}

// A failed request comes back as a routing failure with the service's own message, and the looping
// run gets no detour.
TEST_F(LiveRerouteTest, ARoutingFailureIsReportedAndLeavesTheRunAsItWas) {
    useFakeRoad();
    play(SpeedProfile::custom(36), route_core::PlaybackRepeat::loop);
    // Replaces the road set in SetUp, so the next request throws.
    road_->answer(
        route_core::RoutingException("No road found between these points", route_core::RoutingFailure::other));
    const auto failure = rerouteTo(at(52.371, 4.895), RerouteKind::goTo);
    EXPECT_EQ(failure, (RerouteFailure{RerouteFailureKind::routing, "No road found between these points"}));
    EXPECT_EQ(failure->httpStatus(), 502);
    // The failure goes to the error sink as well as to the caller, under the area "reroute".
    EXPECT_EQ(errors_.reports(), QStringList{"reroute: No road found between these points"});
    EXPECT_EQ(reroute().state(), std::nullopt);
    EXPECT_EQ(player().state().detour, nullptr);
    runTask(player().stop());
}

// The run is stopped while the road request waits, and in the second pass another route is started
// before the answer arrives. The late road belongs to neither situation and must be dropped.
TEST_F(LiveRerouteTest, ARunThatEndedOrChangedWhileTheRoadWasFoundDoesNotTakeIt) {
    useFakeRoad();
    for (bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "another route plays" : "stopped");
        play(SpeedProfile::custom(36), route_core::PlaybackRepeat::once);
        testing_support::Gate gate;
        road_->gate = &gate;
        std::optional<std::optional<RerouteFailure>> result;
        auto taskBody = [&]() -> QCoro::Task<void> {
            result = co_await reroute().reroute(at(52.371, 4.895), RerouteKind::via);
        };
        auto task = taskBody();
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        // The request is still at the gate here, so the run ends between the question and the
        // answer.
        runTask(player().stop());
        // The new run has another name and a 500 m line, which makes it easy to see below that it
        // was left alone.
        if (replay) play(SpeedProfile::custom(36), route_core::PlaybackRepeat::once, line(500, "Harbour"));
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        // With nothing playing the failure is notPlaying. With another run it is refused:
        // something plays, but not the run the road was found for.
        EXPECT_EQ((*result)->kind, replay ? RerouteFailureKind::refused : RerouteFailureKind::notPlaying);
        // The busy state must clear on failure too, or later reroutes would be turned down as
        // already waiting.
        EXPECT_EQ(reroute().state(), std::nullopt);
        if (replay) {
            EXPECT_EQ(player().state().detour, nullptr);
            EXPECT_EQ(player().state().route->name, "Harbour");
        }
        // The gate is local to this pass and the fake holds only a pointer to it, so the pointer
        // is cleared before the gate goes away.
        road_->gate = nullptr;
        runTask(player().stop());
    }
}

// Pins the number for each kind: 412 for a missing service, 409 when the run is in the way, 502
// when the routing service or the device fails.
TEST(RerouteFailureTest, EachKindCarriesItsStatus) {
    const std::pair<RerouteFailureKind, int> cases[] = {{RerouteFailureKind::noKey, 412},
                                                        {RerouteFailureKind::notPlaying, 409},
                                                        {RerouteFailureKind::refused, 409},
                                                        {RerouteFailureKind::routing, 502},
                                                        {RerouteFailureKind::device, 502}};
    for (const auto& [kind, status] : cases) EXPECT_EQ(httpStatusOf(kind), status);
}

}  // namespace
}  // namespace vepra
