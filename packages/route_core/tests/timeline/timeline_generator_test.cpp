/*
 * Pins the timelines that TimelineGenerator makes from a route, a speed and a repeat mode: where
 * each sample lies, how long a cycle lasts, how stops hold the position, and which inputs are
 * refused. Most routes are straight lines along the equator at 36 km/h, so 10 m pass per second
 * and expected values can be worked out by hand. Samples fall on the whole seconds before the
 * cycle's end; `once` adds an end sample, `loop` may add a closing leg, and `pingPong` returns the
 * same way. The last tests cover the value types around the generator.
 */
#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"
#include "route_core/timeline/timeline_generator.h"
#include "testing/geo_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace route_core {
namespace {

using testing_support::at;

// A point `metres` east of the origin along the equator.
GeoPoint east(double metres) { return destination(at(0, 0), 90, metres); }

// The middle point splits the line into two segments, so sampling has to cross a segment boundary
// even on this simple route.
GeoRoute straightRoute(double metres) {
    GeoRoute r;
    r.name = QStringLiteral("Straight");
    r.points = {east(0), east(metres / 2), east(metres)};
    return r;
}

Waypoint stopAt(GeoPoint p, int pauseSeconds) {
    Waypoint w;
    w.name = QStringLiteral("Stop");
    w.point = p;
    // The LL suffix makes the product 64 bits wide; in plain int it would overflow for pauses
    // beyond 2147 s.
    w.pause = Micros(pauseSeconds * 1'000'000LL);
    return w;
}

Timeline generate(const GeoRoute& route, double kmh, PlaybackRepeat repeat) {
    return TimelineGenerator().generate(route, TimelineOptions{SpeedProfile::custom(kmh), repeat});
}

double metresBetween(const TimelineSample& s, const GeoPoint& p) { return distanceBetween(at(s.lat, s.lng), p); }

Micros seconds(long long s) { return Micros(s * 1'000'000LL); }

// Both ends are inclusive, so {51, 80} stands for 30 samples.
struct Wait {
    long long first;
    long long last;
    bool operator==(const Wait&) const = default;
};

// The runs of whole seconds spent standing, leaving out the end sample of a `once` timeline.
std::vector<Wait> waits(const Timeline& t) {
    std::vector<Wait> out;
    const auto& s = t.samples();
    // The end sample of a `once` timeline has speed 0 as well and would otherwise count as a wait.
    const size_t regular = t.repeat() == PlaybackRepeat::once ? s.size() - 1 : s.size();
    for (size_t i = 0; i < regular; ++i) {
        if (s[i].speed != 0) continue;
        const long long second = s[i].offset.count() / 1'000'000;
        // A run grows only while the seconds are adjacent, so two stops with movement between them
        // stay separate entries.
        if (!out.empty() && out.back().last == second - 1) {
            out.back().last = second;
        } else {
            out.push_back({second, second});
        }
    }
    return out;
}

TEST(TimelineGenerator, OnceAtCarSpeedEndsWithAnEndSample) {
    const GeoRoute route = straightRoute(1000);
    const Timeline t = TimelineGenerator().generate(route, TimelineOptions{SpeedProfile::car(), PlaybackRepeat::once});
    const double v = 50 / 3.6;
    // 1000 m at 50 km/h take exactly 72 s, which gives samples 0 to 71 plus the end sample.
    ASSERT_EQ(t.samples().size(), 73u);
    EXPECT_EQ(t.repeat(), PlaybackRepeat::once);
    EXPECT_EQ(t.interval(), seconds(1));
    EXPECT_EQ(t.cycleDuration(), seconds(72));
    EXPECT_NEAR(t.cycleDistanceMeters(), 1000, 1e-6);
    const GeoPath path(route.points);
    for (int n = 0; n < 72; ++n) {
        const TimelineSample& s = t.samples()[n];
        EXPECT_EQ(s.offset, seconds(n));
        EXPECT_DOUBLE_EQ(s.speed, v);
        EXPECT_NEAR(metresBetween(s, path.pointAt(n * v)), 0, 1e-6);
        EXPECT_NEAR(s.bearing, 90, 1e-9);
        EXPECT_EQ(s.accuracy, 5.0);
        EXPECT_FALSE(s.noFix);
        EXPECT_EQ(s.timeLag, Micros(0));
        // The route's points carry no altitude, so the samples must leave it empty and not report
        // 0.
        EXPECT_FALSE(s.altitude);
    }
    // No regular sample falls on the whole-second end; the end sample stands at the last point.
    const TimelineSample& end = t.samples().back();
    EXPECT_EQ(end.offset, seconds(72));
    EXPECT_EQ(end.speed, 0);
    EXPECT_NEAR(end.bearing, 90, 1e-9);
    EXPECT_NEAR(metresBetween(end, route.points.back()), 0, 1e-9);
    EXPECT_EQ(end.accuracy, 5.0);
}

TEST(TimelineGenerator, FractionalCycleEndsAfterItsLastWholeSecond) {
    // 102 m at 36 km/h: 10.2 s, samples at 0..10 and the end sample at 10.2 s.
    const Timeline once = generate(straightRoute(102), 36, PlaybackRepeat::once);
    const Timeline loop = generate(straightRoute(51), 36, PlaybackRepeat::loop);
    EXPECT_EQ(once.samples().size(), 12u);
    // The length is measured on the sphere and carries rounding, so the duration may be off by a
    // microsecond.
    EXPECT_NEAR(static_cast<double>(once.cycleDuration().count()), 10.2e6, 1);
    EXPECT_EQ(once.samples()[10].offset, seconds(10));
    EXPECT_EQ(once.samples().back().offset, once.cycleDuration());
    // The loop closes back along the same line: 102 m again, and no end sample.
    EXPECT_EQ(loop.samples().size(), 11u);
    EXPECT_EQ(loop.samples().back().offset, seconds(10));
    EXPECT_NEAR(static_cast<double>(loop.cycleDuration().count()), 10.2e6, 1);
}

TEST(TimelineGenerator, LoopAddsTheClosingLegUnlessTheRouteIsClosed) {
    // An L: 600 m east, then 790 m north; closing leg about 992 m back to the start.
    GeoRoute open;
    open.points = {east(0), east(600), destination(east(600), 0, 790)};
    const double closing = distanceBetween(open.points.back(), open.points.front());
    const double v = 10;
    const Timeline t = generate(open, 36, PlaybackRepeat::loop);
    const double cycle = 1390 + closing;
    EXPECT_NEAR(t.cycleDistanceMeters(), cycle, 1e-6);
    EXPECT_EQ(t.cycleDuration(), secondsToMicros(t.cycleDistanceMeters() / v));
    // 1390 m plus about 992 m take roughly 238.2 s, so the samples run from 0 to 238, which is 239
    // of them; rounding up gives that count.
    EXPECT_EQ(t.samples().size(), static_cast<size_t>(std::ceil(cycle / v)));
    EXPECT_LT(t.samples().back().offset, t.cycleDuration());
    EXPECT_GT(t.samples().back().offset, t.cycleDuration() - seconds(1));
    // The last samples head back towards the start, ending near it.
    EXPECT_LT(metresBetween(t.samples().back(), open.points.front()), v);
    EXPECT_NEAR(t.samples().back().bearing, bearingBetween(open.points.back(), open.points.front()), 1e-9);

    // Closed (last point 0.5 m from the first): the cycle is the route as it is.
    GeoRoute closed = open;
    closed.points.push_back(destination(east(0), 0, 0.5));
    ASSERT_TRUE(closed.isClosed());
    const Timeline c = generate(closed, 36, PlaybackRepeat::loop);
    // No closing leg is added here: the half metre left open is not travelled, and the cycle
    // equals the route's own length.
    EXPECT_NEAR(c.cycleDistanceMeters(), closed.distanceMeters(), 1e-6);
    EXPECT_EQ(c.samples().size(), static_cast<size_t>(std::ceil(closed.distanceMeters() / v)));
}

TEST(TimelineGenerator, PingPongRetracesTheWayOutOnTheWayBack) {
    const GeoRoute route = straightRoute(1000);
    const Timeline t =
        TimelineGenerator().generate(route, TimelineOptions{SpeedProfile::car(), PlaybackRepeat::pingPong});
    EXPECT_NEAR(t.cycleDistanceMeters(), 2000, 1e-6);
    EXPECT_EQ(t.cycleDuration(), seconds(144));
    ASSERT_EQ(t.samples().size(), 144u);
    EXPECT_EQ(t.samples().back().offset, seconds(143));
    // Sample n lies n * v from the start, and sample 144 - n is the same distance short of the
    // cycle's end, so they meet at one place. Index 0 is left out because its partner 144 belongs
    // to the next cycle, and 72 because it is the turning point and its own partner.
    for (int n = 1; n < 72; ++n) {
        const TimelineSample& out = t.samples()[n];
        const TimelineSample& back = t.samples()[144 - n];
        EXPECT_NEAR(metresBetween(out, at(back.lat, back.lng)), 0, 1e-6) << n;
        EXPECT_NEAR(out.bearing, 90, 1e-9);
        EXPECT_NEAR(back.bearing, 270, 1e-9);
    }
}

TEST(TimelineGenerator, SamplesFollowThePathOverManySegments) {
    // A zigzag of short, uneven segments, out and back: each sample is the path's own point and
    // bearing at that distance.
    GeoRoute route;
    for (int i = 0; i < 60; ++i) route.points.push_back(at(0.0003 * (i % 3), 0.00017 * i + 0.00001 * (i % 7), 10 + i));
    std::vector<GeoPoint> outAndBack = route.points;
    // Starts one past the last point, so the turning point is not entered twice.
    outAndBack.insert(outAndBack.end(), route.points.rbegin() + 1, route.points.rend());
    const GeoPath path(outAndBack);
    const double v = 7 / 3.6;
    const Timeline t = generate(route, 7, PlaybackRepeat::pingPong);
    ASSERT_EQ(t.samples().size(), static_cast<size_t>(std::ceil(path.length() / v)));
    for (size_t n = 0; n < t.samples().size(); ++n) {
        const TimelineSample& s = t.samples()[n];
        // The checks below ask for exact equality, so the distance has to be computed as n * v; a
        // running sum of v could differ in its last bits.
        const double d = static_cast<double>(n) * v;
        const GeoPoint p = path.pointAt(d);
        EXPECT_EQ(s.lat, p.lat) << n;
        EXPECT_EQ(s.lng, p.lng) << n;
        EXPECT_EQ(s.altitude, p.altitude) << n;
        EXPECT_EQ(s.bearing, path.bearingAt(d)) << n;
    }
}

TEST(TimelineGenerator, TimedStopsWaitTheirPause) {
    // 1 005 m at 36 km/h (10 m/s). Stops are given by where they lie along the route; an
    // inner waypoint lies 5 m off the line and the stop is its projection. Arrivals fall on half
    // seconds, so rounding in the measured lengths cannot move a sample across them.
    struct Case {
        const char* name;
        PlaybackRepeat repeat;
        std::vector<double> stopsAt;
        long long pauseMicros;
        // Expected cycle time in seconds, pauses included.
        double duration;
        std::vector<Wait> waits;
    };
    // A stop at 505 m is reached at 50.5 s and left at 80.5 s, so samples 51 to 80 stand and 100.5
    // s of travel become 130.5 s. In ping-pong the turn is then at 130.5 s and the way back
    // reaches the stop at 180.5 s, giving 181 to 210 and a cycle of 261 s. A stop at the start
    // waits at both ends of the cycle: with 30.5 s it holds 0 to 30, travels until 231.5 s, then
    // holds 232 to 261.
    const Case cases[] = {
        {"halfway once", PlaybackRepeat::once, {505}, 30'000'000, 130.5, {{51, 80}}},
        {"halfway loop, none on the closing leg", PlaybackRepeat::loop, {505}, 30'000'000, 231, {{51, 80}}},
        {"halfway ping-pong, mirrored on the way back",
         PlaybackRepeat::pingPong,
         {505},
         30'000'000,
         261,
         {{51, 80}, {181, 210}}},
        {"far end ping-pong, met once", PlaybackRepeat::pingPong, {1005}, 30'000'000, 231, {{101, 130}}},
        {"start ping-pong, at both ends of the cycle",
         PlaybackRepeat::pingPong,
         {0},
         30'500'000,
         262,
         {{0, 30}, {232, 261}}},
        {"two stops ping-pong",
         PlaybackRepeat::pingPong,
         {255, 505},
         30'000'000,
         321,
         {{26, 55}, {81, 110}, {211, 240}, {266, 295}}},
        {"start once", PlaybackRepeat::once, {0}, 30'000'000, 130.5, {{0, 29}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoRoute route = straightRoute(1005);
        // The route's waypoint order does not matter: stops are sorted by where they lie.
        for (auto it = c.stopsAt.rbegin(); it != c.stopsAt.rend(); ++it) {
            // Stops at the ends are placed exactly on the route's end points; inner ones are moved
            // 5 m north to exercise the projection.
            const bool atAnEnd = *it == 0 || *it == 1005;
            const GeoPoint where = atAnEnd ? east(*it) : destination(east(*it), 0, 5);
            // The pause is set separately because stopAt takes whole seconds and one case needs
            // 30.5 s.
            route.waypoints.push_back(stopAt(where, 0).withPause(Micros(c.pauseMicros)));
        }
        const Timeline t = generate(route, 36, c.repeat);
        EXPECT_EQ(t.cycleDuration(), secondsToMicros(c.duration));
        // 130.5 s hold the whole seconds 0 to 130, which is 131 samples, before the end sample of
        // `once` is added.
        const size_t regular = static_cast<size_t>(std::ceil(c.duration));
        EXPECT_EQ(t.samples().size(), regular + (c.repeat == PlaybackRepeat::once ? 1 : 0));
        EXPECT_EQ(waits(t), c.waits);
        for (const Wait& w : c.waits) {
            // The position must be identical, not merely close, throughout a wait.
            const TimelineSample& first = t.samples()[w.first];
            for (long long s = w.first; s <= w.last; ++s)
                EXPECT_EQ(at(t.samples()[s].lat, t.samples()[s].lng), at(first.lat, first.lng)) << s;
        }
    }
}

TEST(TimelineGenerator, ArrivingWaitsAndDepartingMoves) {
    // A stop at the start: its arrival (0 s) and departure (30 s) are exact.
    GeoRoute route = straightRoute(1000);
    route.waypoints.push_back(stopAt(east(0), 30));
    const Timeline t = generate(route, 36, PlaybackRepeat::once);
    EXPECT_EQ(t.cycleDuration(), seconds(130));
    EXPECT_EQ(t.samples()[0].speed, 0);
    EXPECT_EQ(t.samples()[29].speed, 0);
    EXPECT_NEAR(metresBetween(t.samples()[29], east(0)), 0, 1e-9);
    // The wait is half-open: at 30 s the sample is still at the start but already reports the
    // moving speed, and one second later it is 10 m on. By 80 s it has moved for 50 s, hence 500
    // m.
    EXPECT_DOUBLE_EQ(t.samples()[30].speed, 10);
    EXPECT_NEAR(metresBetween(t.samples()[30], east(0)), 0, 1e-9);
    EXPECT_NEAR(metresBetween(t.samples()[31], east(10)), 0, 1e-6);
    EXPECT_NEAR(metresBetween(t.samples()[80], east(500)), 0, 1e-6);
}

TEST(TimelineGenerator, ZeroPauseIsNoStop) {
    GeoRoute route = straightRoute(1000);
    route.waypoints.push_back(stopAt(east(500), 0));
    const Timeline t = generate(route, 36, PlaybackRepeat::pingPong);
    // Just the travel time remains: 2000 m at 10 m/s.
    EXPECT_EQ(t.cycleDuration(), seconds(200));
    EXPECT_TRUE(waits(t).empty());
}

TEST(TimelineGenerator, AltitudeFollowsTheRoute) {
    GeoRoute route;
    route.points = {at(0, 0, 100), at(0, 0.009, 200)};  // about 1 000 m
    const Timeline t = generate(route, 36, PlaybackRepeat::once);
    const double length = t.cycleDistanceMeters();
    // Stops before the end sample, whose altitude is compared exactly below. In between, altitude
    // grows linearly with distance, so halfway along it is about 150.
    for (size_t n = 0; n + 1 < t.samples().size(); ++n)
        EXPECT_NEAR(*t.samples()[n].altitude, 100 + 100 * (10.0 * n / length), 1e-9);
    EXPECT_EQ(t.samples().back().altitude, 200);
}

TEST(TimelineGenerator, RefusesSpeedsThatAreNotPositive) {
    // NaN is in the list because each comparison with it is false: a test for speed <= 0 would let
    // it through, whereas one for "not greater than 0" refuses it.
    const double speeds[] = {0, -5, std::nan("")};
    for (double kmh : speeds) {
        try {
            generate(straightRoute(1000), kmh, PlaybackRepeat::once);
            ADD_FAILURE() << kmh;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QStringLiteral("speed"));
            EXPECT_EQ(e.message(), QStringLiteral("Must be > 0"));
        }
    }
    try {
        generate(straightRoute(1000), 0, PlaybackRepeat::once);
    } catch (const ArgumentError& e) {
        // The full text ends with the refused value, written as a double.
        EXPECT_EQ(e.toString(), QStringLiteral("Invalid argument (speed): Must be > 0: 0.0"));
    }
}

TEST(TimelineGenerator, RefusesAnInfiniteSpeed) {
    // Infinity is greater than 0 and so passes the check for positive speeds; it needs its own
    // refusal and its own message. The stop makes sure that a cycle made of pauses alone is not
    // accepted either.
    GeoRoute route = straightRoute(1000);
    route.waypoints.push_back(stopAt(east(500), 3));
    try {
        generate(route, std::numeric_limits<double>::infinity(), PlaybackRepeat::loop);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("speed"));
        EXPECT_EQ(e.message(), QStringLiteral("Must be a finite number"));
    }
}

TEST(TimelineGenerator, PassesThePathErrorForARouteWithoutTwoDistinctPoints) {
    GeoRoute route;
    // The points are half a millimetre apart, which the path treats as the same place. The 2 at
    // the end of the message is the number of points given, not of distinct ones.
    route.points = {east(0), east(0.0005)};
    try {
        generate(route, 36, PlaybackRepeat::loop);
        ADD_FAILURE();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("Invalid argument (points): A path needs at least two distinct points: 2"));
    }
}

