/*
 * Checks how a list of scenario windows rewrites the samples of a timeline. A synthetic timeline
 * goes through ScenarioApplier::apply, and each test compares output samples with the input
 * samples at the same index; where just the resolved start and end matter, windows() is asked
 * directly. The tests pin half-open windows that act in list order, seeds that advance with each
 * window kept, and an input timeline that stays as it was. Waypoint triggers additionally need a
 * route, so those tests build one, while time triggers run against an empty route.
 */
#include "route_core/foundation_names.h"
#include "route_core/scenario/scenario_applier.h"

#include "route_core/geo/geodesy.h"
#include "route_core/timeline/timeline_generator.h"
#include "testing/geo_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace route_core;
using namespace std::chrono_literals;

namespace route_core {
// Readable failures instead of byte dumps.
void PrintTo(const TimelineSample& s, std::ostream* os) {
    *os << "{" << s.offset.count() << "us " << s.lat << "," << s.lng << " acc " << s.accuracy
        << (s.noFix ? " nofix" : "") << " lag " << s.timeLag.count() << "}";
}
}  // namespace route_core

namespace {

using testing_support::at;

// Carries latitude and longitude alone, so comparing two results ignores altitude, bearing and the
// other sample fields.
GeoPoint pos(const TimelineSample& s) { return at(s.lat, s.lng); }

// One sample a second, 10 m apart eastwards along the equator, each bearing turned 7 degrees
// further so that "right of the direction of travel" differs per sample.
Timeline line(int count, PlaybackRepeat repeat = PlaybackRepeat::loop) {
    // Altitude, bearing and longitude change with the index, so a sample that ends up in the wrong
    // slot fails an equality check.
    std::vector<TimelineSample> samples;
    // kEarthRadius * kDegToRad is the length of one degree in metres, so this is 10 m expressed in
    // degrees. It holds for longitude because the line stays on the equator.
    const double step = 10.0 / (kEarthRadius * kDegToRad);
    for (int i = 0; i < count; ++i) {
        TimelineSample s;
        s.offset = std::chrono::seconds(i);
        s.lat = 0;
        s.lng = step * i;
        s.altitude = 100 + i;
        s.bearing = std::fmod(7.0 * i, 360.0);
        s.speed = 10;
        samples.push_back(s);
    }
    // The cycle lasts count seconds while the last sample sits at count - 1, so a window from 0 s
    // to count seconds covers all samples.
    return Timeline(samples, repeat, std::chrono::seconds(count), 10.0 * count);
}

// The unit of the amount depends on the kind: metres for jitter, accuracy, drift and teleport,
// seconds for staleTimestamps. Signal loss tests pass 0.
Scenario atTime(ScenarioKind kind, Micros start, Micros duration, double amount) {
    return Scenario{kind, AtTime{start}, duration, amount};
}

// Windows triggered by time need no waypoints, so an empty route is enough for them.
const GeoRoute kNoRoute{};

// Bearing difference folded into [0, 180].
double angleBetween(double a, double b) {
    // The floored modulo brings the difference into [0, 360) whatever its sign. For 10 and 350 it
    // gives 20, for 350 and 10 it gives 340, and the minimum below turns both into 20.
    const double d = std::fabs(flooredMod(a - b, 360.0));
    return std::min(d, 360.0 - d);
}

}  // namespace

TEST(ScenarioApplierEffects, SignalLossMarksExactlyTheWindow) {
    const Timeline in = line(20);
    const Timeline out = ScenarioApplier().apply(in, kNoRoute, {atTime(ScenarioKind::signalLoss, 10s, 5s, 0)}, false);
    for (int i = 0; i < 20; ++i) {
        // The window is half-open: 10 s plus 5 s marks samples 10 to 14, and sample 15 already has
        // its fix again.
        const bool inside = i >= 10 && i < 15;
        EXPECT_EQ(out.samples()[i].noFix, inside) << i;
        // Clearing the flag must give back the input sample, which proves that signal loss touches
        // no other field.
        EXPECT_EQ(out.samples()[i].withNoFix(false), in.samples()[i]) << i;
    }
    EXPECT_EQ(out.repeat(), in.repeat());
    EXPECT_EQ(out.interval(), in.interval());
    EXPECT_EQ(out.cycleDuration(), in.cycleDuration());
    EXPECT_EQ(out.cycleDistanceMeters(), in.cycleDistanceMeters());
    // The input is read again after apply to show that the change went into a separate set of
    // samples.
    EXPECT_FALSE(in.samples()[10].noFix);
}

