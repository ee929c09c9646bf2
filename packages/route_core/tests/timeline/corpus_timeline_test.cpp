/*
 * Runs the timeline generator over a directory of real route files and checks properties that hold
 * for any route instead of exact values. Each file is parsed, files that yield no usable path are
 * passed over, and the rest are generated once per repeat mode and handed to checkTimeline. The
 * whole test is skipped when the corpus is not available.
 */
#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"
#include "route_core/parse/route_parser.h"
#include "route_core/timeline/timeline_generator.h"
#include "testing/corpus.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace route_core {
namespace {

GeoPoint at(const TimelineSample& s) {
    GeoPoint p;
    p.lat = s.lat;
    p.lng = s.lng;
    return p;
}

// What must hold for any route: whole seconds, sane values, no step longer than the speed
// allows, and a `once` run that ends standing at the route's end.
void checkTimeline(const GeoRoute& route, const Timeline& t, double v) {
    const auto& s = t.samples();
    const bool once = t.repeat() == PlaybackRepeat::once;
    // A `once` timeline ends with an extra sample at the cycle's end, which may fall between whole
    // seconds, so the loop leaves it out.
    const size_t regular = once ? s.size() - 1 : s.size();
    ASSERT_GT(regular, 0u);
    for (size_t i = 0; i < regular; ++i) {
        ASSERT_EQ(s[i].offset, Micros(static_cast<long long>(i) * 1'000'000)) << i;
        ASSERT_TRUE(std::isfinite(s[i].lat) && std::isfinite(s[i].lng)) << i;
        ASSERT_LE(std::abs(s[i].lat), 90.0) << i;
        ASSERT_LE(std::abs(s[i].lng), 180.0) << i;
        ASSERT_GE(s[i].bearing, 0) << i;
        ASSERT_LT(s[i].bearing, 360) << i;
        // There is no acceleration: a sample either stands at a stop or moves at the full speed.
        ASSERT_TRUE(s[i].speed == 0 || s[i].speed == v) << i;
        ASSERT_EQ(s[i].accuracy, 5.0);
        if (i > 0) {
            // The straight line between two samples cannot be longer than the path travelled in
            // that second; the slack is for rounding.
            ASSERT_LE(distanceBetween(at(s[i - 1]), at(s[i])), v + 1e-6) << i;
        }
    }
    // Regular samples fill the whole seconds before the cycle's end. A cycle of 10.2 s has its
    // last one at 10 s, and a cycle of exactly 10 s at 9 s.
    EXPECT_GT(t.cycleDuration(), s[regular - 1].offset);
    EXPECT_LE(t.cycleDuration(), s[regular - 1].offset + Micros(1'000'000));
    if (once) {
        EXPECT_EQ(s.back().offset, t.cycleDuration());
        EXPECT_EQ(s.back().speed, 0);
        EXPECT_LE(distanceBetween(at(s.back()), GeoPath(route.points).points().back()), 1e-6);
    }
}

TEST(CorpusTimelines, EveryReadableRouteMakesSoundTimelines) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const QString corpus = QStringLiteral(VEPRA_CORPUS_DIR);
    QDirIterator it(corpus,
                    {QStringLiteral("*.gpx"), QStringLiteral("*.kml"), QStringLiteral("*.kmz"),
                     QStringLiteral("*.geojson"), QStringLiteral("*.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    int routes = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Style expression cases (test.json) and vector tiles are not routes.
        if (path.endsWith(QStringLiteral("/test.json")) || path.contains(QStringLiteral("mvt-fixtures"))) continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        GeoRoute route;
        try {
            route = parseRouteFile(file.readAll(), path);
            // Built only for its exception: a route without two distinct points is dropped here,
            // so an ArgumentError from the generator itself still fails the test.
            GeoPath check(route.points);
        } catch (const RouteParseException&) {
            continue;
        } catch (const ArgumentError&) {
            continue;  // fewer than two distinct points: no timeline to make
        }
        ++routes;
        // Car speed, or faster on the few very long tracks, to keep the run short.
        const double kmh = std::max(50.0, route.distanceMeters() / 20'000 * 3.6);
        for (PlaybackRepeat repeat : kAllPlaybackRepeats) {
            SCOPED_TRACE(path.toStdString() + " " + playbackRepeatName(repeat).toStdString());
            const Timeline t = TimelineGenerator().generate(route, TimelineOptions{SpeedProfile::custom(kmh), repeat});
            checkTimeline(route, t, kmh / 3.6);
            if (repeat == PlaybackRepeat::pingPong) {
                // There and back is twice the route with no closing leg; pauses add time but no
                // distance.
                EXPECT_NEAR(t.cycleDistanceMeters(), 2 * route.distanceMeters(), 1);
            }
        }
    }
    // Without this, a corpus that is empty or no longer parses would pass with nothing checked.
    EXPECT_GT(routes, 20) << "corpus at " << corpus.toStdString();
}

}  // namespace
}  // namespace route_core
