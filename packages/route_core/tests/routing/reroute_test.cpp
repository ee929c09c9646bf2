/*
 * Checks how a road from a routing provider becomes either a detour from the route being played or
 * a whole new route. planReroute() picks the points to ask for by the kind of reroute and wraps
 * the road in a Detour, which detourLive() then applies to the playing route at a given distance.
 * routeBetween() asks for a start, stops and an end, and places a waypoint on the road for each. A
 * fake provider stands in for the network: it gives the answer set beforehand and records what it
 * was asked.
 */
#include "route_core/foundation_names.h"
#include "route_core/routing/reroute.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geo_path.h"
#include "testing/fake_routing_provider.h"
#include "testing/geo_points.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace route_core;
using namespace testing_support;

namespace {

// Five points along the equator, 0.001 degrees or about 111 m apart. The last, (0, 0.004), is
// where a via detour has to lead.
GeoRoute playing() {
    GeoRoute r;
    r.name = "Run";
    for (int i = 0; i < 5; ++i) r.points.push_back(at(0, 0.001 * i));
    return r;
}

TEST(RerouteTest, GoToAndViaAskTheirPointsAndMakeTheirDetours) {
    struct Case {
        RerouteKind kind;
        size_t asked;
        QString name;
        bool rejoin;
    };
    // goTo asks for a road from here to the target. via adds the end of the playing route as a
    // third point, and only it rejoins.
    const Case cases[] = {{RerouteKind::goTo, 2, "Go here", false}, {RerouteKind::via, 3, "Go via here", true}};
    for (const Case& c : cases) {
        // A new provider for each case, so that its list holds just the one request.
        auto provider = std::make_shared<FakeRoutingProvider>();
        const std::vector<GeoPoint> road = {at(0, 0.001), at(0.001, 0.002), at(0, 0.004)};
        provider->answer(FakeRoutingProvider::road(road));
        // The first point is where the player is now, the last one is the target.
        const DetourPtr d =
            runTask(planReroute(provider, at(0, 0.001), c.kind, TravelMode::bike, playing(), at(0.001, 0.002)));
        ASSERT_EQ(provider->requests.size(), 1u);
        const auto& asked = provider->requests[0];
        ASSERT_EQ(asked.points.size(), c.asked);
        EXPECT_EQ(asked.points[0], at(0, 0.001));
        EXPECT_EQ(asked.points[1], at(0.001, 0.002));
        // The third point exists for via alone; reading it for goTo would run past the end of the
        // list.
        if (c.asked == 3) {
            EXPECT_EQ(asked.points[2], at(0, 0.004));
        }
        EXPECT_EQ(asked.mode, TravelMode::bike);
        EXPECT_EQ(d->name(), c.name);
        EXPECT_EQ(d->points(), road);
        // A plan does not say where to leave the route. That is settled only when the detour is
        // taken, as below.
        EXPECT_FALSE(d->leaveAtMeters());
        EXPECT_EQ(d->rejoin(), c.rejoin);

        // Taken now from 100 m along: goTo ends at the target's road, via rejoins at the route's end.
        const auto live = detourLive(playing(), d, DetourLeave::now, 100);
        // 100 m falls inside the first stretch of about 111 m, so the leaving point is the
        // distance passed in, not the nearest route point.
        EXPECT_NEAR(live->leaveAtMeters, 100, 1e-9);
        EXPECT_EQ(live->route.points.back(), road.back());
    }
}

TEST(RerouteTest, PassesRoutingFailuresThroughAndRefusesAOnePointRoad) {
    // The failure set next answers both calls that follow, so planReroute() and routeBetween() are
    // checked on the same one.
    auto provider = std::make_shared<FakeRoutingProvider>();
    provider->answer(RoutingException("OSRM found no road between them", RoutingFailure::noRoad));
    try {
        runTask(planReroute(provider, at(0, 0), RerouteKind::via, TravelMode::car, playing(), at(1, 1)));
        ADD_FAILURE() << "no failure";
    } catch (const RoutingException& e) {
        EXPECT_EQ(e.message(), "OSRM found no road between them");
        EXPECT_EQ(e.failure(), RoutingFailure::noRoad);
    }
    try {
        runTask(routeBetween(provider, {"A", at(0, 0)}, {"B", at(1, 1)}, {}, TravelMode::car, "r"));
        ADD_FAILURE() << "no failure";
    } catch (const RoutingException& e) {
        EXPECT_EQ(e.failure(), RoutingFailure::noRoad);
    }

    // The provider succeeds this time, but a single point makes no detour. The error is therefore
    // an ArgumentError and not a RoutingException, and a caller has to handle both.
    provider->answer(FakeRoutingProvider::road({at(0, 0)}));
    try {
        runTask(planReroute(provider, at(0, 0), RerouteKind::goTo, TravelMode::car, playing(), at(1, 1)));
        ADD_FAILURE() << "no failure";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), "Needs two points");
    }
}