TEST(ScenarioApplierEffects, DriftGrowsToTheRightOfEachBearing) {
    const Timeline in = line(40);
    const Timeline out = ScenarioApplier().apply(in, kNoRoute, {atTime(ScenarioKind::drift, 20s, 10s, 100)}, false);
    struct Case {
        int second;
        // The offset is the elapsed share of the window times the amount: at 21 s it is 1/10 of
        // 100 m, at 29 s 9/10. The full 100 m is not reached, because the sample at 30 s lies
        // outside the window.
        double meters;
    } cases[] = {{20, 0}, {21, 10}, {25, 50}, {29, 90}};
    for (const auto& c : cases) {
        const auto& before = in.samples()[c.second];
        const auto& after = out.samples()[c.second];
        EXPECT_NEAR(distanceBetween(pos(before), pos(after)), c.meters, 1e-6) << c.second;
        // Two equal points have no meaningful bearing between them, so the direction is checked
        // only once the sample has moved.
        if (c.meters > 0) {
            EXPECT_NEAR(angleBetween(bearingBetween(pos(before), pos(after)), before.bearing + 90), 0, 1e-6)
                << c.second;
        }
        // With the old position put back the sample equals the input, so bearing, speed and
        // altitude still describe the undisturbed track.
        EXPECT_EQ(after.withLatLng(before.lat, before.lng), before) << c.second;
    }
    EXPECT_EQ(out.samples()[19], in.samples()[19]);
    // Drift does not fade out: the first sample after the window is back on the track at once.
    EXPECT_EQ(out.samples()[30], in.samples()[30]);
}

TEST(ScenarioApplierEffects, TeleportJumpsForTheWholeWindowOnly) {
    const Timeline in = line(20);
    const Timeline out = ScenarioApplier().apply(in, kNoRoute, {atTime(ScenarioKind::teleport, 5s, 3s, 300)}, false);
    for (int i = 0; i < 20; ++i) {
        // From 5 s for 3 s means samples 5, 6 and 7, each moved by the full amount with no ramp.
        const double expected = (i >= 5 && i < 8) ? 300 : 0;
        EXPECT_NEAR(distanceBetween(pos(in.samples()[i]), pos(out.samples()[i])), expected, 1e-6) << i;
    }
    // Sample 6 travels on bearing 42, so its jump to the right points to 132.
    EXPECT_NEAR(angleBetween(bearingBetween(pos(in.samples()[6]), pos(out.samples()[6])), 7.0 * 6 + 90), 0, 1e-6);
}

TEST(ScenarioApplierEffects, AccuracyAndStaleTimestamps) {
    const Timeline in = line(10);
    // An accuracy window sets the value outright, even to 2, which is finer than the 5 the samples
    // start with. A stale timestamp window leaves accuracy at 5 and turns seconds into a signed
    // lag: 2.5 becomes 2500 ms, while 0.0004 s, less than half a millisecond, becomes no lag.
    struct Case {
        Scenario scenario;
        double accuracy;
        Micros lag;
    } cases[] = {
        {atTime(ScenarioKind::accuracy, 0s, 10s, 50), 50, 0ms},
        {atTime(ScenarioKind::accuracy, 0s, 10s, 2), 2, 0ms},
        {atTime(ScenarioKind::staleTimestamps, 0s, 10s, 2.5), 5, 2500ms},
        {atTime(ScenarioKind::staleTimestamps, 0s, 10s, -2.5), 5, -2500ms},
        {atTime(ScenarioKind::staleTimestamps, 0s, 10s, 0.0004), 5, 0ms},
    };
    for (const auto& c : cases) {
        const Timeline out = ScenarioApplier().apply(in, kNoRoute, {c.scenario}, false);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(out.samples()[i].accuracy, c.accuracy) << scenarioKindName(c.scenario.kind).toStdString();
            EXPECT_EQ(out.samples()[i].timeLag, c.lag) << scenarioKindName(c.scenario.kind).toStdString();
            EXPECT_EQ(pos(out.samples()[i]), pos(in.samples()[i]));
        }
    }
}

