/*
 * Builds detours over a five-point route on the equator and checks where each one leaves the
 * route, where it comes back and what the joined route then holds. applyDetour takes a base route
 * and a detour from makeDetour, and its result carries both inputs, the new route and three
 * distances. leaveAtMeters and rejoinBaseMeters are measured along the base route, while
 * rejoinAtMeters is measured along the joined one. detourLive and metersToDetourStart do the same
 * work for a position already reached, and the map form is held to exact JSON text and exact
 * refusal messages.
 */
#include "route_core/detour/detour.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geodesy.h"
#include "testing/geo_points.h"
#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using namespace route_core;

namespace {

using testing_support::at;

// Five points along the equator, 0.001° (about 111 m) apart, a waypoint on each.
GeoRoute baseRoute() {
    GeoRoute r;
    r.name = "Equator";
    r.format = RouteFormat::kml;
    for (int i = 0; i < 5; ++i) {
        r.points.push_back(at(0, 0.001 * i));
        // The name carries the point's index, so a list of surviving names shows directly which
        // base points were kept.
        r.waypoints.push_back(Waypoint{QString("W%1").arg(i), at(0, 0.001 * i), Micros{0}});
    }
    return r;
}

// Measured with the library's own function, so that expected values such as 3 * step() agree with
// route distances to 1e-6 m.
double step() { return distanceBetween(at(0, 0), at(0, 0.001)); }

QStringList names(const std::vector<Waypoint>& ws) {
    QStringList out;
    for (const Waypoint& w : ws) out << w.name;
    return out;
}

TEST(DetourTest, NeedsTwoPoints) {
    // A plain try block, because the error's name and message are checked as well as its type.
    try {
        Detour("d", {at(0, 0)});
        ADD_FAILURE() << "no failure";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), "path");
        EXPECT_EQ(e.message(), "Needs two points");
    }
}

TEST(DetourTest, SplicesALoopNorthOfTheRoute) {
    const GeoRoute base = baseRoute();
    // Without a leave distance both ends are projected onto the route. They lie about 11 m north
    // of W1 and W3, so the nearest places are those vertices, 1 and 3 steps along.
    const auto detour = makeDetour("Around", {at(0.0001, 0.001), at(0.0001, 0.003)});
    const auto d = applyDetour(base, detour);

    EXPECT_EQ(d->detour, detour);
    EXPECT_EQ(d->base, base);
    EXPECT_NEAR(d->leaveAtMeters, step(), 1e-6);
    EXPECT_NEAR(d->rejoinBaseMeters, 3 * step(), 1e-6);
    EXPECT_EQ(d->route.name, "Equator");
    EXPECT_EQ(d->route.format, RouteFormat::kml);
    // Up to the leave point, the detour, then on from the rejoin point.
    ASSERT_GE(d->route.points.size(), 6u);
    EXPECT_EQ(d->route.points.front(), at(0, 0));
    EXPECT_EQ(d->route.points.back(), at(0, 0.004));
    // One step along the base, 11 m up, two steps across and 11 m down make about 356 m, against
    // about 334 m to the same place on the base route.
    const double expectedRejoin =
        pathLength({at(0, 0), at(0, 0.001), at(0.0001, 0.001), at(0.0001, 0.003), at(0, 0.003)});
    EXPECT_NEAR(d->rejoinAtMeters, expectedRejoin, 1e-6);

    // Waypoints exactly at leave and rejoin stay; the one between is dropped.
    EXPECT_EQ(names(d->route.waypoints), (QStringList{"W0", "W1", "W3", "W4"}));

    // The skipped stretch includes both of its ends, so leaving at step 1 and rejoining at step 3
    // gives three points.
    const auto skipped = d->skippedPoints();
    ASSERT_EQ(skipped.size(), 3u);
    EXPECT_NEAR(skipped[0].lng, 0.001, 1e-12);
    EXPECT_NEAR(skipped[1].lng, 0.002, 1e-12);
    EXPECT_NEAR(skipped[2].lng, 0.003, 1e-12);

    // Leave point, the detour's two own points, rejoin point. The own points must come through
    // unchanged; the two ends are computed and get a tolerance.
    const auto stretch = d->detourPoints();
    ASSERT_EQ(stretch.size(), 4u);
    EXPECT_NEAR(stretch[0].lng, 0.001, 1e-12);
    EXPECT_EQ(stretch[1], at(0.0001, 0.001));
    EXPECT_EQ(stretch[2], at(0.0001, 0.003));
    EXPECT_NEAR(stretch[3].lng, 0.003, 1e-9);
    EXPECT_NEAR(stretch[3].lat, 0, 1e-9);
}