TEST(RouteBetweenTest, BuildsAGpxRouteWithAWaypointPerStop) {
    auto provider = std::make_shared<FakeRoutingProvider>();
    // Runs out to the corner and back. The points lie at about 0, 222, 445, 667 and 890 m, and (0,
    // 0.002) is both the one at 222 m and the one at 667 m.
    const std::vector<GeoPoint> road = {at(0, 0), at(0, 0.002), at(0.002, 0.002), at(0, 0.002), at(0, 0.004)};
    provider->answer(FakeRoutingProvider::road(road));

    // The road passes (0, 0.002) twice: after the stop at the far corner it is its second passage.
    const GeoRoute r =
        runTask(routeBetween(provider, {"Home", at(0.00001, 0)}, {"Work", at(0, 0.0041)},
                             {{"Corner", Micros{30'000'000}, at(0.002, 0.002)}, {"Back", Micros{0}, at(0, 0.002)}},
                             TravelMode::foot, "Commute"));
    ASSERT_EQ(provider->requests.size(), 1u);
    // Start, two stops and end, in travel order.
    EXPECT_EQ(provider->requests[0].points.size(), 4u);
    // The provider gets the places as given, even though they lie slightly off the road.
    EXPECT_EQ(provider->requests[0].points[0], at(0.00001, 0));
    EXPECT_EQ(provider->requests[0].points[3], at(0, 0.0041));
    EXPECT_EQ(provider->requests[0].mode, TravelMode::foot);

    EXPECT_EQ(r.name, "Commute");
    EXPECT_EQ(r.format, RouteFormat::gpx);
    EXPECT_EQ(r.points, road);
    ASSERT_EQ(r.waypoints.size(), 4u);
    // In the finished route the start is moved onto the road: (0.00001, 0) became the road's first
    // point. The end is treated alike, from 0.0041 to 0.004.
    EXPECT_EQ(r.waypoints[0], (Waypoint{"Home", road.front(), Micros{0}}));
    EXPECT_EQ(r.waypoints[1].name, "Corner");
    // The pause of a stop is passed on unchanged; start and end get none.
    EXPECT_EQ(r.waypoints[1].pause, Micros{30'000'000});
    EXPECT_NEAR(r.waypoints[1].point.lat, 0.002, 1e-9);
    EXPECT_EQ(r.waypoints[2].name, "Back");
    EXPECT_NEAR(r.waypoints[2].point.lng, 0.002, 1e-9);
    EXPECT_NEAR(r.waypoints[2].point.lat, 0, 1e-9);
    EXPECT_EQ(r.waypoints[3], (Waypoint{"Work", road.back(), Micros{0}}));

    // Alone, the same stop lands on the first passage: the route length up to it tells which.
    const GeoRoute once = runTask(routeBetween(provider, {"Home", at(0, 0)}, {"Work", at(0, 0.004)},
                                               {{"Back", Micros{0}, at(0, 0.002)}}, TravelMode::car, "Once"));
    const GeoPath path(road);
    // Looking from the start finds the first passage, at about 222 m.
    EXPECT_NEAR(path.project(once.waypoints[1].point), path.cumulative()[1], 1e-6);
    // Both passages have the same coordinates, so the point alone cannot tell them apart. The
    // second argument starts the search at the corner, about 445 m along, and the match is then
    // the one at about 667 m.
    const double second = path.project(r.waypoints[2].point, path.cumulative()[2]);
    EXPECT_NEAR(second, path.cumulative()[3], 1e-6);
}

}  // namespace