TEST(TimelineGenerator, CapsTheSampleCountBeforeMakingAny) {
    struct Case {
        const char* name;
        double kmh;
        long long pauseSeconds;
        PlaybackRepeat repeat;
        // The error names what the caller has to change: the speed when travel alone is too long,
        // the route when the pauses push the cycle over the limit.
        QString argument;
        QString messageStart;
    };
    // At 0.0018 km/h, or 0.0005 m/s, 1000 m take 2 000 000 s, and the end sample makes it one too
    // many. In the last case 24 days are 2 073 600 s, which exceeds the cap although the 100 s of
    // travel are far below it.
    const Case cases[] = {
        // 1 km at 1e-6 km/h would be 3.6e9 samples.
        {"absurd speed", 1e-6, 0, PlaybackRepeat::once, QStringLiteral("speed"),
         QStringLiteral("Too slow for this route")},
        // 1 km in 2 000 000 s: 2 000 000 samples plus the end sample.
        {"one over the cap", 0.0018, 0, PlaybackRepeat::once, QStringLiteral("speed"),
         QStringLiteral("Too slow for this route")},
        // 1 km in 10 000 000 s.
        {"five times the cap", 0.00036, 0, PlaybackRepeat::once, QStringLiteral("speed"),
         QStringLiteral("Too slow for this route")},
        // 2 km there and back take 2 666 667 s; the way out alone would fit.
        {"ping-pong over the cap", 0.0027, 0, PlaybackRepeat::pingPong, QStringLiteral("speed"),
         QStringLiteral("Too slow for this route")},
        {"ping-pong doubles the way", 0.0007, 0, PlaybackRepeat::pingPong, QStringLiteral("speed"),
         QStringLiteral("Too slow for this route")},
        {"a stop pausing for years", 36, 400'000'000, PlaybackRepeat::once, QStringLiteral("route"),
         QStringLiteral("Stops pause too long")},
        // Moving takes 100 s; a 24-day stop tips it over.
        {"a stop pausing for 24 days", 36, 24 * 86'400, PlaybackRepeat::once, QStringLiteral("route"),
         QStringLiteral("Stops pause too long")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoRoute route = straightRoute(1000);
        // Cases without a pause keep the plain route, so nothing but the speed can be the cause.
        if (c.pauseSeconds) route.waypoints.push_back(stopAt(east(500), 0).withPause(seconds(c.pauseSeconds)));
        try {
            generate(route, c.kmh, c.repeat);
            ADD_FAILURE();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), c.argument);
            EXPECT_TRUE(e.message().startsWith(c.messageStart)) << e.toString().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("2000000 samples"))) << e.toString().toStdString();
        }
    }
    try {
        generate(straightRoute(1000), 1e-6, PlaybackRepeat::once);
    } catch (const ArgumentError& e) {
        // The very small speed is written out as a decimal number here, not with an exponent.
        EXPECT_EQ(e.toString(), QStringLiteral("Invalid argument (speed): Too slow for this route (a cycle would need "
                                               "more than 2000000 samples): 0.000001"));
    }
}

