/*
 * Checks the edits on a route's points: finding the nearest segment, then inserting, moving,
 * merging and removing. Each edit returns a new route, so the tests compare the result with the
 * route that went in and expect name, format and stops to be carried over. Insertion takes a
 * segment index and the other edits take point indices, which is why their range errors read
 * differently. Refusals are compared by the full text of the error.
 */
#include "route_core/edit/route_edit.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "testing/geo_points.h"

#include <gtest/gtest.h>

#include <functional>

using namespace route_core;

namespace {

using testing_support::at;

// Name, format and a stop with a 30 s pause are filled in so that an edit that loses one of them
// fails a comparison.
GeoRoute routeOf(std::vector<GeoPoint> points) {
    GeoRoute r;
    r.name = QStringLiteral("Ride");
    r.format = RouteFormat::kml;
    r.points = std::move(points);
    r.waypoints = {Waypoint{QStringLiteral("Start"), at(0, 0), std::chrono::seconds(30)}};
    return r;
}

// Points along the equator every 0.001 degrees (about 111 m).
GeoRoute straight(int count) {
    std::vector<GeoPoint> pts;
    for (int i = 0; i < count; ++i) pts.push_back(at(0, 0.001 * i));
    return routeOf(pts);
}

const DateTime kTen = DateTime::local(2025, 3, 14, 10, 0, 0);

// Catches Error only; anything else thrown passes through and fails the test. An operation that
// succeeds yields "no error", which matches none of the expected texts.
QString errorText(const std::function<void()>& op) {
    try {
        op();
    } catch (const Error& e) {
        return e.toString();
    }
    return QStringLiteral("no error");
}

}  // namespace