TEST(ScenarioApplierEffects, JitterStaysWithinAmountAndRaisesAccuracy) {
    const Timeline in = line(60);
    const std::vector<Scenario> scenarios = {atTime(ScenarioKind::jitter, 0s, 60s, 20)};
    const Timeline out = ScenarioApplier().apply(in, kNoRoute, scenarios, false);
    double largest = 0;
    for (int i = 0; i < 60; ++i) {
        const double d = distanceBetween(pos(in.samples()[i]), pos(out.samples()[i]));
        // The slack covers rounding in the geodesic there and back; the drawn distance itself
        // stays below the amount.
        EXPECT_LE(d, 20 + 1e-9) << i;
        largest = std::max(largest, d);
        // Jitter lifts accuracy to the larger of the old value and the amount, here from 5 to 20.
        EXPECT_EQ(out.samples()[i].accuracy, 20) << i;
        EXPECT_EQ(out.samples()[i].altitude, in.samples()[i].altitude) << i;
        EXPECT_EQ(out.samples()[i].bearing, in.samples()[i].bearing) << i;
    }
    // Without a lower bound a jitter that moves nothing would pass. The seed is fixed, so this
    // cannot fail by chance.
    EXPECT_GT(largest, 10);
    // A sample already less accurate than the amount keeps its accuracy.
    const Timeline coarse = ScenarioApplier().apply(out, kNoRoute, {atTime(ScenarioKind::jitter, 0s, 60s, 8)}, false);
    EXPECT_EQ(coarse.samples()[3].accuracy, 20);
}

// The draws must be the same on every platform and standard library: these values come from
// the raw 64-bit output of mt19937_64 seeded with 42, scaled to [0, 1) by its top 53 bits.
TEST(ScenarioApplierDeterminism, PinnedDrawsForSeed42) {
    const Timeline in = line(3);
    const Timeline out = ScenarioApplier().apply(in, kNoRoute, {atTime(ScenarioKind::jitter, 0s, 3s, 100)}, false);
    struct Pinned {
        double meters;   // u2 x 100
        double bearing;  // u1 x 360
    } pinned[] = {
        {63.903139385470, 271.855991863634}, {13.627268363244, 270.772272269290}, {9.406831176284, 325.176827914216}};
    // Two draws are used per sample, so changing their number or order would shift the later rows.
    // In the first row u1 is about 0.7552 and u2 about 0.6390, which moves the sample 63.9 m on
    // bearing 271.9.
    for (int i = 0; i < 3; ++i) {
        const GeoPoint a = pos(in.samples()[i]), b = pos(out.samples()[i]);
        EXPECT_NEAR(distanceBetween(a, b), pinned[i].meters, 1e-6) << i;
        // The drawn bearing is a compass direction; unlike drift and teleport, it is not added to
        // the sample's direction of travel.
        EXPECT_NEAR(angleBetween(bearingBetween(a, b), pinned[i].bearing), 0, 1e-6) << i;
    }
}

TEST(ScenarioApplierDeterminism, SameInputSameSamplesAndSeedsCountKeptWindows) {
    const Timeline in = line(30);
    const Scenario jitter = atTime(ScenarioKind::jitter, 0s, 30s, 25);
    const Scenario loss = atTime(ScenarioKind::signalLoss, 0s, 30s, 0);
    const ScenarioApplier applier;
    const Timeline once = applier.apply(in, kNoRoute, {jitter}, false);
    // The same applier gives the same samples twice, so no generator state may survive from one
    // call to the next.
    EXPECT_EQ(applier.apply(in, kNoRoute, {jitter}, false).samples(), once.samples());
    // This shows two things at once: 42 is the default seed, and the iPhone flag does not alter a
    // kind that works there.
    EXPECT_EQ(ScenarioApplier(42).apply(in, kNoRoute, {jitter}, true).samples(), once.samples());
    EXPECT_NE(ScenarioApplier(7).apply(in, kNoRoute, {jitter}, false).samples(), once.samples());

    // On an iPhone the signal loss is dropped, so the jitter is the first window and draws seed 42.
    const Timeline ios = applier.apply(in, kNoRoute, {loss, jitter}, true);
    EXPECT_EQ(ios.samples(), once.samples());
    // Elsewhere the jitter is the second window, seed 43, and the samples lose their fix too.
    const Timeline android = applier.apply(in, kNoRoute, {loss, jitter}, false);
    std::vector<TimelineSample> expected = ScenarioApplier(43).apply(in, kNoRoute, {jitter}, false).samples();
    // Signal loss only sets the flag, so the expected result can be built from a lone jitter
    // window with the next seed.
    for (auto& sample : expected) sample.noFix = true;
    EXPECT_EQ(android.samples(), expected);
    // Makes sure that seeds 42 and 43 really move this sample differently; otherwise the
    // comparison above would prove little.
    EXPECT_NE(pos(android.samples()[1]), pos(once.samples()[1]));
    EXPECT_TRUE(android.samples()[1].noFix);
}

