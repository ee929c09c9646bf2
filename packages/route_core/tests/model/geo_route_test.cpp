/*
 * Checks when a route counts as closed, how long it is and which differences make two routes
 * unequal. The closed cases place their end points by measured distance from the start, searching
 * neighbouring doubles around one metre so that the limit itself is tested. The equality cases
 * change one thing at a time in a copy and expect it to differ.
 */
#include "route_core/foundation_names.h"
#include "route_core/geo/geodesy.h"
#include "route_core/model/geo_route.h"

#include <gtest/gtest.h>

#include <cmath>

namespace route_core {
namespace {

GeoPoint pt(double lat, double lng) {
    GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// The nearest latitude north of `from` whose distance reaches `metres`, and the one just short.
std::pair<GeoPoint, GeoPoint> aroundDistance(const GeoPoint& from, double metres) {
    // The computed point can land on either side of the limit through rounding, so it is only a
    // starting guess for the two walks below.
    GeoPoint p = destination(from, 0, metres);
    // Restoring the longitude leaves latitude as the only value that varies, so each step north
    // can only lengthen the distance.
    p.lng = from.lng;
    while (distanceBetween(from, p) >= metres) p.lat = std::nextafter(p.lat, -90.0);
    // At this point p is under the limit, so it is kept before the climb back to the first
    // latitude that reaches it. Near 35.7 degrees neighbouring doubles lie about 7e-15 degrees
    // apart, less than a nanometre on the ground.
    GeoPoint shortOf = p;
    while (distanceBetween(from, p) < metres) p.lat = std::nextafter(p.lat, 90.0);
    return {p, shortOf};
}

GeoRoute route(std::vector<GeoPoint> points) {
    GeoRoute r;
    r.name = QStringLiteral("R");
    r.points = std::move(points);
    return r;
}

TEST(GeoRoute, IsClosed) {
    const GeoPoint start = pt(35.7, 51.4);
    const GeoPoint far = destination(start, 90, 500);
    const auto [oneMetre, justUnder] = aroundDistance(start, 1.0);
    // The table below relies on these two points straddling the limit, so the test stops here if
    // they do not.
    ASSERT_GE(distanceBetween(start, oneMetre), 1.0);
    ASSERT_LT(distanceBetween(start, justUnder), 1.0);
    struct Case {
        const char* name;
        std::vector<GeoPoint> points;
        bool closed;
    };
    // A route needs at least three points and a gap strictly below 1 m: a gap of 1 m stays open,
    // and two points on one place do not count.
    const Case cases[] = {
        {"two points on one place", {start, start}, false},
        {"three points, 0.5 m gap", {start, far, destination(start, 10, 0.5)}, true},
        {"three points, exactly 1 m gap", {start, far, oneMetre}, false},
        {"three points, just under 1 m", {start, far, justUnder}, true},
        {"three points ending on the start", {start, far, start}, true},
        {"open", {start, far, destination(far, 0, 500)}, false},
        {"empty", {}, false},
        {"one point", {start}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(route(c.points).isClosed(), c.closed) << c.name;
}

TEST(GeoRoute, DistanceAndEquality) {
    const GeoRoute a = route({pt(0, 0), pt(0, 1), pt(1, 1)});
    EXPECT_DOUBLE_EQ(a.distanceMeters(), pathLength(a.points));
    EXPECT_EQ(route({}).distanceMeters(), 0);
    EXPECT_EQ(a, route({pt(0, 0), pt(0, 1), pt(1, 1)}));
    EXPECT_NE(a, a.withName(QStringLiteral("S")));
    EXPECT_NE(a, a.withFormat(RouteFormat::kml));
    EXPECT_NE(a, route({pt(0, 0), pt(0, 1)}));
    Waypoint w;
    w.name = QStringLiteral("W");
    w.point = pt(0, 1);
    EXPECT_NE(a, a.withWaypoints({w}));
    // Name and position match and only the pause differs, so equality has to look inside the
    // waypoints and not just count them.
    EXPECT_NE(a.withWaypoints({w}), a.withWaypoints({w.withPause(Micros(1))}));
}

}  // namespace
}  // namespace route_core
