// The directions state's rules: which changes drop a running request, clear the result and ask
// again, with a routing provider whose answers the test lets through by hand.
#include "features/directions/application/directions_controller.h"
#include "testing/fake_routing_provider.h"
#include "testing/gate.h"
#include "testing/geo_points.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

using route_core::TravelMode;
using testing_support::at;
using testing_support::FakeRoutingProvider;
using testing_support::waitUntil;

// Runs a real controller against a fake provider that has one road ready. The two flags are read
// each time the controller asks for its provider, so a test can change them after SetUp().
class DirectionsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider->answer(FakeRoutingProvider::road({at(35.7, 51.4), at(35.72, 51.42), at(35.75, 51.45)}, 6000,
                                                   std::chrono::minutes(9)));
        DirectionsController::Services s;
        s.routing = [this]() -> QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> {
            // The lambda is a coroutine, so this exception is stored in its task and comes out
            // where the controller awaits it.
            if (readFails) throw std::runtime_error("settings unreadable");
            co_return configured ? provider : nullptr;
        };
        controller = std::make_unique<DirectionsController>(std::move(s));
    }

    // Relies on picking starting at the start and moving on to the destination after the first
    // click. No route is asked for yet.
    void bothStops() {
        controller->pickOnMap(at(35.7, 51.4));
        controller->pickOnMap(at(35.75, 51.45));
    }
    void routeShown() {
        bothStops();
        testing_support::runTask(controller->getRoute());
        ASSERT_TRUE(controller->state().route.has_value());
    }
    // Lets detached requests run to their end.
    void settle() {
        waitUntil([&] { return !controller->state().busy; });
    }

    std::shared_ptr<FakeRoutingProvider> provider = std::make_shared<FakeRoutingProvider>();
    bool configured = true;
    bool readFails = false;
    testing_support::ScopedErrorSink errors;
    // Declared last, so it is destroyed first, while the provider, the flags and the error sink it
    // works with still exist.
    std::unique_ptr<DirectionsController> controller;
};

// Clicks go to whichever end is being picked. Picking stays at the destination once that is
// reached, so the third click changes the destination and leaves the start alone.
TEST_F(DirectionsControllerTest, ClicksNameStopsByCoordinatesAndMovePickingOnwards) {
    EXPECT_EQ(controller->state().picking, DirectionsEnd::start);
    controller->pickOnMap(at(35.7, 51.4));
    EXPECT_EQ(controller->state().start->name, QStringLiteral("35.70000, 51.40000"));
    EXPECT_EQ(controller->state().picking, DirectionsEnd::destination);
    controller->pickOnMap(at(35.75, 51.45));
    EXPECT_EQ(controller->state().picking, DirectionsEnd::destination);
    // With both set, a click moves the stop set last.
    controller->pickOnMap(at(35.76, 51.46));
    EXPECT_EQ(controller->state().destination->name, QStringLiteral("35.76000, 51.46000"));
    EXPECT_EQ(controller->state().start->name, QStringLiteral("35.70000, 51.40000"));
    EXPECT_EQ(controller->state().defaultName(), QStringLiteral("35.70000, 51.40000 to 35.76000, 51.46000"));
    // Placing stops by clicks leaves the camera number as it was.
    EXPECT_EQ(controller->state().camera, 0);
}

TEST_F(DirectionsControllerTest, GetRouteNeedsBothStopsAndKeepsTheTravelTime) {
    controller->pickOnMap(at(35.7, 51.4));
    // Read after the click, because setting a stop raises the request number too; only the effect
    // of getRoute() is to be measured.
    const int before = controller->requestNumber();
    testing_support::runTask(controller->getRoute());
    EXPECT_EQ(controller->requestNumber(), before);
    EXPECT_TRUE(provider->requests.empty());

    controller->pickOnMap(at(35.75, 51.45));
    testing_support::runTask(controller->getRoute());
    ASSERT_EQ(provider->requests.size(), 1u);
    // The nine minutes are the travel time set in SetUp(), which must reach the state unchanged.
    EXPECT_EQ(controller->state().duration, std::optional<foundation::Micros>(std::chrono::minutes(9)));
    ASSERT_TRUE(controller->state().route.has_value());
    EXPECT_EQ(controller->state().route->name, QStringLiteral("35.70000, 51.40000 to 35.75000, 51.45000"));
    EXPECT_FALSE(controller->state().busy);
}

// A null provider is not an exception: getRoute() finishes normally and leaves a message for the
// user in the state.
TEST_F(DirectionsControllerTest, NoServiceSaysWhereToAddOne) {
    configured = false;
    bothStops();
    testing_support::runTask(controller->getRoute());
    EXPECT_EQ(controller->state().error,
              std::optional<QString>(QStringLiteral("Add a routing service in Settings › Routing first")));
    EXPECT_FALSE(controller->state().busy);
}

// An exception other than a routing failure passes through getRoute() to the caller, yet busy must
// be reset on that way out as well, or the form would stay locked.
TEST_F(DirectionsControllerTest, AnyFailureOfTheRequestEndsBusy) {
    readFails = true;
    bothStops();
    EXPECT_THROW(testing_support::runTask(controller->getRoute()), std::runtime_error);
    EXPECT_FALSE(controller->state().busy);
}