TEST(ScenarioApplierWindows, IphoneKindsAndUntouchedTimeline) {
    const Timeline in = line(30);
    const std::vector<Scenario> androidOnly = {atTime(ScenarioKind::accuracy, 0s, 30s, 50),
                                               atTime(ScenarioKind::signalLoss, 0s, 30s, 0),
                                               atTime(ScenarioKind::staleTimestamps, 0s, 30s, 20)};
    const Timeline ios = ScenarioApplier().apply(in, kNoRoute, androidOnly, true);
    // Equal addresses mean that the sample vector is shared, not copied, when no window is left to
    // act. The empty list below takes the same route.
    EXPECT_EQ(&ios.samples(), &in.samples());
    const Timeline none = ScenarioApplier().apply(in, kNoRoute, {}, false);
    EXPECT_EQ(&none.samples(), &in.samples());
    const Timeline android = ScenarioApplier().apply(in, kNoRoute, androidOnly, false);
    EXPECT_NE(&android.samples(), &in.samples());
    EXPECT_EQ(android.samples()[4].accuracy, 50);
    EXPECT_EQ(android.samples()[4].timeLag, 20s);
}

TEST(ScenarioApplierWindows, OverlappingWindowsActInOrder) {
    const Timeline in = line(10);
    const Scenario coarse = atTime(ScenarioKind::accuracy, 0s, 10s, 10);
    // This window runs on to 15 s, past the last sample at 9 s, and simply covers the samples that
    // exist.
    const Scenario jitter = atTime(ScenarioKind::jitter, 5s, 10s, 20);
    const Timeline a = ScenarioApplier().apply(in, kNoRoute, {coarse, jitter}, false);
    const Timeline b = ScenarioApplier().apply(in, kNoRoute, {jitter, coarse}, false);
    // Sample 4 lies before the jitter and shows accuracy 10 alone. At sample 6 the order decides:
    // 10 then jitter gives max(10, 20) = 20, whereas jitter first gives 20, which the accuracy
    // window then overwrites with 10.
    EXPECT_EQ(a.samples()[4].accuracy, 10);
    EXPECT_EQ(a.samples()[6].accuracy, 20);
    EXPECT_EQ(b.samples()[6].accuracy, 10);
}

TEST(ScenarioApplierWindows, EmptyAndTinyWindows) {
    const Timeline in = line(10);
    const auto windows = ScenarioApplier().windows(
        in, kNoRoute, {atTime(ScenarioKind::signalLoss, 3s, 0s, 0), atTime(ScenarioKind::drift, 4s, Micros(500), 100)});
    // A window of zero length still appears in the list; it covers no sample because its start and
    // end coincide.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].start, 3s);
    EXPECT_EQ(windows[0].end, 3s);
    EXPECT_EQ(windows[1].end, Micros(4'000'500));

    const Timeline out = ScenarioApplier().apply(
        in, kNoRoute,
        {atTime(ScenarioKind::signalLoss, 3s, 0s, 0), atTime(ScenarioKind::drift, 4s, Micros(500), 100),
         atTime(ScenarioKind::signalLoss, 6s, Micros(500), 0)},
        false);
    EXPECT_FALSE(out.samples()[3].noFix);
    // Progress 0 / max(0 ms, 1): the sample at the start stays put and is a number.
    EXPECT_NEAR(distanceBetween(pos(out.samples()[4]), pos(in.samples()[4])), 0, 1e-6);
    // Even 500 microseconds cover the sample that lies exactly on the window's start, and the next
    // one is free again.
    EXPECT_TRUE(out.samples()[6].noFix);
    EXPECT_FALSE(out.samples()[7].noFix);
}

