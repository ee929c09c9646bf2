/*
 * Checks the spherical distance, bearing, destination, interpolation and path length functions
 * against reference tables and against each other. Inverse rows turn two points into a distance
 * and a bearing; direct rows turn a start, a bearing and a distance into an end point. Comparisons
 * with reference values allow a small tolerance, while chosen edge cases demand one exact double.
 * Angles are cyclic, so longitudes are compared modulo a whole turn and bearings are first brought
 * into one range.
 */
#include "route_core/geo/geodesy.h"
#include "testing/geo_points.h"

#include <gtest/gtest.h>

#include <cmath>

namespace route_core {
namespace {

using testing_support::at;

// Longitudes that differ by a whole turn are the same meridian.
double lngDifference(double a, double b) { return std::abs(flooredMod(a - b + 180, 360) - 180); }

// Reference values from GeographicLib's GeodSolve on a sphere of radius 6371008.8 m:
//   GeodSolve -e 6371008.8 0 -i -p 12 -f   (lat1 lng1 lat2 lng2 -> azi1, s12)
struct Inverse {
    double lat1, lng1, lat2, lng2;
    double azimuth;  // GeodSolve's azi1, in (-180, 180]
    double metres;
};
// The rows cover short and long arcs, an antimeridian crossing and due-north and due-west lines.
// From 89.9, 0 to 89.9, 180 the shortest way runs over the pole: 0.2 degrees of arc at about
// 111195.08 m each is 22239.016 m, at azimuth 0.
const Inverse kInverse[] = {
    {0, 0, 0, 1, 90.000000000000000, 111195.0802335329},
    {35.6892, 51.3890, 36.2605, 59.6168, 82.685092779964208, 742891.5986888522},
    {51.5, -0.12, 40.7128, -74.006, -71.659597162644644, 5571001.1869972637},
    {10, 179.5, -5, -179.8, 177.307615588097434, 1669727.5365231121},
    {89.9, 0, 89.9, 180, 0.000000000000000, 22239.0160467053},
    {0, 10, 0, 9, -90.000000000000000, 111195.0802335329},
    {10, 20, 11, 20, 0.000000000000000, 111195.0802335328},
    {35, 51, 35.00001, 51.00001, 39.322685312691895, 1.4373915785},
    {-33.8688, 151.2093, -37.8136, 144.9631, -129.719243814792890, 713428.4661481323},
};

TEST(Geodesy, DistanceAndBearingMatchGeodSolveOnTheSphere) {
    for (const Inverse& c : kInverse) {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lng1 << " -> " << c.lat2 << "," << c.lng2);
        const GeoPoint a = at(c.lat1, c.lng1), b = at(c.lat2, c.lng2);
        // The tolerance is a micrometre plus a relative part. The 5571 km row gets about 6.6 µm,
        // while on the 1.4 m row the fixed part is practically all of it.
        EXPECT_NEAR(distanceBetween(a, b), c.metres, 1e-6 + c.metres * 1e-12);
        EXPECT_NEAR(distanceBetween(b, a), c.metres, 1e-6 + c.metres * 1e-12);
        const double bearing = bearingBetween(a, b);
        EXPECT_GE(bearing, 0);
        EXPECT_LT(bearing, 360);
        // The reference azimuth is signed, so it is folded first: -71.66 becomes 288.34.
        EXPECT_NEAR(bearing, flooredMod(c.azimuth, 360), 1e-9);
    }
}

// GeodSolve -e 6371008.8 0 -p 12 -f   (lat1 lng1 azi1 s12 -> lat2, lng2)
struct Direct {
    double lat, lng, bearing, metres;
    double lat2, lng2;
};
// The row from 60 north passes the pole: 3400 km is about 30.577 degrees, which would reach
// 90.577, so the latitude comes back down to 89.423 and the longitude flips from 10 to -170.
const Direct kDirect[] = {
    {35.7, 51.4, 45, 10000, 35.763566161334317, 51.478369182474530},
    {0, 179.9, 90, 50000, 0.000000000000000, -179.650339818137724},
    {-33.9, 151.2, 200, 1000000, -42.284265592013348, 147.055840526906650},
    {60, 10, 0, 3400000, 89.423107633365703, -170.000000000000000},
    {0, -179, 270, 111195.08023353292, 0.000000000000000, -180.000000000000000},
    {35.6892, 51.3890, 70, 0, 35.6892, 51.3890},
};

TEST(Geodesy, DestinationMatchesGeodSolveOnTheSphere) {
    for (const Direct& c : kDirect) {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lng << " " << c.bearing << " " << c.metres);
        // The start has an altitude so that the checks below can see it carried to the result
        // unchanged.
        const GeoPoint d = destination(at(c.lat, c.lng, 12.5), c.bearing, c.metres);
        EXPECT_NEAR(d.lat, c.lat2, 1e-9);
        // A plain subtraction would report almost 360 if the result fell just below +180 where the
        // table says -180.
        EXPECT_NEAR(lngDifference(d.lng, c.lng2), 0, 1e-9);
        EXPECT_GE(d.lng, -180);
        EXPECT_LT(d.lng, 180);
        EXPECT_EQ(d.altitude, 12.5);
        EXPECT_FALSE(d.time);
    }
}