TEST(TimelineGenerator, TimelinesCompareByValueAndShareTheirSamples) {
    const Timeline a = generate(straightRoute(1000), 36, PlaybackRepeat::once);
    const Timeline b = generate(straightRoute(1000), 36, PlaybackRepeat::once);
    EXPECT_EQ(a, b);
    const Timeline copy = a;
    // Copying a timeline does not copy its samples; both objects refer to one vector at the same
    // address.
    EXPECT_EQ(&copy.samples(), &a.samples());
    // This is a real copy, so editing it cannot reach the samples that `a` and `copy` share.
    // withSamples puts it into a new timeline and keeps the cycle duration.
    std::vector<TimelineSample> moved = a.samples();
    moved[3] = moved[3].withNoFix(true);
    const Timeline changed = a.withSamples(moved);
    EXPECT_NE(changed, a);
    EXPECT_FALSE(a.samples()[3].noFix);
    EXPECT_EQ(changed.cycleDuration(), a.cycleDuration());
    // A default timeline can be asked for its samples and returns an empty vector.
    EXPECT_TRUE(Timeline().samples().empty());
}

TEST(SpeedProfile, PresetsAndCustom) {
    const auto& presets = SpeedProfile::presets();
    ASSERT_EQ(presets.size(), 4u);
    // The order is fixed as well as the values, since the loop compares by index.
    const std::pair<const char*, double> expected[] = {{"Walk", 5.0}, {"Bike", 15.0}, {"Car", 50.0}, {"Truck", 40.0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(presets[i].label, QString::fromLatin1(expected[i].first));
        EXPECT_EQ(presets[i].kmh, expected[i].second);
    }
    EXPECT_EQ(SpeedProfile::custom(12.5), (SpeedProfile{QStringLiteral("Custom"), 12.5}));
    // The speed is the same 50 km/h, but the label takes part in equality, so a custom profile
    // never equals the preset.
    EXPECT_NE(SpeedProfile::custom(50), SpeedProfile::car());
    EXPECT_EQ(TimelineOptions().speed, SpeedProfile::car());
}

TEST(PlaybackRepeat, NamesRoundTrip) {
    const std::pair<PlaybackRepeat, const char*> names[] = {
        {PlaybackRepeat::once, "once"}, {PlaybackRepeat::loop, "loop"}, {PlaybackRepeat::pingPong, "pingPong"}};
    for (const auto& [r, name] : names) {
        EXPECT_EQ(playbackRepeatName(r), QString::fromLatin1(name));
        EXPECT_EQ(playbackRepeatFromName(QString::fromLatin1(name)), r);
    }
    // Names are matched with their case; a near miss gives no value instead of a guess.
    EXPECT_FALSE(playbackRepeatFromName(QStringLiteral("PingPong")));
}

}  // namespace
}  // namespace route_core