TEST(ScenarioApplierWindows, AtStopStartsAtTheFirstPassOnly) {
    // Out along the equator, far away, and back over the waypoint: the first pass comes within
    // 20 m, the second right over it; only the first counts.
    const double step = 10.0 / (kEarthRadius * kDegToRad);
    std::vector<TimelineSample> samples;
    auto add = [&](double lat, double lng) {
        TimelineSample s;
        // The size is read before the push, so each sample's offset in seconds equals its index.
        s.offset = std::chrono::seconds(samples.size());
        s.lat = lat;
        s.lng = lng;
        samples.push_back(s);
    };
    // Samples 0 to 10 go out, 11 to 15 stand well away to separate the passes, and 16 to 26 come
    // back. The waypoint is nearest at sample 5, 20 m off, and at sample 21, right on it; picking
    // the closest point of the whole timeline would wrongly start at 21 s.
    for (int i = 0; i <= 10; ++i) add(0, step * i);
    for (int i = 0; i < 5; ++i) add(step * 10, step * 10);
    for (int i = 10; i >= 0; --i) add(2 * step, step * i);
    const Timeline in(samples, PlaybackRepeat::loop, std::chrono::seconds(samples.size()), 1);

    GeoRoute route;
    route.waypoints = {Waypoint{QStringLiteral("far"), at(5, 5), 0s},
                       Waypoint{QStringLiteral("near"), at(2 * step, 5 * step), 0s}};
    const auto windows = ScenarioApplier().windows(
        in, route,
        {Scenario{ScenarioKind::teleport, AtStop{1}, 4s, 300}, Scenario{ScenarioKind::teleport, AtStop{0}, 4s, 300},
         Scenario{ScenarioKind::teleport, AtStop{2}, 4s, 300}, Scenario{ScenarioKind::teleport, AtStop{-1}, 4s, 300}});
    // Stop 0 lies degrees away and is never passed, and indexes 2 and -1 name no waypoint. Those
    // three triggers yield no window instead of an error, which leaves stop 1.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].start, 5s);
    EXPECT_EQ(windows[0].end, 9s);
}

TEST(ScenarioApplierWindows, AtStopOnAGeneratedTimelineWaitsFromArrival) {
    // A 1 km route at 36 km/h with a 5 s stop at 300 m, out and back: the position waits at the
    // stop from 30 s; the mirrored stop on the way back is a later pass.
    const GeoPoint start = at(10, 20);
    const GeoPoint end = destination(start, 90, 1000);
    const GeoPoint stop = destination(start, 90, 300);
    GeoRoute route;
    route.points = {start, end};
    route.waypoints = {Waypoint{QStringLiteral("A"), start, 0s}, Waypoint{QStringLiteral("Stop"), stop, 5s}};
    // At 10 m/s the stop is reached after 30 s and left at 35 s. The turn comes at 105 s, and the
    // way back meets the stop again at 175 s.
    const Timeline in = TimelineGenerator().generate(
        route, TimelineOptions{}.withSpeed(SpeedProfile::custom(36)).withRepeat(PlaybackRepeat::pingPong));
    const auto windows = ScenarioApplier().windows(in, route, {Scenario{ScenarioKind::signalLoss, AtStop{1}, 3s, 0}});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].start, 30s);
    const Timeline out =
        ScenarioApplier().apply(in, route, {Scenario{ScenarioKind::signalLoss, AtStop{1}, 3s, 0}}, false);
    // Checking all samples also proves that the later pass around 175 s keeps its fix.
    for (const auto& s : out.samples()) EXPECT_EQ(s.noFix, s.offset >= 30s && s.offset < 33s) << s.offset.count();
}

TEST(ScenarioApplierWindows, ExtremeDurationsSaturateInsteadOfWrapping) {
    const Timeline in = line(5);
    const auto big = Micros::max();
    const auto windows = ScenarioApplier().windows(
        in, kNoRoute,
        {atTime(ScenarioKind::signalLoss, 2s, big, 0), atTime(ScenarioKind::signalLoss, Micros::min(), big, 0)});
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].end, big);
    // The smallest value plus the largest is -1, so this sum fits and must not be clamped. The
    // window ends just before the timeline begins.
    EXPECT_EQ(windows[1].end, Micros(-1));
    const Timeline out = ScenarioApplier().apply(
        in, kNoRoute,
        {atTime(ScenarioKind::signalLoss, 2s, big, 0), atTime(ScenarioKind::teleport, Micros::min(), big, 50)}, false);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out.samples()[i].noFix, i >= 2) << i;
        // The teleport window is over before 0 s, so no position may move, while signal loss holds
        // from 2 s to the end.
        EXPECT_EQ(pos(out.samples()[i]), pos(in.samples()[i])) << i;
    }
}
