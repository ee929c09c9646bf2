#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"
#include "testing/geo_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace route_core {
namespace {

using testing_support::at;

GeoPoint east(double metres) { return destination(at(0, 0), 90, metres); }

// 1 000 m east along the equator, then 500 m north: a turn at the interior point.
std::vector<GeoPoint> elbow() { return {east(0), east(1000), destination(east(1000), 0, 500)}; }

double gap(const GeoPoint& a, const GeoPoint& b) { return distanceBetween(a, b); }

// The last longitude east of `from` that is at most `metres` away, and the first beyond it.
std::pair<GeoPoint, GeoPoint> around(const GeoPoint& from, double metres) {
    GeoPoint p = destination(from, 90, metres);
    p.lat = from.lat;
    while (gap(from, p) <= metres) p.lng = std::nextafter(p.lng, 180.0);
    GeoPoint beyond = p;
    while (gap(from, p) > metres) p.lng = std::nextafter(p.lng, -180.0);
    return {p, beyond};
}
GeoPoint lastWithin(const GeoPoint& from, double metres) { return around(from, metres).first; }

TEST(GeoPath, DropsNearDuplicatesAgainstTheLastKeptPoint) {
    struct Case {
        const char* name;
        std::vector<GeoPoint> points;
        size_t kept;
    };
    const GeoPoint a = east(0);
    // Far from zero, one step of the last bit is under a nanometre.
    const GeoPoint tehran = at(35.7, 51.4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"second 0.5 mm from the first", {a, east(0.0005), east(10)}, 2},
        // Each step is 0.6 mm, but the third lies 1.2 mm from the kept first point.
        {"creeping steps", {a, east(0.0006), east(0.0012)}, 2},
        {"1 mm is dropped", {tehran, lastWithin(tehran, 0.001), destination(tehran, 0, 10)}, 2},
        {"just over 1 mm is kept", {tehran, around(tehran, 0.001).second, destination(tehran, 0, 10)}, 3},
        {"a point that is not a number", {a, at(nan, 0), east(10)}, 2},
        {"all distinct", {a, east(1), east(2), east(3)}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeoPath path(c.points);
        EXPECT_EQ(path.points().size(), c.kept);
        EXPECT_EQ(path.points().front(), c.points.front());
        ASSERT_EQ(path.cumulative().size(), c.kept);
        EXPECT_EQ(path.cumulative()[0], 0);
        for (size_t i = 1; i < c.kept; ++i) {
            EXPECT_GT(path.cumulative()[i] - path.cumulative()[i - 1], 0.001);
            EXPECT_DOUBLE_EQ(path.cumulative()[i] - path.cumulative()[i - 1],
                             gap(path.points()[i - 1], path.points()[i]));
        }
        EXPECT_EQ(path.length(), path.cumulative().back());
    }
}

TEST(GeoPath, NeedsTwoDistinctPoints) {
    const std::pair<std::vector<GeoPoint>, int> cases[] = {
        {{east(0), east(0.0005)}, 2},
        {{east(0)}, 1},
        {{}, 0},
        {{east(5), east(5), east(5.0004)}, 3},
    };
    for (const auto& [points, count] : cases) {
        try {
            GeoPath path(points);
            ADD_FAILURE() << count;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(
                e.toString(),
                QStringLiteral("Invalid argument (points): A path needs at least two distinct points: %1").arg(count));
        }
    }
}

TEST(GeoPath, PointAndBearingLookups) {
    const std::vector<GeoPoint> points = elbow();
    const GeoPath path(points);
    const double corner = path.cumulative()[1];
    ASSERT_NEAR(path.length(), 1500, 1e-6);
    struct Case {
        double distance;
        GeoPoint expected;
        double bearing;
    };
    const Case cases[] = {
        {-50, points[0], 90},
        {0, points[0], 90},
        {250, east(250), 90},
        {corner, points[1], 90},  // an interior point belongs to the segment that ends there
        {corner + 1e-6, points[1], 0},
        {1250, destination(points[1], 0, 250), 0},
        {path.length(), points[2], 0},
        {path.length() + 100, points[2], 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(gap(path.pointAt(c.distance), c.expected), 0, 1e-6);
        EXPECT_NEAR(path.bearingAt(c.distance), c.bearing, 1e-6);
    }
    EXPECT_EQ(path.bearingAt(0), bearingBetween(points[0], points[1]));
    EXPECT_EQ(path.bearingAt(path.length()), bearingBetween(points[1], points[2]));
    // Beyond the end is the last point by interpolation at fraction 1.
    EXPECT_EQ(path.pointAt(path.length() + 100), interpolate(points[1], points[2], 1));
    EXPECT_EQ(path.pointAt(-1), interpolate(points[0], points[1], 0));
    // A distance that is not a number reads as the start everywhere.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(path.pointAt(nan), points[0]);
    EXPECT_EQ(path.bearingAt(nan), bearingBetween(points[0], points[1]));
    EXPECT_EQ(path.splitAt(nan).first.size(), 2u);
    EXPECT_EQ(path.segmentAt(corner), 0u);
    EXPECT_EQ(path.segmentAt(std::nextafter(corner, 1e9)), 1u);
}

TEST(GeoPath, LookupsFindTheirSegmentOnALongPath) {
    std::vector<GeoPoint> points;
    for (int i = 0; i < 1000; ++i) points.push_back(at(0.0001 * (i % 2), 0.0002 * i, i));
    const GeoPath path(points);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double from = path.cumulative()[i], to = path.cumulative()[i + 1];
        EXPECT_EQ(path.segmentAt((from + to) / 2), i);
        EXPECT_EQ(path.segmentAt(to), i);
        EXPECT_NEAR(*path.pointAt((from + to) / 2).altitude, i + 0.5, 1e-9);
    }
}

TEST(GeoPath, SplitAt) {
    const std::vector<GeoPoint> points = elbow();
    const GeoPath path(points);
    const double corner = path.cumulative()[1];
    struct Case {
        const char* name;
        double distance;
        std::vector<GeoPoint> before;
        std::vector<GeoPoint> after;
    };
    const Case cases[] = {
        {"at the start", 0, {points[0], points[0]}, {points[0], points[1], points[2]}},
        {"before the start", -10, {points[0], points[0]}, {points[0], points[1], points[2]}},
        {"inside the first segment", 400, {points[0], east(400)}, {east(400), points[1], points[2]}},
        // Exactly at the corner the split point repeats the corner on the after side.
        {"at the interior point", corner, {points[0], points[1]}, {points[1], points[1], points[2]}},
        {"at the end", path.length(), {points[0], points[1], points[2]}, {points[2], points[2]}},
        {"beyond the end", path.length() + 5, {points[0], points[1], points[2]}, {points[2], points[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [before, after] = path.splitAt(c.distance);
        ASSERT_EQ(before.size(), c.before.size());
        ASSERT_EQ(after.size(), c.after.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(gap(before[i], c.before[i]), 0, 1e-6) << i;
        for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(gap(after[i], c.after[i]), 0, 1e-6) << i;
        // The split point is shared, and the retained points are kept as they are.
        EXPECT_EQ(before.back(), after.front());
        EXPECT_EQ(before.front(), points[0]);
        EXPECT_EQ(after.back(), points[2]);
    }
}

TEST(GeoPath, Project) {
    const std::vector<GeoPoint> points = elbow();
    const GeoPath path(points);
    const double corner = path.cumulative()[1];
    struct Case {
        const char* name;
        GeoPoint point;
        double from;
        double expected;
    };
    const Case cases[] = {
        {"on the line", east(300), 0, 300},
        {"beside the first segment", destination(east(300), 180, 40), 0, 300},
        {"beside the second segment", destination(destination(points[1], 0, 200), 90, 30), 0, corner + 200},
        {"before the start", destination(east(0), 270, 100), 0, 0},
        {"beyond the end", destination(points[2], 0, 100), 0, path.length()},
        {"negative from searches everything", east(300), -500, 300},
        {"closest lies before from", east(300), 600, 600},
        {"from inside a later segment", destination(points[1], 0, 100), 1200, 1200},
        {"from beyond the length", east(300), 5000, path.length()},
        {"from on the answer", east(300), 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(path.project(c.point, c.from), c.expected, 1e-3);
    }
}

TEST(GeoPath, ProjectPrefersTheEarlierOfEquallyCloseSegments) {
    // Out along the equator, a short step north, and back along the parallel 0.002 degrees up:
    // the point halfway between them in the middle is as close to the way out as to the way back.
    const std::vector<GeoPoint> points = {at(0, 0), at(0, 0.01), at(0.002, 0.01), at(0.002, 0)};
    const GeoPath path(points);
    const double c1 = path.cumulative()[1];
    EXPECT_NEAR(path.project(at(0.001, 0.005)), c1 / 2, 1e-6);
    // Searching from past the way out finds the way back.
    const double c2 = path.cumulative()[2], c3 = path.cumulative()[3];
    EXPECT_NEAR(path.project(at(0.001, 0.005), c1 + 1), (c2 + c3) / 2, 1e-3);
}

}  // namespace
}  // namespace route_core