// Which change asks again by itself, after a shown route or a shown failure.
struct AgainCase {
    const char* name;
    // True when a second request has failed before the change, so an error is shown; false when
    // the route is still shown.
    bool failureShown;
    std::function<void(DirectionsController&)> change;
    // Decides both the expected busy flag and whether exactly one more request is expected.
    bool asksAgain;
};
// A failing case is named, not dumped as bytes.
void PrintTo(const AgainCase& c, std::ostream* os) { *os << c.name; }

class DirectionsAgainTest : public DirectionsControllerTest, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(DirectionsAgainTest, ClearsTheResultAndAsksAgainOnlyWhenItShould) {
    const AgainCase& c = GetParam();
    routeShown();
    if (c.failureShown) {
        provider->answer(route_core::RoutingException("No road", route_core::RoutingFailure::noRoad));
        testing_support::runTask(controller->getRoute());
        ASSERT_TRUE(controller->state().error.has_value());
    }
    // Counted after the preparation, which itself has asked once, or twice when a failure is
    // shown.
    const size_t asked = provider->requests.size();
    // Holds the new request, so the cleared state shows.
    testing_support::Gate gate;
    provider->gate = &gate;
    // The checks follow without running the event loop, so the clearing and the new request must
    // happen within the change itself.
    c.change(*controller);
    EXPECT_FALSE(controller->state().route.has_value());
    EXPECT_FALSE(controller->state().error.has_value());
    EXPECT_EQ(controller->state().busy, c.asksAgain);
    EXPECT_EQ(provider->requests.size(), asked + (c.asksAgain ? 1 : 0));
    // The provider points to this local gate, so a held request has to finish before the test
    // returns.
    gate.open();
    settle();
}

// A changed mode asks again after a route and after a failure. A moved stop asks again only after
// a route; after a failure it just clears the error.
INSTANTIATE_TEST_SUITE_P(
    Changes, DirectionsAgainTest,
    ::testing::Values(
        AgainCase{"stopAfterRoute", false, [](DirectionsController& d) { d.pickOnMap(at(35.8, 51.5)); }, true},
        AgainCase{"stopAfterFailure", true, [](DirectionsController& d) { d.pickOnMap(at(35.8, 51.5)); }, false},
        AgainCase{"modeAfterRoute", false, [](DirectionsController& d) { d.setMode(TravelMode::bike); }, true},
        AgainCase{"modeAfterFailure", true, [](DirectionsController& d) { d.setMode(TravelMode::bike); }, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Car is the mode already set, so the whole state must compare equal. A wait without a pickup is
// stored for later, but neither drops the route nor counts as a new request.
TEST_F(DirectionsControllerTest, TheSameModeOrAWaitWithoutPickupChangesNothingElse) {
    routeShown();
    const int counter = controller->requestNumber();
    const DirectionsState before = controller->state();
    controller->setMode(TravelMode::car);
    EXPECT_EQ(controller->state(), before);
    controller->setPickupWait(std::chrono::seconds(300));
    EXPECT_EQ(controller->requestNumber(), counter);
    EXPECT_TRUE(controller->state().route.has_value());
    EXPECT_EQ(controller->state().pickupWait, std::chrono::seconds(300));
}

TEST_F(DirectionsControllerTest, RemovingThePickupWhilePickingItMovesPickingToTheDestination) {
    bothStops();
    controller->addPickup();
    EXPECT_EQ(controller->state().picking, DirectionsEnd::pickup);
    controller->removePickup();
    EXPECT_EQ(controller->state().picking, DirectionsEnd::destination);
    EXPECT_FALSE(controller->state().withPickup);
}

// The mode change makes the held request obsolete and frees the state at once; with no route or
// error shown it asks for nothing itself. The late failure then goes to the error sink, not into
// the state and not out of the task.
TEST_F(DirectionsControllerTest, AnObsoleteAnswerIsDroppedAndAnObsoleteFailureOnlyReported) {
    testing_support::Gate gate;
    provider->gate = &gate;
    bothStops();
    auto first = controller->getRoute();
    EXPECT_TRUE(controller->state().busy);
    controller->setMode(TravelMode::foot);
    EXPECT_FALSE(controller->state().busy);
    // The answer is exchanged while the request is still held, so the request that began with a
    // road ready ends in a failure.
    provider->answer(route_core::RoutingException("No road", route_core::RoutingFailure::noRoad));
    gate.open();
    testing_support::runTask(std::move(first));
    EXPECT_FALSE(controller->state().error.has_value());
    EXPECT_FALSE(controller->state().route.has_value());
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_TRUE(errors.reports().front().startsWith(QStringLiteral("directions: ")))
        << errors.reports().front().toStdString();
    EXPECT_EQ(provider->requests.size(), 1u);
}

// U+2066 and U+2069 keep coordinates running left to right inside Persian text. They serve the
// display only, so the stored name is free of them, and a name without marks stays the same.
TEST(StoredRouteName, DropsTheIsolateMarksOnly) {
    EXPECT_EQ(storedRouteName(QStringLiteral("\u206635.70000, 51.40000\u2069 تا مقصد")),
              QStringLiteral("35.70000, 51.40000 تا مقصد"));
    EXPECT_EQ(storedRouteName(QStringLiteral("Home to work")), QStringLiteral("Home to work"));
}

}  // namespace
}  // namespace vepra