TEST(RouteEditingNearest, PicksSegmentByFlatDistance) {
    // At 60 degrees a degree of longitude is half as long: a point 0.0008 degrees east of the
    // northward segment is nearer to it than to the eastward one 0.0008 degrees south.
    const GeoRoute corner = routeOf({at(60, 0), at(60, 0.002), at(60.001, 0.002)});
    // In the scaled case the point is 0.0008 degrees of latitude from segment 0 and 0.0008 * 0.5 =
    // 0.0004 from segment 1. Unscaled, the two would be level but for rounding. Points past either
    // end belong to the end segment. With one point or none the answer is 0 and not an error,
    // although there is no such segment.
    struct Case {
        const char* name;
        GeoRoute route;
        GeoPoint point;
        int segment;
    } cases[] = {
        {"on the second segment", straight(4), at(0.0001, 0.0015), 1},
        {"beyond the last end", straight(4), at(0, 0.01), 2},
        {"before the start", straight(4), at(0.0002, -0.01), 0},
        {"shared vertex ties to the lower", straight(3), at(0, 0.001), 0},
        {"longitude scaled by latitude", corner, at(60.0008, 0.0012), 1},
        {"one point", routeOf({at(1, 1)}), at(5, 5), 0},
        {"no points", routeOf({}), at(5, 5), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RouteEditing::nearestSegment(c.route, c.point), c.segment) << c.name;
}

TEST(RouteEditingInsert, TimeAtShareAndNoAltitude) {
    // The new time is t0 plus the share of the segment at which the point projects. For a quarter
    // along, 0.001 / 0.004 = 0.25 of 10 s gives 2.5 s, and the sideways 0.0003 does not count.
    // 0.009 would give 2.25 and is held at 1. Coinciding neighbours have no length to divide by,
    // so the share is 0.
    const auto t0 = kTen;
    const auto t1 = kTen.add(std::chrono::seconds(10));
    struct Case {
        const char* name;
        std::vector<GeoPoint> points;
        GeoPoint inserted;
        std::optional<DateTime> time;
    } cases[] = {
        {"a quarter along",
         {at(0, 0).withTime(t0), at(0, 0.004).withTime(t1)},
         at(0.0003, 0.001),
         kTen.add(Micros(2'500'000))},
        {"beyond the end clamps to share 1", {at(0, 0).withTime(t0), at(0, 0.004).withTime(t1)}, at(0, 0.009), t1},
        {"before the start clamps to 0", {at(0, 0).withTime(t0), at(0, 0.004).withTime(t1)}, at(0, -0.002), t0},
        {"coinciding neighbours share 0", {at(1, 1).withTime(t0), at(1, 1).withTime(t1)}, at(1.001, 1), t0},
        {"one neighbour untimed", {at(0, 0).withTime(t0), at(0, 0.004)}, at(0, 0.001), std::nullopt},
    };
    for (const auto& c : cases) {
        const GeoRoute before = routeOf(c.points);
        // The point goes in with an altitude of 99, so the comparison below proves that it is
        // dropped.
        const GeoRoute after = RouteEditing::insertPoint(before, 0, c.inserted.withAltitude(99));
        ASSERT_EQ(after.points.size(), 3u) << c.name;
        EXPECT_EQ(after.points[1], (GeoPoint{c.inserted.lat, c.inserted.lng, std::nullopt, c.time})) << c.name;
        EXPECT_EQ(after.points[0], before.points[0]) << c.name;
        EXPECT_EQ(after.points[2], before.points[1]) << c.name;
        // Putting the old points back must give the old route again, which covers name, format and
        // stops in one comparison.
        EXPECT_EQ(after.withPoints(before.points), before) << c.name;
    }
}

TEST(RouteEditingInsert, TimeRoundsToNearestMicrosecond) {
    // A third of one microsecond rounds to zero, two thirds to one.
    const GeoRoute r = routeOf({at(0, 0).withTime(kTen), at(0, 0.003).withTime(kTen.add(Micros(1)))});
    // Cutting off the fraction instead of rounding would give kTen on both lines and fail the
    // second.
    EXPECT_EQ(RouteEditing::insertPoint(r, 0, at(0, 0.001)).points[1].time, kTen);
    EXPECT_EQ(RouteEditing::insertPoint(r, 0, at(0, 0.002)).points[1].time, kTen.add(Micros(1)));
}

TEST(RouteEditingInsert, OnLineGoesAfterNearestSegmentStart) {
    const GeoRoute r = straight(4);
    // Longitude 0.0025 falls within segment 2, between points 2 and 3, so the new point gets index
    // 3 and the old point 3 moves to 4.
    const GeoRoute after = RouteEditing::insertOnLine(r, at(0.0001, 0.0025));
    ASSERT_EQ(after.points.size(), 5u);
    EXPECT_EQ(after.points[3], at(0.0001, 0.0025));
    EXPECT_EQ(after.points[2], r.points[2]);
    EXPECT_EQ(after.points[4], r.points[3]);
}

TEST(RouteEditingMove, KeepsTimeDropsAltitude) {
    GeoRoute r = straight(3);
    // The point has an altitude before the move and the target brings another, so the result may
    // show neither 120 nor 7.
    r.points[1] = r.points[1].withAltitude(120).withTime(kTen);
    const GeoRoute after = RouteEditing::movePoint(r, 1, at(0.5, 0.5).withAltitude(7));
    EXPECT_EQ(after.points[1], (GeoPoint{0.5, 0.5, std::nullopt, kTen}));
    EXPECT_EQ(after.points[0], r.points[0]);
    EXPECT_EQ(after.waypoints, r.waypoints);
    // The route passed in keeps its altitude: the move worked on a copy.
    EXPECT_EQ(r.points[1].altitude, 120);
}

TEST(RouteEditingMoveGroup, RemovesOtherMembersAndReportsNewIndex) {
    const GeoRoute r = straight(9);
    const GeoPoint p = at(0.2, 0.2);
    struct Case {
        const char* name;
        int index;
        std::vector<int> group;
        std::vector<int> kept;  // original indices left, with `index` standing for the moved point
        // The index less the number of distinct group members below it. For index 5 and group {2,
        // 5, 7} only 2 is below, so 4; for index 8 and {0, 1, 2} it is 8 - 3 = 5. The index itself
        // may be in the group and is moved, not removed.
        int newIndex;
    } cases[] = {
        {"members on both sides", 5, {2, 5, 7}, {0, 1, 3, 4, 5, 6, 8}, 4},
        {"duplicates count once", 5, {2, 2, 7, 7}, {0, 1, 3, 4, 5, 6, 8}, 4},
        {"empty group only moves", 3, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3},
        {"all below", 8, {0, 1, 2}, {3, 4, 5, 6, 7, 8}, 5},
    };
    for (const auto& c : cases) {
        const auto moved = RouteEditing::moveGroup(r, c.index, p, c.group);
        std::vector<GeoPoint> expected;
        for (int i : c.kept) expected.push_back(i == c.index ? p : r.points[i]);
        EXPECT_EQ(moved.route.points, expected) << c.name;
        EXPECT_EQ(moved.index, c.newIndex) << c.name;
        // The returned index has to be valid in the new route, where the removals have already
        // shifted the points.
        EXPECT_EQ(moved.route.points[moved.index], p) << c.name;
        EXPECT_EQ(moved.route.waypoints, r.waypoints) << c.name;
        EXPECT_EQ(moved.route.name, r.name) << c.name;
    }
}

TEST(RouteEditingRemove, KeepsOrderAndCountsDuplicatesOnce) {
    const GeoRoute r = straight(5);
    // Indices refer to the route as passed in, in whatever order. Removing them one by one would
    // shift the later points, and the second 3 would fall outside the three points then left.
    const GeoRoute after = RouteEditing::removePoints(r, {3, 1, 3});
    EXPECT_EQ(after.points, (std::vector<GeoPoint>{r.points[0], r.points[2], r.points[4]}));
    EXPECT_EQ(after.waypoints, r.waypoints);
    EXPECT_EQ(after.format, RouteFormat::kml);
    // Two points are the least a route may keep. Counting {1, 1} as two removals would leave one
    // and be refused.
    EXPECT_EQ(RouteEditing::removePoints(straight(3), {1, 1}).points.size(), 2u);
}

TEST(RouteEditingRefusals, ExactErrorTexts) {
    const GeoRoute three = straight(3);
    // Three points have two segments, hence 0..1 for insertion but "less than 3" for points. In
    // the one-point route the nearest segment is reported as 0, and insertion then refuses it
    // against the empty range 0..-1.
    struct Case {
        const char* name;
        std::function<void()> op;
        const char* text;
    } cases[] = {
        {"insert past the last segment", [&] { RouteEditing::insertPoint(three, 2, at(0, 0)); },
         "RangeError (index): Invalid value: Not in inclusive range 0..1: 2"},
        {"insert below zero", [&] { RouteEditing::insertPoint(three, -1, at(0, 0)); },
         "RangeError (index): Invalid value: Not in inclusive range 0..1: -1"},
        {"insert into a one-point route", [&] { RouteEditing::insertOnLine(routeOf({at(0, 0)}), at(0, 0)); },
         "RangeError (index): Invalid value: Not in inclusive range 0..-1: 0"},
        {"move past the end", [&] { RouteEditing::movePoint(three, 3, at(0, 0)); },
         "RangeError (index): Index out of range: index should be less than 3: 3"},
        {"move below zero", [&] { RouteEditing::movePoint(three, -1, at(0, 0)); },
         "RangeError (index): Index out of range: index should be less than 3: -1"},
        {"remove leaving one",
         [&] {
             RouteEditing::removePoints(three, {0, 2});
         },
         "Bad state: A route needs at least two points"},
        {"remove a missing index before counting",
         [&] {
             // These indices would also leave too few points, but the missing one is reported
             // first, so the caller learns of the bad index.
             RouteEditing::removePoints(three, {0, 1, 5});
         },
         "RangeError (index): Index out of range: index should be less than 3: 5"},
        {"group removal leaving one",
         [&] {
             // The moved point survives its own group, so removing 0 and 2 leaves one point and
             // the same limit applies as for removePoints.
             RouteEditing::moveGroup(three, 1, at(0, 0), {0, 1, 2});
         },
         "Bad state: A route needs at least two points"},
        {"group member out of range", [&] { RouteEditing::moveGroup(three, 1, at(0, 0), {4}); },
         "RangeError (index): Index out of range: index should be less than 3: 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.op), QString::fromLatin1(c.text)) << c.name;
}