TEST(DetourTest, LeaveDistancesAreClampedAndCutMidSegment) {
    const GeoRoute base = baseRoute();
    struct Case {
        const char* what;
        double leaveAt;
        double expected;
    };
    // The base route is 4 steps, about 445 m, long. 150 m lies about 39 m into the second segment,
    // so a new point has to be cut there.
    const Case cases[] = {{"beyond the end", 1e6, 4 * step()}, {"before the start", -50, 0}, {"mid segment", 150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = applyDetour(base, makeDetour("d", {at(0.001, 0.0015), at(0.001, 0.0035)}, c.leaveAt));
        EXPECT_NEAR(d->leaveAtMeters, c.expected, 1e-6);
        // Matters most for the first case: the detour's end projects to 3.5 steps, behind the
        // leave point at 4, and the rejoin point may not lie behind it.
        EXPECT_GE(d->rejoinBaseMeters, d->leaveAtMeters);
        // The route runs exactly up to the leave point before the detour begins.
        const double before = pathLength(std::vector<GeoPoint>(
            d->route.points.begin(), std::find(d->route.points.begin(), d->route.points.end(), at(0.001, 0.0015))));
        // The copied range stops just before the detour's first point, so its last point is the
        // leave point.
        EXPECT_NEAR(before, c.expected, 1e-3);
    }
}

TEST(DetourTest, WithoutRejoinTheRouteEndsWithTheDetour) {
    const GeoRoute base = baseRoute();
    const auto d = applyDetour(base, makeDetour("Away", {at(0.0001, 0.001), at(0.002, 0.001)}, std::nullopt, false));
    EXPECT_EQ(d->route.points.back(), at(0.002, 0.001));
    EXPECT_NEAR(d->rejoinAtMeters, pathLength(d->route.points), 1e-9);
    // With no rejoin the rest of the base counts as skipped: the leave point at step 1 and the
    // vertices at steps 2, 3 and 4.
    EXPECT_NEAR(d->rejoinBaseMeters, base.distanceMeters(), 1e-6);
    EXPECT_EQ(names(d->route.waypoints), (QStringList{"W0", "W1"}));
    EXPECT_EQ(d->skippedPoints().size(), 4u);
}

TEST(DetourTest, NoSkippedStretchWhenLeavingAndRejoiningTogether) {
    const auto d =
        applyDetour(baseRoute(), makeDetour("Spur", {at(0.0001, 0.002), at(0.0005, 0.002), at(0.0001, 0.002)}));
    // Both ends project to 2 steps along, so the skipped stretch has no length and gives an empty
    // list, not two coinciding points.
    EXPECT_LT(std::abs(d->rejoinBaseMeters - d->leaveAtMeters), 0.5);
    EXPECT_TRUE(d->skippedPoints().empty());
    EXPECT_FALSE(d->detourPoints().empty());
}

TEST(DetourTest, LiveDetourLeavesNowOrAtItsStartAhead) {
    const GeoRoute base = baseRoute();
    const auto ahead = makeDetour("Ahead", {at(0.0001, 0.003), at(0.0001, 0.0035)});
    // From 50 m, now leaves on the spot, while atStart waits for the projection of the detour's
    // first point, about 334 m along.
    EXPECT_NEAR(detourLive(base, ahead, DetourLeave::now, 50)->leaveAtMeters, 50, 1e-9);
    EXPECT_NEAR(detourLive(base, ahead, DetourLeave::atStart, 50)->leaveAtMeters, 3 * step(), 1e-6);
    EXPECT_NEAR(metersToDetourStart(base, ahead, 100), 3 * step() - 100, 1e-6);

    // A detour starting behind the position projects at or after it.
    const auto behind = makeDetour("Behind", {at(0.0001, 0.001), at(0.0001, 0.004)});
    const auto d = detourLive(base, behind, DetourLeave::atStart, 300);
    // The detour's start is about 111 m along and already passed at 300 m. The 1e-9 only allows
    // for rounding.
    EXPECT_GE(d->leaveAtMeters, 300 - 1e-9);
    EXPECT_GE(metersToDetourStart(base, behind, 300), -1e-9);
}

TEST(DetourTest, MapFormRoundTrips) {
    const auto plain = makeDetour("Plain", {at(1, 2), at(3.5, 4)});
    const Json m = plain->toMap();
    // A missing leave distance and the default rejoin are not written; reading fills them in again
    // as no value and true.
    EXPECT_EQ(encodeJson(m), R"({"name":"Plain","points":[[1.0,2.0],[3.5,4.0]]})");
    const auto back = Detour::fromMap(m);
    EXPECT_EQ(back->name(), "Plain");
    EXPECT_EQ(back->points(), plain->points());
    EXPECT_FALSE(back->leaveAtMeters());
    EXPECT_TRUE(back->rejoin());

    const auto full = makeDetour("Full", {at(1, 2), at(3, 4)}, 12.5, false);
    EXPECT_EQ(encodeJson(full->toMap()),
              R"({"name":"Full","points":[[1.0,2.0],[3.0,4.0]],"leaveAtMeters":12.5,"rejoin":false})");
    const auto fullBack = Detour::fromMap(full->toMap());
    EXPECT_EQ(fullBack->leaveAtMeters(), 12.5);
    EXPECT_FALSE(fullBack->rejoin());
}

TEST(DetourTest, MapFormRefusesBadInput) {
    struct Case {
        const char* json;
        QString message;  // empty: accepted
    };
    const QString needsPoints = "A detour needs \"points\": [[lat, lng], ...]";
    // A wrong overall shape or fewer than two points gives the general message; a bad entry is
    // quoted as it was parsed. Latitude ends at 90 and longitude at 180.
    const Case cases[] = {
        {R"({"points":[[1,2]]})", needsPoints},
        {R"({"name":"x"})", needsPoints},
        {R"({"points":"1,2;3,4"})", needsPoints},
        {R"([[1,2],[3,4]])", needsPoints},
        {R"({"points":[[1,2],[91,2]]})", "Not a [lat, lng] point: [91, 2]"},
        {R"({"points":[[1,2],[1,180.5]]})", "Not a [lat, lng] point: [1, 180.5]"},
        {R"({"points":[[1,2,3],[1,2]]})", "Not a [lat, lng] point: [1, 2, 3]"},
        {R"({"points":[[1.5,"a"],[1,2]]})", "Not a [lat, lng] point: [1.5, a]"},
        {R"({"points":["x",[1,2]]})", "Not a [lat, lng] point: x"},
        {R"({"points":[{"lat":1},[1,2]]})", "Not a [lat, lng] point: {lat: 1}"},
        {R"({"points":[[1,2],[3,4]],"leaveAtMeters":"10"})", "\"leaveAtMeters\" must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Detour::fromMap(Json::parse(c.json));
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }

    // The text "false" is not the boolean, so rejoin stays true. A null leave distance counts as
    // absent, whereas the text "10" above is refused.
    const auto lenient =
        Detour::fromMap(Json::parse(R"({"points":[[1,2],[3,4]],"rejoin":"false","leaveAtMeters":null})"));
    EXPECT_TRUE(lenient->rejoin());
    EXPECT_EQ(lenient->name(), "Detour");
    EXPECT_FALSE(lenient->leaveAtMeters());
    EXPECT_EQ(Detour::fromMap(Json::parse(R"({"name":5,"points":[[1,2],[3,4]]})"))->name(), "5");
    EXPECT_EQ(Detour::fromMap(Json::parse(R"({"name":null,"points":[[1,2],[3,4]]})"))->name(), "Detour");
}

}  // namespace