TEST(Geodesy, DestinationWrapsTheAntimeridianIntoTheHalfOpenRange) {
    // One degree east of 179 lands on the antimeridian, which reads as -180, never +180.
    EXPECT_EQ(destination(at(0, 179), 90, 111195.08023353292).lng, -180);
    // A quarter of the circumference is 90 degrees of arc, so this reaches the same meridian from
    // much further away.
    EXPECT_EQ(destination(at(0, 90), 90, kPi * kEarthRadius / 2).lng, -180);
    const GeoPoint across = destination(at(0, 179.9), 90, 50000);
    // 50 km is about 0.45 degrees here, so 179.9 runs on to 180.35 and reads as -179.65.
    EXPECT_LT(across.lng, -179);
}

TEST(Geodesy, InterpolateFollowsTheGreatCircle) {
    // Points at a fraction of the GeodSolve distance along azi1 from the first point.
    struct Case {
        GeoPoint a, b;
        double f;
        double lat, lng;
    };
    // The third row crosses the antimeridian, where averaging 179.5 and -179.8 would give -0.15,
    // on the wrong side of the globe.
    const Case cases[] = {
        {at(35.6892, 51.3890), at(36.2605, 59.6168), 0.25, 35.884584111288348, 53.433888512160834},
        {at(35.6892, 51.3890), at(36.2605, 59.6168), 0.8, 36.191379469206368, 57.962610902085046},
        {at(10, 179.5), at(-5, -179.8), 0.5, 2.500046584545268, 179.852011850287056},
        {at(35.6892, 51.3890), at(36.2605, 59.6168), 0, 35.6892, 51.3890},
        {at(35.6892, 51.3890), at(36.2605, 59.6168), 1, 36.2605, 59.6168},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const GeoPoint p = interpolate(c.a, c.b, c.f);
        EXPECT_NEAR(p.lat, c.lat, 1e-9);
        EXPECT_NEAR(lngDifference(p.lng, c.lng), 0, 1e-9);
        EXPECT_FALSE(p.altitude);
        EXPECT_FALSE(p.time);
    }
}

TEST(Geodesy, InterpolateAltitude) {
    struct Case {
        std::optional<double> a, b;
        double f;
        std::optional<double> expected;
    };
    // With both altitudes the result is linear: 100 + 0.25 * 100 = 125. With only one, that value
    // holds at either end, even at fraction 0 when the first is missing.
    const Case cases[] = {
        {100, 200, 0.25, 125},         {100, 200, 1, 200},
        {std::nullopt, 200, 0, 200},   {std::nullopt, 200, 0.7, 200},
        {100, std::nullopt, 0.7, 100}, {std::nullopt, std::nullopt, 0.5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpolate(at(1, 2, c.a), at(1.5, 2.5, c.b), c.f).altitude, c.expected);
    }
}

TEST(Geodesy, InterpolateOfNearlyEqualPointsKeepsTheFirstPosition) {
    // 1e-7 degrees of latitude is about 1.1 cm; 5e-11 degrees is about 5.6 µm, below 1e-12 rad.
    const GeoPoint a = at(35.0, 51.0, 10), b = at(35.0 + 5e-11, 51.0, 20);
    const GeoPoint mid = interpolate(a, b, 0.5);
    EXPECT_EQ(mid.lat, a.lat);
    EXPECT_EQ(mid.lng, a.lng);
    // Only the position is held at the first point; the altitude is still interpolated, halfway
    // from 10 to 20.
    EXPECT_EQ(mid.altitude, 15);
    const GeoPoint same = interpolate(a, a, 0.3);
    EXPECT_EQ(same.lat, a.lat);
    // Identical points span a zero angle, and a formula dividing by its sine would yield 0/0.
    EXPECT_FALSE(std::isnan(same.lng));
}

TEST(Geodesy, SegmentGivesExactlyWhatInterpolateAndBearingGive) {
    // The timeline walks segments through it; its samples must not move by a bit.
    const std::pair<GeoPoint, GeoPoint> pairs[] = {
        {at(35.6892, 51.3890, 1200), at(36.2605, 59.6168, 900)},
        {at(10, 179.5), at(-5, -179.8)},
        {at(35.0, 51.0, 10), at(35.0 + 5e-11, 51.0, 20)},
        {at(35.0, 51.0), at(35.0, 51.0)},
        {at(-33.9, 18.4), at(51.5, -0.12, 30)},
        {at(89.9, 10), at(89.9, -170)},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << a.lat << "," << a.lng << " -> " << b.lat << "," << b.lng);
        const GreatCircleEnd ea(a), eb(b);
        const GreatCircleSegment segment(ea, eb);
        EXPECT_EQ(segment.bearing(), bearingBetween(a, b));
        for (double f : {0.0, 1e-9, 0.25, 0.5, 0.8, 1.0}) {
            // Equality is exact here, so regrouping the arithmetic on just one side can fail this
            // test even if the result is equally accurate.
            const GeoPoint expected = interpolate(a, b, f), got = segment.at(f);
            EXPECT_EQ(got.lat, expected.lat);
            EXPECT_EQ(got.lng, expected.lng);
            EXPECT_EQ(got.altitude, expected.altitude);
        }
    }
}

TEST(Geodesy, DistanceEdgeCases) {
    EXPECT_EQ(distanceBetween(at(35.7, 51.4), at(35.7, 51.4)), 0);
    // Antipodes: rounding can push the haversine term over 1, which the cap keeps from NaN.
    const std::pair<GeoPoint, GeoPoint> antipodes[] = {{at(0, 0), at(0, 180)},
                                                       {at(45, 0), at(-45, 180)},
                                                       {at(30.5, 10), at(-30.5, -170)},
                                                       {at(89.9, 0), at(-89.9, 180)}};
    // 12742017.6 is twice the radius, so the expected value is half the circumference, about 20015
    // km.
    for (const auto& [a, b] : antipodes) EXPECT_NEAR(distanceBetween(a, b), 12742017.6 * kPi / 2, 1e-6);
    EXPECT_EQ(distanceBetween(at(0, 0), at(0, 180)), 12742017.6 * kPi / 2);
}

TEST(Geodesy, BearingStaysInTheHalfOpenCircle) {
    EXPECT_EQ(bearingBetween(at(10, 20), at(11, 20)), 0);
    EXPECT_EQ(bearingBetween(at(0, 10), at(0, 9)), 270);
    EXPECT_EQ(bearingBetween(at(0, 0), at(0, 1)), 90);
    EXPECT_EQ(bearingBetween(at(10, 20), at(9, 20)), 180);
    // A hair west of north is just under 360, never 360 itself.
    const double nearlyNorth = bearingBetween(at(0, 0), at(1, -1e-15));
    // The angle west of north is about 1e-15 rad, or 5.7e-14 degrees, roughly one step of a double
    // just below 360.
    EXPECT_LT(nearlyNorth, 360);
    EXPECT_GT(nearlyNorth, 359.9);
    // Adding 360 to so small a negative rounds to 360 itself, which lies outside the range and has
    // to read as 0.
    EXPECT_EQ(flooredMod(-1e-20, 360), 0);
    EXPECT_EQ(flooredMod(-90, 360), 270);
    EXPECT_EQ(flooredMod(720, 360), 0);
}

TEST(Geodesy, PathLengthSumsTheLegs) {
    EXPECT_EQ(pathLength({}), 0);
    EXPECT_EQ(pathLength({at(1, 2)}), 0);
    const std::vector<GeoPoint> points = {at(0, 0), at(0, 1), at(1, 1)};
    EXPECT_DOUBLE_EQ(pathLength(points), distanceBetween(points[0], points[1]) + distanceBetween(points[1], points[2]));
    // Going out and back counts both legs, although the path ends where it began.
    EXPECT_NEAR(pathLength({at(0, 0), at(0, 1), at(0, 0)}), 2 * 111195.0802335329, 1e-6);
}

}  // namespace
}  // namespace route_core
